#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "animation/kfcurve.h"
#include "kfcurve_test_support.h"

namespace {

void ExpectSameValues(const std::vector<float>& before, const std::vector<float>& after,
                      float tolerance, const char* what) {
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i], before[i], tolerance * (1.0f + std::fabs(before[i])))
            << what << " sample " << i;
    }
}

void AddLinearAt(KFCurve& curve, double time, float value) {
    KFCurveKeyRecord key;
    key.Set(Sec(time), value, KFCURVE_INTERPOLATION_LINEAR, 0);
    curve.InsertKey(Sec(time), key);
}

TEST(KFCurveSpan, KeyInTheMiddleOfALinearSegment) {
    KFCurve curve;
    AddLinearAt(curve, 0, 0);
    AddLinearAt(curve, 2, 10);
    const std::vector<float> before = Sample(curve, -1, 3, 200);
    EXPECT_EQ(curve.InsertKeyKeepingShape(Sec(1)), 1);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKeyTime(1), Sec(1));
    EXPECT_FLOAT_EQ(curve.GetKeyValue(1), 5.0f);
    EXPECT_FLOAT_EQ(curve.GetLeftDerivative(1), 5.0f);
    EXPECT_FLOAT_EQ(curve.GetRightDerivative(1), 5.0f);
    ExpectSameValues(before, Sample(curve, -1, 3, 200), 1e-6f, "linear");
}

// On cubic user keys the new key splits a segment into two that trace the same cubic, so the
// whole curve keeps its shape, wherever the key goes.
TEST(KFCurveSpan, KeysKeepTheShapeOfUserCurves) {
    const std::vector<UserKey> keys = {{0, 1, 4}, {1.5, -2, 0.5f}, {2, 3, -6}, {4, 0, 1}};
    for (double time : {0.3, 0.75, 1.9, 2.01, 3.99}) {
        KFCurve curve;
        FillUserCurve(curve, keys);
        const std::vector<float> before = Sample(curve, -0.5, 4.5, 500);
        int cursor = 0;
        const float slope = curve.EvaluateLeftDerivative(Sec(time));
        const int index = curve.InsertKeyKeepingShape(Sec(time), &cursor);
        ASSERT_EQ(curve.GetKeyCount(), 5);
        EXPECT_EQ(curve.GetKeyTime(index), Sec(time));
        EXPECT_NEAR(curve.GetLeftDerivative(index), slope, 1e-3 * (1 + std::fabs(slope)));
        EXPECT_NEAR(curve.GetRightDerivative(index), slope, 1e-3 * (1 + std::fabs(slope)));
        ExpectSameValues(before, Sample(curve, -0.5, 4.5, 500), 2e-5f, "user");
    }
}

// A curve of cubic user keys whose two sides have slopes of their own (a plain user key's sides
// may differ when they were written one by one), at whole seconds 0, 1, 2, ...
void FillSplitSlopeCurve(KFCurve& curve, const std::vector<float>& values,
                         const std::vector<float>& rightSlopes,
                         const std::vector<float>& leftSlopes) {
    curve.KeyModifyBegin();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float nextLeft = i + 1 < values.size() ? leftSlopes[i + 1] : 0.0f;
        curve.KeySet(static_cast<int>(i), Sec(static_cast<double>(i)), values[i],
                     KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, rightSlopes[i], nextLeft);
    }
    curve.KeyModifyEnd();
}

// Values at the n + 1 times over [from, to] that lie outside [skipFrom, skipTo].
std::vector<float> SampleOutside(KFCurve& curve, double from, double to, int n, double skipFrom,
                                 double skipTo) {
    std::vector<float> values;
    for (int i = 0; i <= n; ++i) {
        const double t = from + (to - from) * i / n;
        if (t >= skipFrom && t <= skipTo) continue;
        int cursor = 0;
        values.push_back(curve.Evaluate(Sec(t), &cursor));
    }
    return values;
}

