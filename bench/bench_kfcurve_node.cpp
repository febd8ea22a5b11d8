// Channel trees on the playback path: a node transform (T, R, S of three keyed channels each)
// evaluated at increasing times, plain, with a layer on every group and with quaternion
// interpolation of the rotation; and building wide channel groups.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "hermite_floor.h"

namespace {

constexpr int kKeyCount = 10000;
constexpr int kSampleCount = 100000;
constexpr std::int64_t kKeySpacing = KTime::kTicksPerSecond / 30;

float LeafValue(int key, float phase) {
    return std::sin(key * 0.01f + phase) * 45.0f;
}

// The phase of channel c (0 to 8) of the transform: X, Y and Z of T, R and S.
float ChannelPhase(int channel) {
    const int group = channel / 3;
    return group * static_cast<float>(channel % 3 + 1);
}

KFCurveNode* KeyedLeaf(const char* name, float phase, int keyCount) {
    KFCurveNode* leaf = KFCurveNode::Create(name, nullptr);
    KFCurve* curve = KFCurve::Create();
    curve->KeyModifyBeginReserve(keyCount);
    for (int i = 0; i < keyCount; ++i)
        curve->AppendKey(KTime(i * kKeySpacing), LeafValue(i, phase));
    curve->KeyModifyEnd();
    leaf->SetCurve(curve);
    return leaf;
}

KFCurveNode* Transform(int keyCount) {
    KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr);
    const char* const groups[3] = {"T", "R", "S"};
    const char* const types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int g = 0; g < 3; ++g) {
        KFCurveNode* group = KFCurveNode::Create(groups[g], KDataType::Find(types[g]), g + 1);
        for (int a = 0; a < 3; ++a)
            group->Add(KeyedLeaf(axes[a], ChannelPhase(g * 3 + a), keyCount));
        transform->Add(group);
    }
    return transform;
}

// range(0): 0 plain, 1 a layer on each group, 2 quaternion interpolation of R; range(1): keys
// per channel.
void BM_EvaluateTransform(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(1));
    KFCurveNode* transform = Transform(keyCount);
    if (state.range(0) == 1) {
        for (int g = 0; g < 3; ++g) transform->Get(g)->AddLayer(1);
    }
    if (state.range(0) == 2) transform->Get(1)->SetQuaternionInterpolation(true);
    const std::int64_t step = (keyCount - 1) * kKeySpacing / kSampleCount;
    double values[9];
    auto sweep = [&]() {
        int cursor = 0;
        double sum = 0.0;
        for (int i = 0; i < kSampleCount; ++i) {
            transform->Evaluate(values, KTime(i * step + 7), &cursor);
            sum += values[4];
        }
        return sum;
    };
    // Playback sweeps the same channels again and again: two sweeps before the timing let the
    // curves keep their segment coefficients.
    for (int warm = 0; warm < 2; ++warm) benchmark::DoNotOptimize(sweep());
    for (auto _ : state) benchmark::DoNotOptimize(sweep());
    state.SetItemsProcessed(state.iterations() * kSampleCount);
    delete transform;
}
BENCHMARK(BM_EvaluateTransform)
    ->Args({0, kKeyCount})
    ->Args({0, kKeyCount * 10})
    ->Args({1, kKeyCount})
    ->Args({2, kKeyCount})
    ->Unit(benchmark::kMillisecond);

// One channel of the floor below, over the same keys as the channel of that phase.
HermiteFloor HermiteChannel(int keyCount, float phase) {
    std::vector<float> values;
    for (int i = 0; i < keyCount; ++i) values.push_back(LeafValue(i, phase));
    return HermiteFloor(kKeySpacing, std::move(values));
}

// The floor for the plain transform above: nine hand-written channel evaluations per time, each
// channel with its own segment hint, over the same keys and times.
void BM_HandWrittenTransformFloor(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(0));
    std::vector<HermiteFloor> channels;
    for (int c = 0; c < 9; ++c) channels.push_back(HermiteChannel(keyCount, ChannelPhase(c)));
    const std::int64_t step = (keyCount - 1) * kKeySpacing / kSampleCount;
    double values[9];
    for (auto _ : state) {
        int hints[9] = {};
        double sum = 0.0;
        for (int i = 0; i < kSampleCount; ++i) {
            const std::int64_t time = i * step + 7;
            for (int c = 0; c < 9; ++c) values[c] = channels[c].Evaluate(time, hints[c]);
            sum += values[4];
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * kSampleCount);
}
BENCHMARK(BM_HandWrittenTransformFloor)
    ->Arg(kKeyCount)
    ->Arg(kKeyCount * 10)
    ->Unit(benchmark::kMillisecond);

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
