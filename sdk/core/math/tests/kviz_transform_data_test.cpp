/*
 * Checks the transform settings from the bottom up: default values, per-axis limits, the rotation
 * space that wraps Euler angles in pre- and post-rotations, and the scaling a child inherits from
 * its parent. Expected matrices are written out as Eigen products in row-vector order, where the
 * leftmost factor acts first. The Euler part of the rotation-space test comes from
 * KVizAffineMatrix itself, so that test checks the wrapping and not the Euler orders. Outputs are
 * often filled with marker values beforehand, to tell elements that were written from those left
 * alone.
 */
#include "core/math/kviz_transform_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/kviz_rotation.h"
#include "core/math/tests/kviz_math_test_util.h"

namespace {

using kviz_test::Mat3;
using kviz_test::MaxDiff3;
using kviz_test::RowRotation;
using kviz_test::ToEigen3;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares exactly, so it suits values that are stored or copied. It can't check for NaN, which is
// unequal even to itself.
void ExpectVec(const KVizVec4& v, double x, double y, double z, double w) {
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
    EXPECT_EQ(v[3], w);
}

TEST(KVizTransformData, ConstructionDefaults) {
    const KVizTransformData d;
    EXPECT_EQ(d.mFlags, 0);
    EXPECT_EQ(d.mInheritType, 0);
    for (const KVizVec4* v :
         {&d.mRotationOffset, &d.mRotationPivot, &d.mScalingOffset, &d.mScalingPivot}) {
        ExpectVec(*v, 0, 0, 0, 1);
    }
    EXPECT_FALSE(d.mLimitOnly);
    EXPECT_EQ(d.mRotationSpace.mFlags, 0);
    EXPECT_EQ(d.mRotationSpace.mRotationOrder, 0);
    EXPECT_EQ(ToEigen3(d.mRotationSpace.mPreRotation), Mat3::Identity());
    EXPECT_EQ(ToEigen3(d.mRotationSpace.mPostRotation), Mat3::Identity());
    for (const KVizLimitBlock* b : {&d.mRotationSpace.mRotationLimits, &d.mTranslationLimits}) {
        EXPECT_EQ(b->mFlags, 0);
        ExpectVec(b->mMin, 0, 0, 0, 1);
        ExpectVec(b->mMax, 0, 0, 0, 1);
        ExpectVec(b->mDefault, 0, 0, 0, 1);
    }
    // Scaling limits differ from the other two blocks: minimum and maximum start at 1, while the
    // default vector still starts at 0.
    EXPECT_EQ(d.mScalingLimits.mFlags, 0);
    ExpectVec(d.mScalingLimits.mMin, 1, 1, 1, 1);
    ExpectVec(d.mScalingLimits.mMax, 1, 1, 1, 1);
    ExpectVec(d.mScalingLimits.mDefault, 0, 0, 0, 1);
}

// Each minimum and maximum has its own flag, and an axis with no flag set passes through. With the
// crossed X limits, 7, 12 and 3 all end at 5: the minimum may raise the value to 10, but the
// maximum has the last word. eACTIVE alone clamps nothing, since it selects no axis.
TEST(KVizLimitBlock, ApplyClampsPerActiveAxis) {
    using B = KVizLimitBlock;
    struct Case {
        int flags;
        KVizVec4 in;
        double x, y, z;
    };
    // Minimum (10, -1, 0), maximum (5, 1, 2): X's maximum lies below its minimum.
    const Case cases[] = {
        {B::eMIN_X | B::eMAX_X, {7, 0, 0}, 5, 0, 0},
        {B::eMIN_X | B::eMAX_X, {12, 0, 0}, 5, 0, 0},
        {B::eMIN_X | B::eMAX_X, {3, 0, 0}, 5, 0, 0},
        {B::eMIN_X, {3, -7, 9}, 10, -7, 9},
        {B::eMIN_Y | B::eMAX_Z, {3, -7, 9}, 3, -1, 2},
        {B::eMAX_Y | B::eMIN_Z, {3, 7, -9}, 3, 1, 0},
        {B::eAXIS_MASK, {0.5, 0.5, 0.5}, 5, 0.5, 0.5},
        {B::eACTIVE, {-100, 100, -100}, -100, 100, -100},
        {0, {-100, 100, -100}, -100, 100, -100},
    };
    B block;
    block.mMin.Set(10, -1, 0, 1);
    block.mMax.Set(5, 1, 2, 1);
    for (const Case& c : cases) {
        block.mFlags = c.flags;
        // The 33 shows that the fourth element of the output is neither clamped nor copied from
        // the input.
        KVizVec4 out(0, 0, 0, 33);
        B::Apply(block, out, c.in);
        EXPECT_EQ(out[0], c.x) << c.flags;
        EXPECT_EQ(out[1], c.y) << c.flags;
        EXPECT_EQ(out[2], c.z) << c.flags;
        EXPECT_EQ(out[3], 33);
        // Input and output may be the same vector, so a caller can clamp in place.
        KVizVec4 inPlace = c.in;
        B::Apply(block, inPlace, inPlace);
        EXPECT_EQ(inPlace[0], c.x);
        EXPECT_EQ(inPlace[1], c.y);
        EXPECT_EQ(inPlace[2], c.z);
    }
    // Even with all limits on, NaN must come out as NaN and not as one of the limits, so an
    // invalid angle or position stays visible.
    block.mFlags = B::eAXIS_MASK;
    KVizVec4 out;
    B::Apply(block, out, KVizVec4(kNaN, kNaN, 1));
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
}

// Row-vector oracle of the rotation space: inverse post-rotation, then the Euler rotation in
// the order, then the pre-rotation.
Mat3 OracleSpace(const Mat3& pre, const Mat3& post, const Mat3& euler, int flags) {
    // Multiplying on the right adds a rotation that acts later, on the left one that acts earlier.
    // The result is post⁻¹ * euler * pre, and a factor whose flag is clear is left out even if its
    // matrix is set.
    Mat3 m = euler;
    if (flags & KVizRotationSpace::ePRE_ROTATION) m = m * pre;
    if (flags & KVizRotationSpace::ePOST_ROTATION) m = post.inverse() * m;
    return m;
}

// Runs the 13 order codes with each flag value from 0 to 3. Both matrices are filled in every
// time, so with a flag clear the test also shows that the matrix is ignored.
TEST(KVizRotationSpace, RotationToMatrixWrapsEulerBetweenPostAndPre) {
    kviz_test::Random rnd(31);
    for (int code = 0; code <= 12; ++code) {
        for (int flags = 0; flags < 4; ++flags) {
            KVizRotationSpace space;
            space.mFlags = flags;
            space.mRotationOrder = code;
            KVizAffineMatrix::SetRFromEuler(space.mPreRotation, rnd.Uniform(-90, 90),
                                            rnd.Uniform(-90, 90), rnd.Uniform(-90, 90));
            KVizAffineMatrix::SetRFromEuler(space.mPostRotation, rnd.Uniform(-90, 90),
                                            rnd.Uniform(-90, 90), rnd.Uniform(-90, 90));
            // Holding the second angle within ±80 keeps the XYZ order away from its gimbal
            // position at ±90.
            const KVizVec4 angles(rnd.Uniform(-170, 170), rnd.Uniform(-80, 80),
                                  rnd.Uniform(-170, 170));
            KVizAffineMatrix euler;
            KVizAffineMatrix::SetREulerOrder(code, euler, angles);

            KVizAffineMatrix m;
            // Marks a translation element, which RotationToMatrix has to leave alone.
            m[3][0] = 4;
            ASSERT_TRUE(space.RotationToMatrix(m, angles));
            EXPECT_EQ(m[3][0], 4);
            EXPECT_LT(
                MaxDiff3(m, OracleSpace(ToEigen3(space.mPreRotation), ToEigen3(space.mPostRotation),
                                        ToEigen3(euler), flags)),
                1e-12)
                << code << " flags " << flags;

            // Reading the angles back and rebuilding gives the same matrix.
            KVizVec4 back;
            // MatrixToRotation has to take the pre- and post-rotation off again before it extracts
            // angles. The angles may differ from the originals, so the rebuilt matrices are
            // compared.
            ASSERT_TRUE(space.MatrixToRotation(back, m));
            KVizAffineMatrix again;
            space.RotationToMatrix(again, back);
            EXPECT_LT(MaxDiff3(again, m), 1e-12) << code << " flags " << flags;
        }
    }
}

// The order matters here: a row vector along Y goes to Z under the X rotation and stays there
// under the Z rotation. With the factors swapped it would end at -X.
TEST(KVizRotationSpace, PreRotationActsAfterTheEulerRotation) {
    KVizRotationSpace space;
    space.mFlags = KVizRotationSpace::ePRE_ROTATION;
    KVizAffineMatrix::SetRFromEuler(space.mPreRotation, 0, 0, 90);
    KVizAffineMatrix m;
    space.RotationToMatrix(m, KVizVec4(90, 0, 0));
    // X rotation first, then the pre-rotation about Z.
    EXPECT_LT(MaxDiff3(m, RowRotation(0, 90) * RowRotation(2, 90)), 1e-15);
}

TEST(KVizRotationSpace, UnknownOrderCodeIsRefused) {
    KVizRotationSpace space;
    // 13 is the first code past the spheric order. Refusal works as in the matrix functions:
    // identity going one way, zero angles going the other.
    space.mRotationOrder = 13;
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, 10, 20, 30);
    EXPECT_FALSE(space.RotationToMatrix(m, KVizVec4(10, 20, 30)));
    EXPECT_EQ(MaxDiff3(m, Mat3::Identity()), 0.0);
    KVizVec4 e(1, 2, 3);
    EXPECT_FALSE(space.MatrixToRotation(e, m));
    ExpectVec(e, 0, 0, 0, 0);
}