// The key after the new one keeps both of its sides: the segment it starts is untouched. Three
// keys whose middle key leaves at slope 8 but arrives at slope 0.
TEST(KFCurveSpan, InsertingKeepsBothSidesOfTheFollowingKey) {
    KFCurve curve;
    FillSplitSlopeCurve(curve, {0, 4, 6}, {4, 8, 0}, {0, 0, 2});
    const float atOneAndAHalf = curve.Evaluate(Sec(1.5));
    curve.InsertKeyKeepingShape(Sec(0.5));
    EXPECT_EQ(curve.GetKeyDataFloat(2, KFCURVE_DATA_RIGHT_SLOPE), 8.0f);
    EXPECT_EQ(curve.Evaluate(Sec(1.5)), atOneAndAHalf);
    curve.RemoveKey(1);
    EXPECT_EQ(curve.GetKeyDataFloat(1, KFCURVE_DATA_RIGHT_SLOPE), 8.0f);
    EXPECT_EQ(curve.Evaluate(Sec(1.5)), atOneAndAHalf);
}

// On random user curves, adding a key keeping the shape leaves every segment it does not split
// exactly as it was, and removing that key again gives back the whole curve.
TEST(KFCurveSpan, ShapeKeepingInsertAndRemoveLeaveOtherSegmentsExactly) {
    std::mt19937 random(3105);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::uniform_real_distribution<float> slope(-20.0f, 20.0f);
    for (int round = 0; round < 1000; ++round) {
        const int count = 3 + round % 5;
        std::vector<float> values, rights, lefts;
        for (int i = 0; i < count; ++i) {
            values.push_back(value(random));
            rights.push_back(slope(random));
            lefts.push_back(slope(random));
        }
        KFCurve curve;
        FillSplitSlopeCurve(curve, values, rights, lefts);
        const double last = count - 1;
        const double time = std::uniform_real_distribution<double>(0.01, last - 0.01)(random);
        const double segment = std::floor(time);
        const std::vector<float> whole = Sample(curve, -0.5, last + 0.5, 400);
        const std::vector<float> outside =
            SampleOutside(curve, -0.5, last + 0.5, 400, segment, segment + 1);
        const int index = curve.InsertKeyKeepingShape(Sec(time));
        ASSERT_EQ(curve.GetKeyCount(), count + 1);
        ASSERT_EQ(curve.GetKeyTime(index), Sec(time));
        ASSERT_EQ(SampleOutside(curve, -0.5, last + 0.5, 400, segment, segment + 1), outside)
            << "round " << round << " at " << time;
        ASSERT_TRUE(curve.RemoveKey(index));
        ASSERT_EQ(Sample(curve, -0.5, last + 0.5, 400), whole) << "round " << round;
    }
}

// Auto keys recompute their tangents from their neighbours, so only the value and slope at the
// new key are kept.
TEST(KFCurveSpan, KeysKeepValueAndSlopeOnAutoCurves) {
    KFCurve curve;
    for (double t : {0.0, 1.0, 2.5, 3.0}) curve.AddKeyAuto(Sec(t));
    curve.KeySetValue(1, 4.0f);
    curve.KeySetValue(2, -1.0f);
    curve.KeySetValue(3, 2.0f);
    const float value = curve.Evaluate(Sec(1.7));
    const float slope = curve.EvaluateLeftDerivative(Sec(1.7));
    const int index = curve.InsertKeyKeepingShape(Sec(1.7));
    EXPECT_EQ(index, 2);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(index), value);
    EXPECT_NEAR(curve.Evaluate(Sec(1.7)), value, 1e-6);
    EXPECT_NEAR(curve.GetLeftDerivative(index), slope, 1e-3 * (1 + std::fabs(slope)));
    EXPECT_NEAR(curve.GetRightDerivative(index), slope, 1e-3 * (1 + std::fabs(slope)));
    EXPECT_EQ(curve.GetKeyTangentMode(index), KFCURVE_TANGENT_AUTO);
}

