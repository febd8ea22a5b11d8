// Node attributes: attachment through connection events, the base's answers, the skeleton's
// values, set-flags, colour state and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/kviz_take_node.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_skeleton_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Records the take-node calls an attribute receives, in order.
class RecordingAttribute : public KVizNodeAttribute {
public:
    // The tests build this class with new and no manager, so the constructor asks for the internal
    // object itself. Each test that makes one ends it with Destroy().
    RecordingAttribute() : KVizNodeAttribute(nullptr, "recording") { CreateInternalObject(); }
    // None of the three overrides calls the base, so the attribute only logs. An entry is a verb
    // plus the take's name, for example "create Default", which lets one vector comparison check
    // both the calls and their order.
    void CreateTakeNodeCurves(KVizTakeNode* take) override {
        mCalls.push_back(std::string("create ") + take->GetName());
    }
    void AddPropertyCurvesToTake(KVizTakeNode* take) override {
        mCalls.push_back(std::string("add ") + take->GetName());
    }
    void RemoveTakeNodeCurves(KVizTakeNode* take) override {
        mCalls.push_back(std::string("remove ") + take->GetName());
    }
    // Grows until a test clears it. The tests clear it between steps so that each comparison
    // covers one connection event only.
    std::vector<std::string> mCalls;
};

using KVizNodeAttributeTest = KVizSceneTest;

TEST_F(KVizNodeAttributeTest, PlainAttributeAnswersTheBaseValues) {
    KVizNodeAttribute* attribute = KVizNodeAttribute::Create(mManager.get(), "a");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->GetNode(), nullptr);
    EXPECT_EQ(attribute->GetAttributeType(), 0);
    EXPECT_EQ(attribute->GetObjectTypeCode(), 14);
    EXPECT_STREQ(attribute->GetTypeName().Buffer(), "NodeAttribute");
    EXPECT_EQ(attribute->GetTypeNameList().GetCount(), 0);
    // The base gives no copy even for the argument 2, with which a skeleton does return one in the
    // copy test below.
    EXPECT_EQ(attribute->Clone(2), nullptr);
    // The generic mirror has no "Color": setting it writes nothing and adds nothing.
    const int count = attribute->GetPropertyCount();
    attribute->SetColor(KVizColorRGBA(0.1, 0.2, 0.3));
    EXPECT_EQ(attribute->GetPropertyCount(), count);
    EXPECT_FALSE(attribute->FindProperty("Color").IsValid());
}

TEST_F(KVizNodeAttributeTest, ConnectingAttachesInEveryTakeAndDisconnectingDetaches) {
    KVizNode* node = Node("node");
    ASSERT_NE(node->CreateTakeNode("one"), nullptr);
    ASSERT_NE(node->CreateTakeNode("two"), nullptr);
    auto* attribute = new RecordingAttribute();
    ASSERT_TRUE(node->ConnectSrcObject(attribute));
    EXPECT_EQ(attribute->GetNode(), node);
    EXPECT_EQ(attribute->GetTakeNodeContainer(), node);
    // Three takes with two calls each make six entries, although the test creates only "one" and
    // "two": "Default" is on the node already. The calls are grouped by take, and create comes
    // before add within each, so an override of AddPropertyCurvesToTake can rely on
    // CreateTakeNodeCurves having run for that take.
    EXPECT_EQ(attribute->mCalls,
              (std::vector<std::string>{"create Default", "add Default", "create one", "add one",
                                        "create two", "add two"}));
    attribute->mCalls.clear();
    ASSERT_TRUE(node->DisconnectSrcObject(attribute));
    EXPECT_EQ(attribute->GetNode(), nullptr);
    // Detaching makes a single call per take, so RemoveTakeNodeCurves has to undo the work of both
    // attaching calls.
    EXPECT_EQ(attribute->mCalls,
              (std::vector<std::string>{"remove Default", "remove one", "remove two"}));
    attribute->mCalls.clear();
    // The log was cleared just before, so a second round of removals would show up as entries.
    attribute->DetachFromNode();  // detached already: nothing
    EXPECT_TRUE(attribute->mCalls.empty());
    attribute->Destroy();
}

