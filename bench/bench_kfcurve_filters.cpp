// The curve filters on curves of 10^4 and 10^5 keys: each filter's time per key should stay
// about flat between the two sizes (linear or n log n), and is compared with a hand-written floor
// timed in the same run: a Hermite sweep over plain arrays, one evaluation per key. The
// constant-key reducer and the resample have floors of their own that do their whole work on a
// plain key array (BM_Floor_ConstantKeyReducer, BM_Floor_Resample), each checked once per run
// and size to leave the keys the filter leaves.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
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
#include "bench_sizes.h"

namespace {

// The passes allocate and free their curves' key blocks by the thousand. By default the C
// library hands the freed top of the heap back to the system and the next pass faults the pages
// in again, which on a virtual machine costs more than the passes themselves and grows faster
// than the curve. Keeping the heap lets the timings show the passes.
[[maybe_unused]] const bool gHeapKept =
    mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1 && mallopt(M_TOP_PAD, 64 << 20) == 1;

constexpr std::int64_t kSpacing = KTime::kTicksPerSecond / 30;
const int kSmall = BenchScaled(10000);
const int kLarge = BenchScaled(100000);

struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<KFCurve, CurveDeleter>;
using NodePtr = std::unique_ptr<KFCurveNode>;

float Wave(int i) {
    return std::sin(i * 0.01f) * 10.0f + std::sin(i * 0.37f);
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

// Each case is timed for a fifth of a second at least (not the library's half): what each
// iteration makes and destroys outside the timing doubles the program's time, which stays
// within two minutes. A run that only checks takes the fewest iterations there are.
const double kFilterMinTime = BenchChecksOnly() ? 1e-9 : 0.2;
#define FILTER_SIZES \
    ->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinTime(kFilterMinTime)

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
    // Checked once: the floor gives the curve's values at the same times.
    const CurvePtr curve = MakeCurve(count, Wave);
    int cursor = 0;
    int hint = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const std::int64_t time = i * kSpacing + kSpacing / 3;
        const float mine = curve->Evaluate(KTime(time), &cursor);
        const float plain = floor.Evaluate(time, hint);
        if (std::fabs(mine - plain) > 1e-4f * std::fmax(1.0f, std::fabs(mine))) {
            return state.SkipWithError("the floor does not give the curve's values");
        }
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

// ---- plain key arrays: the floors of the reducer and the resample ------------------------------

// A key as a plain array holds it: the fields of a curve's key record, weights and velocities
// in fixed point (value x 9999).
struct PlainKey {
    std::int64_t time;
    float value;
    std::int32_t flags;
    float rightSlope;
    float nextLeftSlope;
    std::int16_t fixed[4];
};

constexpr std::int32_t kCubicAuto = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO;
// 1/3 in fixed point: the weights of a key with no weight of its own.
constexpr std::int16_t kThirdFixed = 3333;

PlainKey AutoKey(std::int64_t time, float value) {
    return {time, value, kCubicAuto, 0.0f, 0.0f, {kThirdFixed, kThirdFixed, 0, 0}};
}

template <typename Value>
std::vector<PlainKey> PlainKeys(int count, Value value) {
    std::vector<PlainKey> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) keys.push_back(AutoKey(i * kSpacing, value(i)));
    return keys;
}

float StepValue(int i) {
    return float(i / 10);
}

// Whether the curve holds exactly these keys, every field of every key.
bool SameKeys(const KFCurve& curve, const std::vector<PlainKey>& keys, float valueTolerance) {
    if (curve.GetKeyCount() != static_cast<int>(keys.size())) return false;
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        const KFCurveKeyRecord& record = *curve.GetKeyRecord(i);
        const PlainKey& key = keys[static_cast<std::size_t>(i)];
        const bool same = record.GetTime().Get() == key.time &&
                          std::fabs(record.GetValue() - key.value) <=
                              valueTolerance * std::fmax(1.0f, std::fabs(key.value)) &&
                          record.GetFlags() == key.flags &&
                          record.GetDataRaw(KFCURVE_DATA_RIGHT_SLOPE) == key.rightSlope &&
                          record.GetDataRaw(KFCURVE_DATA_NEXT_LEFT_SLOPE) == key.nextLeftSlope;
        if (!same) return false;
        for (int d = 0; d < 4; ++d) {
            if (record.GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT + d) !=
                static_cast<float>(key.fixed[d] / 9999.0)) {
                return false;
            }
        }
    }
    return true;
}

