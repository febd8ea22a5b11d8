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

// What may come between the load and the first look at the limits.
struct Between {
    const char* what;
    void (*apply)(KVizNode_internal& holder);
};
const Between kBetween[] = {
    {"nothing", [](KVizNode_internal&) {}},
    {"a limit property changes",
     [](KVizNode_internal& holder) {
         holder.SetScalingMin(KVizTestVector(5.0, 6.0, 7.0));
         holder.SetTranslationActive(false);
     }},
    {"the transform properties are reset", [](KVizNode_internal& h) { h.ResetTransformProperties(); }},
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
            EXPECT_EQ(KVizLimitValues(*held), KVizLimitValues(*atOnce));
            held->Destroy();
            atOnce->Destroy();
        }
    }
}

}  // namespace kviz_node_limits_held_test
