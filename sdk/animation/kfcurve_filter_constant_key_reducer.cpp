#include "animation/kfcurve_filter_constant_key_reducer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

// The scan of one pass. It runs from the span's last key down, and every removal happens above
// the key under test, so the keys at or below it keep their indexes; the present keys above it
// are kept on a stack (lowest on top). Removals are only marked here and carried out in one sweep
// at the end, which keeps the pass linear however many flat stretches the curve has.
//
// What a removal does to the keys on either side of the run happens at once, though: the key
// above the run takes back the incoming side it had (as RemoveKeyRange gives it), written into the
// key below the run, and that can change whether either of them is a plain auto key. A cubic auto
// key left behind a linear one, say, follows the line on its left and no longer counts as flat, so
// the keys near it must stay. The removal is replayed on a scratch curve holding the few keys
// around the run, which gives both keys exactly what the removal itself would give them.
class FlatRunScan {
public:
    FlatRunScan(KFCurve& curve, int first, int last, int top)
        : mCurve(curve),
          mFirst(first),
          mLast(last),
          mPresent(curve.GetKeyCount()),
          mState(static_cast<std::size_t>(curve.GetKeyCount()), kUnknown) {
        for (int k = last; k > top; --k) mAbove.push_back(k);
        // Removals give the keys beside a run other tangents, never other values.
        const KFCurve& keys = curve;
        mValues.reserve(static_cast<std::size_t>(mPresent));
        for (int k = 0; k < mPresent; ++k) mValues.push_back(keys.GetKeyRecord(k)->GetValue());
    }

    // Keys within two of key c, inside the span, that keep the value in [low, high]: a cubic key
    // other than a plain auto one shapes its neighbourhood and is never part of a flat run.
    bool IsFlatAround(int c, float low, float high) {
        for (int i = c + 2; i >= c - 2; --i) {
            if (i < mFirst) continue;
            const int key = KeyAt(c, i);
            if (key < 0) continue;
            if (IsShaped(key)) return false;
            const float value = mValues[static_cast<std::size_t>(key)];
            if (!(low <= value && value <= high)) return false;
        }
        return true;
    }
    void Keep(int key) { mAbove.push_back(key); }
    int Present() const { return mPresent; }
    int Lowest() const { return mAbove.back(); }
    // The run of the top count keys of the stack leaves the curve.
    void RemoveRun(int count) {
        JoinAcross(count);
        // The lowest key of the run still has its own index: every removal so far was above it.
        const int lowest = mAbove.back();
        mRuns.emplace_back(lowest, lowest + count - 1);
        RemoveTop(count);
    }
    // Every present key above the lowest one leaves the curve; no key follows them.
    void KeepOnlyLowest() {
        const int lowest = mAbove.back();
        mAbove.pop_back();
        const int count = static_cast<int>(mAbove.size());
        if (count > 0) mRuns.emplace_back(lowest + 1, lowest + count);
        RemoveTop(count);
        mAbove.push_back(lowest);
    }
    // Takes the runs out of the curve in one move, with the changes their removals raise.
    void Compact() {
        if (mReshaped.empty()) {
            mCurve.RemoveKeyRuns(mRuns);
            return;
        }
        // The reshaped keys that stay, by their indexes once the runs are gone.
        std::vector<int> below(mState.size() + 1, 0);
        for (std::size_t k = 0; k < mState.size(); ++k) {
            below[k + 1] = below[k] + (mState[k] == kRemoved ? 1 : 0);
        }
        std::vector<int> reshaped;
        for (int key : mReshaped) {
            const std::size_t k = static_cast<std::size_t>(key);
            if (mState[k] != kRemoved) reshaped.push_back(key - below[k]);
        }
        std::sort(reshaped.begin(), reshaped.end());
        reshaped.erase(std::unique(reshaped.begin(), reshaped.end()), reshaped.end());
        mCurve.RemoveKeyRuns(mRuns, reshaped);
    }

private:
    // A shaped key is a cubic key other than a plain auto one; a free key any other.
    enum KeyState : std::uint8_t { kUnknown, kRemoved, kFree, kShaped };

    struct CurveDeleter {
        void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
    };

