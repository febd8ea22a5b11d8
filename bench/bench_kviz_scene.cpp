// The scene's work over many objects must stay linear (or n log n): putting n nodes into a scene
// (each connection asks the scene whether the node is already there), counting and reading its
// class lists, finding duplicated names and clearing it. Each is timed at 10^4 and 10^5 nodes;
// the nodes themselves are made outside the timed part. Each has a floor of its own, doing the
// same work on plain nodes in standard containers, with what it works on made outside the timed
// part too: the tree built with a list of members, a hash set for the "already there" question
// and children vectors; the member list read; the tree walked depth first with a hash set of
// names; the tree emptied. Each floor is checked once against the scene's answer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_finder.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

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

// The floor's scene: a root, its members in a list and a hash set.
struct PlainScene {
    PlainNode root;
    std::vector<PlainNode> nodes;
    std::vector<const PlainNode*> list;
    std::unordered_set<const PlainNode*> members;

    explicit PlainScene(int count) : nodes(static_cast<std::size_t>(count)) {
        root.name = "RootNode";
        for (int i = 0; i < count; ++i) {
            nodes[static_cast<std::size_t>(i)].name = i % 100 == 0 ? "same" : "node";
        }
    }

    // The tree AddToScene builds, with the scene's "already there" question asked of the set.
    void Add() {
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
    }

    long Lists() const {
        long sum = static_cast<long>(list.size());
        for (const PlainNode* node : list) sum += node->parent != nullptr;
        return sum;
    }

    // The nodes whose name repeats one met before, depth first from the root.
    long Repeats() const {
        std::unordered_set<std::string> seen;
        std::vector<const PlainNode*> stack = {&root};
        long repeats = 0;
        while (!stack.empty()) {
            const PlainNode* node = stack.back();
            stack.pop_back();
            repeats += !seen.insert(node->name).second;
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
                stack.push_back(*child);
            }
        }
        return repeats;
    }

    void Clear() {
        for (const PlainNode* node : list) {
            auto* member = const_cast<PlainNode*>(node);
            member->parent = nullptr;
            member->children.clear();
        }
        root.children.clear();
        list.clear();
        members.clear();
    }

    // How many nodes hang under the root directly and how many below those.
    std::pair<long, long> Shape() const {
        long below = 0;
        for (const PlainNode* child : root.children) {
            below += static_cast<long>(child->children.size());
        }
        return {static_cast<long>(root.children.size()), below};
    }
};

// The scene's answers for a scene of count nodes: its shape after AddToScene, what the lists
// phase adds up, the duplicated names found, and the nodes left after a clear.
struct SceneAnswers {
    std::pair<long, long> shape;
    long lists = 0;
    long repeats = 0;
    long leftAfterClear = 0;
};

SceneAnswers AnswersOf(int count) {
    SceneAnswers answers;
    KVizSdkManager manager;
    KVizScene* scene = KVizScene::Create(&manager, "scene");
    AddToScene(scene, MakeNodes(manager, count));
    KVizNode* root = scene->GetRootNode();
    long below = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) below += root->GetChild(i)->GetChildCount();
    answers.shape = {root->GetChildCount(), below};
    // The members the scene lists beside its own root and camera switcher, each with its parent.
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        if (node != root && node != scene->GetCameraSwitcherNode()) {
            answers.lists += 1 + (node->GetParent() != nullptr);
        }
    }
    KVizNodeFinderDuplicateName finder(nullptr);
    answers.repeats = finder.Find(root).GetCount();
    scene->Clear();
    answers.leftAfterClear = root->GetChildCount();
    return answers;
}

enum class FloorPhase { eAdd, eLists, eFinder, eClear };

// The floor of one phase: the earlier phases run outside the timed part, as the scene's do.
// Checked once against the scene's answers.
void FloorBenchmark(benchmark::State& state, FloorPhase phase) {
    const int count = static_cast<int>(state.range(0));
    long answer = 0;
    std::pair<long, long> shape;
    for (auto _ : state) {
        state.PauseTiming();
        auto plain = std::make_unique<PlainScene>(count);
        if (phase != FloorPhase::eAdd) plain->Add();
        state.ResumeTiming();
        switch (phase) {
            case FloorPhase::eAdd:
                plain->Add();
                break;
            case FloorPhase::eLists:
                answer = plain->Lists();
                break;
            case FloorPhase::eFinder:
                answer = plain->Repeats();
                break;
            case FloorPhase::eClear:
                plain->Clear();
                break;
        }
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        shape = plain->Shape();
        plain.reset();
        state.ResumeTiming();
    }
    const SceneAnswers scene = AnswersOf(count);
    const bool same = phase == FloorPhase::eAdd      ? shape == scene.shape
                      : phase == FloorPhase::eLists  ? answer == scene.lists
                      : phase == FloorPhase::eFinder ? answer == scene.repeats
                                                     : shape.first == scene.leftAfterClear;
    if (!same) state.SkipWithError("the floor's answer is not the scene's");
    state.SetComplexityN(count);
}

void BM_FloorAddNodes(benchmark::State& state) {
    FloorBenchmark(state, FloorPhase::eAdd);
}
void BM_FloorClassLists(benchmark::State& state) {
    FloorBenchmark(state, FloorPhase::eLists);
}
void BM_FloorDuplicateNameFinder(benchmark::State& state) {
    FloorBenchmark(state, FloorPhase::eFinder);
}
void BM_FloorClear(benchmark::State& state) {
    FloorBenchmark(state, FloorPhase::eClear);
}

}  // namespace

BENCHMARK(BM_SceneAddNodes)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneClassLists)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDuplicateNameFinder)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneClear)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAddNodes)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorClassLists)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorDuplicateNameFinder)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorClear)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
