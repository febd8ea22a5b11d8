// A scene as a reader builds it: n nodes in a tree (four children to a node), each with a small
// mesh (a cube: 8 control points, 6 quads). Its build and its teardown are timed next to a plain
// struct graph of the same shape and data (the floor) at 10^4 and 10^5 nodes, both in every
// iteration; the counters give each one's times, the ratios to the floor and the growth per 10x.
// A second benchmark weighs the scene: the heap it holds per node beyond what the meshes' own
// arrays hold (counted by the SDK's allocation hooks, operator new included), and the peak
// resident memory of building it in a fresh process, next to the floor's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/kpiece_storage.h"
#include "bench_sizes.h"
#include "core/support/kmemory.h"
#include "hooked_operator_new.h"
#include "live_heap.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

const bool gSetUp = [] {
    KMemorySetHooks(LiveHeapHooks());
    // Freed memory stays in the process: the times compare the work of the scene and of the
    // floor, not how often the system hands out fresh pages.
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

const int kSmall = BenchScaled(10000);
const int kLarge = BenchScaled(100000);
constexpr int kFanOut = 4;

const double kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

int ParentOf(int i) {
    return i == 0 ? -1 : (i - 1) / kFanOut;
}

// ---- the scene SDK ----

KVizMesh* MakeCube(KVizSdkManager& manager) {
    KVizMesh* mesh = manager.CreateKVizMesh("");
    mesh->InitControlPoints(8);
    KVizVec4* points = mesh->GetControlPoints();
    for (int p = 0; p < 8; ++p) points[p] = KVizVec4(kCorners[p][0], kCorners[p][1], kCorners[p][2]);
    mesh->ReservePolygons(6, 24);
    for (const auto& quad : kQuads) {
        mesh->BeginPolygon();
        for (int corner : quad) mesh->AddPolygon(corner);
    }
    return mesh;
}

KVizScene* BuildScene(KVizSdkManager& manager, int count) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = scene->GetRootNode();
    std::vector<KVizNode*> nodes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        KVizNode* node = manager.CreateKVizNode("node");
        node->SetNodeAttribute(MakeCube(manager));
        const int parent = ParentOf(i);
        (parent < 0 ? root : nodes[static_cast<std::size_t>(parent)])->AddChild(node);
        nodes[static_cast<std::size_t>(i)] = node;
    }
    return scene;
}

// ---- the floor: the same tree and meshes as plain structs ----

struct PlainPolygon {
    int start;
    int size;
    int group;
};
struct PlainMesh {
    std::string name;
    std::vector<std::array<double, 4>> points;
    std::vector<int> vertices;
    std::vector<PlainPolygon> polygons;
};
struct PlainNode {
    std::string name;
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
    std::unique_ptr<PlainMesh> mesh;
};
struct PlainScene {
    PlainNode root;
    std::vector<std::unique_ptr<PlainNode>> nodes;
};

std::unique_ptr<PlainMesh> PlainCube() {
    auto mesh = std::make_unique<PlainMesh>();
    mesh->points.reserve(8);
    for (const auto& corner : kCorners) mesh->points.push_back({corner[0], corner[1], corner[2], 1});
    mesh->vertices.reserve(24);
    mesh->polygons.reserve(6);
    for (const auto& quad : kQuads) {
        mesh->polygons.push_back({static_cast<int>(mesh->vertices.size()), 4, -1});
        for (int corner : quad) mesh->vertices.push_back(corner);
    }
    return mesh;
}

std::unique_ptr<PlainScene> BuildPlain(int count) {
    auto scene = std::make_unique<PlainScene>();
    scene->root.name = "RootNode";
    scene->nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto node = std::make_unique<PlainNode>();
        node->name = "node";
        node->mesh = PlainCube();
        const int parent = ParentOf(i);
        node->parent = parent < 0 ? &scene->root : scene->nodes[std::size_t(parent)].get();
        node->parent->children.push_back(node.get());
        scene->nodes.push_back(std::move(node));
    }
    return scene;
}