    // The original index of the key now at index i, seen from key c; -1 beyond the span.
    int KeyAt(int c, int i) const {
        if (i <= c) return i;
        const std::size_t above = static_cast<std::size_t>(i - c - 1);
        return above < mAbove.size() ? mAbove[mAbove.size() - 1 - above] : -1;
    }
    // Whether the key is shaped now: as the curve has it, until a removal beside it says
    // otherwise. Read once, since the scan asks for each key up to five times.
    bool IsShaped(int key) {
        KeyState& state = mState[static_cast<std::size_t>(key)];
        if (state == kUnknown) state = StateOf(mCurve, key);
        return state == kShaped;
    }
    KeyState StateOf(const KFCurve& curve, int key) const {
        const KFCurveKeyRecord& record = *curve.GetKeyRecord(key);
        if (record.GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC) return kFree;
        // A key as AppendKey makes it behind another such key (the bulk of sampled curves) is
        // a plain auto key; the full rule reads both sides of the key.
        if (record.HasSameTangents(Appended()) &&
            (key == 0 || curve.GetKeyRecord(key - 1)->HasSameTangents(Appended()))) {
            return kFree;
        }
        return curve.KeyIsPlainAuto(key) ? kFree : kShaped;
    }
    void RemoveTop(int count) {
        for (int i = 0; i < count; ++i) {
            mState[static_cast<std::size_t>(mAbove.back())] = kRemoved;
            mAbove.pop_back();
        }
        mPresent -= count;
    }

    // Replays the removal of the run of the top count keys on the two keys below it, its top key
    // and the two present keys above it, and takes back the key below and the key above as the
    // removal leaves them.
    void JoinAcross(int count) {
        const std::size_t size = mAbove.size();
        const int lowest = mAbove.back();
        const int top = mAbove[size - static_cast<std::size_t>(count)];
        int above[2] = {-1, -1};
        int found = 0;
        for (std::size_t i = size - static_cast<std::size_t>(count); found < 2 && i-- > 0;) {
            above[found++] = mAbove[i];
        }
        for (int k = mLast + 1; found < 2 && k < mCurve.GetKeyCount(); ++k) above[found++] = k;
        const int below = lowest - 1;
        if (below < 0 && above[0] < 0) return;
        // Between keys as AppendKey makes them (the bulk of sampled curves) the incoming side
        // goes back unchanged: no weight, no velocity and a bias of 0 on either side.
        const auto appended = [this](int key) { return key < 0 || IsAppendedAuto(key); };
        if (appended(below) && appended(top) && appended(above[0])) return;

        KFCurve& scratch = Scratch();
        int keys[5];
        int loaded = 0;
        for (int key : {lowest - 2, below, top, above[0], above[1]}) {
            if (key >= 0) keys[loaded++] = key;
        }
        scratch.KeyModifyBegin();
        for (int i = 0; i < loaded; ++i) mCurve.KeyGet(keys[i], *scratch.GetKeyRecord(i));
        scratch.KeyModifyEndSetCount(loaded);
        const int at = lowest >= 2 ? 2 : lowest;
        scratch.RemoveKey(at);
        if (below >= 0) TakeBack(below, at - 1);
        if (above[0] >= 0) TakeBack(above[0], at);
    }
    static const KFCurveKeyRecord& Appended() {
        static const KFCurveKeyRecord appended = [] {
            KFCurveKeyRecord record;
            record.Set(KTime(), 0.0f);
            return record;
        }();
        return appended;
    }
    bool IsAppendedAuto(int key) const {
        return static_cast<const KFCurve&>(mCurve).GetKeyRecord(key)->HasSameTangents(Appended());
    }
    void TakeBack(int key, int scratchIndex) {
        KFCurveKeyRecord& record = *mCurve.GetKeyRecord(key);
        const KFCurveKeyRecord& joined = *mScratch->GetKeyRecord(scratchIndex);
        if (std::memcmp(&record, &joined, sizeof record) != 0) mReshaped.push_back(key);
        record = joined;
        mState[static_cast<std::size_t>(key)] = StateOf(*mScratch, scratchIndex);
    }
    KFCurve& Scratch() {
        if (!mScratch) {
            mScratch.reset(KFCurve::Create());
            if (!mScratch) throw std::bad_alloc();
            mScratch->ReserveKeys(5);
        }
        return *mScratch;
    }

