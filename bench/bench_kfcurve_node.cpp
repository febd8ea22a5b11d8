// Channel trees on the playback path: a node transform (T, R, S of three keyed channels each)
// evaluated at increasing times, plain, with a layer on every group and with quaternion
// interpolation of the rotation; and building wide channel groups.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"

namespace {

constexpr int kKeyCount = 10000;
constexpr int kSampleCount = 100000;
constexpr std::int64_t kKeySpacing = KTime::kTicksPerSecond / 30;

KFCurveNode* KeyedLeaf(const char* name, float phase) {
    KFCurveNode* leaf = KFCurveNode::Create(name, nullptr);
    KFCurve* curve = KFCurve::Create();
    curve->KeyModifyBeginReserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) {
        curve->AppendKey(KTime(i * kKeySpacing), std::sin(i * 0.01f + phase) * 45.0f);
    }
    curve->KeyModifyEnd();
    leaf->SetCurve(curve);
    return leaf;
}

KFCurveNode* Transform() {
    KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr);
    const char* const groups[3] = {"T", "R", "S"};
    const char* const types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (int g = 0; g < 3; ++g) {
        KFCurveNode* group = KFCurveNode::Create(groups[g], KDataType::Find(types[g]), g + 1);
        group->Add(KeyedLeaf("X", g * 1.0f));
        group->Add(KeyedLeaf("Y", g * 2.0f));
        group->Add(KeyedLeaf("Z", g * 3.0f));
        transform->Add(group);
    }
    return transform;
}

// range(0): 0 plain, 1 a layer on each group, 2 quaternion interpolation of R.
void BM_EvaluateTransform(benchmark::State& state) {
    KFCurveNode* transform = Transform();
    if (state.range(0) == 1) {
        for (int g = 0; g < 3; ++g) transform->Get(g)->AddLayer(1);
    }
    if (state.range(0) == 2) transform->Get(1)->SetQuaternionInterpolation(true);
    const std::int64_t step = (kKeyCount - 1) * kKeySpacing / kSampleCount;
    double values[9];
    for (auto _ : state) {
        int cursor = 0;
        double sum = 0.0;
        for (int i = 0; i < kSampleCount; ++i) {
            transform->Evaluate(values, KTime(i * step + 7), &cursor);
            sum += values[4];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSampleCount);
    delete transform;
}
BENCHMARK(BM_EvaluateTransform)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// n leaves appended to one group, then the group deleted: linear in n.
void BM_BuildWideGroup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KFCurveNode* group = KFCurveNode::Create("Group", nullptr);
        for (int i = 0; i < count; ++i) group->Add(KFCurveNode::Create("C", nullptr));
        delete group;
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_BuildWideGroup)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
