/*
 * Keeps the process-wide data-type handles and translates between them, value type codes and the
 * type names used in files. Registration walks a fixed table, calls the given registrar for each
 * row and stores the answer in the matching global. The lookup tables hold the addresses of those
 * globals, not copies, so each lookup sees whatever the globals hold at that moment. Registration
 * therefore has to run first: until then the globals are null and lookups by code or file name
 * answer the null handle.
 */
#include "core/object/kviz_property_data_type.h"

#include <cstring>
#include <deque>
#include <utility>

#include "core/support/kstring.h"

// What a handle points at. Equality compares record addresses, so the code and name here describe
// a type but don't identify it.
struct KVizPropertyDataType::Record {
    Record(int code, const char* text) : typeCode(code), name(text) {}
    int typeCode;
    KString name;
};

// Has no row in kRegistrations, so registration never assigns it; it also fills entry 0 of
// kByCode.
KVizPropertyDataType DTNone;
KVizPropertyDataType DTBool;
KVizPropertyDataType DTInteger;
KVizPropertyDataType DTFloat;
KVizPropertyDataType DTNumber;
KVizPropertyDataType DTVector;
KVizPropertyDataType DTVector4;
KVizPropertyDataType DTMatrix;
KVizPropertyDataType DTEnum;
// Shares code 8 with DTEnum, so the code alone doesn't tell the two apart.
KVizPropertyDataType DTStringList;
KVizPropertyDataType DTTime;
KVizPropertyDataType DTRef;
KVizPropertyDataType DTStream;
KVizPropertyDataType DTKString;
KVizPropertyDataType DTCharPtr;
// Registered with code 0, as is DTEvent. Once registered, both are valid handles whose GetType
// equals that of the null handle.
KVizPropertyDataType DTAction;
KVizPropertyDataType DTEvent;
KVizPropertyDataType DTColor;
KVizPropertyDataType DTColorAndAlpha;
KVizPropertyDataType DTObject;
KVizPropertyDataType DTReference;
// From here on, the handles reuse the value type codes of the base types above under names of
// their own; DTReal, for instance, has code 4 like DTNumber.
KVizPropertyDataType DTReal;
KVizPropertyDataType DTVector3D;
KVizPropertyDataType DTVector4D;
KVizPropertyDataType DTTranslation;
KVizPropertyDataType DTRotation;
KVizPropertyDataType DTScaling;
KVizPropertyDataType DTQuaternion;
KVizPropertyDataType DTLclTranslation;
KVizPropertyDataType DTLclRotation;
KVizPropertyDataType DTLclScaling;
KVizPropertyDataType DTLclQuaternion;
KVizPropertyDataType DTMatrixTransformation;
KVizPropertyDataType DTMatrixTranslation;
KVizPropertyDataType DTMatrixRotation;
KVizPropertyDataType DTMatrixScaling;
KVizPropertyDataType DTEmissive;
KVizPropertyDataType DTEmissiveFactor;
KVizPropertyDataType DTAmbient;
KVizPropertyDataType DTAmbientFactor;
KVizPropertyDataType DTDiffuse;
KVizPropertyDataType DTDiffuseFactor;
KVizPropertyDataType DTNormalMap;
KVizPropertyDataType DTBump;
KVizPropertyDataType DTTransparent;
KVizPropertyDataType DTTransparencyFactor;
KVizPropertyDataType DTSpecular;
KVizPropertyDataType DTSpecularFactor;
KVizPropertyDataType DTShininess;
KVizPropertyDataType DTReflection;
KVizPropertyDataType DTReflectionFactor;
KVizPropertyDataType DTIntensity;
KVizPropertyDataType DTConeAngle;
KVizPropertyDataType DTFog;
KVizPropertyDataType DTShape;
KVizPropertyDataType DTFieldOfView;
KVizPropertyDataType DTFieldOfViewX;
KVizPropertyDataType DTFieldOfViewY;
KVizPropertyDataType DTOpticalCenterX;
KVizPropertyDataType DTOpticalCenterY;
KVizPropertyDataType DTRoll;
KVizPropertyDataType DTCameraIndex;
KVizPropertyDataType DTTimeWarp;
KVizPropertyDataType DTVisibility;
KVizPropertyDataType DTTranslationUV;
KVizPropertyDataType DTScalingUV;
KVizPropertyDataType DTHSB;
KVizPropertyDataType DTOrientation;
KVizPropertyDataType DTLookAt;
KVizPropertyDataType DTOcclusion;
KVizPropertyDataType DTWeight;
// Code 4, a single number like DTNumber, unlike DTTranslation with code 5.
KVizPropertyDataType DTIKReachTranslation;
KVizPropertyDataType DTIKReachRotation;

