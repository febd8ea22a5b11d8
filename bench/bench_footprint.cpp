// What a property and a node cost in heap bytes and blocks. Every allocation of the program goes
// through the SDK's allocation hooks (operator new included, replaced here), and counting hooks
// keep the live bytes (as the C library sizes the blocks) and the live blocks. The figures are
// reported as counters next to a plain struct graph of the same shape, the floor; the scene and
// the channels are checked once to have the floor's nodes, properties and curves.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kmemory.h"
#include "live_heap.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "hooked_operator_new.h"
#include "bench_sizes.h"

namespace {

const bool gHooked = [] {
    KMemorySetHooks(LiveHeapHooks());
    return true;
}();

const int kNodes = BenchScaled(2000);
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

// What was allocated since before, and is still live, per node.
LiveHeap PerNode(const LiveHeap& before) {
    return {(LiveHeapNow().bytes - before.bytes) / kNodes,
            (LiveHeapNow().blocks - before.blocks) / kNodes};
}

// Whether the scene below root holds kNodes nodes, each with the built-in properties and the
// given number more: the shape the plain graph is built with.
bool SameShapeAsThePlainGraph(KVizNode* root, int builtIn, int propertiesPerNode) {
    int nodes = 0;
    std::vector<KVizNode*> pending{root};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) {
            KVizNode* child = node->GetChild(i);
            if (child->GetPropertyCount() != builtIn + propertiesPerNode) return false;
            ++nodes;
            pending.push_back(child);
        }
    }
    return nodes == kNodes;
}

// A scene with a root and kNodes nodes under it, each with the given number of properties;
// answers the heap it holds beyond the empty manager, per node, and whether the scene has the
// plain graph's shape.
LiveHeap SceneCost(int propertiesPerNode, int* builtInProperties, bool* sameShape) {
    auto* manager = new KVizSdkManager;
    const LiveHeap before = LiveHeapNow();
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
    const LiveHeap cost = PerNode(before);
    *sameShape = SameShapeAsThePlainGraph(root, *builtInProperties, propertiesPerNode);
    delete manager;
    return cost;
}

// The bytes of a property's own block (record, creating handle, value and name), apart from what
// its object spends on listing and indexing it.
double RecordBytes() {
    KVizSdkManager manager;
    KVizNode* node = manager.CreateKVizNode("node");
    KVizProperty property = KVizProperty::Create(node, "Value10", DTNumber, "");
    property.SetDouble(1.0);
    return static_cast<double>(malloc_usable_size(property.GetInternal()));
}

