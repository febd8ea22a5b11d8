#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_segment_cache.h"
#include "core/support/kmemory.h"
#include "kfcurve_test_support.h"

namespace {

// Slope of an auto tangent for a bias, written from its definition (|bias| <= 500).
double MixedSlope(double bias, double own, double other) {
    return ((100.0 + bias) * own + (100.0 - bias) * other) / 200.0;
}

void AddKey(KFCurve& curve, double time, float value,
            int interpolation = KFCURVE_INTERPOLATION_CUBIC,
            int tangentMode = KFCURVE_TANGENT_AUTO) {
    KFCurveKeyRecord key;
    key.Set(Sec(time), value, interpolation, tangentMode);
    curve.InsertKey(Sec(time), key);
}

TEST(KFCurveEvaluate, EmptyAndSingleKeyCurves) {
    KFCurve curve;
    curve.SetDefaultValue(3.5f);
    EXPECT_EQ(curve.Evaluate(Sec(1)), 3.5f);
    EXPECT_EQ(curve.EvaluateLeftDerivative(Sec(1)), 0.0f);
    AddKey(curve, 2.0, -1.0f);
    for (double t : {-100.0, 0.0, 2.0, 50.0}) EXPECT_EQ(curve.Evaluate(Sec(t)), -1.0f) << t;
    EXPECT_EQ(curve.GetLeftDerivative(0), 0.0f);
    EXPECT_EQ(curve.GetRightDerivative(0), 0.0f);
    EXPECT_EQ(curve.GetRightControlValue(0), -1.0f);
}

TEST(KFCurveEvaluate, LinearAndConstantSegments) {
    KFCurve curve;
    AddKey(curve, 0, 0, KFCURVE_INTERPOLATION_LINEAR, 0);
    AddKey(curve, 1, 10, KFCURVE_INTERPOLATION_CONSTANT, 0);
    AddKey(curve, 2, 4, KFCURVE_INTERPOLATION_CONSTANT, 0);
    AddKey(curve, 3, -2, KFCURVE_INTERPOLATION_LINEAR, 0);
    curve.KeySetConstantMode(2, KFCURVE_CONSTANT_NEXT);
    EXPECT_FLOAT_EQ(curve.Evaluate(Sec(0.25)), 2.5f);
    EXPECT_FLOAT_EQ(curve.GetRightDerivative(0), 10.0f);
    EXPECT_FLOAT_EQ(curve.GetLeftDerivative(1), 10.0f);
    EXPECT_FLOAT_EQ(curve.EvaluateLeftDerivative(Sec(0.5)), 10.0f);
    EXPECT_EQ(curve.Evaluate(Sec(1.7)), 10.0f);  // standard constant: this key's value
    EXPECT_EQ(curve.Evaluate(Sec(2.3)), -2.0f);  // next-key constant: the next key's value
    EXPECT_EQ(curve.GetRightDerivative(1), 0.0f);
    EXPECT_EQ(curve.EvaluateRightDerivative(Sec(1.5)), 0.0f);
    EXPECT_FLOAT_EQ(curve.GetRightControlValue(0), 10.0f / 3.0f);
    EXPECT_EQ(curve.GetLeftControlValue(2), 4.0f);  // after a constant key
}

// Cubic user keys follow the Hermite cubic through their values and slopes.
TEST(KFCurveEvaluate, UserTangentsMatchTheHermiteCubic) {
    const std::vector<UserKey> keys = {{0.0, 1.0f, 3.0f},
                                       {0.75, -2.0f, -1.5f},
                                       {2.0, 4.0f, 0.0f},
                                       {2.5, 4.5f, 10.0f},
                                       {4.0, -3.0f, 2.0f}};
    KFCurve curve;
    FillUserCurve(curve, keys);
    int cursor = 0;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const UserKey& a = keys[k];
        const UserKey& b = keys[k + 1];
        for (int i = 0; i <= 20; ++i) {
            const double t = a.time + (b.time - a.time) * i / 20.0;
            const double expected = Hermite(a.time, a.value, a.slope, b.time, b.value, b.slope, t);
            EXPECT_NEAR(curve.Evaluate(Sec(t), &cursor), expected, 2e-5 * (1 + std::fabs(expected)))
                << "t = " << t;
        }
    }
    // Derivatives between keys agree with a centred difference of the values.
    for (double t : {0.3, 1.1, 2.2, 3.3}) {
        const double h = 1e-4;
        const double numeric = (curve.Evaluate(Sec(t + h)) - curve.Evaluate(Sec(t - h))) / (2 * h);
        EXPECT_NEAR(curve.EvaluateLeftDerivative(Sec(t)), numeric, 5e-3 * (1 + std::fabs(numeric)));
        EXPECT_NEAR(curve.EvaluateRightDerivative(Sec(t)), numeric,
                    5e-3 * (1 + std::fabs(numeric)));
    }
    EXPECT_FLOAT_EQ(curve.GetRightControlValue(1), -2.0f + -1.5f * 1.25f / 3.0f);
    EXPECT_FLOAT_EQ(curve.GetLeftControlValue(2), 4.0f - 0.0f);
}

