#pragma once
// What the curve filters share inside the library; for their own sources only.
#include <memory>

#include "animation/kfcurve.h"

// A working curve that a pass owns for its duration.
struct KFCurveFilterCurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using KFCurveFilterCurvePtr = std::unique_ptr<KFCurve, KFCurveFilterCurveDeleter>;
