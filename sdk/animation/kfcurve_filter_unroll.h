#pragma once
// KFCurveFilterUnroll: removes the jumps of Euler rotation curves (an angle wrapping around, or
// the whole triple flipping to its equivalent form). The three curves of a rotation node are
// brought to common key times and each key triple is replaced by the equivalent triple nearest
// to a reference that follows the keys.
#include "animation/kfcurve_filter.h"

class KFCurveFilterUnroll : public KFCurveFilter {
public:
    KFCurveFilterUnroll();

    // Refused: one curve is not a rotation (code 2).
    bool Apply(KFCurve& curve) override;
    // Exactly three curves, X, Y and Z.
    bool Apply(KFCurve** curves, int count) override;
    // A rotation node (layer type 2) with three curve-bearing children.
    bool Apply(KFCurveNode& node, bool recursive) override;
    // Both settings from the process-wide unroll settings, then the span opened.
    void Reset() override;

    // Whether the reference follows only the keys whose step reaches the quality threshold.
    void SetOption(bool pathTest) { mPathTest = pathTest; }
    bool GetOption() const { return mPathTest; }
    double GetQualityThreshold() const { return mQuality; }

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterUnroll"; }

private:
    bool UnrollNode(KFCurveNode& node);

    double mQuality = 0.25;
    bool mPathTest = false;
};

// How far the rotation described by a step from triple a to triple b turns, against how far the
// triple moves: the squared rotation angle over the squared Euler distance (degrees), 100 when the
// triple does not move. 1 for a step that moves as far as it turns; small for a flip.
double KFCurveUnrollQuality(const double a[3], const double b[3]);

// A temporary rotation node "R" (order XYZ) whose children "X", "Y", "Z" carry three loose curves
// without owning them; the curves are taken back when it goes.
class KFCurveRotationNodeView {
public:
    explicit KFCurveRotationNodeView(KFCurve** curves);
    ~KFCurveRotationNodeView();
    KFCurveRotationNodeView(const KFCurveRotationNodeView&) = delete;
    KFCurveRotationNodeView& operator=(const KFCurveRotationNodeView&) = delete;
    // Null when the nodes could not be made.
    KFCurveNode* Get() const { return mNode; }

private:
    KFCurveNode* mNode = nullptr;
};
