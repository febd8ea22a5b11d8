/*
 * Checks the property data types against one expected table: the order they are registered in,
 * their names, codes and file names, and the lookups by code and by file name. The real
 * registration function fills a small fake manager once, and the tests share it. Every test starts
 * by calling RegisteredManager, so that registration has run before the DT handles are read,
 * whichever test goes first. Handles are compared with == to show that two of them are the same
 * record, while names and codes are compared as content.
 */
#include "core/object/kviz_property_data_type.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A stand-in for the SDK manager's data-type map: a later equal name replaces the earlier handle.
struct FakeManager {
    // A repeated name overwrites its entry in map but still adds one to order, so order shows the
    // full sequence of calls, repeats included, which the map alone could not.
    KVizPropertyDataType RegisterPropertyDataType(const char* name, int typeCode) {
        const KVizPropertyDataType type = KVizPropertyDataType::CreateRecord(name, typeCode);
        map[name] = type;
        order.emplace_back(name);
        return type;
    }
    // An unknown name gives a default handle, for which IsValid is false, so callers test the
    // handle and need no separate result.
    KVizPropertyDataType FindPropertyDataType(const char* name) const {
        const auto at = map.find(name);
        return at == map.end() ? KVizPropertyDataType() : at->second;
    }
    std::map<std::string, KVizPropertyDataType> map;
    std::vector<std::string> order;
};

FakeManager& RegisteredManager() {
    // The static is set up on the first call only. Registering again on a later call would append
    // the names a second time, and order would hold 144 entries where the test expects 72. The
    // manager is not deleted, so the reference stays good until the program ends.
    static FakeManager* manager = [] {
        auto* m = new FakeManager();
        RegisterPropertyDataTypes(m);
        return m;
    }();
    return *manager;
}

// The code does not decide the file name by itself: Vector and Color both have code 5 but are
// written as Vector3D and ColorRGB. This is why each row spells out both.
struct NameCase {
    const char* name;
    int code;
    const char* fileName;
};

// All 72 names with their codes and the file type names they are written with.
const NameCase kNames[] = {
    {"Bool", 1, "bool"},
    {"Integer", 2, "int"},
    {"Float", 3, "float"},
    {"Number", 4, "double"},
    {"Vector", 5, "Vector3D"},
    {"Vector4", 6, "Vector4D"},
    {"Matrix", 7, "matrix4x4"},
    {"Enum", 8, "enum"},
    {"stringlist", 8, "stringlist"},
    {"Time", 10, "KTime"},
    {"Ref", 11, "Reference"},
    {"Stream", 12, "unknown"},
    {"KString", 9, "KString"},
    {"charptr", 9, "charptr"},
    {"Action", 0, "Action"},
    {"event", 0, "event"},
    {"Color", 5, "ColorRGB"},
    {"ColorAndAlpha", 6, "ColorRGBA"},
    {"object", 11, "object"},
    {"Reference", 11, "Reference"},
    {"Real", 4, "double"},
    {"Vector3D", 5, "ColorRGB"},
    {"Vector4D", 6, "ColorRGBA"},
    {"Translation", 5, "ColorRGB"},
    {"Rotation", 5, "ColorRGB"},
    {"Scaling", 5, "ColorRGB"},
    {"Quaternion", 6, "ColorRGBA"},
    {"Lcl Translation", 5, "ColorRGB"},
    {"Lcl Rotation", 5, "ColorRGB"},
    {"Lcl Scaling", 5, "ColorRGB"},
    {"Lcl Quaternion", 6, "ColorRGBA"},
    {"Matrix Transformation", 7, "matrix4x4"},
    {"Matrix Translation", 7, "matrix4x4"},
    {"Matrix Rotation", 7, "matrix4x4"},
    {"Matrix Scaling", 7, "matrix4x4"},
    {"Emissive", 5, "ColorRGB"},
    {"EmissiveFactor", 4, "double"},
    {"Ambient", 5, "ColorRGB"},
    {"AmbientFactor", 4, "double"},
    {"Diffuse", 5, "ColorRGB"},
    {"DiffuseFactor", 4, "double"},
    {"NormalMap", 5, "ColorRGB"},
    {"Bump", 4, "double"},
    {"Transparent", 5, "ColorRGB"},
    {"TransparencyFactor", 4, "double"},
    {"Specular", 5, "ColorRGB"},
    {"SpecularFactor", 4, "double"},
    {"Shininess", 4, "double"},
    {"Reflection", 5, "ColorRGB"},
    {"ReflectionFactor", 4, "double"},
    {"Intensity", 4, "double"},
    {"Cone angle", 4, "double"},
    {"Fog", 4, "double"},
    {"Shape", 4, "double"},
    {"FieldOfView", 4, "double"},
    {"FieldOfViewX", 4, "double"},
    {"FieldOfViewY", 4, "double"},
    {"OpticalCenterX", 4, "double"},
    {"OpticalCenterY", 4, "double"},
    {"Roll", 4, "double"},
    {"Camera Index", 2, "int"},
    {"TimeWarp", 4, "double"},
    {"Visibility", 4, "double"},
    {"Translation UV", 5, "ColorRGB"},
    {"Scaling UV", 5, "ColorRGB"},
    {"HSB", 5, "ColorRGB"},
    {"Orientation", 5, "ColorRGB"},
    {"Look at", 5, "ColorRGB"},
    {"Occlusion", 4, "double"},
    {"Weight", 4, "double"},
    {"IK Reach Translation", 4, "double"},
    {"IK Reach Rotation", 4, "double"},
};

