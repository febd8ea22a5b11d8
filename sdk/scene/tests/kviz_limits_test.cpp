// Transform limits: the handles on the three blocks, the node's set, and the older file form's
// accessor with its kind indexes (range-checked: they come from files).
#include <gtest/gtest.h>

#include "scene/kviz_limits.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizLimitsTest = KVizSceneTest;

// A new node is read through both views, its own limits set and the accessor. The two use opposite
// senses: auto is true exactly where the limit is not active.
TEST_F(KVizLimitsTest, NewNodeHasEveryBlockInactive) {
    KVizNode* node = Node("n");
    KVizNodeLimits& limits = node->GetLimits();
    EXPECT_EQ(limits.GetNode(), node);
    EXPECT_FALSE(limits.GetTranslationLimitActive());
    EXPECT_FALSE(limits.GetRotationLimitActive());
    EXPECT_FALSE(limits.GetScalingLimitActive());
    KVizNodeLimitsAccessor accessor(&limits);
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_TRUE(accessor.GetAuto(kind)) << kind;
        EXPECT_FALSE(accessor.GetEnable(kind)) << kind;
    }
    EXPECT_EQ(accessor.GetAxisLength(), 1.0);
    // The neutral value for scaling is one, not zero.
    EXPECT_EQ(limits.GetScalingLimits().GetLimitMin()[0], 1.0);
}

TEST_F(KVizLimitsTest, HandlesAddressTheirOwnBlock) {
    KVizNode* node = Node("n");
    KVizNodeLimits& limits = node->GetLimits();
    limits.GetRotationLimits().SetLimitMaxActive(false, true, false);
    limits.GetRotationLimits().SetLimitMax(KVizVec4(1, 2, 3, 7));
    // Held by reference, so the flag check at the end sees later changes without fetching the data
    // again.
    const KVizTransformData& data = node->GetTransformData();
    EXPECT_EQ(data.mRotationSpace.mRotationLimits.mFlags, KVizLimitBlock::eMAX_Y);
    EXPECT_EQ(data.mRotationSpace.mRotationLimits.mMax[3], 1.0);  // fourth component kept
    EXPECT_EQ(data.mTranslationLimits.mFlags, 0);
    const KVizVec4 max = limits.GetRotationLimits().GetLimitMax();
    EXPECT_EQ(max[1], 2.0);
    // The 7 passed as the fourth component goes nowhere: the block keeps its 1 and the handle
    // answers 0.
    EXPECT_EQ(max[3], 0.0);
    // Each flag starts as the opposite of what is expected, so an output left unwritten fails.
    bool x = true, y = false, z = true;
    limits.GetRotationLimits().GetLimitMaxActive(x, y, z);
    EXPECT_FALSE(x);
    EXPECT_TRUE(y);
    EXPECT_FALSE(z);
    EXPECT_TRUE(limits.GetRotationLimits().GetLimitSomethingActive());
    // The active bit joins the axis bits in the same flag word, so setting it must leave eMAX_Y in
    // place.
    limits.SetRotationLimitActive(true);
    EXPECT_EQ(data.mRotationSpace.mRotationLimits.mFlags,
              KVizLimitBlock::eMAX_Y | KVizLimitBlock::eACTIVE);
}

TEST_F(KVizLimitsTest, UnknownKindsChangeNothingAndAnswerNeutrally) {
    KVizNode* node = Node("n");
    KVizNodeLimitsAccessor accessor(&node->GetLimits());
    // A copy, not a reference; otherwise the comparisons below would compare the record with
    // itself.
    const KVizTransformData before = node->GetTransformData();
    // Three kinds exist, so -1 and 3 lie just outside the range. The last value is the smallest
    // int, written as a subtraction because 2147483648 does not fit an int.
    for (int kind : {-1, 3, 1000000, -2147483647 - 1}) {
        accessor.SetAuto(kind, false);
        accessor.SetEnable(kind, true);
        accessor.SetDefault(kind, KVizVec4(5, 5, 5));
        accessor.SetMax(kind, KVizVec4(5, 5, 5));
        EXPECT_TRUE(accessor.GetAuto(kind));
        EXPECT_FALSE(accessor.GetEnable(kind));
        EXPECT_EQ(accessor.GetMin(kind)[0], 0.0);
        EXPECT_EQ(accessor.GetMax(kind)[0], 0.0);
        EXPECT_EQ(node->GetLimits().GetLimits(kind), nullptr);
    }
    const KVizTransformData& after = node->GetTransformData();
    EXPECT_EQ(after.mTranslationLimits.mFlags, before.mTranslationLimits.mFlags);
    EXPECT_EQ(after.mRotationSpace.mRotationLimits.mFlags,
              before.mRotationSpace.mRotationLimits.mFlags);
    EXPECT_EQ(after.mScalingLimits.mMax[0], before.mScalingLimits.mMax[0]);
    EXPECT_EQ(after.mLimitOnly, before.mLimitOnly);
    // A handle of no kind leaves its outputs alone.
    KVizLimits loose(nullptr);
    bool x = true, y = true, z = true;
    loose.GetLimitMinActive(x, y, z);
    EXPECT_TRUE(x && y && z);
}

