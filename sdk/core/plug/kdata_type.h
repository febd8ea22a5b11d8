#pragma once
// Value types of the older property layer. Each named type is a process-wide singleton that
// resets, parses and prints values of its kind and names their components. The singletons live in
// a registry sorted by name; there are five families (number, time, vector, vector4, matrix) and a
// derived type shares its family root's value operations.
//
// Value layouts: number one double; time one KTime; vector 3 doubles; vector4 4 doubles; matrix
// 16 doubles, row after row.

#include <atomic>

class KDataType {
public:
    // A plain type without value operations; registered under its name unless told otherwise. The
    // name text is not copied and must outlive the type.
    explicit KDataType(const char* name, bool registerType = true);
    virtual ~KDataType();
    KDataType(const KDataType&) = delete;
    KDataType& operator=(const KDataType&) = delete;

    // Sets the value to its zero; false for a type without value operations.
    virtual bool ResetValue(void* value) const;
    // Parses text into the value; false when the text does not hold a value of the type.
    virtual bool FromString(const char* text, void* value) const;
    // Prints the value into buffer (length bytes, terminator included), cutting what does not fit.
    virtual bool ToString(char* buffer, int length, const void* value) const;
    // The name of one component ("x", "r", ...): "?" outside the named components, null for a
    // type whose components have no names.
    virtual const char* GetComponentName(int index) const;

    const char* GetName() const { return mName; }
    int GetValueSize() const { return mValueSize; }
    int GetComponentCount() const { return mComponentCount; }
    // The family root this type takes its value operations from; the type itself for a root.
    KDataType* GetBaseType() const { return mBaseType; }

    // The registered type of that name, null when none; "Trigger" names the "Action" type.
    static KDataType* Find(const char* name);
    // Enters a type in the registry and answers the type already registered under its name (or
    // null). The registry holds at most kMaxRegistered types; beyond that nothing is entered.
    static KDataType* Register(KDataType* type);
    // The older layer's property type code of a data type: 0 for none or an unknown family.
    static int GetPropertyTypeCode(const KDataType* type);
    // The number of registered types (the 47 named ones once they are built).
    static int GetRegisteredCount();

    static constexpr int kMaxRegistered = 50;

protected:
    struct DerivedTag {};
    // A family root: its own base type.
    KDataType(const char* name, int valueSize, int componentCount);
    // A member of a family whose root is already registered under rootName.
    KDataType(const char* name, int valueSize, int componentCount, const char* rootName);

private:
    int mValueSize = 0;
    int mComponentCount = 0;
    const char* mName;
    KDataType* mBaseType;
    // GetPropertyTypeCode's answer, worked out on first need (-1 until then): every object that
    // makes a property asks it, and the answer rests on the name and the family only.
    mutable std::atomic<int> mPropertyTypeCode{-1};
};

// The number of decimals of printed numbers: "Decimal" of section "NumericField" in the settings
// file "@Application.txt", 2 when absent, kept within 0..17. Read once per process.
int GetNumericFieldDecimals();

class KDataTypeNumber : public KDataType {
public:
    explicit KDataTypeNumber(const char* name);
    bool ResetValue(void* value) const override;
    bool FromString(const char* text, void* value) const override;
    bool ToString(char* buffer, int length, const void* value) const override;
    const char* GetComponentName(int index) const override;

protected:
    KDataTypeNumber(const char* name, DerivedTag);
};

class KDataTypeTime : public KDataType {
public:
    explicit KDataTypeTime(const char* name);
    bool ResetValue(void* value) const override;
    bool FromString(const char* text, void* value) const override;
    bool ToString(char* buffer, int length, const void* value) const override;
    const char* GetComponentName(int index) const override;
};

class KDataTypeVector : public KDataType {
public:
    explicit KDataTypeVector(const char* name);
    bool ResetValue(void* value) const override;
    bool FromString(const char* text, void* value) const override;
    bool ToString(char* buffer, int length, const void* value) const override;
    const char* GetComponentName(int index) const override;

protected:
    KDataTypeVector(const char* name, DerivedTag);
};

class KDataTypeVector4 : public KDataType {
public:
    explicit KDataTypeVector4(const char* name);
    bool ResetValue(void* value) const override;
    bool FromString(const char* text, void* value) const override;
    bool ToString(char* buffer, int length, const void* value) const override;
    const char* GetComponentName(int index) const override;

protected:
    KDataTypeVector4(const char* name, DerivedTag);
};

class KDataTypeMatrix : public KDataType {
public:
    explicit KDataTypeMatrix(const char* name);
    bool ResetValue(void* value) const override;
    bool FromString(const char* text, void* value) const override;
    bool ToString(char* buffer, int length, const void* value) const override;
    const char* GetComponentName(int index) const override;

protected:
    KDataTypeMatrix(const char* name, DerivedTag);
};

// Family members that differ from their root only in name.
#define TREVANE_DATA_TYPE_OF_FAMILY(Class, Root)                       \
    class Class : public Root {                                        \
    public:                                                            \
        explicit Class(const char* name) : Root(name, DerivedTag()) {} \
    }

// Family members with their own component names.
#define TREVANE_DATA_TYPE_WITH_COMPONENTS(Class, Root)                 \
    class Class : public Root {                                        \
    public:                                                            \
        explicit Class(const char* name) : Root(name, DerivedTag()) {} \
        const char* GetComponentName(int index) const override;        \
    }

TREVANE_DATA_TYPE_WITH_COMPONENTS(KDataTypeColor, KDataTypeVector);
TREVANE_DATA_TYPE_WITH_COMPONENTS(KDataTypeColorAndAlpha, KDataTypeVector4);
TREVANE_DATA_TYPE_WITH_COMPONENTS(KDataTypeTranslationUV, KDataTypeVector);
TREVANE_DATA_TYPE_WITH_COMPONENTS(KDataTypeScalingUV, KDataTypeVector);
TREVANE_DATA_TYPE_WITH_COMPONENTS(KDataTypeColorHSB, KDataTypeVector);

TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeTranslation, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeScaling, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeRotation, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeLclTranslation, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeLclScaling, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeLclRotation, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeOrientation, KDataTypeVector);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeLookAt, KDataTypeVector);

TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeQuaternion, KDataTypeVector4);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeLclQuaternion, KDataTypeVector4);

TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeMatrixTranslation, KDataTypeMatrix);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeMatrixScaling, KDataTypeMatrix);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeMatrixRotation, KDataTypeMatrix);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeMatrixTransformation, KDataTypeMatrix);

TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeReal, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeInteger, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeFloat, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeAction, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeIntensity, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeConeAngle, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeFog, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeShape, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeFieldOfView, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeFieldOfViewX, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeFieldOfViewY, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeOpticalCenterX, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeOpticalCenterY, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeRoll, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeCameraIndex, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeTimeWarp, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeVisibility, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeBool, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeEnum, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeOcclusion, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeWeight, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeIKReachTranslation, KDataTypeNumber);
TREVANE_DATA_TYPE_OF_FAMILY(KDataTypeIKReachRotation, KDataTypeNumber);

#undef TREVANE_DATA_TYPE_OF_FAMILY
#undef TREVANE_DATA_TYPE_WITH_COMPONENTS
