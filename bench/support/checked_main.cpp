// The benchmark programs' main: Google Benchmark's, except that a benchmark that failed its check
// (SkipWithError: its floor does not give the same result, the SDK failed, a bound was missed)
// makes the program exit with 1, so that a script or CI sees it. Every failure is printed again
// at the end, after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Google Benchmark 1.7 marks a failed run with error_occurred, later versions with skipped.
template <class Run>
auto RunFailed(const Run& run, int) -> decltype(run.error_occurred, bool()) {
    return run.error_occurred;
}
template <class Run>
auto RunFailed(const Run& run, long) -> decltype(run.skipped, bool()) {
    return static_cast<int>(run.skipped) != 0;
}
template <class Run>
auto RunMessage(const Run& run, int) -> decltype(run.error_message, std::string()) {
    return run.error_message;
}
template <class Run>
auto RunMessage(const Run& run, long) -> decltype(run.skip_message, std::string()) {
    return run.skip_message;
}

class CheckingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (RunFailed(run, 0)) mFailures.emplace_back(run.benchmark_name(), RunMessage(run, 0));
        ConsoleReporter::ReportRuns(runs);
    }
    const std::vector<std::pair<std::string, std::string>>& Failures() const { return mFailures; }

private:
    std::vector<std::pair<std::string, std::string>> mFailures;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CheckingReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [name, message] : reporter.Failures())
        std::fprintf(stderr, "FAILED %s: %s\n", name.c_str(), message.c_str());
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark ran\n");
        return 1;
    }
    return reporter.Failures().empty() ? 0 : 1;
}
