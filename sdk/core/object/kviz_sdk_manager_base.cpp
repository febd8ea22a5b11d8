#include "core/object/kviz_sdk_manager_base.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/object/kclass_registry.h"
#include "core/object/kload_time.h"
#include "core/object/kviz_connection.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_user_notification.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kworld.h"
#include "core/support/kmemory.h"

namespace {

// A teardown step that runs short of memory stops at one object, which stays (unlisted); the
// others are taken again, as what was freed meanwhile is likely room enough. Past a few tries,
// what is left stays allocated: a leak, never the end of the process.
template <class Work>
void KeepTearingDown(Work work) noexcept {
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            work();
            return;
        } catch (...) {
        }
    }
}

const char* const kErrorTable[KVizSdkManagerBase::eErrorCount] = {"Object not found", nullptr};

// Set once the property data types, and the standard classes, have all been registered; never
// cleared. A registration that ran short of memory leaves its flag down, for the next manager.
bool gDataTypesRegistered = false;
bool gClassesRegistered = false;
// Live managers, and the start-up count of the SDK's services.
int gManagerCount = 0;
int gStartUpCount = 0;
// The world the start-up made; a world someone else set up stays theirs.
KWorld* gStartedWorld = nullptr;

struct StandardClass {
    std::string mName;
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

const StandardClass* FindStandardClass(const char* name) {
    if (!name) return nullptr;
    for (const StandardClass& row : StandardClasses()) {
        if (row.mName == name) return &row;
    }
    return nullptr;
}

KClassId ParentOf(const StandardClass& row) {
    const StandardClass* parent =
        row.mParentName.empty() ? nullptr : FindStandardClass(row.mParentName.c_str());
    return parent ? *parent->mHandle : KClassId();
}

// The class handle the manager's look-ups of the KVizObject class use for a null class id.
KClassId OrObjectClass(KClassId classId) {
    return classId.IsValid() ? classId : KVizObject::ClassId;
}

// Every property data type through the manager; false when one could not be registered (its
// record or its map entry found no memory), so that no file is read with a type missing.
bool RegisterAllPropertyDataTypes(KVizSdkManagerBase* manager) {
    bool complete = true;
    RegisterPropertyDataTypes([manager, &complete](const char* name, int typeCode) {
        const KVizPropertyDataType type = manager->RegisterPropertyDataType(name, typeCode);
        if (!type.IsValid()) complete = false;
        return type;
    });
    return complete;
}

KPlug* ObjectView(KObjectList* list, KClassId classId) {
    const KClassId asked = OrObjectClass(classId);
    // Every registered object is a KVizObject: its view would repeat the list itself.
    if (asked == KVizObject::ClassId) return list;
    KClassIdInfoFilter* filter = asked.GetFilter();
    return filter ? list->GetSubPlug(filter) : list;
}

}  // namespace

int KVizGetStandardClassCount() {
    return static_cast<int>(StandardClasses().size());
}

const char* KVizGetStandardClassName(int index) {
    if (index < 0 || index >= KVizGetStandardClassCount()) return nullptr;
    return StandardClasses()[static_cast<std::size_t>(index)].mName.c_str();
}

const KClassId* KVizStandardClassId(const char* className) {
    const StandardClass* row = FindStandardClass(className);
    return row ? row->mHandle : nullptr;
}