// One owning node at a time: a second node takes the attribute over, and the first loses the
// channels linked to it, also when it later lets go of its connection.
TEST_F(KVizNodeAttributeTest, SecondNodeTakesTheAttributeOverAndTheFirstIsCleaned) {
    KVizNode* first = Node("first");
    KVizNode* second = Node("second");
    auto* attribute = new RecordingAttribute();
    ASSERT_TRUE(first->ConnectSrcObject(attribute));
    attribute->mCalls.clear();
    ASSERT_TRUE(second->ConnectSrcObject(attribute));
    EXPECT_EQ(attribute->GetNode(), second);
    // Both nodes have only a take named "Default", so the log shows the order but not the node:
    // the old owner's channels are removed before the new owner's are created.
    EXPECT_EQ(attribute->mCalls, (std::vector<std::string>{"remove Default", "create Default",
                                                           "add Default"}));
    attribute->mCalls.clear();
    // The takeover did not break the first node's connection, so this disconnect still succeeds
    // and triggers one more removal. The first node's take thus gets RemoveTakeNodeCurves twice
    // with no create between, and an override must cope with channels that are already gone.
    ASSERT_TRUE(first->DisconnectSrcObject(attribute));
    EXPECT_EQ(attribute->GetNode(), second);  // still attached where it was
    EXPECT_EQ(attribute->mCalls, (std::vector<std::string>{"remove Default"}));
    attribute->Destroy();
}

// A destroyed attribute's channels go with it from every node it was connected to: a later
// attribute of the same kind reuses channels by name and would otherwise write through links to
// the destroyed properties.
TEST_F(KVizNodeAttributeTest, DestroyedCameraLeavesNoChannelLinkedToItsProperties) {
    // Runs the same steps with the second argument of Destroy false and then true, since the links
    // have to go in both cases.
    for (const bool dependents : {false, true}) {
        KVizNode* owner = Node("owner");
        KVizNode* other = Node("other");
        KVizCamera* first = KVizCamera::Create(mManager.get(), "first");
        // The order matters: "other" attaches first and "owner" then takes the camera over, so the
        // camera is destroyed while a former owner is still connected to it.
        ASSERT_TRUE(other->ConnectSrcObject(first));
        ASSERT_TRUE(owner->ConnectSrcObject(first));
        const int links = owner->GetPropertyCurveLinkCount();
        first->Destroy(false, dependents);
        // Only a drop in the count is required, not zero, so links that do not belong to the
        // camera may remain on the node.
        EXPECT_LT(owner->GetPropertyCurveLinkCount(), links);
        KVizCamera* second = KVizCamera::Create(mManager.get(), "second");
        ASSERT_TRUE(other->ConnectSrcObject(second));
        ASSERT_TRUE(owner->ConnectSrcObject(second));
        second->SetDefaultFieldOfView(30.0);
        EXPECT_DOUBLE_EQ(second->GetDefaultFieldOfView(), 30.0);
        second->Destroy();
    }
}

TEST_F(KVizNodeAttributeTest, ConnectingToAnObjectThatIsNoNodeLeavesItDetached) {
    auto* attribute = new RecordingAttribute();
    KVizObject* plain = mManager->CreateObject(KVizObject::ClassId, "plain");
    // The connection itself succeeds; what is checked is that only a node as destination leads to
    // attachment and take calls.
    ASSERT_TRUE(plain->ConnectSrcObject(attribute));
    EXPECT_EQ(attribute->GetNode(), nullptr);
    EXPECT_TRUE(attribute->mCalls.empty());
    // The attribute as the destination of a node is no attachment either.
    KVizNode* node = Node("node");
    ASSERT_TRUE(attribute->ConnectSrcObject(node));
    EXPECT_EQ(attribute->GetNode(), nullptr);
    // Both connections are undone first, so Destroy() here runs on an attribute without them.
    attribute->DisconnectSrcObject(node);
    plain->DisconnectSrcObject(attribute);
    attribute->Destroy();
}

