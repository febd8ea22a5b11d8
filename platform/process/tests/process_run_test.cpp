#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process_run.h"

namespace process_run_test {

namespace fs = std::filesystem;

ProcessResult RunProgram(const std::string& program, std::vector<std::string> arguments,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    ProcessRun run;
    run.program = program;
    run.arguments = std::move(arguments);
    run.timeout = timeout;
    return PlatformRunProcess(run);
}

// No child of this test process is left unreaped.
bool NoChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "process-run-XXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!mPath.empty()) fs::remove_all(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

// Words that a shell would split, quote, expand or run reach the program exactly as given.
TEST(ProcessRun, ArgumentsReachTheProgramUntouched) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string marker = scratch.Path() + "/ran";
    const std::vector<std::string> words = {
        "two words", "\"quoted\"", "it's", "a;b", "$(touch " + marker + ")", "`touch " + marker + "`",
        "../..", "caf\xc3\xa9 \xe6\x9c\xa8", "*", "", "-n", "> " + marker, "back\\slash"};
    std::vector<std::string> arguments = {"[%s]\\n"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const ProcessResult result = RunProgram("/usr/bin/printf", arguments);
    ASSERT_TRUE(result.Succeeded()) << result.Describe();
    std::string expected;
    for (const std::string& word : words) expected += "[" + word + "]\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessRun, OutcomesOfPrograms) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        ProcessResult::Outcome outcome;
        int code;
    } const cases[] = {
        {"/usr/bin/false", {}, ProcessResult::Outcome::kExited, 1},
        {"/usr/bin/cat", {}, ProcessResult::Outcome::kExited, 0},  // its input is empty, not ours
        {"/nonexistent/imgconv", {}, ProcessResult::Outcome::kNotStarted, ENOENT},
        // Found on the search path, but only absolute paths are run.
        {"printf", {"x"}, ProcessResult::Outcome::kNotStarted, EINVAL},
        {"./printf", {"x"}, ProcessResult::Outcome::kNotStarted, EINVAL},
        {"", {}, ProcessResult::Outcome::kNotStarted, EINVAL},
        {"/usr/bin", {}, ProcessResult::Outcome::kNotStarted, EACCES},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunProgram(c.program, c.arguments);
        EXPECT_EQ(result.outcome, c.outcome) << c.program << ": " << result.Describe();
        EXPECT_EQ(result.code, c.code) << c.program;
        EXPECT_FALSE(result.Describe().empty());
    }
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessRun, ErrorOutputIsCaptured) {
    const ProcessResult result = RunProgram("/usr/bin/ls", {"/nonexistent-folder-of-process-test"});
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::kExited);
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.output.find("nonexistent-folder-of-process-test"), std::string::npos);
}

TEST(ProcessRun, HangingChildIsKilledAndReaped) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = RunProgram("/usr/bin/sleep", {"30"}, std::chrono::milliseconds(200));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::kTimedOut);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(NoChildLeft());
}

// Whether the process has ended (gone, or a zombie waiting for its new parent to reap it).
bool ProcessEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The time limit ends what the child started too: a process the child left running in the
// background is stopped with it.
TEST(ProcessRun, TimeLimitEndsTheChildsOwnChildren) {
    const ProcessResult result =
        RunProgram("/bin/sh", {"-c", "/usr/bin/sleep 30 & echo $!; wait"}, std::chrono::milliseconds(1000));
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::kTimedOut);
    std::istringstream words(result.output);
    std::string grandchild;
    ASSERT_TRUE(words >> grandchild) << result.output;
    bool ended = false;
    for (int look = 0; look < 250 && !ended; ++look) {
        ended = ProcessEnded(grandchild);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << "process " << grandchild << " outlived the time limit";
    if (!ended) kill(std::stoi(grandchild), SIGKILL);
    EXPECT_TRUE(NoChildLeft());
}

// A host that ignores SIGCHLD (its children reaped for it) still learns how the child ended, and
// keeps its own setting; a limit of "forever" waits for the child.
TEST(ProcessRun, OutcomeIsKnownWhateverTheHostDoesWithChildSignals) {
    struct sigaction ignore {}, before{}, after{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    const ProcessResult success = RunProgram("/usr/bin/true", {});
    const ProcessResult failure = RunProgram("/usr/bin/false", {});
    sigaction(SIGCHLD, nullptr, &after);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_TRUE(success.Succeeded()) << success.Describe();
    EXPECT_EQ(failure.Describe(), "exit status 1");
    EXPECT_EQ(after.sa_handler, SIG_IGN);

    const ProcessResult forever = RunProgram("/usr/bin/true", {}, std::chrono::milliseconds::max());
    EXPECT_TRUE(forever.Succeeded()) << forever.Describe();
    EXPECT_TRUE(NoChildLeft());
}

// A child that writes without end neither blocks the parent nor fills its memory.
TEST(ProcessRun, EndlessOutputIsBounded) {
    ProcessRun run;
    run.program = "/usr/bin/head";
    run.arguments = {"-c", "300000", "/dev/zero"};
    run.maxOutput = 1000;
    ProcessResult result = PlatformRunProcess(run);
    EXPECT_TRUE(result.Succeeded()) << result.Describe();
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.output.size(), 1000u);

    run.program = "/usr/bin/cat";
    run.arguments = {"/dev/zero"};
    run.timeout = std::chrono::milliseconds(300);
    result = PlatformRunProcess(run);
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::kTimedOut);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessRun, OutputGoesToTheDescriptorGiven) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string path = scratch.Path() + "/report";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ProcessRun run;
    run.program = "/usr/bin/printf";
    run.arguments = {"line one\\nline two\\n"};
    run.outputDescriptor = fd;
    const ProcessResult result = PlatformRunProcess(run);
    close(fd);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_TRUE(result.output.empty());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "line one\nline two\n");
}

// The child sees none of the parent's descriptors but its three standard ones.
TEST(ProcessRun, ChildInheritsNoOtherDescriptor) {
    // Deliberately without close-on-exec, and far from the descriptors the child opens itself.
    const int opened = open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int fd = fcntl(opened, F_DUPFD, 100);
    close(opened);
    ASSERT_GE(fd, 100);
    const ProcessResult result = RunProgram("/usr/bin/ls", {"/proc/self/fd"});
    close(fd);
    ASSERT_TRUE(result.Succeeded());
    std::istringstream lines(result.output);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    // ls itself opens one descriptor to list the folder.
    EXPECT_LE(names.size(), 4u) << result.output;
    for (const std::string& name : names) EXPECT_NE(name, std::to_string(fd)) << result.output;
}

}  // namespace process_run_test
