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

    // A zero value of the data type's value type; no owner, no linked property. The record
    // keeps a copy of the name.
    KVizProperty_internal(KVizProperty* handle, KVizSdkManagerBase* manager, const char* name,
                          KVizPropertyDataType type, const char* label);
    ~KVizProperty_internal() override;
    // True when the creating handle lives in the record's own block and goes with it.
    virtual bool HoldsHandle() const { return false; }
    TypeInfo* GetClassTypeInfo() const override;

    // The value type code of the data type; 0 without one.
    int GetValueType() const { return mType.GetType(); }
    // Null when the value type holds nothing or memory could not be had.
    void* GetValue() const {
        if (mValueKind == kValueInline) return const_cast<unsigned char*>(mValue.bytes);
        return mValueKind == kValueOnHeap ? mValue.heap : nullptr;
    }

    KVizProperty* mHandle;  // the handle the record was made for
    // The SDK made mHandle on the heap (Allocate) and deletes it with the property; a handle in
    // the record's own block (Create, NewFromInternal) goes with the record; a handle the caller
    // constructed, or a member bound by CreateDynamic, stays the caller's.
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
    // Where the value lives; set by AllocateValue only (kept here, where the record has room).
    enum ValueKind : unsigned char { kValueNone, kValueInline, kValueOnHeap };
    ValueKind mValueKind = kValueNone;
    int mFlags = 0;
    void NotePending(unsigned char change) {
        if (mLinkPending) mPendingChanges |= change;
    }
    // The record's own copy of the name, never changed; "" after teardown.
    const char* GetName() const { return mName ? mName : ""; }
    KVizPropertyDataType mType;
    KVizObject* mOwner = nullptr;
    KProperty* mLinked = nullptr;
    KVizSdkManagerBase* mManager;

    // What most properties never set lives in a block of its own, made on the first setting.
    struct Rare {
        std::string label;
        double min;
        double max;
        void* userData = nullptr;
        std::unique_ptr<KStringList> enumItems;
        int userTag = 0;
        Rare();
    };
    // The settings, or the defaults when none was made.
    const Rare& Rarely() const { return mRare ? *mRare : Defaults(); }
    Rare& ToSet();

protected:
    // For a record that keeps the name in its own block: the text is the record's to keep
    // until the record forgets it (ForgetName) before it goes.
    struct NameInBlock {};
    KVizProperty_internal(NameInBlock, KVizProperty* handle, KVizSdkManagerBase* manager,
                          const char* name, KVizPropertyDataType type, const char* label);
    void ForgetName() { mName = nullptr; }

private:
    static const Rare& Defaults();
    void Build(const char* label);

    // Null, or the name: a block of its own unless the record keeps it in its own block.
    const char* mName = nullptr;
    void AllocateValue();
    void FreeValue();

    std::unique_ptr<Rare> mRare;

    // Values of up to three doubles live in the record; larger ones (matrices, texts) in a block
    // allocated through the allocation hooks.
    static constexpr std::size_t kInlineValueSize = 3 * sizeof(double);
    union Storage {
        void* heap;
        alignas(double) unsigned char bytes[kInlineValueSize];
    };
    Storage mValue{};
};
