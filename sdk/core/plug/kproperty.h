#pragma once
// KProperty: the older layer's property. A plug owned by an object, with a descriptor (name,
// label, type code, data type, limits, flags, enum items, optional getter and setter) and, in the
// KPropertyTemplate subclasses (kproperty_template.h), a stored value of one type. Every write
// raises value event 20 before and 21 after it; both travel up to the owning object.
#include <cstdint>
#include <memory>
#include <string>

#include "core/plug/kplug.h"
#include "core/plug/kworld.h"

class KDataType;
class KObject;
class KString;
class KStringList;

// Property type codes of the older layer.
enum KPropertyType : int {
    eKPropertyUnknown = 0,
    eKPropertyInt = 1,
    eKPropertyBool = 2,
    eKPropertyFloat = 3,
    eKPropertyDouble = 4,
    eKPropertyCharPtr = 5,
    eKPropertyEnum = 6,
    eKPropertyTime = 7,
    eKPropertyString = 8,
    eKPropertyObject = 9,
    eKPropertyEvent = 10,
    eKPropertyStringList = 11,
    eKPropertyVector4D = 12,
    eKPropertyVector3D = 13,
    eKPropertyColorRGB = 14,
    eKPropertyColorRGBA = 15,
    eKPropertyAction = 16,
    eKPropertyReference = 17,
    eKPropertyMatrix4x4 = 18,
    eKPropertyTypeCount = 19
};

// The type code whose name ("int", "KTime", "Vector3D" ...) equals the text; 0 when none does.
int KPropertyTypeFromName(const char* name);
// The name of a type code; "unknown" outside the list.
const char* KPropertyTypeName(int type);

// Descriptor flags.
enum KPropertyInfoFlag : std::uint32_t {
    kPropertyOwned = 0x001,  // deleting it from its object destroys it
    kPropertyAnimatable = 0x002,
    kPropertyList = 0x004,
    kPropertyObjectList = 0x008,
    kPropertyWorldId = 0x010,    // takes a world property id when its object registers
    kPropertyNameOwned = 0x020,  // the name text is a copy held by the descriptor
    kPropertyUser = 0x040,
    kPropertyExplicitReference = 0x100,
    kPropertyEnumCallback = 0x200,  // the enum items come from a callback
};

// Kind of the value a property stores; type codes are checked against it before a value is read
// or written, so a type code that does not fit the stored value never moves the wrong bytes.
enum class KPropertyValueKind {
    eNone,
    eInt,
    eBool,
    eDouble,
    eTime,
    eString,
    eObject,
    eProperty,
    eVector4,
    eMatrix
};

// Callbacks of a bound property are stored type-erased and called with their typed signature by
// the template class that stored them.
using KPropertyCallback = void (*)();
// The text of enum item index (passed twice) of a property on the owner plug.
using KPropertyEnumNameCallback = const char* (*)(KPlug* owner, int index, int sameIndex,
                                                  KProperty* property);

struct KPropertyInfo {
    // The small fields share one word: a node holds dozens of these descriptors. Bits beyond
    // those kept here (which no flag of the layer uses) live in the rare block; Flags and
    // StateFlags answer the whole words.
    std::uint16_t mFlags = 0;
    std::int16_t mType = eKPropertyUnknown;
    // Given and taken back by the world for properties with kPropertyWorldId; -1 when none.
    std::int16_t mWorldPropertyId = -1;
    // The owning property's state flags, first eight bits.
    std::uint8_t mStateFlags = 0;
    // The caller's text, or with kPropertyNameOwned a copy this descriptor frees.
    const char* mName = "";
    KDataType* mDataType = nullptr;
    KPropertyCallback mGetter = nullptr;
    KPropertyCallback mSetter = nullptr;

    // What few properties set, in a block made on the first setting.
    struct Rare {
        double mMin = 0.0;
        double mMax = 100.0;
        std::unique_ptr<KStringList> mEnumList;
        KPropertyEnumNameCallback mEnumCallback = nullptr;
        std::string mLabel;                  // empty when none
        std::uint32_t mFlagsAbove = 0;       // descriptor flags beyond the first sixteen bits
        std::uint32_t mStateFlagsAbove = 0;  // state flags beyond the first eight bits
        Rare();
        ~Rare();
    };
    // The settings, or the defaults when none was made.
    const Rare& Rarely() const;
    Rare& ToSet();
    std::unique_ptr<Rare> mRare;

