// KObject's property list: creation by type code, unique names, look-up by name, removal,
// reference properties, copying of definitions and values, merge and connection transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/plug/kworld.h"
#include "kobject_test_util.h"

using kobject_test::EventLog;
using kobject_test::LayerTest;
using kobject_test::RecordingObject;

namespace {

// Lists built-in properties by slot and makes each on first need, as a class that keeps its
// values itself does; counts what it makes.
class DeferredObject : public RecordingObject {
public:
    // The name depends on the slot alone, so a test can work out which entry it looks for: slot 4
    // is "d4".
    static std::string NameOf(int slot) { return "d" + std::to_string(slot); }
    void List(int slot) {
        // Grows to slot + 1 names and never shrinks, so slots may be listed in any order: slot 4
        // on an empty list gives five names, four of them empty. The name is stored before the
        // slot is announced, so GetDeferredPropertyName can answer as soon as the entry exists.
        mNames.resize(std::max<std::size_t>(mNames.size(), static_cast<std::size_t>(slot) + 1));
        mNames[static_cast<std::size_t>(slot)] = NameOf(slot);
        AddDeferredProperty(slot);
    }
    KProperty* MakeDeferredProperty(int slot) override {
        // Null getter and setter leave the value inside the property itself, where the slot number
        // is then stored. A test can thus tell from GetAsInt which slot a property was made for.
        auto property = std::make_unique<KPropertyTemplate<int>>();
        property->Init(mNames[static_cast<std::size_t>(slot)].c_str(), this,
                       KPropertyTemplate<int>::Getter(nullptr),
                       KPropertyTemplate<int>::Setter(nullptr));
        property->GetStoredValue() = slot;
        // When the vector grows, only the unique_ptrs move and the properties stay put, so the raw
        // pointer handed back remains valid. A second call for the same slot would add another
        // property, so MadeCount also reveals an entry made twice.
        mMade.push_back(std::move(property));
        return mMade.back().get();
    }
    const char* GetDeferredPropertyName(int slot) const override {
        return mNames[static_cast<std::size_t>(slot)].c_str();
    }
    int MadeCount() const { return static_cast<int>(mMade.size()); }
    // Closing has to happen in this body, while mNames, mMade and this class's overrides still
    // exist; the members are destroyed as soon as it ends. The flag test covers objects that a
    // test has already closed.
    ~DeferredObject() override {
        if (!HasPlugFlag(kPlugClosed)) Close();
    }

private:
    std::deque<std::string> mNames;  // made properties borrow their names: no moves
    // Declared after mNames and therefore destroyed before it, so no property outlives the name it
    // borrows.
    std::vector<std::unique_ptr<KProperty>> mMade;
};

// The helpers turn lists into vectors, so that one comparison checks members, order and count
// together.
class KObjectPropertyTest : public LayerTest {
protected:
    // Goes through GetPropertyAt, which makes entries that are still deferred. Tests that count
    // what was made read GetPropertyNameAt instead.
    static std::vector<std::string> Names(KObject* object) {
        std::vector<std::string> names;
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            names.push_back(object->GetPropertyAt(i)->GetName());
        }
        return names;
    }
    static std::vector<KPlug*> Sources(KPlug* plug) {
        std::vector<KPlug*> result;
        for (int i = 0; i < plug->GetSrcCount(); ++i) result.push_back(plug->GetSrc(i));
        return result;
    }
    static std::vector<KPlug*> Destinations(KPlug* plug) {
        std::vector<KPlug*> result;
        for (int i = 0; i < plug->GetDstCount(); ++i) result.push_back(plug->GetDst(i));
        return result;
    }
    // A missing property reads as -1.0, a value no test here expects, so it shows up as a failed
    // comparison and not as a null dereference.
    static double DoubleOf(KObject* object, const char* name) {
        KProperty* property = object->FindProperty(name);
        return property ? property->GetAsDouble() : -1.0;
    }
};

// ---------------------------------------------------------------- creation

struct TypeCase {
    // The code passed to CreateProperty. What GetType answers afterwards is kept apart in carried
    // because the two can differ: 12 yields a property of type 13.
    int code;
    int carried;  // 0: no property
    KPropertyValueKind kind;
};