// Both sides hold the same tree and the same meshes: the number of nodes at each depth and the
// sum of every control point's coordinates and polygon vertex.
std::vector<double> Shape(const KVizScene& scene) {
    std::vector<double> shape{0};
    std::vector<std::pair<const KVizNode*, std::size_t>> stack{{scene.GetRootNode(), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (shape.size() <= depth + 1) shape.resize(depth + 2, 0);
        shape[depth + 1] += 1;
        if (const KVizMesh* mesh = node->GetMesh()) {
            for (int p = 0; p < mesh->GetControlPointsCount(); ++p) {
                const KVizVec4& point = mesh->GetControlPoints()[p];
                shape[0] += point[0] + point[1] + point[2];
            }
            for (int v = 0; v < mesh->GetPolygonVertexCount(); ++v) {
                shape[0] += mesh->GetPolygonVertices()[v];
            }
        }
        for (int c = 0; c < node->GetChildCount(); ++c) stack.push_back({node->GetChild(c), depth + 1});
    }
    return shape;
}

std::vector<double> Shape(const PlainScene& scene) {
    std::vector<double> shape{0};
    std::vector<std::pair<const PlainNode*, std::size_t>> stack{{&scene.root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (shape.size() <= depth + 1) shape.resize(depth + 2, 0);
        shape[depth + 1] += 1;
        if (node->mesh) {
            for (const auto& point : node->mesh->points) shape[0] += point[0] + point[1] + point[2];
            for (int vertex : node->mesh->vertices) shape[0] += vertex;
        }
        for (const PlainNode* child : node->children) stack.push_back({child, depth + 1});
    }
    return shape;
}

bool SameShape(int count) {
    KVizSdkManager manager;
    const KVizScene* scene = BuildScene(manager, count);
    return Shape(*scene) == Shape(*BuildPlain(count));
}

// ---- timing ----

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

enum Phase : int { kBuild = 0, kTeardown = 1 };

double TimeScene(Phase phase, int count) {
    const auto start = Clock::now();
    auto* manager = new KVizSdkManager;
    benchmark::DoNotOptimize(BuildScene(*manager, count));
    const auto built = Clock::now();
    delete manager;
    const auto gone = Clock::now();
    return phase == kBuild ? Seconds(start, built) : Seconds(built, gone);
}

double TimePlain(Phase phase, int count) {
    const auto start = Clock::now();
    auto scene = BuildPlain(count);
    benchmark::DoNotOptimize(scene.get());
    const auto built = Clock::now();
    scene.reset();
    const auto gone = Clock::now();
    return phase == kBuild ? Seconds(start, built) : Seconds(built, gone);
}

void BM_MeshSceneVsGraph(benchmark::State& state) {
    const auto phase = static_cast<Phase>(state.range(0));
    KVizSdkManager keepServicesUp;
    if (!SameShape(1000)) {
        state.SkipWithError("the floor's graph is not the scene's");
        return;
    }
    TimeScene(phase, kLarge);  // the heap grown once to the largest size
    const int sizes[2] = {kSmall, kLarge};
    double mine[2] = {0, 0};
    double plain[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            mine[k] = TimeScene(phase, sizes[k]);
            plain[k] = TimePlain(phase, sizes[k]);
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters["scene_ms_1e4"] = mine[0] * 1e3;
    state.counters["scene_ms_1e5"] = mine[1] * 1e3;
    state.counters["graph_ms_1e4"] = plain[0] * 1e3;
    state.counters["graph_ms_1e5"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["graph_per_10x"] = plain[1] / plain[0];
    state.counters["x_graph_1e4"] = mine[0] / plain[0];
    state.counters["x_graph_1e5"] = mine[1] / plain[1];
}

// ---- weight ----

// The heap the floor's meshes hold in their arrays, per node: what any scene must hold.
double MeshArrayBytes() {
    const LiveHeap before = LiveHeapNow();
    auto mesh = PlainCube();
    const LiveHeap after = LiveHeapNow();
    // The mesh record itself is not an array.
    return static_cast<double>(after.bytes - before.bytes) -
           static_cast<double>(malloc_usable_size(mesh.get()));
}

// The same for the scene's meshes: what filling an empty mesh with the cube adds.
double SceneMeshArrayBytes() {
    KVizSdkManager manager;
    KVizMesh* empty = manager.CreateKVizMesh("");
    const LiveHeap before = LiveHeapNow();
    empty->Destroy();
    const LiveHeap emptyGone = LiveHeapNow();
    KVizMesh* cube = MakeCube(manager);
    const LiveHeap after = LiveHeapNow();
    cube->Destroy();
    // A cube's heap less an empty mesh's.
    return static_cast<double>((after.bytes - emptyGone.bytes) - (before.bytes - emptyGone.bytes));
}

long StatusKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long value = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) value = std::atol(line + length);
    }
    std::fclose(status);
    return value;
}

// The peak resident memory of building one scene (kind "scene") or plain graph ("graph") of the
// count, beyond what the process held before, in bytes: measured in a fresh run of this program,
// which registers only the benchmark that does it; -1 when that run fails.
double PeakInFreshProcess(const char* kind, int count) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    char result[] = "/tmp/trevane_peak_XXXXXX";
    const int fd = mkstemp(result);
    if (fd < 0) return -1;
    close(fd);
    const std::string command = std::string("TREVANE_PEAK_CHILD=") + kind + ":" +
                                std::to_string(count) + " TREVANE_PEAK_FILE=" + result + " '" +
                                self + "' --benchmark_filter=BM_PeakChild >/dev/null 2>&1";
    double peak = -1;
    if (std::system(command.c_str()) == 0) {
        if (FILE* in = std::fopen(result, "r")) {
            if (std::fscanf(in, "%lf", &peak) != 1) peak = -1;
            std::fclose(in);
        }
    }
    std::remove(result);
    return peak;
}

