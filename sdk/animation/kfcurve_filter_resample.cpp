#include "animation/kfcurve_filter_resample.h"

#include <cmath>
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_internal.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"Bad Period", "Bad Interval"};

using CurvePtr = KFCurveFilterCurvePtr;

// The sample grid over [start, stop]: whole periods, and whether a last key sits off the grid.
struct Grid {
    long long mWhole = -1;
    bool mExtra = false;
    bool IsValid() const { return mWhole >= 0; }
    int KeyCount() const { return static_cast<int>(mWhole + 1 + (mExtra ? 1 : 0)); }
};

Grid MakeGrid(KTime start, KTime stop, KTime period, bool keyAtStop) {
    Grid grid;
    const long long whole = KFCurveFilterPeriodCount(start, stop, period);
    if (whole < 0 || whole > kKFCurveFilterMaxSamples - 2) return grid;
    grid.mWhole = whole;
    grid.mExtra = keyAtStop && start + period * static_cast<std::int64_t>(whole) != stop;
    return grid;
}

bool IsUserTangent(int mode) {
    return mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK;
}

bool IsCubicUser(const KFCurve& curve, int index) {
    return curve.GetKeyInterpolation(index) == KFCURVE_INTERPOLATION_CUBIC &&
           IsUserTangent(curve.GetKeyTangentMode(index));
}

// The keys' kind and slopes of one sample.
struct SampleKind {
    int mInterpolation = KFCURVE_INTERPOLATION_CUBIC;
    int mTangentMode = KFCURVE_TANGENT_AUTO;
    float mRight = 0.0f;
    float mNextLeft = 0.0f;
};

SampleKind KindAt(KFCurve& source, KTime time, int* cursor) {
    SampleKind kind;
    const double index = source.FindKeyIndex(time, cursor);
    if (index < 0.0 || index > source.GetKeyCount() - 1) return kind;
    const int key = static_cast<int>(index);
    const int interpolation = source.GetKeyInterpolation(key);
    const int mode = source.GetKeyTangentMode(key);
    if (interpolation != KFCURVE_INTERPOLATION_CUBIC) {
        kind.mInterpolation = interpolation;
        kind.mTangentMode = interpolation == KFCURVE_INTERPOLATION_CONSTANT
                                ? source.GetKeyConstantMode(key)
                                : mode;
    } else if (IsUserTangent(mode)) {
        kind.mTangentMode = mode;
        kind.mRight = source.EvaluateRightDerivative(time);
        kind.mNextLeft = source.EvaluateLeftDerivative(time);
    } else if (mode != KFCURVE_TANGENT_TCB) {
        kind.mTangentMode = mode;
    }
    return kind;
}

template <typename Fill>
bool FillGrid(KFCurve& destination, KTime start, KTime stop, KTime period, bool keyAtStop,
              Fill fill) {
    const Grid grid = MakeGrid(start, stop, period, keyAtStop);
    if (!grid.IsValid()) return false;
    destination.ClearKeys();
    if (!destination.ReserveKeys(grid.KeyCount())) return false;
    destination.KeyModifyBegin();
    KTime t = start;
    for (long long i = 0; i <= grid.mWhole; ++i, t += period) fill(static_cast<int>(i), t);
    if (grid.mExtra) fill(static_cast<int>(grid.mWhole + 1), stop);
    destination.KeyModifyEnd();
    return true;
}

void CopyKeys(KFCurve& target, int at, const KFCurve& source, int first, int end) {
    for (int i = first; i < end; ++i) *target.GetKeyRecord(at++) = *source.GetKeyRecord(i);
}

}  // namespace

KTime KFCurveFilterDefaultPeriod() {
    const double rate = KTime::GetFrameRate(KTime::GetGlobalTimeMode());
    const double fps = rate > 0.0 ? rate : 30.0;
    return KTime(std::llround(static_cast<double>(KTime::kTicksPerSecond) / fps));
}

KFCurveFilterResample::KFCurveFilterResample() : KFCurveFilter("FCurve Resample", kErrorTexts, 2) {
    Reset();
}

void KFCurveFilterResample::Reset() {
    mKeysOnFrame = false;
    mPeriod = KFCurveFilterDefaultPeriod();
    mResampleOption = false;
    KFCurveFilter::Reset();
}

