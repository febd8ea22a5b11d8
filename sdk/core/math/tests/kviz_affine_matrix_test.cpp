/*
 * Checks KVizAffineMatrix against Eigen as an independent oracle and against its own round trips:
 * products, inverse, decomposition, comparison, copying, component setters and Euler order
 * conversions. Random matrices come from generators with a fixed seed per test, so a failure
 * repeats. Much of the checking concerns the fourth column, which some operations keep, some reset
 * and some ignore; tests put marker values there to tell these apart. Tolerances allow for
 * rounding, while a limit of exactly 0.0 is used where two paths must give identical values.
 */
#include "core/math/kviz_affine_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/tests/kviz_math_test_util.h"

namespace {

using kviz_test::Mat3;
using kviz_test::Mat4;
using kviz_test::MaxDiff3;
using kviz_test::MaxDiff4;
using kviz_test::ToEigen4;

KVizAffineMatrix TRS(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s) {
    KVizAffineMatrix m;
    m.SetTRS(t, r, s);
    return m;
}

// A general 4x4 with every element set, the fourth column included. Filled in place: a copy
// would reset the fourth column.
void FillRandom(KVizAffineMatrix& m, kviz_test::Random& rnd) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = rnd.Uniform(-3, 3);
    }
}

// Builds a matrix that decomposes well. Scales shorter than 0.1 are replaced by 0.5 so that no
// axis nearly collapses, and the Y angle stays within 80 degrees, away from the gimbal lock at 90.
// Negative scales, and so mirrored matrices, occur unless allowMirror is false.
KVizAffineMatrix RandomTRS(kviz_test::Random& rnd, bool allowMirror = true) {
    const double lo = allowMirror ? -4 : 0.25;
    KVizVec4 s(rnd.Uniform(lo, 4), rnd.Uniform(lo, 4), rnd.Uniform(lo, 4));
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(s[i]) < 0.1) s[i] = 0.5;
    }
    return TRS(KVizVec4(rnd.Uniform(-9, 9), rnd.Uniform(-9, 9), rnd.Uniform(-9, 9)),
               KVizVec4(rnd.Uniform(-180, 180), rnd.Uniform(-80, 80), rnd.Uniform(-180, 180)), s);
}

bool AllFinite(const KVizAffineMatrix& m) {
    return ToEigen4(m).allFinite();
}

// Each product called as f(out, a, b) must equal B·A on the stored rows. A row vector meets the
// left factor first, so b acts before a.
TEST(KVizAffineMatrix, ProductsMatchTheRowVectorProductOfTheOracle) {
    kviz_test::Random rnd(21);
    for (int n = 0; n < 50; ++n) {
        KVizAffineMatrix a, b;
        FillRandom(a, rnd);
        FillRandom(b, rnd);
        const Mat4 ea = ToEigen4(a), eb = ToEigen4(b);
        const Mat4 ba = eb * ea;

        KVizAffineMatrix full;
        KVizMatrixMultiply4x4(full, a, b);
        EXPECT_LT((ToEigen4(full) - ba).cwiseAbs().maxCoeff(), 1e-12);

        // Affine product: B·A on the rotation part, tB·A + tA on the translation, fourth
        // column of the target untouched.
        KVizAffineMatrix affine;
        // Markers 100 to 103 make any write to the fourth column visible.
        for (int r = 0; r < 4; ++r) affine[r][3] = 100 + r;
        KVizAffineMatrixMultiply(affine, a, b);
        const Mat3 rot = eb.topLeftCorner<3, 3>() * ea.topLeftCorner<3, 3>();
        const Eigen::RowVector3d t =
            eb.block<1, 3>(3, 0) * ea.topLeftCorner<3, 3>() + ea.block<1, 3>(3, 0);
        EXPECT_LT(MaxDiff3(affine, rot), 1e-12);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(affine[3][c], t(c), 1e-12);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(affine[r][3], 100 + r);

        KVizAffineMatrix r1;
        KVizAffineMatrix::MultR(r1, a, b);
        EXPECT_LT(MaxDiff3(r1, rot), 1e-12);
        // r1 still holds the MultR result, so this also shows that all nine elements are
        // overwritten. Only a is transposed.
        KVizAffineMatrix::MultRTransposed(r1, a, b);
        EXPECT_LT(MaxDiff3(r1, eb.topLeftCorner<3, 3>() * ea.topLeftCorner<3, 3>().transpose()),
                  1e-12);
    }
}