TEST(KFCurveEvaluate, AutoTangentsAverageTheNeighbouringSegments) {
    KFCurve line;
    AddKey(line, 0, 0);
    AddKey(line, 2, 6);
    EXPECT_FLOAT_EQ(line.GetRightDerivative(0), 3.0f);
    EXPECT_FLOAT_EQ(line.GetLeftDerivative(1), 3.0f);
    for (double t : {0.2, 0.9, 1.7}) EXPECT_NEAR(line.Evaluate(Sec(t)), 3.0 * t, 1e-5);

    KFCurve peak;
    AddKey(peak, 0, 0);
    AddKey(peak, 1, 10);
    AddKey(peak, 3, 0);
    // Segment slopes 10 and -5 meet at the middle key: bias 0 takes their mean.
    EXPECT_FLOAT_EQ(peak.GetLeftDerivative(1), 2.5f);
    EXPECT_FLOAT_EQ(peak.GetRightDerivative(1), 2.5f);
    EXPECT_FLOAT_EQ(peak.GetRightDerivative(0), 10.0f);
    EXPECT_FLOAT_EQ(peak.GetLeftDerivative(2), -5.0f);
    for (double t : {0.5, 2.0}) {
        const double expected =
            t < 1 ? Hermite(0, 0, 10, 1, 10, 2.5, t) : Hermite(1, 10, 2.5, 3, 0, -5, t);
        EXPECT_NEAR(peak.Evaluate(Sec(t)), expected, 1e-4);
    }
    EXPECT_TRUE(peak.KeyIsPlainAuto(1));

    KFCurve symmetric;
    AddKey(symmetric, 0, 0);
    AddKey(symmetric, 1, 10);
    AddKey(symmetric, 2, 0);
    EXPECT_EQ(symmetric.GetLeftDerivative(1), 0.0f);
    EXPECT_EQ(symmetric.GetRightDerivative(1), 0.0f);
}

struct BiasCase {
    float bias;
    bool left;
    double expected;  // own = 10 on the left and -5 on the right, other the opposite one
};

TEST(KFCurveEvaluate, BiasChoosesBetweenTheSegmentSlopes) {
    const std::vector<BiasCase> cases = {
        {100, true, 10},
        {-100, true, -5},
        {100, false, -5},
        {-100, false, 10},
        {50, true, MixedSlope(50, 10, -5)},
        {-30, false, MixedSlope(-30, -5, 10)},
        {500, true, 40},
        {-500, true, -35},
        {500, false, -35},
        {-500, false, 40},
        // Past 500 a quadratic term of 1000 per (bias / 500 - 1) squared joins in.
        {750, true, MixedSlope(750, 10, -5) + 250},
        {-750, false, MixedSlope(-750, -5, 10) + 250},
    };
    for (const BiasCase& c : cases) {
        KFCurve curve;
        AddKey(curve, 0, 0);
        AddKey(curve, 1, 10);
        AddKey(curve, 3, 0);
        if (c.left) {
            curve.SetLeftBias(1, c.bias);
            EXPECT_NEAR(curve.GetLeftDerivative(1), c.expected, 1e-4) << "left " << c.bias;
            EXPECT_NEAR(curve.GetLeftBias(1), c.bias, 1e-3);
        } else {
            curve.SetRightBias(1, c.bias);
            EXPECT_NEAR(curve.GetRightDerivative(1), c.expected, 1e-4) << "right " << c.bias;
            EXPECT_NEAR(curve.GetRightBias(1), c.bias, 1e-3);
        }
    }
}

// Storing a slope on an auto side stores a bias; reading it back gives the slope again, in the
// linear range and in both quadratic branches, whichever segment is steeper.
TEST(KFCurveEvaluate, SlopeAndBiasConvertBothWays) {
    for (float middle : {10.0f, -4.0f, 0.0f}) {
        KFCurve curve;
        AddKey(curve, 0, 0);
        AddKey(curve, 1, middle);
        AddKey(curve, 3, 1);
        for (float slope : {-700.0f, -60.0f, -12.0f, -1.0f, 0.0f, 2.5f, 7.0f, 33.0f, 900.0f}) {
            curve.SetRightDerivative(1, slope);
            EXPECT_NEAR(curve.GetRightDerivative(1), slope, 1e-3 * (1 + std::fabs(slope)))
                << "right " << middle << " " << slope;
            curve.SetLeftDerivative(1, slope);
            EXPECT_NEAR(curve.GetLeftDerivative(1), slope, 1e-3 * (1 + std::fabs(slope)))
                << "left " << middle << " " << slope;
        }
    }
}

