// The VIZ 6 writer (KVizWriterViz6) against the container floor, timed in the same run (scenes and
// floor: viz_write_floor.h).
// Animated: scenes of 10^3 and 10^4 animated meshes (viz_animated_scene.h) written by the writer
// against fwrite
// of the very bytes of the writer's first file (read once, untimed), both as process CPU time,
// best of a few runs taken in turn; the counters give both times, the ratio at each size and the
// growth per 10x. The floor's file is checked once to hold those bytes, and the writer's last
// file to be as long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu_ratio.h"
#include "size_ratio_counters.h"
#include "viz_animated_scene.h"

#include "formats/viz/kviz_writer_viz6.h"
#include "scratch_folder.h"
#include "viz_write_floor.h"

namespace {

std::string Folder() {
    static const ScratchFolder scratch("viz6");
    return scratch.Folder();
}

void BM_Viz6Write(benchmark::State& state) {
    viz_write_bench::RunWriter<KVizWriterViz6>(state, Folder(), "writer");
}

void BM_Viz6WriteFloor(benchmark::State& state) {
    viz_write_bench::RunFloor<KVizWriterViz6>(state, Folder(), "source", "floor");
}

// The bytes of the file at path; empty when it does not read.
std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Fwrite(const std::vector<char>& bytes, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The animated scene of each size, made once: making it is not what is measured.
viz_write_bench::Fixture& AnimatedFixture(int size) {
    static std::unique_ptr<viz_write_bench::Fixture> fixtures[2];
    if (!fixtures[size]) {
        fixtures[size] = std::make_unique<viz_write_bench::Fixture>();
        fixtures[size]->scene = viz_animated_bench::AnimatedScene(*fixtures[size]->manager,
                                                                  viz_write_bench::kNodes[size]);
    }
    return *fixtures[size];
}

void BM_Viz6WriteAnimated(benchmark::State& state) {
    // Best of five at the smaller size and of three at the larger: within two minutes.
    constexpr int kRuns[2] = {5, 3};
    double mine[2], floor[2];
    for (auto _ : state) {
        std::vector<char> bytes[2];
        std::string paths[2], floorPaths[2];
        for (int k = 0; k < 2; ++k) {
            paths[k] = viz_write_bench::PathOf(Folder(), "animated", k);
            floorPaths[k] = viz_write_bench::PathOf(Folder(), "fwrite", k);
            // Untimed: the scene's first write, and the bytes the floor writes again.
            if (!viz_write_bench::WriteScene<KVizWriterViz6>(AnimatedFixture(k), paths[k])) {
                return state.SkipWithError("write failed");
            }
            bytes[k] = Bytes(paths[k]);
        }
        auto write = [&](int k) {
            return viz_write_bench::WriteScene<KVizWriterViz6>(AnimatedFixture(k), paths[k]);
        };
        auto fwrite = [&](int k) { return Fwrite(bytes[k], floorPaths[k]); };
        if (!BestCpuSeconds(kRuns, write, fwrite, mine, floor)) return state.SkipWithError("a write failed");
        for (int k = 0; k < 2; ++k) {
            // The writer's later files differ from its first only in their creation time.
            if (bytes[k].empty() || Bytes(floorPaths[k]) != bytes[k] ||
                Bytes(paths[k]).size() != bytes[k].size()) {
                return state.SkipWithError("the floor wrote other bytes than the writer");
            }
            state.counters[k ? "MB_1e4" : "MB_1e3"] = static_cast<double>(bytes[k].size()) / 1e6;
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    SetSizeRatioCounters(state, mine, floor, "1e3", "1e4");
}

BENCHMARK(BM_Viz6WriteAnimated)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
