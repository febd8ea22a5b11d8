// Channel trees on the playback path: a node transform (T, R, S of three keyed channels each)
// evaluated at increasing times, plain, with a keyed layer on every group and with quaternion
// interpolation of the rotation; and building wide channel groups.
//
// The floor of each case is hand-written over plain arrays and does the same work: the same keys
// evaluated by the Hermite formula, the layers combined as the groups combine them (T added, R
// composed as rotation matrices and turned back into Euler angles, S multiplied) and, with
// quaternion interpolation, the same cubic Bezier of quaternions between the keys of the
// rotation. Each floor is checked once per case and size against the transform's nine values at
// every time of a sweep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "hermite_floor.h"
#include "rotation_floor.h"
#include "bench_sizes.h"

namespace {

const int kKeyCount = BenchScaled(10000);
const int kSampleCount = BenchScaled(100000);
constexpr std::int64_t kKeySpacing = KTime::kTicksPerSecond / 30;

// range(0) of both sides.
enum Case { kPlain = 0, kLayered = 1, kQuaternion = 2 };

// The phase of channel c (0 to 8) of the transform: X, Y and Z of T, R and S.
float ChannelPhase(int channel) {
    const int group = channel / 3;
    return group * static_cast<float>(channel % 3 + 1);
}

std::int64_t SampleStep(int keyCount) {
    return (keyCount - 1) * kKeySpacing / kSampleCount;
}

// The value of a key of a channel of group (0 T, 1 R, 2 S) with the channel's phase.
using KeyValue = float (*)(int key, int group, float phase);

void FillCurve(KFCurve* curve, int keyCount, KeyValue value, int group, float phase) {
    curve->KeyModifyBeginReserve(keyCount);
    for (int i = 0; i < keyCount; ++i)
        curve->AppendKey(KTime(i * kKeySpacing), value(i, group, phase));
    curve->KeyModifyEnd();
}

float BaseKey(int key, int, float phase) {
    return std::sin(key * 0.01f + phase) * 45.0f;
}

// The keys of the layer on each group: offsets of a few units on T, turns of up to 20 degrees on
// R, factors about 1 on S.
float LayerKey(int key, int group, float phase) {
    const float wave = std::sin(key * 0.013f + phase);
    if (group == 0) return 5.0f * wave;
    if (group == 1) return 20.0f * wave;
    return 1.0f + 0.25f * wave;
}

// The rotation keys of the quaternion case: turns of tens of degrees from key to key, where a
// quaternion path parts visibly from three channels interpolated one by one.
float TurningKey(int key, int, float phase) {
    return std::sin(key * 0.7f + phase) * 45.0f;
}

// The keys of channel c (0 to 8) of a case.
KeyValue ChannelKeys(int which, int channel) {
    return which == kQuaternion && channel / 3 == 1 ? TurningKey : BaseKey;
}

KFCurveNode* KeyedLeaf(const char* name, KeyValue value, float phase, int keyCount) {
    KFCurveNode* leaf = KFCurveNode::Create(name, nullptr);
    KFCurve* curve = KFCurve::Create();
    FillCurve(curve, keyCount, value, 0, phase);
    leaf->SetCurve(curve);
    return leaf;
}

KFCurveNode* Transform(int which, int keyCount) {
    KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr);
    const char* const groups[3] = {"T", "R", "S"};
    const char* const types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int g = 0; g < 3; ++g) {
        KFCurveNode* group = KFCurveNode::Create(groups[g], KDataType::Find(types[g]), g + 1);
        for (int a = 0; a < 3; ++a)
            group->Add(KeyedLeaf(axes[a], ChannelKeys(which, g * 3 + a), ChannelPhase(g * 3 + a),
                                 keyCount));
        transform->Add(group);
    }
    return transform;
}

// The transform of a case: for the layered one, layer 1 on each group with keys of its own, so
// that the combination changes every value.
KFCurveNode* CaseTransform(int which, int keyCount) {
    KFCurveNode* transform = Transform(which, keyCount);
    if (which == kLayered) {
        for (int g = 0; g < 3; ++g) {
            KFCurveNode* group = transform->Get(g);
            group->AddLayer(1);
            KFCurveNode* layer = group->GetNextLayer();
            for (int a = 0; a < 3; ++a)
                FillCurve(layer->Get(a)->GetCurve(), keyCount, LayerKey, g, ChannelPhase(g * 3 + a));
        }
    }
    if (which == kQuaternion) transform->Get(1)->SetQuaternionInterpolation(true);
    return transform;
}

// One sweep of the transform over the benchmark's times; sink gets the nine values of each.
template <class Sink>
void TransformSweep(KFCurveNode* transform, int keyCount, Sink&& sink) {
    const std::int64_t step = SampleStep(keyCount);
    double values[9];
    int cursor = 0;
    for (int i = 0; i < kSampleCount; ++i) {
        transform->Evaluate(values, KTime(i * step + 7), &cursor);
        sink(values);
    }
}