void BM_PeakChild(benchmark::State& state) {
    const char* what = std::getenv("TREVANE_PEAK_CHILD");
    const char* file = std::getenv("TREVANE_PEAK_FILE");
    const bool scene = std::strncmp(what, "scene:", 6) == 0;
    const int count = std::atoi(std::strchr(what, ':') + 1);
    KVizSdkManager keepServicesUp;
    for (auto _ : state) {
        // Chunks the key and piece pool keeps for later count in the resident size before the
        // build and would be taken again by it: they go back first.
        KPieceStorage::ReleaseIdle();
        const long before = StatusKb("VmRSS:");
        // Torn down only once the peak is written, so that a leak checker sees nothing left.
        std::unique_ptr<KVizSdkManager> manager;
        std::unique_ptr<PlainScene> plain;
        if (scene) {
            manager = std::make_unique<KVizSdkManager>();
            benchmark::DoNotOptimize(BuildScene(*manager, count));
        } else {
            plain = BuildPlain(count);
            benchmark::DoNotOptimize(plain.get());
        }
        if (FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%f\n", static_cast<double>(StatusKb("VmHWM:") - before) * 1024.0);
            std::fclose(out);
        }
    }
}

// Registered only in the fresh run that measures a peak.
const bool gPeakChild = [] {
    if (std::getenv("TREVANE_PEAK_CHILD") && std::getenv("TREVANE_PEAK_FILE")) {
        benchmark::RegisterBenchmark("BM_PeakChild", BM_PeakChild)->Iterations(1);
    }
    return true;
}();

void BM_MeshSceneWeight(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KVizSdkManager keepServicesUp;
    double heap = 0;
    double plainHeap = 0;
    double peak = 0;
    double plainPeak = 0;
    for (auto _ : state) {
        LiveHeap before = LiveHeapNow();
        auto* manager = new KVizSdkManager;
        benchmark::DoNotOptimize(BuildScene(*manager, count));
        heap = static_cast<double>(LiveHeapNow().bytes - before.bytes) / count;
        delete manager;
        before = LiveHeapNow();
        auto plain = BuildPlain(count);
        plainHeap = static_cast<double>(LiveHeapNow().bytes - before.bytes) / count;
        plain.reset();
        peak = PeakInFreshProcess("scene", count) / count;
        plainPeak = PeakInFreshProcess("graph", count) / count;
    }
    if (peak < 0 || plainPeak < 0)
        return state.SkipWithError("a fresh run measuring a peak failed");
    // The arrays as the floor holds them, and as the scene's meshes hold them (whole blocks).
    const double arrays = MeshArrayBytes();
    const double sceneArrays = SceneMeshArrayBytes();
    state.counters["graph_array_bytes"] = arrays;
    state.counters["mesh_array_bytes"] = sceneArrays;
    state.counters["heap_per_node"] = heap;
    state.counters["heap_above_arrays"] = heap - sceneArrays;
    state.counters["graph_heap_per_node"] = plainHeap;
    state.counters["peak_per_node"] = peak;
    state.counters["peak_above_arrays"] = peak - sceneArrays;
    state.counters["graph_peak_per_node"] = plainPeak;
}

}  // namespace

BENCHMARK(BM_MeshSceneWeight)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSceneVsGraph)
    ->Arg(kBuild)
    ->Arg(kTeardown)
    ->ArgName("phase")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
