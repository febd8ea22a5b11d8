// Key storage, key editing, batches and change notification of KFCurve.
#include "animation/kfcurve.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/support/kmemory.h"

// CopyFrom also copies whole blocks of records with memcpy, so a record that gained a
// constructor-managed member would break both paths.
static_assert(std::is_trivially_copyable<KFCurveKeyRecord>::value,
              "key records are moved with memmove");

namespace {

// For non-negative values; the sum is taken in 64 bits so that counts near INT_MAX round up
// without overflowing.
int CeilDiv(int value, int divisor) {
    // Rounds up by adding divisor - 1 before the truncating division: 9 keys in blocks of 4 give
    // 12 / 4 = 3, while 8 keys give 11 / 4 = 2, and 0 stays 0.
    return static_cast<int>((static_cast<std::int64_t>(value) + divisor - 1) / divisor);
}

}  // namespace

// --- lifetime -------------------------------------------------------------------------------

KFCurve::KFCurve() = default;

KFCurve::~KFCurve() {
    // Nobody to tell: most curves die unheard (those of copied takes, say), and their keys and
    // segment table go with the members.
    if (mCallbackCount == 0) return;
    // A listener hears of the destruction with the keys gone.
    FreeKeyStorage();
    // Listeners hear of the held-back changes and of the destruction even from inside an open
    // batch or with events disabled.
    mBatchNesting = 0;
    mEventsEnabled = true;
    // The held-back changes go out in a delivery of their own, which clears the gathered change,
    // so the destruction is not merged into them.
    if (mPendingChange.mCount > 0) DeliverPendingChange();
    RaiseChange(KFCURVE_CHANGE_DESTROY, -1);
}

// Makes the rarely needed part of the curve on first use. Setters that would only store a default
// avoid calling this, so that a plain curve carries no second allocation.
KFCurve::Cold& KFCurve::MakeCold() {
    if (!mCold) mCold = std::make_unique<Cold>();
    return *mCold;
}

void KFCurve::StoreExtrapolation(int preMode, int preCount, int postMode, int postCount) {
    const bool defaults = preMode == KFCURVE_EXTRAPOLATION_CONSTANT && preCount == 0 &&
                          postMode == KFCURVE_EXTRAPOLATION_CONSTANT && postCount == 0;
    // Without a Cold the curve already answers the defaults. With one, even defaults must be
    // written, since it may hold other values from before.
    if (!mCold && defaults) return;
    Cold& cold = MakeCold();
    cold.mPreExtrapolationMode = preMode;
    cold.mPreExtrapolationCount = preCount;
    cold.mPostExtrapolationMode = postMode;
    cold.mPostExtrapolationCount = postCount;
}

// Answers null when there is no memory for the curve object, so callers must test the result as
// Copy does. The curve belongs to the caller, who gives it back to Destroy.
KFCurve* KFCurve::Create() {
    return new (std::nothrow) KFCurve();
}

void KFCurve::Destroy(KFCurve* curve) {
    delete curve;
}

// --- plain state ----------------------------------------------------------------------------

void KFCurve::SetDefaultValue(float value) {
    mDefaultValue = value;
    // Must stay ahead of the early return below, which skips RaiseChange and with it the
    // forgetting of the segments.
    InvalidateCache();
    // The segments are forgotten already: a change that reaches nobody only counts (every
    // channel of a take made at once gets its value so).
    if (ChangeReachesNobody()) {
        CountChange(KFCURVE_CHANGE_DEFAULT_VALUE);
        return;
    }
    RaiseChange(KFCURVE_CHANGE_DEFAULT_VALUE, -1);
}

void KFCurve::SetPreExtrapolationMode(int mode) {
    // A curve without a Cold is constant before its first key already, so storing that mode
    // allocates nothing. The change is raised whether or not anything was stored.
    if (mCold || mode != KFCURVE_EXTRAPOLATION_CONSTANT) MakeCold().mPreExtrapolationMode = mode;
    InvalidateCache();
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
}

void KFCurve::SetPreExtrapolationCount(int count) {
    if (mCold || count != 0) MakeCold().mPreExtrapolationCount = count;
    InvalidateCache();
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
}

void KFCurve::SetPostExtrapolationMode(int mode) {
    if (mCold || mode != KFCURVE_EXTRAPOLATION_CONSTANT) MakeCold().mPostExtrapolationMode = mode;
    InvalidateCache();
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
}

void KFCurve::SetPostExtrapolationCount(int count) {
    if (mCold || count != 0) MakeCold().mPostExtrapolationCount = count;
    InvalidateCache();
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
}

// --- key storage ----------------------------------------------------------------------------

