/*
 * Exercises how user messages are collected and delivered: raised through AddDetail() or
 * AddEmptyDetail(), then sent by OutputAllMessages() to a scripted dialog or to the host log.
 * Later tests drive the same path through SceneConverter::Run() with a fixed result code. The
 * host, the dialog script and the temporary folder are process-wide state, so the fixture sets
 * them anew for its tests. The root node test at the end needs none of them and stands outside the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/shell/plugin_user_notification.h"
#include "plugin/shell/scene_converter.h"
#include "scene/kviz_node.h"
#include "plugin_host.h"

using namespace Halvex;
using HeadlessDialog::Step;

namespace {

// Points the log file into a folder of its own. The notification is told the Halvex_Temp
// subfolder, yet the tests expect trevane.log beside that subfolder, directly in folder_.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadFreshHost());
        HeadlessDialog::ResetScript();
        folder_ = std::filesystem::temp_directory_path() /
                  ("trevane_notification_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_ / "Halvex_Temp");
        PluginUserNotification::SetTemporaryFolderForTests((folder_ / "Halvex_Temp").string() + "/");
    }
    void TearDown() override {
        // Replace the override first: it is set through a static call and would otherwise go on
        // naming the folder deleted below.
        PluginUserNotification::SetTemporaryFolderForTests("");
        std::filesystem::remove_all(folder_);
    }
    std::unique_ptr<PluginUserNotification> Make(bool interactive) {
        auto notification = std::make_unique<PluginUserNotification>("trevane.log", "Import:", interactive);
        notification->Init();
        return notification;
    }
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(NotificationTest, CatalogueHoldsTheMessagesExactly) {
    auto notification = Make(true);
    EXPECT_EQ(notification->GetEntryCount(), 34);
    // Severity 1 is an error and 2 a warning. The texts keep their raw newlines and tabs here; the
    // dialog strips them later.
    const struct {
        int id;
        int severity;
        const char* title;
        const char* text;
    } samples[] = {
        {7, 1, "Plugin", "Fatal error."},
        {11, 1, "Export", "Unable to create destination file.   *** Export failed! ***"},
        {12, 1, "Import", "The following error(s) occured while attempting to read the VIZ file:"},
        {25, 2, "Envelope Deformer problem.",
         "The plugin has detected that one or more envelopes sharing a deformer do not \n\thave consistent data.Due "
         "to an Halvex limitation, import may be corrupted."},
        {30, 2, "Animation Warning.",
         "Non-uniform scaling has been detected. Some envelopes may be affected and not \n\tbehave as expected.\n"},
        {32, 2, "Modified Rotation Space.",
         "UseLimitsForRotationSpaceOnly is enabled in the VIZ file. Since the feature is \n\tnot supported by this "
         "plugin, the rotation limits for the following node(s) \n\twill be dropped."},
        {33, 2, "Camera Warning.", "A zero focal length or film width gives no field of view; the former one is kept for: "},
    };
    for (const auto& sample : samples) {
        const KVizUserNotificationEntry* entry = notification->FindEntry(sample.id);
        // Has to be fatal, as the next lines dereference the entry.
        ASSERT_TRUE(entry) << sample.id;
        EXPECT_EQ(entry->GetSeverity(), sample.severity);
        EXPECT_STREQ(entry->GetDescription().Buffer(), sample.title);
        EXPECT_STREQ(entry->GetHelp().Buffer(), sample.text);
    }
    // Definition order: the base's 0 to 6, then 7 to 33.
    for (int i = 7; i <= 33; ++i) EXPECT_EQ(notification->GetEntry(i), notification->FindEntry(i));
}

// Details go in under ids 22, 29, 25 and 9, but the rows come out as 9, 22, 25, 29. The number
// after a title counts details, so id 22 shows 3 and id 29, raised without one, shows 0.
TEST_F(NotificationTest, WarningsDialogListsRaisedMessagesInDefinitionOrder) {
    auto notification = Make(true);
    notification->AddDetail(22, "hip");
    notification->AddDetail(22, "knee");
    notification->AddDetail(22, "ankle");
    notification->AddEmptyDetail(29);
    notification->AddDetail(25, "body");
    // The tab checks that details are cleaned too: the dialog shows /tmp/ab.viz.
    notification->AddDetail(9, "/tmp/a\tb.viz");
    // Row 2 is the third row, id 25. The list command with value 1 is the change notification that
    // makes the dialog procedure refill the group title and description; OK then ends the dialog
    // with 1.
    HeadlessDialog::Script({{Step::kSelectRow, kWarningsList, "", 2}, {Step::kCommand, kWarningsList, "", 1},
                            {Step::kCommand, HeadlessDialog::kOk, "", 0}});
    EXPECT_TRUE(notification->OutputAllMessages());
    ASSERT_EQ(HeadlessDialog::Shown().size(), 1u);
    const auto& shown = HeadlessDialog::Shown()[0];
    EXPECT_EQ(shown.resourceId, 103);
    EXPECT_EQ(shown.result, 1);
    const auto& init = shown.afterInit;
    EXPECT_EQ(init.at(kWarningsList).rows,
              (std::vector<std::string>{"Warning: File Input/Output Error (1)", "Warning: Non-conventional IK chain. (3)",
                                        "Warning: Envelope Deformer problem. (1)", "Warning: BindPose Warning. (0)"}));
    EXPECT_EQ(init.at(kWarningsLogLabel).text, "Log file: " + (folder_ / "trevane.log").string());
    EXPECT_EQ(init.at(kWarningsGroup).text, "File Input/Output Error (1)");
    EXPECT_EQ(init.at(kWarningsDescription).text, "Unable to access specified filename.\r\n    -/tmp/ab.viz");
    // State after the row change. That branch puts no space before the count and indents details
    // by one space instead of four, so the expected strings differ in form from those above.
    const auto& end = shown.atEnd;
    EXPECT_EQ(end.at(kWarningsGroup).text, "Envelope Deformer problem.(1)");
    EXPECT_EQ(end.at(kWarningsDescription).text,
              "The plugin has detected that one or more envelopes sharing a deformer do not have consistent data.Due to "
              "an Halvex limitation, import may be corrupted.\r\n -body");
}

// With nothing raised the answer is true and no dialog opens; a dismissed dialog answers false. Id
// 8 has no detail, so its description is the bare help text and its count is 0.
TEST_F(NotificationTest, EscapeAnswersFalseAndNothingRaisedShowsNothing) {
    auto notification = Make(true);
    EXPECT_TRUE(notification->OutputAllMessages());
    EXPECT_TRUE(HeadlessDialog::Shown().empty());
    notification->AddEmptyDetail(8);
    EXPECT_FALSE(notification->OutputAllMessages());  // no script: the user presses Escape
    ASSERT_EQ(HeadlessDialog::Shown().size(), 1u);
    EXPECT_EQ(HeadlessDialog::Shown()[0].afterInit.at(kWarningsDescription).text, "User aborted operation.");
    EXPECT_EQ(HeadlessDialog::Shown()[0].afterInit.at(kWarningsGroup).text, "Plugin (0)");
}

TEST_F(NotificationTest, SilentRunsLogToTheHostAndTheLogFileIsWrittenAtTheEnd) {
    auto notification = Make(false);
    notification->AddDetail(12, "bad header");
    notification->AddEmptyDetail(29);
    Host::ClearLog();
    EXPECT_TRUE(notification->OutputAllMessages());
    EXPECT_TRUE(HeadlessDialog::Shown().empty());
    std::vector<std::pair<std::string, int>> log;
    for (const auto& entry : Host::Log()) log.emplace_back(entry.text.ToUtf8(), entry.severity);
    // A detail line carries the severity of its message, here 1 for the import error. The warning
    // without details produces a single line.
    EXPECT_EQ(log, (std::vector<std::pair<std::string, int>>{
                       {"Error: Import (1): The following error(s) occured while attempting to read the VIZ file:", 1},
                       {"    -bad header", 1},
                       {"Warning: BindPose Warning. (0): The imported file does not contain a BindPose section. "
                        "Executing the command 'Reset Actor' may not give the expected results.",
                        2}}));
    // The file is compared after Reset(). It must hold the same lines as the host log, each ended
    // by a newline and without the severity number.
    notification->Reset();
    std::ifstream in(folder_ / "trevane.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "Error: Import (1): The following error(s) occured while attempting to read the VIZ file:\n"
              "    -bad header\n"
              "Warning: BindPose Warning. (0): The imported file does not contain a BindPose section. Executing the "
              "command 'Reset Actor' may not give the expected results.\n");
}

namespace {

// Replaces the real conversion: Convert() ignores its arguments and returns the given code, which
// isolates what Run() does with it.
class ScriptedConverter : public SceneConverter {
public:
    ScriptedConverter(bool silent, bool import, int code) : SceneConverter(silent, import), code_(code) {}
    int Convert(const KString&, int) override { return code_; }

private:
    int code_;
};

}  // namespace

TEST_F(NotificationTest, RunMapsResultCodesToMessages) {
    // A message of -1 means nothing may be raised; a null detail means raised without detail. Code
    // 8 is turned into result -1, while 9, 10 and 12 come back unchanged. For code 10 the second
    // argument of Run(), 4, appears as "take number 5", one higher.
    const struct {
        int code;
        int result;
        int message;
        const char* detail;
    } cases[] = {{-1, -1, -1, ""}, {8, -1, 8, nullptr}, {9, 9, 9, "/tmp/f.viz"}, {10, 10, 10, "take number 5"}, {12, 12, -1, ""}};
    for (const auto& c : cases) {
        ScriptedConverter converter(true, true, c.code);
        EXPECT_EQ(converter.Run("/tmp/f.viz", 4), c.result) << c.code;
        KVizUserNotification* notification = converter.Manager().GetUserNotification();
        ASSERT_TRUE(notification);
        EXPECT_EQ(notification->GetRaiseCount(), c.message < 0 ? 0 : 1) << c.code;
        if (c.message < 0) continue;
        const KVizUserNotificationEntry* entry = notification->FindEntry(c.message);
        EXPECT_FALSE(entry->IsEmpty());
        if (c.detail) {
            ASSERT_EQ(entry->GetDetailCount(), 1);
            EXPECT_STREQ(entry->GetDetail(0)->Buffer(), c.detail);
        } else {
            EXPECT_EQ(entry->GetDetailCount(), 0);
        }
    }
}

// Shown() accumulates over the whole test, so its size must stay at 1 after the first block: the
// silent run and the import with option 4 off add no dialog.
TEST_F(NotificationTest, OnlyInteractiveRunsWithTheOptionOnShowTheDialog) {
    {
        ScriptedConverter converter(false, false, 8);
        EXPECT_EQ(converter.Run("/tmp/f.viz", -1), -1);
        EXPECT_EQ(HeadlessDialog::Shown().size(), 1u);
    }
    {
        ScriptedConverter converter(true, false, 8);
        converter.Run("/tmp/f.viz", -1);
        EXPECT_EQ(HeadlessDialog::Shown().size(), 1u);
    }
    RunCommand(L"VIZImportMode", CValueArray());  // the import set exists
    OptionSets().SetValue(4, CValue(false));
    {
        ScriptedConverter converter(false, true, 8);
        converter.Run("/tmp/f.viz", -1);
        EXPECT_EQ(HeadlessDialog::Shown().size(), 1u);
        EXPECT_TRUE(converter.Manager().GetUserNotification()->FindEntry(8)->GetDetailCount() == 0);
    }
    EXPECT_FALSE(ProgressBar::HostState().visible);
}

// The marker Viz_Root may have text before or after it, as in ns:Viz_Root and Viz_Root1, but its
// case must match. A null node answers false.
TEST(VizRootNode, NameContainsTheMarkerCaseSensitively) {
    DuzuviRdkManager manager;
    const struct {
        const char* name;
        bool root;
    } cases[] = {{"Viz_Root", true}, {"ns:Viz_Root", true}, {"Viz_Root1", true}, {"viz_root", false}, {"Root", false}};
    for (const auto& c : cases) EXPECT_EQ(KVizIsVizRootNode(KVizNode::Create(&manager, c.name)), c.root) << c.name;
    EXPECT_FALSE(KVizIsVizRootNode(nullptr));
}
