// The character: catalogue, links with their back-links and "%sLink" properties, input,
// connection events, copy and clone.
#include <gtest/gtest.h>

#include <tuple>

#include "rigging/kviz_character.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Provides the character under test and shorthands for the three places where a link shows: the
// slot in the character, the back-link list of the node, and the source of the "%sLink" property.
// The tests check that these stay in step whichever of them is changed.
class KVizCharacterTest : public KVizSceneTest {
protected:
    void SetUp() override {
        KVizSceneTest::SetUp();
        mCharacter = Character("Hero");
    }
    KVizCharacter* Character(const char* name) {
        KVizCharacter* character = KVizCharacter::Create(mManager.get(), name);
        EXPECT_NE(character, nullptr);
        return character;
    }
    static KVizCharacterLinkRecord LinkTo(KVizNode* node) {
        KVizCharacterLinkRecord link;
        link.mNode = node;
        return link;
    }
    // Answers whether such a back-link exists, as 1 or 0, and not how many there are. Kind 0 is a
    // character link, 1 a control-set link, 2 an effector and 3 an auxiliary effector, and the id
    // is the slot within that kind.
    int BackLinks(KVizNode* node, int kind, int id) const {
        return node->FindCharacterLink(mCharacter, kind, id, 0) >= 0 ? 1 : 0;
    }
    KVizProperty LinkProperty(const char* name) const {
        return mCharacter->FindProperty(name, true);
    }

    KVizCharacter* mCharacter = nullptr;
};

TEST_F(KVizCharacterTest, CatalogueNamesGroupsAndVersions) {
    int total = 0;
    const int kCounts[] = {15, 7, 9, 8, 1, 30, 30, 5, 12, 9, 30, 30};
    for (int g = 0; g < KVizCharacter::kGroupCount; ++g) {
        EXPECT_EQ(KVizCharacter::GetCharacterGroupCount(g), kCounts[g]) << g;
        total += KVizCharacter::GetCharacterGroupCount(g);
    }
    // The sum of the twelve counts above, one less than the 187 node ids that have a name.
    EXPECT_EQ(total, 186);
    const char* name = nullptr;
    ASSERT_TRUE(KVizCharacter::GetCharacterLinkName(0, name));
    EXPECT_STREQ(name, "Hips");
    ASSERT_TRUE(KVizCharacter::GetCharacterLinkName(67, name));
    EXPECT_STREQ(name, "Reference");
    ASSERT_TRUE(KVizCharacter::GetCharacterLinkName(190, name));
    EXPECT_STREQ(name, "RightFootExtraFinger4");
    // The last valid id is 190, so this is the first one past the end.
    EXPECT_FALSE(KVizCharacter::GetCharacterLinkName(191, name));
    EXPECT_FALSE(KVizCharacter::GetCharacterLinkName(-1, name));

    int group = -1, index = -1;
    ASSERT_TRUE(
        KVizCharacter::FindCharacterGroupElementByName("LeftFingerBase", false, group, index));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(KVizCharacter::GetCharacterGroupElementVersion(1, 5), 4500);
    EXPECT_EQ(KVizCharacter::GetCharacterGroupElementVersion(1, 4), 4000);
    // Set to a value other than the 1 found before, so that a failed search which still writes its
    // results is caught. The only difference from the first search is the flag, and with it the
    // name is not found.
    group = 0;
    EXPECT_FALSE(
        KVizCharacter::FindCharacterGroupElementByName("LeftFingerBase", true, group, index));
    EXPECT_EQ(group, 0);
    // The search respects case, so the lower-case spelling finds nothing.
    EXPECT_FALSE(KVizCharacter::FindCharacterGroupElementByName("hips", false, group, index));
    EXPECT_STREQ(KVizCharacter::GetCharacterGroupBlockName(8), "GAMEMODEPARENT");
    EXPECT_STREQ(KVizCharacter::GetCharacterGroupElementName(11, 29), "RightFootExtraFinger4");
    // Group 4 has a single element, and its position 0 maps to node id 70. Positions within a
    // group and node ids are separate numberings.
    EXPECT_EQ(KVizCharacter::GetCharacterGroupElement(4, 0), 70);
    // Out of range: no answer rather than a read past the table.
    EXPECT_EQ(KVizCharacter::GetCharacterGroupCount(12), 0);
    // Group 0 has 15 elements, numbered 0 to 14, so 15 is the first position past its end.
    EXPECT_EQ(KVizCharacter::GetCharacterGroupElementName(0, 15), nullptr);
    EXPECT_EQ(KVizCharacter::GetCharacterGroupElement(-1, 0), -1);
}

