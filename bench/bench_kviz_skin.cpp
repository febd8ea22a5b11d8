// A skin of n clusters over a mesh of 10n control points, its bones in chains of 100 under one
// hip, and a bind pose of n + 1 nodes: building the pose, checking it and completing a scene's
// missing bind pose must each cost time linear in n (or n log n). Each runs at n = 1000 and
// n = 10000 next to a floor of the same size: a hash map from node to matrix filled with n + 1
// entries, looked up n times, with one hand-written matrix product per look-up.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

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
    std::vector<int> keys(static_cast<std::size_t>(n + 1));
    for (auto _ : state) {
        std::unordered_map<const void*, KVizAffineMatrix> map;
        for (int i = 0; i <= n; ++i) map.emplace(&keys[static_cast<std::size_t>(i)], Translation(i, 2));
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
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

}  // namespace

BENCHMARK(BM_Floor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoseBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBindPose)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateMissingBindPoses)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
