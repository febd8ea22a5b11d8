// The older-layer property behind a newer one is made on first need. Every case runs twice: once
// with the older property made right away, once left until the end; both must end alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/plug/kproperty.h"
#include "core/support/kstring_list.h"
#include "kviz_test_objects.h"

namespace {

using kviz_test::KVizFixture;
using kviz_test::TestObject;

// What the older layer shows of a property.
struct OlderState {
    std::string name, label, value;
    double min = 0.0, max = 0.0;
    bool animated = false, animatable = false, user = false, flag80 = false;
    std::vector<std::string> enumItems;

    // A new field has to be added here, in StateOf and in the printing operator, or a difference
    // in it goes unnoticed. The doubles are compared exactly, which works because both runs take
    // the same steps.
    bool operator==(const OlderState& o) const {
        return name == o.name && label == o.label && value == o.value && min == o.min &&
               max == o.max && animated == o.animated && animatable == o.animatable &&
               user == o.user && flag80 == o.flag80 && enumItems == o.enumItems;
    }
};

std::ostream& operator<<(std::ostream& out, const OlderState& s) {
    out << s.name << " '" << s.label << "' =" << s.value << " [" << s.min << "," << s.max
        << "] flags " << s.animated << s.animatable << s.user << s.flag80 << " items";
    for (const std::string& item : s.enumItems) out << ' ' << item;
    return out;
}

// A null property gives the default state, so an older property that was not made shows up as a
// mismatch against one that was.
OlderState StateOf(KProperty* older) {
    OlderState state;
    if (!older) return state;
    KString text;
    older->ToString(text);
    // The values follow the declaration order of OlderState. The four flags are neighbouring
    // bools, so swapping two of them would still compile.
    state = {older->GetName(),
             older->GetLabel(),
             text.Buffer(),
             older->GetMin(),
             older->GetMax(),
             older->HasFlag(8),
             older->HasInfoFlag(0x02),
             older->HasInfoFlag(0x40),
             older->HasInfoFlag(0x80),
             {}};
    // The first null item ends the list, so a property without items leaves enumItems empty.
    for (int i = 0; const char* item = older->GetEnumItem(i); ++i) state.enumItems.push_back(item);
    return state;
}

std::vector<std::string> MirrorNames(KObject* mirror) {
    std::vector<std::string> names;
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        names.push_back(mirror->GetPropertyAt(i)->GetName());
    }
    return names;
}

// Add's eager argument is what separates the two runs; the steps after it are the same for both.
class KVizPropertyMirrorTest : public KVizFixture {
protected:
    // The same steps on an object whose properties are mirrored at once and on one whose
    // properties are mirrored only at the end.
    struct Pair {
        TestObject* eager;
        TestObject* lazy;
    };
    // Members of a braced list are evaluated left to right, so the eager object is made first.
    Pair MakePair() { return {Make("eager"), Make("lazy")}; }

    static KVizProperty Add(TestObject* object, bool eager, const char* name,
                            KVizPropertyDataType type, const char* label = "") {
        KVizProperty p = KVizProperty::Create(object, name, type, label, true);
        // This check is also the trigger: calling GetKProperty makes the older property at once.
        // Without it the eager run would be a second lazy one and the comparisons would prove
        // nothing.
        if (eager) {
            EXPECT_NE(p.GetKProperty(), nullptr) << name;
        }
        return p;
    }
};