TEST_F(KObjectPropertyTest, CreatePropertyBuildsTheClassOfEachTypeCode) {
    using K = KPropertyValueKind;
    // Code 17 is not in the table: the loop passes no target, and reference properties are covered
    // by tests of their own. The refused codes include the gaps at 3 and 5 as well as values
    // outside the range, such as 19 and -1.
    const TypeCase cases[] = {
        {0, 0, K::eNone},      {1, 1, K::eInt},       {2, 2, K::eBool},      {3, 0, K::eNone},
        {4, 4, K::eDouble},    {5, 0, K::eNone},      {6, 6, K::eInt},       {7, 7, K::eTime},
        {8, 8, K::eString},    {9, 9, K::eObject},    {10, 0, K::eNone},     {11, 0, K::eNone},
        {12, 13, K::eVector4}, {13, 13, K::eVector4}, {14, 14, K::eVector4}, {15, 15, K::eVector4},
        {16, 16, K::eBool},    {18, 18, K::eMatrix},  {19, 0, K::eNone},     {-1, 0, K::eNone},
    };
    RecordingObject* object = MakeObject("o");
    for (const TypeCase& c : cases) {
        // Each code gets its own name, "p12" and "p13" for instance. With a shared name the later
        // properties would be numbered and the look-up at the end of the loop would find the first
        // one.
        const std::string name = "p" + std::to_string(c.code);
        KProperty* property = object->CreateProperty(name.c_str(), c.code, nullptr, false, false);
        // A refused code must leave no trace: neither a returned property nor an entry in the list
        // under that name.
        if (c.carried == 0) {
            EXPECT_EQ(property, nullptr) << c.code;
            EXPECT_EQ(object->FindProperty(name.c_str()), nullptr) << c.code;
            continue;
        }
        ASSERT_NE(property, nullptr) << c.code;
        EXPECT_EQ(property->GetType(), c.carried) << c.code;
        EXPECT_EQ(property->GetValueKind(), c.kind) << c.code;
        EXPECT_EQ(property->GetOwnerObject(), object);
        EXPECT_TRUE(property->IsOwned());
        EXPECT_FALSE(property->IsAnimatable());
        // The limits start at 0 and 100 whatever the type, even for strings and objects.
        EXPECT_EQ(property->GetMin(), 0.0);
        EXPECT_EQ(property->GetMax(), 100.0);
        EXPECT_EQ(object->FindProperty(name.c_str()), property);
    }
}

TEST_F(KObjectPropertyTest, ATakenNameIsNumberedUnlessTheExistingPropertyIsAskedFor) {
    RecordingObject* object = MakeObject("o");
    KProperty* first = object->CreateProperty("N", 4, nullptr, false, false);
    KProperty* second = object->CreateProperty("N", 4, nullptr, false, false);
    KProperty* third = object->CreateProperty("N", 1, nullptr, true, true);
    // Numbering starts at 0 and takes the first free number: the second "N" becomes "N 0" and the
    // third "N 1", although the third has another type.
    const std::vector<std::string> expected = {"N", "N 0", "N 1"};
    EXPECT_EQ(Names(object), expected);
    // The last argument asks for the existing property. The requested type is then ignored: type 1
    // is asked for here, and the property created with type 4 comes back.
    EXPECT_EQ(object->CreateProperty("N", 1, nullptr, false, false, nullptr, true), first);
    EXPECT_EQ(object->CreateProperty("N 0", 8, nullptr, false, false, nullptr, true), second);
    EXPECT_TRUE(third->IsAnimatable());
    EXPECT_TRUE(third->IsUser());
    // Quotes never reach a stored name, so they cannot dodge the clash either.
    EXPECT_STREQ(object->CreateProperty("\"N\"", 4, nullptr, false, false)->GetName(), "N 2");
    // Three plain creations and the quoted one make four; the two calls that returned an existing
    // property added nothing.
    EXPECT_EQ(object->GetPropertyCount(), 4);
}

TEST_F(KObjectPropertyTest, CapabilityBit20RefusesUserPropertiesButReferences) {
    RecordingObject* object = MakeObject("o");
    RecordingObject* other = MakeObject("x");
    KProperty* target = other->CreateProperty("t", 4, nullptr, false, false);
    // The bit is added to the capabilities already set, so the rest of the object's behaviour
    // stays as it was.
    object->SetCapabilities(object->GetCapabilities() | KObject::kCapabilityNoUserProperties);
    EXPECT_EQ(object->CreateProperty("u", 4, nullptr, false, true), nullptr);
    EXPECT_NE(object->CreateProperty("n", 4, nullptr, false, false), nullptr);
    // Also marked as a user property, yet accepted, because type 17 with a target is a reference.
    // Together with "n" that makes the two entries counted below.
    EXPECT_NE(object->CreateProperty("r", 17, nullptr, false, true, target), nullptr);
    EXPECT_EQ(object->GetPropertyCount(), 2);
}

TEST_F(KObjectPropertyTest, AddingAndRemovingRaisesPropertyEvents) {
    EventLog& log = NewLog();
    RecordingObject* object = Make<RecordingObject>(&log);
    KProperty* property = object->CreateProperty("p", 4, nullptr, false, false);
    // The log is compared as one string, so the order counts too: 8 comes before 11 on adding, and
    // 9 before 12 on removal.
    EXPECT_EQ(log.Joined(), "P8 P11");
    log.Clear();
    EXPECT_TRUE(object->RemoveProperty(property));
    EXPECT_EQ(log.Joined(), "P9 P12");
    log.Clear();
    // The pointer no longer refers to a live property, so RemoveProperty may only compare it with
    // the list entries and must not read through it.
    EXPECT_FALSE(object->RemoveProperty(property));  // gone already (and destroyed)
    // The list is empty by now, so index 0 is out of range just as -1 is. Both are refused, and a
    // refused removal must not raise events.
    EXPECT_FALSE(object->DeletePropertyAt(0));
    EXPECT_FALSE(object->RemovePropertyFromList(-1));
    EXPECT_EQ(log.Joined(), "");
}

