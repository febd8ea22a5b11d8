/*
 * Tests the ProgressReporter singleton, which reports in one of two ways: to the host's progress
 * bar while that is visible, or as log lines while it is hidden. FreshReporter() gives a test a
 * clean host and a new instance; the test then sets caption, range or status, steps, and compares
 * the bar state or the log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugin/shell/progress_reporter.h"
#include "plugin_host.h"

using namespace Halvex;

namespace {

// Also checks that every logged entry has severity 8. The log is not cleared here, so a test calls
// Host::ClearLog() to start a new comparison.
std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const auto& entry : Host::Log()) {
        EXPECT_EQ(entry.severity, 8);
        lines.push_back(entry.text.ToUtf8());
    }
    return lines;
}

ProgressReporter& FreshReporter() {
    // The host is reset before the instance is made, because creating it already sets up the bar;
    // a later reset would lose that.
    Host::Reset();
    ProgressReporter::DestroyInstance();
    return ProgressReporter::Instance();
}

}  // namespace

TEST(ProgressReporter, HiddenBarWritesProgressLines) {
    ProgressReporter& progress = FreshReporter();
    // Creation resets the range twice: lines with nothing to say are not logged.
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(ProgressBar::HostState().cancelEnabled);
    Host::ClearLog();
    progress.SetCaption("EXPORT");
    progress.SetMinimum(0, true);
    progress.SetMaximum(4, true);
    progress.SetStatusText("Preparing internal structures...", true);
    progress.Step();
    progress.Step();
    progress.Step();
    progress.Step();
    progress.Step();
    progress.Hide();
    // Caption, minimum and maximum write a line apiece; setting the status and hiding write none.
    // Five steps over a range of 4 give 25, 50, 75, 100 and then 125, capped at 100.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "EXPORT", "EXPORT", "EXPORT",
                              "EXPORT:Preparing internal structures... 25 %",
                              "EXPORT:Preparing internal structures... 50 %",
                              "EXPORT:Preparing internal structures... 75 %",
                              "EXPORT:Preparing internal structures... 100 %",
                              "EXPORT:Preparing internal structures... 100 %",
                          }));
}

TEST(ProgressReporter, VisibleBarShowsTruncatedPercentages) {
    ProgressReporter& progress = FreshReporter();
    Host::ClearLog();
    progress.Show(true);
    progress.SetMinimum(0, true);
    progress.SetMaximum(3, true);
    progress.SetStatusText("preparing...", true);
    EXPECT_EQ(ProgressBar::HostState().statusText.ToUtf8(), "preparing...  0%");
    progress.Step();
    const ProgressBar::State& bar = ProgressBar::HostState();
    EXPECT_EQ(bar.statusText.ToUtf8(), "preparing...  33%");
    // The reporter's own copy stays free of the percentage, so a new one can be appended at the
    // next step.
    EXPECT_EQ(progress.Current().statusText, "preparing...");
    EXPECT_EQ(bar.value, 1);
    EXPECT_EQ(bar.maximum, 3);
    progress.SetCaption("");
    EXPECT_EQ(bar.caption.ToUtf8(), " ");
    EXPECT_TRUE(progress.Current().caption.empty());
    // An empty status leaves the bar's text but stops later refreshes.
    progress.SetStatusText("", true);
    progress.Step();
    EXPECT_EQ(bar.statusText.ToUtf8(), "preparing...  33%");
    EXPECT_TRUE(Host::Log().empty());
    progress.Hide();
    EXPECT_FALSE(bar.visible);
    EXPECT_TRUE(Host::Log().empty());
    progress.Reset();
    EXPECT_TRUE(LogLines().empty());
    progress.SetCaption("Reading File");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Reading File"}));
}

TEST(ProgressReporter, EmptyRangeShowsNoPercentage) {
    ProgressReporter& progress = FreshReporter();
    // A zero range has nothing to divide by: the log line omits the percentage and the bar shows
    // 0%. The empty caption still leaves its colon in ":x".
    progress.SetMaximum(0, true);
    progress.SetStatusText("x", true);
    Host::ClearLog();
    progress.Step();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{":x"}));
    progress.Show(true);
    progress.SetStatusText("x", true);
    EXPECT_EQ(ProgressBar::HostState().statusText.ToUtf8(), "x  0%");
    ProgressReporter::DestroyInstance();
}

// The silent run's percentages are whole numbers rounded as "%.0f" rounds them, halves to the
// even neighbour (12.5 gives 12, 37.5 gives 38), for every step of ranges of many lengths.
TEST(ProgressReporter, HiddenBarRoundsPercentagesAsPrintfDoes) {
    ProgressReporter& progress = FreshReporter();
    progress.SetCaption("C");
    progress.SetStatusText("s", true);
    for (int range : {1, 3, 7, 8, 16, 40, 99, 101, 333, 1000}) {
        Host::ClearLog();
        progress.SetMinimum(0, true);
        progress.SetMaximum(range, true);
        // Each of the two resets writes the line without a percentage.
        std::vector<std::string> expected{"C:s", "C:s"};
        // One step past the end covers the cap: with range 8, step 9 gives 112.5 and is written as
        // 100.
        for (int value = 1; value <= range + 1; ++value) {
            progress.Step();
            // Exact halves survive the conversion to float, so step 5 of 1000 stays 0.5 and prints
            // as 0, while step 15 gives 1.5 and prints as 2.
            float x = static_cast<float>(value * 100.0 / static_cast<double>(static_cast<float>(range)));
            if (x > 100.0f) x = 100.0f;
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, " %.0f %%", static_cast<double>(x));
            expected.push_back(std::string("C:s") + suffix);
        }
        EXPECT_EQ(LogLines(), expected) << range;
    }
}
