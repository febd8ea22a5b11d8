/*
 * Implements an object list that keeps no container of its own: the plug's connections are the
 * items. Counting, reading and editing pick the source or destination side afresh on each call
 * through ItemsAreSources, so a change of that flag switches which connections they work on.
 * Editing calls raise a change count before they touch the connections, and source events on the
 * list plug raise it too.
 */
#include "core/plug/kproperty_list.h"

#include "core/plug/kobject.h"

int KPropertyObjectList::sTypeId = 0;
KPlug::TypeInfo KPropertyObjectList::sTypeInfo(&KPropertyObjectList::sTypeId, &KProperty::sTypeInfo,
                                               "KPropertyObjectList");

// ---------------------------------------------------------------- KPropertyList

KPropertyList::KPropertyList() {
    ModifyInfoFlag(kPropertyList, true);
}

KPropertyList::~KPropertyList() {
    // Closing here, while this class's part still exists, lets virtual calls made by Close reach
    // its overrides; the flag test skips a plug that is already closed.
    if (!HasPlugFlag(kPlugClosed)) Close();
}

// ---------------------------------------------------------------- KPropertyObjectList

int KPropertyObjectList::RegisterClassTypeInfo() {
    KProperty::RegisterClassTypeInfo();
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KPropertyObjectList::KPropertyObjectList() {
    RegisterClassTypeInfo();
    ModifyInfoFlag(kPropertyList | kPropertyObjectList, true);
}

KPropertyObjectList::~KPropertyObjectList() {
    if (!HasPlugFlag(kPlugClosed)) Close();
}

KPlug::TypeInfo* KPropertyObjectList::GetClassTypeInfo() const {
    return &sTypeInfo;
}

bool KPropertyObjectList::NotifyConnectionEvent(const KPlugEventChain* chain, int code,
                                                KPlug* emitter, int index, KPlug* other, int flags,
                                                void* data) {
    // Catches source changes made directly on the plug, not through the list methods. An Add that
    // also triggers this event counts twice, so compare counts for difference and not as a number
    // of edits.
    if (emitter == this && (code == kPlugAfterAddSrc || code == kPlugAfterRemoveSrc)) Touch();
    return KPropertyList::NotifyConnectionEvent(chain, code, emitter, index, other, flags, data);
}

int KPropertyObjectList::GetCount() const {
    return ItemsAreSources() ? GetSrcCount() : GetDstCount();
}

KObject* KPropertyObjectList::GetAt(int index) const {
    // A connected plug that is not an object gives null yet still counts in GetCount, so loops
    // must test each item.
    return KObject::Cast(ItemsAreSources() ? GetSrc(index) : GetDst(index));
}

bool KPropertyObjectList::Add(KObject* object) {
    // The count rises even if the connection then fails: from 4 it becomes 5 although Add returns
    // false.
    Touch();
    return ItemsAreSources() ? ConnectSrc(object, 0) : ConnectDst(object, 0);
}

bool KPropertyObjectList::SetAt(int index, KObject* object) {
    Touch();
    return ItemsAreSources() ? SetSrc(index, object) : SetDst(index, object);
}

bool KPropertyObjectList::RemoveAt(int index) {
    Touch();
    return ItemsAreSources() ? DisconnectSrcAt(index) : DisconnectDstAt(index);
}

bool KPropertyObjectList::InsertAt(int index, KObject* object) {
    Touch();
    return ItemsAreSources() ? ConnectSrcAt(index, object, 0) : ConnectDstAt(index, object, 0);
}

bool KPropertyObjectList::Remove(KObject* object) {
    Touch();
    return ItemsAreSources() ? DisconnectSrc(object) : DisconnectDst(object);
}

void KPropertyObjectList::Clear() {
    Touch();
    if (ItemsAreSources()) {
        DisconnectAllSrc();
    } else {
        DisconnectAllDst();
    }
}

void KPropertyObjectList::SetItemType(int kind, int typeId) {
    mItemKind = kind;
    mItemTypeId = typeId;
    SetFilterAndFlags(GetTypeInfo(typeId), GetPlugFlags() & kPlugSubPlug);
}

void KPropertyObjectList::GetItemType(int& kind, int& typeId) const {
    kind = mItemKind;
    typeId = mItemTypeId;
}

int KPropertyObjectList::IndexOf(KObject* object) const {
    for (int i = 0; i < GetSrcCount(); ++i) {
        KObject* item = KObject::Cast(GetSrc(i));
        // Non-object sources are skipped but keep their position: with a non-object at 0 and the
        // object at 1, the result is 1. A null argument gives -1.
        if (item && item == object) return i;
    }
    return -1;
}
