// Curve evaluation on the playback path: a long cubic curve evaluated at increasing times, and
// key look-up by time from a cold cursor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "hermite_floor.h"

namespace {

constexpr int kKeyCount = 100000;
constexpr int kSampleCount = 1000000;
constexpr int kLargeKeyCount = 1000000;
constexpr std::int64_t kKeySpacing = KTime::kTicksPerSecond / 30;

void FillCubicCurve(KFCurve& curve, int keyCount = kKeyCount) {
    curve.KeyModifyBeginReserve(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        curve.AppendKey(KTime(i * kKeySpacing), std::sin(i * 0.01f) * 10.0f);
    }
    curve.KeyModifyEnd();
}

float Sweep(KFCurve& curve, std::int64_t step) {
    int cursor = 0;
    float sum = 0.0f;
    for (int i = 0; i < kSampleCount; ++i) sum += curve.Evaluate(KTime(i * step), &cursor);
    return sum;
}

// 10^6 increasing times across a cubic (auto tangent) curve of 10^5 keys (and, to show that the
// cost per evaluation does not grow with the curve, of 10^4 and 10^6 keys), as playback sweeps
// the same curve again and again: two sweeps before the timing let the curve keep its segment
// coefficients.
void BM_EvaluateIncreasingTimes(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(0));
    KFCurve curve;
    FillCubicCurve(curve, keyCount);
    const std::int64_t step = (keyCount - 1) * kKeySpacing / kSampleCount;
    for (int warm = 0; warm < 2; ++warm) benchmark::DoNotOptimize(Sweep(curve, step));
    for (auto _ : state) benchmark::DoNotOptimize(Sweep(curve, step));
    state.SetItemsProcessed(state.iterations() * kSampleCount);
}
BENCHMARK(BM_EvaluateIncreasingTimes)
    ->Arg(kKeyCount)
    ->Arg(kKeyCount / 10)
    ->Arg(kLargeKeyCount)
    ->Unit(benchmark::kMillisecond);

// The first sweep over a curve just built: every segment is computed from its keys (twice where
// a segment holds several of the times, once it is kept).
void BM_EvaluateFirstSweep(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(0));
    const std::int64_t step = (keyCount - 1) * kKeySpacing / kSampleCount;
    for (auto _ : state) {
        state.PauseTiming();
        auto curve = std::make_unique<KFCurve>();
        FillCubicCurve(*curve, keyCount);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Sweep(*curve, step));
        state.PauseTiming();
        curve.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSampleCount);
}
BENCHMARK(BM_EvaluateFirstSweep)
    ->Arg(kKeyCount)
    ->Arg(kKeyCount / 10)
    ->Arg(kLargeKeyCount)
    ->Unit(benchmark::kMillisecond);

// The floor for the sweep above: the same keys, tangents and times in plain arrays.
HermiteFloor HermiteKeys(int keyCount) {
    std::vector<float> values;
    for (int i = 0; i < keyCount; ++i) values.push_back(std::sin(i * 0.01f) * 10.0f);
    return HermiteFloor(kKeySpacing, std::move(values));
}

void BM_HandWrittenHermiteFloor(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(0));
    const HermiteFloor keys = HermiteKeys(keyCount);
    const std::int64_t step = (keyCount - 1) * kKeySpacing / kSampleCount;
    for (auto _ : state) {
        int hint = 0;
        float sum = 0.0f;
        for (int i = 0; i < kSampleCount; ++i) sum += keys.Evaluate(i * step, hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSampleCount);
}
BENCHMARK(BM_HandWrittenHermiteFloor)
    ->Arg(kKeyCount)
    ->Arg(kKeyCount / 10)
    ->Unit(benchmark::kMillisecond);

// Look-ups at scattered times, each starting from the far end of the curve.
void BM_FindKeyIndexScattered(benchmark::State& state) {
    KFCurve curve;
    FillCubicCurve(curve);
    const std::int64_t span = (kKeyCount - 1) * kKeySpacing;
    std::uint64_t seed = 12345;
    for (auto _ : state) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        int cursor = (seed >> 40) % 2 == 0 ? 0 : kKeyCount - 1;
        const KTime time(
            static_cast<std::int64_t>((seed >> 11) % static_cast<std::uint64_t>(span)));
        benchmark::DoNotOptimize(curve.FindKeyIndex(time, &cursor));
    }
}
BENCHMARK(BM_FindKeyIndexScattered);

}  // namespace
