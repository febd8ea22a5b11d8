// The key reducer (Bezier fit) and the layer merge by resampling: reduced curves stay within
// their precision of every old key, merged layers equal the layered evaluation at every sample.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "animation/kfcurve_filter_key_reducer.h"
#include "animation/kfcurve_filter_layer_merge.h"
#include "kfcurve_filter_test_support.h"

using namespace filter_test;

namespace {

// ---- key reducer -------------------------------------------------------------------------------

TEST(KFCurveFilterKeyReducerTest, StraightLineKeepsItsEnds) {
    // Eleven keys lie on the line v = t, one per second, so the nine inner keys say nothing that
    // the two ends do not already give.
    std::vector<float> line;
    for (int i = 0; i <= 10; ++i) line.push_back(float(i));
    CurvePtr curve = MakeSeries(line);
    KFCurveFilterKeyReducer reducer;
    EXPECT_TRUE(reducer.Apply(*curve));
    EXPECT_EQ(Times(*curve), (std::vector<KTime>{Sec(0), Sec(10)}));
    // Half-second steps also test between the old keys, where a wrong tangent on one of the two
    // kept keys would bend the line.
    for (double t = 0; t <= 10; t += 0.5) EXPECT_NEAR(curve->Evaluate(Sec(t)), t, 1e-4);
}

TEST(KFCurveFilterKeyReducerTest, MiddleKeyStaysOnlyBeyondThePrecision) {
    // The two-key fit leaves 0 at 0 s with the old slope 5 and arrives at the last (auto) key with
    // the chord's slope 0: a Hermite segment whose value at 1 s is 1.25, 3.75 below the key.
    const double fitAtOne = (0.125 - 0.5 + 0.5) * 2 * 5;
    // The factor 0.125 is the Hermite weight u^3 - 2u^2 + u of the start slope at u = 0.5. Times
    // the 2 s length and the slope 5 it gives 1.25, so the key at 5 is missed by 3.75.
    const double deviation = 5 - fitAtOne;
    ASSERT_DOUBLE_EQ(deviation, 3.75);
    // The limit is approached from both sides: 3.74 keeps the middle key and 3.76 drops it. A
    // precision of 0 must keep it too, since the fit misses the key by more than nothing.
    struct Case {
        double precision;
        int keys;
    } cases[] = {{1.0, 3}, {deviation - 0.01, 3}, {deviation + 0.01, 2}, {0.0, 3}};
    for (const Case& c : cases) {
        // Apply edits the curve in place, so each precision needs a fresh one.
        CurvePtr curve = MakeSeries({0, 5, 0});
        KFCurveFilterKeyReducer reducer;
        reducer.SetPrecision(c.precision);
        reducer.Apply(*curve);
        EXPECT_EQ(curve->GetKeyCount(), c.keys) << c.precision;
    }
}

TEST(KFCurveFilterKeyReducerTest, DenseNoisyCurveStaysWithinThePrecisionAtEveryOldKey) {
    // The seed is fixed, so a failure repeats on the next run with the same standard library.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<std::pair<double, float>> keys;
    // 2000 keys at 30 per second span about 66.6 s, with noise on top of two sines, so no long
    // stretch is a clean cubic.
    for (int i = 0; i < 2000; ++i) {
        const double t = i / 30.0;
        keys.emplace_back(t, float(10 * std::sin(t) + 3 * std::sin(5 * t) + noise(random)));
    }
    CurvePtr curve = MakeCurve(keys, KFCURVE_INTERPOLATION_CUBIC);
    CurvePtr before(curve->Copy());
    for (double precision : {0.5, 1.0, 2.0}) {
        // Each precision starts from the full set of keys. Reducing an already reduced curve would
        // add up the errors of the passes, and the bound below holds for one pass only.
        CurvePtr reduced(before->Copy());
        KFCurveFilterKeyReducer reducer;
        reducer.SetPrecision(precision);
        EXPECT_TRUE(reducer.Apply(*reduced));
        EXPECT_LT(reduced->GetKeyCount(), before->GetKeyCount());
        for (const auto& key : keys) {
            // The reduced curve is compared with the old key values, not with the previous result.
            // The extra 1e-4 leaves room for float rounding, and ASSERT stops at the first miss
            // instead of printing up to 2000.
            ASSERT_LE(std::fabs(reduced->Evaluate(Sec(key.first)) - key.second), precision + 1e-4)
                << key.first;
        }
    }
}

TEST(KFCurveFilterKeyReducerTest, RefusalsCarryTheirTexts) {
    KFCurveFilterKeyReducer reducer;
    // With one key there is nothing to take out. The reducer reports that as a failure with ID 1,
    // so a false return can simply mean that the curve was left as it was.
    CurvePtr single = MakeSeries({1});
    EXPECT_FALSE(reducer.Apply(*single));
    EXPECT_EQ(reducer.GetLastErrorID(), 1);
    EXPECT_STREQ(reducer.GetLastErrorString(), "KeyReducer, No key were changed by filter.");
    CurvePtr curve = MakeSeries({0, 5, 0, 5});
    // Start lies after stop, so the span is inverted. The refusal has its own text and must come
    // before any key is removed, hence the count of 4 below.
    reducer.SetStartTime(Sec(2));
    reducer.SetStopTime(Sec(1));
    EXPECT_FALSE(reducer.Apply(*curve));
    EXPECT_STREQ(reducer.GetLastErrorString(),
                 "KeyReducer, Invalid Time Span. No key were changed by filter.");
    EXPECT_EQ(curve->GetKeyCount(), 4);
}

TEST(KFCurveFilterKeyReducerTest, SynchronisedCurvesShareKeyTimes) {
    // The curves need different keys: x is a straight line, y peaks at 1 s and z at 3 s. Reduced
    // one by one, x could drop keys that y or z must keep.
    CurvePtr x = MakeSeries({0, 1, 2, 3, 4, 5}), y = MakeSeries({0, 5, 0, 0, 0, 0}),
             z = MakeSeries({0, 0, 0, 5, 0, 0});
    KFCurve* curves[3] = {x.get(), y.get(), z.get()};
    KFCurveFilterKeyReducer reducer;
    reducer.SetKeySync(true);
    EXPECT_TRUE(reducer.Apply(curves, 3));
    // Only the times have to agree; which of them survive is left open.
    EXPECT_EQ(Times(*x), Times(*y));
    EXPECT_EQ(Times(*x), Times(*z));
    EXPECT_TRUE(reducer.GetKeySync());
}

// ---- layer merge -------------------------------------------------------------------------------

TEST(ResampleCurveNodeTest, TranslationLayersAreAdded) {
    // Only X has keys, a ramp from 0 to 10 over one second. The Y and Z curves are empty, and the
    // merge has to accept that.
    NodePtr node(GroupOf("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION,
                         MakeCurve({{0, 0}, {1, 10}}), MakeCurve({}), MakeCurve({})));
    node->AddLayer(1);
    KFCurveNode* layer = node->FindLayer(1);
    ASSERT_NE(layer, nullptr);
    // A single constant key makes layer 1 worth 5 at any time, so the merged X is the ramp plus 5.
    layer->Get(0)->GetCurve()->KeySet(0, Sec(0), 5.0f, KFCURVE_INTERPOLATION_CONSTANT, 0);
    const KTime period(KTime::kTicksPerSecond / 30);
    EXPECT_TRUE(ResampleCurveNode(node.get(), Sec(0), Sec(1), period));
    const KFCurve* x = node->Get(0)->GetCurve();
    // Samples 0 to 30 cover the second, and one more follows after stop, which makes 32.
    ASSERT_EQ(x->GetKeyCount(), 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(x->GetKeyTime(i), period * i);
        // Sample 15 expects 5 + 5 = 10. Sample 31 lies past the ramp's last key, where the curve
        // holds 10, so it expects 15 and needs the min.
        EXPECT_NEAR(x->GetKeyValue(i), std::min(10.0, 10.0 * i / 30) + 5, 1e-5) << i;
    }
    // The merge writes into the base curves but leaves the layer in the node, as the same object.
    EXPECT_EQ(node->FindLayer(1), layer);
}

TEST(ResampleCurveNodeTest, ScalingLayersMultiplyAndEulerLayersCompose) {
    NodePtr scaling(KFCurveNode::Create("S", nullptr, KFCURVENODE_LAYER_SCALING));
    // This node carries its curve itself instead of having X, Y and Z children, so the merge is
    // also tested on a single channel.
    scaling->SetCurve(MakeCurve({{0, 2}}).release());
    scaling->AddLayer(1);
    scaling->FindLayer(1)->GetCurve()->KeySet(0, Sec(0), 3.0f, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_TRUE(ResampleCurveNode(scaling.get(), Sec(0), Sec(0.1), Sec(0.05)));
    // The base value 2 times the layer's 3 is 6, at 0, 0.05 and 0.1 s and at the one sample after
    // stop.
    EXPECT_EQ(Values(*scaling->GetCurve()), (std::vector<float>{6, 6, 6, 6}));

    NodePtr rotation(GroupOf("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, MakeCurve({{0, 0}}),
                             MakeCurve({{0, 0}}), MakeCurve({{0, 90}})));
    rotation->AddLayer(1);
    rotation->FindLayer(1)->Get(0)->GetCurve()->KeySet(0, Sec(0), 90.0f,
                                                       KFCURVE_INTERPOLATION_LINEAR);
    // Start equals stop, yet there is still a sample at 0 s, the key read below.
    EXPECT_TRUE(ResampleCurveNode(rotation.get(), Sec(0), Sec(0), Sec(1)));
    // The layer's matrix times the accumulated one: the layer's turn acts first on a point.
    const node_test::Mat3 expected =
        node_test::Multiply(node_test::EulerXYZ(90, 0, 0), node_test::EulerXYZ(0, 0, 90));
    const double got[3] = {rotation->Get(0)->GetCurve()->GetKeyValue(0),
                           rotation->Get(1)->GetCurve()->GetKeyValue(0),
                           rotation->Get(2)->GetCurve()->GetKeyValue(0)};
    // Matrices are compared, not angles, because different Euler triples can describe the same
    // orientation.
    EXPECT_LT(node_test::MaxDifference(node_test::EulerXYZ(got), expected), 1e-5);
}

TEST(ResampleCurveNodeTest, TimeWarpRemapsTheEvaluationTime) {
    NodePtr node(KFCurveNode::Create("V", nullptr, KFCURVENODE_LAYER_PLAIN));
    node->SetCurve(MakeCurve({{0, 0}, {4, 40}}).release());
    node->AddLayer(1);
    KFCurveNode* warp = KFCurveNode::Create("TimeWarp", nullptr);
    // The warp's value is read as seconds: at 0.5 s it gives 1, where the base curve is worth 10.
    warp->SetCurve(MakeCurve({{0, 0}, {1, 2}}).release());
    ASSERT_TRUE(node->SetTimeWarp(warp));
    EXPECT_TRUE(ResampleCurveNode(node.get(), Sec(0), Sec(1), Sec(0.5)));
    // Samples at 0, 0.5, 1, 1.5 s carry the value at twice the time (the warp holds after 1 s).
    EXPECT_EQ(Times(*node->GetCurve()), (std::vector<KTime>{Sec(0), Sec(0.5), Sec(1), Sec(1.5)}));
    EXPECT_EQ(Values(*node->GetCurve()), (std::vector<float>{0, 10, 20, 20}));
}

TEST(ResampleCurveNodeTest, RefusalsAndEmptySpans) {
    NodePtr node(KFCurveNode::Create("V", nullptr));
    node->SetCurve(MakeCurve({{0, 1}, {1, 2}}).release());
    // A zero period would never advance, and 1000 s in steps of one tick would need far too many
    // keys. Both are refused, as is a null node, before the two keys are touched.
    EXPECT_FALSE(ResampleCurveNode(node.get(), Sec(0), Sec(1), KTime(0)));
    EXPECT_FALSE(ResampleCurveNode(node.get(), Sec(0), Sec(1000), KTime(1)));
    EXPECT_FALSE(ResampleCurveNode(nullptr, Sec(0), Sec(1), Sec(1)));
    EXPECT_EQ(node->GetCurve()->GetKeyCount(), 2);
    node->GetCurve()->SetColor(std::vector<float>{0.5f, 0.25f, 0.125f}.data());
    // A span from plus to minus infinity holds no sample. That counts as success and removes the
    // keys, while the curve's colour has to survive.
    EXPECT_TRUE(ResampleCurveNode(node.get(), KTIME_PLUS_INFINITY, KTIME_MINUS_INFINITY, Sec(1)));
    EXPECT_EQ(node->GetCurve()->GetKeyCount(), 0);
    EXPECT_EQ(node->GetCurve()->GetColor()[1], 0.25f);
}

// Spans further apart than the tick range are refused; a span that ends near plus infinity
// ends its samples inside the range (the sample after stop would lie past it), in order.
TEST(ResampleCurveNodeTest, FarSpansStayInsideTheRange) {
    NodePtr node(KFCurveNode::Create("V", nullptr));
    node->SetCurve(MakeCurve({{0, 1}, {1, 2}}).release());
    // The ends are 13.8e18 ticks apart, more than a signed 64-bit difference can hold (about
    // 9.2e18), so a plain stop - start would overflow.
    EXPECT_FALSE(ResampleCurveNode(node.get(), KTime(-6900000000000000000LL),
                                   KTime(6900000000000000000LL), KTime(1)));
    EXPECT_EQ(node->GetCurve()->GetKeyCount(), 2);

    // A quarter of the positive range: the sample after 3 p lies past plus infinity.
    const std::int64_t p = std::int64_t(1) << 61;
    struct Case {
        std::int64_t start, stop;
        std::vector<std::int64_t> times;
    } cases[] = {
        // Stop off the grid: the last sample goes to stop.
        {0, KTime::kPlusInfinity - 10, {0, p, 2 * p, 3 * p, KTime::kPlusInfinity - 10}},
        // Stop on the grid: it is the last sample.
        {-p, 3 * p, {-p, 0, p, 2 * p, 3 * p}},
    };
    // The second case resamples the result of the first. That does no harm, as only key times are
    // compared and they depend on the span and the period.
    for (const Case& c : cases) {
        EXPECT_TRUE(ResampleCurveNode(node.get(), KTime(c.start), KTime(c.stop), KTime(p)));
        const std::vector<KTime> times = Times(*node->GetCurve());
        // ASSERT is needed because the loop below indexes both lists by the same i.
        ASSERT_EQ(times.size(), c.times.size()) << c.stop;
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i].Get(), c.times[i]) << i;
    }
}

TEST(KeysAllHaveInterpolationTest, MaskMustMatchEveryKey) {
    // The empty Y curve does not spoil the answer as long as the keys that do exist all match.
    NodePtr stepped(GroupOf("R", nullptr, 0, MakeSeries({1, 2}, KFCURVE_INTERPOLATION_CONSTANT),
                            MakeSeries({}), MakeSeries({3}, KFCURVE_INTERPOLATION_CONSTANT)));
    EXPECT_TRUE(stepped->KeysAllHaveInterpolation(KFCURVE_INTERPOLATION_CONSTANT, false));
    // One linear key among three constant ones is enough to turn the answer to false.
    stepped->Get(1)->GetCurve()->KeySet(0, Sec(0), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_FALSE(stepped->KeysAllHaveInterpolation(KFCURVE_INTERPOLATION_CONSTANT, false));
    NodePtr empty(GroupOf("R", nullptr, 0, MakeSeries({}), MakeSeries({}), MakeSeries({})));
    // Without any key the answer is false, not true by default, so callers cannot take an empty
    // node for a stepped one.
    EXPECT_FALSE(empty->KeysAllHaveInterpolation(KFCURVE_INTERPOLATION_CONSTANT, false));
}

}  // namespace
