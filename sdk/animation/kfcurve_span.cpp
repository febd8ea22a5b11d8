// Editing a KFCurve by its shape: adding a key that keeps the curve, and replacing a span of the
// curve by the keys of another curve.
#include <algorithm>
#include <cmath>

#include "animation/kfcurve.h"

struct KFCurve::ReplaceOptions {
    enum class Values { kKeep, kOffset, kScale };

    bool mExactSpan = false;
    bool mFillWhenEmpty = false;
    KTime mTimeOffset;
    Values mValues = Values::kKeep;
    float mOffsetInside = 0.0f;
    float mOffsetAfter = 0.0f;
    bool mMirrorInside = false;
    bool mMirrorAfter = false;
    float mScaleAtStart = 1.0f;
    float mScaleAtStop = 1.0f;
};

namespace {

constexpr float kOffsetEpsilon = 0.0000001f;

// time + delta held inside the 64-bit range (so that a bound one tick past an infinity stays
// ordered instead of wrapping to the other end).
KTime SaturatingAdd(KTime time, std::int64_t delta) {
    std::int64_t sum;
    if (__builtin_add_overflow(time.Get(), delta, &sum)) sum = delta > 0 ? INT64_MAX : INT64_MIN;
    return KTime(sum);
}

// Index of the first key at or after the time (the key count when none).
int FirstKeyAtOrAfter(const KFCurve& curve, KTime time) {
    int low = 0;
    int high = curve.GetKeyCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (curve.GetKeyTime(middle) < time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Index of the last key at or before the time (-1 when none).
int LastKeyAtOrBefore(const KFCurve& curve, KTime time) {
    int low = 0;
    int high = curve.GetKeyCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (curve.GetKeyTime(middle) <= time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low - 1;
}

bool HasUserTangent(const KFCurveKeyRecord& key) {
    const int mode = key.GetTangentMode();
    return key.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
           (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK);
}

bool HasAutoOrUserTangent(const KFCurve& curve, int index) {
    if (curve.GetKeyInterpolation(index) != KFCURVE_INTERPOLATION_CUBIC) return false;
    const int mode = curve.GetKeyTangentMode(index);
    return mode == KFCURVE_TANGENT_AUTO || mode == KFCURVE_TANGENT_AUTO_BREAK ||
           mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK;
}

// value -> offset - value with its slopes negated (mirror), or value + offset.
void OffsetRecord(KFCurveKeyRecord& key, float offset, bool mirror) {
    if (!mirror) {
        key.IncValue(offset);
        return;
    }
    key.SetValue(offset - key.GetValue());
    if (HasUserTangent(key)) {
        key.SetDataFloat(KFCURVE_DATA_RIGHT_SLOPE, -key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE));
        key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE,
                         -key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
}

KFCurveKeyRecord MakeShapedKey(KTime time, float value, int interpolation, int tangentMode) {
    KFCurveKeyRecord key;
    if (interpolation == KFCURVE_INTERPOLATION_CUBIC && tangentMode == KFCURVE_TANGENT_TCB) {
        key.SetTCB(time, value, 0.0f, 0.0f, 0.0f);
    } else {
        key.Set(time, value, interpolation, tangentMode);
    }
    return key;
}

}  // namespace

// --- adding a key that keeps the shape ------------------------------------------------------

int KFCurve::InsertKeyKeepingShape(KTime time, int* cursor) {
    if (mKeyCount == 0) {
        AddKeyAuto(time, cursor);
        return 0;
    }
    const KeyLocation location = LocateKey(time, cursor);
    if (location.mExact) return location.mLower;
    const int ceiling = location.mUpper;
    const KFCurveKeyRecord& before = Key(std::max(ceiling - 1, 0));
    const int interpolation = before.GetInterpolation();
    const int tangentMode = before.GetTangentMode(false);
    const float value = EvaluateCached(time, cursor);
    InsertShapedKey(time, value, interpolation, tangentMode);
    return std::min(mKeyCount - 1, ceiling);
}

// Adds (or rewrites) a key at the time with the given value so that the curve keeps its slope
// there and its neighbours keep their tangents. Answers the key's index, -1 on failure.
int KFCurve::InsertShapedKey(KTime time, float value, int interpolation, int tangentMode) {
    Batch batch(*this);
    SetCache(time, value);
    int target = -1;
    int t = -1;
    int u = 0;
    if (mKeyCount > 0) {
        const KeyLocation location = LocateKey(time, nullptr);
        target = location.mExact ? location.mLower : -1;
        t = location.mExact ? target - 1 : location.mLower;
        u = location.mExact ? target + 1 : location.mUpper;
    }
    const bool hasT = IsKey(t);
    const bool hasU = IsKey(u);
    KFCurveTangentSpec saved;
    if (hasT && hasU) {
        saved = GetLeftTangentSpec(u);
    } else if (hasU) {
        saved = GetRightTangentSpec(u);
    } else if (hasT) {
        saved = GetLeftTangentSpec(t);
    }
    const KFCurveKeyRecord key = MakeShapedKey(time, value, interpolation, tangentMode);

    if (target >= 0) {
        const KFCurveTangentSpec left = GetLeftTangentSpec(target);
        const KFCurveTangentSpec right = GetRightTangentSpec(target);
        KeySetRecord(target, key);
        SetLeftTangentSpec(target, left);
        SetRightTangentSpec(target, right);
        return target;
    }

    const float slope = EvaluateLeftDerivative(time);
    const int index = InsertKey(time, key);
    if (index < 0) return -1;
    SetLeftDerivative(index, slope);
    SetRightDerivative(index, slope);
    if (hasU) SetLeftTangentSpec(index + 1, saved);
    if (!hasU && hasT) {
        // The former last key: its segment to the new key starts with its old end tangent.
        const int former = index - 1;
        const bool forced = IsCubicUser(former) || (IsCubicAuto(former) && saved.mAutoBias != 0.0f);
        SetRightTangentSpec(former, saved, forced);
        if (IsCubic(former) && Key(former).GetTangentMode() == KFCURVE_TANGENT_AUTO_BREAK) {
            SetRightBias(former, 100.0f);
        }
        if (!Key(former).GetBreak() && forced) SetLeftTangentSpec(former, saved, true);
    }
    if (!hasT && hasU) {
        // The former first key: its new incoming segment arrives with its old start tangent.
        const int former = index + 1;
        const bool forced = IsCubicUser(former) || (IsCubicAuto(former) && saved.mAutoBias != 0.0f);
        SetLeftTangentSpec(former, saved, forced);
        if (!Key(former).GetBreak() && forced) SetRightTangentSpec(former, saved, true);
    }
    return index;
}

// --- replacing a span -----------------------------------------------------------------------

void KFCurve::Replace(const KFCurve& source, KTime start, KTime stop, bool exactSpan,
                      bool fillWhenEmpty, KTime timeOffset) {
    ReplaceOptions options;
    options.mExactSpan = exactSpan;
    options.mFillWhenEmpty = fillWhenEmpty;
    options.mTimeOffset = timeOffset;
    ReplaceSpan(source, start, stop, options);
}

void KFCurve::ReplaceWithOffset(const KFCurve& source, KTime start, KTime stop, float offsetInside,
                                float offsetAfter, bool mirrorInside, bool mirrorAfter,
                                bool exactSpan, bool fillWhenEmpty, KTime timeOffset) {
    ReplaceOptions options;
    options.mExactSpan = exactSpan;
    options.mFillWhenEmpty = fillWhenEmpty;
    options.mTimeOffset = timeOffset;
    options.mValues = ReplaceOptions::Values::kOffset;
    options.mOffsetInside = offsetInside;
    options.mOffsetAfter = offsetAfter;
    options.mMirrorInside = mirrorInside;
    options.mMirrorAfter = mirrorAfter;
    ReplaceSpan(source, start, stop, options);
}

void KFCurve::ReplaceWithScale(const KFCurve& source, KTime start, KTime stop, float scaleAtStart,
                               float scaleAtStop, bool exactSpan, bool fillWhenEmpty,
                               KTime timeOffset) {
    ReplaceOptions options;
    options.mExactSpan = exactSpan;
    options.mFillWhenEmpty = fillWhenEmpty;
    options.mTimeOffset = timeOffset;
    options.mValues = ReplaceOptions::Values::kScale;
    options.mScaleAtStart = scaleAtStart;
    options.mScaleAtStop = scaleAtStop;
    ReplaceSpan(source, start, stop, options);
}

// Offsets (or mirrors) every key from first on.
void KFCurve::OffsetKeys(int first, float offset, bool mirror) {
    for (int i = std::max(first, 0); i < mKeyCount; ++i) {
        KFCurveKeyRecord key = Key(i);
        OffsetRecord(key, offset, mirror);
        Key(i) = key;
        RaiseChange(KFCURVE_CHANGE_KEY_REPLACED, i);
    }
}

// A flat span at the value between start and stop, joined to the curve around it by keys one
// tick outside the span.
void KFCurve::FillEmptySpan(float value, KTime start, KTime stop) {
    const bool openStart = start <= KTIME_MINUS_INFINITY;
    const bool openStop = stop >= KTIME_PLUS_INFINITY;
    const int cubic = KFCURVE_INTERPOLATION_CUBIC;
    const int user = KFCURVE_TANGENT_USER;
    if (!openStart) {
        const KTime before = SaturatingAdd(start, -1);
        InsertShapedKey(before, EvaluateCached(before), cubic, user);
    }
    if (!openStop) {
        const KTime after = SaturatingAdd(stop, 1);
        InsertShapedKey(after, EvaluateCached(after), cubic, user);
    }
    // An infinite bound gets no key of its own: the extrapolation holds the value there.
    const KTime inner[2] = {start, stop};
    const bool open[2] = {openStart, openStop};
    for (int side = 0; side < 2; ++side) {
        if (open[side]) continue;
        const int index = InsertShapedKey(inner[side], value, cubic, user);
        if (index < 0) continue;
        SetLeftDerivative(index, 0.0f);
        SetRightDerivative(index, 0.0f);
    }
}

void KFCurve::ReplaceSpan(const KFCurve& source, KTime start, KTime stop,
                          const ReplaceOptions& options) {
    Batch batch(*this);
    const bool openStart = start == KTIME_MINUS_INFINITY;
    const bool openStop = stop == KTIME_PLUS_INFINITY;
    const int sourceCount = source.GetKeyCount();
    KTime targetStart = start;
    KTime targetStop = stop;
    if (sourceCount > 0) {
        if (openStart) start = source.GetKeyTime(0);
        if (openStop) stop = source.GetKeyTime(sourceCount - 1);
        if (!options.mExactSpan) {
            const int first = FirstKeyAtOrAfter(source, start);
            const int last = LastKeyAtOrBefore(source, stop);
            if (first < sourceCount) start = source.GetKeyTime(first);
            if (last >= 0) stop = source.GetKeyTime(last);
        }
        targetStart = SaturatingAdd(start, options.mTimeOffset.Get());
        targetStop = SaturatingAdd(stop, options.mTimeOffset.Get());
    }

    // The curve's tangents where the new run joins it, taken before anything changes.
    const float leftSlope = EvaluateLeftDerivative(targetStart);
    const float rightSlope = EvaluateRightDerivative(targetStop);
    const int noted = FirstKeyAtOrAfter(*this, targetStart);
    RemoveKeyRangeByTime(SaturatingAdd(targetStart, -1), SaturatingAdd(targetStop, 1));

    const bool offsetInside = options.mValues == ReplaceOptions::Values::kOffset &&
                              std::fabs(options.mOffsetInside) > kOffsetEpsilon;
    const bool offsetAfter = options.mValues == ReplaceOptions::Values::kOffset &&
                             std::fabs(options.mOffsetAfter) > kOffsetEpsilon;
    int firstInserted = -1;
    int lastInserted = -1;
    if (sourceCount > 0) {
        const float span = static_cast<float>((stop - start).GetSeconds());
        for (int i = FirstKeyAtOrAfter(source, start);
             i < sourceCount && source.GetKeyTime(i) <= stop; ++i) {
            KFCurveKeyRecord key = source.Key(i);
            if (offsetInside) {
                OffsetRecord(key, options.mOffsetInside, options.mMirrorInside);
            } else if (options.mValues == ReplaceOptions::Values::kScale) {
                const float f =
                    span != 0.0f ? static_cast<float>((key.GetTime() - start).GetSeconds()) / span
                                 : 0.0f;
                key.MultValue(options.mScaleAtStart * (1.0f - f) + options.mScaleAtStop * f);
            }
            const int index =
                InsertKey(SaturatingAdd(key.GetTime(), options.mTimeOffset.Get()), key);
            if (index < 0) continue;
            if (firstInserted < 0) firstInserted = index;
            lastInserted = index;
        }
    } else if (options.mFillWhenEmpty) {
        FillEmptySpan(source.GetDefaultValue(), targetStart, targetStop);
    }

    if (offsetInside && options.mMirrorInside && IsKey(firstInserted - 1) &&
        HasUserTangent(Key(firstInserted - 1))) {
        KeySetDataFloat(firstInserted - 1, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                        -Key(firstInserted - 1).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
    if (offsetAfter) {
        OffsetKeys(lastInserted >= 0 ? lastInserted + 1 : noted, options.mOffsetAfter,
                   options.mMirrorAfter);
        if (options.mMirrorAfter && IsKey(lastInserted) && IsKey(lastInserted + 1) &&
            HasUserTangent(Key(lastInserted))) {
            KeySetDataFloat(lastInserted, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                            -Key(lastInserted).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE));
        }
    }

    if (firstInserted < 0) return;
    if (!openStart) {
        int joined = noted;
        if (IsKey(joined) && Key(joined).GetTime() < targetStart) ++joined;
        const bool anyMode = options.mValues == ReplaceOptions::Values::kScale;
        if (IsKey(joined) && (anyMode || HasAutoOrUserTangent(*this, joined))) {
            SetLeftDerivative(joined, leftSlope);
        }
    }
    if (!openStop && HasAutoOrUserTangent(*this, lastInserted)) {
        SetRightDerivative(lastInserted, rightSlope);
    }
}
