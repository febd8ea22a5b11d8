/*
 * Tests the user notification object by running it through its whole life: start-up, definition of
 * messages, raising them with or without a text, output, log text and tear-down. A recording
 * subclass overrides the virtual steps and notes the order of calls and the catalogue size at each
 * one, so the tests can check what the base class calls and when. Raises go into one list in the
 * order they were made, while each text is kept with its message. Output then walks either the
 * messages or the raises and hands each item to the subclass. Messages can be used only between
 * start-up and tear-down, so the fixture brackets each of its tests with both.
 */
#include "core/object/kviz_user_notification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temp_folder.h"

namespace {

// Records every virtual call in order; OutputEntry records the message and the detail index.
class RecordingNotification : public KVizUserNotification {
public:
    RecordingNotification() : KVizUserNotification("trevane.log", "Import:") {}

    // The fixed answer lets a test recognise it later through the static GetLastLogDirectory,
    // which shows that start-up stored what the override supplied.
    void GetLogDirectory(KString& directory) override {
        mCalls.push_back("GetLogDirectory");
        directory = "/logs/";
    }
    // The count is taken before the subclass adds its own message, so it shows what was defined
    // earlier. The built-in messages use ids 0 to 6, which makes 7 the first free id and also the
    // index of this entry.
    void DefineMessages() override {
        mCalls.push_back("DefineMessages");
        mEntriesSeenByDefineMessages = GetEntryCount();
        DefineMessage(7, "Plugin", "Fatal error.", KVizUserNotificationEntry::eError);
    }
    void CreateOutput() override {
        mCalls.push_back("CreateOutput");
        mEntriesSeenByCreateOutput = GetEntryCount();
    }
    void DestroyOutput() override {
        mCalls.push_back("DestroyOutput");
        mEntriesSeenByDestroyOutput = GetEntryCount();
    }
    void OnFinish() override { mCalls.push_back("OnFinish"); }
    // The answer is settable because Reset passes it on to its caller; the count shows whether the
    // catalogue still exists at this step.
    bool CloseLog() override {
        mCalls.push_back("CloseLog");
        mEntriesSeenByCloseLog = GetEntryCount();
        return mCloseLogResult;
    }
    // Refuses one entry, picked by address. With mRefusedEntry left null every real entry is
    // accepted, while a null entry would be recorded as "<null>" and answered with false. The
    // check on show makes a test fail if the base class gets here for output that should not be
    // shown.
    bool OutputEntry(bool show, KVizUserNotificationEntry* entry, int detailIndex) override {
        EXPECT_TRUE(show);
        const KString description = entry ? entry->GetDescription() : KString("<null>");
        mOutputs.push_back({description.Buffer(), detailIndex});
        return entry != mRefusedEntry;
    }

    // The equality operator lets whole vectors of calls be compared, so order and number of
    // outputs are checked together with their content.
    struct Call {
        std::string mDescription;
        int mDetailIndex;
        bool operator==(const Call& other) const {
            return mDescription == other.mDescription && mDetailIndex == other.mDetailIndex;
        }
    };

    std::vector<std::string> mCalls;
    std::vector<Call> mOutputs;
    // The counts start at -1 so that a step that was never called differs from one that saw an
    // empty catalogue, which records 0.
    int mEntriesSeenByDefineMessages = -1;
    int mEntriesSeenByCreateOutput = -1;
    int mEntriesSeenByDestroyOutput = -1;
    int mEntriesSeenByCloseLog = -1;
    bool mCloseLogResult = true;
    KVizUserNotificationEntry* mRefusedEntry = nullptr;
};

// The older names of the two tear-down steps.
class OlderNamesNotification : public KVizUserNotification {
public:
    OlderNamesNotification() : KVizUserNotification("", "") {}
    void OnReset() override { mCalls.push_back("OnReset"); }
    // Answers false so that the test can see this result come back out of Reset.
    bool PrepareLog() override {
        mCalls.push_back("PrepareLog");
        return false;
    }
    std::vector<std::string> mCalls;
};

// Each test starts with an initialised notification of 8 messages: the 7 built-ins and id 7 from
// the subclass. Tests may call Reset themselves, because the one in TearDown then finds nothing
// left to do.
class KVizUserNotificationTest : public ::testing::Test {
protected:
    void SetUp() override { mNotification.Init(); }
    void TearDown() override { mNotification.Reset(); }

    // Looks up by id, not by index. The id must be defined, since the result of FindEntry is used
    // without a null check.
    std::string Description(int id) {
        return mNotification.FindEntry(id)->GetDescription().Buffer();
    }

