// Scene nodes: defaults, the hierarchy (moves, refused moves, cycles, search order), attributes
// and the default attribute, targets, visibility, character links, deep chains, clones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizNodeTest = KVizSceneTest;

TEST_F(KVizNodeTest, NewNodeDefaults) {
    KVizNode* node = Node("n");
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(node->GetDefaultAttributeIndex(), -1);
    EXPECT_STREQ(node->GetTypeName().Buffer(), "Null");
    ASSERT_EQ(node->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(node->GetTypeNameList().GetStringAt(0), "Null");
    EXPECT_EQ(node->GetShadingMode(), 3);
    EXPECT_EQ(node->GetMultiTake(), 1);
    EXPECT_FALSE(node->GetMultiLayer());
    EXPECT_TRUE(node->GetVisibility());
    EXPECT_EQ(node->GetChildCount(false), 0);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetCulling(), 0);
    EXPECT_EQ(node->GetObjectTypeCode(), 1);
    EXPECT_EQ(node->GetTakeNodeCount(), 1);
    EXPECT_STREQ(node->GetNameWithPrefix().Buffer(), "Model::n");
    // Starts at 9 so that a getter that wrote nothing would fail the checks for 1.0 below.
    KVizVec4 scaling(9, 9, 9);
    node->GetLclScaling(scaling);
    EXPECT_EQ(scaling[0], 1.0);
    EXPECT_EQ(scaling[2], 1.0);
}

// A node of a class of its own, as an allocator put in place of the node class's may make.
class DerivedNode : public KVizNode {
public:
    // Has the signature of a class allocator, so it can be handed to SetAllocator. It returns a
    // KVizPlug, which leaves it to Create to find out whether the object is a node.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* node = new DerivedNode(manager, name);
        node->CreateInternalObject();
        return node;
    }

private:
    using KVizNode::KVizNode;
};

TEST_F(KVizNodeTest, CreateAnswersWhatTheAllocatorMadeWhenItIsANode) {
    // The allocator belongs to the class and outlives this test's manager. It is kept here because
    // the last case leaves KVizMesh::Allocate in place.
    const KVizClassAllocator original = KVizNode::ClassId.GetAllocator();
    struct Case {
        const char* label;
        KVizClassAllocator allocator;
        bool node;
    };
    const Case cases[] = {
        {"the node class", original, true},
        {"a class of its own", &DerivedNode::Allocate, true},
        {"no node class", &KVizMesh::Allocate, false},
    };
    // In the mesh case Create must answer null although an object was made, so the object is
    // looked up through the manager and not through the returned pointer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(KVizNode::ClassId.SetAllocator(c.allocator));
        const int before = mManager->GetObjectCount();
        KVizNode* node = KVizNode::Create(mManager.get(), "made");
        // Whatever was made stays the manager's.
        EXPECT_EQ(mManager->GetObjectCount(), before + 1);
        // The count taken before the call is also the new object's index: with n objects present,
        // the next one sits at index n.
        KVizObject* made = mManager->GetObject(KClassId(), before);
        ASSERT_NE(made, nullptr);
        // For the mesh case the expected value is null outright. For the other two it is the same
        // object the manager holds, not just some node.
        EXPECT_EQ(node, c.node ? dynamic_cast<KVizNode*>(made) : nullptr);
        EXPECT_EQ(node != nullptr, c.node);
        if (node) {
            EXPECT_EQ(node->GetParent(), nullptr);
        }
    }
    // Without this, nodes created by later tests in the same process would be asked of the mesh
    // allocator.
    KVizNode::ClassId.SetAllocator(original);
}

TEST_F(KVizNodeTest, AddChildMovesAChildFromItsParent) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    KVizNode* c = Node("c");
    EXPECT_FALSE(a->AddChild(nullptr));
    ASSERT_TRUE(a->AddChild(c));
    // No RemoveChild comes first: adding c under b has to take it away from a, since a node has
    // one parent.
    ASSERT_TRUE(b->AddChild(c));
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(b->GetChild(0), c);
    // b has one child, so index 1 is the first past the end and answers null.
    EXPECT_EQ(b->GetChild(1), nullptr);
    EXPECT_EQ(b->RemoveChild(c), c);
    EXPECT_EQ(c->GetParent(), nullptr);
    // Removing null is answered with null, as adding null above is answered with false.
    EXPECT_EQ(b->RemoveChild(nullptr), nullptr);
}

