// Loading the limit properties into a node whose transform data is still to be made holds the
// load back until the data is made: the node then answers what it would have answered had the
// data been made first and loaded at once, also when the properties change in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_node_limit_values.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_node_limits_held_test {

using KVizNodeLimitsHeldTest = KVizSceneTest;

// What may come between the load and the first look at the limits; whether the load stays held
// back through it (a change of what no limit loads from makes no transform data).
struct Between {
    const char* what;
    void (*apply)(KVizNode_internal& holder);
    bool staysHeld;
};
const Between kBetween[] = {
    {"nothing", [](KVizNode_internal&) {}, true},
    {"a limit property changes",
     [](KVizNode_internal& holder) {
         holder.SetScalingMin(KVizTestVector(5.0, 6.0, 7.0));
         holder.SetTranslationActive(false);
     },
     false},
    {"the transform properties are reset", [](KVizNode_internal& h) { h.ResetTransformProperties(); }, false},
    {"properties no limit loads from change",
     [](KVizNode_internal& holder) {
         holder.SetInheritType(2);
         holder.SetDefaultAttributeIndex(0);
         holder.SetAxisLen(4.0);
         holder.SetPreRotation(KVizTestVector(10.0, 0.0, 0.0));
         holder.SetRotationSpaceForLimitOnly(true);
     },
     true},
};

TEST_F(KVizNodeLimitsHeldTest, AHeldBackLoadAnswersAsALoadAtOnce) {
    // The initial properties (their scaling bounds differ from the data's) and changed ones.
    for (bool changed : {false, true}) {
        for (const Between& between : kBetween) {
            SCOPED_TRACE(std::string(between.what) + (changed ? ", changed limits" : ""));
            KVizNode* held = Node("held");
            KVizNode* atOnce = Node("atOnce");
            for (KVizNode* node : {held, atOnce}) {
                KVizNode_internal& holder = *node->GetPropertyHolder();
                if (changed) {
                    holder.SetTranslationActive(true);
                    holder.SetTranslationMin(KVizTestVector(-1.0, -2.0, -3.0));
                    holder.SetRotationMaxY(true);
                    holder.SetScalingMax(KVizTestVector(2.0, 2.0, 2.0));
                }
            }
            atOnce->GetTransformData();
            ASSERT_FALSE(held->GetPropertyHolder()->HasTransformState());
            held->SyncPivotSetFromProperties();
            atOnce->SyncPivotSetFromProperties();
            EXPECT_FALSE(held->GetPropertyHolder()->HasTransformState());
            between.apply(*held->GetPropertyHolder());
            between.apply(*atOnce->GetPropertyHolder());
            if (between.staysHeld) {
                EXPECT_FALSE(held->GetPropertyHolder()->HasTransformState());
            }
            EXPECT_EQ(KVizLimitValues(*held), KVizLimitValues(*atOnce));
            held->Destroy();
            atOnce->Destroy();
        }
    }
}

TEST_F(KVizNodeLimitsHeldTest, RotationActiveSetWhileHeldIsLoadedWithTheOthers) {
    // Held back: the switch joins the held limits, as if set before the load. Loaded already (or
    // never held), it is the property alone, as any store is.
    for (bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "held" : "loaded");
        KVizNode* node = Node("node");
        KVizNode* expected = Node("expected");
        KVizNode_internal& holder = *node->GetPropertyHolder();
        holder.SetTranslationMin(KVizTestVector(-1.0, -2.0, -3.0));
        expected->GetPropertyHolder()->SetTranslationMin(KVizTestVector(-1.0, -2.0, -3.0));
        if (!heldFirst) node->GetTransformData();
        node->SyncPivotSetFromProperties();
        holder.SetRotationActiveKeepingHeldLimits(true);
        EXPECT_EQ(holder.HasTransformState(), !heldFirst);
        EXPECT_TRUE(holder.GetRotationActive());
        EXPECT_EQ(holder.LimitsHeldBack(), heldFirst);
        if (heldFirst) expected->GetPropertyHolder()->SetRotationActive(true);
        expected->SyncPivotSetFromProperties();
        EXPECT_EQ(KVizLimitValues(*node), KVizLimitValues(*expected));
        node->Destroy();
        expected->Destroy();
    }
}

TEST_F(KVizNodeLimitsHeldTest, ReadingThePivotSetsMakesNoTransformState) {
    KVizNode* node = Node("node");
    const KVizNodePivotSet initial;
    int order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, initial.mRotationOrder);
    EXPECT_EQ(node->GetPivotState(1), initial.mPivotState);
    EXPECT_EQ(node->GetGeometricScaling(0)[0], initial.mGeometricScaling[0]);
    EXPECT_EQ(node->GetPostRotation(1)[2], initial.mPostRotation[2]);
    EXPECT_FALSE(node->GetQuaternionInterpolate(0));
    EXPECT_FALSE(node->GetUseRotationSpaceForLimitOnly(0));
    EXPECT_FALSE(node->GetPropertyHolder()->HasTransformState());
    // A set outside 0 and 1 reads as nothing, as before.
    EXPECT_EQ(node->GetPivotState(2), KVizNodePivotSet::ePivotReference);
    node->SetRotationOrder(1, 3);
    node->GetRotationOrder(1, order);
    EXPECT_EQ(order, 3);
    node->Destroy();
}

}  // namespace kviz_node_limits_held_test
