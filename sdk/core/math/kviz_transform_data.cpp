/*
 * Clamps vectors to per-axis limits, converts Euler angles to a matrix and back around optional
 * pre- and post-rotations, and combines a parent's scaling with a node's own. The matrix work is
 * done on local Mat3 copies and stored last, which is what lets a result share storage with an
 * input. Vectors are rows, so the left factor of a product applies first.
 */
#include "core/math/kviz_transform_data.h"

#include <cmath>

namespace {

// Has no initialiser: a plain Mat3 holds indeterminate values until all nine elements are written.
struct Mat3 {
    double m[3][3];
};

Mat3 Part3x3(const KVizAffineMatrix& a) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = a[i][j];
    }
    return r;
}

// Touches nine elements only; the translation row and fourth column of out stay as they were.
void Store3x3(KVizAffineMatrix& out, const Mat3& a) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = a.m[i][j];
    }
}

// a·b, row r of the result being Σ a[r][t]·b[t][·].
Mat3 Mul(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

Mat3 Transposed(const Mat3& a) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    }
    return r;
}

// 1/v, or 0 when the parent's axis has collapsed: a zero scale has no inverse, and inheriting
// infinity would turn every descendant's matrix into NaN.
double SafeReciprocal(double v) {
    if (v == 0.0) return 0.0;
    // A denormal v overflows here: 1/5e-324 is infinity, which the next line turns into 0, as it
    // does a NaN.
    const double r = 1.0 / v;
    return std::isfinite(r) ? r : 0.0;
}

// Shifting the X bit by the axis selects the flag, so 0x02 << 2 is eMIN_Z. The maximum tests the
// already raised value: 4 with minimum 5 and maximum 3 becomes 5, then 3.
double ClampAxis(const KVizLimitBlock& block, int axis, double v) {
    if ((block.mFlags & (KVizLimitBlock::eMIN_X << axis)) && v < block.mMin[axis]) {
        v = block.mMin[axis];
    }
    if ((block.mFlags & (KVizLimitBlock::eMAX_X << axis)) && v > block.mMax[axis]) {
        v = block.mMax[axis];
    }
    return v;
}

}  // namespace

void KVizLimitBlock::Apply(const KVizLimitBlock& block, KVizVec4& out, const KVizVec4& in) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    if ((block.mFlags & eAXIS_MASK) == 0) return;
    out[0] = ClampAxis(block, 0, x);
    out[1] = ClampAxis(block, 1, y);
    out[2] = ClampAxis(block, 2, z);
}

bool KVizRotationSpace::RotationToMatrix(KVizAffineMatrix& m, const KVizVec4& euler) const {
    const bool ok = KVizAffineMatrix::SetREulerOrder(mRotationOrder, m, euler);
    if (!(mFlags & (ePRE_ROTATION | ePOST_ROTATION))) return ok;
    Mat3 r = Part3x3(m);
    if (mFlags & ePRE_ROTATION) r = Mul(r, Part3x3(mPreRotation));
    if (mFlags & ePOST_ROTATION) r = Mul(Transposed(Part3x3(mPostRotation)), r);
    Store3x3(m, r);
    return ok;
}

bool KVizRotationSpace::MatrixToRotation(KVizVec4& euler, const KVizAffineMatrix& m) const {
    if (!(mFlags & (ePRE_ROTATION | ePOST_ROTATION))) {
        return KVizAffineMatrix::GetREulerOrder(mRotationOrder, euler, m);
    }
    Mat3 r = Part3x3(m);
    // RotationToMatrix built Postᵀ·E·Pre, so multiplying by Preᵀ on the right and Post on the left
    // leaves E.
    if (mFlags & ePRE_ROTATION) r = Mul(r, Transposed(Part3x3(mPreRotation)));
    if (mFlags & ePOST_ROTATION) r = Mul(Part3x3(mPostRotation), r);
    KVizAffineMatrix copy;
    Store3x3(copy, r);
    return KVizAffineMatrix::GetREulerOrder(mRotationOrder, euler, copy);
}

void KVizTransformData::ComposeInheritedScaling(KVizAffineMatrix& result,
                                                const KVizAffineMatrix& parentScaling,
                                                const KVizAffineMatrix& localScaling,
                                                const KVizAffineMatrix& localRotation,
                                                const KVizVec4& parentLocalScaling) const {
    switch (mInheritType) {
        case 0: {
            // The braces zero the off-diagonal elements, which the loop never writes.
            Mat3 r{};
            for (int i = 0; i < 3; ++i) r.m[i][i] = parentScaling[i][i] * localScaling[i][i];
            Store3x3(result, r);
            return;
        }
        case 1:
        case 2: {
            Mat3 p = Part3x3(parentScaling);
            if (mInheritType == 2) {
                for (int i = 0; i < 3; ++i) {
                    const double d = SafeReciprocal(parentLocalScaling[i]);
                    // Scaling row i forms D·P; a collapsed parent axis clears its row.
                    for (int j = 0; j < 3; ++j) p.m[i][j] *= d;
                }
            }
            const Mat3 q = Part3x3(localRotation);
            // Q·P·Qᵀ re-expresses P in the node's axes: with S the identity and Q a quarter turn
            // about Z, P = diag(2,1,1) gives diag(1,2,1).
            Store3x3(result, Mul(Mul(Mul(Part3x3(localScaling), q), p), Transposed(q)));
            return;
        }
        default:
            return;
    }
}
