// The export's short cuts over curve keys give what the plain way gives: key records copied while
// their weights and slopes repeat hold what filling each key anew holds, and curves the
// constant-key reducer would keep as they are come out of ReduceConstantKeys as from the reducer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "converter_fixture.h"
#include "plugin/converters/object_converter.h"

using namespace Halvex;

namespace export_key_records_test {

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The VIZ key of a host key filled field by field, as the transfer did before it kept records:
// the whole record set, then the slope, the weights and the next key's left slope.
KFCurveKeyRecord PlainKey(const FCurveKeyData& key, const FCurveKeyData* next, double rate) {
    const int code = key.interpolation == 1 ? KFCURVE_INTERPOLATION_CONSTANT
                     : key.interpolation == 2 ? KFCURVE_INTERPOLATION_LINEAR
                                              : KFCURVE_INTERPOLATION_CUBIC;
    const double t = key.frame / rate;
    KTime time;
    time.SetSeconds(t);
    KFCurveKeyRecord record;
    const bool cubic = code == KFCURVE_INTERPOLATION_CUBIC;
    record.Set(time, static_cast<float>(key.value), code, cubic ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO, 0.0f, 0.0f,
               KFCURVE_WEIGHT_NONE, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
    if (!cubic) return record;
    double rx = key.rightX / rate;
    if (rx == 0.0) rx = 0.00010001;
    const double slope = key.rightY / rx;
    record.SetDataFloat(KFCURVE_DATA_RIGHT_SLOPE, static_cast<float>(slope));
    if (!next) {
        record.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, static_cast<float>(slope));
        return record;
    }
    double lx = next->leftX / rate;
    if (lx == 0.0) lx = -0.00010001;
    const double segment = next->frame / rate - t;
    const auto weigh = [&record, segment](double span, int flag, int slot) {
        const double weight = std::fabs(span / segment);
        if (std::fabs(weight - 0.3333) <= 0.0001) return;
        record.SetTangentWeightMode(flag, flag);
        record.SetDataFloat(slot, std::fmin(std::fmax(static_cast<float>(weight), KFCURVE_MIN_WEIGHT), KFCURVE_MAX_WEIGHT));
    };
    if (segment != 0.0) {
        weigh(rx, KFCURVE_WEIGHT_RIGHT, KFCURVE_DATA_RIGHT_WEIGHT);
        weigh(lx, KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_DATA_NEXT_LEFT_WEIGHT);
    }
    record.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, static_cast<float>(next->leftY / lx));
    return record;
}

void ExpectSameKey(const KFCurveKeyRecord& got, const KFCurveKeyRecord& want, std::size_t index) {
    EXPECT_EQ(got.GetTime().Get(), want.GetTime().Get()) << index;
    EXPECT_EQ(Bits(got.GetValue()), Bits(want.GetValue())) << index;
    EXPECT_EQ(got.GetFlags(), want.GetFlags()) << index;
    for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(Bits(got.GetDataRaw(slot)), Bits(want.GetDataRaw(slot))) << index << " " << slot;
    for (int slot = 2; slot < 6; ++slot) EXPECT_EQ(Bits(got.GetDataFloat(slot)), Bits(want.GetDataFloat(slot))) << index << " " << slot;
}

// The keys as a cubic host curve on the object's "posx", the first exported keys of them (all by
// default) exported to the node's take: each VIZ key holds what it gets filled anew on its own, the
// last one exported as a curve's last key.
void ExpectExportedKeyByKey(X3DObject object, PluginNode* node, const std::vector<FCurveKeyData>& keys, int exported = -1) {
    CRef made;
    object.GetParameter(L"posx").AddFCurve(20, made);
    FCurve host(made);
    host.PutInterpolation(3);
    host.AppendKeys(keys.data(), static_cast<long>(keys.size()));

    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(node)->GetTranslationXCurve();
    const std::size_t count = exported < 0 ? keys.size() : static_cast<std::size_t>(exported);
    converter.ExportFCurve(object.GetParameter(L"posx"), curve, static_cast<int>(count));
    ASSERT_EQ(curve->GetKeyCount(), static_cast<int>(count));
    const double rate = CTime::FrameRate();
    for (std::size_t i = 0; i < count; ++i)
        ExpectSameKey(*curve->GetKeyRecord(static_cast<int>(i)), PlainKey(keys[i], i + 1 < count ? &keys[i + 1] : nullptr, rate), i);
}

