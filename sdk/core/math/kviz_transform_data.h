#pragma once

// The records a node's transform evaluation works on: the limit blocks, the rotation space (pre-
// and post-rotation around the Euler rotation in a given order) and the transform data that
// gathers them with the offsets, pivots and inherit type.

#include <cstdint>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"

// One limit block (translation, rotation or scaling) with its per-axis switches.
struct KVizLimitBlock {
    enum EFlag {
        eACTIVE = 0x01,  // the block's limits are active as a whole
        eMIN_X = 0x02,
        eMIN_Y = 0x04,
        eMIN_Z = 0x08,
        eMAX_X = 0x10,
        eMAX_Y = 0x20,
        eMAX_Z = 0x40,
        eAXIS_MASK = 0x7e
    };

    KVizLimitBlock() = default;
    KVizLimitBlock(const KVizVec4& minimum, const KVizVec4& maximum, const KVizVec4& defaultValue)
        : mMin(minimum), mMax(maximum), mDefault(defaultValue) {}

    // out = in on x, y, z, then per axis raised to an active minimum and lowered to an active
    // maximum (a maximum below the minimum wins). The block's active bit is not consulted; NaN
    // passes unchanged; w of out is left alone. out may be in.
    static void Apply(const KVizLimitBlock& block, KVizVec4& out, const KVizVec4& in);

    int32_t mFlags = 0;
    KVizVec4 mMin{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mMax{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mDefault{0.0, 0.0, 0.0, 1.0};
};

// A node's rotation evaluation: the Euler rotation in mRotationOrder, preceded by the inverse of
// the post-rotation and followed by the pre-rotation when their flags are set.
struct KVizRotationSpace {
    enum EFlag { ePRE_ROTATION = 0x01, ePOST_ROTATION = 0x02 };

    // Writes the 3x3 part of m; false (identity rotation) for an unknown order code.
    bool RotationToMatrix(KVizAffineMatrix& m, const KVizVec4& euler) const;
    // Inverse of RotationToMatrix for orthonormal pre- and post-rotations; false (zero angles)
    // for an unknown order code. Writes x, y, z of euler.
    bool MatrixToRotation(KVizVec4& euler, const KVizAffineMatrix& m) const;

    int32_t mFlags = 0;
    KVizAffineMatrix mPreRotation;
    KVizAffineMatrix mPostRotation;
    int32_t mRotationOrder = 0;
    KVizLimitBlock mRotationLimits;
};

// A node's transform evaluation data.
struct KVizTransformData {
    // Bits of mFlags: which offset or pivot copy is non-zero.
    enum EFlag {
        eROTATION_OFFSET = 0x01,
        eROTATION_PIVOT = 0x02,
        eSCALING_OFFSET = 0x04,
        eSCALING_PIVOT = 0x08
    };

    // result = the global scaling of a node from its parent's global scaling P, its own scaling S
    // and rotation Q (3x3 parts) and the parent's local scaling v, by mInheritType:
    // 0 the diagonal of P times the diagonal of S; 1 S·Q·P·Qᵀ; 2 S·Q·(D·P)·Qᵀ with
    // D = diag(1/v); any other type leaves result unchanged. result may be any of the inputs.
    void ComposeInheritedScaling(KVizAffineMatrix& result, const KVizAffineMatrix& parentScaling,
                                 const KVizAffineMatrix& localScaling,
                                 const KVizAffineMatrix& localRotation,
                                 const KVizVec4& parentLocalScaling) const;

    int32_t mFlags = 0;
    int32_t mInheritType = 0;
    KVizVec4 mRotationOffset{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mRotationPivot{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mScalingOffset{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mScalingPivot{0.0, 0.0, 0.0, 1.0};
    bool mLimitOnly = false;
    KVizRotationSpace mRotationSpace;
    KVizLimitBlock mTranslationLimits;
    KVizLimitBlock mScalingLimits{KVizVec4(1.0, 1.0, 1.0, 1.0), KVizVec4(1.0, 1.0, 1.0, 1.0),
                                  KVizVec4(0.0, 0.0, 0.0, 1.0)};
};
