// The rotation filters and the matrix converter: unrolled angles continue without jumps and keep
// the orientation at every key; converted transform curves reproduce, with plain transforms,
// the chain of matrices they were driven through (composed here with a 4x4 product of our own).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "animation/kfcurve_filter_gimble_killer.h"
#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_filter_on_read.h"
#include "animation/kfcurve_filter_unroll.h"
#include "core/math/kviz_rotation.h"
#include "kfcurve_filter_test_support.h"

using namespace filter_test;
using node_test::EulerXYZ;
using node_test::Mat3;
using node_test::MaxDifference;

namespace {

// ---- unroll ------------------------------------------------------------------------------------

KFCurveNode* RotationNode(const std::vector<std::array<float, 3>>& keys, int order = 0,
                          const std::vector<double>& seconds = {}) {
    // Turns one triple per key into one time and value list per axis, the form MakeCurve takes. If
    // seconds is given it must be at least as long as keys, because it is indexed by key; without
    // it, key i sits at i seconds. The caller takes over the returned node, by a NodePtr or by
    // adding it to a parent.
    std::vector<std::pair<double, float>> axis[3];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const double t = seconds.empty() ? double(i) : seconds[i];
        for (int a = 0; a < 3; ++a) axis[a].emplace_back(t, keys[i][a]);
    }
    KFCurveNode* node = GroupOf("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, MakeCurve(axis[0]),
                                MakeCurve(axis[1]), MakeCurve(axis[2]));
    node->SetRotationOrder(order);
    return node;
}

std::array<double, 3> KeyTriple(const KFCurveNode& node, int key) {
    // Reads the three curves by key index, not by time, so the triple is one orientation only
    // while the curves have keys at the same times.
    return {node.Get(0)->GetCurve()->GetKeyValue(key), node.Get(1)->GetCurve()->GetKeyValue(key),
            node.Get(2)->GetCurve()->GetKeyValue(key)};
}

TEST(KFCurveFilterUnrollTest, AnglesContinueAcrossTheWrap) {
    // In the first two cases the last key moves by a full turn: -90 + 360 = 270 is 90 away from
    // 180, and -170 + 360 = 190 is 20 away from 170. The third shows that the first key is brought
    // into range as well: 370 becomes 10, and 0 stays as its nearest neighbour.
    struct Case {
        std::vector<float> x;
        std::vector<float> expected;
    } cases[] = {
        {{0, 90, 180, -90}, {0, 90, 180, 270}},
        {{170, -170}, {170, 190}},
        {{370, 0}, {10, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<float, 3>> keys;
        for (float x : c.x) keys.push_back({x, 0, 0});
        NodePtr node(RotationNode(keys));
        KFCurveFilterUnroll unroll;
        EXPECT_TRUE(unroll.Apply(*node, true));
        // Exact comparison works because adding or taking away 360 from these whole numbers loses
        // nothing in a float.
        EXPECT_EQ(Values(*node->Get(0)->GetCurve()), c.expected);
    }
}

TEST(KFCurveFilterUnrollTest, OrientationsStayAndStepsStaySmall) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::vector<std::array<float, 3>> keys;
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < 60; ++i) {
        // A random walk with steps of up to 30 degrees on X and Z and 15 on Y, so the motion
        // before wrapping has no jump of its own.
        x += angle(random) / 6;
        y += angle(random) / 12;
        z += angle(random) / 6;
        // Wrapped into (-180, 180] as a file would hold them.
        auto wrap = [](double a) { return float(std::remainder(a, 360.0)); };
        // A running angle of 190 is stored as -170. Next to a key at 170 that looks like a step of
        // 340 degrees, the kind of jump the filter must remove.
        keys.push_back({wrap(x), wrap(y), wrap(z)});
    }
    NodePtr node(RotationNode(keys));
    KFCurveFilterUnroll unroll;
    ASSERT_TRUE(unroll.Apply(*node, true));
    for (int i = 0; i < 60; ++i) {
        const auto after = KeyTriple(*node, i);
        const double before[3] = {keys[i][0], keys[i][1], keys[i][2]};
        // The filter may choose other angles for a key but not another orientation, so the
        // rotation matrices are compared.
        EXPECT_LT(MaxDifference(EulerXYZ(after.data()), EulerXYZ(before)), 1e-5) << i;
        if (i == 0) continue;
        const auto previous = KeyTriple(*node, i - 1);
        // If a step were larger than 180 degrees, adding or taking away one turn on that axis
        // would give a shorter one.
        for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(after[a] - previous[a]), 180.0) << i;
    }
}