TEST_F(KVizNodeTest, CyclesAreRefusedWithTheirErrorAndNothingMoves) {
    KVizNode* root = Node("root");
    KVizNode* mid = Node("mid");
    KVizNode* leaf = Node("leaf");
    ASSERT_TRUE(root->AddChild(mid));
    ASSERT_TRUE(mid->AddChild(leaf));
    struct Case {
        KVizNode* mParent;
        KVizNode* mChild;
    };
    // Covers a parent two levels below the child, one level below it, and a node under itself,
    // both with a child of its own and without one.
    for (const Case& c : {Case{leaf, root}, Case{leaf, mid}, Case{mid, mid}, Case{leaf, leaf}}) {
        SCOPED_TRACE(std::string(c.mParent->GetName()) + " <- " + c.mChild->GetName());
        EXPECT_FALSE(c.mParent->AddChild(c.mChild));
        // The error is left on the node that was asked to take the child, not on the child.
        EXPECT_EQ(c.mParent->GetLastErrorID(), KVizNode::eCyclicGraph);
        EXPECT_STREQ(c.mParent->GetLastErrorString(),
                     "Operation with a target of the entity would generate a cyclic graph");
    }
    // Checked after all four refusals, so a link dropped by an earlier attempt would show here
    // too.
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(mid->GetParent(), root);
    EXPECT_EQ(leaf->GetParent(), mid);
    // The recursive count leaves out the node it is asked of: mid and leaf make 2.
    EXPECT_EQ(root->GetChildCount(true), 2);
}

// A node that refuses to be connected under one given parent.
class PickyNode : public KVizNode {
public:
    // Built without a manager, so the test that makes one also destroys it.
    explicit PickyNode(KVizNode* refused) : KVizNode(nullptr, "picky"), mRefused(refused) {}
    bool OnConnectionEvent(const ConnectionEvent& event) override {
        // Turns down just the question asked before a connection, with this node as source and the
        // refused parent as destination. Other events go to the base class, so connecting under
        // another parent works as usual.
        if (event.mType == eVizAskAddDst && event.mSrc == this && event.mDst == mRefused) {
            return false;
        }
        return KVizNode::OnConnectionEvent(event);
    }

private:
    KVizNode* mRefused;
};

TEST_F(KVizNodeTest, RefusedConnectionLeavesTheChildWithItsParent) {
    KVizNode* parent = Node("parent");
    KVizNode* refused = Node("refused");
    auto* child = new PickyNode(refused);
    ASSERT_TRUE(parent->AddChild(child));
    // The child must be asked before it leaves its old parent. If it were detached first, the
    // refusal would leave it with no parent at all.
    EXPECT_FALSE(refused->AddChild(child));
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(parent->GetChild(0), child);
    EXPECT_EQ(refused->GetChildCount(), 0);
    // Taken off its parent before it is destroyed, so the parent is left with no child in its
    // list.
    parent->RemoveChild(child);
    child->Destroy();
}

TEST_F(KVizNodeTest, FindChildSearchesDepthFirstInChildOrder) {
    KVizNode* root = Node("root");
    KVizNode* first = Node("first");
    KVizNode* grand = Node("x");
    KVizNode* second = Node("x");
    // Two nodes share the name: root holds first and second, and first holds grand. Depth first
    // reaches grand before second, though second is nearer the root.
    root->AddChild(first);
    first->AddChild(grand);
    root->AddChild(second);
    EXPECT_EQ(root->FindChild("x", true), grand);
    // Without recursion just the direct children are looked at, so the match below first is passed
    // over.
    EXPECT_EQ(root->FindChild("x", false), second);
    EXPECT_EQ(root->FindChild("nothing", true), nullptr);
    EXPECT_EQ(root->FindChild(nullptr, true), nullptr);
    // The false leaves the name the node began with as it was. The lookups below tell the two
    // apart: by current name grand no longer matches "x", by initial name it still does.
    grand->SetName("renamed", false);
    EXPECT_EQ(root->FindChild("x", true, false), second);
    EXPECT_EQ(root->FindChild("x", true, true), grand);
    EXPECT_EQ(root->GetChildCount(true), 3);
}

