// The VIZ 6 writer against the container floor, timed in the same run: a scene of n nodes, each
// with a mesh of 8 quads (normals, no UVs) and three channels of 100 keys in one take, is written
// as a binary file by KVizWriterViz6; the floor writes the very same fields and values straight
// through KViz, replayed from the records of the writer's own file (so it costs the container's
// work and nothing of the scene walk). The floor's main section is checked once to hold the same
// records as the writer's. Argument 0: 10^3 nodes; argument 1: 10^4 nodes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "viz_replay_floor.h"
#include "io/kviz_stream_options.h"
#include "scratch_folder.h"

namespace {

const int kNodes[] = {1000, 10000};
constexpr int kKeys = 100;

std::string Folder() {
    static const ScratchFolder scratch("viz6");
    return scratch.Folder();
}

// One scene per size, made once: making it is not what is measured.
struct Fixture {
    std::unique_ptr<KVizSdkManager> manager = std::make_unique<KVizSdkManager>();
    KVizScene* scene = nullptr;
    viz6_test::Record records;  // the main section of the writer's file
};

Fixture& FixtureOf(int size) {
    static std::unique_ptr<Fixture> fixtures[2];
    std::unique_ptr<Fixture>& fixture = fixtures[size];
    if (!fixture) {
        fixture = std::make_unique<Fixture>();
        fixture->scene = viz6_test::NodesScene(*fixture->manager, kNodes[size], kKeys);
    }
    return *fixture;
}

bool WriteScene(Fixture& fixture, const std::string& path) {
    KVizWriterViz6 writer(fixture.manager.get(), nullptr);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(fixture.scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

void BM_Viz6Write(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string path = Folder() + "/writer" + std::to_string(size) + ".viz";
    for (auto _ : state) {
        if (!WriteScene(fixture, path)) state.SkipWithError("write failed");
    }
    state.counters["nodes"] = kNodes[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6WriteFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string written = Folder() + "/source" + std::to_string(size) + ".viz";
    if (fixture.records.mChildren.empty()) {
        if (!WriteScene(fixture, written) || !viz6_test::MainSection(written, fixture.records)) {
            state.SkipWithError("the writer's file cannot be read back");
            return;
        }
    }
    const std::string path = Folder() + "/floor" + std::to_string(size) + ".viz";
    for (auto _ : state) viz_bench::WriteFloor(fixture.records, path);
    viz6_test::Record check;
    if (!viz6_test::MainSection(path, check) || !viz_bench::SameRecords(fixture.records, check)) {
        state.SkipWithError("the floor wrote other records than the writer");
    }
    state.counters["nodes"] = kNodes[size];
}

BENCHMARK(BM_Viz6Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
