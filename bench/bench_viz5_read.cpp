// The reader of older files against the VIZ 6 reader reading the same scene in the same run.
// Scenes: the VIZ 6 writer benchmark's, n nodes (argument 0: 10^3, 1: 10^4), each with a mesh of
// 8 quads and three channels of 100 keys in one take, written once as a binary VIZ 5 file by the
// VIZ 5 writer and once as a binary VIZ 6 file by the VIZ 6 writer. Each read fills a fresh scene
// with everything it holds, takes included; the two reads are checked once to give the same
// nodes, polygons and keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

namespace {

const int kNodes[] = {1000, 10000};
constexpr int kKeys = 100;

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_viz5r_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

const std::string& Folder() {
    static const Scratch scratch;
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
    bool operator==(const Made& other) const {
        return mNodes == other.mNodes && mPolygons == other.mPolygons && mKeys == other.mKeys;
    }
};

void CountKeys(const KFCurveNode& node, long long& keys) {
    if (const KFCurve* curve = node.GetCurve()) keys += curve->GetKeyCount();
    for (int i = 0; i < node.GetCount(); ++i) CountKeys(*node.Get(i), keys);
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
            CountKeys(*node->GetTakeNode(t)->GetKFCurveNode(), made->mKeys);
        }
    }
    return read;
}

// Once per size: both readers make the same scene.
bool SameResult(int size) {
    static int checked[2] = {0, 0};
    if (checked[size] == 0) {
        const Files& files = FilesOf(size);
        Made five;
        Made six;
        const bool ok = ReadFile<KVizReaderViz>(files.mFive, &five) &&
                        ReadFile<KVizReaderViz6>(files.mSix, &six) && five == six &&
                        five.mKeys > 0 && five.mNodes == kNodes[size];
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

// The floor: the VIZ 6 reader making the same scene from the VIZ 6 file.
void BM_Viz5ReadFloorViz6(benchmark::State& state) {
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
BENCHMARK(BM_Viz5ReadFloorViz6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
