/*
 * Creates, finds and destroys scene objects and registers the classes they are made from. Building
 * the first manager brings the process up in order: type records, services and world, standard
 * classes, property data types; the last manager to go gives its start-up of the services back.
 * Class handles, the standard class list and the data types outlive the managers, while each
 * manager owns an object list. Objects enter that list through their internal mirror, and look-ups
 * read it through a view narrowed to one class.
 */
#include "core/kviz_sdk_manager.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/kclass_registry.h"
#include "core/kload_time.h"
#include "core/kmemory.h"
#include "core/kobject_list.h"
#include "core/kviz_object.h"
#include "core/kviz_property.h"
#include "core/kviz_user_notification.h"
#include "core/kworld.h"
#include "io/kviz_io_plugin_registry.h"

namespace {

const char* const kErrorTable[KVizSdkManager::eErrorCount] = {"Object not found", nullptr};

// Set once the property data types have been registered; never cleared.
bool gDataTypesRegistered = false;
// Live managers, and the start-up count of the SDK's services.
int gManagerCount = 0;
// Counts calls of StartUpSdk, not managers. If another start-up is outstanding, the first manager
// raises it from 1 to 2 and the last one brings it back to 1, so the services stay up.
int gStartUpCount = 0;
// The world the start-up made; a world someone else set up stays theirs.
KWorld* gStartedWorld = nullptr;

// One class to register. The parent is kept as text and looked up only at registration, so a row
// can be listed before its parent has a valid handle.
struct StandardClass {
    std::string mName;
    // Points to the class's own handle variable: registration writes the new id through it, and
    // ParentOf reads a parent's id the same way.
    KClassId* mHandle;
    std::string mParentName;  // empty for the root
    KVizClassAllocator mAllocator;
};

// The classes RegisterClasses enters, in registration order; parents come before children. The
// list lives as long as the process, like the records it leads to.
std::vector<StandardClass>& StandardClasses() {
    static auto* rows = new std::vector<StandardClass>{
        {"KVizPlug", &KVizPlug::ClassId, "", nullptr},
        {"KVizProperty", &KVizProperty::ClassId, "KVizPlug", &KVizProperty::Allocate},
        {"KVizObject", &KVizObject::ClassId, "KVizPlug", &KVizObject::Allocate},
    };
    return *rows;
}

// The result points into the vector and holds only until a class is added, because push_back may
// move the rows.
const StandardClass* FindStandardClass(const char* name) {
    if (!name) return nullptr;
    for (const StandardClass& row : StandardClasses()) {
        if (row.mName == name) return &row;
    }
    return nullptr;
}

KClassId ParentOf(const StandardClass& row) {
    // The root has no parent name and gets an empty id. For other rows the parent's handle is read
    // at this moment, so the parent must already be registered.
    const StandardClass* parent =
        row.mParentName.empty() ? nullptr : FindStandardClass(row.mParentName.c_str());
    return parent ? *parent->mHandle : KClassId();
}

// The class handle the manager's look-ups of the KVizObject class use for a null class id.
KClassId OrObjectClass(KClassId classId) {
    return classId.IsValid() ? classId : KVizObject::ClassId;
}

KPlug* ObjectView(KObjectList* list, KClassId classId) {
    const KClassId asked = OrObjectClass(classId);
    // Every registered object is a KVizObject: its view would repeat the list itself.
    if (asked == KVizObject::ClassId) return list;
    // A class without a filter falls back on the whole list. Indices used with the result count
    // positions in the view, not in the list.
    KClassIdInfoFilter* filter = asked.GetFilter();
    return filter ? list->GetSubPlug(filter) : list;
}

}  // namespace

int KVizGetStandardClassCount() {
    return static_cast<int>(StandardClasses().size());
}

// The text belongs to the row, so the pointer holds only until the next KVizAddStandardClass.
const char* KVizGetStandardClassName(int index) {
    if (index < 0 || index >= KVizGetStandardClassCount()) return nullptr;
    return StandardClasses()[static_cast<std::size_t>(index)].mName.c_str();
}

// Answers with the address of the handle variable, not of the row, so the pointer stays good when
// the list grows and shows an id registered later.
const KClassId* KVizStandardClassId(const char* className) {
    const StandardClass* row = FindStandardClass(className);
    return row ? row->mHandle : nullptr;
}

