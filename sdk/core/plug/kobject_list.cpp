/*
 * Implements ordered lists of object handles whose edits go through an observer. An insertion,
 * replacement or removal looks up the handle's object, asks the observer with an ask code, changes
 * the vector and then tells the observer with the matching past-tense code; clearing is asked but
 * not told afterwards. Because the observer may edit the list while it is asked, positions are
 * checked again after the answer. The constructors enter the class records in the type table, the
 * base record before the derived one.
 */
#include "core/plug/kobject_list.h"

#include <cstring>

int KGenericObjectList::sTypeId = 0;
KPlug::TypeInfo KGenericObjectList::sTypeInfo(&KGenericObjectList::sTypeId, &KPlug::sObjectTypeInfo,
                                              "KGenericObjectList");
int KObjectList::sTypeId = 0;
KPlug::TypeInfo KObjectList::sTypeInfo(&KObjectList::sTypeId, &KGenericObjectList::sTypeInfo,
                                       "KObjectList");

int KGenericObjectList::RegisterClassTypeInfo() {
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KGenericObjectList::KGenericObjectList() : mObserver(this) {
    RegisterClassTypeInfo();
}

KGenericObjectList::~KGenericObjectList() {
    // An explicitly closed list is not closed again. Close is virtual, but here it resolves to
    // this class's version, since a derived part has already been destroyed.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

void KGenericObjectList::Destroy() {
    if (HasPlugFlag(kPlugDestroyable)) delete this;
}

void KGenericObjectList::Close() {
    Clear(false);
    KObject::Close();
}

KPlug::TypeInfo* KGenericObjectList::GetClassTypeInfo() const {
    return &sTypeInfo;
}

KObject* KGenericObjectList::Resolve(const HdlKObject& handle) {
    return Cast(handle.Get());
}

bool KGenericObjectList::Ask(int code, KObject* object, int index) {
    return mObserver->OnListChange(this, code, object, index);
}

void KGenericObjectList::Tell(int code, KObject* object, int index) {
    mObserver->OnListChange(this, code, object, index);
}

int KGenericObjectList::InsertAt(int index, const HdlKObject& handle) {
    if (index < 0) return -1;
    // Index 9 in a list of 3 items becomes 3, and the observer is asked about 3, not 9.
    if (index > GetCount()) index = GetCount();
    KObject* object = Resolve(handle);
    if (!Ask(kListAskInsert, object, index)) return -1;
    // The observer may have changed the list while it was asked.
    if (index > GetCount()) index = GetCount();
    // The handle is stored even when it resolves to no object; the observer then gets a null
    // object.
    mItems.insert(mItems.begin() + index, handle);
    Tell(kListInserted, object, index);
    return index;
}

int KGenericObjectList::Add(const HdlKObject& handle) {
    return InsertAt(GetCount(), handle);
}

int KGenericObjectList::AddAll(const KGenericObjectList& other) {
    // A copy: adding a list to itself must not walk into the items it appends.
    const std::vector<HdlKObject> items(other.mItems);
    int added = 0;
    for (const HdlKObject& handle : items) {
        // A refused item is skipped and the rest still follow: 3 items with one refusal give 2.
        if (Add(handle) >= 0) ++added;
    }
    return added;
}

int KGenericObjectList::SetAt(int index, const HdlKObject& handle) {
    if (index < 0 || index >= GetCount()) return -1;
    KObject* object = Resolve(handle);
    // A replacement is asked and told as an insertion; the overwritten item gets no removal
    // notice.
    if (!Ask(kListAskInsert, object, index)) return -1;
    if (index >= GetCount()) return -1;
    mItems[static_cast<std::size_t>(index)] = handle;
    Tell(kListInserted, object, index);
    return index;
}

bool KGenericObjectList::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return false;
    // Resolved before the erase, so the removal can still be told with the object the item stood
    // for.
    KObject* object = GetObjectAt(index);
    if (!Ask(kListAskRemove, object, index)) return false;
    if (index >= GetCount()) return false;
    mItems.erase(mItems.begin() + index);
    Tell(kListRemoved, object, index);
    return true;
}

int KGenericObjectList::Find(const HdlKObject& handle) const {
    // Searched from the end: with equal items at 1 and 4 the answer is 4, and Remove takes out
    // that one.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (mItems[static_cast<std::size_t>(i)] == handle) return i;
    }
    return -1;
}

bool KGenericObjectList::Remove(const HdlKObject& handle) {
    const int index = Find(handle);
    return index >= 0 && RemoveAt(index);
}

void KGenericObjectList::Clear(bool destroyObjects) {
    if (mItems.empty()) return;
    // The null object and index -1 stand for the whole list, not for one item.
    if (!Ask(kListAskClear, nullptr, -1)) return;
    if (destroyObjects) {
        // Destroying one object may destroy others: each handle is resolved just before use.
        const std::vector<HdlKObject> items(mItems);
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (KPlug* plug = it->Get()) plug->Destroy();
        }
    }
    // Empties whatever the list holds by now, including handles added while objects were being
    // destroyed.
    mItems.clear();
}

HdlKObject KGenericObjectList::FindByFullName(const char* fullName) const {
    // strcmp must not be given a null pointer.
    const char* text = fullName ? fullName : "";
    for (const HdlKObject& handle : mItems) {
        KObject* object = Resolve(handle);
        if (object && std::strcmp(object->GetFullName(), text) == 0) return handle;
    }
    return HdlKObject();
}

KObject* KGenericObjectList::GetObjectAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Resolve(mItems[static_cast<std::size_t>(index)]);
}

// ---------------------------------------------------------------- KObjectList

int KObjectList::RegisterClassTypeInfo() {
    KGenericObjectList::RegisterClassTypeInfo();
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KObjectList::KObjectList() {
    RegisterClassTypeInfo();
}

KObjectList::~KObjectList() {
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KObjectList::GetClassTypeInfo() const {
    return &sTypeInfo;
}

bool KObjectList::OnConnectionRequest(KObject* object, KPlug* emitter, int kind, KObject* other,
                                      int index) {
    // The qualified call bypasses virtual dispatch, so an override that falls back on this
    // function does not enter itself again.
    return object ? object->KObject::OnConnectionNotify(emitter, kind, other, index) : false;
}