TEST(KFCurveSpan, KeysBeyondTheEndsAndAtExistingKeys) {
    KFCurve curve;
    EXPECT_EQ(curve.InsertKeyKeepingShape(Sec(2)), 0);  // an empty curve gets an auto key
    EXPECT_EQ(curve.GetKeyCount(), 1);
    FillUserCurve(curve, {{0, 1, 2}, {1, 3, -1}, {2, 0, 0.5f}});
    const std::vector<float> inside = Sample(curve, 0, 2, 100);

    KFCurveKeyRecord before;
    ASSERT_TRUE(curve.KeyGet(1, before));
    EXPECT_EQ(curve.InsertKeyKeepingShape(Sec(1)), 1);
    KFCurveKeyRecord after;
    ASSERT_TRUE(curve.KeyGet(1, after));
    EXPECT_EQ(after.GetFlags(), before.GetFlags());
    EXPECT_EQ(after.GetTime(), before.GetTime());
    EXPECT_EQ(after.GetValue(), before.GetValue());
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(after.GetDataRaw(i), before.GetDataRaw(i));
    for (int i = 4; i <= 5; ++i) EXPECT_EQ(after.GetDataFloat(i), before.GetDataFloat(i));
    EXPECT_EQ(curve.GetKeyCount(), 3);

    // After the last key: the curve holds its end value there, and keeps its keyed part.
    EXPECT_EQ(curve.InsertKeyKeepingShape(Sec(3)), 3);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(3), 0.0f);
    ExpectSameValues(inside, Sample(curve, 0, 2, 100), 2e-5f, "after the last key");
    // Before the first key.
    EXPECT_EQ(curve.InsertKeyKeepingShape(Sec(-1)), 0);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(0), 1.0f);
    EXPECT_EQ(curve.GetKeyCount(), 5);
    ExpectSameValues(inside, Sample(curve, 0, 2, 100), 2e-5f, "before the first key");
}

TEST(KFCurveSpan, ReplaceASpanBySourceKeys) {
    KFCurve curve;
    for (int t = 0; t <= 4; ++t) AddLinearAt(curve, t, static_cast<float>(t * 10));
    KFCurve source;
    AddLinearAt(source, 1, -1);
    AddLinearAt(source, 2, -2);
    curve.Replace(source, Sec(1), Sec(2), false, false, KTime());
    ASSERT_EQ(curve.GetKeyCount(), 5);
    const float expected[5] = {0, -1, -2, 30, 40};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(curve.GetKeyTime(i), Sec(i));
        EXPECT_EQ(curve.GetKeyValue(i), expected[i]);
    }

    // Shifted by a time offset: the span moves with the source keys.
    curve.Replace(source, KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY, false, false, Sec(2));
    ASSERT_EQ(curve.GetKeyCount(), 5);
    EXPECT_EQ(curve.GetKeyTime(3), Sec(3));
    EXPECT_EQ(curve.GetKeyValue(3), -1.0f);
    EXPECT_EQ(curve.GetKeyValue(4), -2.0f);
    EXPECT_EQ(curve.GetKeyTime(4), Sec(4));

    // A span snaps to the source keys unless it is exact.
    KFCurve wide;
    for (int t = 0; t <= 6; ++t) AddLinearAt(wide, t, 1.0f);
    KFCurve inner;
    AddLinearAt(inner, 2, 5);
    AddLinearAt(inner, 4, 5);
    wide.Replace(inner, Sec(0.5), Sec(5.5), false, false, KTime());
    EXPECT_EQ(wide.GetKeyCount(), 6);  // keys 2, 3 and 4 gave way to the two source keys
    KFCurve wideExact;
    for (int t = 0; t <= 6; ++t) AddLinearAt(wideExact, t, 1.0f);
    wideExact.Replace(inner, Sec(0.5), Sec(5.5), true, false, KTime());
    EXPECT_EQ(wideExact.GetKeyCount(), 4);  // keys 1 to 5 gave way
}