bool KVizAddStandardClass(const char* className, KClassId* handle, const char* parentName,
                          KVizClassAllocator allocator) {
    // A refused class leaves the list unchanged. Requiring a listed parent keeps parents ahead of
    // children, the order RegisterClasses depends on. A null parentName makes the class a root.
    if (!className || !*className || !handle || FindStandardClass(className)) return false;
    if (parentName && !FindStandardClass(parentName)) return false;
    StandardClasses().push_back({className, handle, parentName ? parentName : "", allocator});
    // Too late for RegisterClasses: the class gets its record now, for every later manager.
    if (KVizPlug::ClassId.IsValid() && !handle->IsValid()) {
        handle->Create(className, ParentOf(StandardClasses().back()), allocator);
    }
    return true;
}

// ---- construction -----------------------------------------------------------------------------

KVizSdkManager::KVizSdkManager() : mError(kErrorTable, eErrorCount) {
    if (!KVizSdkIsLoaded()) KVizSdkLoad();
    // Only the first manager starts the services, and it does so before the registry and object
    // list below are made.
    if (gManagerCount == 0) StartUpSdk();
    ++gManagerCount;
    mClassRegistry = std::make_unique<KVizClassRegistry>();
    mObjectList = new KObjectList;
    KVizIOPluginRegistryAcquire();
    RegisterClasses();
    // The flag outlives the managers, so even one built after all others are gone does not
    // register the types again.
    if (!gDataTypesRegistered) {
        RegisterPropertyDataTypes(this);
        gDataTypesRegistered = true;
    }
}

KVizSdkManager::~KVizSdkManager() {
    // The objects go while the list and the registry still exist. The services stop after that,
    // since ShutDownSdk may destroy the world and release the pools.
    DestroyAllObjects();
    delete mObjectList;
    mObjectList = nullptr;
    mClassRegistry.reset();
    // Elements outlive the objects they point to only as records: nothing reads them any more.
    ReleaseLayerElements();
    if (--gManagerCount == 0) ShutDownSdk();
    KVizIOPluginRegistryRelease();
}

// The manager must have been made with new and must not be touched afterwards.
// ReleaseLayerElements runs again in the destructor, so it has to accept a second call.
void KVizSdkManager::Destroy() {
    ReleaseLayerElements();
    delete this;
}

int KVizSdkManager::GetManagerCount() {
    return gManagerCount;
}

int KVizSdkManager::GetStartUpCount() {
    return gStartUpCount;
}

void KVizSdkManager::StartUpSdk() {
    if (gStartUpCount++ > 0) return;
    KPlug::LibraryInit();
    KMemoryReusePool::InitPools();
    // If a world is already set, gStartedWorld stays null and ShutDownSdk leaves that world alone.
    if (!GetWorld()) {
        gStartedWorld = KWorld::Create();
        SetWorld(gStartedWorld);
    }
}

void KVizSdkManager::ShutDownSdk() {
    // A shutdown without a matching start-up is ignored, which keeps the count from falling below
    // 0.
    if (gStartUpCount <= 0) return;
    if (--gStartUpCount > 0) return;
    // Undoes the start-up in reverse: world, pools, library. If another world was set meanwhile,
    // it stays current and only the one made here is destroyed.
    if (gStartedWorld) {
        if (GetWorld() == gStartedWorld) SetWorld(nullptr);
        KWorld::Destroy(gStartedWorld);
        gStartedWorld = nullptr;
    }
    KMemoryReusePool::ReleasePools();
    KPlug::LibraryRelease();
}

// ---- objects ----------------------------------------------------------------------------------

KVizObject* KVizSdkManager::CreateObject(KClassId classId, const char* name) {
    KVizPlug* created = classId.CreateInstance(this, name);
    if (!created) return nullptr;
    auto* object = dynamic_cast<KVizObject*>(created);
    if (!object) {
        // A class whose allocator makes no scene object (a property) cannot be answered as one.
        created->Destroy(false, false);
        return nullptr;
    }
    // Done before registration, so the object carries the class it was asked for by the time it
    // enters the list.
    object->SetRuntimeClassId(classId);
    if (!RegisterObject(object)) {
        // The manager would not own it: nobody would.
        object->Destruct(false, false);
        delete object;
        return nullptr;
    }
    return object;
}

