// Every allocation the plug-in makes on Maya's call may fail: the call must then fail (or do
// less), never throw into Maya. Each run fails the N-th allocation after the plug-in is loaded,
// once or from then on, in a child process whose exit tells whether Maya would have survived. The
// program is apart from the other tests because it replaces the global allocation functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/maya/maya_host.h"
#include "platform/maya/maya_math.h"
#include "platform/maya/maya_plugin.h"

namespace {

// 0: no failure armed; otherwise the allocations left before the failing one.
long gCountdown = 0;
bool gPersistent = false;
bool gFailing = false;

void* Allocate(std::size_t size) {
    if (gFailing) return nullptr;
    if (gCountdown > 0 && --gCountdown == 0) {
        gFailing = gPersistent;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

// Out of line: the compiler would otherwise pair operator new with free and warn.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

void* ZentrelEntry(const std::string& name) {
    if (name == "initializePlugin") return reinterpret_cast<void*>(&initializePlugin);
    if (name == "uninitializePlugin") return reinterpret_cast<void*>(&uninitializePlugin);
    return nullptr;
}

// What Maya does with the plug-in in a session: load it, make a mixer, set and compute it, run
// the import command, unload. The host's own calls may fail for want of memory as well; what
// matters is that nothing the plug-in throws reaches them.
void Session() {
    const auto hostStep = [](auto&& step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            // The stand-in host itself ran short: not the plug-in's doing.
        }
    };
    hostStep([] { MayaHost::LoadPlugin("ZentrelImporter", ZentrelEntry); });
    hostStep([] {
        MayaHost::Node node = MayaHost::Node::Create("zentrelShapeMixer");
        if (!node.isValid()) return;
        node.set("scaling", {1, 1, 1});
        node.set("density", {1, 1, 0});
        node.set("shapeIndex", {4});
        MMatrix control;
        control(3, 0) = 0.25;
        node.setMatrix("inTransform", control);
        node.get("output");
        node.set("shapeIndex", {2});
        node.get("output");
    });
    hostStep([] { MayaHost::RunCommand("zentrelImport", {"/rigs/face.zrig"}); });
    hostStep([] { MayaHost::AddLoadedPlugin("dotHalvexSceneConverter"); });
    hostStep([] { MayaHost::RunCommand("zentrelImport", {"/rigs/face.zrig"}); });
    hostStep([] { MayaHost::UnloadPlugin("ZentrelImporter"); });
}

// Exit codes of a run: 0 the failure struck and Maya lived, 3 the session ended before the N-th
// allocation (every point has been tried).
constexpr int kNotReached = 3;

int RunFailingAt(long allocation, bool persistent) {
    const pid_t child = fork();
    if (child == 0) {
        MayaHost::Reset();
        gPersistent = persistent;
        gCountdown = allocation;
        Session();
        const bool reached = gCountdown == 0;
        gCountdown = 0;
        gFailing = false;
        std::_Exit(reached ? 0 : kNotReached);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

TEST(ZentrelAllocationFailure, EveryFailedAllocationLeavesMayaRunning) {
    for (const bool persistent : {false, true}) {
        std::vector<long> killed;
        long allocation = 1;
        for (; allocation < 100000; ++allocation) {
            const int outcome = RunFailingAt(allocation, persistent);
            if (outcome == kNotReached) break;
            if (outcome != 0) killed.push_back(allocation);
        }
        EXPECT_LT(allocation, 100000) << "the session never ended";
        EXPECT_GT(allocation, 20) << "the session made hardly any allocation: the hook is not in place";
        EXPECT_TRUE(killed.empty()) << (persistent ? "persistent" : "single") << " failure killed Maya at "
                                    << killed.size() << " of " << allocation - 1 << " points, first at "
                                    << killed.front();
    }
}
