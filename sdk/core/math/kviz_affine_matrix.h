#pragma once

// The transform type of the scene SDK. Matrices act on row vectors: a point p becomes p·M, rows 0
// to 2 are the X, Y and Z axes (scaled by the axis scaling) and row 3 is the translation. The
// product A*B applies B first, then A. The fourth column is (0, 0, 0, 1) for every matrix built
// here; most operations neither read nor write it.

#include "core/math/kviz_vector.h"

class KVizAffineMatrix {
public:
    KVizAffineMatrix() { SetIdentity(); }
    // Starts from the identity and takes the 3x3 part and the translation, so the copy's fourth
    // column is always (0, 0, 0, 1).
    KVizAffineMatrix(const KVizAffineMatrix& other) {
        SetIdentity();
        *this = other;
    }
    // Takes the 3x3 part and the translation; this matrix keeps its own fourth column.
    KVizAffineMatrix& operator=(const KVizAffineMatrix& other) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) mData[r][c] = other.mData[r][c];
        }
        return *this;
    }

    void SetIdentity() {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) mData[r][c] = r == c ? 1.0 : 0.0;
        }
    }

    // Element access, row by row.
    double* operator[](int row) { return mData[row]; }
    const double* operator[](int row) const { return mData[row]; }
    double Get(int row, int column) const { return mData[row][column]; }
    void Set(int row, int column, double value) { mData[row][column] = value; }
    KVizVec4 GetRow(int row) const {
        return KVizVec4(mData[row][0], mData[row][1], mData[row][2], mData[row][3]);
    }
    // All four elements of the row, the fourth column included.
    void SetRow(int row, const KVizVec4& v) {
        for (int c = 0; c < 4; ++c) mData[row][c] = v[c];
    }

    // Translation (x, y, z, 0).
    KVizVec4 GetT() const;
    // Signed scaling: the axis lengths, all negated when the 3x3 part mirrors.
    KVizVec4 GetS() const;
    // Euler angles XYZ in degrees, (x, y, z, 0), of a matrix that may carry scaling.
    KVizVec4 GetR() const;
    // Determinant of the 3x3 part.
    double Determinant3x3() const;

    // Identity, then rotation XYZ with rows scaled by s, then translation t.
    void SetTRS(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s);
    // As SetTRS without resetting to the identity first (the fourth column stays).
    void SetTRSKeepRest(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s);
    // Each replaces one component and rebuilds the others from the current decomposition; any
    // shear is lost.
    void SetT(const KVizVec4& t);
    void SetR(const KVizVec4& r);
    void SetQ(const KVizQuat& q);
    void SetS(const KVizVec4& s);

    // (x, y, z)·R + t with w = 0; the point's w is ignored.
    KVizVec4 MultT(const KVizVec4& point) const;
    // this*B: transforms by B first, then by this.
    KVizAffineMatrix operator*(const KVizAffineMatrix& b) const;
    KVizAffineMatrix& operator*=(const KVizAffineMatrix& b);
    // Inverse for matrices whose axis rows are mutually orthogonal. A collapsed axis (zero or
    // underflowing length) maps to zero instead of infinity.
    KVizAffineMatrix Inverse() const;
    // Transpose of all 16 elements.
    KVizAffineMatrix Transpose() const;
    void TransposeInPlace();

    // Tolerance 0: byte-wise comparison of the first 15 elements, answering like memcmp.
    // Otherwise 1 when one of the 3x3 or translation elements differs by more than the
    // tolerance, else 0.
    int CompareWithTolerance(const KVizAffineMatrix& other, double tolerance) const;
    // Within 1e-6 on the 3x3 part and the translation; the fourth column is not compared.
    bool operator==(const KVizAffineMatrix& other) const {
        return CompareWithTolerance(other, 1e-6) == 0;
    }
    bool operator!=(const KVizAffineMatrix& other) const { return !(*this == other); }

    // Rotation constructions and extractions. They read and write only the 3x3 part. Order codes
    // are those of kviz_rotation.h; a code outside 0..12 gives the identity rotation (or zero
    // angles) and false.
    static void SetRFromEuler(KVizAffineMatrix& m, double x, double y, double z);
    // Codes 1 to 11 (0 falls back to SetRFromEuler); a, b, c are the angles of the code's
    // first, second and third axis.
    static bool SetREulerAxes(KVizAffineMatrix& m, double a, double b, double c, int code);
    static bool SetREulerOrder(int code, KVizAffineMatrix& m, const KVizVec4& euler);
    // Writes x, y, z of euler; its w is left alone. Expects a rotation without scaling.
    static bool GetREulerOrder(int code, KVizVec4& euler, const KVizAffineMatrix& m);
    static void SetRFromQuat(KVizAffineMatrix& m, const KVizQuat& q);

    // out = B·A over the 3x3 parts; out may be A or B.
    static void MultR(KVizAffineMatrix& out, const KVizAffineMatrix& a, const KVizAffineMatrix& b);
    // out = B·Aᵀ over the 3x3 parts; out may be A or B.
    static void MultRTransposed(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                                const KVizAffineMatrix& b);

    double mData[4][4];

private:
    struct AllElements {};
    // All sixteen elements taken as they are; returned as a prvalue so that no copy (which would
    // reset the fourth column) comes between the result and the caller.
    KVizAffineMatrix(AllElements, const double (&data)[4][4]);
};

// out = B·A on the 3x3 parts, translation tB·A + tA: transforming by out is transforming by B,
// then by A. out may be A or B; its fourth column is left alone.
void KVizAffineMatrixMultiply(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                              const KVizAffineMatrix& b);
// out = B·A over all 16 elements; out may be A or B.
void KVizMatrixMultiply4x4(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                           const KVizAffineMatrix& b);

// out's 3x3 part becomes the rotation of the Euler angles in the given order code and its
// translation (0, 0, 0); the fourth column is left alone. False for an unknown code (identity).
bool EulerOrderToMatrix(KVizAffineMatrix& out, const KVizVec4& euler, int code);
// The rotation of a possibly scaled matrix expressed in the given order code; w of the result
// is 0. False for an unknown code (zero angles).
bool MatrixToEulerOrder(KVizVec4& euler, const KVizAffineMatrix& m, int code);

// Value of matrix-typed properties: four rows of four doubles, all zero by default.
struct KgeMatrix {
    KVizVec4 mData[4];

    KVizVec4& operator[](int row) { return mData[row]; }
    const KVizVec4& operator[](int row) const { return mData[row]; }
};
