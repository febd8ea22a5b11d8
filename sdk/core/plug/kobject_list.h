#pragma once
// Object lists of the older layer: ordered lists of weak handles to objects. A handle resolves to
// nothing once its object is destroyed, so a list never keeps a dead object reachable. Every change
// is asked of the list's observer first (which may refuse it) and told to it afterwards.

#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kplug_link.h"

// Codes passed to the observer's OnListChange.
enum KObjectListChange : int {
    kListAskClear = 0,
    kListAskInsert = 1,
    kListAskRemove = 2,
    kListInserted = 4,
    kListRemoved = 5,
};

class KGenericObjectList : public KObject {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Enters the class record in the type table once; later calls answer the same id.
    static int RegisterClassTypeInfo();

    KGenericObjectList();
    ~KGenericObjectList() override;

    // ---- KPlug / KObject operations ----
    // Deletes the list only when plug flag 0x20 is set.
    void Destroy() override;
    // Clear (without destroying), then the object's Close.
    void Close() override;
    TypeInfo* GetClassTypeInfo() const override;

    // ---- list operations ----
    // Inserts before the item at index (an index past the end appends); the index, or -1 when
    // the observer refuses or the index is negative.
    int InsertAt(int index, const HdlKObject& handle);
    int Add(const HdlKObject& handle);
    int Add(KPlug* object) { return Add(HdlKObject(object)); }
    // Adds every item of the other list; the number added.
    int AddAll(const KGenericObjectList& other);
    // Overwrites the item; the index, or -1 when refused or out of range.
    int SetAt(int index, const HdlKObject& handle);
    // False when refused or out of range.
    bool RemoveAt(int index);
    // Removes the last item equal in id and record; false when absent or refused.
    bool Remove(const HdlKObject& handle);
    // With destroyObjects, every item from the last whose handle resolves has its object
    // destroyed; then the list is emptied. Nothing when empty or refused.
    void Clear(bool destroyObjects = false);
    // The first item whose object's full name equals the text; an empty handle otherwise.
    HdlKObject FindByFullName(const char* fullName) const;

    int GetCount() const { return static_cast<int>(mItems.size()); }
    // Not range-checked.
    const HdlKObject& GetAt(int index) const { return mItems[static_cast<std::size_t>(index)]; }
    // The item's object while it lives; null once destroyed or outside the list.
    KObject* GetObjectAt(int index) const;
    // Index of the last item equal to the handle, or -1.
    int Find(const HdlKObject& handle) const;

    // The object asked before and told after each change; the list itself by default. Null
    // stands for the list itself.
    KObject* GetObserver() const { return mObserver; }
    void SetObserver(KObject* observer) { mObserver = observer ? observer : this; }

private:
    bool Ask(int code, KObject* object, int index);
    void Tell(int code, KObject* object, int index);
    static KObject* Resolve(const HdlKObject& handle);

    std::vector<HdlKObject> mItems;
    KObject* mObserver;
};

// The typed list template through which the manager's list derives; it adds nothing.
template <class Handle>
class KObjectListTemplate : public KGenericObjectList {};

class KObjectList : public KObjectListTemplate<HdlKObject> {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    static int RegisterClassTypeInfo();

    KObjectList();
    ~KObjectList() override;

    TypeInfo* GetClassTypeInfo() const override;

    // The base handling of a connection request made of an object of the older layer: what
    // KObject's own OnConnectionNotify answers for it. Objects whose classes override the
    // request call this to fall back on the default.
    static bool OnConnectionRequest(KObject* object, KPlug* emitter, int kind, KObject* other,
                                    int index);
};
