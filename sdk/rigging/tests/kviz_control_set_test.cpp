// The control set: presets, slots with their node back-links, range checks, and the plug round
// trip.
#include <gtest/gtest.h>

#include "rigging/kviz_character.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Gives each test a newly made character and, through Set(), its control set. The base SetUp has
// to run first because the character is created in the inherited mManager, and a fatal failure in
// SetUp keeps gtest from running the test body on a null character.
class KVizControlSetTest : public KVizSceneTest {
protected:
    void SetUp() override {
        KVizSceneTest::SetUp();
        mCharacter = KVizCharacter::Create(mManager.get(), "Hero");
        ASSERT_NE(mCharacter, nullptr);
    }
    KVizControlSet& Set() { return mCharacter->GetControlSet(); }
    // A negative index from FindCharacterLink means no such link. In these tests kind 1 is a link
    // slot, 2 an effector and 3 an auxiliary effector; id is the slot, and sub is 0 except for
    // auxiliaries, where it is the auxiliary index minus one.
    bool HasBackLink(KVizNode* node, int kind, int id, int sub) const {
        return node->FindCharacterLink(mCharacter, kind, id, sub) >= 0;
    }
    // Takes the character as an argument because a set filled by FromPlug in the round trip
    // belongs to a second character, not to mCharacter.
    static bool HasBackLinkOf(KVizCharacter* character, KVizNode* node, int kind, int id, int sub) {
        return node->FindCharacterLink(character, kind, id, sub) >= 0;
    }
    // Only the node is filled in, so storing this record also overwrites the slot's preset flags
    // with the record's own defaults.
    static KVizControlSetEffectorRecord Effector(KVizNode* node) {
        KVizControlSetEffectorRecord effector;
        effector.mNode = node;
        return effector;
    }

    KVizCharacter* mCharacter = nullptr;
};

TEST_F(KVizControlSetTest, NewSetHasNoEffectorAndAnEmptiedEffectorLosesItsPreset) {
    EXPECT_EQ(Set().GetType(), 0);
    EXPECT_TRUE(Set().GetUseAxis());
    EXPECT_FALSE(Set().GetLockTransform());
    EXPECT_FALSE(Set().GetLock3DPick());
    // A null output pointer asks only whether the slot is filled, so presets alone do not make an
    // effector count as present.
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        EXPECT_FALSE(Set().GetEffector(id, nullptr));
    }
    KVizNode* node = Node("Hips");
    EXPECT_TRUE(Set().SetEffector(0, Effector(node)));
    EXPECT_TRUE(HasBackLink(node, 2, 0, 0));
    // Storing a record without a node is how a slot is emptied; it must also take the back-link
    // off the node that was there.
    EXPECT_TRUE(Set().SetEffector(0, KVizControlSetEffectorRecord()));
    EXPECT_FALSE(Set().GetEffector(0, nullptr));
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

TEST_F(KVizControlSetTest, PresetsAreAppliedByConstructionAndReset) {
    struct Flags {
        bool mT, mR, mCandidateT, mCandidateR;
    };
    // The row number is the effector id. Row 3, for example, expects translation and its candidate
    // active, with rotation and its candidate inactive.
    const Flags kPresets[] = {{true, true, false, false}, {true, true, true, true},
                              {true, true, true, true},   {true, false, true, false},
                              {true, false, true, false}, {false, false, false, false}};
    auto expectPresets = [&] {
        for (int id = 0; id < 6; ++id) {
            SCOPED_TRACE(id);
            const KVizControlSetEffectorRecord& effector = Set().GetEffectorRecord(id);
            EXPECT_TRUE(effector.mShow);
            EXPECT_EQ(effector.mTActive, kPresets[id].mT);
            EXPECT_EQ(effector.mRActive, kPresets[id].mR);
            EXPECT_EQ(effector.mCandidateTActive, kPresets[id].mCandidateT);
            EXPECT_EQ(effector.mCandidateRActive, kPresets[id].mCandidateR);
        }
    };
    expectPresets();
    KVizNode* node = Node("Ankle");
    KVizControlSetEffectorRecord plain = Effector(node);
    // The record replaces the slot whole: effector 1 starts with translation active by preset and
    // loses it here, since the plain record leaves that flag off.
    Set().SetEffector(1, plain);
    EXPECT_FALSE(Set().GetEffectorRecord(1).mTActive);
    Set().SetEffector(1, KVizControlSetEffectorRecord());
    EXPECT_FALSE(Set().GetEffectorRecord(1).mTActive);  // emptied, not preset again
    Set().Reset();
    expectPresets();
    // Id 44 is one past the last effector. GetEffectorRecord returns a reference even then, and
    // the record behind it must show translation inactive.
    EXPECT_FALSE(Set().GetEffectorRecord(44).mTActive);
}

