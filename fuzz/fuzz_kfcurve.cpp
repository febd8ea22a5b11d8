// Model-based fuzzing of KFCurve: the input is read as a sequence of curve operations (keys of
// every interpolation inserted, set, removed and retimed, span edits, batches, event switching,
// extrapolation settings, evaluation). A plain sorted list of key times follows every operation,
// and after each step the curve must hold exactly those keys, in strict time order; evaluate to a
// finite value wherever its keys hold moderate finite numbers; answer from its cache what it
// answers without it; and call its listeners only when events are enabled outside every batch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/kfcurve.h"

namespace {

// --- reading the input ------------------------------------------------------------------------

class Input {
public:
    // Only the pointer is kept, so the bytes must outlive this object.
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    bool Empty() const { return mUsed >= mSize; }
    // Past the end this answers 0 and stays put, so an operation that runs out of input halfway
    // still finishes, with zeros for its remaining choices.
    std::uint8_t Byte() { return Empty() ? 0 : mData[mUsed++]; }
    bool Bool() { return (Byte() & 1) != 0; }
    // The first byte read is the most significant: 0x01 then 0x02 gives 258. Eight bytes fill the
    // result exactly; with more, the earliest would be shifted out.
    std::uint64_t Bits(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | Byte();
        return value;
    }
    // An int in [low, high].
    int Int(int low, int high) {
        // Needs low <= high: a range such as [0, -1] makes the span 0 and the modulo below divides
        // by zero. Two bytes reach at most 65536 different results. For [-1, 3] the span is 5, so
        // a raw 7 gives -1 + 2 = 1.
        const auto span = static_cast<std::uint32_t>(high - low) + 1;
        return low + static_cast<int>(Bits(2) % span);
    }
    template <typename T, std::size_t N>
    const T& Pick(const T (&table)[N]) {
        // N comes from the array type, so the index is in range for every byte. A single byte
        // reaches no entry beyond the first 256.
        return table[Byte() % N];
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mUsed = 0;
};

constexpr std::int64_t kSecond = KTime::kTicksPerSecond;
// Far enough out that a double can't tell neighbouring ticks apart: near 2^60 doubles lie 256
// apart, so kFar and kFar + 1 both round to 2^60 + 256.
constexpr std::int64_t kFar = (1LL << 60) + 200;

// Times that break careless arithmetic. 2^53 and 2^53 + 1 become the same double, the values next
// to INT64_MAX and INT64_MIN overflow on a small step, and the distance between the two 5e18
// entries, 1e19, doesn't fit in 64 signed bits.
const std::int64_t kInterestingTimes[] = {0,
                                          1,
                                          -1,
                                          kSecond,
                                          -kSecond,
                                          2 * kSecond,
                                          kFar,
                                          kFar + 1,
                                          -kFar,
                                          INT64_MAX,
                                          INT64_MIN,
                                          INT64_MAX - 1,
                                          INT64_MIN + 1,
                                          INT64_MAX - 2,
                                          1LL << 53,
                                          (1LL << 53) + 1,
                                          5'000'000'000'000'000'000LL,
                                          -5'000'000'000'000'000'000LL};

const float kInterestingValues[] = {0.0f, 1.0f, -1.0f, 100.0f, 1e-6f, -1e4f, 0.5f, 1e5f, -7.25f};
const int kInterpolations[] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                               KFCURVE_INTERPOLATION_CUBIC};
const int kTangentModes[] = {KFCURVE_TANGENT_AUTO,
                             KFCURVE_TANGENT_AUTO_BREAK,
                             KFCURVE_TANGENT_USER,
                             KFCURVE_TANGENT_USER_BREAK,
                             KFCURVE_TANGENT_TCB,
                             KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP,
                             KFCURVE_TANGENT_AUTO_BREAK | KFCURVE_TANGENT_CLAMP};

// Takes a table entry, a multiple of 1/32 from -1024 to just under 1024, or a multiple of 3 up to
// 98304 in size. All of these lie under the 1e6 limit of KeysAreModerate, so a freshly read value
// doesn't switch off the stricter checks.
float ReadValue(Input& in) {
    switch (in.Byte() % 3) {
        case 0:
            return in.Pick(kInterestingValues);
        case 1:
            return static_cast<float>(static_cast<std::int16_t>(in.Bits(2))) / 32.0f;
        default:
            return static_cast<float>(static_cast<std::int16_t>(in.Bits(2))) * 3.0f;
    }
}

// A TCB parameter: small, as artists use them.
float ReadTcbParameter(Input& in) {
    // A signed byte over 40 gives -3.2 to 3.175, inside the limit of 10 that KeysAreModerate sets
    // for TCB data.
    return static_cast<float>(static_cast<std::int8_t>(in.Byte())) / 40.0f;
}

// Mixes edge times, times on or within two ticks of an existing key, raw 64-bit values and a
// quarter-second grid. The grid takes two of the five choices. The keys passed in are the ones the
// second choice aims at.
KTime ReadTime(Input& in, const std::vector<std::int64_t>& keys) {
    switch (in.Byte() % 5) {
        case 0:
            return KTime(in.Pick(kInterestingTimes));
        case 1: {
            if (keys.empty()) return KTime(0);
            const std::int64_t key = keys[in.Byte() % keys.size()];
            const int delta = static_cast<int>(in.Byte() % 5) - 2;
            std::int64_t sum;
            // A step past either end of the 64-bit range falls back to the key's own time, which
            // is a duplicate and so still a useful case.
            if (__builtin_add_overflow(key, delta, &sum)) sum = key;
            return KTime(sum);
        }
        case 2:
            return KTime(static_cast<std::int64_t>(in.Bits(8)));
        default:
            return KTime(static_cast<std::int64_t>(static_cast<std::int16_t>(in.Bits(2))) *
                         (kSecond / 4));
    }
}

KFCurveKeyRecord ReadRecord(Input& in, KTime time) {
    KFCurveKeyRecord key;
    const float value = ReadValue(in);
    const int interpolation = in.Pick(kInterpolations);
    const int tangent = in.Pick(kTangentModes);
    // Only cubic together with plain TCB takes this path. TCB picked with constant or linear goes
    // through Set below with ordinary tangent data.
    if (interpolation == KFCURVE_INTERPOLATION_CUBIC && tangent == KFCURVE_TANGENT_TCB) {
        key.SetTCB(time, value, ReadTcbParameter(in), ReadTcbParameter(in), ReadTcbParameter(in));
        return key;
    }
    const float data0 = ReadValue(in);
    const float data1 = ReadValue(in);
    // The two low bits land in bits 24 and 25, so 3 becomes 0x3000000. When the flag is false the
    // second byte isn't read, and the choices that follow come one byte earlier in the input.
    const int weights = in.Bool() ? static_cast<int>(in.Byte() & 3) << 24 : 0;
    const float weight2 = static_cast<float>(in.Byte()) / 255.0f;
    const float weight3 = static_cast<float>(in.Byte()) / 255.0f;
    key.Set(time, value, interpolation, tangent, data0, data1, weights, weight2, weight3);
    return key;
}

// --- the model ----------------------------------------------------------------------------------

void Fail(const char* what, int step) {
    // The step is -1 when the failure comes from an operation or the listener, which aren't told
    // the step, or from the final check after the loop.
    std::fprintf(stderr, "kfcurve model check failed at step %d: %s\n", step, what);
    std::abort();
}

// What the curve is expected to hold, without any key values. Operations update it next to the
// curve, and Check compares the two after each step.
struct Model {
    std::vector<std::int64_t> mKeys;  // sorted, distinct
    // Sorted and distinct like mKeys, and parallel to the source curve: entry i is the time of the
    // source's key i, which OpKeyCopyFrom depends on.
    std::vector<std::int64_t> mSourceKeys;
    // Open KeyModifyBegin calls. It never drops below 0, even when an end comes without a begin.
    int mNesting = 0;
    bool mEventsEnabled = true;
    // Set by OnChange and cleared by Check, so it covers the calls made since the last check.
    bool mDelivered = false;
    // Kept from one step to the next, so Check asks the cache for the same time again after an
    // edit. A cache that missed the edit then answers the old value.
    KTime mProbe;