TEST_F(KVizNodeTest, SetNodeAttributeReplacesAndReturnsThePreviousDefault) {
    KVizNode* node = Node("n");
    KVizSkeleton* x = Skeleton("x");
    KVizSkeleton* y = Skeleton("y");
    KVizSkeleton* a = Skeleton("a");
    ASSERT_TRUE(node->AddNodeAttribute(x));
    ASSERT_TRUE(node->AddNodeAttribute(y));
    // Adding an attribute that is already attached is refused and not listed twice.
    EXPECT_FALSE(node->AddNodeAttribute(x));
    EXPECT_EQ(node->GetDefaultAttributeIndex(), 0);
    const int before = mManager->GetObjectCount();
    // x, at index 0, is the default and comes back detached. The other attribute, y, is destroyed,
    // and a is left as the single one.
    EXPECT_EQ(node->SetNodeAttribute(a), x);
    EXPECT_EQ(mManager->GetObjectCount(), before - 1);  // y destroyed
    EXPECT_EQ(x->GetNode(), nullptr);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetNodeAttribute(), a);
    EXPECT_EQ(node->GetSkeleton(), a);
    EXPECT_EQ(node->GetCamera(), nullptr);
    EXPECT_EQ(a->GetNode(), node);
    // The type name now comes from the new skeleton; a node without an attribute answers "Null".
    EXPECT_STREQ(node->GetTypeName().Buffer(), "Root");
    // The returned attribute belongs to no node any more, so destroying it is up to the caller.
    x->Destroy();

    // Already attached at index 1: only the default moves.
    KVizSkeleton* b = Skeleton("b");
    ASSERT_TRUE(node->AddNodeAttribute(b));
    // Nothing was displaced, so the answer is null. Attribute a stays at index 0 and the count
    // stays 2, in contrast to the replacement above.
    EXPECT_EQ(node->SetNodeAttribute(b), nullptr);
    EXPECT_EQ(node->GetDefaultAttributeIndex(), 1);
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
}

// Effectors animate in layers; lights, cameras and optical markers keep one take of their own.
TEST_F(KVizNodeTest, SetNodeAttributeTakesLayerAndTakeModesFromTheAttribute) {
    KVizSdkManagerBase* manager = mManager.get();
    struct Case {
        const char* mWhat;
        // A function and not a ready attribute, because each case runs twice and needs a fresh
        // attribute on each run.
        std::function<KVizNodeAttribute*()> mMake;
        bool mMultiLayer;
        int mMultiTake;
    };
    // Returns a maker for one marker type. The inner lambda copies manager and type, since it is
    // called long after this outer call has returned.
    auto marker = [manager](int type) {
        return [manager, type]() -> KVizNodeAttribute* {
            KVizMarker* m = KVizMarker::Create(manager, "");
            m->SetType(type);
            return m;
        };
    };
    const Case cases[] = {
        {"plain marker", marker(KVizMarker::eSTANDARD), false, 1},
        {"optical marker", marker(KVizMarker::eOPTICAL), false, 0},
        {"IK effector", marker(KVizMarker::eIK_EFFECTOR), true, 1},
        {"FK effector", marker(KVizMarker::eFK_EFFECTOR), true, 1},
        {"marker of an unknown type", marker(7), false, 1},
        {"light", [manager] { return KVizLight::Create(manager, ""); }, false, 0},
        {"camera", [manager] { return KVizCamera::Create(manager, ""); }, false, 0},
        {"skeleton", [manager] { return KVizSkeleton::Create(manager, ""); }, false, 1},
        {"none", [] { return nullptr; }, false, 1},
    };
    // A node holding nothing else, and one with a child: the attribute is the default either way.
    for (const bool withChild : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mWhat) + (withChild ? ", with a child" : ""));
            KVizNode* node = Node("n");
            if (withChild) {
                ASSERT_TRUE(node->AddChild(Node("child")));
            }
            // Start from the opposite modes so that every case shows a change.
            node->SetMultiLayer(!c.mMultiLayer);
            // The mode is 0 or 1 in these cases, so 1 - mode gives the other: a light, which
            // expects 0, starts from 1.
            node->SetMultiTake(1 - c.mMultiTake);
            KVizNodeAttribute* attribute = c.mMake();
            // The node had no default attribute, so there is no previous one to return, whatever
            // is being set.
            EXPECT_EQ(node->SetNodeAttribute(attribute), nullptr);
            EXPECT_EQ(node->GetNodeAttribute(), attribute);
            // The "none" case is checked too: setting null puts the modes back to no layers and 1,
            // it does not leave them as they were.
            EXPECT_EQ(node->GetMultiLayer(), c.mMultiLayer);
            EXPECT_EQ(node->GetMultiTake(), c.mMultiTake);
            // The attribute was not attached before: the look-up for it said so.
            EXPECT_EQ(node->GetLastErrorID(), KVizNode::eAttributeNotConnected);
            node->Destroy(true);
        }
    }
}