TEST(KFCurveEvaluate, ClampFlattensAutoTangentsAtEqualNeighbours) {
    KFCurve curve;
    AddKey(curve, 0, 0);
    AddKey(curve, 1, 10);
    AddKey(curve, 2, 10);
    curve.KeySetTangentMode(1, KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP);
    bool left, right;
    curve.GetClampedSides(1, left, right);
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    EXPECT_EQ(curve.GetLeftDerivative(1), 0.0f);
    EXPECT_EQ(curve.GetRightDerivative(1), 0.0f);
    // Honouring the clamp, the flat right side reads as the bias of its own (flat) segment.
    EXPECT_FLOAT_EQ(curve.GetRightBias(1, true), 100.0f);
    EXPECT_EQ(curve.GetRightBias(1, false), 0.0f);

    curve.KeySetTangentMode(1, KFCURVE_TANGENT_AUTO_BREAK | KFCURVE_TANGENT_CLAMP);
    curve.GetClampedSides(1, left, right);
    EXPECT_FALSE(left);
    EXPECT_TRUE(right);
    EXPECT_FLOAT_EQ(curve.GetLeftDerivative(1), 5.0f);  // mean of 10 and 0

    curve.KeySetTangentMode(1, KFCURVE_TANGENT_AUTO);  // no clamp: no flattening
    curve.GetClampedSides(1, left, right);
    EXPECT_FALSE(left || right);
    EXPECT_FLOAT_EQ(curve.GetRightDerivative(1), 5.0f);
}

// TCB keys: the Kochanek-Bartels tangents written out here from tension, continuity and bias.
TEST(KFCurveEvaluate, TcbTangents) {
    struct Tcb {
        float t, c, b;
    };
    for (const Tcb& p :
         {Tcb{0, 0, 0}, Tcb{1, 0, 0}, Tcb{0.5f, -0.5f, 0.25f}, Tcb{-0.3f, 0.4f, -0.6f}}) {
        KFCurve curve;
        curve.KeySetTCB(0, Sec(0), 0.0f);
        curve.KeySetTCB(1, Sec(1), 4.0f, p.t, p.c, p.b);
        curve.KeySetTCB(2, Sec(3), 1.0f);
        const double in = (4.0 - 0.0) / 1.0;
        const double out = (1.0 - 4.0) / 2.0;
        const double right =
            (1 - p.t) / 2 * (in * (1 + p.b) * (1 + p.c) + out * (1 - p.b) * (1 - p.c));
        const double left =
            (1 - p.t) / 2 * (in * (1 + p.b) * (1 - p.c) + out * (1 - p.b) * (1 + p.c));
        EXPECT_NEAR(curve.GetRightDerivative(1), right, 1e-5);
        EXPECT_NEAR(curve.GetLeftDerivative(1), left, 1e-5);
        EXPECT_NEAR(curve.GetRightDerivative(0), 4.0, 1e-5);  // end keys: the one segment
        EXPECT_NEAR(curve.GetLeftDerivative(2), -1.5, 1e-5);
        for (double t : {0.4, 1.6, 2.5}) {
            const double expected =
                t < 1 ? Hermite(0, 0, 4, 1, 4, left, t) : Hermite(1, 4, right, 3, 1, -1.5, t);
            EXPECT_NEAR(curve.Evaluate(Sec(t)), expected, 1e-4) << t;
        }
    }
}

// Weighted segments: the Bezier whose time handles sit at the weights, solved for time.
TEST(KFCurveEvaluate, WeightedSegmentsMatchTheTimeSolvedBezier) {
    struct WeightCase {
        float wr, wl;
    };
    for (const WeightCase& w :
         {WeightCase{0.1f, 0.8f}, WeightCase{0.6f, 0.6f}, WeightCase{0.9f, 0.05f}}) {
        KFCurve curve;
        FillUserCurve(curve, {{0, 0, 8}, {2, 3, -4}});
        curve.SetRightWeight(0, w.wr);
        curve.SetLeftWeight(1, w.wl);
        ASSERT_TRUE(curve.IsRightWeighted(0));
        ASSERT_TRUE(curve.IsLeftWeighted(1));
        const double wr = curve.GetRightWeight(0);
        const double wl = curve.GetLeftWeight(1);
        EXPECT_NEAR(wr, w.wr, 1e-3);
        for (int i = 1; i < 20; ++i) {
            const double t = 2.0 * i / 20;
            const double expected = WeightedSegment(0, 0, 8, wr, 2, 3, -4, wl, t);
            EXPECT_NEAR(curve.Evaluate(Sec(t)), expected, 2e-4)
                << w.wr << " " << w.wl << " t " << t;
        }
        const double h = 1e-4;
        const double numeric = (WeightedSegment(0, 0, 8, wr, 2, 3, -4, wl, 0.7 + h) -
                                WeightedSegment(0, 0, 8, wr, 2, 3, -4, wl, 0.7 - h)) /
                               (2 * h);
        EXPECT_NEAR(curve.EvaluateLeftDerivative(Sec(0.7)), numeric,
                    2e-2 * (1 + std::fabs(numeric)));
    }
    // Weights of one third on both sides are the unweighted segment.
    KFCurve plain;
    KFCurve third;
    FillUserCurve(plain, {{0, 1, 5}, {1, -2, 3}});
    FillUserCurve(third, {{0, 1, 5}, {1, -2, 3}});
    third.SetRightWeight(0, 1.0f / 3);
    third.SetLeftWeight(1, 1.0f / 3);
    for (double t = 0.05; t < 1; t += 0.1) {
        EXPECT_NEAR(third.Evaluate(Sec(t)), plain.Evaluate(Sec(t)), 1e-4) << t;
    }
}

