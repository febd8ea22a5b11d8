#pragma once
// KFCurveFilterGimbleKiller: rewrites the three Euler curves of a rotation node so that
// consecutive keys never jump far in Euler space. Each key triple is unrolled toward the previous
// one, and where the step is still large, keys are inserted along the shortest rotation between
// the two orientations until every step is small.
#include "animation/kfcurve_filter.h"

class KFCurveFilterGimbleKiller : public KFCurveFilter {
public:
    // A step is small below this sum of squared angle differences (degrees squared).
    static constexpr double kSmallStep = 75.0;
    // Steps shorter than this (seconds) are never split.
    static constexpr double kShortestStep = 0.0008333333333333334;
    // The most keys inserted between two keys: a gap of hours (times from a file) would otherwise
    // ask for millions.
    static constexpr int kMaxInsertedPerGap = 1000;

    KFCurveFilterGimbleKiller();

    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurveNode& node, bool recursive) override;
    void Reset() override;

    void SetSynchronizeKeys(bool on) { mSyncKeys = on; }
    bool GetSynchronizeKeys() const { return mSyncKeys; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterGimbleKiller"; }

private:
    bool mSyncKeys = true;
};
