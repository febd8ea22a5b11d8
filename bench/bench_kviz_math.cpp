// The rotation and matrix arithmetic of node evaluation, each next to a floor doing the same
// computation with Eigen on plain values (its own rotation composition and Euler extraction, its
// own products, inverse and decomposition), checked once per run to give the same matrices and
// angles: Euler angles to a matrix and back in one order code; a parent chain of local TRS
// matrices multiplied into a global one, 64 and 640 deep; an inverse and its rotation and
// scaling; and a rotation through pre- and post-rotations and back.
//
// Eigen works on column vectors (a point is transformed as M·p), the SDK's matrices on row
// vectors (p·M): the floor's matrices are the transposes of the SDK's.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/math/kviz_rotation.h"
#include "core/math/kviz_transform_data.h"
#include "rotation_floor.h"

namespace {

constexpr double kDeg = 0.017453292519943295;

using Mat3 = Eigen::Matrix3d;
using Mat4 = Eigen::Matrix4d;
using Vec3 = Eigen::Vector3d;

// ---- the floor's rotations ---------------------------------------------------------------------

// The three turns of an Euler order code: the axes in the order they apply and which angle each
// takes. Codes 0 to 11 name (first, second, third) axes; odd codes turn about the first axis
// again, last, with the third angle.
struct EulerOrder {
    int axis[3];
    int angle[3];
};

EulerOrder OrderOf(int code) {
    static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0},
                                    {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const int* axes = kAxes[code / 2];
    EulerOrder order{{axes[0], axes[1], code % 2 ? axes[0] : axes[2]}, {axes[0], axes[1], axes[2]}};
    return order;
}

Vec3 Axis(int axis) {
    return Vec3::Unit(axis);
}

Mat3 FromEuler(int code, const Vec3& degrees) {
    const EulerOrder o = OrderOf(code);
    return (Eigen::AngleAxisd(degrees[o.angle[2]] * kDeg, Axis(o.axis[2])) *
            Eigen::AngleAxisd(degrees[o.angle[1]] * kDeg, Axis(o.axis[1])) *
            Eigen::AngleAxisd(degrees[o.angle[0]] * kDeg, Axis(o.axis[0])))
        .toRotationMatrix();
}

Vec3 ToEuler(int code, const Mat3& r) {
    const EulerOrder o = OrderOf(code);
    const Vec3 a = r.eulerAngles(o.axis[2], o.axis[1], o.axis[0]) / kDeg;
    Vec3 out;
    out[o.angle[0]] = a[2];
    out[o.angle[1]] = a[1];
    out[o.angle[2]] = a[0];
    return out;
}

// The spheric form: a quaternion of the half angles, not normalised.
Eigen::Quaterniond SphericQuat(const Vec3& degrees) {
    const Vec3 h = degrees * (kDeg / 2.0);
    const double cx = std::cos(h[0]), sx = std::sin(h[0]);
    const double cy = std::cos(h[1]), sy = std::sin(h[1]);
    const double cz = std::cos(h[2]), sz = std::sin(h[2]);
    return Eigen::Quaterniond(cy * cx * cz, cy * sx * cz, sy * cx + sz * sx, sz * cx - sy * sx);
}

// Back from the spheric form: the swing taking X where the rotation takes it gives the Y and Z
// angles, the twist about X left after it gives the X angle.
Vec3 SphericFromMatrix(const Mat3& r) {
    if (!(r(0, 0) > -0.9999999999)) return Vec3(180.0, 180.0, 180.0);
    // The shortest turn from X to the rotation's X axis, as Eigen's FromTwoVectors works it out
    // for axes that are not opposite (ruled out above). Its other branch, for opposite ones,
    // brings in Eigen's SVD, three quarters of this program's build under the sanitizers.
    const Vec3 from = Vec3::UnitX();
    const Vec3 to = r.col(0).normalized();
    const double turn = std::sqrt((1.0 + to.dot(from)) * 2.0);
    const Vec3 axis = from.cross(to) * (1.0 / turn);
    const Eigen::Quaterniond swing(turn * 0.5, axis.x(), axis.y(), axis.z());
    const double a = swing.z();
    const double b = swing.y();
    const double f = a * a * b * b;
    const double g = std::sqrt(2.0 / (1.0 + std::sqrt(std::max(0.0, 1.0 - 4.0 * f))));
    auto asin2 = [](double v) { return 2.0 * std::asin(std::clamp(v, -1.0, 1.0)) / kDeg; };
    const Eigen::Quaterniond twist = (swing.conjugate() * Eigen::Quaterniond(r)).normalized();
    const double x = std::atan2(2.0 * (twist.y() * twist.z() + twist.w() * twist.x()),
                                1.0 - 2.0 * (twist.x() * twist.x() + twist.z() * twist.z()));
    return Vec3(x / kDeg, asin2(g * b), asin2(g * a));
}

Mat3 FromOrder(int code, const Vec3& degrees) {
    if (code == eVIZ_SPHERIC_XYZ) return SphericQuat(degrees).normalized().toRotationMatrix();
    return FromEuler(code, degrees);
}

Vec3 ToOrder(int code, const Mat3& r) {
    return code == eVIZ_SPHERIC_XYZ ? SphericFromMatrix(r) : ToEuler(code, r);
}

Mat4 FromTRS(const Vec3& t, const Vec3& r, const Vec3& s) {
    Mat4 m = Mat4::Identity();
    m.topLeftCorner<3, 3>() = FromEuler(eVIZ_EULER_XYZ, r) * s.asDiagonal();
    m.topRightCorner<3, 1>() = t;
    return m;
}

// The inverse of a matrix whose axes are orthogonal (a TRS): each axis over its squared length,
// transposed; an axis of no length stays zero.
Mat4 InverseOfTRS(const Mat4& m) {
    const Mat3 axes = m.topLeftCorner<3, 3>();
    Vec3 g = axes.colwise().squaredNorm().transpose();
    for (int i = 0; i < 3; ++i) g[i] = g[i] > 0.0 ? 1.0 / g[i] : 0.0;
    const Mat3 inverse = g.asDiagonal() * axes.transpose();
    Mat4 out = Mat4::Identity();
    out.topLeftCorner<3, 3>() = inverse;
    out.topRightCorner<3, 1>() = -inverse * m.topRightCorner<3, 1>();
    return out;
}

// Scaling as signed axis lengths, rotation as XYZ angles of the axes over their lengths. The
// inverse of a TRS with unequal scalings is sheared, its unscaled axes no rotation: the angles are
// read off the same elements as the SDK reads them (the rotation floors' extraction), as a
// rotation extraction of Eigen's would read others.
void Decompose(const Mat4& m, Vec3& r, Vec3& s) {
    const Mat3 axes = m.topLeftCorner<3, 3>();
    s = axes.colwise().norm().transpose();
    if (axes.determinant() < 0.0) s = -s;
    const Mat3 unscaled = axes * s.cwiseInverse().asDiagonal();
    rotation_floor::Mat3 rows;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rows.m[i][j] = unscaled(j, i);
    }
    double angles[3];
    rotation_floor::ToEuler(rows, angles);
    r = Vec3(angles[0], angles[1], angles[2]);
}

