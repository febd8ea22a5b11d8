// Character poses: the pose's own scene and character, and copies that rebuild the character on
// cloned nodes matched by name.
#include <gtest/gtest.h>

#include "rigging/kviz_character.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_scene.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Each test starts with a pose that already has its own scene, root node and character. The
// helpers build the node tree under that root, since being in the tree decides whether a node is
// matched when the pose is copied.
class KVizCharacterPoseTest : public KVizSceneTest {
protected:
    void SetUp() override {
        KVizSceneTest::SetUp();
        mSource = KVizCharacterPose::Create(mManager.get(), "Pose");
        ASSERT_NE(mSource, nullptr);
        ASSERT_NE(mSource->GetRootNode(), nullptr);
        ASSERT_NE(mSource->GetCharacter(), nullptr);
    }
    KVizNode* Child(KVizNode* parent, const char* name) {
        KVizNode* node = Node(name);
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }
    // The x offset differs from link to link in the clone test, so a record that ends up in the
    // wrong slot is noticed. The template name is set to show that the copy drops it.
    static KVizCharacterLinkRecord LinkTo(KVizNode* node, double offset) {
        KVizCharacterLinkRecord link;
        link.mNode = node;
        link.mTemplateName = "Template";
        link.mOffsetT = KVizVec4(offset, 0, 0, 1);
        link.mRotationOrder = 3;
        return link;
    }

    KVizCharacterPose* mSource = nullptr;
};

TEST_F(KVizCharacterPoseTest, NewPoseHoldsOnePoseCharacter) {
    EXPECT_EQ(mSource->GetObjectTypeCode(), 9);
    EXPECT_STREQ(mSource->GetNameWithPrefix().Buffer(), "Pose::Pose");
    KVizScene* scene = mSource->GetPoseScene();
    ASSERT_NE(scene, nullptr);
    // Exactly one, so there is no doubt which character GetCharacter refers to.
    EXPECT_EQ(scene->GetSrcObjectCount(KVizCharacter::ClassId), 1);
    EXPECT_STREQ(mSource->GetCharacter()->GetName(), "PoseCharacter");
    EXPECT_EQ(mSource->Clone(1), nullptr);
}

