// The curve filters on curves of 10^4 and 10^5 keys: each filter's time per key should stay
// about flat between the two sizes (linear or n log n), and is compared with a hand-written floor
// timed in the same run: a Hermite sweep over plain arrays, one evaluation per key. The resample
// is also set next to a plain evaluation sweep of the same curve at the same times. The resample
// and the constant-key reducer each have a floor doing their own work over plain arrays of key
// times and values, checked once to leave the same keys: the Hermite values at the resample's
// times written as the new keys, and the keys that lie within the tolerance of their neighbours
// dropped.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_gimble_killer.h"
#include "animation/kfcurve_filter_key_reducer.h"
#include "animation/kfcurve_filter_key_sync.h"
#include "animation/kfcurve_filter_layer_merge.h"
#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_filter_time_shift.h"
#include "animation/kfcurve_filter_unroll.h"
#include "animation/kfcurve_node.h"
#include "hermite_floor.h"

namespace {

// The passes allocate and free their curves' key blocks by the thousand. By default the C
// library hands the freed top of the heap back to the system and the next pass faults the pages
// in again, which on a virtual machine costs more than the passes themselves and grows faster
// than the curve. Keeping the heap lets the timings show the passes.
[[maybe_unused]] const bool gHeapKept =
    mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1 && mallopt(M_TOP_PAD, 64 << 20) == 1;

constexpr std::int64_t kSpacing = KTime::kTicksPerSecond / 30;
constexpr int kSmall = 10000;
constexpr int kLarge = 100000;

struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<KFCurve, CurveDeleter>;
using NodePtr = std::unique_ptr<KFCurveNode>;

float Wave(int i) {
    return std::sin(i * 0.01f) * 10.0f + std::sin(i * 0.37f);
}

// Steps of ten equal keys.
float Steps(int i) {
    return float(i / 10);
}

template <typename Value>
CurvePtr MakeCurve(int count, Value value, std::int64_t offset = 0, std::int64_t spacing = kSpacing) {
    CurvePtr curve(KFCurve::Create());
    curve->KeyModifyBeginReserve(count);
    for (int i = 0; i < count; ++i) curve->AppendKey(KTime(offset + i * spacing), value(i));
    curve->KeyModifyEnd();
    return curve;
}

// A group node whose X, Y, Z leaves hold the curves.
KFCurveNode* Group(const char* name, int layerType, CurvePtr x, CurvePtr y, CurvePtr z) {
    KFCurveNode* group = KFCurveNode::Create(name, nullptr, layerType);
    const char* names[3] = {"X", "Y", "Z"};
    CurvePtr curves[3] = {std::move(x), std::move(y), std::move(z)};
    for (int a = 0; a < 3; ++a) {
        KFCurveNode* leaf = KFCurveNode::Create(names[a], nullptr);
        leaf->SetCurve(curves[a].release());
        group->Add(leaf);
    }
    return group;
}

// Angles that wrap around every few keys, as a file of Euler rotations holds them.
KFCurveNode* WrappingRotation(int count) {
    auto wrap = [](double a) { return static_cast<float>(std::remainder(a, 360.0)); };
    return Group("R", KFCURVENODE_LAYER_EULER, MakeCurve(count, [&](int i) { return wrap(i * 7.0); }),
                 MakeCurve(count, [&](int i) { return wrap(i * 0.5); }),
                 MakeCurve(count, [&](int i) { return wrap(i * 3.0); }));
}

KFCurveNode* TransformNode(int count) {
    KFCurveNode* node = KFCurveNode::Create("Transform", nullptr);
    node->Add(Group("T", KFCURVENODE_LAYER_TRANSLATION, MakeCurve(count, Wave),
                    MakeCurve(count, [](int i) { return Wave(i + 7); }),
                    MakeCurve(count, [](int i) { return Wave(i + 13); })));
    node->Add(Group("R", KFCURVENODE_LAYER_EULER,
                    MakeCurve(count, [](int i) { return Wave(i) * 3; }),
                    MakeCurve(count, [](int i) { return Wave(i + 5) * 2; }),
                    MakeCurve(count, [](int i) { return i * 0.5f; })));
    node->Add(Group("S", KFCURVENODE_LAYER_SCALING, MakeCurve(count, [](int) { return 1.0f; }),
                    MakeCurve(count, [](int) { return 1.0f; }),
                    MakeCurve(count, [](int i) { return 1.0f + 0.1f * std::sin(i * 0.05f); })));
    return node;
}

// Runs the pass on a fresh copy each iteration; only the pass is timed.
template <typename Make, typename Pass>
void Timed(benchmark::State& state, Make make, Pass pass) {
    for (auto _ : state) {
        state.PauseTiming();
        auto subject = make();
        state.ResumeTiming();
        pass(*subject);
        state.PauseTiming();
        subject.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define FILTER_SIZES ->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)

// The floor: one Hermite evaluation per key over plain arrays.
void BM_Floor_HermiteSweep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(Wave(i));
    const HermiteFloor floor(kSpacing, values);
    for (auto _ : state) {
        int hint = 0;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) sum += floor.Evaluate(i * kSpacing + kSpacing / 3, hint);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Floor_HermiteSweep) FILTER_SIZES;

// What every filter that rebuilds a curve pays at least: one copy of the curve's keys.
void BM_CurveCopy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Wave); },
          [](KFCurve& curve) { KFCurve::Destroy(curve.Copy()); });
}
BENCHMARK(BM_CurveCopy) FILTER_SIZES;

