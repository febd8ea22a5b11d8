#include "io/kviz_scene_name_guard_internal.h"

#include "core/object/kviz_object.h"
#include "core/object/kviz_sdk_manager_base.h"

KVizSceneNameGuard::KVizSceneNameGuard(KVizSdkManagerBase* manager) : mManager(manager) {
    if (!mManager) return;
    const int count = mManager->GetObjectCount();
    mNames.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        if (KVizObject* object = mManager->GetObject(KClassId(), i))
            mNames.emplace(object, KString(object->GetName()));
    }
}

KVizSceneNameGuard::~KVizSceneNameGuard() {
    if (!mManager) return;
    // Only the objects the manager still holds are given their names back: the write may have
    // made and destroyed objects of its own meanwhile.
    const int count = mManager->GetObjectCount();
    for (int i = 0; i < count; ++i) {
        KVizObject* object = mManager->GetObject(KClassId(), i);
        const auto found = object ? mNames.find(object) : mNames.end();
        if (found != mNames.end() && found->second != object->GetName())
            object->SetName(found->second.Buffer(), false);
    }
}
