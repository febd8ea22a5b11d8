#pragma once
// KFCurve: the animation curve of one scalar channel. A default value used without keys, a
// time-ordered list of keys stored in fixed blocks, pre- and post-extrapolation, a display colour
// and change notification for the owners that follow its edits.
//
// A curve is a plain heap object (KFCurve::Create / KFCurve::Destroy, or a member), used by one
// thread at a time. Evaluation moves the curve's own search cursor and fills its one-entry cache
// unless the caller passes a cursor of its own. It also keeps the coefficients of the segments it
// evaluates more than once, until the next edit; evaluations with cursors of their own may still
// run concurrently.
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "animation/kfcurve_key.h"
#include "animation/kfcurve_key_blocks.h"
#include "animation/kfcurve_segment_cache.h"
#include "core/support/ktime.h"

class KFCurve;
class KViz;

// Called synchronously, in registration order, with the gathered changes of an edit or of a
// whole batch of edits.
using KFCurveCallback = void (*)(KFCurve* curve, KFCurveChangeEvent* event, void* userData);

class KFCurve {
public:
    // Keys live in blocks of kKeysPerBlock records, kBlockBytes each, so growing a curve never
    // moves existing records between allocations.
    static constexpr int kKeysPerBlock = KFCurveKeyBlocks::kKeysPerBlock;
    static constexpr std::size_t kBlockBytes = KFCurveKeyBlocks::kBlockBytes;
    // A growing block table grows by this many keys' worth of pointers at least; the table of
    // storage made at once holds just its blocks.
    static constexpr int kCapacityStep = KFCurveKeyBlocks::kCapacityStep;
    // The most keys a curve can hold.
    static constexpr int kMaxKeyCount = KFCurveKeyBlocks::kMaxKeyCount;

    KFCurve();
    virtual ~KFCurve();
    KFCurve(const KFCurve&) = delete;
    KFCurve& operator=(const KFCurve&) = delete;

    // A new empty curve, or null when it cannot be allocated; released with Destroy.
    static KFCurve* Create();
    static void Destroy(KFCurve* curve);

    // --- plain state ---
    float GetDefaultValue() const { return mDefaultValue; }
    void SetDefaultValue(float value);
    float* GetColor() { return mColor; }
    const float* GetColor() const { return mColor; }
    // Copies red, green and blue; null is ignored. Raises no change.
    void SetColor(const float* color) {
        if (color == nullptr) return;
        mColor[0] = color[0];
        mColor[1] = color[1];
        mColor[2] = color[2];
    }
    int GetPreExtrapolationMode() const {
        return mCold ? mCold->mPreExtrapolationMode : KFCURVE_EXTRAPOLATION_CONSTANT;
    }
    int GetPreExtrapolationCount() const { return mCold ? mCold->mPreExtrapolationCount : 0; }
    int GetPostExtrapolationMode() const {
        return mCold ? mCold->mPostExtrapolationMode : KFCURVE_EXTRAPOLATION_CONSTANT;
    }
    int GetPostExtrapolationCount() const { return mCold ? mCold->mPostExtrapolationCount : 0; }
    void SetPreExtrapolationMode(int mode);
    void SetPreExtrapolationCount(int count);
    void SetPostExtrapolationMode(int mode);
    void SetPostExtrapolationCount(int count);
    int GetUserTag() const { return mCold ? mCold->mUserTag : 0; }
    void SetUserTag(int tag) {
        if (mCold || tag != 0) MakeCold().mUserTag = tag;
    }
    int GetKeyCount() const { return mKeyCount; }
    // Grows with every raised change and every appended key.
    std::int32_t GetChangeCounter() const { return static_cast<std::int32_t>(mChangeCounter); }

