// The runner under a real shortage of memory: every allocation from the N-th on fails, for N
// spread over a whole run (its command line, the scene it builds, the plug-in's load, a script
// line, the scene dump and the plug-in's unload). Each run is a child process; it must end with
// the undisturbed run's output and status, or with status 1 and "not enough memory" (or another
// reason the run printed), never by a signal. The program is apart from the other tests because
// it replaces the global allocation functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"

namespace {

std::atomic<long long> gCount{0};
std::atomic<long long> gFailFrom{0};  // 0: nothing fails

void* Allocate(std::size_t size) {
    const long long from = gFailFrom.load(std::memory_order_relaxed);
    if (from > 0 && ++gCount >= from) return nullptr;
    if (from == 0) ++gCount;
    return std::malloc(size ? size : 1);
}

// Through a pointer the compiler cannot follow: it would take the replaced operator delete's
// free() for a mismatch with operator new.
void (*volatile gFree)(void*) = std::free;
void Release(void* block) { gFree(block); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace runner_shortage_test {

struct Ending {
    bool exited = false;
    int status = -1;
    std::string output;
    long long allocations = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the runner in a child whose allocations fail from the N-th on (0: none fail).
Ending RunChild(const std::vector<std::string>& arguments, long long failFrom, const std::string& work) {
    const std::string output = work + "/output.txt", count = work + "/count.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* out = std::freopen(output.c_str(), "w", stdout);
        if (!out || dup2(fileno(stdout), 2) < 0) _exit(99);
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        gCount = 0;
        gFailFrom = failFrom;
        const int status = HostRunnerMain(static_cast<int>(argv.size() - 1), argv.data());
        const long long made = gCount.load();
        std::fflush(nullptr);
        if (std::FILE* counted = std::fopen(count.c_str(), "w")) {
            std::fprintf(counted, "%lld\n", made);
            std::fclose(counted);
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Ending ending;
    ending.exited = WIFEXITED(status);
    ending.status = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    ending.output = ReadFile(output);
    ending.allocations = std::atoll(ReadFile(count).c_str());
    std::remove(count.c_str());
    return ending;
}

TEST(RunnerShortage, EveryRunEndsWithItsResultOrNotEnoughMemory) {
    const std::string work = (std::filesystem::temp_directory_path() / ("runner_shortage_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(work);
    const std::vector<std::string> arguments = {"halvex_host_runner", TREVANE_SHORTAGE_PLUGIN, "--scene", TREVANE_SHORTAGE_SCENE,
                                                "@dump " + work + "/dump.txt", "--dump-scene", work + "/end.txt"};
    const Ending whole = RunChild(arguments, 0, work);
    ASSERT_TRUE(whole.exited);
    ASSERT_EQ(whole.status, 0) << whole.output;
    ASSERT_GT(whole.allocations, 100);
    // From the first allocation on, then points spread over the run.
    std::vector<long long> points = {1, 2, 3, 5, 8};
    for (int i = 1; i <= 40; ++i) points.push_back(whole.allocations * i / 41);
    for (long long point : points) {
        SCOPED_TRACE("allocations fail from number " + std::to_string(point));
        const Ending ending = RunChild(arguments, point, work);
        ASSERT_TRUE(ending.exited) << "ended by signal " << ending.status << "\n" << ending.output;
        if (ending.status == 0) {
            EXPECT_EQ(ending.output, whole.output);
            continue;
        }
        EXPECT_EQ(ending.status, 1) << ending.output;
        EXPECT_NE(ending.output.find("not enough memory"), std::string::npos) << ending.output;
    }
    std::filesystem::remove_all(work);
}

}  // namespace runner_shortage_test