TEST_F(KVizNodeAttributeTest, NewSkeletonHasItsDefaults) {
    KVizSkeleton* skeleton = Skeleton();
    EXPECT_EQ(skeleton->GetSkeletonType(), KVizSkeleton::eRoot);
    EXPECT_EQ(skeleton->GetSize(), 100.0);
    EXPECT_EQ(skeleton->GetLimbLength(), 1.0);
    const KVizColorRGBA color = skeleton->GetLimbNodeColor();
    // Exact comparison works because 0.8 comes back as the same double. A value that had passed
    // through float would differ and fail here.
    EXPECT_EQ(color.GetRed(), 0.8);
    EXPECT_EQ(color.GetGreen(), 0.8);
    EXPECT_EQ(color.GetBlue(), 0.8);
    EXPECT_EQ(color.GetAlpha(), 1.0);
    // The getters above return defaults while all four flags are false, so a flag tells whether a
    // value was set, not whether one can be read.
    EXPECT_FALSE(skeleton->GetSkeletonTypeIsSet() || skeleton->GetSizeIsSet() ||
                 skeleton->GetLimbLengthIsSet() || skeleton->GetLimbNodeColorIsSet());
    EXPECT_STREQ(skeleton->GetTypeName().Buffer(), "Root");
    const KStringList list = skeleton->GetTypeNameList();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_STREQ(list.GetStringAt(0), "Null");
    EXPECT_STREQ(list.GetStringAt(1), "Skeleton");
    EXPECT_STREQ(list.GetStringAt(2), "Root");
    EXPECT_EQ(skeleton->GetAttributeType(), 3);
    // The typed layer shows the mirror's three properties with their values.
    KVizProperty colorProperty = skeleton->FindProperty("Color");
    ASSERT_TRUE(colorProperty.IsValid());
    double r = 0, g = 0, b = 0;
    // The property carries three components, so alpha is not part of it.
    colorProperty.GetDouble3(r, g, b);
    EXPECT_EQ(r, 0.8);
    EXPECT_EQ(b, 0.8);
    EXPECT_EQ(skeleton->FindProperty("Size").GetDouble(), 100.0);
    EXPECT_EQ(skeleton->FindProperty("LimbLength").GetDouble(), 1.0);
}

// One row per skeleton type: the names it reports and whether the limb length and colour setters
// take effect. The accepted fields serve both as the expected return value and as the choice
// between new value and default.
struct SkeletonTypeCase {
    KVizSkeleton::ESkeletonType mType;
    const char* mTypeName;
    int mListCount;
    bool mLimbLengthAccepted;
    bool mColorAccepted;
};

TEST_F(KVizNodeAttributeTest, TypeDecidesNamesAndWhichValuesAreAccepted) {
    const SkeletonTypeCase cases[] = {
        {KVizSkeleton::eRoot, "Root", 3, false, false},
        {KVizSkeleton::eLimb, "Limb", 1, true, true},
        {KVizSkeleton::eLimbNode, "LimbNode", 1, false, true},
        {KVizSkeleton::eEffector, "Root", 3, false, false},
    };
    for (const SkeletonTypeCase& c : cases) {
        // Puts the row's type name into failure messages. The root and effector rows both read
        // "Root".
        SCOPED_TRACE(c.mTypeName);
        // Each row starts from defaults, so a refused value reads as 1.0 or 0.8 and not as a
        // leftover of the row before.
        KVizSkeleton* skeleton = Skeleton();
        skeleton->SetSkeletonType(c.mType);
        EXPECT_TRUE(skeleton->GetSkeletonTypeIsSet());
        EXPECT_STREQ(skeleton->GetTypeName().Buffer(), c.mTypeName);
        EXPECT_EQ(skeleton->GetTypeNameList().GetCount(), c.mListCount);
        // For eLimb the call returns true, the length becomes 7.0 and the flag is set. For
        // eLimbNode it returns false, the length stays 1.0 and the flag stays clear: a refused
        // call changes nothing.
        EXPECT_EQ(skeleton->SetLimbLength(7.0), c.mLimbLengthAccepted);
        EXPECT_EQ(skeleton->GetLimbLength(), c.mLimbLengthAccepted ? 7.0 : 1.0);
        EXPECT_EQ(skeleton->GetLimbLengthIsSet(), c.mLimbLengthAccepted);
        EXPECT_EQ(skeleton->SetLimbNodeColor(KVizColorRGBA(0.1, 0.2, 0.3, 0.5)), c.mColorAccepted);
        EXPECT_EQ(skeleton->GetLimbNodeColor().GetGreen(), c.mColorAccepted ? 0.2 : 0.8);
        // Alpha was passed as 0.5 but reads 1.0 in every row, even where the colour is accepted.
        EXPECT_EQ(skeleton->GetLimbNodeColor().GetAlpha(), 1.0);
        EXPECT_EQ(skeleton->GetLimbNodeColorIsSet(), c.mColorAccepted);
        // The colour is flagged unused exactly when the type does not show it.
        auto* mirror = static_cast<KVizSkeleton_internal*>(skeleton->GetInternalObjectImpl());
        EXPECT_EQ(mirror->GetColorProperty().HasFlag(0x10), !c.mColorAccepted);
        // Size does not depend on the type, so there is no column for it in the table.
        EXPECT_TRUE(skeleton->SetSize(3.0));
        EXPECT_TRUE(skeleton->GetSizeIsSet());
        EXPECT_EQ(skeleton->GetSize(), 3.0);
    }
}