TEST(KVizAffineMatrix, ProductsMayWriteIntoEitherOperand) {
    kviz_test::Random rnd(22);
    KVizAffineMatrix a, b;
    FillRandom(a, rnd);
    FillRandom(b, rnd);
    using Fn = void (*)(KVizAffineMatrix&, const KVizAffineMatrix&, const KVizAffineMatrix&);
    // The free functions and the static members share one signature, so a single loop covers all
    // four.
    const Fn fns[] = {&KVizAffineMatrixMultiply, &KVizMatrixMultiply4x4, &KVizAffineMatrix::MultR,
                      &KVizAffineMatrix::MultRTransposed};
    using kviz_test::FullCopy;
    for (Fn fn : fns) {
        // Each reference starts from the same elements as its aliased target, so the elements
        // a product leaves alone agree too.
        KVizAffineMatrix expected = FullCopy(a);
        fn(expected, a, b);
        KVizAffineMatrix intoA = FullCopy(a);
        fn(intoA, intoA, b);
        KVizAffineMatrix intoB = FullCopy(b);
        fn(intoB, a, intoB);
        KVizAffineMatrix intoBRef = FullCopy(b);
        fn(intoBRef, a, b);
        // Exact equality is required: an aliased call does the same arithmetic, and any difference
        // means an operand was overwritten before it was read.
        EXPECT_EQ(MaxDiff4(intoA, expected), 0.0);
        EXPECT_EQ(MaxDiff4(intoB, intoBRef), 0.0);
    }
}

TEST(KVizAffineMatrix, OperatorStarAppliesTheRightOperandFirst) {
    kviz_test::Random rnd(23);
    for (int n = 0; n < 50; ++n) {
        const KVizAffineMatrix a = RandomTRS(rnd), b = RandomTRS(rnd);
        // The w of 7 must have no influence. If it scaled the translation, the two paths would
        // disagree, because the stepwise one passes on the w that the inner MultT returned.
        const KVizVec4 p(rnd.Uniform(-5, 5), rnd.Uniform(-5, 5), rnd.Uniform(-5, 5), 7);
        const KVizVec4 viaProduct = (a * b).MultT(p);
        const KVizVec4 stepwise = a.MultT(b.MultT(p));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(viaProduct[c], stepwise[c], 1e-10);
        EXPECT_EQ(viaProduct[3], 0.0);
        KVizAffineMatrix inPlace = a;
        inPlace *= b;
        EXPECT_EQ(MaxDiff4(inPlace, a * b), 0.0);
    }
}

// Scale, then rotate, then translate: (1,0,0) becomes (2,0,0), then (0,2,0), then (1,4,3). The
// input w of 9 is ignored; used as a factor on the translation it would give (9,20,27).
TEST(KVizAffineMatrix, SetTRSWorkedExample) {
    const KVizAffineMatrix m = TRS(KVizVec4(1, 2, 3), KVizVec4(0, 0, 90), KVizVec4(2, 2, 2));
    const KVizVec4 p = m.MultT(KVizVec4(1, 0, 0, 9));
    EXPECT_NEAR(p[0], 1, 1e-12);
    EXPECT_NEAR(p[1], 4, 1e-12);
    EXPECT_NEAR(p[2], 3, 1e-12);
    EXPECT_EQ(p[3], 0);
}

TEST(KVizAffineMatrix, DecompositionRebuildsTheMatrix) {
    kviz_test::Random rnd(24);
    for (int n = 0; n < 200; ++n) {
        const KVizAffineMatrix m = RandomTRS(rnd);
        // Only the rebuilt matrix is compared, not the angles and scales, because a mirrored
        // matrix can decompose into other values than the ones it was built from.
        const KVizAffineMatrix rebuilt = TRS(m.GetT(), m.GetR(), m.GetS());
        ASSERT_LT(MaxDiff4(rebuilt, m), 1e-11) << n;
        EXPECT_EQ(m.GetT()[3], 0.0);
        EXPECT_EQ(m.GetS()[3], 0.0);
        EXPECT_EQ(m.GetR()[3], 0.0);
    }
}

// A mirror on one axis is reported as -1 on all three, with the rotation making up the difference:
// diag(1,1,-1) is diag(-1,-1,-1) times diag(-1,-1,1), and the last factor is a half turn about Z.
TEST(KVizAffineMatrix, MirroredAxisNegatesAllScalesAndStillRebuilds) {
    const KVizAffineMatrix m = TRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(1, 1, -1));
    const KVizVec4 s = m.GetS();
    EXPECT_NEAR(s[0], -1, 1e-15);
    EXPECT_NEAR(s[1], -1, 1e-15);
    EXPECT_NEAR(s[2], -1, 1e-15);
    EXPECT_LT(MaxDiff4(TRS(m.GetT(), m.GetR(), s), m), 1e-12);
}

