// A plug-in library the host loads must allocate nothing while the library itself loads (its
// static objects): an allocation failing there could only end the host. What it allocates in its
// load entry point may fail, once or from then on: the load then fails (or succeeds) and the host
// goes on. Each run is a child process loading the library given on the command line. The program
// is apart from the other tests because it replaces the global allocation functions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/halvex/halvex_host.h"

// The sanitizers' runtime prints a stack on request. A build without it (Release) has no such
// function: the weak name stays null there and no stack is printed.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

std::string gLibrary;

// Allocations counted since the load began; the one numbered gFailAt fails (and, persistent,
// every later one).
long gCount = 0;
long gFailAt = 0;
bool gCounting = false;
bool gPersistent = false;
// Set (TREVANE_SHOW_LOAD_ALLOCATIONS in the environment) for a closer look: where each counted
// allocation is made.
bool gShowAllocations = false;

void* Allocate(std::size_t size) {
    if (gCounting) {
        ++gCount;
        if (gShowAllocations && __sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
        if (gFailAt > 0 && (gCount == gFailAt || (gPersistent && gCount > gFailAt))) return nullptr;
    }
    return std::malloc(size ? size : 1);
}

// Out of line: the compiler would otherwise pair operator new with free and warn.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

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

namespace plugin_load_allocation_test {

// Exit codes of a child: the host lived through the load, the load ended before the N-th
// allocation, or the library could not be opened at all.
constexpr int kLived = 0;
constexpr int kNotReached = 3;
constexpr int kNotOpened = 4;
// A measuring child exits with the count of allocations inside dlopen, at most this.
constexpr int kMostCounted = 200;

void* gOpened = nullptr;

void* Lookup(const std::string& name) { return gOpened ? dlsym(gOpened, name.c_str()) : nullptr; }

// In the child: the library opened and its load entry point called by the host, with the N-th
// allocation failing. With measure, the exit code is the count of allocations inside dlopen.
[[noreturn]] void LoadInChild(long failAt, bool persistent, bool measure) {
    Halvex::Host::Reset();
    gCount = 0;
    gFailAt = failAt;
    gPersistent = persistent;
    gCounting = true;
    gOpened = dlopen(gLibrary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const long inOpen = gCount;
    if (measure) {
        gCounting = false;
        std::_Exit(gOpened ? static_cast<int>(std::min<long>(inOpen, kMostCounted)) : kNotOpened);
    }
    if (!gOpened) {
        gCounting = false;
        std::_Exit(kNotOpened);
    }
    try {
        Halvex::Host::LoadPlugin(&Lookup);
    } catch (const std::bad_alloc&) {
        // The stand-in host itself ran short around the call: not the plug-in's doing.
    }
    const bool reached = gCount >= failAt;
    gCounting = false;
    std::_Exit(reached ? kLived : kNotReached);
}

int Child(long failAt, bool persistent, bool measure) {
    const pid_t child = fork();
    if (child == 0) LoadInChild(failAt, persistent, measure);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PluginLoadAllocation, TheLibraryAllocatesNothingWhileItLoads) {
    ASSERT_FALSE(gLibrary.empty()) << "usage: plugin_load_allocation_tests LIBRARY";
    EXPECT_EQ(Child(0, false, true), 0) << "allocations inside dlopen of " << gLibrary;
}

// Past this many runs per mode, N goes in steps.
constexpr long kMostRuns = 40;

TEST(PluginLoadAllocation, EveryFailedAllocationOfTheLoadLeavesTheHostRunning) {
    ASSERT_FALSE(gLibrary.empty());
    // The whole load's count, from a child that fails nothing and reports nothing but reach.
    long total = 1;
    while (total < (1L << 20) && Child(total, false, false) == kLived) total *= 2;
    ASSERT_GT(total, 1) << "the load made no allocation: the hook is not in place";
    const long step = std::max(1L, total / kMostRuns);
    for (const bool persistent : {false, true}) {
        std::vector<long> killed;
        for (long n = 1;; n += step) {
            const int outcome = Child(n, persistent, false);
            if (outcome == kNotReached) break;
            if (outcome != kLived) killed.push_back(n);
        }
        EXPECT_TRUE(killed.empty()) << (persistent ? "persistent" : "single") << " failure ended the host at "
                                    << killed.size() << " points, first N " << killed.front() << " (exit "
                                    << Child(killed.front(), persistent, false) << ")";
    }
}

}  // namespace plugin_load_allocation_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) gLibrary = argv[1];
    gShowAllocations = std::getenv("TREVANE_SHOW_LOAD_ALLOCATIONS") != nullptr;
    return RUN_ALL_TESTS();
}