TEST(KFCurveEvaluate, WeightsVelocitiesAndTangentDescriptions) {
    KFCurve curve;
    FillUserCurve(curve, {{0, 0, 1}, {1, 1, 2}, {2, 0, -1}, {3, 1, 0}});
    curve.SetRightWeight(3, 0.5f);  // the last key has no right segment
    EXPECT_FALSE(curve.IsRightWeighted(3));
    curve.SetRightWeight(1, 0.5f);
    EXPECT_TRUE(curve.IsRightWeighted(1));
    EXPECT_NEAR(curve.GetRightWeight(1), 0.5f, 1e-4);
    curve.SetLeftWeight(2, 0.25f);
    EXPECT_TRUE(curve.IsLeftWeighted(2));
    EXPECT_NEAR(curve.GetLeftWeight(2), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(curve.GetLeftWeight(1), KFCURVE_DEFAULT_WEIGHT);

    // A TCB key keeps its bias where the weights would go: no weight lands on it.
    curve.KeySetTCB(2, Sec(2), 0.0f, 0.2f, 0.3f, 0.4f);
    curve.SetRightWeight(2, 0.5f);
    curve.SetLeftWeight(3, 0.5f);
    EXPECT_FLOAT_EQ(curve.GetKeyDataRaw(2, KFCURVE_DATA_TCB_BIAS), 0.4f);

    curve.SetRightVelocity(0, 0.25f);
    EXPECT_TRUE(curve.IsRightVelocity(0));
    EXPECT_NEAR(curve.GetRightVelocity(0), 0.25f, 1e-4);
    curve.SetRightVelocityMode(0, false);
    EXPECT_EQ(curve.GetRightVelocity(0), 0.0f);

    // A description taken from one key's side gives another key the same side.
    const KFCurveTangentSpec side = curve.GetRightTangentSpec(1);
    EXPECT_TRUE(side.mWeighted);
    EXPECT_FLOAT_EQ(side.mDerivative, 2.0f);
    KFCurve other;
    FillUserCurve(other, {{0, 0, 0}, {1, 5, 0}});
    other.SetRightTangentSpec(0, side, true);
    EXPECT_FLOAT_EQ(other.GetRightDerivative(0), 2.0f);
    EXPECT_TRUE(other.IsRightWeighted(0));
    EXPECT_NEAR(other.GetRightWeight(0), 0.5f, 1e-4);
    other.SetLeftTangentSpec(1, curve.GetLeftTangentSpec(1), true);
    EXPECT_FLOAT_EQ(other.GetLeftDerivative(1), 2.0f);
    EXPECT_FALSE(other.IsLeftWeighted(1));
}

struct ExtrapolationCase {
    const char* name;
    int preMode, preCount, postMode, postCount;
    double time;
    double sameAs;  // time inside the keys with the same value, or NaN for `value`
    double value;
};

// Keys (0 s, 0), (1 s, 10), (2 s, 4), user slopes, so that every mapping shows.
TEST(KFCurveEvaluate, ExtrapolationModes) {
    const double none = std::nan("");
    const std::vector<ExtrapolationCase> cases = {
        {"post constant", 1, 0, 1, 0, 7.3, none, 4},
        {"pre constant", 1, 5, 1, 0, -7.3, none, 0},
        {"post repetition", 1, 0, 2, 2, 2.5, 0.5, 0},
        {"post repetition 2", 1, 0, 2, 2, 4.5, 0.5, 0},
        {"post repetition done", 1, 0, 2, 2, 6.5, none, 4},
        {"post repetition count 0", 1, 0, 2, 0, 2.5, none, 4},
        {"post repetition count -1", 1, 0, 2, -1, 2000.25, 0.25, 0},
        {"post mirror even", 1, 0, 3, 3, 2.25, 1.75, 0},
        {"post mirror odd", 1, 0, 3, 3, 4.25, 0.25, 0},
        {"pre repetition", 2, 1, 1, 0, -0.5, 1.5, 0},
        {"pre repetition done", 2, 1, 1, 0, -2.5, none, 0},
        {"pre mirror even", 3, 4, 1, 0, -0.25, 0.25, 0},
        {"pre mirror odd", 3, 4, 1, 0, -2.25, 1.75, 0},
        {"post keep slope count 0", 1, 0, 4, 0, 3.0, none, 4},
        {"post keep slope count 1", 1, 0, 4, 1, 3.0, none, 4 + 1.0 * -2},
        {"post keep slope held", 1, 0, 4, 1, 9.0, none, 4 + 2.0 * -2},
        {"pre keep slope count 1", 4, 1, 1, 0, -0.5, none, 0 - 0.5 * 5},
        {"pre keep slope count -1", 4, -1, 1, 0, -100, none, 0 - 100 * 5},
    };
    for (const ExtrapolationCase& c : cases) {
        KFCurve curve;
        FillUserCurve(curve, {{0, 0, 5}, {1, 10, 3}, {2, 4, -2}});
        curve.SetPreExtrapolationMode(c.preMode);
        curve.SetPreExtrapolationCount(c.preCount);
        curve.SetPostExtrapolationMode(c.postMode);
        curve.SetPostExtrapolationCount(c.postCount);
        const double expected = std::isnan(c.sameAs) ? c.value : curve.Evaluate(Sec(c.sameAs));
        EXPECT_NEAR(curve.Evaluate(Sec(c.time)), expected, 1e-4) << c.name;
    }
}

TEST(KFCurveEvaluate, ExtremeTimesStayInsideTheCurve) {
    for (int mode = 0; mode <= 5; ++mode) {
        for (int count : {0, 1, -1, 2147483647}) {
            KFCurve curve;
            FillUserCurve(curve, {{-3, 1, 0}, {4, 2, 0}});
            curve.SetPreExtrapolationMode(mode);
            curve.SetPreExtrapolationCount(count);
            curve.SetPostExtrapolationMode(mode);
            curve.SetPostExtrapolationCount(count);
            for (KTime t : {KTIME_MINUS_INFINITY, KTime(INT64_MIN), KTIME_PLUS_INFINITY,
                            KTime(INT64_MAX / 3), KTime(INT64_MIN / 3)}) {
                const float value = curve.Evaluate(t);
                EXPECT_TRUE(std::isfinite(value)) << mode << " " << count << " " << t.Get();
                if (mode != KFCURVE_EXTRAPOLATION_KEEP_SLOPE) {
                    EXPECT_GE(value, 1.0f - 1e-4f);
                    EXPECT_LE(value, 2.0f + 1e-4f);
                }
            }
        }
    }
}

// KeySet does not keep the keys in time order, so the last key may come before the first and
// the extrapolation period be negative or zero: evaluation must still stay defined and hold the
// end keys' values rather than compute tick counts outside the 64-bit range.
TEST(KFCurveEvaluate, KeysOutOfOrderExtrapolateWithoutLeavingTheTickRange) {
    const double layouts[][2] = {{4, -3}, {5, 5}, {1e8, -1e8}};
    for (const auto& layout : layouts) {
        for (int mode = 0; mode <= 5; ++mode) {
            KFCurve curve;
            curve.KeySet(0, Sec(layout[0]), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
            curve.KeySet(1, Sec(layout[1]), 2.0f, KFCURVE_INTERPOLATION_LINEAR);
            curve.SetPreExtrapolationMode(mode);
            curve.SetPreExtrapolationCount(-1);
            curve.SetPostExtrapolationMode(mode);
            curve.SetPostExtrapolationCount(2147483647);
            for (KTime t : {KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY, KTime(INT64_MAX / 3),
                            KTime(INT64_MIN / 3), Sec(0), Sec(-1e7), Sec(2e8)}) {
                SCOPED_TRACE(testing::Message() << layout[0] << " " << layout[1] << " mode " << mode
                                                << " at " << t.Get());
                const double index = curve.FindKeyIndexExtrapolated(t);
                EXPECT_FALSE(std::isnan(index));
                if (mode != KFCURVE_EXTRAPOLATION_KEEP_SLOPE) {
                    const float value = curve.Evaluate(t);
                    EXPECT_TRUE(std::isfinite(value));
                }
            }
        }
    }
}

// Evaluating a long sweep with the curve's own cursor gives what a fresh search gives.
TEST(KFCurveEvaluate, CursorSweepAgreesWithFreshSearches) {
    KFCurve curve;
    for (int i = 0; i < 500; ++i)
        curve.AppendKey(Sec(i * 0.1 + (i % 3) * 0.01), std::sin(i * 0.3f) * 5);
    for (int i = 0; i < 4000; ++i) {
        const KTime t = Sec(-1.0 + i * 0.0135);
        int fresh = (i * 7919) % 500;
        EXPECT_EQ(curve.Evaluate(t), curve.Evaluate(t, &fresh)) << i;
    }
}

// One random edit of the kinds a curve offers, on a curve of at least two keys.
void RandomEdit(KFCurve& curve, std::mt19937& random) {
    auto pick = [&random](int count) { return static_cast<int>(random() % count); };
    std::uniform_real_distribution<float> number(-5.0f, 5.0f);
    const int n = curve.GetKeyCount();
    const int i = pick(n);
    const int modes[] = {KFCURVE_TANGENT_AUTO,       KFCURVE_TANGENT_USER,
                         KFCURVE_TANGENT_USER_BREAK, KFCURVE_TANGENT_AUTO_BREAK,
                         KFCURVE_TANGENT_TCB,        KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP};
    const int kinds[] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                         KFCURVE_INTERPOLATION_CUBIC, KFCURVE_INTERPOLATION_CUBIC};
    switch (pick(16)) {
        case 0:
            curve.KeySetValue(i, number(random));
            break;
        case 1: {
            // A new time strictly between the neighbours.
            const double low = i > 0 ? curve.GetKeyTime(i - 1).GetSeconds() : -1.0;
            const double high = i + 1 < n ? curve.GetKeyTime(i + 1).GetSeconds() : low + 2.0;
            curve.KeySetTime(i, Sec(low + (high - low) * (0.2 + 0.6 * (random() % 100) / 100.0)));
            break;
        }
        case 2:
            curve.KeySetInterpolation(i, kinds[pick(4)]);
            break;
        case 3:
            curve.KeySetTangentMode(i, modes[pick(6)]);
            break;
        case 4:
            curve.KeySetDataFloat(i, pick(2), number(random) * 20.0f);
            break;
        case 5:
            curve.SetRightWeight(i, 0.05f + (random() % 90) / 100.0f);
            break;
        case 6:
            curve.SetLeftWeight(i, 0.05f + (random() % 90) / 100.0f);
            break;
        case 7: {
            KFCurveKeyRecord key;
            const KTime time = Sec((random() % 2000) / 100.0 - 1.0);
            key.Set(time, number(random), kinds[pick(4)], modes[pick(4)], number(random),
                    number(random));
            curve.InsertKey(time, key);
            break;
        }
        case 8:
            if (n > 2) curve.RemoveKey(i);
            break;
        case 9:
            curve.KeySetTCB(i, curve.GetKeyTime(i), number(random), number(random) / 5,
                            number(random) / 5, number(random) / 5);
            break;
        case 10:
            // Written straight into the record.
            curve.GetKeyRecord(i)->SetValue(number(random));
            break;
        case 11:
            curve.AppendKey(curve.GetKeyTime(n - 1) + Sec(0.25 + pick(4) * 0.5), number(random));
            break;
        case 12:
            curve.KeySetConstantMode(i, pick(2) * KFCURVE_CONSTANT_NEXT);
            break;
        case 13:
            curve.ScaleValues(false, 0.5f + pick(3) * 0.5f);
            break;
        case 14:
            curve.KeySetBreak(i, pick(2) == 1);
            break;
        default:
            curve.InsertKeyKeepingShape(Sec((random() % 2000) / 100.0 - 1.0));
            break;
    }
}

// The cached segment coefficients never outlive the keys they came from: after every kind of
// edit, a sweep with a long-lived cursor gives exactly what a fresh copy of the curve gives, and
// stays within single-precision rounding of the uncached index-and-interpolate evaluation.
TEST(KFCurveEvaluate, CachedSegmentsFollowEveryEdit) {
    std::mt19937 random(3103);
    for (int round = 0; round < 40; ++round) {
        KFCurve curve;
        for (int k = 0; k < 12; ++k) curve.AppendKey(Sec(k * 1.5), std::sin(k * 1.7f) * 4.0f);
        int cursor = 0;
        for (int edit = 0; edit < 60; ++edit) {
            const bool inBatch = edit % 7 == 3;
            if (inBatch) curve.KeyModifyBegin();
            RandomEdit(curve, random);
            KFCurve fresh;
            fresh.CopyFrom(curve);
            const double last = curve.GetKeyTime(curve.GetKeyCount() - 1).GetSeconds();
            for (int i = 0; i <= 150; ++i) {
                const KTime t = Sec(-1.5 + (last + 3.0) * i / 150.0);
                const float value = curve.Evaluate(t, &cursor);
                int freshCursor = 0;
                ASSERT_EQ(value, fresh.Evaluate(t, &freshCursor))
                    << "round " << round << " edit " << edit << " sample " << i;
                int searchCursor = 0;
                const float uncached =
                    curve.Interpolate(curve.FindKeyIndexExtrapolated(t, &searchCursor));
                if (std::isfinite(uncached)) {
                    ASSERT_NEAR(value, uncached, 1e-5f * (1.0f + std::fabs(uncached)));
                }
            }
            if (inBatch) curve.KeyModifyEnd();
        }
    }
}

// The entry points for callers that keep their own readings answer what Evaluate and
// EvaluateCached answer, through every kind of edit: EvaluateBetweenKeys for times strictly
// between the end keys, EvaluateCachedReadOnly everywhere (a value set in the cache included),
// the latter leaving the cache as it was. The read-ahead addresses stay within their count.
TEST(KFCurveEvaluate, EntryPointsForKeptReadingsAgreeWithEvaluate) {
    std::mt19937 random(5521);
    KFCurve curve;
    for (int k = 0; k < 30; ++k) curve.AppendKey(Sec(k * 0.4), std::cos(k * 0.9f) * 3.0f);
    int between = 0;
    int readOnly = 0;
    for (int edit = 0; edit < 80; ++edit) {
        RandomEdit(curve, random);
        const int n = curve.GetKeyCount();
        const KTime first = curve.GetKeyTime(0);
        const KTime last = curve.GetKeyTime(n - 1);
        std::vector<KTime> times;
        for (int i = 0; i <= 60; ++i) {
            times.push_back(Sec(first.GetSeconds() - 1.0 + (last - first).GetSeconds() * i / 50.0));
        }
        const bool plant = edit % 4 == 1;
        const KTime planted = times[static_cast<std::size_t>(10 + edit % 40)];
        if (plant) curve.SetCache(planted, 1234.5f);
        for (int i = 0; i <= 60; ++i) {
            const KTime t = times[static_cast<std::size_t>(i)];
            int fresh = 0;
            const float expected = curve.Evaluate(t, &fresh);
            if (first < t && t < last) {
                ASSERT_EQ(curve.EvaluateBetweenKeys(t, &between), expected) << edit << " " << i;
            }
            const bool cacheValid = curve.IsCacheValid();
            const float read = curve.EvaluateCachedReadOnly(t, &readOnly);
            ASSERT_EQ(curve.IsCacheValid(), cacheValid);
            if (plant && t == planted) {
                ASSERT_EQ(read, 1234.5f) << edit << " " << i;
            } else {
                ASSERT_EQ(read, expected) << edit << " " << i;
            }
        }
        const void* addresses[KFCurve::kReadAheadAddresses];
        for (int cursor : {-1, 0, n / 2, n - 1, n}) {
            const int count = curve.GetReadAheadAddresses(cursor, addresses);
            EXPECT_GE(count, 0);
            EXPECT_LE(count, KFCurve::kReadAheadAddresses);
            if (cursor < 0 || cursor >= n) {
                EXPECT_EQ(count, 0);
            }
        }
    }
}

// What a curve answers the first time a segment is evaluated, before its cache holds anything
// of it: a copy made for this one evaluation.
float Uncached(const KFCurve& curve, KTime time) {
    KFCurve fresh;
    fresh.CopyFrom(curve);
    return fresh.Evaluate(time);
}

// The segment cache never changes an answer: curves of one segment up to past two chunks of
// entries, edited at random (growing past the table they had), evaluated three times over at
// every sample with cursors old and new, give exactly what an uncached evaluation gives.
TEST(KFCurveEvaluate, SegmentCacheNeverAnswersDifferently) {
    std::mt19937 random(3917);
    for (const int keys : {2, 3, 65, 256, 257, 600}) {
        KFCurve curve;
        for (int k = 0; k < keys; ++k) {
            curve.AppendKey(Sec(k * 0.5 + (k % 3) * 0.05), std::sin(k * 1.3f) * 3.0f);
        }
        int cursor = 0;
        for (int edit = 0; edit < 8; ++edit) {
            if (edit > 0) RandomEdit(curve, random);
            const int n = curve.GetKeyCount();
            const double first = curve.GetKeyTime(0).GetSeconds();
            const double span = curve.GetKeyTime(n - 1).GetSeconds() - first;
            for (int i = 0; i < 40; ++i) {
                const KTime t = Sec(first - 0.1 + (span + 0.2) * (random() % 10000) / 10000.0);
                const float expected = Uncached(curve, t);
                for (int again = 0; again < 3; ++again) {
                    int freshCursor = static_cast<int>(random() % static_cast<unsigned>(n));
                    ASSERT_EQ(curve.Evaluate(t, &cursor), expected)
                        << keys << " keys, edit " << edit << " sample " << i;
                    ASSERT_EQ(curve.Evaluate(t, &freshCursor), expected)
                        << keys << " keys, edit " << edit << " sample " << i;
                }
            }
        }
    }
}

// Live bytes through counting allocation hooks, sized as the C library sizes the blocks.
std::size_t gLiveBytes = 0;
void* CountingMalloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block) gLiveBytes += malloc_usable_size(block);
    return block;
}
void* CountingCalloc(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block) gLiveBytes += malloc_usable_size(block);
    return block;
}
void* CountingRealloc(void* block, std::size_t size) {
    const std::size_t before = block ? malloc_usable_size(block) : 0;
    void* moved = std::realloc(block, size);
    if (moved) gLiveBytes += malloc_usable_size(moved) - before;
    return moved;
}
void CountingFree(void* block) {
    if (block) gLiveBytes -= malloc_usable_size(block);
    std::free(block);
}

