// What writing and reading a VIZ 6 file costs in memory, next to the scene's own size (the floor
// any scene must hold). Every allocation of the program goes through the SDK's allocation hooks
// (operator new included, replaced here); counting hooks keep the live bytes (as the C library
// sizes the blocks) and their peak since a mark.
// Scenes: n sibling nodes under the root (argument 0: 10^3, 1: 10^4), bare or each with a small
// mesh and a take of 10 keys. Figures, per node:
// - scene: the heap the built scene holds;
// - write_peak: the most the write held at once beyond the scene, write_kept: what it left behind
//   (also as the C library's own count of bytes in use, mallinfo2);
// - read_scene: the heap of the scene a read makes, read_peak: the most the read held at once;
// - file: the file's bytes, and read_peak_to_goal: the read's peak over twice the scene plus the
//   file (at most 1 meets the goal);
// - write_us, read_us: the microseconds of the write and of the read (allocations counted).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/support/kmemory.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "hooked_operator_new.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"
#include "bench_sizes.h"

namespace viz_memory_bench {

long long gLive = 0;
long long gPeak = 0;

void Count(void* block, long long sign) {
    gLive += sign * static_cast<long long>(malloc_usable_size(block));
    gPeak = std::max(gPeak, gLive);
}
void* Allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block) Count(block, 1);
    return block;
}
void* ZeroAllocate(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block) Count(block, 1);
    return block;
}
void Free(void* block) {
    if (!block) return;
    Count(block, -1);
    std::free(block);
}
void* Reallocate(void* block, std::size_t size) {
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size);
    if (moved) {
        gLive += static_cast<long long>(malloc_usable_size(moved)) - before;
        gPeak = std::max(gPeak, gLive);
    }
    return moved;
}

const bool gHooked = [] {
    KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Free});
    return true;
}();

// The live bytes now; the peak starts again from them.
long long Mark() {
    gPeak = gLive;
    return gLive;
}

const int kNodes[] = {BenchScaled(1000), BenchScaled(10000)};

const std::string& Folder() {
    static const ScratchFolder scratch("vizmem");
    return scratch.Folder();
}

KVizScene* BareScene(KVizSdkManager& manager, int nodes) {
    KVizScene* scene = manager.CreateKVizScene();
    for (int i = 0; i < nodes; ++i) {
        const std::string name = "node" + std::to_string(i);
        scene->GetRootNode()->AddChild(manager.CreateKVizNode(name.c_str()));
    }
    return scene;
}

void Weigh(benchmark::State& state, bool meshes) {
    const int nodes = kNodes[state.range(0)];
    const double n = nodes;
    const std::string path = Folder() + (meshes ? "/meshes" : "/bare") +
                             std::to_string(state.range(0)) + ".viz";
    KVizSdkManager keepServicesUp;
    double scene = 0, writePeak = 0, writeKept = 0, arenaKept = 0, readScene = 0, readPeak = 0;
    double writeMicros = 0, readMicros = 0;
    using Clock = std::chrono::steady_clock;
    auto microsPerNode = [n](Clock::time_point start) {
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
    };
    for (auto _ : state) {
        {
            auto manager = std::make_unique<KVizSdkManager>();
            const long long empty = Mark();
            KVizScene* built = meshes ? viz6_test::NodesScene(*manager, nodes, 10)
                                      : BareScene(*manager, nodes);
            const long long before = Mark();
            const std::size_t arenaBefore = mallinfo2().uordblks;
            const Clock::time_point writeStart = Clock::now();
            if (!viz_read_bench::WriteWith<KVizWriterViz6>(*manager, built, path)) {
                return state.SkipWithError("write failed");
            }
            writeMicros = microsPerNode(writeStart);
            scene = static_cast<double>(before - empty) / n;
            writePeak = static_cast<double>(gPeak - before) / n;
            writeKept = static_cast<double>(gLive - before) / n;
            arenaKept = (static_cast<double>(mallinfo2().uordblks) -
                         static_cast<double>(arenaBefore)) / n;
        }
        auto manager = std::make_unique<KVizSdkManager>();
        KVizScene* read = manager->CreateKVizScene();
        const long long before = Mark();
        const Clock::time_point readStart = Clock::now();
        if (!viz_read_bench::ReadWith<KVizReaderViz6>(*manager, read, path)) {
            return state.SkipWithError("read failed");
        }
        readMicros = microsPerNode(readStart);
        if (read->GetRootNode()->GetChildCount() != nodes) {
            return state.SkipWithError("the read scene lacks nodes");
        }
        readScene = static_cast<double>(gLive - before) / n;
        readPeak = static_cast<double>(gPeak - before) / n;
    }
    const double file = static_cast<double>(std::filesystem::file_size(path)) / n;
    state.counters["nodes"] = nodes;
    state.counters["scene_B"] = scene;
    state.counters["write_peak_B"] = writePeak;
    state.counters["write_kept_B"] = writeKept;
    state.counters["write_kept_arena_B"] = arenaKept;
    state.counters["read_scene_B"] = readScene;
    state.counters["read_peak_B"] = readPeak;
    state.counters["file_B"] = file;
    state.counters["write_peak_x_scene"] = writePeak / scene;
    state.counters["read_scene_x_scene"] = readScene / scene;
    state.counters["read_peak_to_goal"] = readPeak / (2 * readScene + file);
    state.counters["write_us"] = writeMicros;
    state.counters["read_us"] = readMicros;
}

void BM_VizMemoryBare(benchmark::State& state) {
    Weigh(state, false);
}

void BM_VizMemoryMeshes(benchmark::State& state) {
    Weigh(state, true);
}

}  // namespace viz_memory_bench

BENCHMARK(viz_memory_bench::BM_VizMemoryBare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(viz_memory_bench::BM_VizMemoryMeshes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