// Replacing a span of a curve by the same curve's keys changes nothing anywhere.
TEST(KFCurveSpan, ReplacingBySameKeysKeepsTheShape) {
    const std::vector<UserKey> keys = {{0, 0, 1},    {1, 2, -3}, {2, 1, 4},
                                       {3, 5, 0.5f}, {4, 2, 2},  {5, -1, 0}};
    KFCurve source;
    FillUserCurve(source, keys);
    for (const std::pair<double, double>& span :
         {std::pair<double, double>{1, 3}, {0, 2}, {2, 5}, {1.5, 3.5}}) {
        KFCurve curve;
        FillUserCurve(curve, keys);
        const std::vector<float> before = Sample(curve, -1, 6, 700);
        curve.Replace(source, Sec(span.first), Sec(span.second), false, false, KTime());
        EXPECT_EQ(curve.GetKeyCount(), 6);
        ExpectSameValues(before, Sample(curve, -1, 6, 700), 2e-5f, "same keys");
    }
}

TEST(KFCurveSpan, EmptySourceFillsAFlatSpanOrOnlyRemoves) {
    const std::vector<UserKey> keys = {{0, 0, 1}, {1, 2, -3}, {2, 1, 4}, {3, 5, 0.5f}, {4, 2, 2}};
    KFCurve empty;
    empty.SetDefaultValue(7.0f);

    KFCurve removed;
    FillUserCurve(removed, keys);
    removed.Replace(empty, Sec(1), Sec(3), false, false, KTime());
    EXPECT_EQ(removed.GetKeyCount(), 2);

    KFCurve filled;
    FillUserCurve(filled, keys);
    filled.Replace(empty, Sec(1.5), Sec(2.5), false, true, KTime());
    for (int i = 0; i <= 50; ++i) {
        EXPECT_NEAR(filled.Evaluate(Sec(1.5 + i * 0.02)), 7.0f, 1e-5) << i;
    }
    // The keys outside the span are untouched.
    EXPECT_EQ(filled.GetKeyTime(0), Sec(0));
    EXPECT_EQ(filled.GetKeyValue(1), 2.0f);
    EXPECT_EQ(filled.GetKeyValue(filled.GetKeyCount() - 1), 2.0f);
    EXPECT_EQ(filled.GetKeyCount(), 4 + 4);  // the key at 2 s gave way to four keys
}

struct AnchorCase {
    const char* name;
    std::vector<std::pair<double, int>> keys;  // time in seconds, interpolation; value below
    std::vector<float> values;
};

// Filling a span from an empty source leaves the curve outside the span as it was, also where the
// keys that gave way shaped the segments the anchors fall in (linear, constant or cubic ones).
TEST(KFCurveSpan, FilledSpanKeepsTheCurveOutsideIt) {
    const int linear = KFCURVE_INTERPOLATION_LINEAR;
    const int constant = KFCURVE_INTERPOLATION_CONSTANT;
    const int cubic = KFCURVE_INTERPOLATION_CUBIC;
    const std::vector<AnchorCase> cases = {
        {"linear ramp through the span", {{0, linear}, {6.5, linear}, {10, linear}}, {0, 10, 0}},
        {"linear keys inside",
         {{0, linear}, {5.5, linear}, {6.5, linear}, {8.5, linear}, {10, linear}},
         {0, 0, 10, 0, 0}},
        {"constant steps",
         {{0, constant}, {6, constant}, {7, constant}, {10, constant}},
         {0, 10, 0, 5}},
        {"mixed",
         {{0, constant}, {6, linear}, {7.5, cubic}, {9, linear}, {10, cubic}},
         {1, 10, -4, 2, 0}},
    };
    KFCurve empty;
    empty.SetDefaultValue(3.0f);
    for (const AnchorCase& c : cases) {
        KFCurve curve;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            KFCurveKeyRecord key;
            const int interpolation = c.keys[i].second;
            key.Set(Sec(c.keys[i].first), c.values[i], interpolation,
                    interpolation == cubic ? KFCURVE_TANGENT_USER : 0, 1.5f, -2.0f);
            curve.InsertKey(key.GetTime(), key);
        }
        const std::vector<float> outside = SampleOutside(curve, -1, 11, 600, 6, 8);
        curve.Replace(empty, Sec(6), Sec(8), true, true, KTime());
        ExpectSameValues(outside, SampleOutside(curve, -1, 11, 600, 6, 8), 1e-5f, c.name);
        for (double t : {6.0, 6.5, 7.0, 8.0})
            EXPECT_NEAR(curve.Evaluate(Sec(t)), 3.0f, 1e-5) << c.name;
    }
}

