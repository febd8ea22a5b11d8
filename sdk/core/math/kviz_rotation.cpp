/*
 * Converts rotations between Euler angles in degrees, 3x3 matrices and quaternions. An order code
 * selects the route: XYZ has its own formulas, the codes 1 to 11 share one set of formulas indexed
 * through an axis table, and the spheric form goes through a quaternion. Each extraction inverts
 * the matching construction, so a change to signs or element positions in one has to be made in
 * the other. Where two rotation axes coincide, only the sum or difference of two angles is
 * defined; the Euler extractions then put it all into the first angle and set the third to zero.
 */
#include "core/math/kviz_rotation.h"

#include <algorithm>
#include <cmath>

namespace {

// Axis triple (i, j, k) of the codes 1 to 11; 0 is X, 1 is Y, 2 is Z. Bit 0 of a code marks the
// forms whose third rotation is about the first axis again, bit 1 the odd permutations.
struct AxisTriple {
    int i, j, k;
};
// Codes come in pairs that share a triple and differ in bit 0. Code 6 (binary 110) turns about Y,
// X, Z and is odd; code 7 turns about Y, X, Y. In a repeating form k is not a rotation axis, but
// it still names the slot that holds the third angle.
constexpr AxisTriple kAxes[12] = {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {0, 2, 1}, {1, 2, 0}, {1, 2, 0},
                                  {1, 0, 2}, {1, 0, 2}, {2, 0, 1}, {2, 0, 1}, {2, 1, 0}, {2, 1, 0}};

// π/360 and 360/π: quaternions use half angles, so degrees are halved or doubled in the same step
// as the unit changes.
constexpr double kHalfDegToRad = 0.008726646259971648;
constexpr double kTwiceRadToDeg = 114.59155902616465;

bool RepeatsFirstAxis(int code) {
    return (code & 1) != 0;
}
bool IsOddPermutation(int code) {
    return (code & 2) != 0;
}

void SetIdentityRotation(KVizAffineMatrix& m) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0 : 0.0;
    }
}

// Rounding can carry a sine a hair past 1; asin of it must not become NaN.
double ClampedAsin(double v) {
    return std::asin(std::max(-1.0, std::min(1.0, v)));
}

void EulerXYZFromMatrix(KVizVec4& euler, const KVizAffineMatrix& m) {
    double x, y, z;
    // Element [0][2] is -sin(y), so this is y at -90 degrees, where the X and Z axes line up and
    // the matrix holds only x + z. The limit is reached within about 0.08 degrees of the pole, and
    // y is then set to exactly -90.
    if (m[0][2] >= 0.999999) {
        x = std::atan2(-m[2][1], -m[2][0]);
        y = -90.0 * kVizDegToRad;
        z = 0.0;
    } else if (m[0][2] <= -0.999999) {
        // At y = +90 only x - z is left: angles of 30, 90 and 20 come back as 10, 90 and 0.
        x = std::atan2(m[1][0], m[1][1]);
        y = 90.0 * kVizDegToRad;
        z = 0.0;
    } else {
        x = std::atan2(m[1][2], m[2][2]);
        // The two branches above have taken the values near ±1, so asin stays within its domain
        // without clamping.
        y = -std::asin(m[0][2]);
        z = std::atan2(m[0][1], m[0][0]);
    }
    euler[0] = x * kVizRadToDeg;
    euler[1] = y * kVizRadToDeg;
    euler[2] = z * kVizRadToDeg;
}