    KPropertyInfo();
    ~KPropertyInfo();
    std::uint32_t Flags() const { return mFlags | (mRare ? mRare->mFlagsAbove : 0u); }
    void SetFlags(std::uint32_t flags);
    std::uint32_t StateFlags() const {
        return mStateFlags | (mRare ? mRare->mStateFlagsAbove : 0u);
    }
    void SetStateFlags(std::uint32_t flags);
    KPropertyInfo(const KPropertyInfo&) = delete;
    KPropertyInfo& operator=(const KPropertyInfo&) = delete;

    // Stores a copy of the name with every '"' removed.
    void SetOwnedName(const char* name);
    // Points at the caller's text, which must outlive the descriptor.
    void SetBorrowedName(const char* name);

private:
    void FreeOwnedName();
};

class KProperty : public KPlug, public IKWorldProperty {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Enters the class record in the type table once; later calls answer the same id.
    static int RegisterClassTypeInfo();

    KProperty();
    ~KProperty() override;

    // The plug as a property, null when it is not one.
    static KProperty* Cast(KPlug* plug) { return plug ? plug->AsProperty() : nullptr; }
    KProperty* AsProperty() override { return this; }

    // ---- KPlug operations ----
    // A user property drops its enum list, then the plug closes.
    void Close() override;
    TypeInfo* GetClassTypeInfo() const override;
    using KPlug::Init;

    // ---- value access by type code ----
    // Types 1 and 6: the int; 2 and 16: the bool; otherwise 0.
    virtual int GetAsInt();
    // Types 1 and 6: Set of the int; 2 and 16: Set of (value != 0); false for other types.
    virtual bool SetAsInt(int value);
    // Types 1, 2, 6, 16: GetAsInt; 3 and 4: the double; otherwise 0.
    virtual double GetAsDouble();
    // Types 1, 2, 6, 16: SetAsInt of the value truncated toward zero; 3 and 4: Set of the double.
    virtual bool SetAsDouble(double value);
    // Animatable and vector properties copy their doubles; numeric types give one double.
    virtual bool GetAsDoubles(double* out);
    virtual bool SetAsDoubles(const double* values);
    // Renames under object events 27 (may refuse) and 28; optionally made unique first.
    virtual bool Rename(const char* name, bool makeUnique);
    // Typed read and write of the stored value (template classes); the base has no value. a and
    // b are carried for callers of the older interface and change nothing.
    virtual void Get(void* out, int a = 0, int b = 0);
    virtual bool Set(const void* value, int a = 0, int b = 0);
    // A new property of the same kind, name (made free) and limits on the object; null when the
    // object is null, this property is animatable or its type cannot be cloned.
    virtual KProperty* CloneInto(KObject* object);
    virtual void CopyValueAlt(KProperty* other);
    // Takes the other's value (with the write's events) when both have the same type code.
    virtual void CopyValueFrom(KProperty* other);
    virtual void CopyValue(KProperty* other);
    // The kind of stored value; eNone for a property without value.
    virtual KPropertyValueKind GetValueKind() const;

    // ---- binding of embedded properties ----
    // The owner adopts the property; the name is the caller's text (not copied).
    void Init(const char* name, KPlug* owner, KPropertyCallback getter, KPropertyCallback setter);

