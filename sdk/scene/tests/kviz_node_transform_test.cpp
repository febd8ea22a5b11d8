// Node transform evaluation: the worked examples checked against products of elementary matrices,
// the caches, pivot set 1, zero parent scales, and the pivot sets with their property sync.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_transform_data.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using M4 = Eigen::Matrix4d;  // row vectors: p' = p·M, the left factor applies first
using V3 = Eigen::Vector3d;

constexpr double kTransformPi = 3.14159265358979323846;

// With row vectors the offset sits in the bottom row: (x, y, z, 1)·M adds row 3 to the turned and
// scaled point.
M4 Translate(const V3& v) {
    M4 m = M4::Identity();
    m.block<1, 3>(3, 0) = v.transpose();
    return m;
}
M4 Scale(const V3& v) {
    M4 m = M4::Identity();
    for (int i = 0; i < 3; ++i) m(i, i) = v[i];
    return m;
}
// a and b are the two axes that follow the turning axis cyclically, so one formula serves X, Y and
// Z. Positive angles turn counter-clockwise for row vectors: Rot(2, 90) has a = 0 and b = 1, and
// its row 0 becomes (0, 1, 0), which takes the X axis to Y.
M4 Rot(int axis, double degrees) {
    const double c = std::cos(degrees * kTransformPi / 180.0), s = std::sin(degrees * kTransformPi / 180.0);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    M4 m = M4::Identity();
    m(a, a) = c;
    m(a, b) = s;
    m(b, a) = -s;
    m(b, b) = c;
    return m;
}
// X first, then Y, then Z.
M4 EulerXYZ(const V3& r) {
    return Rot(0, r[0]) * Rot(1, r[1]) * Rot(2, r[2]);
}

KVizVec4 Vec(const V3& v) {
    return KVizVec4(v[0], v[1], v[2]);
}

// The affine matrix is read in three columns only; the fourth is filled in here as (0, 0, 0, 1),
// so that the result can be compared with the 4×4 products of the oracle.
M4 FromAffine(const KVizAffineMatrix& a) {
    M4 m;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m(i, j) = j < 3 ? a[i][j] : (i == 3 ? 1.0 : 0.0);
    }
    return m;
}

// One node's local transform as the test sets it.
struct Local {
    // The defaults describe the identity: zero vectors everywhere except the scaling, which has to
    // be 1 on each axis because 0 would collapse the node.
    V3 t{0, 0, 0}, r{0, 0, 0}, s{1, 1, 1};
    V3 rotationPivot{0, 0, 0}, scalingPivot{0, 0, 0}, rotationOffset{0, 0, 0},
        scalingOffset{0, 0, 0}, preRotation{0, 0, 0}, postRotation{0, 0, 0};
    // While this is false the oracle leaves preRotation and postRotation out of the product, even
    // when they are set.
    bool rotationActive = false;
};

// The local matrix as a product of elementary matrices: scaling about the scaling pivot,
// scaling offset, rotation about the rotation pivot (inside post⁻¹ and pre when rotation is
// active), rotation offset, translation.
M4 Oracle(const Local& l) {
    // Factors are written in the order a point meets them. For a 90 degree turn about Z with
    // rotation pivot (1, 0, 0), the origin goes to (-1, 0, 0), is turned to (0, -1, 0) and is
    // moved back to (1, -1, 0), the translation stated in the RotationPivot row.
    M4 rotation = EulerXYZ(l.r);
    if (l.rotationActive) {
        // The transpose stands for the inverse, which holds because a product of pure rotations is
        // orthonormal. It would not hold with scaling mixed in.
        rotation = EulerXYZ(l.postRotation).transpose() * rotation * EulerXYZ(l.preRotation);
    }
    return Translate(-l.scalingPivot) * Scale(l.s) * Translate(l.scalingPivot) *
           Translate(l.scalingOffset) * Translate(-l.rotationPivot) * rotation *
           Translate(l.rotationPivot) * Translate(l.rotationOffset) * Translate(l.t);
}

// A child's global matrix from its local matrix, its scaling and rotation, and its parent's
// global matrix and scaling (the parent being a root), by inherit type.
M4 OracleChild(const Local& child, const Local& parent, int inheritType) {
    // The child's position goes through the parent's complete global matrix for every inherit
    // type. The types differ only in how the upper 3×3 part, the axes, is put together.
    const M4 local = Oracle(child);
    const M4 parentGlobal = Oracle(parent);
    M4 global = M4::Identity();
    global.row(3) = local.row(3) * parentGlobal;
    if (inheritType == 1) {
        global.topLeftCorner<3, 3>() =
            local.topLeftCorner<3, 3>() * parentGlobal.topLeftCorner<3, 3>();
    } else if (inheritType == 2) {
        // In a root without pivots in its linear part, the upper 3×3 is scaling followed by
        // rotation. Multiplying by the inverse scaling just before it cancels the parent's scaling
        // and leaves its rotation. The parent scaling in a row of this type must therefore be
        // non-zero on each axis.
        global.topLeftCorner<3, 3>() = local.topLeftCorner<3, 3>() *
                                       Scale(parent.s.cwiseInverse()).topLeftCorner<3, 3>() *
                                       parentGlobal.topLeftCorner<3, 3>();
    } else {
        // Both scalings are multiplied per axis and applied before any rotation, so no shear can
        // arise: (1, 2, 1) under (2, 3, 1) scales by (2, 6, 1). Only the plain rotations enter, so
        // rows of this type must leave rotationActive false on both nodes.
        const M4 rotation = EulerXYZ(child.r) * EulerXYZ(parent.r);
        global.topLeftCorner<3, 3>() = Scale(child.s.cwiseProduct(parent.s)).topLeftCorner<3, 3>() *
                                       rotation.topLeftCorner<3, 3>();
    }
    return global;
}

// One row of the table. kCases fills these fields by position, so a field added or moved in the
// middle shifts the meaning of the values in each row.
struct Case {
    const char* name;
    Local node;
    bool hasParent = false;
    Local parent;
    int inheritType = 1;
    bool clampTranslationX = false;  // X minimum 0, only that flag
    bool translationLimitsActive = false;
    // What the worked example states outright (when given).
    bool checkTranslation = false;
    // Compared with row 3 of the evaluated matrix, and only when checkTranslation is set. This
    // keeps a stated result independent of the oracle.
    V3 translation{0, 0, 0};
    // One length for all three axes, so it suits only rows whose resulting scaling is uniform.
    double axisLength = 0.0;  // 0: not stated
};

// The names become part of the test names, so googletest wants them unique and made of letters,
// digits and underscores.
std::string Name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

Local Trs(V3 t, V3 r, V3 s) {
    Local l;
    l.t = t;
    l.r = r;
    l.s = s;
    return l;
}

// The four vectors differ from each other and have components on several axes, so swapping two of
// them or applying them in the wrong order changes the matrix.
Local WithPivots() {
    Local l = Trs({1, -2, 0.5}, {10, 20, 30}, {2, 0.5, 1.5});
    l.rotationPivot = {0.5, 1, -1};
    l.scalingPivot = {-1, 2, 0.25};
    l.rotationOffset = {3, 0, -2};
    l.scalingOffset = {0, 1, 1};
    return l;
}

// The two rows built from this differ in the flag alone. Inactive, the result is a 30 degree turn
// about X; active, that turn is followed by 90 degrees about Z.
Local PreRotated(bool active) {
    Local l = Trs({0, 0, 0}, {30, 0, 0}, {1, 1, 1});
    l.preRotation = {0, 0, 90};
    l.rotationActive = active;
    return l;
}

// Uneven scaling combined with rotation makes the three inherit types give different axes; the
// uniform scaling of the simpler rows cannot show a wrong order of factors. Both constants must
// stay above kCases, which copies them, since objects in one source file are initialised in order
// of definition.
const Local kSkewParent = Trs({4, 5, 6}, {30, 0, 45}, {2, 3, 1});
const Local kSkewChild = Trs({1, 2, 3}, {0, 20, 0}, {1, 2, 1});

