/*
 * Takes row-vector transforms apart into translation, rotation and signed scaling, puts them back
 * together, and multiplies, inverts and compares them. The setters for a single component read the
 * parts they need out of the matrix first and then rewrite the axis rows, so the reading has to
 * finish before the writing starts. Scaling and rotation are derived from the same signed row
 * lengths, which keeps the two consistent for mirrored matrices. Products are collected in locals
 * before the output is touched, because output and operand may be the same matrix. The angle and
 * quaternion formulas themselves are called through the class's static functions.
 */
#include "core/math/kviz_affine_matrix.h"

#include <cmath>
#include <cstring>

namespace {

double RowLength(const KVizAffineMatrix& m, int row) {
    return std::sqrt(m[row][0] * m[row][0] + m[row][1] * m[row][1] + m[row][2] * m[row][2]);
}

// Rows 0 to 2 of dst become rot's rows scaled by s.x, s.y and s.z.
void SetScaledRotation(KVizAffineMatrix& dst, const KVizAffineMatrix& rot, const KVizVec4& s) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) dst[r][c] = rot[r][c] * s[r];
    }
}

void SetTranslation(KVizAffineMatrix& m, const KVizVec4& t) {
    m[3][0] = t[0];
    m[3][1] = t[1];
    m[3][2] = t[2];
}

void CrossRows(KVizAffineMatrix& m, int out, int a, int b) {
    m[out][0] = m[a][1] * m[b][2] - m[a][2] * m[b][1];
    m[out][1] = m[a][2] * m[b][0] - m[a][0] * m[b][2];
    m[out][2] = m[a][0] * m[b][1] - m[a][1] * m[b][0];
}

// The rotation left when each axis row is divided by its signed length. A collapsed axis (length
// zero, underflowed or NaN) carries no direction: when it is the only one, it is rebuilt from the
// two others so that the rotation stays exact; otherwise it stays zero. Either way no division by
// zero takes place and the angles stay finite.
KVizAffineMatrix UnscaledRotation(const KVizAffineMatrix& m) {
    double len[3] = {RowLength(m, 0), RowLength(m, 1), RowLength(m, 2)};
    // A mirroring matrix gets three negative lengths, the same rule as in GetS. For the diagonal
    // (-2, 3, 4) they are -2, -3 and -4, and the rows become (1, 0, 0), (0, -1, 0), (0, 0, -1): a
    // half turn about X, which has Euler angles, where a reflection has none.
    if (m.Determinant3x3() < 0.0) {
        for (double& l : len) l = -l;
    }
    KVizAffineMatrix rot;
    int collapsed = -1;
    int collapsedCount = 0;
    for (int r = 0; r < 3; ++r) {
        // The lengths may have been negated above, hence fabs. The test is written in the negative
        // so that NaN, which fails every such comparison, also counts as collapsed.
        if (!(std::fabs(len[r]) > 0.0)) {
            collapsed = r;
            ++collapsedCount;
            for (int c = 0; c < 3; ++c) rot[r][c] = 0.0;
            continue;
        }
        for (int c = 0; c < 3; ++c) rot[r][c] = m[r][c] / len[r];
    }
    // Taking the two other rows in cyclic order keeps the axes right-handed: with row 1 collapsed
    // this is row 2 × row 0, that is Z × X = Y.
    if (collapsedCount == 1) CrossRows(rot, collapsed, (collapsed + 1) % 3, (collapsed + 2) % 3);
    return rot;
}

// 1/|row|², or 0 for an axis whose squared length is zero or too small to invert.
double InverseSquaredLength(const KVizAffineMatrix& m, int row) {
    const double len2 = m[row][0] * m[row][0] + m[row][1] * m[row][1] + m[row][2] * m[row][2];
    if (!(len2 > 0.0)) return 0.0;
    // The reciprocal of a subnormal such as 1e-310 overflows to infinity, so a positive length
    // alone does not guarantee a usable factor.
    const double g = 1.0 / len2;
    return std::isfinite(g) ? g : 0.0;
}

}  // namespace

