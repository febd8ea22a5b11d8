/*
 * Exercises key records on their own first, then edits of a curve: insertion, removal, copying,
 * batches, bulk filling, key search and the small value cache. Many tests share one pattern:
 * attach a recorder, make some edits, empty its event list, make the edit under test, then compare
 * the events heard with the keys left behind. Changes made between KeyModifyBegin and the
 * outermost KeyModifyEnd reach the recorder as one event. A curve also reports its own
 * destruction, so a recorder or other listener data has to be declared before the curve it hears.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_block_pool_internal.h"
#include "core/support/kmemory.h"
#include "kfcurve_test_support.h"

namespace {

// Recovers the 16-bit step behind a weight or velocity: the value read back times 9999, rounded to
// absorb the float error. 0.5 stored as step 4999 reads as about 0.49995 and comes out as 4999
// again. Slopes are not kept in steps, so this makes no sense for them.
std::int16_t Stored(const KFCurveKeyRecord& key, int index) {
    return static_cast<std::int16_t>(std::lround(key.GetDataFloat(index) * 9999.0));
}

// One write to a fresh record: the data slot, the float handed in, and the step expected in
// storage.
struct StoreCase {
    int index;
    float written;
    int stored;
};

// Weights are clamped and fixed-point; velocities are fixed-point and saturate at 16 bits.
TEST(KFCurveKeyRecord, FixedPointData) {
    // Positive values are cut down to a step, not rounded: 0.5 * 9999 = 4999.5 gives 4999. Weights
    // end at steps 1 and 9899, so 0 and -2 both give 1 and 1.5 gives 9899. Velocities have no such
    // clamp, but 10 * 9999 = 99990 does not fit 16 bits and stops at 32767.
    const std::vector<StoreCase> cases = {
        {KFCURVE_DATA_RIGHT_WEIGHT, 1.5f, 9899},
        {KFCURVE_DATA_RIGHT_WEIGHT, 0.0f, 1},
        {KFCURVE_DATA_NEXT_LEFT_WEIGHT, 0.5f, 4999},
        {KFCURVE_DATA_NEXT_LEFT_WEIGHT, 1.0f / 3, 3333},
        {KFCURVE_DATA_RIGHT_WEIGHT, -2.0f, 1},
        {KFCURVE_DATA_RIGHT_VELOCITY, 2.0f, 19998},
        {KFCURVE_DATA_NEXT_LEFT_VELOCITY, -1.0f, -9999},
        {KFCURVE_DATA_RIGHT_VELOCITY, 10.0f, 32767},
        {KFCURVE_DATA_RIGHT_VELOCITY, -10.0f, -32768},
    };
    for (const StoreCase& c : cases) {
        KFCurveKeyRecord key;
        key.SetDataFloat(c.index, c.written);
        EXPECT_EQ(Stored(key, c.index), c.stored) << "index " << c.index << " " << c.written;
    }
    // Slopes are kept as plain floats, outside the fixed-point scheme, so they must come back
    // exactly, whatever their sign or size.
    KFCurveKeyRecord key;
    key.SetDataFloat(KFCURVE_DATA_RIGHT_SLOPE, -3.25f);
    key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, 7.5f);
    EXPECT_EQ(key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE), -3.25f);
    EXPECT_EQ(key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE), 7.5f);
}

// Going from linear to cubic switches off the weight and velocity modes and puts both weights back
// to a third (step 3333) and the velocity to 0, so nothing left from the linear key shapes the new
// tangent.
TEST(KFCurveKeyRecord, InterpolationChangeResetsTangentData) {
    KFCurveKeyRecord key;
    key.Set(KTime(5), 2.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, KFCURVE_WEIGHT_MASK, 0.7f, 0.6f,
            1.0f, 1.0f);
    key.SetTangentVelocityMode(KFCURVE_VELOCITY_MASK);
    // Planted by hand so that the later call to Set has a marker bit to clear.
    key.SetFlags(key.GetFlags() | KFCURVE_CLEARED_BY_SET);
    key.SetInterpolation(KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(key.GetTangentWeightMode(), 0);
    EXPECT_EQ(key.GetTangentVelocityMode(), 0);
    EXPECT_EQ(Stored(key, KFCURVE_DATA_RIGHT_WEIGHT), 3333);
    EXPECT_EQ(Stored(key, KFCURVE_DATA_NEXT_LEFT_WEIGHT), 3333);
    EXPECT_EQ(key.GetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY), 0.0f);
    // Already cubic: nothing is reset.
    key.SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, 0.8f);
    key.SetInterpolation(KFCURVE_INTERPOLATION_CUBIC);
    // 0.8 * 9999 is about 7999.2, stored as 7999. A reset would have shown 3333 here.
    EXPECT_EQ(Stored(key, KFCURVE_DATA_RIGHT_WEIGHT), 7999);
    // Set clears the marker bits; SetTangentMode replaces the clamp bit too.
    key.Set(KTime(1), 1.0f);
    EXPECT_EQ(key.GetFlags() & KFCURVE_CLEARED_BY_SET, 0);
    key.SetTangentMode(KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP);
    // The argument tells whether the clamp bit is part of the answer: true gives AUTO with CLAMP,
    // false gives AUTO alone.
    EXPECT_EQ(key.GetTangentMode(true), KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP);
    EXPECT_EQ(key.GetTangentMode(false), KFCURVE_TANGENT_AUTO);
    key.SetTangentMode(KFCURVE_TANGENT_USER);
    // Asked with the clamp bit included, so a clamp left over from the previous mode would make
    // this fail.
    EXPECT_EQ(key.GetTangentMode(true), KFCURVE_TANGENT_USER);
}

// A TCB key uses raw slots 0, 1 and 2 for tension, continuity and bias. Slots 0 and 1 hold the two
// slopes in other keys, which is why code touching slopes has to look at the tangent mode first.
TEST(KFCurveKeyRecord, TcbBiasOverlaysTheWeightsAndSelectionClearsItsGroup) {
    KFCurveKeyRecord key;
    key.SetTCB(KTime(3), 4.0f, 0.25f, -0.5f, 0.125f);
    EXPECT_EQ(key.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(key.GetTangentMode(), KFCURVE_TANGENT_TCB);
    EXPECT_EQ(key.GetDataRaw(0), 0.25f);
    EXPECT_EQ(key.GetDataRaw(1), -0.5f);
    EXPECT_EQ(key.GetDataRaw(2), 0.125f);
    key.MultTangent(2.0f);  // TCB parameters are not slopes
    EXPECT_EQ(key.GetDataRaw(0), 0.25f);

    // The counterpart with real slopes: doubling turns 1.5 into 3 and -2 into -4, so both sides of
    // the key are scaled.
    KFCurveKeyRecord user;
    user.Set(KTime(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER_BREAK, 1.5f, -2.0f);
    user.MultTangent(2.0f);
    EXPECT_EQ(user.GetDataFloat(0), 3.0f);
    EXPECT_EQ(user.GetDataFloat(1), -4.0f);

    // Turns on three flag bits together. GetSelected then answers true, and deselecting has to
    // clear all three, not just one of them.
    user.SetFlags(user.GetFlags() | 0x70000);
    EXPECT_TRUE(user.GetSelected());
    user.SetSelected(false);
    EXPECT_EQ(user.GetFlags() & 0x70000, 0);
}

// Every stored step reads back to a value that stores the same step again, so that tangents
// saved and applied again keep their weights and velocities exactly.
TEST(KFCurveKeyRecord, StoredStepsSurviveBeingWrittenBack) {
    // Relies on the four fixed-point slots having consecutive indexes with the two weights first;
    // a new slot placed between them would be tested against the wrong limits.
    for (int index = KFCURVE_DATA_RIGHT_WEIGHT; index <= KFCURVE_DATA_NEXT_LEFT_VELOCITY; ++index) {
        const bool weight = index <= KFCURVE_DATA_NEXT_LEFT_WEIGHT;
        const int low = weight ? 1 : -32768;
        const int high = weight ? 9899 : 32767;
        KFCurveKeyRecord key;
        for (int step = low; step <= high; ++step) {
            // The division is narrowed to float, so the stored step need not be the one asked for.
            // What counts is that the value read from whatever was stored is a fixed point:
            // writing it again gives the same value, with no drift downwards.
            key.SetDataFloat(index, static_cast<float>(step / 9999.0));
            const float read = key.GetDataFloat(index);
            key.SetDataFloat(index, read);
            ASSERT_EQ(key.GetDataFloat(index), read) << "index " << index << " step " << step;
        }
    }
}

// Gives each test a new curve that is heard from its first edit on. Keys inserted as preparation
// are therefore recorded too, and tests that count events empty the list first.
class KFCurveEdit : public testing::Test {
protected:
    void SetUp() override { mRecorder.Attach(mCurve); }

    // The time stays at KTime() because InsertKey takes it as an argument of its own. KeySetRecord
    // reads it from the record instead, so a test using that call has to set it on the key.
    KFCurveKeyRecord AutoKey(float value) {
        KFCurveKeyRecord key;
        key.Set(KTime(), value);
        return key;
    }

    // Returns raw ticks, so that a whole key order can be compared with one vector.
    std::vector<std::int64_t> Times() const {
        std::vector<std::int64_t> times;
        for (int i = 0; i < mCurve.GetKeyCount(); ++i) times.push_back(mCurve.GetKeyTime(i).Get());
        return times;
    }

    // The recorder outlives the curve, which reports its destruction to it.
    ChangeRecorder mRecorder;
    // Must stay declared after the recorder: members are destroyed in reverse order, and the curve
    // still calls the recorder while it dies.
    KFCurve mCurve;
};

TEST_F(KFCurveEdit, InsertKeepsTimeOrderAndReportsTheIndex) {
    EXPECT_EQ(mCurve.InsertKey(KTime(10), AutoKey(1)), 0);
    EXPECT_EQ(mCurve.InsertKey(KTime(30), AutoKey(3)), 1);
    // The two inserts above were reported as well; without this the count of one event below would
    // be wrong.
    mRecorder.mEvents.clear();
    int cursor = 0;
    EXPECT_EQ(mCurve.InsertKey(KTime(20), AutoKey(2), &cursor), 1);
    // The cursor went in as 0 and comes out at the index of the new key, ready for a search that
    // continues from there.
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(Times(), (std::vector<std::int64_t>{10, 20, 30}));
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags, KFCURVE_CHANGE_KEY_ADDED);
    EXPECT_EQ(mRecorder.mEvents[0].mFirstKeyIndex, 1);

    // A key at an existing time replaces that key.
    mRecorder.mEvents.clear();
    // Same index, same key count and a single REPLACED event instead of ADDED: a second key at
    // time 20 is never made this way.
    EXPECT_EQ(mCurve.InsertKey(KTime(20), AutoKey(9)), 1);
    EXPECT_EQ(mCurve.GetKeyCount(), 3);
    EXPECT_EQ(mCurve.GetKeyValue(1), 9.0f);
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags, KFCURVE_CHANGE_KEY_REPLACED);
}

// Keys inserted in any order end up sorted across block borders, each with its own value.
TEST_F(KFCurveEdit, InsertionAcrossBlockBordersKeepsEveryRecord) {
    // The first round inserts 104 times in descending order, so each new key goes to the front and
    // pushes all the others along. The second inserts 208 shuffled ones, which land anywhere; the
    // fixed seed makes a failure repeatable.
    for (int order = 0; order < 2; ++order) {
        mCurve.ClearKeys();
        std::vector<int> times(26 * (order + 1) * 4);
        // Times are 3, 10, 17 and so on, so the sorted position i predicts the time i * 7 + 3. The
        // value is half the time, so a record whose parts were separated while moving between
        // blocks shows up.
        for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<int>(i) * 7 + 3;
        if (order == 0) {
            std::reverse(times.begin(), times.end());
        } else {
            std::shuffle(times.begin(), times.end(), std::mt19937(17));
        }
        for (int t : times) mCurve.InsertKey(KTime(t), AutoKey(static_cast<float>(t) * 0.5f));
        ASSERT_EQ(mCurve.GetKeyCount(), static_cast<int>(times.size()));
        for (int i = 0; i < mCurve.GetKeyCount(); ++i) {
            EXPECT_EQ(mCurve.GetKeyTime(i).Get(), i * 7 + 3);
            EXPECT_EQ(mCurve.GetKeyValue(i), static_cast<float>(i * 7 + 3) * 0.5f);
        }
    }
    // The smallest crossing: with 25 keys to a block, the 26th insert at the front pushes the last
    // key over into a second block, where index 25 must find it.
    mCurve.ClearKeys();
    for (int t = 25; t >= 0; --t) mCurve.InsertKey(KTime(t), AutoKey(0));
    EXPECT_EQ(mCurve.GetKeyTime(25).Get(), 25);
}

// Far along a long curve a time one tick past a key has a fractional index that rounds to the
// key's own index; it is still a new key, not that key.
TEST_F(KFCurveEdit, InsertOneTickPastAKeyOfALongCurve) {
    // Keys lie 1000 seconds apart. One tick is then a fraction of 1 / spacing, too small for a
    // double to keep next to 1500.
    const std::int64_t spacing = 1000 * KTime::kTicksPerSecond;
    for (int i = 0; i < 2000; ++i) mCurve.AppendKey(KTime(i * spacing), static_cast<float>(i));
    const KTime time(1500 * spacing + 1);
    EXPECT_EQ(mCurve.FindKeyIndex(time), 1500.0);  // the index cannot tell them apart
    // The insert therefore has to compare the key's time itself. Trusting the index of 1500.0
    // would overwrite key 1500, which the checks below find with its time and value intact.
    EXPECT_EQ(mCurve.InsertKey(time, AutoKey(-1)), 1501);
    EXPECT_EQ(mCurve.GetKeyCount(), 2001);
    EXPECT_EQ(mCurve.GetKeyValue(1500), 1500.0f);
    EXPECT_EQ(mCurve.GetKeyTime(1500).Get(), 1500 * spacing);
    EXPECT_EQ(mCurve.GetKeyValue(1501), -1.0f);
}

TEST_F(KFCurveEdit, KeySetRecordRefusesToBreakTheOrder) {
    for (int t : {10, 20, 30}) mCurve.InsertKey(KTime(t), AutoKey(static_cast<float>(t)));
    KFCurveKeyRecord key = AutoKey(99);
    // Key 1 lies between times 10 and 30. Moving it onto a neighbour's time is refused just as
    // moving it beyond one is, so 11 is the earliest time accepted below.
    for (std::int64_t bad : {10, 5, 30, 31}) {
        key.SetTime(KTime(bad));
        EXPECT_FALSE(mCurve.KeySetRecord(1, key)) << bad;
    }
    // A refused write leaves the old record whole, value included.
    EXPECT_EQ(mCurve.GetKeyValue(1), 20.0f);
    key.SetTime(KTime(11));
    EXPECT_TRUE(mCurve.KeySetRecord(1, key));
    EXPECT_EQ(mCurve.GetKeyValue(1), 99.0f);
    EXPECT_EQ(mCurve.GetKeyTime(1).Get(), 11);
}

TEST_F(KFCurveEdit, KeySetPastTheEndExtendsTheCurve) {
    EXPECT_TRUE(mCurve.KeySet(0, KTime(1), 1.0f));
    mRecorder.mEvents.clear();
    // The curve has one key, so writing index 60 must first grow it. Two events follow: one for
    // the added keys starting at index 1, then one for key 60 itself.
    EXPECT_TRUE(mCurve.KeySetTCB(60, KTime(100), 2.0f, 0.5f));
    EXPECT_EQ(mCurve.GetKeyCount(), 61);
    ASSERT_EQ(mRecorder.mEvents.size(), 2u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags, KFCURVE_CHANGE_KEY_ADDED);
    EXPECT_EQ(mRecorder.mEvents[0].mFirstKeyIndex, 1);
    EXPECT_EQ(mRecorder.mEvents[1].mFirstKeyIndex, 60);
    EXPECT_EQ(mCurve.GetKeyDataRaw(60, KFCURVE_DATA_TCB_TENSION), 0.5f);
}

TEST_F(KFCurveEdit, BatchesGatherChangesUntilTheOutermostEnd) {
    for (int t : {10, 20, 30}) mCurve.InsertKey(KTime(t), AutoKey(0));
    mRecorder.mEvents.clear();
    mCurve.KeyModifyBegin();
    mCurve.KeyModifyBegin();
    // Written in the order 2, 0, 1 so that the merged event shows how its range is built: the
    // lowest and highest index touched, 0 and 2, not the first and last one written.
    mCurve.KeySetValue(2, 1.0f);
    mCurve.KeySetValue(0, 1.0f);
    // Closes the inner batch only. The next change still waits, as the check for an empty list
    // shows.
    mCurve.KeyModifyEnd();
    mCurve.KeySetValue(1, 1.0f);
    EXPECT_TRUE(mRecorder.mEvents.empty());
    mCurve.KeyModifyEnd();
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    const KFCurveChangeEvent& event = mRecorder.mEvents[0];
    EXPECT_EQ(event.mFlags, KFCURVE_CHANGE_KEY_VALUE);
    // Counts the changes gathered, one per setter call, although they arrive as a single event.
    EXPECT_EQ(event.mCount, 3);
    EXPECT_EQ(event.mFirstKeyIndex, 0);
    EXPECT_EQ(event.mLastKeyIndex, 2);

    // An end without a begin does not stop later changes from flowing.
    mCurve.KeyModifyEnd();
    mCurve.KeyModifyBegin();
    mCurve.KeyModifyEnd();
    mCurve.SetDefaultValue(3.0f);
    // Neither the unmatched end nor the empty batch adds an event, so the second one comes from
    // the default value. Its key index is -1 because no key is concerned.
    ASSERT_EQ(mRecorder.mEvents.size(), 2u);
    EXPECT_EQ(mRecorder.mEvents[1].mFlags, KFCURVE_CHANGE_DEFAULT_VALUE);
    EXPECT_EQ(mRecorder.mEvents[1].mFirstKeyIndex, -1);
}

// A named edit of key 1 and the flag its event must carry. The edit is a plain function pointer,
// so the lambdas in the table cannot capture anything and use fixed arguments.
struct SetterCase {
    const char* name;
    void (*apply)(KFCurve&);
    int kind;
};

// The cases share one curve and run in the order of the table, so reordering them changes the
// final value checked after the loop. The new time 21 stays between the neighbours at 10 and 30.
TEST_F(KFCurveEdit, EachSetterRaisesItsChangeForItsKey) {
    for (int t : {10, 20, 30}) mCurve.InsertKey(KTime(t), AutoKey(2));
    const std::vector<SetterCase> cases = {
        {"value", [](KFCurve& c) { c.KeySetValue(1, 4); }, KFCURVE_CHANGE_KEY_VALUE},
        {"inc", [](KFCurve& c) { c.KeyIncValue(1, 1); }, KFCURVE_CHANGE_KEY_VALUE},
        {"mult", [](KFCurve& c) { c.KeyMultValue(1, 2); }, KFCURVE_CHANGE_KEY_VALUE},
        {"time", [](KFCurve& c) { c.KeySetTime(1, KTime(21)); }, KFCURVE_CHANGE_KEY_TIME},
        {"interp", [](KFCurve& c) { c.KeySetInterpolation(1, 4); }, KFCURVE_CHANGE_KEY_OTHER},
        {"constant", [](KFCurve& c) { c.KeySetConstantMode(1, 0x100); }, KFCURVE_CHANGE_KEY_OTHER},
        {"tangent", [](KFCurve& c) { c.KeySetTangentMode(1, 0x400); }, KFCURVE_CHANGE_KEY_OTHER},
        {"weight", [](KFCurve& c) { c.KeySetTangentWeightMode(1, 0x1000000); },
         KFCURVE_CHANGE_KEY_OTHER},
        {"velocity", [](KFCurve& c) { c.KeySetTangentVelocityMode(1, 0x10000000); },
         KFCURVE_CHANGE_KEY_OTHER},
        {"data", [](KFCurve& c) { c.KeySetDataFloat(1, 0, 2); }, KFCURVE_CHANGE_KEY_OTHER},
        {"raw", [](KFCurve& c) { c.KeySetDataRaw(1, 2, 2); }, KFCURVE_CHANGE_KEY_OTHER},
        {"multTangent", [](KFCurve& c) { c.KeyMultTangent(1, 2); }, KFCURVE_CHANGE_KEY_OTHER},
        {"break", [](KFCurve& c) { c.KeySetBreak(1, true); }, KFCURVE_CHANGE_KEY_OTHER},
    };
    for (const SetterCase& c : cases) {
        mRecorder.mEvents.clear();
        c.apply(mCurve);
        ASSERT_EQ(mRecorder.mEvents.size(), 1u) << c.name;
        EXPECT_EQ(mRecorder.mEvents[0].mFlags, c.kind) << c.name;
        EXPECT_EQ(mRecorder.mEvents[0].mFirstKeyIndex, 1) << c.name;
        EXPECT_EQ(mRecorder.mEvents[0].mCount, 1) << c.name;
    }
    EXPECT_EQ(mCurve.GetKeyValue(1), 10.0f);  // (4 + 1) * 2
    // Out-of-range indexes change nothing and raise nothing.
    mRecorder.mEvents.clear();
    // Three keys end at index 2, so 3 is the first index past them and -1 lies before them.
    mCurve.KeySetValue(3, 1.0f);
    mCurve.KeySetValue(-1, 1.0f);
    EXPECT_TRUE(mRecorder.mEvents.empty());
    // Reading a key that does not exist answers 0 instead of touching storage.
    EXPECT_EQ(mCurve.GetKeyValue(3), 0.0f);
}

TEST_F(KFCurveEdit, RemovingTheOnlyKeyKeepsItsValueAsDefault) {
    mCurve.InsertKey(KTime(10), AutoKey(7.5f));
    // Index 1 is one past the only key; the refusal leaves that key in place for the next call.
    EXPECT_FALSE(mCurve.RemoveKey(1));
    EXPECT_TRUE(mCurve.RemoveKey(0));
    EXPECT_EQ(mCurve.GetKeyCount(), 0);
    EXPECT_EQ(mCurve.GetDefaultValue(), 7.5f);
    // With no keys left, both kinds of range removal answer false instead of reporting an empty
    // success.
    EXPECT_FALSE(mCurve.RemoveKeyRange(0, 0));
    EXPECT_FALSE(mCurve.RemoveKeyRangeByTime(KTime(0), KTime(100)));
}

// The key after a removed range keeps its incoming tangent, although that tangent is stored on
// the key before it, which changes.
TEST_F(KFCurveEdit, RemovalKeepsTheIncomingTangentOfTheFollowingKey) {
    // Each entry is a time in seconds, a value and a slope. The two edits that follow make the
    // incoming slopes differ from the outgoing ones, so a tangent taken from the wrong side is
    // noticed.
    FillUserCurve(mCurve, {{0, 0, 1}, {1, 2, -3}, {2, 1, 4}, {3, 5, 0.5f}, {4, 2, 2}});
    mCurve.KeySetDataFloat(1, KFCURVE_DATA_NEXT_LEFT_SLOPE, -7.0f);  // key 2 arrives with -7
    mCurve.KeySetDataFloat(3, KFCURVE_DATA_NEXT_LEFT_SLOPE, 9.0f);   // key 4 arrives with 9
    // The -7 lives on the key being removed, so it has to be moved to key 0, the new predecessor.
    // The key from second 2 now sits at index 1 and still arrives with -7.
    EXPECT_TRUE(mCurve.RemoveKey(1));
    EXPECT_FLOAT_EQ(mCurve.GetLeftDerivative(1), -7.0f);
    EXPECT_EQ(mCurve.GetKeyTime(1), Sec(2));
    // Indexes 1 and 2 are now the keys from seconds 2 and 3. The 9 stored on the latter moves to
    // key 0 and replaces the -7 kept there for a key that is now gone.
    EXPECT_TRUE(mCurve.RemoveKeyRange(1, 2));
    ASSERT_EQ(mCurve.GetKeyCount(), 2);
    EXPECT_EQ(mCurve.GetKeyTime(1), Sec(4));
    EXPECT_FLOAT_EQ(mCurve.GetLeftDerivative(1), 9.0f);
}

TEST_F(KFCurveEdit, RemoveRangeByTimeRemovesStrictlyInside) {
    for (int t : {10, 20, 30}) mCurve.InsertKey(KTime(t), AutoKey(static_cast<float>(t)));
    // Both bounds are exclusive: the keys exactly at 10 and 30 survive.
    EXPECT_TRUE(mCurve.RemoveKeyRangeByTime(KTime(10), KTime(30)));
    EXPECT_EQ(Times(), (std::vector<std::int64_t>{10, 30}));

    mCurve.ClearKeys();
    for (int t = 0; t < 100; ++t) mCurve.InsertKey(KTime(t * 10), AutoKey(static_cast<float>(t)));
    mRecorder.mEvents.clear();
    // Removes times 50 to 890, which is 85 keys, and leaves 5 in front and 10 behind. 45 falls
    // between two keys, while 900 is itself a key time and stays.
    EXPECT_TRUE(mCurve.RemoveKeyRangeByTime(KTime(45), KTime(900)));
    std::vector<std::int64_t> expected;
    for (int t = 0; t < 100; ++t) {
        if (t * 10 <= 45 || t * 10 >= 900) expected.push_back(t * 10);
    }
    EXPECT_EQ(Times(), expected);
    // Values were a tenth of their times, so this shows that the keys behind the gap moved down as
    // whole records.
    for (int i = 0; i < mCurve.GetKeyCount(); ++i) {
        EXPECT_EQ(mCurve.GetKeyValue(i), static_cast<float>(mCurve.GetKeyTime(i).Get() / 10));
    }
    ASSERT_EQ(mRecorder.mEvents.size(), 1u);
    EXPECT_EQ(mRecorder.mEvents[0].mFlags & KFCURVE_CHANGE_KEY_REMOVED, KFCURVE_CHANGE_KEY_REMOVED);
    // Index 5 was the first key removed. The reported range has to contain it, but its exact ends
    // are left open here.
    EXPECT_LE(mRecorder.mEvents[0].mFirstKeyIndex, 5);
    EXPECT_GE(mRecorder.mEvents[0].mLastKeyIndex, 5);

    // Removing every key keeps the first key's value as the default.
    mCurve.SetDefaultValue(99.0f);
    mCurve.KeySetValue(0, -3.0f);
    // Since the bounds are exclusive, the infinities are needed to reach every key, including the
    // first and the last.
    EXPECT_TRUE(mCurve.RemoveKeyRangeByTime(KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY));
    EXPECT_EQ(mCurve.GetKeyCount(), 0);
    EXPECT_EQ(mCurve.GetDefaultValue(), -3.0f);
}

TEST_F(KFCurveEdit, CopyOverASpanKeepsOnlyTheDefault) {
    mCurve.SetDefaultValue(4.0f);
    mCurve.SetUserTag(12);
    for (int t : {10, 20}) mCurve.InsertKey(KTime(t), AutoKey(1));
    // Key 10 lies inside the span and is still not copied: a copy over a span takes the default
    // value, the tag and the change counter but no keys. The caller owns the result and gives it
    // back with Destroy.
    KFCurve* partial = mCurve.Copy(KTime(0), KTime(15));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->GetKeyCount(), 0);
    EXPECT_EQ(partial->GetDefaultValue(), 4.0f);
    EXPECT_EQ(partial->GetUserTag(), 12);
    EXPECT_EQ(partial->GetChangeCounter(), mCurve.GetChangeCounter());
    KFCurve::Destroy(partial);

    const float color[3] = {0.1f, 0.2f, 0.3f};
    mCurve.SetColor(color);
    mCurve.SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_MIRROR);
    mCurve.SetPostExtrapolationCount(3);
    // Without a span the keys come along, as do the colour and the extrapolation settings made
    // since the first copy.
    KFCurve* full = mCurve.Copy();
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->GetKeyCount(), 2);
    EXPECT_EQ(full->GetKeyTime(1).Get(), 20);
    EXPECT_EQ(full->GetColor()[2], 0.3f);
    EXPECT_EQ(full->GetPostExtrapolationMode(), KFCURVE_EXTRAPOLATION_MIRROR);
    EXPECT_EQ(full->GetPostExtrapolationCount(), 3);
    EXPECT_EQ(full->GetDefaultValue(), 4.0f);

    // Copying without keys clears the target's keys and announces the new default.
    ChangeRecorder recorder;
    recorder.Attach(*full);
    KFCurve empty;
    empty.SetDefaultValue(-1.0f);
    // Losing the keys and getting a new default arrive as one event. The check masks its flags
    // because other kinds of change may be merged into it.
    full->CopyFrom(empty, false);
    EXPECT_EQ(full->GetKeyCount(), 0);
    EXPECT_EQ(full->GetDefaultValue(), -1.0f);
    ASSERT_EQ(recorder.mEvents.size(), 1u);
    EXPECT_EQ(recorder.mEvents[0].mFlags & KFCURVE_CHANGE_DEFAULT_VALUE,
              KFCURVE_CHANGE_DEFAULT_VALUE);
    KFCurve::Destroy(full);
}

TEST_F(KFCurveEdit, ScaleValuesScalesKeysSlopesAndDefault) {
    FillUserCurve(mCurve, {{0, 1, 2}, {1, 3, -1}});
    mCurve.SetDefaultValue(5.0f);
    mCurve.GetKeyRecord(1)->SetSelected(true);
    // With true, just the selected key is scaled: key 1 goes from 3 to 6, while key 0 and the
    // default stay as they were.
    mCurve.ScaleValues(true, 2.0f);
    EXPECT_EQ(mCurve.GetKeyValue(0), 1.0f);
    EXPECT_EQ(mCurve.GetKeyValue(1), 6.0f);
    EXPECT_EQ(mCurve.GetDefaultValue(), 5.0f);
    // With false, all of it is scaled, selected or not: the value 1 becomes -1, the slope 2
    // becomes -2 and the default 5 becomes -5.
    mCurve.ScaleValues(false, -1.0f);
    EXPECT_EQ(mCurve.GetKeyValue(0), -1.0f);
    EXPECT_FLOAT_EQ(mCurve.GetRightDerivative(0), -2.0f);
    EXPECT_EQ(mCurve.GetDefaultValue(), -5.0f);
}

TEST(KFCurveCallbacks, RegistrationAndDestruction) {
    ChangeRecorder first;
    ChangeRecorder second;
    auto* curve = KFCurve::Create();
    ASSERT_NE(curve, nullptr);
    curve->RegisterCallback(&ChangeRecorder::Callback, &first);
    curve->RegisterCallback(&ChangeRecorder::Callback, &second);
    // The same pair registered twice counts as two registrations, and one unregister call takes
    // away one of them. The first recorder therefore still hears the next change, exactly once.
    curve->RegisterCallback(&ChangeRecorder::Callback, &first);
    curve->UnregisterCallback(&ChangeRecorder::Callback, &first);
    curve->UnregisterCallback(&ChangeRecorder::Callback, &second);
    curve->UnregisterCallback(&ChangeRecorder::Callback, &second);  // nothing left to remove
    curve->SetDefaultValue(1.0f);
    EXPECT_EQ(first.mEvents.size(), 1u);
    EXPECT_TRUE(second.mEvents.empty());
    curve->KeyModifyBegin();  // destruction delivers even from inside a batch
    curve->SetDefaultValue(2.0f);
    KFCurve::Destroy(curve);
    // One event from before the batch, then the change that the open batch held back, and last the
    // destruction itself. A held-back change is not lost when its curve dies.
    ASSERT_EQ(first.mEvents.size(), 3u);
    EXPECT_EQ(first.mEvents[1].mFlags, KFCURVE_CHANGE_DEFAULT_VALUE);
    EXPECT_EQ(first.mEvents[2].mFlags, KFCURVE_CHANGE_DESTROY);
    // Destroying a null pointer is allowed and does nothing.
    KFCurve::Destroy(nullptr);
}

// A new default value counts one change whoever listens, is heard at once outside a batch and at
// its end inside one, and leaves no cached value behind.
TEST(KFCurveCallbacks, DefaultValueCountsOneChangeHeardOrNot) {
    // Who listens and when the change is made; the expected counts below are derived from these
    // flags.
    struct Case {
        const char* name;
        bool heard;
        bool batched;
        // A listener that comes during the batch, after the change, hears it at the batch's end.
        bool heardLater;
    };
    const Case cases[] = {
        {"unheard", false, false, false},
        {"unheard, in a batch", false, true, false},
        {"heard", true, false, false},
        {"heard, in a batch", true, true, false},
        {"heard from later in the batch", false, true, true},
    };
    for (const Case& c : cases) {
        // The recorder outlives the curve, which tells it of its end.
        ChangeRecorder recorder;
        KFCurve curve;
        if (c.heard) recorder.Attach(curve);
        // A planted answer that the curve would not give itself: if the cache outlived the new
        // default, the evaluation below would return 5 instead of 2.
        curve.SetCache(KTime(0), 5.0f);
        if (c.batched) curve.KeyModifyBegin();
        // Read after the batch has begun, so that the difference covers the new default value and
        // nothing else.
        const std::int32_t counter = curve.GetChangeCounter();
        curve.SetDefaultValue(2.0f);
        EXPECT_EQ(curve.GetChangeCounter() - counter, 1) << c.name;
        EXPECT_FALSE(curve.IsCacheValid()) << c.name;
        EXPECT_EQ(curve.Evaluate(KTime(0)), 2.0f) << c.name;
        // Inside a batch the counter, the cache and the evaluated value have changed already; just
        // the event is still waiting.
        EXPECT_EQ(recorder.mEvents.size(), c.heard && !c.batched ? 1u : 0u) << c.name;
        if (c.heardLater) recorder.Attach(curve);
        if (c.batched) curve.KeyModifyEnd();
        const bool heard = c.heard || c.heardLater;
        ASSERT_EQ(recorder.mEvents.size(), heard ? 1u : 0u) << c.name;
        if (heard) {
            EXPECT_EQ(recorder.mEvents[0].mFlags, KFCURVE_CHANGE_DEFAULT_VALUE) << c.name;
        }
    }
}

// A listener told of the destruction finds the curve's keys gone already, whether they came
// from the pool or from the heap; a curve dying unheard gives them back all the same (the leak
// checks of the sanitizer builds see it).
TEST(KFCurveCallbacks, DestructionIsHeardWithTheKeysGone) {
    // Starts at -1, a count no curve can have, so that never being told is distinct from being
    // told of 0 keys.
    struct KeysSeen {
        int mAtDestroy = -1;
        static void Callback(KFCurve* curve, KFCurveChangeEvent* event, void* self) {
            if (event->mFlags == KFCURVE_CHANGE_DESTROY)
                static_cast<KeysSeen*>(self)->mAtDestroy = curve->GetKeyCount();
        }
    };
    const KMemoryHooks before = KMemoryGetHooks();
    // Hooks of its own (not the C library's functions themselves) keep the curve off the pool.
    const auto allocate = [](std::size_t size) { return std::malloc(size); };
    const auto zeroAllocate = [](std::size_t count, std::size_t size) {
        return std::calloc(count, size);
    };
    const auto reallocate = [](void* pointer, std::size_t size) {
        return std::realloc(pointer, size);
    };
    const auto release = [](void* pointer) { std::free(pointer); };
    // The unary plus turns each lambda, which captures nothing, into the plain function pointer
    // that the hooks hold.
    const KMemoryHooks apart{+allocate, +zeroAllocate, +reallocate, +release};
    for (const bool pooled : {true, false}) {
        // Hooks change between curves, not during the life of one: each curve made in the inner
        // loop is destroyed there, so its memory goes back through the hooks it came from.
        KMemorySetHooks(pooled ? KMemoryGetDefaultHooks() : apart);
        // Confirms the premise of the round. If the pool served under both sets of hooks, or under
        // neither, the two rounds would test the same path.
        ASSERT_EQ(KFCurveBlockPool::Serves(), pooled);
        for (const bool heard : {true, false}) {
            KeysSeen seen;
            auto* curve = KFCurve::Create();
            ASSERT_NE(curve, nullptr);
            for (int i = 0; i < 60; ++i) curve->AppendKey(KTime(i * 10), static_cast<float>(i));
            ASSERT_EQ(curve->GetKeyCount(), 60);
            if (heard) curve->RegisterCallback(&KeysSeen::Callback, &seen);
            KFCurve::Destroy(curve);
            EXPECT_EQ(seen.mAtDestroy, heard ? 0 : -1) << (pooled ? "pooled" : "heap");
        }
    }
    KMemorySetHooks(before);
}

TEST(KFCurveBulk, AppendAndDirectFillRaiseNoChanges) {
    ChangeRecorder recorder;
    KFCurve curve;
    recorder.Attach(curve);
    const std::int32_t counter = curve.GetChangeCounter();
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(curve.AppendKey(KTime(i * 5), static_cast<float>(i)), i);
    EXPECT_TRUE(recorder.mEvents.empty());
    // Appending stays silent for listeners but still counts one change per key, so code that
    // compares counters notices keys added this way.
    EXPECT_EQ(curve.GetChangeCounter(), counter + 3000);
    EXPECT_EQ(curve.GetKeyTime(2999).Get(), 2999 * 5);
    EXPECT_EQ(curve.GetKeyValue(1234), 1234.0f);
    EXPECT_EQ(curve.GetKeyTangentMode(7), KFCURVE_TANGENT_AUTO);

    KFCurve filled;
    // Opens a batch and makes the records reachable before the curve counts them as keys. The
    // writer fills them through GetKeyRecord, and KeyModifyEndSetCount then makes them count and
    // closes the batch.
    ASSERT_TRUE(filled.KeyModifyBeginReserve(60));
    for (int i = 0; i < 60; ++i) {
        KFCurveKeyRecord* record = filled.GetKeyRecord(i);
        ASSERT_NE(record, nullptr);
        record->Set(KTime(i), static_cast<float>(i * i));
    }
    // 60 keys need three blocks of 25, so records 60 to 74 exist as well and 75 is the first index
    // without storage.
    EXPECT_EQ(filled.GetKeyRecord(75), nullptr);  // past the reserved blocks
    filled.KeyModifyEndSetCount(60);
    EXPECT_EQ(filled.GetKeyCount(), 60);
    EXPECT_EQ(filled.GetKeyValue(59), 59.0f * 59.0f);
    // A count beyond the reservation is backed by storage, not left dangling.
    filled.KeyModifyBegin();
    filled.KeyModifyEndSetCount(1000);
    EXPECT_EQ(filled.GetKeyCount(), 1000);
    EXPECT_NE(filled.GetKeyRecord(999), nullptr);
}

// A writer that fills every record itself reserves them unmade: the keys a curve had stay, and
// the records past the count (the rest of the last block) are blank, not what the storage held
// before. A released curve's storage goes back first, so that the next one may be cut from it.
TEST(KFCurveBulk, ReserveUnmadeKeepsTheKeysAndBlanksTheRecordsPastTheCount) {
    // How many keys the curve has before the reservation, and how many it has in the end.
    struct Case {
        const char* what;
        int kept;
        int count;
    };
    const Case cases[] = {
        {"an empty curve", 0, 30},
        {"a curve with keys", 5, 30},
        {"a curve with keys in two blocks", 30, 60},
        {"whole blocks", 0, 50}};
    const KFCurveKeyRecord blank;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            KFCurve used;
            for (int i = 0; i < 500; ++i) ASSERT_EQ(used.AppendKey(KTime(i + 1), -7.0f), i);
        }
        KFCurve curve;
        // Kept keys have values from 100 up, while the writer below stores the plain index, so a
        // kept key that was overwritten or lost is recognised by its value.
        for (int i = 0; i < c.kept; ++i) ASSERT_TRUE(curve.KeySet(i, KTime(i), 100.0f + i));
        ASSERT_TRUE(curve.KeyModifyBeginReserveUnmade(c.count));
        // Starts behind the kept keys, since those must not be written again. All records from
        // there to the count have to be filled, because the reservation does not initialise them.
        for (int i = c.kept; i < c.count; ++i)
            curve.GetKeyRecord(i)->Set(KTime(i), static_cast<float>(i));
        curve.KeyModifyEndSetCount(c.count);
        ASSERT_EQ(curve.GetKeyCount(), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(curve.GetKeyValue(i), i < c.kept ? 100.0f + i : static_cast<float>(i)) << i;
        // Rounds the count up to whole blocks: 30 gives 50 and 60 gives 75. For 50 it stays 50, so
        // that case has no records past the count to check.
        const int reserved = (c.count + KFCurve::kKeysPerBlock - 1) / KFCurve::kKeysPerBlock *
                             KFCurve::kKeysPerBlock;
        // Compared byte by byte with a fresh record, so leftovers in any field show, whether or
        // not a getter reads it.
        for (int i = c.count; i < reserved; ++i)
            EXPECT_EQ(std::memcmp(curve.GetKeyRecord(i), &blank, sizeof blank), 0) << i;
    }
}

// Counts a reader takes from a file may be anything: those the storage cannot count are refused
// before any arithmetic on them, and the curve stays as it was.
TEST(KFCurveStorage, KeyCountsBeyondTheStorageAreRefused) {
    KFCurve curve;
    ASSERT_TRUE(curve.KeySet(0, KTime(10), 1.0f));
    for (int count : {INT_MAX, INT_MAX - 1, KFCurve::kMaxKeyCount + 1}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(curve.ReserveKeys(count));
        EXPECT_FALSE(curve.KeyModifyBeginReserve(count));
        // Ends whatever batch the refused call may have opened. If it opened none, an end without
        // a begin does no harm.
        curve.KeyModifyEnd();
    }
    // An index needs one more key than its own number, so kMaxKeyCount is already too large as an
    // index, although the loop above had to add 1 to go too far with a count.
    for (int index : {INT_MAX, KFCurve::kMaxKeyCount, -1}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(curve.KeySet(index, KTime(20), 2.0f));
        EXPECT_FALSE(curve.KeySetTCB(index, KTime(20), 2.0f));
        KFCurveKeyRecord record;
        record.Set(KTime(20), 2.0f);
        EXPECT_FALSE(curve.KeySetRecord(index, record));
    }
    EXPECT_EQ(curve.GetKeyCount(), 1);
    EXPECT_EQ(curve.GetKeyValue(0), 1.0f);
    // The single key occupies the first block of 25 records; no refused call may have added a
    // second one.
    EXPECT_EQ(curve.GetKeyRecord(25), nullptr);
}

// The gallop-and-bisect search answers what a plain scan of the keys answers, from any cursor.
TEST(KFCurveSearch, FindKeyIndexMatchesALinearScan) {
    KFCurve curve;
    std::mt19937 random(5);
    std::int64_t t = -5000;
    std::vector<std::int64_t> times;
    for (int i = 0; i < 700; ++i) {
        // Each step is between 1 and 97 ticks, so no two keys share a time and the index of an
        // exact hit is unambiguous.
        t += 1 + random() % 97;
        times.push_back(t);
        curve.AppendKey(KTime(t), 0.0f);
    }
    const int n = curve.GetKeyCount();
    // The plain answer to compare with: -0.5 before the first key, n - 0.5 after the last,
    // otherwise the last key at or before the time plus the fraction of the way to the next. With
    // keys k at 100 and k + 1 at 110, time 103 gives k + 0.3.
    auto expected = [&](std::int64_t time) {
        if (time < times.front()) return -0.5;
        if (time > times.back()) return n - 0.5;
        const int k =
            static_cast<int>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) -
            1;
        if (times[k] == time) return static_cast<double>(k);
        return k +
               static_cast<double>(time - times[k]) / static_cast<double>(times[k + 1] - times[k]);
    };
    for (int probe = 0; probe < 3000; ++probe) {
        const std::int64_t time =
            times.front() - 200 + static_cast<std::int64_t>(random() % (t - times.front() + 400));
        // A time drawn freely seldom hits a key exactly, so each probe also asks for one that
        // does.
        const std::int64_t exactTime = times[random() % n];
        for (std::int64_t q : {time, exactTime}) {
            // Runs from -10 to n + 9, so the search also starts from cursors outside the keys on
            // both sides and has to hand back one within 0 and n.
            int cursor = static_cast<int>(random() % (n + 20)) - 10;
            const double index = curve.FindKeyIndex(KTime(q), &cursor);
            EXPECT_NEAR(index, expected(q), 1e-9) << q;
            EXPECT_GE(cursor, 0);
            EXPECT_LE(cursor, n);
        }
    }
    KFCurve empty;
    // Without keys the answer is -1, distinct from the -0.5 that means a time before the first
    // key.
    EXPECT_EQ(empty.FindKeyIndex(KTime(3)), -1.0);
}

// A weighted key keeps its weights through any number of shape-keeping insertions and removals
// next to it.
TEST_F(KFCurveEdit, WeightsSurviveRepeatedRestores) {
    FillUserCurve(mCurve, {{0, 0, 1}, {1, 5, -2}, {2, 1, 0.5f}});
    // Weights stored as steps whose read-back value times 9999 falls just short of the step.
    auto step = [](int n) { return static_cast<float>((n + 0.5) / 9999.0); };
    mCurve.SetRightWeight(0, step(6107));
    mCurve.SetLeftWeight(1, step(2543));
    mCurve.SetRightWeight(1, step(7780));
    // The weights as read back are the reference, not the values written, since those lie between
    // two steps and are not what the curve keeps.
    const float right0 = mCurve.GetRightWeight(0);
    const float left1 = mCurve.GetLeftWeight(1);
    const float right1 = mCurve.GetRightWeight(1);
    for (int round = 0; round < 20; ++round) {
        // The key at 1.5 splits the segment behind key 1 and the one at 0.5 the segment before it,
        // so all three weights take part in each round. A loss of one step per round would add up
        // to twenty.
        const int index = mCurve.InsertKeyKeepingShape(Sec(1.5));
        ASSERT_TRUE(mCurve.RemoveKey(index));
        const int before = mCurve.InsertKeyKeepingShape(Sec(0.5));
        ASSERT_TRUE(mCurve.RemoveKey(before));
    }
    EXPECT_EQ(mCurve.GetRightWeight(0), right0);
    EXPECT_EQ(mCurve.GetLeftWeight(1), left1);
    EXPECT_EQ(mCurve.GetRightWeight(1), right1);
}

struct TcbConversion {
    const char* name;
    void (*convert)(KFCurve& curve);
};

// A weighted cubic key turned into a TCB key evaluates as a TCB key with the same parameters
// written directly: its weight bits go, so its bias bytes are never read as weights.
TEST(KFCurveTcb, WeightedKeyTurnedTcbDropsItsWeights) {
    // Three routes to the same kind of key: the curve's TCB setter, a change of mode in place, and
    // a record that is read, changed and written back.
    const std::vector<TcbConversion> conversions = {
        {"KeySetTCB", [](KFCurve& c) { c.KeySetTCB(0, Sec(0), 0.0f, 0.25f, -0.5f, 0.75f); }},
        {"KeySetTangentMode",
         [](KFCurve& c) {
             c.KeySetTangentMode(0, KFCURVE_TANGENT_TCB);
             c.KeySetDataRaw(0, KFCURVE_DATA_TCB_BIAS, 0.75f);
         }},
        {"record SetTangentMode",
         [](KFCurve& c) {
             KFCurveKeyRecord key;
             c.KeyGet(0, key);
             key.SetTangentMode(KFCURVE_TANGENT_TCB);
             c.KeySetRecord(0, key);
         }},
    };
    for (const TcbConversion& conversion : conversions) {
        KFCurve curve;
        FillUserCurve(curve, {{0, 0, 3}, {1, 10, -2}, {2, 4, 0}});
        // Both weights shape the segment between keys 0 and 1 and are far from a third, so reading
        // them by mistake would bend the curve visibly.
        curve.SetRightWeight(0, 0.9f);
        curve.SetLeftWeight(1, 0.05f);
        conversion.convert(curve);
        EXPECT_EQ(curve.GetKeyTangentWeightMode(0), 0) << conversion.name;
        // Key 1 arrives through data kept on key 0, so converting key 0 has to end the left
        // weighting of key 1 as well.
        EXPECT_FALSE(curve.IsLeftWeighted(1)) << conversion.name;

        KFCurve direct;
        FillUserCurve(direct, {{0, 0, 3}, {1, 10, -2}, {2, 4, 0}});
        // Takes the parameters from the converted key, because the three routes need not leave the
        // same tension and continuity behind. The comparison is then about the weights alone.
        direct.KeySetTCB(0, Sec(0), 0.0f, curve.GetKeyDataRaw(0, KFCURVE_DATA_TCB_TENSION),
                         curve.GetKeyDataRaw(0, KFCURVE_DATA_TCB_CONTINUITY),
                         curve.GetKeyDataRaw(0, KFCURVE_DATA_TCB_BIAS));
        ASSERT_EQ(direct.GetKeyTangentWeightMode(0), 0);
        // All these times lie in the segment that starts at the converted key. The results must be
        // equal bit for bit, since the same parameters should run through the same calculation.
        for (double t : {0.1, 0.25, 0.5, 0.9}) {
            EXPECT_EQ(curve.Evaluate(Sec(t)), direct.Evaluate(Sec(t)))
                << conversion.name << " " << t;
        }
    }
    // Leaving cubic drops the weight bits too.
    KFCurveKeyRecord key;
    key.Set(KTime(), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0, 0,
            KFCURVE_WEIGHT_MASK);
    key.SetInterpolation(KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(key.GetTangentWeightMode(), 0);
}

}  // namespace

// Fields a fresh curve leaves at their defaults: what each setter stores is read back, survives
// a full copy, and setting the default again reads as the default.
TEST(KFCurve, RarelySetFieldsReadBackAndTravelWithCopies) {
    // A setting with its setter, its getter and the value a fresh curve reports for it.
    struct Field {
        const char* name;
        void (*set)(KFCurve&, int);
        int (*get)(const KFCurve&);
        int fallback;
    };
    const Field fields[] = {
        {"user tag", [](KFCurve& c, int v) { c.SetUserTag(v); },
         [](const KFCurve& c) { return c.GetUserTag(); }, 0},
        {"pre mode", [](KFCurve& c, int v) { c.SetPreExtrapolationMode(v); },
         [](const KFCurve& c) { return c.GetPreExtrapolationMode(); },
         KFCURVE_EXTRAPOLATION_CONSTANT},
        {"pre count", [](KFCurve& c, int v) { c.SetPreExtrapolationCount(v); },
         [](const KFCurve& c) { return c.GetPreExtrapolationCount(); }, 0},
        {"post mode", [](KFCurve& c, int v) { c.SetPostExtrapolationMode(v); },
         [](const KFCurve& c) { return c.GetPostExtrapolationMode(); },
         KFCURVE_EXTRAPOLATION_CONSTANT},
        {"post count", [](KFCurve& c, int v) { c.SetPostExtrapolationCount(v); },
         [](const KFCurve& c) { return c.GetPostExtrapolationCount(); }, 0},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        KFCurve curve;
        EXPECT_EQ(field.get(curve), field.fallback);
        // Modes are treated like the counts and the tag here: the number 1234 is stored and
        // returned unchanged.
        field.set(curve, 1234);
        EXPECT_EQ(field.get(curve), 1234);
        // The copy belongs to the caller and must go back through Destroy, hence the deleter.
        std::unique_ptr<KFCurve, void (*)(KFCurve*)> copy(curve.Copy(), &KFCurve::Destroy);
        EXPECT_EQ(field.get(*copy), 1234);
        // The other settings must still read their defaults on the copy, so a value that lands in
        // a neighbouring field is caught.
        for (const Field& other : fields) {
            if (&other == &field) continue;
            EXPECT_EQ(other.get(*copy), other.fallback) << other.name;
        }
        field.set(curve, field.fallback);
        EXPECT_EQ(field.get(curve), field.fallback);
    }
}

// The one-entry cache of a curve: empty when fresh, filled by EvaluateCached or SetCache,
// emptied by an edit; a copy ends as an edit does, with its cache empty.
TEST(KFCurve, OneEntryCacheFillsAndEmpties) {
    KFCurve curve;
    EXPECT_FALSE(curve.IsCacheValid());
    // Without keys the curve evaluates to its default value, which gives the cache a known answer
    // to hold.
    curve.SetDefaultValue(2.5f);
    EXPECT_FLOAT_EQ(curve.EvaluateCached(KTime(10)), 2.5f);
    EXPECT_TRUE(curve.IsCacheValid());
    curve.SetDefaultValue(3.0f);
    EXPECT_FALSE(curve.IsCacheValid());
    // No evaluation would give 9 here, so getting it back proves that the answer comes from the
    // cache.
    curve.SetCache(KTime(5), 9.0f);
    EXPECT_FLOAT_EQ(curve.EvaluateCached(KTime(5)), 9.0f) << "the cached value answers";
    curve.AppendKey(KTime(0), 1.0f);
    curve.AppendKey(KTime(100), 1.0f);
    // Planted again after the keys were added, so the source has a wrong value cached when it is
    // copied. The target must compute 1 from its keys and not take over the 9.
    curve.SetCache(KTime(5), 9.0f);
    KFCurve target;
    target.CopyFrom(curve, true);
    EXPECT_FALSE(target.IsCacheValid());
    EXPECT_FLOAT_EQ(target.EvaluateCached(KTime(5)), 1.0f);
    KFCurve withoutKeys;
    withoutKeys.CopyFrom(curve, false);
    EXPECT_FALSE(withoutKeys.IsCacheValid());
    // The source still has its planted 9 until this call; afterwards the evaluation goes back to
    // the keys and gives 1.
    curve.InvalidateCache();
    EXPECT_FALSE(curve.IsCacheValid());
    EXPECT_FLOAT_EQ(curve.EvaluateCached(KTime(5)), 1.0f);
}