    void Insert(std::int64_t time) {
        // A time already present is left alone, so inserting on top of a key keeps the count as it
        // was.
        const auto at = std::lower_bound(mKeys.begin(), mKeys.end(), time);
        if (at == mKeys.end() || *at != time) mKeys.insert(at, time);
    }
    // Keys strictly between the two times are removed.
    void RemoveBetween(std::int64_t start, std::int64_t stop) {
        // Both ends stay: with keys 10, 20, 30 the span 10 to 30 removes only 20. A reversed span
        // removes nothing.
        mKeys.erase(std::remove_if(mKeys.begin(), mKeys.end(),
                                   [&](std::int64_t t) { return start < t && t < stop; }),
                    mKeys.end());
    }
    // Whether a key time may go at index without breaking the order.
    bool FitsAt(int index, std::int64_t time) const {
        // The key now at index isn't compared, since it is the one being replaced, and index ==
        // count means append. With keys 10, 20, 30, index 1 takes 11 to 29 and index 3 takes 31 or
        // later.
        const int count = static_cast<int>(mKeys.size());
        if (index < 0 || index > count) return false;
        if (index > 0 && !(mKeys[index - 1] < time)) return false;
        if (index + 1 < count && !(time < mKeys[index + 1])) return false;
        return true;
    }
    // Call only after FitsAt accepted the same index and time; nothing here checks the order or
    // the range.
    void Place(int index, std::int64_t time) {
        if (index == static_cast<int>(mKeys.size())) {
            mKeys.push_back(time);
        } else {
            mKeys[index] = time;
        }
    }
};

struct Fuzz {
    Input& in;
    Model& model;
    KFCurve& curve;
    KFCurve& source;

