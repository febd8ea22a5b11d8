#pragma once
// KVizSdkManager: the factory and owner of every scene object. It creates objects through the
// class registry, registers each one in its object list (through the object's older-layer
// mirror), counts and finds them by class and name, destroys them all when it is destroyed, owns
// the layer-element records that geometries use and the user notification of the current file
// operation, and holds the class registry and the process-wide property data-type map.
//
// The first live manager of the process starts the SDK's services (the older object layer, the
// memory pools, the object registry); the last one destroyed shuts them down again.

#include <array>
#include <memory>

#include "core/kclass_id.h"
#include "core/kerror_state.h"
#include "core/kitem_array.h"
#include "core/kstring.h"
#include "core/kviz_property_data_type.h"

class KObjectList;
class KVizCamera;
class KVizCameraSwitcher;
class KVizClassRegistry;
class KVizCluster;
class KVizConstraint;
class KVizGenericNode;
class KVizGeometryConverter;
class KVizImageConverter;
class KVizLayerElement;
class KVizLayerElementMaterial;
class KVizLayerElementNormal;
class KVizLayerElementPolygonGroup;
class KVizLayerElementSmoothing;
class KVizLayerElementTexture;
class KVizLayerElementUV;
class KVizLayerElementUserData;
class KVizLayerElementVertexColor;
class KVizLayerElementVisibility;
class KVizLight;
class KVizMesh;
class KVizNode;
class KVizNull;
class KVizNurb;
class KVizObject;
class KVizPlug;
class KVizPose;
class KVizScene;
class KVizShape;
class KVizSkeleton;
class KVizSurfaceMaterial;
class KVizTexture;
class KVizUserNotification;
class KVizVideo;

class KVizSdkManager {
public:
    // Codes of the manager's error status.
    enum EError { eObjectNotFound = 0, eErrorCount = 2 };

    // The layer-element lists, by kind; list 0 holds nothing.
    enum ELayerElementList {
        eUnusedElementList = 0,
        eNormalList = 1,
        eMaterialList = 2,
        ePolygonGroupList = 3,
        eUVList = 4,
        eVertexColorList = 5,
        eSmoothingList = 6,
        eUserDataList = 7,
        eVisibilityList = 8,
        eTextureList = 9,
        eLayerElementListCount = 10
    };

    // Runs the load sequence when it has not run, starts the SDK when no other manager lives,
    // acquires the I/O plug-in registry and, the first time in the process, registers the classes
    // and the property data types.
    KVizSdkManager();
    KVizSdkManager(const KVizSdkManager&) = delete;
    KVizSdkManager& operator=(const KVizSdkManager&) = delete;

    // ---- virtual operations ----
    // Releases every layer-element record, then deletes the manager.
    virtual void Destroy();
    // Null while the manager has a notification; otherwise the one CreateUserNotification makes,
    // kept as the manager's notification.
    virtual KVizUserNotification* AllocateUserNotification(KString logFileName,
                                                           KString contextText);
    // Each: the object's Destroy (recursive as asked for scenes and nodes, else not), no
    // dependents; true.
    virtual bool DestroyKVizScene(KVizScene* object, bool recursive);
    virtual bool DestroyKVizNode(KVizNode* object, bool recursive);
    virtual bool DestroyKVizNull(KVizNull* object);
    virtual bool DestroyKVizCamera(KVizCamera* object);
    virtual bool DestroyKVizLight(KVizLight* object);
    virtual bool DestroyKVizSkeleton(KVizSkeleton* object);
    virtual bool DestroyKVizMesh(KVizMesh* object);
    virtual bool DestroyKVizNurb(KVizNurb* object);
    virtual bool DestroyKVizCluster(KVizCluster* object);
    virtual bool DestroyKVizShape(KVizShape* object);
    virtual bool DestroyKVizTexture(KVizTexture* object);
    virtual bool DestroyKVizPose(KVizPose* object);
    virtual bool DestroyKVizCameraSwitcher(KVizCameraSwitcher* object);
    virtual bool DestroyKVizGeometryConverter(KVizGeometryConverter* object);
    virtual bool DestroyKVizImageConverter(KVizImageConverter* object);
    // When there is a notification: its tear-down (Reset), then it is deleted and forgotten. True.
    virtual bool DestroyUserNotification();
    // FindObjectByName with the class; null when none.
    virtual KVizNode* FindKVizNode(const char* name, int startIndex = 0);
    virtual KVizSurfaceMaterial* FindKVizSurfaceMaterial(const char* name, int startIndex = 0);
    virtual KVizTexture* FindKVizTexture(const char* name, int startIndex = 0);
    virtual KVizVideo* FindKVizVideo(const char* name, int startIndex = 0);
    virtual KVizPose* FindKVizPose(const char* name, int startIndex = 0);
    virtual KVizGenericNode* FindKVizGenericNode(const char* name, int startIndex = 0);
    // Destroys every object (scenes, then nodes, then the rest) and the notification; frees the
    // object list and the registry; releases the layer-element records; shuts the SDK down when
    // this was the last live manager; releases the I/O plug-in registry.
    virtual ~KVizSdkManager();
    // Scenes (recursively), then nodes (recursively), then every other object, then the user
    // notification.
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

