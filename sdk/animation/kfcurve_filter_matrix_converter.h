#pragma once
// KFCurveFilterMatrixConverter: re-expresses the translation, rotation and scaling curves of a
// transform channel so that plain transforms give the motion the curves gave through a chain of
// fixed matrices (pivots, offsets, pre- and post-rotations). The T, R and S channels are sampled
// at a fixed period, each sample goes through the chain and is decomposed into plain values, and
// the samples become the new keys; the rotation can then be unrolled and resampled and constant
// keys reduced.
#include "animation/kfcurve_filter.h"
#include "core/math/kviz_affine_matrix.h"

class KFCurveFilterMatrixConverter : public KFCurveFilter {
public:
    static constexpr int kSlotCount = 13;

    KFCurveFilterMatrixConverter();

    // Refused: the converter works on a transform node only (code 2).
    bool Apply(KFCurve& curve) override;
    bool Apply(KFCurve** curves, int count) override;
    // The transform pass on a node with T, R and S channels (the recursion flag is not used).
    bool Apply(KFCurveNode& node, bool recursive) override;
    void Reset() override;

    // Copies the axis and translation rows into the slot (0 to 12); answers whether the matrix is
    // the identity within 1e-6. A slot outside the chain is ignored (false).
    bool SetSourceMatrix(int slot, const KVizAffineMatrix& matrix);
    const KVizAffineMatrix& GetSourceMatrix(int slot) const;
    bool IsSourceIdentity(int slot) const;

    void SetResamplingPeriod(KTime period) { mPeriod = period; }
    KTime GetResamplingPeriod() const { return mPeriod; }
    void SetGenerateLastKeyAtStopTime(bool on) { mGenerateLastKey = on; }
    void SetApplyUnroll(bool on) { mApplyUnroll = on; }
    void SetApplyConstantKeyReducer(bool on) { mApplyConstantKeyReducer = on; }
    // Whether the converted translation replaces the T curves.
    void SetExtraOption(bool writeTranslation) { mWriteTranslation = writeTranslation; }
    bool GetExtraOption() const { return mWriteTranslation; }
    void SetSourceRotationOrder(int order) { mSourceOrder = order; }
    void SetDestinationRotationOrder(int order) { mDestinationOrder = order; }
    void SetForceApply(bool on) { mForce = on; }

    // One sample through the chain and the decomposition: translation, rotation (degrees, source
    // order) and scaling in, the plain values (rotation in the destination order) out. May set
    // the write-translation flag, as a pass does.
    void ConvertTransform(const double t[3], const double r[3], const double s[3], double outT[3],
                          double outR[3], double outS[3]);
    // The chain's matrix for these values.
    KVizAffineMatrix ComposeChain(const double t[3], const double r[3], const double s[3]);

protected:
    const char* GetClassRecordName() const override { return "KFCurveFilterMatrixConverter"; }

private:
    struct Chain {
        KVizAffineMatrix mMatrix[kSlotCount];
        bool mIdentity[kSlotCount];
        bool mAllIdentity = true;
        Chain();
        void MarkIdentity();
    };

    bool NothingToConvert() const;
    bool Convert(KFCurveNode& node);
    bool SampleSpan(KFCurveNode& node, KFCurve* const* created, KTime start, KTime stop);
    KVizAffineMatrix Compensation(const KVizAffineMatrix& rotation) const;

    Chain mSource;
    Chain mDestination;
    KTime mPeriod;
    bool mKeysOnFrame = true;
    bool mGenerateLastKey = true;
    bool mApplyUnroll = true;
    bool mApplyConstantKeyReducer = true;
    bool mWriteTranslation = true;
    int mSourceOrder = 0;
    int mDestinationOrder = 0;
    bool mForce = false;
};

// Splits a matrix into its translation row, the lengths of its axis rows (the scaling, never
// negative) and its axis rows divided by those lengths (the rotation). A collapsed axis keeps a
// zero scaling and a zero rotation row rather than dividing by zero.
void DecomposeAffineMatrix(KVizVec4& translation, KVizAffineMatrix& rotation, KVizVec4& scaling,
                           const KVizAffineMatrix& matrix);
