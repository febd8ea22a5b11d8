// A skin of n clusters over a mesh of 10n control points, its bones in chains of 100 under one
// hip, and a bind pose of n + 2 nodes (the body, the hip and every bone): building the pose,
// checking it and completing a scene's missing bind pose must each cost time linear in n (or
// n log n). Each runs at n = 1000 and n = 10000 next to a floor of the same size: a hash map from
// node to matrix filled with n + 2 entries, looked up n + 1 times, with one hand-written matrix
// product per look-up, checked once to hold as many entries as the pose. The check also
// has a floor of its own doing its work over plain arrays (the pose nodes' ancestors walked once
// each, every cluster's link found and its matrices compared with the pose's), checked once to
// reach the same verdict; so does the completion of a missing bind pose (the skinned node's
// clusters surveyed, the node and its links entered), checked once to make the same pose.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

constexpr int kChainLength = 100;
constexpr int kPointsPerCluster = 10;

KVizAffineMatrix Translation(double x, double y) {
    KVizAffineMatrix m;
    m[3][0] = x;
    m[3][1] = y;
    return m;
}

// The skinned scene; the manager lives as long as the benchmark.
struct Rig {
    explicit Rig(int clusters) {
        KPlug::LibraryInit();
        manager = std::make_unique<KVizSdkManager>();
        scene = manager->CreateKVizScene();
        body = manager->CreateKVizNode("body");
        mesh = manager->CreateKVizMesh("mesh");
        mesh->InitControlPoints(clusters * kPointsPerCluster);
        body->SetNodeAttribute(mesh);
        KVizNode* hip = manager->CreateKVizNode("hip");
        bones.push_back(hip);
        KVizNode* parent = hip;
        for (int i = 0; i < clusters; ++i) {
            KVizNode* bone = manager->CreateKVizNode("bone");
            (i % kChainLength == 0 ? hip : parent)->AddChild(bone);
            parent = bone;
            bones.push_back(bone);
            KVizCluster* cluster = manager->CreateKVizCluster();
            cluster->SetLink(bone);
            cluster->SetTransformMatrix(Translation(0, 1));
            cluster->SetTransformLinkMatrix(Translation(i, 2));
            for (int p = 0; p < kPointsPerCluster; ++p) {
                cluster->AddControlPointIndex(i * kPointsPerCluster + p, 0.1);
            }
            mesh->AddCluster(cluster);
        }
    }
    ~Rig() {
        manager->DestroyAllObjects();
        manager.reset();
        KPlug::LibraryRelease();
    }
    // A bind pose of the scene holding the body, the hip and every bone.
    KVizPose* BuildPose() {
        KVizPose* pose = manager->CreateKVizPose("bind", true);
        scene->ConnectSrcObject(pose);
        pose->Add(body, Translation(0, 1), false);
        pose->Add(bones[0], KVizAffineMatrix(), false);
        for (std::size_t i = 1; i < bones.size(); ++i) {
            pose->Add(bones[i], Translation(static_cast<double>(i - 1), 2), false);
        }
        return pose;
    }

    std::unique_ptr<KVizSdkManager> manager;
    KVizScene* scene = nullptr;
    KVizNode* body = nullptr;
    KVizMesh* mesh = nullptr;
    std::vector<KVizNode*> bones;
};

void BM_Floor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // As many entries as the pose holds: the body, the hip and every bone.
    const int entries = n + 2;
    std::vector<int> keys(static_cast<std::size_t>(entries));
    for (auto _ : state) {
        std::unordered_map<const void*, KVizAffineMatrix> map;
        for (int i = 0; i < entries; ++i) map.emplace(&keys[static_cast<std::size_t>(i)], Translation(i, 2));
        double sum = 0.0;
        for (int i = 1; i < entries; ++i) {
            const KVizAffineMatrix& m = map.find(&keys[static_cast<std::size_t>(i)])->second;
            const KVizAffineMatrix& b = map.find(&keys[0])->second;
            double out[4][4];
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    out[r][c] = m[r][0] * b[0][c] + m[r][1] * b[1][c] + m[r][2] * b[2][c] +
                                m[r][3] * b[3][c];
                }
            }
            sum += out[3][0];
        }
        benchmark::DoNotOptimize(sum);
    }
    // Checked once: the floor holds as many entries as the pose the rig builds.
    Rig rig(n);
    KVizPose* pose = rig.BuildPose();
    const bool same = pose && pose->GetCount() == entries;
    if (pose) pose->Destroy(false, false);
    if (!same) state.SkipWithError("the floor does not hold the pose's entries");
}

void BM_PoseBuild(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KVizPose* pose = rig.BuildPose();
        benchmark::DoNotOptimize(pose->GetCount());
        state.PauseTiming();
        pose->Destroy(false, false);
        state.ResumeTiming();
    }
}

