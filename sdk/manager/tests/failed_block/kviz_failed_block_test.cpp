// One failed allocation at each point of a VIZ read or write of a scene the caller owns, in a
// child process: a read fails for memory or gives the whole file (no node missing, none hung
// elsewhere); a write, however it ends, leaves the caller's scene with the names it had. The
// program is apart from the other tests because it replaces the global allocation functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"

namespace {

// Allocations counted since the work began (operator new and the SDK's hooks); the one numbered
// gFailAt fails (0: none does).
long gCount = 0;
long gFailAt = 0;
bool gCounting = false;

bool FailsNow() { return gCounting && ++gCount == gFailAt; }

void* Allocate(std::size_t size) { return FailsNow() ? nullptr : std::malloc(size ? size : 1); }
void* ZeroAllocate(std::size_t count, std::size_t size) {
    return FailsNow() ? nullptr : std::calloc(count ? count : 1, size ? size : 1);
}
void* Reallocate(void* block, std::size_t size) { return FailsNow() ? nullptr : std::realloc(block, size ? size : 1); }
// Out of line: the compiler would otherwise pair operator new's blocks with free.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

const KMemoryHooks gPreviousHooks = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});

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
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace failed_block_test {

namespace fs = std::filesystem;

// How a child's run ended: the sound ones first; the sweep ends at the first N never reached.
enum Outcome {
    eSound = 0,
    eNotReached = 2,
    eSuccessDiffers = 10,
    eVagueFailure = 11,
    eRenamed = 12,
    eEscaped = 13,
};

// At most this many runs per file: past it, N goes in steps (TREVANE_SWEEP_STEP overrides).
constexpr long kMostRuns = 30;

// Twins, a child below one of them, a node named with the duplicate mark, unnamed nulls and a long
// name: nine nodes.
KVizScene* TwinsScene(KVizSdkManager& manager) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = scene->GetRootNode();
    auto add = [&manager](KVizNode* parent, const char* name, bool mesh) {
        KVizNode* node = manager.CreateKVizNode(name);
        if (mesh) {
            KVizMesh* made = KVizMesh::Create(&manager, "");
            made->InitControlPoints(3);
            for (int i = 0; i < 3; ++i) made->GetControlPoints()[i] = KVizVec4(i, i * i, 1.0);
            made->BeginPolygon();
            for (int i = 0; i < 3; ++i) made->AddPolygon(i);
            node->SetNodeAttribute(made);
        } else {
            node->SetNodeAttribute(KVizNull::Create(&manager, ""));
        }
        parent->AddChild(node);
        return node;
    };
    KVizNode* twin = add(root, "twin", false);
    add(twin, "child", true);
    add(root, "twin", false);
    add(root, "twin_ncl1_1", false);
    add(root, "", false);
    add(root, "", false);
    add(root, "fifteen_bytes__", true);
    KVizNode* grid = add(root, "grid", true);
    add(grid, "leaf", false);
    return scene;
}

// Every node with the name of its parent, and every object's name: what a read must give whole
// and what a write must leave.
std::multiset<std::string> Hierarchy(KVizScene* scene) {
    std::multiset<std::string> out;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        if (node == scene->GetRootNode()) continue;
        KVizNode* parent = node->GetParent();
        out.insert(std::string(node->GetName()) + " <- " + (parent ? parent->GetName() : "(none)"));
    }
    return out;
}

std::multiset<std::string> ObjectNames(KVizScene* scene) {
    std::multiset<std::string> out;
    for (int i = 0; i < scene->GetSrcObjectCount(); ++i)
        if (KVizObject* object = scene->GetSrcObject(KClassId(), i)) out.insert(object->GetName());
    return out;
}

bool ReadFile(KVizSdkManager& manager, const std::string& path, KVizScene* scene, std::string& error) {
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    if (!importer) {
        error = "no importer: not enough memory";
        return false;
    }
    const bool read = importer->Initialize(path.c_str()) && importer->Import(scene);
    error = importer->GetLastErrorString();
    importer->Destroy();
    return read;
}

bool WriteFile(KVizSdkManager& manager, const std::string& path, int writer, KVizScene* scene) {
    KVizExporter* exporter = KVizExporter::Create(&manager, "");
    if (!exporter) return false;
    const bool written = exporter->Initialize(path.c_str()) && exporter->SetFileFormat(writer) && exporter->Export(scene);
    exporter->Destroy();
    return written;
}

