// The VIZ 6 reader on a deep hierarchy against the same nodes side by side, timed in the same run:
// a chain (each node the child of the one before, connected in the order the writer lists them)
// must cost about what the same number of children of the root costs, whatever its depth.
// Files: n bare nodes (argument 0: 10^5, 1: 10^6) written once as binary VIZ 6 files, once as a
// chain and once as siblings (the floor). Each read fills a fresh scene; the two reads of each size
// are checked once to give the same n nodes, the chain n deep.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_node.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"

namespace {

const int kNodes[] = {100000, 1000000};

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

// Once per size: both files give every node, the chain as deep as it has nodes.
bool SameNodes(int size) {
    static int checked[2] = {0, 0};
    if (checked[size] == 0) {
        Made chain;
        Made siblings;
        const bool ok = ReadShape(kChain, size, &chain) && ReadShape(kSiblings, size, &siblings) &&
                        chain.mNodes == kNodes[size] && siblings.mNodes == kNodes[size] &&
                        chain.mDepth == kNodes[size] + 1 && siblings.mDepth == 2;
        checked[size] = ok ? 1 : -1;
    }
    return checked[size] == 1;
}

void ReadOne(benchmark::State& state, Shape shape) {
    const int size = static_cast<int>(state.range(0));
    if (!SameNodes(size)) {
        state.SkipWithError("the chain and the siblings read back differently");
        return;
    }
    for (auto _ : state) {
        if (!ReadShape(shape, size, nullptr)) state.SkipWithError("read");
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
BENCHMARK(BM_Viz6ReadChain)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadSiblingsFloor)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
