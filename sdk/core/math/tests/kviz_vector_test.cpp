/*
 * Pins down the rules of the vector and colour types: which operations count w, which comparisons
 * are exact and which tolerant, and what happens to NaN, signed zero and out-of-range components.
 * The tests share only a NaN constant and a four-component check, so they can run in any order.
 * Rules with many edge cases are tables of inputs and expected results walked by a loop.
 */
#include "core/math/kviz_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// EXPECT_DOUBLE_EQ allows four units in the last place, so a quotient such as 0.6 may be rounded;
// -0.0 passes for 0, and NaN fails.
void ExpectVec4(const KVizVec4& v, double x, double y, double z, double w) {
    EXPECT_DOUBLE_EQ(v[0], x);
    EXPECT_DOUBLE_EQ(v[1], y);
    EXPECT_DOUBLE_EQ(v[2], z);
    EXPECT_DOUBLE_EQ(v[3], w);
}

TEST(KVizVec4, EqualityToleratesOneMillionthOnXyzAndIgnoresW) {
    struct Case {
        KVizVec4 a, b;
        bool equal;
    };
    // A difference of 2e-6 on any one axis breaks equality and 5e-7 does not. The pair around zero
    // differs by exactly 1e-6, free of rounding, which shows that the bound itself still counts as
    // equal.
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 9}, true},         {{1, 2, 3, 0}, {1, 2, 3.000002, 0}, false},
        {{1, 2, 3, 0}, {1, 2, 3.0000005, 0}, true}, {{1, 2, 3, 0}, {1.000002, 2, 3, 0}, false},
        {{1, 2, 3, 0}, {1, 1.999998, 3, 0}, false}, {{0, 0, 0, 0}, {-1e-6, 1e-6, 0, 0}, true},
        {{kNotANumber, 0, 0, 0}, {kNotANumber, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a[0] << "," << c.a[1] << "," << c.a[2];
        EXPECT_EQ(c.a != c.b, !c.equal);
        // Swapping the operands catches a comparison that forgets the absolute value and so
        // tolerates any difference of one sign.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(KVizVec4, DefaultIsZeroAndSetStoresAllFour) {
    KVizVec4 v;
    ExpectVec4(v, 0, 0, 0, 0);
    v.Set(1, 2, 3, 4);
    ExpectVec4(v, 1, 2, 3, 4);
    v[2] = 7;
    EXPECT_EQ(v.Get(2), 7);
}

TEST(KVizVec4, ArithmeticCarriesW) {
    const KVizVec4 a(1, 2, 3, 4);
    const KVizVec4 b(10, 20, 30, 40);
    ExpectVec4(a * 2, 2, 4, 6, 8);
    ExpectVec4(a / 2, 0.5, 1, 1.5, 2);
    ExpectVec4(-a, -1, -2, -3, -4);
    ExpectVec4(a + b, 11, 22, 33, 44);
    ExpectVec4(b - a, 9, 18, 27, 36);
    KVizVec4 c = a;
    // Each compound step works on the result of the one before, so their order matters.
    c *= 3;
    ExpectVec4(c, 3, 6, 9, 12);
    c /= 3;
    ExpectVec4(c, 1, 2, 3, 4);
    c += b;
    ExpectVec4(c, 11, 22, 33, 44);
}

TEST(KVizVec4, ProductsAndLengthUseXyzOnly) {
    const KVizVec4 a(1, 2, 3, 100);
    const KVizVec4 b(4, -5, 6, 100);
    EXPECT_DOUBLE_EQ(a.DotProduct(b), 4 - 10 + 18);
    // The square root of 9 + 16 is 5; counting w = 12 would give 13.
    EXPECT_DOUBLE_EQ(KVizVec4(3, 0, 4, 12).Length(), 5.0);
    ExpectVec4(KVizVec4(1, 0, 0, 0).CrossProduct(KVizVec4(0, 1, 0, 0)), 0, 0, 1, 1);
    // Anticommutative, perpendicular to both operands, w always 1.
    const KVizVec4 ab = a.CrossProduct(b);
    const KVizVec4 ba = b.CrossProduct(a);
    // Here ab is (27, 6, -13), and its dot product with a is 27 + 12 - 39 = 0, exact because all
    // terms are small integers.
    ExpectVec4(ab, -ba[0], -ba[1], -ba[2], 1);
    EXPECT_DOUBLE_EQ(ab.DotProduct(a), 0.0);
    EXPECT_DOUBLE_EQ(ab.DotProduct(b), 0.0);
}

TEST(KVizVec4, NormalizeKeepsWAndLeavesZeroVectorFinite) {
    KVizVec4 v(3, 0, 4, 7);
    v.Normalize();
    ExpectVec4(v, 0.6, 0, 0.8, 7);
    KVizVec4 zero(0, 0, 0, 5);
    zero.Normalize();
    ExpectVec4(zero, 0, 0, 0, 5);
    // A length of zero must not be divided by: 0/0 would turn the components into NaN.
    KVizVec4 negZero(-0.0, 0, -0.0, 1);
    negZero.Normalize();
    EXPECT_FALSE(std::isnan(negZero[0]));
}

TEST(KVizVec2, NotEqualIsExactAndTreatsNaNAsDifferent) {
    const KVizVec2 a(0.5, 0.5);
    EXPECT_FALSE(a != a);
    EXPECT_TRUE(a != KVizVec2(0.5, 0.5000000001));
    EXPECT_TRUE(a != KVizVec2(0.4, 0.5));
    const KVizVec2 n(kNotANumber, 0.5);
    EXPECT_TRUE(n != n);
    KVizVec2 s;
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 0.0);
    // An integer first argument selects one component by index; with 2.0 the call sets both
    // components instead.
    s.Set(1, 0.25);
    s.Set(0, 0.75);
    EXPECT_FALSE(s != KVizVec2(0.75, 0.25));
    s.Set(2.0, 3.0);
    EXPECT_FALSE(s != KVizVec2(2.0, 3.0));
}

