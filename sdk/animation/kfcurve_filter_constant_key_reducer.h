#pragma once
// KFCurveFilterConstantKeyReducer: removes the keys of flat stretches, keeping the two keys on
// either side of each change of value so that the curve still moves into and out of it the same
// way. The tolerance depends on what the channel animates, read from the node names.
#include "animation/kfcurve_filter.h"

class KFCurveFilterConstantKeyReducer : public KFCurveFilter {
public:
    static constexpr double kDefaultTranslationTolerance = 0.00009;
    static constexpr double kDefaultRotationTolerance = 0.009;
    static constexpr double kDefaultScalingTolerance = 0.004;
    static constexpr double kDefaultOtherTolerance = 0.009;

    KFCurveFilterConstantKeyReducer();

    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    // Leaves quaternion-interpolated and stepped trees alone (false, no error).
    bool Apply(KFCurveNode& node, bool recursive) override;
    void Reset() override;

    double GetTolerance() const { return mTolerance; }
    void SetTolerance(double tolerance) { mTolerance = tolerance; }
    void SetTranslationTolerance(double tolerance) { mTranslationTolerance = tolerance; }
    void SetRotationTolerance(double tolerance) { mRotationTolerance = tolerance; }
    void SetScalingTolerance(double tolerance) { mScalingTolerance = tolerance; }
    void SetOtherTolerance(double tolerance) { mOtherTolerance = tolerance; }
    void SetKeepFirstAndLastKeys(bool keep) { mKeepFirstAndLast = keep; }
    void SetKeepOneKey(bool keep) { mKeepOneKey = keep; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterConstantKeyReducer"; }

private:
    double ToleranceFor(const KFCurveNode& node) const;

    double mTolerance = kDefaultOtherTolerance;
    double mTranslationTolerance = kDefaultTranslationTolerance;
    double mRotationTolerance = kDefaultRotationTolerance;
    double mScalingTolerance = kDefaultScalingTolerance;
    double mOtherTolerance = kDefaultOtherTolerance;
    bool mKeepFirstAndLast = false;
    bool mKeepOneKey = false;
};
