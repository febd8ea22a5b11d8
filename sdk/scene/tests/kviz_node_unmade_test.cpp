// What a node says of a built-in property it has not made yet (its value type and value, for a
// reader that would set it) is what the property says once made, before and after the node's own
// setters change it; a made property is no longer answered for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/object/kviz_property.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_property_numbers.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_node_unmade_test {

using KVizNodeUnmadeTest = KVizSceneTest;

// The reader a writer walks an object's properties with answers as the node does, name included,
// whatever the node made before: in the list's order, and then backwards.
void CheckReaderInOrder(KVizNode& node) {
    KVizObject::UnmadeReader reader;
    reader.Reset(node);
    const int count = node.GetPropertyCount();
    for (int step = 0; step < 2 * (count + 2); ++step) {
        const int i = step < count + 2 ? step - 1 : 2 * count + 2 - step;
        double peeked[4] = {};
        double read[4] = {};
        const char* peekedName = nullptr;
        const char* readName = nullptr;
        const int type = node.PeekUnmadeProperty(i, peeked, &peekedName);
        ASSERT_EQ(reader.Peek(i, read, &readName), type) << i;
        if (type < 0) continue;
        EXPECT_EQ(std::memcmp(read, peeked, sizeof peeked), 0) << i;
        EXPECT_EQ(readName, peekedName) << i;
    }
}

// Whether a field without flags, read into the made property, would change it: flags it would
// clear, or a value that is not numbers.
bool FlaglessFieldChanges(KVizProperty& property) {
    const int type = property.GetPropertyDataType().GetType();
    const bool numbers = type == eVizValueBool || type == eVizValueInteger || type == eVizValueEnum ||
                         type == eVizValueDouble || type == eVizValueDouble3;
    return !numbers || property.GetFlag(KVizProperty::eAnimatable) ||
           property.GetFlag(KVizProperty::eUser) || property.GetFlag(KVizProperty::eAnimated);
}

// Every unmade built-in of the node against its made property; answers how many there were.
// One answered without numbers is one a flagless field would change (the animatable channels,
// the target lists), and one answered with numbers is one it would not.
int CheckEveryUnmade(KVizNode& node) {
    CheckReaderInOrder(node);
    int checked = 0;
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        double peeked[4] = {};
        const char* listed = nullptr;
        const int type = node.PeekUnmadeProperty(i, peeked, &listed);
        if (type < 0) {
            if (!listed) continue;  // made already, or not a built-in
            KVizProperty property = node.GetProperty(i);
            EXPECT_TRUE(FlaglessFieldChanges(property)) << listed;
            continue;
        }
        ++checked;
        KVizProperty property = node.GetProperty(i);
        EXPECT_FALSE(FlaglessFieldChanges(property)) << property.GetName().Buffer();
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
    // Built-ins made out of the list's order split the runs the reader walks.
    KVizNode* partly = Node("partly");
    for (int i = partly->GetPropertyCount() - 1; i >= 0; i -= 7) partly->GetProperty(i);
    partly->GetProperty(3);
    // And some made on the holder alone, which the node still lists by slot.
    for (int slot = 2; slot < 40; slot += 5) partly->GetPropertyHolder()->GetDeferredProperty(slot);
    EXPECT_GT(CheckEveryUnmade(*partly), 40);
    // Out of range and the held properties are not answered for.
    double values[4];
    EXPECT_EQ(fresh->PeekUnmadeProperty(-1, values), -1);
    EXPECT_EQ(fresh->PeekUnmadeProperty(fresh->GetPropertyCount(), values), -1);
    EXPECT_EQ(fresh->PeekUnmadeProperty(fresh->FindPropertyIndexFrom("Visibility", 0,
                                                                    fresh->GetPropertyCount()),
                                        values),
              -1);
}

// A value a reader stores into an unmade built-in, and the numbers it is handed.
struct UnmadeWrite {
    const char* name;
    double values[4];
};
struct UnmadeWrites {
    const char* what;
    std::vector<UnmadeWrite> writes;
};
// Each kind of member; the vectors also to and from the limit blocks' initial bounds, which a
// node holds without a store of its own, and then next to a vector that needs one.
const UnmadeWrites kUnmadeWrites[] = {
    {"a bool", {{"Show", {0.0}}}},
    {"an int", {{"DefaultAttributeIndex", {3.0}}}},
    {"an enumeration", {{"RotationOrder", {5.0}}}},
    {"a double's negative zero", {{"MinDampRangeX", {-0.0}}}},
    {"a vector", {{"RotationPivot", {1.0, -2.0, 3.0}}}},
    {"a scaling bound at the block's", {{"ScalingMin", {1.0, 1.0, 1.0}}}},
    {"a scaling bound there and back",
     {{"ScalingMax", {1.0, 1.0, 1.0}}, {"ScalingMax", {0.0, 0.0, 0.0}}}},
    {"scaling bounds there, then another vector",
     {{"ScalingMin", {1.0, 1.0, 1.0}},
      {"ScalingMax", {1.0, 1.0, 1.0}},
      {"TranslationMin", {-1.0, 0.0, 1.0}}}},
    {"a translation bound at the block's", {{"TranslationMax", {0.0, -0.0, 0.0}}}},
};

