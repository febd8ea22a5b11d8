// Fuzzing of the curve filters that move, add and remove keys: time shift and scale, resample,
// the constant-key reducer, the layer merge and the matrix converter, on curves whose key times
// reach the ends of the time range and with periods from one tick to most of the range. After
// every pass each curve's keys must be in strict time order; the time shift must leave them
// inside the range; and the constant-key reducer must leave exactly what removing its runs one
// by one leaves.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_layer_merge.h"
#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_filter_time_shift.h"
#include "animation/kfcurve_node.h"
#include "fuzz_input.h"

namespace {

constexpr std::int64_t kSecond = KTime::kTicksPerSecond;

// Includes both ends of the time range, their neighbours, and values whose sum or difference
// leaves 64 bits: 6.9e18 fits, but 6.9e18 minus -6.9e18 is 13.8e18, above the limit of about
// 9.22e18.
const std::int64_t kTimes[] = {0,
                               1,
                               -1,
                               kSecond,
                               -kSecond,
                               KTime::kPlusInfinity,
                               KTime::kMinusInfinity,
                               INT64_MIN,
                               KTime::kPlusInfinity - 1,
                               KTime::kMinusInfinity + 1,
                               KTime::kPlusInfinity - 1000,
                               KTime::kMinusInfinity + 1000,
                               std::int64_t(1) << 61,
                               -(std::int64_t(1) << 61),
                               6900000000000000000LL,
                               -6900000000000000000LL};
constexpr int kTimeCount = sizeof kTimes / sizeof *kTimes;

// Runs from a single tick to INT64_MAX, with zero as the degenerate case. The passes pick with
// Below(8), so a change in length must be made there too.
const std::int64_t kPeriods[] = {
    1, 1000, kSecond / 30, kSecond, std::int64_t(1) << 61, std::int64_t(1) << 62, INT64_MAX, 0};
// Besides ordinary factors, zero and 1e-12 pull distinct times together, -1 reverses their order
// and 1e300 throws any time but zero far out of range.
const double kScales[] = {1.0, 0.5, 2.0, 1e-12, 1e300, -1.0, 0.0, 1.5};
// Zero is listed twice, which makes level neighbours more likely. With the tolerance 0.009 used in
// Reduce, 0.006 is close to both 0 and 0.012, yet 0 and 0.012 are too far apart, so it matters
// which key a run is measured from.
const float kValues[] = {0.0f, 0.0f, 0.006f, 0.012f, 1.0f, -3.5f};

// A time: one of the times above, or up to two seconds plus a 32-bit number of ticks.
KTime ReadTime(FuzzInput& in) {
    // Sixteen of the 24 picks take a table entry; the other eight give 0 to 7 quarter seconds.
    // Pick 19, for example, gives three quarters of a second plus the 32-bit offset, which may be
    // negative.
    const int pick = in.Below(kTimeCount + 8);
    if (pick < kTimeCount) return KTime(kTimes[pick]);
    return KTime((pick - kTimeCount) * (kSecond / 4) + in.Int32());
}

// A filter span bound: open, or a time.
KTime ReadBound(FuzzInput& in, KTime open) {
    return in.Below(4) == 0 ? open : ReadTime(in);
}

// The key kinds matter to the reducer: constant and linear keys are judged by value alone, while a
// cubic key must also be plain auto to count as flat.
void SetKey(KFCurve& curve, int index, KTime time, FuzzInput& in) {
    const float value = kValues[in.Below(6)];
    switch (in.Below(5)) {
        case 0:
            curve.KeySet(index, time, value, KFCURVE_INTERPOLATION_CONSTANT, 0);
            break;
        case 1:
            curve.KeySet(index, time, value, KFCURVE_INTERPOLATION_LINEAR, 0);
            break;
        case 2:
            curve.KeySet(index, time, value, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER,
                         1.5f, -2.0f);
            break;
        case 3:
            curve.KeySetTCB(index, time, value, 0.25f, -0.5f, 0.125f);
            break;
        default:
            curve.KeySet(index, time, value, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
            break;
    }
}

// Up to 24 keys in time order: each at a time read when that comes after the key before, else
// a number of frames after it (while the range lasts).
void FillCurve(KFCurve& curve, FuzzInput& in) {
    // Gives 0 to 24, so the passes also meet an empty curve and a curve of one key.
    const int count = in.Below(25);
    std::int64_t previous = 0;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        std::int64_t time = ReadTime(in).Get();
        // The first key may lie anywhere. A later one that does not come after its predecessor is
        // put 1 to 8 frames behind it: with the previous key at one second and a draw of 2, it
        // lands three thirtieths of a second later. If that sum overflows, the curve ends with the
        // keys it has, since the wrapped time would break the order.
        if (index > 0 && time <= previous &&
            __builtin_add_overflow(previous, (1 + in.Below(8)) * (kSecond / 30), &time)) {
            break;
        }
        SetKey(curve, index++, KTime(time), in);
        previous = time;
    }
}

// Two keys at the same time fail as well as two in the wrong order. A curve with no key or one key
// passes.
void CheckOrdered(const KFCurve& curve, int step) {
    for (int i = 1; i < curve.GetKeyCount(); ++i) {
        FUZZ_CHECK(curve.GetKeyTime(i - 1) < curve.GetKeyTime(i), step);
    }
}

// Sampling passes are run where they write a modest number of keys, or where they must refuse
// before writing any.
bool FewSamples(KTime start, KTime stop, KTime period) {
    // Counts from 4000 up to the filter's own maximum are skipped as too slow to run on every
    // input. Counts above the maximum are let through to exercise the refusal.
    const long long periods = KFCurveFilterPeriodCount(start, stop, period);
    return periods < 4000 || periods > kKFCurveFilterMaxSamples;
}

// Lets a unique_ptr hold a curve made by Copy, which is released through KFCurve::Destroy and not
// with delete.
struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<KFCurve, CurveDeleter>;

// ---- passes ------------------------------------------------------------------------------------

void TimeShift(KFCurve& curve, FuzzInput& in, int step) {
    KFCurveFilterTimeShiftAndScale filter;
    filter.SetShift(ReadTime(in));
    filter.SetScale(kScales[in.Below(8)]);
    // Taken before the filter runs, because a shift or scale may neither merge nor drop keys, even
    // when a scale of zero sends them all to one time.
    const int count = curve.GetKeyCount();
    const bool moved = filter.Apply(curve);
    FUZZ_CHECK(curve.GetKeyCount() == count, step);
    CheckOrdered(curve, step);
    // The range is checked only when the filter reports a change. After a refusal the keys keep
    // the times they came with, and those may be the infinities themselves.
    for (int i = 0; moved && i < count; ++i) {
        FUZZ_CHECK(curve.GetKeyTime(i).Get() > KTime::kMinusInfinity, step);
        FUZZ_CHECK(curve.GetKeyTime(i).Get() < KTime::kPlusInfinity, step);
    }
}

void Resample(KFCurve& curve, FuzzInput& in, int step) {
    KFCurveFilterResample filter;
    filter.SetPeriod(KTime(kPeriods[in.Below(8)]));
    filter.SetStartTime(ReadBound(in, KTIME_MINUS_INFINITY));
    filter.SetStopTime(ReadBound(in, KTIME_PLUS_INFINITY));
    filter.SetKeysOnFrame(in.Flag());
    filter.SetResampleOption(in.Flag());
    const int count = curve.GetKeyCount();
    // An open bound stands for the first or last key's time, so the sample count must be worked
    // out from the keys and not from infinity. An empty curve has no key to take, and the bound
    // stays as it is.
    const KTime start = filter.GetStartTime() == KTIME_MINUS_INFINITY && count > 0
                            ? curve.GetKeyTime(0)
                            : filter.GetStartTime();
    const KTime stop = filter.GetStopTime() == KTIME_PLUS_INFINITY && count > 0
                           ? curve.GetKeyTime(count - 1)
                           : filter.GetStopTime();
    if (!FewSamples(start, stop, filter.GetPeriod())) return;
    // The samples lie in the span; the keys outside it stay.
    const std::int64_t lowest = (count > 0 ? std::min(start, curve.GetKeyTime(0)) : start).Get();
    const std::int64_t highest =
        (count > 0 ? std::max(stop, curve.GetKeyTime(count - 1)) : stop).Get();
    filter.Apply(curve);
    CheckOrdered(curve, step);
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        FUZZ_CHECK(lowest <= curve.GetKeyTime(i).Get(), step);
        FUZZ_CHECK(curve.GetKeyTime(i).Get() <= highest, step);
    }
}

