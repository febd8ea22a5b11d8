#pragma once
// What the curve filters share inside the library; for their own sources only.
#include <cstdint>
#include <memory>

#include "animation/kfcurve.h"

// A working curve that a pass owns for its duration.
struct KFCurveFilterCurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using KFCurveFilterCurvePtr = std::unique_ptr<KFCurve, KFCurveFilterCurveDeleter>;

// time + delta held at the ends of the 64-bit range instead of wrapping: times near the
// infinities, and spans and periods read from a file, must not wrap past each other.
inline KTime KFCurveFilterSaturatingAdd(KTime time, std::int64_t delta) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(time.Get(), delta, &sum)) sum = delta > 0 ? INT64_MAX : INT64_MIN;
    return KTime(sum);
}
