// Copying a node's pivot set 0 and limits into its properties (what a VIZ writer does before it
// writes a node) reads them without making them: afterwards, and after what may follow, the node
// answers what it answers when its pivot sets and transform data were made before the copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_property_numbers.h"
#include "scene/tests/kviz_node_limit_values.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_node_sync_properties_test {

using KVizNodeSyncPropertiesTest = KVizSceneTest;

// Everything the copy touches, as numbers: every property's value, both pivot sets and the three
// limit blocks.
std::vector<double> StateOf(KVizNode& node) {
    // Each property adds four numbers, then each pivot set nine vectors of four and four scalars,
    // then the limits. The order is fixed, so two nodes with the same properties give vectors that
    // can be compared index by index.
    std::vector<double> out;
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        KVizProperty property = node.GetProperty(i);
        // Zeroed anew for each property, so a slot that KVizPropertyNumbers leaves unwritten reads
        // 0 instead of the previous property's number.
        double values[4] = {};
        KVizPropertyNumbers(property, values);
        out.insert(out.end(), values, values + 4);
    }
    for (int set = 0; set < 2; ++set) {
        for (const KVizVec4& v :
             {node.GetRotationOffset(set), node.GetRotationPivot(set), node.GetScalingOffset(set),
              node.GetScalingPivot(set), node.GetPreRotation(set), node.GetPostRotation(set),
              node.GetGeometricTranslation(set), node.GetGeometricRotation(set),
              node.GetGeometricScaling(set)}) {
            out.insert(out.end(), {v[0], v[1], v[2], v[3]});
        }
        int order = 0;
        node.GetRotationOrder(set, order);
        out.insert(out.end(), {static_cast<double>(order),
                               static_cast<double>(node.GetUseRotationSpaceForLimitOnly(set)),
                               static_cast<double>(node.GetQuaternionInterpolate(set)),
                               static_cast<double>(node.GetPivotState(set))});
    }
    const std::vector<double> limits = KVizLimitValues(node);
    out.insert(out.end(), limits.begin(), limits.end());
    return out;
}

// Compares bytes because == would take -0.0 for 0.0 and would call a NaN unequal to itself. The
// sizes are checked first, so memcmp stays inside both vectors.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// What a node holds before the copy; leavesUnmade: the copy needs to make nothing of it.
struct Before {
    const char* what;
    void (*apply)(KVizNode& node);
    // False for the cases that set pivots or limits through the node, where the setup itself may
    // make the state.
    bool leavesUnmade;
};
const Before kBefore[] = {
    {"a new node", [](KVizNode&) {}, true},
    {"pivots set",
     [](KVizNode& node) {
         node.SetRotationPivot(0, KVizVec4(1.0, -2.0, 3.0, 1.0));
         // The -0.0 must come through the copy with its sign; SameBits is what would notice a
         // plain 0.0 in its place.
         node.SetPreRotation(0, KVizVec4(-0.0, 30.0, 0.0, 1.0));
         node.SetRotationOrder(0, 3);
         node.SetGeometricScaling(0, KVizVec4(2.0, 2.0, 2.0, 1.0));
         node.SetQuaternionInterpolate(0, true);
     },
     false},
    {"limits set on the blocks",
     [](KVizNode& node) {
         node.GetLimits().SetTranslationLimitActive(true);
         node.GetLimits().GetScalingLimits().SetLimitMin(KVizVec4(0.5, -0.0, 0.25, 1.0));
         node.GetLimits().GetRotationLimits().SetLimitMaxActive(false, true, false);
     },
     false},
    {"limit properties loaded and held back",
     [](KVizNode& node) {
         // Writes the limit properties on the holder and goes through neither GetLimits nor a
         // pivot setter. The sync below then takes them up, and the later copy is still expected
         // to make nothing.
         KVizNode_internal& holder = *node.GetPropertyHolder();
         holder.SetTranslationActive(true);
         holder.SetTranslationMin(KVizTestVector(-1.0, -2.0, -3.0));
         holder.SetScalingMax(KVizTestVector(2.0, 2.0, 2.0));
         node.SyncPivotSetFromProperties();
     },
     true},
    {"scaling bounds already at the blocks' own",
     [](KVizNode& node) {
         // These are the values the scaling block starts with, so the copy has no difference to
         // bring over, unlike on a new node, whose members start at 0.
         node.GetPropertyHolder()->SetScalingMin(KVizTestVector(1.0, 1.0, 1.0));
         node.GetPropertyHolder()->SetScalingMax(KVizTestVector(1.0, 1.0, 1.0));
     },
     true},
};

