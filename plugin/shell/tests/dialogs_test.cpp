/*
 * These tests run the export and import option dialogs without a screen. A test queues steps with
 * HeadlessDialog::Script, opens the dialog, which plays them, and then compares two snapshots of
 * the controls, after opening and at the end, with the options held by the run's manager. Ok must
 * carry the controls over into the options and Cancel must leave them as they were. The script has
 * to be set before the dialog is opened, and its last step is the Ok or Cancel that ends it.
 */
#include <gtest/gtest.h>

#include "plugin/shell/option_dialogs.h"
#include "plugin/shell/scene_converter.h"
#include "plugin_host.h"

using namespace Halvex;
using HeadlessDialog::Step;

namespace {

Step Click(int control) { return {Step::kCommand, control, "", 0}; }
// Sets only the mark. Where the dialog has to react, the scripts add a Click on the same control:
// Tick(2040, false) followed by Click(2040) is what disables 1050.
Step Tick(int control, bool on) { return {Step::kSetChecked, control, "", on ? 1 : 0}; }
Step Type(int control, const std::string& text) { return {Step::kSetText, control, text, 0}; }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host comes first because the manager builds its OptionSets in its constructor. A
        // failed assertion here makes the test framework skip the test body.
        ASSERT_TRUE(LoadFreshHost());
        HeadlessDialog::ResetScript();
        manager_ = std::make_unique<DuzuviRdkManager>();
    }
    OptionSets& Options() { return *manager_->GetOptionSets(); }
    // The dialog shown last, so one must have been shown. After opening another, call it again: a
    // reference taken earlier still means the older record.
    const HeadlessDialog::Record& Last() { return HeadlessDialog::Shown().back(); }
    std::unique_ptr<DuzuviRdkManager> manager_;
};

// at() throws for an id the dialog does not have, so a missing control fails the test instead of
// reading as disabled.
bool Enabled(const std::map<int, HeadlessDialog::ControlState>& controls, int id) { return controls.at(id).enabled; }
bool Checked(const std::map<int, HeadlessDialog::ControlState>& controls, int id) { return controls.at(id).checked; }

}  // namespace

TEST_F(DialogTest, ExportDialogShowsTheOptionsAndOkWritesThem) {
    // Reading "2,5" stops at the comma, which is why the scale is expected to be 2.0 below. The
    // marks of 2040 and 1003 are followed by a click because other controls depend on them.
    HeadlessDialog::Script({Type(1234, "2,5"), Tick(2040, false), Click(2040), Tick(2047, false), Type(2100, "24"),
                            Tick(1003, true), Click(1003), Tick(2053, false), Click(HeadlessDialog::kOk)});
    // The export dialog answers 1 for Ok and 0 for Cancel; the import dialog answers 0 and -1.
    EXPECT_EQ(ShowExportDialog(*manager_), 1);
    const auto& init = Last().afterInit;
    EXPECT_EQ(init.at(HeadlessDialog::kCaption).text, "VIZ Exporter 2006.11.1");
    EXPECT_EQ(init.at(1170).text, "Version: 3.11");
    EXPECT_EQ(init.at(1234).text, "1.000000");
    EXPECT_EQ(init.at(2100).text, "30.000000");
    EXPECT_EQ(init.at(2101).text, "10.000000");
    EXPECT_EQ(init.at(1233).text, "Detected destination world unit = Unit\n1 centimeter = 1 unit");
    for (int id : {2040, 2046, 2047, 1050, 1060, 1110, 2053, 1002}) EXPECT_TRUE(Checked(init, id)) << id;
    for (int id : {1003, 1112, 1007}) EXPECT_FALSE(Checked(init, id)) << id;
    EXPECT_FALSE(Enabled(init, 1244));
    const auto& end = Last().atEnd;
    // Unchecking Geometry disables Shapes and Skins but keeps their marks.
    EXPECT_FALSE(Enabled(end, 1050));
    EXPECT_TRUE(Checked(end, 1050));
    EXPECT_FALSE(Enabled(end, 1112));
    EXPECT_EQ(Options().GetMasterScale(false), 2.0);
    EXPECT_EQ(Options().GetResamplingRate(false), 24.0);
    // Option indexes with the values expected after Ok. 13 is false because 2040 was unticked; 66
    // is the option SceneConverter::Run reads to decide whether an export shows its warnings.
    const std::pair<OptionIndex, bool> written[] = {{13, false}, {11, true}, {12, false}, {15, true}, {14, true},
                                                    {8, true},   {5, true},  {9, false},  {10, false}, {67, true},
                                                    {66, false}};
    for (const auto& [index, value] : written) EXPECT_EQ(static_cast<bool>(Options().GetValue(index)), value) << index;
}

TEST_F(DialogTest, ExportCancelWritesNothingAndResetDoesNotRepeatTheCaption) {
    // With ASCII on (5), Embed textures (9) is stored as true but shown unchecked. That difference
    // tells the two endings apart: after Cancel 9 is still true, after Ok it is false.
    Options().SetValue(5, CValue(true));
    Options().SetValue(9, CValue(true));
    // Control 3 is Reset. It refills the controls from the options, so the typed 7 is gone before
    // Cancel is even pressed.
    HeadlessDialog::Script({Type(1234, "7"), Tick(2040, false), Click(3), Click(HeadlessDialog::kCancel)});
    EXPECT_EQ(ShowExportDialog(*manager_), 0);
    const auto& init = Last().afterInit;
    // ASCII output embeds nothing: the box opens unchecked and disabled.
    EXPECT_FALSE(Checked(init, 1112));
    EXPECT_FALSE(Enabled(init, 1112));
    EXPECT_FALSE(Enabled(init, 1007));
    const auto& end = Last().atEnd;
    EXPECT_EQ(end.at(HeadlessDialog::kCaption).text, "VIZ Exporter 2006.11.1");
    EXPECT_EQ(end.at(1234).text, "1.000000");  // Reset refilled it
    EXPECT_TRUE(Checked(end, 2040));
    EXPECT_EQ(Options().GetMasterScale(false), 1.0);
    EXPECT_TRUE(static_cast<bool>(Options().GetValue(13)));
    EXPECT_TRUE(static_cast<bool>(Options().GetValue(9)));
    // Ok with ASCII on writes the unchecked Embed textures.
    HeadlessDialog::Script({Click(HeadlessDialog::kOk)});
    EXPECT_EQ(ShowExportDialog(*manager_), 1);
    EXPECT_FALSE(static_cast<bool>(Options().GetValue(9)));
}