// Every run of equal keys loses its inner keys.
void BM_ConstantKeyReducer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Steps); },
          [](KFCurve& curve) {
              KFCurveFilterConstantKeyReducer reducer;
              reducer.Apply(curve);
          });
}
BENCHMARK(BM_ConstantKeyReducer) FILTER_SIZES;

// ---- plain-loop floors of the reducer and the resample ----

// A curve's keys as plain arrays.
struct PlainKeys {
    std::vector<std::int64_t> times;
    std::vector<float> values;

    void Clear() {
        times.clear();
        values.clear();
    }
    void Add(std::int64_t time, float value) {
        times.push_back(time);
        values.push_back(value);
    }
};

PlainKeys KeysOf(const KFCurve& curve) {
    PlainKeys keys;
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        keys.Add(curve.GetKeyTime(i).Get(), curve.GetKeyValue(i));
    return keys;
}

// Keeps the keys that have a neighbour, up to two keys away, outside the tolerance around their
// own value. The keys are cubic auto keys with no bias, which never shape their neighbourhood.
void ReduceConstantKeys(const PlainKeys& in, double tolerance, PlainKeys& out) {
    out.Clear();
    const int count = static_cast<int>(in.values.size());
    for (int k = 0; k < count; ++k) {
        const float low = static_cast<float>(in.values[k] - tolerance);
        const float high = static_cast<float>(in.values[k] + tolerance);
        bool flat = true;
        for (int j = std::max(0, k - 2); flat && j <= std::min(count - 1, k + 2); ++j)
            flat = low <= in.values[j] && in.values[j] <= high;
        if (!flat) out.Add(in.times[k], in.values[k]);
    }
}

// Once per size: whether the floor leaves exactly the keys the reducer leaves.
bool ReducerFloorAgrees(int count) {
    static std::map<int, bool> checked;
    const auto found = checked.find(count);
    if (found != checked.end()) return found->second;
    CurvePtr curve = MakeCurve(count, Steps);
    PlainKeys reduced;
    ReduceConstantKeys(KeysOf(*curve), KFCurveFilterConstantKeyReducer::kDefaultOtherTolerance,
                       reduced);
    KFCurveFilterConstantKeyReducer reducer;
    reducer.Apply(*curve);
    const PlainKeys kept = KeysOf(*curve);
    return checked[count] = kept.times == reduced.times && kept.values == reduced.values;
}

void BM_ConstantKeyReducer_PlainLoop(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!ReducerFloorAgrees(count)) {
        state.SkipWithError("the floor does not keep the reducer's keys");
        return;
    }
    PlainKeys keys;
    for (int i = 0; i < count; ++i) keys.Add(i * kSpacing, Steps(i));
    PlainKeys reduced;
    reduced.times.reserve(keys.times.size());
    reduced.values.reserve(keys.values.size());
    for (auto _ : state) {
        ReduceConstantKeys(keys, KFCurveFilterConstantKeyReducer::kDefaultOtherTolerance, reduced);
        benchmark::DoNotOptimize(reduced.values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConstantKeyReducer_PlainLoop) FILTER_SIZES;

// Every key replaced by samples at twice the key rate.
void BM_Resample(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Wave); },
          [](KFCurve& curve) {
              KFCurveFilterResample resample;
              resample.SetPeriod(KTime(kSpacing / 2));
              resample.Apply(curve);
          });
}
BENCHMARK(BM_Resample) FILTER_SIZES;

// The same curve evaluated at the resample's times.
void BM_Resample_EvaluationSweep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CurvePtr curve = MakeCurve(count, Wave);
    const std::int64_t samples = 2 * (count - 1) + 1;
    for (auto _ : state) {
        int cursor = 0;
        float sum = 0.0f;
        for (std::int64_t i = 0; i < samples; ++i) sum += curve->Evaluate(KTime(i * (kSpacing / 2)), &cursor);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Resample_EvaluationSweep) FILTER_SIZES;

// The resample's keys by hand: the Hermite value at every half key spacing from the first key to
// the last, written as the new keys.
void ResampleKeys(const HermiteFloor& floor, std::int64_t last, PlainKeys& out) {
    out.Clear();
    int hint = 0;
    for (std::int64_t t = 0; t <= last; t += kSpacing / 2) out.Add(t, floor.Evaluate(t, hint));
}

HermiteFloor WaveFloor(int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(Wave(i));
    return HermiteFloor(kSpacing, std::move(values));
}

