// A function curve's keys read and written as arrays of key records: ranges, time order, failures,
// and large key arrays whose storage passes from one curve to the next.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace halvex_fcurve_arrays_test {

FCurveKeyData Key(double frame, double value, int interpolation = 3, double tangent = 0.0) {
    return {frame, value, interpolation, -tangent, -2 * tangent, tangent, 2 * tangent};
}

FCurve NewCurve(Parameter parameter) {
    CRef ref;
    parameter.AddFCurve(20, ref);
    return FCurve(ref);
}

std::vector<FCurveKeyData> ReadAll(const FCurve& curve) {
    std::vector<FCurveKeyData> keys(static_cast<std::size_t>(curve.GetNumKeys()));
    EXPECT_EQ(curve.GetKeyArray(0, static_cast<long>(keys.size()), keys.data()), curve.GetNumKeys());
    return keys;
}

void ExpectKey(const FCurveKeyData& key, const FCurveKeyData& expected) {
    EXPECT_EQ(key.frame, expected.frame);
    EXPECT_EQ(key.value, expected.value);
    EXPECT_EQ(key.interpolation, expected.interpolation);
    EXPECT_EQ(key.leftX, expected.leftX);
    EXPECT_EQ(key.leftY, expected.leftY);
    EXPECT_EQ(key.rightX, expected.rightX);
    EXPECT_EQ(key.rightY, expected.rightY);
}

class HalvexFCurveArrays : public ::testing::Test {
protected:
    void SetUp() override {
        Host::Reset();
        object_ = Application().GetActiveSceneRoot().AddNull(L"n");
    }
    X3DObject object_;
};

}  // namespace halvex_fcurve_arrays_test

using namespace halvex_fcurve_arrays_test;

// What the array calls write, the key handles read, and the other way round; reads are clipped to
// the keys.
TEST_F(HalvexFCurveArrays, RangesReadWhatTheKeysHold) {
    FCurve curve = NewCurve(object_.GetParameter(L"posx"));
    const std::vector<FCurveKeyData> keys = {Key(0, 1, 1), Key(5, 2, 2), Key(9, -3, 3, 1.5), Key(12, 4, 3, 0.25)};
    EXPECT_TRUE(curve.ReserveKeys(4).Succeeded());
    EXPECT_TRUE(curve.AppendKeys(keys.data(), 2).Succeeded());
    EXPECT_TRUE(curve.AppendKeys(keys.data() + 2, 2).Succeeded());
    ASSERT_EQ(curve.GetNumKeys(), 4);
    const FCurveKey third = curve.GetKeyAtIndex(2);
    EXPECT_EQ(third.GetTime().GetTime(), 9.0);
    EXPECT_EQ(static_cast<double>(third.GetValue()), -3.0);
    EXPECT_EQ(third.GetInterpolation(), 3);
    EXPECT_EQ(third.GetRightTanY(), 3.0);
    EXPECT_EQ(curve.Eval(5.0), 2.0);

    FCurveKeyData read[3];
    EXPECT_EQ(curve.GetKeyArray(1, 3, read), 3);
    for (int i = 0; i < 3; ++i) ExpectKey(read[i], keys[static_cast<std::size_t>(i) + 1]);
    EXPECT_EQ(curve.GetKeyArray(3, 3, read), 1);
    ExpectKey(read[0], keys[3]);
    EXPECT_EQ(curve.GetKeyArray(4, 1, read), 0);
    EXPECT_EQ(curve.GetKeyArray(-1, 2, read), 0);
    EXPECT_EQ(curve.GetKeyArray(0, 2, nullptr), 0);

    // Keys made by handles read back as records.
    curve.GetKeyAtIndex(0).PutRightTan(2.0, 0.5);
    curve.GetKeyArray(0, 1, read);
    EXPECT_EQ(read[0].rightX, 2.0);
    EXPECT_EQ(read[0].rightY, 0.5);
}