TEST(KFCurveFilterUnrollTest, CurvesAreSynchronisedFirst) {
    // X has keys at 0 and 2 s, Y only at 1 s and Z none. An orientation needs all three angles at
    // one time, so the curves must get common key times before unrolling.
    NodePtr node(GroupOf("R", nullptr, KFCURVENODE_LAYER_EULER, MakeCurve({{0, 0}, {2, 350}}),
                         MakeCurve({{1, 0}}), MakeCurve({})));
    KFCurveFilterUnroll unroll;
    EXPECT_TRUE(unroll.Apply(*node, true));
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(Times(*node->Get(a)->GetCurve()), (std::vector<KTime>{Sec(0), Sec(1), Sec(2)}));
    }
    // The inserted key holds the old value there (175), which keeps 350 the nearest turn.
    EXPECT_EQ(Values(*node->Get(0)->GetCurve()), (std::vector<float>{0, 175, 350}));
}

TEST(KFCurveFilterUnrollTest, SphericNodesKeepTheirValues) {
    // With an Euler order 350 would turn into -10, the nearest turn to 0. In a spheric order the
    // three values are not Euler angles, so full turns must not be added; Apply still reports
    // success.
    NodePtr node(RotationNode({{0, 0, 0}, {350, 0, 0}}, eVIZ_SPHERIC_XYZ));
    KFCurveFilterUnroll unroll;
    EXPECT_TRUE(unroll.Apply(*node, true));
    EXPECT_EQ(Values(*node->Get(0)->GetCurve()), (std::vector<float>{0, 350}));
}

TEST(KFCurveFilterUnrollTest, ThreeLooseCurvesAreUnrolledAndGivenBack) {
    CurvePtr x = MakeSeries({170, -170}), y = MakeSeries({0, 0}), z = MakeSeries({0, 0});
    // The array only lends the curves. The result is written into them, and x, y and z remain
    // their owners after Apply.
    KFCurve* curves[3] = {x.get(), y.get(), z.get()};
    KFCurveFilterUnroll unroll;
    EXPECT_TRUE(unroll.Apply(curves, 3));
    EXPECT_EQ(Values(*x), (std::vector<float>{170, 190}));
}

TEST(KFCurveFilterUnrollTest, PathTestHoldsTheReferenceOnFlips) {
    const double a[3] = {0, 0, 0};
    const double flip[3] = {180, 180, 180};  // the same orientation, far away in Euler space
    EXPECT_DOUBLE_EQ(KFCurveUnrollQuality(a, a), 100.0);
    // All three angles move by 180 although the orientation stays, so the score has to be low.
    // Identical triples score 100.
    EXPECT_LT(KFCurveUnrollQuality(a, flip), 0.25);
    const double turn[3] = {30, 0, 0};
    // For a turn about one axis the angles change exactly as much as the orientation does, here 30
    // degrees, and the score is 1.
    EXPECT_NEAR(KFCurveUnrollQuality(a, turn), 1.0, 1e-9);
}

TEST(KFCurveFilterUnrollTest, RefusalsLeaveEverythingUnchanged) {
    KFCurveFilterUnroll unroll;
    CurvePtr x = MakeSeries({170, -170}), y = MakeSeries({0, 0});
    // One curve or two cannot hold an orientation. Both calls are refused with ID 2, and x keeps
    // its -170, which is checked further down.
    EXPECT_FALSE(unroll.Apply(*x));
    EXPECT_EQ(unroll.GetLastErrorID(), 2);
    EXPECT_STREQ(unroll.GetLastErrorString(), "Unroll Filter, Works only on rotation CurveNodes.");
    KFCurve* two[2] = {x.get(), y.get()};
    EXPECT_FALSE(unroll.Apply(two, 2));
    EXPECT_EQ(unroll.GetLastErrorID(), 2);
    // The values would be unrolled to 170 and 190 if the layer type were ignored, so the
    // comparison below shows that the type is tested.
    NodePtr translation(GroupOf("T", nullptr, KFCURVENODE_LAYER_TRANSLATION, MakeSeries({170, -170}),
                                MakeSeries({0, 0}), MakeSeries({0, 0})));
    EXPECT_FALSE(unroll.Apply(*translation, true));
    EXPECT_EQ(unroll.GetLastErrorID(), 2);
    EXPECT_EQ(Values(*translation->Get(0)->GetCurve()), (std::vector<float>{170, -170}));
    EXPECT_EQ(Values(*x), (std::vector<float>{170, -170}));
    NodePtr empty(RotationNode({}));
    EXPECT_FALSE(unroll.Apply(*empty, true));
    // An empty rotation node fails with ID 0. The ID alone therefore does not tell failure from
    // success; the return value does.
    EXPECT_EQ(unroll.GetLastErrorID(), 0);
    EXPECT_STREQ(unroll.GetLastErrorString(), "Unroll Filter, No key to be filtered.");
}

// ---- gimbal killer -----------------------------------------------------------------------------

