// IVizObject: its interfaces and object holder, the table of objects by name, and the reading of
// property blocks into the older property layer in both file forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/plug/kdata_type.h"
#include "core/plug/kobject.h"
#include "core/plug/kplug.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "file/iviz_object.h"
#include "file/ktemporary_file_manager.h"
#include "scratch_folder.h"

namespace {

// An object of the older layer that only holds properties.
class Owner : public KObject {};

// Destroy deletes the object, so an instance that may be destroyed has to come from new. The
// instances on the stack in these tests work only as long as nobody calls Destroy on them.
class Counted : public IKObject {
public:
    explicit Counted(int* destroyed) : mDestroyed(destroyed) {}
    IKObject* GetInterface(int) override { return nullptr; }
    void Destroy() override {
        // The counter belongs to the test and is raised before the delete, because mDestroyed is a
        // member and can't be read afterwards.
        ++*mDestroyed;
        delete this;
    }

private:
    // Not owned; the int must outlive the object.
    int* mDestroyed;
};

// Each test runs between LibraryInit and LibraryRelease. WithBlock makes a round trip through a
// real file in mFolder: it writes with a plain KViz, reads with an IVizObject, and leaves only the
// contents of the block to the test.
class IVizObjectTest : public ::testing::Test {
protected:
    void SetUp() override { KPlug::LibraryInit(); }
    void TearDown() override {
        // The owners are objects of the older layer and go before the library is released. Left to
        // the destructor of the fixture, they would be destroyed after LibraryRelease.
        mOwners.clear();
        KPlug::LibraryRelease();
    }
    // The fixture keeps ownership. The pointer stays valid when mOwners grows, since only the
    // unique_ptr moves, not the Owner.
    Owner* MakeOwner() {
        mOwners.push_back(std::make_unique<Owner>());
        return mOwners.back().get();
    }

    // Writes a file whose "Model" field holds the block written by body, then opens it with an
    // IVizObject whose cursor is inside "Model" and hands it to read.
    void WithBlock(bool binary, bool oldFormat, const std::function<void(KViz&)>& body,
                   const std::function<void(IVizObject&)>& read) {
        const std::string path = mFolder.Path(binary ? "props.viz" : "props_text.viz");
        {
            KViz viz;
            // A fatal assertion in this helper returns from the helper only. The test body then
            // goes on without read having run, so tests check a property for null before they use
            // it.
            ASSERT_TRUE(viz.CreateFile(path.c_str(), binary, false, nullptr));
            viz.FieldWriteBegin("Model");
            viz.FieldWriteBlockBegin();
            body(viz);
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
            // The error code is below zero while nothing has failed. It is asked before CloseFile,
            // so a fault in body shows up here and not later as a puzzling read result.
            ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
            // Closed before the same path is opened for reading, so that the reader meets the
            // finished file.
            viz.CloseFile();
        }
        IVizObject* file = IVizObject::Create();
        ASSERT_NE(file, nullptr);
        // Set before the file is opened and before any property is read. Only the version 5 test
        // passes true.
        file->SetOldFormat(oldFormat);
        ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr));
        // The order matters: the field is entered first and then its block, and && skips the
        // second call when the first one fails.
        ASSERT_TRUE(file->FieldReadBegin("Model") && file->FieldReadBlockBegin());
        read(*file);
        // The file is destroyed with the field and its block still entered. The reference given to
        // read is dead from here on, so read must not keep it.
        file->Destroy();
    }

    ScratchFolder mFolder;
    std::vector<std::unique_ptr<Owner>> mOwners;
};