    // --- keys by index ---
    // The record of a key. Any index inside the reserved storage is accepted, so that bulk
    // writers can fill records before KeyModifyEndSetCount; null outside it. A record written
    // through a pointer kept across evaluations needs InvalidateCache (or the end of a batch)
    // before the next evaluation.
    KFCurveKeyRecord* GetKeyRecord(int index);
    const KFCurveKeyRecord* GetKeyRecord(int index) const;
    // Key index, which must be one of the curve's (0 to GetKeyCount() - 1), reached in place
    // with no check: for loops over every key.
    const KFCurveKeyRecord& KeyAt(int index) const { return Key(index); }
    // The getters and setters below take an index in [0, key count); getters answer a cleared
    // record's values and setters do nothing outside it.
    bool KeyGet(int index, KFCurveKeyRecord& record) const;
    float GetKeyValue(int index) const;
    KTime GetKeyTime(int index) const;
    int GetKeyInterpolation(int index) const;
    int GetKeyConstantMode(int index) const;
    int GetKeyTangentMode(int index, bool includeClamp = false) const;
    int GetKeyTangentWeightMode(int index) const;
    int GetKeyTangentVelocityMode(int index) const;
    float GetKeyDataFloat(int index, int dataIndex) const;
    float GetKeyDataRaw(int index, int dataIndex) const;
    bool IsKeySelected(int index) const;

    void KeySetValue(int index, float value);
    void KeyIncValue(int index, float delta);
    void KeyMultValue(int index, float factor);
    // Does not reorder the keys.
    void KeySetTime(int index, KTime time);
    void KeySetInterpolation(int index, int interpolation);
    void KeySetConstantMode(int index, int mode);
    void KeySetTangentMode(int index, int mode);
    void KeySetTangentWeightMode(int index, int mode, int mask = KFCURVE_WEIGHT_MASK);
    void KeySetTangentVelocityMode(int index, int mode, int mask = KFCURVE_VELOCITY_MASK);
    void KeySetDataFloat(int index, int dataIndex, float value);
    void KeySetDataRaw(int index, int dataIndex, float value);
    void KeyMultTangent(int index, float factor);
    void KeySetBreak(int index, bool on);

    // The names other modules know these setters by.
    void SetKeyValue(int index, float value) { KeySetValue(index, value); }
    void OffsetKeyValue(int index, float delta) { KeyIncValue(index, delta); }
    void SetKeyInterpolation(int index, int interpolation) {
        KeySetInterpolation(index, interpolation);
    }
    void SetKeyBreak(int index, bool on) { KeySetBreak(index, on); }

    // --- whole keys ---
    // Fill record index; an index at or past the key count extends the curve to index + 1 keys.
    // Neither checks the time order. False only when the storage cannot grow.
    bool KeySet(int index, KTime time, float value, int interpolation = KFCURVE_INTERPOLATION_CUBIC,
                int tangentMode = KFCURVE_TANGENT_AUTO, float data0 = 0.0f, float data1 = 0.0f,
                int weightMode = KFCURVE_WEIGHT_NONE, float weight2 = KFCURVE_DEFAULT_WEIGHT,
                float weight3 = KFCURVE_DEFAULT_WEIGHT, float velocity4 = 0.0f,
                float velocity5 = 0.0f);
    bool KeySetTCB(int index, KTime time, float value, float tension = 0.0f,
                   float continuity = 0.0f, float bias = 0.0f);
    bool SetKeyTCB(int index, KTime time, float value, float tension = 0.0f,
                   float continuity = 0.0f, float bias = 0.0f) {
        return KeySetTCB(index, time, value, tension, continuity, bias);
    }
    // Replaces key index keeping the order: false, with nothing changed, unless the record's
    // time lies strictly between the neighbouring keys' times.
    bool KeySetRecord(int index, const KFCurveKeyRecord& record);
    bool KeyCopyFrom(int index, const KFCurve& source, int sourceIndex);

    // Inserts a key at its place in time, or replaces the key that has this time. Answers the
    // key's index (also written to the cursor), or -1 when the storage cannot grow.
    int InsertKey(KTime time, const KFCurveKeyRecord& record, int* cursor = nullptr);
    // A cubic auto key holding the curve's current value at the time.
    int AddKeyAuto(KTime time, int* cursor = nullptr);
    // Sequential filling: a cubic auto key behind the last one, without order check or change
    // notification. Answers its index, or -1 when the storage cannot grow.
    int AppendKey(KTime time, float value);