TEST_F(KVizCharacterTest, NewCharacterIsAnEmptyConstraintOfTypeSeven) {
    // Null is passed for the record because only the answer matters; GetCharacterLink accepts
    // that.
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        EXPECT_FALSE(mCharacter->GetCharacterLink(id, nullptr));
    }
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputNone);
    EXPECT_EQ(mCharacter->GetInputObject(), nullptr);
    EXPECT_EQ(mCharacter->GetConstraintType(), 7);
    EXPECT_EQ(mCharacter->GetObjectTypeCode(), 8);
    EXPECT_STREQ(mCharacter->GetTypeName().Buffer(), "Character");
    EXPECT_STREQ(mCharacter->GetNameWithPrefix().Buffer(), "Constraint::Hero");
    const KStringList names = mCharacter->GetTypeNameList();
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_STREQ(names.GetStringAt(0), "Character");
    EXPECT_EQ(mCharacter->GetTakeNodeCount(), 1);
    EXPECT_EQ(mCharacter->Clone(1), nullptr);
}

TEST_F(KVizCharacterTest, LinksMoveBackLinksAndTheLinkProperty) {
    KVizNode* a = Node("A");
    KVizNode* b = Node("B");
    KVizCharacterLinkRecord link = LinkTo(a);
    link.mOffsetT = KVizVec4(1, 2, 3, 1);
    EXPECT_TRUE(mCharacter->SetCharacterLink(3, link, true));
    EXPECT_EQ(BackLinks(a, 0, 3), 1);
    EXPECT_EQ(LinkProperty("LeftFootLink").GetSrcObject(), a);
    // The record is reused with its offset, so the second call replaces the node of an occupied
    // slot. The old node has to lose its back-link and the new one gain it, or the old node would
    // go on naming a character that no longer uses it.
    link.mNode = b;
    EXPECT_TRUE(mCharacter->SetCharacterLink(3, link, true));
    EXPECT_EQ(a->GetCharacterLinkCount(), 0);
    EXPECT_EQ(b->GetCharacterLinkCount(), 1);
    EXPECT_EQ(BackLinks(b, 0, 3), 1);
    const KVizProperty property = LinkProperty("LeftFootLink");
    // The new node must take the place of the old one. A source merely added would leave two, with
    // the old one first.
    ASSERT_EQ(property.GetSrcObjectCount(), 1);
    EXPECT_EQ(property.GetSrcObject(), b);
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(mCharacter->GetCharacterLink(3, &out));
    EXPECT_EQ(out.mNode, b);
    EXPECT_EQ(out.mOffsetT[1], 2.0);
    EXPECT_TRUE(out.mPropertyLink == property || !out.mPropertyLink.IsValid());

    // A template name without a node is enough for a slot to count as filled, but it connects
    // nothing to the link property.
    KVizCharacterLinkRecord templated;
    templated.mTemplateName = "Model";
    EXPECT_TRUE(mCharacter->SetCharacterLink(5, templated, true));
    EXPECT_TRUE(mCharacter->GetCharacterLink(5, nullptr));
    EXPECT_EQ(LinkProperty("RightUpLegLink").GetSrcObjectCount(), 0);

    for (int id : {-1, 191, 1 << 30}) {
        EXPECT_FALSE(mCharacter->SetCharacterLink(id, LinkTo(a), true));
        EXPECT_FALSE(mCharacter->GetCharacterLink(id, &out));
    }
    // A refused id must not leave a back-link behind, since no slot exists that could ever remove
    // it.
    EXPECT_EQ(a->GetCharacterLinkCount(), 0);
}

