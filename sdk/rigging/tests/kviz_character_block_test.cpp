// The character's property block: order, defaults loaded from the parameter table, write-back
// and clamping, enumeration texts, channels and link properties.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "animation/kfcurve_node.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_internal.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Gives each test a new character named "Hero" and a pointer to the property block behind it.
// Tests use the by-name accessors for the character's own handles and go through mBlock where the
// position in the block or the older layer's property matters.
class KVizCharacterBlockTest : public KVizSceneTest {
protected:
    void SetUp() override {
        KVizSceneTest::SetUp();
        mCharacter = KVizCharacter::Create(mManager.get(), "Hero");
        ASSERT_NE(mCharacter, nullptr);
        // The cast gives null if the internal object is of another class. The assertion after it
        // is fatal, and googletest skips the test body when SetUp fails that way, so the tests use
        // mBlock unchecked.
        mBlock = dynamic_cast<KVizCharacter_Internal*>(mCharacter->GetInternalObjectImpl());
        ASSERT_NE(mBlock, nullptr);
    }

    // Fatal assertions need a function returning void, so a missing property is only recorded as a
    // failure here and the invalid handle is still returned to the caller.
    KVizProperty Property(const char* name) const {
        KVizProperty property = mCharacter->FindProperty(name, true);
        EXPECT_TRUE(property.IsValid()) << name;
        return property;
    }
    double Double(const char* name) const {
        // Starts at a number that none of the tests expects, so a read that fails cannot pass for
        // a default of 0 or 100.
        double value = -1.0;
        EXPECT_TRUE(Property(name).GetDouble(value)) << name;
        return value;
    }
    bool Bool(const char* name) const {
        bool value = false;
        EXPECT_TRUE(Property(name).GetBool(value)) << name;
        return value;
    }
    int Enum(const char* name) const {
        int value = -1;
        EXPECT_TRUE(Property(name).Get(&value, eVizValueEnum)) << name;
        return value;
    }
    void SetEnum(const char* name, int value) {
        EXPECT_TRUE(Property(name).Set(&value, eVizValueEnum)) << name;
    }
    const KVizCharacterParameterTable& Table() const { return mCharacter->GetParameterTable(); }

    KVizCharacter* mCharacter = nullptr;
    KVizCharacter_Internal* mBlock = nullptr;
};

TEST_F(KVizCharacterBlockTest, BlockRegistersEveryPropertyInOrder) {
    // The block's own properties come first; the character's link properties follow them there.
    ASSERT_EQ(mBlock->GetPropertyCount(), 196 + 187);
    // The block's own 196 properties take indexes 0 to 195, which makes 196 the first of the 187
    // link properties.
    EXPECT_STREQ(mBlock->GetPropertyAt(196)->GetName(), "HipsLink");
    const struct {
        int mIndex;
        const char* mName;
    } kSamples[] = {{0, "Active"},
                    {1, "Lock"},
                    {2, "Weight"},
                    {3, "PullIterationCount"},
                    {45, "HipsTOffset"},
                    {46, "ChestTOffset"},
                    {190, "ContactBehaviour"},
                    {191, "SourceObject"},
                    {195, "ControlSet"}};
    // Positions are part of the contract: the value rows are addressed by the same numbers further
    // down, where 3 is a double, 4 an enumeration and 45 a vector. Inserting a property in the
    // middle shifts each one after it.
    for (const auto& sample : kSamples) {
        EXPECT_STREQ(mBlock->GetPropertyAt(sample.mIndex)->GetName(), sample.mName)
            << sample.mIndex;
    }
    int animatable = 0;
    int withoutSetter = 0;
    // Checks the flag of each property against its own row, then the totals. The row comparison
    // catches one property flagged wrongly even when another mistake would keep the total at 75.
    for (int i = 0; i < KVizCharacter_Internal::kValueCount; ++i) {
        KProperty* property = mBlock->GetValueProperty(i);
        animatable += property->IsAnimatable() ? 1 : 0;
        withoutSetter += property->HasFlag(0x20) ? 1 : 0;
        EXPECT_EQ(property->HasFlag(0x20),
                  KVizCharacter_Internal::GetRow(i).mWrite == KVizCharacter_Internal::eNoSetter);
    }
    // The same number of channels is expected under the default take's root node, so making a
    // property animatable changes both tests.
    EXPECT_EQ(animatable, 100);
    EXPECT_EQ(withoutSetter, 75);
    EXPECT_EQ(mBlock->GetValueProperty(3)->GetType(), eKPropertyDouble);
    EXPECT_EQ(mBlock->GetValueProperty(4)->GetType(), eKPropertyEnum);
    EXPECT_EQ(mBlock->GetValueProperty(45)->GetType(), eKPropertyVector3D);
    // The character wraps the block's properties after its own link properties.
    KVizTakeNode* take = mCharacter->GetTakeNode(0);
    ASSERT_NE(take, nullptr);
    EXPECT_STREQ(take->GetName(), "Default");
}

