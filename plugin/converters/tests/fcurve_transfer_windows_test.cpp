// Curves of many keys cross in ranges of keys: every range border (of the transfer and of the VIZ
// curve's key blocks) keeps the curve's shape, and each key keeps what is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/kfcurve.h"
#include "converter_fixture.h"
#include "plugin/converters/object_converter.h"

using namespace Halvex;

namespace fcurve_transfer_windows_test {

// Keys two frames apart: cubic with weighted and unweighted handles, every seventh linear and
// every eleventh constant.
std::vector<FCurveKeyData> LongCurveKeys(int count) {
    std::vector<FCurveKeyData> keys;
    for (int i = 0; i < count; ++i) {
        const int interpolation = i % 11 == 5 ? 1 : i % 7 == 3 ? 2 : 3;
        const double share = i % 3 == 0 ? 1.0 / 3.0 : (500.0 + 40.0 * (i % 20)) / 9999.0;
        const double slope = std::sin(0.3 * i);
        keys.push_back({2.0 * i, std::cos(0.2 * i), interpolation, -2.0 * share, -2.0 * share * slope, 2.0 * share,
                        2.0 * share * slope});
    }
    return keys;
}

FCurve CurveWith(Parameter parameter, const std::vector<FCurveKeyData>& keys) {
    CRef ref;
    parameter.AddFCurve(20, ref);
    FCurve curve(ref);
    curve.PutInterpolation(3);
    curve.AppendKeys(keys.data(), static_cast<long>(keys.size()));
    return curve;
}

void Import(ObjectConverter& converter, KFCurve* curve, const Parameter& parameter) {
    converter.AllocKeyBuffers(curve->GetKeyCount());
    converter.ImportFCurve(curve, parameter, curve->GetKeyCount());
    converter.FreeKeyBuffers();
}

using FCurveTransferWindows = ConverterTest;

}  // namespace fcurve_transfer_windows_test

using namespace fcurve_transfer_windows_test;

// Host -> VIZ -> host for a curve of many keys: the same keys, interpolations and handles, and the
// same values between frames.
TEST_F(FCurveTransferWindows, LongCurvesKeepTheirShapeBothWays) {
    X3DObject source = root_.AddNull(L"source");
    X3DObject target = root_.AddNull(L"target");
    const std::vector<FCurveKeyData> keys = LongCurveKeys(700);
    const FCurve sourceCurve = CurveWith(source.GetParameter(L"posx"), keys);
    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(Node("source", source))->GetTranslationXCurve();
    converter.ExportFCurve(source.GetParameter(L"posx"), curve, static_cast<int>(keys.size()));
    ASSERT_EQ(curve->GetKeyCount(), 700);
    Import(converter, curve, target.GetParameter(L"posx"));

    const FCurve copy(target.GetParameter(L"posx").GetSource());
    ASSERT_EQ(copy.GetNumKeys(), 700);
    std::vector<FCurveKeyData> read(700);
    copy.GetKeyArray(0, 700, read.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(read[i].frame, keys[i].frame, 1e-9) << i;
        EXPECT_EQ(read[i].interpolation, keys[i].interpolation) << i;
        EXPECT_NEAR(read[i].value, keys[i].value, 1e-6) << i;
        // Handles of cubic segments come back (weights are kept in steps of 1/9999); the outer
        // ones of the curve are flat.
        if (keys[i].interpolation == 3 && i + 1 < keys.size()) {
            EXPECT_NEAR(read[i].rightX, keys[i].rightX, 1e-4) << i;
        }
        if (i > 0 && keys[i - 1].interpolation == 3) {
            EXPECT_NEAR(read[i].leftY, keys[i].leftY, 1e-4) << i;
        }
    }
    EXPECT_EQ(read.front().leftX, 0.0);
    EXPECT_EQ(read.back().rightX, 0.0);
    // Between frames: a key time comes back within a tick, which decides the side of a step.
    for (double frame = 0.25; frame <= keys.back().frame; frame += 0.5)
        ASSERT_NEAR(copy.Eval(frame), sourceCurve.Eval(frame), 1e-5) << "frame " << frame;
}

// Two keys at one time each keep their own interpolation on the way to the host, and keys out of
// time order take their places there.
TEST_F(FCurveTransferWindows, EachKeyKeepsItsOwnInterpolation) {
    X3DObject target = root_.AddNull(L"target");
    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(Node("n"))->GetTranslationXCurve();
    KTime zero, half, one;
    half.SetSeconds(0.5);
    one.SetSeconds(1.0);
    curve->KeySet(0, zero, 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeySet(1, one, 2.0f, KFCURVE_INTERPOLATION_CONSTANT);
    curve->KeySet(2, one, 3.0f, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeySet(3, half, 4.0f, KFCURVE_INTERPOLATION_CONSTANT);
    Import(converter, curve, target.GetParameter(L"posx"));
    const FCurve host(target.GetParameter(L"posx").GetSource());
    ASSERT_EQ(host.GetNumKeys(), 4);
    const int interpolations[4] = {2, 1, 1, 2};
    const double values[4] = {1.0, 4.0, 2.0, 3.0};
    for (long i = 0; i < 4; ++i) {
        EXPECT_EQ(host.GetKeyAtIndex(i).GetInterpolation(), interpolations[i]) << i;
        EXPECT_EQ(static_cast<double>(host.GetKeyAtIndex(i).GetValue()), values[i]) << i;
    }
}

// Exporting onto a curve that held other keys (selected, with velocities) gives the records an
// export onto a new curve gives.
TEST_F(FCurveTransferWindows, ReplacedKeysKeepNothingOfTheOldOnes) {
    X3DObject source = root_.AddNull(L"source");
    const std::vector<FCurveKeyData> keys = LongCurveKeys(60);
    CurveWith(source.GetParameter(L"posx"), keys);
    ObjectConverter converter(nullptr);
    KVizTakeNode* take = converter.GetTakeNode(Node("source", source));
    KFCurve* used = take->GetTranslationXCurve();
    KFCurve* fresh = take->GetTranslationYCurve();
    for (int i = 0; i < 80; ++i) {
        used->KeySet(i, KTime(i), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER_BREAK, 1.0f, 2.0f);
        used->KeySetTangentVelocityMode(i, KFCURVE_VELOCITY_MASK);
        used->KeySetDataFloat(i, KFCURVE_DATA_RIGHT_VELOCITY, 0.5f);
        used->GetKeyRecord(i)->SetSelected(true);
    }
    converter.ExportFCurve(source.GetParameter(L"posx"), used, 60);
    converter.ExportFCurve(source.GetParameter(L"posx"), fresh, 60);
    ASSERT_EQ(used->GetKeyCount(), 60);
    for (int i = 0; i < 60; ++i) {
        const KFCurveKeyRecord& a = *used->GetKeyRecord(i);
        const KFCurveKeyRecord& b = *fresh->GetKeyRecord(i);
        EXPECT_EQ(a.GetFlags(), b.GetFlags()) << i;
        EXPECT_EQ(a.GetTime(), b.GetTime()) << i;
        EXPECT_EQ(a.GetValue(), b.GetValue()) << i;
        EXPECT_TRUE(a.HasSameTangents(b)) << i;
        EXPECT_EQ(a.GetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY), 0.0f) << i;
    }
}
