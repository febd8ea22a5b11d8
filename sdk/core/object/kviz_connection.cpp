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

KPlug* KVizConnectionView(const KVizPlug* plug, KClassId classId, bool sources) {
    KPlug* mirror = plug ? plug->GetInternalPlug() : nullptr;
    if (!mirror) return nullptr;
    // Nothing to filter: spare the mirror a view it would have to keep for its whole life.
    if ((sources ? mirror->GetSrcCount() : mirror->GetDstCount()) == 0) return nullptr;
    KClassIdInfoFilter* filter = classId.GetFilter();
    return filter ? mirror->GetSubPlug(filter) : mirror;
}

KVizObject* KVizObjectOfClass(KPlug* entry, KClassId classId) {
    KClassIdInfoFilter* filter = classId.GetFilter();
    if (filter && !filter->Accept(entry)) return nullptr;
    return KVizAsObject(KVizObjectFromPlug(entry));
}

void KVizDestroyListedObjects(KPlug* list, const std::function<KVizObject*(KPlug*)>& pick,
                              bool recursive, bool dependents, bool passStaying) {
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

// ---- plugs and the objects they stand for -------------------------------------------------------

KVizObject_internal* KVizObjectInternalCast(KPlug* plug) {
    return KVizObject_internal::SafeCast(plug);
}

KVizPlug* KVizObjectFromPlug(KPlug* plug) {
    if (!plug) return nullptr;
    if (KVizObject_internal* mirror = KVizObjectInternalCast(plug)) return mirror->GetOwner();
    // Every plug of this class is a property record (the class is never built on its own). A
    // type id still 0 means no record exists yet, and 0 must not be asked for.
    if (KVizPlug_internal::sTypeId != 0 && plug->IsA(KVizPlug_internal::sTypeId)) {
        return static_cast<KVizProperty_internal*>(plug)->Handle();
    }
    return nullptr;
}

bool KClassIdInfoFilter::Accept(KPlug* plug) const {
    KVizPlug* object = KVizObjectFromPlug(plug);
    return object && object->IsRuntime(KClassId(mInfo));
}
