#pragma once
// Data-type handles of the newer property layer: a handle points at a process-wide record of a
// value type code (0..12) and a name. Handles compare by identity: two records of equal name and
// code are still different types.
#include <functional>

class KString;

class KVizPropertyDataType {
public:
    KVizPropertyDataType() = default;  // the null handle
    KVizPropertyDataType(const KVizPropertyDataType&) = default;
    KVizPropertyDataType& operator=(const KVizPropertyDataType&) = default;

    bool IsValid() const { return mRecord != nullptr; }
    // The value type code of the record; 0 for the null handle.
    int GetType() const;
    // The registered name; "" for the null handle.
    const char* GetName() const;

    bool operator==(const KVizPropertyDataType& other) const { return mRecord == other.mRecord; }
    bool operator!=(const KVizPropertyDataType& other) const { return mRecord != other.mRecord; }

    // Makes a new record that lives for the rest of the process. The SDK manager's data-type
    // registration calls it and enters the handle in its map.
    static KVizPropertyDataType CreateRecord(const char* name, int typeCode);

private:
    struct Record;
    explicit KVizPropertyDataType(const Record* record) : mRecord(record) {}

    const Record* mRecord = nullptr;
};

// Registers one name with its value type code and answers the handle made for it.
using KVizPropertyDataTypeRegistrar =
    std::function<KVizPropertyDataType(const char* name, int typeCode)>;

// Registers the 72 standard names in their fixed order through registerOne and stores each handle
// in its global below.
void RegisterPropertyDataTypes(const KVizPropertyDataTypeRegistrar& registerOne);

// The same through a manager's RegisterPropertyDataType (name, code).
template <typename Manager>
void RegisterPropertyDataTypes(Manager* manager) {
    RegisterPropertyDataTypes([manager](const char* name, int typeCode) {
        return manager->RegisterPropertyDataType(name, typeCode);
    });
}

// The handle of a base value type code 0..12 ("Bool" for 1 ... "Stream" for 12); the null handle
// for 0 and for codes outside the table.
KVizPropertyDataType GetPropertyDataTypeFromCode(int typeCode);
// The type name written in VIZ files; "unknown" when none applies.
const char* GetPropertyDataTypeFileName(const KVizPropertyDataType& type);
// The handle whose file type name equals the text exactly; the null handle otherwise.
KVizPropertyDataType GetPropertyDataTypeFromFileName(const char* fileName);

// The registered handles, null until the first SDK manager registers them.
extern KVizPropertyDataType DTNone;  // stays null for the life of the process
extern KVizPropertyDataType DTBool;
extern KVizPropertyDataType DTInteger;
extern KVizPropertyDataType DTFloat;
extern KVizPropertyDataType DTNumber;
extern KVizPropertyDataType DTVector;
extern KVizPropertyDataType DTVector4;
extern KVizPropertyDataType DTMatrix;
extern KVizPropertyDataType DTEnum;
extern KVizPropertyDataType DTStringList;
extern KVizPropertyDataType DTTime;
extern KVizPropertyDataType DTRef;
extern KVizPropertyDataType DTStream;
extern KVizPropertyDataType DTKString;
extern KVizPropertyDataType DTCharPtr;
extern KVizPropertyDataType DTAction;
extern KVizPropertyDataType DTEvent;
extern KVizPropertyDataType DTColor;
extern KVizPropertyDataType DTColorAndAlpha;
extern KVizPropertyDataType DTObject;
extern KVizPropertyDataType DTReference;
extern KVizPropertyDataType DTReal;
extern KVizPropertyDataType DTVector3D;
extern KVizPropertyDataType DTVector4D;
extern KVizPropertyDataType DTTranslation;
extern KVizPropertyDataType DTRotation;
extern KVizPropertyDataType DTScaling;
extern KVizPropertyDataType DTQuaternion;
extern KVizPropertyDataType DTLclTranslation;
extern KVizPropertyDataType DTLclRotation;
extern KVizPropertyDataType DTLclScaling;
extern KVizPropertyDataType DTLclQuaternion;
extern KVizPropertyDataType DTMatrixTransformation;
extern KVizPropertyDataType DTMatrixTranslation;
extern KVizPropertyDataType DTMatrixRotation;
extern KVizPropertyDataType DTMatrixScaling;
extern KVizPropertyDataType DTEmissive;
extern KVizPropertyDataType DTEmissiveFactor;
extern KVizPropertyDataType DTAmbient;
extern KVizPropertyDataType DTAmbientFactor;
extern KVizPropertyDataType DTDiffuse;
extern KVizPropertyDataType DTDiffuseFactor;
extern KVizPropertyDataType DTNormalMap;
extern KVizPropertyDataType DTBump;
extern KVizPropertyDataType DTTransparent;
extern KVizPropertyDataType DTTransparencyFactor;
extern KVizPropertyDataType DTSpecular;
extern KVizPropertyDataType DTSpecularFactor;
extern KVizPropertyDataType DTShininess;
extern KVizPropertyDataType DTReflection;
extern KVizPropertyDataType DTReflectionFactor;
extern KVizPropertyDataType DTIntensity;
extern KVizPropertyDataType DTConeAngle;
extern KVizPropertyDataType DTFog;
extern KVizPropertyDataType DTShape;
extern KVizPropertyDataType DTFieldOfView;
extern KVizPropertyDataType DTFieldOfViewX;
extern KVizPropertyDataType DTFieldOfViewY;
extern KVizPropertyDataType DTOpticalCenterX;
extern KVizPropertyDataType DTOpticalCenterY;
extern KVizPropertyDataType DTRoll;
extern KVizPropertyDataType DTCameraIndex;
extern KVizPropertyDataType DTTimeWarp;
extern KVizPropertyDataType DTVisibility;
extern KVizPropertyDataType DTTranslationUV;
extern KVizPropertyDataType DTScalingUV;
extern KVizPropertyDataType DTHSB;
extern KVizPropertyDataType DTOrientation;
extern KVizPropertyDataType DTLookAt;
extern KVizPropertyDataType DTOcclusion;
extern KVizPropertyDataType DTWeight;
extern KVizPropertyDataType DTIKReachTranslation;
extern KVizPropertyDataType DTIKReachRotation;