// The heap a curve gains over its first evaluations: a segment's cache is kept in proportion to
// the curve (a few dozen bytes for a one-segment curve), and a long curve swept once keeps no
// entries, only its table of which segments were seen.
TEST(KFCurveEvaluate, SegmentCacheIsSizedToItsCurve) {
    struct Case {
        int keys;
        int sweeps;
        std::size_t atMost;
    };
    // 2 keys: table and one entry. 1000 keys swept once: the table alone (bits and chunk
    // pointers); swept twice: every entry too, 48 bytes each.
    const Case cases[] = {{2, 1, 32}, {2, 3, 96}, {1000, 1, 256}, {1000, 2, 256 + 1000 * 48 + 64}};
    for (const Case& c : cases) {
        const KMemoryHooks before = KMemorySetHooks(
            KMemoryHooks{&CountingMalloc, &CountingCalloc, &CountingRealloc, &CountingFree});
        std::size_t grown = 0;
        {
            KFCurve curve;
            for (int k = 0; k < c.keys; ++k) curve.AppendKey(Sec(k), static_cast<float>(k % 7));
            const std::size_t start = gLiveBytes;
            for (int sweep = 0; sweep < c.sweeps; ++sweep) {
                for (int k = 0; k + 1 < c.keys; ++k) {
                    const float value = curve.Evaluate(Sec(k + 0.5));
                    EXPECT_TRUE(value >= -1.0f && value <= 7.0f) << value;
                }
            }
            grown = gLiveBytes - start;
        }
        KMemorySetHooks(before);
        EXPECT_LE(grown, c.atMost) << c.keys << " keys, " << c.sweeps << " sweeps";
    }
    // Nothing is kept for a segment evaluated once.
    KFCurveSegmentCache cache;
    const KFCurveSegmentCache::Coefficients coefficients{
        KFCurveSegmentCache::Kind::kLinear, 0, 10, 0.1, 1.0f, 0.0f, 0.0f, 2.0f};
    cache.Put(0, 1, coefficients);
    const std::size_t table = cache.HeldBytes();
    KFCurveSegmentCache::Coefficients out{};
    EXPECT_FALSE(cache.Get(0, out));
    cache.Put(0, 1, coefficients);
    ASSERT_TRUE(cache.Get(0, out));
    EXPECT_EQ(out.mStop, 10);
    EXPECT_LE(table, 24u);
    EXPECT_EQ(cache.HeldBytes(), table + sizeof(KFCurveSegmentCache::Entry));
}