TEST_F(DialogTest, ExportNumbersThatAreNoNumbersKeepTheOption) {
    // "abc" holds no number, so the scale keeps 1.0. The second text has 23 digits, of which the
    // first 19 count: about 1.23e18, more digits than a float keeps, hence the comparison as
    // floats.
    HeadlessDialog::Script({Type(1234, "abc"), Type(2100, "12345678901234567890123"), Click(HeadlessDialog::kOk)});
    EXPECT_EQ(ShowExportDialog(*manager_), 1);
    EXPECT_EQ(Options().GetMasterScale(false), 1.0);
    // At most 19 characters are read.
    EXPECT_FLOAT_EQ(static_cast<float>(Options().GetResamplingRate(false)), 1234567890123456789.0f);
}

TEST_F(DialogTest, ImportDialogShowsTheOptionsAndOkWritesThem) {
    // Turned off so that the mark expected on 1061 can only come from the load mode. Ok then
    // writes the mark back, and 36 is expected to be true at the end.
    Options().SetValue(36, CValue(false));
    HeadlessDialog::Script({Tick(1020, true), Click(1020), Type(1234, "0.5"), Tick(1080, false), Tick(1001, false),
                            Click(1001), Tick(1002, false), Tick(1060, false), Click(1060), Click(HeadlessDialog::kOk)});
    EXPECT_EQ(ShowImportDialog(*manager_), 0);
    const auto& init = Last().afterInit;
    EXPECT_EQ(init.at(HeadlessDialog::kCaption).text, "VIZ Importer 2006.11.1");
    EXPECT_EQ(init.at(1170).text, "Version: 3.11");
    EXPECT_TRUE(Checked(init, 1000));
    // 1000, 1021 and 1020 exclude each other: merging opens with 1000 marked, and choosing 1020
    // later clears it and gives load mode 2.
    EXPECT_FALSE(Checked(init, 1021) || Checked(init, 1020));
    // Merging: Import animation opens checked whatever the option holds.
    EXPECT_TRUE(Checked(init, 1061));
    // The dialog is opened with the manager alone and no file, so the list has just this one row,
    // which is selected.
    EXPECT_EQ(init.at(1242).rows, std::vector<std::string>{"No animation"});
    EXPECT_EQ(init.at(1242).selection, 0);
    // Skeletons as nulls keep the effectors: shown checked and disabled.
    EXPECT_TRUE(Checked(init, 1001));
    EXPECT_TRUE(Checked(init, 1002));
    EXPECT_FALSE(Enabled(init, 1002));
    EXPECT_TRUE(Enabled(init, 1003));
    EXPECT_FALSE(Enabled(init, 1004));
    const auto& end = Last().atEnd;
    EXPECT_TRUE(Checked(end, 1020));
    EXPECT_FALSE(Checked(end, 1000));
    // Unticking 1001 and clicking it turned the dependent boxes around: 1002 can now be changed
    // and 1003 no longer.
    EXPECT_TRUE(Enabled(end, 1002));
    EXPECT_FALSE(Enabled(end, 1003));
    EXPECT_EQ(Options().GetLoadMode(), 2);
    EXPECT_EQ(Options().GetMasterScale(true), 0.5);
    const std::pair<OptionIndex, bool> written[] = {{37, true},  {38, false}, {36, true}, {4, true},   {59, false},
                                                    {60, false}, {40, false}, {61, false}, {62, false}, {63, false}};
    for (const auto& [index, value] : written) EXPECT_EQ(static_cast<bool>(Options().GetValue(index)), value) << index;
}

TEST_F(DialogTest, ImportCancelLeavesEveryOptionAsItWas) {
    HeadlessDialog::Script({Tick(1020, true), Click(1020), Type(1234, "3"), Click(HeadlessDialog::kCancel)});
    // -1 is Cancel here, since 0 already means Ok in this dialog.
    EXPECT_EQ(ShowImportDialog(*manager_), -1);
    EXPECT_EQ(Options().GetLoadMode(), 1);
    EXPECT_EQ(Options().GetMasterScale(true), 1.0);
    EXPECT_TRUE(static_cast<bool>(Options().GetValue(60)));
    // Every opening appends the version once; Reset refills from the options.
    HeadlessDialog::Script({Tick(1070, false), Click(3), Click(HeadlessDialog::kOk)});
    // The same manager opens the dialog a second time. The unticked 1070 is marked again at the
    // end because Reset, clicked after it, refilled the box from the unchanged option.
    EXPECT_EQ(ShowImportDialog(*manager_), 0);
    EXPECT_EQ(Last().atEnd.at(HeadlessDialog::kCaption).text, "VIZ Importer 2006.11.1");
    EXPECT_TRUE(Checked(Last().atEnd, 1070));
}