double SquaredStep(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    // The square of the step in degrees, without the root. The bound of 75 used below is a step of
    // about 8.7 degrees.
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

TEST(KFCurveFilterGimbleKillerTest, LargeStepsAreSplitAlongTheShortestRotation) {
    // The step squared is 100 + 400 + 25 = 525, far above 75, so the gap has to be split.
    NodePtr node(RotationNode({{0, 0, 0}, {10, 20, 5}}));
    KFCurveFilterGimbleKiller killer;
    EXPECT_TRUE(killer.Apply(*node, true));
    const KFCurve* x = node->Get(0)->GetCurve();
    ASSERT_GT(x->GetKeyCount(), 2);
    // The time fits a gap cut into quarters: even halves would leave about 525 / 4 = 131, still
    // too much, and quarters about 525 / 16 = 33.
    EXPECT_NEAR(x->GetKeyTime(1).GetSeconds(), 0.25, 1e-9);
    EXPECT_EQ(x->GetKeyTime(x->GetKeyCount() - 1), Sec(1));
    // A key inserted on one axis must be inserted on the others at the same time, or KeyTriple
    // would mix angles of different times.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(Times(*node->Get(a)->GetCurve()), Times(*x));
    const double target[3] = {10, 20, 5};
    // The last key may hold other angles than 10, 20, 5, as long as they give the same
    // orientation.
    EXPECT_LT(MaxDifference(EulerXYZ(KeyTriple(*node, x->GetKeyCount() - 1).data()),
                            EulerXYZ(target)),
              1e-6);
    for (int i = 1; i < x->GetKeyCount(); ++i) {
        EXPECT_LT(SquaredStep(KeyTriple(*node, i), KeyTriple(*node, i - 1)), 75.0) << i;
        // Checked from the second key on, so it covers the inserted keys and the old end key
        // alike.
        EXPECT_EQ(x->GetKeyInterpolation(i), KFCURVE_INTERPOLATION_CUBIC);
        EXPECT_EQ(x->GetKeyTangentMode(i), KFCURVE_TANGENT_AUTO);
    }
    // The inserted keys lie on the one rotation between the two orientations: each is a turn
    // about the same axis, so the angles from the start add up to the whole turn.
    double previousAngle = 0;
    for (int i = 1; i < x->GetKeyCount(); ++i) {
        const Mat3 m = EulerXYZ(KeyTriple(*node, i).data());
        // The trace of a rotation matrix is 1 + 2 cos(angle). The first key is the identity, so
        // the angle of m itself is the turn since the start.
        const double trace = m[0][0] + m[1][1] + m[2][2];
        // Rounding can push the cosine slightly above 1, where acos gives NaN; min prevents that.
        const double angle = std::acos(std::min(1.0, (trace - 1) / 2));
        EXPECT_GT(angle, previousAngle);
        previousAngle = angle;
    }
}

TEST(KFCurveFilterGimbleKillerTest, CloseKeysAreNeverSplit) {
    // The step is 90 degrees, 8100 squared, but the keys are only half a millisecond apart. The
    // short gap wins over the large step.
    NodePtr node(RotationNode({{0, 0, 0}, {90, 0, 0}}, 0, {0, 0.0005}));
    KFCurveFilterGimbleKiller killer;
    EXPECT_TRUE(killer.Apply(*node, true));
    EXPECT_EQ(node->Get(0)->GetCurve()->GetKeyCount(), 2);
}

TEST(KFCurveFilterGimbleKillerTest, LongGapsAreCapped) {
    // Gaps of a million seconds with swings of 179 degrees leave room for a huge number of keys.
    // Only the cap per gap bounds the curve.
    NodePtr node(RotationNode({{0, 0, 0}, {179, 0, 0}, {0, 0, 0}}, 0, {0, 1e6, 2e6}));
    KFCurveFilterGimbleKiller killer;
    EXPECT_TRUE(killer.Apply(*node, true));
    // Three old keys plus the cap for each of the two gaps between them.
    EXPECT_LE(node->Get(0)->GetCurve()->GetKeyCount(),
              3 + 2 * KFCurveFilterGimbleKiller::kMaxInsertedPerGap);
    // A step to a NaN angle is itself NaN and cannot be measured. The pair is left unsplit and
    // Apply still returns true.
    NodePtr broken(RotationNode({{0, 0, 0}, {NAN, 0, 0}}));
    EXPECT_TRUE(killer.Apply(*broken, true));
    EXPECT_EQ(broken->Get(0)->GetCurve()->GetKeyCount(), 2);
}

TEST(KFCurveFilterGimbleKillerTest, RefusalsCarryTheirTexts) {
    KFCurveFilterGimbleKiller killer;
    NodePtr translation(GroupOf("T", nullptr, KFCURVENODE_LAYER_TRANSLATION, MakeSeries({0, 90}),
                                MakeSeries({0, 0}), MakeSeries({0, 0})));
    EXPECT_FALSE(killer.Apply(*translation, true));
    EXPECT_EQ(killer.GetLastErrorID(), 3);
    EXPECT_STREQ(killer.GetLastErrorString(), "Gimble Killer. Not a Rotation node!");
    // The layer type is right here, so the refusal can only come from the two children, and it has
    // a different ID from the wrong type above.
    NodePtr two(KFCurveNode::Create("R", nullptr, KFCURVENODE_LAYER_EULER));
    two->Add(node_test::Leaf("X", {{0, 1}}));
    two->Add(node_test::Leaf("Y", {{0, 1}}));
    EXPECT_FALSE(killer.Apply(*two, true));
    EXPECT_EQ(killer.GetLastErrorID(), 2);
    EXPECT_STREQ(killer.GetLastErrorString(), "Gimble Killer. ioCurveNode does not have 3 childs.");
    CurvePtr curve = MakeSeries({0, 90});
    EXPECT_FALSE(killer.Apply(*curve));
    EXPECT_STREQ(killer.GetLastErrorString(), "Not 3 curve");
    // An array of the wrong length gets another text than the single curve above, although both
    // lack the three curves.
    KFCurve* one[1] = {curve.get()};
    EXPECT_FALSE(killer.Apply(one, 1));
    EXPECT_STREQ(killer.GetLastErrorString(), "Need 3 KFCurve to apply a gimble killer filter.");
    NodePtr empty(RotationNode({}));
    EXPECT_FALSE(killer.Apply(*empty, true));
    // As with the unroll filter, ID 0 comes with a false return when there are no keys.
    EXPECT_EQ(killer.GetLastErrorID(), 0);
    EXPECT_STREQ(killer.GetLastErrorString(), "No key");
}

// ---- rotation filter on read -------------------------------------------------------------------

TEST(RotationFilterOnReadTest, UnrollsLikeADefaultUnrollFilter) {
    NodePtr read(RotationNode({{0, 0, 0}, {170, 0, 10}, {-170, 0, 20}, {-10, 5, 30}}));
    // The copy must be taken before the filter runs, so that both nodes start from the same keys.
    NodePtr expected(read->CloneWithCurves(true));
    ApplyRotationFilterOnNode(read.get(), KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY);
    KFCurveFilterUnroll unroll;
    unroll.Apply(*expected, true);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(Values(*read->Get(a)->GetCurve()), Values(*expected->Get(a)->GetCurve()));
    }
    // A fixed value beside the comparison: two filters that did nothing would agree with each
    // other, but key 2 would still be -170 instead of 190.
    EXPECT_FLOAT_EQ(read->Get(0)->GetCurve()->GetKeyValue(2), 190.0f);
    // Not a rotation node: unchanged, children included.
    NodePtr other(KFCurveNode::Create("Transform", nullptr));
    other->Add(RotationNode({{170, 0, 0}, {-170, 0, 0}}));
    ApplyRotationFilterOnNode(other.get(), KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY);
    EXPECT_EQ(Values(*other->Get(0)->Get(0)->GetCurve()), (std::vector<float>{170, -170}));
}

