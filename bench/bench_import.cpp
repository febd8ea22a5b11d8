// Importing a VIZ file into the host must cost time linear in its objects, and stay within a
// small factor of the SDK reading the same file into a scene: host scenes of 10^3 and 10^4 objects
// (nulls inside models) are exported by the plug-in, and each file is imported by the plug-in into
// a new host scene and, in the same run, read by the SDK's importer into an SDK scene (the floor),
// checked once to hold as many nodes as the host gets objects. The counters give both times, the
// growth per 10x and the ratio to the floor at each size (best of several runs). A second
// benchmark weighs the same two: the most heap live at once during the import (from a fresh
// host, the host scene it makes included) against the most during the SDK's read (its scene
// included), at both sizes. A third imports each file twice into one scene: the second import
// against the first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "io/kviz_importer.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "hooked_operator_new.h"
#include "live_heap.h"
#include "size_ratio_counters.h"
#include "bench_sizes.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kSizes[2] = {BenchScaled(1000), BenchScaled(10000)};
const int kRuns = BenchChecksOnly() ? 1 : 3;
constexpr int kObjectsPerModel = 50;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

int HostObjectCount() {
    return static_cast<int>(Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).FindChildren().GetCount());
}

// The file the plug-in exports from a host scene of n objects.
std::string ExportedFile(const std::string& folder, int count) {
    LoadFreshHost();
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::X3DObject model;
    for (int i = 0; i < count; ++i) {
        const Halvex::CString name = Halvex::CString::FromUtf8("object" + std::to_string(i));
        if (i % kObjectsPerModel == 0)
            model = root.AddModel(Halvex::CRefArray(), name);
        else
            model.AddNull(name);
    }
    const std::string path = folder + "/objects" + std::to_string(count) + ".viz";
    ExportConverter(true).Run(path.c_str(), -1);
    return path;
}

// Our work: the file into a new host scene; answers the host's object count.
int Ours(const std::string& path) {
    OptionSets().SetLoadMode(kCreate);
    ImportConverter(true).Run(path.c_str(), -2);
    return HostObjectCount();
}

// The floor: the SDK's importer reads the file into an SDK scene; answers its node count.
int Floor(const std::string& path) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    if (!importer->Initialize(path.c_str()) || !importer->Import(scene)) return -1;
    return scene->GetRootNode()->GetChildCount(true);
}

void BM_ImportVsSdkRead(benchmark::State& state) {
    char pattern[] = "/tmp/trevane_bench_import_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = pattern;
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string path = ExportedFile(folder, kSizes[k]);
            for (int run = 0; run < kRuns; ++run) {
                // Each import starts from an empty host: freeing the previous run's scene is no
                // part of importing this file.
                LoadFreshHost();
                auto start = Clock::now();
                const int objects = Ours(path);
                const double seconds = Seconds(start, Clock::now());
                start = Clock::now();
                const int nodes = Floor(path);
                const double floorSeconds = Seconds(start, Clock::now());
                if (run == 0 && (objects != kSizes[k] || nodes != kSizes[k])) {
                    state.SkipWithError("the import and the floor do not give every object");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    SetSizeRatioCounters(state, mine, plain, "1e3", "1e4");
}

}  // namespace

BENCHMARK(BM_ImportVsSdkRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

// The same file imported twice into one host scene (merging): the second import finds every
// object already there and binds the file's nodes to them; it must cost about what the first
// does, at both sizes.
void BM_ReimportVsFirstImport(benchmark::State& state) {
    char pattern[] = "/tmp/trevane_bench_import_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = pattern;
    double first[2] = {0, 0}, second[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string path = ExportedFile(folder, kSizes[k]);
            LoadFreshHost();
            OptionSets().SetLoadMode(kMerge);
            auto start = Clock::now();
            ImportConverter(true).Run(path.c_str(), -2);
            first[k] = Seconds(start, Clock::now());
            start = Clock::now();
            ImportConverter(true).Run(path.c_str(), -2);
            second[k] = Seconds(start, Clock::now());
            if (HostObjectCount() != kSizes[k]) {
                state.SkipWithError("the second import did not merge into the first one's objects");
                return;
            }
        }
        state.SetIterationTime(second[0] + second[1]);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The first import is the floor of the second.
    SetSizeRatioCounters(state, second, first, "1e3", "1e4");
}

}  // namespace

BENCHMARK(BM_ReimportVsFirstImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

long long gPeakBytes = 0;

void NotePeak() { gPeakBytes = std::max(gPeakBytes, LiveHeapNow().bytes); }
void* PeakAllocate(std::size_t size) {
    void* block = live_heap::Allocate(size);
    NotePeak();
    return block;
}
void* PeakZeroAllocate(std::size_t count, std::size_t size) {
    void* block = live_heap::ZeroAllocate(count, size);
    NotePeak();
    return block;
}
void* PeakReallocate(void* block, std::size_t size) {
    void* moved = live_heap::Reallocate(block, size);
    NotePeak();
    return moved;
}

// The most bytes live at once during the work, above what was live when it started.
template <class Work>
double PeakMegabytes(Work&& work) {
    const long long base = LiveHeapNow().bytes;
    gPeakBytes = base;
    work();
    return static_cast<double>(gPeakBytes - base) / (1 << 20);
}

void BM_ImportMemoryVsSdkRead(benchmark::State& state) {
    char pattern[] = "/tmp/trevane_bench_import_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = pattern;
    const KMemoryHooks previous = KMemorySetHooks({&PeakAllocate, &PeakZeroAllocate, &PeakReallocate, &live_heap::Free});
    double mine[2] = {0, 0}, plain[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string path = ExportedFile(folder, kSizes[k]);
            plain[k] = PeakMegabytes([&] { Floor(path); });
            LoadFreshHost();
            mine[k] = PeakMegabytes([&] { Ours(path); });
        }
        state.SetIterationTime(1.0);
    }
    KMemorySetHooks(previous);
    LoadFreshHost();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.counters["MB_1e3"] = mine[0];
    state.counters["MB_1e4"] = mine[1];
    state.counters["floor_MB_1e3"] = plain[0];
    state.counters["floor_MB_1e4"] = plain[1];
    state.counters["x_floor_1e3"] = mine[0] / plain[0];
    state.counters["x_floor_1e4"] = mine[1] / plain[1];
}

}  // namespace

BENCHMARK(BM_ImportMemoryVsSdkRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