struct SpanKey {
    double time;
    float value;
    int interpolation;
    int tangentMode;
    float right;     // data 0
    float nextLeft;  // data 1
};

struct FillCase {
    const char* name;
    std::vector<SpanKey> keys;
    double start, stop;
};

// Where no key of the curve is left on one side of a filled span, the keys on the other side
// still keep the tangents they had: the curve beyond the anchors stays as it was, flat where it
// held its end value and along its old segment where a key inside the span gave way. So do auto
// keys, whose tangents follow their neighbours, and the keys on both sides of a span in the
// middle.
TEST(KFCurveSpan, FilledSpanKeepsTheCurveBeyondItsAnchorsOnEitherSide) {
    const int cubic = KFCURVE_INTERPOLATION_CUBIC;
    const int user = KFCURVE_TANGENT_USER;
    const int userBreak = KFCURVE_TANGENT_USER_BREAK;
    const int autoTangent = KFCURVE_TANGENT_AUTO;
    // A key at 4 s that arrives at slope 1 and leaves at slope 4.
    const std::vector<SpanKey> broken = {
        {0, 0, cubic, user, 1, 1}, {4, 4, cubic, userBreak, 4, -2}, {10, 0, cubic, user, 0, 0}};
    const std::vector<SpanKey> steep = {
        {0, 0, cubic, user, 5, 1}, {4, 4, cubic, userBreak, 4, -2}, {10, 0, cubic, user, 0, 0}};
    const std::vector<SpanKey> autos = {
        {0, 0, cubic, autoTangent, 0, 0},    {2, 3, cubic, autoTangent, 20, 0},
        {4, -1, cubic, autoTangent, 0, -30}, {6, 6, cubic, autoTangent, 0, 0},
        {8, 2, cubic, autoTangent, 0, 0},    {10, 5, cubic, autoTangent, 0, 0}};
    const FillCase cases[] = {
        {"nothing left after the span", broken, 7, 12},
        {"the span after the last key", {broken[0], broken[1]}, 7, 12},
        {"nothing left before the span", steep, -5, -2},
        {"nothing left before a span over the first key", steep, -5, 2},
        {"auto keys on both sides", autos, 5, 7},
        {"auto keys, nothing left after the span", autos, 9, 12},
        {"auto keys, nothing left before the span", autos, -2, 1},
    };
    KFCurve empty;
    empty.SetDefaultValue(3.0f);
    for (const FillCase& c : cases) {
        KFCurve curve;
        curve.KeyModifyBegin();
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const SpanKey& k = c.keys[i];
            curve.KeySet(static_cast<int>(i), Sec(k.time), k.value, k.interpolation, k.tangentMode,
                         k.right, k.nextLeft);
        }
        curve.KeyModifyEnd();
        // One tick outside the span the anchors take the curve's values; beyond them it stays.
        const double tick = 1.0 / KTime::kTicksPerSecond;
        const std::vector<float> outside =
            SampleOutside(curve, -8, 14, 880, c.start - tick, c.stop + tick);
        curve.Replace(empty, Sec(c.start), Sec(c.stop), true, true, KTime());
        const std::vector<float> after =
            SampleOutside(curve, -8, 14, 880, c.start - tick, c.stop + tick);
        ASSERT_EQ(after.size(), outside.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < after.size(); ++i) {
            worst = std::max(worst, std::fabs(after[i] - outside[i]) / (1 + std::fabs(outside[i])));
        }
        EXPECT_LT(worst, 2e-4f) << c.name;
        for (double t : {c.start, (c.start + c.stop) / 2, c.stop}) {
            EXPECT_NEAR(curve.Evaluate(Sec(t)), 3.0f, 1e-5) << c.name;
        }
    }
    // The two cases as they were found.
    KFCurve cut;
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const SpanKey& k = broken[i];
        cut.KeySet(static_cast<int>(i), Sec(k.time), k.value, cubic, k.tangentMode, k.right,
                   k.nextLeft);
    }
    EXPECT_NEAR(cut.Evaluate(Sec(5)), 6.759f, 1e-3);
    cut.Replace(empty, Sec(7), Sec(12), true, true, KTime());
    EXPECT_NEAR(cut.Evaluate(Sec(5)), 6.759f, 1e-3);
    KFCurve flat;
    for (std::size_t i = 0; i < steep.size(); ++i) {
        const SpanKey& k = steep[i];
        flat.KeySet(static_cast<int>(i), Sec(k.time), k.value, cubic, k.tangentMode, k.right,
                    k.nextLeft);
    }
    flat.Replace(empty, Sec(-5), Sec(-2), true, true, KTime());
    EXPECT_NEAR(flat.Evaluate(Sec(-1)), 0.0f, 1e-5);
}