bool KFCurve::ReserveKeys(int count) {
    // The cache is emptied even when the reservation then fails. The key count is untouched here;
    // callers raise it once the records are written.
    InvalidateCache();
    return mKeys.Reserve(count);
}

// Drops keys, segments and count together but raises no change: telling the listeners is left to
// the caller, as ClearKeys and the destructor do.
void KFCurve::FreeKeyStorage() {
    mSegments.Forget(0);
    mKeys.Release();
    mKeyCount = 0;
}

// Moves count records from source to destination; the ranges may overlap.
void KFCurve::MoveKeys(int destination, int source, int count) {
    // Stands before the early return so that the segments are forgotten even when no record has to
    // move, as in an insertion at the end.
    ForgetSegments();
    if (count <= 0 || destination == source) return;
    if (destination < source) {
        // Moving down, the lowest records go first so that no source is overwritten before it is
        // read. Blocks are separate pieces of memory, so each chunk ends at the nearer block
        // border of source or destination. With blocks of 4, say, moving 6 keys from 3 to 2 takes
        // chunks of 1, 1, 3 and 1.
        for (int done = 0; done < count;) {
            const int s = source + done;
            const int d = destination + done;
            const int chunk = std::min({count - done, kKeysPerBlock - s % kKeysPerBlock,
                                        kKeysPerBlock - d % kKeysPerBlock});
            std::memmove(&Key(d), &Key(s), chunk * sizeof(KFCurveKeyRecord));
            done += chunk;
        }
    } else {
        // Moving up, the highest records go first for the same reason, and chunks are measured
        // back from the ends. With blocks of 4, moving 5 keys from 2 to 3 takes chunks of 3, 1 and
        // 1.
        for (int left = count; left > 0;) {
            const int sEnd = source + left;
            const int dEnd = destination + left;
            const int chunk =
                std::min({left, (sEnd - 1) % kKeysPerBlock + 1, (dEnd - 1) % kKeysPerBlock + 1});
            // Source and destination often lie in the same block and overlap, which memcpy would
            // not allow.
            std::memmove(&Key(dEnd - chunk), &Key(sEnd - chunk), chunk * sizeof(KFCurveKeyRecord));
            left -= chunk;
        }
    }
}

// --- keys by index --------------------------------------------------------------------------

KFCurveKeyRecord* KFCurve::GetKeyRecord(int index) {
    // The caller may write the record.
    ForgetSegments();
    // The bound is the reserved storage and not the key count, so a caller can fill records first
    // and make them keys afterwards with KeyModifyEndSetCount. Writing through the pointer raises
    // no change.
    return index >= 0 && index < ReservedKeys() ? &Key(index) : nullptr;
}

const KFCurveKeyRecord* KFCurve::GetKeyRecord(int index) const {
    return index >= 0 && index < ReservedKeys() ? &Key(index) : nullptr;
}

bool KFCurve::KeyGet(int index, KFCurveKeyRecord& record) const {
    if (!IsKey(index)) return false;
    record = Key(index);
    return true;
}

// An index without a key answers 0, which cannot be told from a key whose value is 0; KeyGet
// reports the difference. The getters below answer 0 or false in the same way.
float KFCurve::GetKeyValue(int index) const {
    return IsKey(index) ? Key(index).GetValue() : 0.0f;
}

KTime KFCurve::GetKeyTime(int index) const {
    return IsKey(index) ? Key(index).GetTime() : KTime();
}

int KFCurve::GetKeyInterpolation(int index) const {
    return IsKey(index) ? Key(index).GetInterpolation() : 0;
}

int KFCurve::GetKeyConstantMode(int index) const {
    return IsKey(index) ? Key(index).GetConstantMode() : 0;
}

int KFCurve::GetKeyTangentMode(int index, bool includeClamp) const {
    return IsKey(index) ? Key(index).GetTangentMode(includeClamp) : 0;
}

int KFCurve::GetKeyTangentWeightMode(int index) const {
    return IsKey(index) ? Key(index).GetTangentWeightMode() : 0;
}

int KFCurve::GetKeyTangentVelocityMode(int index) const {
    return IsKey(index) ? Key(index).GetTangentVelocityMode() : 0;
}

float KFCurve::GetKeyDataFloat(int index, int dataIndex) const {
    return IsKey(index) ? Key(index).GetDataFloat(dataIndex) : 0.0f;
}

float KFCurve::GetKeyDataRaw(int index, int dataIndex) const {
    return IsKey(index) ? Key(index).GetDataRaw(dataIndex) : 0.0f;
}

bool KFCurve::IsKeySelected(int index) const {
    return IsKey(index) && Key(index).GetSelected();
}