TEST_F(KObjectPropertyTest, OwnedPropertiesAreDestroyedAndEmbeddedOnesOnlyDisconnected) {
    // Held by the fixture and not by the object, which is why the test may still read it after its
    // removal.
    auto* embedded = Make<KPropertyTemplate<double>>();
    RecordingObject* object = MakeObject("o");
    RecordingObject* other = MakeObject("x");
    embedded->Init("e", object, KPropertyTemplate<double>::Getter(nullptr),
                   KPropertyTemplate<double>::Setter(nullptr));
    object->AddProperty(embedded);
    KProperty* owned = object->CreateProperty("owned", 4, nullptr, false, false);
    // The embedded property is connected in both directions, so its removal has to cut sources and
    // destinations alike.
    ASSERT_TRUE(KPlug::Connect(other, embedded));
    ASSERT_TRUE(KPlug::Connect(embedded, other));
    ASSERT_TRUE(KPlug::Connect(other, owned));

    // Counted after all the set-up, so the only change to expect is the one plug that goes with
    // the owned property. Removing the embedded one must leave the count where it is.
    const int live = KPlug::GetLivePlugCount();
    EXPECT_TRUE(object->RemoveProperty(owned));
    EXPECT_EQ(KPlug::GetLivePlugCount(), live - 1);
    EXPECT_EQ(other->GetDstCount(), 1);  // only the embedded property is left

    EXPECT_TRUE(object->RemoveProperty(embedded));
    EXPECT_EQ(KPlug::GetLivePlugCount(), live - 1);
    EXPECT_EQ(embedded->GetSrcCount(), 0);
    EXPECT_EQ(embedded->GetDstCount(), 0);
    EXPECT_EQ(object->GetPropertyCount(), 0);
}

TEST_F(KObjectPropertyTest, UserPropertiesAreCountedApart) {
    RecordingObject* object = MakeObject("o");
    object->CreateProperty("a", 4, nullptr, false, false);
    KProperty* u1 = object->CreateProperty("u1", 4, nullptr, false, true);
    object->CreateProperty("b", 4, nullptr, false, false);
    KProperty* u2 = object->CreateProperty("u2", 8, nullptr, false, true);
    EXPECT_EQ(object->GetUserPropertyCount(), 2);
    EXPECT_EQ(object->GetUserPropertyAt(0), u1);
    // User indices skip the other entries: the list is a, u1, b, u2, so user index 1 is list index
    // 3.
    EXPECT_EQ(object->GetUserPropertyAt(1), u2);
    EXPECT_EQ(object->GetUserPropertyAt(2), nullptr);
    // "a" is in the list but is not a user property, so this call refuses it and leaves it there.
    EXPECT_FALSE(object->RemoveUserProperty(object->FindProperty("a")));
    EXPECT_TRUE(object->RemoveUserProperty(u1));
    EXPECT_EQ(object->GetUserPropertyCount(), 1);
}

// ---------------------------------------------------------------- look-up by name

