#pragma once
// KFCurveFilterTimeShiftAndScale: moves every key of a curve in time, adding a shift and then,
// for a positive scale other than 1, scaling the time in seconds. Values and tangents stay.
#include <cstdint>

#include "animation/kfcurve_filter.h"

class KFCurveFilterTimeShiftAndScale : public KFCurveFilter {
public:
    // Shift 0 and scale 1; the span is left at zero, since the engine never reads it.
    KFCurveFilterTimeShiftAndScale();

    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurveNode& node, bool recursive) override;

    virtual KTime GetShift() const { return mShift; }
    virtual void SetShift(KTime shift) { mShift = shift; }
    virtual double GetScale() const { return mScale; }
    virtual void SetScale(double scale) { mScale = scale; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterTimeShiftAndScale"; }

private:
    bool Scales() const { return mScale > 0.0 && mScale != 1.0; }
    std::int64_t Moved(KTime time) const;

    KTime mShift;
    double mScale = 1.0;
};
