// Editing a KFCurve by its shape: adding a key that keeps the curve, and replacing a span of the
// curve by the keys of another curve.
#include <algorithm>
#include <cmath>

#include "animation/kfcurve.h"

struct KFCurve::ReplaceOptions {
    enum class Values { kKeep, kOffset, kScale };
    // Offsets smaller than this leave the keys alone.
    static constexpr float kOffsetEpsilon = 0.0000001f;

    ReplaceOptions(bool exactSpan, bool fillWhenEmpty, KTime timeOffset)
        : mExactSpan(exactSpan), mFillWhenEmpty(fillWhenEmpty), mTimeOffset(timeOffset) {}

    bool OffsetsInside() const {
        return mValues == Values::kOffset && std::fabs(mOffsetInside) > kOffsetEpsilon;
    }
    bool OffsetsAfter() const {
        return mValues == Values::kOffset && std::fabs(mOffsetAfter) > kOffsetEpsilon;
    }

    bool mExactSpan;
    bool mFillWhenEmpty;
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

// time + delta held inside the 64-bit range (so that a bound one tick past an infinity stays
// ordered instead of wrapping to the other end).
KTime SaturatingAdd(KTime time, std::int64_t delta) {
    std::int64_t sum;
    if (__builtin_add_overflow(time.Get(), delta, &sum)) sum = delta > 0 ? INT64_MAX : INT64_MIN;
    return KTime(sum);
}

// The number of keys before the time, or at or before it when inclusive.
int CountKeysBefore(const KFCurve& curve, KTime time, bool inclusive) {
    int low = 0;
    int high = curve.GetKeyCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const KTime keyTime = curve.GetKeyTime(middle);
        if (keyTime < time || (inclusive && keyTime == time)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Index of the first key at or after the time (the key count when none).
int FirstKeyAtOrAfter(const KFCurve& curve, KTime time) {
    return CountKeysBefore(curve, time, false);
}

// Index of the last key at or before the time (-1 when none).
int LastKeyAtOrBefore(const KFCurve& curve, KTime time) {
    return CountKeysBefore(curve, time, true) - 1;
}

// The span of source keys a replacement copies: an open bound closes on the source's end key and,
// unless the span is exact, each bound moves in to the nearest key inside it.
void ResolveSourceSpan(const KFCurve& source, bool exactSpan, KTime& start, KTime& stop) {
    const int count = source.GetKeyCount();
    if (start == KTIME_MINUS_INFINITY) start = source.GetKeyTime(0);
    if (stop == KTIME_PLUS_INFINITY) stop = source.GetKeyTime(count - 1);
    if (exactSpan) return;
    const int first = FirstKeyAtOrAfter(source, start);
    const int last = LastKeyAtOrBefore(source, stop);
    if (first < count) start = source.GetKeyTime(first);
    if (last >= 0) stop = source.GetKeyTime(last);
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
    InsertShapedKey(time, value, EvaluateLeftDerivative(time), interpolation, tangentMode);
    return std::min(mKeyCount - 1, ceiling);
}

// Adds (or rewrites) a key at the time with the given value and, for a new key, the given slope on
// both sides, so that the curve keeps its value and slope there and the neighbours keep their
// tangents. Answers the key's index, -1 on failure.
int KFCurve::InsertShapedKey(KTime time, float value, float slope, int interpolation,
                             int tangentMode) {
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

    const int index = InsertKey(time, key);
    if (index < 0) return -1;
    SetLeftDerivative(index, slope);
    SetRightDerivative(index, slope);
    if (hasU) RestoreLeftTangentSpec(index + 1, saved);
    if (!hasU && hasT) JoinFormerLastKey(index - 1, saved);
    if (!hasT && hasU) JoinFormerFirstKey(index + 1, saved);
    return index;
}

// A key added behind the former last key: the segment to it starts with the old end tangent.
void KFCurve::JoinFormerLastKey(int former, const KFCurveTangentSpec& saved) {
    const bool forced = IsCubicUser(former) || (IsCubicAuto(former) && saved.mAutoBias != 0.0f);
    SetRightTangentSpec(former, saved, forced);
    if (IsCubic(former) && Key(former).GetTangentMode() == KFCURVE_TANGENT_AUTO_BREAK) {
        SetRightBias(former, 100.0f);
    }
    if (!Key(former).GetBreak() && forced) SetLeftTangentSpec(former, saved, true);
}

// A key added before the former first key: the new incoming segment arrives with the old start
// tangent.
void KFCurve::JoinFormerFirstKey(int former, const KFCurveTangentSpec& saved) {
    const bool forced = IsCubicUser(former) || (IsCubicAuto(former) && saved.mAutoBias != 0.0f);
    SetLeftTangentSpec(former, saved, forced);
    if (!Key(former).GetBreak() && forced) SetRightTangentSpec(former, saved, true);
}

// --- replacing a span -----------------------------------------------------------------------

void KFCurve::Replace(const KFCurve& source, KTime start, KTime stop, bool exactSpan,
                      bool fillWhenEmpty, KTime timeOffset) {
    ReplaceSpan(source, start, stop, ReplaceOptions(exactSpan, fillWhenEmpty, timeOffset));
}

void KFCurve::ReplaceWithOffset(const KFCurve& source, KTime start, KTime stop, float offsetInside,
                                float offsetAfter, bool mirrorInside, bool mirrorAfter,
                                bool exactSpan, bool fillWhenEmpty, KTime timeOffset) {
    ReplaceOptions options(exactSpan, fillWhenEmpty, timeOffset);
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
    ReplaceOptions options(exactSpan, fillWhenEmpty, timeOffset);
    options.mValues = ReplaceOptions::Values::kScale;
    options.mScaleAtStart = scaleAtStart;
    options.mScaleAtStop = scaleAtStop;
    ReplaceSpan(source, start, stop, options);
}

// Offsets (or mirrors) every key from first on.
void KFCurve::OffsetKeys(int first, float offset, bool mirror) {
    if (IsKey(std::max(first, 0))) InvalidateCache();
    for (int i = std::max(first, 0); i < mKeyCount; ++i) {
        KFCurveKeyRecord key = Key(i);
        OffsetRecord(key, offset, mirror);
        Key(i) = key;
        RaiseChange(KFCURVE_CHANGE_KEY_REPLACED, i);
    }
}

// What the curve is one tick outside [start, stop], where a filled span anchors to it: the values
// and slopes there, and the sides of the nearest key beyond each anchor as the curve has them,
// which are the sides that keep the curve beyond the anchors as it is. Beyond the last key and
// before the first the curve holds its end value: the key there leaves or arrives at the slope
// the anchor takes (flat, as evaluation has it).
KFCurve::SpanAnchors KFCurve::ReadSpanAnchors(KTime start, KTime stop) {
    SpanAnchors anchors;
    anchors.mBeforeTime = SaturatingAdd(start, -1);
    anchors.mAfterTime = SaturatingAdd(stop, 1);
    anchors.mBefore = Evaluate(anchors.mBeforeTime);
    anchors.mBeforeSlope = EvaluateLeftDerivative(anchors.mBeforeTime);
    anchors.mAfter = Evaluate(anchors.mAfterTime);
    anchors.mAfterSlope = EvaluateRightDerivative(anchors.mAfterTime);
    const int next = CountKeysBefore(*this, anchors.mAfterTime, true);
    // A step or a straight line after the span goes on from its anchor as it did.
    if (IsKey(next - 1) && IsKey(next) && !IsCubic(next - 1)) {
        anchors.mAfterInterpolation = Key(next - 1).GetInterpolation();
        anchors.mAfterMode = Key(next - 1).GetConstantMode();
    }
    if (IsKey(next)) {
        SpanNeighbour& after = anchors.mNext;
        after.mExists = true;
        after.mTime = Key(next).GetTime();
        after.mRight = GetRightTangentSpec(next);
        if (next > 0) {
            after.mLeft = GetLeftTangentSpec(next);
        } else {
            after.mLeft.mDerivative = anchors.mAfterSlope;
        }
    }
    const int previous = CountKeysBefore(*this, anchors.mBeforeTime, false) - 1;
    if (IsKey(previous)) {
        SpanNeighbour& before = anchors.mPrevious;
        before.mExists = true;
        before.mTime = Key(previous).GetTime();
        before.mLeft = GetLeftTangentSpec(previous);
        if (IsKey(previous + 1)) {
            before.mRight = GetRightTangentSpec(previous);
        } else {
            before.mRight.mDerivative = anchors.mBeforeSlope;
        }
    }
    return anchors;
}

namespace {

bool SameSide(const KFCurveTangentSpec& a, const KFCurveTangentSpec& b) {
    return a.mDerivative == b.mDerivative && a.mWeighted == b.mWeighted &&
           (!a.mWeighted || a.mWeight == b.mWeight) && a.mHasVelocity == b.mHasVelocity &&
           (!a.mHasVelocity || a.mVelocity == b.mVelocity);
}

}  // namespace

// The key beyond an anchor gets back the sides it had: the anchor took the place of its old
// neighbour (or became a neighbour where there was none), which bends an auto tangent that
// follows its neighbours, and the insertion's rules for a new first or last key hand one side of
// that key to the other. Sides that are still as they were are left alone.
void KFCurve::RejoinNeighbour(const SpanNeighbour& neighbour) {
    if (!neighbour.mExists) return;
    const int index = FirstKeyAtOrAfter(*this, neighbour.mTime);
    if (!IsKey(index) || Key(index).GetTime() != neighbour.mTime) return;
    if (!SameSide(GetLeftTangentSpec(index), neighbour.mLeft)) {
        SetLeftTangentSpec(index, neighbour.mLeft, true);
    }
    if (!SameSide(GetRightTangentSpec(index), neighbour.mRight)) {
        SetRightTangentSpec(index, neighbour.mRight, true);
    }
}

// A flat span at the value between start and stop, joined to the curve around it by keys one
// tick outside the span that hold the values and slopes the curve had there before the span was
// emptied (the one after the span goes on as the segment it fell in when that is a step or a
// line); the keys beyond the anchors keep their sides, so the curve beyond stays as it was.
void KFCurve::FillEmptySpan(float value, KTime start, KTime stop, const SpanAnchors& anchors) {
    const bool openStart = start <= KTIME_MINUS_INFINITY;
    const bool openStop = stop >= KTIME_PLUS_INFINITY;
    const int cubic = KFCURVE_INTERPOLATION_CUBIC;
    const int user = KFCURVE_TANGENT_USER;
    if (!openStart) {
        InsertShapedKey(anchors.mBeforeTime, anchors.mBefore, anchors.mBeforeSlope, cubic, user);
    }
    if (!openStop) {
        InsertShapedKey(anchors.mAfterTime, anchors.mAfter, anchors.mAfterSlope,
                        anchors.mAfterInterpolation, anchors.mAfterMode);
    }
    // An infinite bound gets no key of its own: the extrapolation holds the value there.
    const KTime inner[2] = {start, stop};
    const bool open[2] = {openStart, openStop};
    for (int side = 0; side < 2; ++side) {
        if (open[side]) continue;
        const int index = InsertShapedKey(inner[side], value, 0.0f, cubic, user);
        if (index < 0) continue;
        SetLeftDerivative(index, 0.0f);
        SetRightDerivative(index, 0.0f);
    }
    if (!openStart) RejoinNeighbour(anchors.mPrevious);
    if (!openStop) RejoinNeighbour(anchors.mNext);
}

void KFCurve::ReplaceSpan(const KFCurve& source, KTime start, KTime stop,
                          const ReplaceOptions& options) {
    Batch batch(*this);
    const bool openStart = start == KTIME_MINUS_INFINITY;
    const bool openStop = stop == KTIME_PLUS_INFINITY;
    KTime targetStart = start;
    KTime targetStop = stop;
    if (source.GetKeyCount() > 0) {
        ResolveSourceSpan(source, options.mExactSpan, start, stop);
        targetStart = SaturatingAdd(start, options.mTimeOffset.Get());
        targetStop = SaturatingAdd(stop, options.mTimeOffset.Get());
    }

    // The curve's tangents where the new run joins it, taken before anything changes.
    const float leftSlope = EvaluateLeftDerivative(targetStart);
    const float rightSlope = EvaluateRightDerivative(targetStop);
    const int noted = FirstKeyAtOrAfter(*this, targetStart);
    const bool fills = source.GetKeyCount() == 0 && options.mFillWhenEmpty;
    const SpanAnchors anchors = fills ? ReadSpanAnchors(targetStart, targetStop) : SpanAnchors{};
    RemoveKeyRangeByTime(SaturatingAdd(targetStart, -1), SaturatingAdd(targetStop, 1));

    int firstInserted = -1;
    int lastInserted = -1;
    if (source.GetKeyCount() > 0) {
        CopySpanKeys(source, start, stop, options, firstInserted, lastInserted);
    } else if (fills) {
        FillEmptySpan(source.GetDefaultValue(), targetStart, targetStop, anchors);
    }
    OffsetAroundSpan(options, firstInserted, lastInserted, noted);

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

// Inserts the source keys of [start, stop], shifted by the time offset and with their values
// offset or scaled; answers the indexes of the first and last key inserted (-1 when none).
void KFCurve::CopySpanKeys(const KFCurve& source, KTime start, KTime stop,
                           const ReplaceOptions& options, int& firstInserted, int& lastInserted) {
    const float span = static_cast<float>(SecondsBetween(start, stop));
    for (int i = FirstKeyAtOrAfter(source, start);
         i < source.GetKeyCount() && source.GetKeyTime(i) <= stop; ++i) {
        KFCurveKeyRecord key = source.Key(i);
        if (options.OffsetsInside()) {
            OffsetRecord(key, options.mOffsetInside, options.mMirrorInside);
        } else if (options.mValues == ReplaceOptions::Values::kScale) {
            const float f = span != 0.0f
                                ? static_cast<float>(SecondsBetween(start, key.GetTime())) / span
                                : 0.0f;
            key.MultValue(options.mScaleAtStart * (1.0f - f) + options.mScaleAtStop * f);
        }
        const int index = InsertKey(SaturatingAdd(key.GetTime(), options.mTimeOffset.Get()), key);
        if (index < 0) continue;
        if (firstInserted < 0) firstInserted = index;
        lastInserted = index;
    }
}

// A mirrored run turns the incoming user tangent of its first key over; the keys after the run
// take the offset after it (noted is the first key after the span when nothing was inserted).
void KFCurve::OffsetAroundSpan(const ReplaceOptions& options, int firstInserted, int lastInserted,
                               int noted) {
    if (options.OffsetsInside() && options.mMirrorInside && IsKey(firstInserted - 1) &&
        HasUserTangent(Key(firstInserted - 1))) {
        NegateNextLeftSlope(firstInserted - 1);
    }
    if (!options.OffsetsAfter()) return;
    OffsetKeys(lastInserted >= 0 ? lastInserted + 1 : noted, options.mOffsetAfter,
               options.mMirrorAfter);
    if (options.mMirrorAfter && IsKey(lastInserted) && IsKey(lastInserted + 1) &&
        HasUserTangent(Key(lastInserted))) {
        NegateNextLeftSlope(lastInserted);
    }
}

void KFCurve::NegateNextLeftSlope(int index) {
    KeySetDataFloat(index, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                    -Key(index).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE));
}
