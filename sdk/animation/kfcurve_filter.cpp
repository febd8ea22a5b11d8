/*
 * Supplies the parts shared by curve filters: type lookup, the time span as key indexes, and walks
 * over curve arrays and node trees. The walks dispatch to the virtual Apply of the derived filter
 * and drop its result, so callers learn of failures from the error state. The span has to be
 * opened by Reset or set by the caller before key indexes are asked for, since construction leaves
 * both ends at zero.
 */
#include "animation/kfcurve_filter.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/object/kload_time.h"

KFCurveFilter::KFCurveFilter(const char* name, const char* const* errorTable, int errorCount)
    : mError(errorTable, errorCount), mName(name), mStart(0), mStop(0) {}

KFCurveFilter::~KFCurveFilter() {
    // The flag check keeps an object that was already closed from being closed a second time.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KFCurveFilter::GetClassTypeInfo() const {
    KPlug::TypeInfo* info = KLoadTimeFindTypeInfo(GetClassRecordName());
    // The lookup uses the virtual record name, so a derived class gets its own record; the
    // fallback applies when the table has none.
    return info ? info : KObject::GetClassTypeInfo();
}

int KFCurveFilter::GetClassNumber() const {
    return *GetClassTypeInfo()->mTypeId;
}

bool KFCurveFilter::NeedApply(KFCurve&) {
    return true;
}

bool KFCurveFilter::NeedApply(KFCurve** curves, int count) {
    for (int i = 0; i < count; ++i) {
        if (curves[i]) NeedApply(*curves[i]);
    }
    return true;
}

bool KFCurveFilter::NeedApply(KFCurveNode& node, bool recursive) {
    if (recursive) {
        for (int i = 0; i < node.GetCount(); ++i) NeedApply(*node.Get(i), true);
    }
    if (KFCurve* curve = node.GetCurve()) NeedApply(&curve, 1);
    return true;
}

void KFCurveFilter::Reset() {
    mStart = KTIME_MINUS_INFINITY;
    mStop = KTIME_PLUS_INFINITY;
}

void KFCurveFilter::OnSplit(int, int) {}

int KFCurveFilter::GetStartKey(KFCurve& curve) const {
    if (curve.GetKeyCount() == 0) return -1;
    const KTime first = curve.GetKeyTime(0);
    // A start before the first key is raised to that key's time. The cast drops the fraction, so
    // an index of 2.4 gives key 2.
    const double index = curve.FindKeyIndex(mStart > first ? mStart : first);
    const int key = static_cast<int>(index);
    return key < 0 ? 0 : key;
}

int KFCurveFilter::GetStopKey(KFCurve& curve) const {
    const int count = curve.GetKeyCount();
    if (count == 0) return -1;
    const KTime last = curve.GetKeyTime(count - 1);
    const double index = curve.FindKeyIndex(mStop < last ? mStop : last);
    const int key = static_cast<int>(index);
    return key > count - 1 ? count - 1 : key;
}

bool KFCurveFilter::ApplyEach(KFCurve** curves, int count) {
    for (int i = 0; i < count; ++i) {
        if (curves[i]) Apply(*curves[i]);
    }
    return true;
}

bool KFCurveFilter::ApplyToTree(KFCurveNode& node, bool recursive) {
    if (recursive) {
        // Children go first, each with its whole subtree, through the virtual node operation, so
        // an engine can choose settings per node.
        for (int i = 0; i < node.GetCount(); ++i) Apply(*node.Get(i), true);
    }
    if (KFCurve* curve = node.GetCurve()) Apply(*curve);
    return true;
}

long long KFCurveFilterPeriodCount(KTime start, KTime stop, KTime period) {
    if (period.Get() <= 0 || stop <= start) return -1;
    // Exact in unsigned arithmetic even when start and stop lie near opposite infinities.
    const std::uint64_t length =
        static_cast<std::uint64_t>(stop.Get()) - static_cast<std::uint64_t>(start.Get());
    const std::uint64_t whole = length / static_cast<std::uint64_t>(period.Get());
    // With a period of 1 and ends near opposite infinities the quotient can pass LLONG_MAX, so it
    // is capped before the signed cast. In the plain case a length of 10 and a period of 3 give 3.
    return whole > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX
                                                         : static_cast<long long>(whole);
}