TEST(KVizColorRGBA, EveryComponentIsClampedToUnitRange) {
    struct Case {
        double in[4];
        double out[4];
    };
    const Case cases[] = {
        {{-0.5, 2, 0.25, 1.5}, {0, 1, 0.25, 1}},
        {{0, 1, 0.5, 0}, {0, 1, 0.5, 0}},
        {{-1e-300, 1 + 1e-15, -0.0, 0.999}, {0, 1, -0.0, 0.999}},
    };
    for (const Case& c : cases) {
        const KVizColorRGBA byCtor(c.in[0], c.in[1], c.in[2], c.in[3]);
        KVizColorRGBA bySet;
        bySet.Set(c.in[0], c.in[1], c.in[2], c.in[3]);
        KVizColorRGBA byCopy;
        byCopy.Set(bySet);
        for (int i = 0; i < 4; ++i) {
            // EXPECT_EQ is exact, so clamping must leave 0.999 untouched; it takes -0.0 and 0 as
            // equal.
            EXPECT_EQ(byCtor.Get(i), c.out[i]) << i;
            EXPECT_EQ(bySet.Get(i), c.out[i]) << i;
            EXPECT_EQ(byCopy.Get(i), c.out[i]) << i;
        }
    }
    const KVizColorRGBA white;
    EXPECT_EQ(white, KVizColorRGBA(1, 1, 1, 1));
    // No component can exceed 1, so a sum of 4 needs all four to be 1.
    EXPECT_EQ(white.GetRed() + white.GetGreen() + white.GetBlue() + white.GetAlpha(), 4.0);
}

TEST(KVizColorRGBA, NaNIsStoredAndNeverEqual) {
    const KVizColorRGBA c(kNotANumber, 0.5, 0.5, 0.5);
    EXPECT_TRUE(std::isnan(c.GetRed()));
    EXPECT_FALSE(c == c);
    EXPECT_TRUE(c != c);
    EXPECT_NE(KVizColorRGBA(0.1, 0.2, 0.3, 0.4), KVizColorRGBA(0.1, 0.2, 0.3, 0.5));
}

TEST(KVizVectorTemplate3, CompareWithTolerance) {
    using V = vizVectorTemplate3<double>;
    // Tolerance 0 compares bytes: signed zeros differ, identical NaNs match.
    EXPECT_NE(V(0.0, 1, 2).CompareWithTolerance(V(-0.0, 1, 2), 0.0), 0);
    EXPECT_EQ(V(0.0, 1, 2).CompareWithTolerance(V(0.0, 1, 2), 0.0), 0);
    EXPECT_EQ(V(kNotANumber, 1, 2).CompareWithTolerance(V(kNotANumber, 1, 2), 0.0), 0);
    // A tolerance answers 0 or 1 and lets a NaN difference through.
    EXPECT_EQ(V(0.0, 1, 2).CompareWithTolerance(V(-0.0, 1, 2), 1e-9), 0);
    EXPECT_EQ(V(1, 2, 3).CompareWithTolerance(V(1, 2, 3.5), 0.25), 1);
    // 0.25 is exact in binary, so this difference sits right on the tolerance and still matches.
    EXPECT_EQ(V(1, 2, 3).CompareWithTolerance(V(1, 2, 3.25), 0.25), 0);
    EXPECT_EQ(V(1, 2, 3).CompareWithTolerance(V(0.5, 2, 3), 0.25), 1);
    EXPECT_EQ(V(kNotANumber, 2, 3).CompareWithTolerance(V(1, 2, 3), 0.25), 0);
}

}  // namespace