// Once per size: the largest difference between the floor's keys and the resample's, relative
// to values above 1; infinite when their times differ.
double ResampleFloorDifference(int count) {
    static std::map<int, double> checked;
    const auto found = checked.find(count);
    if (found != checked.end()) return found->second;
    PlainKeys floor;
    ResampleKeys(WaveFloor(count), (count - 1) * kSpacing, floor);
    CurvePtr curve = MakeCurve(count, Wave);
    KFCurveFilterResample resample;
    resample.SetPeriod(KTime(kSpacing / 2));
    resample.Apply(*curve);
    const PlainKeys resampled = KeysOf(*curve);
    double worst = resampled.times == floor.times ? 0.0 : HUGE_VAL;
    for (std::size_t i = 0; worst < HUGE_VAL && i < floor.values.size(); ++i) {
        const double scale = std::max(1.0, std::fabs(double(resampled.values[i])));
        worst = std::max(worst, std::fabs(double(floor.values[i]) - resampled.values[i]) / scale);
    }
    return checked[count] = worst;
}

void BM_Resample_PlainLoop(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const double worst = ResampleFloorDifference(count);
    state.counters["check_worst_difference"] = worst;
    // The keys are floats, rounded differently by the two sides' Hermite forms.
    if (!(worst < 1e-5)) {
        state.SkipWithError("the floor's keys are not the resample's");
        return;
    }
    const HermiteFloor floor = WaveFloor(count);
    PlainKeys keys;
    keys.times.reserve(2 * static_cast<std::size_t>(count));
    keys.values.reserve(2 * static_cast<std::size_t>(count));
    for (auto _ : state) {
        ResampleKeys(floor, (count - 1) * kSpacing, keys);
        benchmark::DoNotOptimize(keys.values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Resample_PlainLoop) FILTER_SIZES;

void BM_TimeShiftAndScale(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Wave); },
          [](KFCurve& curve) {
              KFCurveFilterTimeShiftAndScale shift;
              shift.SetShift(KTIME_ONE_SECOND);
              shift.SetScale(1.5);
              shift.Apply(curve);
          });
}
BENCHMARK(BM_TimeShiftAndScale) FILTER_SIZES;

// Two curves whose keys interleave: each gets the other's times.
void BM_KeySync(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state,
          [&] {
              auto pair = std::make_unique<std::vector<CurvePtr>>();
              pair->push_back(MakeCurve(count / 2, Wave, 0, 2 * kSpacing));
              pair->push_back(MakeCurve(count / 2, Wave, kSpacing, 2 * kSpacing));
              return pair;
          },
          [](std::vector<CurvePtr>& pair) {
              KFCurve* curves[2] = {pair[0].get(), pair[1].get()};
              KFCurveFilterKeySync sync;
              sync.Apply(curves, 2);
          });
}
BENCHMARK(BM_KeySync) FILTER_SIZES;

void BM_Unroll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return NodePtr(WrappingRotation(count)); },
          [](KFCurveNode& node) {
              KFCurveFilterUnroll unroll;
              unroll.Apply(node, true);
          });
}
BENCHMARK(BM_Unroll) FILTER_SIZES;

void BM_GimbleKiller(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return NodePtr(WrappingRotation(count)); },
          [](KFCurveNode& node) {
              KFCurveFilterGimbleKiller killer;
              killer.Apply(node, true);
          });
}
BENCHMARK(BM_GimbleKiller) FILTER_SIZES;

// A noisy wave reduced within 0.5.
void BM_KeyReducer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Wave); },
          [](KFCurve& curve) {
              KFCurveFilterKeyReducer reducer;
              reducer.SetPrecision(0.5);
              reducer.Apply(curve);
          });
}
BENCHMARK(BM_KeyReducer) FILTER_SIZES;

// A translation node with a second additive layer, merged at the key rate.
void BM_LayerMerge(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state,
          [&] {
              NodePtr node(Group("T", KFCURVENODE_LAYER_TRANSLATION, MakeCurve(count, Wave),
                                 MakeCurve(count, Wave), MakeCurve(count, Wave)));
              node->AddLayer(1);
              node->FindLayer(1)->Get(0)->GetCurve()->KeySet(0, KTime(0), 5.0f);
              return node;
          },
          [&](KFCurveNode& node) {
              ResampleCurveNode(&node, KTime(0), KTime((count - 1) * kSpacing), KTime(kSpacing));
          });
}
BENCHMARK(BM_LayerMerge) FILTER_SIZES;

// A transform node around a rotation pivot, converted at the key rate (unroll, resample and
// reduction included).
void BM_MatrixConverter(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return NodePtr(TransformNode(count)); },
          [](KFCurveNode& node) {
              KFCurveFilterMatrixConverter converter;
              KVizAffineMatrix pivot;
              pivot[3][1] = 10.0;
              converter.SetSourceMatrix(11, pivot);
              converter.SetResamplingPeriod(KTime(kSpacing));
              converter.Apply(node, true);
          });
}
BENCHMARK(BM_MatrixConverter) FILTER_SIZES;

}  // namespace
