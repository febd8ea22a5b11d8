// The VIZ 6 reader against floors timed in the same run.
// Scenes: n nodes, each with a mesh of 8 quads and one take (argument 0: 10^3 nodes, 1: 10^4;
// with TREVANE_BENCH_LARGE set, 10^4 and 10^5), written once as binary files by the VIZ 6 writer.
// The reader fills a fresh scene; the floor opens the same file with the container and reads every
// value of every field through its cursors.
// Takes: n nodes (argument 0: 10^2, 1: 10^3; larger: 10^3 and 10^4), each with three channels of
// 10^3 keys in one take;
// the floor reads every value of the same file through the container, and its total of the key
// values is checked once against the total of the keys of the scene the reader made.
// Meshes: one node with a strip of q quads and a normal per point (argument 0: 10^5, 1: 10^6); the
// floor freads the file and fills std::vector arrays of the points, the normals and the polygon
// index with a plain loop over the bytes of those three fields, checked once against the mesh the
// reader made.
// Animated: n animated meshes (viz_animated_scene.h; 10^3 and 10^4) in process CPU time, the
// floor freading the file and decoding its main section into flat arrays of records and typed
// values (texts left in place in the file's bytes), as a minimal reader of the container would,
// into the buffers of its last run, sized from the record headers' counts; checked once to hold
// the key times the reader made.
// Animated, fresh: the same reads and floors, each in a child process of its own that reads the
// file once, as a program that reads once does: every page the read needs is new to the process
// (the files are written and checked in children too, so this process stays small). The child's
// CPU time (user and system) around the read or the decode is compared, best of a few runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "bench_sizes.h"
#include "child_cpu_seconds.h"
#include "cpu_ratio.h"
#include "scratch_folder.h"
#include "size_ratio_counters.h"
#include "viz_animated_scene.h"
#include "viz_plain_decode.h"
#include "viz_read_floor.h"

namespace {

const int kQuads[] = {BenchScaled(100000), BenchScaled(1000000)};
constexpr int kTakeKeys = 1000;

int Nodes(int size) {
    return BenchSize({1000, 10000}, {10000, 100000}, size);
}

int TakeNodes(int size) {
    return BenchSize({100, 1000}, {1000, 10000}, size);
}

const std::string& Folder() {
    static const ScratchFolder scratch("viz6r");
    return scratch.Folder();
}

// The file of each size, written once: writing is not what is measured.
const std::string& NodesFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = viz6_test::NodesScene(manager, Nodes(size), 1);
        const std::string path = Folder() + "/nodes" + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) paths[size] = path;
    }
    return paths[size];
}

const std::string& TakesFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = viz6_test::NodesScene(manager, TakeNodes(size), kTakeKeys);
        const std::string path = Folder() + "/takes" + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) paths[size] = path;
    }
    return paths[size];
}

const std::string& MeshFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        KVizNode* node = manager.CreateKVizNode("strip");
        node->SetNodeAttribute(viz6_test::QuadStrip(manager, "strip", kQuads[size]));
        scene->GetRootNode()->AddChild(node);
        const std::string path = Folder() + "/mesh" + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) paths[size] = path;
    }
    return paths[size];
}

// The arrays of the strip's mesh the mesh benchmarks compare.
struct MeshArrays {
    std::vector<double> points, normals;
    std::vector<int> indexes;
    bool operator==(const MeshArrays& other) const {
        return points == other.points && normals == other.normals && indexes == other.indexes;
    }
};

// Reads the file into a scene of its own manager; the mesh of node "strip" when asked.
bool ReadFile(const std::string& path, MeshArrays* arrays) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path);
    if (read && arrays) {
        KVizNode* node = scene->GetRootNode()->FindChild("strip");
        KVizMesh* mesh = node ? node->GetMesh() : nullptr;
        if (!mesh) return false;
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            for (int c = 0; c < 3; ++c) arrays->points.push_back(mesh->GetControlPoints()[i][c]);
        }
        const KVizVec4* normals = mesh->GetNormals();
        for (int i = 0; normals && i < mesh->GetNormalsCount(); ++i) {
            for (int c = 0; c < 3; ++c) arrays->normals.push_back(normals[i][c]);
        }
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int start = mesh->GetPolygonVertexIndex(p);
            const int size = mesh->GetPolygonSize(p);
            for (int v = 0; v < size; ++v) {
                const int index = mesh->GetPolygonVertices()[start + v];
                arrays->indexes.push_back(v + 1 == size ? ~index : index);
            }
        }
    }
    return read;
}

