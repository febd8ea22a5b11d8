#pragma once
// The older-layer records behind the newer properties; for the SDK's own sources only.

#include <cstddef>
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

// The shared record of a property.
class KVizProperty_internal : public KVizPlug_internal {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    static int RegisterClassTypeInfo();

    // A zero value of the data type's value type; no owner, no linked property.
    KVizProperty_internal(KVizProperty* handle, KVizSdkManagerBase* manager, const char* name,
                          KVizPropertyDataType type, const char* label);
    ~KVizProperty_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // The value type code of the data type; 0 without one.
    int GetValueType() const { return mType.GetType(); }
    // Null when the value type holds nothing or memory could not be had.
    void* GetValue() const { return mValue; }

    KVizProperty* mHandle;  // the handle the record was made for
    // The SDK made mHandle on the heap (Create, NewFromInternal, Allocate) and deletes it with
    // the property; a handle the caller constructed, or a member bound by CreateDynamic, stays
    // the caller's.
    bool mDeleteHandle = false;
    // The older property is still to be made on the owner's mirror; mPendingChanges says what
    // was set meanwhile, to carry over as the writes through the link would have.
    bool mLinkPending = false;
    unsigned char mPendingChanges = 0;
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
    void NotePending(unsigned char change) {
        if (mLinkPending) mPendingChanges |= change;
    }
    // Plain texts: most names and labels are short enough to need no block of their own, and a
    // record holds two of them.
    std::string mName;
    std::string mLabel;
    double mMin;
    double mMax;
    int mFlags = 0;
    KVizPropertyDataType mType;
    void* mUserData = nullptr;
    std::unique_ptr<KStringList> mEnumItems;
    int mUserTag = 0;
    KVizObject* mOwner = nullptr;
    KProperty* mLinked = nullptr;
    KVizSdkManagerBase* mManager;

private:
    void AllocateValue();
    void FreeValue();

    // Values of up to three doubles live in the record; larger ones (matrices, texts) in a block
    // allocated through the allocation hooks.
    static constexpr std::size_t kInlineValueSize = 3 * sizeof(double);
    void* mValue = nullptr;
    alignas(double) unsigned char mInlineValue[kInlineValueSize] = {};
};