    RecordingNotification mNotification;
};

TEST(KVizUserNotificationCatalogue, BuiltInMessagesAfterInit) {
    struct Expected {
        int mId;
        int mSeverity;
        const char* mDescription;
        const char* mHelp;
    };
    // The rows are in catalogue order, and each id equals its index; the loop relies on this when
    // it passes mId to GetEntry, which takes an index, and to FindEntry, which takes an id.
    const Expected kExpected[] = {
        {0, 1, "BindPose - Invalid BindPose", "This object is not a BindPose."},
        {1, 1, "BindPose - Invalid Argument", "The pRoot pointer is NULL."},
        {2, 2, "BindPose - Incomplete BindPose [nodes parents]",
         "The following parent and/or ancestor node(s) is/are not part of the BindPose "
         "definition."},
        {3, 2, "BindPose - Incomplete BindPose [link nodes]",
         "The following Link node(s) is/are not part of the BindPose definition."},
        {4, 2, "BindPose - Incomplete BindPose [link nodes parents]",
         "The following parent and/or ancestor node of the Link(s) is/are not part of the "
         "BindPose definition."},
        {5, 2, "BindPose - Mismatched Matrices",
         "The relative matrix of the following link(s) do not match the one stored in the "
         "BindPose definition."},
        {6, 2, "Reading or writing file.",
         "While reading or writing a file the following notifications have been raised."},
    };
    KVizUserNotification notification("log", "Export:");
    EXPECT_FALSE(notification.IsActive());
    EXPECT_EQ(notification.GetEntry(0), nullptr) << "nothing before Init";
    notification.Initialize();
    ASSERT_TRUE(notification.IsActive());
    ASSERT_EQ(notification.GetEntryCount(), 7);
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(expected.mId);
        KVizUserNotificationEntry* entry = notification.GetEntry(expected.mId);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(notification.FindEntry(expected.mId), entry);
        EXPECT_TRUE(entry->IsEmpty());
        EXPECT_EQ(entry->GetSeverity(), expected.mSeverity);
        EXPECT_STREQ(entry->GetDescription().Buffer(), expected.mDescription);
        EXPECT_STREQ(entry->GetHelp().Buffer(), expected.mHelp);
        EXPECT_EQ(entry->GetDetailCount(), 0);
    }
    // Seven entries occupy indexes 0 to 6, so 7 is the first one past the end; both it and a
    // negative index give null instead of failing.
    EXPECT_EQ(notification.GetEntry(7), nullptr);
    EXPECT_EQ(notification.GetEntry(-1), nullptr);
    EXPECT_STREQ(notification.GetLogFileName().Buffer(), "log");
    EXPECT_STREQ(notification.GetContextText().Buffer(), "Export:");
    notification.Finish();
    EXPECT_FALSE(notification.IsActive());
    EXPECT_EQ(notification.GetEntryCount(), 0);
}

TEST(KVizUserNotificationCatalogue, BaseLogDirectoryIsTheTemporaryFolder) {
    // The expected path is asked of the platform at run time because it differs between machines.
    // The notification is never initialised here, so the directory query has to work without
    // start-up.
    char expected[1024] = {};
    GetTempPathA(sizeof(expected), expected);
    KVizUserNotification notification("", "");
    KString directory;
    notification.GetLogDirectory(directory);
    EXPECT_STREQ(directory.Buffer(), expected);
}

TEST_F(KVizUserNotificationTest, SetUpAndTearDownCallTheSubclassInOrder) {
    // Init already ran in SetUp, so the start-up calls are recorded before the test body begins.
    EXPECT_EQ(mNotification.mCalls,
              (std::vector<std::string>{"GetLogDirectory", "DefineMessages", "CreateOutput"}));
    EXPECT_EQ(mNotification.mEntriesSeenByDefineMessages, 7) << "built-ins come first";
    EXPECT_EQ(mNotification.mEntriesSeenByCreateOutput, 8) << "after every definition";
    EXPECT_STREQ(KVizUserNotification::GetLastLogDirectory().Buffer(), "/logs/");

    mNotification.mCalls.clear();
    // Set to false because true is the recorder's default and would not show that the answer
    // really comes from CloseLog.
    mNotification.mCloseLogResult = false;
    EXPECT_FALSE(mNotification.Reset()) << "answers what closing the log answered";
    EXPECT_EQ(mNotification.mCalls,
              (std::vector<std::string>{"DestroyOutput", "OnFinish", "CloseLog"}));
    EXPECT_EQ(mNotification.mEntriesSeenByDestroyOutput, 8) << "catalogue still there";
    EXPECT_EQ(mNotification.mEntriesSeenByCloseLog, 0) << "catalogue gone";
    EXPECT_FALSE(mNotification.IsActive());

    // The object is already inactive, so Finish answers false without asking CloseLog; the empty
    // call list proves it.
    mNotification.mCalls.clear();
    EXPECT_FALSE(mNotification.Finish());
    EXPECT_TRUE(mNotification.mCalls.empty()) << "a second tear-down does nothing";
}

