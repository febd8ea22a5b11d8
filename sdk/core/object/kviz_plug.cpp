#include "core/object/kviz_plug.h"

#include "core/object/kviz_sdk_manager_base.h"

KClassId KVizPlug::ClassId;

KClassId KVizPlug::GetClassId() const {
    return ClassId;
}

void KVizPlug::Destroy(bool recursive, bool dependents) {
    KVizSdkManagerBase* manager = GetSdkManager();
    if (manager) {
        manager->UnregisterObject(this);
        manager->BeginDestruction();
    }
    try {
        Destruct(recursive, dependents);
    } catch (...) {
        // An object whose teardown could not have its memory stays, unlisted, rather than being
        // freed while others may still name it; the bracket closes all the same.
        if (manager) manager->EndDestruction();
        throw;
    }
    delete this;
    if (manager) manager->EndDestruction();
}

KVizSdkManagerBase* KVizPlug::GetSdkManager() const {
    return nullptr;
}

bool KVizPlug::Is(KClassId classId) const {
    return GetClassId().Is(classId);
}

bool KVizPlug::IsRuntime(KClassId classId) const {
    return GetRuntimeClassId().Is(classId);
}

bool KVizPlug::SetRuntimeClassId(KClassId /*classId*/) {
    return false;
}

KClassId KVizPlug::GetRuntimeClassId() const {
    return GetClassId();
}

void KVizPlug::SetUserDataPtr(void* /*data*/) {}

void* KVizPlug::GetUserDataPtr() const {
    return nullptr;
}

bool KVizPlug::OnConnectionEvent(const ConnectionEvent& /*event*/) {
    return true;
}

KVizPlug::~KVizPlug() = default;

void KVizPlug::CreateInternalObject() {}

void KVizPlug::Destruct(bool /*recursive*/, bool /*dependents*/) {}

KPlug* KVizPlug::GetInternalPlug() const {
    return nullptr;
}

KPlug* KVizPlug::GetInternalObject() const {
    return nullptr;
}