// The Mat3 return type makes Eigen evaluate the diagonal expression at once. Returning the
// expression itself would leave it referring to a temporary vector that is gone.
Mat3 Diag(double x, double y, double z) {
    return Eigen::Vector3d(x, y, z).asDiagonal();
}

TEST(KVizTransformData, ComposeInheritedScalingByInheritType) {
    kviz_test::Random rnd(32);
    // The parent has a rotation between two scalings, so it has off-diagonal elements and the
    // order of the factors shows in the results.
    const Mat3 parent = Diag(2, 3, 4) * RowRotation(1, 30) * Diag(1, 0.5, 2);
    const Mat3 local = Diag(1.5, 0.25, 3);
    const Mat3 rot = RowRotation(0, 20) * RowRotation(2, -70);
    const KVizVec4 parentLocal(2, 4, 0.5);
    KVizTransformData d;

    // Type 0 multiplies the diagonals only and ignores the rotation. For Y the parent has 3 * 0.5
    // = 1.5, and 1.5 * 0.25 gives 0.375. The output starts full of nines, so off-diagonal elements
    // that were not cleared would show.
    d.mInheritType = 0;
    KVizAffineMatrix out = kviz_test::FromEigen3(Mat3::Constant(9));
    d.ComposeInheritedScaling(out, kviz_test::FromEigen3(parent), kviz_test::FromEigen3(local),
                              kviz_test::FromEigen3(rot), parentLocal);
    EXPECT_LT(MaxDiff3(out, Diag(parent(0, 0) * 1.5, parent(1, 1) * 0.25, parent(2, 2) * 3)),
              1e-15);

    // Type 1 keeps the whole parent matrix and carries it into the child's axes, as rot * parent *
    // rotᵀ, after the local scaling.
    d.mInheritType = 1;
    d.ComposeInheritedScaling(out, kviz_test::FromEigen3(parent), kviz_test::FromEigen3(local),
                              kviz_test::FromEigen3(rot), parentLocal);
    EXPECT_LT(MaxDiff3(out, local * rot * parent * rot.transpose()), 1e-12);

    // Type 2 works like type 1 but first divides out the parent's own local scaling: (2, 4, 0.5)
    // becomes the row factors (0.5, 0.25, 2).
    d.mInheritType = 2;
    d.ComposeInheritedScaling(out, kviz_test::FromEigen3(parent), kviz_test::FromEigen3(local),
                              kviz_test::FromEigen3(rot), parentLocal);
    EXPECT_LT(MaxDiff3(out, local * rot * (Diag(0.5, 0.25, 2) * parent) * rot.transpose()), 1e-12);

    // The result may be one of the inputs.
    KVizAffineMatrix aliased = kviz_test::FromEigen3(local);
    // Still type 2, so the result must equal the one just computed into a separate matrix. Writing
    // the output before local was fully read would break this.
    d.ComposeInheritedScaling(aliased, kviz_test::FromEigen3(parent), aliased,
                              kviz_test::FromEigen3(rot), parentLocal);
    EXPECT_LT(MaxDiff3(aliased, out), 1e-15);

    // Unknown types return with the output as it was, so a caller must not count on it being set.
    for (int type : {3, -1}) {
        d.mInheritType = type;
        KVizAffineMatrix untouched = kviz_test::FromEigen3(Mat3::Constant(9));
        d.ComposeInheritedScaling(untouched, kviz_test::FromEigen3(parent),
                                  kviz_test::FromEigen3(local), kviz_test::FromEigen3(rot),
                                  parentLocal);
        EXPECT_EQ(MaxDiff3(untouched, Mat3::Constant(9)), 0.0);
    }
}

// A parent scale of 0 has no reciprocal: dividing would give infinity, and infinity times the zero
// row of the parent gives NaN, which the later products would spread to other elements. The factor
// for that axis is taken as 0 instead, so (0, 3, 4) becomes (0, 1/3, 0.25).
TEST(KVizTransformData, CollapsedParentScaleDoesNotPoisonTheChild) {
    KVizTransformData d;
    d.mInheritType = 2;
    const Mat3 parent = Diag(0, 3, 4) * RowRotation(2, 30);
    KVizAffineMatrix out;
    d.ComposeInheritedScaling(out, kviz_test::FromEigen3(parent),
                              kviz_test::FromEigen3(Diag(1, 2, 3)),
                              kviz_test::FromEigen3(RowRotation(0, 40)), KVizVec4(0, 3, 4));
    EXPECT_TRUE(ToEigen3(out).allFinite());
    // The collapsed axis contributes nothing; the two others divide out as usual.
    const Mat3 expected = Diag(1, 2, 3) * RowRotation(0, 40) * (Diag(0, 1.0 / 3, 0.25) * parent) *
                          RowRotation(0, 40).transpose();
    EXPECT_LT(MaxDiff3(out, expected), 1e-12);
}

}  // namespace