// Reset is called explicitly while the subclass is alive: virtual calls made from a base class
// destructor would no longer reach these overrides.
TEST(KVizUserNotificationCatalogue, OlderStepNamesAreCalledToo) {
    OlderNamesNotification notification;
    notification.Init();
    EXPECT_FALSE(notification.Reset());
    EXPECT_EQ(notification.mCalls, (std::vector<std::string>{"OnReset", "PrepareLog"}));
}

// A repeated definition still answers the id it was given, so the return value does not tell a new
// message from an ignored one. Only the unchanged count and descriptions do, both for a subclass
// message (7) and a built-in one (0).
TEST_F(KVizUserNotificationTest, SecondDefinitionOfAnIdKeepsTheFirst) {
    const int count = mNotification.GetEntryCount();
    EXPECT_EQ(mNotification.DefineMessage(7, "Other", "Other help", 4), 7);
    EXPECT_EQ(mNotification.DefineMessage(0, "Other", "Other help", 4), 0);
    EXPECT_EQ(mNotification.GetEntryCount(), count);
    EXPECT_EQ(Description(7), "Plugin");
    EXPECT_EQ(Description(0), "BindPose - Invalid BindPose");
}

// AddDetail answers the position in the list of raises shared by all messages, whereas
// mDetailIndex is the position among the texts of one message. "Node2" shows the difference: it is
// raise 2, but text 1 of message 2, because the empty text before it took a raise and no text
// slot. Raises without text carry -1.
TEST_F(KVizUserNotificationTest, RaisesKeepOneRecordPerRaiseAndOneTextPerNonEmptyText) {
    EXPECT_EQ(mNotification.AddDetail(2, "Node1"), 0);
    EXPECT_EQ(mNotification.AddDetail(2, ""), 1);
    EXPECT_EQ(mNotification.AddDetail(2, "Node2"), 2);
    EXPECT_EQ(mNotification.AddEmptyDetail(6), 3);
    // The cast selects the overload that takes an object; a null object still counts as a raise,
    // but adds no text.
    EXPECT_EQ(mNotification.AddDetail(1, static_cast<const KVizObject*>(nullptr)), 4);

    const int kDetailIndexes[] = {0, -1, 1, -1, -1};
    ASSERT_EQ(mNotification.GetRaiseCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mNotification.GetRaise(i)->mDetailIndex, kDetailIndexes[i]) << i;
    }
    EXPECT_EQ(mNotification.GetRaise(5), nullptr);

    KVizUserNotificationEntry* entry = mNotification.FindEntry(2);
    EXPECT_FALSE(entry->IsEmpty());
    ASSERT_EQ(entry->GetDetailCount(), 2);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(), "Node1");
    EXPECT_STREQ(entry->GetDetail(1)->Buffer(), "Node2");
    EXPECT_EQ(entry->GetDetail(2), nullptr);
    EXPECT_EQ(entry->GetDetail(-1), nullptr);
    EXPECT_FALSE(mNotification.FindEntry(6)->IsEmpty()) << "an empty raise still marks";
    EXPECT_EQ(mNotification.FindEntry(6)->GetDetailCount(), 0);
    EXPECT_TRUE(mNotification.FindEntry(3)->IsEmpty());
}

TEST_F(KVizUserNotificationTest, UndefinedOrNegativeIdsRaiseNothing) {
    // The fixture defines ids 0 to 7, so 8 is the nearest undefined id above them.
    for (int id : {99, -1, 8}) {
        EXPECT_EQ(mNotification.AddDetail(id, "x"), -1) << id;
        EXPECT_EQ(mNotification.AddEmptyDetail(id), -1) << id;
    }
    EXPECT_EQ(mNotification.GetRaiseCount(), 0);
}