// range(0): the case; range(1): keys per channel.
void BM_EvaluateTransform(benchmark::State& state) {
    const int keyCount = static_cast<int>(state.range(1));
    KFCurveNode* transform = CaseTransform(static_cast<int>(state.range(0)), keyCount);
    auto sweep = [&]() {
        double sum = 0.0;
        TransformSweep(transform, keyCount, [&sum](const double* values) { sum += values[4]; });
        return sum;
    };
    // Playback sweeps the same channels again and again: two sweeps before the timing let the
    // curves keep their segment coefficients.
    for (int warm = 0; warm < 2; ++warm) benchmark::DoNotOptimize(sweep());
    for (auto _ : state) benchmark::DoNotOptimize(sweep());
    state.SetItemsProcessed(state.iterations() * kSampleCount);
    delete transform;
}

// ---- the floors --------------------------------------------------------------------------------

// One channel over the keys of value at the phase.
HermiteFloor HermiteChannel(int keyCount, KeyValue value, int group, float phase) {
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(keyCount));
    for (int i = 0; i < keyCount; ++i) values.push_back(value(i, group, phase));
    return HermiteFloor(kKeySpacing, std::move(values));
}

// The rotation channels with quaternion interpolation. Between two keys of X the rotations at the
// key before, the two keys and the key after are made relative to the first key's, turned into
// quaternions on one hemisphere, and joined by a cubic Bezier whose inner points follow the keys'
// auto tangents (bias 0: the mean of the chords on either side). The keys of the three channels
// share their times.
class QuaternionRotationFloor {
public:
    QuaternionRotationFloor() = default;
    QuaternionRotationFloor(int keyCount, const float phases[3]) {
        for (int k = 0; k < keyCount; ++k) {
            mTimes.push_back(k * kKeySpacing);
            for (int a = 0; a < 3; ++a) mAngles.push_back(TurningKey(k, 1, phases[a]));
        }
    }

    // Hint: the segment the previous time fell in.
    void Evaluate(std::int64_t time, int& hint, double* out) const {
        using namespace rotation_floor;
        const int keyCount = static_cast<int>(mTimes.size());
        int i = hint;
        while (i + 2 < keyCount && time >= mTimes[i + 1]) ++i;
        hint = i;
        // On a key the channels are their key values.
        if (time == mTimes[i] || time == mTimes[i + 1]) {
            const double* key = &mAngles[3 * static_cast<std::size_t>(time == mTimes[i] ? i : i + 1)];
            std::copy(key, key + 3, out);
            return;
        }
        const std::int64_t t0 = mTimes[i];
        const std::int64_t t1 = mTimes[i + 1];
        const bool hasPrevious = i > 0;
        const bool hasNext = i + 2 < keyCount;
        const double d = Seconds(t1 - t0);
        const double dp = hasPrevious ? Seconds(t0 - mTimes[i - 1]) : d;
        const double dn = hasNext ? Seconds(mTimes[i + 2] - t1) : d;

        const Mat3 r0 = KeyRotation(i);
        const Mat3 r1 = Relative(KeyRotation(i + 1), r0);
        const Mat3 rp = hasPrevious ? Relative(KeyRotation(i - 1), r0) : Transpose(r1);
        const Mat3 rn = hasNext ? Relative(KeyRotation(i + 2), r0) : Multiply(r1, r1);
        double qp[4], q0[4], q1[4], qn[4];
        ToQuat(rp, qp);
        ToQuat(Relative(r0, r0), q0);
        ToQuat(r1, q1);
        ToQuat(rn, qn);
        Align(qp, q0);
        Align(q0, q1);
        Align(q1, qn);

        double p1[4], p2[4], p3[4];
        for (int j = 0; j < 4; ++j) {
            const double cp = dp > 0.0 ? (q0[j] - qp[j]) / dp : q0[j] - qp[j];
            const double c = d > 0.0 ? (q1[j] - q0[j]) / d : q1[j] - q0[j];
            const double cn = dn > 0.0 ? (qn[j] - q1[j]) / dn : qn[j] - q1[j];
            p1[j] = q0[j] + (c + cp) / 2.0 * d / 3.0;
            p2[j] = q1[j] - (c + cn) / 2.0 * d / 3.0;
            p3[j] = q1[j];
        }
        Align(q0, p1);
        Align(p1, p2);
        Align(p2, p3);
        const double u = static_cast<double>(time - t0) / static_cast<double>(t1 - t0);
        double a[4], b[4], c[4], e[4], f[4], q[4];
        Lerp(a, q0, p1, u);
        Lerp(b, p1, p2, u);
        Lerp(c, p2, p3, u);
        Lerp(e, a, b, u);
        Lerp(f, b, c, u);
        Lerp(q, e, f, u);
        ToEuler(Multiply(FromQuat(q), r0), out);
    }

private:
    static double Seconds(std::int64_t ticks) {
        return static_cast<double>(ticks) / static_cast<double>(KTime::kTicksPerSecond);
    }
    rotation_floor::Mat3 KeyRotation(int key) const {
        const double* a = &mAngles[3 * static_cast<std::size_t>(key)];
        return rotation_floor::FromEuler(a[0], a[1], a[2]);
    }

    std::vector<std::int64_t> mTimes;
    std::vector<double> mAngles;  // X, Y and Z of each key
};