    // --- removing keys ---
    bool RemoveKey(int index);
    // Keys first to last inclusive (clipped to the keys). False only for a curve without keys.
    bool RemoveKeyRange(int first, int last);
    // The keys strictly between start and stop.
    bool RemoveKeyRangeByTime(KTime start, KTime stop);
    // Removes each run of keys [first, last] as RemoveKeyRange would, in one move of the keys
    // left: the runs come highest first, so each one's indexes are the same before and after the
    // runs above it go. The caller shapes the tangents of the keys beside the runs and names the
    // keys it reshaped by their indexes after the removal; they raise a key change each. False,
    // with nothing done, when the runs overlap, are out of order, reach past the keys or take
    // them all.
    bool RemoveKeyRuns(const std::vector<std::pair<int, int>>& runs,
                       const std::vector<int>& reshaped = {});
    void ClearKeys();

    // --- batches and notification ---
    // Batches nest; the outermost end empties the cache and delivers one gathered change.
    void KeyModifyBegin();
    void KeyModifyEnd();
    bool KeyModifyBeginReserve(int count);
    // As KeyModifyBeginReserve, for a writer that fills every record below count through
    // GetKeyRecord before KeyModifyEndSetCount(count): on a curve without keys those records are
    // not blanked first (an export writes millions of them once each). The records past count
    // are made as usual, and a curve with keys keeps them.
    bool KeyModifyBeginReserveUnmade(int count);
    // Sets the key count directly (after the records were written through GetKeyRecord), then
    // ends the batch. The count is kept inside the reserved storage.
    void KeyModifyEndSetCount(int count);
    void RegisterCallback(KFCurveCallback callback, void* userData);
    // Removes the last registration of that pair; nothing when there is none.
    void UnregisterCallback(KFCurveCallback callback, void* userData);
    // Holds changes back (false) or delivers the gathered ones and lets new ones through
    // (true), independently of the batch nesting. For readers that rebuild a curve silently.
    void SetEventsEnabled(bool enabled);
    bool AreEventsEnabled() const { return mEventsEnabled; }
    // Forgets the changes gathered so far.
    void ClearPendingChange() { mPendingChange.Clear(); }
    // Makes room for count keys. False when an allocation fails or the count is beyond
    // kMaxKeyCount (the keys stay as they were).
    bool ReserveKeys(int count);

    // --- whole curve ---
    void CopyFrom(const KFCurve& source, bool withKeys = true);
    // Writes key records made on the way: the records first to first + length - 1, which lie in
    // one block.
    class KeySource {
    public:
        virtual void Write(int first, int length, KFCurveKeyRecord* records) const = 0;

    protected:
        ~KeySource() = default;
    };
    // The keys become the count keys the source writes, as CopyFrom from a curve with this
    // curve's settings and those keys makes them, with the same changes, but written in place
    // instead of copied from another curve. False, with only the cache emptied, when the
    // storage cannot grow.
    bool AssignKeys(int count, const KeySource& source);
    // A new curve owned by the caller: a full copy over the open span, otherwise only the
    // default value, user tag, cache and change counter. Null when allocation fails.
    KFCurve* Copy(KTime start = KTIME_MINUS_INFINITY, KTime stop = KTIME_PLUS_INFINITY) const;
    bool ScaleValues(bool selectedOnly, float factor);

    // Fractional key index of a time: a whole number at a key, between two keys' indexes
    // between them, -0.5 before all keys, key count - 0.5 after them, -1 without keys. Starts
    // at the cursor (the curve's own when null) and leaves it near the result.
    double FindKeyIndex(KTime time, int* cursor = nullptr);