TEST_F(KVizControlSetTest, SlotsKeepBackLinksInStep) {
    KVizNode* a = Node("A");
    KVizNode* b = Node("B");
    KVizControlSetLinkRecord link;
    link.mNode = a;
    EXPECT_TRUE(Set().SetControlSetLink(3, link));
    EXPECT_TRUE(HasBackLink(a, 1, 3, 0));
    // Replacing the node in a filled slot has to move the back-link: a loses its link for slot 3
    // before the test ends, and b gains the same one.
    link.mNode = b;
    EXPECT_TRUE(Set().SetControlSetLink(3, link));
    EXPECT_FALSE(HasBackLink(a, 1, 3, 0));
    EXPECT_TRUE(HasBackLink(b, 1, 3, 0));

    // A template name is enough to fill a link slot, so the getter answers true although the node
    // is null.
    KVizControlSetLinkRecord templated;
    templated.mTemplateName = "Template";
    EXPECT_TRUE(Set().SetControlSetLink(4, templated));
    KVizControlSetLinkRecord out;
    ASSERT_TRUE(Set().GetControlSetLink(4, &out));
    EXPECT_EQ(out.mNode, nullptr);
    EXPECT_STREQ(out.mTemplateName.Buffer(), "Template");

    // Auxiliary indices run from 1 to 14, so 0 and 15 are refused. The back-link counts from zero:
    // index 14 on effector 5 is found as kind 3, id 5, sub 13.
    EXPECT_FALSE(Set().SetEffectorAux(5, a, 0));
    EXPECT_FALSE(Set().SetEffectorAux(5, a, 15));
    EXPECT_TRUE(Set().SetEffectorAux(5, a, 14));
    EXPECT_TRUE(HasBackLink(a, 3, 5, 13));
    EXPECT_TRUE(Set().SetEffector(7, Effector(b)));
    EXPECT_TRUE(HasBackLink(b, 2, 7, 0));

    // Reset puts the type and the transform lock back to their defaults but leaves the use-axis
    // flag as set, hence the false expected after it.
    Set().SetUseAxis(false);
    Set().SetType(3);
    Set().SetLockTransform(true);
    Set().Reset();
    EXPECT_FALSE(Set().GetUseAxis());
    EXPECT_EQ(Set().GetType(), 0);
    EXPECT_FALSE(Set().GetLockTransform());
    // Before the reset, a was held by an auxiliary and b by a link and an effector, so two zero
    // counts show that all three kinds of slot release their nodes. Slot 4, which held only a
    // template name, is emptied too.
    EXPECT_EQ(a->GetCharacterLinkCount(), 0);
    EXPECT_EQ(b->GetCharacterLinkCount(), 0);
    EXPECT_FALSE(Set().GetControlSetLink(4, nullptr));
}

TEST_F(KVizControlSetTest, OutOfRangeIdsAreRefused) {
    KVizNode* node = Node("N");
    KVizControlSetLinkRecord link;
    link.mNode = node;
    for (int id : {-1, 191, 1 << 20}) {
        EXPECT_FALSE(Set().SetControlSetLink(id, link));
        EXPECT_FALSE(Set().GetControlSetLink(id, &link));
    }
    // The auxiliary index passed here is 1, a valid one, so the refusal can come only from the
    // effector id.
    for (int id : {-1, 44}) {
        EXPECT_FALSE(Set().SetEffector(id, Effector(node)));
        EXPECT_FALSE(Set().GetEffector(id, nullptr));
        EXPECT_FALSE(Set().SetEffectorAux(id, node, 1));
        EXPECT_FALSE(Set().GetEffectorAux(id, nullptr, 1));
        EXPECT_EQ(KVizControlSet::GetEffectorName(id), nullptr);
    }
    // A refused call must leave the node untouched; otherwise it would keep a back-link to a slot
    // that does not exist.
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
    // Effector names are matched with regard to case, and a name that is not found gives -1.
    EXPECT_EQ(KVizControlSet::GetEffectorIndex("HeadEffector"), 15);
    EXPECT_EQ(KVizControlSet::GetEffectorIndex("headeffector"), -1);
    EXPECT_STREQ(KVizControlSet::GetEffectorName(0), "HipsEffector");
    EXPECT_STREQ(KVizControlSet::GetEffectorName(43), "RightFootExtraFingerEffector");
}

TEST_F(KVizControlSetTest, PlugHasLinkAndEffectorProperties) {
    KVizControlSetPlug* plug = KVizControlSetPlug::Create(mManager.get(), "Rig");
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug->GetObjectTypeCode(), 12);
    EXPECT_STREQ(plug->GetTypeName().Buffer(), "ControlSetPlug");
    EXPECT_EQ(plug->GetLinkPropertyCount(), 187);
    EXPECT_EQ(plug->GetEffectorPropertyCount(), 44);
    EXPECT_TRUE(plug->FindProperty("Hips", true).IsValid());
    EXPECT_TRUE(plug->FindProperty("ChestEndEffector", true).IsValid());
    // The round trip below finds effector slot 10 under this same property, so the tag, 1010, is
    // not the bare slot id.
    EXPECT_EQ(plug->FindProperty("ChestEndEffector", true).GetUserTag(), 1010);
    EXPECT_EQ(plug->GetControlSetType(), 0);
    EXPECT_TRUE(plug->GetUseAxis());
    EXPECT_EQ(plug->Clone(1), nullptr);
    // The type is moved off its default of 0 first, so that the 2 read from the copy shows the
    // value was cloned and not just initialised.
    plug->SetControlSetType(2);
    auto* copy = dynamic_cast<KVizControlSetPlug*>(plug->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetControlSetType(), 2);
    EXPECT_EQ(copy->GetLinkPropertyCount(), 187);
}