// Runs of keys sharing their handles (flat ones, weighted ones), slopes of both signs of zero,
// handles that change from key to key, keys at one time, and constant and linear keys between.
std::vector<FCurveKeyData> MixedKeys() {
    std::vector<FCurveKeyData> keys;
    double frame = 0.0;
    for (int i = 0; i < 60; ++i) {
        FCurveKeyData key;
        key.frame = frame;
        key.value = i % 9 == 4 ? 3.0 : 0.25 * i;
        key.interpolation = i % 13 == 6 ? 1 : i % 17 == 8 ? 2 : 3;
        if (i >= 10 && i < 20) key.leftX = -0.5, key.leftY = 0.0, key.rightX = 0.5, key.rightY = 0.0;
        if (i >= 20 && i < 30) key.leftX = -0.2, key.leftY = (i % 2 ? -0.0 : 0.0), key.rightX = 0.2, key.rightY = (i % 2 ? 0.0 : -0.0);
        if (i >= 30 && i < 45) key.leftX = -0.1 * (i % 4), key.leftY = 0.3 * (i % 5), key.rightX = 0.1 * (i % 3), key.rightY = -0.2 * i;
        keys.push_back(key);
        frame += i == 40 ? 0.0 : 1.0;
    }
    return keys;
}

KFCurve* NewCurve(std::vector<KFCurve*>& made) {
    made.push_back(KFCurve::Create());
    return made.back();
}

// A curve of count keys at frames 0.., made by the transfer's own kind of keys or the SDK's.
void FillKeys(KFCurve& curve, const std::vector<float>& values, int interpolation, int tangent) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        KTime time;
        time.SetSeconds(static_cast<double>(i) / 30.0);
        curve.KeySet(static_cast<int>(i), time, values[i], interpolation, tangent);
    }
}

void ExpectSameCurve(const KFCurve& got, const KFCurve& want) {
    ASSERT_EQ(got.GetKeyCount(), want.GetKeyCount());
    EXPECT_EQ(Bits(got.GetDefaultValue()), Bits(want.GetDefaultValue()));
    for (int i = 0; i < got.GetKeyCount(); ++i) ExpectSameKey(*got.GetKeyRecord(i), *want.GetKeyRecord(i), static_cast<std::size_t>(i));
}

using ExportKeyRecords = ConverterTest;

}  // namespace export_key_records_test

using namespace export_key_records_test;

TEST_F(ExportKeyRecords, KeysCopiedFromKeptRecordsHoldWhatEachKeyFilledAnewHolds) {
    X3DObject object = root_.AddNull(L"object");
    const std::vector<FCurveKeyData> keys = MixedKeys();
    ExpectExportedKeyByKey(object, Node("object", object), keys);
}

// Many segments of random lengths (none too) at frames of every size, with handles as long on
// both sides of a segment (of no time, within the unweighted third, weighted, beyond the largest
// weight) and of lengths of their own: each key holds what its own divisions give.
TEST_F(ExportKeyRecords, KeysOfHandlesAsLongOnBothSidesHoldWhatTheirOwnDivisionsGive) {
    X3DObject object = root_.AddNull(L"object");
    std::mt19937_64 random(87);
    const auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::vector<FCurveKeyData> keys(3000);
    double frame = uniform(-1e4, 1e4);
    const double shares[] = {0.0, 1.0 / 3.0, 0.33335, 0.5, 0.999, 1.7};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        FCurveKeyData& key = keys[i];
        key.frame = frame;
        key.value = uniform(-100, 100);
        const double segment = i % 11 == 5 ? 0.0 : std::pow(10.0, uniform(-4, 3));
        const double share = i % 3 == 0 ? uniform(0, 2) : shares[i % 6];
        key.rightX = share * segment;
        key.rightY = uniform(-5, 5);
        frame += segment;
        if (i + 1 < keys.size()) {
            // Most next keys' left handles mirror this right one; every fourth has its own length.
            keys[i + 1].leftX = i % 4 == 3 ? -uniform(0, 2) * segment : (i % 2 ? -key.rightX : key.rightX);
            keys[i + 1].leftY = uniform(-5, 5);
        }
    }
    ExpectExportedKeyByKey(object, Node("object", object), keys);
}