// Expected matrices come from the oracles at run time; a row adds a translation or axis length
// where the example states one. The three plain inherit type rows show the rule in numbers: under
// a parent scaled by 2, types 0 and 1 give axes of length 2, and type 2 gives length 1.
const Case kCases[] = {
    {"RootTRS", Trs({1, 2, 3}, {0, 0, 90}, {2, 2, 2}), false, {}, 1, false, false, true, {1, 2, 3},
     2.0},
    {"RotationPivot",
     [] {
         // A 90 degree turn about the point (1, 0, 0) carries the origin to (1, -1, 0), although
         // the node's own translation is zero.
         Local l = Trs({0, 0, 0}, {0, 0, 90}, {1, 1, 1});
         l.rotationPivot = {1, 0, 0};
         return l;
     }(),
     false, {}, 1, false, false, true, {1, -1, 0}, 0.0},
    {"ScalingPivot",
     [] {
         // Doubling X about the point (1, 0, 0) moves the origin twice as far from the pivot: -1
         // becomes -2, and adding the pivot back gives -1.
         Local l = Trs({0, 0, 0}, {0, 0, 0}, {2, 1, 1});
         l.scalingPivot = {1, 0, 0};
         return l;
     }(),
     false, {}, 1, false, false, true, {-1, 0, 0}, 0.0},
    {"AllPivotsAndOffsets", WithPivots(), false, {}, 1, false, false, false, {}, 0.0},
    {"InheritType0", Trs({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), true, Trs({0, 0, 0}, {0, 0, 0}, {2, 2, 2}),
     0, false, false, false, {}, 2.0},
    {"InheritType1", Trs({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), true, Trs({0, 0, 0}, {0, 0, 0}, {2, 2, 2}),
     1, false, false, false, {}, 2.0},
    {"InheritType2", Trs({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), true, Trs({0, 0, 0}, {0, 0, 0}, {2, 2, 2}),
     2, false, false, false, {}, 1.0},
    {"InheritType0Skewed", kSkewChild, true, kSkewParent, 0, false, false, false, {}, 0.0},
    {"InheritType1Skewed", kSkewChild, true, kSkewParent, 1, false, false, false, {}, 0.0},
    {"InheritType2Skewed", kSkewChild, true, kSkewParent, 2, false, false, false, {}, 0.0},
    {"PreRotationRotationInactive", PreRotated(false), false, {}, 1, false, false, false, {}, 0.0},
    {"PreRotationRotationActive", PreRotated(true), false, {}, 1, false, false, false, {}, 0.0},
    {"TranslationMinimumInactiveLimits", Trs({-5, -5, 0}, {0, 0, 0}, {1, 1, 1}), false, {}, 1, true,
     false, true, {0, -5, 0}, 0.0},
    {"TranslationMinimumActiveLimits", Trs({-5, -5, 0}, {0, 0, 0}, {1, 1, 1}), false, {}, 1, true,
     true, true, {0, -5, 0}, 0.0},
};

class KVizNodeTransformTable : public KVizSceneTest, public ::testing::WithParamInterface<Case> {
protected:
    // The pivot values go into set 0, the one evaluated when no set is named. The inherit type is
    // not part of Local, so a test that needs one has to set it afterwards.
    KVizNode* Make(const char* name, const Local& l) {
        KVizNode* node = Node(name);
        node->SetLclTranslation(Vec(l.t));
        node->SetLclRotation(Vec(l.r));
        node->SetLclScaling(Vec(l.s));
        node->SetRotationPivot(0, Vec(l.rotationPivot));
        node->SetScalingPivot(0, Vec(l.scalingPivot));
        node->SetRotationOffset(0, Vec(l.rotationOffset));
        node->SetScalingOffset(0, Vec(l.scalingOffset));
        node->SetPreRotation(0, Vec(l.preRotation));
        node->SetPostRotation(0, Vec(l.postRotation));
        node->SetRotationActive(l.rotationActive);
        return node;
    }
};

// Either measure is enough. isApprox compares relative to the size of the matrices, which suits
// large translations, while the second check accepts an absolute difference below 1e-9 for small
// entries.
void ExpectNear(const M4& expected, const KVizAffineMatrix& actual, const char* what) {
    const M4 got = FromAffine(actual);
    EXPECT_TRUE(got.isApprox(expected, 1e-9) || (got - expected).cwiseAbs().maxCoeff() < 1e-9)
        << what << "\nexpected\n" << expected << "\ngot\n" << got;
}

TEST_P(KVizNodeTransformTable, GlobalMatrixIsTheProductOfElementaryMatrices) {
    const Case& c = GetParam();
    KVizNode* node = Make("node", c.node);
    M4 expected = Oracle(c.node);
    if (c.hasParent) {
        KVizNode* parent = Make("parent", c.parent);
        ASSERT_TRUE(parent->AddChild(node));
        node->SetTransformationInheritType(c.inheritType);
        // Replaces the expectation for a root. The parent is built with no parent of its own, as
        // OracleChild requires.
        expected = OracleChild(c.node, c.parent, c.inheritType);
    }
    if (c.clampTranslationX) {
        KVizNodeLimitSet& limits = node->GetLimits();
        limits.GetTranslationLimits().SetLimitMinActive(true, false, false);
        limits.GetTranslationLimits().SetLimitMin(KVizVec4(0, 0, 0));
        // Both clamping rows expect X = 0, so the minimum flag for X takes effect whether this
        // overall switch is on or off.
        limits.SetTranslationLimitActive(c.translationLimitsActive);
        Local clamped = c.node;
        // X goes from -5 to 0, while Y keeps its -5 because its minimum is not flagged, even
        // though the limit vector holds 0 there too.
        clamped.t[0] = std::max(clamped.t[0], 0.0);
        // This overwrites an expectation computed for a child, so a clamping row has to describe a
        // root.
        expected = Oracle(clamped);
    }
    // No curve has keys here, so the default take and the evaluation at time 0 have to agree, and
    // both are held against the same expected matrix.
    const KVizAffineMatrix& byDefault = node->EvaluateGlobalTransform();
    ExpectNear(expected, byDefault, "default take");
    ExpectNear(expected, node->EvaluateGlobalTransformAtTime(KTime(0)), "at a time");
    if (c.checkTranslation) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(byDefault[3][j], c.translation[j], 1e-12) << j;
    }
    if (c.axisLength > 0.0) {
        for (int i = 0; i < 3; ++i) {
            // With row vectors, row i is where the unit vector of axis i ends up, so its length is
            // the scaling along that axis after inheritance.
            const double length = std::sqrt(byDefault[i][0] * byDefault[i][0] +
                                            byDefault[i][1] * byDefault[i][1] +
                                            byDefault[i][2] * byDefault[i][2]);
            EXPECT_NEAR(length, c.axisLength, 1e-12) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, KVizNodeTransformTable, ::testing::ValuesIn(kCases),
                         Name);

TEST(KVizNodeTransformOracle, RootTrsRowsAsStated) {
    // The first worked example's rows, so that the oracle itself is pinned down.
    const M4 m = Oracle(Trs({1, 2, 3}, {0, 0, 90}, {2, 2, 2}));
    // Worked by hand: the X axis is doubled to (2, 0, 0) and turned to (0, 2, 0), the Y axis is
    // doubled to (0, 2, 0) and turned to (-2, 0, 0), and Z is only doubled. The last row is the
    // translation.
    const double rows[4][3] = {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m(i, j), rows[i][j], 1e-12) << i << j;
    }
}

// ---- animation, caches and the hierarchy --------------------------------------------------------

class KVizNodeEvaluation : public KVizSceneTest {
protected:
    static KFCurve* TranslationX(KVizNode* node) {
        return node->GetDefaultTakeNode()->GetTranslationXCurve();
    }
    // Sets the key at the given index, so calling it again with the same index changes that key
    // instead of adding one. Linear interpolation lets the tests work out values between keys by
    // hand. The key edit has to stand between KeyModifyBegin and KeyModifyEnd.
    static void Key(KFCurve* curve, int index, double seconds, float value) {
        KTime time;
        time.SetSeconds(seconds);
        curve->KeyModifyBegin();
        curve->KeySet(index, time, value, KFCURVE_INTERPOLATION_LINEAR);
        curve->KeyModifyEnd();
    }
    static KTime Seconds(double seconds) {
        KTime time;
        time.SetSeconds(seconds);
        return time;
    }
};

TEST_F(KVizNodeEvaluation, CachedValuesStayUntilTheTakeNodeIsSelectedAgain) {
    KVizNode* parent = Node("parent");
    KVizNode* child = Node("child");
    ASSERT_TRUE(parent->AddChild(child));
    child->SetLclTranslation(KVizVec4(1, 0, 0));
    KFCurve* curve = TranslationX(parent);
    ASSERT_NE(curve, nullptr);
    Key(curve, 0, 0.0, 0.0f);
    Key(curve, 1, 1.0, 10.0f);
    // Halfway between the keys 0 and 10 the parent stands at 5, and the child's own offset of 1
    // makes 6. At one second the sum is 10 + 1 = 11.
    EXPECT_NEAR(child->EvaluateGlobalTransformAtTime(Seconds(0.5))[3][0], 6.0, 1e-6);
    EXPECT_NEAR(child->EvaluateGlobalTransformAtTime(Seconds(1.0))[3][0], 11.0, 1e-6);
    // The parent's values were computed along the way and are reused.
    EXPECT_NEAR(parent->GetTAtTime(Seconds(1.0), true)->Get(0), 10.0, 1e-6);

    // The key at one second is replaced by 20 directly on the curve, without telling the nodes.
    // The next line still expects 11, because the child's result for that time was kept from
    // before.
    Key(curve, 1, 1.0, 20.0f);
    EXPECT_NEAR(child->EvaluateGlobalTransformAtTime(Seconds(1.0))[3][0], 11.0, 1e-6);
    // Selecting the take again empties the nodes' caches; the channels beneath answer what the
    // curves give now.
    parent->SetCurrentTakeNode(0);
    // Both nodes need this. The child keeps its global matrix and the parent keeps the translation
    // it was built from; with both emptied the result is 20 + 1 = 21.
    child->SetCurrentTakeNode(0);
    EXPECT_NEAR(child->EvaluateGlobalTransformAtTime(Seconds(1.0))[3][0], 21.0, 1e-6);
    // The default take reads default values, not keys.
    EXPECT_NEAR(child->EvaluateGlobalTransform()[3][0], 1.0, 1e-6);
}

// A changed local translation reaches the take's channels; once the take is selected again, the
// transform at a time evaluated before answers it.
TEST_F(KVizNodeEvaluation, ChangedPropertiesShowOnceTheTakeNodeIsSelectedAgain) {
    KVizNode* node = Node("node");
    node->SetLclTranslation(KVizVec4(1, 2, 3));
    // This first evaluation fills the cache for one second. Without it, the check after the edit
    // could not tell a refreshed value from one computed for the first time.
    EXPECT_NEAR(node->EvaluateGlobalTransformAtTime(Seconds(1.0))[3][1], 2.0, 1e-6);
    node->SetLclTranslation(KVizVec4(1, 5, 3));
    node->SetCurrentTakeNode(0);
    EXPECT_NEAR(node->EvaluateGlobalTransformAtTime(Seconds(1.0))[3][1], 5.0, 1e-6);
    EXPECT_NEAR(node->EvaluateGlobalTransform()[3][1], 5.0, 1e-6);
}

// Every edit of what a global transform depends on, made through the node after an evaluation,
// shows in the next evaluation of the node and of its children, as on nodes never evaluated.
TEST_F(KVizNodeEvaluation, EveryTransformEditShowsInTheNextEvaluation) {
    using Edit = std::function<void(KVizNode*)>;
    // The lambdas that use this capture it by reference, so it has to outlive the list of edits.
    const KVizVec4 v(1.0, 2.0, 3.0);
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"translation", [&](KVizNode* n) { n->SetLclTranslation(v); }},
        {"rotation", [&](KVizNode* n) { n->SetLclRotation(KVizVec4(10, 20, 30)); }},
        {"scaling", [&](KVizNode* n) { n->SetLclScaling(v); }},
        {"pre-rotation", [](KVizNode* n) { n->SetPreRotation(0, KVizVec4(0, 45, 0)); }},
        {"post-rotation", [](KVizNode* n) { n->SetPostRotation(0, KVizVec4(0, 90, 0)); }},
        {"rotation pivot", [&](KVizNode* n) { n->SetRotationPivot(0, v); }},
        {"rotation offset", [&](KVizNode* n) { n->SetRotationOffset(0, v); }},
        {"scaling pivot", [&](KVizNode* n) { n->SetScalingPivot(0, v); }},
        {"scaling offset", [&](KVizNode* n) { n->SetScalingOffset(0, v); }},
        {"rotation order", [](KVizNode* n) { n->SetRotationOrder(0, 5); }},
        {"rotation active", [](KVizNode* n) { n->SetRotationActive(false); }},
        {"limit only", [](KVizNode* n) { n->SetUseRotationSpaceForLimitOnly(0, true); }},
        {"inherit type", [](KVizNode* n) { n->SetTransformationInheritType(0); }},
    };
    // A start where each edit changes the matrix: turned, scaled unevenly, pre-rotated.
    auto prepare = [](KVizNode* node) {
        // Pre- and post-rotation enter the matrix only while rotation is active, so with false
        // here those two edits would change nothing and their checks would pass without testing
        // anything.
        node->SetRotationActive(true);
        node->SetLclRotation(KVizVec4(5, 15, 25));
        // Uneven on purpose: with equal factors, an edit that only turns the axes before or after
        // scaling could go unnoticed.
        node->SetLclScaling(KVizVec4(1, 2, 3));
        node->SetPreRotation(0, KVizVec4(30, 0, 0));
        node->SetTransformationInheritType(1);
    };
    // Each edit gets nodes of its own, so edits do not add up and a failure belongs to the one
    // edit named in the message.
    for (const auto& [name, edit] : edits) {
        KVizNode* parent = Node("parent");
        KVizNode* child = Node("child");
        ASSERT_TRUE(parent->AddChild(child));
        prepare(parent);
        prepare(child);
        child->SetLclTranslation(KVizVec4(0, 1, 0));
        // These calls fill the caches of both nodes for the default take and of the child for one
        // second. They must come before the edit, because stale cached results are what the test
        // looks for.
        parent->EvaluateGlobalTransform();
        child->EvaluateGlobalTransform();
        child->EvaluateGlobalTransformAtTime(Seconds(1.0));
        // Only the parent is edited. The child has to learn of it through the hierarchy, with no
        // take selected again in between.
        edit(parent);

        // This second pair gets the same preparation and the same edit but is not evaluated until
        // afterwards, so it has no earlier result that could be stale.
        KVizNode* freshParent = Node("freshParent");
        KVizNode* freshChild = Node("freshChild");
        ASSERT_TRUE(freshParent->AddChild(freshChild));
        prepare(freshParent);
        prepare(freshChild);
        freshChild->SetLclTranslation(KVizVec4(0, 1, 0));
        edit(freshParent);
        // Copied by value, as is the next one, so that later evaluations cannot change what the
        // loop compares with.
        const KVizAffineMatrix expected = freshChild->EvaluateGlobalTransform();
        const KVizAffineMatrix atTime = freshChild->EvaluateGlobalTransformAtTime(Seconds(1.0));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The child alone is compared, since its global matrix contains the parent's.
                EXPECT_NEAR(child->EvaluateGlobalTransform()[r][c], expected[r][c], 1e-9) << name;
                EXPECT_NEAR(child->EvaluateGlobalTransformAtTime(Seconds(1.0))[r][c],
                            atTime[r][c], 1e-9)
                    << name;
            }
        }
    }
}