// A fresh manager and its empty scene, which a read goes into.
struct Destination {
    std::optional<KVizSdkManager> manager;
    KVizScene* scene = nullptr;
    void Make() {
        manager.emplace();
        scene = manager->CreateKVizScene();
    }
};

// The read with the N-th allocation failed, in this (child) process, into `into`, which it tears
// down at the end.
Outcome ReadOnce(Destination& into, const std::string& path,
                 const std::multiset<std::string>& whole, long failAt) {
    KVizSdkManager& manager = *into.manager;
    KVizScene* scene = into.scene;
    // Torn down however the run ends, as a manager of the run's own would be.
    struct TearDown {
        Destination& into;
        ~TearDown() { into.manager.reset(); }
    } tearDown{into};
    std::string error;
    bool read = false;
    gCount = 0;
    gFailAt = failAt;
    gCounting = true;
    try {
        read = ReadFile(manager, path, scene, error);
    } catch (const std::bad_alloc&) {
        // Thrown to the caller: a failure for memory all the same.
        error = "not enough memory";
    } catch (...) {
        gCounting = false;
        return eEscaped;
    }
    gCounting = false;
    if (gCount < failAt) return eNotReached;
    if (read) return Hierarchy(scene) == whole ? eSound : eSuccessDiffers;
    return error.find("memory") != std::string::npos ? eSound : eVagueFailure;
}

// The sweep of a read: the first run reads into a destination of its own; every child reads into
// its copy of one made here after that run, so that no child spends its time making a manager and
// a scene (most of a child's processor time) before the read whose allocations it counts. Every
// run reads through the one call, so that its allocations' call stacks are those the first run
// recorded.
template <typename Sweeper>
std::string SweepReads(const std::string& path, const std::multiset<std::string>& whole,
                       Sweeper sweep) {
    Destination made;
    return sweep(
        [&](long n) {
            Destination own;
            if (n == 0) own.Make();
            return ReadOnce(n == 0 ? own : made, path, whole, n);
        },
        [&] { made.Make(); });
}

// The write with the N-th allocation failed: the scene keeps its names however it ends.
Outcome WriteOnce(const std::string& path, int writer, long failAt) {
    KVizSdkManager manager;
    KVizScene* scene = TwinsScene(manager);
    const std::multiset<std::string> names = ObjectNames(scene);
    gCount = 0;
    gFailAt = failAt;
    gCounting = true;
    try {
        WriteFile(manager, path, writer, scene);
    } catch (const std::bad_alloc&) {
        // Thrown to the caller: the scene must still have its names.
    } catch (...) {
        gCounting = false;
        return eEscaped;
    }
    gCounting = false;
    if (gCount < failAt) return eNotReached;
    return ObjectNames(scene) == names ? eSound : eRenamed;
}

// The run in a child, or here when `here` is set.
template <typename Run>
int InChild(Run run, bool here) {
    const pid_t child = here ? 0 : fork();
    if (child == 0) {
        const int outcome = run();
        if (here) return outcome;
        std::_Exit(outcome);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The unsound outcomes by N, for N from 1 in steps up to `last` (or to the first N never reached).
// The first run (N = 0, nothing fails) is made here, through the same calls as the children's: the
// address sanitizer records the call stack of each allocation once, and a stack recorded before
// the fork is found by every child, where recording it anew would copy pages of the sanitizer's
// table into each child (most of a sweep's processor time). This process has made the work once
// already, so nothing made once per process is left for the children to make.
// `prepare` runs here after the first run, before any child.
template <typename RunAt, typename Prepare>
std::string SweepSteps(long step, long last, RunAt runAt, Prepare prepare) {
    std::map<int, std::vector<long>> faults;
    for (long n = 0; n <= last; n = n == 0 ? 1 : n + step) {
        const int outcome = InChild([&] { return static_cast<int>(runAt(n)); }, n == 0);
        if (n == 0) {
            prepare();
            continue;
        }
        if (outcome == eNotReached) break;
        if (outcome != eSound) faults[outcome].push_back(n);
    }
    std::string report;
    for (const auto& [outcome, ns] : faults) {
        report += "outcome " + std::to_string(outcome) + " at " + std::to_string(ns.size()) + " points, first N:";
        for (std::size_t i = 0; i < ns.size() && i < 8; ++i) report += " " + std::to_string(ns[i]);
        report += "\n";
    }
    return report;
}

// Every N (or every k-th) of a work of `total` allocations.
template <typename RunAt, typename Prepare>
std::string Sweep(long total, RunAt runAt, Prepare prepare) {
    // TREVANE_SWEEP_STEP sets the step (1: every N), for a closer look than the suite affords.
    const char* chosen = std::getenv("TREVANE_SWEEP_STEP");
    const long step = chosen && std::atol(chosen) > 0 ? std::atol(chosen) : std::max(1L, total / kMostRuns);
    return SweepSteps(step, std::numeric_limits<long>::max(), runAt, prepare);
}

class FailedBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_failed_block_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }
    std::string mFolder;
};