namespace {

struct Registration {
    KVizPropertyDataType* global;
    const char* name;
    int typeCode;
};

// The registration order is observable through the manager's map (a later equal name replaces an
// earlier one), so it is kept as a fixed table.
const Registration kRegistrations[] = {
    {&DTBool, "Bool", 1},
    {&DTInteger, "Integer", 2},
    {&DTFloat, "Float", 3},
    {&DTNumber, "Number", 4},
    {&DTVector, "Vector", 5},
    {&DTVector4, "Vector4", 6},
    {&DTMatrix, "Matrix", 7},
    {&DTEnum, "Enum", 8},
    {&DTStringList, "stringlist", 8},
    {&DTTime, "Time", 10},
    {&DTRef, "Ref", 11},
    {&DTStream, "Stream", 12},
    {&DTKString, "KString", 9},
    {&DTCharPtr, "charptr", 9},
    {&DTAction, "Action", 0},
    {&DTEvent, "event", 0},
    {&DTColor, "Color", 5},
    {&DTColorAndAlpha, "ColorAndAlpha", 6},
    {&DTObject, "object", 11},
    {&DTReference, "Reference", 11},
    {&DTReal, "Real", 4},
    {&DTVector3D, "Vector3D", 5},
    {&DTVector4D, "Vector4D", 6},
    {&DTTranslation, "Translation", 5},
    {&DTRotation, "Rotation", 5},
    {&DTScaling, "Scaling", 5},
    {&DTQuaternion, "Quaternion", 6},
    {&DTLclTranslation, "Lcl Translation", 5},
    {&DTLclRotation, "Lcl Rotation", 5},
    {&DTLclScaling, "Lcl Scaling", 5},
    {&DTLclQuaternion, "Lcl Quaternion", 6},
    {&DTMatrixTransformation, "Matrix Transformation", 7},
    {&DTMatrixTranslation, "Matrix Translation", 7},
    {&DTMatrixRotation, "Matrix Rotation", 7},
    {&DTMatrixScaling, "Matrix Scaling", 7},
    {&DTEmissive, "Emissive", 5},
    {&DTEmissiveFactor, "EmissiveFactor", 4},
    {&DTAmbient, "Ambient", 5},
    {&DTAmbientFactor, "AmbientFactor", 4},
    {&DTDiffuse, "Diffuse", 5},
    {&DTDiffuseFactor, "DiffuseFactor", 4},
    {&DTNormalMap, "NormalMap", 5},
    {&DTBump, "Bump", 4},
    {&DTTransparent, "Transparent", 5},
    {&DTTransparencyFactor, "TransparencyFactor", 4},
    {&DTSpecular, "Specular", 5},
    {&DTSpecularFactor, "SpecularFactor", 4},
    {&DTShininess, "Shininess", 4},
    {&DTReflection, "Reflection", 5},
    {&DTReflectionFactor, "ReflectionFactor", 4},
    {&DTIntensity, "Intensity", 4},
    {&DTConeAngle, "Cone angle", 4},
    {&DTFog, "Fog", 4},
    {&DTShape, "Shape", 4},
    {&DTFieldOfView, "FieldOfView", 4},
    {&DTFieldOfViewX, "FieldOfViewX", 4},
    {&DTFieldOfViewY, "FieldOfViewY", 4},
    {&DTOpticalCenterX, "OpticalCenterX", 4},
    {&DTOpticalCenterY, "OpticalCenterY", 4},
    {&DTRoll, "Roll", 4},
    {&DTCameraIndex, "Camera Index", 2},
    {&DTTimeWarp, "TimeWarp", 4},
    {&DTVisibility, "Visibility", 4},
    {&DTTranslationUV, "Translation UV", 5},
    {&DTScalingUV, "Scaling UV", 5},
    {&DTHSB, "HSB", 5},
    {&DTOrientation, "Orientation", 5},
    {&DTLookAt, "Look at", 5},
    {&DTOcclusion, "Occlusion", 4},
    {&DTWeight, "Weight", 4},
    {&DTIKReachTranslation, "IK Reach Translation", 4},
    {&DTIKReachRotation, "IK Reach Rotation", 4},
};
// DTNone is not counted. A new type needs a global, its extern declaration, a table row and a
// higher count here.
static_assert(sizeof kRegistrations / sizeof kRegistrations[0] == 72, "72 registered names");

// Handles by base value type code; entry 0 is the null handle.
KVizPropertyDataType* const kByCode[] = {
    &DTNone,   &DTBool, &DTInteger, &DTFloat, &DTNumber, &DTVector, &DTVector4,
    &DTMatrix, &DTEnum, &DTKString, &DTTime,  &DTRef,    &DTStream,
};

// Pairs a global with its spelling in files, which can differ from the registered name: DTNumber
// is "Number" there and "double" here.
struct FileTypeName {
    const KVizPropertyDataType* type;
    const char* fileName;
};

// Order matters: a type without its own entry takes the first file name of its value type code.
const FileTypeName kFileTypeNames[] = {
    {&DTAction, "Action"},
    {&DTBool, "bool"},
    {&DTInteger, "int"},
    {&DTColor, "ColorRGB"},
    {&DTColorAndAlpha, "ColorRGBA"},
    {&DTTime, "KTime"},
    {&DTEnum, "enum"},
    {&DTNumber, "double"},
    {&DTVector, "Vector3D"},
    {&DTVector4, "Vector4D"},
    {&DTReference, "Reference"},
    {&DTKString, "KString"},
    {&DTObject, "object"},
    {&DTEvent, "event"},
    {&DTStringList, "stringlist"},
    {&DTFloat, "float"},
    {&DTCharPtr, "charptr"},
    {&DTMatrix, "matrix4x4"},
};

}  // namespace

