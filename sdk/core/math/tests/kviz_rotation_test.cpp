/*
 * Checks the matrix and quaternion rotation code against products of elementary rotations and
 * quaternions computed by Eigen. Forward tests compare a built matrix with the oracle. Extraction
 * tests go from angles to a matrix, back to angles and to a matrix again, and compare the
 * matrices, because different angle triples can describe one rotation. Codes 0 to 11 are the named
 * axis orders, while code 12, the spheric order, has no name in the table and is checked through
 * its quaternion. The random tests each seed their own generator, so the draws of one don't shift
 * the cases of another.
 */
#include "core/math/kviz_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math/tests/kviz_math_test_util.h"

namespace {

using kviz_test::Mat3;
using kviz_test::MaxDiff3;
using kviz_test::RowRotation;

// Order names by code; the oracle derives everything from these letters, not from the code's
// own axis tables.
const char* const kOrderNames[12] = {"XYZ", "XYX", "XZY", "XZX", "YZX", "YZY",
                                     "YXZ", "YXY", "ZXY", "ZXZ", "ZYX", "ZYZ"};

// Relies on X, Y and Z having consecutive character codes, so they map to 0, 1 and 2. Other
// letters would give an index outside the three axes.
int AxisOf(char letter) {
    return letter - 'X';
}

// Product of the elementary rotations named by the order, left to right (the first letter acts
// first on a row vector). Angles are stored by axis; a repeated first axis takes the angle of
// the axis the name leaves out.
Mat3 OracleEuler(int code, const KVizVec4& euler) {
    // The table ends at code 11, so the spheric code 12 must not be passed here.
    const std::string name = kOrderNames[code];
    const int i = AxisOf(name[0]);
    const int j = AxisOf(name[1]);
    const int third = AxisOf(name[2]);
    // The three axis numbers add up to 3, so 3 - i - j is the axis the name leaves out. ZXZ has i
    // = 2 and j = 0, so the last Z rotation reads slot 1: Z by euler[2], X by euler[0], then Z by
    // euler[1].
    const int angleSlot = third == i ? 3 - i - j : third;
    return RowRotation(i, euler[i]) * RowRotation(j, euler[j]) *
           RowRotation(third, euler[angleSlot]);
}

// Starts from a fresh matrix. A refused code is recorded as a test failure, but the matrix is
// still returned and the calling test goes on.
KVizAffineMatrix Build(int code, const KVizVec4& euler) {
    KVizAffineMatrix m;
    EXPECT_TRUE(KVizAffineMatrix::SetREulerOrder(code, m, euler));
    return m;
}

// The middle rotation's angle in the gimbal position of the order: 0 or 180 when the first axis
// repeats, ±90 otherwise.
std::vector<double> GimbalMiddleAngles(int code) {
    // XYX repeats its first axis, so a middle angle of 0 or ±180 lines up the two X rotations. In
    // XYZ it takes Y = ±90 to line up the X and Z axes.
    if (kOrderNames[code][2] == kOrderNames[code][0]) {
        return {0.0, 180.0, -180.0};
    }
    return {90.0, -90.0};
}

// Gives the slot of the middle angle as well, since angles are stored by axis. Valid for codes 0
// to 11.
int MiddleAxis(int code) {
    return AxisOf(kOrderNames[code][1]);
}

// The range of ±360 degrees covers negative angles and angles beyond a half turn, which have to
// work without being reduced first.
TEST(KVizRotation, EveryEulerOrderIsTheProductOfElementaryRotations) {
    kviz_test::Random rnd(7);
    for (int code = 0; code < 12; ++code) {
        for (int n = 0; n < 200; ++n) {
            const KVizVec4 e(rnd.Uniform(-360, 360), rnd.Uniform(-360, 360),
                             rnd.Uniform(-360, 360));
            ASSERT_LT(MaxDiff3(Build(code, e), OracleEuler(code, e)), 1e-12)
                << kOrderNames[code] << " " << e[0] << " " << e[1] << " " << e[2];
        }
    }
}

TEST(KVizRotation, AxesFormAndXyzFormAgreeForCodeZero) {
    kviz_test::Random rnd(8);
    for (int n = 0; n < 50; ++n) {
        const double x = rnd.Uniform(-180, 180), y = rnd.Uniform(-180, 180),
                     z = rnd.Uniform(-180, 180);
        KVizAffineMatrix a, b;
        KVizAffineMatrix::SetRFromEuler(a, x, y, z);
        EXPECT_TRUE(KVizAffineMatrix::SetREulerAxes(b, x, y, z, 0));
        // The difference must be exactly zero, not just small: both entry points have to give the
        // same values for the XYZ order.
        EXPECT_EQ(MaxDiff3(a, b), 0.0);
    }
}

TEST(KVizRotation, ExtractionRebuildsTheMatrixForEveryOrder) {
    kviz_test::Random rnd(9);
    for (int code = 0; code <= 12; ++code) {
        int checked = 0;
        // Counts accepted samples rather than attempts, so each order gets 300 real checks however
        // many draws are skipped.
        while (checked < 300) {
            const KVizVec4 e(rnd.Uniform(-180, 180), rnd.Uniform(-180, 180),
                             rnd.Uniform(-180, 180));
            const KVizAffineMatrix m = Build(code, e);
            // Code 0 treats |sin y| >= 0.999999 as the gimbal position; code 12 reads its
            // quaternion back with a 1e-10 floor on w². Keep the samples out of both bands;
            // the exact gimbal positions are covered below.
            if (code == 0 && std::fabs(m[0][2]) > 0.99999) continue;
            if (code == 12) {
                KVizQuat q;
                EulerToQuat(q, e);
                // |w| < 1e-3 means w² < 1e-6, which leaves a wide margin above the 1e-10 floor.
                if (std::fabs(q[3]) < 1e-3) continue;
            }
            // The 42 is a marker: extraction writes three angles and must leave the fourth element
            // as it was.
            KVizVec4 back(0, 0, 0, 42);
            ASSERT_TRUE(KVizAffineMatrix::GetREulerOrder(code, back, m));
            EXPECT_EQ(back[3], 42);
            // Compares matrices instead of angles. For XYZ, (x, y, z) and (x + 180, 180 - y, z +
            // 180) are the same rotation, so the angles read back may differ from those put in.
            ASSERT_LT(MaxDiff3(Build(code, back), m), 1e-12)
                << code << ": " << e[0] << " " << e[1] << " " << e[2];
            ++checked;
        }
    }
}

// One angle close to zero makes the spheric extraction's product of the two sines tiny, where
// its half-angle factor is prone to cancellation.
TEST(KVizRotation, SphericExtractionKeepsPrecisionForSmallAngles) {
    const double smalls[] = {1e-2, -3e-3, 1e-3, 5e-4, -1e-4, 1e-5};
    kviz_test::Random rnd(16);
    for (double s : smalls) {
        for (int axis = 0; axis < 3; ++axis) {
            KVizVec4 e(rnd.Uniform(-150, 150), rnd.Uniform(-150, 150), rnd.Uniform(-150, 150));
            // Each small value is put on each axis in turn while the other two angles stay random,
            // so the loss of precision is looked for in all three positions.
            e[axis] = s;
            const KVizAffineMatrix m = Build(12, e);
            KVizVec4 back;
            ASSERT_TRUE(KVizAffineMatrix::GetREulerOrder(12, back, m));
            EXPECT_LT(MaxDiff3(Build(12, back), m), 1e-12) << s << " on axis " << axis;
        }
    }
}

// In the gimbal position the first and last rotations turn about the same line, so only their sum
// or difference is determined. The extraction puts all of it in the first angle and sets the last
// one to zero, and the matrix must still rebuild.
TEST(KVizRotation, ExtractionAtGimbalRebuildsAndZeroesTheThirdAngle) {
    kviz_test::Random rnd(10);
    for (int code = 0; code < 12; ++code) {
        const std::string name = kOrderNames[code];
        // The same slot rule as in the oracle: the last angle of XYZ is in slot 2, and that of XYX
        // is also in slot 2, the axis its name leaves out.
        const int third = AxisOf(name[2]) == AxisOf(name[0]) ? 3 - AxisOf(name[0]) - AxisOf(name[1])
                                                             : AxisOf(name[2]);
        for (double middle : GimbalMiddleAngles(code)) {
            for (int n = 0; n < 20; ++n) {
                KVizVec4 e(rnd.Uniform(-180, 180), rnd.Uniform(-180, 180), rnd.Uniform(-180, 180));
                e[MiddleAxis(code)] = middle;
                const KVizAffineMatrix m = Build(code, e);
                KVizVec4 back;
                ASSERT_TRUE(KVizAffineMatrix::GetREulerOrder(code, back, m));
                // Exact comparison, because the last angle has to be set to zero and not merely
                // come out small.
                EXPECT_EQ(back[third], 0.0) << name << " middle " << middle;
                ASSERT_LT(MaxDiff3(Build(code, back), m), 1e-12) << name << " " << middle;
            }
        }
    }
}

TEST(KVizRotation, WorkedExamples) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, 90, 0, 0);
    Mat3 expected;
    // Read by rows: a row vector along Y becomes (0, 0, 1), so +90 about X turns Y into Z. A
    // column-vector matrix would have the two off-diagonal signs swapped.
    expected << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    EXPECT_LT(MaxDiff3(m, expected), 1e-15);
    KVizVec4 e;
    KVizAffineMatrix::GetREulerOrder(0, e, m);
    EXPECT_NEAR(e[0], 90, 1e-12);
    EXPECT_NEAR(e[1], 0, 1e-12);
    EXPECT_NEAR(e[2], 0, 1e-12);

    // y = 90 folds z into x.
    KVizAffineMatrix::SetRFromEuler(m, 30, 90, 40);
    KVizAffineMatrix::GetREulerOrder(0, e, m);
    // With y = 90 only x - z matters: 30 - 40 = -10 goes into x, and z becomes 0.
    EXPECT_NEAR(e[0], -10, 1e-9);
    EXPECT_EQ(e[1], 90);
    EXPECT_EQ(e[2], 0);

    // Spheric: the identity gives zeros; a half turn that flips X gives 180 everywhere.
    KVizAffineMatrix identity;
    KVizAffineMatrix::GetREulerOrder(12, e, identity);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 0);
    KVizAffineMatrix flipped;
    KVizAffineMatrix::SetRFromEuler(flipped, 0, 0, 180);
    // Makes the element exactly -1, so the half-turn case does not hang on how the cosine of 180
    // degrees was rounded.
    flipped[0][0] = -1;
    KVizAffineMatrix::GetREulerOrder(12, e, flipped);
    EXPECT_EQ(e[0], 180);
    EXPECT_EQ(e[1], 180);
    EXPECT_EQ(e[2], 180);
}