// Every per-key setter edits one valid key, empties the cache (so that a cached value never
// outlives the key it came from) and raises one change for the key.
template <typename Edit>
void KFCurve::EditKey(int index, int kind, Edit edit) {
    // An index without a key is ignored silently: nothing is counted and no listener is called.
    if (!IsKey(index)) return;
    edit(Key(index));
    InvalidateCache();
    // Raised last, because outside a batch listeners run inside this call and must find the new
    // key and an empty cache.
    RaiseChange(kind, index);
}

void KFCurve::KeySetValue(int index, float value) {
    EditKey(index, KFCURVE_CHANGE_KEY_VALUE, [&](KFCurveKeyRecord& key) { key.SetValue(value); });
}

void KFCurve::KeyIncValue(int index, float delta) {
    EditKey(index, KFCURVE_CHANGE_KEY_VALUE, [&](KFCurveKeyRecord& key) { key.IncValue(delta); });
}

void KFCurve::KeyMultValue(int index, float factor) {
    EditKey(index, KFCURVE_CHANGE_KEY_VALUE, [&](KFCurveKeyRecord& key) { key.MultValue(factor); });
}

// The key keeps its index whatever the new time is. The searches by time rely on ascending times,
// so the caller must keep the time between those of the neighbours.
void KFCurve::KeySetTime(int index, KTime time) {
    EditKey(index, KFCURVE_CHANGE_KEY_TIME, [&](KFCurveKeyRecord& key) { key.SetTime(time); });
}

void KFCurve::KeySetInterpolation(int index, int interpolation) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetInterpolation(interpolation); });
}

void KFCurve::KeySetConstantMode(int index, int mode) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetConstantMode(mode); });
}

void KFCurve::KeySetTangentMode(int index, int mode) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetTangentMode(mode); });
}

void KFCurve::KeySetTangentWeightMode(int index, int mode, int mask) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetTangentWeightMode(mode, mask); });
}

void KFCurve::KeySetTangentVelocityMode(int index, int mode, int mask) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetTangentVelocityMode(mode, mask); });
}

void KFCurve::KeySetDataFloat(int index, int dataIndex, float value) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetDataFloat(dataIndex, value); });
}

void KFCurve::KeySetDataRaw(int index, int dataIndex, float value) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.SetDataRaw(dataIndex, value); });
}

void KFCurve::KeyMultTangent(int index, float factor) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER,
            [&](KFCurveKeyRecord& key) { key.MultTangent(factor); });
}

void KFCurve::KeySetBreak(int index, bool on) {
    EditKey(index, KFCURVE_CHANGE_KEY_OTHER, [&](KFCurveKeyRecord& key) { key.SetBreak(on); });
}

// --- whole keys -----------------------------------------------------------------------------

void KFCurve::FinishKeyWrite(int index) {
    InvalidateCache();
    // The count still has its old value here, which is how a replaced key is told from a new one.
    if (index < mKeyCount) {
        RaiseChange(KFCURVE_CHANGE_KEY_REPLACED, index);
        return;
    }
    const int oldCount = mKeyCount;
    // Raised before the changes go out, so that a listener reading the curve already finds the
    // key. The two additions mark the ends of the new range: with 5 keys, writing index 7 makes
    // the count 8 and reports 5 and 7.
    mKeyCount = index + 1;
    RaiseChange(KFCURVE_CHANGE_KEY_ADDED, oldCount);
    RaiseChange(KFCURVE_CHANGE_KEY_ADDED, index);
}

bool KFCurve::MakeRoomForKey(int index) {
    if (index < 0) return false;
    // An existing key needs no storage. For a new one the limit is tested before anything is
    // reserved, so a wild index cannot ask for a huge allocation.
    return index < mKeyCount || (index < kMaxKeyCount && ReserveKeys(index + 1));
}

bool KFCurve::KeySet(int index, KTime time, float value, int interpolation, int tangentMode,
                     float data0, float data1, int weightMode, float weight2, float weight3,
                     float velocity4, float velocity5) {
    // Unlike KeySetRecord, this accepts an index beyond the count and does not compare the time
    // with the neighbours, so order is the caller's duty. KeySetTCB works the same way.
    if (!MakeRoomForKey(index)) return false;
    Key(index).Set(time, value, interpolation, tangentMode, data0, data1, weightMode, weight2,
                   weight3, velocity4, velocity5);
    FinishKeyWrite(index);
    return true;
}

bool KFCurve::KeySetTCB(int index, KTime time, float value, float tension, float continuity,
                        float bias) {
    if (!MakeRoomForKey(index)) return false;
    Key(index).SetTCB(time, value, tension, continuity, bias);
    FinishKeyWrite(index);
    return true;
}

