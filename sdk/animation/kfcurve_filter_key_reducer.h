#pragma once
// KFCurveFilterKeyReducer: rebuilds a curve inside its span with as few cubic keys as it needs to
// pass within a precision of every old key's value. It starts from one segment between the span's
// end keys, with the old curve's slopes there, and splits the worst-fitting segment at the old
// key that deviates most until every old key is within the precision.
#include "animation/kfcurve_filter.h"

class KFCurveFilterKeyReducer : public KFCurveFilter {
public:
    KFCurveFilterKeyReducer();

    bool Apply(KFCurve& curve) override;
    // Each curve reduced; then, with key synchronisation, their key times shared.
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurveNode& node, bool recursive) override;
    void Reset() override;

    void SetPrecision(double precision) { mPrecision = precision; }
    double GetPrecision() const { return mPrecision; }
    void SetKeySync(bool on) { mKeySync = on; }
    bool GetKeySync() const { return mKeySync; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterKeyReducer"; }

private:
    void Fit(KFCurve& old, KFCurve& fitted, KTime from, KTime to);
    // Runs the reduction with synchronisation off (parts reduced on the way do not synchronise),
    // then, when it was on and there are several curves, the synchroniser over the same span.
    template <typename Reduce, typename Sync>
    bool ReduceThenSync(bool several, Reduce reduce, Sync sync);

    double mPrecision = 1.0;
    bool mKeySync = false;
    int mDepth = 0;
};
