#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/kfcurve.h"
#include "curve_file_fixture.h"
#include "plugin/converters/object_converter.h"

using namespace Halvex;

namespace fcurve_transfer_test {

// One host key: frame, value, interpolation (1 constant, 2 linear, 3 cubic) and the tangent
// handles as time (frames) and value spans.
struct HostKey {
    double frame, value;
    int interpolation;
    double lx, ly, rx, ry;
};

// A third of the segment to each side: the unweighted handle.
HostKey Unweighted(double frame, double value, double slope, double before, double after, int interpolation = 3) {
    return {frame, value, interpolation, -before / 3.0, -before / 3.0 * slope, after / 3.0, after / 3.0 * slope};
}

// Weights that a key stores exactly (steps of 1/9999): handles of k/9999 of the segment.
HostKey Weighted(double frame, double value, double slope, double before, int kLeft, double after, int kRight,
                 int interpolation = 3) {
    const double left = -before * kLeft / 9999.0, right = after * kRight / 9999.0;
    return {frame, value, interpolation, left, left * slope, right, right * slope};
}

// Gives the parameter a host curve with these keys (in frame order).
FCurve MakeCurve(Parameter parameter, const std::vector<HostKey>& keys, int curveInterpolation) {
    CRef ref;
    parameter.AddFCurve(20, ref);
    FCurve curve(ref);
    curve.PutInterpolation(curveInterpolation);
    CValueArray times, values, tangents;
    for (const HostKey& key : keys) {
        times.Add(CValue(key.frame));
        values.Add(CValue(key.value));
        for (double t : {key.lx, key.ly, key.rx, key.ry}) tangents.Add(CValue(t));
    }
    curve.SetKeys(times, values);
    curve.SetKeyTangents(tangents);
    for (std::size_t i = 0; i < keys.size(); ++i) curve.GetKeyAtIndex(static_cast<long>(i)).PutInterpolation(keys[i].interpolation);
    return curve;
}

// The two curves agree within 1e-6 of the source's value range, at every frame and at three
// points between frames, from one frame before the keys to one after.
void ExpectSameCurve(const FCurve& source, const FCurve& copy) {
    const long n = source.GetNumKeys();
    ASSERT_EQ(copy.GetNumKeys(), n);
    const double first = source.GetKeyTime(0).GetTime(), last = source.GetKeyTime(n - 1).GetTime();
    double low = 1e300, high = -1e300;
    for (double f = first; f <= last; f += 0.25) {
        low = std::min(low, source.Eval(f));
        high = std::max(high, source.Eval(f));
    }
    const double tolerance = 1e-6 * std::max(high - low, 1.0);
    for (double f = first - 1.0; f <= last + 1.0; f += 0.25) ASSERT_NEAR(copy.Eval(f), source.Eval(f), tolerance) << "frame " << f;
    for (long i = 0; i < n; ++i) {
        EXPECT_NEAR(copy.GetKeyTime(i).GetTime(), source.GetKeyTime(i).GetTime(), 1e-6) << i;
        EXPECT_EQ(copy.GetKeyAtIndex(i).GetInterpolation(), source.GetKeyAtIndex(i).GetInterpolation()) << i;
    }
}

struct RoundTripCase {
    const char* name;
    std::vector<HostKey> keys;
    int curveInterpolation;
    double rate;
};

std::vector<RoundTripCase> RoundTripCases() {
    return {
        {"constant", {{0, 1.5, 1, 0, 0, 0, 0}, {10, -2.25, 1, 0, 0, 0, 0}, {25, 4, 1, 0, 0, 0, 0}}, 1, 30},
        {"linear", {{0, 1.5, 2, 0, 0, 0, 0}, {7, -2.25, 2, 0, 0, 0, 0}, {25, 4, 2, 0, 0, 0, 0}, {26, 3.5, 2, 0, 0, 0, 0}}, 2, 30},
        {"constant and linear", {{0, 1.5, 1, 0, 0, 0, 0}, {10, -2.25, 2, 0, 0, 0, 0}, {25, 4, 1, 0, 0, 0, 0}, {40, 0.5, 2, 0, 0, 0, 0}}, 2, 30},
        {"cubic unweighted",
         {Unweighted(0, 1.5, 0.25, 0, 10), Unweighted(10, -2.25, -0.5, 10, 15), Unweighted(25, 4, 0, 15, 15),
          Unweighted(40, 0.5, 1.25, 15, 0)},
         3, 30},
        {"cubic weighted",
         {Weighted(0, 1.5, 0.25, 0, 0, 10, 1000), Weighted(10, -2.25, -0.5, 10, 5000, 15, 2500),
          Weighted(25, 4, 0.75, 15, 7000, 15, 9000), Weighted(40, 0.5, 1.25, 15, 4000, 0, 0)},
         3, 30},
        {"cubic weighted at 25 frames per second",
         {Weighted(-5, 2, -0.25, 0, 0, 12, 6000), Weighted(7, 3, 0.5, 12, 200, 8, 3333), Unweighted(15, -1, 0.125, 8, 20)}, 3, 25},
        // Cubic segments arriving at linear and constant keys keep those keys' left handles.
        {"cubic, linear and constant",
         {Weighted(0, 1.5, 0.25, 0, 0, 10, 2000), Weighted(10, -2.25, -0.5, 10, 2500, 0, 0, 2), Unweighted(20, 4, -0.5, 10, 10),
          Weighted(30, 0.5, 0.5, 10, 4000, 0, 0, 1), Unweighted(35, 1, 0, 5, 0)},
         3, 30},
    };
}

}  // namespace fcurve_transfer_test