void EulerAxesFromMatrix(KVizVec4& euler, const KVizAffineMatrix& m, int code) {
    const AxisTriple& t = kAxes[code];
    const int i = t.i, j = t.j, k = t.k;
    double first, second, third;
    if (RepeatsFirstAxis(code)) {
        const double r = std::sqrt(m[j][i] * m[j][i] + m[k][i] * m[k][i]);
        // r is the absolute sine of the second angle, so that angle comes out between 0 and 180
        // degrees before the sign of f is applied.
        second = std::atan2(r, m[i][i]);
        if (r > 1.6e-9) {
            first = std::atan2(m[j][i], m[k][i]);
            third = std::atan2(m[i][j], -m[i][k]);
        } else {
            first = std::atan2(-m[k][j], m[j][j]);
            third = 0.0;
        }
    } else {
        const double r = std::sqrt(m[i][i] * m[i][i] + m[i][j] * m[i][j]);
        // Here r is the absolute cosine of the second angle, which limits that angle to -90 to 90
        // degrees.
        second = std::atan2(-m[i][k], r);
        if (r > 1.6e-9) {
            first = std::atan2(m[j][k], m[k][k]);
            third = std::atan2(m[i][j], m[i][i]);
        } else {
            first = std::atan2(-m[k][j], m[j][j]);
            third = 0.0;
        }
    }
    // Odd permutations form a left-handed axis set, in which the shared formulas turn the other
    // way. SetREulerAxes negates the angles going in, and this negates them coming out.
    const double f = IsOddPermutation(code) ? -kVizRadToDeg : kVizRadToDeg;
    euler[i] = first * f;
    euler[j] = second * f;
    euler[k] = third * f;
}

// Not normalised: the spheric form's quaternion has length √(cy²cz² + sy² + sz²) in half angles.
KVizQuat SphericQuat(const KVizVec4& euler) {
    const double hx = euler[0] * kHalfDegToRad;
    const double hy = euler[1] * kHalfDegToRad;
    const double hz = euler[2] * kHalfDegToRad;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    return KVizQuat(cy * sx * cz, sy * cx + sz * sx, sz * cx - sy * sx, cy * cx * cz);
}

void SphericFromMatrix(KVizVec4& euler, const KVizAffineMatrix& m) {
    // With the X axis reversed, onePlus vanishes and the swing has no defined direction, so a
    // fixed answer is given. The negated test sends NaN here as well.
    if (!(m[0][0] > -0.9999999999)) {
        euler[0] = euler[1] = euler[2] = 180.0;
        return;
    }
    const double onePlus = 1.0 + m[0][0];
    const double e = 1.0 / std::sqrt(m[0][2] * m[0][2] + m[0][1] * m[0][1] + onePlus * onePlus);
    // Row 0 is where the X axis ends up. The shortest turn taking X there is the unit quaternion
    // (0, b, a, wq), which is the swing of SphericQuat divided by its length.
    const double a = m[0][1] * e;
    const double b = -m[0][2] * e;
    const double wq = onePlus * e;
    const double f = b * b * a * a;
    // g² = (1 - √(1 - 4f)) / 2f, written without the cancellation that costs six digits for
    // small f; it tends to 1 as f vanishes, so no special case is needed for f = 0.
    const double g = std::sqrt(2.0 / (1.0 + std::sqrt(std::max(0.0, 1.0 - 4.0 * f))));
    euler[2] = ClampedAsin(g * a) * kTwiceRadToDeg;
    euler[1] = ClampedAsin(g * b) * kTwiceRadToDeg;

    KVizQuat q2;
    KVizQuat::FromMatrix(q2, m);
    // Multiplying by the conjugate of the swing from the left cancels it and leaves the twist
    // about X, whose angle is read below.
    KVizQuat::Multiply(q2, KVizQuat(-0.0, -b, -a, wq), q2);
    const double len = q2.Length();
    if (len > 0.0) {
        for (double& v : q2.mData) v /= len;
    }
    const double qx = q2[0], qy = q2[1], qz = q2[2], qw = q2[3];
    euler[0] =
        std::atan2(2.0 * (qy * qz + qw * qx), 2.0 * (0.5 - qx * qx - qz * qz)) * kVizRadToDeg;
}

}  // namespace

