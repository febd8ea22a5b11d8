// Evaluation of channel trees: layers, time warps, the cache, quaternion nodes and quaternion
// interpolation of rotations, checked against values computed here independently; the rotation
// tools, key appending and span replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animation/kfcurve_node.h"
#include "kfcurve_node_test_support.h"

using namespace node_test;

namespace {

// Sizes the buffer from the node's own bound plus one spare slot, so there is a slot even when the
// bound is 0. The returned end pointer, not the bound, decides how many values come back: a
// quaternion node can be set with four components and still answer three angles.
std::vector<double> Eval(KFCurveNode& node, double seconds, bool useCache = true) {
    std::vector<double> out(static_cast<std::size_t>(node.GetValueCountBound()) + 1, -999.0);
    // The cursor starts at 0 on each call, so no result here depends on where an earlier read left
    // off; the sweep test further down covers a cursor that is kept.
    int cursor = 0;
    const double* end = node.EvaluateValues(out.data(), Sec(seconds), &cursor, useCache);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// Compares counts before values. The ASSERT leaves only this helper, not the calling test, and it
// keeps the loop from indexing past the shorter vector. The tolerance of 1e-4 absorbs the float
// storage of key values.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected,
                  const std::string& note = "") {
    ASSERT_EQ(actual.size(), expected.size()) << note;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << note << ": value " << i;
    }
}

// A rotation node whose X, Y, Z channels have keys (seconds, x, y, z) of one interpolation.
KFCurveNode* RotationNode(std::initializer_list<std::array<double, 4>> keys, int interpolation,
                          int tangent = KFCURVE_TANGENT_AUTO) {
    // Builds the node as a raw pointer that the caller must own, usually through a NodePtr. The
    // three channels are added in X, Y, Z order, which is the order in which their values are
    // written.
    KFCurveNode* r = KFCurveNode::Create("R", Type("Lcl Rotation"), KFCURVENODE_LAYER_EULER);
    for (int axis = 0; axis < 3; ++axis) {
        KFCurveNode* channel = KFCurveNode::Create(axis == 0   ? "X"
                                                   : axis == 1 ? "Y"
                                                               : "Z",
                                                   nullptr);
        KFCurve* curve = KFCurve::Create();
        int i = 0;
        for (const auto& key : keys) {
            // Element 0 of a key is its time in seconds, so the value of axis 0 is element 1, that
            // of axis 2 element 3.
            const float value = static_cast<float>(key[axis + 1]);
            // TCB keys have their own setter, so the interpolation argument has no effect when the
            // tangent is TCB.
            if (tangent == KFCURVE_TANGENT_TCB) {
                curve->KeySetTCB(i++, Sec(key[0]), value);
            } else {
                curve->KeySet(i++, Sec(key[0]), value, interpolation, tangent);
            }
        }
        // The curve passes to the channel and the channel to the node; nothing is destroyed here,
        // and deleting the root is left to the caller.
        channel->SetCurve(curve);
        r->Add(channel);
    }
    return r;
}