TEST_F(KVizCharacterPoseTest, CloneRebuildsLinksOnTheClonedNodesByName) {
    KVizNode* hips = Child(mSource->GetRootNode(), "Hips");
    KVizNode* spine = Child(hips, "Spine");
    KVizNode* loose = Node("Loose");  // outside the pose's tree
    KVizCharacter& character = *mSource->GetCharacter();
    character.SetCharacterLink(0, LinkTo(hips, 1.0), true);
    character.SetCharacterLink(9, LinkTo(spine, 2.0), true);
    // Slot 1 points at a node outside the tree. No cloned node has its name, so this link cannot
    // be rebuilt.
    character.SetCharacterLink(1, LinkTo(loose, 3.0), true);
    KVizCharacterLinkRecord templated;
    templated.mTemplateName = "OnlyAName";
    character.SetCharacterLink(2, templated, false);
    character.GetParameterTable().SetValue(45, 8.0);
    KVizControlSet& set = character.GetControlSet();
    // These two settings take different ways in the copy: the lock is carried over, while the
    // target keeps its own axis setting, which is true.
    set.SetUseAxis(false);
    set.SetLockTransform(true);
    KVizControlSetLinkRecord fk;
    fk.mNode = loose;
    fk.mTemplateName = "FK";
    set.SetControlSetLink(5, fk);
    // The record still holds the template name "FK", so slot 9 differs from slot 5 only in its
    // node.
    fk.mNode = spine;
    set.SetControlSetLink(9, fk);
    KVizControlSetEffectorRecord effector;
    effector.mNode = hips;
    effector.mShow = false;
    set.SetEffector(0, effector);
    // The same node goes into auxiliary slots 1 and 2 of effector 0. Only slot 1 reaches the copy.
    set.SetEffectorAux(0, spine, 1);
    set.SetEffectorAux(0, spine, 2);

    auto* copy = dynamic_cast<KVizCharacterPose*>(mSource->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Pose");
    KVizNode* hipsCopy = copy->GetRootNode()->FindChild("Hips");
    KVizNode* spineCopy = copy->GetRootNode()->FindChild("Spine");
    ASSERT_NE(hipsCopy, nullptr);
    ASSERT_NE(spineCopy, nullptr);
    // The copy must have nodes of its own. Finding the source's node here would mean both poses
    // share one tree.
    EXPECT_NE(hipsCopy, hips);
    EXPECT_EQ(spineCopy->GetParent(), hipsCopy);

    KVizCharacter& copied = *copy->GetCharacter();
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(copied.GetCharacterLink(0, &out));
    EXPECT_EQ(out.mNode, hipsCopy);
    // A character link rebuilt on a cloned node keeps its offsets and rotation order but not its
    // template name.
    EXPECT_TRUE(out.mTemplateName.IsEmpty());
    EXPECT_EQ(out.mOffsetT[0], 1.0);
    EXPECT_EQ(out.mRotationOrder, 3);
    ASSERT_TRUE(copied.GetCharacterLink(9, &out));
    EXPECT_EQ(out.mNode, spineCopy);
    EXPECT_EQ(out.mOffsetT[0], 2.0);
    EXPECT_EQ(copied.FindProperty("SpineLink", true).GetSrcObject(), spineCopy);
    EXPECT_FALSE(copied.GetCharacterLink(1, nullptr));  // no image
    EXPECT_FALSE(copied.GetCharacterLink(2, nullptr));  // a name only
    EXPECT_EQ(copied.GetParameterTable().GetValue(45), 8.0);

    const KVizControlSet& copiedSet = copied.GetControlSet();
    EXPECT_TRUE(copiedSet.GetUseAxis());  // the target's own
    EXPECT_TRUE(copiedSet.GetLockTransform());
    KVizControlSetLinkRecord fkOut;
    ASSERT_TRUE(copiedSet.GetControlSetLink(5, &fkOut));
    // A control-set slot whose node has no counterpart survives with its name and a null node,
    // unlike character link 1, which disappears altogether.
    EXPECT_EQ(fkOut.mNode, nullptr);
    EXPECT_STREQ(fkOut.mTemplateName.Buffer(), "FK");
    ASSERT_TRUE(copiedSet.GetControlSetLink(9, &fkOut));
    EXPECT_EQ(fkOut.mNode, spineCopy);
    KVizControlSetEffectorRecord effectorOut;
    ASSERT_TRUE(copiedSet.GetEffector(0, &effectorOut));
    EXPECT_EQ(effectorOut.mNode, hipsCopy);
    EXPECT_FALSE(effectorOut.mShow);
    KVizNode* aux = nullptr;
    ASSERT_TRUE(copiedSet.GetEffectorAux(0, &aux, 1));
    EXPECT_EQ(aux, spineCopy);
    EXPECT_FALSE(copiedSet.GetEffectorAux(0, &aux, 2));
    // The spine's clone holds the other links, so a third entry here would mean a slot was bound
    // to the wrong node.
    EXPECT_EQ(hipsCopy->GetCharacterLinkCount(), 2);  // link 0 and effector 0
}

TEST_F(KVizCharacterPoseTest, FirstNodeFoundDepthFirstIsTheImageOfItsName) {
    // Builds a root with children "A" and "Twin", where "A" has a "Twin" of its own. Matching goes
    // by name alone, so the two are told apart only by which is met first. Depth first reaches the
    // one below "A"; a search level by level would stop at the root's child.
    KVizNode* a = Child(mSource->GetRootNode(), "A");
    KVizNode* twin = Child(a, "Twin");
    Child(mSource->GetRootNode(), "Twin");
    mSource->GetCharacter()->SetCharacterLink(0, LinkTo(twin, 0.0), true);

    KVizCharacterPose* target = KVizCharacterPose::Create(mManager.get(), "Target");
    ASSERT_NE(target, nullptr);
    target->CopyFrom(*mSource);
    KVizNode* aCopy = target->GetRootNode()->FindChild("A", false);
    ASSERT_NE(aCopy, nullptr);
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(target->GetCharacter()->GetCharacterLink(0, &out));
    EXPECT_EQ(out.mNode, aCopy->GetChild(0));
}

TEST_F(KVizCharacterPoseTest, DestroyingAPoseTakesItsSceneAlong) {
    KVizNode* hips = Child(mSource->GetRootNode(), "Hips");
    mSource->GetCharacter()->SetCharacterLink(0, LinkTo(hips, 0.0), true);
    const int before = mManager->GetObjectCount();
    mSource->Destroy();
    // Strictly less than the old count minus 3 means at least four objects are gone, so more than
    // the pose itself was destroyed.
    EXPECT_LT(mManager->GetObjectCount(), before - 3);
}

}  // namespace