// Writer entries of the registry: VIZ 6 binary and ASCII, VIZ 5 binary and ASCII.
const struct {
    int writer;
    const char* name;
} kVizWriters[] = {{0, "six.viz"}, {1, "six_ascii.viz"}, {3, "five.viz"}, {4, "five_ascii.viz"}};

// A file of the twins scene, read whole while its allocations are counted: the hierarchy a sound
// read gives, and the allocations of the whole read and of its opening alone (choosing the reader
// by the file's version, the read's options).
struct CountedFile {
    std::multiset<std::string> whole;
    long read = 0;
    long opening = 0;
};

void WriteAndCount(const std::string& path, int writer, CountedFile& counted) {
    KVizSdkManager manager;
    ASSERT_TRUE(WriteFile(manager, path, writer, TwinsScene(manager)));
    KVizScene* scene = manager.CreateKVizScene();
    std::string error;
    gCount = 0;
    gCounting = true;
    const bool read = ReadFile(manager, path, scene, error);
    gCounting = false;
    counted.read = gCount;
    ASSERT_TRUE(read) << error;
    counted.whole = Hierarchy(scene);
    // The nine nodes, and the camera switcher the VIZ 6 reader adds.
    ASSERT_GE(counted.whole.size(), 9u);
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    gCount = 0;
    gCounting = true;
    const bool opened = importer->Initialize(path.c_str()) && importer->GetTakeCount() >= 0;
    gCounting = false;
    counted.opening = gCount;
    importer->Destroy();
    ASSERT_TRUE(opened);
}

TEST_F(FailedBlockTest, VizReadsFailForMemoryOrAreWhole) {
    for (const auto& file : kVizWriters) {
        SCOPED_TRACE(file.name);
        const std::string path = mFolder + "/" + file.name;
        CountedFile counted;
        ASSERT_NO_FATAL_FAILURE(WriteAndCount(path, file.writer, counted));
        const std::string report = SweepReads(path, counted.whole, [&](auto runAt, auto prepare) {
            return Sweep(counted.read, runAt, prepare);
        });
        EXPECT_TRUE(report.empty()) << counted.read << " allocations\n" << report;
    }
}

// The opening of a read fails for memory at every point, not as a damaged file or without a
// reason: the sweep above steps over most of it. One test per file form, so that each runs in a
// process of its own and none runs long on a slow machine.
class VizOpenings : public FailedBlockTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(VizOpenings, FailForMemoryAtEveryPoint) {
    const auto& file = kVizWriters[GetParam()];
    const std::string path = mFolder + "/" + file.name;
    CountedFile counted;
    ASSERT_NO_FATAL_FAILURE(WriteAndCount(path, file.writer, counted));
    const std::string report = SweepReads(path, counted.whole, [&](auto runAt, auto prepare) {
        return SweepSteps(1, counted.opening, runAt, prepare);
    });
    EXPECT_TRUE(report.empty()) << counted.opening << " allocations in the opening\n" << report;
}

// Named by the file: six_viz, six_ascii_viz, five_viz, five_ascii_viz.
INSTANTIATE_TEST_SUITE_P(Files, VizOpenings,
                         ::testing::Range(std::size_t{0}, std::size(kVizWriters)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = kVizWriters[info.param].name;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

TEST_F(FailedBlockTest, VizWritesLeaveTheCallersNamesHoweverTheyEnd) {
    for (const auto& file : kVizWriters) {
        SCOPED_TRACE(file.name);
        const std::string path = mFolder + "/" + file.name;
        long total = 0;
        {
            KVizSdkManager manager;
            KVizScene* scene = TwinsScene(manager);
            gCount = 0;
            gCounting = true;
            const bool written = WriteFile(manager, path, file.writer, scene);
            gCounting = false;
            total = gCount;
            ASSERT_TRUE(written);
        }
        const std::string report = Sweep(
            total, [&](long n) { return WriteOnce(path, file.writer, n); }, [] {});
        EXPECT_TRUE(report.empty()) << total << " allocations\n" << report;
    }
}

}  // namespace failed_block_test
