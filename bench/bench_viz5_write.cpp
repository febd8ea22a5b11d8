// The VIZ 5 writer against the container floor, timed in the same run, with the VIZ 6 writer on
// the same scenes beside them: a scene of n nodes, each with a mesh of 8 quads (normals, no UVs)
// and three channels of 100 keys in one take, is written as a binary file by KVizWriterViz; the
// floor writes the very same fields and values straight through KViz, replayed from the records
// of the writer's own file (so it costs the container's work and nothing of the scene walk). The
// floor's main section is checked once to hold the same records as the writer's. Argument 0:
// 10^3 nodes; argument 1: 10^4 nodes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "viz_replay_floor.h"
#include "scratch_folder.h"

namespace {

const int kNodes[] = {1000, 10000};
constexpr int kKeys = 100;

std::string Folder() {
    static const ScratchFolder scratch("viz5");
    return scratch.Folder();
}

// One scene per size, made once: making it is not what is measured.
struct Fixture {
    std::unique_ptr<KVizSdkManager> manager = std::make_unique<KVizSdkManager>();
    KVizScene* scene = nullptr;
    viz6_test::Record records;  // the main section of the VIZ 5 writer's file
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

template <class Writer>
bool WriteScene(Fixture& fixture, const std::string& path) {
    Writer writer(fixture.manager.get(), nullptr);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(fixture.scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

void BM_Viz5Write(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string path = Folder() + "/writer5_" + std::to_string(size) + ".viz";
    for (auto _ : state) {
        if (!WriteScene<KVizWriterViz>(fixture, path)) state.SkipWithError("write failed");
    }
    state.counters["nodes"] = kNodes[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz5WriteFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string written = Folder() + "/source5_" + std::to_string(size) + ".viz";
    if (fixture.records.mChildren.empty()) {
        if (!WriteScene<KVizWriterViz>(fixture, written) ||
            !viz6_test::MainSection(written, fixture.records)) {
            state.SkipWithError("the writer's file cannot be read back");
            return;
        }
    }
    const std::string path = Folder() + "/floor5_" + std::to_string(size) + ".viz";
    for (auto _ : state) viz_bench::WriteFloor(fixture.records, path, 5800);
    viz6_test::Record check;
    if (!viz6_test::MainSection(path, check) || !viz_bench::SameRecords(fixture.records, check)) {
        state.SkipWithError("the floor wrote other records than the writer");
    }
    state.counters["nodes"] = kNodes[size];
}

// The VIZ 6 writer on the same scenes, for the comparison of the two writers in one run.
void BM_Viz6WriteSameScene(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string path = Folder() + "/writer6_" + std::to_string(size) + ".viz";
    for (auto _ : state) {
        if (!WriteScene<KVizWriterViz6>(fixture, path)) state.SkipWithError("write failed");
    }
    state.counters["nodes"] = kNodes[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

BENCHMARK(BM_Viz5Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteSameScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
