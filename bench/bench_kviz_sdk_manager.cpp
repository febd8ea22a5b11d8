// A manager that holds a whole scene (nodes under a root, an attribute on each, layer elements)
// must destroy it all in time linear in the number of objects: every import and export run ends
// with that. Each case runs next to its floor, a plain manager holding the same objects made,
// listed and connected the same way (bench/plain_objects.h; the scene with as many parts of its
// own as the SDK's, the layer elements kept aside as the manager keeps them) and destroying them
// all, checked once per run to hold as many objects and connections as the manager's scene.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "plain_objects.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

using PlainObject = plain_objects::Object;

enum Kind { kScene = 1, kScenePart, kNode, kMesh };

// The objects a scene makes for itself (settings, takes and the like).
constexpr int kSceneParts = 18;

// A layer element: no object, kept by the manager until it goes.
struct PlainLayerElement {
    std::string name;
    int mapping = 0;
    int reference = 0;
    std::vector<double> direct;
    std::vector<int> index;
};

struct PlainManager {
    // The objects first, then the layer elements.
    ~PlainManager() { objects.DestroyAll(); }
    PlainLayerElement* CreateLayerElement(const char* name) {
        layerElements.push_back(std::make_unique<PlainLayerElement>());
        layerElements.back()->name = name;
        return layerElements.back().get();
    }
    std::vector<std::unique_ptr<PlainLayerElement>> layerElements;
    plain_objects::Manager objects;
};

struct Counts {
    int objects;
    int rootChildren;
    int attributes;  // nodes holding a mesh
};

Counts FillScene(KVizSdkManager& manager, int nodeCount) {
    const int before = manager.GetObjectCount();
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = manager.CreateKVizNode("root");
    scene->ConnectSrcObject(root);
    int attributes = 0;
    for (int i = 0; i < nodeCount; ++i) {
        KVizNode* node = manager.CreateKVizNode("node");
        root->ConnectSrcObject(node);
        node->ConnectSrcObject(manager.CreateKVizMesh("mesh"));
        manager.CreateLayerElementNormal("normals");
        attributes += node->GetSrcObjectCount() == 1;
    }
    return {manager.GetObjectCount() - before, root->GetSrcObjectCount(), attributes};
}

Counts FillPlainScene(PlainManager& manager, int nodeCount) {
    plain_objects::Manager& objects = manager.objects;
    auto* scene = new PlainObject(objects, "", kScene);
    for (int i = 0; i < kSceneParts; ++i) {
        scene->ConnectSrc(new PlainObject(objects, "", kScenePart));
    }
    auto* root = new PlainObject(objects, "root", kNode);
    scene->ConnectSrc(root);
    int attributes = 0;
    for (int i = 0; i < nodeCount; ++i) {
        auto* node = new PlainObject(objects, "node", kNode);
        root->ConnectSrc(node);
        node->ConnectSrc(new PlainObject(objects, "mesh", kMesh));
        manager.CreateLayerElement("normals");
        attributes += node->GetSrcCount() == 1;
    }
    return {static_cast<int>(objects.Count()), static_cast<int>(root->GetSrcCount()), attributes};
}

// As many objects made on both sides, as many nodes under the root, a mesh on each.
bool SameScene(int count) {
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KVizSdkInitialize();
    KVizSdkManager keepServicesUp;
    Counts sdk{};
    {
        KVizSdkManager manager;
        sdk = FillScene(manager, count);
    }
    PlainManager manager;
    const Counts plain = FillPlainScene(manager, count);
    manager.objects.DestroyAll();
    return checked[count] = sdk.objects == plain.objects &&
                            sdk.rootChildren == plain.rootChildren &&
                            sdk.attributes == plain.attributes && manager.objects.Count() == 0;
}

void BM_KVizSdkManagerDestroyScene(benchmark::State& state) {
    KVizSdkInitialize();
    const int count = static_cast<int>(state.range(0));
    KVizSdkManager keepServicesUp;
    for (auto _ : state) {
        state.PauseTiming();
        auto* manager = new KVizSdkManager;
        FillScene(*manager, count);
        state.ResumeTiming();
        delete manager;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PlainManagerDestroySceneFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameScene(count)) {
        state.SkipWithError("the floor's scene is not the manager's");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto* manager = new PlainManager;
        FillPlainScene(*manager, count);
        state.ResumeTiming();
        delete manager;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Objects that belong to nothing: the last pass of the destruction takes them one by one.
void BM_KVizSdkManagerDestroyLooseObjects(benchmark::State& state) {
    KVizSdkInitialize();
    const int count = static_cast<int>(state.range(0));
    KVizSdkManager keepServicesUp;
    for (auto _ : state) {
        state.PauseTiming();
        auto* manager = new KVizSdkManager;
        for (int i = 0; i < count; ++i) manager->CreateKVizMesh("mesh");
        state.ResumeTiming();
        delete manager;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Loose objects need no check beyond their count, which the scene's check covers.
void BM_PlainManagerDestroyLooseObjectsFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameScene(count)) {
        state.SkipWithError("the floor's scene is not the manager's");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto* manager = new PlainManager;
        for (int i = 0; i < count; ++i) new PlainObject(manager->objects, "mesh", kMesh);
        state.ResumeTiming();
        delete manager;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_PlainManagerDestroySceneFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizSdkManagerDestroyScene)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainManagerDestroyLooseObjectsFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizSdkManagerDestroyLooseObjects)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