void BM_FootprintOfTheScene(benchmark::State& state) {
    KVizSdkManager keepServicesUp;
    int builtIn = 0;
    LiveHeap bare;
    LiveHeap withProperties;
    LiveHeap withMany;
    bool sameShape[3] = {};
    for (auto _ : state) {
        bare = SceneCost(0, &builtIn, &sameShape[0]);
        withProperties = SceneCost(kPropertiesPerNode, &builtIn, &sameShape[1]);
        withMany = SceneCost(kManyPropertiesPerNode, &builtIn, &sameShape[2]);
    }
    if (!sameShape[0] || !sameShape[1] || !sameShape[2]) {
        return state.SkipWithError(
            "the scene does not have the plain graph's nodes and properties");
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
    // Every cost of the added properties over the bare node, the name index made once look-ups
    // repeat included, per property.
    state.counters["property_average_bytes"] =
        static_cast<double>(withMany.bytes - bare.bytes) / kManyPropertiesPerNode;
    state.counters["property_average_blocks"] =
        static_cast<double>(withMany.blocks - bare.blocks) / kManyPropertiesPerNode;
    state.counters["property_record_bytes"] = RecordBytes();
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
    LiveHeap cost;
    for (auto _ : state) {
        const LiveHeap before = LiveHeapNow();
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
        cost = PerNode(before);
    }
    state.counters["node3_bytes"] = static_cast<double>(cost.bytes);
    state.counters["node3_blocks"] = static_cast<double>(cost.blocks);
}

// The floor: the same tree of named channels as plain structs, each leaf with a curve holding a
// default value, a colour and an empty key vector.
struct PlainCurve {
    float defaultValue = 0.0f;
    float color[3] = {1.0f, 1.0f, 1.0f};
    std::vector<double> keys;
};
struct PlainChannel {
    const char* name;
    std::vector<std::unique_ptr<PlainChannel>> children;
    std::unique_ptr<PlainCurve> curve;
};

std::unique_ptr<PlainChannel> PlainChannels() {
    auto root = std::make_unique<PlainChannel>();
    root->name = "Defaults";
    auto transform = std::make_unique<PlainChannel>();
    transform->name = "Transform";
    for (const char* group : {"T", "R", "S"}) {
        auto channel = std::make_unique<PlainChannel>();
        channel->name = group;
        for (const char* axis : {"X", "Y", "Z"}) {
            auto leaf = std::make_unique<PlainChannel>();
            leaf->name = axis;
            leaf->curve = std::make_unique<PlainCurve>();
            channel->children.push_back(std::move(leaf));
        }
        transform->children.push_back(std::move(channel));
    }
    root->children.push_back(std::move(transform));
    auto visibility = std::make_unique<PlainChannel>();
    visibility->name = "Visibility";
    visibility->curve = std::make_unique<PlainCurve>();
    root->children.push_back(std::move(visibility));
    return root;
}

void CountPlainChannels(const PlainChannel& channel, int& nodes, int& curves) {
    ++nodes;
    if (channel.curve) ++curves;
    for (const auto& child : channel.children) CountPlainChannels(*child, nodes, curves);
}

// Curve nodes and curves below a channel root, counted over the whole tree.
void CountChannels(const KFCurveNode& node, int& nodes, int& curves) {
    ++nodes;
    if (node.GetCurve()) ++curves;
    for (int i = 0; i < node.GetCount(); ++i) CountChannels(*node.Get(i), nodes, curves);
}

// The channels a node builds in its default take (curve nodes, empty curves and the links of the
// curves to the node's properties), and the same channels copied into a second take.
void BM_FootprintOfTheChannels(benchmark::State& state) {
    auto* manager = new KVizSdkManager;
    std::vector<KVizNode*> nodes;
    for (int i = 0; i < kNodes; ++i) nodes.push_back(manager->CreateKVizNode("node"));
    // Each node's own default take is built when first reached: reached here, so that only the
    // channels of the takes given below are counted.
    for (KVizNode* node : nodes) node->GetDefaultTakeNode();
    std::vector<std::unique_ptr<KVizTakeNode>> takes;
    takes.reserve(kNodes);
    LiveHeap built;
    LiveHeap copied;
    int curveNodes = 0;
    int curves = 0;
    int links = 0;
    for (auto _ : state) {
        const int linksBefore = nodes[0]->GetPropertyCurveLinkCount();
        LiveHeap before = LiveHeapNow();
        for (KVizNode* node : nodes) {
            takes.push_back(std::make_unique<KVizTakeNode>("Default"));
            // The take object itself is not a channel; its root is.
            before.bytes += static_cast<long long>(malloc_usable_size(takes.back().get()));
            ++before.blocks;
            node->CreateTakeNodeCurves(takes.back().get());
        }
        built = PerNode(before);
        links = nodes[0]->GetPropertyCurveLinkCount() - linksBefore;
        CountChannels(*takes[0]->GetKFCurveNode(), curveNodes, curves);
        before = LiveHeapNow();
        for (KVizNode* node : nodes) node->CreateTakeNode("Copy");
        copied = PerNode(before);
    }
    takes.clear();
    delete manager;
    int plainNodes = 0;
    int plainCurves = 0;
    CountPlainChannels(*PlainChannels(), plainNodes, plainCurves);
    if (curveNodes != plainNodes || curves != plainCurves) {
        return state.SkipWithError("the plain channels are not the take's channels");
    }
    state.counters["curve_nodes"] = curveNodes;
    state.counters["curves"] = curves;
    state.counters["links"] = links;
    state.counters["default_bytes"] = static_cast<double>(built.bytes);
    state.counters["default_blocks"] = static_cast<double>(built.blocks);
    state.counters["copy_bytes"] = static_cast<double>(copied.bytes);
    state.counters["copy_blocks"] = static_cast<double>(copied.blocks);
}

void BM_FootprintOfPlainChannels(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainChannel>> trees;
    trees.reserve(kNodes);
    LiveHeap cost;
    for (auto _ : state) {
        const LiveHeap before = LiveHeapNow();
        for (int i = 0; i < kNodes; ++i) trees.push_back(PlainChannels());
        cost = PerNode(before);
    }
    state.counters["bytes"] = static_cast<double>(cost.bytes);
    state.counters["blocks"] = static_cast<double>(cost.blocks);
}

}  // namespace

BENCHMARK(BM_FootprintOfTheScene)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintOfAPlainGraph)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintOfTheChannels)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintOfPlainChannels)->Iterations(1)->Unit(benchmark::kMillisecond);
