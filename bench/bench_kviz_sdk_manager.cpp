// A manager that holds a whole scene (nodes under a root, an attribute on each, layer elements)
// must destroy it all in time linear in the number of objects: every import and export run ends
// with that.
#include <benchmark/benchmark.h>

#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

void FillScene(KVizSdkManager& manager, int nodeCount) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = manager.CreateKVizNode("root");
    scene->ConnectSrcObject(root);
    for (int i = 0; i < nodeCount; ++i) {
        KVizNode* node = manager.CreateKVizNode("node");
        root->ConnectSrcObject(node);
        node->ConnectSrcObject(manager.CreateKVizMesh("mesh"));
        manager.CreateLayerElementNormal("normals");
    }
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

}  // namespace

BENCHMARK(BM_KVizSdkManagerDestroyScene)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizSdkManagerDestroyLooseObjects)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
