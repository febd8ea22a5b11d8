/*
 * Checks the two option sets that the plug-in keeps as properties on the scene root, and the
 * OptionSets store that reads and writes them by index. Values live in the host, so one store
 * object sees what another wrote; several tests write through one and read through a new one. An
 * OptionHold changes this for its lifetime by keeping values once read. The tests that touch the
 * scene begin with LoadFreshHost(), as values would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <set>

#include "plugin/shell/option_commands.h"
#include "plugin/shell/option_sets.h"
#include "plugin_host.h"

using namespace Halvex;

namespace {

const CString kUnitText(L"Detected destination world unit = Unit\n1 centimeter = 1 unit");

struct Expected {
    const wchar_t* name;
    CValue::DataType type;
    CValue value;  // what a fresh set holds
};

// Compares by position, so the order of parameters matters as well as their names. A failed
// assertion leaves this helper but not the calling test, so a mismatch in one set doesn't stop the
// check of the other.
void ExpectSet(const wchar_t* setName, const std::vector<Expected>& expected) {
    Property set(Application().GetActiveSceneRoot().GetProperties().GetItem(CString(setName)));
    ASSERT_TRUE(set.IsValid());
    const CRefArray parameters = set.GetParameters();
    ASSERT_EQ(parameters.GetCount(), static_cast<long>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Parameter parameter(parameters.GetItem(static_cast<long>(i)));
        EXPECT_EQ(parameter.GetName(), CString(expected[i].name));
        EXPECT_EQ(parameter.GetScriptName(), CString(expected[i].name));
        EXPECT_EQ(parameter.GetCapabilities(), 4);
        EXPECT_EQ(parameter.GetValueType(), expected[i].type) << CString(expected[i].name).ToUtf8();
        EXPECT_EQ(parameter.GetValue(), expected[i].value) << CString(expected[i].name).ToUtf8();
    }
}

}  // namespace

TEST(OptionSets, DefinitionsAddEveryParameterWithItsTypeAndDefault) {
    ASSERT_TRUE(LoadFreshHost());
    OptionSets options;
    // A fresh scene has no sets; both must be created before ExpectSet() looks them up.
    options.EnsureExportSet();
    options.EnsureImportSet();
    const auto B = CValue::siBool;
    const auto F = CValue::siFloat;
    ExpectSet(L"ExportVIZOptions",
              {{L"MasterUnitString", CValue::siString, CValue(kUnitText)}, {L"MasterScale", F, CValue(1.0f)},
               {L"ExportGeometry", B, CValue(true)}, {L"ExportCameras", B, CValue(true)},
               {L"ExportLights", B, CValue(true)}, {L"ExportShapes", B, CValue(true)},
               {L"ExportSkins", B, CValue(true)}, {L"ExportAnimation", B, CValue(true)},
               {L"ResamplingRate", F, CValue(30.0f)}, {L"AsciiVIZ", B, CValue(false)},
               {L"EmbedTextures", B, CValue(false)}, {L"ConvertToTiff", B, CValue(false)},
               {L"KeepHalvexEffectors", B, CValue(true)}, {L"ShowWarningDialog", B, CValue(true)},
               {L"BindPose", B, CValue(true)}, {L"ExportShowWarningDialog", B, CValue(true)},
               {L"ExportKeepHalvexEffectors", B, CValue(true)}});
    ExpectSet(L"ImportVIZOptions",
              {{L"MasterUnitString", CValue::siString, CValue(kUnitText)},
               {L"UseMatrixFromBindPose", B, CValue(false)}, {L"LoadMode", CValue::siInt4, CValue(1)},
               {L"MasterScale", F, CValue(1.0f)}, {L"ImportCameras", B, CValue(true)},
               {L"ImportLights", B, CValue(true)}, {L"ImportAnimation", B, CValue(true)},
               {L"ShowWarningDialog", B, CValue(true)}, {L"ResamplingRate", F, CValue(30.0f)},
               {L"ConstantKeyReducer", B, CValue(false)}, {L"KeyReducer", B, CValue(false)},
               {L"KeyReducerPrecision", F, CValue(0.0f)}, {L"KeySync", B, CValue(false)},
               {L"KeysOnFrame", B, CValue(false)}, {L"UnRoll", B, CValue(false)},
               {L"UnRollQuality", F, CValue(0.0f)}, {L"UnRollPath", B, CValue(false)},
               {L"ImportSkelsAsNulls", B, CValue(true)}, {L"KeepHalvexEffectors", B, CValue(true)},
               {L"ImportSkins", B, CValue(true)}, {L"ForceWeightNormalize", B, CValue(false)},
               {L"Character", B, CValue(false)}, {L"ProtectExpressionFCurve", B, CValue(false)},
               {L"NameSpaceReplacement", CValue::siString, CValue(CString())}});
}

TEST(OptionSets, EveryIndexRoundTripsThroughItsOwnParameter) {
    ASSERT_TRUE(LoadFreshHost());
    std::set<int> indices;
    // Entries with a negative index are skipped, as they have no number to be addressed by. The
    // sets checked above hold 17 and 24 parameters, 41 together, while 39 distinct indices are
    // expected here.
    for (const auto* table : {&ExportOptionDefinitions(), &ImportOptionDefinitions()})
        for (const OptionDefinition& option : *table)
            if (option.index >= 0) indices.insert(option.index);
    ASSERT_EQ(indices.size(), 39u);
    for (int index : indices) {
        OptionSets options;
        Parameter parameter = options.FindParameter(index);
        ASSERT_TRUE(parameter.IsValid()) << index;
        CValue value;
        // Each new value differs from the default: booleans are inverted, LoadMode goes from 1 to
        // 2, strings gain a non-ASCII character. Floats use the index plus 0.5, so index 6 gets
        // 6.5, which a float holds exactly and no other index shares.
        switch (parameter.GetValueType()) {
            case CValue::siBool: value = CValue(!static_cast<bool>(options.GetValue(index))); break;
            case CValue::siFloat: value = CValue(static_cast<float>(index) + 0.5f); break;
            case CValue::siInt4: value = CValue(2); break;
            default: value = CValue(CString(L"text \u00e9 ") + CValue(index).GetAsText()); break;
        }
        ASSERT_TRUE(options.SetValue(index, value).Succeeded()) << index;
        // A store built afterwards reads the host's value: nothing is cached.
        EXPECT_EQ(OptionSets().GetValue(index), value) << index;
        // Two indices leading to one parameter would still pass the check above, hence the
        // comparison of every pair.
        for (int other : indices) {
            if (other == index) continue;
            EXPECT_NE(OptionSets().FindParameter(other), parameter) << index << " " << other;
        }
    }
}

TEST(OptionSets, UnknownIndicesReadEmptyAndAreNotWritten) {
    ASSERT_TRUE(LoadFreshHost());
    // Numbers that no option uses, among them -1, which must not match a table entry that has a
    // negative index.
    for (int index : {2, 17, 21, 32, 39, 41, 46, 48, 51, 65, 68, 1000, -1}) {
        OptionSets options;
        EXPECT_FALSE(options.FindParameter(index).IsValid()) << index;
        EXPECT_TRUE(options.GetValue(index).IsEmpty()) << index;
        EXPECT_FALSE(options.SetValue(index, CValue(true)).Succeeded()) << index;
    }
}

TEST(OptionSets, ReadingInASceneWithoutSetsCreatesThemWithDefaults) {
    ASSERT_TRUE(LoadFreshHost());
    EXPECT_EQ(Application().GetActiveSceneRoot().GetProperties().GetCount(), 0);
    OptionSets options;
    // Reading alone adds the missing set. Both reads concern the same set, so the count becomes 1
    // and the other set stays absent.
    EXPECT_EQ(options.GetMasterScale(false), 1.0);
    EXPECT_TRUE(static_cast<bool>(options.GetValue(8)));
    EXPECT_EQ(Application().GetActiveSceneRoot().GetProperties().GetCount(), 1);
    // A second store finds the set rather than adding another.
    OptionSets().SetMasterScale(3.0, false);
    EXPECT_EQ(Application().GetActiveSceneRoot().GetProperties().GetCount(), 1);
    EXPECT_EQ(options.GetMasterScale(false), 3.0);
}

TEST(OptionSets, SameNamedParametersOfTheTwoSetsAreIndependent) {
    ASSERT_TRUE(LoadFreshHost());
    OptionSets options;
    // Both sets have a MasterScale and a ResamplingRate, and the flag picks the set. Writing 2.0
    // to one leaves the other at its default 1.0; likewise 24.0 against 30.0.
    options.SetMasterScale(2.0, true);
    options.SetResamplingRate(24.0, false);
    EXPECT_EQ(options.GetMasterScale(true), 2.0);
    EXPECT_EQ(options.GetMasterScale(false), 1.0);
    EXPECT_EQ(options.GetResamplingRate(false), 24.0);
    EXPECT_EQ(options.GetResamplingRate(true), 30.0);
    // Changing the scale to 2.0 does not rewrite the unit text.
    EXPECT_EQ(options.GetMasterUnitString(true), kUnitText);
    EXPECT_EQ(OptionSets::GetBoneSize(), 10.0);
}

// Under a hold a value is read once: a change the host makes behind the stores is not seen until
// the hold ends, while a write through any store is read back at once, in an inner hold too and
// in the holds around it.
TEST(OptionSets, AHoldKeepsWhatItReadButNotWhatIsWrittenThroughAStore) {
    ASSERT_TRUE(LoadFreshHost());
    constexpr OptionIndex kScale = 6, kAnimation = 8;
    // Puts a value straight into the host's parameter, bypassing SetValue(), so a hold gets no
    // notice of it.
    const auto behindTheStores = [](OptionIndex index, const CValue& value) {
        ASSERT_TRUE(OptionSets().FindParameter(index).PutValue(value).Succeeded());
    };
    {
        const OptionHold hold;
        EXPECT_EQ(OptionSets::ReadValue(kScale), CValue(1.0f));
        behindTheStores(kScale, CValue(5.0f));
        // The host now has 5.0, but the hold answers with the 1.0 it read first.
        EXPECT_EQ(OptionSets().GetValue(kScale), CValue(1.0f));
        ASSERT_TRUE(OptionSets().SetValue(kAnimation, CValue(false)).Succeeded());
        EXPECT_EQ(OptionSets::ReadValue(kAnimation), CValue(false));
        {
            // An inner hold starts empty: it reads the host's 5.0, not the 1.0 kept by the outer
            // one.
            const OptionHold inner;
            EXPECT_EQ(OptionSets::ReadValue(kScale), CValue(5.0f));
            ASSERT_TRUE(OptionSets().SetValue(kScale, CValue(6.0f)).Succeeded());
            EXPECT_EQ(OptionSets::ReadValue(kScale), CValue(6.0f));
        }
        // The write made under the inner hold is not hidden by what the outer one read before.
        EXPECT_EQ(OptionSets::ReadValue(kScale), CValue(6.0f));
        // A value written through a store is held as well: the host's later true stays unseen, and
        // false is read until the outer hold ends.
        behindTheStores(kAnimation, CValue(true));
        EXPECT_EQ(OptionSets::ReadValue(kAnimation), CValue(false));
    }
    // With no hold left, reads go to the host again: 6.0 from the store's write and true from the
    // direct one.
    EXPECT_EQ(OptionSets::ReadValue(kScale), CValue(6.0f));
    EXPECT_EQ(OptionSets::ReadValue(kAnimation), CValue(true));
}

TEST(OptionSets, LoadModeNames) {
    // Each mode has a display name and a k-name, matched exactly and with case, so "merge" and the
    // misspelt "Mrege" give no mode. value_or(-1) turns the missing result into a number to
    // compare.
    const struct {
        const wchar_t* name;
        int mode;
    } cases[] = {{L"Exclusive merge", 0}, {L"kExclusiveMerge", 0}, {L"Merge", 1}, {L"kMerge", 1},
                 {L"Add to new scene", 2}, {L"kCreate", 2}, {L"merge", -1}, {L"", -1}, {L"Mrege", -1}};
    for (const auto& c : cases) EXPECT_EQ(OptionSets::GetLoadModeFromName(c.name).value_or(-1), c.mode);
    // The reverse direction gives the display name, and an empty string outside 0 to 2.
    EXPECT_EQ(OptionSets::GetLoadModeName(0), CString(L"Exclusive merge"));
    EXPECT_EQ(OptionSets::GetLoadModeName(1), CString(L"Merge"));
    EXPECT_EQ(OptionSets::GetLoadModeName(2), CString(L"Add to new scene"));
    EXPECT_TRUE(OptionSets::GetLoadModeName(3).IsEmpty());
    EXPECT_TRUE(OptionSets::GetLoadModeName(-1).IsEmpty());
}
