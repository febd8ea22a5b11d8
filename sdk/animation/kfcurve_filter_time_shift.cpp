#include "animation/kfcurve_filter_time_shift.h"

#include <cstdint>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

// The shifted time, held at the end of the range where the sum would overflow: a shift read from
// a file must not wrap a key past the others and leave the keys out of order.
KTime Shifted(KTime time, KTime shift) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(time.Get(), shift.Get(), &sum)) return KTime(sum);
    return shift.Get() > 0 ? KTime(KTime::kPlusInfinity - 1) : KTime(KTime::kMinusInfinity + 1);
}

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
        KTime t = Shifted(curve.GetKeyTime(i), mShift);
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