bool KFCurve::KeySetRecord(int index, const KFCurveKeyRecord& record) {
    // Past the count the record would leave cleared keys (time 0) between it and the last key.
    if (index < 0 || index > mKeyCount || index >= kMaxKeyCount) return false;
    const KTime time = record.GetTime();
    // Times must rise strictly, so a time equal to a neighbour's is refused too. At either end of
    // the curve IsKey fails and that side is not tested.
    if (IsKey(index - 1) && !(Key(index - 1).GetTime() < time)) return false;
    if (IsKey(index + 1) && !(time < Key(index + 1).GetTime())) return false;
    if (!MakeRoomForKey(index)) return false;
    Key(index) = record;
    FinishKeyWrite(index);
    return true;
}

bool KFCurve::KeyCopyFrom(int index, const KFCurve& source, int sourceIndex) {
    if (!source.IsKey(sourceIndex)) return false;
    // Taken by value, so that the record does not depend on the storage of a source that may be
    // this very curve.
    const KFCurveKeyRecord record = source.Key(sourceIndex);
    return KeySetRecord(index, record);
}

// --- adding keys ----------------------------------------------------------------------------

int KFCurve::InsertKey(KTime time, const KFCurveKeyRecord& record, int* cursor) {
    KFCurveKeyRecord key = record;
    key.SetTime(time);
    // Reserved before any key moves, so a failure leaves the keys as they were. The call also
    // empties the cache, which is why no separate invalidation follows.
    if (!ReserveKeys(mKeyCount + 1)) return -1;
    int index = 0;
    // LocateKey needs at least one key, so the first key of an empty curve goes straight to index
    // 0.
    if (mKeyCount > 0) {
        const KeyLocation location = LocateKey(time, cursor);
        // A key at that very time is replaced, not doubled. Its time is unchanged, so the order
        // test in KeySetRecord holds for an ordered curve.
        if (location.mExact) {
            KeySetRecord(location.mLower, key);
            return location.mLower;
        }
        // The upper neighbour gives way. With keys at 10, 20 and 30 a key at 25 gets index 2 and
        // the old key 2 moves to 3; past the last key the index is the old count and nothing
        // moves.
        index = location.mUpper;
    }
    MoveKeys(index + 1, index, mKeyCount - index);
    ++mKeyCount;
    Key(index) = key;
    (cursor != nullptr ? *cursor : SearchCursor()) = index;
    RaiseChange(KFCURVE_CHANGE_KEY_ADDED, index);
    return index;
}

int KFCurve::AddKeyAuto(KTime time, int* cursor) {
    KFCurveKeyRecord key;
    // Evaluated before the insertion, so the new key takes the value the curve already has at that
    // time.
    key.Set(time, Evaluate(time, cursor));
    return InsertKey(time, key, cursor);
}

// The quick way to fill a curve: listeners are not told, only the change counter moves. The time
// is not compared with the last key's, so the caller must append in ascending order.
int KFCurve::AppendKey(KTime time, float value) {
    if (!ReserveKeys(mKeyCount + 1)) return -1;
    const int index = mKeyCount;
    Key(index).Set(time, value);
    ++mKeyCount;
    InvalidateCache();
    ++mChangeCounter;
    return index;
}

// --- removing keys --------------------------------------------------------------------------

bool KFCurve::RemoveKey(int index) {
    if (!IsKey(index)) return false;
    Batch batch(*this);
    // The last key leaves its value behind as the default, which is what the curve has left to
    // answer with. It must be read before the count drops.
    if (mKeyCount == 1) SetDefaultValue(Key(0).GetValue());
    // The key that follows keeps its incoming tangent, whose storage is about to move.
    const bool hasNext = IsKey(index + 1);
    const KFCurveTangentSpec next = hasNext ? GetLeftTangentSpec(index + 1) : KFCurveTangentSpec();
    MoveKeys(index, index + 1, mKeyCount - index - 1);
    --mKeyCount;
    InvalidateCache();
    // After the move the following key stands at the removed key's index, so the tangent saved
    // above is put back there.
    if (hasNext) RestoreLeftTangentSpec(index, next);
    RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, index);
    return true;
}

// Removes the keys first to last, both included, after clamping them to the keys there are. A
// range that is empty after clamping counts as success; false means that the curve had no keys.
bool KFCurve::RemoveKeyRange(int first, int last) {
    if (mKeyCount == 0) return false;
    first = std::max(first, 0);
    last = std::min(last, mKeyCount - 1);
    if (first > last) return true;
    Batch batch(*this);
    InvalidateCache();
    // RemoveKey opens a batch inside this one, so its changes still go out together when the outer
    // batch closes.
    if (first == last) return RemoveKey(first);
    if (first == 0 && last == mKeyCount - 1) {
        // Read before ClearKeys frees the storage. The first key's value becomes the default of
        // the emptied curve.
        const float firstValue = Key(0).GetValue();
        ClearKeys();
        SetDefaultValue(firstValue);
        return true;
    }
    const bool hasNext = IsKey(last + 1);
    const KFCurveTangentSpec next = hasNext ? GetLeftTangentSpec(last + 1) : KFCurveTangentSpec();
    // With 10 keys and the range 3 to 5, the 4 records from 6 on move to 3 and the count becomes
    // 7.
    MoveKeys(first, last + 1, mKeyCount - last - 1);
    mKeyCount -= last - first + 1;
    if (hasNext) RestoreLeftTangentSpec(first, next);
    RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, first);
    RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, last);
    return true;
}