TEST_F(KVizPropertyMirrorTest, WritesBeforeTheMirrorExistsReachIt) {
    using Step = std::function<void(KVizProperty&)>;
    struct Case {
        const char* what;
        KVizPropertyDataType type;
        Step step;
        double answer;  // GetDouble, before and after the mirror is made
    };
    // The answers are exact. The float case expects 0.1f widened to double, about 0.10000000149,
    // because 0.1 itself would not compare equal after passing through a float.
    const Case cases[] = {
        {"untouched", DTNumber, [](KVizProperty&) {}, 0.0},
        {"number", DTNumber, [](KVizProperty& p) { p.SetDouble(2.5); }, 2.5},
        {"float rounds", DTFloat, [](KVizProperty& p) { p.SetDouble(0.1); },
         static_cast<double>(0.1f)},
        {"integer", DTInteger, [](KVizProperty& p) { p.SetInt(-7); }, -7.0},
        {"text", DTKString,
         [](KVizProperty& p) {
             // Set is given the address of the KString, not of its characters, and the value tag
             // must match what the pointer refers to. The local is gone when the step returns,
             // while the lazy mirror is made later, so the case also requires that the text no
             // longer depends on it.
             const KString text("words");
             p.Set(&text, eVizValueString);
         },
         0.0},
        {"vector", DTVector3D,
         [](KVizProperty& p) {
             const double v[3] = {1, 2, 3};
             p.Set(v, eVizValueDouble3);
         },
         0.0},  // a vector reads as no number
        {"label", DTNumber, [](KVizProperty& p) { p.SetLabel("Shown"); }, 0.0},
        {"label emptied", DTNumber, [](KVizProperty& p) { p.SetLabel(""); }, 0.0},
        {"limits", DTNumber,
         [](KVizProperty& p) {
             p.SetMinLimit(-3);
             p.SetMaxLimit(4);
         },
         0.0},
        {"animatable", DTNumber,
         [](KVizProperty& p) { p.ModifyFlag(KVizProperty::eAnimatable, true); }, 0.0},
        {"animatable then animated", DTNumber,
         [](KVizProperty& p) {
             p.ModifyFlag(KVizProperty::eAnimatable, true);
             p.ModifyFlag(KVizProperty::eAnimated, true);
         },
         0.0},
        {"set and cleared", DTNumber,
         [](KVizProperty& p) {
             // Two flags are set in one call and one is taken back, so a mirror made late has to
             // show the final state, not every flag that was once set.
             p.ModifyFlag(KVizProperty::eUser | KVizProperty::eMirroredFlag80, true);
             p.ModifyFlag(KVizProperty::eUser, false);
         },
         0.0},
        {"enum items", DTEnum,
         [](KVizProperty& p) {
             // The items come first, so that value 1 refers to the second one, and the answer is
             // the index 1.0.
             p.AddEnumValue("zero");
             p.AddEnumValue("one");
             p.SetInt(1);
         },
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair for each case keeps "p" the first property of that name added to its
        // object.
        const Pair pair = MakePair();
        KVizProperty eager = Add(pair.eager, true, "p", c.type, "Label");
        KVizProperty lazy = Add(pair.lazy, false, "p", c.type, "Label");
        c.step(eager);
        c.step(lazy);
        // The newer property answers alike with and without its older one.
        EXPECT_EQ(lazy.GetDouble(), c.answer);
        EXPECT_EQ(eager.GetDouble(), c.answer);
        EXPECT_STREQ(lazy.GetString().Buffer(), eager.GetString().Buffer());
        EXPECT_STREQ(lazy.GetLabel().Buffer(), eager.GetLabel().Buffer());
        // 0x1f covers the five lowest flag bits; higher bits are left out of this comparison.
        EXPECT_EQ(lazy.GetFlag(0x1f), eager.GetFlag(0x1f));
        // For DTKString the result of CompareValue does not count; the text has already been
        // compared through GetString.
        EXPECT_TRUE(lazy.CompareValue(eager) || c.type == DTKString);
        // The older one made now carries what was set before.
        EXPECT_EQ(StateOf(lazy.GetKProperty()), StateOf(eager.GetKProperty()));
        // Asked again because the state comparison above has just made the lazy property's mirror,
        // and making it must not change the value. Checks of the unmirrored state therefore have
        // to stay above that line.
        EXPECT_EQ(lazy.GetDouble(), c.answer);
    }
}

TEST_F(KVizPropertyMirrorTest, TheMirrorListsPropertiesInTheOrderTheyWereMade) {
    for (const bool eager : {true, false}) {
        SCOPED_TRACE(eager ? "eager" : "lazy");
        TestObject* object = Make(eager ? "eager" : "lazy");
        KObject* mirror = object->GetInternalObjectImpl();
        // The mirror may already list properties of its own, so the test counts from this point
        // instead of from zero.
        const std::vector<std::string> before = MirrorNames(mirror);
        Add(object, eager, "a", DTNumber);
        Add(object, eager, "b", DTBool);
        Add(object, eager, "a", DTNumber);  // a second "a": the mirror numbers it
        // The lazy run has not called GetKProperty, so listing the mirror must by itself bring in
        // the three pending properties.
        std::vector<std::string> names = MirrorNames(mirror);
        ASSERT_EQ(names.size(), before.size() + 3);
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(before.size()));
        EXPECT_EQ(names[0], "a");
        EXPECT_EQ(names[1], "b");
        EXPECT_EQ(names[2], "a 0");
        // A property made on the mirror itself comes after them.
        Add(object, eager, "c", DTNumber);
        // In the lazy run "c" is still pending here. It has to be linked before "direct" is added,
        // or "direct" would not be the last entry.
        KProperty* direct =
            mirror->CreateProperty("direct", eKPropertyDouble, nullptr, false, false);
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(mirror->IndexOfProperty(direct), mirror->GetPropertyCount() - 1);
        EXPECT_NE(mirror->FindProperty("c"), nullptr);
        // Looks up the newer property from its older one. Index 3 is "c", after "a", "b" and the
        // second "a".
        const KVizProperty* found = object->FindPropertyByInternal(mirror->FindProperty("c"));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(*found == object->GetProperty(3));
    }
}