// The look-up must answer exactly what a scan of the list in order answers, whatever happened to
// the list: creation, removal anywhere, renames, duplicate names of embedded properties.
TEST_F(KObjectPropertyTest, FindPropertyAgreesWithAScanOfTheList) {
    std::vector<KPropertyTemplate<int>*> embedded;
    for (int i = 0; i < 8; ++i) embedded.push_back(Make<KPropertyTemplate<int>>());
    DeferredObject* object = Make<DeferredObject>();
    object->SetName("o");
    // The names are used in a cycle, so the eight embedded properties bring four "dup", two "n3"
    // and two "n7". Init and AddProperty do not number them, so real duplicates arise and the
    // first in list order has to win.
    static const char* const kEmbeddedNames[] = {"dup", "dup", "n3", "n7"};
    int nextEmbedded = 0;
    int nextSlot = 0;
    // The fixed seed repeats the same sequence on every run of a build, so a failure can be
    // reproduced from the step number it reports.
    std::mt19937 random(1234);
    // Reads names in place, so that entries still to be made stay so until a look-up finds them.
    const auto scan = [&](const std::string& name) -> KProperty* {
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            if (name == object->GetPropertyNameAt(i)) return object->GetPropertyAt(i);
        }
        return nullptr;
    };
    for (int step = 0; step < 1500; ++step) {
        // Out of eleven values, one lists a deferred entry, four create, two delete, one renames,
        // one adds an embedded property and one sets a name directly. Once the eight embedded
        // properties are used up, their value falls through to the direct renaming.
        const int action = static_cast<int>(random() % 11);
        // Taken before the action and used as the modulus for a random index. An empty list goes
        // to the creating branch, so the branches that pick an entry never divide by zero.
        const int count = object->GetPropertyCount();
        if (action == 10) {
            // Built-in entries whose names clash with created ones ("d" + slot vs "n" + number
            // renamed below) and with each other after renames.
            object->List(nextSlot++);
        } else if (action < 4 || count == 0) {
            // Only 40 base names are in use, so clashes are frequent and the numbering is
            // exercised along with the look-up.
            object->CreateProperty(("n" + std::to_string(random() % 40)).c_str(), 4, nullptr, false,
                                   false);
        } else if (action < 6) {
            object->DeletePropertyAt(static_cast<int>(random() % count));
        } else if (action < 7) {
            // Reaching the property makes it if it was still deferred, so renames also turn
            // deferred entries into made ones.
            KProperty* property = object->GetPropertyAt(static_cast<int>(random() % count));
            property->Rename(("n" + std::to_string(random() % 40)).c_str(), random() % 2 == 0);
        } else if (action < 8 && nextEmbedded < 8) {
            KPropertyTemplate<int>* property = embedded[static_cast<std::size_t>(nextEmbedded)];
            property->Init(kEmbeddedNames[nextEmbedded % 4], object,
                           KPropertyTemplate<int>::Getter(nullptr),
                           KPropertyTemplate<int>::Setter(nullptr));
            object->AddProperty(property);
            ++nextEmbedded;
        } else if (action < 9) {
            // A name changed behind the object's back, as the caller then tells it.
            KProperty* property = object->GetPropertyAt(static_cast<int>(random() % count));
            // These names bypass the numbering, so several entries can end up with the same one,
            // and "dup" can meet the embedded properties of that name.
            static const char* const kNew[] = {"n1", "n2", "dup", "fresh"};
            property->SetNameAndType(kNew[random() % 4], property->GetType());
            object->InvalidatePropertyIndex();
        }
        // Probe 0 asks for the duplicated name, probes 1 to 5 for created names and probe 6 for
        // one of the first 60 deferred names, which may not be listed yet.
        for (int probe = 0; probe < 7; ++probe) {
            const std::string name = probe == 0   ? "dup"
                                     : probe == 6 ? DeferredObject::NameOf(random() % 60)
                                                  : "n" + std::to_string(random() % 40);
            // Either side may be the one that makes a deferred entry; the other must then return
            // that same pointer. An entry made twice would fail here, since MakeDeferredProperty
            // builds a new object on each call.
            ASSERT_EQ(object->FindProperty(name.c_str()), scan(name))
                << "step " << step << " name " << name;
        }
    }
    // A null name is treated like an empty one, so the result must equal that of a scan for "".
    EXPECT_EQ(object->FindProperty(nullptr), scan(""));
    // Guards the test itself: with one action in eleven, 1500 steps list about 136 slots. The next
    // check shows that some of them were never reached and so never made.
    EXPECT_GT(nextSlot, 100);
    EXPECT_LT(object->MadeCount(), nextSlot);
    object->RemoveAllProperties();
    EXPECT_EQ(object->GetPropertyCount(), 0);
}

