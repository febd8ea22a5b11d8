#pragma once
// KVizSdkManagerBase: the part of the SDK manager that knows objects only by their class id. It
// creates objects through the class registry, registers each one in its object list (through the
// object's older-layer mirror), counts and finds them by class and name, destroys them all when it
// is destroyed, and holds the user notification of the current file operation, the class registry
// and the process-wide property data-type map. The typed manager, KVizSdkManager, derives from it
// and adds the factories, look-ups and records that name the scene classes.
//
// The first live manager of the process starts the SDK's services (the older object layer, the
// memory pools, the object registry); the last one destroyed shuts them down again.

#include <memory>
#include <unordered_set>

#include "core/object/kclass_id.h"
#include "core/object/kload_time.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class KObjectList;
class KVizClassRegistry;
class KVizObject;
class KVizPlug;
class KVizUserNotification;

class KVizSdkManagerBase {
public:
    // Codes of the manager's error status.
    enum EError { eObjectNotFound = 0, eErrorCount = 2 };

    // Runs the load sequence when it has not run, starts the SDK when no other manager lives and,
    // the first time in the process, registers the classes and the property data types.
    KVizSdkManagerBase();
    KVizSdkManagerBase(const KVizSdkManagerBase&) = delete;
    KVizSdkManagerBase& operator=(const KVizSdkManagerBase&) = delete;

    // Deletes the manager.
    virtual void Destroy();
    // Null while the manager has a notification; otherwise the one CreateUserNotification makes,
    // kept as the manager's notification.
    virtual KVizUserNotification* AllocateUserNotification(KString logFileName,
                                                           KString contextText);
    // When there is a notification: its tear-down (Reset), then it is deleted and forgotten. True.
    virtual bool DestroyUserNotification();
    // Destroys every object and the notification; frees the object list and the registry; shuts
    // the SDK down when this was the last live manager.
    virtual ~KVizSdkManagerBase();
    // Every object, then the user notification. The typed manager destroys scenes and nodes
    // (recursively) first.
    virtual void DestroyAllObjects();
    // The plain user notification of (log file name, context text); not kept. A subclass makes its
    // own kind here.
    virtual KVizUserNotification* CreateUserNotification(const KString& logFileName,
                                                         const KString& contextText);

    // ---- SDK services ----
    // Live managers of the process.
    static int GetManagerCount();
    // The start-up count of the SDK's services: above 0 while they run.
    static int GetStartUpCount();
    // Counted: only the first start-up starts the older layer, the memory pools and the world;
    // only the shut-down matching it stops them, in the reverse order.
    static void StartUpSdk();
    static void ShutDownSdk();

    // ---- user notification ----
    // Null while the manager has one. Otherwise AllocateUserNotification with the texts; a
    // notification made is kept, set up (Init) and answered. The flag is for subclasses' use.
    KVizUserNotification* SetupUserNotification(const KString& logFileName,
                                                const KString& contextText, bool flag = false);
    // Null until set up.
    KVizUserNotification* GetUserNotification() const { return mUserNotification; }

    // ---- objects ----
    // An object of the class made by the allocator of the class or its nearest ancestor, given
    // the asked class as its run-time class and registered; null when nothing could be made, or
    // when what was made is not a scene object or cannot be registered (it is destroyed again).
    KVizObject* CreateObject(KClassId classId, const char* name);
    // Connects the object's mirror to the object list and answers whether the list took it;
    // false for a null object, one that is not a KVizObject, or one whose mirror is missing or
    // not an older-layer object.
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
    // Whether destroying the owner also destroys this source of it (the owner's OwnsSource): a
    // node owns its attributes, constraints and deformers (and its child nodes when recursive), a
    // geometry its deformers and weighted maps, a skin its clusters, a scene every source.
    static bool IsOwnedSource(KVizObject* owner, KVizObject* source, bool recursive);

    // ---- references held outside the object graph ----
    // Layer elements hold materials and textures by plain pointers. Such an object notes its
    // destruction here; once the outermost destruction under way ends, ClearReferences empties
    // every place that still names it: one pass for a whole teardown, not one per object.
    void NoteDestroyedReferent(const void* object);
    // Destroy brackets every destruction with these (and so does destroying all objects of a
    // class); the places are cleared when the outermost one ends.
    void BeginDestruction() { ++mDestructions; }
    void EndDestruction();

    // ---- class registry ----
    // Registers the standard classes once per process (the first manager); true.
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

protected:
    // For a manager whose classes come from a class-list step of the load sequence: the step is
    // installed before the sequence runs (or run at once when it already ran).
    explicit KVizSdkManagerBase(KVizSdkLoadStep classListStep);
    // Keeps the notification as the manager's (for subclasses that make their own in
    // AllocateUserNotification); the manager deletes it when it goes.
    void SetUserNotification(KVizUserNotification* notification) {
        mUserNotification = notification;
    }
    // Destroys the objects of the class, the first one at a time; nothing for a null class.
    void DestroyAllOfClass(KClassId classId, bool recursive);
    // For the destructor: the object list is told that it goes after its objects
    // (KObject::MarkDying), so that they leave it untold (DestroyAllObjects tells them).
    void MarkObjectListDying();
    // Empties every place the manager keeps besides its objects that names one of the objects
    // (as the addresses noted). Nothing here: this manager keeps no such place.
    virtual void ClearReferences(const std::unordered_set<const void*>& objects);
    // The same for one object at once, allocating nothing: what a destruction does when the
    // noting itself finds no memory.
    virtual void ClearReferencesTo(const void* object);

private:
    // A made object the object list does not hold, destructed and deleted.
    static void DropUnregistered(KVizObject* object);

    KVizUserNotification* mUserNotification = nullptr;
    KObjectList* mObjectList = nullptr;
    KErrorState mError;
    std::unique_ptr<KVizClassRegistry> mClassRegistry;
    int mDestructions = 0;
    std::unordered_set<const void*> mDestroyedReferents;
};

// The object's Destroy (not recursive, no dependents); nothing for a null object.
void KVizObjectDestroy(void* owner, KVizPlug* object);

// The name without everything up to and including its first "::"; then, when what is left is not
// empty and the prefix is neither null nor empty, the prefix followed by it.
KString ReplaceNameSpacePrefix(const char* prefix, const char* name);

// The number of classes listed for RegisterClasses and their names in the listed order; null out
// of range.
int KVizGetStandardClassCount();
const char* KVizGetStandardClassName(int index);

// The classes RegisterClasses enters, in the order they are listed: KVizPlug, KVizProperty and
// KVizObject, then the classes added here by the subsystems that define them. A class is added
// with the name it is registered under, the address of its static class handle, the name of its
// parent (listed before it; null only for the root) and its allocator. Classes added after the
// process registered its classes get their record at once. False, with nothing added, for a
// missing name or handle, a name already listed, a parent not listed, or no memory for the row.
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
