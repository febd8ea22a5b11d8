// Envelopes both ways must cost time linear in the points: a mesh of 10^4 and 10^5 points on four
// bones (two bones per point) is exported to skin clusters and imported back to a host envelope
// with its weights pre-normalised. The floor does the same copying on plain arrays in the same
// run: the host's weights to index and weight arrays, those to per-bone rows of percentages, and
// the sum of each point's weights; checked once to give the same weights. The counters give both
// times, the growth per 10x and the ratio to the floor at each size (best of several runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_envelopes.h"
#include "plugin/import/import_envelopes.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kSizes[2] = {BenchScaled(10000), BenchScaled(100000)};
const int kRuns = BenchChecksOnly() ? 1 : 3;
constexpr int kBones = 4;
constexpr OptionIndex kForceWeightNormalize = 61;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double WeightOf(int point, int bone) {
    const int first = point % kBones;
    return bone == first ? 60.0 : bone == (first + 1) % kBones ? 40.0 : 0.0;
}

// A host strip of n points enveloped on a chain of four bones, and the plug-in nodes of both.
struct Fixture {
    explicit Fixture(int count) : points(count) {
        LoadFreshHost();
        OptionSets().SetValue(kForceWeightNormalize, Halvex::CValue(true));
        PluginNode::InstallFactory(manager);
        Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
        Halvex::MATH::CVector3Array positions;
        for (int i = 0; i < count; ++i) positions.emplace_back(i * 0.01, 0.0, 0.0);
        mesh = root.AddPolygonMesh(positions, {}, L"skin");
        Halvex::ChainRoot chain = root.Add3DChain({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, L"arm");
        for (int b = 1; b < kBones; ++b) chain.AddBone({b + 1.0, 0, 0});
        Halvex::CRefArray bones = chain.GetBones();
        Halvex::EnvelopeWeight envelope =
            Halvex::PolygonMesh(mesh.GetActivePrimitive().GetGeometry()).GetClusterPropertyBuilder().AddEnvelopeWeight(bones);
        std::vector<double> weights(static_cast<std::size_t>(count));
        for (int b = 0; b < kBones; ++b) {
            for (int i = 0; i < count; ++i) weights[static_cast<std::size_t>(i)] = WeightOf(i, b);
            envelope.SetValues(bones.GetItem(b), weights.data(), count);
        }
        scene = manager.CreateKVizScene();
        meshNode = Bind(mesh, scene->GetRootNode());
        KVizMesh* attribute = KVizMesh::Create(&manager, "");
        attribute->InitControlPoints(count);
        meshNode->SetNodeAttribute(attribute);
        KVizNode* parent = Bind(chain, scene->GetRootNode());
        for (const Halvex::CRef& bone : bones.Items()) parent = Bind(bone, parent);
    }
    PluginNode* Bind(const Halvex::CRef& object, KVizNode* parent) {
        PluginNode* node = PluginNode::Create(&manager, VizText(Halvex::HXObject(object).GetName()).Buffer());
        node->SetHostRef(object, false);
        parent->AddChild(node);
        nodes.Add(node);
        return node;
    }
    // Our work: the clusters made again from the host envelope, then a new host envelope made
    // from them; answers the host's weights of the new envelope.
    std::vector<double> Ours() {
        KVizGeometry* geometry = meshNode->GetGeometry();
        while (geometry->GetClusterCount() > 0) manager.DestroyKVizCluster(geometry->GetCluster(0));
        bool failed = false;
        std::vector<PluginNode*> withoutStatic;
        EnvelopeExportContext out{manager, nodes, nullptr, failed, withoutStatic, nullptr};
        ExportNodeEnvelopes(out, scene->GetRootNode());
        OptionSets options;
        EnvelopeImportContext in{&manager, nodes, options, nullptr, nullptr};
        ImportNodeEnvelopes(in, scene->GetRootNode());
        const Halvex::CRefArray envelopes = Halvex::SceneItem(mesh).GetEnvelopes();
        return Halvex::ClusterProperty(envelopes.GetItem(envelopes.GetCount() - 1)).GetValues();
    }
    int points;
    KVizSdkManager manager;
    PluginNodeList nodes;
    KVizScene* scene = nullptr;
    PluginNode* meshNode = nullptr;
    Halvex::X3DObject mesh;
};

// The floor: the same weights through plain arrays, point-major as the host keeps them.
std::vector<double> Floor(const std::vector<double>& host, int points) {
    std::vector<std::vector<int>> indices(kBones);
    std::vector<std::vector<double>> weights(kBones);
    for (int b = 0; b < kBones; ++b)
        for (int p = 0; p < points; ++p)
            if (const double w = host[static_cast<std::size_t>(p * kBones + b)]; w != 0.0) {
                indices[static_cast<std::size_t>(b)].push_back(p);
                weights[static_cast<std::size_t>(b)].push_back(w * 0.01);
            }
    std::vector<double> sums(static_cast<std::size_t>(points), 0.0);
    for (int b = 0; b < kBones; ++b)
        for (std::size_t e = 0; e < indices[static_cast<std::size_t>(b)].size(); ++e)
            sums[static_cast<std::size_t>(indices[static_cast<std::size_t>(b)][e])] += weights[static_cast<std::size_t>(b)][e];
    std::vector<double> out(host.size(), 0.0);
    for (int b = 0; b < kBones; ++b) {
        std::vector<float> row(static_cast<std::size_t>(points), 0.0f);
        for (std::size_t e = 0; e < indices[static_cast<std::size_t>(b)].size(); ++e)
            row[static_cast<std::size_t>(indices[static_cast<std::size_t>(b)][e])] =
                static_cast<float>(weights[static_cast<std::size_t>(b)][e] * 100.0);
        for (int p = 0; p < points; ++p)
            out[static_cast<std::size_t>(p * kBones + b)] = sums[static_cast<std::size_t>(p)] > 0.0 ? row[static_cast<std::size_t>(p)] : 0.0;
    }
    return out;
}

bool SameWeights(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-4) return false;
    return true;
}

void BM_EnvelopesBothWaysVsPlainArrays(benchmark::State& state) {
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            Fixture fixture(kSizes[k]);
            const std::vector<double> host =
                Halvex::ClusterProperty(Halvex::SceneItem(fixture.mesh).GetEnvelopes().GetItem(0L)).GetValues();
            for (int run = 0; run < kRuns; ++run) {
                auto start = Clock::now();
                const std::vector<double> ours = fixture.Ours();
                const double seconds = Seconds(start, Clock::now());
                start = Clock::now();
                const std::vector<double> expected = Floor(host, fixture.points);
                const double floorSeconds = Seconds(start, Clock::now());
                benchmark::DoNotOptimize(expected.data());
                if (run == 0 && (!SameWeights(ours, expected) || !SameWeights(ours, host))) {
                    state.SkipWithError("the floor does not give the same weights");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
            Halvex::Host::UnloadPlugin();
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters["ms_1e4"] = mine[0] * 1e3;
    state.counters["ms_1e5"] = mine[1] * 1e3;
    state.counters["floor_ms_1e4"] = plain[0] * 1e3;
    state.counters["floor_ms_1e5"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = plain[1] / plain[0];
    state.counters["x_floor_1e4"] = mine[0] / plain[0];
    state.counters["x_floor_1e5"] = mine[1] / plain[1];
}

}  // namespace

BENCHMARK(BM_EnvelopesBothWaysVsPlainArrays)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
