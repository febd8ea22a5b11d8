// The scene's work over many objects must stay linear (or n log n): putting n nodes into a scene
// (each connection asks the scene whether the node is already there), counting and reading its
// class lists, finding duplicated names and clearing it. Each is timed at 10^4 and 10^5 nodes;
// the nodes themselves are made outside the timed part. The floor builds the same tree of plain
// nodes with standard containers: a list of members, a hash set for the "already there"
// question, children vectors, and a hash set of names.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_finder.h"
#include "scene/kviz_scene.h"

namespace {

std::vector<KVizNode*> MakeNodes(KVizSdkManager& manager, int count) {
    std::vector<KVizNode*> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        nodes.push_back(KVizNode::Create(&manager, i % 100 == 0 ? "same" : "node"));
    }
    return nodes;
}

// Half the nodes under the root, each of the others under the one before it: breadth and depth.
void AddToScene(KVizScene* scene, const std::vector<KVizNode*>& nodes) {
    KVizNode* parent = scene->GetRootNode();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i % 2 == 0) {
            scene->GetRootNode()->AddChild(nodes[i]);
            parent = nodes[i];
        } else {
            parent->AddChild(nodes[i]);
        }
    }
}

enum class Phase { eAdd, eLists, eFinder, eClear };

void SceneBenchmark(benchmark::State& state, Phase phase) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = KVizScene::Create(manager.get(), "scene");
        const std::vector<KVizNode*> nodes = MakeNodes(*manager, count);
        if (phase != Phase::eAdd) AddToScene(scene, nodes);
        state.ResumeTiming();
        switch (phase) {
            case Phase::eAdd:
                AddToScene(scene, nodes);
                break;
            case Phase::eLists: {
                long sum = scene->GetNodeCount() + scene->GetTakeNodeContainerCount() +
                           scene->GetMaterialCount() + scene->GetTextureCount();
                for (int i = 0; i < scene->GetNodeCount(); ++i) {
                    sum += scene->GetNode(i) != nullptr;
                    sum += scene->GetTakeNodeContainer(i) != nullptr;
                }
                benchmark::DoNotOptimize(sum);
                break;
            }
            case Phase::eFinder: {
                KVizNodeFinderDuplicateName finder(nullptr);
                benchmark::DoNotOptimize(finder.Find(scene->GetRootNode()).GetCount());
                break;
            }
            case Phase::eClear:
                scene->Clear();
                break;
        }
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}

void BM_SceneAddNodes(benchmark::State& state) {
    SceneBenchmark(state, Phase::eAdd);
}
void BM_SceneClassLists(benchmark::State& state) {
    SceneBenchmark(state, Phase::eLists);
}
void BM_SceneDuplicateNameFinder(benchmark::State& state) {
    SceneBenchmark(state, Phase::eFinder);
}
void BM_SceneClear(benchmark::State& state) {
    SceneBenchmark(state, Phase::eClear);
}

// The floor's node: a name, a parent and its children.
struct PlainNode {
    std::string name;
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
};

// The tree AddToScene builds, with the scene's "already there" question asked of a hash set:
// answers how many nodes hang under the root directly and how many below those.
std::pair<long, long> PlainTree(PlainNode& root, std::vector<PlainNode>& nodes,
                                std::vector<const PlainNode*>& list,
                                std::unordered_set<const PlainNode*>& members) {
    PlainNode* parent = &root;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        PlainNode& node = nodes[i];
        if (!members.insert(&node).second) continue;
        list.push_back(&node);
        PlainNode* to = i % 2 == 0 ? &root : parent;
        node.parent = to;
        to->children.push_back(&node);
        if (i % 2 == 0) parent = &node;
    }
    long below = 0;
    for (const PlainNode* child : root.children) {
        below += static_cast<long>(child->children.size());
    }
    return {static_cast<long>(root.children.size()), below};
}

// The same work in standard containers: the tree built with a member list and set, the list
// read, the names checked for duplicates. Checked once against a scene built the same way.
void BM_FloorContainers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<PlainNode> nodes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        nodes[static_cast<std::size_t>(i)].name = i % 100 == 0 ? "same" : "node";
    }
    std::pair<long, long> shape;
    for (auto _ : state) {
        PlainNode root;
        for (PlainNode& node : nodes) {
            node.parent = nullptr;
            node.children.clear();
        }
        std::vector<const PlainNode*> list;
        std::unordered_set<const PlainNode*> members;
        shape = PlainTree(root, nodes, list, members);
        long sum = 0;
        for (const PlainNode* node : list) sum += node->parent != nullptr;
        std::unordered_set<std::string> seen;
        for (const PlainNode& node : nodes) sum += seen.insert(node.name).second;
        benchmark::DoNotOptimize(sum);
    }
    KVizSdkManager manager;
    KVizScene* scene = KVizScene::Create(&manager, "scene");
    AddToScene(scene, MakeNodes(manager, count));
    KVizNode* root = scene->GetRootNode();
    long below = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) below += root->GetChild(i)->GetChildCount();
    if (shape != std::pair<long, long>(root->GetChildCount(), below)) {
        state.SkipWithError("the floor's tree is not the scene's");
    }
    state.SetComplexityN(count);
}

}  // namespace

BENCHMARK(BM_FloorContainers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneAddNodes)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneClassLists)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDuplicateNameFinder)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneClear)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