TEST_F(KVizNodeEvaluation, ReparentingShowsInTheNextEvaluation) {
    KVizNode* first = Node("first");
    KVizNode* second = Node("second");
    KVizNode* child = Node("child");
    first->SetLclTranslation(KVizVec4(1, 0, 0));
    second->SetLclTranslation(KVizVec4(0, 7, 0));
    ASSERT_TRUE(first->AddChild(child));
    EXPECT_NEAR(child->EvaluateGlobalTransform()[3][0], 1.0, 1e-12);
    // The child moves straight from one parent to the other. X falling back to 0 shows that the
    // first parent no longer contributes, and Y = 7 that the second one does.
    ASSERT_TRUE(second->AddChild(child));
    EXPECT_NEAR(child->EvaluateGlobalTransform()[3][0], 0.0, 1e-12);
    EXPECT_NEAR(child->EvaluateGlobalTransform()[3][1], 7.0, 1e-12);
}

TEST_F(KVizNodeEvaluation, ZeroParentScaleWithInheritType2StaysFinite) {
    // A parent collapsed on one axis (exactly and nearly) must not spread inf or NaN below it.
    for (const double collapsed : {0.0, 1e-300, -1e-320}) {
        // The three values fail in different ways if divided by. 0 has no reciprocal; 1e-300 has
        // the finite reciprocal 1e300, whose square overflows; -1e-320 is a denormal whose
        // reciprocal already exceeds the largest double.
        KVizNode* root = Node("root");
        KVizNode* middle = Node("middle");
        KVizNode* leaf = Node("leaf");
        ASSERT_TRUE(root->AddChild(middle));
        ASSERT_TRUE(middle->AddChild(leaf));
        middle->SetLclScaling(KVizVec4(collapsed, 2, 1));
        middle->SetLclRotation(KVizVec4(0, 0, 30));
        middle->SetTransformationInheritType(2);
        // The leaf is where the parent scaling is divided out, since its parent is the collapsed
        // node. The middle node has the same type but inherits from an unscaled root.
        leaf->SetTransformationInheritType(2);
        leaf->SetLclTranslation(KVizVec4(1, 1, 1));
        leaf->SetLclRotation(KVizVec4(10, 20, 30));
        for (const KVizAffineMatrix* m :
             {&leaf->EvaluateGlobalTransform(), &leaf->EvaluateGlobalTransformAtTime(KTime(0))}) {
            for (int i = 0; i < 4; ++i) {
                // Only finiteness is asked for. No particular matrix is fixed for a parent that
                // has lost an axis.
                for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite((*m)[i][j])) << collapsed;
            }
        }
        root->Destroy(true);
    }
}