TEST_F(KVizPropertyMirrorTest, RemovalBeforeTheMirrorIsSeenLeavesItAsWithTheMirrorMade) {
    // Indexed by the eager flag: 0 holds the lazy run, 1 the eager one.
    std::vector<std::string> seen[2];
    for (const bool eager : {true, false}) {
        TestObject* object = Make("owner");
        KVizProperty first = Add(object, eager, "x", DTNumber);
        KVizProperty second = Add(object, eager, "x", DTNumber);
        second.SetDouble(5);
        // In the eager run the second "x" got its mirror name while the first was still there. The
        // lazy run must end with that same name, although a link made only after this removal
        // would find "x" free.
        first.Destroy();
        EXPECT_EQ(object->GetPropertyCount(), 1);
        seen[eager] = MirrorNames(object->GetInternalObjectImpl());
        KProperty* older = second.GetKProperty();
        ASSERT_NE(older, nullptr);
        EXPECT_EQ(older->GetAsDouble(), 5.0);
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// Properties added and then destroyed, in the order a case gives, while their links may still
// be pending: the mirror must end as with every link made as the property was added.
TEST_F(KVizPropertyMirrorTest, RemovalsInAnyOrderLeaveTheMirrorAsWithTheMirrorMade) {
    // A case adds the names in order, linking the first linkedFirst at once, and then destroys by
    // index. With {"a", "x", "x", "b"}, {3, 2} and 2, "a" and the first "x" are linked, "b" and
    // the second "x" are destroyed while pending in the lazy run, and two properties remain.
    struct Case {
        const char* what;
        std::vector<const char*> names;
        std::vector<int> destroyed;  // indexes into names, in order
        int linkedFirst;             // how many are linked at once even in the lazy run
    };
    const Case cases[] = {
        {"the last", {"a", "b"}, {1}, 0},
        {"the last, named as an earlier one", {"x", "x"}, {1}, 0},
        {"the first, named as a later one", {"x", "y", "x"}, {0}, 0},
        {"all, last first", {"a", "b", "c"}, {2, 1, 0}, 0},
        {"the last ones after linked ones", {"a", "x", "x", "b"}, {3, 2}, 2},
        {"a middle one after a linked one", {"x", "x", "y"}, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names[2];
        std::vector<OlderState> kept[2];
        for (const bool eager : {true, false}) {
            TestObject* object = Make(eager ? "eager" : "lazy");
            std::vector<KVizProperty> made;
            for (std::size_t i = 0; i < c.names.size(); ++i) {
                const bool linked = eager || static_cast<int>(i) < c.linkedFirst;
                made.push_back(Add(object, linked, c.names[i], DTNumber));
                // The values 0.5, 1.5, 2.5 and so on differ, so a mix-up between two properties of
                // the same name shows in their state.
                made.back().SetDouble(static_cast<double>(i) + 0.5);
            }
            // Destroy leaves the handle in the vector, so later indexes still point at the
            // intended property.
            for (const int i : c.destroyed) made[static_cast<std::size_t>(i)].Destroy();
            for (std::size_t i = 0; i < made.size(); ++i) {
                // Destroyed handles are skipped. The survivors are linked through GetKProperty
                // before the mirror is listed, the reverse of the order in the test above.
                if (made[i].IsValid()) kept[eager].push_back(StateOf(made[i].GetKProperty()));
            }
            names[eager] = MirrorNames(object->GetInternalObjectImpl());
        }
        EXPECT_EQ(names[0], names[1]);
        EXPECT_EQ(kept[0], kept[1]);
    }
}

TEST_F(KVizPropertyMirrorTest, ObjectsTornDownBeforeTheMirrorIsSeen) {
    TestObject* object = Make("owner");
    for (int i = 0; i < 5; ++i) {
        // The temporary string lives until the end of the full statement, so the name pointer
        // stays good throughout Add.
        Add(object, false, ("p" + std::to_string(i)).c_str(), DTNumber).SetDouble(i);
    }
    KObject* mirror = object->GetInternalObjectImpl();
    // The count includes p0 to p4 and is taken before Destroy, after which the mirror pointer is
    // no longer used.
    const int mirrored = mirror->GetPropertyCount();
    object->Destroy();
    // Another object made after it links its properties as usual.
    TestObject* next = Make("next");
    KVizProperty p = Add(next, false, "q", DTNumber);
    p.SetDouble(3);
    // Both objects start with the same number of mirrored properties, say n. The first reached n +
    // 5 and this one has only "q", so n + 1 equals mirrored - 4, which also shows that nothing
    // pending from the destroyed object ended up here.
    EXPECT_EQ(next->GetInternalObjectImpl()->GetPropertyCount(), mirrored - 4);
    ASSERT_NE(p.GetKProperty(), nullptr);
    EXPECT_EQ(p.GetKProperty()->GetAsDouble(), 3.0);
}

}  // namespace