    // Counts the model's keys, not the curve's. Between a curve call and the model update this is
    // still the old count, which the answer checks in the operations rely on.
    int KeyCount() const { return static_cast<int>(model.mKeys.size()); }
    // An index of a key, or just outside the keys.
    int ReadIndex() { return in.Int(-1, KeyCount()); }
    KTime Time() { return ReadTime(in, model.mKeys); }
};

std::int64_t SaturatingAdd(std::int64_t time, std::int64_t delta) {
    std::int64_t sum;
    // A delta of 0 can't overflow, so its sign alone tells which end was passed.
    if (__builtin_add_overflow(time, delta, &sum)) sum = delta > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// --- operations ---------------------------------------------------------------------------------

void OpInsertKey(Fuzz& f) {
    const KTime time = f.Time();
    // The time may already have a key. Model::Insert ignores duplicates, so the curve must then
    // still hold one key there.
    f.curve.InsertKey(time, ReadRecord(f.in, time));
    f.model.Insert(time.Get());
}

void OpAddKeyAuto(Fuzz& f) {
    const KTime time = f.Time();
    f.curve.AddKeyAuto(time);
    f.model.Insert(time.Get());
}

void OpInsertKeyKeepingShape(Fuzz& f) {
    const KTime time = f.Time();
    f.curve.InsertKeyKeepingShape(time);
    f.model.Insert(time.Get());
}

void OpAppendKey(Fuzz& f) {
    const KTime time = f.Time();
    // Only times after the last key are appended, which also keeps the push_back below in sorted
    // order.
    if (!f.model.mKeys.empty() && time.Get() <= f.model.mKeys.back()) return;
    f.curve.AppendKey(time, ReadValue(f.in));
    f.model.mKeys.push_back(time.Get());
}

void OpRemoveKey(Fuzz& f) {
    const int index = f.ReadIndex();
    const bool removed = f.curve.RemoveKey(index);
    // The index may be -1 or the count, and RemoveKey must refuse both. This has to run before the
    // erase, which changes KeyCount.
    if (removed != (index >= 0 && index < f.KeyCount())) Fail("RemoveKey answer", -1);
    if (removed) f.model.mKeys.erase(f.model.mKeys.begin() + index);
}

void OpRemoveKeyRange(Fuzz& f) {
    int first = f.ReadIndex();
    int last = f.ReadIndex();
    // The curve gets the raw indexes and must clip them itself, as the model does below. With
    // three keys, -1 to 1 removes keys 0 and 1; a first after last removes nothing.
    f.curve.RemoveKeyRange(first, last);
    first = std::max(first, 0);
    last = std::min(last, f.KeyCount() - 1);
    if (first <= last) {
        f.model.mKeys.erase(f.model.mKeys.begin() + first, f.model.mKeys.begin() + last + 1);
    }
}

void OpRemoveKeyRangeByTime(Fuzz& f) {
    const KTime start = f.Time();
    const KTime stop = f.Time();
    f.curve.RemoveKeyRangeByTime(start, stop);
    // The curve must treat both times as exclusive, and a start after stop as an empty span.
    f.model.RemoveBetween(start.Get(), stop.Get());
}

void OpClearKeys(Fuzz& f) {
    f.curve.ClearKeys();
    f.model.mKeys.clear();
}

// KeySet and KeySetTCB do not check the order: only times that keep it are given to them.
void OpKeySet(Fuzz& f) {
    const int index = f.in.Int(0, f.KeyCount());
    const KTime time = f.Time();
    if (!f.model.FitsAt(index, time.Get())) return;
    const KFCurveKeyRecord key = ReadRecord(f.in, time);
    if (key.GetTangentMode() == KFCURVE_TANGENT_TCB &&
        key.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC) {
        f.curve.KeySetTCB(index, time, key.GetValue(), key.GetDataRaw(0), key.GetDataRaw(1),
                          key.GetDataRaw(2));
    } else {
        f.curve.KeySet(index, time, key.GetValue(), key.GetInterpolation(),
                       key.GetTangentMode(true), key.GetDataFloat(0), key.GetDataFloat(1),
                       key.GetTangentWeightMode(), key.GetDataFloat(2), key.GetDataFloat(3));
    }
    f.model.Place(index, time.Get());
}

void OpKeySetRecord(Fuzz& f) {
    // Runs from one below the first key to two past the append position, so refusals are exercised
    // as well. Unlike KeySet, KeySetRecord is handed misfits and must answer false for them.
    const int index = f.in.Int(-1, f.KeyCount() + 2);
    const KTime time = f.Time();
    const bool set = f.curve.KeySetRecord(index, ReadRecord(f.in, time));
    // Compared before Place, because FitsAt has to see the keys as they were before the call.
    if (set != f.model.FitsAt(index, time.Get())) Fail("KeySetRecord answer", -1);
    if (set) f.model.Place(index, time.Get());
}

void OpKeyCopyFrom(Fuzz& f) {
    // With no source keys the range for sourceIndex would be [0, -1], which Input::Int can't take.
    if (f.model.mSourceKeys.empty()) return;
    const int index = f.in.Int(-1, f.KeyCount() + 1);
    const int sourceIndex = f.in.Int(0, static_cast<int>(f.model.mSourceKeys.size()) - 1);
    // The copied key brings its own time along, so it is the source's time that must fit at the
    // target index.
    const std::int64_t time = f.model.mSourceKeys[sourceIndex];
    const bool set = f.curve.KeyCopyFrom(index, f.source, sourceIndex);
    if (set != f.model.FitsAt(index, time)) Fail("KeyCopyFrom answer", -1);
    if (set) f.model.Place(index, time);
}

void OpKeySetTime(Fuzz& f) {
    // An empty curve would ask Input::Int for the range [0, -1].
    if (f.model.mKeys.empty()) return;
    const int index = f.in.Int(0, f.KeyCount() - 1);
    const KTime time = f.Time();
    if (!f.model.FitsAt(index, time.Get())) return;
    f.curve.KeySetTime(index, time);
    f.model.Place(index, time.Get());
}

// The per-key setters that leave the key's time alone.
void OpKeyField(Fuzz& f) {
    // The index may lie just outside the keys, so each setter must cope with that. The model isn't
    // touched: Check fails if a setter adds, drops or moves a key.
    const int index = f.ReadIndex();
    const float value = ReadValue(f.in);
    switch (f.in.Byte() % 13) {
        case 0:
            f.curve.KeySetValue(index, value);
            break;
        case 1:
            f.curve.KeyIncValue(index, value);
            break;
        case 2:
            // The factor stays strictly between -4 and 4: -7.25 becomes -3.25 and 100 becomes 0.
            // One step therefore can't throw the value far, though repeated ones can.
            f.curve.KeyMultValue(index, std::fmod(value, 4.0f));
            break;
        case 3:
            f.curve.KeySetInterpolation(index, f.in.Pick(kInterpolations));
            break;
        case 4:
            f.curve.KeySetConstantMode(index, f.in.Bool() ? KFCURVE_CONSTANT_NEXT : 0);
            break;
        case 5:
            f.curve.KeySetTangentMode(index, f.in.Pick(kTangentModes));
            break;
        case 6:
            f.curve.KeySetTangentWeightMode(index, (f.in.Byte() & 3) << 24);
            break;
        case 7:
            // The two bits land in bits 28 and 29, still below the sign bit of an int.
            f.curve.KeySetTangentVelocityMode(index, (f.in.Byte() & 3) << 28);
            break;
        case 8:
            f.curve.KeySetDataFloat(index, f.in.Int(0, 5), value);
            break;
        case 9:
            // These are the three raw slots that OpKeySet passes to KeySetTCB, so the values come
            // from the TCB range.
            f.curve.KeySetDataRaw(index, f.in.Int(0, 2), ReadTcbParameter(f.in));
            break;
        case 10:
            f.curve.KeyMultTangent(index, std::fmod(value, 4.0f));
            break;
        case 11:
            f.curve.KeySetBreak(index, f.in.Bool());
            break;
        default:
            f.curve.IsKeySelected(index);
            break;
    }
}

KFCurveTangentSpec ReadSpec(Input& in) {
    KFCurveTangentSpec spec;
    spec.mDerivative = ReadValue(in);
    spec.mWeight = static_cast<float>(in.Byte()) / 255.0f;
    spec.mWeighted = in.Bool();
    // Velocities stay within 1000 either way, since ReadValue goes no higher than 1e5.
    spec.mVelocity = ReadValue(in) / 100.0f;
    spec.mHasVelocity = in.Bool();
    spec.mAutoBias = ReadValue(in);
    return spec;
}

void OpTangent(Fuzz& f) {
    // As in OpKeyField, the index may be outside the keys, and no key time may change.
    const int index = f.ReadIndex();
    const float value = ReadValue(f.in);
    const float weight = static_cast<float>(f.in.Byte()) / 255.0f;
    switch (f.in.Byte() % 14) {
        case 0:
            f.curve.SetLeftDerivative(index, value);
            break;
        case 1:
            f.curve.SetRightDerivative(index, value);
            break;
        case 2:
            f.curve.SetLeftBias(index, value);
            break;
        case 3:
            f.curve.SetRightBias(index, value);
            break;
        case 4:
            f.curve.SetLeftWeight(index, weight);
            break;
        case 5:
            f.curve.SetRightWeight(index, weight);
            break;
        case 6:
            f.curve.SetLeftWeighted(index, f.in.Bool());
            break;
        case 7:
            f.curve.SetRightWeighted(index, f.in.Bool());
            break;
        case 8:
            f.curve.SetLeftVelocity(index, value / 100.0f);
            break;
        case 9:
            f.curve.SetRightVelocityMode(index, f.in.Bool());
            break;
        case 10:
            f.curve.SetLeftTangentSpec(index, ReadSpec(f.in), f.in.Bool());
            break;
        case 11:
            f.curve.SetRightTangentSpec(index, ReadSpec(f.in), f.in.Bool());
            break;
        case 12:
            // Writes back what the curve itself reports, also for an index outside the keys.
            f.curve.SetLeftTangentSpec(index, f.curve.GetLeftTangentSpec(index));
            break;
        default:
            f.curve.SetRightTangentSpec(index, f.curve.GetRightTangentSpec(index));
            break;
    }
}

// The source curve of the span edits and copies.
void OpFillSource(Fuzz& f) {
    f.source.ClearKeys();
    f.model.mSourceKeys.clear();
    f.source.SetDefaultValue(ReadValue(f.in));
    const int count = f.in.Byte() % 6;
    for (int i = 0; i < count; ++i) {
        // Passing the source's own times lets later keys land on or beside earlier ones. With
        // duplicates merged, the source ends with at most five keys.
        const KTime time = ReadTime(f.in, f.model.mSourceKeys);
        f.source.InsertKey(time, ReadRecord(f.in, time));
        const auto at =
            std::lower_bound(f.model.mSourceKeys.begin(), f.model.mSourceKeys.end(), time.Get());
        if (at == f.model.mSourceKeys.end() || *at != time.Get()) {
            f.model.mSourceKeys.insert(at, time.Get());
        }
    }
}

// The key times a span replacement leaves, computed from the key times alone.
void ModelReplace(Model& model, std::int64_t start, std::int64_t stop, bool exactSpan,
                  bool fillWhenEmpty, std::int64_t offset) {
    const std::vector<std::int64_t>& source = model.mSourceKeys;
    std::int64_t targetStart = start;
    std::int64_t targetStop = stop;
    // With an empty source the offset isn't applied, and the target span stays start to stop as
    // given.
    if (!source.empty()) {
        // Open ends are tied to the source's outer keys before the offset is added, so the span
        // removed from the target is no wider than the source.
        if (start == KTIME_MINUS_INFINITY.Get()) start = source.front();
        if (stop == KTIME_PLUS_INFINITY.Get()) stop = source.back();
        // Shrinks the span to the source keys inside it. With source keys 10, 20, 30, a span of 12
        // to 25 becomes 20 to 20. A span of 22 to 28 holds no key and turns into 30 to 20, a
        // reversed span that removes and copies nothing.
        if (!exactSpan) {
            const auto first = std::lower_bound(source.begin(), source.end(), start);
            const auto last = std::upper_bound(source.begin(), source.end(), stop);
            if (first != source.end()) start = *first;
            if (last != source.begin()) stop = *(last - 1);
        }
        targetStart = SaturatingAdd(start, offset);
        targetStop = SaturatingAdd(stop, offset);
    }
    if (!model.mKeys.empty()) {
        // RemoveBetween leaves its ends in place, so the span is widened by a tick on each side to
        // take the end keys too: a target of 25 to 25 removes between 24 and 26. At INT64_MIN or
        // INT64_MAX there is no further tick, and a key exactly there stays.
        model.RemoveBetween(SaturatingAdd(targetStart, -1), SaturatingAdd(targetStop, 1));
    }
    if (!source.empty()) {
        for (std::int64_t t : source) {
            // Source times are tested against the unshifted span and shifted only on insertion.
            // Times that saturate at the same end merge into one key.
            if (t >= start && t <= stop) model.Insert(SaturatingAdd(t, offset));
        }
    } else if (fillWhenEmpty) {
        // Each finite end gets a pair of keys, one on the end and one a tick outside: 100 to 200
        // leaves 99, 100, 200 and 201. An infinite end gets none.
        if (targetStart > KTIME_MINUS_INFINITY.Get()) {
            model.Insert(SaturatingAdd(targetStart, -1));
            model.Insert(targetStart);
        }
        if (targetStop < KTIME_PLUS_INFINITY.Get()) {
            model.Insert(SaturatingAdd(targetStop, 1));
            model.Insert(targetStop);
        }
    }
}

void OpReplace(Fuzz& f) {
    // One byte value in four opens this end. Zeros past the end of the input do so for both ends.
    const KTime start = f.in.Byte() % 4 == 0 ? KTIME_MINUS_INFINITY : f.Time();
    const KTime stop = f.in.Byte() % 4 == 0 ? KTIME_PLUS_INFINITY : f.Time();
    const bool exactSpan = f.in.Bool();
    const bool fill = f.in.Bool();
    const KTime offset = f.in.Bool() ? KTime() : ReadTime(f.in, {});
    const float a = ReadValue(f.in);
    const float b = ReadValue(f.in);
    switch (f.in.Byte() % 3) {
        case 0:
            f.curve.Replace(f.source, start, stop, exactSpan, fill, offset);
            break;
        case 1:
            f.curve.ReplaceWithOffset(f.source, start, stop, a, b, f.in.Bool(), f.in.Bool(),
                                      exactSpan, fill, offset);
            break;
        default:
            f.curve.ReplaceWithScale(f.source, start, stop, std::fmod(a, 4.0f), std::fmod(b, 4.0f),
                                     exactSpan, fill, offset);
            break;
    }
    // The three variants treat the values differently but must leave the same key times, so one
    // model serves them all.
    ModelReplace(f.model, start.Get(), stop.Get(), exactSpan, fill, offset.Get());
}

void OpCopy(Fuzz& f) {
    switch (f.in.Byte() % 3) {
        case 0:
            f.curve.CopyFrom(f.source, true);
            f.model.mKeys = f.model.mSourceKeys;
            break;
        case 1:
            // Without the keys the target must end up empty, not keep the ones it had.
            f.curve.CopyFrom(f.source, false);
            f.model.mKeys.clear();
            break;
        default: {
            KFCurve* copy = f.in.Bool() ? f.curve.Copy() : f.curve.Copy(f.Time(), f.Time());
            if (copy == nullptr) return;
            const KTime at = f.Time();
            int cursor = 0;
            // The cached read comes first, so an outdated cache carried over from the original
            // would show against the plain evaluation.
            const float cached = copy->EvaluateCached(at);
            const float plain = copy->Evaluate(at, &cursor);
            if (!(cached == plain || (std::isnan(cached) && std::isnan(plain)))) {
                Fail("a copy answers a cached value it does not evaluate to", -1);
            }
            // The copy belongs to this function and has to go back through Destroy.
            KFCurve::Destroy(copy);
            break;
        }
    }
}

void OpExtrapolation(Fuzz& f) {
    // Includes zero, a negative count and the largest int, where arithmetic on the count could
    // overflow. These settings don't touch key times, so the model stays as it is.
    const int counts[] = {0, 1, 2, 3, -1, 2147483647};
    const int mode = f.in.Int(0, 5);
    const int count = f.in.Pick(counts);
    switch (f.in.Byte() % 4) {
        case 0:
            f.curve.SetPreExtrapolationMode(mode);
            break;
        case 1:
            f.curve.SetPreExtrapolationCount(count);
            break;
        case 2:
            f.curve.SetPostExtrapolationMode(mode);
            break;
        default:
            f.curve.SetPostExtrapolationCount(count);
            break;
    }
}

void OpValues(Fuzz& f) {
    const float value = ReadValue(f.in);
    if (f.in.Bool()) {
        f.curve.SetDefaultValue(value);
    } else {
        f.curve.ScaleValues(f.in.Bool(), std::fmod(value, 4.0f));
    }
}

void OpBatch(Fuzz& f) {
    switch (f.in.Byte() % 3) {
        case 0:
            // Caps the depth at eight open batches.
            if (f.model.mNesting >= 8) return;
            f.curve.KeyModifyBegin();
            ++f.model.mNesting;
            break;
        case 1:
            // May come without an open batch; the curve must then stay at depth 0, as the model
            // does.
            f.curve.KeyModifyEnd();
            f.model.mNesting = std::max(f.model.mNesting - 1, 0);
            break;
        default: {
            // Only a count at or below the keys: more would expose records never written.
            const int count = f.in.Int(0, f.KeyCount());
            // Closes one batch level and cuts the keys to the first count in the same call, so the
            // model does both.
            f.curve.KeyModifyEndSetCount(count);
            f.model.mNesting = std::max(f.model.mNesting - 1, 0);
            f.model.mKeys.resize(count);
            break;
        }
    }
}

void OpEvents(Fuzz& f) {
    f.model.mEventsEnabled = f.in.Bool();
    f.curve.SetEventsEnabled(f.model.mEventsEnabled);
}

// A new probe time, read through the cache; derivatives are asked for too.
void OpProbe(Fuzz& f) {
    f.model.mProbe = f.Time();
    f.curve.EvaluateCached(f.model.mProbe);
    // The answers from here on are dropped: these calls only have to survive any time and an index
    // just outside the keys.
    f.curve.EvaluateLeftDerivative(f.Time());
    f.curve.EvaluateRightDerivative(f.Time());
    f.curve.FindKeyIndexExtrapolated(f.Time());
    const int index = f.ReadIndex();
    f.curve.GetLeftControlValue(index);
    f.curve.GetRightControlValue(index);
    f.curve.KeyIsPlainAuto(index);
}

using Operation = void (*)(Fuzz&);
// Picked by byte modulo 24, so the order is part of the input format: adding or moving an entry
// changes what saved inputs do. OpInsertKey and OpProbe stand twice to be drawn more often.
const Operation kOperations[] = {
    OpInsertKey,
    OpAddKeyAuto,
    OpInsertKeyKeepingShape,
    OpAppendKey,
    OpRemoveKey,
    OpRemoveKeyRange,
    OpRemoveKeyRangeByTime,
    OpClearKeys,
    OpKeySet,
    OpKeySetRecord,
    OpKeyCopyFrom,
    OpKeySetTime,
    OpKeyField,
    OpTangent,
    OpFillSource,
    OpReplace,
    OpCopy,
    OpExtrapolation,
    OpValues,
    OpBatch,
    OpEvents,
    OpProbe,
    OpInsertKey,
    OpProbe,
};

// --- checks -------------------------------------------------------------------------------------

// Keys whose values and tangent data are moderate finite numbers: the curve made of them has a
// finite value everywhere.
bool KeysAreModerate(const KFCurve& curve) {
    const auto moderate = [](float v, float limit) {
        return std::isfinite(v) && std::fabs(v) <= limit;
    };
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        if (!moderate(curve.GetKeyValue(i), 1e6f)) return false;
        const bool tcb = curve.GetKeyInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC &&
                         curve.GetKeyTangentMode(i) == KFCURVE_TANGENT_TCB;
        // TCB keys are judged by three slots with a limit of 10, others by two slots with a limit
        // of 1e6.
        for (int d = 0; d < (tcb ? 3 : 2); ++d) {
            if (!moderate(curve.GetKeyDataRaw(i, d), tcb ? 10.0f : 1e6f)) return false;
        }
    }
    // Without keys the loop is skipped and the default value alone decides.
    return moderate(curve.GetDefaultValue(), 1e6f);
}

// Between two keys of a linear or constant segment the value stays between the two key values.
void CheckStraightSegment(Fuzz& f, KTime time, float value, int step) {
    const auto& keys = f.model.mKeys;
    // Finds the first key after the time, so k is the key at or before it: with keys 10, 20, 30,
    // time 20 gives k = 1. Times before the first key, or at or after the last, are extrapolation
    // and aren't judged here.
    const auto upper = std::upper_bound(keys.begin(), keys.end(), time.Get());
    if (upper == keys.begin() || upper == keys.end()) return;
    const int k = static_cast<int>(upper - keys.begin()) - 1;
    const int kind = f.curve.GetKeyInterpolation(k);
    if (kind != KFCURVE_INTERPOLATION_LINEAR && kind != KFCURVE_INTERPOLATION_CONSTANT) return;
    const float a = f.curve.GetKeyValue(k);
    const float b = f.curve.GetKeyValue(k + 1);
    // Leaves room for float rounding, growing with the values: for 0 and 100 it is about 0.0101.
    const float slack = 1e-4f * (1.0f + std::fabs(a) + std::fabs(b));
    if (value < std::min(a, b) - slack || value > std::max(a, b) + slack) {
        Fail("value outside its straight segment", step);
    }
}

bool Same(float a, float b) {
    // NaN never equals itself, so two NaN answers are counted as agreement. Anything else must
    // match exactly.
    return a == b || (std::isnan(a) && std::isnan(b));
}

void Check(Fuzz& f, int step) {
    const KFCurve& curve = f.curve;
    // Comes before the loop, which reads the curve at every index the model has.
    if (curve.GetKeyCount() != f.KeyCount()) Fail("key count", step);
    for (int i = 0; i < f.KeyCount(); ++i) {
        if (curve.GetKeyTime(i).Get() != f.model.mKeys[i]) Fail("key times", step);
    }
    // Judged by the state after the step. The end that closes the last batch may deliver, but a
    // delivery during the call that opens a batch or turns events off fails.
    const bool delivers = f.model.mEventsEnabled && f.model.mNesting == 0;
    if (f.model.mDelivered && !delivers) Fail("a change delivered while held back", step);
    if (curve.AreEventsEnabled() != f.model.mEventsEnabled) Fail("events enabled flag", step);
    f.model.mDelivered = false;

    // Shared by all the evaluations below, so each starts from where the last one left it, at a
    // different time.
    int cursor = 0;
    const float plain = f.curve.Evaluate(f.model.mProbe, &cursor);
    if (!Same(f.curve.EvaluateCached(f.model.mProbe), plain)) Fail("stale cached value", step);
    // Operations such as repeated multiplication can push values to infinity or NaN. The checks
    // above hold even then; those below don't.
    if (!KeysAreModerate(curve)) return;
    if (!std::isfinite(plain)) Fail("value not finite", step);
    CheckStraightSegment(f, f.model.mProbe, plain, step);
    // The step walks through the keys: step 7 with three keys takes key 1, and the final check's
    // -1 takes key 0. The test for no keys also avoids a modulo by zero.
    const std::int64_t around =
        f.model.mKeys.empty() ? 0 : f.model.mKeys[std::max(step, 0) % f.KeyCount()];
    const int key = f.model.mKeys.empty() ? -1 : std::max(step, 0) % f.KeyCount();
    if (key >= 0 && !Same(f.curve.Evaluate(KTime(around), &cursor), curve.GetKeyValue(key))) {
        Fail("value at a key time is not the key's value", step);
    }
    for (int delta : {-1, 1}) {
        // One tick to each side of the key, or of time 0 without keys. At the ends of the 64-bit
        // range the sum stays on the key itself.
        const float value = f.curve.Evaluate(KTime(SaturatingAdd(around, delta)), &cursor);
        if (!std::isfinite(value)) Fail("value beside a key not finite", step);
    }
}

void OnChange(KFCurve* curve, KFCurveChangeEvent* event, void* model) {
    if (event->mCount <= 0 || curve == nullptr) Fail("empty change delivered", -1);
    // The pointer is the one given to RegisterCallback, so it must be a Model that is still alive
    // whenever the curve can call back.
    static_cast<Model*>(model)->mDelivered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Model model;
    KFCurve source;
    KFCurve curve;
    // The model is declared before the curve, so it is destroyed after it and outlives the
    // registration.
    curve.RegisterCallback(&OnChange, &model);
    Fuzz fuzz{in, model, curve, source};
    // Every step uses at least the byte that picks the operation, and 400 steps bound the time a
    // long input takes.
    for (int step = 0; !in.Empty() && step < 400; ++step) {
        in.Pick(kOperations)(fuzz);
        Check(fuzz, step);
    }
    // Closes the batches left open, so that the final check sees the curve with events on and
    // nothing held back.
    while (model.mNesting > 0) {
        curve.KeyModifyEnd();
        --model.mNesting;
    }
    model.mEventsEnabled = true;
    curve.SetEventsEnabled(true);
    Check(fuzz, -1);
    curve.UnregisterCallback(&OnChange, &model);
    return 0;
}