bool KFCurve::RemoveKeyRangeByTime(KTime start, KTime stop) {
    if (mKeyCount == 0) return false;
    const KeyLocation from = LocateKey(start, nullptr);
    // The second search starts from the last key with a cursor of its own, so it is quick when
    // stop lies near the end and does not disturb the curve's cursor.
    int cursor = mKeyCount - 1;
    const KeyLocation to = LocateKey(stop, &cursor);
    // Both ends are exclusive: a key exactly at start or stop stays. With keys at 10, 20, 30 and
    // 40, the range 10 to 30 removes only 20, and 15 to 35 removes 20 and 30. A range between two
    // keys gives first > last, which RemoveKeyRange takes as nothing to do.
    const int first = from.mExact ? from.mLower + 1 : from.mUpper;
    const int last = to.mExact ? to.mLower - 1 : to.mLower;
    return RemoveKeyRange(first, last);
}

bool KFCurve::RemoveKeyRuns(const std::vector<std::pair<int, int>>& runs,
                            const std::vector<int>& reshaped) {
    // Runs must come from the highest to the lowest without overlap: each has to end below the
    // start of the one before. The whole list is checked before the first key moves, so a refusal
    // changes nothing.
    int ceiling = mKeyCount;
    int removed = 0;
    for (const auto& [first, last] : runs) {
        if (first < 0 || first > last || last >= ceiling) return false;
        ceiling = first;
        removed += last - first + 1;
    }
    if (runs.empty()) return true;
    // Removing every key is refused here; ClearKeys and RemoveKeyRange do that.
    if (removed == mKeyCount) return false;
    Batch batch(*this);
    int kept = runs.back().first;
    int next = kept;
    // Walks the runs upwards and closes the gaps in one pass, each kept key moving at most once.
    // With 10 keys and the runs 7-8 and 2-3, keys 4 to 6 go to 2 to 4, key 9 goes to 5, and 6 keys
    // remain. Records move as they stand, with no tangent put back.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        for (; next < run->first; ++next) Key(kept++) = Key(next);
        next = run->second + 1;
    }
    for (; next < mKeyCount; ++next) Key(kept++) = Key(next);
    mKeyCount = kept;
    InvalidateCache();
    for (const auto& [first, last] : runs) {
        RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, first);
        if (last != first) RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, last);
    }
    for (int index : reshaped) {
        // Tested against the new count, so these indices refer to the curve after the removal.
        if (IsKey(index)) RaiseChange(KFCURVE_CHANGE_KEY_OTHER, index);
    }
    return true;
}

void KFCurve::ClearKeys() {
    InvalidateCache();
    // Kept because FreeKeyStorage sets the count to 0, and the second removal below reports it.
    const int oldCount = mKeyCount;
    FreeKeyStorage();
    // A clear that would be delivered at once to nobody leaves only its count of two removals:
    // a reader clears every curve it fills, most of them unheard, and the batch and the
    // gathered change cost several times the clear itself.
    if (ChangeReachesNobody()) {
        mChangeCounter += 2;
        return;
    }
    Batch batch(*this);
    RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, 0);
    RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, oldCount);
}

// --- batches and notification ---------------------------------------------------------------

// A batch only holds changes back; whether events are enabled is the caller's separate choice
// (SetEventsEnabled), which the end of a batch leaves as it found it.
void KFCurve::KeyModifyBegin() {
    ++mBatchNesting;
}

void KFCurve::KeyModifyEnd() {
    // An end without a begin would leave the nesting unable to reach 0 again.
    if (mBatchNesting <= 0) return;
    if (--mBatchNesting == 0) {
        // Records may have been written directly during the batch, so whatever was cached
        // meanwhile is dropped before listeners can evaluate the curve.
        InvalidateCache();
        // With events disabled the changes stay gathered, and SetEventsEnabled sends them once
        // events are on again.
        if (DeliversChanges() && mPendingChange.mCount > 0) DeliverPendingChange();
    }
}