// Message 5 is raised before message 2 on purpose, so that raise order and catalogue order differ
// and cannot be mistaken for each other.
TEST_F(KVizUserNotificationTest, OutputOfAllMessagesAndAllRaisesKeepsTheirOrders) {
    mNotification.AddDetail(5, "LinkA");
    mNotification.AddDetail(2, "Node1");
    mNotification.AddEmptyDetail(5);

    using O = RecordingNotification::Call;
    EXPECT_TRUE(mNotification.Output(KVizUserNotification::eOutputMessages, -1));
    // Output by message covers the whole catalogue, raised or not, and passes -1 as detail index
    // even for messages that have texts.
    std::vector<O> expected;
    for (int i = 0; i < mNotification.GetEntryCount(); ++i) {
        const KString description = mNotification.GetEntry(i)->GetDescription();
        expected.push_back({description.Buffer(), -1});
    }
    EXPECT_EQ(mNotification.mOutputs, expected);

    mNotification.mOutputs.clear();
    EXPECT_TRUE(mNotification.Output(KVizUserNotification::eOutputRaises, -1, true));
    // Both texts are the first of their own message, hence index 0 twice; the last raise has no
    // text and gives -1.
    const std::vector<O> raises = {O{Description(5), 0}, O{Description(2), 0},
                                   O{Description(5), -1}};
    EXPECT_EQ(mNotification.mOutputs, raises);

    mNotification.mOutputs.clear();
    // The second argument is a position, not an id: raise 2 is the empty raise of message 5, not a
    // raise of message 2. Both calls add to mOutputs, which is why they are compared as one list.
    EXPECT_TRUE(mNotification.Output(KVizUserNotification::eOutputRaises, 2, true));
    EXPECT_TRUE(mNotification.Output(KVizUserNotification::eOutputMessages, 7, true));
    const std::vector<O> single = {O{Description(5), -1}, O{"Plugin", -1}};
    EXPECT_EQ(mNotification.mOutputs, single);
    EXPECT_EQ(mNotification.GetRaiseCount(), 3) << "output clears nothing";
}

// All 8 entries must be output although the entry at index 1 is refused, so the results have to be
// combined without stopping at the first false. Output of a single entry answers for that entry
// alone.
TEST_F(KVizUserNotificationTest, OutputAnswersTheAndOfEveryCallButCallsThemAll) {
    mNotification.mRefusedEntry = mNotification.GetEntry(1);
    EXPECT_FALSE(mNotification.Output(KVizUserNotification::eOutputMessages, -1));
    EXPECT_EQ(mNotification.mOutputs.size(), 8u);
    EXPECT_FALSE(mNotification.Output(KVizUserNotification::eOutputMessages, 1));
    EXPECT_TRUE(mNotification.Output(KVizUserNotification::eOutputMessages, 2));
}

TEST_F(KVizUserNotificationTest, RefusedOutputRequestsCallNothing) {
    // One raise makes index 1 the first invalid raise index, just as 8 messages make 8 the first
    // invalid message index.
    mNotification.AddDetail(2, "Node1");
    struct Case {
        int mKind;
        int mIndex;
    };
    const Case kCases[] = {
        {2, -1},            // no such kind
        {-1, -1}, {0, -2},  // index below -1
        {1, -2},  {0, 8},   // past the last message
        {1, 1},             // past the last raise
    };
    for (const Case& c : kCases) {
        EXPECT_FALSE(mNotification.Output(c.mKind, c.mIndex)) << c.mKind << "," << c.mIndex;
    }
    EXPECT_TRUE(mNotification.mOutputs.empty());
    EXPECT_TRUE(mNotification.GetLogText().IsEmpty());

    mNotification.Reset();
    EXPECT_FALSE(mNotification.Output(0, -1)) << "inactive";
    EXPECT_TRUE(mNotification.mOutputs.empty());
}

// The raised entry is also the refused one, so true with show off can only mean that OutputEntry
// was not asked; the same lists answer false once show is on. An empty list answers true, as
// nothing in it refused.
TEST_F(KVizUserNotificationTest, ShowFalseOutputsNothingAndAnswersTrue) {
    mNotification.AddDetail(2, "Node1");
    KVizUserNotificationEntryList entries;
    entries.Add(mNotification.GetEntry(2));
    KVizUserNotificationRaiseList raises;
    // GetRaise hands out a const pointer while the list holds non-const ones. The list refers to
    // the notification's own raise, so it must not be used after a Reset.
    raises.Add(const_cast<KVizUserNotificationRaise*>(mNotification.GetRaise(0)));
    mNotification.mRefusedEntry = mNotification.GetEntry(2);
    EXPECT_TRUE(mNotification.OutputEntries(false, entries, false));
    EXPECT_TRUE(mNotification.OutputEntryPairs(false, raises, false));
    EXPECT_TRUE(mNotification.mOutputs.empty());
    EXPECT_FALSE(mNotification.OutputEntries(true, entries, false));
    EXPECT_FALSE(mNotification.OutputEntryPairs(true, raises, false));
    KVizUserNotificationRaiseList none;
    EXPECT_TRUE(mNotification.OutputEntryPairs(true, none, false));
}