// The reduction as it reads: the runs removed one by one from the curve itself.
void ReduceOneByOne(KFCurve& curve, double tolerance, int first, int last, bool keepFirstLast,
                    bool keepOne) {
    // Looks at up to five keys, k-2 to k+2, clipped to first and last. Because last is captured by
    // reference, the window follows the shrinking curve: once a run is gone, the keys that stood
    // behind it become neighbours. The negated comparison also turns down a NaN value.
    auto flat = [&](int k, float low, float high) {
        for (int i = k + 2; i >= k - 2; --i) {
            if (i < first || i > last) continue;
            if (curve.GetKeyInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC &&
                !curve.KeyIsPlainAuto(i)) {
                return false;
            }
            const float v = curve.GetKeyValue(i);
            if (!(low <= v && v <= high)) return false;
        }
        return true;
    };
    // The walk goes from the back to the front, so removing a run never shifts the index of a key
    // still to be visited.
    int c = keepFirstLast ? last - 1 : last;
    const int floor = keepFirstLast ? first + 1 : first;
    while (c >= floor) {
        // The whole run is measured from the key it starts with, not from neighbour to neighbour,
        // so a slow drift cannot carry it along.
        const double reference = curve.GetKeyValue(c);
        const float low = static_cast<float>(reference - tolerance);
        const float high = static_cast<float>(reference + tolerance);
        int n = 0;
        int r = -1;
        while (c >= floor) {
            const bool passed = flat(c, low, high);
            // Stepping down before the test of passed uses up the failing key: it ends this run
            // and does not start the next. If 5 and 4 pass and 3 fails, then r is 4, n is 2, keys
            // 4 to 5 go, and the next run starts at 2.
            --c;
            if (!passed) break;
            r = c + 1;
            ++n;
        }
        if (n == 0) continue;
        // A run as long as the curve means every key is flat. Then either the first key stays, or
        // the curve is emptied and its default takes over the first key's value, which must be
        // read before the keys are cleared.
        if (n != curve.GetKeyCount()) {
            curve.RemoveKeyRange(r, r + n - 1);
        } else if (keepOne) {
            curve.RemoveKeyRange(first + 1, last);
        } else {
            const float value = curve.GetKeyValue(0);
            curve.ClearKeys();
            curve.SetDefaultValue(value);
        }
        // The removed keys all lay at or before last, so the end of the span moves down by as
        // many.
        last -= n;
    }
}