TEST(KVizAffineMatrix, InverseUndoesOrthogonalAxisMatrices) {
    kviz_test::Random rnd(25);
    for (int n = 0; n < 100; ++n) {
        const KVizAffineMatrix m = RandomTRS(rnd);
        const KVizAffineMatrix inv = m.Inverse();
        // A default-constructed matrix serves as the identity here. Both orders are tested, then
        // the result is compared with Eigen's general inverse.
        EXPECT_LT(MaxDiff4(m * inv, KVizAffineMatrix()), 1e-12);
        EXPECT_LT(MaxDiff4(inv * m, KVizAffineMatrix()), 1e-12);
        EXPECT_LT((ToEigen4(inv) - ToEigen4(m).inverse()).cwiseAbs().maxCoeff(), 1e-10);
    }
}

// The tiny scales fail in different ways: 1e-200 squared underflows to 0, 1e-160 squared is a
// denormal whose reciprocal overflows, and 5e-324 has no finite reciprocal itself.
TEST(KVizAffineMatrix, CollapsedAxesStayFinite) {
    // Each case collapses one or more axes to zero or to a length whose square underflows or
    // whose reciprocal overflows.
    const KVizVec4 scales[] = {{0, 1, 1},      {2, 0, 3},       {1, 1, 0},
                               {0, 0, 1},      {0, 0, 0},       {1e-200, 1, 1},
                               {1, 1e-160, 1}, {1, 1, -1e-170}, {5e-324, 2, 2}};
    kviz_test::Random rnd(26);
    for (const KVizVec4& s : scales) {
        for (int n = 0; n < 5; ++n) {
            const KVizAffineMatrix m = TRS(
                KVizVec4(rnd.Uniform(-9, 9), rnd.Uniform(-9, 9), rnd.Uniform(-9, 9)),
                KVizVec4(rnd.Uniform(-180, 180), rnd.Uniform(-80, 80), rnd.Uniform(-180, 180)), s);
            const KVizAffineMatrix inv = m.Inverse();
            ASSERT_TRUE(AllFinite(inv)) << s[0] << " " << s[1] << " " << s[2];
            // Pseudo-inverse: m·inv·m gives m back.
            EXPECT_LT(MaxDiff4(m * inv * m, m), 1e-12);
            const KVizVec4 r = m.GetR();
            const KVizVec4 sc = m.GetS();
            ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]));
            ASSERT_TRUE(std::isfinite(sc[0]) && std::isfinite(sc[1]) && std::isfinite(sc[2]));
            // SetT rebuilds the axes as well as the translation (see SetTDropsShear), so it too
            // has to cope with collapsed ones.
            KVizAffineMatrix reset = m;
            reset.SetT(KVizVec4(1, 2, 3));
            EXPECT_TRUE(AllFinite(reset));
            // A single collapsed axis keeps the rotation of the two others exactly.
            const int zeroAxes = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);
            // The count tests for exact zero, so lengths such as 1e-200 get only the finiteness
            // and pseudo-inverse checks. Two remaining axes fix a rotation; a single one leaves
            // the turn about itself open.
            if (zeroAxes == 1) {
                EXPECT_LT(MaxDiff4(TRS(m.GetT(), r, sc), m), 1e-12);
            }
        }
    }
}

TEST(KVizAffineMatrix, CompareWithTolerance) {
    struct Case {
        int row, column;
        double delta;
        bool equal;
    };
    // Around the 1e-6 tolerance of operator==, 5e-7 passes and 2e-6 fails in either direction. In
    // the fourth column even a difference of 5.0 counts as equal.
    const Case cases[] = {
        {0, 0, 5e-7, true},   {2, 1, 5e-7, true}, {3, 2, 5e-7, true}, {1, 1, 2e-6, false},
        {3, 0, -2e-6, false}, {0, 3, 5.0, true},  {3, 3, 5.0, true},  {2, 3, -1.0, true},
    };
    kviz_test::Random rnd(27);
    const KVizAffineMatrix base = RandomTRS(rnd);
    for (const Case& c : cases) {
        KVizAffineMatrix other = base;
        other[c.row][c.column] += c.delta;
        EXPECT_EQ(base == other, c.equal) << c.row << "," << c.column;
        EXPECT_EQ(base != other, !c.equal);
        EXPECT_EQ(base.CompareWithTolerance(other, 1e-6), c.equal ? 0 : 1);
    }
    // Tolerance 0 compares bytes of the first fifteen elements only.
    KVizAffineMatrix a, b;
    EXPECT_EQ(a.CompareWithTolerance(b, 0.0), 0);
    // This is the sixteenth element, just past the compared bytes.
    b[3][3] = 2;
    EXPECT_EQ(a.CompareWithTolerance(b, 0.0), 0);
    // Negative zero equals zero as a number but differs in its sign bit, so the byte comparison
    // sees it and the 1e-9 comparison below does not.
    b[3][2] = -0.0;
    EXPECT_NE(a.CompareWithTolerance(b, 0.0), 0);
    EXPECT_EQ(a.CompareWithTolerance(b, 1e-9), 0);
    // Assignment restores element [3][2] but keeps b's fourth column, so [3][3] is still 2.
    // Element [2][3], the twelfth, is then the only difference among the first fifteen.
    b = a;
    b[2][3] = 1;
    EXPECT_NE(a.CompareWithTolerance(b, 0.0), 0);
}