// ---- the SDK's values next to the floor's ------------------------------------------------------

Mat3 Rotation(const KVizAffineMatrix& m) {
    Mat3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out(c, r) = m[r][c];
    }
    return out;
}

Mat4 Full(const KVizAffineMatrix& m) {
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out(c, r) = m[r][c];
    }
    return out;
}

Vec3 Angles(const KVizVec4& v) {
    return Vec3(v[0], v[1], v[2]);
}

bool Near(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b, double tolerance) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a - b).cwiseAbs().maxCoeff() <= tolerance * std::max(1.0, b.cwiseAbs().maxCoeff());
}

template <class Check>
bool CheckedOnce(int key, Check check) {
    static std::map<int, bool> checked;
    const auto found = checked.find(key);
    if (found != checked.end()) return found->second;
    return checked[key] = check();
}

const Vec3 kAngles(12.5, -33.0, 71.25);

// ---- Euler round trip --------------------------------------------------------------------------

// Euler angles to matrix and back in one order code, as a node evaluation with limits does.
void BM_EulerRoundTrip(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    KVizAffineMatrix m;
    KVizVec4 e(12.5, -33.0, 71.25);
    for (auto _ : state) {
        KVizAffineMatrix::SetREulerOrder(code, m, e);
        KVizAffineMatrix::GetREulerOrder(code, e, m);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_EulerRoundTrip)->Arg(0)->Arg(4)->Arg(9)->Arg(12);

// The same matrix, and angles of the same rotation.
bool SameEuler(int code) {
    return CheckedOnce(code, [code] {
        KVizAffineMatrix m;
        KVizVec4 e(kAngles[0], kAngles[1], kAngles[2]);
        KVizAffineMatrix::SetREulerOrder(code, m, e);
        KVizAffineMatrix::GetREulerOrder(code, e, m);
        const Mat3 r = FromOrder(code, kAngles);
        const Vec3 back = ToOrder(code, r);
        return Near(r, Rotation(m), 1e-12) &&
               Near(FromOrder(code, back), FromOrder(code, Angles(e)), 1e-9) &&
               (code != eVIZ_SPHERIC_XYZ || Near(back, Angles(e), 1e-9));
    });
}

void BM_EulerRoundTripFloor(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    if (!SameEuler(code)) {
        state.SkipWithError("the floor's rotation is not the SDK's");
        return;
    }
    Vec3 e = kAngles;
    for (auto _ : state) {
        const Mat3 r = FromOrder(code, e);
        e = ToOrder(code, r);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_EulerRoundTripFloor)->Arg(0)->Arg(4)->Arg(9)->Arg(12);

// ---- a parent chain ----------------------------------------------------------------------------

const Vec3 kT(1, 2, 3), kR(10, 20, 30), kChainS(1.01, 0.99, 1.0);

// A parent chain of the given depth: local TRS matrices multiplied into global ones.
void BM_GlobalChain(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    KVizAffineMatrix local;
    local.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(1.01, 0.99, 1.0));
    for (auto _ : state) {
        KVizAffineMatrix global;
        for (int i = 0; i < depth; ++i) global *= local;
        benchmark::DoNotOptimize(global);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_GlobalChain)->Arg(64)->Arg(640);

Mat4 Chain(const Mat4& local, int depth) {
    Mat4 global = Mat4::Identity();
    for (int i = 0; i < depth; ++i) global = local * global;
    return global;
}

void BM_GlobalChainFloor(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const Mat4 local = FromTRS(kT, kR, kChainS);
    const bool same = CheckedOnce(depth, [&] {
        KVizAffineMatrix sdkLocal;
        sdkLocal.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(1.01, 0.99, 1.0));
        KVizAffineMatrix global;
        for (int i = 0; i < depth; ++i) global *= sdkLocal;
        return Near(local, Full(sdkLocal), 1e-12) && Near(Chain(local, depth), Full(global), 1e-9);
    });
    if (!same) {
        state.SkipWithError("the floor's chain is not the SDK's");
        return;
    }
    for (auto _ : state) {
        Mat4 global = Mat4::Identity();
        for (int i = 0; i < depth; ++i) global = local * global;
        benchmark::DoNotOptimize(global);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_GlobalChainFloor)->Arg(64)->Arg(640);

// ---- inverse and decomposition -----------------------------------------------------------------

const Vec3 kS(2, 3, 4);

void BM_InverseAndDecompose(benchmark::State& state) {
    KVizAffineMatrix m;
    m.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(2, 3, 4));
    for (auto _ : state) {
        KVizAffineMatrix inv = m.Inverse();
        KVizVec4 r = inv.GetR();
        KVizVec4 s = inv.GetS();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_InverseAndDecompose);

void BM_InverseAndDecomposeFloor(benchmark::State& state) {
    const Mat4 m = FromTRS(kT, kR, kS);
    const bool same = CheckedOnce(0, [&] {
        KVizAffineMatrix sdk;
        sdk.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(2, 3, 4));
        const KVizAffineMatrix inv = sdk.Inverse();
        const Mat4 inverse = InverseOfTRS(m);
        Vec3 r, s;
        Decompose(inverse, r, s);
        return Near(inverse, Full(inv), 1e-12) && Near(s, Angles(inv.GetS()), 1e-12) &&
               Near(r, Angles(inv.GetR()), 1e-9);
    });
    if (!same) {
        state.SkipWithError("the floor's inverse is not the SDK's");
        return;
    }
    for (auto _ : state) {
        const Mat4 inverse = InverseOfTRS(m);
        Vec3 r, s;
        Decompose(inverse, r, s);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_InverseAndDecomposeFloor);

// ---- rotation space ----------------------------------------------------------------------------

void BM_RotationSpace(benchmark::State& state) {
    KVizRotationSpace space;
    space.mFlags = KVizRotationSpace::ePRE_ROTATION | KVizRotationSpace::ePOST_ROTATION;
    space.mRotationOrder = eVIZ_EULER_ZXY;
    KVizAffineMatrix::SetRFromEuler(space.mPreRotation, 0, 0, 90);
    KVizAffineMatrix::SetRFromEuler(space.mPostRotation, 45, 0, 0);
    KVizAffineMatrix m;
    KVizVec4 e(12.5, -33.0, 71.25);
    for (auto _ : state) {
        space.RotationToMatrix(m, e);
        space.MatrixToRotation(e, m);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_RotationSpace);

// The pre-rotation applies before the Euler turns, the inverse of the post-rotation after them.
struct PlainRotationSpace {
    Mat3 pre = FromEuler(eVIZ_EULER_XYZ, Vec3(0, 0, 90));
    Mat3 post = FromEuler(eVIZ_EULER_XYZ, Vec3(45, 0, 0));
    int order = eVIZ_EULER_ZXY;

    Mat3 ToMatrix(const Vec3& e) const { return pre * FromEuler(order, e) * post.transpose(); }
    Vec3 ToRotation(const Mat3& r) const { return ToEuler(order, pre.transpose() * r * post); }
};

void BM_RotationSpaceFloor(benchmark::State& state) {
    const PlainRotationSpace space;
    const bool same = CheckedOnce(0, [&] {
        KVizRotationSpace sdk;
        sdk.mFlags = KVizRotationSpace::ePRE_ROTATION | KVizRotationSpace::ePOST_ROTATION;
        sdk.mRotationOrder = eVIZ_EULER_ZXY;
        KVizAffineMatrix::SetRFromEuler(sdk.mPreRotation, 0, 0, 90);
        KVizAffineMatrix::SetRFromEuler(sdk.mPostRotation, 45, 0, 0);
        KVizAffineMatrix m;
        KVizVec4 e(kAngles[0], kAngles[1], kAngles[2]);
        sdk.RotationToMatrix(m, e);
        sdk.MatrixToRotation(e, m);
        const Mat3 r = space.ToMatrix(kAngles);
        const Vec3 back = space.ToRotation(r);
        return Near(r, Rotation(m), 1e-12) &&
               Near(space.ToMatrix(back), space.ToMatrix(Angles(e)), 1e-9);
    });
    if (!same) {
        state.SkipWithError("the floor's rotation space is not the SDK's");
        return;
    }
    Vec3 e = kAngles;
    for (auto _ : state) {
        const Mat3 r = space.ToMatrix(e);
        e = space.ToRotation(r);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_RotationSpaceFloor);

}  // namespace