void Reduce(KFCurve& curve, FuzzInput& in, int step) {
    const double tolerances[] = {0.009, 0.00009, 0.004, 0.0, 2.0};
    KFCurveFilterConstantKeyReducer filter;
    filter.SetTolerance(tolerances[in.Below(5)]);
    const bool keepFirstLast = in.Flag();
    const bool keepOne = in.Flag();
    filter.SetKeepFirstAndLastKeys(keepFirstLast);
    filter.SetKeepOneKey(keepOne);
    filter.SetStartTime(ReadBound(in, KTIME_MINUS_INFINITY));
    filter.SetStopTime(ReadBound(in, KTIME_PLUS_INFINITY));
    // The model is copied, and its span turned into key indexes, before the filter runs, because
    // the reduction changes the count the indexes refer to.
    CurvePtr model(curve.Copy());
    const int first = filter.GetStartKey(*model);
    const int last = filter.GetStopKey(*model);
    filter.Apply(curve);
    // The reference reduction reads keys by index, so it is skipped for an empty curve.
    if (model->GetKeyCount() > 0) {
        ReduceOneByOne(*model, filter.GetTolerance(), first, last, keepFirstLast, keepOne);
    }
    // The counts are compared first because the loop below indexes the model by the curve's count.
    FUZZ_CHECK(curve.GetKeyCount() == model->GetKeyCount(), step);
    // Differs only if one side emptied its curve into the default value and the other did not, or
    // took another value.
    FUZZ_CHECK(curve.GetDefaultValue() == model->GetDefaultValue(), step);
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        // The casts select the const form of GetKeyRecord, as neither curve is to be changed while
        // they are compared.
        const KFCurveKeyRecord& a = *static_cast<const KFCurve&>(curve).GetKeyRecord(i);
        const KFCurveKeyRecord& b = *static_cast<const KFCurve&>(*model).GetKeyRecord(i);
        FUZZ_CHECK(a.GetTime() == b.GetTime() && a.GetValue() == b.GetValue() &&
                       a.GetFlags() == b.GetFlags(),
                   step);
        // The first three data slots are compared as raw values, the last three as floats, both
        // without any tolerance.
        for (int d = 0; d < 3; ++d) FUZZ_CHECK(a.GetDataRaw(d) == b.GetDataRaw(d), step);
        for (int d = 3; d < 6; ++d) FUZZ_CHECK(a.GetDataFloat(d) == b.GetDataFloat(d), step);
    }
}