TEST_F(KVizCharacterBlockTest, NewCharacterHoldsThePreparedDefaults) {
    EXPECT_TRUE(Bool("Active"));
    EXPECT_FALSE(Bool("Lock"));
    EXPECT_EQ(Double("Weight"), 100.0);
    EXPECT_EQ(Double("PullIterationCount"), 10.0);
    EXPECT_EQ(Double("ScaleCompensation"), 100.0);
    EXPECT_EQ(Enum("ScaleCompensationMode"), 1);
    EXPECT_EQ(Double("MassCenterCompensation"), 80.0);
    EXPECT_EQ(Double("ReachActorLeftAnkle"), 100.0);
    // The product is taken in single precision and then widened, giving about 60.000004. A plain
    // 60.0 would fail this exact comparison.
    EXPECT_EQ(Double("LeftUpLegRoll"), static_cast<double>(0.6f * 100.0f));
    EXPECT_FALSE(Bool("LeftUpLegRollMode"));
    EXPECT_EQ(Double("FootBottomToAnkle"), 7.5);
    EXPECT_EQ(Double("CtrlResistLeftKnee"), 50.0);
    EXPECT_TRUE(Bool("FingerSolving"));
    EXPECT_EQ(Enum("HandFingerContactMode"), 1);
    EXPECT_TRUE(Bool("SyncMode"));
}

TEST_F(KVizCharacterBlockTest, WritesClampAndReachTheParameterTable) {
    struct Case {
        const char* mName;
        double mWritten;
        double mStored;
        int mParameter;  // -1: the table keeps its value
        double mTableValue;
    };
    // Each row gives the value written, the value the property then holds, and what the parameter
    // row reads. Writing 45 to "PullIterationCount" is clamped to 30, and row 0 receives that 30,
    // not the 45. For "FootContactSize" the lower bound 0.01 replaces 0. The last two rows show
    // properties that accept the write while their table rows stay at the defaults 100 and 50.
    const Case kCases[] = {
        {"PullIterationCount", 45.0, 30.0, 0, 30.0},
        {"PullIterationCount", -2.0, 0.0, 0, 0.0},
        {"FootContactSize", 0.0, 0.01, 51, 0.01},
        {"HandInToWrist", 20.0, 20.0, 60, 20.0},
        {"LeftHandThumbTip", 5000.0, 1000.0, 141, 1000.0},
        {"ScaleCompensation", 50.0, 50.0, 3, 100.0},    // animatable: not written back
        {"CtrlResistLeftKnee", 10.0, 10.0, 111, 50.0},  // no setter
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        EXPECT_TRUE(Property(c.mName).SetDouble(c.mWritten));
        // Compared exactly, which also covers precision: 0.01 read back equal to the double
        // literal means the value made no detour through a float.
        EXPECT_EQ(Double(c.mName), c.mStored);
        EXPECT_EQ(Table().GetValue(c.mParameter), c.mTableValue);
    }
}

TEST_F(KVizCharacterBlockTest, BoolsAndEnumerationsWriteModesAndValues) {
    // An enumeration property may stand for a row's mode or for its value. This one changes the
    // mode of row 3, while "Posture" below changes the value of row 1 and reads back as 1.0.
    SetEnum("ScaleCompensationMode", 2);
    EXPECT_EQ(Table().GetMode(3), 2);
    // Kind 3 refuses mode 2: the property keeps it, the table does not.
    SetEnum("DisplacementMemoryMode", 2);
    EXPECT_EQ(Enum("DisplacementMemoryMode"), 2);
    EXPECT_EQ(Table().GetMode(78), 0);
    SetEnum("Posture", 1);
    EXPECT_EQ(Table().GetValue(1), 1.0);
    EXPECT_TRUE(Property("FootFloorContact").SetBool(true));
    EXPECT_EQ(Table().GetMode(44), 1);
    // Starts out true with mode 1, so writing false is what makes a change visible in the table.
    EXPECT_TRUE(Property("SyncMode").SetBool(false));
    EXPECT_EQ(Table().GetMode(176), 0);
    EXPECT_TRUE(Property("RightElbowKillPitch").SetBool(true));
    EXPECT_EQ(Table().GetMode(131), 1);
}

