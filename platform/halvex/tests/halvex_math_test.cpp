/*
 * Checks the transform and kinematics mathematics against results worked out separately with
 * Eigen. Srt builds an expected matrix from scaling, angles in degrees and translation, FromEigen
 * passes such matrices to the host's type, and ExpectMatrix compares entry by entry. The tests
 * cover building and taking apart transforms, mapping poses into and out of an object's space, an
 * axis of zero scale, and the global pose of nested objects. Matrices act on row vectors, so in a
 * product the child's matrix stands to the left of its parent's.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_kinematics.h"

using namespace Halvex;
using MATH::CMatrix4;
using MATH::CTransformation;
using MATH::CVector3;

namespace {

// Row-vector matrices (p' = p·M) made by Eigen from scaling, XYZ Euler angles and translation.
Eigen::Matrix4d Srt(const Eigen::Vector3d& s, const Eigen::Vector3d& degrees, const Eigen::Vector3d& t) {
    const double k = M_PI / 180.0;
    // Column-vector rotation Rz·Ry·Rx applies x first; its transpose acts on row vectors.
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(degrees.z() * k, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(degrees.y() * k, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(degrees.x() * k, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // Scaling on the left multiplies the rows, which are the object's axes, so a point is scaled
    // along those axes before it is rotated.
    m.topLeftCorner<3, 3>() = s.asDiagonal() * r.transpose();
    // With row vectors the translation sits in the bottom row, where the fourth coordinate, 1, of
    // a point picks it up.
    m.block<1, 3>(3, 0) = t.transpose();
    return m;
}

void ExpectMatrix(const CMatrix4& got, const Eigen::Matrix4d& expected, double tolerance = 1e-9) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.GetValue(r, c), expected(r, c), tolerance) << r << "," << c;
}

CMatrix4 FromEigen(const Eigen::Matrix4d& m) {
    CMatrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.SetValue(r, c, m(r, c));
    return out;
}

// Takes the same arguments as Srt, angles in degrees included, so a test can place an object and
// compute its expected matrix from the same numbers.
void Place(X3DObject object, const Eigen::Vector3d& s, const Eigen::Vector3d& r, const Eigen::Vector3d& t) {
    Property local = object.GetLocalTransform();
    const wchar_t* names[9] = {L"sclx", L"scly", L"sclz", L"rotx", L"roty", L"rotz", L"posx", L"posy", L"posz"};
    const double values[9] = {s.x(), s.y(), s.z(), r.x(), r.y(), r.z(), t.x(), t.y(), t.z()};
    for (int i = 0; i < 9; ++i) local.GetParameter(names[i]).PutValue(CValue(values[i]));
}

}  // namespace

TEST(HalvexMath, TransformsFromAndToMatricesMatchAnIndependentComposition) {
    // In the last case the y angle is 90 degrees, where the x and z angles turn about one axis and
    // cannot be told apart. The round trip is therefore judged by the matrix, not by the angles.
    const struct {
        Eigen::Vector3d s, r, t;
    } cases[] = {{{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
                 {{2, 0.5, 3}, {30, -45, 60}, {1, -2, 3}},
                 {{-1, 2, 1}, {10, 20, 30}, {0.5, 0, 0}},  // left-handed
                 {{1, 1, 1}, {90, 90, 0}, {0, 5, 0}}};
    for (const auto& c : cases) {
        const Eigen::Matrix4d expected = Srt(c.s, c.r, c.t);
        CTransformation built;
        const double k = M_PI / 180.0;
        built.SetScaling({c.s.x(), c.s.y(), c.s.z()});
        built.SetRotationFromXYZAngles(c.r.x() * k, c.r.y() * k, c.r.z() * k);
        built.SetTranslation({c.t.x(), c.t.y(), c.t.z()});
        ExpectMatrix(built.GetMatrix4(), expected);
        CTransformation back;
        back.SetMatrix4(FromEigen(expected));
        ExpectMatrix(back.GetMatrix4(), expected);
        // Signs are dropped because a mirrored matrix does not tell which axis was negative: {-1,
        // 2, 1} may come back with the minus on another axis and still give the same matrix.
        EXPECT_NEAR(std::fabs(back.GetScaling()[1]), std::fabs(c.s.y()), 1e-12);
    }
}

TEST(HalvexMath, MappingIntoAndOutOfAnObjectSpace) {
    const Eigen::Matrix4d pose = Srt({1, 1, 1}, {10, 0, 5}, {-1, 0.5, 4});
    CTransformation worldPose;
    worldPose.SetMatrix4(FromEigen(pose));
    // A uniformly scaled space keeps the whole pose; a non-uniformly scaled one the position (the
    // shear it would add to a rotated pose is no part of a transform).
    const Eigen::Matrix4d uniform = Srt({2, 2, 2}, {0, 30, 0}, {1, 2, 3});
    const Eigen::Matrix4d stretched = Srt({2, 1, 0.5}, {0, 30, 0}, {1, 2, 3});
    CTransformation objectPose;
    objectPose.SetMatrix4(FromEigen(uniform));
    // Going into the object's space multiplies by the inverse on the right; the way back, below,
    // multiplies by the matrix itself.
    ExpectMatrix(MATH::MapWorldPoseToObjectSpace(objectPose, worldPose).GetMatrix4(), pose * uniform.inverse());
    ExpectMatrix(MATH::MapObjectPoseToWorldSpace(objectPose, worldPose).GetMatrix4(), pose * uniform);
    objectPose.SetMatrix4(FromEigen(stretched));
    const Eigen::Matrix4d expected = pose * stretched.inverse();
    const CVector3 t = MATH::MapWorldPoseToObjectSpace(objectPose, worldPose).GetTranslation();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], expected(3, c), 1e-9);
}

TEST(HalvexMath, ZeroScaleAxisMapsToZeroWithoutNaN) {
    CMatrix4 flat = FromEigen(Srt({1, 0, 2}, {0, 0, 0}, {1, 1, 1}));
    CTransformation sampler;
    sampler.SetMatrix4(flat);
    EXPECT_EQ(sampler.GetScaling(), CVector3(1, 0, 2));
    CTransformation point;
    point.SetTranslation({2, 5, 3});
    // Taking off the translation leaves (1, 4, 2). Dividing by the scales gives 1 for x and 2 / 2
    // = 1 for z, while y, whose scale is 0, must give 0 instead of an infinity or NaN.
    const CVector3 local = MATH::MapWorldPoseToObjectSpace(sampler, point).GetTranslation();
    EXPECT_NEAR(local[0], 1.0, 1e-12);
    EXPECT_EQ(local[1], 0.0);
    EXPECT_NEAR(local[2], 1.0, 1e-12);
    // The frame is completed: the matrix made again keeps the two real axes.
    ExpectMatrix(sampler.GetMatrix4(), Srt({1, 0, 2}, {0, 0, 0}, {1, 1, 1}));
    CVector3 clamped(-3, 0.25, std::nan(""));
    clamped.ClampInPlace(-0.5, 0.5);
    // -3 is raised to the lower limit and 0.25 lies inside the range. The NaN must stay a NaN, not
    // turn into one of the limits.
    EXPECT_EQ(clamped[0], -0.5);
    EXPECT_EQ(clamped[1], 0.25);
    EXPECT_TRUE(std::isnan(clamped[2]));
}

TEST(HalvexKinematics, GlobalPoseComposesTheLocalPosesOfTheAncestors) {
    Host::Reset();
    Model root = Host::NewScene();
    X3DObject parent = root.AddNull(L"parent");
    X3DObject child = parent.AddNull(L"child");
    Place(parent, {2, 2, 2}, {0, 0, 90}, {10, 0, 0});
    Place(child, {1, 0.5, 1}, {30, 0, 0}, {1, 2, 3});
    // The parent's scaling is uniform, so the product holds no shear and a transform can represent
    // it exactly. The child's position (1, 2, 3) is doubled to (2, 4, 6), turned by 90 degrees
    // about z to (-4, 2, 6) and moved by 10 to (6, 2, 6).
    const Eigen::Matrix4d parentM = Srt({2, 2, 2}, {0, 0, 90}, {10, 0, 0});
    const Eigen::Matrix4d childM = Srt({1, 0.5, 1}, {30, 0, 0}, {1, 2, 3});
    ExpectMatrix(child.GetKinematics().GetLocal().GetTransform().GetMatrix4(), childM);
    ExpectMatrix(child.GetKinematics().GetGlobal().GetTransform().GetMatrix4(), childM * parentM);
    ExpectMatrix(parent.GetKinematics().GetGlobal().GetTransform().GetMatrix4(), parentM);
    EXPECT_FALSE(X3DObject().GetKinematics().GetLocal().IsValid());
}