TEST(KVizRotation, SphericOrderMatchesItsQuaternion) {
    kviz_test::Random rnd(11);
    for (int n = 0; n < 100; ++n) {
        const KVizVec4 e(rnd.Uniform(-180, 180), rnd.Uniform(-180, 180), rnd.Uniform(-180, 180));
        KVizQuat q;
        const double len = EulerToQuat(q, e);
        EXPECT_GT(len, 0.0);
        EXPECT_NEAR(q.Length(), 1.0, 1e-15);
        // Eigen's constructor takes the scalar first, while KVizQuat keeps it in element 3, hence
        // the changed order here and in the tests below.
        const Eigen::Quaterniond eq(q[3], q[0], q[1], q[2]);
        EXPECT_LT(MaxDiff3(Build(12, e), eq.toRotationMatrix().transpose()), 1e-12);
    }
    // A single angle about X is a plain X rotation.
    EXPECT_LT(MaxDiff3(Build(12, KVizVec4(37, 0, 0)), RowRotation(0, 37)), 1e-14);
}

TEST(KVizQuat, SetRFromQuatIsTheRowFormOfTheRotation) {
    kviz_test::Random rnd(12);
    for (int n = 0; n < 100; ++n) {
        // The scale makes the quaternions far from unit length, so the conversion must cancel the
        // length itself. The oracle does it with normalized().
        const double scale = rnd.Uniform(0.1, 10);
        const KVizQuat q(rnd.Uniform(-1, 1) * scale, rnd.Uniform(-1, 1) * scale,
                         rnd.Uniform(-1, 1) * scale, rnd.Uniform(-1, 1) * scale);
        KVizAffineMatrix m;
        KVizAffineMatrix::SetRFromQuat(m, q);
        const Eigen::Quaterniond eq(q[3], q[0], q[1], q[2]);
        EXPECT_LT(MaxDiff3(m, eq.normalized().toRotationMatrix().transpose()), 1e-12);
    }
    // A zero quaternion has no direction and must give the identity instead of a division by zero.
    // (0, 0, 0, 2) is the identity rotation at length 2. In both cases the elements outside the
    // 3x3 part must survive.
    for (const KVizQuat& q : {KVizQuat(0, 0, 0, 0), KVizQuat(0, 0, 0, 2)}) {
        KVizAffineMatrix m;
        m[3][0] = 5;
        m[0][3] = 6;
        KVizAffineMatrix::SetRFromQuat(m, q);
        EXPECT_EQ(MaxDiff3(m, Mat3::Identity()), 0.0);
        EXPECT_EQ(m[3][0], 5);
        EXPECT_EQ(m[0][3], 6);
    }
}

