// Building and destroying a scene of n nodes with three properties each must cost time linear in n
// whatever the shape of the node tree (one deep chain, one wide fan, random parents) and whatever
// order the destruction visits the objects in. Each benchmark times one phase (build or teardown)
// of one shape at 10^4 and at 10^5 nodes, and the same phase of a plain struct graph of the same
// shape, the floor, in the same iteration (checked once to hold the scene's tree and values); the
// counters give the growth per 10x and the ratio to the floor at each size. A second benchmark
// times the teardown of plain registered objects the same way: the part of any teardown that the
// object layer itself costs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

// Freed memory stays in the process (no trimming at all), and the first run at the largest size
// faults it in: the times compare the work of the scene and of the floor, not how often the
// system hands out fresh pages (what a node weighs is measured by the footprint benchmark).
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

enum Shape : int { kDeep = 0, kWide = 1, kRandom = 2 };
constexpr int kPropertiesPerNode = 3;

// The parent of every node, by index: -1 for the root's children.
std::vector<int> Parents(Shape shape, int count) {
    std::vector<int> parents(static_cast<std::size_t>(count), -1);
    std::mt19937 random(7);
    for (int i = 1; i < count; ++i) {
        int parent = -1;
        if (shape == kDeep) parent = i - 1;
        if (shape == kRandom) parent = static_cast<int>(random() % static_cast<unsigned>(i));
        parents[static_cast<std::size_t>(i)] = parent;
    }
    return parents;
}

// Recursive destruction of a chain goes as deep as the chain: it runs on a stack to match, on
// the calling thread (another thread would free into another heap arena and skew both runs).
// The stack is mapped once and kept, so its pages are faulted in once.
void RunWithLargeStack(Shape shape, const std::function<void()>& work) {
    if (shape != kDeep) {
        work();
        return;
    }
    constexpr std::size_t kStackBytes = std::size_t(1) << 31;
    static void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    static const std::function<void()>* current = nullptr;
    static ucontext_t caller;
    ucontext_t callee;
    getcontext(&callee);
    callee.uc_stack.ss_sp = stack;
    callee.uc_stack.ss_size = kStackBytes;
    callee.uc_link = &caller;
    current = &work;
    makecontext(
        &callee, [] { (*current)(); }, 0);
    swapcontext(&caller, &callee);
}

// ---- the scene SDK ----

// Answers the root the nodes hang under.
KVizNode* BuildScene(KVizSdkManager& manager, const std::vector<int>& parents) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = manager.CreateKVizNode("root");
    scene->ConnectSrcObject(root);
    std::vector<KVizNode*> nodes(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        KVizNode* node = manager.CreateKVizNode("node");
        for (int p = 0; p < kPropertiesPerNode; ++p) {
            const std::string name = "Value" + std::to_string(p);
            KVizProperty::Create(node, name.c_str(), DTNumber, "").SetDouble(p);
        }
        const int parent = parents[i];
        (parent < 0 ? root : nodes[static_cast<std::size_t>(parent)])->ConnectSrcObject(node);
        nodes[i] = node;
    }
    return root;
}

// ---- the floor: a plain struct graph of the same shape ----

struct PlainProperty {
    std::string name;
    double value;
};
struct PlainScene;
struct PlainNode {
    std::string name;
    PlainNode* parent = nullptr;
    PlainScene* scene = nullptr;
    std::vector<PlainNode*> children;
    std::vector<PlainProperty> properties;
};
struct PlainScene {
    std::vector<std::unique_ptr<PlainNode>> nodes;
};

std::unique_ptr<PlainScene> BuildPlain(const std::vector<int>& parents) {
    auto scene = std::make_unique<PlainScene>();
    auto root = std::make_unique<PlainNode>();
    root->name = "root";
    root->scene = scene.get();
    PlainNode* rootNode = root.get();
    scene->nodes.push_back(std::move(root));
    for (std::size_t i = 0; i < parents.size(); ++i) {
        auto node = std::make_unique<PlainNode>();
        node->name = "node";
        for (int p = 0; p < kPropertiesPerNode; ++p) {
            node->properties.push_back({"Value" + std::to_string(p), double(p)});
        }
        const int parent = parents[i];
        node->parent = parent < 0 ? rootNode : scene->nodes[std::size_t(parent) + 1].get();
        node->parent->children.push_back(node.get());
        node->scene = scene.get();
        scene->nodes.push_back(std::move(node));
    }
    return scene;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

enum Phase : int { kBuild = 0, kTeardown = 1 };

// The time of the phase for the scene SDK.
double TimeScene(Phase phase, Shape shape, const std::vector<int>& parents) {
    const auto start = Clock::now();
    auto* manager = new KVizSdkManager;
    BuildScene(*manager, parents);
    const auto built = Clock::now();
    RunWithLargeStack(shape, [manager] { delete manager; });
    const auto gone = Clock::now();
    return phase == kBuild ? Seconds(start, built) : Seconds(built, gone);
}

// The time of the phase for the plain struct graph.
double TimePlain(Phase phase, const std::vector<int>& parents) {
    const auto start = Clock::now();
    auto scene = BuildPlain(parents);
    benchmark::DoNotOptimize(scene.get());
    const auto built = Clock::now();
    scene.reset();
    const auto gone = Clock::now();
    return phase == kBuild ? Seconds(start, built) : Seconds(built, gone);
}

const int kSmall = BenchScaled(10000);
const int kLarge = BenchScaled(100000);

// Both sides hold the same tree: the number of nodes at each depth, then the sum of the values
// of every node's own properties.
std::vector<double> TreeShape(const KVizNode* root) {
    std::vector<double> shape{0};
    std::vector<std::pair<const KVizNode*, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (shape.size() <= depth + 1) shape.resize(depth + 2, 0);
        shape[depth + 1] += 1;
        for (int p = 0; p < kPropertiesPerNode && node != root; ++p) {
            const std::string name = "Value" + std::to_string(p);
            const KVizProperty property = node->FindProperty(name.c_str());
            shape[0] += property.IsValid() ? property.GetDouble() : 1e9;
        }
        for (int c = 0; c < node->GetChildCount(); ++c)
            stack.push_back({node->GetChild(c), depth + 1});
    }
    return shape;
}