int KVizPropertyDataType::GetType() const {
    // A result of 0 doesn't prove the handle null, since Action and event carry that code too; use
    // IsValid for that.
    return mRecord ? mRecord->typeCode : 0;
}

const char* KVizPropertyDataType::GetName() const {
    return mRecord ? mRecord->name.Buffer() : "";
}

// Doesn't look for an existing record: calling twice with the same name and code gives two handles
// that compare unequal.
KVizPropertyDataType KVizPropertyDataType::CreateRecord(const char* name, int typeCode) {
    // Records outlive every manager and every handle copy, so they are never freed; a deque keeps
    // their addresses fixed while it grows.
    static auto* records = new std::deque<Record>();
    records->emplace_back(typeCode, name);
    return KVizPropertyDataType(&records->back());
}

void RegisterPropertyDataTypes(const KVizPropertyDataTypeRegistrar& registerOne) {
    // Each global is overwritten with whatever registerOne answers. If a later run answers new
    // records, handles copied earlier keep pointing at the old ones and no longer equal the
    // globals.
    for (const Registration& entry : kRegistrations) {
        *entry.global = registerOne(entry.name, entry.typeCode);
    }
}

// Where several types share a code, the base one is answered: 8 gives DTEnum, not DTStringList,
// and 9 gives DTKString, not DTCharPtr.
KVizPropertyDataType GetPropertyDataTypeFromCode(int typeCode) {
    const int count = static_cast<int>(sizeof kByCode / sizeof kByCode[0]);
    // The table has 13 entries, so 12 is the last code accepted; -1 and 13 both give the null
    // handle.
    if (typeCode < 0 || typeCode >= count) return KVizPropertyDataType();
    return *kByCode[typeCode];
}

// Tries the exact type first, then any listed type with the same code. DTShininess has no entry,
// so its code 4 leads to DTNumber's "double".
const char* GetPropertyDataTypeFileName(const KVizPropertyDataType& type) {
    if (!type.IsValid()) return "unknown";
    // This pass must come first: DTVector would otherwise take "ColorRGB", because DTColor also
    // has code 5 and stands earlier in the table.
    for (const FileTypeName& entry : kFileTypeNames) {
        if (*entry.type == type) return entry.fileName;
    }
    for (const FileTypeName& entry : kFileTypeNames) {
        // The IsValid test keeps a still-null global, whose GetType is 0, from matching a type of
        // code 0. For DTLclTranslation, code 5 stops at DTColor and gives "ColorRGB"; DTRef, code
        // 11, gives "Reference".
        if (entry.type->IsValid() && entry.type->GetType() == type.GetType()) {
            return entry.fileName;
        }
    }
    // Reached by DTStream, as no entry has code 12.
    return "unknown";
}

// Not a full inverse of GetPropertyDataTypeFileName: DTShininess is written as "double", which
// reads back as DTNumber.
KVizPropertyDataType GetPropertyDataTypeFromFileName(const char* fileName) {
    if (!fileName) return KVizPropertyDataType();
    for (const FileTypeName& entry : kFileTypeNames) {
        // Case counts, and registered names don't: "bool" finds DTBool, "Bool" finds nothing.
        if (std::strcmp(entry.fileName, fileName) == 0) return *entry.type;
    }
    // "unknown" ends here too, since no entry carries that name.
    return KVizPropertyDataType();
}
