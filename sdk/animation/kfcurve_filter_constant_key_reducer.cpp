#include "animation/kfcurve_filter_constant_key_reducer.h"

#include <cstring>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

// The scan of one pass. It runs from the span's last key down, and every removal happens above
// the key under test, so the keys at or below it keep their indexes; the present keys above it
// are kept on a stack (lowest on top). Removals are only marked here and carried out in one sweep
// at the end, which keeps the pass linear however many flat stretches the curve has.
class FlatRunScan {
public:
    FlatRunScan(const KFCurve& curve, int first, int last, int top)
        : mCurve(curve), mFirst(first), mRemoved(curve.GetKeyCount(), 0) {
        for (int k = last; k > top; --k) mAbove.push_back(k);
        mPresent = curve.GetKeyCount();
    }

    // Keys within two of key c, inside the span, that keep the value in [low, high]: a cubic key
    // other than a plain auto one shapes its neighbourhood and is never part of a flat run.
    bool IsFlatAround(int c, float low, float high) const {
        for (int i = c + 2; i >= c - 2; --i) {
            if (i < mFirst) continue;
            const int key = KeyAt(c, i);
            if (key < 0) continue;
            if (mCurve.GetKeyInterpolation(key) == KFCURVE_INTERPOLATION_CUBIC &&
                !mCurve.KeyIsPlainAuto(key)) {
                return false;
            }
            const float value = mCurve.GetKeyValue(key);
            if (!(low <= value && value <= high)) return false;
        }
        return true;
    }
    void Keep(int key) { mAbove.push_back(key); }
    int Present() const { return mPresent; }
    int Lowest() const { return mAbove.back(); }
    // The top count keys of the stack leave the curve.
    void RemoveTop(int count) {
        for (int i = 0; i < count; ++i) {
            mRemoved[mAbove.back()] = 1;
            mAbove.pop_back();
        }
        mPresent -= count;
    }
    // Every present key above the lowest one leaves the curve.
    void KeepOnlyLowest() {
        const int lowest = mAbove.back();
        mAbove.pop_back();
        RemoveTop(static_cast<int>(mAbove.size()));
        mAbove.push_back(lowest);
    }
    const std::vector<char>& Removed() const { return mRemoved; }

private:
    // The original index of the key now at index i, seen from key c; -1 beyond the span.
    int KeyAt(int c, int i) const {
        if (i <= c) return i;
        const std::size_t above = static_cast<std::size_t>(i - c - 1);
        return above < mAbove.size() ? mAbove[mAbove.size() - 1 - above] : -1;
    }

    const KFCurve& mCurve;
    int mFirst;
    int mPresent;
    std::vector<int> mAbove;
    std::vector<char> mRemoved;
};

// Moves the surviving keys down over the removed ones in one batch.
void Compact(KFCurve& curve, const std::vector<char>& removed) {
    const int count = curve.GetKeyCount();
    curve.KeyModifyBegin();
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (removed[i]) continue;
        if (kept != i) *curve.GetKeyRecord(kept) = *curve.GetKeyRecord(i);
        ++kept;
    }
    curve.KeyModifyEndSetCount(kept);
}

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
                scan.RemoveTop(runLength);
            } else if (mKeepOneKey) {
                scan.KeepOnlyLowest();
            } else {
                clearedValue = curve.GetKeyValue(scan.Lowest());
                cleared = true;
            }
        }
        if (failed >= 0) scan.Keep(failed);
    }
    if (cleared) {
        curve.ClearKeys();
        curve.SetDefaultValue(clearedValue);
    } else {
        Compact(curve, scan.Removed());
    }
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
