#include "core/object/kviz_connection.h"

#include <algorithm>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_internal.h"
#include "core/plug/kplug.h"

namespace {

bool Send(KVizPlug* receiver, int code, KVizPlug* source, KVizPlug* destination) {
    return receiver->OnConnectionEvent(ConnectionEvent{code, source, destination});
}

}  // namespace

bool KVizConnectSrc(KVizPlug* destination, KVizObject* source) {
    if (!destination || !source) return false;
    if (!Send(destination, eVizAskAddSrc, source, destination)) return false;
    if (!Send(source, eVizAskAddDst, source, destination)) return false;
    Send(destination, eVizBeforeAddSrc, source, destination);
    Send(source, eVizBeforeAddDst, source, destination);
    KPlug* destinationMirror = destination->GetInternalPlug();
    KPlug* sourceMirror = source->GetInternalPlug();
    // The older layer has the last word; listeners hear "connected" only for a real connection.
    if (!destinationMirror || !sourceMirror || !destinationMirror->ConnectSrc(sourceMirror)) {
        return false;
    }
    Send(destination, eVizAfterAddSrc, source, destination);
    Send(source, eVizAfterAddDst, source, destination);
    return true;
}

bool KVizDisconnectSrc(KVizPlug* destination, KVizObject* source) {
    if (!destination || !source) return false;
    if (!Send(destination, eVizAskRemoveSrc, source, destination)) return false;
    if (!Send(source, eVizAskRemoveDst, source, destination)) return false;
    Send(destination, eVizBeforeRemoveSrc, source, destination);
    Send(source, eVizBeforeRemoveDst, source, destination);
    KPlug* destinationMirror = destination->GetInternalPlug();
    KPlug* sourceMirror = source->GetInternalPlug();
    if (!destinationMirror || !sourceMirror || !destinationMirror->DisconnectSrc(sourceMirror)) {
        return false;
    }
    Send(destination, eVizAfterRemoveSrc, source, destination);
    Send(source, eVizAfterRemoveDst, source, destination);
    return true;
}

namespace {

// Lists up to this long are read through the filter rather than through a view.
constexpr int kReadInPlace = 8;

}  // namespace

int KVizConnectionView::ListCount() const {
    if (!mList) return 0;
    return mSources ? mList->GetSrcCount() : mList->GetDstCount();
}

KPlug* KVizConnectionView::ListAt(int index) const {
    return mSources ? mList->GetSrc(index) : mList->GetDst(index);
}

KVizPlug* KVizConnectionView::Accepted(int listIndex) const {
    KVizPlug* object = KVizObjectFromPlug(ListAt(listIndex));
    return object && object->IsRuntime(mClassId) ? object : nullptr;
}

int KVizConnectionView::GetCount() const {
    const int count = ListCount();
    if (!mFiltered) return count;
    int accepted = 0;
    for (int i = 0; i < count; ++i) accepted += Accepted(i) ? 1 : 0;
    return accepted;
}

int KVizConnectionView::ListIndexOf(int index) const {
    if (index < 0) return -1;
    const int count = ListCount();
    if (!mFiltered) return index < count ? index : -1;
    for (int i = 0; i < count; ++i) {
        if (Accepted(i) && index-- == 0) return i;
    }
    return -1;
}

KPlug* KVizConnectionView::GetAt(int index) const {
    const int at = ListIndexOf(index);
    return at < 0 ? nullptr : ListAt(at);
}

KVizPlug* KVizConnectionView::GetObjectAt(int index) const {
    if (index < 0) return nullptr;
    const int count = ListCount();
    if (!mFiltered) return index < count ? KVizObjectFromPlug(ListAt(index)) : nullptr;
    for (int i = 0; i < count; ++i) {
        KVizPlug* object = Accepted(i);
        if (object && index-- == 0) return object;
    }
    return nullptr;
}

KVizConnectionView KVizConnectionsOf(const KVizPlug* plug, KClassId classId, bool sources) {
    KPlug* mirror = plug ? plug->GetInternalPlug() : nullptr;
    if (!mirror) return {};
    const int count = sources ? mirror->GetSrcCount() : mirror->GetDstCount();
    // Nothing to filter: spare the mirror a view it would have to keep for its whole life.
    if (count == 0) return {};
    KClassIdInfoFilter* filter = classId.GetFilter();
    if (!filter) return {mirror, sources};
    // A view made earlier is kept up to date by the mirror: it answers at once.
    if (mirror->GetSubPlugCount() > 0) {
        if (KPlug* view = mirror->FindSubPlug(filter)) return {view, sources};
    }
    if (count <= kReadInPlace) return {mirror, sources, classId};
    return {mirror->GetSubPlug(filter), sources};
}

KVizObject* KVizObjectOfClass(KPlug* entry, KClassId classId) {
    // The class filter's test, with the entry mapped to its object once. Every scene object is
    // one of the object class: a teardown asks for that class of each entry it looks at.
    KVizPlug* object = KVizObjectFromPlug(entry);
    if (!object) return nullptr;
    if (classId.IsValid() && classId != KVizObject::ClassId && !object->IsRuntime(classId)) return nullptr;
    return KVizAsObject(object);
}

void KVizDestroyListedObjects(KPlug* list, KVizListedPick pick, bool recursive, bool dependents,
                              bool passStaying) {
    if (!list) return;
    for (int i = 0; i < list->GetSrcCount();) {
        KVizObject* object = pick(list->GetSrc(i));
        if (!object) {
            ++i;
            continue;
        }
        const int before = list->GetSrcCount();
        object->Destroy(recursive, dependents);
        const int gone = before - list->GetSrcCount();
        if (gone > 0) {
            i = std::max(0, i - (gone - 1));
        } else if (passStaying) {
            ++i;
        } else {
            return;
        }
    }
}

void KVizMarkSourcesDying(KPlug* list) {
    if (!list) return;
    for (int i = 0; i < list->GetSrcCount(); ++i) {
        KPlug* source = list->GetSrc(i);
        // A scene's objects were mostly marked already, with the manager's.
        if (!source || source->HasPlugFlag(kPlugDying)) continue;
        if (KVizObject_internal* mirror = KVizObjectInternalCast(source)) mirror->MarkDying();
    }
}

void KVizReleaseViews(KPlug* list) {
    if (!list || list->GetSubPlugCount() == 0) return;
    for (int i = 0; i < list->GetSubPlugCount(); ++i) {
        if (!list->GetSubPlugAt(i)->HasPlugFlag(kPlugView)) return;
    }
    list->ReleaseSubPlugs();
}

// ---- plugs and the objects they stand for -------------------------------------------------------

KVizObject_internal* KVizObjectInternalCast(KPlug* plug) {
    return KVizObject_internal::SafeCast(plug);
}

// A mirror answers its object and a property record its property (GetLayerPlug); every other
// plug of the older layer answers null.
KVizPlug* KVizObjectFromPlug(KPlug* plug) {
    return plug ? plug->GetLayerPlug() : nullptr;
}

KVizObject* KVizObjectOfMirror(KPlug* plug) {
    return plug ? plug->GetLayerObject() : nullptr;
}

bool KClassIdInfoFilter::Accept(KPlug* plug) const {
    KVizPlug* object = KVizObjectFromPlug(plug);
    return object && object->IsRuntime(KClassId(mInfo));
}