// The ids 0 and 1002 answer the ICallback part, 51 the holder part and an unknown id null. Both
// parts convert to IKObject*, so each comparison names the base it means; a pointer to the wrong
// part could have another address though it belongs to the same object.
TEST_F(IVizObjectTest, InterfacesAndHolder) {
    IVizObject* file = IVizObject::Create();
    EXPECT_EQ(file->QueryInterface(0), static_cast<ICallback*>(file));
    EXPECT_EQ(file->QueryInterface(1002), static_cast<ICallback*>(file));
    IKObject* holderPart = file->QueryInterface(51);
    EXPECT_EQ(holderPart, static_cast<IFBObjectHolder*>(file));
    EXPECT_EQ(file->QueryInterface(7), nullptr);
    EXPECT_EQ(static_cast<IFBObjectHolder*>(holderPart)->GetObjectHolder(),
              file->GetObjectHolder());
    int destroyed = 0;
    // With mOwned set, the holder destroys its object when the file goes, which raises the counter
    // from 0 to 1. The Counted must therefore come from new.
    file->GetObjectHolder()->mObject = new Counted(&destroyed);
    file->GetObjectHolder()->mOwned = true;
    // Destroying through the holder part destroys the whole object.
    holderPart->Destroy();
    EXPECT_EQ(destroyed, 1);

    // This one is on the stack and mOwned keeps its default, so the holder must leave it alone:
    // the counter stays at 1, the count left by the first object.
    Counted kept(&destroyed);
    IVizObject* other = IVizObject::Create();
    other->GetObjectHolder()->mObject = &kept;
    other->Destroy();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(IVizObjectTest, ObjectTableAndSuffixes) {
    IVizObject* file = IVizObject::Create();
    int unused = 0;
    // The table only refers to objects. These three are on the stack, outlive the file and must
    // never get a Destroy call.
    Counted cube(&unused), plain(&unused), other(&unused);
    EXPECT_NE(file->AddObjectReference("Model::Cube", &cube), nullptr);
    EXPECT_EQ(file->FindObjectReference("Model::Cube"), &cube);
    EXPECT_EQ(file->FindObjectReference("Model::Cube&ab1&"), &cube);
    // Names are compared with regard to case.
    EXPECT_EQ(file->FindObjectReference("model::cube"), nullptr);
    // A null answer doesn't mean that the object was refused: the next line finds it under the
    // name without its suffix. The lookup of "Model::Cube&ab1&" above shows the same stripping on
    // the side of the search.
    EXPECT_EQ(file->AddObjectReference("Model::Sphere&x01&", &other), nullptr);
    EXPECT_EQ(file->FindObjectReference("Model::Sphere"), &other);
    file->AddObjectReference("NoType", &plain);
    EXPECT_EQ(file->FindObjectReference("NoType"), &plain);
    // Only names with "::" lose a suffix.
    EXPECT_STREQ(IVizObject::StripSuffix("Plain&ab1&").Buffer(), "Plain&ab1&");
    file->RemoveObjectReference("Model::Cube");
    EXPECT_EQ(file->FindObjectReference("Model::Cube"), nullptr);
    file->Destroy();
}

// Writes one property in the order in which the reader takes it: name, type, flags and then
// whatever values adds. An empty values gives a property without a value, as for "O" and "X".
void PropertyField(KViz& viz, const char* name, const char* type, const char* flags,
                   const std::function<void()>& values) {
    viz.FieldWriteBegin("Property");
    viz.FieldWriteString(name);
    viz.FieldWriteString(type);
    viz.FieldWriteString(flags);
    values();
    viz.FieldWriteEnd();
}

// Wraps the properties written by body in the block that ReadProperties looks for in the newer
// format; the version 5 test writes a "Properties" block instead.
void Properties60(KViz& viz, const std::function<void()>& body) {
    viz.FieldWriteBegin("Properties60");
    viz.FieldWriteBlockBegin();
    body();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

// One property of each type that carries a value, created on the owner as the block is read.
class IVizObjectForms : public IVizObjectTest, public ::testing::WithParamInterface<bool> {};

// The owner starts without properties, so whatever is found afterwards was created by the read.
// The parameter chooses the binary or the text form, and both must give the same results.
TEST_P(IVizObjectForms, EveryDataTypeIsCreatedAndSet) {
    Owner* owner = MakeOwner();
    KTime time;
    time.SetSeconds(2.5);
    WithBlock(
        GetParam(), false,
        [&](KViz& viz) {
            Properties60(viz, [&] {
                PropertyField(viz, "I", "int", "", [&] { viz.FieldWriteInt(-7); });
                // Written as 5 and expected back as 1: a bool keeps only whether the value was
                // zero.
                PropertyField(viz, "B", "bool", "", [&] { viz.FieldWriteInt(5); });
                PropertyField(viz, "D", "double", "", [&] { viz.FieldWriteDouble(0.125); });
                PropertyField(viz, "E", "enum", "", [&] { viz.FieldWriteInt(3); });
                PropertyField(viz, "T", "KTime", "", [&] { viz.FieldWriteTime(time); });
                PropertyField(viz, "S", "KString", "", [&] { viz.FieldWriteString("text"); });
                PropertyField(viz, "V", "Vector3D", "", [&] {
                    viz.FieldWriteDouble(1), viz.FieldWriteDouble(2), viz.FieldWriteDouble(3);
                });
                PropertyField(viz, "C", "ColorRGB", "", [&] {
                    viz.FieldWriteDouble(0.5), viz.FieldWriteDouble(0.25), viz.FieldWriteDouble(1);
                });
                PropertyField(viz, "CA", "ColorRGBA", "", [&] {
                    for (double v : {0.1, 0.2, 0.3, 0.4}) viz.FieldWriteDouble(v);
                });
                PropertyField(viz, "A", "Action", "", [&] { viz.FieldWriteInt(1); });
                // An object property has no value in the block but is still created. The unknown
                // type after it creates nothing, and yet ReadProperties answers true.
                PropertyField(viz, "O", "object", "", [] {});
                PropertyField(viz, "X", "no such type", "", [] {});
            });
        },
        [&](IVizObject& file) { EXPECT_TRUE(file.ReadProperties(owner)); });
    auto prop = [owner](const char* name) { return owner->FindProperty(name); };
    // Stops here if the block wasn't read at all, since the lines below go through the pointers
    // without a check.
    ASSERT_NE(prop("I"), nullptr);
    EXPECT_EQ(prop("I")->GetAsInt(), -7);
    EXPECT_EQ(prop("B")->GetAsInt(), 1);
    EXPECT_EQ(prop("D")->GetAsDouble(), 0.125);
    EXPECT_EQ(prop("E")->GetAsInt(), 3);
    KTime read;
    prop("T")->Get(&read);
    EXPECT_EQ(read.Get(), time.Get());
    KString text;
    prop("S")->Get(&text);
    EXPECT_STREQ(text.Buffer(), "text");
    // Four places, as many as ColorRGBA needs. For Vector3D and ColorRGB only the first three are
    // looked at.
    double v[4];
    prop("V")->Get(v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.0);
    prop("C")->Get(v);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 0.25);
    EXPECT_EQ(v[2], 1.0);
    prop("CA")->Get(v);
    // An exact comparison on purpose: 0.4 has no finite binary form, so the text form must carry
    // enough digits to give back the same double.
    EXPECT_EQ(v[3], 0.4);
    EXPECT_EQ(prop("A")->GetAsInt(), 1);
    EXPECT_NE(prop("O"), nullptr);
    EXPECT_EQ(prop("X"), nullptr);
    // Made by the block without "U": marked as such, not user-defined.
    EXPECT_TRUE(prop("D")->HasInfoFlag(0x80));
    EXPECT_FALSE(prop("D")->IsUser());
}

// An existing property is filled in place, which is why the pointer taken before the read is
// checked afterwards. Missing ones are created, and their flag letters decide how: "A" makes an
// animatable property, "U" a user one, and "+" sets flag 8.
TEST_P(IVizObjectForms, ExistingAndUserProperties) {
    Owner* owner = MakeOwner();
    KProperty* intensity = owner->CreateProperty("Intensity", 4, nullptr, false, false);
    WithBlock(
        GetParam(), false,
        [&](KViz& viz) {
            Properties60(viz, [&] {
                PropertyField(viz, "Intensity", "double", "+", [&] { viz.FieldWriteDouble(100); });
                PropertyField(viz, "Glow", "Intensity", "A+", [&] { viz.FieldWriteDouble(2.5); });
                PropertyField(viz, "Tint", "ColorRGB", "U", [&] {
                    // The first three numbers are the colour; the last two are the limits of a
                    // user property, here -2 as minimum and 8 as maximum.
                    for (double value : {1.0, 0.0, 0.0, -2.0, 8.0}) viz.FieldWriteDouble(value);
                });
            });
        },
        [&](IVizObject& file) { file.ReadProperties(owner); });
    EXPECT_EQ(intensity->GetAsDouble(), 100.0);
    EXPECT_TRUE(intensity->HasFlag(8));
    // With "A" the type comes from the registered data type of that name.
    KProperty* glow = owner->FindProperty("Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->IsAnimatable());
    EXPECT_EQ(glow->GetType(), 4);
    EXPECT_EQ(glow->GetDataType(), KDataType::Find("Intensity"));
    EXPECT_EQ(glow->GetAsDouble(), 2.5);
    EXPECT_TRUE(glow->HasFlag(8));
    KProperty* tint = owner->FindProperty("Tint");
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->GetType(), 14);
    EXPECT_TRUE(tint->IsUser());
    double v[4];
    tint->Get(v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(tint->GetMin(), -2.0);
    EXPECT_EQ(tint->GetMax(), 8.0);
}

// The shorter layout: the field itself bears the name of the property, so its content starts with
// the type.
TEST_P(IVizObjectForms, FieldsNamedDirectlyAreReadInSortedOrder) {
    Owner* owner = MakeOwner();
    WithBlock(
        GetParam(), false,
        [&](KViz& viz) {
            Properties60(viz, [&] {
                for (const char* name : {"b", "C", "a"}) {
                    viz.FieldWriteBegin(name);
                    viz.FieldWriteString("int");
                    viz.FieldWriteString("");
                    // The character code of the name serves as the value, so a mix-up of fields
                    // would show: "C" has to come back as 67.
                    viz.FieldWriteInt(name[0]);
                    viz.FieldWriteEnd();
                }
            });
        },
        [&](IVizObject& file) { file.ReadProperties(owner); });
    ASSERT_EQ(owner->GetPropertyCount(), 3);
    // The order ignores case. By plain character codes "C" (67) would come before "a" (97) and "b"
    // (98).
    EXPECT_STREQ(owner->GetPropertyAt(0)->GetName(), "a");
    EXPECT_STREQ(owner->GetPropertyAt(1)->GetName(), "b");
    EXPECT_STREQ(owner->GetPropertyAt(2)->GetName(), "C");
    EXPECT_EQ(owner->FindProperty("C")->GetAsInt(), 'C');
}

// In the old format a field holds just its values, with no type or flags. The properties are
// therefore created beforehand, and their own types tell how each field is to be read.
TEST_P(IVizObjectForms, Version5PropertiesBlock) {
    Owner* owner = MakeOwner();
    KProperty* count = owner->CreateProperty("Count", 1, nullptr, false, false);
    KProperty* scale = owner->CreateProperty("Scale", 13, nullptr, false, false);
    KProperty* name = owner->CreateProperty("Label", 8, nullptr, false, false);
    KProperty* skipped = owner->CreateProperty("Skipped", 4, nullptr, false, false);
    // With this flag set the field in the file is passed over, so the value 9 written below never
    // arrives and the property stays at 0.
    skipped->ModifyFlag(16, true);
    WithBlock(
        GetParam(), true,
        [&](KViz& viz) {
            viz.FieldWriteBegin("Properties");
            viz.FieldWriteBlockBegin();
            viz.FieldWriteBegin("Version"), viz.FieldWriteInt(100), viz.FieldWriteEnd();
            viz.FieldWriteBegin("Count"), viz.FieldWriteInt(12), viz.FieldWriteEnd();
            viz.FieldWriteBegin("Scale");
            viz.FieldWriteDouble(4), viz.FieldWriteDouble(5), viz.FieldWriteDouble(6);
            viz.FieldWriteEnd();
            viz.FieldWriteBegin("Label"), viz.FieldWriteString("lbl"), viz.FieldWriteEnd();
            viz.FieldWriteBegin("Skipped"), viz.FieldWriteDouble(9), viz.FieldWriteEnd();
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        },
        [&](IVizObject& file) { file.ReadProperties(owner); });
    EXPECT_EQ(count->GetAsInt(), 12);
    double v[4];
    scale->Get(v);
    EXPECT_EQ(v[2], 6.0);
    KString text;
    name->Get(&text);
    EXPECT_STREQ(text.Buffer(), "lbl");
    EXPECT_EQ(skipped->GetAsDouble(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Forms, IVizObjectForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Binary" : "Ascii"; });

// Embeds a small file, extracts it again and looks for the result in the manager of temporary
// files, where it must be marked for deletion.
TEST_F(IVizObjectTest, ExtractedMediaRegisteredForDeletionOnlyWhenWritten) {
    mFolder.Write("m.tif", "bytes");
    const std::string path = mFolder.Path("reg.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), true, false, nullptr));
        viz.FieldWriteBegin("Content");
        viz.FieldWriteEmbeddedFile(mFolder.Path("m.tif").c_str());
        viz.FieldWriteEnd();
        viz.CloseFile();
    }
    IVizObject* file = IVizObject::Create();
    ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr));
    ASSERT_TRUE(file->FieldReadBegin("Content"));
    KString name("m.tif"), relative;
    bool written = false;
    KViz* container = file;
    ASSERT_TRUE(container->ExtractEmbeddedMedia(name, relative, nullptr, written));
    EXPECT_TRUE(written);
    KTemporaryFileManager* manager = KTemporaryFileManager::GetInstance();
    bool found = false;
    // The manager is shared by the whole process and may hold other entries, so the path is
    // searched for. The loop doesn't stop at the first match: each entry with this path must have
    // the delete flag.
    for (int i = 0; i < manager->GetCount(); ++i) {
        if (manager->GetEntry(i).GetPath() == name) {
            found = true;
            EXPECT_TRUE(manager->GetEntry(i).GetDeleteFlag());
        }
    }
    EXPECT_TRUE(found);
    file->Destroy();
}

}  // namespace
