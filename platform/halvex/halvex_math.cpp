/*
 * Provides the vector, 4x4 matrix and transformation arithmetic behind object poses. Points are
 * row vectors: the translation sits in row 3, and in a * b the matrix a applies first. A
 * transformation keeps scaling, rotation and translation apart; GetMatrix4 joins them in that
 * order and SetMatrix4 splits a matrix again. The two pose mappings go through matrices and back
 * in this way. Angles are in radians.
 */
#include "platform/halvex/halvex_math.h"

#include <algorithm>
#include <cmath>

namespace Halvex::MATH {

double CVector3::GetLength() const { return std::sqrt(v_[0] * v_[0] + v_[1] * v_[1] + v_[2] * v_[2]); }

// The maximum is applied last, so it wins if the minimum is the larger of the two.
CVector3& CVector3::ClampInPlace(double minimum, double maximum) {
    for (double& c : v_) c = std::min(std::max(c, minimum), maximum);
    return *this;
}

CMatrix4::CMatrix4() { SetIdentity(); }
CMatrix4::CMatrix4(const double values[16]) { Set(values); }

void CMatrix4::Get(double out[16]) const { std::copy(m_.begin(), m_.end(), out); }
void CMatrix4::Set(const double values[16]) { std::copy(values, values + 16, m_.begin()); }

void CMatrix4::SetIdentity() {
    m_.fill(0.0);
    m_[0] = m_[5] = m_[10] = m_[15] = 1.0;
}

// The product is built in a separate matrix, so either operand may also be the target, as in
// MulInPlace.
CMatrix4 CMatrix4::operator*(const CMatrix4& other) const {
    CMatrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += GetValue(r, k) * other.GetValue(k, c);
            out.SetValue(r, c, sum);
        }
    return out;
}

CMatrix4& CMatrix4::MulInPlace(const CMatrix4& other) { return *this = *this * other; }

// Returns false when a column has no usable pivot, as with an axis scaled to 0. The work is done
// on a copy, so the matrix is then unchanged.
bool CMatrix4::InvertInPlace() {
    // Gauss-Jordan with partial pivoting on [M | I].
    std::array<double, 32> a{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[static_cast<std::size_t>(r * 8 + c)] = GetValue(r, c);
        a[static_cast<std::size_t>(r * 8 + 4 + r)] = 1.0;
    }
    auto at = [&a](int r, int c) -> double& { return a[static_cast<std::size_t>(r * 8 + c)]; };
    for (int col = 0; col < 4; ++col) {
        // Taking the largest remaining entry of the column avoids dividing by a 0 on the diagonal,
        // which an invertible matrix may well have, and keeps rounding errors small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(at(r, col)) > std::fabs(at(pivot, col))) pivot = r;
        if (std::fabs(at(pivot, col)) < 1e-300) return false;
        for (int c = 0; c < 8; ++c) std::swap(at(col, c), at(pivot, c));
        const double scale = 1.0 / at(col, col);
        for (int c = 0; c < 8; ++c) at(col, c) *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Copied first, because the loop below turns at(r, col) into 0 while later columns
            // still need the old value.
            const double factor = at(r, col);
            for (int c = 0; c < 8; ++c) at(r, c) -= factor * at(col, c);
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) SetValue(r, c, at(r, c + 4));
    return true;
}

bool CMatrix4::Equals(const CMatrix4& other, double epsilon) const {
    for (std::size_t i = 0; i < 16; ++i)
        if (std::fabs(m_[i] - other.m_[i]) > epsilon) return false;
    return true;
}

namespace {

CMatrix4 AxisRotation(int axis, double angle) {
    CMatrix4 m;
    const double c = std::cos(angle), s = std::sin(angle);
    // The other two axes follow cyclically: for axis 2 they are 0 and 1, so a quarter turn takes
    // (1, 0, 0) to (0, 1, 0).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    // Row-vector form: the a axis turns towards the b axis.
    m.SetValue(a, a, c);
    m.SetValue(a, b, s);
    m.SetValue(b, a, -s);
    m.SetValue(b, b, c);
    return m;
}

// The axes of each rotation order, in the order they apply.
constexpr int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

}  // namespace

CMatrix4 RotationFromAngles(double x, double y, double z, int order) {
    const double angles[3] = {x, y, z};
    // An order outside 0 to 5 is treated as XYZ.
    const int* axes = kOrderAxes[order >= 0 && order < 6 ? order : 0];
    CMatrix4 m;
    // The angle is picked by axis, not by position: order 4 turns by z first, then x, then y.
    for (int i = 0; i < 3; ++i) m.MulInPlace(AxisRotation(axes[i], angles[axes[i]]));
    return m;
}

void CTransformation::SetRotationFromAngles(double x, double y, double z, int order) {
    rotation_ = RotationFromAngles(x, y, z, order);
}