// Row i of kNames must match the i-th registration, so a new type has to be added here at the same
// position, and both uses of 72 changed with it.
TEST(KVizPropertyDataType, RegistersTheSeventyTwoNamesInOrder) {
    const FakeManager& manager = RegisteredManager();
    // An assert, because the loop indexes order up to 71 and would read past the end of a shorter
    // list.
    ASSERT_EQ(manager.order.size(), 72u);
    for (std::size_t i = 0; i < 72; ++i) {
        SCOPED_TRACE(kNames[i].name);
        EXPECT_EQ(manager.order[i], kNames[i].name);
        const KVizPropertyDataType type = manager.FindPropertyDataType(kNames[i].name);
        ASSERT_TRUE(type.IsValid());
        EXPECT_STREQ(type.GetName(), kNames[i].name);
        EXPECT_EQ(type.GetType(), kNames[i].code);
        EXPECT_STREQ(GetPropertyDataTypeFileName(type), kNames[i].fileName);
    }
    // Equality goes by record, so these lines show that the global handle is the registered record
    // itself and not another with the same name and code.
    EXPECT_EQ(manager.FindPropertyDataType("Lcl Translation"), DTLclTranslation);
    EXPECT_EQ(manager.FindPropertyDataType("Cone angle"), DTConeAngle);
    EXPECT_FALSE(DTNone.IsValid());
}

// The twin has the name and code of DTNumber but its own record, so it must differ. DTNumber and
// DTReal also differ, although both have code 4 and the file name double.
TEST(KVizPropertyDataType, HandlesCompareByRecordNotByContent) {
    RegisteredManager();
    const KVizPropertyDataType twin = KVizPropertyDataType::CreateRecord("Number", 4);
    EXPECT_NE(twin, DTNumber);
    EXPECT_NE(DTNumber, DTReal);
    KVizPropertyDataType copy;
    EXPECT_FALSE(copy.IsValid());
    EXPECT_STREQ(copy.GetName(), "");
    EXPECT_EQ(copy.GetType(), 0);
    copy = DTNumber;
    EXPECT_EQ(copy, DTNumber);
    // A type made outside the table takes the first file name of its value type code.
    EXPECT_STREQ(GetPropertyDataTypeFileName(twin), "double");
    EXPECT_STREQ(GetPropertyDataTypeFileName(KVizPropertyDataType::CreateRecord("x", 12)),
                 "unknown");
    // Code 13 is one past the highest code in the table, 12. It gives the same word as code 12,
    // whose first row, Stream, is itself written as unknown.
    EXPECT_STREQ(GetPropertyDataTypeFileName(KVizPropertyDataType::CreateRecord("x", 13)),
                 "unknown");
    EXPECT_STREQ(GetPropertyDataTypeFileName(KVizPropertyDataType()), "unknown");
}

// Several names share a code, and the lookup must pick the base one: 4 gives Number and not Real,
// 9 gives KString and not charptr, 11 gives Ref and not object.
TEST(KVizPropertyDataType, HandleByBaseValueTypeCode) {
    RegisteredManager();
    // The index is the code. Code 0 gives no valid handle, even though Action and event are
    // registered with it.
    const char* const kExpected[] = {nullptr,  "Bool",    "Integer", "Float", "Number",
                                     "Vector", "Vector4", "Matrix",  "Enum",  "KString",
                                     "Time",   "Ref",     "Stream"};
    for (int code = 0; code <= 12; ++code) {
        SCOPED_TRACE(code);
        const KVizPropertyDataType type = GetPropertyDataTypeFromCode(code);
        if (!kExpected[code]) {
            EXPECT_FALSE(type.IsValid());
            continue;
        }
        EXPECT_STREQ(type.GetName(), kExpected[code]);
        EXPECT_EQ(type.GetType(), code);
    }
    // The codes just outside 0 to 12 must give an invalid handle too.
    EXPECT_FALSE(GetPropertyDataTypeFromCode(-1).IsValid());
    EXPECT_FALSE(GetPropertyDataTypeFromCode(13).IsValid());
}

// Many types share a file name, so reading one back picks a single owner: double gives DTNumber
// and not DTReal, and Reference gives DTReference although Ref is written that way too. Only those
// owners are listed, since other types do not survive the round trip.
TEST(KVizPropertyDataType, FileNamesReadBackToTheirOwnHandles) {
    RegisteredManager();
    const struct {
        const char* fileName;
        const KVizPropertyDataType* type;
    } cases[] = {
        {"Action", &DTAction},
        {"bool", &DTBool},
        {"int", &DTInteger},
        {"ColorRGB", &DTColor},
        {"ColorRGBA", &DTColorAndAlpha},
        {"KTime", &DTTime},
        {"enum", &DTEnum},
        {"double", &DTNumber},
        {"Vector3D", &DTVector},
        {"Vector4D", &DTVector4},
        {"Reference", &DTReference},
        {"KString", &DTKString},
        {"object", &DTObject},
        {"event", &DTEvent},
        {"stringlist", &DTStringList},
        {"float", &DTFloat},
        {"charptr", &DTCharPtr},
        {"matrix4x4", &DTMatrix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(GetPropertyDataTypeFromFileName(c.fileName), *c.type);
        EXPECT_STREQ(GetPropertyDataTypeFileName(*c.type), c.fileName);
    }
    // Matching is case-sensitive and knows file names only: Number is a type name, and unknown is
    // written for Stream but does not read back to it.
    for (const char* unknown : {"colorrgb", "Double", "Matrix4x4", "unknown", "", "Number"}) {
        EXPECT_FALSE(GetPropertyDataTypeFromFileName(unknown).IsValid()) << unknown;
    }
    EXPECT_FALSE(GetPropertyDataTypeFromFileName(nullptr).IsValid());
}

}  // namespace
