#pragma once
// KVizProperty: the newer property layer. A property is a small handle to a shared record (a
// KVizProperty_internal) holding a named, typed value with label, flags, limits, enum items and a
// user tag. A property added to an object is mirrored onto an older-layer KProperty on the
// object's mirror: writes go through to it, reads refresh from it.

#include <cstdint>
#include <memory>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_plug.h"
#include "core/object/kviz_property_data_type.h"
#include "core/plug/kplug.h"
#include "core/support/kstring.h"

class KProperty;
class KStringList;
class KVizObject;
class KVizProperty;
struct KVizStreamValue;
class KVizProperty_internal;

// Value type codes of the data types (the first field of a data-type record).
enum EVizValueType : int {
    eVizValueNone = 0,  // "Action", "event"
    eVizValueBool = 1,
    eVizValueInteger = 2,
    eVizValueFloat = 3,
    eVizValueDouble = 4,
    eVizValueDouble3 = 5,
    eVizValueDouble4 = 6,
    eVizValueDouble44 = 7,
    eVizValueEnum = 8,
    eVizValueString = 9,
    eVizValueTime = 10,
    eVizValueReference = 11,
    eVizValueStream = 12,
};

// Bytes of a value of the code as the property and its callers lay it out; 0 outside 0..12.
int KVizValueSize(int valueType);

// Reference values: the property holds nothing, references are connections.
struct vizReference {};

class KVizProperty : public KVizPlug {
public:
    // Property flag bits.
    enum EFlag : int {
        eAnimatable = 1,
        eUser = 2,
        eMirroredFlag80 = 4,  // mirrored to the older property's descriptor flag 0x80
        eAnimated = 8,
        eDynamic = 16,  // made by CreateDynamic: destroying does not delete the creating handle
    };
    // Property type codes, derived from the data type.
    enum EType : int {
        eUnidentified = 0,
        eBool = 1,
        eReal = 2,
        eColor = 3,
        eInteger = 4,
        eVector = 5,
        eList = 6,
        eMatrix = 7,
    };

    static KClassId ClassId;
    // The class allocator: a property without owner, data type or label.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name);

    // The invalid handle.
    KVizProperty() = default;
    explicit KVizProperty(KVizProperty_internal* record) : mRecord(record) {}
    // Shares the other's record.
    KVizProperty(const KVizProperty& other) : KVizPlug(other), mRecord(other.mRecord) {}
    // A new property added to the owner (its manager is the owner's). The owner keeps this very
    // handle, which must live as long as the property; destroying the property does not delete it.
    KVizProperty(KVizObject* owner, const char* name, KVizPropertyDataType type, const char* label);
    // A new property without owner.
    KVizProperty(KVizSdkManagerBase* manager, const char* name, KVizPropertyDataType type,
                 const char* label);
    // Wraps an older-layer property: its name, label, limits, flags and enum items, and the
    // registered data type of its data type or type code.
    KVizProperty(KVizSdkManagerBase* manager, KProperty* property);
    // Destroying a handle never touches the record.
    ~KVizProperty() override;
    KVizProperty& operator=(const KVizProperty& other);

    // Unless forced, the object's property of that name (whatever its data type); else a new
    // property on the object. The invalid handle for a null object.
    static KVizProperty Create(KVizObject* object, const char* name, KVizPropertyDataType type,
                               const char* label, bool forceNew = false);
    // Makes this handle the object's property of that name or, when there is none, a new
    // property of the object created for this very handle (flag 16). Nothing for a null object.
    KVizProperty CreateDynamic(KVizObject* object, const char* name, KVizPropertyDataType type,
                               const char* label);
    // A handle wrapping the older-layer property, made in one block with the property's record:
    // it goes with the property (Destroy). For a null property, an invalid heap handle that the
    // caller deletes.
    static KVizProperty* NewFromInternal(KVizSdkManagerBase* manager, KProperty* property);

    // ---- KVizPlug operations ----
    KClassId GetClassId() const override;
    // Removes the property from its owner and frees its record; then deletes the handle that
    // created it when the SDK made that handle (Create, NewFromInternal, Allocate). The invalid
    // handle is left alone.
    void Destroy(bool recursive = false, bool dependents = false) override;
    KVizSdkManagerBase* GetSdkManager() const override;
    // Properties keep their class: false, nothing stored.
    bool SetRuntimeClassId(KClassId classId) override;
    void SetUserDataPtr(void* data) override;
    void* GetUserDataPtr() const override;
    // The owner's answer; false without record or owner.
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    void CreateInternalObject() override {}
    void Destruct(bool /*recursive*/, bool /*dependents*/) override {}
    KPlug* GetInternalPlug() const override;
    KPlug* GetInternalObject() const override;

    // ---- identity and description ----
    bool IsValid() const { return mRecord != nullptr; }
    bool operator==(const KVizProperty& other) const { return mRecord == other.mRecord; }
    bool operator!=(const KVizProperty& other) const { return mRecord != other.mRecord; }
    KVizProperty_internal* GetInternal() const { return mRecord; }
    KString GetName() const;
    // The label; with nameWhenEmpty, the name when the label is empty.
    KString GetLabel(bool nameWhenEmpty = true) const;
    // Also labels the linked older property.
    void SetLabel(const KString& label);
    KVizPropertyDataType GetPropertyDataType() const;
    EType GetPropertyType() const;
    // "Unidentified", "Bool", "Real", "Color", "Integer", "Vector", "Enum"; null otherwise.
    static const char* GetPropertyTypeName(int type);
    // Also set the linked older property's limit.
    void SetMinLimit(double min);
    void SetMaxLimit(double max);
    double GetMinLimit() const;
    double GetMaxLimit() const;
    void SetUserTag(int tag);
    int GetUserTag() const;
    KVizObject* GetObject() const;
    void SetObject(KVizObject* object);
    KProperty* GetKProperty() const;
    // Whether the older property is the linked one; false for null or when none is linked.
    bool IsKProperty(const KProperty* property) const;