    // --- evaluation ---
    float Evaluate(KTime time, int* cursor = nullptr);
    // The values at count ascending times, each what Evaluate with the cursor answers for keys
    // in time order (at a time several keys share, one of them answers, as the cursor finds
    // it), in one sweep that works out each segment once. Keeps nothing in the segment cache:
    // a sweep reaches every segment once.
    void EvaluateAscending(const KTime* times, int count, float* values, int* cursor = nullptr);
    float EvaluateCached(KTime time, int* cursor = nullptr);
    void InvalidateCache();
    void SetCache(KTime time, float value);
    bool IsCacheValid() const { return mCold && mCold->mCacheTime != KTIME_PLUS_INFINITY; }
    // Values held outside the curve (the evaluation caches of curve nodes): the holder marks the
    // curve, and the curve's next edit moves the process-wide generation of held values on, so
    // that whatever was held at an older generation is no longer answered.
    void MarkValueHeld() { mValueHeld = true; }
    static std::uint64_t GetHeldValuesGeneration() {
        return sHeldValuesGeneration.load(std::memory_order_relaxed);
    }
    // Evaluate for a time the caller knows to lie strictly between the first and the last key
    // (with at least two keys).
    float EvaluateBetweenKeys(KTime time, int* cursor);
    // Where an evaluation from the cursor reads first (the curve's segment table and entry, its
    // block table and the key records about the cursor), for a caller that fetches them ahead of
    // its next evaluation. Up to kReadAheadAddresses into out; the count. The addresses are
    // hints only, to prefetch: they stop meaning anything once the curve changes.
    static constexpr int kReadAheadAddresses = 6;
    int GetReadAheadAddresses(int cursor, const void** out) const;
    // What EvaluateCached answers, the cache left as it is: for callers that keep the values
    // they read themselves.
    float EvaluateCachedReadOnly(KTime time, int* cursor) {
        if (mCold && time == mCold->mCacheTime && time != KTIME_PLUS_INFINITY) {
            return mCold->mCacheValue;
        }
        return Evaluate(time, cursor);
    }
    double FindKeyIndexExtrapolated(KTime time, int* cursor = nullptr);
    float Interpolate(double index) const;
    float EvaluateLeftDerivative(KTime time, int* cursor = nullptr);
    float EvaluateRightDerivative(KTime time, int* cursor = nullptr);

    // --- slopes, biases, weights and velocities at keys ---
    float GetLeftDerivative(int index) const;
    float GetRightDerivative(int index) const;
    float GetLeftBias(int index, bool honourClamp = false) const;
    float GetRightBias(int index, bool honourClamp = false) const;
    void SetLeftDerivative(int index, float slope);
    void SetRightDerivative(int index, float slope);
    void SetLeftBias(int index, float bias);
    void SetRightBias(int index, float bias);

    bool IsLeftWeighted(int index) const;
    bool IsRightWeighted(int index) const;
    float GetLeftWeight(int index) const;
    float GetRightWeight(int index) const;
    bool IsLeftVelocity(int index) const;
    bool IsRightVelocity(int index) const;
    float GetLeftVelocity(int index) const;
    float GetRightVelocity(int index) const;
    void SetLeftWeighted(int index, bool weighted);
    void SetRightWeighted(int index, bool weighted);
    void SetLeftVelocityMode(int index, bool hasVelocity);
    void SetRightVelocityMode(int index, bool hasVelocity);
    void SetLeftWeight(int index, float weight);
    void SetRightWeight(int index, float weight);
    void SetLeftVelocity(int index, float velocity);
    void SetRightVelocity(int index, float velocity);

    // The slopes and weights of both sides of the keys first .. first + count - 1, each what the
    // getters above answer, in one pass along the keys (kfcurve_key_sides.cpp); nothing unless
    // they are all keys.
    void GetKeySides(int first, int count, KFCurveKeySides* sides) const;

    KFCurveTangentSpec GetLeftTangentSpec(int index) const;
    KFCurveTangentSpec GetRightTangentSpec(int index) const;
    void SetLeftTangentSpec(int index, const KFCurveTangentSpec& side, bool asSlope = false);
    void SetRightTangentSpec(int index, const KFCurveTangentSpec& side, bool asSlope = false);