    // ---- descriptor ----
    KPropertyInfo& GetInfo() { return mInfo; }
    const KPropertyInfo& GetInfo() const { return mInfo; }
    const char* GetName() const { return mInfo.mName; }
    // The label, "" when none.
    const char* GetLabel() const;
    // Stores a copy; an empty or null text clears the label.
    void SetLabel(const char* label);
    int GetType() const { return mInfo.mType; }
    // Type codes are small; one outside the 16-bit field is kept as unknown.
    void SetType(int type);
    // Points the name at the caller's text (not copied) and sets the type code.
    void SetNameAndType(const char* name, int type);
    // The data type given at creation, else the default of the type code (null for none).
    KDataType* GetDataType() const;
    void SetDataType(KDataType* dataType) { mInfo.mDataType = dataType; }
    double GetMin() const { return mInfo.Rarely().mMin; }
    double GetMax() const { return mInfo.Rarely().mMax; }
    // Each raises object event 31 and stores unless the values equal the stored ones exactly.
    bool SetMin(double min);
    bool SetMax(double max);
    bool SetMinMax(double min, double max);
    // The enum list, created on first request.
    KStringList* GetEnumList();
    // A null callback clears it and its flag.
    void SetEnumCallback(KPropertyEnumNameCallback callback);
    // The text of an enum item; null outside the list or without items.
    const char* GetEnumItem(int index);
    bool HasInfoFlag(std::uint32_t bits) const { return (mInfo.Flags() & bits) != 0; }
    void ModifyInfoFlag(std::uint32_t bits, bool on);

    // ---- world registration (properties with kPropertyWorldId) ----
    int GetWorldPropertyId() const override { return mInfo.mWorldPropertyId; }
    // Ids beyond the 16-bit field are not kept: the property then holds none (-1).
    void SetWorldPropertyId(int id) override;

    // ---- state flags ----
    std::uint32_t GetStateFlags() const { return mInfo.StateFlags(); }
    bool HasFlag(std::uint32_t bits) const { return (mInfo.StateFlags() & bits) != 0; }
    // Raises object event 31.
    void ModifyFlag(std::uint32_t bits, bool on);
    void SetFlagBit5(bool on);

    // ---- shortcuts ----
    bool IsOwned() const { return HasInfoFlag(kPropertyOwned); }
    bool IsAnimatable() const { return HasInfoFlag(kPropertyAnimatable); }
    bool IsObjectList() const { return HasInfoFlag(kPropertyObjectList); }
    bool IsUser() const { return HasInfoFlag(kPropertyUser); }
    bool IsNumeric() const;
    bool IsVector() const;
    bool IsReference() const { return mInfo.mType == eKPropertyReference; }

    // ---- owner and references ----
    KObject* GetOwnerObject() const;
    // A reference property's first property source, null when it has none; any other property
    // answers itself.
    KProperty* GetReferenceTarget();
    // The reference properties pointing at this one (none for a sub-plug).
    int GetReferrerCount();
    KProperty* GetReferrerAt(int index);

    // ---- text forms ----
    void ToString(KString& out);
    // False, with nothing written, for a text the type cannot read. An integer text beyond the
    // int range gives the nearest end of the range.
    bool SetValueFromString(const char* text);

    // The name made unique among the other properties of the owner: a trailing number is
    // counted up, otherwise " 1", " 2" ... is appended.
    std::string MakeUniqueName(const char* name) const;

protected:
    // The value kinds each type code reads and writes.
    bool HoldsInt() const { return GetValueKind() == KPropertyValueKind::eInt; }
    bool HoldsBool() const { return GetValueKind() == KPropertyValueKind::eBool; }
    bool HoldsDouble() const { return GetValueKind() == KPropertyValueKind::eDouble; }

    // Builds the descriptor of a property made by an object's CreateProperty: adopted by the
    // owner, a name copy without '"', owned flag, user flag and data type, the reference target
    // connected as source.
    void InitCreated(KPlug* owner, const char* name, KDataType* dataType, bool user,
                     KProperty* referenceTarget, std::uint32_t stateFlags);
    // Adds the property to the owner object's list (the last step of a created property).
    void AddToOwner(KPlug* owner);
    // Raises the value events around a write; answers the answer to event 21.
    void NotifyBeforeSet(const void* newValue, void* storedValue);
    bool NotifyAfterSet(const void* newValue);

private:
    bool OwnerHasOtherPropertyNamed(const std::string& name) const;
    static KString ObjectFullName(KObject* object);
    KPlug* GetPropertyView();

    KPropertyInfo mInfo;
};