void BM_CheckBindPose(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    KVizPose* pose = rig.BuildPose();
    bool ok = true;
    for (auto _ : state) {
        ok = pose->CheckBindPose(rig.body, 1e-6) && ok;
        benchmark::DoNotOptimize(ok);
    }
    if (!ok) state.SkipWithError("the bind pose should pass its check");
}

void BM_CreateMissingBindPoses(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.manager->CreateMissingBindPoses(rig.scene);
        state.PauseTiming();
        auto* pose = static_cast<KVizPose*>(rig.scene->GetSrcObject(KVizPose::ClassId, 0));
        if (!pose || pose->GetCount() != state.range(0) + 1) {
            state.SkipWithError("the completion should hold the body and every link");
        }
        if (pose) pose->Destroy(false, false);
        state.ResumeTiming();
    }
}

// ---- the check's floor ----

// An affine transform of row vectors: a point becomes p·r + t.
struct Affine {
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};
};

Affine Translated(double x, double y) {
    Affine a;
    a.t[0] = x;
    a.t[1] = y;
    return a;
}

// a, then b.
Affine Then(const Affine& a, const Affine& b) {
    Affine out;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            out.r[i][c] = a.r[i][0] * b.r[0][c] + a.r[i][1] * b.r[1][c] + a.r[i][2] * b.r[2][c];
    }
    for (int c = 0; c < 3; ++c)
        out.t[c] = a.t[0] * b.r[0][c] + a.t[1] * b.r[1][c] + a.t[2] * b.r[2][c] + b.t[c];
    return out;
}

// For axes at right angles, as a pose's and a cluster's matrices have them; a collapsed axis
// maps to zero.
Affine Inverse(const Affine& m) {
    Affine inv;
    for (int i = 0; i < 3; ++i) {
        const double length2 = m.r[i][0] * m.r[i][0] + m.r[i][1] * m.r[i][1] + m.r[i][2] * m.r[i][2];
        const double g = length2 > 0.0 ? 1.0 / length2 : 0.0;
        double along = 0.0;
        for (int c = 0; c < 3; ++c) {
            inv.r[c][i] = m.r[i][c] * g;
            along += m.t[c] * m.r[i][c];
        }
        inv.t[i] = -g * along;
    }
    return inv;
}

bool Near(const Affine& a, const Affine& b, double tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(a.r[i][c] - b.r[i][c]) > tolerance) return false;
        }
        if (std::fabs(a.t[i] - b.t[i]) > tolerance) return false;
    }
    return true;
}

// The rig as plain data. Nodes: 0 the body, 1 the hip, 2 + i bone i; parents -1 at the top. The
// pose in its order with a hash map from node to entry; the body's skin as its clusters.
struct PlainRig {
    struct Cluster {
        int link;
        Affine transform, transformLink;
    };

    explicit PlainRig(int clusters) {
        parent = {-1, -1};
        for (int i = 0; i < clusters; ++i) parent.push_back(i % kChainLength == 0 ? 1 : i + 1);
        Add(0, Translated(0, 1));
        Add(1, Affine());
        for (int i = 0; i < clusters; ++i) Add(2 + i, Translated(i, 2));
        for (int i = 0; i < clusters; ++i) skin.push_back({2 + i, Translated(0, 1), Translated(i, 2)});
    }
    void Add(int node, const Affine& matrix) {
        entryOf.emplace(node, static_cast<int>(nodes.size()));
        nodes.push_back(node);
        matrices.push_back(matrix);
    }

    std::vector<int> parent;
    std::vector<int> nodes;
    std::vector<Affine> matrices;
    std::unordered_map<int, int> entryOf;
    int skinned = 0;
    std::vector<Cluster> skin;
};

// Every pose node's ancestors in the pose, each walked once; then each cluster of the skinned
// node's skin: its link in the pose, the link's ancestors likewise, and the node relative to the
// link in the pose as in the cluster.
bool CheckPlainRig(const PlainRig& rig, double tolerance) {
    std::unordered_set<int> visited(2 * rig.nodes.size());
    auto ancestorsInPose = [&](int node) {
        for (int a = rig.parent[static_cast<std::size_t>(node)]; a >= 0;
             a = rig.parent[static_cast<std::size_t>(a)]) {
            if (!visited.insert(a).second) break;
            if (rig.entryOf.find(a) == rig.entryOf.end()) return false;
        }
        return true;
    };
    for (int node : rig.nodes) {
        if (visited.insert(node).second && !ancestorsInPose(node)) return false;
    }
    for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
        if (rig.nodes[i] != rig.skinned) continue;
        for (const PlainRig::Cluster& cluster : rig.skin) {
            const auto link = rig.entryOf.find(cluster.link);
            if (link == rig.entryOf.end()) return false;
            if (visited.insert(cluster.link).second && !ancestorsInPose(cluster.link)) return false;
            const Affine& pk = rig.matrices[static_cast<std::size_t>(link->second)];
            const Affine poseRelative = Then(rig.matrices[i], Inverse(pk));
            const Affine clusterRelative = Then(cluster.transform, Inverse(cluster.transformLink));
            if (!Near(clusterRelative, poseRelative, tolerance)) return false;
        }
    }
    return true;
}