// The layer type of the base node picks the operation: 0 and 1 add the layer to the base, 3
// multiplies. For the plain case, {1, 2, 3} with {-1, 0.5, 3} gives {0, 2.5, 6}.
TEST(KFCurveNodeEvaluate, LayersCombineByLayerType) {
    struct Case {
        const char* what;
        int layerType;
        std::array<float, 3> base;
        std::array<float, 3> layer;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"translation adds", 1, {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
        {"plain adds", 0, {1, 2, 3}, {-1, 0.5f, 3}, {0, 2.5, 6}},
        {"scaling multiplies", 3, {1, 2, 3}, {2, 2, 2}, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        NodePtr node(Group("T", nullptr, c.layerType, c.base));
        // The layer has to exist before its defaults can be set; it comes with channels matching
        // the base, which SetDefaults then fills.
        node->AddLayer(1);
        SetDefaults(*node->GetNextLayer(), {c.layer[0], c.layer[1], c.layer[2]});
        ExpectValues(Eval(*node, 0.0), c.expected);
        // The same time is read again without the cache, so that the cached and the computed
        // answer are held to the same numbers.
        ExpectValues(Eval(*node, 0.0, false), c.expected);
    }

    // A leaf with its own curve combines its one value.
    NodePtr leaf(ConstantLeaf("Alpha", 5));
    // A leaf follows the same rule with its single value: type 1 gives 5 + 7 = 12, type 3 gives 5
    // * 7 = 35.
    leaf->StoreLayerType(1);
    leaf->AddLayer(1);
    leaf->GetNextLayer()->GetCurve()->SetDefaultValue(7);
    ExpectValues(Eval(*leaf, 0.0), {12});
    leaf->StoreLayerType(3);
    // Emptied by hand after the type is stored, so that the 12 read for 0 s cannot answer in place
    // of the product.
    leaf->ClearEvaluationCache();
    ExpectValues(Eval(*leaf, 0.0), {35});
}

// Folds two layers onto the base, so X is 1 + 10 + 100 = 111. Values with separate decimal places
// show at once which layer is missing or counted twice.
TEST(KFCurveNodeEvaluate, WholeChainIsFoldedIn) {
    NodePtr t(Group("T", nullptr, 1, {1, 2, 3}));
    t->AddLayer(1);
    t->AddLayer(2);
    SetDefaults(*t->FindLayer(1), {10, 20, 30});
    SetDefaults(*t->FindLayer(2), {100, 200, 300});
    ExpectValues(Eval(*t, 0.0), {111, 222, 333});

    std::vector<double> layer(3, -1.0);
    // EvaluateLayer reads one layer by its index without the base and returns the end of what it
    // wrote. For an index with no layer it returns the start pointer, which is how a caller tells
    // that nothing was written.
    EXPECT_EQ(t->EvaluateLayer(layer.data(), Sec(0), 2), layer.data() + 3);
    ExpectValues(layer, {100, 200, 300});
    EXPECT_EQ(t->EvaluateLayer(layer.data(), Sec(0), 5), layer.data()) << "no such layer";
    ExpectValues(std::vector<double>(3, 0.0), {0, 0, 0});
    std::vector<double> raw(3);
    // GetCurveValues reads the base curves alone, so neither layer shows in the result.
    t->GetCurveValues(raw.data(), Sec(0));
    ExpectValues(raw, {1, 2, 3});
}

// The parent has no values of its own; its children write one after another into the same buffer,
// three values each, so the order in which they were added fixes the places 0 to 8.
TEST(KFCurveNodeEvaluate, TransformWritesNineValuesInTreeOrder) {
    NodePtr transform(KFCurveNode::Create("Transform", nullptr));
    transform->Add(Group("T", "Lcl Translation", 1, {1, 2, 3}));
    transform->Add(Group("R", "Lcl Rotation", 2, {4, 5, 6}));
    transform->Add(Group("S", "Lcl Scaling", 3, {7, 8, 9}));
    ExpectValues(Eval(*transform, 0.0), {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// The result is compared as a matrix and not angle by angle, because different Euler triples can
// describe the same rotation. The layer stands on the left of the product; swapping the factors
// would give another rotation.
TEST(KFCurveNodeEvaluate, EulerLayerComposesRotationsLayerFirst) {
    const double base[3] = {30, 20, 10};
    const double layer[3] = {5, 40, -15};
    NodePtr r(Group("R", "Lcl Rotation", 2, {30, 20, 10}));
    r->AddLayer(1);
    SetDefaults(*r->GetNextLayer(), {5, 40, -15});
    const std::vector<double> out = Eval(*r, 0.0);
    ASSERT_EQ(out.size(), 3u);
    const Mat3 expected = Multiply(EulerXYZ(layer), EulerXYZ(base));
    EXPECT_LT(MaxDifference(EulerXYZ(out.data()), expected), 1e-6);
}

TEST(KFCurveNodeEvaluate, QuaternionNodeWritesEulerDegrees) {
    // sqrt(1/2) is both the sine and the cosine of 45 degrees, half of the 90 degree turn, since a
    // quaternion holds the half angle.
    const double h = std::sqrt(0.5);
    struct Case {
        std::array<double, 4> q;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0}},
        {{h, 0, 0, h}, {90, 0, 0}},
        {{0, 0, h, h}, {0, 0, 90}},
    };
    for (const Case& c : cases) {
        NodePtr q(Group("Q", nullptr, 2, {0, 0, 0}));
        // The group is made with three values, so the quaternion type is set before the four
        // components x, y, z, w are filled in.
        q->SetLayerType(KFCURVENODE_LAYER_QUATERNION);
        SetDefaults(*q, {static_cast<float>(c.q[0]), static_cast<float>(c.q[1]),
                         static_cast<float>(c.q[2]), static_cast<float>(c.q[3])});
        ExpectValues(Eval(*q, 0.0), c.expected);
    }

    // Base 30 degrees about Z, layer 40 degrees about X: the layer turns first.
    NodePtr q(Group("Q", nullptr, 2, {0, 0, 0}));
    q->SetLayerType(KFCURVENODE_LAYER_QUATERNION);
    // Half angles again: 15 degrees for the 30 degree turn about Z and 20 for the 40 degree turn
    // about X.
    const double z = 15 * M_PI / 180, x = 20 * M_PI / 180;
    SetDefaults(*q, {0, 0, static_cast<float>(std::sin(z)), static_cast<float>(std::cos(z))});
    q->AddLayer(1);
    SetDefaults(*q->GetNextLayer(),
                {static_cast<float>(std::sin(x)), 0, 0, static_cast<float>(std::cos(x))});
    // One layer alone gives its four raw components, while evaluating the whole node gives three
    // Euler angles, so the two calls need buffers of different sizes.
    std::vector<double> layerValues(4);
    EXPECT_EQ(q->EvaluateLayer(layerValues.data(), Sec(0), 1), layerValues.data() + 4)
        << "a quaternion layer on its own writes its four components";
    const std::vector<double> out = Eval(*q, 0.0);
    ASSERT_EQ(out.size(), 3u);
    const Mat3 expected = Multiply(AxisRotation(0, 40), AxisRotation(2, 30));
    EXPECT_LT(MaxDifference(EulerXYZ(out.data()), expected), 1e-5);
}

// The node has sixteen leaves, more than the three or four values of the other groups, and a layer
// on top. Leaf i holds i and its layer 100 * i, so the sum is 101 * i: the last leaf gives 15 +
// 1500 = 1515.
TEST(KFCurveNodeEvaluate, MatrixChannelWithLayersKeepsAllSixteenValues) {
    NodePtr matrix(KFCurveNode::Create("Transform", nullptr));
    const char* const names[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                   "8", "9", "A", "B", "C", "D", "E", "F"};
    for (int i = 0; i < 16; ++i) matrix->Add(ConstantLeaf(names[i], static_cast<float>(i)));
    matrix->AddLayer(1);
    KFCurveNode* layer = matrix->GetNextLayer();
    for (int i = 0; i < 16; ++i) layer->Get(i)->GetCurve()->SetDefaultValue(100.0f * i);
    std::vector<double> expected;
    for (int i = 0; i < 16; ++i) expected.push_back(101.0 * i);
    EXPECT_EQ(matrix->GetValueCountBound(), 16);
    ExpectValues(Eval(*matrix, 1.0), expected);
    // The second read at the same time must bring back the full sixteen values, not just the first
    // few of them.
    ExpectValues(Eval(*matrix, 1.0), expected, "and again from the cache");
}

// The warp is a constant 2, so whatever time is asked, the curves are read at 2 s: X is halfway
// from 0 to 40, which is 20, its layer is at 2, and the sum is 22.
TEST(KFCurveNodeEvaluate, TimeWarpRemapsTimeForCurvesAndLayers) {
    NodePtr t(KFCurveNode::Create("T", nullptr, 1));
    t->Add(Leaf("X", {{0, 0}, {4, 40}}));
    t->AddLayer(1);
    // The layer is added after X, so it already has a matching leaf whose curve can take keys.
    KFCurve* layerCurve = t->GetNextLayer()->Get(0)->GetCurve();
    layerCurve->KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    layerCurve->KeySet(1, Sec(4), 4.0f, KFCURVE_INTERPOLATION_LINEAR);
    ASSERT_TRUE(t->SetTimeWarp(ConstantLeaf("Warp", 2.0f)));
    for (double seconds : {0.0, 1.0, 3.5}) {
        ExpectValues(Eval(*t, seconds), {22}, std::to_string(seconds));
        ExpectValues(Eval(*t, seconds, false), {22}, std::to_string(seconds));
    }
    // Read at 1 s itself and not at the warped 2 s, so X gives 40 / 4 = 10, and the layer's part
    // is left out.
    std::vector<double> raw(1);
    t->GetCurveValues(raw.data(), Sec(1));
    ExpectValues(raw, {10}, "raw values take no warp and no layers");
}

TEST(KFCurveNodeEvaluate, CacheAnswersUntilCleared) {
    NodePtr t(Group("T", nullptr, 1, {1, 2, 3}));
    ExpectValues(Eval(*t, 1.0), {1, 2, 3});
    EXPECT_TRUE(t->IsCacheValid());
    ExpectValues(Eval(*t, 1.0), {1, 2, 3}, "the same time answers from the cache");
    // The values are the same before and after the clearing, so only IsCacheValid shows that it
    // took effect; the last read proves that the tree can fill its values in again.
    t->ClearEvaluationCache(0, true);
    EXPECT_FALSE(t->IsCacheValid());
    ExpectValues(Eval(*t, 1.0), {1, 2, 3});
}

// A cached value is only answered while the curves still give it: every edit of a curve the
// tree reads (its own, a child's, a layer's, its time warp's), however it is made, empties what
// it makes stale, and the same time then answers the new value.
TEST(KFCurveNodeEvaluate, EditsOfTheCurvesBeneathEmptyTheCache) {
    struct Edit {
        const char* what;
        std::function<void(KFCurveNode&)> apply;
        std::vector<double> expected;  // at 1 s
    };
    // The edits that name no other curve go to Y, whose value before the edit is 2.
    auto yCurve = [](KFCurveNode& t) { return t.Get(1)->GetCurve(); };
    const Edit edits[] = {
        {"default value", [&](KFCurveNode& t) { yCurve(t)->SetDefaultValue(7); }, {1, 7, 3}},
        {"key inserted",
         [&](KFCurveNode& t) {
             // The curve's only key lies at 5 s and the warp reads it at 0 s; ahead of its first
             // key a curve gives that key's value, so Y becomes 6.
             KFCurveKeyRecord key;
             key.Set(Sec(5), 6.0f);
             yCurve(t)->InsertKey(Sec(5), key);
         },
         {1, 6, 3}},
        {"key value",
         [&](KFCurveNode& t) {
             yCurve(t)->KeySet(0, Sec(0), 4.0f, KFCURVE_INTERPOLATION_CONSTANT);
             yCurve(t)->KeySetValue(0, 9.0f);
         },
         {1, 9, 3}},
        {"record written in a batch",
         [&](KFCurveNode& t) {
             KFCurve* curve = yCurve(t);
             // The record is written through its pointer and not through a setter of the curve, so
             // the begin and end calls have to enclose the write; the end call also sets the key
             // count to 1.
             curve->KeyModifyBeginReserve(1);
             curve->GetKeyRecord(0)->Set(Sec(0), 11.0f, KFCURVE_INTERPOLATION_CONSTANT, 0);
             curve->KeyModifyEndSetCount(1);
         },
         {1, 11, 3}},
        {"appended key", [&](KFCurveNode& t) { yCurve(t)->AppendKey(Sec(0), 5.0f); }, {1, 5, 3}},
        {"layer",
         [&](KFCurveNode& t) { t.GetNextLayer()->Get(2)->GetCurve()->SetDefaultValue(10); },
         {1, 2, 13}},
        {"time warp",
         [&](KFCurveNode& t) { t.GetTimeWarp()->GetCurve()->SetDefaultValue(3.0f); },
         {1, 2, 5}},
    };
    for (const Edit& edit : edits) {
        // A new tree for each edit, so no edit can profit from a cache that an earlier one
        // emptied. The layer is zeroed to leave the sums at {1, 2, 3} until an edit changes it.
        NodePtr t(Group("T", nullptr, 1, {1, 2, 3}));
        t->AddLayer(1);
        SetDefaults(*t->GetNextLayer(), {0, 0, 0});
        // The warp sends every time to 0 s; Z has keys, so a warp to another time shows.
        t->Get(2)->GetCurve()->KeySet(0, Sec(0), 3.0f, KFCURVE_INTERPOLATION_LINEAR);
        // With the warp moved to 3 s, Z is past its last key and holds 5, while X and Y have no
        // keys and keep their defaults; this gives the {1, 2, 5} of the time warp edit.
        t->Get(2)->GetCurve()->KeySet(1, Sec(2), 5.0f, KFCURVE_INTERPOLATION_LINEAR);
        ASSERT_TRUE(t->SetTimeWarp(ConstantLeaf("Warp", 0.0f)));
        ExpectValues(Eval(*t, 1.0), {1, 2, 3}, edit.what);
        // Without a filled cache before the edit, the reads after it would prove nothing about
        // emptying.
        ASSERT_TRUE(t->IsCacheValid());
        edit.apply(*t);
        // Asked at the same 1 s as before the edit, the one time a stale cache could answer. The
        // uncached read then confirms the expected numbers themselves.
        ExpectValues(Eval(*t, 1.0), edit.expected, edit.what);
        ExpectValues(Eval(*t, 1.0, false), edit.expected, edit.what);
    }
}

// The children of a rotation node interpolated through quaternions hold the node's angles in
// their caches; an edit of one of their curves empties those too.
TEST(KFCurveNodeEvaluate, EditsEmptyTheCachesOfQuaternionInterpolatedChannels) {
    NodePtr r(RotationNode({{0, 0, 0, 0}, {1, 0, 90, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    r->SetQuaternionInterpolation(true);
    // This read fills the caches of the node and its channels with the interpolated angles, 45 for
    // Y at the half way point.
    const std::vector<double> before = Eval(*r, 0.5);
    EXPECT_NEAR(before[1], 45.0, 1e-3);
    // With the second Y key at 0 both keys are the same rotation, so the interpolated angles at
    // 0.5 s are all 0.
    r->Get(1)->GetCurve()->KeySetValue(1, 0.0f);
    ExpectValues(Eval(*r, 0.5), {0, 0, 0});
    std::vector<double> y(1);
    int cursor = 0;
    // The Y channel is read on its own, with its cache allowed, and has to answer 0 and not the 45
    // stored there earlier.
    r->Get(1)->EvaluateValues(y.data(), Sec(0.5), &cursor, true);
    EXPECT_NEAR(y[0], 0.0, 1e-4);
}

// Builds a chain five levels longer than kMaxNesting, with its only curve at the very bottom. The
// bound counts no values there, and Evaluate returns the start pointer and leaves the -1 in the
// buffer.
TEST(KFCurveNodeEvaluate, TooDeepNestingIsNotEvaluated) {
    NodePtr root(KFCurveNode::Create("0", nullptr));
    KFCurveNode* node = root.get();
    for (int i = 0; i < KFCurveNode::kMaxNesting + 5; ++i) {
        KFCurveNode* child = KFCurveNode::Create("n", nullptr);
        node->Add(child);
        node = child;
    }
    node->SetCurve(KFCurve::Create());
    EXPECT_EQ(root->GetValueCountBound(), 0);
    double out[1] = {-1};
    EXPECT_EQ(root->Evaluate(out, Sec(0)), out);
    EXPECT_EQ(out[0], -1);
}

// ---- quaternion interpolation of rotation nodes ------------------------------------------------

TEST(KFCurveNodeEvaluate, RotationWithoutQuaternionFlagIsPerChannel) {
    // Without the flag each angle runs straight along its own curve, 45 being half of 90. With the
    // flag, times that fall on a key still give the key's own angles, not another triple for the
    // same rotation.
    NodePtr r(RotationNode({{0, 0, 0, 0}, {1, 90, 90, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    ExpectValues(Eval(*r, 0.5), {45, 45, 0});
    r->SetQuaternionInterpolation(true);
    ExpectValues(Eval(*r, 1.0), {90, 90, 0}, "exactly on a key: the channels themselves");
    ExpectValues(Eval(*r, 0.0), {0, 0, 0});
}

TEST(KFCurveNodeEvaluate, LinearQuaternionInterpolationTurnsAboutOneAxis) {
    // About a single axis the arc and the straight line agree, so the halfway angle is simply 45;
    // the second rotation, about two axes, is where they part.
    NodePtr y(RotationNode({{0, 0, 0, 0}, {1, 0, 90, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    y->SetQuaternionInterpolation(true);
    ExpectValues(Eval(*y, 0.5), {0, 45, 0});

    NodePtr r(RotationNode({{0, 0, 0, 0}, {1, 90, 90, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    r->SetQuaternionInterpolation(true);
    const std::vector<double> half = Eval(*r, 0.5);
    ASSERT_EQ(half.size(), 3u);
    // Halfway along the shortest arc: the half turn applied twice is the whole turn.
    const Mat3 full = EulerXYZ(90, 90, 0);
    EXPECT_LT(MaxDifference(Multiply(EulerXYZ(half.data()), EulerXYZ(half.data())), full), 1e-5);
    // The plain average of the angles must fail the same check by a clear margin; otherwise the
    // check above could not tell the two ways of interpolating apart.
    const double perChannel[3] = {45, 45, 0};
    EXPECT_GT(MaxDifference(Multiply(EulerXYZ(perChannel), EulerXYZ(perChannel)), full), 0.1);

    // The channels' caches now hold the interpolated values.
    double x = 0;
    // Order matters here: the channel is read after the node and at the same 0.5 s, because
    // evaluating the node is what leaves the angle in the channel.
    r->Get(0)->Evaluate(&x, Sec(0.5));
    EXPECT_NEAR(x, half[0], 1e-9);
}

TEST(KFCurveNodeEvaluate, CubicQuaternionInterpolationIsSymmetricAboutOneAxis) {
    // A quarter turn about Y over one second between two cubic keys. The expected angles at a
    // quarter of the way are those of the quaternion Bezier through the control points the
    // tangents give, worked out by hand (s = c = sqrt(1/2)): auto and plain TCB keys give
    // (0,0,0,1), (0,s/3,0,1), (0,s-1/6,0,c+1/6), (0,s,0,c); flat user keys put the inner points
    // on the ends.
    struct Case {
        int tangent;
        double atQuarter;
    };
    // At a quarter the Bezier weights are 27/64, 27/64, 9/64 and 1/64. For flat user keys y =
    // 10/64 * 0.7071 = 0.1105 and w = 54/64 + 0.1105 = 0.9542, and twice the arctangent of y / w
    // is 13.209 degrees.
    const Case cases[] = {{KFCURVE_TANGENT_AUTO, 21.598161},
                          {KFCURVE_TANGENT_TCB, 21.598161},
                          {KFCURVE_TANGENT_USER, 13.209080}};
    for (const Case& c : cases) {
        NodePtr r(
            RotationNode({{0, 0, 0, 0}, {1, 0, 90, 0}}, KFCURVE_INTERPOLATION_CUBIC, c.tangent));
        r->SetQuaternionInterpolation(true);
        // Starts below any expected angle, so the first comparison passes; from then on the Y
        // angle has to grow with u.
        double previous = -1.0;
        for (double u : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            const std::vector<double> a = Eval(*r, u, false);
            // Read at the mirrored time: both keys have the same kind of tangent, so the angles at
            // u and 1 - u add up to the full 90.
            const std::vector<double> b = Eval(*r, 1.0 - u, false);
            ASSERT_EQ(a.size(), 3u);
            EXPECT_NEAR(a[0], 0.0, 1e-5) << c.tangent;
            EXPECT_NEAR(a[2], 0.0, 1e-5) << c.tangent;
            EXPECT_NEAR(a[1] + b[1], 90.0, 1e-4) << c.tangent << " at " << u;
            EXPECT_GT(a[1], previous) << c.tangent;
            previous = a[1];
        }
        EXPECT_NEAR(Eval(*r, 0.5, false)[1], 45.0, 1e-4) << c.tangent;
        EXPECT_NEAR(Eval(*r, 0.25, false)[1], c.atQuarter, 1e-4) << c.tangent;
        r->SetQuaternionInterpolation(false);
        // With the flag off the Y curve answers alone. Flat user tangents give 90 * (3u² - 2u³) =
        // 90 * 0.15625 = 14.0625 at u = 0.25; the other tangents follow the slope between the two
        // keys, 90 * 0.25 = 22.5.
        EXPECT_NEAR(Eval(*r, 0.25, false)[1], c.tangent == KFCURVE_TANGENT_USER ? 14.0625 : 22.5,
                    1e-3)
            << "per channel";
    }
}

// ---- rotation tools ----------------------------------------------------------------------------

TEST(KFCurveNodeEvaluate, ClosestEulerAnglesTable) {
    // The flag tells whether the other Euler triple of the same rotation, (x + 180, 180 - y, z +
    // 180), was taken: (0, 0, 0) becomes (180, 180, 180). Otherwise only whole turns are added, as
    // -170 + 360 = 190 to come near 170. With y at 90 or 270, x and z turn about one axis, so they
    // may trade degrees: 10 - 20 equals 15 - 25, and 10 + 20 equals 15 + 15.
    struct Case {
        std::array<double, 3> values;
        std::array<double, 3> reference;
        std::array<double, 3> expected;
        bool alternative;
    };
    const Case cases[] = {
        {{10, 0, 0}, {370, 0, 0}, {370, 0, 0}, false},
        {{0, 0, 0}, {180, 180, 180}, {180, 180, 180}, true},
        {{-170, 5, 0}, {170, 5, 0}, {190, 5, 0}, false},
        {{10, 90, 20}, {15, 90, 25}, {15, 90, 25}, false},     // gimbal: x - z kept
        {{10, 270, 20}, {15, 270, 15}, {15, 270, 15}, false},  // gimbal: x + z kept
    };
    for (const Case& c : cases) {
        double out[3];
        const bool alternative =
            KFCurveNode::ClosestEulerAngles(out, c.values.data(), c.reference.data(), 0, 1, 2);
        EXPECT_EQ(alternative, c.alternative);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-9) << i;
        // Whatever was chosen is the same rotation.
        EXPECT_LT(MaxDifference(EulerXYZ(out), EulerXYZ(c.values.data())), 1e-9);
    }
}

// RotationOffset gives what must be added to the values to come closest to the reference: 10 + 720
// = 730 for X and 0 - 360 = -360 for Z. It returns true when the other Euler triple was the closer
// one.
TEST(KFCurveNodeEvaluate, RotationOffsetByOrder) {
    NodePtr r(Group("R", nullptr, 2, {0, 0, 0}));
    const double values[3] = {10, 0, 0};
    const double far[3] = {730, 0, -360};
    double offsets[3];
    EXPECT_FALSE(r->RotationOffset(offsets, values, far));
    EXPECT_EQ(offsets[0], 720);
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(offsets[2], -360);

    const double zero[3] = {0, 0, 0};
    const double flipped[3] = {180, 180, 180};
    EXPECT_TRUE(r->RotationOffset(offsets, zero, flipped));
    EXPECT_EQ(offsets[0], 180);
    EXPECT_EQ(offsets[1], 180);
    EXPECT_EQ(offsets[2], 180);

    // With order 12 the other triple is not considered, and a whole turn brings 0 no closer to
    // 180, so the offset stays 0.
    r->SetRotationOrder(12);
    EXPECT_FALSE(r->RotationOffset(offsets, zero, flipped)) << "spheric: no alternative";
    EXPECT_EQ(offsets[0], 0);
}

// With the last argument true, a rotation node moves the new angles next to its last key: 10 is
// 340 away from 350, but 370 only 20. The return value points past the values consumed, so a
// caller can go on with the next node.
TEST(KFCurveNodeEvaluate, KeyAppendTakesTheClosestRotation) {
    NodePtr r(RotationNode({{0, 350, 0, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    const double values[3] = {10, 0, 0};
    EXPECT_EQ(r->KeyAppend(Sec(1), values, true), values + 3);
    KFCurve* x = r->Get(0)->GetCurve();
    ASSERT_EQ(x->GetKeyCount(), 2);
    EXPECT_EQ(x->GetKeyValue(1), 370.0f) << "10 is taken a turn up, next to 350";
    // With the argument false, 10 is stored as given, although the key before it is at 370.
    r->KeyAppend(Sec(2), values, false);
    EXPECT_EQ(x->GetKeyValue(2), 10.0f);

    // Below a group the values are appended as they are, in tree order.
    NodePtr transform(KFCurveNode::Create("Transform", nullptr));
    transform->Add(Group("T", "Lcl Translation", 1, {0, 0, 0}));
    KFCurveNode* rotation = RotationNode({{0, 350, 0, 0}}, KFCURVE_INTERPOLATION_LINEAR);
    transform->Add(rotation);
    // The first three values go to T and the last three to the rotation. T had no keys, so its new
    // key is number 0; the rotation already had one, so its new key is number 1 and stays at 10
    // despite the true.
    const double six[6] = {1, 2, 3, 10, 0, 0};
    EXPECT_EQ(transform->KeyAppend(Sec(1), six, true), six + 6);
    EXPECT_EQ(transform->Get(0)->Get(2)->GetCurve()->GetKeyValue(0), 3.0f);
    EXPECT_EQ(rotation->Get(0)->GetCurve()->GetKeyValue(1), 10.0f);
}

// Halfway through the replaced span the value must be the middle of the source's 100 and 200; the
// target's own keys would give 15 there.
TEST(KFCurveNodeEvaluate, ReplaceCopiesSpanKeys) {
    NodePtr target(KFCurveNode::Create("T", nullptr, 1));
    target->Add(Leaf("X", {{0, 0}, {3, 30}}));
    NodePtr source(KFCurveNode::Create("T", nullptr, 1));
    source->Add(Leaf("X", {{1, 100}, {2, 200}}));
    target->Replace(*source, Sec(1), Sec(2), true, false, KTime());
    int cursor = 0;
    EXPECT_NEAR(target->Get(0)->GetCurve()->Evaluate(Sec(1.5), &cursor), 150.0, 1e-3);
}

TEST(KFCurveNodeEvaluate, ReplaceRotationContinuesTheTurns) {
    NodePtr target(RotationNode({{0, 350, 0, 0}, {1, 355, 0, 0}, {3, 360, 0, 0}},
                                KFCURVE_INTERPOLATION_LINEAR));
    // The source is halfway from 0 to 10 at 1.5 s, which is 5; a whole turn up makes it 365, so
    // the curve does not fall back from 355 by almost a turn.
    NodePtr source(RotationNode({{1, 0, 0, 0}, {2, 10, 0, 0}}, KFCURVE_INTERPOLATION_LINEAR));
    target->Replace(*source, Sec(1), Sec(2), true, false, KTime());
    int cursor = 0;
    const float inside = target->Get(0)->GetCurve()->Evaluate(Sec(1.5), &cursor);
    EXPECT_NEAR(inside, 365.0, 1e-3) << "the source span is moved a turn up to join 355";
}

// Channels whose keys lie at different times, swept with one caller's cursor, give what each
// curve gives on its own, with and without the cache; the caller's cursor ends on a key of the
// last channel's segment.
TEST(KFCurveNodeEvaluate, ChannelsWithDifferentKeyTimesSweepLikeTheirCurves) {
    NodePtr group(KFCurveNode::Create("T", Type("Lcl Translation"), KFCURVENODE_LAYER_TRANSLATION));
    // Very different key counts over the same ten seconds, and a shift of 0.001 s per channel,
    // keep even the first and last keys of the channels apart. A key index that suits one channel
    // is therefore mostly wrong for the next.
    const int counts[3] = {7, 40, 301};
    for (int c = 0; c < 3; ++c) {
        KFCurveNode* leaf = KFCurveNode::Create(c == 0 ? "X" : c == 1 ? "Y" : "Z", nullptr);
        KFCurve* curve = KFCurve::Create();
        for (int i = 0; i < counts[c]; ++i) {
            curve->KeySet(i, Sec(10.0 * i / (counts[c] - 1) + 0.001 * c), std::sin(i * 0.7f + c));
        }
        leaf->SetCurve(curve);
        group->Add(leaf);
    }
    for (bool useCache : {true, false}) {
        // One cursor serves the whole sweep and all three channels, while each comparison below
        // uses a fresh one; the results must be equal to the bit, so the cursor may only affect
        // speed.
        int cursor = 0;
        for (int i = 0; i <= 2000; ++i) {
            // The sweep runs from -0.5 s to 10.5 s, so it also covers times before the first key
            // and after the last.
            const KTime t = Sec(-0.5 + 11.0 * i / 2000);
            double out[3];
            group->EvaluateValues(out, t, &cursor, useCache);
            for (int c = 0; c < 3; ++c) {
                int fresh = 0;
                ASSERT_EQ(out[c], group->Get(c)->GetCurve()->Evaluate(t, &fresh)) << i << " " << c;
            }
            if (!useCache) {
                int fresh = 0;
                group->Get(2)->GetCurve()->Evaluate(t, &fresh);
                EXPECT_LE(std::abs(cursor - fresh), 1) << i;  // on a key of Z's segment
            }
        }
    }
}

// A node whose values are exactly its children's curves read one by one answers those curves;
// anything that changes how its evaluation goes (a curve of its own, a layer, a time warp,
// quaternion rules, a child with children) makes it answer false. A leaf without a curve writes
// nothing and is passed over.
TEST(KFCurveNodeEvaluate, PlainChildCurvesOnlyWhereTheEvaluationReadsThemOneByOne) {
    // The count is the number of values the node writes when evaluated, not the number of curves
    // handed back, which is also limited by the room the caller gives.
    struct Case {
        const char* what;
        std::function<void(KFCurveNode&)> change;
        bool plain;
        int count;
    };
    const Case cases[] = {
        {"plain group", [](KFCurveNode&) {}, true, 3},
        {"Euler group", [](KFCurveNode& n) { n.SetLayerType(KFCURVENODE_LAYER_EULER); }, true, 3},
        {"a leaf without a curve", [](KFCurveNode& n) { n.Get(1)->SetCurve(nullptr); }, true, 2},
        {"a curve of its own", [](KFCurveNode& n) { n.SetCurve(KFCurve::Create()); }, false, 0},
        {"a layer", [](KFCurveNode& n) { n.AddLayer(1); }, false, 0},
        {"a layer on a child", [](KFCurveNode& n) { n.Get(0)->AddLayer(1); }, false, 0},
        {"a time warp",
         [](KFCurveNode& n) { ASSERT_TRUE(n.SetTimeWarp(ConstantLeaf("Warp", 0.0f))); }, false, 0},
        {"a time warp on a child",
         [](KFCurveNode& n) { ASSERT_TRUE(n.Get(2)->SetTimeWarp(ConstantLeaf("Warp", 0.0f))); },
         false, 0},
        {"quaternion interpolation",
         [](KFCurveNode& n) {
             n.SetLayerType(KFCURVENODE_LAYER_EULER);
             n.SetQuaternionInterpolation(true);
         },
         false, 0},
        {"quaternion layer type",
         [](KFCurveNode& n) { n.SetLayerType(KFCURVENODE_LAYER_QUATERNION); }, false, 0},
        {"a child with children", [](KFCurveNode& n) { n.Get(0)->Add(ConstantLeaf("W", 1)); },
         false, 0},
    };
    for (const Case& c : cases) {
        NodePtr node(Group("T", nullptr, 0, {1, 2, 3}));
        c.change(*node);
        // Room for two curves although the group has three children, so the limit is tested as
        // well.
        KFCurve* curves[2] = {};
        int count = -1;
        EXPECT_EQ(node->GetPlainChildCurves(curves, 2, count), c.plain) << c.what;
        // When the answer is false the caller has to evaluate the node in the usual way, so the
        // curves and the count are not looked at.
        if (!c.plain) continue;
        // At most as many as asked for, in child order.
        EXPECT_EQ(count, std::min(c.count, 2)) << c.what;
        EXPECT_EQ(curves[0], node->Get(0)->GetCurve()) << c.what;
        double values[4];
        // Evaluation is not bound by that limit: the plain group writes 3 values while only 2
        // curves were returned, hence the larger buffer.
        const int written = static_cast<int>(node->Evaluate(values, Sec(0.0)) - values);
        EXPECT_EQ(written, c.count) << c.what;
        // Where Y has no curve, the second curve is that of Z, and it must match the second value
        // written.
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(values[i], curves[i]->Evaluate(Sec(0.0))) << c.what << " " << i;
        }
    }
}

// The shape generation moves with every change that could change how a tree evaluates, and not
// with evaluation or key edits.
TEST(KFCurveNodeEvaluate, ShapeGenerationMovesWithTheShapeOnly) {
    // The steps share one node and run in order: W becomes child 3, which the next step deletes.
    // Moving a step can break those after it.
    NodePtr node(Group("T", nullptr, 0, {1, 2, 3}));
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool moves;
    };
    const Step steps[] = {
        {"evaluation", [&] { Eval(*node, 1.0); }, false},
        {"a key", [&] { node->Get(0)->GetCurve()->KeySet(0, Sec(0), 5.0f); }, false},
        {"a child added", [&] { node->Add(ConstantLeaf("W", 1)); }, true},
        {"a child deleted", [&] { node->Delete(3); }, true},
        {"a curve set", [&] { node->Get(1)->SetCurve(KFCurve::Create()); }, true},
        {"a curve made", [&] { node->FindOrCreateChild("Q", true); }, true},
        {"a layer", [&] { node->AddLayer(2); }, true},
        {"a time warp", [&] { node->SetTimeWarp(ConstantLeaf("Warp", 0.0f)); }, true},
        {"the layer type", [&] { node->SetLayerType(KFCURVENODE_LAYER_SCALING); }, true},
        {"quaternion interpolation", [&] { node->SetQuaternionInterpolation(true); }, true},
        {"the name record", [&] { node->SetNameRecord(*node->Get(0)); }, true},
        {"a node deleted", [&] { delete KFCurveNode::Create("alone", nullptr); }, true},
    };
    for (const Step& step : steps) {
        // The generation is shared by all nodes, as the last step shows by deleting one outside
        // this tree, so it is read right before each step. Only whether it changed counts, not by
        // how much.
        const std::uint64_t before = KFCurveNode::GetShapeGeneration();
        step.apply();
        EXPECT_EQ(KFCurveNode::GetShapeGeneration() != before, step.moves) << step.what;
    }
}

// A value set by hand in a curve's cache is answered by the trees that hold the curve, as a new
// key value would be.
TEST(KFCurveNodeEvaluate, ValueSetInACurveCacheReachesTheTreesHoldingIt) {
    NodePtr t(Group("T", nullptr, 1, {1, 2, 3}));
    ExpectValues(Eval(*t, 1.0), {1, 2, 3});
    ASSERT_TRUE(t->IsCacheValid());
    // The value is set for the very time the tree has cached. The tree has to drop its own values,
    // and its next read at 1 s then takes 9 for Y in place of the default 2.
    t->Get(1)->GetCurve()->SetCache(Sec(1.0), 9.0f);
    EXPECT_FALSE(t->IsCacheValid());
    ExpectValues(Eval(*t, 1.0), {1, 9, 3});
}

}  // namespace
