// The VIZ 6 reader on a deep hierarchy against the same nodes side by side, timed in the same run:
// a chain (each node the child of the one before, connected in the order the writer lists them)
// must cost about what the same number of children of the root costs, whatever its depth.
// Files: n bare nodes (argument 0: 5 * 10^3, 1: 5 * 10^4) written once as binary VIZ 6 files,
// once as a chain and once as siblings (the floor). Each read fills a fresh scene and is checked
// to give the n nodes in their shape; the time and the heap the read scene holds are printed per
// node.
// The same for VIZ 5 files (written by the VIZ 5 writer, read by the VIZ 5 reader), whose models
// nest their children: 2 * 10^3 and 2 * 10^4 nodes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ctime>
#include <string>

#include "animation/kfcurve_block_pool_internal.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_node.h"
#include "bench_sizes.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"

namespace {

// A read costs 150 microseconds or more a node (each node has its ~70 properties) and a write
// more, so 10^6 nodes would not fit the program's two minutes, nor 10^5 on a busy machine.
const int kNodes6[] = {BenchScaled(5000), BenchScaled(50000)};
const int kNodes5[] = {BenchScaled(2000), BenchScaled(20000)};

enum Version { kViz6 = 0, kViz5 = 1 };
const char* const kVersionNames[] = {"viz6", "viz5"};

int NodesOf(Version version, int size) {
    return version == kViz6 ? kNodes6[size] : kNodes5[size];
}

const std::string& Folder() {
    static const ScratchFolder scratch("vizdepth");
    return scratch.Folder();
}

enum Shape { kChain = 0, kSiblings = 1 };
const char* const kShapeNames[] = {"chain", "siblings"};

// The file of each version, shape and size, written once: writing is not what is measured.
const std::string& FileOf(Version version, Shape shape, int size) {
    static std::string paths[2][2][2];
    std::string& path = paths[version][shape][size];
    if (path.empty()) {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        KVizNode* parent = scene->GetRootNode();
        for (int i = 0; i < NodesOf(version, size); ++i) {
            KVizNode* node = manager.CreateKVizNode(("n" + std::to_string(i)).c_str());
            parent->AddChild(node);
            if (shape == kChain) parent = node;
        }
        const std::string made = Folder() + "/" + kVersionNames[version] + kShapeNames[shape] +
                                 std::to_string(size) + ".viz";
        const bool written = version == kViz6
                                 ? viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, made)
                                 : viz_read_bench::WriteWith<KVizWriterViz>(manager, scene, made);
        if (written) path = made;
    }
    return path;
}

struct Made {
    int mNodes = 0;
    int mDepth = 0;
    double mBytes = 0.0;  // the heap the read's scene holds
};

// The bytes the C library's heap hands out now, mapped blocks included, and the chunks the curves'
// pool mapped beside it.
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd + KFCurveBlockPool::MappedBytes());
}

bool ReadShape(Version version, Shape shape, int size, Made* made) {
    const double before = HeapInUse();
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const std::string& path = FileOf(version, shape, size);
    const bool read = version == kViz6 ? viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path)
                                       : viz_read_bench::ReadWith<KVizReaderViz>(manager, scene, path);
    if (!read) return false;
    if (made) {
        made->mBytes = HeapInUse() - before;
        made->mNodes = scene->GetRootNode()->GetChildCount(true);
        const std::string last = "n" + std::to_string(NodesOf(version, size) - 1);
        for (KVizNode* node = scene->FindNodeByName(last.c_str()); node; node = node->GetParent()) {
            ++made->mDepth;
        }
    }
    return true;
}

// The timed read itself is checked: every node read, the chain as deep as it has nodes, the
// siblings one below the root.
void ReadOne(benchmark::State& state, Version version, Shape shape) {
    const int size = static_cast<int>(state.range(0));
    if (FileOf(version, shape, size).empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    Made made;
    double seconds = 0.0;
    for (auto _ : state) {
        made = Made();
        const std::clock_t start = std::clock();
        if (!ReadShape(version, shape, size, &made)) state.SkipWithError("read");
        seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    const int nodes = NodesOf(version, size);
    const int depth = shape == kChain ? nodes + 1 : 2;
    if (made.mNodes != nodes || made.mDepth != depth) {
        state.SkipWithError("the hierarchy read back differs from the one written");
    }
    state.counters["nodes"] = nodes;
    // Process CPU time: the machine may be shared.
    state.counters["cpu_us_per_node"] =
        1e6 * seconds / (static_cast<double>(state.iterations()) * nodes);
    state.counters["bytes_per_node"] = made.mBytes / nodes;
}

void BM_Viz6ReadChain(benchmark::State& state) {
    ReadOne(state, kViz6, kChain);
}

void BM_Viz6ReadSiblingsFloor(benchmark::State& state) {
    ReadOne(state, kViz6, kSiblings);
}

void BM_Viz5ReadChain(benchmark::State& state) {
    ReadOne(state, kViz5, kChain);
}

void BM_Viz5ReadSiblingsFloor(benchmark::State& state) {
    ReadOne(state, kViz5, kSiblings);
}

}  // namespace

// One read per size is long enough to time, and keeps the program within its two minutes.
BENCHMARK(BM_Viz6ReadChain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadSiblingsFloor)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadChain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadSiblingsFloor)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