// The keys read in place are the ones a copy of the whole range reads, in time order once an edit
// has ended, and follow the curve's changes; a curve without keys, or no curve, gives none.
TEST_F(HalvexFCurveArrays, KeysReadInPlaceAreTheKeysCopied) {
    FCurve curve = NewCurve(object_.GetParameter(L"posx"));
    long count = -1;
    EXPECT_EQ(curve.GetKeysInPlace(count), nullptr);
    EXPECT_EQ(count, 0);
    const std::vector<FCurveKeyData> keys = {Key(4, 1, 1), Key(-2, 2, 2), Key(9, -3, 3, 1.5), Key(12, 4, 3, 0.25)};
    curve.BeginEdit();
    curve.AppendKeys(keys.data(), static_cast<long>(keys.size()));
    curve.EndEdit();
    curve.AddKey(CTime(7.0), CValue(5.0), 2);
    const std::vector<FCurveKeyData> copied = ReadAll(curve);
    const FCurveKeyData* held = curve.GetKeysInPlace(count);
    ASSERT_EQ(count, 5);
    ASSERT_NE(held, nullptr);
    for (std::size_t i = 0; i < copied.size(); ++i) ExpectKey(held[i], copied[i]);
    EXPECT_EQ(held[0].frame, -2.0);
    EXPECT_EQ(held[2].frame, 7.0);
    curve.GetKeyAtIndex(4).PutRightTan(2.0, 0.5);
    EXPECT_EQ(curve.GetKeysInPlace(count)[4].rightY, 0.5);

    FCurve none;
    count = -1;
    EXPECT_EQ(none.GetKeysInPlace(count), nullptr);
    EXPECT_EQ(count, 0);
}

// Keys appended out of time order inside an edit take their places when it ends (keys of one time
// keep their order); outside an edit at once.
TEST_F(HalvexFCurveArrays, AppendedKeysTakeTheirPlacesInTime) {
    FCurve curve = NewCurve(object_.GetParameter(L"posx"));
    const std::vector<FCurveKeyData> first = {Key(10, 1), Key(20, 2)};
    const std::vector<FCurveKeyData> second = {Key(5, 3), Key(20, 4), Key(15, 5)};
    curve.BeginEdit();
    curve.AppendKeys(first.data(), 2);
    curve.AppendKeys(second.data(), 3);
    EXPECT_EQ(ReadAll(curve)[2].frame, 5.0);  // not yet in order
    curve.EndEdit();
    std::vector<double> values;
    for (const FCurveKeyData& key : ReadAll(curve)) values.push_back(key.value);
    EXPECT_EQ(values, (std::vector<double>{3, 1, 5, 2, 4}));

    FCurve outside = NewCurve(object_.GetParameter(L"posy"));
    outside.AppendKeys(first.data(), 2);
    outside.AppendKeys(second.data(), 1);
    EXPECT_EQ(ReadAll(outside).front().frame, 5.0);
}

// Bad arguments and a count no memory holds fail and leave the keys as they were.
TEST_F(HalvexFCurveArrays, RefusedCallsChangeNothing) {
    FCurve curve = NewCurve(object_.GetParameter(L"posx"));
    const FCurveKeyData key = Key(1, 1);
    curve.AppendKeys(&key, 1);
    EXPECT_FALSE(curve.ReserveKeys(LONG_MAX).Succeeded());
    EXPECT_FALSE(curve.ReserveKeys(-1).Succeeded());
    EXPECT_FALSE(curve.AppendKeys(nullptr, 2).Succeeded());
    EXPECT_FALSE(curve.AppendKeys(&key, -1).Succeeded());
    EXPECT_TRUE(curve.AppendKeys(nullptr, 0).Succeeded());
    EXPECT_EQ(curve.GetNumKeys(), 1);
    FCurve none;
    EXPECT_FALSE(none.AppendKeys(&key, 1).Succeeded());
    EXPECT_FALSE(none.ReserveKeys(1).Succeeded());
    EXPECT_EQ(none.GetKeyArray(0, 1, nullptr), 0);
}

// Key arrays of several megabytes: a curve that replaces a released one, possibly in its storage,
// holds its own keys only.
TEST_F(HalvexFCurveArrays, LargeCurvesReplacingEachOtherHoldTheirOwnKeys) {
    constexpr long kKeys = 60000;
    for (int round = 0; round < 3; ++round) {
        FCurve curve = NewCurve(object_.GetParameter(L"posx"));
        const long count = kKeys - round * 1000;
        std::vector<FCurveKeyData> keys;
        for (long i = 0; i < count; ++i) keys.push_back(Key(static_cast<double>(i), static_cast<double>(i * (round + 1)), 3, 0.5));
        ASSERT_TRUE(curve.ReserveKeys(count).Succeeded());
        ASSERT_TRUE(curve.AppendKeys(keys.data(), count).Succeeded());
        const std::vector<FCurveKeyData> read = ReadAll(curve);
        ASSERT_EQ(static_cast<long>(read.size()), count);
        for (long i = 0; i < count; i += 997) ExpectKey(read[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(i)]);
        ExpectKey(read.back(), keys.back());
    }
}