int IndexOf(KVizNode& node, const char* name) {
    return node.FindPropertyIndexFrom(name, 0, node.GetPropertyCount());
}

// Sets the made property as a reader does, from the numbers of its value type.
void SetMade(KVizNode& node, const UnmadeWrite& write) {
    KVizProperty property = node.GetProperty(IndexOf(node, write.name));
    const int type = property.GetPropertyDataType().GetType();
    if (type == eVizValueBool) {
        const bool value = write.values[0] != 0.0;
        ASSERT_TRUE(property.Set(&value, type));
    } else if (type == eVizValueDouble || type == eVizValueDouble3) {
        ASSERT_TRUE(property.Set(write.values, type));
    } else {
        const int value = static_cast<int>(write.values[0]);
        ASSERT_TRUE(property.Set(&value, type));
    }
}

TEST_F(KVizNodeUnmadeTest, AWriteToAnUnmadeBuiltInReadsAsASetOfItsMadeProperty) {
    for (const UnmadeWrites& row : kUnmadeWrites) {
        SCOPED_TRACE(row.what);
        KVizNode* unmade = Node("unmade");
        KVizNode* made = Node("made");
        for (const UnmadeWrite& write : row.writes) {
            const int index = IndexOf(*unmade, write.name);
            ASSERT_TRUE(unmade->WriteUnmadeProperty(index, write.values)) << write.name;
            SetMade(*made, write);
            double peeked[4] = {};
            const int type = unmade->PeekUnmadeProperty(index, peeked);
            ASSERT_GE(type, 0) << "made by the write: " << write.name;
            const std::size_t count = type == eVizValueDouble3 ? 3 : 1;
            EXPECT_EQ(std::memcmp(peeked, write.values, count * sizeof(double)), 0) << write.name;
        }
        // Each keeps its last value through the writes that followed.
        std::vector<std::string> seen;
        for (auto write = row.writes.rbegin(); write != row.writes.rend(); ++write) {
            if (std::find(seen.begin(), seen.end(), write->name) != seen.end()) continue;
            seen.emplace_back(write->name);
            double peeked[4] = {};
            const int type = unmade->PeekUnmadeProperty(IndexOf(*unmade, write->name), peeked);
            const std::size_t count = type == eVizValueDouble3 ? 3 : 1;
            EXPECT_EQ(std::memcmp(peeked, write->values, count * sizeof(double)), 0) << write->name;
        }
        // Every built-in, unmade and then made, reads as the other node's.
        CheckEveryUnmade(*unmade);
        for (int i = 0; i < made->GetPropertyCount(); ++i) {
            double want[4] = {};
            double got[4] = {};
            KVizProperty wanted = made->GetProperty(i);
            KVizProperty gotten = unmade->GetProperty(i);
            KVizPropertyNumbers(wanted, want);
            KVizPropertyNumbers(gotten, got);
            EXPECT_EQ(std::memcmp(want, got, sizeof(want)), 0) << wanted.GetName().Buffer();
        }
        // A made property is no longer written around.
        const double values[4] = {1.0, 1.0, 1.0, 0.0};
        EXPECT_FALSE(unmade->WriteUnmadeProperty(IndexOf(*unmade, row.writes[0].name), values));
        unmade->Destroy();
        made->Destroy();
    }
}