TEST(KVizQuat, MultiplyIsTheHamiltonProductEvenWhenAliased) {
    kviz_test::Random rnd(13);
    for (int n = 0; n < 50; ++n) {
        const KVizQuat p(rnd.Uniform(-1, 1), rnd.Uniform(-1, 1), rnd.Uniform(-1, 1),
                         rnd.Uniform(-1, 1));
        const KVizQuat q(rnd.Uniform(-1, 1), rnd.Uniform(-1, 1), rnd.Uniform(-1, 1),
                         rnd.Uniform(-1, 1));
        const Eigen::Quaterniond ep(p[3], p[0], p[1], p[2]), eq(q[3], q[0], q[1], q[2]);
        const Eigen::Quaterniond expected = ep * eq;
        // intoP and intoQ are output and operand at once. A product that stored x before reading
        // the old x for y, z and w would go wrong there, while the separate out would still be
        // right.
        KVizQuat out, intoP = p, intoQ = q;
        KVizQuat::Multiply(out, p, q);
        KVizQuat::Multiply(intoP, intoP, q);
        KVizQuat::Multiply(intoQ, p, intoQ);
        for (const KVizQuat& r : {out, intoP, intoQ}) {
            EXPECT_NEAR(r[0], expected.x(), 1e-15);
            EXPECT_NEAR(r[1], expected.y(), 1e-15);
            EXPECT_NEAR(r[2], expected.z(), 1e-15);
            EXPECT_NEAR(r[3], expected.w(), 1e-15);
        }
    }
}

