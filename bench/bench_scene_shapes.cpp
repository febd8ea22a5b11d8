// Building and destroying a scene of n nodes with three properties each must cost time linear in n
// whatever the shape of the node tree (one deep chain, one wide fan, random parents) and whatever
// order the destruction visits the objects in. Each scene benchmark runs next to a plain struct
// graph of the same shape, the floor it is compared with.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// Freed memory stays in the process, so that both sizes pay page faults alike.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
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

void BuildScene(KVizSdkManager& manager, const std::vector<int>& parents) {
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
}

void BM_SceneBuild(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const std::vector<int> parents = Parents(shape, static_cast<int>(state.range(1)));
    KVizSdkManager keepServicesUp;
    for (auto _ : state) {
        auto* manager = new KVizSdkManager;
        BuildScene(*manager, parents);
        state.PauseTiming();
        RunWithLargeStack(shape, [manager] { delete manager; });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_SceneDestroy(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const std::vector<int> parents = Parents(shape, static_cast<int>(state.range(1)));
    KVizSdkManager keepServicesUp;
    for (auto _ : state) {
        state.PauseTiming();
        auto* manager = new KVizSdkManager;
        BuildScene(*manager, parents);
        state.ResumeTiming();
        RunWithLargeStack(shape, [manager] { delete manager; });
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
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

void BM_PlainBuild(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const std::vector<int> parents = Parents(shape, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto scene = BuildPlain(parents);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_PlainDestroy(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const std::vector<int> parents = Parents(shape, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = BuildPlain(parents);
        state.ResumeTiming();
        scene.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (int shape : {kDeep, kWide, kRandom}) {
        for (int count : {10000, 100000}) bench->Args({shape, count});
    }
    bench->ArgNames({"shape", "nodes"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_PlainBuild)->Apply(Sizes);
BENCHMARK(BM_SceneBuild)->Apply(Sizes);
BENCHMARK(BM_PlainDestroy)->Apply(Sizes);
BENCHMARK(BM_SceneDestroy)->Apply(Sizes);