KVizAffineMatrix::KVizAffineMatrix(AllElements, const double (&data)[4][4]) {
    std::memcpy(mData, data, sizeof(mData));
}

KVizVec4 KVizAffineMatrix::GetT() const {
    return KVizVec4(mData[3][0], mData[3][1], mData[3][2]);
}

double KVizAffineMatrix::Determinant3x3() const {
    const auto& R = mData;
    return R[1][0] * R[0][2] * R[2][1] - R[0][0] * R[1][2] * R[2][1] + R[0][1] * R[1][2] * R[2][0] -
           R[0][2] * R[1][1] * R[2][0] + R[0][0] * R[1][1] * R[2][2] - R[1][0] * R[0][1] * R[2][2];
}

KVizVec4 KVizAffineMatrix::GetS() const {
    KVizVec4 s(RowLength(*this, 0), RowLength(*this, 1), RowLength(*this, 2));
    if (Determinant3x3() < 0.0) s = -s;
    return s;
}

KVizVec4 KVizAffineMatrix::GetR() const {
    KVizVec4 euler;
    GetREulerOrder(0, euler, UnscaledRotation(*this));
    return euler;
}

void KVizAffineMatrix::SetTRS(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s) {
    SetIdentity();
    SetTRSKeepRest(t, r, s);
}

void KVizAffineMatrix::SetTRSKeepRest(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s) {
    KVizAffineMatrix rot;
    SetRFromEuler(rot, r[0], r[1], r[2]);
    SetScaledRotation(*this, rot, s);
    SetTranslation(*this, t);
}

// Although only the translation is new, the axis rows are rebuilt from angles and scaling too;
// that round trip is what removes shear. Both are read before SetScaledRotation overwrites the
// rows they come from.
void KVizAffineMatrix::SetT(const KVizVec4& t) {
    KVizAffineMatrix rot;
    const KVizVec4 r = GetR();
    SetRFromEuler(rot, r[0], r[1], r[2]);
    SetScaledRotation(*this, rot, GetS());
    SetTranslation(*this, t);
}

void KVizAffineMatrix::SetR(const KVizVec4& r) {
    KVizAffineMatrix rot;
    SetRFromEuler(rot, r[0], r[1], r[2]);
    SetScaledRotation(*this, rot, GetS());
}

void KVizAffineMatrix::SetQ(const KVizQuat& q) {
    KVizAffineMatrix rot;
    SetRFromQuat(rot, q);
    SetScaledRotation(*this, rot, GetS());
}

// The old rotation is recovered from the current rows, so it has to be still there. After a
// scaling of (0, 0, 0) the rows are zero, GetR answers zero angles, and a later SetS starts from
// no rotation.
void KVizAffineMatrix::SetS(const KVizVec4& s) {
    KVizAffineMatrix rot;
    const KVizVec4 r = GetR();
    SetRFromEuler(rot, r[0], r[1], r[2]);
    SetScaledRotation(*this, rot, s);
}

KVizVec4 KVizAffineMatrix::MultT(const KVizVec4& p) const {
    KVizVec4 out;
    for (int c = 0; c < 3; ++c) {
        out[c] = p[0] * mData[0][c] + p[1] * mData[1][c] + p[2] * mData[2][c] + mData[3][c];
    }
    return out;
}

KVizAffineMatrix KVizAffineMatrix::operator*(const KVizAffineMatrix& b) const {
    KVizAffineMatrix out;
    KVizAffineMatrixMultiply(out, *this, b);
    return out;
}

KVizAffineMatrix& KVizAffineMatrix::operator*=(const KVizAffineMatrix& b) {
    KVizAffineMatrixMultiply(*this, *this, b);
    return *this;
}

