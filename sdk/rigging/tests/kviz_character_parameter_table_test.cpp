// The character parameter table: the description's rows, the prepared scale, the defaults of a
// new table and the modes each row accepts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rigging/kviz_character_parameter_table.h"

namespace {

using Table = KVizCharacterParameterTable;

// Pins the row count, a few positions and the lookup by name. Other code addresses rows by number,
// so a row inserted or moved breaks those users as well.
TEST(KVizCharacterParameterTableTest, DescriptionHasEveryRowWithUniqueNames) {
    EXPECT_EQ(Table::GetCount(), 177);
    EXPECT_STREQ(Table::GetParameterName(0), "PullIterationCount");
    // Names count exactly as spelled. This row has the doubled ending and row 32 has not, and the
    // shorter spelling for the left ankle is refused by the lookup.
    EXPECT_STREQ(Table::GetParameterName(31), "ReachActorLeftAnkleRotationRotation");
    EXPECT_STREQ(Table::GetParameterName(32), "ReachActorRightAnkleRotation");
    EXPECT_STREQ(Table::GetParameterName(176), "SyncMode");
    std::set<std::string> names;
    for (int i = 0; i < Table::GetCount(); ++i) {
        names.insert(Table::GetParameterName(i));
        EXPECT_EQ(Table::FindParameter(Table::GetParameterName(i)), i);
        EXPECT_EQ(Table::GetParameterComponentFlag(i), 0);
    }
    // A set drops duplicates, so it reaches 177 only if no two rows share a name.
    EXPECT_EQ(names.size(), 177u);
}

TEST(KVizCharacterParameterTableTest, SampleRowsMatchTheirDescription) {
    struct Case {
        int mIndex;
        const char* mName;
        int mModeKind, mValueKind;
        double mMinimum, mMaximum;  // prepared
        int mMode;
        double mValue;  // of a new table
    };
    // Minimum and maximum are the prepared numbers, not the stored ones. "ChestReduction" is
    // stored with a maximum of 1 and reads 100 here, and "LeftUpLegRoll" turns its stored default
    // 0.6 into about 60. The mode and value columns are those of a table nobody has written to.
    const Case kCases[] = {
        {0, "PullIterationCount", 0, 6, 0, 30, 0, 10.0},
        {1, "Posture", 0, 5, 0, 2, 0, 0.0},
        {3, "ScaleCompensation", 2, 6, 1, 1000, 1, 100.0},
        {4, "HipsHeightCompensation", 2, 3, -1000, 1000, 1, 0.0},
        {9, "ChestReduction", 0, 1, 0, 100, 0, 0.0},
        {13, "ReachActorLeftAnkle", 0, 1, 0, 100, 0, 100.0},
        {45, "FootBottomToAnkle", 0, 3, 0, 10000, 1, 7.5},
        {67, "LeftUpLegRoll", 1, 1, 0, 100, 0, static_cast<double>(0.6f * 100.0f)},
        {78, "DisplacementMemory", 3, 2, 0, 0.25, 0, 0.0},
        {105, "CtrlEnforceGravity", 0, 1, 0, 100, 0, static_cast<double>(0.6f * 100.0f)},
        {109, "CtrlResistLeftCollar", 0, 1, 0, 100, 0, 50.0},
        {133, "LeftShoulderFrontAngle", 0, 4, 0, 180, 0, 150.0},
        {141, "LeftHandThumbTip", 0, 3, 0, 1000, 0, 0.5},
        {165, "FingerSolving", 1, 0, 0, 0, 1, 0.0},
        {168, "HandFingerContactMode", 0, 5, 0, 3, 0, 1.0},
        {176, "SyncMode", 1, 0, 0, 0, 1, 0.0},
    };
    const Table table;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        EXPECT_STREQ(Table::GetParameterName(c.mIndex), c.mName);
        EXPECT_EQ(Table::GetParameterModeKind(c.mIndex), c.mModeKind);
        EXPECT_EQ(Table::GetParameterValueKind(c.mIndex), c.mValueKind);
        EXPECT_EQ(Table::GetParameterMinimum(c.mIndex), c.mMinimum);
        EXPECT_EQ(Table::GetParameterMaximum(c.mIndex),
                  static_cast<double>(static_cast<float>(c.mMaximum)));
        EXPECT_EQ(table.GetMode(c.mIndex), c.mMode);
        // The expected number is narrowed to single precision before the comparison, because the
        // defaults start out as floats such as 0.6f.
        EXPECT_EQ(table.GetValue(c.mIndex), static_cast<double>(static_cast<float>(c.mValue)));
    }
    // The single-precision product, widened.
    EXPECT_NE(table.GetValue(67), 60.0);
    EXPECT_NEAR(table.GetValue(67), 60.000004, 1e-6);
}