TEST(KVizQuat, FromMatrixGivesTheRotationBack) {
    kviz_test::Random rnd(14);
    for (int n = 0; n < 200; ++n) {
        const Eigen::Quaterniond eq = Eigen::Quaterniond(rnd.Uniform(-1, 1), rnd.Uniform(-1, 1),
                                                         rnd.Uniform(-1, 1), rnd.Uniform(-1, 1))
                                          .normalized();
        // Small scalar parts are left out here because the half-turn fallback drops them; the
        // near-half-turn test below covers that range.
        if (std::fabs(eq.w()) < 1e-3) continue;
        const KVizAffineMatrix m = kviz_test::FromEigen3(eq.toRotationMatrix().transpose());
        KVizQuat q;
        KVizQuat::FromMatrix(q, m);
        // q and -q describe the same rotation, so the expected values take the sign of the result
        // before the elements are compared.
        const double sign = q[3] * eq.w() < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(q[0], sign * eq.x(), 1e-10);
        EXPECT_NEAR(q[1], sign * eq.y(), 1e-10);
        EXPECT_NEAR(q[2], sign * eq.z(), 1e-10);
        EXPECT_NEAR(q[3], sign * eq.w(), 1e-10);
    }
    // Half turns: the scalar part vanishes and each fallback step picks its axis.
    struct Case {
        int axis;
        double x, y, z;
    };
    for (const Case& c : {Case{0, 1, 0, 0}, Case{1, 0, 1, 0}, Case{2, 0, 0, 1}}) {
        KVizQuat q;
        KVizQuat::FromMatrix(q, kviz_test::FromEigen3(RowRotation(c.axis, 180)));
        EXPECT_NEAR(q[0], c.x, 1e-12) << c.axis;
        EXPECT_NEAR(q[1], c.y, 1e-12) << c.axis;
        EXPECT_NEAR(q[2], c.z, 1e-12) << c.axis;
        EXPECT_EQ(q[3], 0.0) << c.axis;
    }
}