// Built-in entries listed by slot read like any other and are made one by one, only when a caller
// reaches the property itself; what is never reached is never made, not even by the teardown.
TEST_F(KObjectPropertyTest, DeferredEntriesAreMadeOnlyWhenTheirPropertyIsReached) {
    for (const int listed : {5, 20}) {  // below and above the size at which names are indexed
        SCOPED_TRACE(listed);
        DeferredObject* object = Make<DeferredObject>();
        // Created first, so it takes index 0 and each deferred slot stands one index higher: slot
        // 2 is at index 3, slot 4 at index 5.
        KProperty* created = object->CreateProperty("user", eKPropertyDouble, nullptr, false, true);
        for (int slot = 0; slot < listed; ++slot) object->List(slot);
        ASSERT_EQ(object->GetPropertyCount(), listed + 1);
        EXPECT_STREQ(object->GetPropertyNameAt(3), "d2");
        EXPECT_EQ(object->PeekPropertyAt(3), nullptr);
        EXPECT_EQ(object->GetPropertySlotAt(3), 2);
        // An ordinary property has no slot, which reads as -1 and so differs from the valid slot
        // 0.
        EXPECT_EQ(object->GetPropertySlotAt(0), -1);
        EXPECT_EQ(object->GetUserPropertyCount(), 1);
        EXPECT_EQ(object->GetUserPropertyAt(0), created);
        // Entries not yet made have no property, yet a null argument must not match the first of
        // them.
        EXPECT_EQ(object->IndexOfProperty(nullptr), -1);
        EXPECT_EQ(object->FindProperty("user"), created);
        EXPECT_EQ(object->FindProperty("d99"), nullptr);
        EXPECT_TRUE(object->IsReleasable(0));
        // None of the reads above may make anything, including the user property calls, the failed
        // look-up and the search that stops at "user".
        EXPECT_EQ(object->MadeCount(), 0);

        KProperty* found = object->FindProperty("d4");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(object->MadeCount(), 1);
        EXPECT_EQ(found->GetAsInt(), 4);
        EXPECT_EQ(found->GetOwner(), object);
        EXPECT_EQ(object->GetPropertyAt(5), found);
        EXPECT_EQ(object->FindProperty("d4"), found);
        // Addressed by slot 4 and not by index 5. Peeking returns what exists and makes nothing,
        // as the check on slot 1 shows.
        EXPECT_EQ(object->PeekDeferredProperty(4), found);
        EXPECT_EQ(object->IndexOfProperty(found), 5);
        // Made, the entry keeps its slot.
        EXPECT_EQ(object->GetPropertySlotAt(5), 4);
        EXPECT_EQ(object->PeekDeferredProperty(1), nullptr);
        // The counterpart that does make the entry: slot 1 has not been made yet and afterwards
        // stands at index 2.
        KProperty* second = object->GetDeferredProperty(1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(object->GetPropertyAt(2), second);
        // A slot that was never listed gives null and must not reach MakeDeferredProperty, where
        // it would index past the end of mNames.
        EXPECT_EQ(object->GetDeferredProperty(listed + 5), nullptr);
        EXPECT_EQ(object->MadeCount(), 2);

        // A made entry is removed like an embedded property: disconnected, kept by its maker.
        ASSERT_TRUE(object->ConnectSrc(found));
        EXPECT_FALSE(object->IsReleasable(0));
        EXPECT_TRUE(object->RemoveProperty(found));
        EXPECT_EQ(object->GetSrcCount(), 0);
        EXPECT_EQ(object->FindProperty("d4"), nullptr);
        EXPECT_EQ(object->GetPropertyCount(), listed);
        // Its slot left with it; the other made entry is still found by its own.
        EXPECT_EQ(object->PeekDeferredProperty(4), nullptr);
        EXPECT_EQ(object->GetDeferredProperty(1), second);
        // Only entries behind the removed index 5 move down, so slot 1 is still at index 2.
        EXPECT_EQ(object->GetPropertySlotAt(2), 1);
        EXPECT_EQ(object->MadeCount(), 2);

        // Closing drops the remaining deferred entries unmade, so the count of two from before
        // still holds.
        object->Close();
        EXPECT_EQ(object->GetPropertyCount(), 0);
        EXPECT_EQ(object->MadeCount(), 2);
    }
}

// ---------------------------------------------------------------- references

// A name set on the descriptor directly must reach the name index without a caller's help, below
// and above the size at which the object starts indexing.
TEST_F(KObjectPropertyTest, NamesSetOnTheDescriptorAreFoundAndTaken) {
    for (int count : {3, 12, 40}) {
        SCOPED_TRACE(count);
        RecordingObject* object = MakeObject("o");
        std::vector<KProperty*> properties;
        for (int i = 0; i < count; ++i) {
            properties.push_back(object->CreateProperty(("p" + std::to_string(i)).c_str(), 4,
                                                        nullptr, false, false));
        }
        ASSERT_EQ(object->FindProperty("p1"), properties[1]);  // the index is built now
        // Done without InvalidatePropertyIndex, so the object has to notice the change by itself.
        // A stale index would miss "renamed" and still answer "p1".
        properties[1]->SetNameAndType("renamed", properties[1]->GetType());
        EXPECT_EQ(object->FindProperty("renamed"), properties[1]);
        EXPECT_EQ(object->FindProperty("p1"), nullptr);
        EXPECT_STREQ(object->CreateProperty("renamed", 4, nullptr, false, false)->GetName(),
                     "renamed 0");
        // The old name is free again.
        KProperty* reused = object->CreateProperty("p1", 4, nullptr, false, false, nullptr, true);
        ASSERT_NE(reused, nullptr);
        EXPECT_STREQ(reused->GetName(), "p1");
        EXPECT_EQ(object->FindProperty("p1"), reused);
    }
}

TEST_F(KObjectPropertyTest, ReferencePropertiesAreNamedAfterTheirTargetAndTakeItsLimits) {
    RecordingObject* source = MakeObject("Light");
    RecordingObject* object = MakeObject("o");
    KProperty* target = source->CreateProperty("Intensity", 4, nullptr, true, false);
    // Set before the references are created, since they take their limits from the target at that
    // point.
    target->SetMinMax(-5.0, 5.0);

    KProperty* unnamed = object->CreateReferenceProperty(target, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->GetName(), "Light.Intensity");
    EXPECT_EQ(unnamed->GetType(), 17);
    EXPECT_TRUE(unnamed->IsUser());
    EXPECT_TRUE(unnamed->IsAnimatable());
    EXPECT_FALSE(unnamed->HasInfoFlag(kPropertyExplicitReference));
    EXPECT_EQ(unnamed->GetReferenceTarget(), target);
    EXPECT_EQ(unnamed->GetMin(), -5.0);
    EXPECT_EQ(unnamed->GetMax(), 5.0);

    // A name given by the caller replaces the one built from object and property, and sets the
    // flag that the unnamed reference lacks.
    KProperty* named = object->CreateReferenceProperty(target, "ref");
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->GetName(), "ref");
    EXPECT_TRUE(named->HasInfoFlag(kPropertyExplicitReference));

    // A property of type 9 cannot be the target of a reference. This refusal and the one for a
    // null target leave the list at two entries.
    KProperty* objectTyped = source->CreateProperty("obj", 9, nullptr, false, false);
    EXPECT_EQ(object->CreateReferenceProperty(objectTyped, nullptr), nullptr);
    EXPECT_EQ(object->CreateReferenceProperty(nullptr, "x"), nullptr);
    EXPECT_EQ(object->GetPropertyCount(), 2);
}

