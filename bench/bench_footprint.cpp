// What a property and a node cost in heap bytes and blocks. Every allocation of the program goes
// through the SDK's allocation hooks (operator new included, replaced here), and counting hooks
// keep the live bytes (as the C library sizes the blocks) and the live blocks. The figures are
// reported as counters next to a plain struct graph of the same shape, the floor.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kmemory.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

struct Live {
    long long bytes = 0;
    long long blocks = 0;
};
Live gLive;

void* CountedAllocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block) {
        gLive.bytes += static_cast<long long>(malloc_usable_size(block));
        ++gLive.blocks;
    }
    return block;
}
void* CountedZeroAllocate(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block) {
        gLive.bytes += static_cast<long long>(malloc_usable_size(block));
        ++gLive.blocks;
    }
    return block;
}
void CountedFree(void* block) {
    if (!block) return;
    gLive.bytes -= static_cast<long long>(malloc_usable_size(block));
    --gLive.blocks;
    std::free(block);
}
void* CountedReallocate(void* block, std::size_t size) {
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size);
    if (moved) {
        gLive.bytes += static_cast<long long>(malloc_usable_size(moved)) - before;
        if (!block) ++gLive.blocks;
    }
    return moved;
}

const bool gHooked = [] {
    KMemorySetHooks({&CountedAllocate, &CountedZeroAllocate, &CountedReallocate, &CountedFree});
    return true;
}();

constexpr int kNodes = 2000;
constexpr int kPropertiesPerNode = 3;
// Enough more that what a node pays once for its first added properties (its name index, the
// growth of its list) is spread thin: the cost of one property more.
constexpr int kManyPropertiesPerNode = 33;

void AddProperties(KVizNode* node, int count) {
    for (int p = 0; p < count; ++p) {
        const std::string name = "Value" + std::to_string(p);
        KVizProperty::Create(node, name.c_str(), DTNumber, "").SetDouble(p);
    }
}

// A scene with a root and kNodes nodes under it, each with the given number of properties;
// answers the heap it holds beyond the empty manager, per node.
Live SceneCost(int propertiesPerNode, int* builtInProperties) {
    auto* manager = new KVizSdkManager;
    const Live before = gLive;
    KVizScene* scene = manager->CreateKVizScene();
    KVizNode* root = manager->CreateKVizNode("root");
    scene->ConnectSrcObject(root);
    KVizNode* parent = root;
    for (int i = 0; i < kNodes; ++i) {
        KVizNode* node = manager->CreateKVizNode("node");
        if (i == 0) *builtInProperties = node->GetPropertyCount();
        AddProperties(node, propertiesPerNode);
        parent->ConnectSrcObject(node);
        if (i % 4 == 3) parent = node;
    }
    const Live cost{(gLive.bytes - before.bytes) / kNodes, (gLive.blocks - before.blocks) / kNodes};
    delete manager;
    return cost;
}

void BM_FootprintOfTheScene(benchmark::State& state) {
    KVizSdkManager keepServicesUp;
    int builtIn = 0;
    Live bare;
    Live withProperties;
    Live withMany;
    for (auto _ : state) {
        bare = SceneCost(0, &builtIn);
        withProperties = SceneCost(kPropertiesPerNode, &builtIn);
        withMany = SceneCost(kManyPropertiesPerNode, &builtIn);
    }
    const double perPropertyBytes =
        static_cast<double>(withProperties.bytes - bare.bytes) / kPropertiesPerNode;
    const double perPropertyBlocks =
        static_cast<double>(withProperties.blocks - bare.blocks) / kPropertiesPerNode;
    state.counters["node_bytes"] = static_cast<double>(bare.bytes);
    state.counters["node_blocks"] = static_cast<double>(bare.blocks);
    state.counters["node_builtin_properties"] = builtIn;
    state.counters["node3_bytes"] = static_cast<double>(withProperties.bytes);
    state.counters["node3_blocks"] = static_cast<double>(withProperties.blocks);
    state.counters["property_bytes"] = perPropertyBytes;
    state.counters["property_blocks"] = perPropertyBlocks;
    constexpr int kMore = kManyPropertiesPerNode - kPropertiesPerNode;
    state.counters["property_marginal_bytes"] =
        static_cast<double>(withMany.bytes - withProperties.bytes) / kMore;
    state.counters["property_marginal_blocks"] =
        static_cast<double>(withMany.blocks - withProperties.blocks) / kMore;
    // A node with 68 properties in all, at today's cost of a property.
    state.counters["node68_projected_bytes"] =
        static_cast<double>(bare.bytes) + (68 - builtIn) * perPropertyBytes;
}

// The floor: a plain node struct with its name, links and three named values.
struct PlainNode {
    std::string name;
    PlainNode* parent = nullptr;
    void* scene = nullptr;
    std::vector<PlainNode*> children;
    struct Value {
        std::string name;
        double value;
    };
    std::vector<Value> properties;
};

void BM_FootprintOfAPlainGraph(benchmark::State& state) {
    Live cost;
    for (auto _ : state) {
        const Live before = gLive;
        std::vector<std::unique_ptr<PlainNode>> nodes;
        nodes.reserve(kNodes + 1);
        nodes.push_back(std::make_unique<PlainNode>());
        for (int i = 0; i < kNodes; ++i) {
            auto node = std::make_unique<PlainNode>();
            node->name = "node";
            for (int p = 0; p < kPropertiesPerNode; ++p) {
                node->properties.push_back({"Value" + std::to_string(p), double(p)});
            }
            node->parent = nodes[static_cast<std::size_t>(i / 4)].get();
            node->parent->children.push_back(node.get());
            nodes.push_back(std::move(node));
        }
        cost = {(gLive.bytes - before.bytes) / kNodes, (gLive.blocks - before.blocks) / kNodes};
    }
    state.counters["node3_bytes"] = static_cast<double>(cost.bytes);
    state.counters["node3_blocks"] = static_cast<double>(cost.blocks);
}

}  // namespace

// Every allocation of the program goes through the hooks.
void* operator new(std::size_t size) {
    if (void* block = KMemoryMalloc(size ? size : 1)) return block;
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
void operator delete(void* block) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block) noexcept {
    KMemoryFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    KMemoryFree(block);
}

BENCHMARK(BM_FootprintOfTheScene)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintOfAPlainGraph)->Iterations(1)->Unit(benchmark::kMillisecond);
