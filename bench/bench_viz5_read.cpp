// The reader of older files against its floor, timed in the same run: the container opening the
// same VIZ 5 file and reading every value of every field through its cursors, checked once to
// see the very key values the reader put in the scene. The VIZ 6 reader reading the same scene
// from a VIZ 6 file is timed beside them for comparison.
// Scenes: the VIZ 6 writer benchmark's, n nodes (argument 0: 10^3, 1: 10^4), each with a mesh of
// 8 quads and three channels of 100 keys in one take, written once as a binary VIZ 5 file by the
// VIZ 5 writer and once as a binary VIZ 6 file by the VIZ 6 writer. Each read fills a fresh scene
// with everything it holds, takes included; the two reads are checked once to give the same
// nodes, polygons and keys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"
#include "bench_sizes.h"

namespace {

const int kNodes[] = {BenchScaled(1000), BenchScaled(10000)};
constexpr int kKeys = 100;

const std::string& Folder() {
    static const ScratchFolder scratch("viz5r");
    return scratch.Folder();
}

template <class Writer>
bool WriteScene(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    Writer writer(&manager, nullptr);
    writer.SetFileMode(Writer::eBinary);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

struct Files {
    std::string mFive;
    std::string mSix;
};

// The two files of each size, written once: writing is not what is measured.
const Files& FilesOf(int size) {
    static Files files[2];
    if (files[size].mFive.empty()) {
        KVizSdkManager manager;
        KVizScene* scene = viz6_test::NodesScene(manager, kNodes[size], kKeys);
        const std::string stem = Folder() + "/nodes" + std::to_string(size);
        if (WriteScene<KVizWriterViz>(manager, scene, stem + "_5.viz") &&
            WriteScene<KVizWriterViz6>(manager, scene, stem + "_6.viz")) {
            files[size] = {stem + "_5.viz", stem + "_6.viz"};
        }
    }
    return files[size];
}

// What a read made: nodes, polygons and keys of every take but the default.
struct Made {
    long long mNodes = 0;
    long long mPolygons = 0;
    long long mKeys = 0;
    double mKeySum = 0.0;
    bool operator==(const Made& other) const {
        return mNodes == other.mNodes && mPolygons == other.mPolygons && mKeys == other.mKeys;
    }
};

void CountKeys(const KFCurveNode& node, Made& made) {
    if (const KFCurve* curve = node.GetCurve()) {
        made.mKeys += curve->GetKeyCount();
        for (int k = 0; k < curve->GetKeyCount(); ++k) made.mKeySum += curve->GetKeyValue(k);
    }
    for (int i = 0; i < node.GetCount(); ++i) CountKeys(*node.Get(i), made);
}

template <class Reader>
bool ReadFile(const std::string& path, Made* made) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    Reader reader(&manager, nullptr);
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(true);
    const bool read = options && reader.Read(scene, options);
    if (options) options->Destroy();
    // The hierarchy's nodes: the scene also holds the producer cameras' nodes, which the two
    // generations make differently.
    if (read && made) made->mNodes = scene->GetRootNode()->GetChildCount(true);
    for (int i = 0; read && made && i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        if (KVizMesh* mesh = node->GetMesh()) made->mPolygons += mesh->GetPolygonCount();
        for (int t = 1; t < node->GetTakeNodeCount(); ++t) {
            CountKeys(*node->GetTakeNode(t)->GetKFCurveNode(), *made);
        }
    }
    return read;
}

// Once per size: both readers make the same scene, and the floor sees its keys.
bool SameResult(int size) {
    static int checked[2] = {0, 0};
    if (checked[size] == 0) {
        const Files& files = FilesOf(size);
        Made five;
        Made six;
        double floorKeys = 0.0;
        long long floorCount = 0;
        const bool ok = ReadFile<KVizReaderViz>(files.mFive, &five) &&
                        ReadFile<KVizReaderViz6>(files.mSix, &six) && five == six &&
                        five.mKeys > 0 && five.mNodes == kNodes[size] &&
                        viz_read_bench::ReadFileValuesAndKeys(files.mFive, floorKeys, floorCount) &&
                        floorCount == five.mKeys &&
                        std::abs(floorKeys - five.mKeySum) <= 1e-9 * std::abs(five.mKeySum);
        checked[size] = ok ? 1 : -1;
    }
    return checked[size] == 1;
}

void BM_Viz5Read(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    if (!SameResult(size)) {
        state.SkipWithError("the two readers made different scenes");
        return;
    }
    for (auto _ : state) {
        if (!ReadFile<KVizReaderViz>(FilesOf(size).mFive, nullptr)) state.SkipWithError("read");
    }
    state.counters["nodes"] = kNodes[size];
}

void BM_Viz5ReadFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    if (!SameResult(size)) {
        state.SkipWithError("the floor does not see the keys the reader made");
        return;
    }
    for (auto _ : state) {
        double keys = 0.0;
        long long count = 0;
        if (!viz_read_bench::ReadFileValuesAndKeys(FilesOf(size).mFive, keys, count)) {
            state.SkipWithError("open failed");
        }
        benchmark::DoNotOptimize(keys);
    }
    state.counters["nodes"] = kNodes[size];
}

// For comparison: the VIZ 6 reader making the same scene from the VIZ 6 file.
void BM_Viz6ReadSameScene(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    if (!SameResult(size)) {
        state.SkipWithError("the two readers made different scenes");
        return;
    }
    for (auto _ : state) {
        if (!ReadFile<KVizReaderViz6>(FilesOf(size).mSix, nullptr)) state.SkipWithError("read");
    }
    state.counters["nodes"] = kNodes[size];
}

}  // namespace

BENCHMARK(BM_Viz5Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadSameScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
