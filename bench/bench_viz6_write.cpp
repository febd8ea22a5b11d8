// The VIZ 6 writer (KVizWriterViz6) against the container floor, timed in the same run (scenes and
// floor: viz_write_floor.h).
// Animated: scenes of 10^3 and 10^4 animated meshes (viz_animated_scene.h) written by the writer
// against fwrite
// of the very bytes of the writer's first file (read once, untimed), both as process CPU time,
// best of a few runs taken in turn; the counters give both times, the ratio at each size and the
// growth per 10x. The floor's file is checked once to hold those bytes, and the writer's last
// file to be as long.
// Animated, fresh: the same writes and floors, each in a child process of its own that makes the
// scene (untimed) and writes it once, as a program that writes once does: the write is the
// scene's first and every page it needs is new to the process. The child's CPU time (user and
// system, getrusage) around the write or the fwrite is compared, best of a few runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_cpu_seconds.h"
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

void BM_Viz6WriteAnimatedFresh(benchmark::State& state) {
    const int kRuns[2] = {BenchChecksOnly() ? 1 : 5, BenchChecksOnly() ? 1 : 3};
    double mine[2], floor[2];
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string path = viz_write_bench::PathOf(Folder(), "fresh", k);
            const std::string floorPath = viz_write_bench::PathOf(Folder(), "fresh_fwrite", k);
            // Each child makes its own scene, untimed, and writes it once: a program's first and
            // only write, with a heap that has nothing to give back yet.
            std::unique_ptr<viz_write_bench::Fixture> fixture;
            auto make = [&] {
                fixture = std::make_unique<viz_write_bench::Fixture>();
                fixture->scene = viz_animated_bench::AnimatedScene(*fixture->manager,
                                                                   viz_write_bench::kNodes[k]);
                return fixture->scene != nullptr;
            };
            auto write = [&] { return viz_write_bench::WriteScene<KVizWriterViz6>(*fixture, path); };
            std::vector<char> bytes;
            auto read = [&] {
                bytes = Bytes(path);
                return !bytes.empty();
            };
            auto fwrite = [&] { return Fwrite(bytes, floorPath); };
            // The bytes for the floor come from a first child's file.
            if (bench_child::ChildCpuSeconds(make, write) < 0 || !read()) {
                return state.SkipWithError("write failed");
            }
            mine[k] = floor[k] = 1e30;
            for (int run = 0; run < kRuns[k]; ++run) {
                const double writer = bench_child::ChildCpuSeconds(make, write);
                const double floorSeconds = bench_child::ChildCpuSeconds([] { return true; }, fwrite);
                if (writer < 0 || floorSeconds < 0) return state.SkipWithError("a write failed");
                mine[k] = std::min(mine[k], writer);
                floor[k] = std::min(floor[k], floorSeconds);
            }
            // The writer's later files differ from its first only in their creation time.
            if (Bytes(floorPath) != bytes || Bytes(path).size() != bytes.size()) {
                return state.SkipWithError("the floor wrote other bytes than the writer");
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    SetSizeRatioCounters(state, mine, floor, "fresh_1e3", "fresh_1e4");
}

void BM_Viz6WriteAnimated(benchmark::State& state) {
    // Best of five at the smaller size and of three at the larger: within two minutes.
    const int kRuns[2] = {BenchChecksOnly() ? 1 : 5, BenchChecksOnly() ? 1 : 3};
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

// First: the fresh case's children must fork from a process that has not written the scene.
BENCHMARK(BM_Viz6WriteAnimatedFresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteAnimated)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
