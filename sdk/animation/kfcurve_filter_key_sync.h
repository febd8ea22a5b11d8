#pragma once
// KFCurveFilterKeySync: gives several curves the same key times. Wherever one curve has a key in
// the span, every curve gets one there, inserted without changing its shape.
#include "animation/kfcurve_filter.h"

class KFCurveFilterKeySync : public KFCurveFilter {
public:
    // The most curves one pass takes from a curve node.
    static constexpr int kMaxNodeCurves = 20;

    KFCurveFilterKeySync();

    // One curve is always in sync with itself: false, code 1.
    bool NeedApply(KFCurve& curve) override;
    // True when the curves differ in key count (code 2) or key times (code 3).
    bool NeedApply(KFCurve** curves, int count) override;
    // On the curves of the direct children; more than kMaxNodeCurves children: false, code 4.
    bool NeedApply(KFCurveNode& node, bool recursive) override;
    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    bool Apply(KFCurveNode& node, bool recursive) override;

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterKeySync"; }

private:
    // The curves of the direct children that own one; false (code 4) beyond the limit.
    bool GatherChildCurves(KFCurveNode& node, KFCurve** curves, int& count);
};
