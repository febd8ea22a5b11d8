// The process-wide progress object and the local time stamp record.
#include <gtest/gtest.h>

#include "core/plug/kprogress.h"

namespace {

// Repeated requests return one shared instance, which also hands out its other interfaces through
// GetInterface. An interface it does not support comes back as null, so callers must check the
// result.
TEST(KProgress, OneLazyGlobalObject) {
    IProgress* progress = KProgress::GetLazyGlobal();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(KProgress::GetLazyGlobal(), progress);
    EXPECT_EQ(progress->GetInterface(kInterfaceIProgress), progress);
    EXPECT_NE(progress->GetInterface(kInterfaceIRegister), nullptr);
    EXPECT_NE(progress->GetInterface(kInterfaceIKObject), nullptr);
    EXPECT_EQ(progress->GetInterface(kInterfaceICallback), nullptr);
    // Destroyed, the next request makes a new one.
    progress->Destroy();
    IProgress* again = KProgress::GetLazyGlobal();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetText(), "");
}

TEST(KProgress, TextsAndTheAbortHandshake) {
    KProgress progress;
    progress.SetText("A");
    EXPECT_STREQ(progress.GetText(), "A");
    EXPECT_STREQ(progress.GetDetailText(), "");
    progress.SetMainText("B");
    // SetText and SetMainText write the same text, so "B" replaces "A".
    EXPECT_STREQ(progress.GetText(), "B");
    progress.ClearText();
    EXPECT_STREQ(progress.GetText(), "");
    EXPECT_STREQ(progress.GetConstantText(), "");
    EXPECT_TRUE(progress.Register(1, nullptr, nullptr, 0));
    EXPECT_TRUE(progress.Unregister(1, nullptr, nullptr));

    EXPECT_FALSE(progress.IsAbortSeen());
    // Polling returns false while nothing is requested, yet it still records that the worker
    // looked. IsAbortSeen itself leaves that mark alone.
    EXPECT_FALSE(progress.CheckAbort());
    EXPECT_TRUE(progress.IsAbortSeen());
    progress.RequestAbort();
    EXPECT_TRUE(progress.CheckAbort());
    // Reset drops both the request and the seen mark. IsAbortSeen has to be read before the next
    // CheckAbort, which sets the mark again.
    progress.Reset();
    EXPECT_FALSE(progress.IsAbortSeen());
    EXPECT_FALSE(progress.CheckAbort());
    EXPECT_EQ(progress.GetValue(), 0);
    // The reporting steps do nothing.
    progress.Start();
    progress.SetSteps(10);
    progress.Step(0, 0);
    progress.Complete();
    progress.Stop();
    EXPECT_EQ(progress.GetValue(), 0);
}

}  // namespace