    // Inner control values of the Bezier segments around a key.
    float GetRightControlValue(int index) const;
    float GetLeftControlValue(int index) const;
    bool KeyIsPlainAuto(int index) const;
    // Which sides of an auto key with clamp are flattened by an equal neighbour.
    void GetClampedSides(int index, bool& leftFlat, bool& rightFlat) const;

    // --- span editing ---
    // Adds a key at the time without changing the curve's value or slope there; answers its
    // index (or that of the key already at this time).
    int InsertKeyKeepingShape(KTime time, int* cursor = nullptr);
    // Copies the keys of source over [start, stop] (shifted by timeOffset) into this curve.
    void Replace(const KFCurve& source, KTime start, KTime stop, bool exactSpan, bool fillWhenEmpty,
                 KTime timeOffset);
    void ReplaceWithOffset(const KFCurve& source, KTime start, KTime stop, float offsetInside,
                           float offsetAfter, bool mirrorInside, bool mirrorAfter, bool exactSpan,
                           bool fillWhenEmpty, KTime timeOffset);
    void ReplaceWithScale(const KFCurve& source, KTime start, KTime stop, float scaleAtStart,
                          float scaleAtStop, bool exactSpan, bool fillWhenEmpty, KTime timeOffset);

    // --- file form ---
    // Writes "Default" and, unless onlyDefault, the keys ("KeyVer" 4005, "KeyCount", "Key") and
    // the extrapolation blocks into the open block of the file; "Color" with withColor. legacy
    // writes auto tangents as explicit slopes. True.
    bool Store(KViz* viz, bool onlyDefault = false, bool withColor = false,
               bool legacy = false) const;
    // Reads the fields back into this curve; the caller has made "Default" current. Damaged
    // keys are dropped; reading raises no change. True.
    bool Retrieve(KViz* viz, bool onlyDefault = false, bool readColor = false);
    // Null, with nothing changed, when the open block has no "Default" field; otherwise the
    // given curve (its keys cleared first) or a new one, filled by Retrieve.
    static KFCurve* ReadFromFile(KViz* viz, KFCurve* curve, bool onlyDefault = false,
                                 bool readColor = false);
    static KFCurve* ReadNewFromFile(KViz* viz, bool onlyDefault = false, bool readColor = false) {
        return ReadFromFile(viz, nullptr, onlyDefault, readColor);
    }
    // The most keys one "Key" field may bring, whatever its "KeyCount" says.
    static constexpr int kMaxRetrievedKeys = 1 << 24;

private:
    friend class KFCurveFileReader;
    friend class KFCurveNode;
    // Asks the memory for the curve's first key blocks, which a store reads next.
    void FetchFirstKeyBlocks() const;
    // Removes the keys at the indexes (ascending) in one pass; each key that follows a removed
    // one keeps its incoming tangent.
    void RemoveKeysAt(const std::vector<int>& indexes);
    // Brings keys of the forms before key version 4000 to the current tangent model.
    void ConvertOldTangents();