TEST_F(KVizLimitsTest, AccessorAutoEnableAndDefault) {
    KVizNode* node = Node("n");
    KVizNodeLimitsAccessor accessor(&node->GetLimits());
    // Turning auto off does three things: it activates the rotation limit, sets mLimitOnly, and
    // makes pivot set 0, but not set 1, use the rotation space for limits only.
    accessor.SetAuto(KVizLimits::eRotation, false);
    EXPECT_TRUE(node->GetLimits().GetRotationLimitActive());
    EXPECT_TRUE(node->GetTransformData().mLimitOnly);
    EXPECT_TRUE(node->GetUseRotationSpaceForLimitOnly(0));
    EXPECT_FALSE(node->GetUseRotationSpaceForLimitOnly(1));
    // Turning auto on again takes back the activation only.
    accessor.SetAuto(KVizLimits::eRotation, true);
    EXPECT_FALSE(node->GetLimits().GetRotationLimitActive());
    EXPECT_TRUE(node->GetTransformData().mLimitOnly);  // left as it was
    EXPECT_TRUE(node->GetUseRotationSpaceForLimitOnly(0));

    accessor.SetEnable(KVizLimits::eScaling, true);
    EXPECT_EQ(node->GetTransformData().mScalingLimits.mFlags, KVizLimitBlock::eAXIS_MASK);
    // A second enable must leave the same bits, so they are set rather than toggled. The active
    // bit is not among them.
    accessor.SetEnable(KVizLimits::eScaling, true);
    EXPECT_EQ(node->GetTransformData().mScalingLimits.mFlags, KVizLimitBlock::eAXIS_MASK);
    // One axis is switched on through the handle first, to show that disabling through the
    // accessor clears bits it did not set itself.
    node->GetLimits().GetTranslationLimits().SetLimitMinActive(true, false, false);
    accessor.SetEnable(KVizLimits::eTranslation, false);
    EXPECT_EQ(node->GetTransformData().mTranslationLimits.mFlags, 0);

    // For translation the default is written to both ends: (1, 2, 3) gives a minimum with z 3 and
    // a maximum with x 1.
    accessor.SetDefault(KVizLimits::eTranslation, KVizVec4(1, 2, 3));
    EXPECT_EQ(accessor.GetMin(KVizLimits::eTranslation)[2], 3.0);
    EXPECT_EQ(accessor.GetMax(KVizLimits::eTranslation)[0], 1.0);
    EXPECT_EQ(accessor.GetDefault(KVizLimits::eTranslation)[1], 2.0);
    // For rotation the default goes to the pre-rotation of pivot set 0 and raises its flag,
    // instead of going to the limits.
    accessor.SetDefault(KVizLimits::eRotation, KVizVec4(4, 4, 4));
    EXPECT_EQ(accessor.GetMax(KVizLimits::eRotation)[0], 0.0);  // the block is untouched
    EXPECT_EQ(node->GetPreRotation(0)[1], 4.0);
    EXPECT_EQ(accessor.GetDefault(KVizLimits::eRotation)[2], 4.0);
    EXPECT_NE(node->GetTransformData().mRotationSpace.mFlags & KVizRotationSpace::ePRE_ROTATION, 0);
}

TEST_F(KVizLimitsTest, AccessorRotationTypeAndAxisLiveOnPivotSetZero) {
    KVizNode* node = Node("n");
    KVizNodeLimitsAccessor accessor(&node->GetLimits());
    EXPECT_EQ(accessor.GetRotationType(), 1);
    EXPECT_EQ(accessor.GetRotationClampType(), 0);
    accessor.SetRotationType(0);
    // Starts at a value no order here has, so a call that leaves it unwritten shows.
    int order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, 6);
    EXPECT_EQ(accessor.GetRotationType(), 0);
    EXPECT_EQ(accessor.GetRotationClampType(), 1);
    // The record keeps the order in another form than GetRotationOrder answers: 12 here against 6
    // there.
    EXPECT_EQ(node->GetTransformData().mRotationSpace.mRotationOrder, 12);
    // A type the accessor does not know gives order 0, which reads back as type 1.
    accessor.SetRotationType(7);
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, 0);
    EXPECT_EQ(accessor.GetRotationType(), 1);

    // The axis is kept as the post-rotation of pivot set 0; set 1 must stay at zero.
    accessor.SetRotationAxis(KVizVec4(0, 0, 30));
    EXPECT_EQ(node->GetPostRotation(0)[2], 30.0);
    EXPECT_EQ(node->GetPostRotation(1)[2], 0.0);
    EXPECT_EQ(accessor.GetRotationAxis()[2], 30.0);
    EXPECT_NE(node->GetTransformData().mRotationSpace.mFlags & KVizRotationSpace::ePOST_ROTATION, 0);
    accessor.SetAxisLength(3.5);
    EXPECT_EQ(accessor.GetAxisLength(), 3.5);
    // The length belongs to the accessor, not the node: a second accessor on the same limits still
    // answers 1.0.
    EXPECT_EQ(KVizNodeLimitsAccessor(&node->GetLimits()).GetAxisLength(), 1.0);
}

TEST_F(KVizLimitsTest, OwnRecordHasDefaultsAndAssignmentCopiesTheWholeRecord) {
    // Built without a node, the handle works on a record of its own, but it needs a kind before
    // its limits can be read.
    KVizLimits own(nullptr);
    own.SetKind(KVizLimits::eScaling);
    EXPECT_EQ(own.GetLimitMin()[0], 1.0);
    EXPECT_EQ(own.GetRecord()->mTranslationLimits.mMax[3], 1.0);
    KVizNode* node = Node("n");
    // A field that has nothing to do with limits, set so that its arrival shows the whole record
    // was copied.
    node->GetTransformData().mInheritType = 1;
    node->GetLimits().GetTranslationLimits().SetLimitMin(KVizVec4(6, 6, 6));
    own = node->GetLimits().GetRotationLimits();  // kinds differ: the whole record comes
    EXPECT_EQ(own.GetRecord()->mInheritType, 1);
    EXPECT_EQ(own.GetRecord()->mTranslationLimits.mMin[0], 6.0);
    // The kind is not part of what assignment copies; the target stays on scaling.
    EXPECT_EQ(own.GetKind(), KVizLimits::eScaling);
}

}  // namespace