bool KVizAddStandardClass(const char* className, KClassId* handle, const char* parentName,
                          KVizClassAllocator allocator) {
    if (!className || !*className || !handle || FindStandardClass(className)) return false;
    if (parentName && !FindStandardClass(parentName)) return false;
    try {
        StandardClasses().push_back({className, handle, parentName ? parentName : "", allocator});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Too late for RegisterClasses: the class gets its record now, for every later manager.
    if (KVizPlug::ClassId.IsValid() && !handle->IsValid()) {
        handle->Create(className, ParentOf(StandardClasses().back()), allocator);
    }
    return true;
}

// ---- construction -----------------------------------------------------------------------------

KVizSdkManagerBase::KVizSdkManagerBase() : KVizSdkManagerBase(nullptr) {}

KVizSdkManagerBase::KVizSdkManagerBase(KVizSdkLoadStep classListStep)
    : mError(kErrorTable, eErrorCount) {
    if (classListStep && KVizSdkGetClassListStep() != classListStep) {
        KVizSdkSetClassListStep(classListStep);
    }
    // A load that ran out of memory has not listed every class: no manager is made without them.
    if (!KVizSdkIsLoaded()) KVizSdkLoad();
    if (!KVizSdkIsLoaded()) throw std::bad_alloc();
    if (gManagerCount == 0) StartUpSdk();
    ++gManagerCount;
    try {
        mClassRegistry = std::make_unique<KVizClassRegistry>();
        mObjectList = new KObjectList;
        KObject::UsePlainHooks(mObjectList);
        // A class or a data type missing from the tables would read files with wrong values:
        // a manager that cannot register them all is not made.
        if (!RegisterClasses()) throw std::bad_alloc();
        if (!gDataTypesRegistered) {
            if (!RegisterAllPropertyDataTypes(this)) throw std::bad_alloc();
            gDataTypesRegistered = true;
        }
    } catch (...) {
        delete mObjectList;
        mObjectList = nullptr;
        mClassRegistry.reset();
        if (--gManagerCount == 0) ShutDownSdk();
        throw;
    }
}

KVizSdkManagerBase::~KVizSdkManagerBase() {
    MarkObjectListDying();
    KeepTearingDown([this] { DestroyAllObjects(); });
    delete mObjectList;
    mObjectList = nullptr;
    mClassRegistry.reset();
    if (--gManagerCount == 0) ShutDownSdk();
}

void KVizSdkManagerBase::Destroy() {
    delete this;
}

int KVizSdkManagerBase::GetManagerCount() {
    return gManagerCount;
}

int KVizSdkManagerBase::GetStartUpCount() {
    return gStartUpCount;
}

void KVizSdkManagerBase::StartUpSdk() {
    if (gStartUpCount++ > 0) return;
    KPlug::LibraryInit();
    KMemoryReusePool::InitPools();
    if (!GetWorld()) {
        gStartedWorld = KWorld::Create();
        SetWorld(gStartedWorld);
    }
}

void KVizSdkManagerBase::ShutDownSdk() {
    if (gStartUpCount <= 0) return;
    if (--gStartUpCount > 0) return;
    if (gStartedWorld) {
        if (GetWorld() == gStartedWorld) SetWorld(nullptr);
        KWorld::Destroy(gStartedWorld);
        gStartedWorld = nullptr;
    }
    KMemoryReusePool::ReleasePools();
    KPlug::LibraryRelease();
}

// ---- objects ----------------------------------------------------------------------------------

KVizObject* KVizSdkManagerBase::CreateObject(KClassId classId, const char* name) {
    KVizPlug* created = classId.CreateInstance(this, name);
    if (!created) return nullptr;
    auto* object = KVizAsObject(created);
    if (!object) {
        // A class whose allocator makes no scene object (a property) cannot be answered as one.
        created->Destroy(false, false);
        return nullptr;
    }
    object->SetRuntimeClassId(classId);
    bool registered = false;
    try {
        registered = RegisterObject(object);
    } catch (...) {
        // Short of memory while listed: the object is let go as an unlisted one is.
        DropUnregistered(object);
        throw;
    }
    if (!registered) {
        DropUnregistered(object);
        return nullptr;
    }
    return object;
}

void KVizSdkManagerBase::DropUnregistered(KVizObject* object) {
    // The manager would not own it: nobody would. Its mirror's connections, a registration cut
    // short among them, go with it.
    object->Destruct(false, false);
    delete object;
}

namespace {

// The object list holds objects of the older layer only. Every object is created, and so listed,
// and destroyed, and so taken off: the plug's own answer settles it in one call where a walk up
// its type records took one step per class between its own and the object class.
bool IsListable(KPlug* mirror) {
    return mirror && mirror->AsObject();
}

}  // namespace

bool KVizSdkManagerBase::RegisterObject(KVizPlug* object) {
    auto* sceneObject = KVizAsObject(object);
    if (!sceneObject || !mObjectList) return false;
    KPlug* mirror = sceneObject->GetInternalObject();
    if (!IsListable(mirror)) return false;
    return mObjectList->ConnectSrc(mirror);
}

bool KVizSdkManagerBase::UnregisterObject(KVizPlug* object) {
    auto* sceneObject = KVizAsObject(object);
    if (!sceneObject) return false;
    KPlug* mirror = sceneObject->GetInternalObject();
    if (!IsListable(mirror)) mirror = nullptr;
    if (!mirror || !mObjectList || !mObjectList->DisconnectSrc(mirror)) {
        mError.SetLastError(eObjectNotFound);
        return false;
    }
    return true;
}

int KVizSdkManagerBase::GetObjectCount(KClassId classId) {
    return mObjectList ? ObjectView(mObjectList, classId)->GetSrcCount() : 0;
}

KVizObject* KVizSdkManagerBase::GetObject(KClassId classId, int index) {
    if (!mObjectList) return nullptr;
    KPlug* view = ObjectView(mObjectList, classId);
    if (index < 0 || index >= view->GetSrcCount()) return nullptr;
    return KVizAsObject(KVizObjectFromPlug(view->GetSrc(index)));
}

KVizObject* KVizSdkManagerBase::FindObjectByName(KClassId classId, const char* name,
                                                 int startIndex) {
    if (!name || !mObjectList) return nullptr;
    KPlug* view = ObjectView(mObjectList, classId);
    for (int i = startIndex < 0 ? 0 : startIndex; i < view->GetSrcCount(); ++i) {
        auto* object = KVizAsObject(KVizObjectFromPlug(view->GetSrc(i)));
        if (object && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

bool KVizSdkManagerBase::DestroyObject(KVizPlug* object) {
    if (object) object->Destroy(false, false);
    return true;
}

bool KVizSdkManagerBase::IsOwnedSource(KVizObject* owner, KVizObject* source, bool recursive) {
    return owner && source && owner->OwnsSource(source, recursive);
}

void KVizSdkManagerBase::DestroyAllOfClass(KClassId classId, bool recursive) {
    if (!classId.IsValid()) return;
    // The objects of the class, the first each time. One that stays registered ends the walk:
    // it would be met again and again.
    const KClassId asked = OrObjectClass(classId);
    // The objects go in bulk; what is left is listed again when asked for.
    KVizReleaseViews(mObjectList);
    BeginDestruction();
    KVizDestroyListedObjects(
        mObjectList, [asked](KPlug* entry) { return KVizObjectOfClass(entry, asked); }, recursive,
        false, false);
    EndDestruction();
}

void KVizSdkManagerBase::NoteDestroyedReferent(const void* object) {
    if (!object) return;
    // Destructions run in destructors and while failures unwind: an entry the set cannot make
    // clears the object's places at once instead.
    try {
        mDestroyedReferents.insert(object);
    } catch (const std::bad_alloc&) {
        ClearReferencesTo(object);
        return;
    }
    if (mDestructions == 0) EndDestruction();
}

void KVizSdkManagerBase::EndDestruction() {
    if (mDestructions > 0) --mDestructions;
    if (mDestructions > 0 || mDestroyedReferents.empty()) return;
    // Taken out first: what the clearing might note starts a set of its own.
    std::unordered_set<const void*> destroyed;
    destroyed.swap(mDestroyedReferents);
    ClearReferences(destroyed);
}

void KVizSdkManagerBase::ClearReferences(const std::unordered_set<const void*>& /*objects*/) {}

void KVizSdkManagerBase::ClearReferencesTo(const void* /*object*/) {}

void KVizSdkManagerBase::MarkObjectListDying() {
    if (!mObjectList) return;
    // The list goes right after its objects: it need not hear of them leaving.
    mObjectList->MarkDying();
}

void KVizSdkManagerBase::DestroyAllObjects() {
    KVizMarkSourcesDying(mObjectList);
    DestroyAllOfClass(KVizObject::ClassId, false);
    DestroyUserNotification();
}

// ---- user notification --------------------------------------------------------------------------

KVizUserNotification* KVizSdkManagerBase::CreateUserNotification(const KString& logFileName,
                                                                 const KString& contextText) {
    return new (std::nothrow) KVizUserNotification(logFileName, contextText);
}

KVizUserNotification* KVizSdkManagerBase::AllocateUserNotification(KString logFileName,
                                                                   KString contextText) {
    if (mUserNotification) return nullptr;
    mUserNotification = CreateUserNotification(logFileName, contextText);
    return mUserNotification;
}

KVizUserNotification* KVizSdkManagerBase::SetupUserNotification(const KString& logFileName,
                                                                const KString& contextText,
                                                                bool /*flag*/) {
    if (mUserNotification) return nullptr;
    KVizUserNotification* notification = AllocateUserNotification(logFileName, contextText);
    if (!notification) return nullptr;
    mUserNotification = notification;
    notification->Init();
    return notification;
}

bool KVizSdkManagerBase::DestroyUserNotification() {
    if (mUserNotification) {
        KVizUserNotification* notification = mUserNotification;
        mUserNotification = nullptr;
        notification->Reset();
        delete notification;
    }
    return true;
}

void KVizObjectDestroy(void* /*owner*/, KVizPlug* object) {
    if (object) object->Destroy(false, false);
}

KString ReplaceNameSpacePrefix(const char* prefix, const char* name) {
    KString rest = KVizObject::StripNamePrefix(name);
    if (rest.IsEmpty() || !prefix || !*prefix) return rest;
    return KString(prefix) + rest;
}

// ---- class registry ---------------------------------------------------------------------------

bool KVizSdkManagerBase::RegisterClasses() {
    if (gClassesRegistered) return true;  // an earlier manager registered them
    bool complete = true;
    for (const StandardClass& row : StandardClasses()) {
        if (row.mHandle->IsValid()) {
            if (!AddClassToRegistry(*row.mHandle)) complete = false;
            continue;
        }
        // A class whose parent could not be made is left for the next manager too.
        const KClassId parent = ParentOf(row);
        if (!row.mParentName.empty() && !parent.IsValid()) {
            complete = false;
            continue;
        }
        KClassId made;
        made.Create(row.mName.c_str(), parent, row.mAllocator);
        if (!made.IsValid()) {
            complete = false;
            continue;
        }
        // The record lives on whatever comes next: the handle keeps it.
        *row.mHandle = made;
        if (!mClassRegistry->InsertByName(made.GetClassIdInfo())) complete = false;
    }
    gClassesRegistered = complete;
    return complete;
}

KClassId KVizSdkManagerBase::RegisterClass(const char* name, KClassId parent,
                                           KVizClassAllocator allocator, const char* fileTypeName,
                                           const char* fileSubTypeName) {
    const bool forFileType = fileTypeName && fileSubTypeName;
    if (forFileType) {
        if (KClassIdInfo* known =
                KVizFindFileClassRecord(name, parent, fileTypeName, fileSubTypeName)) {
            known->mAllocator = allocator;
            if (!mClassRegistry->InsertByName(known) || !mClassRegistry->InsertByFileType(known)) {
                return KClassId();
            }
            return KClassId(known);
        }
        if (KVizGetFileClassRecordCount() >= kVizMaxFileClassRecords) return KClassId();
    }
    KClassId classId;
    classId.Create(name, parent, allocator);
    if (!classId.IsValid()) return classId;
    if (forFileType) {
        // Listed first: a registration that fails further on finds this record again next time
        // instead of making another.
        classId.SetVizFileTypeName(fileTypeName);
        classId.SetVizFileSubTypeName(fileSubTypeName);
        if (!KVizAddFileClassRecord(classId.GetClassIdInfo())) return KClassId();
        if (!mClassRegistry->InsertByFileType(classId.GetClassIdInfo())) return KClassId();
    }
    // A class the registry does not hold is not answered, as the caller would take it for made.
    if (!mClassRegistry->InsertByName(classId.GetClassIdInfo())) return KClassId();
    return classId;
}

void KVizSdkManagerBase::RegisterClass(KClassId& classId, const char* name, KClassId parent,
                                       KVizClassAllocator allocator, const char* fileTypeName,
                                       const char* fileSubTypeName) {
    classId = RegisterClass(name, parent, allocator, fileTypeName, fileSubTypeName);
}

bool KVizSdkManagerBase::AddClassToRegistry(KClassId classId) {
    if (!classId.IsValid()) return false;
    return mClassRegistry->InsertByName(classId.GetClassIdInfo());
}

KClassId KVizSdkManagerBase::FindClassIdByVizFileType(const char* fileTypeName,
                                                      const char* fileSubTypeName) {
    return KClassId(mClassRegistry->FindByFileType(fileTypeName ? fileTypeName : "",
                                                   fileSubTypeName ? fileSubTypeName : ""));
}

KClassId KVizSdkManagerBase::SetClassAllocator(KClassId classId, KVizClassAllocator allocator) {
    classId.SetAllocator(allocator);
    return classId;
}

void KVizSdkManagerBase::SetClassAllocator(KClassId& result, KClassId classId,
                                           KVizClassAllocator allocator) {
    result = SetClassAllocator(classId, allocator);
}

// ---- property data types ----------------------------------------------------------------------

KVizPropertyDataType KVizSdkManagerBase::RegisterPropertyDataType(const char* name, int typeCode) {
    KVizPropertyDataType type;
    try {
        type = KVizPropertyDataType::CreateRecord(name, typeCode);
    } catch (const std::bad_alloc&) {
        return KVizPropertyDataType();
    }
    // A type the map does not hold would not be found by name: not answered as registered.
    if (!KVizDataTypeMapInsert(name, type)) return KVizPropertyDataType();
    return type;
}

KVizPropertyDataType KVizSdkManagerBase::FindPropertyDataType(const char* name) const {
    return KVizDataTypeMapFind(name);
}
