/*
 * Reduces a curve to a subset of its own keys, joined by cubic segments that reuse the old curve's
 * slopes. For one curve, Apply clips the filter's span to the key range, Fit picks the keys by
 * reading a copy, and MergeResampledKeys brings the fitted keys and the curve together. Fit works
 * on a table with one entry per old key and a stack of index ranges, and splits a range in two
 * while it misses the precision. Several curves, or a node, go through ReduceThenSync, which
 * aligns key times once the reduction is over.
 */
#include "animation/kfcurve_filter_key_reducer.h"

#include <cmath>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_internal.h"
#include "animation/kfcurve_filter_key_sync.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

using CurvePtr = KFCurveFilterCurvePtr;

// A key of the fit, by the index of the old key it copies.
struct FitKey {
    bool mUsed = false;
    int mTangentMode = KFCURVE_TANGENT_USER;
    float mRight = 0.0f;
    // The slope arriving at the next key of the fit.
    float mNextLeft = 0.0f;
};

// One segment of the fit as a curve of its own, so that its values are exactly those the fitted
// curve gives between the same two keys (the last key of the fit is an auto key, whose arriving
// slope the curve derives).
class Segment {
public:
    Segment() : mCurve(KFCurve::Create()) {}
    bool IsValid() const { return mCurve != nullptr; }
    void Set(const KFCurve& old, int lo, const FitKey& from, int hi, const FitKey& to) {
        mCurve->KeySet(0, old.GetKeyTime(lo), old.GetKeyValue(lo), KFCURVE_INTERPOLATION_CUBIC,
                       from.mTangentMode, from.mRight, from.mNextLeft);
        mCurve->KeySet(1, old.GetKeyTime(hi), old.GetKeyValue(hi), KFCURVE_INTERPOLATION_CUBIC,
                       to.mTangentMode, to.mRight, to.mNextLeft);
        // The two keys have just been replaced, so a search position left from the previous
        // segment no longer applies.
        mCursor = 0;
    }
    float Evaluate(KTime time) { return mCurve->Evaluate(time, &mCursor); }

private:
    CurvePtr mCurve;
    int mCursor = 0;
};

}  // namespace

KFCurveFilterKeyReducer::KFCurveFilterKeyReducer()
    : KFCurveFilter("Bezier Fit/Key Reducer", kErrorTexts, 2) {
    Reset();
}

void KFCurveFilterKeyReducer::Reset() {
    mPrecision = 1.0;
    mKeySync = false;
    KFCurveFilter::Reset();
}

bool KFCurveFilterKeyReducer::Apply(KFCurve& curve) {
    const int count = curve.GetKeyCount();
    if (count < 2) {
        mError.SetLastError(1, "KeyReducer, No key were changed by filter.");
        return false;
    }
    // Clipping to the first and last key keeps the fit inside the keyed range; a span that misses
    // the keys altogether ends up with to at or before from and is refused below.
    const KTime from = std::max(curve.GetKeyTime(0), GetStartTime());
    const KTime to = std::min(curve.GetKeyTime(count - 1), GetStopTime());
    if (!(to > from)) {
        mError.SetLastError(1, "KeyReducer, Invalid Time Span. No key were changed by filter.");
        return false;
    }
    CurvePtr fitted(KFCurve::Create());
    CurvePtr old(curve.Copy());
    if (!fitted || !old) return false;
    fitted->CopyFrom(curve, false);
    Fit(*old, *fitted, from, to);
    MergeResampledKeys(*old, *fitted, curve);
    return true;
}

