/*
 * Checks how properties behave on a real KObject: joining it, sending value events to its
 * listeners, taking unique names, cloning into another object and printing object values. Make
 * attaches each property to the fixture's object by passing it as owner, so tests keep plain
 * pointers and leave deletion to that object. OnValue turns listener calls into a list of codes in
 * valueEvents, which a test compares as a whole. Tests that bring in a second object or a local
 * one undo the link themselves before that local goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring.h"

namespace {

// An object owning the properties a test makes on it; they go with it.
struct KPropertyOnObjectTest : ::testing::Test {
    KObject object;
    std::vector<int> valueEvents;

    template <class T>
    KPropertyTemplate<T>* Make(const char* name, bool user = false) {
        return new KPropertyTemplate<T>(&object, name, nullptr, user, nullptr, 0);
    }
    // The self pointer is what AddListener was given, so registration must pass the fixture itself
    // for the cast to hold.
    static void OnValue(void* self, const KPlugEventChain*, int code, KPlug*, void*, void*, int) {
        static_cast<KPropertyOnObjectTest*>(self)->valueEvents.push_back(code);
    }
};

TEST_F(KPropertyOnObjectTest, CreatedPropertiesJoinTheirObject) {
    KPropertyTemplate<double>* first = Make<double>("First");
    KPropertyTemplate<int>* second = Make<int>("Second", true);
    ASSERT_EQ(object.GetPropertyCount(), 2);
    EXPECT_EQ(object.GetPropertyAt(0), first);
    EXPECT_EQ(object.GetPropertyAt(1), second);
    EXPECT_EQ(object.FindProperty("Second"), second);
    EXPECT_EQ(first->GetOwnerObject(), &object);
    EXPECT_EQ(object.GetUserPropertyCount(), 1);
}

TEST_F(KPropertyOnObjectTest, WritesReachTheOwningObject) {
    KPropertyTemplate<double>* property = Make<double>("Watched");
    object.AddListener(this, &OnValue, nullptr, nullptr);
    property->SetValue(1.0);
    property->SetAsDouble(2.0);
    property->SetValueFromString("3");
    // Each of the three ways to write, typed, numeric and text, sends one 20 and then one 21.
    EXPECT_EQ(valueEvents, (std::vector<int>{20, 21, 20, 21, 20, 21}));
    // valueEvents is destroyed before object, so a listener left in place could push a late event
    // into a dead vector.
    object.RemoveListener(this);
}

// A trailing number is counted up until the name is free, and a name without one gets " 1" first:
// "Light" skips the taken "Light 1" and ends at "Light 2". Numbers that don't fit an int, or can't
// be raised, count as plain text and get " 1" appended.
TEST_F(KPropertyOnObjectTest, MakeUniqueNameCountsAgainstTheOtherProperties) {
    Make<int>("Light");
    Make<int>("Light 1");
    Make<int>("Light2");
    Make<int>("Spot 7");
    KPropertyTemplate<int>* self = Make<int>("Self 1");
    const struct {
        const char* asked;
        const char* unique;
    } cases[] = {
        {"Light", "Light 2"},
        {"Light2", "Light3"},
        {"  Spot 7\t", "Spot 8"},
        {"Fresh", "Fresh 1"},
        {"", "2"},
        {"   ", "2"},
        {"Self", "Self 1"},  // its own name is no clash
        {"Big99999999999999999999", "Big99999999999999999999 1"},
        {"Max2147483647", "Max2147483647 1"},
        {"Near2147483646", "Near2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(self->MakeUniqueName(c.asked), c.unique) << "'" << c.asked << "'";
    }
    // Passing true sends the asked name through the same search, so the taken "Light" becomes
    // "Light 2".
    EXPECT_TRUE(self->Rename("Light", true));
    EXPECT_STREQ(self->GetName(), "Light 2");
    EXPECT_EQ(object.FindProperty("Light 2"), self);
}

TEST_F(KPropertyOnObjectTest, CloneIntoBuildsTheSameKindUnderAFreeName) {
    KObject target;
    new KPropertyTemplate<int>(&target, "Taken", nullptr, false, nullptr, 0);
    new KPropertyTemplate<int>(&target, "Taken 0", nullptr, false, nullptr, 0);

    const struct {
        int type;
        int cloneType;  // -1: no clone
    } cases[] = {{1, 1},   {2, 2},   {3, -1},  {4, 4},   {5, 8},   {6, 6},
                 {7, 7},   {8, 8},   {9, 9},   {10, -1}, {11, -1}, {12, -1},
                 {13, 13}, {14, 14}, {15, 15}, {16, 16}, {18, -1}, {0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        KPropertyTemplate<int>* source = Make<int>("Taken", true);
        // Only the type code changes; the value stays an int, so the table tests how CloneInto
        // picks a class by code, with 5 coming back as 8.
        source->SetType(c.type);
        source->SetMinMax(-3, 3);
        KProperty* clone = source->CloneInto(&target);
        if (c.cloneType < 0) {
            EXPECT_EQ(clone, nullptr);
            continue;
        }
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetType(), c.cloneType);
        EXPECT_STREQ(clone->GetName(), "Taken 0 1");
        EXPECT_TRUE(clone->IsUser());
        EXPECT_EQ(clone->GetMin(), -3);
        EXPECT_EQ(clone->GetMax(), 3);
        EXPECT_EQ(target.FindProperty("Taken 0 1"), clone);
        // Frees "Taken 0 1" again; otherwise the next round's clone would get another name.
        target.RemoveProperty(clone);
    }
    KPropertyTemplate<double>* animated = Make<double>("Animated");
    animated->ModifyInfoFlag(kPropertyAnimatable, true);
    EXPECT_EQ(animated->CloneInto(&target), nullptr);
    EXPECT_EQ(Make<double>("Free")->CloneInto(nullptr), nullptr);
}

TEST_F(KPropertyOnObjectTest, CloneOfAReferenceRefersToTheSameTarget) {
    KPropertyTemplate<double>* target = Make<double>("Target");
    KPropertyTemplate<KProperty*>* reference =
        new KPropertyTemplate<KProperty*>(&object, "Ref", nullptr, true, target, 0);
    KObject other;
    KProperty* clone = reference->CloneInto(&other);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetReferenceTarget(), target);
    // The original reference and its clone both count as referrers.
    EXPECT_EQ(target->GetReferrerCount(), 2);
    other.RemoveProperty(clone);
}

TEST_F(KPropertyOnObjectTest, ObjectValuesPrintTheObjectsFullName) {
    KObject referenced;
    referenced.SetNameSpace("ns");
    referenced.SetName("Thing");
    KPropertyTemplate<KObject*>* property = Make<KObject*>("Link");
    property->SetValue(&referenced);
    KString text;
    property->ToString(text);
    EXPECT_STREQ(text.Buffer(), referenced.GetFullName());
    EXPECT_STREQ(text.Buffer(), "ns:Thing");
    // The local object dies before the fixture's property does, so the pointer is cleared first.
    property->SetValue(nullptr);
}

}  // namespace