TEST_F(KObjectPropertyTest, AReferenceThatCannotReachItsTargetIsNotKept) {
    RecordingObject* source = MakeObject("s");
    RecordingObject* object = MakeObject("o");
    KProperty* target = source->CreateProperty("t", 4, nullptr, false, false);
    target->ModifyPlugFlags(kPlugAcceptsDst, false);  // the target refuses the connection
    // Taken once the target exists, so an equal count at the end proves that the reference begun
    // for the failed connection was destroyed as well as taken off the list.
    const int live = KPlug::GetLivePlugCount();
    EXPECT_EQ(object->CreateReferenceProperty(target, "r"), nullptr);
    EXPECT_EQ(object->GetPropertyCount(), 0);
    EXPECT_EQ(KPlug::GetLivePlugCount(), live);
}

TEST_F(KObjectPropertyTest, ReferencesGoWithTheirTarget) {
    RecordingObject* source = MakeObject("s");
    RecordingObject* object = MakeObject("o");
    KProperty* target = source->CreateProperty("t", 4, nullptr, false, false);
    object->CreateProperty("keep", 4, nullptr, false, false);
    KProperty* first = object->CreateReferenceProperty(target, "r1");
    object->CreateReferenceProperty(target, "r2");
    ASSERT_EQ(object->GetPropertyCount(), 3);

    // Cut from its target, a reference removes itself.
    ASSERT_TRUE(KPlug::DisconnectPlugs(target, first));
    EXPECT_EQ(Names(object), std::vector<std::string>({"keep", "r2"}));

    // Removing the target removes every reference to it.
    EXPECT_TRUE(source->RemoveProperty(target));
    EXPECT_EQ(Names(object), std::vector<std::string>({"keep"}));
}

TEST_F(KObjectPropertyTest, RemovingATargetWhoseReferrerStandsBeforeItOnTheSameObject) {
    // Both are embedded and held by the fixture, so the reference can still be examined after it
    // has left the list.
    auto* reference = Make<KPropertyTemplate<KProperty*>>();
    auto* target = Make<KPropertyTemplate<double>>();
    RecordingObject* object = MakeObject("o");
    reference->Init("ref", object, KPropertyTemplate<KProperty*>::Getter(nullptr),
                    KPropertyTemplate<KProperty*>::Setter(nullptr));
    target->Init("target", object, KPropertyTemplate<double>::Getter(nullptr),
                 KPropertyTemplate<double>::Setter(nullptr));
    object->AddProperty(reference);
    object->AddProperty(target);
    ASSERT_TRUE(reference->ConnectSrc(target));

    // The referrer at index 0 goes first, which moves the target down to index 0.
    EXPECT_TRUE(object->DeletePropertyAt(1));
    EXPECT_EQ(object->GetPropertyCount(), 0);
    EXPECT_EQ(reference->GetSrcCount(), 0);
}

TEST_F(KObjectPropertyTest, ClosingKeepsReferencesUntilTheyAreRemovedInOrder) {
    RecordingObject* object = MakeObject("o");
    KProperty* target = object->CreateProperty("t", 4, nullptr, false, false);
    object->CreateReferenceProperty(target, "r");
    // Includes the object, which stays alive after Close; the drop of two is the target and its
    // reference.
    const int live = KPlug::GetLivePlugCount();
    object->Close();
    EXPECT_EQ(object->GetPropertyCount(), 0);
    EXPECT_EQ(KPlug::GetLivePlugCount(), live - 2);
}

// ---------------------------------------------------------------- world property ids

TEST_F(KObjectPropertyTest, RegistrationGivesIdsToPropertiesThatAskForThem) {
    KWorld* world = KWorld::Create();
    RecordingObject* object = MakeObject("o");
    KProperty* plain = object->CreateProperty("plain", 4, nullptr, false, false);
    KProperty* counted = object->CreateProperty("counted", 4, nullptr, false, false);
    // Has to be set before Init, because the ids are handed out when the object registers with the
    // world.
    counted->ModifyInfoFlag(kPropertyWorldId, true);
    object->Init(world);
    // Ids count from 0, and a property that did not ask for one keeps -1. The plain property
    // stands first in the list but uses up no id.
    EXPECT_EQ(counted->GetWorldPropertyId(), 0);
    EXPECT_EQ(plain->GetWorldPropertyId(), -1);
    // The cast converts to the base class that the world hands out, so that two pointers of the
    // same type are compared.
    EXPECT_EQ(world->GetProperty(0), static_cast<IKWorldProperty*>(counted));
    // Closing gives the id back, and it must come before the world is destroyed.
    object->Close();
    EXPECT_EQ(world->GetProperty(0), nullptr);
    KWorld::Destroy(world);
}

// ---------------------------------------------------------------- copying