// The batch is open even when the reservation fails, so the caller owes an end in either case. The
// same holds for KeyModifyBeginReserveUnmade.
bool KFCurve::KeyModifyBeginReserve(int count) {
    KeyModifyBegin();
    return ReserveKeys(count);
}

bool KFCurve::KeyModifyBeginReserveUnmade(int count) {
    KeyModifyBegin();
    InvalidateCache();
    return mKeys.ReserveUnmade(count);
}

void KFCurve::KeyModifyEndSetCount(int count) {
    count = std::max(count, 0);
    // When the storage cannot be had, the count falls back to what is reserved, so it never covers
    // records that do not exist.
    if (count > ReservedKeys() && !ReserveKeys(count)) count = ReservedKeys();
    // Raises no change for the new count: listeners hear at the end of the batch only of changes
    // raised by other calls.
    mKeyCount = count;
    InvalidateCache();
    KeyModifyEnd();
}

void KFCurve::RegisterCallback(KFCurveCallback callback, void* userData) {
    // The first callback lives in the curve itself, so a curve with one listener needs no Cold.
    // The later ones follow in registration order.
    if (mCallbackCount == 0) {
        mFirstCallback = {callback, userData};
    } else {
        MakeCold().mMoreCallbacks.emplace_back(callback, userData);
    }
    // Counted last, so that a failed allocation above leaves the count matching the list.
    ++mCallbackCount;
}

void KFCurve::EraseCallback(int index) {
    // Index 0 is the entry in the curve, and index i above it is element i - 1 of the vector. When
    // the first goes, the next takes its place, which keeps the calling order and the rule that
    // the first slot is filled while any callback is registered.
    if (index == 0) {
        if (mCallbackCount > 1) {
            std::vector<CallbackEntry>& more = mCold->mMoreCallbacks;
            mFirstCallback = more.front();
            more.erase(more.begin());
        } else {
            mFirstCallback = {nullptr, nullptr};
        }
    } else {
        std::vector<CallbackEntry>& more = mCold->mMoreCallbacks;
        more.erase(more.begin() + (index - 1));
    }
    --mCallbackCount;
}

void KFCurve::UnregisterCallback(KFCurveCallback callback, void* userData) {
    // Searched from the end, and only one entry goes: a pair registered twice needs two calls, the
    // later registration leaving first.
    for (int i = mCallbackCount - 1; i >= 0; --i) {
        CallbackEntry& entry = CallbackAt(i);
        if (entry.first == callback && entry.second == userData) {
            // While a delivery walks the list, erasing would shift the callbacks still to be
            // called; the entry is blanked instead and swept once the delivery is over.
            if (mDeliveryNesting > 0) {
                entry.first = nullptr;
                mCallbacksToSweep = true;
            } else {
                EraseCallback(i);
            }
            return;
        }
    }
}

void KFCurve::SetEventsEnabled(bool enabled) {
    if (enabled == mEventsEnabled) return;
    mEventsEnabled = enabled;
    // Whatever was gathered while events were off goes out in one delivery, unless a batch is
    // still open; then its end does it.
    if (DeliversChanges() && mPendingChange.mCount > 0) DeliverPendingChange();
}

void KFCurve::DeliverPendingChange() {
    // Only the callbacks registered when the delivery starts take part; each is looked up again
    // at its turn, so one unregistered meanwhile (blanked, see UnregisterCallback) is skipped.
    const int count = mCallbackCount;
    ++mDeliveryNesting;
    for (int i = 0; i < count; ++i) {
        // Copied, not referenced: a callback may register another, and the growing vector would
        // move the entries.
        const CallbackEntry entry = CallbackAt(i);
        if (entry.first != nullptr) entry.first(this, &mPendingChange, entry.second);
    }
    // A callback that edits the curve can start a delivery inside this one. Only the outermost
    // sweeps, as the outer loops still count on stable indices.
    if (--mDeliveryNesting == 0 && mCallbacksToSweep) {
        // Downwards, so that an erased entry shifts only those already looked at.
        for (int i = mCallbackCount - 1; i >= 0; --i) {
            if (CallbackAt(i).first == nullptr) EraseCallback(i);
        }
        mCallbacksToSweep = false;
    }
    // Listeners receive a pointer to this member, so what it holds is good only during the call.
    mPendingChange.Clear();
}

void KFCurve::RaiseChange(int kind, int keyIndex) {
    // Done at once, even in a batch, because the curve can be evaluated before the change is
    // delivered.
    ForgetSegments();
    CountChange(kind);
    // A change delivered at once to nobody would be gathered only to be dropped.
    if (ChangeReachesNobody()) return;
    mPendingChange.Add(kind, keyIndex);
    if (DeliversChanges()) DeliverPendingChange();
}

// --- whole curve ----------------------------------------------------------------------------

