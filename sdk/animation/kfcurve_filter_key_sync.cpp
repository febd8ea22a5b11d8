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

// Every key time of the curves inside [start, stop], in order, each once.
std::vector<KTime> SharedTimes(KFCurve** curves, int count, KTime start, KTime stop) {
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
            if (t >= start) times.push_back(t);
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Gives one curve a key at every shared time. The keys are rebuilt in a working curve that holds
// the old keys only up to two past the insertion point: a shape-keeping insertion reads and
// rewrites nothing beyond the keys around it, so each one moves a couple of records instead of
// the rest of the curve.
void InsertSharedTimes(KFCurve& curve, const std::vector<KTime>& times) {
    const int count = curve.GetKeyCount();
    std::unique_ptr<KFCurve, void (*)(KFCurve*)> before(curve.Copy(), &KFCurve::Destroy);
    std::unique_ptr<KFCurve, void (*)(KFCurve*)> work(KFCurve::Create(), &KFCurve::Destroy);
    if (!before || !work) return;
    work->CopyFrom(curve, false);
    const int total = count + static_cast<int>(times.size());
    if (!work->ReserveKeys(total)) return;
    work->KeyModifyBegin();
    int appended = 0;
    auto appendUpTo = [&](int end) {
        for (; appended < end; ++appended) {
            work->KeySetRecord(work->GetKeyCount(), *curve.GetKeyRecord(appended));
        }
    };
    int next = 0;
    int cursor = 0;
    int beforeCursor = 0;
    for (KTime t : times) {
        while (next < count && curve.GetKeyTime(next) < t) ++next;
        if (next < count && curve.GetKeyTime(next) == t) continue;
        appendUpTo(std::min(count, next + 2));
        const int key = work->InsertKeyKeepingShape(t, &cursor);
        if (key >= 0) work->KeySetValue(key, before->Evaluate(t, &beforeCursor));
    }
    appendUpTo(count);
    work->KeyModifyEnd();
    const int kept = work->GetKeyCount();
    if (!curve.KeyModifyBeginReserve(kept)) {
        curve.KeyModifyEnd();
        return;
    }
    for (int i = 0; i < kept; ++i) *curve.GetKeyRecord(i) = *work->GetKeyRecord(i);
    curve.KeyModifyEndSetCount(kept);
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
    const std::vector<KTime> times = SharedTimes(curves, count, GetStartTime(), GetStopTime());
    for (int i = 0; i < count; ++i) InsertSharedTimes(*curves[i], times);
    return true;
}
