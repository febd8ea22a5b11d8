// Building and tearing down a node hierarchy must stay linear in the number of nodes: a tree of n
// nodes, each with a skeleton attribute, parented, searched for one name and destroyed. The floor
// does the same with plain objects and bare connections, so the ratio shows what the node itself
// adds. A third benchmark reports the heap bytes and blocks one node holds once made (what is live:
// reallocations and frees on the way count), next to a plain object and a skeleton.
#include <benchmark/benchmark.h>

#include <new>
#include <vector>

#include "core/support/kmemory.h"
#include "live_heap.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_skeleton.h"

// ---- counting of every heap block: the SDK's hooks and the language's allocations -------------

namespace {
// What is live is counted (bytes as the C library sizes the blocks): a block freed or moved by a
// reallocation while an object is made counts as it ends, not as it began.
const bool gHooked = [] {
    KMemorySetHooks(LiveHeapHooks());
    return true;
}();
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = KMemoryMalloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    KMemoryFree(p);
}
void operator delete[](void* p) noexcept {
    KMemoryFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    KMemoryFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    KMemoryFree(p);
}

namespace {

void BuildFindDestroy(KVizSdkManager& manager, int count) {
    KVizNode* root = KVizNode::Create(&manager, "root");
    std::vector<KVizNode*> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        KVizNode* node = KVizNode::Create(&manager, i == count - 1 ? "wanted" : "node");
        node->SetNodeAttribute(KVizSkeleton::Create(&manager, ""));
        KVizNode* parent = i == 0 ? root : nodes[static_cast<std::size_t>(i - 1) / 2];
        parent->AddChild(node);
        nodes.push_back(node);
    }
    benchmark::DoNotOptimize(root->FindChild("wanted", true));
    root->Destroy(true);
}

// The same shape with plain objects and bare connections.
void BuildFindDestroyFloor(KVizSdkManager& manager, int count) {
    KVizObject* root = manager.CreateObject(KVizObject::ClassId, "root");
    std::vector<KVizObject*> objects;
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        KVizObject* object = manager.CreateObject(KVizObject::ClassId, "node");
        object->ConnectSrcObject(manager.CreateObject(KVizObject::ClassId, ""));
        KVizObject* parent = i == 0 ? root : objects[static_cast<std::size_t>(i - 1) / 2];
        parent->ConnectSrcObject(object);
        objects.push_back(object);
    }
    benchmark::DoNotOptimize(manager.FindObjectByName(KVizObject::ClassId, "wanted", 0));
    manager.DestroyAllObjects();
}

void BM_KVizNodeTree(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) BuildFindDestroy(manager, count);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_KVizNodeTreeFloor(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) BuildFindDestroyFloor(manager, count);
    state.SetItemsProcessed(state.iterations() * count);
}

// Bytes and blocks of one object of the class made by the function.
template <class Make>
void Footprint(benchmark::State& state, Make make) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    make(manager)->Destroy();
    long long bytes = 0;
    long long blocks = 0;
    for (auto _ : state) {
        const LiveHeap before = LiveHeapNow();
        KVizObject* object = make(manager);
        bytes = LiveHeapNow().bytes - before.bytes;
        blocks = LiveHeapNow().blocks - before.blocks;
        object->Destroy();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["blocks"] = static_cast<double>(blocks);
}

// A node with its 68 properties and its default take (counted, built when first reached).
void BM_KVizNodeFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) -> KVizObject* {
        return KVizNode::Create(&manager, "node");
    });
}

// The floor: a plain object without properties or takes.
void BM_KVizObjectFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) {
        return manager.CreateObject(KVizObject::ClassId, "object");
    });
}

// A skeleton: an attribute with its three properties.
void BM_KVizSkeletonFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) -> KVizObject* {
        return KVizSkeleton::Create(&manager, "");
    });
}

}  // namespace

BENCHMARK(BM_KVizNodeTreeFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizNodeTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizObjectFootprint);
BENCHMARK(BM_KVizSkeletonFootprint);
BENCHMARK(BM_KVizNodeFootprint);