void KVizAffineMatrix::SetRFromEuler(KVizAffineMatrix& m, double x, double y, double z) {
    const double rx = x * kVizDegToRad, ry = y * kVizDegToRad, rz = z * kVizDegToRad;
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // Row 0 does not depend on x because the X rotation is applied first and leaves the X axis in
    // place; Y and Z follow. With z = 90 alone, row 0 is (0, 1, 0): X turns into Y.
    m[0][0] = cz * cy;
    m[0][1] = sz * cy;
    m[0][2] = -sy;
    m[1][0] = sy * sx * cz - sz * cx;
    m[1][1] = sy * sx * sz + cz * cx;
    m[1][2] = cy * sx;
    m[2][0] = sy * cx * cz + sz * sx;
    m[2][1] = sy * cx * sz - cz * sx;
    m[2][2] = cy * cx;
}

bool KVizAffineMatrix::SetREulerAxes(KVizAffineMatrix& m, double a, double b, double c, int code) {
    if (code == eVIZ_EULER_XYZ) {
        SetRFromEuler(m, a, b, c);
        return true;
    }
    if (code < 1 || code > 11) {
        SetIdentityRotation(m);
        return false;
    }
    const double f = IsOddPermutation(code) ? -kVizDegToRad : kVizDegToRad;
    const double ra = a * f, rb = b * f, rc = c * f;
    const double ca = std::cos(ra), sa = std::sin(ra);
    const double cb = std::cos(rb), sb = std::sin(rb);
    const double cc = std::cos(rc), sc = std::sin(rc);
    const double g = cc * ca, h = sc * sa, mm = sc * ca, o = cc * sa;
    const AxisTriple& t = kAxes[code];
    const int i = t.i, j = t.j, k = t.k;
    if (!RepeatsFirstAxis(code)) {
        m[i][i] = cc * cb;
        m[j][i] = o * sb - mm;
        m[k][i] = g * sb + h;
        m[i][j] = sc * cb;
        m[j][j] = h * sb + g;
        m[k][j] = mm * sb - o;
        m[i][k] = -sb;
        m[j][k] = cb * sa;
        m[k][k] = cb * ca;
    } else {
        m[i][i] = cb;
        m[j][i] = sb * sa;
        m[k][i] = sb * ca;
        m[i][j] = sc * sb;
        m[j][j] = g - h * cb;
        m[k][j] = -mm * cb - o;
        m[i][k] = -cc * sb;
        m[j][k] = o * cb + mm;
        m[k][k] = g * cb - h;
    }
    return true;
}

bool KVizAffineMatrix::SetREulerOrder(int code, KVizAffineMatrix& m, const KVizVec4& euler) {
    if (code == eVIZ_SPHERIC_XYZ) {
        SetRFromQuat(m, SphericQuat(euler));
        return true;
    }
    if (code < 0 || code > 11) {
        SetIdentityRotation(m);
        return false;
    }
    const AxisTriple& t = kAxes[code];
    // The angles are stored by axis but passed in order of rotation: for code 6, euler (10, 20,
    // 30) is passed as 20, 10, 30.
    return SetREulerAxes(m, euler[t.i], euler[t.j], euler[t.k], code);
}

bool KVizAffineMatrix::GetREulerOrder(int code, KVizVec4& euler, const KVizAffineMatrix& m) {
    if (code == eVIZ_EULER_XYZ) {
        EulerXYZFromMatrix(euler, m);
    } else if (code >= 1 && code <= 11) {
        EulerAxesFromMatrix(euler, m, code);
    } else if (code == eVIZ_SPHERIC_XYZ) {
        SphericFromMatrix(euler, m);
    } else {
        euler[0] = euler[1] = euler[2] = 0.0;
        return false;
    }
    return true;
}

