#include "animation/kfcurve_filter_time_shift.h"

#include <algorithm>
#include <cstdint>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"

namespace {

const char* const kErrorTexts[] = {"No key", "Left unchanged"};

// Keys stay strictly inside the two infinities, which stand for open bounds.
constexpr std::int64_t kEarliest = KTime::kMinusInfinity + 1;
constexpr std::int64_t kLatest = KTime::kPlusInfinity - 1;

__extension__ typedef __int128 WideTicks;

std::int64_t Clamped(WideTicks ticks) {
    return static_cast<std::int64_t>(std::clamp<WideTicks>(ticks, kEarliest, kLatest));
}

}  // namespace

KFCurveFilterTimeShiftAndScale::KFCurveFilterTimeShiftAndScale()
    : KFCurveFilter("TimeShiftAndScaleFilter", kErrorTexts, 2), mShift(0) {}

// The key's time shifted and scaled; a time past either end of the range (a shift or scale read
// from a file can take it there) is held inside it.
std::int64_t KFCurveFilterTimeShiftAndScale::Moved(KTime time) const {
    const WideTicks shifted = static_cast<WideTicks>(time.Get()) + mShift.Get();
    if (!Scales()) return Clamped(shifted);
    KTime scaled;
    scaled.SetSeconds(static_cast<double>(shifted) / KTime::kTicksPerSecond * mScale);
    return Clamped(scaled.Get());
}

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
    // Keys held at an end of the range, or scaled closer together than a tick, would share a
    // time: each key keeps at least one tick after the one before it, and where that runs into
    // the end of the range the last keys close up below it instead.
    curve.KeyModifyBegin();
    std::int64_t previous = 0;
    bool crowded = false;
    for (int i = 0; i < count; ++i) {
        std::int64_t time = Moved(curve.GetKeyTime(i));
        if (i > 0 && time <= previous) {
            crowded = crowded || previous == kLatest;
            time = std::min(previous + 1, kLatest);
        }
        curve.KeySetTime(i, KTime(time));
        previous = time;
    }
    for (int i = count - 2; crowded && i >= 0; --i) {
        const std::int64_t latest = curve.GetKeyTime(i + 1).Get() - 1;
        if (curve.GetKeyTime(i).Get() <= latest) break;
        curve.KeySetTime(i, KTime(latest));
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
