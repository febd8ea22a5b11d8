#pragma once
// The VIZ writer benchmarks, one for each writer: a scene of n nodes, each with a mesh of 8 quads
// (normals, no UVs) and three channels of 100 keys in one take, is written as a binary file by the
// writer; the floor writes the very same fields and values straight through KViz, replayed from
// the records of the writer's own file (so it costs the container's work and nothing of the scene
// walk). The floor's main section is checked once to hold the same records as the writer's.
// Argument 0: 10^3 nodes; argument 1: 10^4 nodes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "viz_replay_floor.h"
#include "bench_sizes.h"

namespace viz_write_bench {

inline const int kNodes[] = {BenchScaled(1000), BenchScaled(10000)};
constexpr int kKeys = 100;

// One scene per size, made once: making it is not what is measured.
struct Fixture {
    std::unique_ptr<KVizSdkManager> manager = std::make_unique<KVizSdkManager>();
    KVizScene* scene = nullptr;
    viz6_test::Record records;  // the main section of the measured writer's file
};

inline Fixture& FixtureOf(int size) {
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

// The file of that stem and size in the folder.
inline std::string PathOf(const std::string& folder, const char* stem, int size) {
    return folder + "/" + stem + std::to_string(size) + ".viz";
}

template <class Writer>
void RunWriter(benchmark::State& state, const std::string& folder, const char* stem) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string path = PathOf(folder, stem, size);
    // A scene's first write makes what its later writes reuse, and the larger size runs only
    // once: without this untimed write, one size would time repeated writes and the other a
    // first one, and their ratio would not be the writer's growth.
    if (!WriteScene<Writer>(fixture, path)) return state.SkipWithError("write failed");
    for (auto _ : state) {
        if (!WriteScene<Writer>(fixture, path)) state.SkipWithError("write failed");
    }
    state.counters["nodes"] = kNodes[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// The floor of Writer: its records are taken from the file the writer wrote as the source; the
// floor writes them as floorStem, with that version in the header when there is one.
template <class Writer>
void RunFloor(benchmark::State& state, const std::string& folder, const char* sourceStem,
              const char* floorStem, int version = 0) {
    const int size = static_cast<int>(state.range(0));
    Fixture& fixture = FixtureOf(size);
    const std::string written = PathOf(folder, sourceStem, size);
    if (fixture.records.mChildren.empty()) {
        if (!WriteScene<Writer>(fixture, written) ||
            !viz6_test::MainSection(written, fixture.records)) {
            state.SkipWithError("the writer's file cannot be read back");
            return;
        }
    }
    const std::string path = PathOf(folder, floorStem, size);
    viz_bench::WriteFloor(fixture.records, path, version);  // untimed, as the writer's first
    for (auto _ : state) viz_bench::WriteFloor(fixture.records, path, version);
    viz6_test::Record check;
    if (!viz6_test::MainSection(path, check) || !viz_bench::SameRecords(fixture.records, check)) {
        state.SkipWithError("the floor wrote other records than the writer");
    }
    state.counters["nodes"] = kNodes[size];
}

}  // namespace viz_write_bench
