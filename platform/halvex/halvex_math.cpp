#include "platform/halvex/halvex_math.h"

#include <algorithm>
#include <cmath>

namespace Halvex {
namespace MATH {

namespace {

double Dot(const CVector3& a, const CVector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

CVector3 Cross(const CVector3& a, const CVector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

CVector3 Scaled(const CVector3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

CVector3 Minus(const CVector3& a, const CVector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

bool Usable(double length) { return std::isfinite(length) && length > 1e-150; }

CVector3 Row(const CMatrix4& m, int r) { return {m.GetValue(r, 0), m.GetValue(r, 1), m.GetValue(r, 2)}; }

// Completes a frame of which only the marked rows are usable unit vectors, orthogonal to each other.
void CompleteFrame(CVector3 frame[3], const bool usable[3]) {
    const int count = usable[0] + usable[1] + usable[2];
    if (count == 0) {
        frame[0] = {1, 0, 0}, frame[1] = {0, 1, 0}, frame[2] = {0, 0, 1};
        return;
    }
    if (count == 1) {
        const int i = usable[0] ? 0 : usable[1] ? 1 : 2;
        // The world axis least along the known one starts the next row.
        int least = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(frame[i][k]) < std::fabs(frame[i][least])) least = k;
        CVector3 e;
        e[least] = 1.0;
        CVector3 next = Minus(e, Scaled(frame[i], Dot(e, frame[i])));
        frame[(i + 1) % 3] = Scaled(next, 1.0 / std::sqrt(Dot(next, next)));
        frame[(i + 2) % 3] = Cross(frame[i], frame[(i + 1) % 3]);
        return;
    }
    for (int k = 0; k < 3; ++k)
        if (!usable[k]) frame[k] = Cross(frame[(k + 1) % 3], frame[(k + 2) % 3]);
}

CMatrix4 Diagonal(double x, double y, double z) {
    CMatrix4 m;
    m.SetValue(0, 0, x), m.SetValue(1, 1, y), m.SetValue(2, 2, z);
    return m;
}

}  // namespace

CVector3& CVector3::Set(double x, double y, double z) {
    v_[0] = x, v_[1] = y, v_[2] = z;
    return *this;
}

CVector3& CVector3::ClampInPlace(double min, double max) {
    for (double& c : v_) c = c < min ? min : c > max ? max : c;
    return *this;
}

bool CVector3::operator==(const CVector3& other) const {
    return v_[0] == other.v_[0] && v_[1] == other.v_[1] && v_[2] == other.v_[2];
}

CMatrix4::CMatrix4() : m_{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

CMatrix4 CMatrix4::operator*(const CMatrix4& other) const {
    CMatrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += m_[r][k] * other.m_[k][c];
            out.m_[r][c] = sum;
        }
    return out;
}

CTransformation& CTransformation::SetMatrix4(const CMatrix4& matrix) {
    CVector3 axes[3] = {Row(matrix, 0), Row(matrix, 1), Row(matrix, 2)};
    const bool leftHanded = Dot(axes[0], Cross(axes[1], axes[2])) < 0.0;
    bool usable[3];
    for (int i = 0; i < 3; ++i) {
        double length = std::sqrt(Dot(axes[i], axes[i]));
        if (i == 0 && leftHanded) length = -length;
        usable[i] = Usable(std::fabs(length));
        scaling_[i] = usable[i] ? length : 0.0;
        if (!usable[i]) continue;
        // Gram-Schmidt against the rows already taken.
        CVector3 unit = Scaled(axes[i], 1.0 / length);
        for (int k = 0; k < i; ++k)
            if (usable[k]) unit = Minus(unit, Scaled(rotation_[k], Dot(unit, rotation_[k])));
        const double norm = std::sqrt(Dot(unit, unit));
        usable[i] = Usable(norm);
        if (usable[i]) rotation_[i] = Scaled(unit, 1.0 / norm);
    }
    CompleteFrame(rotation_, usable);
    translation_ = Row(matrix, 3);
    return *this;
}

CMatrix4 CTransformation::GetMatrix4() const {
    CMatrix4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.SetValue(r, c, rotation_[r][c] * scaling_[r]);
    for (int c = 0; c < 3; ++c) m.SetValue(3, c, translation_[c]);
    return m;
}

CTransformation& CTransformation::SetScaling(const CVector3& scaling) {
    scaling_ = scaling;
    return *this;
}

CTransformation& CTransformation::SetTranslation(const CVector3& translation) {
    translation_ = translation;
    return *this;
}

CTransformation& CTransformation::SetRotationFromXYZAngles(const CVector3& degrees) {
    const double pi = 3.14159265358979323846;
    CMatrix4 rotation;
    for (int axis = 0; axis < 3; ++axis) {
        const double a = degrees[axis] * pi / 180.0, c = std::cos(a), s = std::sin(a);
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        CMatrix4 about;
        about.SetValue(u, u, c), about.SetValue(u, v, s), about.SetValue(v, u, -s), about.SetValue(v, v, c);
        rotation = rotation * about;
    }
    for (int r = 0; r < 3; ++r) rotation_[r] = Row(rotation, r);
    return *this;
}

CTransformation MapWorldPoseToObjectSpace(const CTransformation& objectPose, const CTransformation& pose) {
    // The inverse of S·R·T is T⁻¹·Rᵀ·S⁺, where S⁺ inverts the scalings that are not 0.
    CMatrix4 untranslate, unrotate;
    const CVector3 t = objectPose.GetTranslation();
    for (int c = 0; c < 3; ++c) untranslate.SetValue(3, c, -t[c]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) unrotate.SetValue(r, c, objectPose.GetAxis(c)[r]);
    const CVector3 s = objectPose.GetScaling();
    auto inverse = [](double v) { return v == 0.0 ? 0.0 : 1.0 / v; };
    const CMatrix4 unscale = Diagonal(inverse(s[0]), inverse(s[1]), inverse(s[2]));
    CTransformation out;
    out.SetMatrix4(pose.GetMatrix4() * (untranslate * unrotate * unscale));
    return out;
}

CTransformation MapObjectPoseToWorldSpace(const CTransformation& objectPose, const CTransformation& pose) {
    CTransformation out;
    out.SetMatrix4(pose.GetMatrix4() * objectPose.GetMatrix4());
    return out;
}

}  // namespace MATH
}  // namespace Halvex