// What may follow the copy.
struct After {
    const char* what;
    void (*apply)(KVizNode& node);
};
const After kAfter[] = {
    {"nothing", [](KVizNode&) {}},
    {"a scaling bound and a damping range change",
     [](KVizNode& node) {
         node.GetPropertyHolder()->SetScalingMax(KVizTestVector(3.0, -0.0, 3.0));
         node.GetPropertyHolder()->SetMinDampRangeX(4.0);
     }},
    {"the transform properties are reset",
     [](KVizNode& node) { node.GetPropertyHolder()->ResetTransformProperties(); }},
    {"the properties are copied back", [](KVizNode& node) { node.SyncPivotSetFromProperties(); }},
    {"a second copy", [](KVizNode& node) { node.SyncPropertiesFromPivotSet(); }},
};

// Runs 5 setups against 5 follow-ups, 25 pairs. Both nodes get the same calls except for
// GetTransformData, so a difference in their final state comes from when the state was made.
TEST_F(KVizNodeSyncPropertiesTest, ACopyWithoutMakingAnswersAsACopyOfMadeState) {
    for (const Before& before : kBefore) {
        for (const After& after : kAfter) {
            SCOPED_TRACE(std::string(before.what) + ", then " + after.what);
            KVizNode* lazy = Node("lazy");
            KVizNode* made = Node("made");
            before.apply(*lazy);
            before.apply(*made);
            // Forces the state into being after the setup and before the copy, which makes this
            // node the reference for the other one.
            made->GetTransformData();
            // Read before the copy, since a setup may already have made the state. In that case
            // the check below has nothing to show and is passed over.
            const bool unmade = !lazy->GetPropertyHolder()->HasTransformState();
            lazy->SyncPropertiesFromPivotSet();
            made->SyncPropertiesFromPivotSet();
            if (unmade && before.leavesUnmade) {
                // Checked ahead of the follow-up and of StateOf, whose many reads could otherwise
                // be what made the state.
                EXPECT_FALSE(lazy->GetPropertyHolder()->HasTransformState());
            }
            after.apply(*lazy);
            after.apply(*made);
            EXPECT_TRUE(SameBits(StateOf(*lazy), StateOf(*made)));
            lazy->Destroy();
            made->Destroy();
        }
    }
}

TEST_F(KVizNodeSyncPropertiesTest, ANewNodesScalingBoundsReadAsTheBlocksAfterTheCopy) {
    // The members start at (0, 0, 0); the copy gives them the scaling block's (1, 1, 1).
    KVizNode* node = Node("n");
    KVizNode_internal& holder = *node->GetPropertyHolder();
    // Shows that the member really differs from the block before the copy, so the 1.0 read below
    // must come from the copy.
    EXPECT_EQ(holder.GetScalingMin()[0], 0.0);
    node->SyncPropertiesFromPivotSet();
    for (const KgeTVector& bound : {holder.GetScalingMin(), holder.GetScalingMax()}) {
        EXPECT_EQ(bound[0], 1.0);
        EXPECT_EQ(bound[1], 1.0);
        EXPECT_EQ(bound[2], 1.0);
    }
    // The ones belong to the scaling bounds alone; a translation bound stays at 0 through the same
    // copy.
    EXPECT_EQ(holder.GetTranslationMax()[0], 0.0);
}

}  // namespace kviz_node_sync_properties_test