TEST_F(KObjectPropertyTest, CopyPropertyValuesPairsByIndexThenByName) {
    RecordingObject* from = MakeObject("from");
    RecordingObject* to = MakeObject("to");
    for (const char* name : {"a", "b", "c", "anim"}) {
        from->CreateProperty(name, 4, nullptr, std::strcmp(name, "anim") == 0, false);
    }
    // "b" and "c" are swapped, so index 1 pairs different names and the copy has to fall back on
    // the name. Pairing by index alone would give "c" the value 2 and "b" the value 3.
    for (const char* name : {"a", "c", "b", "anim", "only"}) {
        to->CreateProperty(name, 4, nullptr, std::strcmp(name, "anim") == 0, false);
    }
    from->FindProperty("a")->SetAsDouble(1);
    from->FindProperty("b")->SetAsDouble(2);
    from->FindProperty("c")->SetAsDouble(3);
    from->FindProperty("anim")->SetAsDouble(4);
    to->FindProperty("only")->SetAsDouble(9);

    to->CopyPropertyValues(from);
    EXPECT_EQ(DoubleOf(to, "a"), 1.0);
    EXPECT_EQ(DoubleOf(to, "b"), 2.0);
    EXPECT_EQ(DoubleOf(to, "c"), 3.0);
    // Animatable properties are left out of the copy, so "anim" keeps its initial 0 although the
    // source holds 4.
    EXPECT_EQ(DoubleOf(to, "anim"), 0.0);
    EXPECT_EQ(DoubleOf(to, "only"), 9.0);
}

TEST_F(KObjectPropertyTest, CopyPropertyValuesNeedsTheOthersType) {
    RecordingObject* plain = MakeObject("plain");
    KGenericObjectList* list = Make<KGenericObjectList>();
    plain->CreateProperty("v", 4, nullptr, false, false)->SetAsDouble(5);
    list->CreateProperty("v", 4, nullptr, false, false)->SetAsDouble(7);

    // The receiver must be of the other object's class or derived from it. Had this call copied,
    // "v" would read 7 here and in the next check too.
    plain->CopyPropertyValues(list);  // a plain object is no list
    EXPECT_EQ(DoubleOf(plain, "v"), 5.0);
    list->CopyPropertyValues(plain);  // a list is an object
    EXPECT_EQ(DoubleOf(list, "v"), 5.0);
}

TEST_F(KObjectPropertyTest, CopyFromCopiesUserDefinitionsAndValues) {
    RecordingObject* from = MakeObject("from");
    RecordingObject* to = MakeObject("to");
    KProperty* user = from->CreateProperty("UserValue", 4, nullptr, false, true);
    user->SetMinMax(-1, 1);
    user->SetAsDouble(0.5);
    from->CreateProperty("NotUser", 4, nullptr, false, false);
    from->CreateProperty("UserText", 8, nullptr, false, true)->SetValueFromString("hello");

    // Brings over name, type, limits and the user flag but no value, so the copy still reads 0
    // until the second call copies the values. "NotUser" is passed over.
    to->CopyFrom(from, KObject::kCopyUserPropertyDefinitions);
    EXPECT_EQ(Names(to), std::vector<std::string>({"UserValue", "UserText"}));
    KProperty* copy = to->FindProperty("UserValue");
    EXPECT_TRUE(copy->IsUser());
    EXPECT_EQ(copy->GetMin(), -1.0);
    EXPECT_EQ(copy->GetMax(), 1.0);
    EXPECT_EQ(copy->GetAsDouble(), 0.0);

    to->CopyFrom(from, KObject::kCopyUserPropertyValues);
    EXPECT_EQ(copy->GetAsDouble(), 0.5);
    KString text;
    to->FindProperty("UserText")->ToString(text);
    EXPECT_STREQ(text.Buffer(), "hello");

    // Copying an object's user definitions onto itself makes one numbered copy of each.
    to->CopyFrom(to, KObject::kCopyUserPropertyDefinitions);
    EXPECT_EQ(Names(to),
              std::vector<std::string>({"UserValue", "UserText", "UserValue 0", "UserText 0"}));
}

// ---------------------------------------------------------------- merge and transfer

class RecordingMergeContext : public KObjectMergeContext {
public:
    void TakeMergedObjects(KObjectList* list, int a, int b) override {
        ++calls;
        // The pointers are copied out, so the checks do not depend on the list still existing
        // after the call.
        for (int i = 0; i < list->GetCount(); ++i) merged.push_back(list->GetObjectAt(i));
        arguments = a + b;
    }
    int calls = 0;
    // Starts at -1 so that the expected sum of 0 can only come from a call.
    int arguments = -1;
    std::vector<KObject*> merged;
};

TEST_F(KObjectPropertyTest, MergingDestinationsKeepsTheirOrderAfterTheReceiversOwn) {
    RecordingObject* from = MakeObject("from");
    RecordingObject* to = MakeObject("to");
    RecordingObject* shared = MakeObject("shared");
    RecordingObject* d1 = MakeObject("d1");
    RecordingObject* d2 = MakeObject("d2");
    RecordingObject* d3 = MakeObject("d3");
    RecordingObject* listed = MakeObject("listed");
    RecordingObject* existing = MakeObject("existing");
    // "shared" and "listed" stand between the others on purpose, so that skipping them must not
    // disturb the order of d1, d2 and d3.
    for (RecordingObject* d : {d1, shared, listed, d2, d3}) {
        ASSERT_TRUE(KPlug::Connect(from, d));
    }
    ASSERT_TRUE(KPlug::Connect(to, existing));
    ASSERT_TRUE(KPlug::Connect(to, shared));
    KGenericObjectList* keep = Make<KGenericObjectList>();
    keep->Add(listed);
    KObjectTransferContext context;
    // Being in this list, "listed" is cut from the source object but not passed on to the
    // receiver, so it ends up with no source at all.
    context.mLists[1] = keep;
    from->SetUpdateState(1);

    // The result is false here, while the merges below that include kMergeIdentity return true.
    // The update state set above is back to 0 afterwards.
    EXPECT_FALSE(from->MergeInto(to, KObject::kMergeDestinations, nullptr, &context));
    EXPECT_EQ(from->GetDstCount(), 0);
    EXPECT_EQ(from->GetUpdateState(), 0u);
    // The receiver's own destinations come first. "shared" was already among them, so it keeps its
    // place and is not connected twice.
    const std::vector<KPlug*> expected = {existing, shared, d1, d2, d3};
    EXPECT_EQ(Destinations(to), expected);
    EXPECT_EQ(listed->GetSrcCount(), 0);
    EXPECT_EQ(Sources(d2), std::vector<KPlug*>({to}));
}