// Once per size: both verdicts, which must be a pass.
bool SameVerdict(int clusters) {
    static std::map<int, bool> checked;
    const auto found = checked.find(clusters);
    if (found != checked.end()) return found->second;
    Rig rig(clusters);
    const bool mine = rig.BuildPose()->CheckBindPose(rig.body, 1e-6);
    return checked[clusters] = mine && CheckPlainRig(PlainRig(clusters), 1e-6);
}

void BM_CheckBindPoseFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (!SameVerdict(n)) {
        state.SkipWithError("the floor and the pose should both pass the check");
        return;
    }
    const PlainRig rig(n);
    bool ok = true;
    for (auto _ : state) {
        ok = CheckPlainRig(rig, 1e-6) && ok;
        benchmark::DoNotOptimize(ok);
    }
}

// ---- the completion's floor ----

// A pose as plain data: its entries in order and a hash map from node to entry.
struct PlainPose {
    struct Entry {
        int node;
        Affine matrix;
        bool local;
    };

    // A node already held keeps its entry.
    void Add(int node, const Affine& matrix) {
        if (entryOf.emplace(node, static_cast<int>(entries.size())).second)
            entries.push_back({node, matrix, false});
    }

    std::vector<Entry> entries;
    std::unordered_map<int, int> entryOf;
};

// As the completion: every node's geometry is asked for; the skinned node, which no bind pose
// holds, has its clusters surveyed and then enters the pose with each link, all with the
// clusters' own matrices. Those matrices are rebuilt from the node's global one only when every
// link matrix is the identity and the transforms differ, which this rig's never do: the floor
// then leaves the pose empty, and its check fails.
PlainPose CompletePlainRig(const PlainRig& rig) {
    PlainPose pose;
    const Affine identity;
    for (std::size_t node = 0; node < rig.parent.size(); ++node) {
        if (static_cast<int>(node) != rig.skinned || rig.skin.empty()) continue;
        bool linksIdentity = true;
        bool transformsAgree = true;
        for (const PlainRig::Cluster& cluster : rig.skin) {
            linksIdentity = linksIdentity && Near(cluster.transformLink, identity, 0.5);
            transformsAgree = transformsAgree && Near(cluster.transform, rig.skin[0].transform, 0.5);
        }
        if (linksIdentity && !transformsAgree) return PlainPose();
        pose.Add(static_cast<int>(node), rig.skin[0].transform);
        for (const PlainRig::Cluster& cluster : rig.skin) pose.Add(cluster.link, cluster.transformLink);
    }
    return pose;
}

// Once per size: whether the pose the completion makes holds the floor's entries, in order, with
// the same matrices.
bool SameCompletion(int clusters) {
    static std::map<int, bool> checked;
    const auto found = checked.find(clusters);
    if (found != checked.end()) return found->second;
    const PlainPose floor = CompletePlainRig(PlainRig(clusters));
    Rig rig(clusters);
    std::unordered_map<const KVizNode*, int> idOf{{rig.body, 0}};
    for (std::size_t i = 0; i < rig.bones.size(); ++i) idOf.emplace(rig.bones[i], 1 + static_cast<int>(i));
    rig.manager->CreateMissingBindPoses(rig.scene);
    auto* pose = static_cast<KVizPose*>(rig.scene->GetSrcObject(KVizPose::ClassId, 0));
    bool same = pose && pose->GetCount() == static_cast<int>(floor.entries.size());
    for (int i = 0; same && i < pose->GetCount(); ++i) {
        const PlainPose::Entry& entry = floor.entries[static_cast<std::size_t>(i)];
        const auto id = idOf.find(pose->GetNode(i));
        const KVizAffineMatrix& m = pose->GetMatrix(i);
        same = id != idOf.end() && id->second == entry.node && !pose->IsLocalMatrix(i);
        for (int r = 0; same && r < 3; ++r) {
            same = m[3][r] == entry.matrix.t[r];
            for (int c = 0; same && c < 3; ++c) same = m[r][c] == entry.matrix.r[r][c];
        }
    }
    return checked[clusters] = same;
}

void BM_CreateMissingBindPosesFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (!SameCompletion(n)) {
        state.SkipWithError("the floor's pose is not the completion's");
        return;
    }
    const PlainRig rig(n);
    for (auto _ : state) {
        auto pose = std::make_unique<PlainPose>(CompletePlainRig(rig));
        benchmark::DoNotOptimize(pose->entries.data());
        // As for the completion, the pose goes outside the timing.
        state.PauseTiming();
        pose.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_Floor)->Arg(BenchScaled(1000))->Arg(BenchScaled(10000))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoseBuild)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBindPose)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBindPoseFloor)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateMissingBindPoses)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateMissingBindPosesFloor)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Unit(benchmark::kMicrosecond);