KVizAffineMatrix KVizAffineMatrix::Inverse() const {
    KVizAffineMatrix inv;
    for (int r = 0; r < 3; ++r) {
        // With orthogonal rows, column r of the inverse is row r divided by its squared length.
        // For a scaling of 2 along X and a translation of 6, g is 0.25, the element becomes 2 *
        // 0.25 = 0.5 and the translation -0.25 * 12 = -3, so the point 8 maps back to 1.
        const double g = InverseSquaredLength(*this, r);
        double tDotAxis = 0.0;
        for (int c = 0; c < 3; ++c) {
            inv.mData[c][r] = mData[r][c] * g;
            tDotAxis += mData[3][c] * mData[r][c];
        }
        inv.mData[3][r] = -g * tDotAxis;
    }
    return inv;
}

KVizAffineMatrix KVizAffineMatrix::Transpose() const {
    double t[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t[r][c] = mData[c][r];
    }
    return KVizAffineMatrix(AllElements{}, t);
}

void KVizAffineMatrix::TransposeInPlace() {
    for (int r = 0; r < 4; ++r) {
        // Starting right of the diagonal swaps each pair once; a full loop would swap it twice and
        // restore the matrix.
        for (int c = r + 1; c < 4; ++c) {
            const double v = mData[r][c];
            mData[r][c] = mData[c][r];
            mData[c][r] = v;
        }
    }
}

int KVizAffineMatrix::CompareWithTolerance(const KVizAffineMatrix& other, double tolerance) const {
    if (tolerance == 0.0) {
        // This is equality of bits, not of values: 0.0 and -0.0 differ here. The fourth column of
        // rows 0 to 2 takes part, unlike in the tolerant comparison below.
        return std::memcmp(&mData[0][0], &other.mData[0][0], 15 * sizeof(double));
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(mData[r][c] - other.mData[r][c]) > tolerance) return 1;
        }
    }
    return 0;
}

void KVizAffineMatrix::MultR(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                             const KVizAffineMatrix& b) {
    // Each sum needs elements of both operands that an earlier write to out would have changed, so
    // the result is finished here first.
    double res[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            res[r][c] = b[r][0] * a[0][c] + b[r][1] * a[1][c] + b[r][2] * a[2][c];
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = res[r][c];
    }
}

void KVizAffineMatrix::MultRTransposed(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                                       const KVizAffineMatrix& b) {
    double res[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            res[r][c] = b[r][0] * a[c][0] + b[r][1] * a[c][1] + b[r][2] * a[c][2];
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = res[r][c];
    }
}

void KVizAffineMatrixMultiply(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                              const KVizAffineMatrix& b) {
    double t[3];
    for (int c = 0; c < 3; ++c) {
        // The new translation needs the old rows of a, so it is computed before MultR, which may
        // overwrite them when out is a. If a scales by 2 and moves by 5, a b that moves by 3 gives
        // 3 * 2 + 5 = 11.
        t[c] = b[3][0] * a[0][c] + b[3][1] * a[1][c] + b[3][2] * a[2][c] + a[3][c];
    }
    KVizAffineMatrix::MultR(out, a, b);
    for (int c = 0; c < 3; ++c) out[3][c] = t[c];
}

void KVizMatrixMultiply4x4(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                           const KVizAffineMatrix& b) {
    double res[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            res[r][c] =
                b[r][0] * a[0][c] + b[r][1] * a[1][c] + b[r][2] * a[2][c] + b[r][3] * a[3][c];
        }
    }
    std::memcpy(out.mData, res, sizeof(res));
}

bool EulerOrderToMatrix(KVizAffineMatrix& out, const KVizVec4& euler, int code) {
    const bool ok = KVizAffineMatrix::SetREulerOrder(code, out, euler);
    out[3][0] = out[3][1] = out[3][2] = 0.0;
    return ok;
}

bool MatrixToEulerOrder(KVizVec4& euler, const KVizAffineMatrix& m, int code) {
    const KVizVec4 xyz = m.GetR();
    KVizAffineMatrix rot;
    // GetREulerOrder needs a rotation without scaling, so the matrix is first reduced to its XYZ
    // angles and a pure rotation is rebuilt from them.
    KVizAffineMatrix::SetRFromEuler(rot, xyz[0], xyz[1], xyz[2]);
    const bool ok = KVizAffineMatrix::GetREulerOrder(code, euler, rot);
    euler[3] = 0.0;
    return ok;
}
