// Object list properties: items are the list plug's connections, every change is counted, and the
// item type filters what the list accepts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/plug/kobject_list.h"
#include "core/plug/kproperty_list.h"
#include "kobject_test_util.h"

using kobject_test::LayerTest;
using kobject_test::RecordingObject;

namespace {

// Supplies lists already attached to an owner and a snapshot of their items, so one comparison
// covers both content and order.
class KPropertyListTest : public LayerTest {
protected:
    // A list bound on a new owner object, as the scene classes declare theirs; like a member of
    // its owner, the list goes before the owner.
    KPropertyObjectList* MakeList(bool itemsAreSources = true) {
        KPropertyObjectList* list = Make<KPropertyObjectList>();
        RecordingObject* owner = MakeObject("owner");
        list->Init("Items", owner, nullptr, nullptr);
        list->SetType(eKPropertyObject);
        owner->AddProperty(list);
        // Without this flag the list cannot take items as sources, so it connects them as
        // destinations instead.
        if (!itemsAreSources) list->ModifyPlugFlags(kPlugAcceptsSrc, false);
        return list;
    }
    static std::vector<KObject*> Items(const KPropertyObjectList* list) {
        std::vector<KObject*> items;
        // GetAt gives null for a connected plug that is no object, so a snapshot can hold null
        // entries.
        for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetAt(i));
        return items;
    }
};

TEST_F(KPropertyListTest, ConstructionAndTypeIdentity) {
    KPropertyList* plain = Make<KPropertyList>();
    EXPECT_TRUE(plain->HasInfoFlag(kPropertyList));
    EXPECT_FALSE(plain->HasInfoFlag(kPropertyObjectList));

    KPropertyObjectList* list = Make<KPropertyObjectList>();
    // Comparing with the whole mask demands both bits; a plain nonzero test would pass with only
    // one of them set.
    EXPECT_EQ(list->GetInfo().mFlags & 0x00Cu, 0x00Cu);
    EXPECT_TRUE(list->IsObjectList());
    int kind = 0;
    int type = 0;
    list->GetItemType(kind, type);
    // A new list has -1 for both kind and type, and in that state it takes objects without
    // filtering.
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(list->GetChangeCount(), 0);
    EXPECT_TRUE(list->IsA(KPropertyObjectList::sTypeId));
    EXPECT_TRUE(list->IsA(KProperty::sTypeId));
    EXPECT_TRUE(list->IsA(KPlug::sTypeId));
    EXPECT_FALSE(list->IsA(1));
    EXPECT_FALSE(plain->IsA(KPropertyObjectList::sTypeId));
    EXPECT_STREQ(list->GetTypeName(), "KPropertyObjectList");
    // KPropertyList reports the name "KProperty", so the name alone does not tell the two apart.
    EXPECT_STREQ(plain->GetTypeName(), "KProperty");
}

// One operation applied to a fresh list holding a and b, with the outcome expected from it. The
// object c starts outside the list.
struct ListCase {
    const char* name;
    std::function<bool(KPropertyObjectList*, KObject* a, KObject* b, KObject* c)> change;
    bool result;
    // Gives the order as well: {2, 1} means c followed by b.
    std::vector<int> items;  // indexes into {a, b, c}
    // Counts only what the operation adds, not the changes from filling the list.
    int changes;
};

TEST_F(KPropertyListTest, ListOperationsWorkOnTheSources) {
    using L = KPropertyObjectList;
    // Each connection made or broken counts one, and the list's own touch adds one more per call.
    // SetAt on a used slot therefore costs 3 (break, make, touch), and Clear on two items also
    // costs 3. A failed removal still costs 1 for the touch. Duplicates are allowed, as InsertAt
    // of a shows, and SetAt past the end appends.
    const ListCase cases[] = {
        {"Add", [](L* l, KObject*, KObject*, KObject* c) { return l->Add(c); }, true, {0, 1, 2}, 2},
        {"InsertAt",
         [](L* l, KObject* a, KObject*, KObject*) { return l->InsertAt(0, a); },
         true,
         {0, 0, 1},
         2},
        {"SetAt",
         [](L* l, KObject*, KObject*, KObject* c) { return l->SetAt(0, c); },
         true,
         {2, 1},
         3},
        {"SetAt past the end",
         [](L* l, KObject*, KObject*, KObject* c) { return l->SetAt(5, c); },
         true,
         {0, 1, 2},
         2},
        {"RemoveAt",
         [](L* l, KObject*, KObject*, KObject*) { return l->RemoveAt(0); },
         true,
         {1},
         2},
        {"RemoveAt outside",
         [](L* l, KObject*, KObject*, KObject*) { return l->RemoveAt(7); },
         false,
         {0, 1},
         1},
        {"Remove", [](L* l, KObject*, KObject* b, KObject*) { return l->Remove(b); }, true, {0}, 2},
        {"Remove absent",
         [](L* l, KObject*, KObject*, KObject* c) { return l->Remove(c); },
         false,
         {0, 1},
         1},
        {"Clear",
         [](L* l, KObject*, KObject*, KObject*) {
             // Clear's outcome is not reported here, so the lambda supplies the true that the
             // table expects.
             l->Clear();
             return true;
         },
         true,
         {},
         3},
    };
    for (const ListCase& c : cases) {
        KPropertyObjectList* list = MakeList();
        KObject* objects[] = {MakeObject("a"), MakeObject("b"), MakeObject("c")};
        ASSERT_TRUE(list->Add(objects[0]));
        ASSERT_TRUE(list->Add(objects[1]));
        const int before = list->GetChangeCount();
        // MakeList leaves the count at zero, and two Adds at two changes each give 4.
        EXPECT_EQ(before, 4) << c.name;

        EXPECT_EQ(c.change(list, objects[0], objects[1], objects[2]), c.result) << c.name;
        std::vector<KObject*> expected;
        for (int index : c.items) expected.push_back(objects[index]);
        EXPECT_EQ(Items(list), expected) << c.name;
        EXPECT_EQ(list->GetChangeCount() - before, c.changes) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Only presence is checked, because with duplicates such as a, a, b a single index
            // cannot match both positions of a.
            EXPECT_GE(list->IndexOf(expected[i]), 0) << c.name;
        }
    }
}