// Checks a floor against the filter once per size and run, whatever ran before.
template <typename Check>
bool CheckedOnce(benchmark::State& state, std::set<int>& checked, Check check) {
    const int count = static_cast<int>(state.range(0));
    if (checked.count(count) != 0) return true;
    if (!check(count)) {
        state.SkipWithError("the floor and the filter leave different keys");
        return false;
    }
    checked.insert(count);
    return true;
}

// The constant-key reducer over a plain array of cubic auto keys with an open span and the
// default settings: the same scan from the last key down, the same test of the keys within two
// of each key against the run's reference, the same choice of runs, then the surviving keys
// gathered in order. Removing a run changes nothing on the keys beside it when every key is a
// plain auto key, as here, so that step of the filter has no counterpart.
class ReducerFloor {
public:
    explicit ReducerFloor(double tolerance) : mTolerance(tolerance) {}

    // The surviving keys; none, with the default value, for a curve constant throughout.
    const std::vector<PlainKey>& Apply(const std::vector<PlainKey>& keys) {
        mKeys = &keys;
        mAbove.clear();
        mOut.clear();
        int present = static_cast<int>(keys.size());
        int c = present - 1;
        while (c >= 0) {
            const double reference = keys[static_cast<std::size_t>(c)].value;
            const float low = static_cast<float>(reference - mTolerance);
            const float high = static_cast<float>(reference + mTolerance);
            int run = 0;
            bool failed = false;
            while (c >= 0) {
                if (!IsFlatAround(c, low, high)) {
                    failed = true;
                    break;
                }
                mAbove.push_back(c--);
                ++run;
            }
            if (run > 0 && run == present) {
                mDefault = keys[static_cast<std::size_t>(mAbove.back())].value;
                return mOut;
            }
            if (run > 0) {
                mAbove.resize(mAbove.size() - static_cast<std::size_t>(run));
                present -= run;
            }
            if (failed) mAbove.push_back(c--);
        }
        mOut.reserve(mAbove.size());
        for (std::size_t i = mAbove.size(); i-- > 0;) {
            mOut.push_back(keys[static_cast<std::size_t>(mAbove[i])]);
        }
        return mOut;
    }
    float Default() const { return mDefault; }

private:
    // The key now at index i seen from key c: below c as in the array, above it the present
    // keys, lowest first.
    const PlainKey* KeyAt(int c, int i) const {
        if (i <= c) return i >= 0 ? &(*mKeys)[static_cast<std::size_t>(i)] : nullptr;
        const std::size_t above = static_cast<std::size_t>(i - c - 1);
        if (above >= mAbove.size()) return nullptr;
        return &(*mKeys)[static_cast<std::size_t>(mAbove[mAbove.size() - 1 - above])];
    }
    // A cubic key with an auto tangent, biases 0 and no weight on either side; the key before
    // it, when there is one, is a cubic auto key too.
    static bool IsPlainAuto(const PlainKey& key, const PlainKey* previous) {
        const std::int32_t weights = KFCURVE_WEIGHT_RIGHT | KFCURVE_WEIGHT_NEXT_LEFT;
        const bool ownSide = (key.flags & (KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK |
                                           KFCURVE_TANGENT_CLAMP)) == kCubicAuto &&
                             key.rightSlope == 0.0f && (key.flags & KFCURVE_WEIGHT_RIGHT) == 0;
        if (!ownSide) return false;
        if (previous == nullptr) return true;
        return (previous->flags & (KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK)) ==
                   kCubicAuto &&
               previous->nextLeftSlope == 0.0f && (previous->flags & weights) == 0;
    }
    bool IsFlatAround(int c, float low, float high) const {
        for (int i = c + 2; i >= c - 2; --i) {
            const PlainKey* key = KeyAt(c, i);
            if (key == nullptr) continue;
            if ((key->flags & KFCURVE_INTERPOLATION_MASK) == KFCURVE_INTERPOLATION_CUBIC &&
                !IsPlainAuto(*key, KeyAt(c, i - 1))) {
                return false;
            }
            if (!(low <= key->value && key->value <= high)) return false;
        }
        return true;
    }

    double mTolerance;
    const std::vector<PlainKey>* mKeys = nullptr;
    std::vector<int> mAbove;
    std::vector<PlainKey> mOut;
    float mDefault = 0.0f;
};