// The node works on a copy, so returning early leaves the caller's curve as it was. After a merge
// the result is copied back, and the next pass starts from it.
void LayerMerge(KFCurve& curve, FuzzInput& in, int step) {
    std::unique_ptr<KFCurveNode> node(KFCurveNode::Create("V", nullptr, KFCURVENODE_LAYER_PLAIN));
    node->SetCurve(curve.Copy());
    node->AddLayer(1);
    if (KFCurveNode* layer = node->FindLayer(1)) {
        if (KFCurve* top = layer->GetCurve()) top->SetDefaultValue(kValues[in.Below(6)]);
    }
    const KTime period(kPeriods[in.Below(8)]);
    // Start and stop are read independently, so the span may also be empty or run backwards.
    const KTime start = ReadTime(in);
    const KTime stop = ReadTime(in);
    if (!FewSamples(start, stop, period)) return;
    ResampleCurveNode(node.get(), start, stop, period);
    CheckOrdered(*node->GetCurve(), step);
    curve.CopyFrom(*node->GetCurve(), true);
}

// Builds a transform of three groups with three axes each, all nine leaves holding a copy of the
// same curve, and converts it in place. The early return leaves the caller's curve unchanged.
void MatrixConvert(KFCurve& curve, FuzzInput& in, int step) {
    std::unique_ptr<KFCurveNode> node(KFCurveNode::Create("Transform", nullptr));
    const char* const groups[3] = {"T", "R", "S"};
    const int types[3] = {KFCURVENODE_LAYER_TRANSLATION, KFCURVENODE_LAYER_EULER,
                          KFCURVENODE_LAYER_SCALING};
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int g = 0; g < 3; ++g) {
        KFCurveNode* group = KFCurveNode::Create(groups[g], nullptr, types[g]);
        for (const char* axis : axes) {
            KFCurveNode* leaf = KFCurveNode::Create(axis, nullptr);
            leaf->SetCurve(curve.Copy());
            group->Add(leaf);
        }
        node->Add(group);
    }
    KFCurveFilterMatrixConverter converter;
    const KTime period(kPeriods[in.Below(8)]);
    converter.SetResamplingPeriod(period);
    converter.SetGenerateLastKeyAtStopTime(in.Flag());
    converter.SetApplyUnroll(false);
    converter.SetApplyConstantKeyReducer(in.Flag());
    converter.SetForceApply(true);
    converter.SetStartTime(ReadBound(in, KTIME_MINUS_INFINITY));
    converter.SetStopTime(ReadBound(in, KTIME_PLUS_INFINITY));
    const int count = curve.GetKeyCount();
    if (count > 0) {
        // Here the span is cut to the keys: an open start is minus infinity, so max gives the
        // first key, and min does the same for the stop. In Resample, by contrast, a bound beyond
        // the keys widens the span.
        const KTime start = std::max(converter.GetStartTime(), curve.GetKeyTime(0));
        const KTime stop = std::min(converter.GetStopTime(), curve.GetKeyTime(count - 1));
        if (!FewSamples(start, stop, period)) return;
    }
    converter.Apply(*node, true);
    KFCurve *t[3], *r[3], *s[3];
    // All nine channels must still be found after the conversion, since the loop below
    // dereferences each of them.
    FUZZ_CHECK(node->FindTransformChannels(t, r, s), step);
    for (KFCurve* channel : {t[0], t[1], t[2], r[0], r[1], r[2], s[0], s[1], s[2]}) {
        CheckOrdered(*channel, step);
    }
    // One rotation curve is carried over as the input of the next pass.
    curve.CopyFrom(*r[2], true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    KFCurve curve;
    FillCurve(curve, in);
    // The passes work on the same curve in turn, so each meets what the one before left. The limit
    // of 16 bounds the time a long input can take.
    for (int step = 0; !in.Done() && step < 16; ++step) {
        switch (in.Below(5)) {
            case 0:
                TimeShift(curve, in, step);
                break;
            case 1:
                Resample(curve, in, step);
                break;
            case 2:
                Reduce(curve, in, step);
                break;
            case 3:
                LayerMerge(curve, in, step);
                break;
            default:
                MatrixConvert(curve, in, step);
                break;
        }
        CheckOrdered(curve, step);
    }
    return 0;
}
