// Global transforms of every node of a tree (depth about 10, T, R and S animated with 100 keys
// each) at 100 increasing times, at 10^4 and 10^5 nodes: the cost per node and time must stay
// flat, each node's global values being computed once per time and reused by its children. The
// floor, timed in the same run, does the same work with plain arrays and Eigen: per node and
// time it evaluates the same three curves with the Hermite formula, makes the local rotation from
// the Euler angles and the local scaling, and composes the global rotation, scaling (inherited as
// "RrSs") and translation from its parent's. It is checked once against the nodes' matrices.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "hermite_floor.h"
#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "bench_sizes.h"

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

// ---- the floor ----

// One node's three channels (T x, R y, S z) over the keys Animate sets.
struct FloorChannels {
    HermiteFloor t;
    HermiteFloor r;
    HermiteFloor s;
};

HermiteFloor FloorChannel(float scale) {
    std::vector<float> values;
    for (int k = 0; k < kKeys; ++k) values.push_back(scale * static_cast<float>((k * 7) % 13));
    return HermiteFloor(Frame(1).Get(), std::move(values));
}

// Row vectors, as the nodes' matrices: a point times the rotation, X first, then Y, then Z.
Eigen::Matrix3d EulerRows(double x, double y, double z) {
    const double toRadians = M_PI / 180.0;
    const Eigen::Matrix3d columns = (Eigen::AngleAxisd(z * toRadians, Eigen::Vector3d::UnitZ()) *
                                     Eigen::AngleAxisd(y * toRadians, Eigen::Vector3d::UnitY()) *
                                     Eigen::AngleAxisd(x * toRadians, Eigen::Vector3d::UnitX()))
                                        .toRotationMatrix();
    return columns.transpose();
}

struct FloorGlobal {
    Eigen::Matrix3d rotation;
    Eigen::Vector3d scaling;
    Eigen::Matrix4d matrix;  // row vectors: translation in the last row
};

// Every node's global values at the time, parents first.
void FloorGlobals(const std::vector<FloorChannels>& channels, std::int64_t time,
                  std::vector<int>& hints, std::vector<FloorGlobal>& globals) {
    const std::size_t count = channels.size();
    for (std::size_t i = 0; i < count; ++i) {
        int* hint = &hints[3 * i];
        const Eigen::Vector3d t(channels[i].t.Evaluate(time, hint[0]), 0.0, 0.0);
        const Eigen::Matrix3d rl = EulerRows(0.0, channels[i].r.Evaluate(time, hint[1]), 0.0);
        const Eigen::Vector3d s(1.0, 1.0, channels[i].s.Evaluate(time, hint[2]));
        FloorGlobal& global = globals[i];
        Eigen::RowVector3d tg = t.transpose();
        if (i == 0) {
            global.rotation = rl;
            global.scaling = s;
        } else {
            const FloorGlobal& parent = globals[static_cast<std::size_t>(ParentOf(static_cast<int>(i)))];
            global.rotation = rl * parent.rotation;
            global.scaling = parent.scaling.cwiseProduct(s);
            tg = t.transpose() * parent.matrix.topLeftCorner<3, 3>() +
                 parent.matrix.block<1, 3>(3, 0);
        }
        global.matrix.setIdentity();
        global.matrix.topLeftCorner<3, 3>() =
            global.scaling.asDiagonal() * global.rotation;  // row i of rotation times scale i
        global.matrix.block<1, 3>(3, 0) = tg;
    }
}

void BM_EigenTransformFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<FloorChannels> channels;
    channels.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        channels.push_back({FloorChannel(1.0f), FloorChannel(10.0f), FloorChannel(0.05f)});
    }
    std::vector<int> hints(3 * static_cast<std::size_t>(count), 0);
    std::vector<FloorGlobal> globals(static_cast<std::size_t>(count));
    auto times = [](int t) { return Frame(t * (kKeys - 1.0) / kTimes).Get(); };
    for (auto _ : state) {
        std::fill(hints.begin(), hints.end(), 0);
        for (int t = 0; t < kTimes; ++t) {
            FloorGlobals(channels, times(t), hints, globals);
            benchmark::DoNotOptimize(globals.back().matrix(3, 0));
        }
    }
    // Once: the same matrices as the nodes' at a time between keys.
    Tree& tree = TreeOf(count);
    std::fill(hints.begin(), hints.end(), 0);
    const int t = kTimes / 2 + 1;
    FloorGlobals(channels, times(t), hints, globals);
    double worst = 0.0;
    for (int i = 0; i < count; i += count / 100) {
        const KVizAffineMatrix& mine = tree.nodes[static_cast<std::size_t>(i)]->EvaluateGlobalTransformAtTime(
            Frame(t * (kKeys - 1.0) / kTimes));
        const Eigen::Matrix4d& floor = globals[static_cast<std::size_t>(i)].matrix;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                const double scale = std::max(1.0, std::fabs(floor(r, c)));
                worst = std::max(worst, std::fabs(mine[r][c] - floor(r, c)) / scale);
            }
        }
    }
    state.counters["check_worst_difference"] = worst;
    if (!(worst < 1e-3)) state.SkipWithError("the floor's matrices are not the nodes'");
    state.SetItemsProcessed(state.iterations() * kTimes * static_cast<long>(count));
}

}  // namespace

BENCHMARK(BM_EigenTransformFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizNodeGlobalTransforms)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