void KVizAffineMatrix::SetRFromQuat(KVizAffineMatrix& m, const KVizQuat& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double e = x * x + y * y + z * z + w * w;
    // Dividing by the squared length makes unit quaternions unnecessary, which SetREulerOrder
    // relies on for the spheric form. For (0, 0, 2, 2), s is 0.25 and row 0 becomes (0, 1, 0), a
    // quarter turn about Z. A zero quaternion gives the identity.
    const double s = e != 0.0 ? 2.0 / e : 0.0;
    m[0][0] = 1.0 - s * (y * y + z * z);
    m[0][1] = s * (x * y + w * z);
    m[0][2] = s * (x * z - w * y);
    m[1][0] = s * (x * y - w * z);
    m[1][1] = 1.0 - s * (x * x + z * z);
    m[1][2] = s * (y * z + w * x);
    m[2][0] = s * (x * z + w * y);
    m[2][1] = s * (y * z - w * x);
    m[2][2] = 1.0 - s * (x * x + y * y);
}

void KVizQuat::Multiply(KVizQuat& out, const KVizQuat& p, const KVizQuat& q) {
    // All four components are computed before out is set, since SphericFromMatrix passes the same
    // object as out and q.
    const double x = p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1];
    const double y = p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0];
    const double z = p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3];
    const double w = p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2];
    out.Set(x, y, z, w);
}

// Near a half turn (w² at most 1e-10) w is taken as 0 and the quaternion comes from the
// symmetric part of the matrix. Its components are read off the axis with the largest square:
// dividing by a component that is merely non-zero (as small as 1e-5) amplifies the dropped w into
// a wrong rotation. The sign follows the first of x, y, z that is clearly non-zero.
void KVizQuat::FromMatrix(KVizQuat& out, const KVizAffineMatrix& m) {
    const double t = (m[0][0] + m[1][1] + m[2][2] + 1.0) * 0.25;
    if (t > 1e-10) {
        const double w = std::sqrt(t);
        out.Set((m[1][2] - m[2][1]) * 0.25 / w, (m[2][0] - m[0][2]) * 0.25 / w,
                (m[0][1] - m[1][0]) * 0.25 / w, w);
        return;
    }
    // With w = 0, the diagonal elements [1][1] and [2][2] add up to -2x², so xx is x²; yy and zz
    // follow the same pattern.
    const double xx = -(m[1][1] + m[2][2]) * 0.5;
    const double yy = -(m[0][0] + m[2][2]) * 0.5;
    const double zz = -(m[0][0] + m[1][1]) * 0.5;
    double x, y, z;
    if (xx >= yy && xx >= zz && xx > 1e-10) {
        x = std::sqrt(xx);
        y = m[0][1] * 0.5 / x;
        z = m[0][2] * 0.5 / x;
    } else if (yy >= zz && yy > 1e-10) {
        y = std::sqrt(yy);
        x = m[0][1] * 0.5 / y;
        z = m[1][2] * 0.5 / y;
    } else if (zz > 1e-10) {
        z = std::sqrt(zz);
        x = m[0][2] * 0.5 / z;
        y = m[1][2] * 0.5 / z;
    } else {
        // The three squares of a real half turn add up to about 1, so one of them passes the tests
        // above; this fixed half turn about Z answers input that is no rotation.
        out.Set(0.0, 0.0, 1.0, 0.0);
        return;
    }
    // q and -q are the same rotation, so flipping is free. A half turn about (-0.6, 0.8, 0) is
    // read off y, finds x = -0.6 in the lead and becomes (0.6, -0.8, 0).
    const double lead = xx > 1e-10 ? x : (1.0 - m[2][2]) * 0.5 > 1e-10 ? y : z;
    if (lead < 0.0) {
        x = -x;
        y = -y;
        z = -z;
    }
    out.Set(x, y, z, 0.0);
}

double EulerToQuat(KVizQuat& out, const KVizVec4& euler) {
    out = SphericQuat(euler);
    const double len = out.Length();
    if (len > 0.0) {
        for (double& v : out.mData) v /= len;
    }
    // The answer is the length before normalising, for example about 1.118 for y = z = 90, while
    // out holds the unit quaternion.
    return len;
}