TEST(KFCurveEvaluate, CacheFollowsEdits) {
    KFCurve curve;
    AddKey(curve, 0, 0, KFCURVE_INTERPOLATION_LINEAR);
    AddKey(curve, 1, 10, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_FALSE(curve.IsCacheValid());
    EXPECT_FLOAT_EQ(curve.EvaluateCached(Sec(0.5)), 5.0f);
    EXPECT_TRUE(curve.IsCacheValid());
    curve.SetCache(Sec(0.5), 42.0f);
    EXPECT_EQ(curve.EvaluateCached(Sec(0.5)), 42.0f);
    curve.KeySetValue(1, 20.0f);  // an edit never leaves a stale cached value behind
    EXPECT_FLOAT_EQ(curve.EvaluateCached(Sec(0.5)), 10.0f);
    curve.KeyModifyBegin();
    curve.KeyModifyEnd();
    EXPECT_FALSE(curve.IsCacheValid());
    EXPECT_EQ(curve.EvaluateCached(KTIME_PLUS_INFINITY), 20.0f);
    EXPECT_FALSE(curve.IsCacheValid());
}

TEST(KFCurveEvaluate, ExtrapolatedIndex) {
    KFCurve curve;
    FillUserCurve(curve, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
    EXPECT_EQ(curve.FindKeyIndexExtrapolated(Sec(-5)), 0.0);
    EXPECT_EQ(curve.FindKeyIndexExtrapolated(Sec(5)), 2.0);
    EXPECT_NEAR(curve.FindKeyIndexExtrapolated(Sec(1.5)), 1.5, 1e-12);
    curve.SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION);
    curve.SetPostExtrapolationCount(1);
    EXPECT_NEAR(curve.FindKeyIndexExtrapolated(Sec(2.5)), 0.5, 1e-9);
    EXPECT_NEAR(curve.Interpolate(0.5), 0.5f, 1e-6);
    EXPECT_EQ(curve.Interpolate(-0.5), 0.0f);  // outside the keys: the end values
    EXPECT_EQ(curve.Interpolate(2.5), 2.0f);
    KFCurve empty;
    EXPECT_EQ(empty.FindKeyIndexExtrapolated(Sec(1)), -1.0);
}

}  // namespace