TEST_F(KVizNodeTest, NullAttributeLeavesNoneAndTheNextAddedBecomesDefault) {
    KVizNode* node = Node("n");
    KVizSkeleton* x = Skeleton("x");
    node->SetNodeAttribute(x);
    // Setting null detaches the default and returns it, so x is still alive here and is destroyed
    // at the end of the test.
    EXPECT_EQ(node->SetNodeAttribute(nullptr), x);
    EXPECT_EQ(node->GetNodeAttributeCount(), 0);
    EXPECT_EQ(node->GetDefaultAttributeIndex(), -1);
    // Looking up the null attribute counts as not connected, so the error is set although the call
    // did its work.
    EXPECT_EQ(node->GetLastErrorID(), KVizNode::eAttributeNotConnected);
    KVizSkeleton* b = Skeleton("b");
    ASSERT_TRUE(node->AddNodeAttribute(b));
    // With no default left, the first attribute added takes the place without a call to
    // SetNodeAttribute.
    EXPECT_EQ(node->GetNodeAttribute(), b);
    x->Destroy();
}

TEST_F(KVizNodeTest, DefaultIndexAndIndexLookupsReportTheirErrors) {
    KVizNode* node = Node("n");
    KVizSkeleton* x = Skeleton("x");
    node->AddNodeAttribute(x);
    struct Case {
        int mIndex;
        bool mAccepted;
    };
    // One attribute is attached, so 0 is the sole valid index. 1 is the first past the end, and -1
    // is refused here although it is what the getter answers for a node with no attribute.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
        EXPECT_EQ(node->SetDefaultAttributeIndex(c.mIndex), c.mAccepted) << c.mIndex;
        if (!c.mAccepted) {
            EXPECT_EQ(node->GetLastErrorID(), KVizNode::eIndexOutOfRange);
            EXPECT_STREQ(node->GetLastErrorString(), "Index out of range");
        }
    }
    // The two refused calls came after the accepted one and must leave its value in place, in the
    // getter as well as in the property of the same name.
    EXPECT_EQ(node->GetDefaultAttributeIndex(), 0);
    EXPECT_EQ(node->FindProperty("DefaultAttributeIndex").GetInt(), 0);
    EXPECT_EQ(node->GetNodeAttributeIndex(x), 0);
    KVizSkeleton* other = Skeleton("other");
    EXPECT_EQ(node->GetNodeAttributeIndex(other), -1);
    EXPECT_STREQ(node->GetLastErrorString(), "Attribute not connected");
    // A null attribute is answered like one that is not attached, with -1.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr), -1);
    EXPECT_EQ(node->GetNodeAttributeByIndex(5), nullptr);
}

TEST_F(KVizNodeTest, TargetsKeepOneNodeEach) {
    KVizNode* node = Node("n");
    KVizNode* t1 = Node("t1");
    KVizNode* t2 = Node("t2");
    node->SetLookAtTarget(t1);
    EXPECT_EQ(node->GetLookAtTarget(), t1);
    node->SetLookAtTarget(t2);
    EXPECT_EQ(node->GetLookAtTarget(), t2);
    // Counted on the property itself, because the getter alone would not show t1 still connected
    // beside t2.
    EXPECT_EQ(node->FindProperty("LookAtProperty").GetSrcObjectCount(), 1);
    node->SetUpVectorTarget(t1);
    EXPECT_EQ(node->GetUpVectorTarget(), t1);
    node->SetLookAtTarget(nullptr);
    EXPECT_EQ(node->GetLookAtTarget(), nullptr);
    EXPECT_EQ(t1->GetParent(), nullptr);  // a target is no child
}

