#pragma once
// KFCurveFilterResample: replaces the keys of a curve inside its span by keys at a fixed period,
// keeping the keys outside the span. Also the sampling and merging steps the other engines use.
#include "animation/kfcurve_filter.h"

class KFCurveFilterResample : public KFCurveFilter {
public:
    enum { eBadPeriod = 0, eBadInterval = 1 };

    KFCurveFilterResample();

    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurveNode& node, bool recursive) override;
    void Reset() override;

    virtual void SetKeysOnFrame(bool onFrame) { mKeysOnFrame = onFrame; }
    virtual bool GetKeysOnFrame() const { return mKeysOnFrame; }
    virtual KTime GetPeriod() const { return mPeriod; }
    virtual void SetPeriod(KTime period) { mPeriod = period; }
    void SetResampleOption(bool keepKeyTypes) { mResampleOption = keepKeyTypes; }
    bool GetResampleOption() const { return mResampleOption; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterResample"; }

private:
    bool mKeysOnFrame = false;
    KTime mPeriod;
    bool mResampleOption = false;
};

// One frame of the process-wide time mode.
KTime KFCurveFilterDefaultPeriod();

// Fills destination with samples of source at start, start + period ... up to stop, plus one at
// stop when asked and stop is off the grid; every key gets the interpolation and tangent mode
// given. Nothing happens, and false is answered, when the span or period is empty or the samples
// would exceed kKFCurveFilterMaxSamples.
bool ResampleCurve(KFCurve& source, KFCurve& destination, KTime start, KTime stop, KTime period,
                   int interpolation, int tangentMode, bool keyAtStop);
// The same grid; each sample copies the kind of the source key in force at its time.
bool ResampleCurveKeepKeyTypes(KFCurve& source, KFCurve& destination, KTime start, KTime stop,
                               KTime period, bool keyAtStop);
// Rebuilds target from the old curve's keys outside the sampled range and the sampled keys,
// joining the slopes at both ends. Target must be neither of the other two.
void MergeResampledKeys(KFCurve& old, KFCurve& sampled, KFCurve& target);