TEST_F(KVizNodeEvaluation, PivotSetOneEvaluatesTheSecondDescriptionAndReloadsTheFirst) {
    KVizNode* node = Node("node");
    node->SetLclRotation(KVizVec4(0, 0, 90));
    // Only set 1 gets the pivot. Evaluated with set 0, the same node turns about its own origin
    // and stays at (0, 0, 0).
    node->SetRotationPivot(1, KVizVec4(1, 0, 0));
    // Taken by value, because the node is evaluated again further down.
    const KVizAffineMatrix withSet1 = node->EvaluateGlobalTransform(1);
    EXPECT_NEAR(withSet1[3][0], 1.0, 1e-12);
    EXPECT_NEAR(withSet1[3][1], -1.0, 1e-12);
    // Set 0 (no pivot) is back in the evaluation copy.
    EXPECT_EQ(node->GetTransformData().mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    // Empties the caches first, so the following evaluation has to compute set 0 and cannot be
    // answered by the result of set 1.
    node->SetCurrentTakeNode(0);
    EXPECT_NEAR(node->EvaluateGlobalTransform(0)[3][0], 0.0, 1e-12);
}

TEST_F(KVizNodeEvaluation, RotationLimitsClampTheAngles) {
    KVizNode* node = Node("node");
    node->SetLclRotation(KVizVec4(100, -80, 10));
    KVizLimits& limits = node->GetLimits().GetRotationLimits();
    // The flags choose which components clamp: the maximum applies to X only and the minimum to Y
    // only. The zeros in the limit vectors below have no effect on the unflagged components, which
    // is why Z keeps its 10.
    limits.SetLimitMaxActive(true, false, false);
    limits.SetLimitMinActive(false, true, false);
    limits.SetLimitMax(KVizVec4(45, 0, 0));
    limits.SetLimitMin(KVizVec4(0, -30, 0));
    // Passing true asks for the limits: 100 is cut to 45 and -80 is raised to -30. The result is
    // kept, and the next call with false still answers 45.
    const KVizVec4 r = *node->GetDefaultR(true);
    EXPECT_NEAR(r[0], 45, 1e-12);
    EXPECT_NEAR(r[1], -30, 1e-12);
    EXPECT_NEAR(r[2], 10, 1e-12);
    // A value already cached keeps the treatment of the call that computed it.
    EXPECT_NEAR(node->GetDefaultR(false)->Get(0), 45, 1e-12);
    // With the cache emptied, the call with false computes the value anew and answers the
    // unclamped 100.
    node->SetCurrentTakeNode(0);
    EXPECT_NEAR(node->GetDefaultR(false)->Get(0), 100, 1e-12);
}

TEST_F(KVizNodeEvaluation, ConnectionLoopMadeOutsideAddChildStillEnds) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(KVizConnectMirrors(b, a));  // a's parent is now b: a loop upwards
    a->SetLclTranslation(KVizVec4(1, 0, 0));
    b->SetLclTranslation(KVizVec4(0, 1, 0));
    // The main point is that this call returns at all: following parents upwards without an end
    // would go round between the two nodes. The values in a loop are not fixed, only that they are
    // finite.
    const KVizAffineMatrix& m = b->EvaluateGlobalTransformAtTime(KTime(5));
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(m[3][j]));
}

TEST_F(KVizNodeEvaluation, SetLocalMatrixAnswersTheAxisLengths) {
    KVizNode* node = Node("node");
    KVizAffineMatrix m;
    m.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(2, 3, 4));
    // The returned matrix holds the lengths of the three axes on its diagonal and zeros elsewhere.
    // The split into parts is read from the node afterwards.
    const KVizAffineMatrix& scaling = node->SetLocalMatrix(m);
    EXPECT_NEAR(scaling[0][0], 2, 1e-12);
    EXPECT_NEAR(scaling[1][1], 3, 1e-12);
    EXPECT_NEAR(scaling[2][2], 4, 1e-12);
    EXPECT_EQ(scaling[0][1], 0.0);
    const KVizNodeLocalMatrix& local = node->GetLocalMatrix();
    EXPECT_EQ(local.mState, -1);
    EXPECT_NEAR(local.mTranslation[2], 3, 1e-12);
    // The kept rotation has the scaling divided out: the first row of m has length 2, so the unit
    // row times 2 gives m's entry again.
    EXPECT_NEAR(local.mRotation[0][0] * 2, m[0][0], 1e-12);
}

// ---- what an evaluation keeps between times --------------------------------------------------

class KVizNodeKeptReadings : public KVizNodeEvaluation {
protected:
    // Looks in the current take, so after a change of take the same call reaches the new take's
    // channel.
    static KFCurveNode* Channel(KVizNode* node, const char* name) {
        return node->GetCurrentTakeNode()->GetKFCurveNode()->Find(name);
    }
    // The channel and its component are used without a check, so both must exist in the current
    // take.
    static KFCurve* Curve(KVizNode* node, const char* channel, int component) {
        return Channel(node, channel)->Get(component)->GetCurve();
    }
    // Twelve keys a quarter of a second apart, from 0 to 2.75 s. The values run 0, 2, 4, 1, 3 and
    // repeat, so neighbouring keys differ and a wrong key or a stale segment shows. The scale
    // keeps the channels of one node apart.
    static void CubicKeys(KFCurve* curve, float scale) {
        curve->KeyModifyBegin();
        for (int k = 0; k < 12; ++k) {
            curve->KeySet(k, Seconds(k * 0.25), scale * static_cast<float>((k * 7) % 5));
        }
        curve->KeyModifyEnd();
    }
    // T, R and S at the time, as the node reads them, equal (exactly) to what the current take's
    // channel nodes evaluate to; a channel writing fewer than three values leaves the rest at the
    // default.
    static void ExpectTreeValues(KVizNode* node, KTime time, const std::string& note) {
        // The node is read before the channels are evaluated directly, so its answer cannot come
        // from anything the direct evaluation leaves behind.
        const KVizVec4 read[3] = {*node->GetTAtTime(time, false), *node->GetRAtTime(time, false),
                                  *node->GetSAtTime(time, false)};
        const char* const names[3] = {"T", "R", "S"};
        for (int c = 0; c < 3; ++c) {
            KFCurveNode* channel = Channel(node, names[c]);
            ASSERT_NE(channel, nullptr) << note;
            // Three more places than the channel says it may need, so components 0 to 2 can be
            // read even if it writes nothing. The fill matches the defaults: 1 for scaling, 0 for
            // the others.
            std::vector<double> out(static_cast<std::size_t>(channel->GetValueCountBound()) + 3,
                                    c == 2 ? 1.0 : 0.0);
            // Evaluate returns the position after the last value it wrote, so the difference is
            // the number of values. A T channel with one component removed writes fewer than
            // three.
            const long count = channel->Evaluate(out.data(), time) - out.data();
            for (int i = 0; i < 3; ++i) {
                const double expected =
                    i < count ? out[static_cast<std::size_t>(i)] : (c == 2 ? 1.0 : 0.0);
                // Exact equality is intended: what the node keeps may save work but must not
                // change a single bit of the result.
                EXPECT_EQ(read[c][i], expected)
                    << note << ": " << names[c] << " " << i << " at " << time.GetSeconds();
            }
        }
    }
};