// A node without targets makes neither list; setting a target makes that one alone, and a list
// reached first by name is the one a target set afterwards goes to.
TEST_F(KVizNodeTest, TargetListsAreMadeWhenATargetIsSet) {
    KVizNode* node = Node("n");
    KVizNode* target = Node("t");
    // PeekTargetList answers null for a list not yet made and makes nothing itself. Its argument
    // picks the list: true for look-at, false for up-vector.
    KVizNode_internal* holder = node->GetPropertyHolder();
    // Clearing a target that was never set must not make the list just to leave it empty, and
    // neither must the getters below.
    node->SetLookAtTarget(nullptr);
    node->SetUpVectorTarget(nullptr);
    EXPECT_EQ(node->GetLookAtTarget(), nullptr);
    EXPECT_EQ(node->GetUpVectorTarget(), nullptr);
    EXPECT_EQ(holder->PeekTargetList(true), nullptr);
    EXPECT_EQ(holder->PeekTargetList(false), nullptr);

    node->SetUpVectorTarget(target);
    // Setting the up-vector target makes that list alone; the look-at list is still missing.
    EXPECT_EQ(holder->PeekTargetList(true), nullptr);
    ASSERT_NE(holder->PeekTargetList(false), nullptr);
    EXPECT_EQ(node->GetUpVectorTarget(), target);
    EXPECT_EQ(node->FindProperty("UpVectorProperty").GetKProperty(), holder->PeekTargetList(false));

    // Looking the property up by name makes the list, with no target in it yet.
    KVizProperty lookAt = node->FindProperty("LookAtProperty");
    ASSERT_TRUE(lookAt.IsValid());
    EXPECT_EQ(lookAt.GetKProperty(), holder->PeekTargetList(true));
    EXPECT_EQ(node->GetLookAtTarget(), nullptr);
    node->SetLookAtTarget(target);
    // Read through the handle taken before the target was set. If SetLookAtTarget made a list of
    // its own, this handle would still count 0.
    EXPECT_EQ(lookAt.GetSrcObjectCount(), 1);
    EXPECT_EQ(node->GetLookAtTarget(), target);
    node->SetLookAtTarget(nullptr);
    EXPECT_EQ(lookAt.GetSrcObjectCount(), 0);
}

TEST_F(KVizNodeTest, VisibilityGoesToShowAndTheVisibilityValue) {
    KVizNode* node = Node("n");
    node->SetVisibility(false);
    EXPECT_FALSE(node->GetVisibility());
    // Hiding the node writes two properties: the flag goes to false and the number to 0.
    EXPECT_FALSE(node->FindProperty("Show").GetBool());
    EXPECT_EQ(node->FindProperty("Visibility").GetDouble(), 0.0);
    // A value other than zero counts as visible, so 0.25 brings the node back without a call to
    // SetVisibility.
    node->SetDefaultVisibility(0.25);
    EXPECT_TRUE(node->GetVisibility());
    // NaN compares unequal to zero, so it falls on the visible side as well.
    node->SetDefaultVisibility(std::nan(""));
    EXPECT_TRUE(node->GetVisibility());
}

