#include "animation/kfcurve_filter_time_shift.h"

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

}  // namespace

KFCurveFilterTimeShiftAndScale::KFCurveFilterTimeShiftAndScale()
    : KFCurveFilter("TimeShiftAndScaleFilter", kErrorTexts, 2), mShift(0) {}

bool KFCurveFilterTimeShiftAndScale::Apply(KFCurve& curve) {
    if (!Scales() && mShift.Get() == 0) {
        mError.SetLastError(1, "TimeShiftAndScaleFilter, No key were changed by filter.");
        return false;
    }
    const int count = curve.GetKeyCount();
    if (count == 0) {
        mError.SetLastError(0, "TimeShiftAndScaleFilter, No key to be filtered.");
        return false;
    }
    curve.KeyModifyBegin();
    for (int i = 0; i < count; ++i) {
        KTime t = curve.GetKeyTime(i) + mShift;
        if (Scales()) t.SetSeconds(t.GetSeconds() * mScale);
        curve.KeySetTime(i, t);
    }
    curve.KeyModifyEnd();
    return true;
}

bool KFCurveFilterTimeShiftAndScale::Apply(KFCurve** curves, int count) {
    return ApplyEach(curves, count);
}

bool KFCurveFilterTimeShiftAndScale::Apply(KFCurveNode& node, bool recursive) {
    return ApplyToTree(node, recursive);
}