// ---- matrix converter --------------------------------------------------------------------------

// Row-vector 4x4 matrices: p' = p M, and A·B applies A first.
using Mat4 = std::array<std::array<double, 4>, 4>;

Mat4 Identity4() {
    Mat4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

// The sums are added up in out, so it has to start at zero. The order of the arguments matters: a
// acts on the point first, then b.
Mat4 Then(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
}

Mat4 FromRotation(const Mat3& r, std::array<double, 3> t = {0, 0, 0}) {
    Mat4 m = Identity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
    // With row vectors the translation sits in the last row, not in the last column.
    for (int j = 0; j < 3; ++j) m[3][j] = t[j];
    return m;
}

Mat4 Translate(std::array<double, 3> t) {
    return FromRotation(EulerXYZ(0, 0, 0), t);
}

Mat4 Scale(std::array<double, 3> s) {
    Mat4 m = Identity4();
    for (int i = 0; i < 3; ++i) m[i][i] = s[i];
    return m;
}

// Inverse of a rotation-and-translation matrix.
Mat4 RigidInverse(const Mat4& m) {
    // The inverse of a rotation is its transpose, and the new translation is the old one negated
    // and turned by that transpose. The rotation part must be filled first, because the second
    // loop reads it. For a pure shift (0, 4, 1) the result is (0, -4, -1).
    Mat4 out = Identity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = m[j][i];
    for (int j = 0; j < 3; ++j) {
        out[3][j] = 0;
        for (int k = 0; k < 3; ++k) out[3][j] -= m[3][k] * out[k][j];
    }
    return out;
}

KVizAffineMatrix ToAffine(const Mat4& m) {
    KVizAffineMatrix a;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
    return a;
}

double MaxDifference4(const Mat4& a, const Mat4& b) {
    // One number for the whole matrix, the largest difference of any entry, so that a single bound
    // covers rotation, scaling and translation.
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) worst = std::max(worst, std::fabs(a[i][j] - b[i][j]));
    return worst;
}

// The plain transform of values read from T, R (XYZ) and S: scale, rotate, translate.
Mat4 Plain(const double* t, const double* r, const double* s) {
    return Then(Then(Scale({s[0], s[1], s[2]}), FromRotation(EulerXYZ(r))),
                Translate({t[0], t[1], t[2]}));
}

