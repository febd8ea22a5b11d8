#pragma once
// Hand-written rotation arithmetic of the curve-node floors: 3 x 3 matrices acting on row vectors
// as the SDK's do (a point times the matrix; a·b turns by a first, then by b), Euler XYZ angles in
// degrees, and quaternions (x, y, z, w). Plain arrays and loops, nothing from the SDK.
#include <cmath>

namespace rotation_floor {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

struct Mat3 {
    double m[3][3];
};

// Turns about X first, then Y, then Z.
inline Mat3 FromEuler(double x, double y, double z) {
    const double cx = std::cos(x * kDegToRad), sx = std::sin(x * kDegToRad);
    const double cy = std::cos(y * kDegToRad), sy = std::sin(y * kDegToRad);
    const double cz = std::cos(z * kDegToRad), sz = std::sin(z * kDegToRad);
    return {{{cz * cy, sz * cy, -sy},
             {sy * sx * cz - sz * cx, sy * sx * sz + cz * cx, cy * sx},
             {sy * cx * cz + sz * sx, sy * cx * sz - cz * sx, cy * cx}}};
}

// The XYZ angles of a rotation; at a gimbal lock the whole turn goes to X.
inline void ToEuler(const Mat3& r, double* out) {
    const auto& m = r.m;
    if (m[0][2] >= 0.999999) {
        out[0] = std::atan2(-m[2][1], -m[2][0]) * kRadToDeg;
        out[1] = -90.0;
        out[2] = 0.0;
    } else if (m[0][2] <= -0.999999) {
        out[0] = std::atan2(m[1][0], m[1][1]) * kRadToDeg;
        out[1] = 90.0;
        out[2] = 0.0;
    } else {
        out[0] = std::atan2(m[1][2], m[2][2]) * kRadToDeg;
        out[1] = -std::asin(m[0][2]) * kRadToDeg;
        out[2] = std::atan2(m[0][1], m[0][0]) * kRadToDeg;
    }
}

// a·b: the turn of a, then the turn of b.
inline Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    }
    return out;
}

inline Mat3 Transpose(const Mat3& a) {
    Mat3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.m[r][c] = a.m[c][r];
    }
    return out;
}

// a·referenceᵀ: a seen from the reference.
inline Mat3 Relative(const Mat3& a, const Mat3& reference) {
    Mat3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r][c] = a.m[r][0] * reference.m[c][0] + a.m[r][1] * reference.m[c][1] +
                          a.m[r][2] * reference.m[c][2];
        }
    }
    return out;
}

// By the largest well-conditioned term: w, then x, then y.
inline void ToQuat(const Mat3& r, double* q) {
    const auto& m = r.m;
    const double ww = (m[0][0] + m[1][1] + m[2][2] + 1.0) / 4.0;
    if (ww > 1e-10) {
        q[3] = std::sqrt(ww);
        q[0] = (m[1][2] - m[2][1]) / (4.0 * q[3]);
        q[1] = (m[2][0] - m[0][2]) / (4.0 * q[3]);
        q[2] = (m[0][1] - m[1][0]) / (4.0 * q[3]);
        return;
    }
    q[3] = 0.0;
    const double xx = -(m[1][1] + m[2][2]) / 2.0;
    if (xx > 1e-10) {
        q[0] = std::sqrt(xx);
        q[1] = m[0][1] / (2.0 * q[0]);
        q[2] = m[0][2] / (2.0 * q[0]);
        return;
    }
    q[0] = 0.0;
    const double yy = (1.0 - m[2][2]) / 2.0;
    if (yy > 1e-10) {
        q[1] = std::sqrt(yy);
        q[2] = m[1][2] / (2.0 * q[1]);
        return;
    }
    q[1] = 0.0;
    q[2] = 1.0;
}

// Of any length: the quaternion is normalised on the way.
inline Mat3 FromQuat(const double* q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    const double s = n != 0.0 ? 2.0 / n : 0.0;
    return {{{1.0 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
             {s * (x * y - w * z), 1.0 - s * (x * x + z * z), s * (y * z + w * x)},
             {s * (x * z + w * y), s * (y * z - w * x), 1.0 - s * (x * x + y * y)}}};
}

inline double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// b onto a's hemisphere.
inline void Align(const double* a, double* b) {
    if (Dot(a, b) < 0.0) {
        for (int i = 0; i < 4; ++i) b[i] = -b[i];
    }
}

inline void Lerp(double* out, const double* a, const double* b, double u) {
    for (int i = 0; i < 4; ++i) out[i] = (1.0 - u) * a[i] + u * b[i];
}

}  // namespace rotation_floor
