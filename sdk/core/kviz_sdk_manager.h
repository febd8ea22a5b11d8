#pragma once
// KVizSdkManager: the factory and owner of every scene object. It creates objects through the
// class registry, registers each one in its object list (through the object's older-layer
// mirror), counts and finds them by class and name, and holds the class registry and the
// process-wide property data-type map.

#include <memory>

#include "core/kclass_id.h"
#include "core/kerror_state.h"
#include "core/kstring.h"
#include "core/kviz_property_data_type.h"

class KObjectList;
class KVizClassRegistry;
class KVizObject;
class KVizPlug;

class KVizSdkManager {
public:
    // Codes of the manager's error status.
    enum EError { eObjectNotFound = 0, eErrorCount = 2 };

    KVizSdkManager();
    virtual ~KVizSdkManager();
    KVizSdkManager(const KVizSdkManager&) = delete;
    KVizSdkManager& operator=(const KVizSdkManager&) = delete;

    // ---- SDK services and the virtual operations of the manager ----
    // Room for: the SDK start-up and shut-down around the first and last manager, Destroy, the
    // user notification (AllocateUserNotification, CreateUserNotification,
    // DestroyUserNotification), the typed Destroy... and FindKViz... operations, the factories,
    // the layer-element lists and their factories, DestroyAllObjects and the bind-pose
    // completion.

    // ---- objects ----
    // An object of the class made by the allocator of the class or its nearest ancestor, given
    // the asked class as its run-time class and registered; null when nothing could be made, or
    // when what was made is not a scene object (it is destroyed again).
    KVizObject* CreateObject(KClassId classId, const char* name);
    // Connects the object's mirror to the object list; false for a null object, one that is not
    // a KVizObject, or one whose mirror is missing or not an older-layer object.
    bool RegisterObject(KVizPlug* object);
    // Disconnects the mirror from the object list; false (error "Object not found") when the
    // list does not hold it.
    bool UnregisterObject(KVizPlug* object);
    // Objects whose run-time class is the class or derives from it; a null class id stands for
    // KVizObject. Order: registration order.
    int GetObjectCount(KClassId classId = KClassId());
    // Null for an index outside 0..count-1.
    KVizObject* GetObject(KClassId classId, int index);
    // The first object of the class, from the start index on, whose current name equals the
    // name byte for byte; null when none.
    KVizObject* FindObjectByName(KClassId classId, const char* name, int startIndex = 0);
    // The object's Destroy (not recursive, no dependents); true.
    bool DestroyObject(KVizPlug* object);
    // Whether destroying the owner also destroys this source of it: a node owns its attributes,
    // constraints and deformers (and its child nodes when recursive), a geometry its deformers
    // and weighted maps, a skin its clusters, a scene every source.
    static bool IsOwnedSource(KVizObject* owner, KVizObject* source, bool recursive);

    // ---- class registry ----
    // Registers the classes of the SDK once per process (the first manager); true.
    bool RegisterClasses();
    // A new class record, entered by name and, when both file names are given, by file type.
    // Records for file object types are shared by every manager of the process: asking again
    // for the same name, parent and file names answers the record made the first time, and at
    // most kVizMaxFileClassRecords are ever made (then the null class id is answered).
    KClassId RegisterClass(const char* name, KClassId parent, KVizClassAllocator allocator,
                           const char* fileTypeName = nullptr,
                           const char* fileSubTypeName = nullptr);
    void RegisterClass(KClassId& classId, const char* name, KClassId parent,
                       KVizClassAllocator allocator, const char* fileTypeName = nullptr,
                       const char* fileSubTypeName = nullptr);
    // False for a null class id.
    bool AddClassToRegistry(KClassId classId);
    // The class this manager registered for exactly that pair; the null class id when none.
    KClassId FindClassIdByVizFileType(const char* fileTypeName, const char* fileSubTypeName);
    // Replaces the allocator of the class for the whole process; answers the class id.
    KClassId SetClassAllocator(KClassId classId, KVizClassAllocator allocator);
    void SetClassAllocator(KClassId& result, KClassId classId, KVizClassAllocator allocator);

    // ---- property data types ----
    // A new data-type record entered in the process-wide map, replacing an equal name.
    KVizPropertyDataType RegisterPropertyDataType(const char* name, int typeCode);
    // The handle registered under exactly that name; the null handle when none.
    KVizPropertyDataType FindPropertyDataType(const char* name) const;

    // ---- state ----
    KErrorState& GetError() { return mError; }
    KObjectList* GetObjectList() const { return mObjectList; }
    KVizClassRegistry* GetClassRegistry() const { return mClassRegistry.get(); }

private:
    KObjectList* mObjectList = nullptr;
    KErrorState mError;
    std::unique_ptr<KVizClassRegistry> mClassRegistry;
};

// The object's Destroy (not recursive, no dependents); nothing for a null object.
void KVizObjectDestroy(void* owner, KVizPlug* object);

// The name without everything up to and including its first "::"; then, when what is left is not
// empty and the prefix is neither null nor empty, the prefix followed by it.
KString ReplaceNameSpacePrefix(const char* prefix, const char* name);

// The classes RegisterClasses enters, in the order they are listed: KVizPlug, KVizProperty and
// KVizObject, then the classes added here by the subsystems that define them. A class is added
// with the name it is registered under, the address of its static class handle, the name of its
// parent (listed before it; null only for the root) and its allocator. Classes added after the
// process registered its classes get their record at once. False, with nothing added, for a
// missing name or handle, a name already listed or a parent not listed.
bool KVizAddStandardClass(const char* className, KClassId* handle, const char* parentName,
                          KVizClassAllocator allocator);
// The static class handle listed under the class name, or null. Lets this layer name classes
// defined in later subsystems; the handle is null until the classes are registered.
const KClassId* KVizStandardClassId(const char* className);
// The class the standard handle of that name holds, looked up once it is listed and remembered in
// the caller's cache; the null class id while none is listed.
inline KClassId KVizStandardClass(const char* className, const KClassId*& cache) {
    if (!cache) cache = KVizStandardClassId(className);
    return cache ? *cache : KClassId();
}