KFCurveNode* TransformNode(std::vector<std::pair<double, float>> rz) {
    KFCurveNode* node = KFCurveNode::Create("Transform", nullptr);
    // The curves are uneven on purpose of the tests: T has an empty Y and a Z with its only key at
    // 0.5 s. Conversion cannot count on all nine curves having keys at the same times. Only the Z
    // rotation is left to the caller.
    node->Add(GroupOf("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION,
                      MakeCurve({{0, 1}, {1, 2}}), MakeCurve({}), MakeCurve({{0.5, 3}})));
    node->Add(GroupOf("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, MakeCurve({{0, 10}}),
                      MakeCurve({}), MakeCurve(rz)));
    node->Add(GroupOf("S", "Lcl Scaling", KFCURVENODE_LAYER_SCALING, MakeCurve({{0, 2}, {1, 2}}),
                      MakeCurve({{0, 2}}), MakeCurve({{0, 2}})));
    node->Find("S")->Get(0)->GetCurve()->SetDefaultValue(1);
    return node;
}

// The T, R and S values of a transform node at a time.
void Read(KFCurveNode& node, KTime time, double* t, double* r, double* s) {
    // Evaluates rather than reading keys, so it works at any time, on the sparse source curves and
    // on the resampled ones alike.
    node.Find("T")->EvaluateValues(t, time, nullptr, false);
    node.Find("R")->EvaluateValues(r, time, nullptr, false);
    node.Find("S")->EvaluateValues(s, time, nullptr, false);
}

class MatrixConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With unrolling and constant key reduction off, the curves hold the bare samples and the
        // tests can count them: 31 for one second. Each test gets a new fixture, so settings made
        // in one do not reach the next.
        mConverter.SetResamplingPeriod(KTime(KTime::kTicksPerSecond / 30));
        mConverter.SetApplyUnroll(false);
        mConverter.SetApplyConstantKeyReducer(false);
    }
    KFCurveFilterMatrixConverter mConverter;
};

TEST_F(MatrixConverterTest, CurvesAndArraysAreRefused) {
    CurvePtr curve = MakeSeries({1, 2});
    KFCurve* curves[1] = {curve.get()};
    // The converter needs translation, rotation and scaling together, so both forms that take bare
    // curves are refused with the same ID and text.
    EXPECT_FALSE(mConverter.Apply(*curve));
    EXPECT_FALSE(mConverter.Apply(curves, 1));
    EXPECT_EQ(mConverter.GetLastErrorID(), 2);
    EXPECT_STREQ(mConverter.GetLastErrorString(), "MatrixConverter, invalid apply method.");
}

TEST_F(MatrixConverterTest, NothingToConvertIsReportedAndTheAfterStepsStillRun) {
    NodePtr node(TransformNode({{0, 0}, {1, 350}}));
    mConverter.SetApplyUnroll(true);
    // No matrix, rotation order or force flag is set, so there is nothing to convert and Apply
    // returns false. The node has changed all the same, so callers must not take false for an
    // untouched node.
    EXPECT_FALSE(mConverter.Apply(*node, true));
    EXPECT_EQ(mConverter.GetLastErrorID(), 1);
    EXPECT_STREQ(mConverter.GetLastErrorString(), "MatrixConverter, No key were changed by filter.");
    // The unroll and the resample ran on the rotation: -10 degrees at 1 s, keys every frame.
    const KFCurve* rz = node->Find("R")->Get(2)->GetCurve();
    EXPECT_EQ(rz->GetKeyCount(), 31);
    // 350 is nearer to the first key's 0 as -10, so that is what the unroll leaves on the last
    // frame.
    EXPECT_FLOAT_EQ(rz->GetKeyValue(30), -10.0f);
}

TEST_F(MatrixConverterTest, MissingChannelsAndBadPeriodsAreRefused) {
    KVizAffineMatrix pivot;
    pivot[3][1] = 10;
    // Gives the converter real work. Without it every call below would end at the report that
    // nothing was changed.
    mConverter.SetSourceMatrix(11, pivot);
    NodePtr partial(KFCurveNode::Create("Transform", nullptr));
    // Only the translation is there. Without rotation and scaling the chain cannot be built, which
    // gives ID 3.
    partial->Add(GroupOf("T", nullptr, 1, MakeSeries({1}), MakeSeries({1}), MakeSeries({1})));
    EXPECT_FALSE(mConverter.Apply(*partial, true));
    EXPECT_EQ(mConverter.GetLastErrorID(), 3);
    EXPECT_STREQ(mConverter.GetLastErrorString(), "MatrixConverter, Missing curve.");

    struct Case {
        KTime period;
        double lastKey;
        int code;
        const char* text;
    } cases[] = {{KTime(0), 1, 0, "Bad Period"},
                 {KTime(-1), 1, 0, "Bad Period"},
                 {KTime(1), 1000, 1, "Bad Interval"},
                 // About 10^7 samples: under one curve's cap, but nine curves of it are not.
                 {KTime(5), 49999990.0 / KTime::kTicksPerSecond, 1, "Bad Interval"}};
    for (const Case& c : cases) {
        // The Z rotation's last key sets the end of the span, so lastKey together with the period
        // decides the number of samples.
        NodePtr node(TransformNode({{0, 0}, {c.lastKey, 90}}));
        mConverter.SetResamplingPeriod(c.period);
        EXPECT_FALSE(mConverter.Apply(*node, true));
        EXPECT_EQ(mConverter.GetLastErrorID(), c.code);
        EXPECT_STREQ(mConverter.GetLastErrorString(), c.text);
        // Rotation and translation still have their two keys each, so the refusal comes before
        // anything is written.
        EXPECT_EQ(node->Find("R")->Get(2)->GetCurve()->GetKeyCount(), 2);
        EXPECT_EQ(node->Find("T")->Get(0)->GetCurve()->GetKeyCount(), 2);
    }
}