TEST_F(KVizCharacterTest, ConnectingANodeToALinkPropertyFillsTheSlot) {
    KVizNode* node = Node("Spine");
    KVizCharacterLinkRecord link;
    link.mOffsetR = KVizVec4(0, 90, 0, 1);
    link.mTemplateName = "T";
    // Prepares the slot with an offset and a name but no node, so the test can tell what
    // connecting and disconnecting leave untouched.
    mCharacter->SetCharacterLink(9, link, false);
    KVizProperty property = LinkProperty("SpineLink");
    ASSERT_TRUE(property.ConnectSrcObject(node));
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(mCharacter->GetCharacterLink(9, &out));
    EXPECT_EQ(out.mNode, node);
    EXPECT_EQ(BackLinks(node, 0, 9), 1);
    ASSERT_TRUE(property.DisconnectSrcObject(node));
    ASSERT_TRUE(mCharacter->GetCharacterLink(9, &out));
    // Disconnecting takes away only the node. The slot still answers true because of its template
    // name, and the rotation offset of 90 stays.
    EXPECT_EQ(out.mNode, nullptr);
    EXPECT_EQ(out.mOffsetR[1], 90.0);
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

TEST_F(KVizCharacterTest, InputIsTakenOnlyWhenTheTypeFits) {
    KVizControlSetPlug* plug = KVizControlSetPlug::Create(mManager.get(), "Rig");
    ASSERT_NE(plug, nullptr);
    // A plug is not a character, so the request is ignored and the input stays at none. A null
    // object is turned down in the same way, even with a fitting type.
    mCharacter->SetInput(KVizCharacter::eInputCharacter, plug);
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputNone);
    mCharacter->SetInput(KVizCharacter::eInputControlSet, nullptr);
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputNone);
    mCharacter->SetInput(KVizCharacter::eInputControlSet, plug);
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputControlSet);
    EXPECT_EQ(mCharacter->GetInputObject(), plug);
    EXPECT_EQ(mCharacter->FindProperty("ControlSet", true).GetSrcObject(), plug);

    KVizCharacter* source = Character("Source");
    mCharacter->SetInput(KVizCharacter::eInputCharacter, source);
    // A valid input replaces the previous one directly; the control set need not be cleared first.
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputCharacter);
    EXPECT_EQ(mCharacter->GetInputObject(), source);
    // The input character appears as the source of two properties, "SourceObject" and "Character",
    // and both have to be kept up to date.
    EXPECT_EQ(mCharacter->FindProperty("SourceObject", true).GetSrcObjectCount(), 1);
    EXPECT_EQ(mCharacter->FindProperty("Character", true).GetSrcObject(), source);
}

TEST_F(KVizCharacterTest, ConnectingAPlugLoadsTheControlSet) {
    KVizNode* hand = Node("Hand");
    KVizControlSetPlug* plug = KVizControlSetPlug::Create(mManager.get(), "Rig");
    ASSERT_NE(plug, nullptr);
    // Type and effector are set on the plug before it is connected, because the control set is
    // loaded from it at that moment.
    plug->SetControlSetType(2);
    plug->FindProperty("LeftWristEffector", true).ConnectSrcObject(hand);
    ASSERT_TRUE(mCharacter->ConnectSrcObject(plug));
    EXPECT_EQ(mCharacter->GetControlSet().GetType(), 2);
    KVizControlSetEffectorRecord effector;
    // Effector 3 is the one behind the plug's "LeftWristEffector" property.
    ASSERT_TRUE(mCharacter->GetControlSet().GetEffector(3, &effector));
    EXPECT_EQ(effector.mNode, hand);
    // Connecting the plug also selects it as input, with no call to SetInput.
    EXPECT_EQ(mCharacter->GetInputType(), KVizCharacter::eInputControlSet);
}