void AddKeyValues(const KFCurveNode& node, double& sum, long long& count) {
    if (const KFCurve* curve = node.GetCurve()) {
        for (int k = 0; k < curve->GetKeyCount(); ++k) sum += curve->GetKeyValue(k);
        count += curve->GetKeyCount();
    }
    for (int i = 0; i < node.GetCount(); ++i) AddKeyValues(*node.Get(i), sum, count);
}

// Reads the file into a scene of its own manager; the total and number of the key values of
// every take node but the default ones when asked.
bool ReadTakes(const std::string& path, double* sum, long long* count) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path);
    for (int i = 0; read && sum && i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        for (int t = 1; t < node->GetTakeNodeCount(); ++t) {
            AddKeyValues(*node->GetTakeNode(t)->GetKFCurveNode(), *sum, *count);
        }
    }
    return read;
}

void BM_Viz6ReadTakes(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = TakesFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    // Untimed, as the floor's check is: the larger size runs once, and a first read pays for the
    // heap's fresh pages, which the smaller size's repeated reads do not.
    if (!ReadTakes(path, nullptr, nullptr)) return state.SkipWithError("read failed");
    for (auto _ : state) {
        if (!ReadTakes(path, nullptr, nullptr)) state.SkipWithError("read failed");
    }
    state.counters["nodes"] = TakeNodes(size);
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6ReadTakesFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = TakesFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    {
        double read = 0.0, floor = 0.0;
        long long readCount = 0, floorCount = 0;
        if (!ReadTakes(path, &read, &readCount) ||
            !viz_read_bench::ReadFileValuesAndKeys(path, floor, floorCount) ||
            read != floor || readCount != floorCount ||
            readCount != 3LL * kTakeKeys * TakeNodes(size)) {
            return state.SkipWithError("the floor does not see the keys the reader made");
        }
    }
    for (auto _ : state) {
        double keys = 0.0;
        long long count = 0;
        viz_read_bench::ReadFileValuesAndKeys(path, keys, count);
        benchmark::DoNotOptimize(keys);
    }
    state.counters["nodes"] = TakeNodes(size);
}

void BM_Viz6ReadNodes(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = NodesFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        if (!ReadFile(path, nullptr)) state.SkipWithError("read failed");
    }
    state.counters["nodes"] = Nodes(size);
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6ReadNodesFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = NodesFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        KViz viz;
        if (!viz.OpenFile(path.c_str(), false, true, nullptr)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(viz_read_bench::SumAllValues(viz));
        viz.CloseFile();
    }
    state.counters["nodes"] = Nodes(size);
}

// The values of the first field of that name in the binary file: tagged values right after it.
template <class T>
bool ScanField(const std::vector<char>& bytes, const char* name, char tag, std::vector<T>& out) {
    const std::size_t length = std::strlen(name);
    auto at = std::search(bytes.begin(), bytes.end(), name, name + length);
    if (at == bytes.end()) return false;
    const std::size_t first = static_cast<std::size_t>(at - bytes.begin()) + length;
    // Counted before filled, as the reader sizes its arrays from the record's count.
    std::size_t end = first;
    while (end + 1 + sizeof(T) <= bytes.size() && bytes[end] == tag) end += 1 + sizeof(T);
    out.reserve(out.size() + (end - first) / (1 + sizeof(T)));
    std::size_t position = first;
    while (position < end) {
        T value;
        std::memcpy(&value, &bytes[position + 1], sizeof(T));
        out.push_back(value);
        position += 1 + sizeof(T);
    }
    return true;
}

bool FloorMesh(const std::string& path, MeshArrays& arrays) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<char> bytes(std::filesystem::file_size(path));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return read && ScanField(bytes, "Vertices", 'D', arrays.points) &&
           ScanField(bytes, "PolygonVertexIndex", 'I', arrays.indexes) &&
           ScanField(bytes, "Normals", 'D', arrays.normals);
}

void BM_Viz6ReadMesh(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = MeshFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        if (!ReadFile(path, nullptr)) state.SkipWithError("read failed");
    }
    state.counters["quads"] = kQuads[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6ReadMeshFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = MeshFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    {
        MeshArrays read, floor;
        if (!ReadFile(path, &read) || !FloorMesh(path, floor) || read.normals.empty() ||
            !(read == floor)) {
            return state.SkipWithError("the floor does not fill the reader's arrays");
        }
    }
    for (auto _ : state) {
        MeshArrays arrays;
        FloorMesh(path, arrays);
        benchmark::DoNotOptimize(arrays.points.data());
    }
    state.counters["quads"] = kQuads[size];
}

const std::string& AnimatedFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = viz_animated_bench::AnimatedScene(manager, Nodes(size));
        const std::string path = Folder() + "/animated" + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) paths[size] = path;
    }
    return paths[size];
}