// The node keeps where its channels' values come from between evaluations; whatever changes in
// the channel trees, their curves or the takes, the next time reads what the tree gives.
TEST_F(KVizNodeKeptReadings, ChannelValuesFollowEveryChangeOfTheirTree) {
    // Each change runs on a fresh node that already has keys on T X, R Y and S Z and has been
    // evaluated at three times. That is why the entries speak of curves that had none.
    struct Change {
        const char* what;
        std::function<void(KVizNode*)> apply;
    };
    const Change changes[] = {
        {"nothing", [](KVizNode*) {}},
        {"a key's value", [](KVizNode* n) { Curve(n, "T", 0)->KeySetValue(3, 7.5f); }},
        {"keys on a curve that had none", [](KVizNode* n) { CubicKeys(Curve(n, "R", 2), 3.0f); }},
        {"the default value of a curve without keys",
         [](KVizNode* n) { Curve(n, "S", 1)->SetDefaultValue(2.5f); }},
        {"one key on a curve that had none",
         [](KVizNode* n) { Key(Curve(n, "T", 2), 0, 0.3, 4.0f); }},
        {"a curve replaced",
         [](KVizNode* n) {
             KFCurve* curve = KFCurve::Create();
             CubicKeys(curve, -2.0f);
             Channel(n, "T")->Get(1)->SetCurve(curve);
         }},
        {"a layer",
         [](KVizNode* n) {
             KFCurveNode* t = Channel(n, "T");
             t->AddLayer(1);
             // The layer holds a constant 100, far from any value of the curve beneath, so a node
             // that goes on reading the first layer alone is easy to spot.
             t->GetNextLayer()->Get(0)->GetCurve()->SetDefaultValue(100.0f);
         }},
        {"a time warp",
         [](KVizNode* n) {
             KFCurveNode* warp = KFCurveNode::Create("Warp", nullptr);
             KFCurve* curve = KFCurve::Create();
             curve->SetDefaultValue(0.6f);
             warp->SetCurve(curve);
             // An ASSERT inside a lambda leaves only that lambda. After a failure here the loop
             // still goes on to compare the values.
             ASSERT_TRUE(Channel(n, "T")->SetTimeWarp(warp));
         }},
        {"quaternion interpolation",
         [](KVizNode* n) {
             // Keys on X join those already on Y, so more than one angle changes between keys and
             // the interpolation has something to blend.
             CubicKeys(Curve(n, "R", 0), 20.0f);
             Channel(n, "R")->SetQuaternionInterpolation(true);
         }},
        {"a component removed", [](KVizNode* n) { Channel(n, "T")->Delete(0); }},
        {"a value set in a curve's cache",
         [](KVizNode* n) { Curve(n, "S", 2)->SetCache(Seconds(1.3), 42.0f); }},
        {"another take current",
         [](KVizNode* n) {
             ASSERT_NE(n->CreateTakeNode("second"), nullptr);
             ASSERT_TRUE(n->SetCurrentTakeNode("second"));
             // Curve now finds the second take's channel. Its keys have the opposite sign to those
             // of the first take, so reading the wrong take gives clearly different values.
             CubicKeys(Curve(n, "T", 0), -5.0f);
         }},
        {"back to the first take",
         [](KVizNode* n) {
             ASSERT_NE(n->CreateTakeNode("second"), nullptr);
             ASSERT_TRUE(n->SetCurrentTakeNode("second"));
             CubicKeys(Curve(n, "T", 0), -5.0f);
             // Evaluating in the second take makes the node keep what it needs from there. Going
             // back must drop that again, not only the cached values.
             n->EvaluateGlobalTransformAtTime(Seconds(0.8));
             ASSERT_TRUE(n->SetCurrentTakeNode(0));
         }},
        {"the current take removed",
         [](KVizNode* n) {
             ASSERT_NE(n->CreateTakeNode("second"), nullptr);
             ASSERT_TRUE(n->SetCurrentTakeNode("second"));
             CubicKeys(Curve(n, "T", 0), -5.0f);
             n->EvaluateGlobalTransformAtTime(Seconds(0.8));
             // Index 1 is the second take, created after the default one at index 0. It is the
             // current take and was just evaluated, so the node must stop using channels that go
             // away with it.
             ASSERT_TRUE(n->RemoveTakeNode(1));
         }},
    };
    for (const Change& change : changes) {
        KVizNode* node = Node(change.what);
        CubicKeys(Curve(node, "T", 0), 1.0f);
        CubicKeys(Curve(node, "R", 1), 10.0f);
        CubicKeys(Curve(node, "S", 2), 0.5f);
        // Several evaluations beforehand make sure that whatever the node keeps is in place before
        // the change. Without them, each entry would test a first evaluation.
        for (double seconds : {0.1, 0.7, 1.0})
            node->EvaluateGlobalTransformAtTime(Seconds(seconds));
        change.apply(node);
        // Times not evaluated before, so that no cached value answers: inside the keys, on a key,
        // before the first and after the last.
        for (double seconds : {1.3, 1.5, 2.2, -1.0, 4.0}) {
            // One of these times, 1.3 s, is also where one change puts 42 into a curve's cache;
            // the node has to answer that value as the channel does.
            ExpectTreeValues(node, Seconds(seconds), change.what);
        }
    }
}

// The parent is kept between evaluations; moving the node, connecting it outside AddChild or
// destroying its parent shows at the next time.
TEST_F(KVizNodeKeptReadings, ParentFollowsEveryChangeOfTheHierarchy) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    KVizNode* child = Node("child");
    a->SetLclTranslation(KVizVec4(1, 0, 0));
    b->SetLclTranslation(KVizVec4(0, 2, 0));
    child->SetLclTranslation(KVizVec4(0, 0, 3));
    // Each call below uses a time not asked for before, so no cached matrix can answer. The result
    // is a copy and stays valid through the next evaluation.
    auto translationAt = [&](double seconds) {
        const KVizAffineMatrix& m = child->EvaluateGlobalTransformAtTime(Seconds(seconds));
        return V3(m[3][0], m[3][1], m[3][2]);
    };
    ASSERT_TRUE(a->AddChild(child));
    // Each node moves along an axis of its own, so the sum names the parent in use: X = 1 means a,
    // Y = 2 means b, and neither means a root. Sums of small whole numbers are exact, so plain
    // equality is right.
    EXPECT_EQ(translationAt(1), V3(1, 0, 3));
    ASSERT_TRUE(b->AddChild(child));
    EXPECT_EQ(translationAt(2), V3(0, 2, 3));
    // After removal the child is a root and keeps its own translation only.
    ASSERT_EQ(b->RemoveChild(child), child);
    EXPECT_EQ(translationAt(3), V3(0, 0, 3));
    ASSERT_TRUE(a->ConnectSrcObject(child));
    EXPECT_EQ(translationAt(4), V3(1, 0, 3));
    // The parent is destroyed without its child, which is evaluated right afterwards and has to
    // stand as a root again.
    a->Destroy();
    EXPECT_EQ(translationAt(5), V3(0, 0, 3));
}

// ---- pivot sets ---------------------------------------------------------------------------------

using KVizNodePivotSets = KVizSceneTest;