// The nine values of a case at increasing times, each channel with its own segment hint.
class TransformFloor {
public:
    TransformFloor(int which, int keyCount) : mCase(which) {
        for (int c = 0; c < 9; ++c)
            mBase.push_back(HermiteChannel(keyCount, ChannelKeys(which, c), 0, ChannelPhase(c)));
        if (which == kLayered) {
            for (int c = 0; c < 9; ++c)
                mLayer.push_back(HermiteChannel(keyCount, LayerKey, c / 3, ChannelPhase(c)));
        }
        if (which == kQuaternion) {
            const float phases[3] = {ChannelPhase(3), ChannelPhase(4), ChannelPhase(5)};
            mRotation = QuaternionRotationFloor(keyCount, phases);
        }
    }

    void Rewind() { std::fill(std::begin(mHints), std::end(mHints), 0); }

    void Evaluate(std::int64_t time, double* values) {
        switch (mCase) {
            case kLayered:
                EvaluateLayered(time, values);
                return;
            case kQuaternion:
                for (int c : {0, 1, 2, 6, 7, 8}) values[c] = mBase[c].Evaluate(time, mHints[c]);
                mRotation.Evaluate(time, mHints[3], values + 3);
                return;
            default:
                for (int c = 0; c < 9; ++c) values[c] = mBase[c].Evaluate(time, mHints[c]);
        }
    }

private:
    // T plus its layer, the layer's turn then R's, S times its layer.
    void EvaluateLayered(std::int64_t time, double* values) {
        using namespace rotation_floor;
        double layer[9];
        for (int c = 0; c < 9; ++c) {
            values[c] = mBase[c].Evaluate(time, mHints[c]);
            layer[c] = mLayer[c].Evaluate(time, mHints[9 + c]);
        }
        for (int c = 0; c < 3; ++c) {
            values[c] += layer[c];
            values[6 + c] *= layer[6 + c];
        }
        ToEuler(Multiply(FromEuler(layer[3], layer[4], layer[5]),
                         FromEuler(values[3], values[4], values[5])),
                values + 3);
    }

    int mCase;
    std::vector<HermiteFloor> mBase;
    std::vector<HermiteFloor> mLayer;
    QuaternionRotationFloor mRotation;
    int mHints[18] = {};
};

template <class Sink>
void FloorSweep(TransformFloor& floor, int keyCount, Sink&& sink) {
    const std::int64_t step = SampleStep(keyCount);
    double values[9];
    floor.Rewind();
    for (int i = 0; i < kSampleCount; ++i) {
        floor.Evaluate(i * step + 7, values);
        sink(values);
    }
}

// Once per case and size, whichever benchmark runs first: the largest difference between the
// floor's values and the transform's over a sweep, relative to values above 1.
double CheckedDifference(int which, int keyCount) {
    static std::map<std::pair<int, int>, double> checked;
    const auto found = checked.find({which, keyCount});
    if (found != checked.end()) return found->second;
    std::vector<double> expected;
    expected.reserve(9 * static_cast<std::size_t>(kSampleCount));
    KFCurveNode* transform = CaseTransform(which, keyCount);
    TransformSweep(transform, keyCount,
                   [&](const double* values) { expected.insert(expected.end(), values, values + 9); });
    delete transform;
    TransformFloor floor(which, keyCount);
    double worst = 0.0;
    std::size_t at = 0;
    FloorSweep(floor, keyCount, [&](const double* values) {
        for (int c = 0; c < 9; ++c, ++at) {
            const double scale = std::max(1.0, std::fabs(expected[at]));
            worst = std::max(worst, std::fabs(values[c] - expected[at]) / scale);
        }
    });
    checked[{which, keyCount}] = worst;
    return worst;
}

// The floor of BM_EvaluateTransform with the same arguments.
void BM_HandWrittenTransformFloor(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int keyCount = static_cast<int>(state.range(1));
    const double worst = CheckedDifference(which, keyCount);
    state.counters["check_worst_difference"] = worst;
    // The keys are floats, and the two sides' Hermite forms round them differently by a unit in
    // the last place or so; where a composed rotation nears gimbal lock its X and Z angles
    // magnify that a few times.
    if (!(worst < 1e-4)) {
        state.SkipWithError("the floor's values are not the transform's");
        return;
    }
    TransformFloor floor(which, keyCount);
    for (auto _ : state) {
        double sum = 0.0;
        FloorSweep(floor, keyCount, [&sum](const double* values) { sum += values[4]; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSampleCount);
}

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

// Every case at 10^4 and 10^5 keys per channel.
void TransformCases(benchmark::internal::Benchmark* benchmark) {
    for (int which : {kPlain, kLayered, kQuaternion}) {
        for (int keys : {kKeyCount, kKeyCount * 10}) benchmark->Args({which, keys});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_EvaluateTransform)->Apply(TransformCases);
BENCHMARK(BM_HandWrittenTransformFloor)->Apply(TransformCases);
BENCHMARK(BM_BuildWideGroup)->Range(BenchScaled(1 << 10), BenchScaled(1 << 16))->Complexity();
