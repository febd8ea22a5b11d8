// The VIZ 6 reader on a deep hierarchy against the same nodes side by side, timed in the same run:
// a chain (each node the child of the one before, connected in the order the writer lists them)
// must cost about what the same number of children of the root costs, whatever its depth.
// Files: n bare nodes (argument 0: 5 * 10^3, 1: 5 * 10^4) written once as binary VIZ 6 files,
// once as a chain and once as siblings (the floor). Each read fills a fresh scene and is checked
// to give the n nodes in their shape.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_node.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"

namespace {

// A read costs 150 microseconds or more a node (each node has its ~70 properties) and a write
// more, so 10^6 nodes would not fit the program's two minutes, nor 10^5 on a busy machine.
const int kNodes[] = {5000, 50000};

const std::string& Folder() {
    static const ScratchFolder scratch("vizdepth");
    return scratch.Folder();
}

enum Shape { kChain = 0, kSiblings = 1 };
const char* const kShapeNames[] = {"chain", "siblings"};

// The file of each shape and size, written once: writing is not what is measured.
const std::string& FileOf(Shape shape, int size) {
    static std::string paths[2][2];
    std::string& path = paths[shape][size];
    if (path.empty()) {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        KVizNode* parent = scene->GetRootNode();
        for (int i = 0; i < kNodes[size]; ++i) {
            KVizNode* node = manager.CreateKVizNode(("n" + std::to_string(i)).c_str());
            parent->AddChild(node);
            if (shape == kChain) parent = node;
        }
        const std::string made =
            Folder() + "/" + kShapeNames[shape] + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, made)) path = made;
    }
    return path;
}

struct Made {
    int mNodes = 0;
    int mDepth = 0;
};

bool ReadShape(Shape shape, int size, Made* made) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    if (!viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, FileOf(shape, size))) {
        return false;
    }
    if (made) {
        made->mNodes = scene->GetRootNode()->GetChildCount(true);
        const std::string last = "n" + std::to_string(kNodes[size] - 1);
        for (KVizNode* node = scene->FindNodeByName(last.c_str()); node; node = node->GetParent()) {
            ++made->mDepth;
        }
    }
    return true;
}

// The timed read itself is checked: every node read, the chain as deep as it has nodes, the
// siblings one below the root.
void ReadOne(benchmark::State& state, Shape shape) {
    const int size = static_cast<int>(state.range(0));
    if (FileOf(shape, size).empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    Made made;
    for (auto _ : state) {
        made = Made();
        if (!ReadShape(shape, size, &made)) state.SkipWithError("read");
    }
    const int depth = shape == kChain ? kNodes[size] + 1 : 2;
    if (made.mNodes != kNodes[size] || made.mDepth != depth) {
        state.SkipWithError("the hierarchy read back differs from the one written");
    }
    state.counters["nodes"] = kNodes[size];
}

void BM_Viz6ReadChain(benchmark::State& state) {
    ReadOne(state, kChain);
}

void BM_Viz6ReadSiblingsFloor(benchmark::State& state) {
    ReadOne(state, kSiblings);
}

}  // namespace

// One read per size is long enough to time, and keeps the program within its two minutes.
BENCHMARK(BM_Viz6ReadChain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadSiblingsFloor)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
