// Curves at the edges of the tick range, the evaluation cache against every edit, events held
// back across batches, and records set past the keys: cases that once crashed or answered
// values the curve no longer had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "animation/kfcurve.h"
#include "kfcurve_test_support.h"

namespace {

KFCurveKeyRecord LinearKey(float value) {
    KFCurveKeyRecord key;
    key.Set(KTime(), value, KFCURVE_INTERPOLATION_LINEAR);
    return key;
}

void AddLinear(KFCurve& curve, std::int64_t ticks, float value) {
    curve.InsertKey(KTime(ticks), LinearKey(value));
}

constexpr std::int64_t kFar = (1LL << 60) + 200;

struct SingleKeyCase {
    const char* name;
    std::int64_t key;
    std::int64_t at;
};

// One key has no span to repeat or mirror: every mode holds the key's value on both sides, also
// where the key's time does not survive a round trip through double.
TEST(KFCurveRobustness, SingleKeyHoldsItsValueInEveryMode) {
    const std::vector<SingleKeyCase> cases = {
        {"just after a far key", kFar, kFar + 1},
        {"just before a far key", kFar, kFar - 1},
        {"near plus infinity", INT64_MAX - 2, INT64_MAX - 1},
        {"at plus infinity", INT64_MAX - 2, INT64_MAX},
        {"near minus infinity", INT64_MIN + 3, INT64_MIN + 1},
        {"far after an ordinary key", 0, INT64_MAX},
        {"far before an ordinary key", 0, INT64_MIN},
    };
    for (const SingleKeyCase& c : cases) {
        for (int mode = 0; mode <= 5; ++mode) {
            for (int count : {0, 1, -1}) {
                KFCurve curve;
                AddLinear(curve, c.key, 7.0f);
                curve.SetPreExtrapolationMode(mode);
                curve.SetPreExtrapolationCount(count);
                curve.SetPostExtrapolationMode(mode);
                curve.SetPostExtrapolationCount(count);
                EXPECT_EQ(curve.Evaluate(KTime(c.at)), 7.0f)
                    << c.name << " mode " << mode << " count " << count;
            }
        }
    }
}

struct RepetitionBoundCase {
    const char* name;
    int preMode;
    int postMode;
    std::int64_t at;
    float expected;
};

// Linear keys (kFar, 0) and (kFar + 10, 10) repeated once on each side: the last repetition ends
// exactly one period beyond the keys, although those times round to other doubles.
TEST(KFCurveRobustness, RepetitionBoundsAreExactFarFromZero) {
    const int repeat = KFCURVE_EXTRAPOLATION_REPETITION;
    const int hold = KFCURVE_EXTRAPOLATION_CONSTANT;
    const std::vector<RepetitionBoundCase> cases = {
        {"inside the repetition after", hold, repeat, kFar + 15, 5.0f},
        {"past the repetition after", hold, repeat, kFar + 25, 10.0f},
        {"inside the repetition before", repeat, hold, kFar - 5, 5.0f},
        {"past the repetition before", repeat, hold, kFar - 15, 0.0f},
    };
    for (const RepetitionBoundCase& c : cases) {
        KFCurve curve;
        AddLinear(curve, kFar, 0.0f);
        AddLinear(curve, kFar + 10, 10.0f);
        curve.SetPreExtrapolationMode(c.preMode);
        curve.SetPreExtrapolationCount(1);
        curve.SetPostExtrapolationMode(c.postMode);
        curve.SetPostExtrapolationCount(1);
        EXPECT_EQ(curve.Evaluate(KTime(c.at)), c.expected) << c.name;
    }
}

struct FarKeysCase {
    const char* name;
    std::int64_t first;
    std::int64_t last;
    int interpolation;
};

// Keys more than 2^63 ticks apart: the gap between them must not wrap around.
TEST(KFCurveRobustness, KeysFurtherApartThanTheTickRange) {
    const std::vector<FarKeysCase> cases = {
        {"linear", -5'000'000'000'000'000'000LL, 5'000'000'000'000'000'000LL,
         KFCURVE_INTERPOLATION_LINEAR},
        {"cubic auto", -5'000'000'000'000'000'000LL, 5'000'000'000'000'000'000LL,
         KFCURVE_INTERPOLATION_CUBIC},
        {"linear at the infinities", KTIME_MINUS_INFINITY.Get(), KTIME_PLUS_INFINITY.Get(),
         KFCURVE_INTERPOLATION_LINEAR},
    };
    for (const FarKeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        KFCurve curve;
        KFCurveKeyRecord key;
        key.Set(KTime(), 0.0f, c.interpolation);
        curve.InsertKey(KTime(c.first), key);
        key.SetValue(100.0f);
        curve.InsertKey(KTime(c.last), key);
        const KTime middle(c.first / 2 + c.last / 2);
        EXPECT_NEAR(curve.Evaluate(middle), 50.0f, 1e-3f);
        EXPECT_NEAR(curve.FindKeyIndex(middle), 0.5, 1e-9);
        EXPECT_GT(curve.GetRightDerivative(0), 0.0f);

        // A key that keeps the shape takes the value and slope there and keeps the curve finite.
        EXPECT_EQ(curve.InsertKeyKeepingShape(middle), 1);
        ASSERT_EQ(curve.GetKeyCount(), 3);
        EXPECT_NEAR(curve.GetKeyValue(1), 50.0f, 1e-3f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(curve.GetLeftDerivative(i))) << i;
            EXPECT_TRUE(std::isfinite(curve.GetRightDerivative(i))) << i;
        }
        const KTime quarter(c.first / 4 * 3 + c.last / 4);
        EXPECT_NEAR(curve.Evaluate(quarter), 25.0f, 1e-2f);
    }
}

