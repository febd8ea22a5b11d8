#include "animation/kfcurve_filter_key_sync.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged", "Multiple key count",
                                   "Unsynched keys", "Too many curves"};
const char* const kUnchanged = "KeySyncFilter, No key were changed by filter.";

// The earliest key of the curve at or after t (t itself excluded at minus infinity, where every
// first key counts); false when the curve has none.
bool NextKeyFrom(KFCurve& curve, KTime t, int* cursor, KTime& next) {
    const int count = curve.GetKeyCount();
    if (count == 0) return false;
    int key = 0;
    if (t != KTIME_MINUS_INFINITY) {
        key = std::min(static_cast<int>(std::ceil(curve.FindKeyIndex(t, cursor))), count - 1);
    }
    next = curve.GetKeyTime(key);
    return t == KTIME_MINUS_INFINITY || next >= t;
}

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
    if (count < 2 || std::any_of(curves, curves + count, [](KFCurve* c) { return !c; })) {
        mError.SetLastError(1, kUnchanged);
        return false;
    }
    int most = 0;
    for (int i = 0; i < count; ++i) most = std::max(most, curves[i]->GetKeyCount());
    // The shapes as they were: the value a new key takes comes from here.
    std::vector<KFCurve*> before(count, nullptr);
    for (int i = 0; i < count; ++i) {
        curves[i]->ReserveKeys(most);
        curves[i]->KeyModifyBegin();
        before[i] = curves[i]->Copy();
    }
    std::vector<int> cursors(count, 0);
    std::vector<int> beforeCursors(count, 0);
    const KTime stop = GetStopTime();
    KTime t = GetStartTime() == KTIME_MINUS_INFINITY ? KTIME_MINUS_INFINITY
                                                     : GetStartTime() - KTime(1);
    while (t < stop) {
        bool found = false;
        KTime next = KTIME_PLUS_INFINITY;
        for (int i = 0; i < count; ++i) {
            KTime candidate;
            if (NextKeyFrom(*curves[i], t, &cursors[i], candidate) && candidate < next) {
                next = candidate;
                found = true;
            }
        }
        if (!found || next > stop) break;
        for (int i = 0; i < count; ++i) {
            if (!before[i]) continue;
            const int key = curves[i]->InsertKeyKeepingShape(next, &cursors[i]);
            if (key >= 0) curves[i]->KeySetValue(key, before[i]->Evaluate(next, &beforeCursors[i]));
        }
        if (next == KTIME_PLUS_INFINITY) break;
        t = next + KTime(1);
    }
    for (int i = count - 1; i >= 0; --i) {
        curves[i]->KeyModifyEnd();
        KFCurve::Destroy(before[i]);
    }
    return true;
}