using namespace fcurve_transfer_test;

using FCurveTransferTest = CurveFileTest;

class FCurveRoundTripTest : public CurveFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Host -> VIZ -> file -> VIZ -> host gives back the host curve, sampled on and between frames.
TEST_P(FCurveRoundTripTest, CurvesComeBackFromTheFileAsTheHostHadThem) {
    const RoundTripCase& c = GetParam();
    {
        Application().GetActiveProject().GetPlayControl().GetParameter(L"Rate").PutValue(CValue(c.rate));
        X3DObject source = root_.AddNull(L"source");
        X3DObject target = root_.AddNull(L"target");
        const FCurve sourceCurve = MakeCurve(source.GetParameter(L"posy"), c.keys, c.curveInterpolation);

        PluginNode* node = SceneNode("source", source);
        ObjectConverter exporter(nullptr);
        exporter.ExportFCurve(source.GetParameter(L"posy"), exporter.GetTakeNode(node)->GetTranslationYCurve(),
                              static_cast<int>(sourceCurve.GetNumKeys()));
        KVizScene* read = ThroughFile("curve.viz");
        PluginNode* readNode = ReadNode(read, "source");
        ASSERT_NE(readNode, nullptr);
        KFCurve* curve = readNode->GetCurrentTakeNode()->GetTranslationYCurve();
        ASSERT_EQ(curve->GetKeyCount(), static_cast<int>(c.keys.size()));

        ObjectConverter importer(nullptr);
        importer.SetFrameRate(static_cast<float>(c.rate));
        importer.AllocKeyBuffers(curve->GetKeyCount());
        importer.ImportFCurve(curve, target.GetParameter(L"posy"), curve->GetKeyCount());
        importer.FreeKeyBuffers();
        const FCurve copy(target.GetParameter(L"posy").GetSource());
        EXPECT_EQ(copy.GetInterpolation(), c.curveInterpolation);
        EXPECT_EQ(copy.GetExtrapolation(), 1);
        ExpectSameCurve(sourceCurve, copy);
    }
}