bool KFCurveFilterResample::Apply(KFCurve& curve) {
    if (mPeriod.Get() < 1) {
        mError.SetLastError(eBadPeriod);
        return false;
    }
    const int count = curve.GetKeyCount();
    KTime start = GetStartTime();
    KTime stop = GetStopTime();
    if (start == KTIME_MINUS_INFINITY && count > 0) start = curve.GetKeyTime(0);
    if (stop == KTIME_PLUS_INFINITY && count > 0) stop = curve.GetKeyTime(count - 1);
    if (start == KTIME_MINUS_INFINITY || stop == KTIME_PLUS_INFINITY) {
        mError.SetLastError(eBadInterval);
        return false;
    }
    if (mKeysOnFrame && (start / mPeriod) * mPeriod.Get() != start) {
        const KTime onGrid = KTime((start / mPeriod).Get() * mPeriod.Get());
        // Past the last grid time of the range the start passes any stop.
        if (onGrid.Get() > 0) start = KFCurveFilterSaturatingAdd(onGrid, mPeriod.Get());
    }
    // A span whose samples would not fit (times from a file may lie far apart) is refused like an
    // empty one, before any storage is sized from it.
    if (!(start < stop) || !MakeGrid(start, stop, mPeriod, true).IsValid()) {
        mError.SetLastError(eBadInterval);
        return false;
    }
    CurvePtr old(curve.Copy());
    CurvePtr samples(KFCurve::Create());
    if (!old || !samples) return false;
    samples->CopyFrom(curve, false);
    if (mResampleOption) {
        ResampleCurveKeepKeyTypes(*old, *samples, start, stop, mPeriod, true);
    } else {
        ResampleCurve(*old, *samples, start, stop, mPeriod, KFCURVE_INTERPOLATION_CUBIC,
                      KFCURVE_TANGENT_AUTO, true);
    }
    MergeResampledKeys(*old, *samples, curve);
    return true;
}

bool KFCurveFilterResample::Apply(KFCurve** curves, int count) {
    return ApplyEach(curves, count);
}

bool KFCurveFilterResample::Apply(KFCurveNode& node, bool recursive) {
    return ApplyToTree(node, recursive);
}

bool ResampleCurve(KFCurve& source, KFCurve& destination, KTime start, KTime stop, KTime period,
                   int interpolation, int tangentMode, bool keyAtStop) {
    int cursor = 0;
    return FillGrid(destination, start, stop, period, keyAtStop, [&](int index, KTime t) {
        destination.KeySet(index, t, source.Evaluate(t, &cursor), interpolation, tangentMode);
    });
}

bool ResampleCurveKeepKeyTypes(KFCurve& source, KFCurve& destination, KTime start, KTime stop,
                               KTime period, bool keyAtStop) {
    int cursor = 0;
    int searchCursor = 0;
    return FillGrid(destination, start, stop, period, keyAtStop, [&](int index, KTime t) {
        const float value = source.Evaluate(t, &cursor);
        const SampleKind kind = KindAt(source, t, &searchCursor);
        destination.KeySet(index, t, value, kind.mInterpolation, kind.mTangentMode, kind.mRight,
                           kind.mNextLeft);
    });
}

void MergeResampledKeys(KFCurve& old, KFCurve& sampled, KFCurve& target) {
    const int oldCount = old.GetKeyCount();
    const int sampledCount = sampled.GetKeyCount();
    if (oldCount == 0) {
        if (sampledCount > 0) target.CopyFrom(sampled);
        return;
    }
    if (sampledCount == 0) {
        target.CopyFrom(old);
        return;
    }
    const KTime first = sampled.GetKeyTime(0);
    const KTime last = sampled.GetKeyTime(sampledCount - 1);
    if (old.GetKeyTime(0) >= first && old.GetKeyTime(oldCount - 1) <= last) {
        target.CopyFrom(sampled);
        return;
    }
    const int a = static_cast<int>(std::ceil(old.FindKeyIndex(first)));
    const int c = static_cast<int>(std::floor(old.FindKeyIndex(last)));
    const int before = a > 0 ? a : 0;
    const int after = c + 1 < oldCount ? oldCount - (c + 1) : 0;
    const int total = before + sampledCount + after;
    target.ClearKeys();
    if (!target.KeyModifyBeginReserve(total)) {
        target.KeyModifyEnd();
        return;
    }
    CopyKeys(target, 0, old, 0, before);
    CopyKeys(target, before, sampled, 0, sampledCount);
    CopyKeys(target, before + sampledCount, old, oldCount - after, oldCount);
    target.KeyModifyEndSetCount(total);

    if (a - 1 >= 0 && a - 1 != oldCount - 1 && IsCubicUser(old, a - 1)) {
        target.KeySetDataFloat(a - 1, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                               old.EvaluateRightDerivative(first));
    }
    if (c >= 0 && c != oldCount - 1 && IsCubicUser(old, c)) {
        const int joint = before + sampledCount - 1;
        target.KeySetInterpolation(joint, KFCURVE_INTERPOLATION_CUBIC);
        target.KeySetTangentMode(joint, KFCURVE_TANGENT_USER_BREAK);
        target.KeySetDataFloat(joint, KFCURVE_DATA_RIGHT_SLOPE, old.EvaluateLeftDerivative(last));
        target.KeySetDataFloat(joint, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                               old.GetKeyDataFloat(c, KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
}
