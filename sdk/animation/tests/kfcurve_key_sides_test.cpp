// Reading the sides of many keys at once answers what the one-key getters answer, for keys of
// every kind and their neighbours.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "animation/kfcurve.h"
#include "kfcurve_test_support.h"

namespace kfcurve_key_sides_test {

// Keys of every interpolation and tangent mode (clamped, broken, TCB), some weighted on either
// side, some sharing a time.
void FillMixedCurve(KFCurve& curve, std::mt19937& random, int count) {
    const int kinds[3] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR, KFCURVE_INTERPOLATION_CUBIC};
    const int modes[6] = {KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP, KFCURVE_TANGENT_AUTO_BREAK,
                          KFCURVE_TANGENT_USER, KFCURVE_TANGENT_USER_BREAK, KFCURVE_TANGENT_TCB};
    double time = 0.0;
    for (int i = 0; i < count; ++i) {
        const int kind = kinds[random() % 3];
        const int mode = modes[random() % 6];
        const float value = static_cast<float>(static_cast<int>(random() % 21) - 10) / 4.0f;
        if (kind == KFCURVE_INTERPOLATION_CUBIC && mode == KFCURVE_TANGENT_TCB) {
            curve.KeySetTCB(i, Sec(time), value, 0.25f, -0.5f, 0.5f);
        } else {
            curve.KeySet(i, Sec(time), value, kind, mode, static_cast<float>(random() % 7) - 3.0f,
                         static_cast<float>(random() % 7) - 3.0f);
        }
        const int weights[4] = {KFCURVE_WEIGHT_NONE, KFCURVE_WEIGHT_RIGHT, KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_WEIGHT_MASK};
        const int weight = weights[random() % 4];
        if (weight != KFCURVE_WEIGHT_NONE) {
            curve.KeySetTangentWeightMode(i, weight);
            curve.KeySetDataFloat(i, KFCURVE_DATA_RIGHT_WEIGHT, 0.2f);
            curve.KeySetDataFloat(i, KFCURVE_DATA_NEXT_LEFT_WEIGHT, 0.7f);
        }
        if (random() % 10 != 0) time += 0.1 * static_cast<double>(1 + random() % 3);
    }
}

void ExpectSidesOfTheGetters(const KFCurve& curve, int first, int count) {
    std::vector<KFCurveKeySides> sides(static_cast<std::size_t>(count));
    curve.GetKeySides(first, count, sides.data());
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        const KFCurveKeySides& side = sides[static_cast<std::size_t>(k)];
        EXPECT_EQ(side.mLeftDerivative, curve.GetLeftDerivative(i)) << i;
        EXPECT_EQ(side.mRightDerivative, curve.GetRightDerivative(i)) << i;
        EXPECT_EQ(side.mLeftWeighted, curve.IsLeftWeighted(i)) << i;
        EXPECT_EQ(side.mRightWeighted, curve.IsRightWeighted(i)) << i;
        EXPECT_EQ(side.mLeftWeight, curve.GetLeftWeight(i)) << i;
        EXPECT_EQ(side.mRightWeight, curve.GetRightWeight(i)) << i;
    }
}

}  // namespace kfcurve_key_sides_test

using namespace kfcurve_key_sides_test;

TEST(KFCurveKeySidesTest, EveryKindOfKeyAnswersAsItsGetters) {
    std::mt19937 random(57);
    for (int round = 0; round < 20; ++round) {
        KFCurve curve;
        const int count = 2 + static_cast<int>(random() % 40);
        FillMixedCurve(curve, random, count);
        ExpectSidesOfTheGetters(curve, 0, count);
        // A range inside the keys: its first key still looks back at the key before it.
        if (count > 4) ExpectSidesOfTheGetters(curve, 2, count - 3);
    }
    KFCurve single;
    single.KeySet(0, Sec(1.0), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 4.0f, 4.0f);
    ExpectSidesOfTheGetters(single, 0, 1);
}

TEST(KFCurveKeySidesTest, ARangeBeyondTheKeysReadsNothing) {
    KFCurve curve;
    FillUserCurve(curve, {{0.0, 1.0f, 2.0f}, {1.0, 3.0f, -1.0f}});
    KFCurveKeySides sides[3];
    sides[0].mRightDerivative = 99.0f;
    curve.GetKeySides(0, 3, sides);
    curve.GetKeySides(-1, 2, sides);
    EXPECT_EQ(sides[0].mRightDerivative, 99.0f);
    curve.GetKeySides(0, 2, sides);
    EXPECT_EQ(sides[0].mRightDerivative, 2.0f);
    EXPECT_EQ(sides[1].mLeftDerivative, -1.0f);
}

// Weights and velocities are 16-bit steps of 1/9999: every step reads back as the step divided by
// 9999 and stores again as the same step.
TEST(KFCurveKeySidesTest, EverySixteenBitStepReadsAsItsQuotient) {
    int mismatches = 0;
    for (int step = -32768; step <= 32767; ++step) {
        const float value = static_cast<float>(step / 9999.0);
        KFCurveKeyRecord key;
        key.SetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY, value);
        mismatches += key.GetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY) != value;
    }
    EXPECT_EQ(mismatches, 0);
}