TEST(KVizCharacterParameterTableTest, StoredRowsKeepFractionsAndPreparationRunsOnce) {
    // Preparation leaves the stored rows alone: the maximum here is still 1, while the prepared
    // maximum of the same row is 100.
    EXPECT_EQ(Table::GetStoredDescription(9).mMaximum, 1.0f);
    EXPECT_EQ(Table::GetStoredDescription(67).mDefaultValue, 0.6f);
    // Two managers on two threads reaching the table first must see one preparation.
    std::vector<double> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own element and the vector is not resized meanwhile, so no
        // lock is needed. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&seen, i] { seen[i] = Table().GetValue(13); });
    }
    for (auto& thread : threads) thread.join();
    // Scaling the row a second time would give 10000 instead of 100.
    for (double value : seen) EXPECT_EQ(value, 100.0);
    const Table first, second;
    for (int i = 0; i < Table::GetCount(); ++i) {
        EXPECT_EQ(first.GetMode(i), second.GetMode(i));
        EXPECT_EQ(first.GetValue(i), second.GetValue(i));
    }
    EXPECT_EQ(Table::GetParameterMaximum(9), 100.0);
}

TEST(KVizCharacterParameterTableTest, SetModeKeepsOnlyModesTheKindAccepts) {
    struct Case {
        int mIndex, mMode;
        bool mKept;
    };
    // The refusals mark where each kind ends: row 3 takes mode 2 but not 3, row 78 takes 1 but not
    // 2, and row 0 does not even take 1. Negative modes are refused too.
    const Case kCases[] = {
        {2, 1, true},   {2, 2, false}, {3, 2, true},   {3, 3, false},  {78, 1, true},
        {78, 2, false}, {0, 1, false}, {2, -1, false}, {3, -1, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mIndex << " mode " << c.mMode);
        // A new table for each case keeps an accepted mode from becoming the starting point of the
        // next. A refusal leaves the old mode: row 3 stays at 1 after an attempt to set 3.
        Table table;
        const int before = table.GetMode(c.mIndex);
        table.SetMode(c.mIndex, c.mMode);
        EXPECT_EQ(table.GetMode(c.mIndex), c.mKept ? c.mMode : before);
    }
    // The row's maximum is 30, yet 500 is stored. The table leaves ranges to its callers; the
    // clamping seen through the character's properties happens on their side.
    Table table;
    table.SetValue(0, 500.0);  // not clamped
    EXPECT_EQ(table.GetValue(0), 500.0);
}

TEST(KVizCharacterParameterTableTest, UnknownNamesAndIndexesAreRefused) {
    // The lookup wants the exact text: case, a missing prefix and a trailing blank each make it
    // fail.
    for (const char* name : {"ReachActorLeftAnkleRotation", "syncmode", "", "FootContactStiffness",
                             "ParamFootContactStiffness "}) {
        EXPECT_EQ(Table::FindParameter(name), -1) << name;
    }
    EXPECT_EQ(Table::FindParameter(nullptr), -1);
    EXPECT_EQ(Table::FindParameter("ParamFootContactStiffness"), 54);
    Table table;
    // The first index past the end is 177. Writes to such indexes are dropped and reads answer 0
    // or null, so callers get no error to check.
    for (int index : {-1, 177, 100000}) {
        table.SetValue(index, 3.0);
        table.SetMode(index, 1);
        EXPECT_EQ(table.GetValue(index), 0.0);
        EXPECT_EQ(table.GetMode(index), 0);
        EXPECT_EQ(Table::GetParameterName(index), nullptr);
        EXPECT_EQ(Table::GetParameterMaximum(index), 0.0);
    }
}

TEST(KVizCharacterParameterTableTest, CopyTakesModesThroughTheKindCheck) {
    Table source, target;
    source.SetValue(45, 9.25);
    source.SetMode(3, 2);
    // The source still has this row's default mode 1, so finding 1 afterwards proves that the copy
    // overwrote the target's 0.
    target.SetMode(176, 0);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetValue(45), 9.25);
    EXPECT_EQ(target.GetMode(3), 2);
    EXPECT_EQ(target.GetMode(176), 1);
}

}  // namespace