namespace {

// Finite keys whose auto tangents are steeper than a float holds, one tick apart.
TEST(KFCurveEvaluate, SteepCubicSpansStayFinite) {
    const std::vector<std::vector<float>> cases = {{8.64f, -761.0f, 1e30f},
                                                   {1e30f, -1e30f, 1e30f, -3.0e38f},
                                                   {0.0f, 3.0e38f, -3.0e38f, 0.0f}};
    for (const auto& values : cases) {
        for (const bool weighted : {false, true}) {
            KFCurve owned;
            KFCurve* curve = &owned;
            for (std::size_t i = 0; i < values.size(); ++i) {
                KFCurveKeyRecord key;
                key.Set(KTime(static_cast<std::int64_t>(i)), values[i], KFCURVE_INTERPOLATION_CUBIC,
                        KFCURVE_TANGENT_AUTO);
                if (weighted) key.SetTangentWeightMode(KFCURVE_WEIGHT_RIGHT | KFCURVE_WEIGHT_NEXT_LEFT);
                curve->InsertKey(KTime(static_cast<std::int64_t>(i)), key);
            }
            ASSERT_EQ(curve->GetKeyCount(), static_cast<int>(values.size()));
            // Between the keys every evaluation lies inside a span of one tick: the spans are
            // also evaluated by their index and along a sweep of the cached segments.
            for (std::size_t k = 0; k + 1 < values.size(); ++k) {
                for (const double fraction : {0.0, 0.25, 0.5, 0.999}) {
                    const float value = curve->Interpolate(static_cast<double>(k) + fraction);
                    EXPECT_TRUE(std::isfinite(value)) << values[k] << " " << fraction << " " << weighted;
                }
                EXPECT_TRUE(std::isfinite(curve->Evaluate(KTime(static_cast<std::int64_t>(k)))));
            }
        }
    }
}

}  // namespace