// A transform node whose nine curves each hold two linear keys at the given ticks.
KFCurveNode* FarTransformNode(std::int64_t first, std::int64_t last) {
    auto curve = [&](float a, float b) {
        CurvePtr c(KFCurve::Create());
        c->KeySet(0, KTime(first), a, KFCURVE_INTERPOLATION_LINEAR);
        c->KeySet(1, KTime(last), b, KFCURVE_INTERPOLATION_LINEAR);
        return c;
    };
    KFCurveNode* node = KFCurveNode::Create("Transform", nullptr);
    node->Add(GroupOf("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION, curve(0, 1),
                      curve(0, 2), curve(0, 3)));
    node->Add(GroupOf("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, curve(0, 10), curve(0, 20),
                      curve(0, 30)));
    // Scaling runs from 1 to 2 instead of starting at 0, so no sample has a collapsed axis, whose
    // rotation could not be recovered.
    node->Add(GroupOf("S", "Lcl Scaling", KFCURVENODE_LAYER_SCALING, curve(1, 2), curve(1, 2),
                      curve(1, 2)));
    return node;
}

// Key times far apart or near the ends of the range, with periods of one tick or of a quarter
// of the range: the pass is refused, or the converted keys stay in order inside the range (or no
// lower than the input's own first key).
TEST_F(MatrixConverterTest, FarKeysAndPeriodsKeepTheKeysInOrderInsideTheRange) {
    // 2^62 ticks, a quarter of all 2^64 values. Adding it a few times is enough to leave the
    // range.
    const std::int64_t quarter = std::int64_t(1) << 62;
    struct Case {
        const char* what;
        std::int64_t first, last, period;
        bool lastKeyAtStop;
        bool converted;
    } cases[] = {
        {"more ticks apart than the range holds", -6900000000000000000LL, 6900000000000000000LL, 1,
         true, false},
        {"last grid time past plus infinity", 0, KTime::kPlusInfinity - 1000, quarter + quarter / 2,
         false, true},
        {"stop near minus infinity", INT64_MIN, KTime::kMinusInfinity + 4, quarter, true, true},
        {"the same with the last key on the grid", INT64_MIN, KTime::kMinusInfinity + 4, quarter,
         false, true},
    };
    KVizAffineMatrix pivot;
    pivot[3][1] = 10;
    for (const Case& c : cases) {
        NodePtr node(FarTransformNode(c.first, c.last));
        // A converter of its own for every case, so neither settings nor errors carry over.
        KFCurveFilterMatrixConverter converter;
        converter.SetResamplingPeriod(KTime(c.period));
        converter.SetApplyUnroll(false);
        converter.SetApplyConstantKeyReducer(false);
        converter.SetGenerateLastKeyAtStopTime(c.lastKeyAtStop);
        converter.SetSourceMatrix(11, pivot);
        EXPECT_EQ(converter.Apply(*node, true), c.converted) << c.what;
        if (!c.converted) {
            // After a refusal the checks below still run, now on the node's two input keys.
            EXPECT_STREQ(converter.GetLastErrorString(), "Bad Interval") << c.what;
        }
        KFCurve *t[3], *r[3], *s[3];
        // Fills the three arrays. ASSERT is needed because the pointers are not set before and are
        // used right after.
        ASSERT_TRUE(node->FindTransformChannels(t, r, s));
        for (KFCurve* curve : {t[0], t[1], t[2], r[0], r[1], r[2], s[0], s[1], s[2]}) {
            ASSERT_GE(curve->GetKeyCount(), 1) << c.what;
            for (int i = 0; i < curve->GetKeyCount(); ++i) {
                const std::int64_t time = curve->GetKeyTime(i).Get();
                // The lower bound is the smaller of the two because an input that starts at
                // INT64_MIN may keep that first time.
                EXPECT_GE(time, std::min(c.first, KTime::kMinusInfinity)) << c.what << " " << i;
                if (i > 0) {
                    // Strictly rising times rule out duplicates too. A time that overflowed would
                    // wrap to a negative number and break the order here.
                    EXPECT_LT(curve->GetKeyTime(i - 1).Get(), time) << c.what << " " << i;
                }
            }
        }
    }
}