TEST_F(KPropertyListTest, ConnectionsMadeFromOutsideAreCountedToo) {
    KPropertyObjectList* list = MakeList();
    RecordingObject* object = MakeObject("o");
    // Connecting directly skips the list's own touch, so this counts 1 where Add would count 2.
    ASSERT_TRUE(KPlug::Connect(object, list));
    EXPECT_EQ(list->GetChangeCount(), 1);
    ASSERT_TRUE(KPlug::DisconnectPlugs(object, list));
    EXPECT_EQ(list->GetChangeCount(), 2);
    list->Touch();
    EXPECT_EQ(list->GetChangeCount(), 3);
}

TEST_F(KPropertyListTest, TheItemTypeFiltersWhatTheListAccepts) {
    KPropertyObjectList* list = MakeList();
    RecordingObject* plain = MakeObject("plain");
    KGenericObjectList* typed = Make<KGenericObjectList>();

    list->SetItemType(1, KGenericObjectList::sTypeId);
    int kind = 0;
    int type = 0;
    list->GetItemType(kind, type);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(type, KGenericObjectList::sTypeId);
    EXPECT_FALSE(list->Add(plain));
    // The refused Add made no connection, but its touch was still counted.
    EXPECT_EQ(list->GetChangeCount(), 1);
    EXPECT_TRUE(list->Add(typed));
    EXPECT_EQ(Items(list), std::vector<KObject*>({typed}));

    // A type of -1 lifts the restriction while the kind stays 1; the item added earlier remains in
    // the list.
    list->SetItemType(1, -1);
    EXPECT_TRUE(list->Add(plain));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_FALSE(list->HasPlugFlag(kPlugSubPlug));
}

TEST_F(KPropertyListTest, ItemsThatAreNoObjectsReadAsNull) {
    KPropertyObjectList* list = MakeList();
    KPlug plug;
    ASSERT_TRUE(KPlug::Connect(&plug, list));
    // The count covers every connected plug, object or not, so GetAt can return null for an index
    // within range.
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetAt(0), nullptr);
    EXPECT_EQ(list->GetAt(-1), nullptr);
    EXPECT_EQ(list->GetAt(1), nullptr);
    // Searching for null does not match the slot that reads as null.
    EXPECT_EQ(list->IndexOf(nullptr), -1);
    // The plug is a local that ends with this test, so the connection is broken while both ends
    // still exist.
    list->Clear();
}

TEST_F(KPropertyListTest, ADestinationListHoldsItsItemsAsDestinations) {
    KPropertyObjectList* list = MakeList(false);
    RecordingObject* a = MakeObject("a");
    RecordingObject* b = MakeObject("b");
    EXPECT_TRUE(list->Add(a));
    EXPECT_TRUE(list->InsertAt(0, b));
    EXPECT_EQ(Items(list), std::vector<KObject*>({b, a}));
    EXPECT_EQ(list->GetSrcCount(), 0);
    // The direction is reversed here: the list becomes the source of its item.
    EXPECT_EQ(a->GetSrc(0), list);
    EXPECT_EQ(list->IndexOf(a), -1);       // the index is searched among sources only
    EXPECT_EQ(list->GetChangeCount(), 2);  // only the list's own touches
    EXPECT_TRUE(list->Remove(b));
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    // Remove and Clear add one touch each to the earlier 2. Broken destination connections are not
    // counted, so Clear costs 1 even though it drops a.
    EXPECT_EQ(list->GetChangeCount(), 4);
}

}  // namespace