TEST(KVizAffineMatrix, CopyResetsTheFourthColumnAssignmentKeepsIt) {
    KVizAffineMatrix src;
    for (int r = 0; r < 4; ++r) {
        // The fourth column receives 4, 14, 24 and 34, none of which can be mistaken for the reset
        // values 0 and 1 or the marker -1.
        for (int c = 0; c < 4; ++c) src[r][c] = 10 * r + c + 1;
    }
    const KVizAffineMatrix copy(src);
    KVizAffineMatrix assigned;
    for (int r = 0; r < 4; ++r) assigned[r][3] = -1;
    assigned = src;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(copy[r][c], src[r][c]);
            EXPECT_EQ(assigned[r][c], src[r][c]);
        }
        EXPECT_EQ(copy[r][3], r == 3 ? 1.0 : 0.0);
        EXPECT_EQ(assigned[r][3], -1);
    }
}

TEST(KVizAffineMatrix, TransposeAllSixteen) {
    kviz_test::Random rnd(28);
    KVizAffineMatrix m;
    FillRandom(m, rnd);
    const Mat4 expected = ToEigen4(m).transpose();
    EXPECT_EQ((ToEigen4(m.Transpose()) - expected).cwiseAbs().maxCoeff(), 0.0);
    // An ordinary copy would lose the fourth column, which the transpose has to move into the last
    // row.
    KVizAffineMatrix inPlace = kviz_test::FullCopy(m);
    inPlace.TransposeInPlace();
    EXPECT_EQ((ToEigen4(inPlace) - expected).cwiseAbs().maxCoeff(), 0.0);
}

TEST(KVizAffineMatrix, SettersReplaceOneComponentAndKeepTheOthers) {
    const KVizVec4 t(1, -2, 3), r(10, 20, 30), s(2, 3, 0.5);
    const KVizVec4 t2(-4, 5, 6), r2(-40, 50, 60), s2(0.25, 4, 1.5);
    const KVizAffineMatrix m = TRS(t, r, s);
    KVizAffineMatrix q(m);
    KVizQuat quat;
    KVizAffineMatrix rot2;
    KVizAffineMatrix::SetRFromEuler(rot2, r2[0], r2[1], r2[2]);
    // The quaternion comes from the same angles r2, so SetQ must give the same matrix as SetR.
    KVizQuat::FromMatrix(quat, rot2);
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Each takes all four
        // replacement values and uses one; et, er and es then hold the components expected
        // afterwards.
        void (*apply)(KVizAffineMatrix&, const KVizVec4&, const KVizVec4&, const KVizVec4&,
                      const KVizQuat&);
        KVizVec4 et, er, es;
    };
    const Case cases[] = {
        {"SetT",
         [](KVizAffineMatrix& x, const KVizVec4& a, const KVizVec4&, const KVizVec4&,
            const KVizQuat&) { x.SetT(a); },
         t2, r, s},
        {"SetR",
         [](KVizAffineMatrix& x, const KVizVec4&, const KVizVec4& a, const KVizVec4&,
            const KVizQuat&) { x.SetR(a); },
         t, r2, s},
        {"SetS",
         [](KVizAffineMatrix& x, const KVizVec4&, const KVizVec4&, const KVizVec4& a,
            const KVizQuat&) { x.SetS(a); },
         t, r, s2},
        {"SetQ",
         [](KVizAffineMatrix& x, const KVizVec4&, const KVizVec4&, const KVizVec4&,
            const KVizQuat& a) { x.SetQ(a); },
         t, r2, s},
    };
    for (const Case& c : cases) {
        KVizAffineMatrix x = m;
        // Set after the copy, which would have reset it to 0.
        x[1][3] = 7;  // the setters leave the fourth column alone
        c.apply(x, t2, r2, s2, quat);
        EXPECT_LT(MaxDiff4(x,
                           [&] {
                               // TRS yields a fourth column of 0, 0, 0, 1, so the marker is added
                               // here too before all sixteen elements are compared.
                               KVizAffineMatrix e = TRS(c.et, c.er, c.es);
                               e[1][3] = 7;
                               return e;
                           }()),
                  1e-12)
            << c.name;
    }
}

