// Global transforms of every node of a tree (depth about 10, T, R and S animated with 100 keys
// each) at 100 increasing times, at 10^4 and 10^5 nodes: the cost per node and time must stay
// flat, each node's global values being computed once per time and reused by its children. The
// floor, timed in the same run, is the hand-written product of one local 4x4 affine matrix with
// its parent's global one over the same tree shape.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"

namespace {

constexpr int kBranching = 3;  // 10^5 nodes: depth 10
constexpr int kKeys = 100;
constexpr int kTimes = 100;

int ParentOf(int index) {
    return (index - 1) / kBranching;
}

KTime Frame(double frame) {
    KTime time;
    time.SetSeconds(frame / 30.0);
    return time;
}

void Animate(KFCurve* curve, float scale) {
    if (!curve) return;
    curve->KeyModifyBegin();
    for (int k = 0; k < kKeys; ++k) {
        curve->KeySet(k, Frame(k), scale * static_cast<float>((k * 7) % 13));
    }
    curve->KeyModifyEnd();
}

// A scene per size, built once: its nodes in creation order (parents first).
struct Tree {
    KVizSdkManager manager;
    std::vector<KVizNode*> nodes;

    explicit Tree(int count) {
        KVizSdkInitialize();
        nodes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            KVizNode* node = KVizNode::Create(&manager, "node");
            KVizTakeNode* take = node->GetDefaultTakeNode();
            // One animated curve in each of T, R and S.
            Animate(take->GetTranslationXCurve(), 1.0f);
            Animate(take->GetRotationYCurve(), 10.0f);
            Animate(take->GetScalingZCurve(), 0.05f);
            take->GetScalingZCurve()->SetDefaultValue(1.0f);
            if (i > 0) nodes[static_cast<std::size_t>(ParentOf(i))]->AddChild(node);
            nodes.push_back(node);
        }
    }
};

Tree& TreeOf(int count) {
    static std::map<int, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree>& tree = trees[count];
    if (!tree) tree = std::make_unique<Tree>(count);
    return *tree;
}

void BM_KVizNodeGlobalTransforms(benchmark::State& state) {
    Tree& tree = TreeOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int t = 0; t < kTimes; ++t) {
            const KTime time = Frame(t * (kKeys - 1.0) / kTimes);
            for (KVizNode* node : tree.nodes) {
                benchmark::DoNotOptimize(node->EvaluateGlobalTransformAtTime(time)[3][0]);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimes * static_cast<long>(tree.nodes.size()));
}

// The floor: per node and time, one hand-written 4x4 affine product of its local matrix with its
// parent's global matrix, parents first.
struct Matrix {
    double m[4][4];
};

void Multiply(Matrix& out, const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                          a.m[i][3] * b.m[3][j];
        }
    }
}

void BM_AffineProductFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Matrix> local(static_cast<std::size_t>(count));
    std::vector<Matrix> global(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Matrix& m = local[static_cast<std::size_t>(i)];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0 : 0.0;
        }
        m.m[3][0] = i % 7;
        m.m[0][1] = 0.01 * (i % 5);
    }
    for (auto _ : state) {
        for (int t = 0; t < kTimes; ++t) {
            global[0] = local[0];
            global[0].m[3][1] = t;
            for (int i = 1; i < count; ++i) {
                Multiply(global[static_cast<std::size_t>(i)], local[static_cast<std::size_t>(i)],
                         global[static_cast<std::size_t>(ParentOf(i))]);
            }
            benchmark::DoNotOptimize(global.back().m[3][0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimes * static_cast<long>(count));
}

}  // namespace

BENCHMARK(BM_AffineProductFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizNodeGlobalTransforms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