// Near a half turn the scalar part is dropped (w² <= 1e-10), so the rotation may move by about
// 2|w|; it must not become a different rotation when the X component is small but not zero.
TEST(KVizQuat, FromMatrixNearAHalfTurnStaysCloseToTheRotation) {
    kviz_test::Random rnd(15);
    for (int n = 0; n < 2000; ++n) {
        // |w| up to 1e-5 keeps w² within 1e-10, so these samples should all reach the fallback
        // that sets w to zero.
        const double w = rnd.Uniform(-1e-5, 1e-5);
        double x = rnd.Uniform(-1, 1);
        // Every second sample gets a tiny but nonzero X before normalization, to exercise the
        // choice of the axis to divide by.
        if (n % 2 == 0) x *= 1e-4;
        const Eigen::Vector3d axis =
            Eigen::Vector3d(x, rnd.Uniform(-1, 1), rnd.Uniform(-1, 1)).normalized();
        // Scales the vector part so that the whole quaternion has unit length: w² plus 1 - w² is
        // 1.
        const Eigen::Vector3d v = axis * std::sqrt(1 - w * w);
        const Eigen::Quaterniond eq(w, v.x(), v.y(), v.z());
        const KVizAffineMatrix m = kviz_test::FromEigen3(eq.toRotationMatrix().transpose());
        KVizQuat q;
        KVizQuat::FromMatrix(q, m);
        EXPECT_EQ(q[3], 0.0);
        KVizAffineMatrix back;
        KVizAffineMatrix::SetRFromQuat(back, q);
        // Dropping w moves the matrix by about 2e-5 at most, so 1e-4 leaves room for that, yet a
        // wrong axis would exceed it.
        ASSERT_LT(MaxDiff3(back, m), 1e-4) << eq.coeffs().transpose();
    }
}

TEST(KVizRotation, UnknownOrderCodesAreRefused) {
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal.
    for (int code : {-1, 13, 100, -2147483647 - 1}) {
        KVizAffineMatrix m;
        KVizAffineMatrix::SetRFromEuler(m, 10, 20, 30);
        m[3][1] = 4;
        EXPECT_FALSE(KVizAffineMatrix::SetREulerOrder(code, m, KVizVec4(10, 20, 30)));
        // The matrix held a real rotation before the call, so this shows that a refusal resets the
        // 3x3 part to the identity and does not just leave it alone. The translation element
        // stays.
        EXPECT_EQ(MaxDiff3(m, Mat3::Identity()), 0.0);
        EXPECT_EQ(m[3][1], 4);

        KVizVec4 e(1, 2, 3, 4);
        EXPECT_FALSE(KVizAffineMatrix::GetREulerOrder(code, e, m));
        EXPECT_EQ(e[0], 0);
        EXPECT_EQ(e[1], 0);
        EXPECT_EQ(e[2], 0);
        EXPECT_EQ(e[3], 4);
    }
    // Code 12 is refused here although SetREulerOrder accepts it: the axes form does not take the
    // spheric order.
    for (int code : {-1, 12, 13}) {
        KVizAffineMatrix m;
        KVizAffineMatrix::SetRFromEuler(m, 10, 20, 30);
        EXPECT_FALSE(KVizAffineMatrix::SetREulerAxes(m, 10, 20, 30, code));
        EXPECT_EQ(MaxDiff3(m, Mat3::Identity()), 0.0);
    }
}

// Fills the fourth column with 10 to 13 and the rest of the fourth row with 20 to 22, so an
// overwritten element shows up by its value, for the spheric order too.
TEST(KVizRotation, ConstructionWritesOnlyTheRotationPart) {
    for (int code = 0; code <= 12; ++code) {
        KVizAffineMatrix m;
        for (int r = 0; r < 4; ++r) m[r][3] = 10 + r;
        for (int c = 0; c < 3; ++c) m[3][c] = 20 + c;
        KVizAffineMatrix::SetREulerOrder(code, m, KVizVec4(10, 20, 30));
        for (int r = 0; r < 4; ++r) EXPECT_EQ(m[r][3], 10 + r) << code;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[3][c], 20 + c) << code;
    }
}

}  // namespace