TEST(KVizAffineMatrix, SetTDropsShear) {
    KVizAffineMatrix m = TRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(2, 3, 4));
    // The X and Y rows were perpendicular; now their dot product is 0.7 times m[0][0]. SetT
    // rebuilds the rows from rotation and scale, which cannot express shear.
    m[1][0] += 0.7;  // shear the Y axis towards X
    m.SetT(KVizVec4(0, 0, 0));
    const Mat3 r = kviz_test::ToEigen3(m);
    EXPECT_NEAR(r.row(0).dot(r.row(1)), 0.0, 1e-12);
    EXPECT_NEAR(r.row(0).dot(r.row(2)), 0.0, 1e-12);
    EXPECT_NEAR(r.row(1).dot(r.row(2)), 0.0, 1e-12);
}

TEST(KVizAffineMatrix, SetTRSKeepRestKeepsTheFourthColumn) {
    KVizAffineMatrix m;
    m[0][3] = 3;
    m[3][3] = 9;
    m.SetTRSKeepRest(KVizVec4(1, 2, 3), KVizVec4(0, 90, 0), KVizVec4(1, 2, 3));
    EXPECT_EQ(m[0][3], 3);
    EXPECT_EQ(m[3][3], 9);
    // Same arguments as above, but SetTRS also writes the fourth column back to 0, 0, 0, 1.
    m.SetTRS(KVizVec4(1, 2, 3), KVizVec4(0, 90, 0), KVizVec4(1, 2, 3));
    EXPECT_EQ(m[0][3], 0);
    EXPECT_EQ(m[3][3], 1);
}

TEST(KVizAffineMatrix, EulerOrderConversions) {
    // A quarter turn about X reads back as x = 90 in order ZYX.
    KVizAffineMatrix m = TRS(KVizVec4(5, 6, 7), KVizVec4(90, 0, 0), KVizVec4(2, 2, 2));
    // Starting from ones shows that the zeros below, w included, are really written.
    KVizVec4 e(1, 1, 1, 1);
    EXPECT_TRUE(MatrixToEulerOrder(e, m, 10));
    EXPECT_NEAR(e[0], 90, 1e-12);
    EXPECT_NEAR(e[1], 0, 1e-12);
    EXPECT_NEAR(e[2], 0, 1e-12);
    EXPECT_EQ(e[3], 0);

    // Out and back through every order on a scaled matrix gives its rotation.
    kviz_test::Random rnd(29);
    // Each order gives different angles for the same rotation, so only the matrices are compared.
    // The uneven scale of src must not leak into the angles.
    for (int code = 0; code <= 12; ++code) {
        const KVizAffineMatrix src =
            TRS(KVizVec4(1, 2, 3), KVizVec4(25, -35, 45), KVizVec4(3, 0.5, 2));
        KVizVec4 angles;
        ASSERT_TRUE(MatrixToEulerOrder(angles, src, code));
        KVizAffineMatrix out;
        // A value in the translation row must be cleared by the conversion, while the one in the
        // fourth column must survive.
        out[3][0] = 8;
        out[2][3] = 4;
        ASSERT_TRUE(EulerOrderToMatrix(out, angles, code));
        KVizAffineMatrix expected;
        KVizAffineMatrix::SetRFromEuler(expected, 25, -35, 45);
        EXPECT_LT(MaxDiff3(out, expected), 1e-12) << code;
        EXPECT_EQ(out[3][0], 0);
        EXPECT_EQ(out[2][3], 4);
    }
    // 13 and -1 lie just outside the valid codes 0 to 12. A failing call still writes its output:
    // e[0] drops from 90 to 0, and m loses its scaled quarter turn for the identity.
    EXPECT_FALSE(MatrixToEulerOrder(e, m, 13));
    EXPECT_EQ(e[0], 0);
    EXPECT_FALSE(EulerOrderToMatrix(m, KVizVec4(1, 2, 3), -1));
    EXPECT_EQ(MaxDiff3(m, Mat3::Identity()), 0.0);
}

// Unlike KVizAffineMatrix, whose default is the identity, this type starts with a zero diagonal as
// well.
TEST(KgeMatrix, DefaultsToZeros) {
    KgeMatrix m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], 0.0);
    }
}

}  // namespace
