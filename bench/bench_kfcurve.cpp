// Curve evaluation on the playback path: a long cubic curve evaluated at increasing times, key
// look-up by time from a cold cursor, and what many short curves (a scene's channels) hold after
// one and two evaluations. Every allocation goes through counting hooks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "core/support/kmemory.h"
#include "hermite_floor.h"
#include "live_heap.h"
#include "bench_sizes.h"

namespace {

const bool gHooked = [] {
    KMemorySetHooks(LiveHeapHooks());
    return true;
}();

const int kKeyCount = BenchScaled(100000);
const int kSampleCount = BenchScaled(1000000);
const int kLargeKeyCount = BenchScaled(1000000);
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

// The floor for the sweep above: the same keys, tangents and times in plain arrays, checked once
// to give the curve's value at every time.
HermiteFloor HermiteKeys(int keyCount) {
    std::vector<float> values;
    for (int i = 0; i < keyCount; ++i) values.push_back(std::sin(i * 0.01f) * 10.0f);
    return HermiteFloor(kKeySpacing, std::move(values));
}

// Whether the floor gives the curve's value at every time of the sweep.
bool FloorGivesTheCurve(const HermiteFloor& keys, int keyCount, std::int64_t step) {
    KFCurve curve;
    FillCubicCurve(curve, keyCount);
    int cursor = 0;
    int hint = 0;
    for (int i = 0; i < kSampleCount; ++i) {
        const float mine = curve.Evaluate(KTime(i * step), &cursor);
        if (std::fabs(mine - keys.Evaluate(i * step, hint)) > 1e-4f) return false;
    }
    return true;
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
    if (!FloorGivesTheCurve(keys, keyCount, step)) {
        return state.SkipWithError("the floor does not give the curve's values");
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

// Many two-key curves, as the animated channels of a large scene: the heap each gains over its
// first evaluation and over its second, and the time of two evaluation passes over all of them.
// The floor below evaluates the same segments from plain arrays.
constexpr std::int64_t kShortSpan = KTime::kTicksPerSecond;

float ShortValue(int curve, int key) {
    return std::sin(curve * 0.37f + key * 1.3f) * 10.0f;
}

// The value at the middle of each curve, summed over a pass.
double ShortPass(std::vector<std::unique_ptr<KFCurve>>& curves) {
    double sum = 0.0;
    for (auto& curve : curves) sum += curve->Evaluate(KTime(kShortSpan / 2));
    return sum;
}

double ShortFloorPass(const std::vector<HermiteFloor>& segments) {
    double sum = 0.0;
    for (const HermiteFloor& segment : segments) {
        int hint = 0;
        sum += segment.Evaluate(kShortSpan / 2, hint);
    }
    return sum;
}

std::vector<HermiteFloor> ShortFloorSegments(int count) {
    std::vector<HermiteFloor> segments;
    segments.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        segments.emplace_back(kShortSpan, std::vector<float>{ShortValue(c, 0), ShortValue(c, 1)});
    }
    return segments;
}

void BM_ShortCurvesEvaluatedTwice(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double firstBytes = 0.0;
    double secondBytes = 0.0;
    double sum = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<KFCurve>> curves;
        curves.reserve(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            auto curve = std::make_unique<KFCurve>();
            curve->AppendKey(KTime(0), ShortValue(c, 0));
            curve->AppendKey(KTime(kShortSpan), ShortValue(c, 1));
            curves.push_back(std::move(curve));
        }
        const long long before = LiveHeapNow().bytes;
        state.ResumeTiming();
        sum = ShortPass(curves);
        state.PauseTiming();
        const long long once = LiveHeapNow().bytes;
        state.ResumeTiming();
        sum += ShortPass(curves);
        state.PauseTiming();
        firstBytes = static_cast<double>(once - before) / count;
        secondBytes = static_cast<double>(LiveHeapNow().bytes - once) / count;
        curves.clear();
        state.ResumeTiming();
    }
    // Checked once: the curves give what the floor's segments give.
    const double floor = 2.0 * ShortFloorPass(ShortFloorSegments(count));
    if (std::fabs(sum - floor) > 1e-4 * (std::fabs(floor) + count)) {
        state.SkipWithError("the curves and the floor disagree");
    }
    state.counters["first_bytes_per_curve"] = firstBytes;
    state.counters["second_bytes_per_curve"] = secondBytes;
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_ShortCurvesEvaluatedTwice)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);

void BM_ShortCurvesFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<HermiteFloor> segments = ShortFloorSegments(count);
    for (auto _ : state) {
        double sum = ShortFloorPass(segments);
        sum += ShortFloorPass(segments);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_ShortCurvesFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);

}  // namespace