// Steps of ten equal keys, reduced on a plain array.
void BM_Floor_ConstantKeyReducer(benchmark::State& state) {
    static std::set<int> checked;
    const bool same = CheckedOnce(state, checked, [](int count) {
        CurvePtr curve = MakeCurve(count, StepValue);
        KFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(*curve);
        ReducerFloor floor(KFCurveFilterConstantKeyReducer::kDefaultOtherTolerance);
        return SameKeys(*curve, floor.Apply(PlainKeys(count, StepValue)), 0.0f);
    });
    if (!same) return;
    const std::vector<PlainKey> keys = PlainKeys(static_cast<int>(state.range(0)), StepValue);
    ReducerFloor floor(KFCurveFilterConstantKeyReducer::kDefaultOtherTolerance);
    for (auto _ : state) {
        const std::vector<PlainKey>& out = floor.Apply(keys);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_ConstantKeyReducer) FILTER_SIZES;

// The resample of a whole curve of cubic auto keys (biases 0) on a plain array: the grid from
// the first to the last key, each sample's value from the Bezier of the segment it falls in
// (control values from the mean of the slopes on either side of each key, an end key's own
// slope, worked out when the sweep enters the segment), the new keys written in order into a
// fresh array.
std::vector<PlainKey> ResampleFloor(const std::vector<PlainKey>& keys, std::int64_t period) {
    const int n = static_cast<int>(keys.size());
    const std::int64_t start = keys.front().time;
    const std::int64_t stop = keys.back().time;
    const std::int64_t whole = (stop - start) / period;
    const bool extra = start + whole * period != stop;
    std::vector<PlainKey> out(static_cast<std::size_t>(whole + 1 + (extra ? 1 : 0)));
    auto seconds = [&](int i) {
        return static_cast<float>(static_cast<double>(keys[i + 1].time - keys[i].time) /
                                  static_cast<double>(KTime::kTicksPerSecond));
    };
    auto slope = [&](int i) { return (keys[i + 1].value - keys[i].value) / seconds(i); };
    int k = -1;
    double inverseSpan = 0.0;
    float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
    auto value = [&](std::int64_t t) {
        if (t >= stop) return keys[n - 1].value;
        if (k < 0 || t >= keys[k + 1].time) {
            if (k < 0) k = 0;
            while (t >= keys[k + 1].time) ++k;
            const float middle = slope(k);
            const float before = k > 0 ? slope(k - 1) : middle;
            const float after = k + 2 < n ? slope(k + 1) : middle;
            const float span = seconds(k);
            inverseSpan = 1.0 / static_cast<double>(keys[k + 1].time - keys[k].time);
            p0 = keys[k].value;
            p3 = keys[k + 1].value;
            p1 = p0 + (middle + before) / 2.0f * span / 3.0f;
            p2 = p3 - (middle + after) / 2.0f * span / 3.0f;
        }
        const float u = static_cast<float>(static_cast<double>(t - keys[k].time) * inverseSpan);
        const float a = p0 + (p1 - p0) * u, b = p1 + (p2 - p1) * u, c = p2 + (p3 - p2) * u;
        const float ab = a + (b - a) * u, bc = b + (c - b) * u;
        return ab + (bc - ab) * u;
    };
    std::size_t i = 0;
    for (std::int64_t t = start; i <= static_cast<std::size_t>(whole); ++i, t += period) {
        out[i] = AutoKey(t, value(t));
    }
    if (extra) out[i] = AutoKey(stop, value(stop));
    return out;
}

constexpr std::int64_t kResamplePeriod = kSpacing / 2;

void BM_Floor_Resample(benchmark::State& state) {
    static std::set<int> checked;
    const bool same = CheckedOnce(state, checked, [](int count) {
        CurvePtr curve = MakeCurve(count, Wave);
        KFCurveFilterResample resample;
        resample.SetPeriod(KTime(kResamplePeriod));
        resample.Apply(*curve);
        return SameKeys(*curve, ResampleFloor(PlainKeys(count, Wave), kResamplePeriod), 1e-5f);
    });
    if (!same) return;
    const std::vector<PlainKey> keys = PlainKeys(static_cast<int>(state.range(0)), Wave);
    for (auto _ : state) {
        std::vector<PlainKey> out = ResampleFloor(keys, kResamplePeriod);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_Resample) FILTER_SIZES;

// Steps of ten equal keys: every run loses its inner keys.
void BM_ConstantKeyReducer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, StepValue); },
          [](KFCurve& curve) {
              KFCurveFilterConstantKeyReducer reducer;
              reducer.Apply(curve);
          });
}
BENCHMARK(BM_ConstantKeyReducer) FILTER_SIZES;

// Every key replaced by samples at twice the key rate.
void BM_Resample(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Timed(state, [&] { return MakeCurve(count, Wave); },
          [](KFCurve& curve) {
              KFCurveFilterResample resample;
              resample.SetPeriod(KTime(kResamplePeriod));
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