std::vector<double> TreeShape(const PlainNode* root) {
    std::vector<double> shape{0};
    std::vector<std::pair<const PlainNode*, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (shape.size() <= depth + 1) shape.resize(depth + 2, 0);
        shape[depth + 1] += 1;
        for (const PlainProperty& property : node->properties) shape[0] += property.value;
        for (const PlainNode* child : node->children) stack.push_back({child, depth + 1});
    }
    return shape;
}

bool SameTree(Shape shape) {
    const std::vector<int> parents = Parents(shape, kSmall);
    auto* manager = new KVizSdkManager;
    const bool same =
        TreeShape(BuildScene(*manager, parents)) == TreeShape(BuildPlain(parents)->nodes[0].get());
    RunWithLargeStack(shape, [manager] { delete manager; });
    return same;
}

// One build and teardown of the largest scene of the shape before anything is timed.
void WarmUp(Shape shape) {
    static bool warm[3] = {false, false, false};
    if (warm[shape]) return;
    warm[shape] = true;
    TimeScene(kBuild, shape, Parents(shape, kLarge));
}

// Times ours and the plain struct graph at both sizes in every iteration, and reports both, the
// growth per 10x and the ratio to the graph at each size.
void CompareWithGraph(benchmark::State& state, const std::string& name, Phase phase, Shape shape,
                      const std::function<double(const std::vector<int>&)>& ours) {
    const std::vector<int> sizes[2] = {Parents(shape, kSmall), Parents(shape, kLarge)};
    double mine[2] = {0, 0};
    double plain[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            mine[k] = ours(sizes[k]);
            plain[k] = TimePlain(phase, sizes[k]);
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters[name + "_ms_1e4"] = mine[0] * 1e3;
    state.counters[name + "_ms_1e5"] = mine[1] * 1e3;
    state.counters["graph_ms_1e4"] = plain[0] * 1e3;
    state.counters["graph_ms_1e5"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["graph_per_10x"] = plain[1] / plain[0];
    state.counters["x_graph_1e4"] = mine[0] / plain[0];
    state.counters["x_graph_1e5"] = mine[1] / plain[1];
}

void BM_SceneVsGraph(benchmark::State& state) {
    const auto phase = static_cast<Phase>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    KVizSdkManager keepServicesUp;
    if (!SameTree(shape)) return state.SkipWithError("the floor's graph is not the scene's");
    WarmUp(shape);
    CompareWithGraph(state, "scene", phase, shape, [phase, shape](const std::vector<int>& parents) {
        return TimeScene(phase, shape, parents);
    });
}

// The object layer's own share of a teardown: n plain scene objects, each with no property and no
// connection (argument 0) or with three properties and a parent object (argument 1), destroyed
// with their manager, next to the wide plain struct graph in the same iteration. No node, take
// or scene is involved: this is what any registered object costs to destroy.
double TimeObjects(bool dressed, int count) {
    auto* manager = new KVizSdkManager;
    KVizObject* parent = manager->CreateObject(KVizObject::ClassId, "parent");
    for (int i = 0; i < count; ++i) {
        KVizObject* object = manager->CreateObject(KVizObject::ClassId, "node");
        if (!dressed) continue;
        for (int p = 0; p < kPropertiesPerNode; ++p) {
            const std::string name = "Value" + std::to_string(p);
            KVizProperty::Create(object, name.c_str(), DTNumber, "").SetDouble(p);
        }
        parent->ConnectSrcObject(object);
    }
    const auto built = Clock::now();
    delete manager;
    return Seconds(built, Clock::now());
}

void BM_ObjectTeardownVsGraph(benchmark::State& state) {
    const bool dressed = state.range(0) != 0;
    KVizSdkManager keepServicesUp;
    TimeObjects(dressed, kLarge);
    CompareWithGraph(state, "objects", kTeardown, kWide,
                     [dressed](const std::vector<int>& parents) {
                         return TimeObjects(dressed, static_cast<int>(parents.size()));
                     });
}

}  // namespace

BENCHMARK(BM_ObjectTeardownVsGraph)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("dressed")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SceneVsGraph)
    ->ArgsProduct({{kBuild, kTeardown}, {kDeep, kWide, kRandom}})
    ->ArgNames({"phase", "shape"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
