#pragma once
// List properties of the older layer. KPropertyList is a property that stands for a list;
// KPropertyObjectList is a list whose items are the objects connected to it: its sources while
// the plug accepts sources (flag 0x01, the default), otherwise its destinations.

#include <cstdint>

#include "core/plug/kproperty.h"

class KObject;

class KPropertyList : public KProperty {
public:
    // Descriptor flag 0x004 is set.
    KPropertyList();
    ~KPropertyList() override;
};

// The list operations of an object list property.
class KPropertyObjectList_Abstract {
public:
    virtual int GetCount() const = 0;
    virtual KObject* GetAt(int index) const = 0;
    virtual bool Add(KObject* object) = 0;
    virtual bool SetAt(int index, KObject* object) = 0;
    virtual bool RemoveAt(int index) = 0;
    virtual bool InsertAt(int index, KObject* object) = 0;
    virtual bool Remove(KObject* object) = 0;
    virtual void Clear() = 0;

protected:
    ~KPropertyObjectList_Abstract() = default;
};

class KPropertyObjectList : public KPropertyObjectList_Abstract, public KPropertyList {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Enters the class record in the type table once; later calls answer the same id.
    static int RegisterClassTypeInfo();

    // Descriptor flags 0x00C, item type and kind -1, change count 0.
    KPropertyObjectList();
    ~KPropertyObjectList() override;

    // ---- KPlug operations ----
    TypeInfo* GetClassTypeInfo() const override;
    // A source added to or removed from the list plug itself raises the change count.
    bool NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter, int index,
                               KPlug* other, int flags, void* data) override;

    // ---- list operations: each changing one touches the list first ----
    // The number of sources (flag 0x01) or destinations.
    int GetCount() const override;
    // The item when it is an object, else null (also outside the list).
    KObject* GetAt(int index) const override;
    bool Add(KObject* object) override;
    bool SetAt(int index, KObject* object) override;
    bool RemoveAt(int index) override;
    bool InsertAt(int index, KObject* object) override;
    bool Remove(KObject* object) override;
    void Clear() override;
    int GetChangeCount() const { return mChangeCount; }
    void Touch() { ++mChangeCount; }
    // Stores both; the list then accepts plugs of that type only (-1: any), keeping flag 0x08.
    void SetItemType(int kind, int typeId);
    void GetItemType(int& kind, int& typeId) const;
    // Index among the list's sources of the first entry that is the object, or -1 (sources are
    // searched whatever the list's mode).
    int IndexOf(KObject* object) const;

private:
    bool ItemsAreSources() const { return HasPlugFlag(kPlugAcceptsSrc); }

    int mItemTypeId = -1;
    int mItemKind = -1;
    int mChangeCount = 0;
};