void AddKeyTimes(const KFCurveNode& node, long long& times, long long& count) {
    if (const KFCurve* curve = node.GetCurve()) {
        for (int k = 0; k < curve->GetKeyCount(); ++k) times += curve->GetKeyTime(k).Get();
        count += curve->GetKeyCount();
    }
    for (int i = 0; i < node.GetCount(); ++i) AddKeyTimes(*node.Get(i), times, count);
}

// Whether the floor sees the keys of the scene the reader makes: as many key values as the
// keys hold (time, value, two letters, two slopes, the weight letter and two weights each) and
// the same times.
bool FloorSeesTheKeys(const std::string& path) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    if (!viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path)) return false;
    long long times = 0, keys = 0;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        for (int t = 1; t < node->GetTakeNodeCount(); ++t) {
            AddKeyTimes(*node->GetTakeNode(t)->GetKFCurveNode(), times, keys);
        }
    }
    viz_plain_decode::File file;
    if (!viz_plain_decode::ReadAndDecode(path, file)) return false;
    viz_plain_decode::Totals totals;
    viz_plain_decode::AddKeys(file, totals);
    return keys > 0 && totals.keyValues == 9 * keys && totals.keyTimes == times;
}

// The animated file of each size written by a child, so that this process's heap stays as a
// program's that has read nothing; the floor's check runs in a child too.
std::string AnimatedFileMadeApart(int size) {
    const std::string path = Folder() + "/animated_apart" + std::to_string(size) + ".viz";
    auto write = [&] {
        KVizSdkManager manager;
        KVizScene* scene = viz_animated_bench::AnimatedScene(manager, Nodes(size));
        return viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path) && FloorSeesTheKeys(path);
    };
    return bench_child::ChildCpuSeconds([] { return true; }, write) < 0 ? std::string() : path;
}

void BM_Viz6ReadAnimatedFresh(benchmark::State& state) {
    constexpr int kRuns[2] = {5, 3};
    double mine[2], floor[2];
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string path = AnimatedFileMadeApart(k);
            if (path.empty()) return state.SkipWithError("no file, or the floor does not see its keys");
            auto nothing = [] { return true; };
            auto read = [&] { return ReadFile(path, nullptr); };
            auto decode = [&] {
                viz_plain_decode::File file;
                const bool decoded = viz_plain_decode::ReadAndDecode(path, file);
                benchmark::DoNotOptimize(file.values.data());
                return decoded;
            };
            mine[k] = floor[k] = 1e30;
            for (int run = 0; run < kRuns[k]; ++run) {
                const double reader = bench_child::ChildCpuSeconds(nothing, read);
                const double floorSeconds = bench_child::ChildCpuSeconds(nothing, decode);
                if (reader < 0 || floorSeconds < 0) return state.SkipWithError("a read failed");
                mine[k] = std::min(mine[k], reader);
                floor[k] = std::min(floor[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    SetSizeRatioCounters(state, mine, floor, "fresh_1e3", "fresh_1e4");
}

void BM_Viz6ReadAnimated(benchmark::State& state) {
    // Best of five at the smaller size and of three at the larger: within two minutes.
    constexpr int kRuns[2] = {5, 3};
    double mine[2], floor[2];
    for (auto _ : state) {
        std::string paths[2];
        for (int k = 0; k < 2; ++k) {
            paths[k] = AnimatedFile(k);
            if (paths[k].empty()) return state.SkipWithError("no file");
            if (!FloorSeesTheKeys(paths[k])) {
                return state.SkipWithError("the floor does not see the keys the reader made");
            }
        }
        auto read = [&](int k) { return ReadFile(paths[k], nullptr); };
        // The floor keeps its buffers from one run to the next, as a reader of many files does:
        // a run then costs the decoding, not the pages of arrays made anew (which the reader's
        // heap, its blocks taken again from what the last scene gave back, does not pay either).
        viz_plain_decode::File files[2];
        auto decode = [&](int k) {
            const bool decoded = viz_plain_decode::ReadAndDecode(paths[k], files[k]);
            benchmark::DoNotOptimize(files[k].values.data());
            return decoded;
        };
        if (!BestCpuSeconds(kRuns, read, decode, mine, floor)) return state.SkipWithError("a read failed");
        for (int k = 0; k < 2; ++k) {
            state.counters[k ? "MB_1e4" : "MB_1e3"] =
                static_cast<double>(std::filesystem::file_size(paths[k])) / 1e6;
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    SetSizeRatioCounters(state, mine, floor, "1e3", "1e4");
}

}  // namespace

// First: the fresh case's children must fork from a process that has not read or written a scene.
BENCHMARK(BM_Viz6ReadAnimatedFresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadAnimated)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadNodesFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadTakes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadTakesFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadMeshFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