TEST_F(KVizNodeAttributeTest, ResetClearsFlagsAndMirrorFlagsStayAsBuilt) {
    KVizSkeleton* skeleton = Skeleton();
    skeleton->SetSkeletonType(KVizSkeleton::eLimb);
    skeleton->SetLimbLength(4.0);
    skeleton->SetSize(2.0);
    skeleton->Reset();
    // Reset restores the values as well as the flags: the type goes from limb to root, the length
    // from 4.0 to 1.0 and the size from 2.0 to 100.0.
    EXPECT_EQ(skeleton->GetSkeletonType(), KVizSkeleton::eRoot);
    EXPECT_EQ(skeleton->GetLimbLength(), 1.0);
    EXPECT_EQ(skeleton->GetSize(), 100.0);
    EXPECT_FALSE(skeleton->GetSkeletonTypeIsSet() || skeleton->GetSizeIsSet() ||
                 skeleton->GetLimbLengthIsSet());
    auto* mirror = static_cast<KVizSkeleton_internal*>(skeleton->GetInternalObjectImpl());
    // Read after Reset on purpose, to show that the property's own flags survive it, unlike the
    // set-flags above.
    EXPECT_TRUE(mirror->LimbLength().HasFlag(0x01));
    EXPECT_TRUE(mirror->GetColorProperty().IsAnimatable());
    EXPECT_TRUE(mirror->IsA(*KVizNodeAttribute_internal::GetTypeRecord().mTypeId));
    EXPECT_STREQ(mirror->GetClassTypeInfo()->mName, "KVizSkeleton_internal");
}

TEST_F(KVizNodeAttributeTest, CopyTakesTheValuesTheTypeAcceptsAndAllFlags) {
    KVizSkeleton* limb = Skeleton("limb");
    // The type has to come first, because a new skeleton is a root and would refuse the length and
    // the colour.
    limb->SetSkeletonType(KVizSkeleton::eLimb);
    limb->SetLimbLength(5.0);
    limb->SetLimbNodeColor(KVizColorRGBA(0.5, 0.25, 0.125));
    limb->SetSize(9.0);
    KVizObject* clone = limb->Clone(2);
    auto* copy = dynamic_cast<KVizSkeleton*>(clone);
    // Covers two failures at once, since dynamic_cast gives null both for a null clone and for an
    // object of another class.
    ASSERT_NE(copy, nullptr);
    // The name is not copied: the source is called "limb".
    EXPECT_STREQ(copy->GetName(), "");
    EXPECT_EQ(copy->GetSkeletonType(), KVizSkeleton::eLimb);
    EXPECT_EQ(copy->GetLimbLength(), 5.0);
    EXPECT_EQ(copy->GetLimbNodeColor().GetGreen(), 0.25);
    EXPECT_EQ(copy->GetSize(), 9.0);
    EXPECT_TRUE(copy->GetLimbLengthIsSet() && copy->GetLimbNodeColorIsSet());
    EXPECT_EQ(limb->Clone(1), nullptr);

    // A root whose colour was set as a limb: the copy has the flag but the default colour.
    KVizSkeleton* root = Skeleton("root");
    // Becoming a limb node for a moment gets the colour accepted. Going back to root leaves its
    // set-flag on, which gives a source whose flag and type disagree.
    root->SetSkeletonType(KVizSkeleton::eLimbNode);
    root->SetLimbNodeColor(KVizColorRGBA(0.1, 0.1, 0.1));
    root->SetSkeletonType(KVizSkeleton::eRoot);
    KVizSkeleton* target = Skeleton("target");
    target->Copy(*root);
    EXPECT_TRUE(target->GetLimbNodeColorIsSet());
    // The source's 0.1 does not arrive, because the copied type is root and a root accepts no
    // colour, so the target keeps 0.8. Flags are copied without that check.
    EXPECT_EQ(target->GetLimbNodeColor().GetRed(), 0.8);
    EXPECT_FALSE(target->GetLimbLengthIsSet());
}

}  // namespace
