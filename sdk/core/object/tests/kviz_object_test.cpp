/*
 * Checks scene objects from the outside: how they are named, how the manager lists and finds them,
 * and how their properties are added, searched, wrapped and freed. An object has a mirror in the
 * older plug layer that points back to it, and many tests change one side and read the result on
 * the other. The name tests work on KVizObjectName and static functions and need no manager; the
 * others share the fixture's mManager. Searches are held against a plain scan of the property
 * list, which fixes both the match and its position. Several tests end with Destroy and then count
 * what is left, since teardown has to take properties, mirror and list entry along.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kobject.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "kviz_test_objects.h"

namespace {

using kviz_test::KVizFixture;
using kviz_test::TestObject;

// Adds nothing to the fixture but a suite name of its own. GoogleTest does not allow TEST and
// TEST_F in one suite, so the tests without a manager go under KVizObject instead.
class KVizObjectTest : public KVizFixture {};

// ---- names ------------------------------------------------------------------------------------

TEST(KVizObject, NamePrefixOfEveryTypeCode) {
    // Several codes share a prefix, so a prefix cannot be turned back into a code: 4 and 5 both
    // give "Video::", and 6, 8 and 13 all give "Constraint::". Codes without a prefix, and those
    // outside the range such as -1 and 22, give an empty string rather than an error.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, ""},
        {1, "Model::"},
        {2, "Texture::"},
        {3, "Material::"},
        {4, "Video::"},
        {5, "Video::"},
        {6, "Constraint::"},
        {7, "MarkerSet::"},
        {8, "Constraint::"},
        {9, "Pose::"},
        {10, ""},
        {11, "Pose::"},
        {12, "ControlSetPlug::"},
        {13, "Constraint::"},
        {14, "Geometry::"},
        {15, ""},
        {16, "GeometryWeightedMap::"},
        {17, "Scene::"},
        {18, "Deformer::"},
        {19, "SubDeformer::"},
        {20, ""},
        {21, "Cache::"},
        {22, ""},
        {-1, ""},
    };
    for (const auto& [code, prefix] : cases) {
        EXPECT_STREQ(KVizObject::GetNamePrefixForType(code).Buffer(), prefix) << code;
    }
}

TEST(KVizObject, StripAndReplaceNameSpacePrefix) {
    struct Case {
        const char* prefix;
        const char* name;
        const char* stripped;
        const char* replaced;
    };
    // Stripping cuts through the first "::" and no further, so "A::B::C" leaves "B::C"; a single
    // colon is no separator. Replacing strips first and then puts the new prefix in front, but a
    // name with nothing left stays empty: "X::" gives "", not "Model::". A null prefix counts as
    // an empty one.
    const Case cases[] = {
        {"Model::", "Geometry::Cube", "Cube", "Model::Cube"},
        {"", "A::B::C", "B::C", "B::C"},
        {nullptr, "A::B", "B", "B"},
        {"Model::", "", "", ""},
        {"Model::", "Cube", "Cube", "Model::Cube"},
        {"Model::", "X::", "", ""},
        {"Model::", "a:b", "a:b", "Model::a:b"},
        {"Model::", "::Cube", "Cube", "Model::Cube"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KVizObject::StripNamePrefix(c.name).Buffer(), c.stripped) << c.name;
        EXPECT_STREQ(ReplaceNameSpacePrefix(c.prefix, c.name).Buffer(), c.replaced) << c.name;
    }
    // A null name reads as an empty one; the cast gives the null a definite pointer type.
    EXPECT_STREQ(KVizObject::StripNamePrefix(static_cast<const char*>(nullptr)).Buffer(), "");
}

TEST_F(KVizObjectTest, SetNameWithAndWithoutThePrefixOfTheTypeCode) {
    struct Case {
        int typeCode;
        const char* name;
        bool withPrefix;
        const char* expected;
    };
    // With the prefix asked for, the old one is replaced by that of the type code: code 1 turns
    // "Geometry::Cube" into "Model::Cube", while code 10 has no prefix and leaves "Cube". Without
    // it the text is stored as given. An empty name gets no prefix, and null is stored as empty.
    const Case cases[] = {
        {1, "Geometry::Cube", true, "Model::Cube"},
        {10, "Geometry::Cube", true, "Cube"},
        {1, "Geometry::Cube", false, "Geometry::Cube"},
        {3, "Lambert", true, "Material::Lambert"},
        {16, "Map", true, "GeometryWeightedMap::Map"},
        {1, "", true, ""},
        {1, nullptr, false, ""},
    };
    // One object goes through the rows in turn, so each SetName also has to replace whatever the
    // row before it left.
    TestObject* object = Make("initial");
    for (const Case& c : cases) {
        object->mTypeCode = c.typeCode;
        object->SetName(c.name, c.withPrefix);
        EXPECT_STREQ(object->GetName(), c.expected) << c.typeCode << " " << (c.name ? c.name : "");
        // SetName moves the current name alone; the initial name stays what the object was made
        // with until SetInitialName is called.
        EXPECT_STREQ(object->GetInitialName(), "initial");
    }
    object->mTypeCode = 2;
    object->SetName("Wood", false);
    EXPECT_STREQ(object->GetNamePrefix().Buffer(), "Texture::");
    // The prefix is put on at the time of reading, from the type code held then; the stored name
    // is still "Wood".
    EXPECT_STREQ(object->GetNameWithPrefix().Buffer(), "Texture::Wood");
    // Unlike SetName, this resets both names, so the current name "Wood" is lost.
    object->SetInitialName("fresh");
    EXPECT_STREQ(object->GetInitialName(), "fresh");
    EXPECT_STREQ(object->GetName(), "fresh");
}

TEST_F(KVizObjectTest, NameWithoutNameSpace) {
    struct Case {
        const char* name;
        const char* nameSpace;
        const char* expected;
    };
    // The name space is cut out where it stands in the name, together with one separator after it,
    // a colon or a dot. "a:ns:Cube" gives "a:Cube", and "ns::Cube" gives ":Cube" because the
    // second colon is part of what remains.
    const Case cases[] = {
        {"ns:Cube", "ns", "Cube"},
        {"Cube", "zz", "Cube"},  // a name that does not hold the name space stays whole
        {"Cube", "", "Cube"},
        {"ns.Cube", "ns", "Cube"},
        {"nsCube", "ns", "Cube"},  // no separator follows: nothing more is dropped
        {"a:ns:Cube", "ns", "a:Cube"},
        {"ns::Cube", "ns", ":Cube"},
        {"ns", "ns", ""},
    };
    TestObject* object = Make("x");
    for (const Case& c : cases) {
        object->SetName(c.name, false);
        object->SetNameSpace(c.nameSpace);
        EXPECT_STREQ(object->GetNameWithoutNameSpace().Buffer(), c.expected)
            << c.name << " in " << c.nameSpace;
        // Reading the shortened name must leave the stored name space as it was set.
        EXPECT_STREQ(object->GetNameSpace().Buffer(), c.nameSpace);
    }
}

TEST(KVizObject, NameSpaceListFromTheLastPart) {
    struct Case {
        const char* nameSpace;
        char separator;
        std::vector<std::string> parts;
    };
    // Parts come last first, and empty ones are kept so that positions still count: "a::b" gives
    // "b", "", "a", and "a:" starts with an empty part. An empty name space gives no parts at all,
    // not one empty part. Characters other than the given separator are plain text, as the colon
    // in "a.b:c" split at the dot.
    const Case cases[] = {
        {"a:b:c", ':', {"c", "b", "a"}}, {"a::b", ':', {"b", "", "a"}}, {"", ':', {}},
        {"abc", ':', {"abc"}},           {":a", ':', {"a", ""}},        {"a:", ':', {"", "a"}},
        {"a.b:c", '.', {"b:c", "a"}},
    };
    for (const Case& c : cases) {
        KVizObjectName name("n");
        name.SetNameSpace(c.nameSpace);
        KArrayTemplate<KString*> list = name.GetNameSpaceList(c.separator);
        std::vector<std::string> parts;
        for (int i = 0; i < list.GetCount(); ++i) {
            // The text is copied out before the delete, since the strings in the list are the
            // caller's to free and their buffers go with them.
            parts.push_back(list[i]->Buffer());
            delete list[i];
        }
        EXPECT_EQ(parts, c.parts) << c.nameSpace;
    }
}

TEST(KVizObject, NameRecordCopiesNamesButNotTheNameSpace) {
    KVizObjectName original("first");
    original.SetCurrentName("current");
    original.SetNameSpace("ns");
    // Copying a record takes the initial and the current name but starts with an empty name space.
    // AssignNames below follows the same rule on an existing record, which therefore keeps the
    // name space it had.
    KVizObjectName copy(original);
    EXPECT_STREQ(copy.GetInitialName(), "first");
    EXPECT_STREQ(copy.GetCurrentName(), "current");
    EXPECT_TRUE(copy.GetNameSpace().IsEmpty());
    KVizObjectName other("o");
    other.SetNameSpace("kept");
    other.AssignNames(original);
    EXPECT_STREQ(other.GetCurrentName(), "current");
    EXPECT_STREQ(other.GetNameSpace().Buffer(), "kept");
    EXPECT_STREQ(KVizObjectName::Empty().GetCurrentName(), "");
    EXPECT_TRUE(KVizObjectName::Empty().GetNameSpace().IsEmpty());
    KVizObjectName fromNull(nullptr);
    EXPECT_STREQ(fromNull.GetInitialName(), "");
}

// A name set from a text the record itself holds (its own initial or current name, or the end of
// it) reads as that text afterwards; the current name parts from the initial one and comes back.
TEST(KVizObject, NameRecordTakesItsOwnTexts) {
    struct Case {
        const char* step;
        // A plain function pointer, so the lambdas in the table cannot capture; whatever they need
        // from the test has to be static.
        void (*change)(KVizObjectName& name);
        const char* initial;
        const char* current;
    };
    const std::string longName(300, 'q');
    static const char* sLong = nullptr;
    // Set in a statement of its own rather than in the static's initializer, which would run once:
    // if the test body runs again, longName is a new string and the pointer has to follow it.
    sLong = longName.c_str();
    const Case cases[] = {
        {"current from a text", [](KVizObjectName& n) { n.SetCurrentName("Model::Box"); },
         "Box", "Model::Box"},
        {"current from its own end",
         [](KVizObjectName& n) {
             n.SetCurrentName("Model::Box");
             // The offset 7 skips "Model::", so the argument points into the very text being
             // replaced. A record that freed or overwrote its buffer before reading the argument
             // would store garbage instead of "Box".
             n.SetCurrentName(n.GetCurrentName() + 7);
         },
         "Box", "Box"},
        {"current from the initial",
         [](KVizObjectName& n) {
             n.SetCurrentName("other");
             n.SetCurrentName(n.GetInitialName());
         },
         "Box", "Box"},
        {"both from the current",
         [](KVizObjectName& n) {
             n.SetCurrentName("renamed");
             // The source is the current name while both names are written, so it has to survive
             // the write of the initial one.
             n.SetInitialAndCurrentName(n.GetCurrentName());
         },
         "renamed", "renamed"},
        {"a long name", [](KVizObjectName& n) { n.SetCurrentName(sLong); }, "Box", sLong},
        {"both emptied",
         [](KVizObjectName& n) {
             n.SetCurrentName("x");
             n.SetInitialAndCurrentName(nullptr);
         },
         "", ""},
        {"an empty initial name",
         [](KVizObjectName& n) {
             n.SetInitialAndCurrentName("");
             n.SetCurrentName("late");
         },
         "", "late"},
        {"names from itself", [](KVizObjectName& n) { n.AssignNames(n); }, "Box", "Box"},
        {"a longer name held before, given back",
         [](KVizObjectName& n) {
             // Long, short, then the same long text again: the record must give the full name back
             // and show nothing of the "B" held in between.
             n.SetCurrentName("Box_unique_name_for_the_write");
             n.SetCurrentName("B");
             n.SetCurrentName("Box_unique_name_for_the_write");
         },
         "Box", "Box_unique_name_for_the_write"},
        {"both to a name just short of the room a record keeps in place",
         [](KVizObjectName& n) {
             n.SetInitialAndCurrentName(sLong);
             // 15 characters and the terminating null take 16 bytes. Coming after a name of 300
             // characters, this also covers the way back from a long text to a short one.
             n.SetInitialAndCurrentName("fifteen_bytes_x");
         },
         "fifteen_bytes_x", "fifteen_bytes_x"},
        {"both to a name one byte past it, then renamed",
         [](KVizObjectName& n) {
             // 16 characters, one more than in the case before, so the name lies on the other side
             // of that limit; the rename then parts the current name from it.
             n.SetInitialAndCurrentName("sixteen_bytes_xx");
             n.SetCurrentName("Model::sixteen_bytes_xx");
         },
         "sixteen_bytes_xx", "Model::sixteen_bytes_xx"},
        {"both from its own end",
         [](KVizObjectName& n) { n.SetInitialAndCurrentName(n.GetInitialName() + 1); }, "ox",
         "ox"},
        {"both from the end of a long current name",
         [](KVizObjectName& n) {
             n.SetCurrentName(sLong);
             // 300 characters less 296 leave "qqqq". The source is the tail of a long current name
             // that this same call replaces.
             n.SetInitialAndCurrentName(n.GetCurrentName() + 296);
         },
         "qqqq", "qqqq"},
        {"names of a record with a long name",
         [](KVizObjectName& n) { n.AssignNames(KVizObjectName(sLong)); }, sLong, sLong},
        {"names of a short record after a long name",
         [](KVizObjectName& n) {
             n.SetInitialAndCurrentName(sLong);
             n.AssignNames(KVizObjectName("short"));
         },
         "short", "short"},
        {"names of another record with the same initial name",
         [](KVizObjectName& n) {
             KVizObjectName other("Box");
             other.SetCurrentName("Other");
             // Both records have the initial name "Box". Equal initial names must not be taken as
             // a sign that there is nothing to copy, or "Other" would be lost.
             n.AssignNames(other);
         },
         "Box", "Other"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh record with both names "Box" and a name space, and the
        // last check below shows that no change of names touches the name space.
        KVizObjectName name("Box");
        name.SetNameSpace("ns");
        c.change(name);
        EXPECT_STREQ(name.GetInitialName(), c.initial) << c.step;
        EXPECT_STREQ(name.GetCurrentName(), c.current) << c.step;
        EXPECT_STREQ(name.GetNameSpace().Buffer(), "ns") << c.step;
    }
}

TEST_F(KVizObjectTest, CopyNameOnlyBetweenEqualTypeCodes) {
    TestObject* a = Make("a");
    TestObject* b = Make("b");
    a->SetName("a-current", false);
    a->SetNameSpace("ans");
    // The copy returns the target itself and brings the initial name along with the current one: b
    // was made as "b" and now answers "a" as its initial name. The name space stays behind.
    EXPECT_EQ(b->CopyName(a), b);
    EXPECT_STREQ(b->GetName(), "a-current");
    EXPECT_STREQ(b->GetInitialName(), "a");
    EXPECT_TRUE(b->GetNameSpace().IsEmpty());
    TestObject* c = Make("c");
    // Now the type codes differ, and the call leaves the target as it was, without an error. A
    // null source is ignored in the same way.
    c->mTypeCode = 1;
    c->CopyName(a);
    EXPECT_STREQ(c->GetName(), "c");
    c->CopyName(nullptr);
    EXPECT_STREQ(c->GetName(), "c");
}

// ---- identity, creation and the manager --------------------------------------------------------

TEST_F(KVizObjectTest, PlainObjectsAndTheirIdentity) {
    // A null name is allowed and gives an object with an empty one.
    KVizObject* object = KVizObject::Create(mManager.get(), nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetName(), "");
    EXPECT_EQ(object->GetClassId(), KVizObject::ClassId);
    EXPECT_EQ(object->GetRuntimeClassId(), KVizObject::ClassId);
    // The class test accepts bases as well as the class itself, so an object is a KVizPlug, but it
    // is no KVizProperty, which is another branch.
    EXPECT_TRUE(object->Is(KVizPlug::ClassId));
    EXPECT_FALSE(object->Is(KVizProperty::ClassId));
    EXPECT_EQ(object->GetSdkManager(), mManager.get());
    EXPECT_EQ(object->GetObjectTypeCode(), 0);
    EXPECT_EQ(object->Clone(2), nullptr);
    EXPECT_EQ(object->GetTakeNodeContainer(), nullptr);
    EXPECT_TRUE(object->GetTypeName().IsEmpty());
    EXPECT_EQ(object->GetTypeNameList().GetCount(), 0);
    EXPECT_EQ(object->GetUserDataPtr(), nullptr);
    int data = 0;
    object->SetUserDataPtr(&data);
    EXPECT_EQ(object->GetUserDataPtr(), &data);
    EXPECT_FALSE(object->HasNameSpaceFlag());
    object->SetNameSpaceFlag(true);
    EXPECT_TRUE(object->HasNameSpaceFlag());
    // The mirror is an older-layer object that points back.
    KPlug* mirror = object->GetInternalObject();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror, object->GetInternalPlug());
    EXPECT_TRUE(mirror->IsA(KPlug::sObjectTypeId));
    EXPECT_EQ(KVizObjectFromPlug(mirror), object);
    EXPECT_EQ(KVizObjectInternalCast(mirror), object->GetInternalObjectImpl());
    EXPECT_EQ(KVizObjectFromPlug(nullptr), nullptr);
    // The manager's object list is a valid plug of the older layer but mirrors no scene object, so
    // the way back gives null rather than a wrong cast.
    EXPECT_EQ(KVizObjectFromPlug(mManager->GetObjectList()), nullptr);
}

TEST_F(KVizObjectTest, CreationFailsCleanly) {
    // A class may be registered without an allocator; it has an id, but objects cannot be made
    // from it.
    KClassId withoutAllocator = mManager->RegisterClass("NoAllocator", KVizPlug::ClassId, nullptr);
    EXPECT_EQ(mManager->CreateObject(withoutAllocator, "x"), nullptr);
    EXPECT_EQ(mManager->CreateObject(KClassId(), "x"), nullptr);
    // The property class makes properties, which are no scene objects.
    EXPECT_EQ(mManager->CreateObject(KVizProperty::ClassId, "p"), nullptr);
    // The failed attempts must leave no entry behind, including the property class, whose
    // allocator may well have made something before it was refused.
    EXPECT_EQ(mManager->GetObjectCount(), 0);
    EXPECT_EQ(KVizObject::Create(nullptr, "x"), nullptr);
}

TEST_F(KVizObjectTest, ManagerCountsFindsAndForgets) {
    std::vector<TestObject*> nodes;
    for (const char* name : {"n0", "dup", "n2", "dup", "n4"}) {
        nodes.push_back(Make(name, kviz_test::gNodeClass));
    }
    TestObject* attribute = Make("dup", kviz_test::gAttributeClass);
    EXPECT_EQ(mManager->GetObjectCount(), 6);
    EXPECT_EQ(mManager->GetObjectCount(kviz_test::gNodeClass), 5);
    // Indexes count objects of the asked class in the order they were made; an index outside the
    // range gives null.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mManager->GetObject(kviz_test::gNodeClass, i), nodes[i]);
    EXPECT_EQ(mManager->GetObject(kviz_test::gNodeClass, 5), nullptr);
    EXPECT_EQ(mManager->GetObject(kviz_test::gNodeClass, -1), nullptr);
    // A default KClassId matches objects of every class, so index 5 is the attribute that follows
    // the five nodes.
    EXPECT_EQ(mManager->GetObject(KClassId(), 5), attribute);

    struct Case {
        KClassId classId;
        const char* name;
        int start;
        KVizObject* expected;
    };
    // The search goes from start to the end and does not wrap, unlike FindPropertyFrom on an
    // object. "dup" stands at 1 and 3, so start 2 finds nodes[3] and start 4 finds nothing. The
    // name has to match in case, and null matches nothing.
    const Case cases[] = {
        {kviz_test::gNodeClass, "dup", 0, nodes[1]},
        {kviz_test::gNodeClass, "dup", 2, nodes[3]},
        {kviz_test::gNodeClass, "dup", 4, nullptr},
        {kviz_test::gNodeClass, "n0", 3, nullptr},  // the first three are skipped
        {kviz_test::gNodeClass, "n4", 5, nullptr},
        {KClassId(), "dup", 4, attribute},
        {kviz_test::gAttributeClass, "dup", 0, attribute},
        {kviz_test::gNodeClass, "DUP", 0, nullptr},
        {kviz_test::gNodeClass, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mManager->FindObjectByName(c.classId, c.name, c.start), c.expected)
            << (c.name ? c.name : "null") << " from " << c.start;
    }

    // Unregistering takes the object off the list without destroying it, so the pointer stays
    // usable and can be registered again below.
    EXPECT_TRUE(mManager->UnregisterObject(nodes[2]));
    EXPECT_EQ(mManager->GetObjectCount(kviz_test::gNodeClass), 4);
    EXPECT_EQ(mManager->GetError().GetLastErrorID(), -1);
    // The second attempt fails because the object is no longer listed; the last error id goes from
    // -1 to 0 and the text names the reason.
    EXPECT_FALSE(mManager->UnregisterObject(nodes[2]));
    EXPECT_EQ(mManager->GetError().GetLastErrorID(), 0);
    EXPECT_STREQ(mManager->GetError().GetLastErrorString(), "Object not found");
    EXPECT_FALSE(mManager->UnregisterObject(nullptr));
    EXPECT_TRUE(mManager->RegisterObject(nodes[2]));
    EXPECT_EQ(mManager->GetObject(kviz_test::gNodeClass, 4), nodes[2]);  // now the last
    EXPECT_FALSE(mManager->RegisterObject(nullptr));
    EXPECT_TRUE(mManager->DestroyObject(nodes[0]));
    // Destroying null counts as done and returns true, while registering or unregistering null
    // returns false.
    EXPECT_TRUE(mManager->DestroyObject(nullptr));
    KVizObjectDestroy(nullptr, nodes[1]);
    KVizObjectDestroy(nullptr, nullptr);
    // Five nodes again after the second registration, less nodes[0] and nodes[1], which leaves
    // three.
    EXPECT_EQ(mManager->GetObjectCount(kviz_test::gNodeClass), 3);
}

// An owner whose class says it owns the sources named "owned...".
class Owner : public KVizObject {
public:
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new Owner(manager, name);
        // The mirror is made in a second step after the constructor, so an allocator that leaves
        // out this call returns an object without one.
        object->CreateInternalObject();
        return object;
    }
    // Not recursive, the first five letters of the name decide; recursive, every source is owned
    // whatever its name. That gives the test one round in which "other" survives and one in which
    // it goes too.
    bool OwnsSource(const KVizObject* source, bool recursive) const override {
        return recursive || std::strncmp(source->GetName(), "owned", 5) == 0;
    }

private:
    using KVizObject::KVizObject;
};

TEST_F(KVizObjectTest, DestroyTakesTheSourcesItsClassOwnsAlong) {
    static const KClassId owner =
        mManager->RegisterClass("TestOwner", KVizObject::ClassId, &Owner::Allocate);
    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "not recursive");
        KVizObject* object = mManager->CreateObject(owner, "owner");
        TestObject* owned = Make("owned");
        TestObject* other = Make("other");
        EXPECT_TRUE(KVizSdkManagerBase::IsOwnedSource(object, owned, false));
        EXPECT_EQ(KVizSdkManagerBase::IsOwnedSource(object, other, recursive), recursive);
        ASSERT_TRUE(object->ConnectSrcObject(owned));
        ASSERT_TRUE(object->ConnectSrcObject(other));
        object->Destroy(recursive, false);
        // Looked up by name because the pointer to a destroyed source must no longer be read.
        EXPECT_EQ(mManager->FindObjectByName(KClassId(), "owned"), nullptr);
        EXPECT_EQ(mManager->FindObjectByName(KClassId(), "other") != nullptr, !recursive);
        if (!recursive) {
            // The survivor must have lost its link to the destroyed owner. It is then destroyed by
            // hand, so that the next round does not find a leftover "other".
            EXPECT_EQ(other->GetDstObjectCount(), 0);
            other->Destroy();
        }
    }
    // A plain object owns nothing; neither does a missing owner.
    TestObject* plain = Make("plain");
    TestObject* owned = Make("owned");
    EXPECT_FALSE(KVizSdkManagerBase::IsOwnedSource(plain, owned, true));
    EXPECT_FALSE(KVizSdkManagerBase::IsOwnedSource(nullptr, owned, true));
    EXPECT_FALSE(KVizSdkManagerBase::IsOwnedSource(plain, nullptr, true));
}

// An object whose class answers another plug than its mirror as the one the manager lists.
class ListedThrough : public KVizObject {
public:
    // One value for all instances, read at each call of GetInternalObject: changing it changes the
    // answer of objects already made. The test has to put back the plug an object was listed with
    // before it takes that object off.
    static inline KPlug* sListed = nullptr;
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new ListedThrough(manager, name);
        object->CreateInternalObject();
        return object;
    }
    KPlug* GetInternalObject() const override { return sListed; }

private:
    using KVizObject::KVizObject;
};

TEST_F(KVizObjectTest, TheManagerListsObjectsOfTheOlderLayerOnly) {
    static const KClassId listed =
        mManager->RegisterClass("TestListedThrough", KVizObject::ClassId, &ListedThrough::Allocate);
    KPlug plug;
    KObject object;
    KObject unlisted;
    KPropertyTemplate<int> property;
    struct Case {
        const char* label;
        KPlug* listed;
        KPlug* loose;  // answered by one made outside the manager
        bool accepted;
    };
    // The manager accepts a KObject and refuses a missing plug, a bare KPlug and a property. The
    // last row uses two objects because the first is on the list by then, and a loose object
    // answering that same one would be found there.
    const Case cases[] = {
        {"no plug", nullptr, nullptr, false},
        {"a plain plug", &plug, &plug, false},
        {"a property", &property, &property, false},
        {"an object", &object, &unlisted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ListedThrough::sListed = c.listed;
        KVizObject* made = mManager->CreateObject(listed, "made");
        EXPECT_EQ(made != nullptr, c.accepted);
        // A refused object must not be counted, so a failed creation leaves the list empty.
        EXPECT_EQ(mManager->GetObjectCount(), c.accepted ? 1 : 0);
        if (c.listed) {
            EXPECT_EQ(mManager->GetObjectList()->HasSrc(c.listed), c.accepted);
        }
        // One made outside the manager is not on its list: taking it off fails alike.
        ListedThrough::sListed = c.loose;
        // Calling the allocator directly skips the registration that CreateObject does, which
        // gives a valid object the manager does not list.
        auto* loose = static_cast<ListedThrough*>(ListedThrough::Allocate(mManager.get(), "loose"));
        EXPECT_FALSE(mManager->UnregisterObject(loose));
        EXPECT_STREQ(mManager->GetError().GetLastErrorString(), "Object not found");
        loose->Destroy();
        // made was listed through c.listed, so it has to answer that plug again before it can be
        // unregistered.
        ListedThrough::sListed = c.listed;
        if (made) {
            EXPECT_TRUE(mManager->UnregisterObject(made));
            EXPECT_FALSE(mManager->GetObjectList()->HasSrc(c.listed));
            EXPECT_TRUE(mManager->RegisterObject(made));
            // Destroyed while registered, so the object must leave the list by itself; the count
            // after it checks this.
            made->Destroy();
        }
        EXPECT_EQ(mManager->GetObjectCount(), 0);
    }
    // The plugs above live on this test's stack, and the static would otherwise point to them
    // after the test has ended.
    ListedThrough::sListed = nullptr;
    // Whatever their class, the mirrors of scene objects are objects of the older layer, as
    // their type records say.
    KVizObject* plain = KVizObject::Create(mManager.get(), "plain");
    TestObject* test = Make("test");
    // The cast gives both elements one type, without which the braced list could not be deduced.
    for (KVizObject* made : {plain, static_cast<KVizObject*>(test)}) {
        KPlug* mirror = made->GetInternalObject();
        EXPECT_NE(mirror->AsObject(), nullptr);
        EXPECT_TRUE(mirror->IsA(KPlug::sObjectTypeId));
    }
}

// ---- properties of an object ------------------------------------------------------------------

TEST_F(KVizObjectTest, AddingAPropertyTwiceKeepsOneEntry) {
    TestObject* object = Make("o");
    auto* property = Keep(new KVizProperty(mManager.get(), "p", DTNumber, ""));
    object->AddProperty(property);
    // A second handle, not a second property: the object must compare what the handles refer to
    // and not their addresses.
    KVizProperty copy(*property);
    object->AddProperty(&copy);  // the same property through another handle
    object->AddProperty(property);
    object->AddProperty(nullptr);
    KVizProperty invalid;
    object->AddProperty(&invalid);
    EXPECT_EQ(object->GetPropertyCount(), 1);
    // The hook for an added property has to run once as well, not once per call; repeated, null
    // and invalid handles do not raise it.
    EXPECT_EQ(object->mPropertyAddedCount, 1);
    EXPECT_EQ(property->GetObject(), object);
    ASSERT_NE(property->GetKProperty(), nullptr);
    EXPECT_EQ(object->FindPropertyByInternal(property->GetKProperty()), property);
    EXPECT_EQ(object->FindPropertyByInternal(nullptr), nullptr);
    // Removing unlinks it from the mirror and clears the owner.
    KObject* mirror = object->GetInternalObjectImpl();
    // Taken before the removal and compared as a difference, so the check holds however many older
    // properties the mirror has of its own.
    const int olderCount = mirror->GetPropertyCount();
    object->RemoveProperty(&copy);
    EXPECT_EQ(object->GetPropertyCount(), 0);
    EXPECT_EQ(property->GetObject(), nullptr);
    EXPECT_EQ(property->GetKProperty(), nullptr);
    EXPECT_EQ(mirror->GetPropertyCount(), olderCount - 1);
    object->RemoveProperty(property);  // not held: nothing
    // Once removed, the property has no object whose teardown would free it, so it is destroyed
    // here.
    property->Destroy();
}

// Few properties are told apart by scanning them, many through the name index made on the way
// (here every name is the same): on both sides of the change, and across it, a property held is
// never added twice and one let go can come back.
TEST_F(KVizObjectTest, HeldPropertiesAreKnownWhateverTheirNumber) {
    // The numbers lie on both sides of 16 and of 32, with one small and one well beyond, so that a
    // change of search method at such a size is crossed while adding and while removing.
    for (const int count : {3, 15, 16, 17, 31, 32, 33, 70}) {
        SCOPED_TRACE(count);
        TestObject* object = Make("o");
        std::vector<KVizProperty*> properties;
        for (int i = 0; i < count; ++i) {
            properties.push_back(Keep(new KVizProperty(mManager.get(), "p", DTNumber, "")));
            object->AddProperty(properties.back());
            KVizProperty again(*properties.front());
            // The first property is offered again after each addition; if it were once not
            // recognised, the count checked below would be too high.
            object->AddProperty(&again);
        }
        ASSERT_EQ(object->GetPropertyCount(), count);
        // Removes the even positions, then offers the whole set again: the odd ones are still held
        // and are ignored, the others go to the end. With 3 properties, 1 is left, 0 and 2 come
        // back, and the order is 1, 0, 2.
        for (int i = 0; i < count; i += 2) object->RemoveProperty(properties[std::size_t(i)]);
        for (int i = 0; i < count; ++i) object->AddProperty(properties[std::size_t(i)]);
        ASSERT_EQ(object->GetPropertyCount(), count);
        // The odd ones stayed in place; the even ones came back after them, in order.
        std::vector<KVizProperty*> expected;
        for (int i = 1; i < count; i += 2) expected.push_back(properties[std::size_t(i)]);
        for (int i = 0; i < count; i += 2) expected.push_back(properties[std::size_t(i)]);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(object->GetProperty(i), *expected[std::size_t(i)]) << "property " << i;
        }
        for (KVizProperty* property : properties) property->Destroy();
        // Destroying a property also takes it out of its object, so nothing has to be removed
        // first.
        EXPECT_EQ(object->GetPropertyCount(), 0);
        object->Destroy();
    }
}

TEST_F(KVizObjectTest, FindPropertyFromWrapsOnce) {
    TestObject* object = Make("o");
    for (const char* name : {"a", "x", "b", "x", "c"}) {
        KVizProperty::Create(object, name, DTNumber, "", true);
    }
    struct Case {
        const char* name;
        int start;
        int count;
        int expected;  // index, -1 for invalid
    };
    // The search runs from start to count - 1, goes on at 0 and stops before it reaches start
    // again. "x" from 4 looks at 4, 0, 1 and answers 1; "c" from 2 with count 3 looks at 2, 0, 1
    // and never sees index 4. A start below 0 or not below count gives an invalid property at
    // once.
    const Case cases[] = {
        {"x", 0, 5, 1},      {"x", 2, 5, 3},   {"x", 4, 5, 1},
        {"a", 1, 5, 0},      {"c", 2, 3, -1},  // count 3 never reaches index 4
        {"x", 5, 5, -1},     {"x", -1, 5, -1}, {"q", 0, 5, -1},
        {"c", 6, 9, 4},  // indexes past the last property match nothing
        {nullptr, 0, 5, -1},
    };
    for (const Case& c : cases) {
        KVizProperty found = object->FindPropertyFrom(c.name, c.start, c.count);
        if (c.expected < 0) {
            EXPECT_FALSE(found.IsValid()) << c.start;
        } else {
            EXPECT_EQ(found, object->GetProperty(c.expected)) << c.start;
        }
    }
    EXPECT_FALSE(object->GetProperty(5).IsValid());
    EXPECT_FALSE(object->GetProperty(-1).IsValid());
}

// On an object long enough to keep a name index, the search from a start answers as the walk
// does: the first match at or after start, else the first one before it, never one at or past
// count; with names listed more than once, while properties go from the front, the middle and
// the end.
TEST_F(KVizObjectTest, FindPropertyFromOnAnIndexedObjectMatchesTheWalk) {
    TestObject* object = Make("o");
    std::vector<std::string> names;
    // "Same" stands at 1, 7, 13, 19, 25, 31 and 37, so a search has to pick the right one of seven
    // by its start.
    for (int i = 0; i < 40; ++i) names.push_back(i % 6 == 1 ? "Same" : "P" + std::to_string(i));
    names.push_back("same");  // differs from "Same" only in case: never found for it
    for (const std::string& name : names) {
        KVizProperty::Create(object, name.c_str(), DTNumber, "", true);
    }
    // The reference answer, one index at a time. The loop ends when i is back at start, so each
    // index below count is tried once, and those past the last property are stepped over.
    auto walk = [&](const std::string& name, int start, int count) {
        if (start < 0 || start >= count) return -1;
        int i = start;
        do {
            if (i < object->GetPropertyCount() &&
                name == object->GetProperty(i).GetName().Buffer()) {
                return i;
            }
            i = i + 1 < count ? i + 1 : 0;
        } while (i != start);
        return -1;
    };
    std::vector<std::string> sought = names;
    sought.push_back("Absent");
    // Removals, each followed by every name from every start: the first last, then from the
    // middle (a duplicate among them) and the front.
    for (const int removed : {-1, 40, 7, 19, 0, 0}) {
        if (removed >= 0) object->GetProperty(removed).Destroy();
        const int size = object->GetPropertyCount();
        // The whole list, a count that ends in the middle of it, and one that runs past its end.
        // The starts below include -1 and count itself, both out of range.
        for (const int count : {size, size / 2, size + 5}) {
            for (int start = -1; start <= count; ++start) {
                for (const std::string& name : sought) {
                    ASSERT_EQ(object->FindPropertyIndexFrom(name.c_str(), start, count),
                              walk(name, start, count))
                        << name << " from " << start << " of " << count << " after " << removed;
                }
            }
        }
    }
    EXPECT_EQ(object->FindPropertyIndexFrom(nullptr, 0, object->GetPropertyCount()), -1);
}

// Find by name (exact or ignoring case, with or without data type) against a plain scan, for
// objects small and large enough to use the name index, while properties come and go.
TEST_F(KVizObjectTest, FindPropertyMatchesAScanOfTheProperties) {
    TestObject* object = Make("o");
    const KVizPropertyDataType types[] = {DTNumber, DTBool, KVizPropertyDataType()};
    // Three words differ only in case and others pair up, and names are drawn again and again, so
    // exact and case-blind searches often have different first matches.
    const char* names[] = {"Alpha", "alpha", "ALPHA", "Beta", "beta", "Gamma", "delta", "Delta"};
    // The seed is fixed, so a failure comes back at the same step when the same build is run
    // again.
    std::mt19937 random(3);
    auto fold = [](std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for a negative
        // value other than EOF.
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (int step = 0; step < 300; ++step) {
        // With more than three properties, about one step in four removes and the others add, so
        // the list grows by about one in two steps and passes through small and large sizes within
        // 300 steps.
        if (object->GetPropertyCount() > 3 && random() % 4 == 0) {
            // Half of the removals take the last property, the rest take one from anywhere, which
            // shifts the positions of those after it.
            KVizProperty victim = object->GetProperty(
                static_cast<int>(random() % 2 == 0 ? object->GetPropertyCount() - 1
                                                   : random() % object->GetPropertyCount()));
            victim.Destroy();
        } else {
            KVizProperty::Create(object, names[random() % 8], types[random() % 3], "", true);
        }
        for (const char* name : names) {
            for (bool caseSensitive : {true, false}) {
                // -1 stands for a search without a data type; 0 to 2 pick one of the types above,
                // the last of them a default one.
                for (int t = -1; t < 3; ++t) {
                    int expected = -1;
                    // Stops at the first match, so the lowest index is the expected one among
                    // duplicates.
                    for (int i = 0; i < object->GetPropertyCount() && expected < 0; ++i) {
                        KVizProperty p = object->GetProperty(i);
                        const std::string n = p.GetName().Buffer();
                        const bool nameMatch = caseSensitive ? n == name : fold(n) == fold(name);
                        if (nameMatch && (t < 0 || p.GetPropertyDataType() == types[t])) {
                            expected = i;
                        }
                    }
                    KVizProperty found = t < 0
                                             ? object->FindProperty(name, caseSensitive)
                                             : object->FindProperty(name, types[t], caseSensitive);
                    if (expected < 0) {
                        ASSERT_FALSE(found.IsValid()) << name << " step " << step;
                    } else {
                        ASSERT_EQ(found, object->GetProperty(expected)) << name << " step " << step;
                    }
                }
            }
        }
    }
    EXPECT_FALSE(object->FindProperty(nullptr).IsValid());
}

// While an object is torn down its remaining properties are still found as a scan finds them,
// by exact name and ignoring case, after every removal.
TEST_F(KVizObjectTest, FindPropertyDuringTeardownMatchesAScan) {
    TestObject* object = Make("o");
    std::vector<std::string> names;
    // "Same" stands at 0, 5 and so on up to 35, eight times, with "same" at the end, so the first
    // match changes as the teardown goes on.
    for (int i = 0; i < 40; ++i) names.push_back(i % 5 == 0 ? "Same" : "P" + std::to_string(i));
    names.push_back("same");
    for (const std::string& name : names)
        KVizProperty::Create(object, name.c_str(), DTNumber, "", true);
    ASSERT_TRUE(object->FindProperty("P39").IsValid());  // the name index is in use
    int removals = 0;
    // Runs inside Destroy, while the object is partly emptied, and it refers to locals of this
    // test, so Destroy has to be called before they go out of scope. An ASSERT in it leaves the
    // lambda and not the test, so the teardown still runs to its end.
    object->mOnPropertyRemoved = [&] {
        ++removals;
        for (const std::string& name : names) {
            for (bool caseSensitive : {true, false}) {
                int expected = -1;
                for (int i = 0; i < object->GetPropertyCount() && expected < 0; ++i) {
                    const std::string held = object->GetProperty(i).GetName().Buffer();
                    if (caseSensitive ? held == name
                                      : strcasecmp(held.c_str(), name.c_str()) == 0) {
                        expected = i;
                    }
                }
                KVizProperty found = object->FindProperty(name.c_str(), caseSensitive);
                if (expected < 0) {
                    ASSERT_FALSE(found.IsValid()) << name;
                } else {
                    ASSERT_EQ(found, object->GetProperty(expected)) << name;
                }
            }
        }
    };
    object->Destroy();
    // The hook has to run for all 41 properties, 40 from the loop and "same"; without this count a
    // hook that was not called would pass unnoticed.
    EXPECT_EQ(removals, static_cast<int>(names.size()));
}

TEST_F(KVizObjectTest, SyncWrapsOlderPropertiesOnce) {
    TestObject* object = Make("o");
    KVizProperty::Create(object, "typed", DTNumber, "");
    KVizObject_internal* mirror = object->GetInternalObjectImpl();
    // Made on the mirror directly, so the object does not know of it until the sync below.
    KProperty* older = mirror->NewProperty("older", eKPropertyDouble, nullptr, true, false);
    ASSERT_NE(older, nullptr);
    older->SetAsDouble(2.5);
    // Adds a wrapper for the older property and leaves "typed" alone, whose older property already
    // has one: two entries, not three.
    object->SyncPropertiesFromInternal();
    ASSERT_EQ(object->GetPropertyCount(), 2);
    KVizProperty wrapped = object->FindProperty("older");
    ASSERT_TRUE(wrapped.IsValid());
    EXPECT_EQ(wrapped.GetKProperty(), older);
    EXPECT_EQ(wrapped.GetPropertyDataType(), mManager->FindPropertyDataType("Number"));
    EXPECT_TRUE(wrapped.GetFlag(KVizProperty::eAnimatable));
    // The wrapper reads the older property itself, so the value set before it was wrapped shows
    // through.
    EXPECT_EQ(wrapped.GetDouble(), 2.5);
    EXPECT_EQ(wrapped.GetObject(), object);
    object->SyncPropertiesFromInternal();
    EXPECT_EQ(object->GetPropertyCount(), 2);
}

// Older properties made on the mirror are each wrapped once, in the mirror's order, however many
// there are; a second pass finds them all wrapped already.
TEST_F(KVizObjectTest, SyncWrapsManyOlderPropertiesOnceInOrder) {
    for (const int count : {1, 7, 40, 300}) {
        SCOPED_TRACE(count);
        TestObject* object = Make("o");
        KVizObject_internal* mirror = object->GetInternalObjectImpl();
        // The new ones are compared from this position on, so the check does not rely on the
        // object starting without properties.
        const int before = object->GetPropertyCount();
        std::vector<KProperty*> olders;
        for (int i = 0; i < count; ++i) {
            const std::string name = "older" + std::to_string(i);
            olders.push_back(
                mirror->NewProperty(name.c_str(), eKPropertyDouble, nullptr, true, false));
            ASSERT_NE(olders.back(), nullptr);
        }
        object->SyncPropertiesFromInternal();
        // The second call runs with everything already wrapped and must add nothing, or the count
        // would be above before + count.
        object->SyncPropertiesFromInternal();
        ASSERT_EQ(object->GetPropertyCount(), before + count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(object->GetProperty(before + i).GetKProperty(), olders[std::size_t(i)]) << i;
        }
        object->Destroy();
    }
}

TEST_F(KVizObjectTest, DestroyFreesPropertiesOfEveryKind) {
    TestObject* object = Make("o");
    KVizProperty::Create(object, "created", DTNumber, "");
    // A local handle that outlives its property: the object is destroyed first, and the handle's
    // own destructor runs after that at the end of the test.
    KVizTypedProperty<double> member;
    member.CreateDynamic(object, "dynamic", DTNumber, "");
    const KString text("a text long enough to live on the heap, well past the inline buffer size");
    // The value is a string with memory of its own, so freeing the property has to free that text
    // too, while the local string stays with the test.
    EXPECT_TRUE(KVizProperty::Create(object, "text", DTKString, "").Set(&text, eVizValueString));
    KVizObject_internal* mirror = object->GetInternalObjectImpl();
    mirror->NewProperty("older", eKPropertyInt, nullptr, false, false);
    object->SyncPropertiesFromInternal();
    // Three made through the scene layer and the older one, which counts only because of the sync
    // before it.
    EXPECT_EQ(object->GetPropertyCount(), 4);
    object->Destroy();  // the sanitizer checks that nothing leaks and nothing is freed twice
    EXPECT_EQ(mManager->GetObjectCount(), 0);
}

}  // namespace