    // ---- factories (null when the object cannot be made) ----
    KVizScene* CreateKVizScene();
    KVizNode* CreateKVizNode(const char* name);
    KVizNull* CreateKVizNull();
    KVizCamera* CreateKVizCamera();
    KVizLight* CreateKVizLight();
    KVizSkeleton* CreateKVizSkeleton();
    KVizMesh* CreateKVizMesh(const char* name);
    KVizNurb* CreateKVizNurb(const char* name);
    KVizCluster* CreateKVizCluster();
    KVizShape* CreateKVizShape();
    KVizTexture* CreateKVizTexture(const char* name);
    // A bind pose when isBindPose, else a rest pose.
    KVizPose* CreateKVizPose(const char* name, bool isBindPose);
    KVizCameraSwitcher* CreateKVizCameraSwitcher();
    KVizGeometryConverter* CreateKVizGeometryConverter();
    KVizImageConverter* CreateKVizImageConverter();
    // Type 1 position, 2 rotation, 3 scale, 4 parent, 5 single-chain IK, 6 aim; null otherwise.
    KVizConstraint* CreateKVizConstraint(const char* name, int type);

    // ---- layer elements, owned by the manager until it goes ----
    // Each: a new element with the name, mapping and reference mode 0 and empty arrays; a
    // texture element has reference mode index-to-direct, blend mode 0 and alpha 1.
    KVizLayerElementNormal* CreateLayerElementNormal(const char* name);
    KVizLayerElementMaterial* CreateLayerElementMaterial(const char* name);
    KVizLayerElementPolygonGroup* CreateLayerElementPolygonGroup(const char* name);
    KVizLayerElementUV* CreateLayerElementUV(const char* name);
    KVizLayerElementVertexColor* CreateLayerElementVertexColor(const char* name);
    KVizLayerElementSmoothing* CreateLayerElementSmoothing(const char* name);
    KVizLayerElementVisibility* CreateLayerElementVisibility(const char* name);
    KVizLayerElementTexture* CreateLayerElementTexture(const char* name);
    // Columns of the data types and names given (one value array each where the type has one).
    KVizLayerElementUserData* CreateLayerElementUserData(
        const char* name, int id, const KArrayTemplate<KVizPropertyDataType>& dataTypes,
        const KArrayTemplate<const char*>& dataNames);
    // A copy of the source's columns, id and index array, named; null for a null source.
    KVizLayerElementUserData* CopyLayerElementUserData(const char* name,
                                                       const KVizLayerElementUserData* source);
    int GetLayerElementCount(ELayerElementList list) const;
    // Null out of range.
    KVizLayerElement* GetLayerElement(ELayerElementList list, int index) const;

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

protected:
    // Keeps the notification as the manager's (for subclasses that make their own in
    // AllocateUserNotification); the manager deletes it when it goes.
    void SetUserNotification(KVizUserNotification* notification) {
        mUserNotification = notification;
    }

private:
    using LayerElementList = KArrayTemplate<KVizLayerElement*>;

    // Keeps the element in its list; deletes it and answers null when the list cannot grow.
    template <class Element>
    Element* KeepLayerElement(ELayerElementList list, Element* element, const char* name);
    // Deletes every record, each list from its last entry to its first, and empties the lists.
    void ReleaseLayerElements();
    // Destroys the objects of the class, the first one at a time; nothing for a null class.
    void DestroyAllOfClass(KClassId classId, bool recursive);

    std::array<LayerElementList, eLayerElementListCount> mLayerElements;
    KVizUserNotification* mUserNotification = nullptr;
    KObjectList* mObjectList = nullptr;
    KErrorState mError;
    std::unique_ptr<KVizClassRegistry> mClassRegistry;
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