TEST_F(KObjectPropertyTest, MergingSourcesAndPropertyConnections) {
    RecordingObject* from = MakeObject("from");
    RecordingObject* to = MakeObject("to");
    RecordingObject* s1 = MakeObject("s1");
    RecordingObject* s2 = MakeObject("s2");
    RecordingObject* driver = MakeObject("driver");
    KProperty* fromValue = from->CreateProperty("Value", 4, nullptr, false, false);
    KProperty* toValue = to->CreateProperty("Value", 4, nullptr, false, false);
    KProperty* fromAlone = from->CreateProperty("Alone", 4, nullptr, false, false);
    ASSERT_TRUE(KPlug::Connect(s1, from));
    ASSERT_TRUE(KPlug::Connect(s2, from));
    ASSERT_TRUE(KPlug::Connect(driver, fromValue));
    ASSERT_TRUE(KPlug::Connect(driver, fromAlone));

    // Merging sources also moves the sources of properties, matched by name: "Value" hands its
    // driver to the receiver's "Value", while "Alone" has no match and keeps its own.
    from->MergeInto(to, KObject::kMergeSources, nullptr, nullptr);
    EXPECT_EQ(Sources(to), std::vector<KPlug*>({s1, s2}));
    EXPECT_EQ(from->GetSrcCount(), 0);
    EXPECT_EQ(Sources(toValue), std::vector<KPlug*>({driver}));
    EXPECT_EQ(fromValue->GetSrcCount(), 0);
    EXPECT_EQ(Sources(fromAlone), std::vector<KPlug*>({driver}));  // no counterpart
}

TEST_F(KObjectPropertyTest, MergingIdentityAndValues) {
    RecordingObject* from = MakeObject("from");
    RecordingObject* to = MakeObject("target");
    to->SetNameSpace("ns");
    from->CreateProperty("v", 4, nullptr, false, false)->SetAsDouble(3);
    to->CreateProperty("v", 4, nullptr, false, false);
    RecordingMergeContext context;

    // The two parts run in opposite directions: values go from the source object to the receiver,
    // but the source object takes over the receiver's name and name space.
    EXPECT_TRUE(
        from->MergeInto(to, KObject::kMergeValues | KObject::kMergeIdentity, &context, nullptr));
    EXPECT_EQ(DoubleOf(to, "v"), 3.0);
    EXPECT_STREQ(from->GetName(), "target");
    EXPECT_STREQ(from->GetNameSpace(), "ns");
    EXPECT_TRUE(to->GetCapabilities() & KObject::kCapabilityMergedInto);
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(context.arguments, 0);
    EXPECT_EQ(context.merged, std::vector<KObject*>({to}));
    // The context is optional; without one the merge still succeeds, it just reports to nobody.
    EXPECT_TRUE(from->MergeInto(to, KObject::kMergeIdentity, nullptr, nullptr));
}

TEST_F(KObjectPropertyTest, TransferRefusalsAndRootObjects) {
    struct Refusing : RecordingObject {
        // A refusal by the receiver does not save the connection: it is cut from the old object
        // and not made on the new one, so both end with no sources.
        bool AcceptsSourceTransfer(KPlug*) override { return false; }
    };
    RecordingObject* from = MakeObject("from");
    Refusing* to = Make<Refusing>();
    RecordingObject* source = MakeObject("source");
    ASSERT_TRUE(KPlug::Connect(source, from));
    from->TransferConnections(KObject::kTransferSources, to, nullptr);
    EXPECT_EQ(from->GetSrcCount(), 0);
    EXPECT_EQ(to->GetSrcCount(), 0);

    struct Keeping : RecordingObject {
        // A refusal by the object giving up its connections, in contrast, leaves them in place.
        bool AllowsTransferOf(KPlug*) override { return false; }
    };
    Keeping* keeping = Make<Keeping>();
    ASSERT_TRUE(KPlug::Connect(source, keeping));
    keeping->TransferConnections(KObject::kTransferSources, to, nullptr);
    EXPECT_EQ(Sources(keeping), std::vector<KPlug*>({source}));

    ASSERT_TRUE(KPlug::Connect(from, keeping));
    // "from" now has a destination, which rules it out. "keeping" has two sources but no
    // destination, and having sources does not matter here.
    EXPECT_FALSE(from->CanTransferTo());
    EXPECT_TRUE(keeping->CanTransferTo());
}

}  // namespace