TEST_F(KVizCharacterBlockTest, EnumerationTextsFollowTheirNaming) {
    struct Case {
        const char* mName;
        int mIndex;
        const char* mText;
    };
    // The same index reads differently by property: 2 is "Toes" for the foot pivot and "Fingers"
    // for the hand pivot. Index 4 of the two contact types lies beyond their items and answers
    // null instead of a text.
    const Case kCases[] = {
        {"FootFloorPivot", 2, "Toes"},
        {"HandFloorPivot", 2, "Fingers"},
        {"HandContactType", 2, "FingerBase"},
        {"FootContactType", 2, "ToeBase"},
        {"FootContactType", 4, nullptr},
        {"HandContactType", 4, nullptr},
        {"HandFingerContactMode", 2, "Sticky & Spread"},
        {"ContactBehaviour", 1, "Sync On Key"},
        {"ScaleCompensationMode", 0, "Off"},
        {"DisplacementMemoryMode", 1, "User"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        // Searched in the block, not through the character's handle, because the item texts are
        // read from the older layer's property.
        KProperty* property = mBlock->FindProperty(c.mName);
        ASSERT_NE(property, nullptr);
        const char* text = property->GetEnumItem(c.mIndex);
        if (c.mText) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.mText);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
}

TEST_F(KVizCharacterBlockTest, VectorsLoadThreeParameters) {
    KVizCharacter* other = KVizCharacter::Create(mManager.get(), "Other");
    ASSERT_NE(other, nullptr);
    KVizCharacterParameterTable& table = other->GetParameterTable();
    // Rows 38, 39 and 40 are the x, y and z of "HipsTOffset". Three different numbers show up a
    // swapped or repeated component.
    table.SetValue(38, 1.0);
    table.SetValue(39, 2.0);
    table.SetValue(40, 3.0);
    auto* block = dynamic_cast<KVizCharacter_Internal*>(other->GetInternalObjectImpl());
    ASSERT_NE(block, nullptr);
    // The properties are filled from the table by this call. Rows and properties can differ until
    // then, as they do in a cloned character, whose table is copied while its property values are
    // not.
    block->LoadParameterTable();
    // Zeros differ from each expected component, so one that was never filled in is noticed.
    double xyz[3] = {0, 0, 0};
    other->FindProperty("HipsTOffset", true).GetDouble3(xyz[0], xyz[1], xyz[2]);
    EXPECT_EQ(xyz[0], 1.0);
    EXPECT_EQ(xyz[1], 2.0);
    EXPECT_EQ(xyz[2], 3.0);
}

TEST_F(KVizCharacterBlockTest, LinkPropertiesExistForNamedNodeIdsOnly) {
    int count = 0;
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        const char* name = nullptr;
        const bool named = KVizCharacter::GetCharacterLinkName(id, name);
        if (!named) continue;
        ++count;
        const KVizProperty property = Property((std::string(name) + "Link").c_str());
        // The tag carries the node id, so a link property can be traced back to its slot:
        // "HipsLink" with id 0 has 1000 and "ReferenceLink" with id 67 has 1067.
        EXPECT_EQ(property.GetUserTag(), 1000 + id);
    }
    // Ids run from 0 to 190, which is 191 of them. The four without a name, checked next, leave
    // 187, the number of link properties in the block.
    EXPECT_EQ(count, 187);
    for (int id : {68, 69, 88, 89}) {
        // A refused id must leave the caller's pointer as it was, so the variable starts with a
        // text that can be recognised afterwards.
        const char* name = "unchanged";
        EXPECT_FALSE(KVizCharacter::GetCharacterLinkName(id, name));
        EXPECT_STREQ(name, "unchanged");
    }
    EXPECT_TRUE(Property("HipsLink").IsValid());
    EXPECT_TRUE(Property("ReferenceLink").IsValid());
}