TEST_F(KVizNodePivotSets, SetterOfSetZeroKeepsTheEvaluationCopy) {
    KVizNode* node = Node("node");
    // Held by reference, so the checks below see what each setter writes without fetching it
    // again.
    const KVizTransformData& data = node->GetTransformData();
    // Set 1 is stored, but the evaluation copy describes set 0, so the flag there must stay clear.
    node->SetRotationPivot(1, KVizVec4(1, 2, 3));
    EXPECT_EQ(data.mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    EXPECT_EQ(node->GetRotationPivot(1)[1], 2.0);
    node->SetRotationPivot(0, KVizVec4(0, 0, 4));
    EXPECT_NE(data.mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    EXPECT_EQ(data.mRotationPivot[2], 4.0);
    // Setting a pivot back to zero clears its flag again; the flag follows the value and not the
    // fact that a setter was called.
    node->SetRotationPivot(0, KVizVec4(0, 0, 0));
    EXPECT_EQ(data.mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    node->SetScalingOffset(0, KVizVec4(std::nan(""), 0, 0));  // NaN counts as non-zero
    EXPECT_NE(data.mFlags & KVizTransformData::eSCALING_OFFSET, 0);

    node->SetPreRotation(0, KVizVec4(90, 0, 0));
    const KVizRotationSpace& space = data.mRotationSpace;
    EXPECT_NE(space.mFlags & KVizRotationSpace::ePRE_ROTATION, 0);
    const M4 expected = Rot(0, 90);
    ExpectNear(expected, space.mPreRotation, "pre-rotation matrix");
    node->SetPreRotation(0, KVizVec4(0, 0, 0));
    EXPECT_EQ(space.mFlags & KVizRotationSpace::ePRE_ROTATION, 0);

    // The stored code is twice the order: 5 becomes 10 here, and 4 becomes 8 in the test of the
    // property sync.
    node->SetRotationOrder(0, 5);
    EXPECT_EQ(space.mRotationOrder, 10);
    // Doubling 1 << 30 would give 2 to the power of 31, one more than a 32-bit int can hold. Such
    // an order has to be turned into -1 before any arithmetic.
    node->SetRotationOrder(0, 1 << 30);  // from a file: no code, no overflow
    EXPECT_EQ(space.mRotationOrder, -1);
    node->SetUseRotationSpaceForLimitOnly(0, true);
    EXPECT_TRUE(data.mLimitOnly);
    // An index other than 0 or 1 stores nothing and reads zero.
    node->SetRotationOffset(2, KVizVec4(1, 1, 1));
    EXPECT_EQ(node->GetRotationOffset(2)[0], 0.0);
    EXPECT_EQ(node->GetRotationOffset(-1)[0], 0.0);
}

TEST_F(KVizNodePivotSets, ResetCoversTheSubtreeAndKeepsStates) {
    KVizNode* parent = Node("parent");
    KVizNode* child = Node("child");
    ASSERT_TRUE(parent->AddChild(child));
    for (KVizNode* node : {parent, child}) {
        node->SetPivotState(0, KVizNodePivotSet::ePivotActive);
        node->SetRotationPivot(0, KVizVec4(1, 1, 1));
        node->SetGeometricScaling(0, KVizVec4(2, 2, 2));
        node->SetQuaternionInterpolate(0, true);
        node->SetRotationOrder(0, 3);
    }
    // Set 1 of the child must survive, since the reset below names set 0 only.
    child->SetRotationPivot(1, KVizVec4(5, 5, 5));
    // Called on the parent alone; the child's values checked below show that it reaches the whole
    // subtree.
    parent->ResetPivotSet(0);
    for (KVizNode* node : {parent, child}) {
        EXPECT_EQ(node->GetRotationPivot(0)[0], 0.0);
        // The neutral value for scaling is 1, unlike the zeros of the pivots and offsets.
        EXPECT_EQ(node->GetGeometricScaling(0)[1], 1.0);
        EXPECT_FALSE(node->GetQuaternionInterpolate(0));
        // Starts at a value that is not expected, so a getter that writes nothing fails the check.
        int order = -1;
        node->GetRotationOrder(0, order);
        EXPECT_EQ(order, 0);
        EXPECT_EQ(node->GetPivotState(0), KVizNodePivotSet::ePivotActive);
        EXPECT_EQ(node->GetTransformData().mFlags, 0);
    }
    EXPECT_EQ(child->GetRotationPivot(1)[0], 5.0);
}

TEST_F(KVizNodePivotSets, SyncFromPropertiesOnlyWithPivotData) {
    KVizNode* plain = Node("plain");
    KVizNode_internal* holder = plain->GetPropertyHolder();
    holder->SetRotationSpaceForLimitOnly(true);  // alone it is no pivot data
    plain->SyncPivotSetFromProperties();
    // The state stays at reference and the flag is not taken over: without pivot data the sync
    // leaves the set as it was.
    EXPECT_EQ(plain->GetPivotState(0), KVizNodePivotSet::ePivotReference);
    EXPECT_FALSE(plain->GetUseRotationSpaceForLimitOnly(0));

    KVizNode* node = Node("node");
    KVizNode_internal* h = node->GetPropertyHolder();
    KgeTVector pivot;
    pivot[0] = 0.5;
    // A non-zero pivot makes this holder different from the one above, so here the sync has to
    // copy everything, limits included.
    h->SetRotationPivot(pivot);
    h->SetRotationOrder(4);
    h->SetTranslationActive(true);
    h->SetTranslationMaxY(true);
    KgeTVector maximum;
    maximum[1] = 7;
    h->SetTranslationMax(maximum);
    // Set 1 starts active so that its fall back to reference can be seen. After the sync, set 0 is
    // the active one.
    node->SetPivotState(1, KVizNodePivotSet::ePivotActive);
    node->SyncPivotSetFromProperties();
    EXPECT_EQ(node->GetPivotState(0), KVizNodePivotSet::ePivotActive);
    EXPECT_EQ(node->GetPivotState(1), KVizNodePivotSet::ePivotReference);
    EXPECT_EQ(node->GetRotationPivot(0)[0], 0.5);
    EXPECT_NE(node->GetTransformData().mFlags & KVizTransformData::eROTATION_PIVOT, 0);
    EXPECT_EQ(node->GetTransformData().mRotationSpace.mRotationOrder, 8);
    KVizNodeLimitSet& limits = node->GetLimits();
    EXPECT_TRUE(limits.GetTranslationLimitActive());
    // Each starts as the opposite of what is expected, so the checks fail unless the getter writes
    // all three.
    bool x = true, y = false, z = true;
    limits.GetTranslationLimits().GetLimitMaxActive(x, y, z);
    EXPECT_FALSE(x);
    EXPECT_TRUE(y);
    EXPECT_FALSE(z);
    EXPECT_EQ(limits.GetTranslationLimits().GetLimitMax()[1], 7.0);
}

TEST_F(KVizNodePivotSets, PropertiesRoundTripThroughTheSet) {
    KVizNode* source = Node("source");
    // The values are uneven and differ between properties, so a value written to the wrong
    // property or component does not come back as expected.
    source->SetRotationOffset(0, KVizVec4(1, 2, 3));
    source->SetScalingPivot(0, KVizVec4(-1, 0, 2));
    source->SetPreRotation(0, KVizVec4(0, 45, 0));
    source->SetGeometricScaling(0, KVizVec4(2, 2, 2));
    source->SetRotationOrder(0, 2);
    source->SetQuaternionInterpolate(0, true);
    KVizNodeLimitSet& limits = source->GetLimits();
    limits.SetScalingLimitActive(true);
    limits.GetScalingLimits().SetLimitMinActive(true, true, false);
    limits.GetScalingLimits().SetLimitMin(KVizVec4(0.5, 0.25, 0));
    source->SyncPropertiesFromPivotSet();

    // As a reader finds them: the properties alone, set 0 and the limits cleared.
    KVizNode* target = source;
    target->ResetPivotSet(0);
    // The state needs a call of its own because ResetPivotSet leaves it alone. Otherwise the later
    // check for active would pass without the sync.
    target->SetPivotState(0, KVizNodePivotSet::ePivotReference);
    limits.SetScalingLimitActive(false);
    limits.GetScalingLimits().SetLimitMinActive(false, false, false);
    limits.GetScalingLimits().SetLimitMin(KVizVec4(1, 1, 1));
    // Confirms that the set really is empty before the sync. If it still held 3, the checks
    // afterwards would prove nothing about the properties.
    ASSERT_EQ(target->GetRotationOffset(0)[2], 0.0);
    target->SyncPivotSetFromProperties();
    EXPECT_EQ(target->GetRotationOffset(0)[2], 3.0);
    EXPECT_EQ(target->GetScalingPivot(0)[0], -1.0);
    EXPECT_EQ(target->GetPreRotation(0)[1], 45.0);
    EXPECT_EQ(target->GetGeometricScaling(0)[0], 2.0);
    int order = 0;
    target->GetRotationOrder(0, order);
    EXPECT_EQ(order, 2);
    EXPECT_TRUE(target->GetQuaternionInterpolate(0));
    EXPECT_EQ(target->GetPivotState(0), KVizNodePivotSet::ePivotActive);
    EXPECT_TRUE(target->GetLimits().GetScalingLimitActive());
    EXPECT_EQ(target->GetLimits().GetScalingLimits().GetLimitMin()[1], 0.25);
    // The quaternion flag reaches the rotation channel of every take.
    KFCurveNode* rotation = target->GetDefaultTakeNode()->GetKFCurveNode()->Find("R");
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(rotation->GetQuaternionInterpolation());
}

TEST_F(KVizNodePivotSets, ConvertingARotationOffsetShiftsTranslationKeysOnly) {
    KVizNode* node = Node("node");
    node->SetPivotState(0, KVizNodePivotSet::ePivotActive);
    node->SetPivotState(1, KVizNodePivotSet::ePivotActive);
    // An offset is the only difference between the sets, and an offset does not depend on the
    // rotation. The motion can therefore be kept by adding it to the translation, without
    // sampling.
    node->SetRotationOffset(0, KVizVec4(1, 2, 3));
    node->SetLclTranslation(KVizVec4(10, 20, 30));
    KVizTakeNode* take = node->GetDefaultTakeNode();
    // Only Y gets keys; X and Z stay without. The test can so follow the shift both in keys and in
    // plain values.
    KFCurve* y = take->GetTranslationYCurve();
    KTime second;
    second.SetSeconds(1.0);
    y->KeyModifyBegin();
    y->KeySet(0, KTime(0), 5.0f, KFCURVE_INTERPOLATION_LINEAR);
    y->KeySet(1, second, 6.0f, KFCURVE_INTERPOLATION_LINEAR);
    y->KeyModifyEnd();
    // Copied, because the conversion and the later evaluation would otherwise change what it is
    // compared with.
    const KVizAffineMatrix before = node->EvaluateGlobalTransformAtTime(second);

    node->ConvertPivotSet(1, 30.0, false);
    // Still two keys, so the curve was shifted and not sampled: the offset's Y of 2 turns 5 into 7
    // and 6 into 8.
    EXPECT_EQ(y->GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(y->GetKeyValue(0), 7.0f);
    EXPECT_FLOAT_EQ(y->GetKeyValue(1), 8.0f);
    KVizVec4 translation;
    node->GetLclTranslation(translation);
    // Shifted once, with the curves.
    EXPECT_NEAR(translation[0], 11.0, 1e-5);
    // 30 + 3 = 33, and X above is 10 + 1 = 11. A second shift, once through the curve and once
    // through the property, would give 36 and 12.
    EXPECT_NEAR(translation[2], 33.0, 1e-5);
    // Set 1 (no offset) now gives the motion set 0 gave.
    node->SetCurrentTakeNode(0);
    const KVizAffineMatrix after = node->EvaluateGlobalTransformAtTime(second, 1);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(after[3][j], before[3][j], 1e-5) << j;
}

// Sets that differ in nothing: the node, and its default take when next reached, hold the values
// they held, without keys.
TEST_F(KVizNodePivotSets, ConvertingWithNothingToMoveKeepsTheNodeAndItsTake) {
    KVizNode* node = Node("node");
    node->SetLclTranslation(KVizVec4(10, 20, 30));
    // Converted before the test asks for the take's curves, so the take has to pick up the node's
    // values afterwards. Neither set was given any values, so there is nothing to move.
    node->ConvertPivotSet(1, 30.0, false);
    KVizVec4 translation;
    node->GetLclTranslation(translation);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(translation[j], 10.0 * (j + 1)) << j;
    ASSERT_EQ(node->GetTakeNodeCount(), 1);
    KVizTakeNode* take = node->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    KFCurve* curves[3] = {take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()};
    for (int j = 0; j < 3; ++j) {
        ASSERT_NE(curves[j], nullptr) << j;
        EXPECT_EQ(curves[j]->GetKeyCount(), 0) << j;
        EXPECT_DOUBLE_EQ(curves[j]->GetDefaultValue(), 10.0 * (j + 1)) << j;
    }
}

// The geometry keeps its place: its points, seen through the active set's geometric transform,
// stay where they were, and its pivot records the move.
TEST_F(KVizNodePivotSets, ConvertingMovesTheGeometryByTheChangeOfGeometricTransform) {
    KVizNode* node = Node("node");
    KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
    // The mesh being the node's attribute is what counts; the return value alone does not decide.
    ASSERT_TRUE(node->SetNodeAttribute(mesh) != nullptr || node->GetNodeAttribute() == mesh);
    ASSERT_TRUE(mesh->InitControlPoints(2));
    mesh->GetControlPoints()[0] = KVizVec4(1, 0, 0);
    mesh->GetControlPoints()[1] = KVizVec4(0, 2, -1);
    for (int set = 0; set < 2; ++set) node->SetPivotState(set, KVizNodePivotSet::ePivotActive);
    node->SetGeometricTranslation(0, KVizVec4(1, 2, 3));
    node->SetGeometricRotation(0, KVizVec4(0, 0, 90));
    node->SetGeometricScaling(0, KVizVec4(2, 2, 2));
    // The second set has a different transform, so the control points must really change to stay
    // in place. With two equal sets the test would pass without any conversion.
    node->SetGeometricTranslation(1, KVizVec4(0, 0, 1));

    KVizAffineMatrix source, target;
    source.SetTRS(KVizVec4(1, 2, 3), KVizVec4(0, 0, 90), KVizVec4(2, 2, 2));
    target.SetTRS(KVizVec4(0, 0, 1), KVizVec4(0, 0, 0), KVizVec4(1, 1, 1));
    // Worked out before the conversion, which rewrites the control points in the mesh. The point
    // (1, 0, 0) is doubled, turned to (0, 2, 0) and moved to (1, 4, 3).
    const KVizVec4 seen[2] = {source.MultT(mesh->GetControlPoints()[0]),
                              source.MultT(mesh->GetControlPoints()[1])};
    node->ConvertPivotSet(1, 30.0, false);
    for (int i = 0; i < 2; ++i) {
        // Seen through set 1, which only adds 1 in Z, the first point must now be stored as (1, 4,
        // 2) to appear at (1, 4, 3) again.
        const KVizVec4 now = target.MultT(mesh->GetControlPoints()[i]);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(now[j], seen[i][j], 1e-9) << i << " " << j;
    }
    KVizAffineMatrix pivot;
    mesh->GetPivot(pivot);
    const KVizVec4 moved = pivot.MultT(KVizVec4(1, 0, 0));
    // The move is the old geometric transform followed by the inverse of the new one, the same
    // step that is expected of the points: (1, 0, 0) goes to (1, 4, 3) and then to (1, 4, 2).
    const KVizVec4 expected = target.Inverse().MultT(source.MultT(KVizVec4(1, 0, 0)));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(moved[j], expected[j], 1e-9) << j;
}

// One pivot-set description per row, converted to set 1 (neutral) and back. Converting into a
// set that holds a rotation pivot together with a pre- or post-rotation is not exact: the chain
// turns the pivot with the rotation delta, not with the rotation the set evaluates. Those rows
// finish as ResetPivotSetAndConvertAnimation does instead: set 0 reset, the animation alone
// carrying the motion.
struct Conversion {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the two nodes they are given.
    void (*describe)(KVizNode* parent, KVizNode* node);
    bool backIsExact = true;
    // 21 is a curve sampled at frames 0 to 20. Rows with 3 expect the three keys the test sets to
    // be left as they are, without sampling.
    int rotationKeys = 21;  // keys of the node's converted rotation curve
};

// The first rows change one thing each, so a failure points at a single term; the later ones
// combine them. RotationOffset expects 3 keys because an offset can be added to the translation
// and leaves the rotation curve alone.
const Conversion kConversions[] = {
    {"RotationPivot", [](KVizNode*, KVizNode* n) { n->SetRotationPivot(0, KVizVec4(1, 0, 0)); }},
    {"ScalingPivot", [](KVizNode*, KVizNode* n) { n->SetScalingPivot(0, KVizVec4(0, 0.5, 0)); }},
    {"RotationOffset",
     [](KVizNode*, KVizNode* n) { n->SetRotationOffset(0, KVizVec4(0, 0, 0.25)); }, true, 3},
    {"ScalingOffset",
     [](KVizNode*, KVizNode* n) { n->SetScalingOffset(0, KVizVec4(0.125, 0, 0)); }},
    {"PreRotation", [](KVizNode*, KVizNode* n) { n->SetPreRotation(0, KVizVec4(0, 0, 30)); }},
    {"PostRotation", [](KVizNode*, KVizNode* n) { n->SetPostRotation(0, KVizVec4(20, 0, 0)); }},
    {"RotationOrder", [](KVizNode*, KVizNode* n) { n->SetRotationOrder(0, 5); }},
    {"PivotsAndOffsets",
     [](KVizNode*, KVizNode* n) {
         n->SetRotationPivot(0, KVizVec4(1, 0, 0));
         n->SetScalingPivot(0, KVizVec4(0, 0.5, 0));
         n->SetRotationOffset(0, KVizVec4(0, 0, 0.25));
         n->SetScalingOffset(0, KVizVec4(0.125, 0, 0));
     }},
    {"PreRotationWithPivot",
     [](KVizNode*, KVizNode* n) {
         n->SetRotationPivot(0, KVizVec4(1, 0, 0));
         n->SetPreRotation(0, KVizVec4(0, 0, 30));
     },
     false},
    {"ParentPostRotationAndPivot",
     [](KVizNode* p, KVizNode*) {
         // The pivots sit on the parent and the child has none, so the child's rotation curve
         // keeps its 3 keys although the parent is converted.
         p->SetPostRotation(0, KVizVec4(20, 0, 0));
         p->SetRotationPivot(0, KVizVec4(0, 0, 1));
     },
     false, 3},
    {"Everything",
     [](KVizNode* p, KVizNode* n) {
         n->SetRotationPivot(0, KVizVec4(1, 0, 0));
         n->SetScalingPivot(0, KVizVec4(0, 0.5, 0));
         n->SetRotationOffset(0, KVizVec4(0, 0, 0.25));
         n->SetScalingOffset(0, KVizVec4(0.125, 0, 0));
         n->SetPreRotation(0, KVizVec4(0, 0, 30));
         p->SetPostRotation(0, KVizVec4(20, 0, 0));
         p->SetRotationPivot(0, KVizVec4(0, 0, 1));
     },
     false},
};

class KVizNodePivotConversion : public KVizSceneTest,
                                public ::testing::WithParamInterface<Conversion> {};

TEST_P(KVizNodePivotConversion, ToSetOneAndBackKeepsTheGlobalTransforms) {
    KVizNode* parent = Node("parent");
    KVizNode* node = Node("node");
    ASSERT_TRUE(parent->AddChild(node));
    parent->SetLclTranslation(KVizVec4(0, 0.5, 0));
    for (KVizNode* n : {parent, node}) {
        n->SetPivotState(0, KVizNodePivotSet::ePivotActive);
        n->SetPivotState(1, KVizNodePivotSet::ePivotActive);
        // Without active rotation the pre- and post-rotation would not count, and those rows would
        // convert nothing.
        n->SetRotationActive(true);
    }
    // Comes before any curve is keyed or sampled, so the original motion already includes the
    // pivots of the row.
    GetParam().describe(parent, node);
    KVizTakeNode* take = node->GetDefaultTakeNode();
    KFCurve* curves[3] = {take->GetTranslationXCurve(), take->GetRotationZCurve(),
                          take->GetScalingXCurve()};
    // One row per curve: X translation, Z rotation in degrees, X scaling. The three move together,
    // so pivots and offsets have both turning and scaling to act on.
    const float values[3][3] = {{0, 1, -0.5f}, {0, 45, 90}, {1, 1.5f, 0.75f}};
    for (int c = 0; c < 3; ++c) {
        curves[c]->KeyModifyBegin();
        for (int k = 0; k < 3; ++k) {
            KTime time;
            // Keys at frames 0, 10 and 20 of a rate of 30. They fall on sampled frames, so
            // sampling does not cut off the corners of the linear curves.
            time.SetSeconds(k * 10 / 30.0);
            curves[c]->KeySet(k, time, values[c][k], KFCURVE_INTERPOLATION_LINEAR);
        }
        curves[c]->KeyModifyEnd();
    }
    // Frames 0 to 20 reach from the first key to the last.
    constexpr int kFrames = 21;
    auto sample = [&](int pivotSet) {
        std::vector<KVizAffineMatrix> out;
        for (KVizNode* n : {parent, node}) {
            // Both kinds of cache have to go: selecting the take empties the node's, and the next
            // line the channels'. Left in place, they could answer with values from before the
            // conversion.
            n->SetCurrentTakeNode(0);
            n->GetDefaultTakeNode()->GetKFCurveNode()->ClearEvaluationCache();
        }
        for (int f = 0; f < kFrames; ++f) {
            KTime time;
            time.SetSeconds(f / 30.0);
            // Each matrix is copied into the list, since the reference is not kept beyond the next
            // evaluation.
            out.push_back(node->EvaluateGlobalTransformAtTime(time, pivotSet));
        }
        return out;
    };
    auto expectSame = [&](const std::vector<KVizAffineMatrix>& a,
                          const std::vector<KVizAffineMatrix>& b, const char* what) {
        // Takes the largest difference over all frames and entries. The bound of 1e-5 is looser
        // than elsewhere because curve keys hold floats.
        double worst = 0.0;
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 3; ++j) worst = std::max(worst, std::fabs(a[f][i][j] - b[f][i][j]));
            }
        }
        EXPECT_LT(worst, 1e-5) << what;
    };
    // Must be sampled before the conversion, which replaces the curves that produce it.
    const std::vector<KVizAffineMatrix> original = sample(0);
    // Called on the parent only; the conversion covers the child, whose curve is checked below.
    parent->ConvertPivotSet(1, 30.0, false);
    expectSame(original, sample(1), "to set 1");
    // Converted curves are sampled every 1/30 s; an offset alone only shifts the keys, and a
    // node without pivots of its own keeps its curves.
    KFCurve* rotation = take->GetRotationZCurve();
    ASSERT_EQ(rotation->GetKeyCount(), GetParam().rotationKeys);
    if (GetParam().rotationKeys == kFrames) {
        // The sampled keys have to lie exactly on the frames, starting at 0, with none left over
        // from the original three.
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_NEAR(rotation->GetKeyTime(f).GetSeconds(), f / 30.0, 1e-9) << f;
        }
    }
    if (GetParam().backIsExact) {
        // Set 0 still holds its description, so the way back has to take it out of the motion
        // again.
        parent->ConvertPivotSet(0, 30.0, false);
        expectSame(original, sample(0), "back to set 0");
    } else {
        // The converted curves stay as they are. With set 0 neutral like set 1, they alone have to
        // give the original motion.
        parent->ResetPivotSet(0);
        expectSame(original, sample(0), "set 0 reset");
    }
}