// A scale ramp over a source span longer than the tick range reaches its middle halfway.
TEST(KFCurveRobustness, ScaleRampOverAFarSpan) {
    KFCurve source;
    for (std::int64_t t : {-5'000'000'000'000'000'000LL, 0LL, 5'000'000'000'000'000'000LL}) {
        AddLinear(source, t, 1.0f);
    }
    KFCurve curve;
    curve.ReplaceWithScale(source, KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY, 1.0f, 3.0f, false,
                           false, KTime());
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(0), 1.0f);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(1), 2.0f);
    EXPECT_FLOAT_EQ(curve.GetKeyValue(2), 3.0f);
}

// Steep tangents over a long span put the inner control values near 1e17 while the keys stay
// small: the values still run into the key as the closed form does, rather than cancelling to 0
// near it. With auto tangents (a key one tick after) they approach it in proportion to the
// distance.
TEST(KFCurveRobustness, SteepCubicSpanRunsIntoItsKey) {
    const double perSecond = static_cast<double>(Sec(1).Get());
    const std::int64_t t0 = -1'000'000'000'000LL;
    const float v1 = -761.0f;
    const float slope = 1.4e16f;
    KFCurve user;
    user.KeyModifyBegin();
    user.KeySet(0, KTime(t0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.0f, slope);
    user.KeySet(1, KTime(0), v1, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, slope, 0.0f);
    user.KeyModifyEnd();
    KFCurve automatic;
    automatic.KeyModifyBegin();
    automatic.KeySet(0, KTime(t0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    automatic.KeySet(1, KTime(0), v1, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    automatic.KeySet(2, KTime(1), 3e5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    automatic.KeyModifyEnd();
    const double far = automatic.Evaluate(KTime(-1000)) - v1;
    EXPECT_GT(std::fabs(far), 1e3);
    for (const std::int64_t before : {1000, 100, 10, 1, 0}) {
        const double expected =
            Hermite(t0 / perSecond, 0.0, 0.0, 0.0, v1, slope, -before / perSecond);
        EXPECT_NEAR(user.Evaluate(KTime(-before)), expected, 1e-4 * std::fabs(expected - v1) + 1e-3)
            << before;
        const double near = automatic.Evaluate(KTime(-before)) - v1;
        EXPECT_NEAR(near, far * static_cast<double>(before) / 1000.0, 0.01 * std::fabs(far))
            << before;
    }
}

struct CacheCase {
    const char* name;
    double at;
    std::function<void(KFCurve&)> edit;
};

// Linear keys (0 s, 0), (1 s, 10), (2 s, 4).
void FillThreeLinear(KFCurve& curve) {
    AddLinear(curve, 0, 0.0f);
    AddLinear(curve, Sec(1).Get(), 10.0f);
    AddLinear(curve, Sec(2).Get(), 4.0f);
}

// An edit that changes what Evaluate answers leaves no cached value behind, also inside a batch.
TEST(KFCurveRobustness, CachedValuesFollowEveryEdit) {
    const std::vector<CacheCase> cases = {
        {"default value set", 0.5,
         [](KFCurve& c) {
             c.ClearKeys();
             c.EvaluateCached(Sec(0.5));
             c.SetDefaultValue(-3.0f);
         }},
        {"post mode", 2.5,
         [](KFCurve& c) {
             c.SetPostExtrapolationCount(1);
             c.EvaluateCached(Sec(2.5));
             c.SetPostExtrapolationMode(2);
         }},
        {"post count", 2.5,
         [](KFCurve& c) {
             c.SetPostExtrapolationCount(0);
             c.SetPostExtrapolationMode(2);
             c.EvaluateCached(Sec(2.5));
             c.SetPostExtrapolationCount(1);
         }},
        {"pre mode", -0.5,
         [](KFCurve& c) {
             c.SetPreExtrapolationCount(1);
             c.EvaluateCached(Sec(-0.5));
             c.SetPreExtrapolationMode(3);
         }},
        {"pre count", -0.5,
         [](KFCurve& c) {
             c.SetPreExtrapolationCount(0);
             c.SetPreExtrapolationMode(2);
             c.EvaluateCached(Sec(-0.5));
             c.SetPreExtrapolationCount(1);
         }},
        {"offset after an empty span", 1.5,
         [](KFCurve& c) {
             const KFCurve empty;
             c.ReplaceWithOffset(empty, Sec(0.2), Sec(0.4), 0.0f, 5.0f, false, false, true, false,
                                 KTime());
         }},
        {"count set inside a batch", 1.5,
         [](KFCurve& c) {
             c.KeyModifyBegin();
             c.KeyModifyEndSetCount(1);
         }},
    };
    for (const CacheCase& c : cases) {
        KFCurve curve;
        FillThreeLinear(curve);
        curve.SetDefaultValue(8.0f);
        // The outer batch keeps its end from emptying the cache behind the edit's back.
        curve.KeyModifyBegin();
        curve.EvaluateCached(Sec(c.at));
        c.edit(curve);
        EXPECT_EQ(curve.EvaluateCached(Sec(c.at)), curve.Evaluate(Sec(c.at))) << c.name;
        curve.KeyModifyEnd();
    }
}

// Copies answer cached values only where they have the keys that gave them.
TEST(KFCurveRobustness, CopiesWithoutTheKeysDoNotTakeTheCache) {
    KFCurve curve;
    FillThreeLinear(curve);
    curve.SetDefaultValue(8.0f);
    curve.EvaluateCached(Sec(0.5));
    KFCurve* partial = curve.Copy(Sec(0), Sec(1));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->EvaluateCached(Sec(0.5)), 8.0f);
    KFCurve::Destroy(partial);

    KFCurve target;
    target.KeyModifyBegin();
    target.CopyFrom(curve, false);
    EXPECT_EQ(target.EvaluateCached(Sec(0.5)), 8.0f);
    target.KeyModifyEnd();
}

class KFCurveEvents : public testing::Test {
protected:
    void SetUp() override {
        FillThreeLinear(mCurve);
        mRecorder.Attach(mCurve);
    }

    ChangeRecorder mRecorder;
    KFCurve mCurve;
};

// Disabled events stay disabled through the batches that edits open inside, and through the
// caller's own; enabling them again delivers what was held back, once.
TEST_F(KFCurveEvents, DisablingOutlivesBatches) {
    mCurve.SetEventsEnabled(false);
    EXPECT_TRUE(mCurve.RemoveKey(0));
    mCurve.KeyModifyBegin();
    mCurve.KeySetValue(0, 1.0f);
    mCurve.KeyModifyEnd();
    EXPECT_FALSE(mCurve.AreEventsEnabled());
    EXPECT_TRUE(mRecorder.mEvents.empty());
    mCurve.SetEventsEnabled(true);
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags & KFCURVE_CHANGE_KEY_REMOVED, KFCURVE_CHANGE_KEY_REMOVED);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags & KFCURVE_CHANGE_KEY_VALUE, KFCURVE_CHANGE_KEY_VALUE);
}

// Enabling events inside a batch waits for the batch to end.
TEST_F(KFCurveEvents, EnablingInsideABatchWaitsForItsEnd) {
    mCurve.SetEventsEnabled(false);
    mCurve.KeyModifyBegin();
    mCurve.KeySetValue(1, 2.0f);
    mCurve.SetEventsEnabled(true);
    EXPECT_TRUE(mRecorder.mEvents.empty());
    mCurve.KeyModifyEnd();
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags, KFCURVE_CHANGE_KEY_VALUE);
}

struct RecordCase {
    const char* name;
    int index;
    std::int64_t time;
    bool accepted;
};

// A record set at or past the count never leaves keys out of time order.
TEST(KFCurveRobustness, RecordsPastTheKeysKeepTheOrder) {
    const std::vector<RecordCase> cases = {
        {"beyond the count", 4, 30, false},
        {"one beyond the count", 3, 30, false},
        {"at the count, after the last key", 2, 30, true},
        {"at the count, before the last key", 2, 15, false},
        {"negative index", -1, 5, false},
    };
    for (const RecordCase& c : cases) {
        KFCurve curve;
        AddLinear(curve, 10, 1.0f);
        AddLinear(curve, 20, 2.0f);
        KFCurveKeyRecord record = LinearKey(3.0f);
        record.SetTime(KTime(c.time));
        EXPECT_EQ(curve.KeySetRecord(c.index, record), c.accepted) << c.name;
        EXPECT_EQ(curve.GetKeyCount(), c.accepted ? 3 : 2) << c.name;
        for (int i = 1; i < curve.GetKeyCount(); ++i) {
            EXPECT_LT(curve.GetKeyTime(i - 1), curve.GetKeyTime(i)) << c.name;
        }
        KFCurve source;
        AddLinear(source, c.time, 3.0f);
        KFCurve copy;
        copy.CopyFrom(curve);
        copy.KeyCopyFrom(c.index, source, 0);
        EXPECT_EQ(copy.GetKeyCount(), curve.GetKeyCount()) << c.name;
    }
}

// Two keys at one time leave no span to divide by: a TCB key beside them, before or after,
// still gives finite values, slopes and control values everywhere around them.
TEST(KFCurveRobustness, TcbKeysBesideKeysSharingATimeStayFinite) {
    enum Kind { kLinear, kTcb, kAuto };
    const struct {
        const char* name;
        Kind kinds[4];
        double times[4];
    } cases[] = {
        {"linear then TCB at one time", {kLinear, kTcb, kTcb, kLinear}, {0, 0, 1, 2}},
        {"TCB pair at one time", {kTcb, kTcb, kTcb, kTcb}, {0, 1, 1, 2}},
        {"TCB before a shared time", {kAuto, kTcb, kLinear, kLinear}, {0, 1, 2, 2}},
        {"TCB last at the time before it", {kLinear, kAuto, kTcb, kTcb}, {0, 1, 2, 2}},
    };
    const float values[4] = {0.0f, 1.0f, 3.0f, 2.0f};
    for (const auto& c : cases) {
        KFCurve curve;
        for (int i = 0; i < 4; ++i) {
            if (c.kinds[i] == kTcb) {
                curve.KeySetTCB(i, Sec(c.times[i]), values[i], 0.25f, -0.5f, 0.125f);
            } else {
                curve.KeySet(i, Sec(c.times[i]), values[i],
                             c.kinds[i] == kLinear ? KFCURVE_INTERPOLATION_LINEAR
                                                   : KFCURVE_INTERPOLATION_CUBIC,
                             KFCURVE_TANGENT_AUTO);
            }
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(curve.GetLeftDerivative(i))) << c.name << " key " << i;
            EXPECT_TRUE(std::isfinite(curve.GetRightDerivative(i))) << c.name << " key " << i;
            EXPECT_TRUE(std::isfinite(curve.GetLeftControlValue(i))) << c.name << " key " << i;
            EXPECT_TRUE(std::isfinite(curve.GetRightControlValue(i))) << c.name << " key " << i;
        }
        for (double at = -0.5; at <= 2.5; at += 0.01) {
            ASSERT_TRUE(std::isfinite(curve.Evaluate(Sec(at)))) << c.name << " at " << at;
        }
    }
}

}  // namespace
