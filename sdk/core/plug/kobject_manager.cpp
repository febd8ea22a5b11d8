/*
 * Keeps one process-wide manager that passes events of a single type to its callback list. Adding
 * or removing a callback goes through GetInstance, which creates the manager on first use, while
 * SendEvent works only with one that already exists. The instance pointer and the attempt flag are
 * the shared state: the destructor clears the pointer but leaves the flag set.
 */
#include "core/plug/kobject_manager.h"

#include <new>

namespace {

KVizObjectManager* gInstance = nullptr;
bool gCreationAttempted = false;

}  // namespace

KVizObjectManager* KVizObjectManager::GetInstance() {
    if (!gCreationAttempted) {
        gCreationAttempted = true;
        gInstance = new (std::nothrow) KVizObjectManager();
    }
    return gInstance;
}

bool KVizObjectManager::HasInstance() {
    return gInstance != nullptr;
}

void KVizObjectManager::AddEventCallback(void* object, KEventFunction function) {
    // After a failed creation or a destruction there is no manager, and the registration is
    // dropped without notice.
    if (KVizObjectManager* manager = GetInstance()) {
        manager->Register(kEventType, object, function, 0x7fffffff);
    }
}

void KVizObjectManager::RemoveEventCallback(void* object, KEventFunction function) {
    if (KVizObjectManager* manager = GetInstance()) {
        manager->Unregister(kEventType, object, function);
    }
}

void KVizObjectManager::SendEvent(void* object, int code) {
    if (!gInstance) return;
    Event event;
    event.mType = kEventType;
    event.mStop = false;
    event.mCode = code;
    event.mObject = object;
    IRegister* sender = gInstance;
    gInstance->mEvents.Send(sender, &event);
}

IKObject* KVizObjectManager::GetInterface(int id) {
    // Both bases convert to IKObject, so the cast decides which of the two the returned pointer
    // goes through.
    if (id == kInterfaceIKObject || id == kInterfaceICallback) return static_cast<ICallback*>(this);
    if (id == kInterfaceIRegister) return static_cast<IRegister*>(this);
    return nullptr;
}

void KVizObjectManager::Destroy() {
    delete this;
}

// Destroying the process-wide manager leaves no dangling instance behind; it is not re-created.
KVizObjectManager::~KVizObjectManager() {
    if (gInstance == this) gInstance = nullptr;
}

bool KVizObjectManager::Register(int eventType, void* object, KEventFunction function, int) {
    if (eventType != kEventType) return false;
    mEvents.Add(object, function);
    return true;
}

bool KVizObjectManager::Unregister(int eventType, void* object, KEventFunction function) {
    if (eventType != kEventType) return false;
    mEvents.Remove(object, function);
    return true;
}