TEST_F(KVizControlSetTest, ToPlugThenFromPlugGivesBackTheNodes) {
    KVizNode* hips = Node("Hips");
    KVizNode* spine = Node("Spine");
    KVizNode* chest = Node("Chest");
    KVizNode* aux1 = Node("Aux1");
    KVizNode* aux3 = Node("Aux3");
    KVizControlSetLinkRecord link;
    link.mNode = hips;
    // The template name does not travel through the plug. The record is reused for slot 9 without
    // clearing it, so both slots are stored with this name.
    link.mTemplateName = "lost";
    Set().SetControlSetLink(0, link);
    link.mNode = spine;
    Set().SetControlSetLink(9, link);
    KVizControlSetEffectorRecord effector = Effector(chest);
    // Both flags are set opposite to what the other set shows after FromPlug, which proves that
    // effector flags are not carried by the plug.
    effector.mShow = false;
    effector.mRActive = true;
    Set().SetEffector(10, effector);
    // Index 2 is left empty on purpose. The plug keeps auxiliaries as a plain list of sources, so
    // the gap cannot be recorded.
    Set().SetEffectorAux(10, aux1, 1);
    Set().SetEffectorAux(10, aux3, 3);
    Set().SetType(3);
    Set().SetUseAxis(false);
    Set().SetLockTransform(true);

    KVizControlSetPlug* plug = KVizControlSetPlug::Create(mManager.get(), "Rig");
    ASSERT_NE(plug, nullptr);
    Set().ToPlug(plug);
    const KVizProperty chestEnd = plug->FindProperty("ChestEndEffector", true);
    // The effector's own node comes first, then its auxiliaries in index order: chest, aux1, aux3.
    // FromPlug relies on this order to tell the effector from its auxiliaries.
    ASSERT_EQ(chestEnd.GetSrcObjectCount(), 3);
    EXPECT_EQ(chestEnd.GetSrcObject(KClassId(), 0), chest);
    EXPECT_EQ(chestEnd.GetSrcObject(KClassId(), 1), aux1);
    EXPECT_EQ(chestEnd.GetSrcObject(KClassId(), 2), aux3);
    EXPECT_EQ(plug->FindProperty("Spine", true).GetSrcObject(), spine);

    // A second character starts with an empty set, so whatever is found in it afterwards came from
    // the plug.
    KVizCharacter* other = KVizCharacter::Create(mManager.get(), "Other");
    ASSERT_NE(other, nullptr);
    KVizControlSet& back = other->GetControlSet();
    back.FromPlug(plug);
    EXPECT_EQ(back.GetType(), 3);
    EXPECT_FALSE(back.GetUseAxis());
    // The type and the use-axis flag travel, but the transform lock was true in the source set and
    // stays false here.
    EXPECT_FALSE(back.GetLockTransform());
    KVizControlSetLinkRecord out;
    ASSERT_TRUE(back.GetControlSetLink(0, &out));
    EXPECT_EQ(out.mNode, hips);
    EXPECT_TRUE(out.mTemplateName.IsEmpty());
    ASSERT_TRUE(back.GetControlSetLink(9, &out));
    EXPECT_EQ(out.mNode, spine);
    KVizControlSetEffectorRecord outEffector;
    ASSERT_TRUE(back.GetEffector(10, &outEffector));
    EXPECT_EQ(outEffector.mNode, chest);
    EXPECT_TRUE(outEffector.mShow);
    EXPECT_FALSE(outEffector.mRActive);
    KVizNode* auxOut = nullptr;
    ASSERT_TRUE(back.GetEffectorAux(10, &auxOut, 1));
    EXPECT_EQ(auxOut, aux1);
    // With the gap closed, aux3 moves from index 3 to index 2 and index 3 is empty; its back-link
    // accordingly has sub 2 - 1 = 1.
    ASSERT_TRUE(back.GetEffectorAux(10, &auxOut, 2));
    EXPECT_EQ(auxOut, aux3);
    EXPECT_FALSE(back.GetEffectorAux(10, &auxOut, 3));
    EXPECT_TRUE(HasBackLinkOf(other, aux3, 3, 10, 1));
    // Counting over all link slots shows that only slots 0 and 9 were filled, so the plug's
    // unconnected properties leave their slots empty.
    int fkLinks = 0;
    for (int id = 0; id < KVizControlSet::kLinkCount; ++id)
        fkLinks += back.GetControlSetLink(id, nullptr) ? 1 : 0;
    EXPECT_EQ(fkLinks, 2);
}

}  // namespace