void KFCurveFilterKeyReducer::Fit(KFCurve& old, KFCurve& fitted, KTime from, KTime to) {
    const int count = old.GetKeyCount();
    mDepth = 0;
    // Rounded outwards, so that the fit begins and ends on real keys: a span that starts and stops
    // between keys 1 and 2 gives a = 1 and b = 2.
    const int a = std::max(0, static_cast<int>(std::floor(old.FindKeyIndex(from))));
    const int b = std::min(count - 1, static_cast<int>(std::ceil(old.FindKeyIndex(to))));
    std::vector<FitKey> fit(static_cast<std::size_t>(count));
    fit[a] = FitKey{true, KFCURVE_TANGENT_USER, old.GetRightDerivative(a), old.GetLeftDerivative(b)};
    fit[b] = FitKey{true, KFCURVE_TANGENT_AUTO, 0.0f, 0.0f};
    // Deviations are compared squared, which spares taking absolute values; a precision of 2
    // splits a range only when a key is off by more than 2, that is d * d above 4.
    const double precision2 = mPrecision * mPrecision;
    Segment segment;
    if (!segment.IsValid()) return;

    // The splits run depth first, the lower part before the upper, on a stack of our own so that
    // no curve length can exhaust the call stack.
    struct Range {
        int mLo, mHi, mDepth;
    };
    std::vector<Range> pending{{a, b, 1}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        const int lo = range.mLo, hi = range.mHi;
        mDepth = range.mDepth - 1;
        segment.Set(old, lo, fit[lo], hi, fit[hi]);
        double worst = -1.0;
        int m = lo;
        // The segment passes through key lo, so the scan starts from a deviation of about zero
        // there. The strict comparison leaves a tie with the earliest key.
        for (int i = lo; i < hi; ++i) {
            const double d = double(segment.Evaluate(old.GetKeyTime(i))) - old.GetKeyValue(i);
            if (d * d > worst) {
                worst = d * d;
                m = i;
            }
        }
        // Written as a negation so that a NaN on either side accepts the range instead of
        // splitting it.
        if (!(worst > precision2)) continue;
        mDepth = range.mDepth;
        const float right = old.GetRightDerivative(m);
        const float left = old.GetLeftDerivative(m);
        // The new key takes over the slope that arrives at hi, and lo now holds the one that
        // arrives at m. This must be read before the next line overwrites it; each range relies on
        // fit[lo] describing the segment that ends at its own hi. Differing slopes at m keep the
        // corner through a broken tangent.
        fit[m] = FitKey{true, right == left ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_USER_BREAK,
                        right, fit[lo].mNextLeft};
        fit[lo].mNextLeft = left;
        // A range is worth checking only with a key strictly inside it. After splitting 0 to 4 at
        // key 1, only 1 to 4 is pushed. The upper part goes first because the stack hands back the
        // last one pushed.
        if (hi - m > 1) pending.push_back({m, hi, range.mDepth + 1});
        if (m - lo >= 2) pending.push_back({lo, m, range.mDepth + 1});
        if (mDepth < 10) OnSplit(lo, hi);
    }

    // Counted first so that storage is reserved once; with keys 0, 3 and 7 chosen, three keys are
    // written at indices 0, 1 and 2.
    int kept = 0;
    for (int i = a; i <= b; ++i) kept += fit[i].mUsed ? 1 : 0;
    fitted.ClearKeys();
    fitted.ReserveKeys(kept);
    fitted.KeyModifyBegin();
    int index = 0;
    for (int i = a; i <= b; ++i) {
        const FitKey& key = fit[i];
        if (!key.mUsed) continue;
        fitted.KeySet(index++, old.GetKeyTime(i), old.GetKeyValue(i), KFCURVE_INTERPOLATION_CUBIC,
                      key.mTangentMode, key.mRight, key.mNextLeft);
    }
    fitted.KeyModifyEnd();
}

template <typename Reduce, typename Sync>
bool KFCurveFilterKeyReducer::ReduceThenSync(bool several, Reduce reduce, Sync sync) {
    const bool synchronise = mKeySync;
    mKeySync = false;
    const bool result = reduce();
    if (synchronise && several) {
        // A new synchroniser covers all time by default, so the reducer's own span has to be
        // handed over. Its outcome is not reported: the result is that of the reduction alone.
        KFCurveFilterKeySync synchroniser;
        synchroniser.SetStartTime(GetStartTime());
        synchroniser.SetStopTime(GetStopTime());
        sync(synchroniser);
    }
    mKeySync = synchronise;
    return result;
}

bool KFCurveFilterKeyReducer::Apply(KFCurve** curves, int count) {
    return ReduceThenSync(count > 1, [&] { return ApplyEach(curves, count); },
                          [&](KFCurveFilterKeySync& sync) { sync.Apply(curves, count); });
}

bool KFCurveFilterKeyReducer::Apply(KFCurveNode& node, bool recursive) {
    return ReduceThenSync(node.GetCount() > 1, [&] { return ApplyToTree(node, recursive); },
                          [&](KFCurveFilterKeySync& sync) { sync.Apply(node, recursive); });
}
