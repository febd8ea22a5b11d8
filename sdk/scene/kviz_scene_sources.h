#pragma once
// A walk over a scene's objects of one class, for passes that visit each of them once.

#include "core/object/kclass_id.h"
#include "core/object/kviz_connection.h"
#include "core/object/kviz_object.h"
#include "core/plug/kplug.h"
#include "scene/kviz_scene.h"

// Calls visit with each source object of the scene whose class is the class or derives from it,
// in the order of the scene's list, until visit answers false; visit must not connect or
// disconnect the scene's sources. A view of the class's objects that the scene keeps serves when
// there is one. Otherwise the scene's sources are read through the class's filter: asking for the
// objects by index would first make that view, which the scene then keeps up to date for its whole
// life, an entry more for every object of a large scene, for a walk made once per read.
template <class Visit>
void KVizVisitSceneSources(const KVizScene& scene, KClassId classId, Visit visit) {
    KPlug* mirror = scene.GetInternalPlug();
    KClassIdInfoFilter* filter = classId.GetFilter();
    if (!mirror || !filter) return;
    KPlug* view = mirror->GetSubPlugCount() > 0 ? mirror->FindSubPlug(filter) : nullptr;
    KPlug* list = view ? view : mirror;
    const int count = list->GetSrcCount();
    for (int i = 0; i < count; ++i) {
        KPlug* entry = list->GetSrc(i);
        // The view holds only the class's objects; the scene's own list is filtered as it is read.
        KVizObject* object = view ? KVizAsObject(KVizObjectFromPlug(entry)) : KVizObjectOfClass(entry, classId);
        if (object && !visit(*object)) return;
    }
}