void KFCurve::CopyFrom(const KFCurve& source, bool withKeys) {
    // Copying a curve onto itself without keys would otherwise clear the keys it was asked to
    // leave.
    if (&source == this) return;
    Batch batch(*this);
    if (!withKeys) ClearKeys();
    if (withKeys && source.mKeyCount > 0) {
        // Stored without a change of its own, since a change of the whole curve is raised below in
        // any case.
        mDefaultValue = source.mDefaultValue;
    } else {
        SetDefaultValue(source.mDefaultValue);
    }
    // If the storage cannot be had, the curve keeps its old keys while the remaining settings are
    // still copied.
    const bool keysCopied = withKeys && ReserveKeys(source.mKeyCount);
    if (keysCopied) {
        RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, 0);
        RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, mKeyCount - 1);
        mKeyCount = source.mKeyCount;
        const int usedBlocks = CeilDiv(mKeyCount, kKeysPerBlock);
        for (int block = 0; block < usedBlocks; ++block) {
            // Whole blocks are copied, so the last one brings along its records past the count.
            // The two curves are distinct, so memcpy is enough.
            std::memcpy(mKeys.Block(block), source.mKeys.Block(block),
                        kKeysPerBlock * sizeof(KFCurveKeyRecord));
        }
        if (mKeyCount > 0) {
            RaiseChange(KFCURVE_CHANGE_KEY_ADDED, 0);
            RaiseChange(KFCURVE_CHANGE_KEY_ADDED, mKeyCount - 1);
        }
    }
    std::copy(source.mColor, source.mColor + 3, mColor);
    SetUserTag(source.GetUserTag());
    // The source's cached value holds for a curve with the same keys only.
    if (keysCopied) {
        if (source.mCold) {
            MakeCold().mCacheTime = source.mCold->mCacheTime;
            mCold->mCacheValue = source.mCold->mCacheValue;
        } else {
            // The source has no Cold and so no cached value to hand over, but this curve may have
            // one from its old keys.
            InvalidateCache();
        }
    } else {
        InvalidateCache();
    }
    StoreExtrapolation(source.GetPreExtrapolationMode(), source.GetPreExtrapolationCount(),
                       source.GetPostExtrapolationMode(), source.GetPostExtrapolationCount());
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
    // The copy may stand for the source in the copied cache of a copied curve node.
    if (source.mValueHeld) mValueHeld = true;
}

bool KFCurve::AssignKeys(int count, const KeySource& source) {
    count = std::max(count, 0);
    Batch batch(*this);
    // The value stays the same; the call is made for the change it raises.
    if (count == 0) SetDefaultValue(mDefaultValue);
    const bool reserved = ReserveKeys(count);
    if (reserved) {
        RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, 0);
        RaiseChange(KFCURVE_CHANGE_KEY_REMOVED, mKeyCount - 1);
        mKeyCount = count;
        for (int first = 0; first < count; first += kKeysPerBlock) {
            // The source writes straight into the storage, one block at a time because blocks do
            // not join up. With blocks of 4, 10 keys are asked for as 0 to 3, 4 to 7 and 8 to 9.
            // Their times are not checked, so the source must supply them in ascending order.
            source.Write(first, std::min(kKeysPerBlock, count - first),
                         mKeys.Block(first / kKeysPerBlock));
        }
        if (count > 0) {
            RaiseChange(KFCURVE_CHANGE_KEY_ADDED, 0);
            RaiseChange(KFCURVE_CHANGE_KEY_ADDED, count - 1);
        }
    }
    InvalidateCache();
    RaiseChange(KFCURVE_CHANGE_KEY_OTHER, -1);
    return reserved;
}

// Only the unbounded range copies the keys. Any other range gives a curve without keys that has
// the default value, user tag and change counter of this one. The caller owns the copy; null means
// there was no memory.
KFCurve* KFCurve::Copy(KTime start, KTime stop) const {
    KFCurve* copy = Create();
    if (copy == nullptr) return nullptr;
    if (start == KTIME_MINUS_INFINITY && stop == KTIME_PLUS_INFINITY) {
        copy->CopyFrom(*this, true);
        return copy;
    }
    copy->mDefaultValue = mDefaultValue;
    copy->SetUserTag(GetUserTag());
    // The copy has no keys, so the source's cached value is not one it answers: its cache stays
    // empty.
    copy->mChangeCounter = mChangeCounter;
    return copy;
}