// Message 2 is raised three times but gives one log line, with its texts joined by spaces and
// nothing added for the empty raise. The third argument of Output decides on logging: true outputs
// the items and leaves the log text alone, false also appends to it.
TEST_F(KVizUserNotificationTest, LogTextListsEachRaisedMessageOnceUnlessKept) {
    mNotification.AddDetail(2, "Node1");
    mNotification.AddEmptyDetail(2);
    mNotification.AddDetail(2, "Node2");
    mNotification.AddDetail(6, "x");

    const std::string node =
        "[WARNING] BindPose - Incomplete BindPose [nodes parents] - The following parent and/or "
        "ancestor node(s) is/are not part of the BindPose definition. Node1 Node2";
    const std::string file =
        "[WARNING] Reading or writing file. - While reading or writing a file the following "
        "notifications have been raised. x";

    EXPECT_TRUE(mNotification.Output(0, -1, true));
    EXPECT_TRUE(mNotification.Output(1, -1, true));
    EXPECT_STREQ(mNotification.GetLogText().Buffer(), "") << "kept output logs nothing";

    EXPECT_TRUE(mNotification.Output(1, -1, false));
    // Lines follow the order of the first raise and are joined without a separator. A later output
    // appends to the text instead of replacing it, so message 2 appears again after the next call.
    EXPECT_EQ(std::string(mNotification.GetLogText().Buffer()), node + file);
    EXPECT_TRUE(mNotification.Output(0, 2, false));
    EXPECT_EQ(std::string(mNotification.GetLogText().Buffer()), node + file + node);
    EXPECT_TRUE(mNotification.Output(0, 3, false)) << "never raised: output but not logged";
    EXPECT_EQ(std::string(mNotification.GetLogText().Buffer()), node + file + node);

    mNotification.Reset();
    EXPECT_TRUE(mNotification.GetLogText().IsEmpty()) << "the log text goes with the tear-down";
}

TEST(KVizUserNotificationCatalogue, LogTagsBySeverity) {
    struct Case {
        int mSeverity;
        const char* mLine;
    };
    // A severity without a tag of its own, here 3, still gives a line, with empty brackets.
    const Case kCases[] = {
        {1, "[ERROR ] T - H"},
        {2, "[WARNING] T - H"},
        {4, "[INFO ] T - H"},
        {3, "[] T - H"},
    };
    for (const Case& c : kCases) {
        KVizUserNotification notification("", "");
        notification.Init();
        notification.DefineMessage(40, "T", "H", c.mSeverity);
        // The raise is needed because a message that was never raised is output but not logged.
        notification.AddEmptyDetail(40);
        // Output takes an index: the new message has id 40 but sits last in the catalogue, at
        // index 7.
        EXPECT_TRUE(notification.Output(0, notification.GetEntryCount() - 1, false));
        EXPECT_STREQ(notification.GetLogText().Buffer(), c.mLine) << c.mSeverity;
        notification.Reset();
    }
}

// Covers the two ways to drop a filled catalogue without Reset: a second Init, which must leave 7
// fresh messages and no raises, and deletion while still active. The remainder by 7 spreads the
// 100 raises over ids 0 to 6, so every built-in message holds data when it is released.
TEST(KVizUserNotificationCatalogue, InitAgainAndDeletionWithoutResetReleaseEverything) {
    auto* notification = new KVizUserNotification("", "");
    notification->Init();
    for (int i = 0; i < 100; ++i) notification->AddDetail(i % 7, KString(i));
    notification->Init();
    EXPECT_EQ(notification->GetRaiseCount(), 0);
    EXPECT_EQ(notification->GetEntryCount(), 7);
    EXPECT_TRUE(notification->GetEntry(2)->IsEmpty());
    for (int i = 0; i < 100; ++i) notification->AddDetail(i % 7, KString(i));
    delete notification;  // the leak checker watches the catalogue
}

}  // namespace