TEST_F(KVizNodeTest, CharacterLinksAreFoundAndRemovedByAllFourFields) {
    KVizNode* node = Node("n");
    auto* character = reinterpret_cast<KVizCharacter*>(node);  // only compared, never used
    // Adding answers the index of the new link, here 0 and then 1 for the next.
    EXPECT_EQ(node->AddCharacterLink(character, 0, 4, 0), 0);
    EXPECT_EQ(node->AddCharacterLink(character, 3, 4, 1), 1);
    EXPECT_EQ(node->FindCharacterLink(character, 3, 4, 1), 1);
    // Differs from the stored link in the last field alone, which is enough for no match.
    EXPECT_EQ(node->FindCharacterLink(character, 3, 4, 2), -1);
    EXPECT_EQ(node->FindCharacterLink(nullptr, 0, 4, 0), -1);
    // Removing answers the index the link had. The one after it moves down, so the link found at 1
    // above is found at 0 below.
    EXPECT_EQ(node->RemoveCharacterLink(character, 0, 4, 0), 0);
    EXPECT_EQ(node->FindCharacterLink(character, 3, 4, 1), 0);
    EXPECT_EQ(node->RemoveCharacterLink(character, 0, 4, 0), -1);
    // No link to the stand-in may reach the node's destruction, which releases real characters.
    EXPECT_EQ(node->RemoveCharacterLink(character, 3, 4, 1), 0);
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

// Target rotations, child names and character links live in a block made when first set: a
// node without it answers as an empty one, and a rotation set to a negative zero is not taken
// for the zero a node starts with.
TEST_F(KVizNodeTest, RarelySetFieldsReadTheSameBeforeAndAfterTheyAreMade) {
    KVizNode* node = Node("n");
    auto* character = reinterpret_cast<KVizCharacter*>(node);  // only compared, never used
    EXPECT_EQ(node->GetChildNameCount(), 0);
    EXPECT_EQ(node->GetChildName(0), nullptr);
    EXPECT_EQ(node->FindCharacterLink(character, 0, 0, 0), -1);
    EXPECT_EQ(node->RemoveCharacterLink(character, 0, 0, 0), -1);
    // Sets a default-built vector first, which must leave the other rotation reading as it does on
    // a new node.
    node->SetPostTargetRotation(KVizVec4());
    EXPECT_EQ(node->GetUpTargetRotation().mData[3], 0.0);
    node->SetUpTargetRotation(KVizVec4(-0.0, 0.0, 0.0, 0.0));
    // Looks at the sign bit because -0.0 == 0.0 holds; an equality check would pass even if the
    // value had been dropped as unchanged.
    EXPECT_TRUE(std::signbit(node->GetUpTargetRotation().mData[0]));
    EXPECT_EQ(node->GetPostTargetRotation().mData[2], 0.0);
    node->SetPostTargetRotation(KVizVec4(0.0, 0.0, 90.0, 1.0));
    EXPECT_EQ(node->GetPostTargetRotation().mData[2], 90.0);
    EXPECT_EQ(node->GetPostTargetRotation().mData[3], 1.0);
    KVizNode* copy = Node("copy");
    // Gives the copy a rotation of its own first, so the checks show that CopyFrom replaces it: y
    // goes from 2.0 to 0.0, and x takes over the source's negative zero.
    copy->SetUpTargetRotation(KVizVec4(1.0, 2.0, 3.0, 4.0));
    copy->CopyFrom(*node);
    EXPECT_EQ(copy->GetPostTargetRotation().mData[2], 90.0);
    EXPECT_TRUE(std::signbit(copy->GetUpTargetRotation().mData[0]));
    EXPECT_EQ(copy->GetUpTargetRotation().mData[1], 0.0);
    // The first name added goes to index 0, in the same list that answered a count of 0 and a null
    // name above.
    EXPECT_EQ(node->AddChildName("a"), 0);
    EXPECT_STREQ(node->GetChildName(0), "a");
    EXPECT_EQ(node->GetChildNameCount(), 1);
}

TEST_F(KVizNodeTest, AnimationIntervalWithoutKeysLeavesTheSpan) {
    KVizNode* root = Node("root");
    root->AddChild(Node("child"));
    // Two different times that are not zero, so a span reset to zero or collapsed to one time
    // would show below.
    KTime start(10), stop(20);
    EXPECT_FALSE(root->GetAnimationInterval(start, stop));
    EXPECT_EQ(start.Get(), 10);
    EXPECT_EQ(stop.Get(), 20);
}

TEST_F(KVizNodeTest, DeepChainIsBuiltWalkedEvaluatedAndDestroyedWithoutRecursion) {
    // Far deeper than a walk or an evaluation recursing once per level could go on the stack.
    constexpr int kDepth = 100000;
    // Shifts the nodes at i = 0, 1000, and so on to 99000: 100 nodes by 1 along x, so the bottom
    // ends up at x = 100.
    constexpr int kShiftEvery = 1000;
    KVizNode* root = Node("root");
    KVizNode* last = root;
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = Node(i == kDepth - 1 ? "bottom" : "link");
        // The last node, i = 99999, is not shifted itself, since 99999 % 1000 is 999. That is why
        // its parent is expected at the same x as the bottom.
        if (i % kShiftEvery == 0) node->SetLclTranslation(KVizVec4(1, 0, 0));
        ASSERT_TRUE(last->AddChild(node));
        last = node;
    }
    // Counts the kDepth nodes added in the loop and not the root.
    EXPECT_EQ(root->GetChildCount(true), kDepth);
    EXPECT_EQ(root->FindChild("bottom", true), last);
    EXPECT_FALSE(root->GetChainFlag(true));
    KTime start(0), stop(0);
    EXPECT_FALSE(root->GetAnimationInterval(start, stop));
    // The bottom's global values evaluate every ancestor first, each once.
    EXPECT_NEAR(last->EvaluateGlobalTransform()[3][0], kDepth / kShiftEvery, 1e-9);
    // Asks at a given time, then asks the parent for that same time, when the bottom's evaluation
    // has already gone through it. Both must give the full sum of the shifts.
    EXPECT_NEAR(last->EvaluateGlobalTransformAtTime(KTime(7))[3][0], kDepth / kShiftEvery, 1e-9);
    EXPECT_NEAR(last->GetParent()->EvaluateGlobalTransformAtTime(KTime(7))[3][0],
                kDepth / kShiftEvery, 1e-9);
    // A cycle through the whole chain is refused.
    EXPECT_FALSE(last->AddChild(root));
    const int before = mManager->GetObjectCount();
    root->Destroy(true);
    // The extra 1 is the root, which goes together with the kDepth nodes below it.
    EXPECT_EQ(mManager->GetObjectCount(), before - kDepth - 1);
}