TEST_F(MatrixConverterTest, OneSecondAtThirtyFramesGivesThirtyOneKeys) {
    NodePtr node(TransformNode({{0, 0}, {1, 90}}));
    // Nothing in the setup calls for a conversion, so without the force flag this would return
    // false, as in the test without matrices above.
    mConverter.SetForceApply(true);
    EXPECT_TRUE(mConverter.Apply(*node, true));
    const KFCurve* rz = node->Find("R")->Get(2)->GetCurve();
    ASSERT_EQ(rz->GetKeyCount(), 31);
    // The keys lie on multiples of the period from 0. The last is at stop itself and none follows
    // it, unlike ResampleCurveNode, which gives 32 for the same second.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(rz->GetKeyTime(i), KTime(KTime::kTicksPerSecond / 30) * i);
    EXPECT_EQ(rz->GetKeyTime(30), KTIME_ONE_SECOND);
    // Frame 15 is 0.5 s, halfway from 0 to 90.
    EXPECT_FLOAT_EQ(rz->GetKeyValue(15), 45.0f);
}

TEST_F(MatrixConverterTest, RotationPivotMovesTheTranslation) {
    NodePtr node(TransformNode({{0, 0}, {1, 90}}));
    KVizAffineMatrix pivot;
    pivot[3][1] = 10;
    // The result is no success flag: it is false for the pivot, which clearly takes effect below,
    // and true for an identity matrix.
    EXPECT_FALSE(mConverter.SetSourceMatrix(11, pivot));
    EXPECT_TRUE(mConverter.SetSourceMatrix(3, KVizAffineMatrix()));
    // Switched off first, so that the true value after Apply can only come from the pass itself.
    mConverter.SetExtraOption(false);
    EXPECT_TRUE(mConverter.Apply(*node, true));
    EXPECT_TRUE(mConverter.GetExtraOption());  // the pivot's inverse took part
    const KFCurve* tx = node->Find("T")->Get(0)->GetCurve();
    ASSERT_EQ(tx->GetKeyCount(), 31);
    // Without the pivot X would run from 1 to 2; around it, it swings out with the rotation.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 31; ++i) {
        lowest = std::min(lowest, tx->GetKeyValue(i));
        highest = std::max(highest, tx->GetKeyValue(i));
    }
    // The pivot is 10 units off the centre, so a quarter turn about Z moves X by nearly 10. The
    // bound of 5 lies well above the 1 unit that the translation curve covers by itself.
    EXPECT_GT(highest - lowest, 5.0f);
}

// Converting then evaluating the plain curves gives the chain's matrix at every sample.
TEST_F(MatrixConverterTest, ConvertedCurvesReproduceTheChain) {
    NodePtr node(TransformNode({{0, -40}, {0.5, 170}, {1, 60}}));
    // Apply overwrites the node's curves, so the source values have to be kept in a copy for the
    // comparison.
    NodePtr original(node->CloneWithCurves(true));
    // The used slots hold different matrices, so taking one for another or swapping two would show
    // in the product. Slots 8 to 10 stay at identity and do not occur in the chain below. The
    // pivots occur twice each, inverted before the step they belong to and plain after it: slot 12
    // around the scaling, slot 11 around the rotation.
    const Mat4 slots[] = {
        FromRotation(EulerXYZ(0, 0, 0), {1, 2, 3}),     // 0
        FromRotation(EulerXYZ(10, 0, 0), {0, -1, 0}),   // 1
        FromRotation(EulerXYZ(0, 0, 0), {5, 0, 0}),     // 2
        FromRotation(EulerXYZ(0, 30, 0)),               // 3: pre-rotation
        FromRotation(EulerXYZ(-15, 0, 5)),              // 4: post-rotation
        FromRotation(EulerXYZ(0, 0, 0), {0, 0, 2}),     // 5
        FromRotation(EulerXYZ(0, 0, 0), {0.5, 0, 0}),   // 6
        FromRotation(EulerXYZ(0, 0, 0), {0, 0.25, 0}),  // 7
        Identity4(), Identity4(), Identity4(),          // 8, 9, 10
        FromRotation(EulerXYZ(0, 0, 0), {0, 4, 1}),     // 11: rotation pivot
        FromRotation(EulerXYZ(0, 0, 0), {2, 0, -1}),    // 12: scaling pivot
    };
    for (int k = 0; k < 13; ++k) mConverter.SetSourceMatrix(k, ToAffine(slots[k]));
    ASSERT_TRUE(mConverter.Apply(*node, true));

    const KFCurve* rz = node->Find("R")->Get(2)->GetCurve();
    ASSERT_EQ(rz->GetKeyCount(), 31);
    for (int i = 0; i < rz->GetKeyCount(); ++i) {
        const KTime time = rz->GetKeyTime(i);
        double t[3], r[3], s[3];
        // The expected matrix is built at the converted key's time from the untouched copy, so the
        // interpolation of the source curves is covered too.
        Read(*original, time, t, r, s);
        // Acting first to last, as the chain is defined.
        const Mat4 chain[] = {slots[7], RigidInverse(slots[12]), slots[6], Scale({s[0], s[1], s[2]}),
                              slots[5], slots[12], RigidInverse(slots[11]), slots[4],
                              FromRotation(EulerXYZ(r)), slots[3], slots[11], slots[2],
                              Translate({t[0], t[1], t[2]}), slots[1], slots[0]};
        Mat4 expected = Identity4();
        // Then puts the new matrix behind the product so far, so the first entry of chain acts
        // first on a point.
        for (const Mat4& m : chain) expected = Then(expected, m);
        double ct[3], cr[3], cs[3];
        Read(*node, time, ct, cr, cs);
        // The whole matrices are compared, since a converted key may use other Euler angles for
        // the same rotation.
        EXPECT_LT(MaxDifference4(Plain(ct, cr, cs), expected), 1e-6) << i;
    }
}