// Unweighted keys one frame apart where one slope of a key repeats the key before's while the
// other changes: each key keeps both slopes of its own.
TEST_F(ExportKeyRecords, KeysRepeatingOneSlopeOfTheKeyBeforeKeepTheOtherOfTheirOwn) {
    struct Case {
        const char* name;
        double rightY[2];     // the right handle's value span, by key parity
        double nextLeftY[2];  // the left handle's value span of the key after, by its parity
    };
    const Case cases[] = {
        {"rightRepeats", {0.5, 0.5}, {0.3, -0.2}},
        {"leftRepeats", {0.5, -0.25}, {0.3, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FCurveKeyData> keys(40);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            FCurveKeyData& key = keys[i];
            key.frame = static_cast<double>(i);
            key.value = 0.1 * static_cast<double>(i);
            // A third of the segment on both sides: no weights, so only the slopes tell keys apart.
            key.rightX = 1.0 / 3.0;
            key.rightY = c.rightY[i % 2];
            key.leftX = -1.0 / 3.0;
            key.leftY = c.nextLeftY[i % 2];
        }
        X3DObject object = root_.AddNull(CString::FromUtf8(c.name));
        ExpectExportedKeyByKey(object, Node(c.name, object), keys);
    }
}

// Curves longer than the range of keys the transfer takes from the host at a time, with keys of
// their own kind on either side of a range's border: each key's time, and a cubic key's segment
// to the key after it (in the next range), are its own.
TEST_F(ExportKeyRecords, KeysAtTheBordersOfTheRangesTakenFromTheHostHoldTheirOwnTimesAndSegments) {
    // The keys given a host interpolation of their own (key, interpolation); the others are cubic.
    struct Case {
        int count;
        std::vector<std::pair<int, int>> interpolations;
    };
    // The last range holding the curve's last key alone; a constant key ending a range and a
    // linear one starting the next; a cubic key ending a range before a constant one, and a
    // linear key ending the next range.
    const Case cases[] = {
        {129, {}},
        {256, {{127, 1}, {128, 2}}},
        {300, {{128, 1}, {255, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<FCurveKeyData> keys(static_cast<std::size_t>(c.count));
        double frame = -3.0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            FCurveKeyData& key = keys[i];
            key.frame = frame;
            key.value = std::sin(0.1 * static_cast<double>(i));
            key.rightX = 0.2 + 0.01 * static_cast<double>(i % 7);
            key.rightY = 0.05 * static_cast<double>(i % 5);
            key.leftX = -0.3 + 0.02 * static_cast<double>(i % 3);
            key.leftY = -0.04 * static_cast<double>(i % 4);
            // Segments of their own lengths, so that a key given another key's time is told.
            frame += 0.5 + 0.25 * static_cast<double>(i % 5);
        }
        for (const auto& [index, interpolation] : c.interpolations)
            keys[static_cast<std::size_t>(index)].interpolation = interpolation;
        const std::string name = "object" + std::to_string(c.count);
        X3DObject object = root_.AddNull(CString::FromUtf8(name));
        ExpectExportedKeyByKey(object, Node(name.c_str(), object), keys);
    }
}

// An export of fewer keys than the host curve holds ends the VIZ curve at the last key asked for:
// that key's segment does not reach the host key after it.
TEST_F(ExportKeyRecords, KeysExportedShortOfTheHostCurveEndAtTheLastKeyAskedFor) {
    std::vector<FCurveKeyData> keys = MixedKeys();
    // Weighted handles on both sides of every key, so that a segment to the key after the last
    // one asked for would show in its weights and its next-left slope.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].interpolation = 3;
        keys[i].leftX = -0.2 - 0.01 * static_cast<double>(i % 4);
        keys[i].leftY = 0.1 * static_cast<double>(i % 3);
        keys[i].rightX = 0.3;
        keys[i].rightY = -0.05 * static_cast<double>(i % 5);
    }
    for (const int exported : {1, 2, 31, 59}) {
        SCOPED_TRACE(exported);
        const std::string name = "short" + std::to_string(exported);
        X3DObject object = root_.AddNull(CString::FromUtf8(name));
        ExpectExportedKeyByKey(object, Node(name.c_str(), object), keys, exported);
    }
}

TEST_F(ExportKeyRecords, CurvesTheReducerWouldKeepComeOutAsTheReducerLeavesThem) {
    ObjectConverter converter(Node("reduced"));
    std::vector<KFCurve*> made;
    const std::vector<float> flat(12, 2.0f), steps = {0, 0, 0, 0, 5, 5, 5, 5, 5, 1, 1, 1};
    struct Case {
        std::vector<float> values;
        int interpolation;
        int tangent;
    };
    // Flat and stepped runs of user-tangent cubic keys (kept), of auto cubic and linear keys
    // (reduced), and a curve without keys.
    const Case cases[] = {
        {flat, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},   {steps, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},
        {flat, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO},   {steps, KFCURVE_INTERPOLATION_LINEAR, KFCURVE_TANGENT_AUTO},
        {steps, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_TANGENT_AUTO}, {{}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER},
    };
    std::vector<KFCurve*> ours, theirs;
    for (const Case& c : cases) {
        ours.push_back(NewCurve(made));
        theirs.push_back(NewCurve(made));
        FillKeys(*ours.back(), c.values, c.interpolation, c.tangent);
        FillKeys(*theirs.back(), c.values, c.interpolation, c.tangent);
    }
    // One auto key among user-tangent ones: the curve goes to the reducer.
    KTime late;
    late.SetSeconds(1.0);
    for (std::vector<KFCurve*>* side : {&ours, &theirs}) {
        side->push_back(NewCurve(made));
        FillKeys(*side->back(), flat, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
        side->back()->KeySet(12, late, 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    }

    converter.ReduceConstantKeys(ours.data(), static_cast<int>(ours.size()));
    KFCurveFilterConstantKeyReducer reducer;
    reducer.Apply(theirs.data(), static_cast<int>(theirs.size()));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameCurve(*ours[i], *theirs[i]);
    }
    // The reducer's work shows: the flat linear keys and the flat auto keys were reduced.
    EXPECT_LT(ours[2]->GetKeyCount(), 12);
    EXPECT_LT(ours[3]->GetKeyCount(), 12);
    EXPECT_EQ(ours[0]->GetKeyCount(), 12);
    for (KFCurve* curve : made) KFCurve::Destroy(curve);
}