TEST_F(KVizNodeTest, LoopsAndSharedChildrenMadeByPlainConnectionsEndEveryWalk) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    KVizNode* c = Node("c");
    KVizNode* d = Node("d");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    // Connects d without AddChild, yet the walks below still treat it as a child of a.
    ASSERT_TRUE(a->ConnectSrcObject(d));
    // Below the object layer's rules: a loop back to the top and a second parent for d.
    ASSERT_TRUE(KVizConnectMirrors(c, a));
    ASSERT_TRUE(KVizConnectMirrors(c, d));
    // The links are a to b, b to c, c back to a, and d under both a and c. The count is 3 for b, c
    // and d: the top is not counted when the loop comes back to it, and d is counted once despite
    // its two parents.
    EXPECT_EQ(a->GetChildCount(true), 3);
    EXPECT_EQ(a->FindChild("none", true), nullptr);
    EXPECT_FALSE(a->GetChainFlag(true));
    // a is already above b, and the check for that has to come to an end although the parents
    // themselves form a loop.
    EXPECT_FALSE(b->AddChild(a));
    const int before = mManager->GetObjectCount();
    a->Destroy(true);
    // Four nodes go, one time each, even though d is reached by two ways and a by way of its own
    // descendant.
    EXPECT_EQ(mManager->GetObjectCount(), before - 4);
}