INSTANTIATE_TEST_SUITE_P(Interpolations, FCurveRoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The VIZ keys: codes, tangent modes, slopes per second, weights only where a handle is not a
// third of its segment (clamped), the last key's next-left slope its right slope, and a segment of
// no time (two keys at one frame) without weights.
TEST_F(FCurveTransferTest, ExportWritesTheKeysAsVizKeys) {
    X3DObject object = root_.AddNull(L"n");
    const std::vector<HostKey> keys = {
        {0, 1, 1, 0, 0, 0, 0},
        {10, 2, 2, 0, 0, 0, 0},
        Unweighted(20, 3, 0.3, 10, 10),
        {30, 4, 3, -0.001, 0, 9.95, 1.99},  // right handle 0.995 of the segment, clamped to 0.99
        {40, 5, 3, -5, -1, 0, 2},           // right handle of no time
        {40, 6, 3, 0, 1, 3, 0.6},
    };
    MakeCurve(object.GetParameter(L"posx"), keys, 3);
    PluginNode* node = Node("n", object);
    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(node)->GetTranslationXCurve();
    converter.ExportFCurve(object.GetParameter(L"posx"), curve, 99);  // more than the host has
    ASSERT_EQ(curve->GetKeyCount(), 6);

    EXPECT_EQ(curve->GetKeyInterpolation(0), KFCURVE_INTERPOLATION_CONSTANT);
    EXPECT_EQ(curve->GetKeyTangentMode(0), KFCURVE_TANGENT_AUTO);
    EXPECT_EQ(curve->GetKeyInterpolation(1), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(curve->GetKeyTangentMode(1), KFCURVE_TANGENT_AUTO);
    EXPECT_EQ(curve->GetKeyInterpolation(2), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(curve->GetKeyTangentMode(2), KFCURVE_TANGENT_USER);
    EXPECT_NEAR(curve->GetKeyTime(2).GetSeconds(), 20.0 / 30.0, 1e-9);
    EXPECT_EQ(curve->GetKeyValue(2), 3.0f);
    // Its right handle is a third of the segment; the next key's left one is weighted, clamped up.
    EXPECT_EQ(curve->GetKeyTangentWeightMode(2), KFCURVE_WEIGHT_NEXT_LEFT);
    EXPECT_NEAR(curve->GetKeyDataFloat(2, KFCURVE_DATA_NEXT_LEFT_WEIGHT), 0.00010001, 1e-6);
    EXPECT_NEAR(curve->GetKeyDataFloat(2, KFCURVE_DATA_RIGHT_SLOPE), 0.3 * 30, 1e-5);

    // Key 3: a right handle of 0.995 clamps to 0.99; the next key's left handle of one
    // ten-thousandth of the segment is weighted too.
    EXPECT_EQ(curve->GetKeyTangentWeightMode(3), KFCURVE_WEIGHT_RIGHT | KFCURVE_WEIGHT_NEXT_LEFT);
    EXPECT_NEAR(curve->GetKeyDataFloat(3, KFCURVE_DATA_RIGHT_WEIGHT), 0.99, 1e-4);
    EXPECT_NEAR(curve->GetKeyDataFloat(3, KFCURVE_DATA_NEXT_LEFT_WEIGHT), 0.5, 1e-4);
    EXPECT_NEAR(curve->GetKeyDataFloat(3, KFCURVE_DATA_RIGHT_SLOPE), 1.99 / 9.95 * 30, 1e-4);
    EXPECT_NEAR(curve->GetKeyDataFloat(3, KFCURVE_DATA_NEXT_LEFT_SLOPE), 1.0 / 5.0 * 30, 1e-4);

    // Key 4: a right handle of no time takes 1/9999 s; keys 4 and 5 share a frame: no weights.
    EXPECT_NEAR(curve->GetKeyDataFloat(4, KFCURVE_DATA_RIGHT_SLOPE), 2 / 0.00010001, 1);
    EXPECT_EQ(curve->GetKeyTangentWeightMode(4), 0);
    EXPECT_NEAR(curve->GetKeyDataFloat(4, KFCURVE_DATA_NEXT_LEFT_SLOPE), 1 / -0.00010001, 1);
    // The last key: next-left slope = right slope.
    EXPECT_NEAR(curve->GetKeyDataFloat(5, KFCURVE_DATA_NEXT_LEFT_SLOPE), 0.2 * 30, 1e-4);
    EXPECT_EQ(curve->GetKeyDataFloat(5, KFCURVE_DATA_NEXT_LEFT_SLOPE), curve->GetKeyDataFloat(5, KFCURVE_DATA_RIGHT_SLOPE));

    // A later export replaces every key; a count of 0 changes nothing.
    MakeCurve(object.GetParameter(L"posx"), {{5, 1, 2, 0, 0, 0, 0}}, 2);
    converter.ExportFCurve(object.GetParameter(L"posx"), curve, 0);
    EXPECT_EQ(curve->GetKeyCount(), 6);
    converter.ExportFCurve(object.GetParameter(L"posx"), curve, 1);
    EXPECT_EQ(curve->GetKeyCount(), 1);
}

// The host curve: frames at the converter's rate, the outer handles flat, key interpolations kept
// on a curve of mixed constant and linear keys, and nothing on a protected parameter.
TEST_F(FCurveTransferTest, ImportBuildsTheHostCurveInFrames) {
    PluginNode* node = Node("n");
    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(node)->GetTranslationXCurve();
    KTime zero, one;
    one.SetSeconds(1.0);
    curve->AppendKey(zero, 1.0f);
    curve->AppendKey(one, 2.0f);
    X3DObject object = root_.AddNull(L"n");
    for (const float rate : {30.0f, 25.0f}) {
        converter.SetFrameRate(rate);
        converter.AllocKeyBuffers(2);
        converter.ImportFCurve(curve, object.GetParameter(L"posx"), 2);
        const FCurve host(object.GetParameter(L"posx").GetSource());
        ASSERT_EQ(host.GetNumKeys(), 2);
        EXPECT_NEAR(host.GetKeyTime(1).GetTime(), rate, 1e-9);
        EXPECT_EQ(host.GetKeyAtIndex(0).GetLeftTanX(), 0.0);
        EXPECT_EQ(host.GetKeyAtIndex(0).GetLeftTanY(), 0.0);
        EXPECT_EQ(host.GetKeyAtIndex(1).GetRightTanX(), 0.0);
        EXPECT_EQ(host.GetKeyAtIndex(1).GetRightTanY(), 0.0);
        EXPECT_NEAR(host.GetKeyAtIndex(0).GetRightTanX(), rate / 3.0, 1e-5);
    }

    curve->KeySetInterpolation(0, KFCURVE_INTERPOLATION_CONSTANT);
    curve->KeySetInterpolation(1, KFCURVE_INTERPOLATION_LINEAR);
    converter.ImportFCurve(curve, object.GetParameter(L"posy"), 2);
    const FCurve mixed(object.GetParameter(L"posy").GetSource());
    EXPECT_EQ(mixed.GetInterpolation(), 2);
    EXPECT_EQ(mixed.GetKeyAtIndex(0).GetInterpolation(), 1);
    EXPECT_EQ(mixed.GetKeyAtIndex(1).GetInterpolation(), 2);

    // An expression drives "posz": protected while "ProtectExpressionFCurve" is on.
    Parameter posz = object.GetParameter(L"posz");
    posz.Connect(Expression(Host::MakeExpression(L"n.posx")));
    SetOption(63, true);
    converter.ImportFCurve(curve, posz, 2);
    EXPECT_FALSE(FCurve(posz.GetSource()).IsValid());
    converter.FreeKeyBuffers();
}

// A value transform negates values and both tangent value spans, never times.
TEST_F(FCurveTransferTest, ValueTransformsChangeValuesAndTangentValuesOnly) {
    X3DObject source = root_.AddNull(L"s");
    X3DObject target = root_.AddNull(L"t");
    const std::vector<HostKey> keys = {Weighted(0, 1.5, 0.25, 0, 0, 10, 1000), Weighted(10, -2.25, -0.5, 10, 5000, 15, 2500),
                                       Unweighted(25, 4, 0.75, 15, 0)};
    const FCurve sourceCurve = MakeCurve(source.GetParameter(L"rotz"), keys, 3);
    PluginNode* node = Node("s", source);
    ObjectConverter converter(nullptr);
    KFCurve* curve = converter.GetTakeNode(node)->GetRotationZCurve();
    const ValueScaleTransform negate(-1.0);
    converter.ExportFCurve(source.GetParameter(L"rotz"), curve, 3, &negate);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(curve->GetKeyValue(i), static_cast<float>(-keys[static_cast<std::size_t>(i)].value)) << i;
        EXPECT_NEAR(curve->GetKeyTime(i).GetSeconds(), keys[static_cast<std::size_t>(i)].frame / 30.0, 1e-9) << i;
    }
    EXPECT_NEAR(curve->GetKeyDataFloat(0, KFCURVE_DATA_RIGHT_SLOPE), -0.25 * 30, 1e-5);
    EXPECT_NEAR(curve->GetKeyDataFloat(1, KFCURVE_DATA_NEXT_LEFT_SLOPE), -0.75 * 30, 1e-5);

    converter.AllocKeyBuffers(3);
    converter.ImportFCurve(curve, target.GetParameter(L"rotz"), 3, &negate);
    converter.FreeKeyBuffers();
    ExpectSameCurve(sourceCurve, FCurve(target.GetParameter(L"rotz").GetSource()));
}