TEST_F(MatrixConverterTest, ChangingTheRotationOrderKeepsTheOrientation) {
    NodePtr node(TransformNode({{0, 20}, {1, 80}}));
    // Gives the empty Y curve a value of 35. With X at 10 and Z from 20 to 80 all three axes turn,
    // and only then does the order of the turns make a real difference.
    node->Find("R")->Get(1)->GetCurve()->KeySet(0, Sec(0), 35.0f, KFCURVE_INTERPOLATION_LINEAR);
    NodePtr original(node->CloneWithCurves(true));
    // No source matrix is set; the new order alone is enough for the pass to run and return true.
    mConverter.SetDestinationRotationOrder(eVIZ_EULER_ZYX);
    ASSERT_TRUE(mConverter.Apply(*node, true));
    const KFCurve* rx = node->Find("R")->Get(0)->GetCurve();
    // Every fifth key from 0 to 30 is checked.
    for (int i = 0; i < rx->GetKeyCount(); i += 5) {
        double t[3], r[3], s[3], ct[3], cr[3], cs[3];
        Read(*original, rx->GetKeyTime(i), t, r, s);
        Read(*node, rx->GetKeyTime(i), ct, cr, cs);
        KVizAffineMatrix zyx;
        // The converted values have to be read in the new order. Taken as XYZ they would describe
        // another orientation.
        EulerOrderToMatrix(zyx, KVizVec4(cr[0], cr[1], cr[2]), eVIZ_EULER_ZYX);
        Mat3 converted;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) converted[a][b] = zyx[a][b];
        EXPECT_LT(MaxDifference(converted, EulerXYZ(r)), 1e-5) << i;
    }
}

TEST_F(MatrixConverterTest, NodeWithoutKeysGetsNewDefaultsOnly) {
    NodePtr node(KFCurveNode::Create("Transform", nullptr));
    node->Add(node_test::Group("T", "Lcl Translation", 1, {1, 0, 0}));
    node->Add(node_test::Group("R", "Lcl Rotation", 2, {0, 0, 90}));
    node->Add(node_test::Group("S", "Lcl Scaling", 3, {1, 1, 1}));
    KVizAffineMatrix offset;
    offset[3][0] = 5;
    // Slot 0 acts last in the chain, after the rotation, so its shift of 5 is not turned by the 90
    // degrees about Z.
    mConverter.SetSourceMatrix(0, offset);
    mConverter.SetResamplingPeriod(KTime(0));  // never read without keys
    EXPECT_TRUE(mConverter.Apply(*node, true));
    // The result goes into the default values, and no keys may be created on the way.
    EXPECT_EQ(node->KeyGetCount(), 0);
    // The old default 1 plus the offset 5.
    EXPECT_FLOAT_EQ(node->Find("T")->Get(0)->GetCurve()->GetDefaultValue(), 6.0f);
    EXPECT_NEAR(node->Find("R")->Get(2)->GetCurve()->GetDefaultValue(), 90.0f, 1e-4);
}

TEST(DecomposeAffineMatrixTest, SplitsRowsIntoScaleRotationAndTranslation) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, 20, -30, 50);
    const double scale[3] = {2, 0.5, 3};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] *= scale[i];
    m[3][0] = 4;
    m[3][2] = -1;
    KVizVec4 t, s;
    KVizAffineMatrix r;
    DecomposeAffineMatrix(t, r, s, m);
    const Mat3 expected = EulerXYZ(20, -30, 50);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s[i], scale[i], 1e-12);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], expected[i][j], 1e-12);
    }
    // The translation row is taken over as it is, so it can be compared exactly.
    EXPECT_EQ(t[0], 4);
    EXPECT_EQ(t[2], -1);
    // A collapsed axis gives a zero scaling, not a division by zero.
    m[1][0] = m[1][1] = m[1][2] = 0;
    DecomposeAffineMatrix(t, r, s, m);
    EXPECT_EQ(s[1], 0);
    // The direction of a row of length zero is lost. The decomposition leaves finite numbers
    // there, so no NaN gets into angles computed from r.
    EXPECT_EQ(r[1][0], 0);
    EXPECT_TRUE(std::isfinite(r[1][1]));
}

}  // namespace
