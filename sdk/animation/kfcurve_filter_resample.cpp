/*
 * Turns a span of a curve into keys at a fixed period and joins them to the old keys on either
 * side. MakeGrid checks the span and fixes the sample times, SampleValues and SampleKinds read the
 * source at those times, and the result is either written over the curve itself (the filter's
 * Apply) or into a second curve (the free functions). Because Apply has one curve as both source
 * and target, it must read values, kinds and end slopes before the first key changes. The free
 * functions read from their source while writing, so they need separate curves.
 */
#include "animation/kfcurve_filter_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_internal.h"
#include "animation/kfcurve_node.h"

namespace {

// The number of keys before the time (strictly, or at it too): counted on the keys' own times,
// since a fractional key index in a double cannot tell a key from its neighbour on spans of
// about 10^19 ticks.
int KeysBefore(const KFCurve& curve, KTime time, bool atToo) {
    // Binary search over ascending key times: keys below low are counted, keys from high on are
    // not. With keys at 0, 10 and 20 and time 10, the strict search answers 1 and the one with
    // atToo answers 2.
    int low = 0, high = curve.GetKeyCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const KTime key = curve.GetKeyTime(middle);
        if (key < time || (atToo && key == time)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The order follows eBadPeriod (0) and eBadInterval (1), the codes Apply reports.
const char* const kErrorTexts[] = {"Bad Period", "Bad Interval"};

// The sample grid over [start, stop]: whole periods, and whether a last key sits off the grid.
struct Grid {
    KTime mStart;
    KTime mStop;
    KTime mPeriod;
    // Counts periods, not keys; -1 marks a refused grid, whose times must not be read.
    long long mWhole = -1;
    bool mExtra = false;
    bool IsValid() const { return mWhole >= 0; }
    // A start of 0, period of 10, mWhole of 2 and stop of 25 with mExtra set give 2 + 1 + 1 = 4
    // keys, at 0, 10, 20 and 25.
    int KeyCount() const { return static_cast<int>(mWhole + 1 + (mExtra ? 1 : 0)); }
    KTime TimeAt(int index) const {
        return index <= mWhole ? mStart + mPeriod * static_cast<std::int64_t>(index) : mStop;
    }
};

Grid MakeGrid(KTime start, KTime stop, KTime period, bool keyAtStop) {
    Grid grid;
    const long long whole = KFCurveFilterPeriodCount(start, stop, period);
    // The 2 leaves room for the sample at the start and a possible one off the grid at the stop,
    // so KeyCount never exceeds the limit and fits an int.
    if (whole < 0 || whole > kKFCurveFilterMaxSamples - 2) return grid;
    grid.mStart = start;
    grid.mStop = stop;
    grid.mPeriod = period;
    grid.mWhole = whole;
    grid.mExtra = keyAtStop && start + period * static_cast<std::int64_t>(whole) != stop;
    return grid;
}

// The source's values at every time of the grid, in one sweep over its keys.
std::vector<float> SampleValues(KFCurve& source, const Grid& grid) {
    const int count = grid.KeyCount();
    std::vector<float> values(static_cast<std::size_t>(count));
    // Times are built in a small stack buffer instead of a second full-length vector; 600 samples
    // go in runs of 256, 256 and 88. The cursor outlives each run, so the next search goes on from
    // where the last one ended.
    constexpr int kChunk = 256;
    KTime times[kChunk];
    int cursor = 0;
    for (int first = 0; first < count; first += kChunk) {
        const int length = std::min(kChunk, count - first);
        for (int i = 0; i < length; ++i) times[i] = grid.TimeAt(first + i);
        source.EvaluateAscending(times, length, &values[static_cast<std::size_t>(first)], &cursor);
    }
    return values;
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

// The derivatives search from slopeCursor; null is the source's own cursor.
SampleKind KindAt(KFCurve& source, KTime time, int* cursor, int* slopeCursor) {
    SampleKind kind;
    const double index = source.FindKeyIndex(time, cursor);
    // With no source key in force at this time, the sample keeps the defaults, cubic and auto.
    if (index < 0.0 || index > source.GetKeyCount() - 1) return kind;
    // Dropping the fraction gives the key that starts the segment: an index of 2.7 means key 2.
    const int key = static_cast<int>(index);
    const int interpolation = source.GetKeyInterpolation(key);
    const int mode = source.GetKeyTangentMode(key);
    if (interpolation != KFCURVE_INTERPOLATION_CUBIC) {
        kind.mInterpolation = interpolation;
        // For a constant key the tangent argument carries its constant mode, so that is what must
        // be copied here.
        kind.mTangentMode = interpolation == KFCURVE_INTERPOLATION_CONSTANT
                                ? source.GetKeyConstantMode(key)
                                : mode;
    } else if (IsUserTangent(mode)) {
        kind.mTangentMode = mode;
        kind.mRight = source.EvaluateRightDerivative(time, slopeCursor);
        kind.mNextLeft = source.EvaluateLeftDerivative(time, slopeCursor);
    } else if (mode != KFCURVE_TANGENT_TCB) {
        kind.mTangentMode = mode;
    }
    return kind;
}

std::vector<SampleKind> SampleKinds(KFCurve& source, const Grid& grid, int* slopeCursor) {
    std::vector<SampleKind> kinds(static_cast<std::size_t>(grid.KeyCount()));
    int cursor = 0;
    for (int i = 0; i < grid.KeyCount(); ++i) {
        kinds[static_cast<std::size_t>(i)] = KindAt(source, grid.TimeAt(i), &cursor, slopeCursor);
    }
    return kinds;
}

// The samples of a curve as key records: a cubic auto key each, or the kinds of the keys in
// force at their times.
class Samples : public KFCurve::KeySource {
public:
    Samples(const Grid& grid, std::vector<float> values, std::vector<SampleKind> kinds)
        : mGrid(grid), mValues(std::move(values)), mKinds(std::move(kinds)) {
        // Built once, so that Make only has to copy it and change the time and value for each
        // plain sample.
        mPlain.Set(KTime(), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    }
    int Count() const { return mGrid.KeyCount(); }
    KTime TimeAt(int index) const { return mGrid.TimeAt(index); }
    // The record a key set on a cleared record with the sample's kind holds.
    void Make(int index, KFCurveKeyRecord& record) const {
        const std::size_t i = static_cast<std::size_t>(index);
        // A valid grid has at least one sample, so an empty list can only mean that no kinds were
        // asked for.
        if (mKinds.empty()) {
            record = mPlain;
            record.SetTime(TimeAt(index));
            record.SetValue(mValues[i]);
            return;
        }
        const SampleKind& kind = mKinds[i];
        record = KFCurveKeyRecord();
        record.Set(TimeAt(index), mValues[i], kind.mInterpolation, kind.mTangentMode, kind.mRight,
                   kind.mNextLeft);
    }
    void Write(int first, int length, KFCurveKeyRecord* records) const override {
        for (int i = 0; i < length; ++i) Make(first + i, records[i]);
    }

private:
    Grid mGrid;
    std::vector<float> mValues;
    std::vector<SampleKind> mKinds;
    KFCurveKeyRecord mPlain;
};

// Fills destination with the samples key by key, as a caller would.
bool FillDestination(KFCurve& source, KFCurve& destination, const Grid& grid,
                     std::vector<SampleKind> (*kinds)(KFCurve&, const Grid&), int interpolation,
                     int tangentMode) {
    // Checked before the clear, so a refused span or period leaves the destination as it was.
    if (!grid.IsValid()) return false;
    // The source is sampled only after this clear, so source and destination must be different
    // curves.
    destination.ClearKeys();
    if (!destination.ReserveKeys(grid.KeyCount())) return false;
    const std::vector<float> values = SampleValues(source, grid);
    const std::vector<SampleKind> found = kinds ? kinds(source, grid) : std::vector<SampleKind>();
    destination.KeyModifyBegin();
    for (int i = 0; i < grid.KeyCount(); ++i) {
        const float value = values[static_cast<std::size_t>(i)];
        // Without a kinds function the list is empty and the caller's interpolation and tangent
        // mode apply to every key.
        if (found.empty()) {
            destination.KeySet(i, grid.TimeAt(i), value, interpolation, tangentMode);
        } else {
            const SampleKind& kind = found[static_cast<std::size_t>(i)];
            destination.KeySet(i, grid.TimeAt(i), value, kind.mInterpolation, kind.mTangentMode,
                               kind.mRight, kind.mNextLeft);
        }
    }
    destination.KeyModifyEnd();
    return true;
}

// What the merge takes from the old keys, read before the curve is rebuilt: the keys before
// and after the sampled range and the slopes at its ends. The old curve's searches go through
// one cursor of the pass, started at its first key.
struct OldSide {
    // The number of old keys strictly before the first sample; the last of them is at mA - 1.
    int mA = 0;
    // The index of the last old key at or before the last sample, or -1 when there is none.
    int mC = 0;
    std::vector<KFCurveKeyRecord> mBefore;
    std::vector<KFCurveKeyRecord> mAfter;
    bool mJoinBefore = false;
    float mBeforeSlope = 0.0f;
    bool mJoinAfter = false;
    float mAfterSlope = 0.0f;
    float mAfterNextLeft = 0.0f;
};

OldSide ReadOldSide(KFCurve& old, KTime first, KTime last, int* oldCursor) {
    OldSide side;
    const int oldCount = old.GetKeyCount();
    // With old keys at 0, 10, 20 and 30 and samples from 5 to 20, mA is 1 and mC is 3 - 1 = 2: key
    // 0 stays before, key 30 stays after, and the keys at 10 and 20 give way to samples.
    side.mA = KeysBefore(old, first, false);
    side.mC = KeysBefore(old, last, true) - 1;
    const int before = side.mA > 0 ? side.mA : 0;
    const int after = side.mC + 1 < oldCount ? oldCount - (side.mC + 1) : 0;
    const KFCurve& keys = old;
    // The records are copied by value because the caller rebuilds this same curve, and the clear
    // would take the originals away.
    for (int i = 0; i < before; ++i) side.mBefore.push_back(*keys.GetKeyRecord(i));
    for (int i = oldCount - after; i < oldCount; ++i) side.mAfter.push_back(*keys.GetKeyRecord(i));
    const int a = side.mA;
    const int c = side.mC;
    // A user-tangent key before the range has its segment cut short at the first sample, so it
    // needs the curve's slope there as its new end slope. The last old key is left out, as no
    // segment follows it.
    side.mJoinBefore = a - 1 >= 0 && a - 1 != oldCount - 1 && IsCubicUser(old, a - 1);
    if (side.mJoinBefore) side.mBeforeSlope = old.EvaluateRightDerivative(first, oldCursor);
    // Key mC starts the segment that runs on past the last sample. If it has user tangents, the
    // last sample must take over its part as the start of what remains of that segment.
    side.mJoinAfter = c >= 0 && c != oldCount - 1 && IsCubicUser(old, c);
    if (side.mJoinAfter) {
        side.mAfterSlope = old.EvaluateLeftDerivative(last, oldCursor);
        // The far end of that segment does not move, so its end slope is taken from the key
        // unchanged.
        side.mAfterNextLeft = old.GetKeyDataFloat(c, KFCURVE_DATA_NEXT_LEFT_SLOPE);
    }
    return side;
}

// The target rebuilt from the old keys outside the sampled range and the samples between them.
void MergeAround(const OldSide& side, const Samples& samples, KFCurve& target) {
    const int before = static_cast<int>(side.mBefore.size());
    const int count = samples.Count();
    const int total = before + count + static_cast<int>(side.mAfter.size());
    target.ClearKeys();
    // A begin that fails to reserve is still paired with its end before leaving.
    if (!target.KeyModifyBeginReserve(total)) {
        target.KeyModifyEnd();
        return;
    }
    int at = 0;
    for (const KFCurveKeyRecord& record : side.mBefore) *target.GetKeyRecord(at++) = record;
    for (int i = 0; i < count; ++i) samples.Make(i, *target.GetKeyRecord(at++));
    for (const KFCurveKeyRecord& record : side.mAfter) *target.GetKeyRecord(at++) = record;
    // The records were written straight into reserved storage, so the count is given only now that
    // total of them are filled.
    target.KeyModifyEndSetCount(total);

    // The keys before the range kept their indices, so mA - 1 still names the key whose segment
    // ends at the first sample.
    if (side.mJoinBefore) {
        target.KeySetDataFloat(side.mA - 1, KFCURVE_DATA_NEXT_LEFT_SLOPE, side.mBeforeSlope);
    }
    if (side.mJoinAfter) {
        // The last sample becomes the joint to the old keys after the range. It is made a cubic
        // key with broken user tangents so that it can hold the given slopes, whatever kind the
        // sample had.
        const int joint = before + count - 1;
        target.KeySetInterpolation(joint, KFCURVE_INTERPOLATION_CUBIC);
        target.KeySetTangentMode(joint, KFCURVE_TANGENT_USER_BREAK);
        target.KeySetDataFloat(joint, KFCURVE_DATA_RIGHT_SLOPE, side.mAfterSlope);
        target.KeySetDataFloat(joint, KFCURVE_DATA_NEXT_LEFT_SLOPE, side.mAfterNextLeft);
    }
}

// The end index is exclusive, and the target must already have room for the records.
void CopyKeys(KFCurve& target, int at, const KFCurve& source, int first, int end) {
    for (int i = first; i < end; ++i) *target.GetKeyRecord(at++) = *source.GetKeyRecord(i);
}

}  // namespace

KTime KFCurveFilterDefaultPeriod() {
    const double rate = KTime::GetFrameRate(KTime::GetGlobalTimeMode());
    // A time mode without a positive rate falls back to 30 frames a second, which also keeps the
    // division below from a zero divisor.
    const double fps = rate > 0.0 ? rate : 30.0;
    return KTime(std::llround(static_cast<double>(KTime::kTicksPerSecond) / fps));
}

KFCurveFilterResample::KFCurveFilterResample() : KFCurveFilter("FCurve Resample", kErrorTexts, 2) {
    Reset();
}

void KFCurveFilterResample::Reset() {
    mKeysOnFrame = false;
    // Read from the global time mode at this moment; a later change of mode does not reach the
    // filter until the next Reset.
    mPeriod = KFCurveFilterDefaultPeriod();
    mResampleOption = false;
    KFCurveFilter::Reset();
}

bool KFCurveFilterResample::Apply(KFCurve& curve) {
    // A period below one tick is refused first, because the frame alignment further down divides
    // by it.
    if (mPeriod.Get() < 1) {
        mError.SetLastError(eBadPeriod);
        return false;
    }
    const int count = curve.GetKeyCount();
    KTime start = GetStartTime();
    KTime stop = GetStopTime();
    // An infinite bound stands for an open end and becomes the first or last key's time. An empty
    // curve has no key to supply it and is refused below, while one with two finite bounds goes on
    // and receives samples.
    if (start == KTIME_MINUS_INFINITY && count > 0) start = curve.GetKeyTime(0);
    if (stop == KTIME_PLUS_INFINITY && count > 0) stop = curve.GetKeyTime(count - 1);
    if (start == KTIME_MINUS_INFINITY || stop == KTIME_PLUS_INFINITY) {
        mError.SetLastError(eBadInterval);
        return false;
    }
    // With a period of 10, a start of 25 has the multiple 20 below it and moves up to 30, while a
    // start of 30 stays. The move is made only when the multiple below is positive.
    if (mKeysOnFrame && (start / mPeriod) * mPeriod.Get() != start) {
        const KTime onGrid = KTime((start / mPeriod).Get() * mPeriod.Get());
        // Past the last grid time of the range the start passes any stop.
        if (onGrid.Get() > 0) start = KFCurveFilterSaturatingAdd(onGrid, mPeriod.Get());
    }
    // A span whose samples would not fit (times from a file may lie far apart) is refused like an
    // empty one, before any storage is sized from it.
    const Grid grid = MakeGrid(start, stop, mPeriod, true);
    // Equal bounds are refused as well, so a curve with a single key and open bounds ends here
    // with eBadInterval.
    if (!(start < stop) || !grid.IsValid()) {
        mError.SetLastError(eBadInterval);
        return false;
    }
    // The samples are worked out from the curve itself before any key changes, and written over
    // its keys in place: the same keys, settings and changes as merging a sampled copy back.
    int oldCursor = 0;
    std::vector<float> values = SampleValues(curve, grid);
    std::vector<SampleKind> kinds;
    // The slope searches share oldCursor with the later reading of the old side, leaving the
    // source's own cursor out of them.
    if (mResampleOption) kinds = SampleKinds(curve, grid, &oldCursor);
    const Samples samples(grid, std::move(values), std::move(kinds));
    const KTime first = samples.TimeAt(0);
    const KTime last = samples.TimeAt(samples.Count() - 1);
    // When no old key lies outside the sampled range, nothing has to be joined and the samples
    // replace the whole curve. Keys exactly at the first or last sample count as inside.
    if (count == 0 || (curve.GetKeyTime(0) >= first && curve.GetKeyTime(count - 1) <= last)) {
        curve.AssignKeys(samples.Count(), samples);
    } else {
        // The argument is complete before MergeAround begins, so the old keys and slopes are in
        // hand when the curve is cleared.
        MergeAround(ReadOldSide(curve, first, last, &oldCursor), samples, curve);
    }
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
    return FillDestination(source, destination, MakeGrid(start, stop, period, keyAtStop), nullptr,
                           interpolation, tangentMode);
}

bool ResampleCurveKeepKeyTypes(KFCurve& source, KFCurve& destination, KTime start, KTime stop,
                               KTime period, bool keyAtStop) {
    const auto kinds = [](KFCurve& from, const Grid& grid) {
        // Null makes the slope searches use the source's own cursor, as this caller keeps none.
        return SampleKinds(from, grid, nullptr);
    };
    // The interpolation and tangent mode passed here go unused, because a valid grid always yields
    // a kind for each sample.
    return FillDestination(source, destination, MakeGrid(start, stop, period, keyAtStop), kinds,
                           KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
}

void MergeResampledKeys(KFCurve& old, KFCurve& sampled, KFCurve& target) {
    const int oldCount = old.GetKeyCount();
    const int sampledCount = sampled.GetKeyCount();
    // With no keys on either side the target is left untouched.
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
    // The samples cover every old key, so the result is simply the sampled curve.
    if (old.GetKeyTime(0) >= first && old.GetKeyTime(oldCount - 1) <= last) {
        target.CopyFrom(sampled);
        return;
    }
    // Splits the old keys as ReadOldSide does: a is the first index not before the samples, c the
    // last index not after them.
    const int a = KeysBefore(old, first, false);
    const int c = KeysBefore(old, last, true) - 1;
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
    // The kept tail is the last "after" keys of the old curve, placed right behind the samples.
    CopyKeys(target, before + sampledCount, old, oldCount - after, oldCount);
    target.KeyModifyEndSetCount(total);

    // The old curve is a separate object and still whole, so its slopes can be read after the
    // target is rebuilt.
    if (a - 1 >= 0 && a - 1 != oldCount - 1 && IsCubicUser(old, a - 1)) {
        target.KeySetDataFloat(a - 1, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                               old.EvaluateRightDerivative(first));
    }
    // The same joint as in MergeAround: the last sample takes over the rest of key c's segment,
    // with the slope at the cut and the unchanged slope at the far end.
    if (c >= 0 && c != oldCount - 1 && IsCubicUser(old, c)) {
        const int joint = before + sampledCount - 1;
        target.KeySetInterpolation(joint, KFCURVE_INTERPOLATION_CUBIC);
        target.KeySetTangentMode(joint, KFCURVE_TANGENT_USER_BREAK);
        target.KeySetDataFloat(joint, KFCURVE_DATA_RIGHT_SLOPE, old.EvaluateLeftDerivative(last));
        target.KeySetDataFloat(joint, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                               old.GetKeyDataFloat(c, KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
}
