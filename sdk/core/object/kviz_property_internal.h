#pragma once
// The older-layer records behind the newer properties; for the SDK's own sources only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/object/kviz_property.h"
#include "core/plug/kplug.h"
#include "core/support/kstring.h"

class KProperty;
class KStringList;
class KVizObject;
class KVizSdkManagerBase;

// The older-layer plug behind every property record. Its type record "KVizPlug_internal" has
// KPlug's as parent.
class KVizPlug_internal : public KPlug {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Enters the class record in the type table once; later calls answer the same id.
    static int RegisterClassTypeInfo();

    // Unless closed: EndUpdate, then Close.
    ~KVizPlug_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

protected:
    KVizPlug_internal();
};

// The shared record of a property. One heap block holds the record, the handle that created it
// (when the record made it) or a pointer to it, the value laid out by its value type, and the
// name: a property that is only created and set costs that one block.
class KVizProperty_internal : public KVizPlug_internal {
    // Declared first: these three bytes follow the plug's flag byte, in room the plug leaves at
    // its end.
    unsigned char mFlags = 0;  // the flag word's first eight bits
    unsigned char mPendingChanges = 0;
    unsigned char mState = 0;

public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    static int RegisterClassTypeInfo();

    // A zero value of the data type's value type; no owner, no linked property. With a handle,
    // that handle is the creating one and stays the caller's; without, the record makes the
    // creating handle in its own block and it goes with the record. Null when memory could not
    // be had.
    static KVizProperty_internal* Make(KVizProperty* handle, KVizSdkManagerBase* manager,
                                       const char* name, KVizPropertyDataType type,
                                       const char* label);
    // The block is larger than the class and comes from the allocation hooks: it goes back
    // whole, by its address alone.
    static void operator delete(void* block);
    ~KVizProperty_internal() override;
    TypeInfo* GetClassTypeInfo() const override;
    // The property: the handle the record was made for.
    KVizPlug* GetLayerPlug() override;

    // The handle the record was made for.
    KVizProperty* Handle() const;
    // True when the creating handle lives in the record's own block and goes with it.
    bool HoldsHandle() const { return (mState & kOwnHandle) != 0; }
    // The SDK made the creating handle on the heap (Allocate) and deletes it with the property;
    // a handle in the record's own block goes with the record; a handle the caller constructed,
    // or a member bound by CreateDynamic, stays the caller's.
    bool DeletesHandle() const { return (mState & kDeleteHandle) != 0; }
    void SetDeletesHandle() { mState |= kDeleteHandle; }

    // The value type code of the data type; 0 without one.
    int GetValueType() const { return mType.GetType(); }
    // Null when the value type holds nothing.
    void* GetValue() const;
    // The name given at creation, never changed.
    const char* GetName() const;

    KVizSdkManagerBase* Manager() const;
    KVizObject* Object() const {
        return (mOwner & kIsObject) ? reinterpret_cast<KVizObject*>(mOwner & ~kIsObject) : nullptr;
    }
    // The manager stays the record's whatever the object.
    void SetObject(KVizObject* object);

    // The property flag word.
    int Flags() const {
        return static_cast<int>(mFlags | (mRare ? static_cast<unsigned>(mRare->flagsAbove) : 0u));
    }
    void SetFlags(int flags);

    // The older property is still to be made on the owner's mirror; PendingChanges says what was
    // set meanwhile, to carry over as the writes through the link would have.
    bool LinkPending() const { return (mState & kLinkPending) != 0; }
    void SetLinkPending(bool pending) {
        mState =
            static_cast<unsigned char>(pending ? mState | kLinkPending : mState & ~kLinkPending);
    }
    enum PendingChange : unsigned char {
        kPendingValue = 1,
        kPendingLabel = 2,
        kPendingMin = 4,
        kPendingMax = 8,
        kPendingFlags = 16,  // any flag modified; the bits themselves below
        kPendingAnimatable = 32,
        kPendingUser = 64,
        kPendingFlag80 = 128,
    };
    unsigned char PendingChanges() const { return mPendingChanges; }
    void ClearPendingChanges() { mPendingChanges = 0; }
    void NotePending(unsigned char change) {
        if (LinkPending()) mPendingChanges |= change;
    }

    KVizPropertyDataType mType;
    KProperty* mLinked = nullptr;

    // What most properties never set lives in a block of its own, made on the first setting.
    struct Rare {
        std::string label;
        double min;
        double max;
        void* userData = nullptr;
        std::unique_ptr<KStringList> enumItems;
        int userTag = 0;
        // Flag bits above the first eight, which no flag of the SDK uses.
        int flagsAbove = 0;
        // The record's manager while its object belongs to another one.
        KVizSdkManagerBase* manager = nullptr;
        Rare();
    };
    // The settings, or the defaults when none was made.
    const Rare& Rarely() const {
        if (mRare) return *mRare;
        return (mState & kOlderLimits) ? OlderLimitDefaults() : Defaults();
    }
    // Made from the defaults Rarely gives.
    Rare& ToSet();
    // Takes an older property's limits. An older property mostly has none set, and holds its
    // defaults (kOlderMin and kOlderMax): that pair is kept as a state bit, with no settings
    // block of its own.
    void TakeLimits(double min, double max);

private:
    enum State : unsigned char {
        kOwnHandle = 1,
        kDeleteHandle = 2,
        kLinkPending = 4,
        kManagerApart = 8,  // Rare::manager holds the manager
        kOlderLimits = 16,  // without a settings block, the limits are kOlderMin and kOlderMax
    };
    // The limits of an older property none were set on.
    static constexpr double kOlderMin = 0.0;
    static constexpr double kOlderMax = 100.0;
    static constexpr std::uintptr_t kIsObject = 1;

    KVizProperty_internal(bool ownHandle, KVizSdkManagerBase* manager, KVizPropertyDataType type,
                          const char* label);
    static const Rare& Defaults();
    static const Rare& OlderLimitDefaults();
    // Where the parts after the record start, from the record's address.
    static std::size_t HandleOffset();
    std::size_t ValueOffset() const;
    std::size_t NameOffset() const;
    // Bytes the block needs after the record for the handle and the value.
    static std::size_t SlotsSize(bool ownHandle, int valueType);
    void ConstructValue();
    void DestroyValue();

    // The object holding the property (tagged kIsObject), or the manager when there is none.
    std::uintptr_t mOwner = 0;
    std::unique_ptr<Rare> mRare;
};

// What a record made now over an older property would hold, for readers that look at the older
// property without making a record (KVizPropertyView): its data type, its flag word, and its value
// laid out as the value type (nothing for a null property or value).
KVizPropertyDataType KVizDataTypeOfOlder(KVizSdkManagerBase* manager, KProperty* older);
int KVizFlagsOfOlder(const KProperty& older);
void KVizReadOlderValue(KProperty* older, void* value, int valueType);
// A value laid out as sourceType copied into storage laid out as targetType, with the conversions
// KVizProperty::Get makes; false when the two do not convert.
bool KVizCopyValue(void* target, int targetType, const void* source, int sourceType);