bool KVizSdkManager::RegisterObject(KVizPlug* object) {
    auto* sceneObject = dynamic_cast<KVizObject*>(object);
    if (!sceneObject || !mObjectList) return false;
    // The list holds the mirror, not the object; GetObject finds its way back through
    // KVizObjectFromPlug. A mirror that does not derive from KObject is refused.
    KPlug* mirror = sceneObject->GetInternalObject();
    if (!mirror || !mirror->IsA(KPlug::sObjectTypeId)) return false;
    return mObjectList->ConnectSrc(mirror);
}

bool KVizSdkManager::UnregisterObject(KVizPlug* object) {
    auto* sceneObject = dynamic_cast<KVizObject*>(object);
    if (!sceneObject) return false;
    KPlug* mirror = sceneObject->GetInternalObject();
    // RegisterObject refuses such a mirror, so it is treated as not found. An argument that is no
    // KVizObject fails earlier, without setting the error.
    if (mirror && !mirror->IsA(KPlug::sObjectTypeId)) mirror = nullptr;
    if (!mirror || !mObjectList || !mObjectList->DisconnectSrc(mirror)) {
        mError.SetLastError(eObjectNotFound);
        return false;
    }
    return true;
}

// An invalid class id stands for KVizObject and so counts the whole list.
int KVizSdkManager::GetObjectCount(KClassId classId) {
    return mObjectList ? ObjectView(mObjectList, classId)->GetSrcCount() : 0;
}

KVizObject* KVizSdkManager::GetObject(KClassId classId, int index) {
    if (!mObjectList) return nullptr;
    KPlug* view = ObjectView(mObjectList, classId);
    if (index < 0 || index >= view->GetSrcCount()) return nullptr;
    return dynamic_cast<KVizObject*>(KVizObjectFromPlug(view->GetSrc(index)));
}

