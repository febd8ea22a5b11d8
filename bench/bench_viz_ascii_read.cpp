// The VIZ readers on text files against the same readers on the binary files of the same scenes,
// timed in the same run: the text form costs its number parsing over the binary form, and
// nothing that grows with the file's blocks.
// Scenes: the VIZ 6 writer benchmark's, n nodes (argument 0: 10^3, 1: 10^4), each with a mesh of
// 8 quads and three channels of 50 keys in one take, written once by the VIZ 6 writer and once by
// the VIZ 5 writer, each as text and as binary. Each read fills a fresh scene with everything it
// holds, takes included; the text and binary reads of each generation are checked once to give
// the same nodes, polygons and keys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "bench_sizes.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"

namespace {

const int kNodes[] = {BenchScaled(1000), BenchScaled(10000)};
constexpr int kKeys = 50;

const std::string& Folder() {
    static const ScratchFolder scratch("vizascii");
    return scratch.Folder();
}

enum Generation { kSix = 0, kFive = 1 };
const char* const kGenerationNames[] = {"6", "5"};

// The text and binary file of one generation and size.
struct Files {
    std::string mText;
    std::string mBinary;
};

template <class Writer>
bool WriteForm(KVizSdkManager& manager, KVizScene* scene, const std::string& path, int mode) {
    Writer writer(&manager, nullptr);
    writer.SetFileMode(mode);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

// The files of each size, written once: writing is not what is measured.
const Files& FilesOf(Generation generation, int size) {
    static Files files[2][2];
    Files& made = files[generation][size];
    if (made.mText.empty()) {
        KVizSdkManager manager;
        KVizScene* scene = viz6_test::NodesScene(manager, kNodes[size], kKeys);
        const std::string stem = Folder() + "/nodes" + kGenerationNames[generation] + "_" +
                                 std::to_string(size);
        const bool written =
            generation == kSix
                ? WriteForm<KVizWriterViz6>(manager, scene, stem + "_text.viz",
                                            KVizWriterViz6::eAscii) &&
                      WriteForm<KVizWriterViz6>(manager, scene, stem + "_binary.viz",
                                                KVizWriterViz6::eBinary)
                : WriteForm<KVizWriterViz>(manager, scene, stem + "_text.viz",
                                           KVizWriterViz::eAscii) &&
                      WriteForm<KVizWriterViz>(manager, scene, stem + "_binary.viz",
                                               KVizWriterViz::eBinary);
        if (written) made = {stem + "_text.viz", stem + "_binary.viz"};
    }
    return made;
}

// What a read made: nodes, polygons and keys of every take but the default.
struct Made {
    long long mNodes = 0;
    long long mPolygons = 0;
    long long mKeys = 0;
    double mKeySum = 0.0;
};

void CountCurveKeys(const KFCurveNode& node, Made& made) {
    if (const KFCurve* curve = node.GetCurve()) {
        made.mKeys += curve->GetKeyCount();
        for (int k = 0; k < curve->GetKeyCount(); ++k) made.mKeySum += curve->GetKeyValue(k);
    }
    for (int i = 0; i < node.GetCount(); ++i) CountCurveKeys(*node.Get(i), made);
}

bool ReadScene(Generation generation, const std::string& path, Made* made) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = generation == kSix
                          ? viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path)
                          : viz_read_bench::ReadWith<KVizReaderViz>(manager, scene, path);
    if (!read || !made) return read;
    made->mNodes = scene->GetRootNode()->GetChildCount(true);
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        if (KVizMesh* mesh = node->GetMesh()) made->mPolygons += mesh->GetPolygonCount();
        for (int t = 1; t < node->GetTakeNodeCount(); ++t) {
            CountCurveKeys(*node->GetTakeNode(t)->GetKFCurveNode(), *made);
        }
    }
    return true;
}

// Once per generation and size: the text and the binary file give the same scene.
bool SameScene(Generation generation, int size) {
    static int checked[2][2] = {{0, 0}, {0, 0}};
    int& answer = checked[generation][size];
    if (answer == 0) {
        const Files& files = FilesOf(generation, size);
        Made text;
        Made binary;
        const bool ok = !files.mText.empty() && ReadScene(generation, files.mText, &text) &&
                        ReadScene(generation, files.mBinary, &binary) &&
                        text.mNodes == kNodes[size] && text.mNodes == binary.mNodes &&
                        text.mPolygons == binary.mPolygons && text.mKeys > 0 &&
                        text.mKeys == binary.mKeys &&
                        std::abs(text.mKeySum - binary.mKeySum) <=
                            1e-6 * std::abs(binary.mKeySum);
        answer = ok ? 1 : -1;
    }
    return answer == 1;
}

void ReadForm(benchmark::State& state, Generation generation, bool text) {
    const int size = static_cast<int>(state.range(0));
    if (!SameScene(generation, size)) {
        state.SkipWithError("the text and the binary file give different scenes");
        return;
    }
    const Files& files = FilesOf(generation, size);
    for (auto _ : state) {
        if (!ReadScene(generation, text ? files.mText : files.mBinary, nullptr)) {
            state.SkipWithError("read");
        }
    }
    state.counters["nodes"] = kNodes[size];
}

void BM_Viz6ReadText(benchmark::State& state) {
    ReadForm(state, kSix, true);
}
void BM_Viz6ReadBinaryFloor(benchmark::State& state) {
    ReadForm(state, kSix, false);
}
void BM_Viz5ReadText(benchmark::State& state) {
    ReadForm(state, kFive, true);
}
void BM_Viz5ReadBinaryFloor(benchmark::State& state) {
    ReadForm(state, kFive, false);
}

}  // namespace

BENCHMARK(BM_Viz6ReadText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadBinaryFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadBinaryFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