INSTANTIATE_TEST_SUITE_P(PivotSets, KVizNodePivotConversion, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                             // Used in the test names, so the same rule holds as for the first
                             // table: unique, and letters, digits and underscores only.
                             return std::string(info.param.name);
                         });

TEST_F(KVizNodePivotSets, ConversionWithoutAUsableFrameRateLeavesTheKeys) {
    // A rate of 0, a negative or a NaN rate gives no period: the converter refuses to sample.
    for (const double rate : {0.0, -30.0, std::nan("")}) {
        KVizNode* node = Node("node");
        node->SetPivotState(0, KVizNodePivotSet::ePivotActive);
        // A rotation pivot cannot be converted by shifting keys, so this conversion would have to
        // sample, and the rate matters.
        node->SetRotationPivot(0, KVizVec4(1, 0, 0));
        KFCurve* rotation = node->GetDefaultTakeNode()->GetRotationZCurve();
        KTime second;
        second.SetSeconds(1.0);
        rotation->KeyModifyBegin();
        rotation->KeySet(0, KTime(0), 0.0f);
        rotation->KeySet(1, second, 90.0f);
        rotation->KeyModifyEnd();
        node->ConvertPivotSet(1, rate, false);
        // Two keys means that no sampling took place. At 30 frames a second, the stretch from 0 to
        // 1 s would have given 31.
        EXPECT_EQ(rotation->GetKeyCount(), 2) << rate;
        node->Destroy();
    }
}

}  // namespace
