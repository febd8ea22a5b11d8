/*
 * Checks how classes and property data types are registered and found, first on bare registries
 * and then through managers. A bare registry has separate indexes by name and by file type pair,
 * and a later entry replaces an equal one. Data types sit in one process-wide map, so those tests
 * measure against its earlier count and use names of their own. The manager tests show what is
 * shared between managers, such as the standard class ids and file class records, and what each
 * manager has to register for itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/object/kclass_registry.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kplug.h"

namespace {

// Makes a class without parent or allocator. A null type or subType leaves that file name unset,
// and it then reads as an empty string.
KClassId MakeClass(const char* name, const char* type = nullptr, const char* subType = nullptr) {
    KClassId id;
    id.Create(name, KClassId(), nullptr);
    if (type) id.SetVizFileTypeName(type);
    if (subType) id.SetVizFileSubTypeName(subType);
    return id;
}

TEST(KClassRegistry, ByNameReplacesAnEqualNameAndFindsExactly) {
    KVizClassRegistry registry;
    KClassId first = MakeClass("KVizMesh");
    KClassId second = MakeClass("KVizMesh");
    KClassId other = MakeClass("KVizMeshes");
    EXPECT_TRUE(registry.InsertByName(first.GetClassIdInfo()));
    EXPECT_TRUE(registry.InsertByName(other.GetClassIdInfo()));
    EXPECT_TRUE(registry.InsertByName(second.GetClassIdInfo()));
    // Three inserts but two distinct names: the second "KVizMesh" took the place of the first and
    // did not add an entry.
    EXPECT_EQ(registry.GetNameCount(), 2);
    EXPECT_EQ(registry.FindByName("KVizMesh"), second.GetClassIdInfo());
    EXPECT_EQ(registry.FindByName("KVizMeshes"), other.GetClassIdInfo());
    EXPECT_EQ(registry.FindByName("kvizmesh"), nullptr);  // byte-wise, case matters
    EXPECT_EQ(registry.FindByName("KViz"), nullptr);
    EXPECT_FALSE(registry.InsertByName(nullptr));
    // Nothing was registered by file type.
    EXPECT_EQ(registry.FindByFileType("", ""), nullptr);
}

TEST(KClassRegistry, ByFileTypeComparesTypeThenSubType) {
    KVizClassRegistry registry;
    struct Entry {
        const char* type;
        const char* subType;
        KClassId id;
    };
    // "Model" with "Mesh" and "Mode" with "lMesh" both join to "ModelMesh", so an index that
    // compared the joined text would mix them up. The empty subtype and the longer "ModelX" check
    // the ordering around a shared prefix.
    std::vector<Entry> entries = {
        {"Model", "Mesh", {}},    {"Model", "Camera", {}}, {"Model", "", {}},
        {"Deformer", "Mesh", {}}, {"ModelX", "Mesh", {}},  {"Mode", "lMesh", {}},
    };
    for (Entry& e : entries) {
        // Taken by reference because the new handle is kept in the entry, where the look-up loop
        // below compares against it.
        e.id = MakeClass((std::string(e.type) + "_" + e.subType).c_str(), e.type, e.subType);
        ASSERT_TRUE(registry.InsertByFileType(e.id.GetClassIdInfo()));
    }
    EXPECT_EQ(registry.GetFileTypeCount(), static_cast<int>(entries.size()));
    for (const Entry& e : entries) {
        EXPECT_EQ(registry.FindByFileType(e.type, e.subType), e.id.GetClassIdInfo())
            << e.type << "/" << e.subType;
    }
    EXPECT_EQ(registry.FindByFileType("Model", "Light"), nullptr);
    EXPECT_EQ(registry.FindByFileType("model", "Mesh"), nullptr);
    // A later record with the same pair replaces the earlier one.
    KClassId replacement = MakeClass("Replacement", "Model", "Mesh");
    ASSERT_TRUE(registry.InsertByFileType(replacement.GetClassIdInfo()));
    // The replacement has another class name but the same file type pair, so the count stays at
    // six: this index goes by the pair alone.
    EXPECT_EQ(registry.GetFileTypeCount(), static_cast<int>(entries.size()));
    EXPECT_EQ(registry.FindByFileType("Model", "Mesh"), replacement.GetClassIdInfo());
}

TEST(KClassRegistry, ManyNamesInAnyOrderMatchAnOrderedMapOracle) {
    KVizClassRegistry registry;
    std::map<std::string, KClassIdInfo*> oracle;
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        // 600 draws from at most 400 names mean at least 200 inserts hit a name already present.
        // The map keeps the last record per name, which is just what the registry has to answer.
        const std::string name = "C" + std::to_string(random() % 400);
        KClassId id = MakeClass(name.c_str());
        ASSERT_TRUE(registry.InsertByName(id.GetClassIdInfo()));
        oracle[name] = id.GetClassIdInfo();
    }
    EXPECT_EQ(registry.GetNameCount(), static_cast<int>(oracle.size()));
    for (const auto& [name, info] : oracle) EXPECT_EQ(registry.FindByName(name.c_str()), info);
}

// The map is process-wide and other suites register the standard names, so these tests use
// names of their own.
TEST(KClassRegistry, DataTypeMapReplacesTheHandleOfAnEqualName) {
    // Entries of other tests may already be in the map, so only the difference is checked at the
    // end.
    const int before = KVizDataTypeMapCount();
    // Both records carry the same name but different type codes, which lets the look-up show which
    // of the two handles the map holds.
    KVizPropertyDataType first = KVizPropertyDataType::CreateRecord("zz test first", 4);
    KVizPropertyDataType second = KVizPropertyDataType::CreateRecord("zz test first", 5);
    ASSERT_TRUE(KVizDataTypeMapInsert("zz test first", first));
    EXPECT_EQ(KVizDataTypeMapFind("zz test first"), first);
    ASSERT_TRUE(KVizDataTypeMapInsert("zz test first", second));
    EXPECT_EQ(KVizDataTypeMapFind("zz test first"), second);
    EXPECT_NE(KVizDataTypeMapFind("zz test first"), first);
    EXPECT_EQ(KVizDataTypeMapCount(), before + 1);

    EXPECT_FALSE(KVizDataTypeMapFind("zz test First").IsValid());
    EXPECT_FALSE(KVizDataTypeMapFind("zz test firs").IsValid());
    EXPECT_FALSE(KVizDataTypeMapFind(nullptr).IsValid());
    EXPECT_FALSE(KVizDataTypeMapInsert(nullptr, first));
}

TEST(KClassRegistry, DataTypeMapKeepsItsOwnCopyOfTheName) {
    std::string name = "zz test transient";
    KVizPropertyDataType type = KVizPropertyDataType::CreateRecord(name.c_str(), 2);
    ASSERT_TRUE(KVizDataTypeMapInsert(name.c_str(), type));
    // The length stays the same, so the string keeps its buffer. A map that had stored only the
    // pointer would now see a row of x's and miss the look-up.
    name.assign(name.size(), 'x');  // the caller's text changes afterwards
    EXPECT_EQ(KVizDataTypeMapFind("zz test transient"), type);
}

TEST(KClassRegistry, SortedInsertionOfManyNamesFindsEveryOne) {
    KVizClassRegistry registry;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        char text[16];
        // Zero padding makes text order equal to number order: "K0009" sorts before "K0010". Every
        // insert therefore belongs behind all earlier ones, which complements the random order
        // tested above.
        std::snprintf(text, sizeof text, "K%04d", i);
        names.push_back(text);
    }
    for (const std::string& n : names) registry.InsertByName(MakeClass(n.c_str()).GetClassIdInfo());
    for (const std::string& n : names) ASSERT_NE(registry.FindByName(n.c_str()), nullptr) << n;
    EXPECT_EQ(registry.GetNameCount(), 1000);
}

}  // namespace

// ---- the manager's registry -------------------------------------------------------------------

namespace {

// Gives the manager tests a real allocator with one known address, which can be registered and
// later compared with what GetAllocator answers.
KVizPlug* PlainAllocator(KVizSdkManagerBase* manager, const char* name) {
    return KVizObject::Allocate(manager, name);
}

class KClassRegistryManager : public ::testing::Test {
protected:
    // The managers are locals of the test bodies, so they are gone before TearDown releases the
    // library.
    void SetUp() override { KPlug::LibraryInit(); }
    void TearDown() override { KPlug::LibraryRelease(); }
};

TEST_F(KClassRegistryManager, ClassesAndDataTypesAreRegisteredOncePerProcess) {
    // Other tests in the same process may have created a manager before, so nothing is claimed
    // about the contents of this one's own registry.
    auto first = std::make_unique<KVizSdkManagerBase>();
    ASSERT_TRUE(KVizPlug::ClassId.IsValid());
    const KClassId object = KVizObject::ClassId;
    const KVizPropertyDataType number = first->FindPropertyDataType("Number");
    ASSERT_TRUE(number.IsValid());
    EXPECT_EQ(number.GetType(), 4);
    EXPECT_EQ(KVizProperty::ClassId.GetParent(), KVizPlug::ClassId);
    EXPECT_EQ(object.GetParent(), KVizPlug::ClassId);
    EXPECT_STREQ(object.GetName(), "KVizObject");

    // A second manager registers nothing, but creates by class all the same.
    auto second = std::make_unique<KVizSdkManagerBase>();
    // The class ids are static members filled once for the process, so a class can be used for
    // creation although this manager's registry does not list it.
    EXPECT_EQ(second->GetClassRegistry()->GetNameCount(), 0);
    KVizObject* made = second->CreateObject(KVizObject::ClassId, "made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(second->GetObjectCount(), 1);
    // Objects are counted by the manager that made them, even though both managers share the
    // class.
    EXPECT_EQ(first->GetObjectCount(), 0);
    made->Destroy();
    // Asking again succeeds and still adds nothing, so true does not mean that classes were added.
    EXPECT_TRUE(second->RegisterClasses());
    EXPECT_EQ(second->GetClassRegistry()->GetNameCount(), 0);
    second.reset();
    first.reset();

    // After every manager is gone, a new one registers nothing again.
    auto third = std::make_unique<KVizSdkManagerBase>();
    // The handles captured from the first manager still compare equal, so the records outlive
    // every manager that used them.
    EXPECT_EQ(KVizObject::ClassId, object);
    EXPECT_EQ(third->FindPropertyDataType("Number"), number);
    EXPECT_EQ(third->GetClassRegistry()->GetNameCount(), 0);
}

TEST_F(KClassRegistryManager, DataTypesByExactName) {
    KVizSdkManagerBase manager;
    struct Case {
        const char* name;
        int code;
    };
    // Codes are not unique: "Number" and "IK Reach Rotation" both answer 4, so the name is checked
    // as well. "Action" is found with code 0, so whether a look-up succeeded must be asked of
    // IsValid, not of the code.
    const Case cases[] = {
        {"Bool", 1},
        {"Number", 4},
        {"Lcl Translation", 5},
        {"ColorAndAlpha", 6},
        {"IK Reach Rotation", 4},
        {"stringlist", 8},
        {"Action", 0},
        {"Matrix Scaling", 7},
        {"Stream", 12},
    };
    for (const Case& c : cases) {
        const KVizPropertyDataType found = manager.FindPropertyDataType(c.name);
        ASSERT_TRUE(found.IsValid()) << c.name;
        EXPECT_STREQ(found.GetName(), c.name);
        EXPECT_EQ(found.GetType(), c.code) << c.name;
    }
    // Two types stay distinct handles even when they are used for similar values, so comparing
    // types means comparing handles.
    EXPECT_NE(manager.FindPropertyDataType("Number"), manager.FindPropertyDataType("Real"));
    for (const char* absent : {"number", "Lcl translation", "", "Trigger"}) {
        EXPECT_FALSE(manager.FindPropertyDataType(absent).IsValid()) << absent;
    }
    EXPECT_FALSE(manager.FindPropertyDataType(nullptr).IsValid());
    const KVizPropertyDataType first = manager.RegisterPropertyDataType("zz manager type", 4);
    const KVizPropertyDataType second = manager.RegisterPropertyDataType("zz manager type", 2);
    // Registering an equal name makes a new record and puts it in place of the old one; the handle
    // from the first call no longer matches what the name finds.
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.FindPropertyDataType("zz manager type"), second);
    EXPECT_EQ(second.GetType(), 2);
}

TEST_F(KClassRegistryManager, RegisterClassAndLookUps) {
    KVizSdkManagerBase manager;
    const KClassId a = manager.RegisterClass("Twice", KVizObject::ClassId, &PlainAllocator);
    const KClassId b = manager.RegisterClass("Twice", KVizObject::ClassId, nullptr);
    // Without file names every call makes a record of its own, and the name then finds the later
    // one. Classes with both file names are shared instead, as the test after this one shows.
    EXPECT_NE(a, b);
    EXPECT_EQ(manager.GetClassRegistry()->FindByName("Twice"), b.GetClassIdInfo());
    // The classes above have empty file names, but they were never entered by file type, so an
    // empty pair does not find them.
    EXPECT_FALSE(manager.FindClassIdByVizFileType("", "").IsValid());

    KClassId out;
    // This form writes the new class into its first argument instead of returning it.
    manager.RegisterClass(out, "WithFile", KVizObject::ClassId, &PlainAllocator, "Model", "Sub");
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(manager.FindClassIdByVizFileType("Model", "Sub"), out);
    EXPECT_STREQ(out.GetVizFileTypeName(), "Model");
    EXPECT_STREQ(out.GetVizFileSubTypeName(), "Sub");
    EXPECT_FALSE(manager.FindClassIdByVizFileType("Model", "sub").IsValid());
    EXPECT_FALSE(manager.FindClassIdByVizFileType(nullptr, "Sub").IsValid());
    // Only one file name: registered by name alone.
    const KClassId half = manager.RegisterClass("Half", KVizObject::ClassId, nullptr, "Model");
    // The lone type name is dropped, not stored: the record answers an empty string although
    // "Model" was passed.
    EXPECT_STREQ(half.GetVizFileTypeName(), "");
    EXPECT_FALSE(manager.FindClassIdByVizFileType("Model", "").IsValid());

    EXPECT_FALSE(manager.AddClassToRegistry(KClassId()));
    // Adding the older record again makes it the one its name finds, in place of b.
    EXPECT_TRUE(manager.AddClassToRegistry(a));
    EXPECT_EQ(manager.GetClassRegistry()->FindByName("Twice"), a.GetClassIdInfo());

    // The allocator sits in the record and not in the handle, so b answers the new one although it
    // is a const handle.
    EXPECT_EQ(manager.SetClassAllocator(b, &PlainAllocator), b);
    EXPECT_EQ(b.GetAllocator(), &PlainAllocator);
    KClassId result;
    // A null allocator is accepted and clears the class's own; the handle comes back through the
    // first argument.
    manager.SetClassAllocator(result, b, nullptr);
    EXPECT_EQ(result, b);
    EXPECT_EQ(b.GetAllocator(), nullptr);
    EXPECT_FALSE(manager.SetClassAllocator(KClassId(), &PlainAllocator).IsValid());
}

// Readers register a class per unknown object type of a file: the records are shared by name,
// parent and file names across managers, and their number is capped.
TEST_F(KClassRegistryManager, FileTypeClassesAreSharedAndCapped) {
    // Declared outside the block so that the handle survives the manager that registered the
    // class.
    KClassId shared;
    {
        KVizSdkManagerBase manager;
        shared = manager.RegisterClass("Thing_Sub", KVizObject::ClassId, &PlainAllocator, "Thing",
                                       "Sub");
        ASSERT_TRUE(shared.IsValid());
        KVizObject* object = manager.CreateObject(shared, "x");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClassId(), shared);
        object->Destroy();
    }
    KVizSdkManagerBase next;
    // Only the record is shared. The file type index belongs to each manager, so the pair is
    // unknown here until this manager registers the class itself.
    EXPECT_FALSE(next.FindClassIdByVizFileType("Thing", "Sub").IsValid());
    const KClassId again =
        next.RegisterClass("Thing_Sub", KVizObject::ClassId, &PlainAllocator, "Thing", "Sub");
    EXPECT_EQ(again, shared);
    EXPECT_EQ(next.FindClassIdByVizFileType("Thing", "Sub"), shared);
    // Another parent or other file names make another class.
    const KClassId otherParent =
        next.RegisterClass("Thing_Sub", KVizPlug::ClassId, &PlainAllocator, "Thing", "Sub");
    EXPECT_NE(otherParent, shared);
    const KClassId split =
        next.RegisterClass("Thing_Sub", KVizObject::ClassId, &PlainAllocator, "Thing_", "ub");
    EXPECT_NE(split, shared);

    // The type name is taken from the current count, so each round brings a new pair: at count 5
    // it registers "T5_S" and the count becomes 6. A failed registration leaves the test through
    // the ASSERT, which keeps the loop from running on.
    while (KVizGetFileClassRecordCount() < kVizMaxFileClassRecords) {
        const std::string type = "T" + std::to_string(KVizGetFileClassRecordCount());
        ASSERT_TRUE(next.RegisterClass((type + "_S").c_str(), KVizObject::ClassId, &PlainAllocator,
                                       type.c_str(), "S")
                        .IsValid());
    }
    EXPECT_FALSE(
        next.RegisterClass("New_S", KVizObject::ClassId, &PlainAllocator, "New", "S").IsValid());
    // At the limit a combination already on record still answers its class; only new combinations
    // are refused with an invalid handle.
    EXPECT_EQ(next.RegisterClass("Thing_Sub", KVizObject::ClassId, &PlainAllocator, "Thing", "Sub"),
              shared);
    EXPECT_EQ(KVizGetFileClassRecordCount(), kVizMaxFileClassRecords);
    // Classes without file names are not counted.
    EXPECT_TRUE(next.RegisterClass("Plain", KVizObject::ClassId, nullptr).IsValid());
}

TEST_F(KClassRegistryManager, StandardClassesAddedLaterGetTheirRecords) {
    KVizSdkManagerBase manager;  // the process has registered its classes
    // Static because the list of standard classes keeps the address: the look-up further down
    // answers this very pointer, which must not dangle once the test returns.
    static KClassId late;
    EXPECT_FALSE(KVizAddStandardClass("KVizObject", &late, "KVizPlug", nullptr));  // listed
    // Refused in turn for an unknown parent, a missing handle to fill and a missing name. None of
    // these calls may touch the handle, so it is still invalid afterwards.
    EXPECT_FALSE(KVizAddStandardClass("zz Late", &late, "zz Nowhere", nullptr));
    EXPECT_FALSE(KVizAddStandardClass("zz Late", nullptr, "KVizObject", nullptr));
    EXPECT_FALSE(KVizAddStandardClass(nullptr, &late, "KVizObject", nullptr));
    EXPECT_FALSE(late.IsValid());
    // The standard classes are already registered at this point, so the record is made during the
    // call and the handle is valid as soon as it returns.
    ASSERT_TRUE(KVizAddStandardClass("zz Late", &late, "KVizObject", &PlainAllocator));
    ASSERT_TRUE(late.IsValid());
    EXPECT_EQ(late.GetParent(), KVizObject::ClassId);
    EXPECT_EQ(KVizStandardClassId("zz Late"), &late);
    EXPECT_EQ(KVizStandardClassId("KVizObject"), &KVizObject::ClassId);
    EXPECT_EQ(KVizStandardClassId("zz Unknown"), nullptr);
    EXPECT_EQ(KVizStandardClassId(nullptr), nullptr);
    KVizObject* object = manager.CreateObject(late, "late");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsRuntime(late));
    object->Destroy();
}

}  // namespace