// A sync adds to the node what its holder lists and the node does not hold, once, whichever
// built-ins either side made before: a sync that finds nothing to add changes nothing.
TEST_F(KVizNodeUnmadeTest, ASyncWrapsWhatTheHolderAddedOnly) {
    struct Case {
        const char* what;
        void (*apply)(KVizNode& node);
    };
    const Case cases[] = {
        {"a new node", [](KVizNode&) {}},
        {"built-ins made by the node",
         [](KVizNode& node) {
             for (int i = node.GetPropertyCount() - 1; i >= 0; i -= 9) node.GetProperty(i);
             node.GetProperty(1);
         }},
        {"built-ins made by the holder alone",
         [](KVizNode& node) {
             for (int slot = 3; slot < 50; slot += 6) node.GetPropertyHolder()->GetDeferredProperty(slot);
         }},
        {"a property of the node's own",
         [](KVizNode& node) {
             KVizProperty::Create(&node, "own", node.GetSdkManager()->FindPropertyDataType("Number"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizNode* node = Node("n");
        c.apply(*node);
        const int before = node->GetPropertyCount();
        node->SyncPropertiesFromInternal();
        EXPECT_EQ(node->GetPropertyCount(), before);
        node->SyncPropertiesFromInternal();
        EXPECT_EQ(node->GetPropertyCount(), before);
        KProperty* added = node->GetPropertyHolder()->NewProperty("added", eKPropertyDouble, nullptr,
                                                                  true, false);
        ASSERT_NE(added, nullptr);
        node->SyncPropertiesFromInternal();
        node->SyncPropertiesFromInternal();
        ASSERT_EQ(node->GetPropertyCount(), before + 1);
        EXPECT_EQ(node->GetProperty(node->GetPropertyCount() - 1).GetKProperty(), added);
        CheckReaderInOrder(*node);
        node->Destroy();
    }
}

// Each member is peeked through its own getter: a member changed alone (through its setter) is the
// only peek that changes, and reads as the value written. Members of one kind mostly hold the
// same value on a new node, so a peek wired to a neighbour's getter shows only here.
TEST_F(KVizNodeUnmadeTest, AMemberChangedAloneIsTheOnlyPeekThatChanges) {
    KVizNode* node = Node("one by one");
    const int count = node->GetPropertyCount();
    std::vector<std::vector<double>> expected(static_cast<std::size_t>(count));
    std::vector<int> types(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        double values[4] = {};
        types[static_cast<std::size_t>(i)] = node->PeekUnmadeProperty(i, values);
        expected[static_cast<std::size_t>(i)].assign(values, values + 4);
    }
    int changed = 0;
    for (int i = 0; i < count; ++i) {
        const int type = types[static_cast<std::size_t>(i)];
        if (type < 0) continue;
        std::vector<double>& want = expected[static_cast<std::size_t>(i)];
        double written[4] = {};
        std::copy(want.begin(), want.end(), written);
        if (type == eVizValueBool) {
            written[0] = written[0] != 0.0 ? 0.0 : 1.0;
        } else if (type == eVizValueEnum) {
            // Enumerations keep to their items: the first one or the second.
            written[0] = written[0] != 0.0 ? 0.0 : 1.0;
        } else {
            for (int k = 0; k < (type == eVizValueDouble3 ? 3 : 1); ++k) written[k] += k + 2;
        }
        ASSERT_TRUE(node->WriteUnmadeProperty(i, written)) << i;
        want.assign(written, written + 4);
        ++changed;
        for (int j = 0; j < count; ++j) {
            double peeked[4] = {};
            ASSERT_EQ(node->PeekUnmadeProperty(j, peeked), types[static_cast<std::size_t>(j)])
                << "after " << i << ": " << j;
            if (types[static_cast<std::size_t>(j)] < 0) continue;
            const std::size_t n = types[static_cast<std::size_t>(j)] == eVizValueDouble3 ? 3 : 1;
            const std::vector<double> got(peeked, peeked + n);
            const std::vector<double> was(
                expected[static_cast<std::size_t>(j)].begin(),
                expected[static_cast<std::size_t>(j)].begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(got, was) << "after " << i << ": " << j;
        }
    }
    EXPECT_GT(changed, 50);
    // And the made properties hold what was written.
    EXPECT_GT(CheckEveryUnmade(*node), 50);
}

// A reader that knows an entry's mirror slot peeks by the slot: the same answers as by the
// entry's index, and none once the built-in is made on the node or on its holder alone.
TEST_F(KVizNodeUnmadeTest, APeekBySlotAnswersAsAPeekByIndex) {
    KVizNode* node = Node("by slot");
    std::vector<std::pair<int, int>> runs;
    ASSERT_TRUE(node->ListsOnlyUnmadeBuiltIns(runs));
    std::vector<int> slots;
    for (const auto& run : runs) {
        for (int k = 0; k < run.second; ++k) slots.push_back(run.first + k);
    }
    ASSERT_EQ(static_cast<int>(slots.size()), node->GetPropertyCount());
    auto checkAll = [&](const char* when) {
        for (int i = 0; i < node->GetPropertyCount(); ++i) {
            double byIndex[4] = {};
            double bySlot[4] = {};
            const int type = node->PeekUnmadeProperty(i, byIndex);
            ASSERT_EQ(node->PeekUnmadeBuiltIn(slots[static_cast<std::size_t>(i)], bySlot), type)
                << when << ": " << i;
            if (type < 0) continue;
            EXPECT_EQ(std::memcmp(byIndex, bySlot, sizeof byIndex), 0) << when << ": " << i;
        }
    };
    checkAll("fresh");
    for (int i = 1; i < node->GetPropertyCount(); i += 6) node->GetProperty(i);
    for (int i = 3; i < node->GetPropertyCount(); i += 9) {
        node->GetPropertyHolder()->GetDeferredProperty(slots[static_cast<std::size_t>(i)]);
    }
    checkAll("partly made");
    double values[4];
    EXPECT_EQ(node->PeekUnmadeBuiltIn(-1, values), -1);
}

}  // namespace kviz_node_unmade_test