    // Where a time falls among the keys: the key at it (exact), or the keys around it
    // (lower = -1 before all keys, upper = key count after them).
    struct KeyLocation {
        int mLower;
        int mUpper;
        bool mExact;
    };
    struct SideSlopes {
        float mLeft;
        float mRight;
    };
    struct ReplaceOptions;
    // One batch of edits for the lifetime of the object.
    class Batch {
    public:
        explicit Batch(KFCurve& curve) : mCurve(curve) { mCurve.KeyModifyBegin(); }
        ~Batch() { mCurve.KeyModifyEnd(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        KFCurve& mCurve;
    };

    KFCurveKeyRecord& Key(int index) { return mKeys.At(index); }
    const KFCurveKeyRecord& Key(int index) const { return mKeys.At(index); }
    bool IsKey(int index) const { return index >= 0 && index < mKeyCount; }
    int ReservedKeys() const { return mKeys.Reserved(); }
    // Room for a key written at index, which may extend the curve; false when there is none.
    bool MakeRoomForKey(int index);
    bool IsCubic(int index) const;
    bool IsCubicAuto(int index) const;
    bool IsCubicUser(int index) const;
    bool IsCubicTcb(int index) const;
    // A cubic segment starts at the key (it is cubic and not the last key) / ends at the key (the
    // key before it is cubic).
    bool HasCubicSegmentAfter(int index) const {
        return IsKey(index) && index != mKeyCount - 1 && IsCubic(index);
    }
    bool HasCubicSegmentBefore(int index) const {
        return index > 0 && IsKey(index - 1) && IsCubic(index - 1);
    }
    bool HasWeightableRightTangent(int index) const;

    template <typename Edit>
    void EditKey(int index, int kind, Edit edit);
    void RaiseChange(int kind, int keyIndex);
    // The change counter's step for a change of the kind.
    void CountChange(int kind) { mChangeCounter += (kind & 0x100) != 0 ? 0x10000u : 1u; }
    // Changes reach the callbacks only outside every batch and while events are enabled.
    bool DeliversChanges() const { return mEventsEnabled && mBatchNesting == 0; }
    // A change raised now would be delivered at once, to no callback, with nothing held back
    // before it: only its count outlives it.
    bool ChangeReachesNobody() const {
        return mCallbackCount == 0 && DeliversChanges() && mPendingChange.mCount == 0;
    }
    void DeliverPendingChange();
    void FinishKeyWrite(int index);
    void MoveKeys(int destination, int source, int count);
    void FreeKeyStorage();
    KeyLocation LocateKey(KTime time, int* cursor);
    int SearchDown(KTime time, int start) const;
    int SearchUp(KTime time, int start) const;
    double FractionalIndex(KTime time, const KeyLocation& location) const;

    // Evaluation helpers.
    // Seconds from one time to another, exact in ticks even when the two lie more than 2^63
    // ticks apart (keys near opposite infinities), where a KTime difference would wrap.
    static double SecondsBetween(KTime from, KTime to) {
        // Converting the 64-bit difference rounds exactly as converting the wide one would.
        std::int64_t ticks;
        if (__builtin_sub_overflow(to.Get(), from.Get(), &ticks)) {
            return WideSecondsBetween(from, to);
        }
        return static_cast<double>(ticks) / static_cast<double>(KTime::kTicksPerSecond);
    }
    static double WideSecondsBetween(KTime from, KTime to);
    double SecondsToNext(int index) const {
        return SecondsBetween(Key(index).GetTime(), Key(index + 1).GetTime());
    }
    SideSlopes SegmentSlopes(int index) const;
    float AutoSlope(int index, float bias, bool rightSide) const;
    float AutoBias(int index, float slope, bool rightSide) const;
    float TcbRightDerivative(int index) const;
    float TcbLeftDerivative(int index, int parameterKey) const;
    float LeftAutoBiasStored(int index) const;
    float LeftDerivativeAfterCubic(int index) const;
    SideSlopes SegmentTangents(int index) const;
    float SegmentValue(int index, float u) const;
    float EvaluateInside(KTime time, int* cursor);
    float EvaluateBySearch(KTime time, int* cursor);
    float EvaluateAtEnds(KTime time, int* cursor);
    float SegmentValueFrom(const KFCurveSegmentCache::Coefficients& c, int k,
                           std::int64_t ticks) const;
    KFCurveSegmentCache::Coefficients SegmentCoefficients(int index) const;
    // Every edit of the keys makes the cached segment coefficients stale, and the values held
    // outside the curve.
    void ForgetSegments() {
        if (mValueHeld) ForgetHeldValues();
        mSegments.Forget(mKeyCount - 1);
    }
    void ForgetHeldValues();
    float SegmentDerivative(int index, float u) const;
    float ExtrapolateKeepSlope(KTime time, bool before) const;

    // Applies a saved left side again, keeping the key's right side as it is.
    void RestoreLeftTangentSpec(int index, const KFCurveTangentSpec& side);

    // Span-editing helpers.
    int InsertShapedKey(KTime time, float value, float slope, int interpolation, int tangentMode);
    void JoinFormerLastKey(int former, const KFCurveTangentSpec& saved);
    void JoinFormerFirstKey(int former, const KFCurveTangentSpec& saved);
    void ReplaceSpan(const KFCurve& source, KTime start, KTime stop, const ReplaceOptions& options);
    void CopySpanKeys(const KFCurve& source, KTime start, KTime stop, const ReplaceOptions& options,
                      int& firstInserted, int& lastInserted);
    void OffsetAroundSpan(const ReplaceOptions& options, int firstInserted, int lastInserted,
                          int noted);
    void NegateNextLeftSlope(int index);
    // A key beyond an anchor of a filled span, with the sides the curve had there.
    struct SpanNeighbour {
        bool mExists = false;
        KTime mTime;
        KFCurveTangentSpec mLeft;
        KFCurveTangentSpec mRight;
    };
    struct SpanAnchors {
        KTime mBeforeTime;
        KTime mAfterTime;
        float mBefore = 0.0f;
        float mBeforeSlope = 0.0f;
        float mAfter = 0.0f;
        float mAfterSlope = 0.0f;
        int mAfterInterpolation = KFCURVE_INTERPOLATION_CUBIC;
        int mAfterMode = KFCURVE_TANGENT_USER;
        SpanNeighbour mPrevious;  // the last key before the anchor before the span
        SpanNeighbour mNext;      // the first key after the anchor after the span
    };
    SpanAnchors ReadSpanAnchors(KTime start, KTime stop);
    void FillEmptySpan(float value, KTime start, KTime stop, const SpanAnchors& anchors);
    void RejoinNeighbour(const SpanNeighbour& neighbour);
    void OffsetKeys(int first, float offset, bool mirror);

    using CallbackEntry = std::pair<KFCurveCallback, void*>;
    // What a curve without extrapolation, user tag, cached value, own key searches or more than
    // one listener (most of the channels of a scene) leaves at its defaults; made on the first
    // change.
    struct Cold {
        int mPreExtrapolationMode = KFCURVE_EXTRAPOLATION_CONSTANT;
        int mPreExtrapolationCount = 0;
        int mPostExtrapolationMode = KFCURVE_EXTRAPOLATION_CONSTANT;
        int mPostExtrapolationCount = 0;
        int mUserTag = 0;
        int mSearchCursor = 0;
        float mCacheValue = 0.0f;
        KTime mCacheTime = KTIME_PLUS_INFINITY;
        // The listeners after the first, in registration order.
        std::vector<CallbackEntry> mMoreCallbacks;
    };
    Cold& MakeCold();
    // Where the curve's own key searches start and end.
    int& SearchCursor() { return MakeCold().mSearchCursor; }
    void StoreExtrapolation(int preMode, int preCount, int postMode, int postCount);
    // The listeners in registration order: the first one lives in the curve itself.
    CallbackEntry& CallbackAt(int index) {
        return index == 0 ? mFirstCallback
                          : mCold->mMoreCallbacks[static_cast<std::size_t>(index - 1)];
    }
    void EraseCallback(int index);

    KFCurveKeyBlocks mKeys;
    std::unique_ptr<Cold> mCold;
    KFCurveSegmentCache mSegments;
    CallbackEntry mFirstCallback{nullptr, nullptr};
    KFCurveChangeEvent mPendingChange;
    float mColor[3] = {1.0f, 1.0f, 1.0f};
    float mDefaultValue = 0.0f;
    int mKeyCount = 0;
    std::uint32_t mChangeCounter = 0;
    int mBatchNesting = 0;
    int mDeliveryNesting = 0;
    int mCallbackCount = 0;
    bool mEventsEnabled = true;
    bool mCallbacksToSweep = false;
    bool mValueHeld = false;
    static std::atomic<std::uint64_t> sHeldValuesGeneration;
};