TEST_F(KVizNodeTest, CloneCopiesAttributesVisibilityAndIndependentLimits) {
    KVizNode* source = Node("source");
    KVizNode* target = Node("target");
    source->SetLookAtTarget(target);
    KVizSkeleton* skeleton = Skeleton("s");
    skeleton->SetSkeletonType(KVizSkeleton::eLimb);
    source->SetNodeAttribute(skeleton);
    source->SetVisibility(false);
    source->SetShadingMode(1);
    source->SetCulling(2);
    source->GetLimits().SetRotationLimitActive(true);
    // Gives the source values that differ from a new node's, so that a value the clone leaves out
    // shows as a default.
    source->GetLimits().GetTranslationLimits().SetLimitMin(KVizVec4(1, 2, 3));
    source->SetTransformationInheritType(2);
    source->SetRotationPivot(0, KVizVec4(1, 2, 3));
    source->SetPreRotation(1, KVizVec4(0, 90, 0));
    source->SetQuaternionInterpolate(1, true);
    source->SetGeometricTranslation(0, KVizVec4(5, 5, 5));  // not among the values copied
    // The argument picks the kind of clone: 1 is refused with null, while 2 gives the copy checked
    // below.
    EXPECT_EQ(source->Clone(1), nullptr);
    auto* copy = dynamic_cast<KVizNode*>(source->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "source");
    // The target is shared, not cloned: the copy looks at the same node as the source.
    EXPECT_EQ(copy->GetLookAtTarget(), target);
    ASSERT_NE(copy->GetSkeleton(), nullptr);
    // The attribute, unlike the target, is a new object that carries the same skeleton type.
    EXPECT_NE(copy->GetSkeleton(), skeleton);
    EXPECT_EQ(copy->GetSkeleton()->GetSkeletonType(), KVizSkeleton::eLimb);
    EXPECT_FALSE(copy->GetVisibility());
    EXPECT_EQ(copy->GetShadingMode(), 1);
    EXPECT_EQ(copy->GetCulling(), 2);
    EXPECT_TRUE(copy->GetLimits().GetRotationLimitActive());
    EXPECT_EQ(copy->GetLimits().GetTranslationLimits().GetLimitMin()[1], 2.0);
    EXPECT_EQ(copy->GetTransformData().mInheritType, 2);  // the whole record comes along
    // Starts at a value the node does not hold, so a getter that wrote nothing could not pass.
    int inheritType = -1;
    copy->GetTransformationInheritType(inheritType);
    EXPECT_EQ(inheritType, 2);
    EXPECT_EQ(copy->GetRotationPivot(0)[1], 2.0);
    // Checks the flag as well as the value, since the transform data records separately that a
    // rotation pivot has been set.
    EXPECT_NE(copy->GetTransformData().mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    EXPECT_EQ(copy->GetPreRotation(1)[1], 90.0);
    EXPECT_TRUE(copy->GetQuaternionInterpolate(1));
    // The source holds 5 here and the copy reads 0, because the geometric translation is left
    // behind while the pivots of both sets come along.
    EXPECT_EQ(copy->GetGeometricTranslation(0)[0], 0.0);
    // The limits point back at their node. Copied member by member, that pointer would still name
    // the source.
    EXPECT_EQ(copy->GetLimits().GetNode(), copy);
    // Independent: changing the copy's limits leaves the source's alone.
    copy->GetLimits().SetRotationLimitActive(false);
    copy->GetLimits().GetTranslationLimits().SetLimitMin(KVizVec4(7, 7, 7));
    EXPECT_TRUE(source->GetLimits().GetRotationLimitActive());
    EXPECT_EQ(source->GetLimits().GetTranslationLimits().GetLimitMin()[0], 1.0);
    // The shared look-at target and the cloned skeleton are connected to the copy, but neither
    // counts as a child.
    EXPECT_EQ(copy->GetChildCount(), 0);
}

TEST_F(KVizNodeTest, DestructionLetsCharactersAndPosesForgetTheNode) {
    // Characters and poses live in other libraries: they hear of the destruction through hooks.
    struct Heard {
        std::vector<KVizNodeCharacterLink> links;
        std::vector<KVizNode*> poses;
    };
    // The hooks are lambdas that capture nothing, so they reach the local record through this
    // static pointer.
    static Heard* heard = nullptr;
    Heard record;
    heard = &record;
    // The hooks are set on the class and serve all nodes, so the ones in place are kept and put
    // back after the destruction.
    const KVizNodeReferenceHooks previous = KVizNode::GetReferenceHooks();
    KVizNodeReferenceHooks hooks;
    hooks.mReleaseCharacterLink = [](KVizNode* node, const KVizNodeCharacterLink& link) {
        // Copied into the record before the removal below, because the link comes by reference and
        // the node drops it from its list in that call.
        heard->links.push_back(link);
        // A character forgetting its link removes it from the node as it goes.
        node->RemoveCharacterLink(link.mCharacter, link.mLinkType, link.mLinkIndex,
                                  link.mSubIndex);
    };
    hooks.mRemoveFromPoses = [](KVizNode* node) { heard->poses.push_back(node); };
    KVizNode::SetReferenceHooks(hooks);

    KVizNode* node = Node("n");
    auto* character = reinterpret_cast<KVizCharacter*>(node);  // only compared, never used
    node->AddCharacterLink(character, 0, 4, 0);
    node->AddCharacterLink(character, 3, 1, 2);
    // The hook shortens the list while the node is letting its links go. Counting an index up
    // would miss one: once the link at 0 is removed, the second moves to 0 and index 1 finds
    // nothing.
    node->Destroy();
    KVizNode::SetReferenceHooks(previous);
    // The record is local to this test, so the static pointer must not keep its address.
    heard = nullptr;
    ASSERT_EQ(record.links.size(), 2u);
    // The links are heard of in the order they were added: the first carries link index 4, the
    // second sub-index 2.
    EXPECT_EQ(record.links[0].mLinkIndex, 4);
    EXPECT_EQ(record.links[1].mSubIndex, 2);
    ASSERT_EQ(record.poses.size(), 1u);
    // The node is gone by now, so its address is compared and nothing is read through it.
    EXPECT_EQ(record.poses[0], node);
}

}  // namespace