KVizObject* KVizSdkManager::FindObjectByName(KClassId classId, const char* name, int startIndex) {
    if (!name || !mObjectList) return nullptr;
    KPlug* view = ObjectView(mObjectList, classId);
    // startIndex counts in the view of the class. A negative one starts at 0, and one past the end
    // finds nothing. Names must match exactly, including case.
    for (int i = startIndex < 0 ? 0 : startIndex; i < view->GetSrcCount(); ++i) {
        auto* object = dynamic_cast<KVizObject*>(KVizObjectFromPlug(view->GetSrc(i)));
        if (object && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

// The answer is true even for null, so it does not tell whether anything was destroyed.
bool KVizSdkManager::DestroyObject(KVizPlug* object) {
    if (object) object->Destroy(false, false);
    return true;
}

// Decides from the classes alone whether owner counts as owning source; no connection is looked
// at. The first test that fits the owner settles the answer, so the order of the tests matters.
bool KVizSdkManager::IsOwnedSource(KVizObject* owner, KVizObject* source, bool recursive) {
    if (!owner || !source) return false;
    static const KClassId* cache[9] = {};
    const KClassId node = KVizStandardClass("KVizNode", cache[0]);
    const KClassId attribute = KVizStandardClass("KVizNodeAttribute", cache[1]);
    const KClassId constraint = KVizStandardClass("KVizConstraint", cache[2]);
    const KClassId deformer = KVizStandardClass("KVizDeformer", cache[3]);
    const KClassId geometry = KVizStandardClass("KVizGeometry", cache[4]);
    const KClassId weightedMap = KVizStandardClass("KVizGeometryWeightedMap", cache[5]);
    const KClassId skin = KVizStandardClass("KVizSkin", cache[6]);
    const KClassId cluster = KVizStandardClass("KVizCluster", cache[7]);
    const KClassId scene = KVizStandardClass("KVizScene", cache[8]);
    if (owner->Is(node)) {
        // A node under a node is owned only in a recursive walk; attributes, constraints and
        // deformers of a node are owned in either case.
        if (source->Is(node)) return recursive;
        return source->Is(attribute) || source->Is(constraint) || source->Is(deformer);
    }
    if (owner->Is(attribute)) {
        // Of the attributes only geometry owns anything: its deformers and weighted maps.
        return owner->Is(geometry) && (source->Is(deformer) || source->Is(weightedMap));
    }
    if (owner->Is(deformer)) return owner->Is(skin) && source->Is(cluster);
    // A scene owns any source; an owner of a class not tested above owns nothing.
    return owner->Is(scene);
}

void KVizObjectDestroy(void* /*owner*/, KVizPlug* object) {
    if (object) object->Destroy(false, false);
}

// Puts prefix directly before the stripped name, adding no separator. If nothing is left after
// stripping, the result is empty and not a bare prefix.
KString ReplaceNameSpacePrefix(const char* prefix, const char* name) {
    KString rest = KVizObject::StripNamePrefix(name);
    if (rest.IsEmpty() || !prefix || !*prefix) return rest;
    return KString(prefix) + rest;
}

// ---- class registry ---------------------------------------------------------------------------

bool KVizSdkManager::RegisterClasses() {
    if (KVizPlug::ClassId.IsValid()) return true;  // an earlier manager registered them
    // Rows run parents first, so ParentOf finds a handle that an earlier turn has just written.
    for (const StandardClass& row : StandardClasses()) {
        if (row.mHandle->IsValid()) {
            // A handle made valid beforehand keeps its record and is only entered by name.
            AddClassToRegistry(*row.mHandle);
        } else {
            *row.mHandle = RegisterClass(row.mName.c_str(), ParentOf(row), row.mAllocator);
        }
    }
    return true;
}

KClassId KVizSdkManager::RegisterClass(const char* name, KClassId parent,
                                       KVizClassAllocator allocator, const char* fileTypeName,
                                       const char* fileSubTypeName) {
    // Both names are needed; with just one, the class is registered as an ordinary class and the
    // given name is ignored.
    const bool forFileType = fileTypeName && fileSubTypeName;
    if (forFileType) {
        if (KClassIdInfo* known =
                KVizFindFileClassRecord(name, parent, fileTypeName, fileSubTypeName)) {
            // A known file class keeps its record, so handles to it stay good; only the allocator
            // is replaced.
            known->mAllocator = allocator;
            mClassRegistry->InsertByName(known);
            mClassRegistry->InsertByFileType(known);
            return KClassId(known);
        }
        // Tested before Create, so a refused class leaves no record behind. Ordinary classes do
        // not come under this limit.
        if (KVizGetFileClassRecordCount() >= kVizMaxFileClassRecords) return KClassId();
    }
    KClassId classId;
    classId.Create(name, parent, allocator);
    if (!classId.IsValid()) return classId;
    mClassRegistry->InsertByName(classId.GetClassIdInfo());
    if (forFileType) {
        // InsertByFileType is given only the record, so both names must be on it first.
        classId.SetVizFileTypeName(fileTypeName);
        classId.SetVizFileSubTypeName(fileSubTypeName);
        mClassRegistry->InsertByFileType(classId.GetClassIdInfo());
        KVizAddFileClassRecord(classId.GetClassIdInfo());
    }
    return classId;
}

// The handle is overwritten even when registration fails, and then holds an invalid id.
void KVizSdkManager::RegisterClass(KClassId& classId, const char* name, KClassId parent,
                                   KVizClassAllocator allocator, const char* fileTypeName,
                                   const char* fileSubTypeName) {
    classId = RegisterClass(name, parent, allocator, fileTypeName, fileSubTypeName);
}

// Enters the class by name only; a look-up by file type does not find it through this call.
bool KVizSdkManager::AddClassToRegistry(KClassId classId) {
    if (!classId.IsValid()) return false;
    mClassRegistry->InsertByName(classId.GetClassIdInfo());
    return true;
}

KClassId KVizSdkManager::FindClassIdByVizFileType(const char* fileTypeName,
                                                  const char* fileSubTypeName) {
    return KClassId(mClassRegistry->FindByFileType(fileTypeName ? fileTypeName : "",
                                                   fileSubTypeName ? fileSubTypeName : ""));
}

// Returns the id it was given, not the allocator that was set before.
KClassId KVizSdkManager::SetClassAllocator(KClassId classId, KVizClassAllocator allocator) {
    classId.SetAllocator(allocator);
    return classId;
}

void KVizSdkManager::SetClassAllocator(KClassId& result, KClassId classId,
                                       KVizClassAllocator allocator) {
    result = SetClassAllocator(classId, allocator);
}

// ---- property data types ----------------------------------------------------------------------

KVizPropertyDataType KVizSdkManager::RegisterPropertyDataType(const char* name, int typeCode) {
    // The map is reached through free functions and not through a member, so types registered by
    // the first manager serve later ones too.
    KVizPropertyDataType type = KVizPropertyDataType::CreateRecord(name, typeCode);
    KVizDataTypeMapInsert(name, type);
    return type;
}

KVizPropertyDataType KVizSdkManager::FindPropertyDataType(const char* name) const {
    return KVizDataTypeMapFind(name);
}