void CTransformation::GetRotationXYZAngles(double& x, double& y, double& z) const {
    // R = Rx Ry Rz in row-vector form gives R[0][2] = -sin(y).
    const double sy = -rotation_.GetValue(0, 2);
    // Both arguments of each atan2 below carry the factor cos(y), so within about 0.03 degrees of
    // a quarter turn they are too small to give an angle.
    if (std::fabs(sy) < 0.9999999) {
        y = std::asin(std::max(-1.0, std::min(1.0, sy)));
        x = std::atan2(rotation_.GetValue(1, 2), rotation_.GetValue(2, 2));
        z = std::atan2(rotation_.GetValue(0, 1), rotation_.GetValue(0, 0));
    } else {
        // Gimbal lock: the X and Z rotations share one axis; all of it goes to X.
        y = sy > 0 ? M_PI / 2 : -M_PI / 2;
        z = 0.0;
        // With y at 90 degrees only x - z can be recovered, so x 30 and z 10 come back as x 20 and
        // z 0. At -90 degrees it is x + z, here 40.
        x = std::atan2(sy > 0 ? rotation_.GetValue(1, 0) : -rotation_.GetValue(1, 0), rotation_.GetValue(1, 1));
    }
}

CMatrix4 CTransformation::GetMatrix4() const {
    CMatrix4 m = rotation_;
    const double scale[3] = {scaling_.GetX(), scaling_.GetY(), scaling_.GetZ()};
    // Scaling applies before rotation, so each factor multiplies a whole row, not a column.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.SetValue(r, c, m.GetValue(r, c) * scale[r]);
    m.SetValue(3, 0, translation_.GetX());
    m.SetValue(3, 1, translation_.GetY());
    m.SetValue(3, 2, translation_.GetZ());
    return m;
}

void CTransformation::SetMatrix4(const CMatrix4& matrix) {
    translation_.Set(matrix.GetValue(3, 0), matrix.GetValue(3, 1), matrix.GetValue(3, 2));
    double scale[3];
    for (int r = 0; r < 3; ++r)
        scale[r] = CVector3(matrix.GetValue(r, 0), matrix.GetValue(r, 1), matrix.GetValue(r, 2)).GetLength();
    const double det = matrix.GetValue(0, 0) * (matrix.GetValue(1, 1) * matrix.GetValue(2, 2) - matrix.GetValue(1, 2) * matrix.GetValue(2, 1)) -
                       matrix.GetValue(0, 1) * (matrix.GetValue(1, 0) * matrix.GetValue(2, 2) - matrix.GetValue(1, 2) * matrix.GetValue(2, 0)) +
                       matrix.GetValue(0, 2) * (matrix.GetValue(1, 0) * matrix.GetValue(2, 1) - matrix.GetValue(1, 1) * matrix.GetValue(2, 0));
    // Row lengths lose the sign, and a negative determinant means mirroring, which no rotation can
    // hold. It is put on X: scaling (1, -1, 1) comes back as (-1, 1, 1) with a half turn about Z.
    if (det < 0) scale[0] = -scale[0];
    scaling_.Set(scale[0], scale[1], scale[2]);
    rotation_.SetIdentity();
    // A row scaled to 0 has no direction left, so it takes the identity row instead of a division
    // by 0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation_.SetValue(r, c, scale[r] != 0.0 ? matrix.GetValue(r, c) / scale[r] : (r == c ? 1.0 : 0.0));
}

CTransformation MapWorldPoseToObjectSpace(const CTransformation& objectPose, const CTransformation& worldPose) {
    // The inverse of S x R x T is T^-1 x R^T x S+, where S+ inverts the scalings that are not 0: an
    // axis the object pose scales to 0 maps to 0.
    CMatrix4 untranslate, unrotate, unscale;
    const CVector3 t = objectPose.GetTranslation(), s = objectPose.GetScaling();
    for (int c = 0; c < 3; ++c) untranslate.SetValue(3, c, -t[c]);
    CTransformation rotation = objectPose;
    rotation.SetScalingFromValues(1.0, 1.0, 1.0);
    rotation.SetTranslationFromValues(0.0, 0.0, 0.0);
    const CMatrix4 r = rotation.GetMatrix4();
    // The transpose of a pure rotation is its inverse; this is why scaling and translation were
    // reset above.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) unrotate.SetValue(row, c, r.GetValue(c, row));
    for (int k = 0; k < 3; ++k) unscale.SetValue(k, k, s[k] == 0.0 ? 0.0 : 1.0 / s[k]);
    CTransformation out;
    // With the object at x 10 and scaled by 2, a world x of 16 becomes (16 - 10) / 2 = 3.
    out.SetMatrix4(worldPose.GetMatrix4() * (untranslate * unrotate * unscale));
    return out;
}

// Undoes MapWorldPoseToObjectSpace as long as no scaling of the object pose is 0: x 3 goes back to
// 3 * 2 + 10 = 16. An axis scaled to 0 cannot be restored.
CTransformation MapObjectPoseToWorldSpace(const CTransformation& objectPose, const CTransformation& localPose) {
    CTransformation out;
    out.SetMatrix4(localPose.GetMatrix4() * objectPose.GetMatrix4());
    return out;
}

}  // namespace Halvex::MATH
