/*
 * Checks class handles on records built by hand: ancestry, inherited allocators, null handles,
 * file names and filters. The fixture creates six records, parents first, before each test, and no
 * manager is involved. Its allocators create nothing; they append to one global call log, and the
 * tests read that log to learn which allocator ran and with what arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/kclass_id.h"

namespace {

// Records which allocator ran with which arguments; the returned pointer is never used.
struct AllocatorCall {
    // The template number of the allocator that ran, which ties a logged call to the class it was
    // given to in SetUp.
    int which;
    KVizSdkManagerBase* manager;
    std::string name;
};
std::vector<AllocatorCall> gCalls;

// Each value of Which is a separate function with its own address, so allocators can be told apart
// by the logged number as well as by comparing pointers.
template <int Which>
KVizPlug* RecordingAllocator(KVizSdkManagerBase* manager, const char* name) {
    // A std::string cannot be built from a null pointer, so a null name is logged as visible text
    // instead.
    gCalls.push_back({Which, manager, name ? name : "(null)"});
    return nullptr;
}

// A small hierarchy made of fresh records, independent of the classes the manager registers:
//   Root <- Container <- Node
//                     <- Leaf (no allocator) <- LeafChild (no allocator)
//   Root <- Other
class KClassIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is global and outlives the fixture object, so calls of an earlier test would
        // otherwise be counted here.
        gCalls.clear();
        mRoot.Create("Root", KClassId(), nullptr);
        mContainer.Create("Container", mRoot, &RecordingAllocator<1>);
        mNode.Create("Node", mContainer, &RecordingAllocator<2>);
        mLeaf.Create("Leaf", mContainer, nullptr);
        mLeafChild.Create("LeafChild", mLeaf, nullptr);
        mOther.Create("Other", mRoot, &RecordingAllocator<3>);
    }

    KClassId mRoot, mContainer, mNode, mLeaf, mLeafChild, mOther;
};

TEST_F(KClassIdTest, AncestryFollowsTheParentChain) {
    struct Case {
        const KClassId* klass;
        const KClassId* other;
        bool expected;
    };
    const KClassId null;
    // A class is itself, but a null handle is not: with null on either side, or on both, the
    // answer is false. Ancestry runs upwards only, so Node is a Container while Container is not a
    // Node.
    const Case cases[] = {
        {&mNode, &mNode, true},        {&mNode, &mContainer, true},  {&mNode, &mRoot, true},
        {&mLeafChild, &mRoot, true},   {&mContainer, &mNode, false}, {&mNode, &mOther, false},
        {&mOther, &mContainer, false}, {&mNode, &null, false},       {&null, &mNode, false},
        {&null, &null, false},         {&mRoot, &mRoot, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.klass->Is(*c.other), c.expected)
            << c.klass->GetName() << " Is " << c.other->GetName();
    }
}

// Two chains of forty classes from the same root, deeper than a record lists its ancestors
// itself: a class is each of its ancestors at any depth, and none of the other chain's.
TEST_F(KClassIdTest, AncestryHoldsAtAnyDepth) {
    constexpr int kDepth = 40;
    // Index 0 of both lists is the common root, so left[i] is the class named "L" plus i for every
    // i above 0.
    std::vector<KClassId> left{mRoot};
    std::vector<KClassId> right{mRoot};
    for (int i = 1; i <= kDepth; ++i) {
        // Copied before emplace_back, which may move the vector's elements and would leave a
        // reference taken from back() dangling.
        const KClassId leftParent = left.back();
        const KClassId rightParent = right.back();
        left.emplace_back();
        left.back().Create(("L" + std::to_string(i)).c_str(), leftParent, nullptr);
        right.emplace_back();
        right.back().Create(("R" + std::to_string(i)).c_str(), rightParent, nullptr);
    }
    for (int i = 0; i <= kDepth; ++i) {
        for (int j = 0; j <= kDepth; ++j) {
            // L5 is L5, L3 and the root, but not L6. The root is the one class the two chains
            // share, so against the right chain only j == 0 answers true.
            ASSERT_EQ(left[i].Is(left[j]), i >= j) << "L" << i << " Is L" << j;
            ASSERT_EQ(left[i].Is(right[j]), j == 0) << "L" << i << " Is R" << j;
        }
        ASSERT_FALSE(left[i].Is(mContainer)) << "L" << i;
        ASSERT_EQ(mNode.Is(left[i]), i == 0) << "Node Is L" << i;
    }
}

TEST_F(KClassIdTest, CreateInstanceUsesTheNearestAllocatorOnTheChain) {
    // The recording allocators store this pointer without dereferencing it, so an arbitrary
    // non-null address will do.
    auto* manager = reinterpret_cast<KVizSdkManagerBase*>(0x1234);
    mNode.CreateInstance(manager, "n");
    mLeafChild.CreateInstance(manager, "lc");  // two levels without allocator: Container's
    mContainer.CreateInstance(nullptr, nullptr);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].which, 2);
    EXPECT_EQ(gCalls[0].manager, manager);
    EXPECT_EQ(gCalls[0].name, "n");
    EXPECT_EQ(gCalls[1].which, 1);
    EXPECT_EQ(gCalls[1].name, "lc");
    EXPECT_EQ(gCalls[2].which, 1);
    EXPECT_EQ(gCalls[2].name, "(null)");

    // No allocator anywhere on the chain, and the null class: nothing is called.
    EXPECT_EQ(mRoot.CreateInstance(manager, "r"), nullptr);
    EXPECT_EQ(KClassId().CreateInstance(manager, "x"), nullptr);
    // The recording allocators return null too, so the null results above would not show that
    // nothing ran; the unchanged count does.
    EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(KClassIdTest, ReplacedAllocatorIsSeenByDescendants) {
    EXPECT_TRUE(mContainer.SetAllocator(&RecordingAllocator<9>));
    // Leaf was created while Container still had allocator 1. Logging 9 shows that the chain is
    // searched at the time of the call, not copied into the child by Create.
    mLeaf.CreateInstance(nullptr, "x");
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].which, 9);
    // A handle copy denotes the same record, so it sees the change too.
    KClassId copy = mContainer;
    EXPECT_EQ(copy, mContainer);
    EXPECT_EQ(copy.GetAllocator(), &RecordingAllocator<9>);
}

TEST_F(KClassIdTest, NullHandleAnswersEmptyAndRefusesChanges) {
    KClassId null;
    // The text getters answer an empty string rather than null, so their result can be compared as
    // text without a check.
    EXPECT_STREQ(null.GetName(), "");
    EXPECT_STREQ(null.GetVizFileTypeName(), "");
    EXPECT_STREQ(null.GetVizFileSubTypeName(), "");
    EXPECT_FALSE(null.SetAllocator(&RecordingAllocator<1>));
    EXPECT_FALSE(null.SetVizFileTypeName("Model"));
    EXPECT_FALSE(null.SetVizFileSubTypeName("Mesh"));
    EXPECT_EQ(null.GetFilter(), nullptr);
    EXPECT_FALSE(null.GetParent().IsValid());
}

TEST_F(KClassIdTest, RecordHoldsNameParentFileNamesAndItsOwnFilter) {
    EXPECT_STREQ(mNode.GetName(), "Node");
    EXPECT_EQ(mNode.GetParent(), mContainer);
    EXPECT_STREQ(mNode.GetVizFileTypeName(), "");
    EXPECT_TRUE(mNode.SetVizFileTypeName("Model"));
    EXPECT_TRUE(mNode.SetVizFileSubTypeName("Mesh"));
    EXPECT_STREQ(mNode.GetVizFileTypeName(), "Model");
    EXPECT_STREQ(mNode.GetVizFileSubTypeName(), "Mesh");

    KClassIdInfoFilter* filter = mNode.GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetClassIdInfo(), mNode.GetClassIdInfo());
    EXPECT_EQ(filter->GetTypeId(), 0);
    // IsTypeId answers false even for the value GetTypeId returns, so the two cannot be used as a
    // matching pair.
    EXPECT_FALSE(filter->IsTypeId(0));
    EXPECT_TRUE(filter->IsEqual(filter));
    EXPECT_FALSE(filter->IsEqual(mContainer.GetFilter()));
    EXPECT_FALSE(filter->IsEqual(nullptr));
    EXPECT_FALSE(filter->Accept(nullptr));
}

TEST_F(KClassIdTest, TwoRecordsOfTheSameNameAreDifferentClasses) {
    KClassId again;
    again.Create("Node", mContainer, nullptr);
    // Identity lies in the record: equal name and equal parent do not make two classes equal, nor
    // one the ancestor of the other.
    EXPECT_NE(again, mNode);
    EXPECT_FALSE(again.Is(mNode));
    EXPECT_TRUE(again.Is(mContainer));
}

}  // namespace