    KFCurve& mCurve;
    int mFirst;
    int mLast;
    int mPresent;
    std::vector<int> mAbove;
    std::vector<KeyState> mState;
    std::vector<float> mValues;
    std::vector<std::pair<int, int>> mRuns;  // removed so far, highest first
    std::vector<int> mReshaped;              // keys a removal beside them gave other tangents
    std::unique_ptr<KFCurve, CurveDeleter> mScratch;
};

bool NameIs(const char* name, const char* a, const char* b) {
    return name && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

bool NodeOrParentIs(const KFCurveNode& node, const char* a, const char* b) {
    const KFCurveNode* parent = node.GetParent();
    return NameIs(node.GetName(), a, b) || (parent && NameIs(parent->GetName(), a, b));
}

}  // namespace

KFCurveFilterConstantKeyReducer::KFCurveFilterConstantKeyReducer()
    : KFCurveFilter("Constant Key Reducer", kErrorTexts, 2) {
    Reset();
}

void KFCurveFilterConstantKeyReducer::Reset() {
    mTolerance = kDefaultOtherTolerance;
    mTranslationTolerance = kDefaultTranslationTolerance;
    mRotationTolerance = kDefaultRotationTolerance;
    mScalingTolerance = kDefaultScalingTolerance;
    mOtherTolerance = kDefaultOtherTolerance;
    mKeepFirstAndLast = false;
    mKeepOneKey = false;
    KFCurveFilter::Reset();
}

bool KFCurveFilterConstantKeyReducer::Apply(KFCurve& curve) {
    if (curve.GetKeyCount() == 0) {
        mError.SetLastError(0, "ConstantKeyReducer, No key to be filtered.");
        return false;
    }
    const int first = GetStartKey(curve);
    int last = GetStopKey(curve);
    int c = last;
    int floor = first;
    if (mKeepFirstAndLast) {
        if (last - 1 < 0) return true;
        c = last - 1;
        floor = first + 1;
    }
    FlatRunScan scan(curve, first, last, c);
    bool cleared = false;
    float clearedValue = 0.0f;
    while (c >= floor && !cleared) {
        const double reference = curve.GetKeyValue(c);
        const float low = static_cast<float>(reference - mTolerance);
        const float high = static_cast<float>(reference + mTolerance);
        int runLength = 0;
        int failed = -1;
        while (c >= floor) {
            const bool flat = scan.IsFlatAround(c, low, high);
            if (!flat) {
                failed = c--;
                break;
            }
            scan.Keep(c--);
            ++runLength;
        }
        if (runLength > 0) {
            if (runLength != scan.Present()) {
                scan.RemoveRun(runLength);
            } else if (mKeepOneKey) {
                scan.KeepOnlyLowest();
            } else {
                clearedValue = curve.GetKeyValue(scan.Lowest());
                cleared = true;
            }
        }
        if (failed >= 0) scan.Keep(failed);
    }
    // One batch, so listeners hear the removals once, with the curve as the pass leaves it.
    curve.KeyModifyBegin();
    scan.Compact();
    if (cleared) {
        curve.ClearKeys();
        curve.SetDefaultValue(clearedValue);
    }
    curve.KeyModifyEnd();
    return true;
}

bool KFCurveFilterConstantKeyReducer::Apply(KFCurve** curves, int count) {
    return ApplyEach(curves, count);
}

double KFCurveFilterConstantKeyReducer::ToleranceFor(const KFCurveNode& node) const {
    if (NodeOrParentIs(node, "R", "Lcl Rotation")) return mRotationTolerance;
    if (NodeOrParentIs(node, "S", "Lcl Scaling")) return mScalingTolerance;
    if (NodeOrParentIs(node, "T", "Lcl Translation")) return mTranslationTolerance;
    return mOtherTolerance;
}

bool KFCurveFilterConstantKeyReducer::Apply(KFCurveNode& node, bool recursive) {
    if (node.GetQuaternionInterpolation()) return false;
    if (node.KeysAllHaveInterpolation(KFCURVE_INTERPOLATION_CONSTANT, false)) return false;
    const double saved = mTolerance;
    mTolerance = ToleranceFor(node);
    const bool result = ApplyToTree(node, recursive);
    mTolerance = saved;
    return result;
}