TEST(KFCurveSpan, ReplaceWithOffsetAndMirror) {
    KFCurve source;
    AddLinearAt(source, 1, 1);
    AddLinearAt(source, 2, 3);
    struct OffsetCase {
        float inside, after;
        bool mirrorInside, mirrorAfter;
        float expected[5];
    };
    const std::vector<OffsetCase> cases = {
        {10, 0, false, false, {0, 11, 13, 30, 40}}, {10, 0, true, false, {0, 9, 7, 30, 40}},
        {0, 5, false, false, {0, 1, 3, 35, 45}},    {0, 100, false, true, {0, 1, 3, 70, 60}},
        {0, 0, true, true, {0, 1, 3, 30, 40}},  // no offset: no mirror either
    };
    for (const OffsetCase& c : cases) {
        KFCurve curve;
        for (int t = 0; t <= 4; ++t) AddLinearAt(curve, t, static_cast<float>(t * 10));
        curve.ReplaceWithOffset(source, Sec(1), Sec(2), c.inside, c.after, c.mirrorInside,
                                c.mirrorAfter, false, false, KTime());
        ASSERT_EQ(curve.GetKeyCount(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(curve.GetKeyValue(i), c.expected[i])
                << c.inside << " " << c.after << " key " << i;
        }
    }
    // Mirrored user keys have their slopes negated with their values.
    KFCurve userSource;
    FillUserCurve(userSource, {{1, 1, 2}, {2, 3, 4}});
    KFCurve curve;
    FillUserCurve(curve, {{0, 0, 0}, {3, 0, 0}});
    curve.ReplaceWithOffset(userSource, Sec(1), Sec(2), 10, 0, true, false, false, false, KTime());
    ASSERT_EQ(curve.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(2), 7.0f);
    EXPECT_FLOAT_EQ(curve.GetKeyDataFloat(1, KFCURVE_DATA_NEXT_LEFT_SLOPE), -4.0f);
}

TEST(KFCurveSpan, ReplaceWithScaleRampsTheFactor) {
    KFCurve source;
    for (int t = 1; t <= 3; ++t) AddLinearAt(source, t, 1.0f);
    KFCurve curve;
    for (int t = 0; t <= 4; ++t) AddLinearAt(curve, t, 5.0f);
    curve.ReplaceWithScale(source, Sec(1), Sec(3), 2.0f, 4.0f, false, false, KTime());
    ASSERT_EQ(curve.GetKeyCount(), 5);
    const float expected[5] = {5, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(curve.GetKeyValue(i), expected[i]) << i;
}

}  // namespace
