/*
 * Merges the key times of several curves and inserts into each curve the ones it lacks. Apply
 * first collects the times from all curves inside the span, then runs a SharedTimeInserter on one
 * curve after another, so no curve is altered before the list is complete. NeedApply only compares
 * the curves, and the versions for a node gather the children's curves into a fixed array before
 * handing over to the versions for curve arrays. Problems and findings are left in mError, by the
 * codes of the text table.
 */
#include "animation/kfcurve_filter_key_sync.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_internal.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged", "Multiple key count",
                                   "Unsynched keys", "Too many curves"};
const char* const kUnchanged = "KeySyncFilter, No key were changed by filter.";

// Every key time of the curves inside [start, stop], in order, each once.
std::vector<KTime> SharedTimes(KFCurve** curves, int count, KTime start, KTime stop) {
    // Curves with keys at 0, 10, 20 and at 5, 10 give 0, 5, 10, 20. The inserter walks this list
    // once from front to back, so it has to stay sorted and free of duplicates.
    std::vector<KTime> times;
    for (int i = 0; i < count; ++i) {
        int cursor = 0;
        const int keys = curves[i]->GetKeyCount();
        const int first = keys == 0 || start == KTIME_MINUS_INFINITY
                              ? 0
                              : static_cast<int>(std::ceil(curves[i]->FindKeyIndex(start, &cursor)));
        for (int k = std::max(first, 0); k < keys; ++k) {
            const KTime t = curves[i]->GetKeyTime(k);
            if (t > stop) break;
            // The index search only skips most of the early keys; this test is what settles
            // whether a key lies at or after start.
            if (t >= start) times.push_back(t);
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Gives one curve a key at every shared time, the way the shape-keeping insertion does it on
// the whole curve. That insertion reads and rewrites only the keys around the new one (two on
// each side decide its value, slopes and the tangents it restores), so each insertion runs on a
// window of those keys and the curve is rebuilt once at the end: the pass stays linear where
// inserting into the whole curve would move the rest of it every time.
class SharedTimeInserter {
public:
    explicit SharedTimeInserter(KFCurve& curve) : mCurve(curve) {}

    // Works like a merge: done holds the finished keys before the current time, pending from next
    // onwards the old keys still to come. With keys at 0, 10, 20, 30 and a new time 15, done is 0,
    // 10, the window gets all four keys, and the new key lands at index 2, which is p. The curve
    // itself is written only at the end, so the early returns before that leave its keys alone.
    void Run(const std::vector<KTime>& times) {
        const int count = mCurve.GetKeyCount();
        if (NeedsWholeCurve()) {
            InsertIntoWholeCurve(times);
            return;
        }
        // Values are read from this copy, because the slopes of the neighbouring keys change as
        // insertion goes on.
        KFCurveFilterCurvePtr before(mCurve.Copy());
        KFCurveFilterCurvePtr window(KFCurve::Create());
        if (!before || !window) return;
        window->CopyFrom(mCurve, false);
        if (!window->ReserveKeys(kWindow + 1)) return;
        std::vector<KFCurveKeyRecord> pending;
        pending.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) pending.push_back(*mCurve.GetKeyRecord(i));
        std::vector<KFCurveKeyRecord> done;
        done.reserve(pending.size() + times.size());
        std::size_t next = 0;
        int beforeCursor = 0;
        for (KTime t : times) {
            while (next < pending.size() && pending[next].GetTime() < t) done.push_back(pending[next++]);
            // The curve already has a key here. It stays in pending and is moved to done by a
            // later time or by the final append.
            if (next < pending.size() && pending[next].GetTime() == t) continue;
            const int p = static_cast<int>(std::min<std::size_t>(2, done.size()));
            const int q = static_cast<int>(std::min<std::size_t>(2, pending.size() - next));
            KFCurveKeyRecord* around[kWindow];
            // These pointers reach into done and pending so that changed neighbours can be written
            // back. They must be used before done grows; its reserve also covers every key that
            // can be added.
            for (int i = 0; i < p; ++i) around[i] = &done[done.size() - p + i];
            for (int i = 0; i < q; ++i) around[p + i] = &pending[next + i];
            window->KeyModifyBegin();
            for (int i = 0; i < p + q; ++i) *window->GetKeyRecord(i) = *around[i];
            window->KeyModifyEndSetCount(p + q);
            const int key = window->InsertKeyKeepingShape(t);
            // An insertion that failed or landed elsewhere is dropped as a whole: neither the new
            // key nor the changed neighbours leave the window.
            if (key != p) continue;
            window->KeySetValue(key, before->Evaluate(t, &beforeCursor));
            for (int i = 0; i < p; ++i) *around[i] = *window->GetKeyRecord(i);
            // The new key sits at p, so the right-hand neighbours have moved up by one in the
            // window.
            for (int i = 0; i < q; ++i) *around[p + i] = *window->GetKeyRecord(p + 1 + i);
            done.push_back(*window->GetKeyRecord(p));
        }
        done.insert(done.end(), pending.begin() + static_cast<std::ptrdiff_t>(next), pending.end());
        const int total = static_cast<int>(done.size());
        if (!mCurve.KeyModifyBeginReserve(total)) {
            mCurve.KeyModifyEnd();
            return;
        }
        for (int i = 0; i < total; ++i) *mCurve.GetKeyRecord(i) = done[static_cast<std::size_t>(i)];
        mCurve.KeyModifyEndSetCount(total);
    }

private:
    static constexpr int kWindow = 4;

    // Repeating and mirrored extrapolation read the whole curve outside its keys.
    bool NeedsWholeCurve() const {
        auto whole = [](int mode) {
            return mode == KFCURVE_EXTRAPOLATION_REPETITION || mode == KFCURVE_EXTRAPOLATION_MIRROR;
        };
        return whole(mCurve.GetPreExtrapolationMode()) || whole(mCurve.GetPostExtrapolationMode());
    }

    void InsertIntoWholeCurve(const std::vector<KTime>& times) {
        KFCurveFilterCurvePtr before(mCurve.Copy());
        if (!before) return;
        mCurve.KeyModifyBegin();
        int cursor = 0;
        for (KTime t : times) {
            const int key = mCurve.InsertKeyKeepingShape(t, &cursor);
            // The returned index is trusted only if that key really lies at t; otherwise the value
            // would be written to some other key, or to a negative index.
            if (key >= 0 && mCurve.GetKeyTime(key) == t) mCurve.KeySetValue(key, before->Evaluate(t));
        }
        mCurve.KeyModifyEnd();
    }

    KFCurve& mCurve;
};

}  // namespace

KFCurveFilterKeySync::KFCurveFilterKeySync()
    : KFCurveFilter("FCurve Key Synchronizer", kErrorTexts, 5) {
    SetStartTime(KTIME_MINUS_INFINITY);
    SetStopTime(KTIME_PLUS_INFINITY);
}

bool KFCurveFilterKeySync::NeedApply(KFCurve&) {
    mError.SetLastError(1, kUnchanged);
    return false;
}

// Compares every curve with the first, over all keys and regardless of the start and stop times.
// Key counts come first because equal counts are what make index j valid in each curve during the
// time comparison. Fewer than two curves need nothing and leave no error.
bool KFCurveFilterKeySync::NeedApply(KFCurve** curves, int count) {
    if (count <= 1) return false;
    for (int i = 1; i < count; ++i) {
        if (curves[i]->GetKeyCount() != curves[0]->GetKeyCount()) {
            mError.SetLastError(2, "KeySyncFilter, Key count is different in the Curves to be filtered.");
            return true;
        }
    }
    const int keys = curves[0]->GetKeyCount();
    for (int j = 0; j < keys; ++j) {
        const KTime time = curves[0]->GetKeyTime(j);
        for (int i = 1; i < count; ++i) {
            if (curves[i]->GetKeyTime(j) != time) {
                mError.SetLastError(3, "KeySyncFilter, keys are not synchronized.");
                return true;
            }
        }
    }
    return false;
}

bool KFCurveFilterKeySync::GatherChildCurves(KFCurveNode& node, KFCurve** curves, int& count) {
    count = 0;
    // The limit counts children, not curves: 21 children are refused even if only five own a
    // curve. Callers pass an array of kMaxNodeCurves entries, which this check keeps from
    // overflowing.
    if (node.GetCount() > kMaxNodeCurves) {
        mError.SetLastError(4, "KeySyncFilter, Curve count is too mush. No support above 20 curves..");
        return false;
    }
    for (int i = 0; i < node.GetCount(); ++i) {
        if (KFCurve* curve = node.Get(i)->GetCurve()) curves[count++] = curve;
    }
    return true;
}

bool KFCurveFilterKeySync::NeedApply(KFCurveNode& node, bool) {
    KFCurve* curves[kMaxNodeCurves];
    int count = 0;
    if (!GatherChildCurves(node, curves, count)) return false;
    return NeedApply(curves, count);
}

bool KFCurveFilterKeySync::Apply(KFCurve&) {
    mError.SetLastError(1, kUnchanged);
    return false;
}

bool KFCurveFilterKeySync::Apply(KFCurveNode& node, bool) {
    KFCurve* curves[kMaxNodeCurves];
    int count = 0;
    if (!GatherChildCurves(node, curves, count)) return false;
    return Apply(curves, count);
}

bool KFCurveFilterKeySync::Apply(KFCurve** curves, int count) {
    // A single null entry refuses the whole set before any curve is touched.
    if (count < 2 || std::any_of(curves, curves + count, [](KFCurve* c) { return !c; })) {
        mError.SetLastError(1, kUnchanged);
        return false;
    }
    const std::vector<KTime> times = SharedTimes(curves, count, GetStartTime(), GetStopTime());
    for (int i = 0; i < count; ++i) SharedTimeInserter(*curves[i]).Run(times);
    // True says that the pass ran, not that any key was added.
    return true;
}