bool KFCurve::ScaleValues(bool selectedOnly, float factor) {
    Batch batch(*this);
    InvalidateCache();
    if (mKeyCount > 0) {
        for (int i = 0; i < mKeyCount; ++i) {
            if (selectedOnly && !Key(i).GetSelected()) continue;
            KeyMultValue(i, factor);
            // Tangents are scaled with the values, so the shape between the keys is stretched
            // along with them.
            KeyMultTangent(i, factor);
        }
        // The default value belongs to no key, so a scaling of the selected keys leaves it alone.
        if (!selectedOnly) SetDefaultValue(mDefaultValue * factor);
    } else if (!selectedOnly) {
        SetDefaultValue(mDefaultValue * factor);
    }
    return true;
}

// --- searching by time ----------------------------------------------------------------------

// Largest k below start whose time is at or before the time, or -1. Gallops down from start so
// that a search near the previous result costs O(1), a far one O(log n).
int KFCurve::SearchDown(KTime time, int start) const {
    // The time must lie before key start. Throughout, bad is a key after the time, and good is one
    // at or before it or -1. From start 20 with the answer 3, the probes are 19, 17, 13 and 5; the
    // next step of 16 would pass 0, so the halving goes on between -1 and 5.
    int good = -1;
    int bad = start;
    for (std::int64_t step = 1;; step *= 2) {
        if (step > bad) break;
        const int probe = bad - static_cast<int>(step);
        if (Key(probe).GetTime() <= time) {
            good = probe;
            break;
        }
        bad = probe;
    }
    while (bad - good > 1) {
        const int middle = good + (bad - good) / 2;
        if (Key(middle).GetTime() <= time) {
            good = middle;
        } else {
            bad = middle;
        }
    }
    return good;
}

// Smallest k above start whose time is at or after the time, or the key count.
int KFCurve::SearchUp(KTime time, int start) const {
    // The mirror of SearchDown: good is a key before the time, bad one at or after it or the
    // count. With 100 keys, start 0 and the answer 6, the probes are 1, 3 and 7, then 5 and 6
    // settle it.
    int good = start;
    int bad = mKeyCount;
    for (std::int64_t step = 1;; step *= 2) {
        if (step >= mKeyCount - good) break;
        const int probe = good + static_cast<int>(step);
        if (Key(probe).GetTime() >= time) {
            bad = probe;
            break;
        }
        good = probe;
    }
    while (bad - good > 1) {
        const int middle = good + (bad - good) / 2;
        if (Key(middle).GetTime() >= time) {
            bad = middle;
        } else {
            good = middle;
        }
    }
    return bad;
}

KFCurve::KeyLocation KFCurve::LocateKey(KTime time, int* cursor) {
    int& hint = cursor != nullptr ? *cursor : SearchCursor();
    // The hint may be stale after removals or equal to the count after a search past the end, so
    // it is clamped. The curve must have a key, or the clamp has an empty range.
    const int start = std::clamp(hint, 0, mKeyCount - 1);
    const KTime startTime = Key(start).GetTime();
    if (time == startTime) {
        hint = start;
        return {start, start, true};
    }
    if (time < startTime) {
        const int k = SearchDown(time, start);
        if (k < 0) {
            hint = 0;
            return {-1, 0, false};
        }
        hint = k;
        if (Key(k).GetTime() == time) return {k, k, true};
        return {k, k + 1, false};
    }
    const int k = SearchUp(time, start);
    hint = k;
    if (k < mKeyCount && Key(k).GetTime() == time) return {k, k, true};
    // With keys at 10, 20 and 30, time 25 gives lower 1 and upper 2, and time 35 gives lower 2 and
    // upper 3, the count. Time 5 is answered above with lower -1 and upper 0.
    return {k - 1, k, false};
}

double KFCurve::WideSecondsBetween(KTime from, KTime to) {
    // The difference of two far-apart 64-bit times can exceed 64 bits, so it is taken in 128.
    __extension__ const __int128 ticks = static_cast<__int128>(to.Get()) - from.Get();
    return static_cast<double>(ticks) / static_cast<double>(KTime::kTicksPerSecond);
}

double KFCurve::FractionalIndex(KTime time, const KeyLocation& location) const {
    if (location.mExact) return location.mLower;
    if (location.mLower < 0) return -0.5;
    if (location.mUpper >= mKeyCount) return mKeyCount - 0.5;
    const int k = location.mLower;
    // The whole part is the key before the time, the fraction the share of the way to the next.
    // With keys at 10, 20 and 30, time 25 gives 1.5; before the first key the answer is -0.5 and
    // after the last 2.5. The division relies on neighbours having different times.
    return k + SecondsBetween(Key(k).GetTime(), time) / SecondsToNext(k);
}

double KFCurve::FindKeyIndex(KTime time, int* cursor) {
    // No keys answers -1, distinct from the -0.5 of a time before the first key, and keeps
    // LocateKey from running on an empty curve.
    if (mKeyCount == 0) return -1.0;
    return FractionalIndex(time, LocateKey(time, cursor));
}