TEST_F(KVizCharacterBlockTest, DefaultTakeHoldsChannelsOfTheAnimatableProperties) {
    KVizTakeNode* take = mCharacter->GetTakeNode(0);
    ASSERT_NE(take, nullptr);
    KFCurveNode* root = take->GetKFCurveNode();
    ASSERT_NE(root, nullptr);
    // One channel for each animatable property, the same 100 that the registration test counts by
    // flag.
    EXPECT_EQ(root->GetCount(), 100);
    // "Active" and "Lock" stand before "Weight" in the block, yet the first channel is the one for
    // "Weight".
    EXPECT_STREQ(root->Get(0)->GetName(), "Weight");
}

// A link follows a node connected to its "%sLink" property whichever layer made the connection:
// the character's own handle, or the older layer's mirror of the property connected straight to
// the node's mirror. Undoing it either way empties the link again.
TEST_F(KVizCharacterBlockTest, LinkFollowsConnectionsMadeThroughEitherLayer) {
    KVizNode* hips = Node("Hips");
    KVizNode* other = Node("Other");
    KVizProperty link = Property("HipsLink");
    KProperty* mirror = link.GetKProperty();
    ASSERT_NE(mirror, nullptr);
    // Both ways act on the same link property and node. The lambdas hold references to the locals
    // link and mirror, so they may run only inside this test.
    const struct {
        const char* mName;
        std::function<void(KVizNode*)> mConnect;
        std::function<void(KVizNode*)> mDisconnect;
    } ways[] = {
        {"newer layer", [&](KVizNode* n) { EXPECT_TRUE(link.ConnectSrcObject(n)); },
         [&](KVizNode* n) { EXPECT_TRUE(link.DisconnectSrcObject(n)); }},
        {"older layer", [&](KVizNode* n) { EXPECT_TRUE(mirror->ConnectSrc(n->GetInternalPlug())); },
         [&](KVizNode* n) { EXPECT_TRUE(mirror->DisconnectSrc(n->GetInternalPlug())); }},
    };
    // The second way starts from whatever the first left behind, so each pass has to end with an
    // empty slot and no back-link on the node.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.mName);
        way.mConnect(hips);
        KVizCharacterLinkRecord record;
        ASSERT_TRUE(mCharacter->GetCharacterLink(0, &record));
        EXPECT_EQ(record.mNode, hips);
        EXPECT_EQ(hips->GetCharacterLinkCount(), 1);
        // A node that is not the linked one leaving the property leaves the link alone.
        EXPECT_FALSE(mirror->DisconnectSrc(other->GetInternalPlug()));
        way.mDisconnect(hips);
        // The slot has no template name either, so losing its node leaves it empty. A slot with a
        // name would still answer true here.
        EXPECT_FALSE(mCharacter->GetCharacterLink(0, nullptr));
        EXPECT_EQ(hips->GetCharacterLinkCount(), 0);
    }
    // A property of the block that stands for no link takes no node as a link.
    KProperty* weight = Property("Weight").GetKProperty();
    ASSERT_NE(weight, nullptr);
    // The result is not checked: whether or not the connection is accepted, no node id may gain a
    // link and the node no back-link.
    weight->ConnectSrc(other->GetInternalPlug());
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        EXPECT_FALSE(mCharacter->GetCharacterLink(id, nullptr)) << id;
    }
    EXPECT_EQ(other->GetCharacterLinkCount(), 0);
}

// A control-set plug connected straight to the older layer's "ControlSet" list loads the
// character's control set, as a connection through the character's own handle does.
TEST_F(KVizCharacterBlockTest, ControlSetListConnectedInTheOlderLayerLoadsTheControlSet) {
    KVizNode* hips = Node("Hips");
    KVizControlSetPlug* plug = KVizControlSetPlug::Create(mManager.get(), "Rig");
    ASSERT_NE(plug, nullptr);
    // The plug gets its node before it is connected to the character, so the load has something to
    // pick up in slot 0.
    ASSERT_TRUE(plug->GetLinkProperty(0).ConnectSrcObject(hips));
    KProperty* list = Property("ControlSet").GetKProperty();
    ASSERT_NE(list, nullptr);
    // Shows that slot 0 is empty beforehand, so the link found after the connection can only have
    // come from it.
    EXPECT_FALSE(mCharacter->GetControlSet().GetControlSetLink(0, nullptr));
    EXPECT_TRUE(list->ConnectSrc(plug->GetInternalPlug()));
    KVizControlSetLinkRecord link;
    ASSERT_TRUE(mCharacter->GetControlSet().GetControlSetLink(0, &link));
    EXPECT_EQ(link.mNode, hips);
}

}  // namespace
