// What a node says of a built-in property it has not made yet (its value type and value, for a
// reader that would set it) is what the property says once made, before and after the node's own
// setters change it; a made property is no longer answered for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/object/kviz_property.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_property_numbers.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_node_unmade_test {

using KVizNodeUnmadeTest = KVizSceneTest;

// Every unmade built-in of the node against its made property; answers how many there were.
int CheckEveryUnmade(KVizNode& node) {
    int checked = 0;
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        double peeked[4] = {};
        const int type = node.PeekUnmadeProperty(i, peeked);
        if (type < 0) continue;
        ++checked;
        KVizProperty property = node.GetProperty(i);
        double made[4] = {};
        EXPECT_EQ(KVizPropertyNumbers(property, made), type) << property.GetName().Buffer();
        const std::size_t count = type == eVizValueDouble3 ? 3 : 1;
        EXPECT_EQ(std::memcmp(made, peeked, count * sizeof(double)), 0) << property.GetName().Buffer();
        EXPECT_EQ(node.PeekUnmadeProperty(i, peeked), -1) << "made now: " << property.GetName().Buffer();
    }
    return checked;
}

TEST_F(KVizNodeUnmadeTest, AnUnmadeBuiltInReadsAsItsMadeProperty) {
    // A new node, then one whose setters changed values the peek must follow.
    KVizNode* fresh = Node("fresh");
    EXPECT_GT(CheckEveryUnmade(*fresh), 50);
    KVizNode* set = Node("set");
    set->SetTransformationInheritType(2);
    set->SetRotationActive(true);
    KVizNode_internal* holder = set->GetPropertyHolder();
    KgeTVector offset;
    offset[0] = 1.0;
    offset[1] = -2.0;
    offset[2] = 3.0;
    holder->SetRotationOffset(offset);
    holder->SetAxisLen(2.5);
    holder->SetRotationOrder(5);
    holder->SetShow(false);
    EXPECT_GT(CheckEveryUnmade(*set), 50);
    // Out of range and the held properties are not answered for.
    double values[4];
    EXPECT_EQ(fresh->PeekUnmadeProperty(-1, values), -1);
    EXPECT_EQ(fresh->PeekUnmadeProperty(fresh->GetPropertyCount(), values), -1);
    EXPECT_EQ(fresh->PeekUnmadeProperty(fresh->FindPropertyIndexFrom("Visibility", 0,
                                                                    fresh->GetPropertyCount()),
                                        values),
              -1);
}

}  // namespace kviz_node_unmade_test
