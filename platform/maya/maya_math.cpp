/*
 * Does the vector and matrix arithmetic and splits transformations into scale, rotation and
 * translation. Vectors are rows multiplied from the left, so the translation sits in row 3 and in
 * a product the left matrix applies first. MTransformationMatrix keeps its three parts separately,
 * changes them one at a time and joins them as scale, then rotation, then translation in asMatrix.
 * Angles are in radians.
 */
#include "platform/maya/maya_math.h"

#include <cmath>

namespace {

using Rotation = double[3][3];

// The product must not be the same array as either factor, since its cells are cleared while the
// factors are still being read.
void Multiply3(const Rotation left, const Rotation right, Rotation product) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            product[r][c] = 0.0;
            for (int k = 0; k < 3; ++k) product[r][c] += left[r][k] * right[k][c];
        }
}

// The rotation about one axis by an angle, for row vectors.
void AxisRotation(int axis, double angle, Rotation out) {
    const double c = std::cos(angle), s = std::sin(angle);
    // The two other axes in cyclic order, which keeps the turning direction alike for the three
    // axes. For axis 2 they are 0 and 1, so a quarter turn takes the row (1, 0, 0) to (0, 1, 0).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out[r][k] = r == k ? 1.0 : 0.0;
    out[a][a] = c;
    out[a][b] = s;
    out[b][a] = -s;
    out[b][b] = c;
}

// The axes of each rotation order, first applied first.
constexpr int kOrderAxes[7][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                  {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};

}  // namespace

MVector& MVector::operator*=(const MMatrix& m) {
    // Copied first because each result needs the three old components.
    const double in[3] = {x, y, z};
    double out[3];
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m(0, c) + in[1] * m(1, c) + in[2] * m(2, c);
    x = out[0];
    y = out[1];
    z = out[2];
    return *this;
}

MMatrix::MMatrix() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[r][c] = r == c ? 1.0 : 0.0;
}

MMatrix::MMatrix(const double values[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[r][c] = values[r][c];
}

MMatrix MMatrix::operator*(const MMatrix& right) const {
    MMatrix product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            product.matrix[r][c] = 0.0;
            for (int k = 0; k < 4; ++k) product.matrix[r][c] += matrix[r][k] * right.matrix[k][c];
        }
    return product;
}

// Compares exactly, with no tolerance, so matrices that differ by rounding are unequal, and one
// holding NaN does not equal itself.
bool MMatrix::operator==(const MMatrix& other) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (matrix[r][c] != other.matrix[r][c]) return false;
    return true;
}

MTransformationMatrix::MTransformationMatrix() = default;

MTransformationMatrix::MTransformationMatrix(const MMatrix& matrix)
    : translation_(matrix(3, 0), matrix(3, 1), matrix(3, 2)) {
    for (int r = 0; r < 3; ++r) {
        // The scale is the row's length, so it is not negative and a mirroring stays in the
        // rotation rows. The row (0, -2, 0) gives scale 2 and direction (0, -1, 0). A row of
        // length zero has no direction and takes the identity's row, which avoids dividing by
        // zero.
        scale_[r] = std::sqrt(matrix(r, 0) * matrix(r, 0) + matrix(r, 1) * matrix(r, 1) +
                              matrix(r, 2) * matrix(r, 2));
        for (int c = 0; c < 3; ++c)
            rotation_[r][c] = scale_[r] > 0.0 ? matrix(r, c) / scale_[r] : (r == c ? 1.0 : 0.0);
    }
}

MStatus MTransformationMatrix::setTranslation(const MVector& translation, MSpace::Space) {
    translation_ = translation;
    return MStatus::kSuccess;
}

MVector MTransformationMatrix::getTranslation(MSpace::Space, MStatus* status) const {
    if (status) *status = MStatus::kSuccess;
    return translation_;
}

MStatus MTransformationMatrix::setRotation(const double rotation[3], RotationOrder order) {
    // Keeps the index inside kOrderAxes, and a refused order leaves the rotation as it was.
    if (order < kXYZ || order > kZYX) return MStatus::kInvalidParameter;
    const int* axes = kOrderAxes[order];
    Rotation product, step, next;
    // Angles are looked up by axis, not by place in the order: for the axes {2, 1, 0} the first
    // matrix uses rotation[2]. Later steps multiply on the right, which for row vectors applies
    // them afterwards.
    AxisRotation(axes[0], rotation[axes[0]], product);
    for (int i = 1; i < 3; ++i) {
        AxisRotation(axes[i], rotation[axes[i]], step);
        Multiply3(product, step, next);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) product[r][c] = next[r][c];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation_[r][c] = product[r][c];
    return MStatus::kSuccess;
}

MStatus MTransformationMatrix::addScale(const double scale[3], MSpace::Space) {
    // Multiplies onto the present scale: 2 followed by 3 gives 6.
    for (int k = 0; k < 3; ++k) scale_[k] *= scale[k];
    return MStatus::kSuccess;
}

void MTransformationMatrix::getScale(double scale[3], MSpace::Space) const {
    for (int k = 0; k < 3; ++k) scale[k] = scale_[k];
}

MMatrix MTransformationMatrix::asMatrix() const {
    // Starts as the identity, and the loops leave column 3 alone, so it stays 0, 0, 0, 1.
    MMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = scale_[r] * rotation_[r][c];
    for (int c = 0; c < 3; ++c) m(3, c) = translation_[c];
    return m;
}

MMatrix MTransformationMatrix::asMatrixInverse() const {
    // (S R T)^-1 = T^-1 R^T S^-1.
    double inverseScale[3];
    // A zero scale has no inverse; 0 stands in for it and keeps infinities out of the result. The
    // transpose used below undoes the rotation only while its rows are orthonormal. With scale 2,
    // no rotation and translation (4, 0, 0), the diagonal is 0.5 and row 3 begins with -2, so x =
    // 1 goes to 6 and back to 1.
    for (int k = 0; k < 3; ++k) inverseScale[k] = scale_[k] != 0.0 ? 1.0 / scale_[k] : 0.0;
    MMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = rotation_[c][r] * inverseScale[c];
    for (int c = 0; c < 3; ++c)
        m(3, c) = -(translation_.x * m(0, c) + translation_.y * m(1, c) + translation_.z * m(2, c));
    return m;
}