TEST_F(KVizCharacterTest, CopyAndCloneTakeLinksParametersAndControlSet) {
    KVizNode* hips = Node("Hips");
    KVizNode* wrist = Node("Wrist");
    KVizNode* aux1 = Node("Aux1");
    KVizNode* aux2 = Node("Aux2");
    KVizCharacterLinkRecord link = LinkTo(hips);
    link.mAxisLen = 4.0;
    mCharacter->SetCharacterLink(0, link, true);
    KVizCharacterLinkRecord templated;
    templated.mTemplateName = "Ref";
    // Slot 67 has a name and no node. Cloning a character keeps such a slot, whereas copying a
    // pose drops it.
    mCharacter->SetCharacterLink(67, templated, false);
    mCharacter->GetParameterTable().SetValue(45, 9.0);
    mCharacter->GetParameterTable().SetMode(3, 2);
    KVizControlSet& set = mCharacter->GetControlSet();
    set.SetType(5);
    // Set to false because the copy is expected to keep its own value, true, while the control
    // set's type 5 is carried over.
    set.SetUseAxis(false);
    KVizControlSetEffectorRecord effector;
    effector.mNode = wrist;
    set.SetEffector(3, effector);
    set.SetEffectorAux(3, aux1, 1);
    set.SetEffectorAux(3, aux2, 2);
    // Goes through the property, which also writes 20 into row 0 of the table. The copy therefore
    // has 20 in its table but still the default 10 in its property.
    mCharacter->FindProperty("PullIterationCount", true).SetDouble(20.0);

    auto* copy = dynamic_cast<KVizCharacter*>(mCharacter->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Hero");
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(copy->GetCharacterLink(0, &out));
    // The clone refers to the same node and not to a copy of it, so the node ends up with
    // back-links from both characters.
    EXPECT_EQ(out.mNode, hips);
    EXPECT_EQ(out.mAxisLen, 4.0);
    EXPECT_EQ(copy->FindProperty("HipsLink", true).GetSrcObject(), hips);
    EXPECT_TRUE(hips->FindCharacterLink(copy, 0, 0, 0) >= 0);
    ASSERT_TRUE(copy->GetCharacterLink(67, &out));
    EXPECT_STREQ(out.mTemplateName.Buffer(), "Ref");
    EXPECT_EQ(copy->GetParameterTable().GetValue(45), 9.0);
    EXPECT_EQ(copy->GetParameterTable().GetMode(3), 2);
    EXPECT_EQ(copy->GetParameterTable().GetValue(0), 20.0);
    // The property values are not copied.
    double pull = 0.0;
    copy->FindProperty("PullIterationCount", true).GetDouble(pull);
    EXPECT_EQ(pull, 10.0);
    const KVizControlSet& copied = copy->GetControlSet();
    EXPECT_EQ(copied.GetType(), 5);
    EXPECT_TRUE(copied.GetUseAxis());
    KVizNode* aux = nullptr;
    EXPECT_TRUE(copied.GetEffector(3, nullptr));
    ASSERT_TRUE(copied.GetEffectorAux(3, &aux, 1));
    EXPECT_EQ(aux, aux1);
    // Of the two auxiliary nodes only the one in slot 1 is carried over, the same as in a pose
    // copy.
    EXPECT_FALSE(copied.GetEffectorAux(3, &aux, 2));
}

TEST_F(KVizCharacterTest, DestroyingACharacterRemovesEveryBackLink) {
    KVizNode* node = Node("N");
    mCharacter->SetCharacterLink(0, LinkTo(node), true);
    // The last argument is false here, yet this link counts towards the back-links just like the
    // one above.
    mCharacter->SetCharacterLink(1, LinkTo(node), false);
    KVizControlSetLinkRecord fk;
    fk.mNode = node;
    mCharacter->GetControlSet().SetControlSetLink(2, fk);
    mCharacter->GetControlSet().SetEffectorAux(4, node, 2);
    // Two character links, one control-set link and one auxiliary effector, all on the same node.
    // Each has its own entry, so destroying the character has to remove four.
    EXPECT_EQ(node->GetCharacterLinkCount(), 4);
    mCharacter->Destroy();
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

TEST_F(KVizCharacterTest, ReleasingANodeEmptiesEverySlotItFills) {
    KVizNode* node = Node("N");
    KVizCharacterLinkRecord link = LinkTo(node);
    // Only this slot gets a name, which decides what is left of it once its node is gone.
    link.mTemplateName = "Kept";
    mCharacter->SetCharacterLink(0, link, false);
    KVizControlSet& set = mCharacter->GetControlSet();
    KVizControlSetLinkRecord fk;
    fk.mNode = node;
    set.SetControlSetLink(2, fk);
    KVizControlSetEffectorRecord effector;
    effector.mNode = node;
    set.SetEffector(6, effector);
    // Auxiliary slots are numbered from 1 in this call, while the back-link counts from 0: slot 14
    // is recorded as 13.
    set.SetEffectorAux(6, node, 14);
    ASSERT_EQ(node->GetCharacterLinkCount(), 4);
    // What a node being destroyed does with each of its back-links, the last first.
    // What a node being destroyed does with each of its back-links.
    KVizCharacter::ReleaseNodeLink(node, {mCharacter, -1, 0, 0});  // an unknown kind: nothing
    EXPECT_EQ(node->GetCharacterLinkCount(), 4);
    // Each entry is the kind, the slot id and the zero-based auxiliary index. The last one, 3, 6,
    // 13, therefore belongs to auxiliary slot 14 of effector 6.
    for (const auto& [kind, id, sub] : {std::tuple{0, 0, 0}, {1, 2, 0}, {2, 6, 0}, {3, 6, 13}}) {
        KVizCharacter::ReleaseNodeLink(node, {mCharacter, kind, id, sub});
    }
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
    KVizCharacterLinkRecord out;
    ASSERT_TRUE(mCharacter->GetCharacterLink(0, &out));
    // The slot outlives its node because it has a template name. The three control-set slots below
    // had nothing but the node and read as empty afterwards.
    EXPECT_EQ(out.mNode, nullptr);
    EXPECT_STREQ(out.mTemplateName.Buffer(), "Kept");
    EXPECT_FALSE(set.GetControlSetLink(2, nullptr));
    EXPECT_FALSE(set.GetEffector(6, nullptr));
    EXPECT_FALSE(set.GetEffectorAux(6, nullptr, 14));
}

}  // namespace