    // ---- flags ----
    // Sets or clears the bits; a linked older property gets the animated bit as its state flag
    // 8 and descriptor flags 0x02, 0x40, 0x80 for mask bits 1, 2, 4.
    void ModifyFlag(int mask, bool set);
    // True when any bit of the mask is set.
    bool GetFlag(int mask) const;

    // ---- enum items (value type 8 only) ----
    // The new item's index; -1 for another value type.
    int AddEnumValue(const char* text);
    int GetEnumCount() const;
    // Null for another value type, without items or outside 0..count-1.
    const char* GetEnumValue(int index) const;

    // ---- values ----
    // Stores a value given as the value type code: a value of the property's own type as it is;
    // between the scalar kinds (bool, integer, float, double, enum, time ticks) by value,
    // saturating at the target's range, NaN taken as 0 by the integral kinds and a bool read and
    // written as 0 or 1; a three- or four-double vector as their common components. Any other
    // type stores nothing. Then writes through to the linked property and tells the owner. False
    // when nothing was stored.
    bool Set(const void* value, int valueType);
    // Refreshes from the linked property, then copies out as the asked value type, with the same
    // conversions. False when nothing was copied.
    bool Get(void* value, int valueType) const;
    bool SetBool(bool value) { return Set(&value, eVizValueBool); }
    bool SetInt(int value) { return Set(&value, eVizValueInteger); }
    bool SetDouble(double value) { return Set(&value, eVizValueDouble); }
    bool GetBool(bool& value) const { return Get(&value, eVizValueBool); }
    bool GetInt(int& value) const { return Get(&value, eVizValueInteger); }
    bool GetDouble(double& value) const { return Get(&value, eVizValueDouble); }
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    // Four doubles copied as they are (no clamping).
    bool GetDouble4Raw(KVizColorRGBA& color) const;
    // Three doubles, zero when they cannot be read.
    void GetDouble3(double& x, double& y, double& z) const;
    void GetDouble4(double& x, double& y, double& z) const { GetDouble3(x, y, z); }
    KVizVec4 GetVector4() const;
    KgeMatrix GetMatrix() const;
    KString GetString() const;
    // Exact comparison of the two values read as this property's value type; NaN never equal.
    bool CompareValue(const KVizProperty& other) const;
    // Takes the other's value when both have the very same data type.
    bool CopyValue(const KVizProperty& other);

    // ---- the mirror ----
    // Creates the older-layer property on the owner's mirror and links it.
    bool LinkKProperty();
    // Removes the linked property from the owner's mirror.
    bool UnlinkKProperty();
    // What the object does on adding the property: the link is made on first need (a look at
    // the mirror's properties, GetKProperty, removal), carrying what was set meanwhile. False
    // when there is nothing to link to.
    bool LinkKPropertyWhenNeeded();
    // Makes a link left for later now; nothing when none is pending.
    void SettleLink() const;

    // ---- connections (this property as destination) ----
    bool ConnectSrcObject(KVizObject* source);
    // Another form of KVizObject::ConnectSrcObject on the destination object.
    static bool ConnectSrcObject(KVizObject* destination, KVizObject* source);
    bool DisconnectSrcObject(KVizObject* source);
    bool DisconnectAllSrcObject(KClassId classId = KClassId());
    int GetSrcObjectCount(KClassId classId = KClassId()) const;
    KVizObject* GetSrcObject(KClassId classId = KClassId(), int index = 0) const;

private:
    void BuildRecord(KVizSdkManagerBase* manager, const char* name, KVizPropertyDataType type,
                     const char* label);
    void WriteThrough() const;
    void RefreshFromLinked() const;

    KVizProperty_internal* mRecord = nullptr;
};

// Handles whose typed accessors read and write one value type.
template <class T>
struct KVizTypedValue;
template <>
struct KVizTypedValue<bool> {
    static constexpr int kType = eVizValueBool;
};
template <>
struct KVizTypedValue<int> {
    static constexpr int kType = eVizValueInteger;
};
template <>
struct KVizTypedValue<double> {
    static constexpr int kType = eVizValueDouble;
};
template <>
struct KVizTypedValue<vizVectorTemplate3<double>> {
    static constexpr int kType = eVizValueDouble3;
};
template <>
struct KVizTypedValue<KString> {
    static constexpr int kType = eVizValueString;
};
template <>
struct KVizTypedValue<vizReference> {
    static constexpr int kType = eVizValueReference;
};

template <class T>
class KVizTypedProperty : public KVizProperty {
public:
    static constexpr int kValueType = KVizTypedValue<T>::kType;

    KVizTypedProperty() = default;
    KVizTypedProperty(const KVizProperty& other) : KVizProperty(other) {}  // NOLINT: a view
    KVizTypedProperty& operator=(const KVizProperty& other) {
        KVizProperty::operator=(other);
        return *this;
    }
    ~KVizTypedProperty() override = default;

    using KVizProperty::Get;
    using KVizProperty::Set;
    bool Set(const T& value) { return KVizProperty::Set(&value, kValueType); }
    // The value, or T's zero value when it cannot be read.
    T Get() const {
        T value{};
        KVizProperty::Get(&value, kValueType);
        return value;
    }
};

// The property's value as a text.
KString KVizPropertyGetString(const KVizProperty& property);

// The handle that look-ups answer when nothing matches; invalid for the life of the process.
const KVizProperty& KVizInvalidProperty();
