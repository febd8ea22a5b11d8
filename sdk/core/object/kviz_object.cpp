#include "core/object/kviz_object.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/object/kviz_connection.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property_internal.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kplug_connection_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kname_table.h"

KClassId KVizObject::ClassId;

namespace {

// The name of a held property, read in place: look-ups compare many names and copy none.
const char* NameOf(const KVizProperty* property) {
    const KVizProperty_internal* record = property->GetInternal();
    return record ? record->GetName() : "";
}

KClassId SceneClassId() {
    static const KClassId* cache = nullptr;
    return KVizStandardClass("KVizScene", cache);
}

KVizSceneToObject gSceneToObject = nullptr;
KVizObjectToScene gObjectToScene = nullptr;
KVizContainerToObject gContainerToObject = nullptr;

// An object the scene walk has just found in no scene and is giving one, and the connections as
// they were then. Its SetScene, through the overrides of its classes, looks for its scene again
// before joining: while no connection (and no runtime class) has changed, the answer is known.
struct ScenelessNote {
    const KVizObject* object = nullptr;
    std::uint64_t generation = 0;

    bool Holds(const KVizObject* asked) const {
        return object == asked && generation == KPlugConnectionList::GetGeneration();
    }
};

thread_local ScenelessNote tSceneless;

// Below this many properties a scan is cheaper than keeping the name index.
constexpr int kIndexThreshold = 16;
// Look-ups that scan before an object builds its name index: most objects are looked up by name
// only while their first properties are added (each addition checks the name is free), and a
// few scans cost less than hashing every built-in name.
constexpr int kScansBeforeIndex = 8;

bool NamesEqual(const char* a, const char* b, bool caseSensitive) {
    // Most names differ in their first letter: a scan settles those without a call.
    if (caseSensitive) return *a == *b && std::strcmp(a, b) == 0;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Pointers seen, open-addressed with linear probing in one block.
class PointerSet {
public:
    explicit PointerSet(std::size_t expected) { Resize(expected); }
    // False when the pointer was already there.
    bool Insert(const void* pointer) {
        if ((mCount + 1) * 2 > mSlots.size()) Resize(mSlots.size());
        const std::size_t mask = mSlots.size() - 1;
        std::size_t at = (reinterpret_cast<std::uintptr_t>(pointer) >> 4) & mask;
        for (; mSlots[at]; at = (at + 1) & mask) {
            if (mSlots[at] == pointer) return false;
        }
        mSlots[at] = pointer;
        ++mCount;
        return true;
    }

private:
    // Room for the count at most half full.
    void Resize(std::size_t count) {
        std::size_t size = 16;
        while (size < count * 2 + 2) size *= 2;
        std::vector<const void*> old(size, nullptr);
        old.swap(mSlots);
        mCount = 0;
        for (const void* kept : old) {
            if (kept) Insert(kept);
        }
    }

    std::vector<const void*> mSlots;
    std::size_t mCount = 0;
};

// A few pointers kept in place, more in a PointerSet: every object made runs a set over the
// properties its mirror made, mostly a handful.
class SeenPointers {
public:
    explicit SeenPointers(std::size_t expected) {
        if (expected > kInline) mMany = std::make_unique<PointerSet>(expected);
    }
    // False when the pointer was already there.
    bool Insert(const void* pointer) {
        if (mMany) return mMany->Insert(pointer);
        for (std::size_t i = 0; i < mCount; ++i) {
            if (mFew[i] == pointer) return false;
        }
        if (mCount < kInline) {
            mFew[mCount++] = pointer;
            return true;
        }
        mMany = std::make_unique<PointerSet>(2 * kInline);
        for (std::size_t i = 0; i < mCount; ++i) mMany->Insert(mFew[i]);
        return mMany->Insert(pointer);
    }

private:
    static constexpr std::size_t kInline = 16;
    const void* mFew[kInline] = {};
    std::size_t mCount = 0;
    std::unique_ptr<PointerSet> mMany;
};

// Gives F's mirror the way back from an older property to the object's takes.
void OnMirrorPropertyChanged(KVizObject* object, KProperty* property) {
    if (!object) return;
    if (KVizProperty* changed = object->FindPropertyByInternal(property)) {
        object->AddPropertyToTakes(changed);
    }
}

}  // namespace

// ---- KVizObjectName ---------------------------------------------------------------------------

KVizObjectName::KVizObjectName(const char* name) {
    SetInitialAndCurrentName(name);
}

KVizObjectName::KVizObjectName(const KVizObjectName& other) {
    AssignNames(other);
}

void KVizObjectName::Store(const char* initial, const char* current, std::size_t room) {
    // The texts may lie in the block replaced, or in place: the new block is whole before
    // either goes.
    const std::size_t initialSize = std::strlen(initial) + 1;
    // A new object's two names are one text.
    const bool same = initial == current || std::strcmp(initial, current) == 0;
    const std::size_t currentSize = same ? 0 : std::strlen(current) + 1;
    if (room < currentSize) room = currentSize;
    std::unique_ptr<char[]> text(new char[initialSize + room]);
    std::memcpy(text.get(), initial, initialSize);
    if (!same) std::memcpy(text.get() + initialSize, current, currentSize);
    mText = std::move(text);
    mPlace.heap.currentAt = same ? 0 : static_cast<std::uint32_t>(initialSize);
    mPlace.heap.room = static_cast<std::uint32_t>(room);
}

bool KVizObjectName::StoreInPlace(const char* name) {
    const std::size_t size = std::strlen(name) + 1;
    if (size > kPlaceRoom) return false;
    // The name may lie in the block let go, or in place already.
    char copy[kPlaceRoom];
    std::memcpy(copy, name, size);
    mText.reset();
    std::memcpy(mPlace.text, copy, size);
    return true;
}

void KVizObjectName::AssignNames(const KVizObjectName& other) {
    if (this == &other) return;
    if (std::strcmp(GetInitialName(), other.GetInitialName()) == 0) {
        SetCurrentName(other.GetCurrentName());
    } else if (other.GetInitialName() != other.GetCurrentName() ||
               !StoreInPlace(other.GetInitialName())) {
        Store(other.GetInitialName(), other.GetCurrentName(), 0);
    }
}

void KVizObjectName::SetInitialAndCurrentName(const char* name) {
    name = name ? name : "";
    if (std::strcmp(GetInitialName(), name) == 0) {
        if (mText) mPlace.heap.currentAt = 0;
    } else if (!StoreInPlace(name)) {
        Store(name, name, 0);
    }
}

void KVizObjectName::SetCurrentName(const char* name) {
    name = name ? name : "";
    const char* initial = GetInitialName();
    if (std::strcmp(initial, name) == 0) {
        if (mText) mPlace.heap.currentAt = 0;
        return;
    }
    const std::size_t size = std::strlen(name) + 1;
    if (size <= Room()) {
        // The room after the initial name takes it; the name may be read from that room.
        const std::size_t at = std::strlen(initial) + 1;
        std::memmove(mText.get() + at, name, size);
        mPlace.heap.currentAt = static_cast<std::uint32_t>(at);
        return;
    }
    Store(initial, name, Room());
}

void KVizObjectName::SetNameSpace(const char* nameSpace) {
    if (!nameSpace || !*nameSpace) {
        mNameSpace.reset();
    } else if (mNameSpace) {
        *mNameSpace = nameSpace;
    } else {
        mNameSpace = std::make_unique<KString>(nameSpace);
    }
}

const KString& KVizObjectName::GetNameSpace() const {
    static const KString empty;
    return mNameSpace ? *mNameSpace : empty;
}

KArrayTemplate<KString*> KVizObjectName::GetNameSpaceList(char separator) const {
    KArrayTemplate<KString*> parts(16);
    KString rest = GetNameSpace();
    if (rest.IsEmpty()) return parts;
    for (int p = rest.ReverseFind(separator); p >= 0; p = rest.ReverseFind(separator)) {
        parts.Add(new KString(rest.Mid(p + 1)));
        rest = rest.Left(p);
    }
    parts.Add(new KString(rest));
    return parts;
}

const KVizObjectName& KVizObjectName::Empty() {
    static const KVizObjectName empty("");
    return empty;
}

// ---- creation and identity --------------------------------------------------------------------

KVizObject::KVizObject(KVizSdkManagerBase* manager, const char* name)
    : mName(name ? name : ""), mManager(manager) {
    if (!KVizObject_internal::GetPropertyChangedHandler()) {
        KVizObject_internal::SetPropertyChangedHandler(&OnMirrorPropertyChanged);
    }
}

KVizObject::~KVizObject() = default;

KVizPlug* KVizObject::Allocate(KVizSdkManagerBase* manager, const char* name) {
    KVizObject* object = new (std::nothrow) KVizObject(manager, name);
    if (object) object->CreateInternalObject();
    return object;
}

KVizObject* KVizObject::Create(KVizSdkManagerBase* manager, const char* name) {
    return manager ? manager->CreateObject(ClassId, name) : nullptr;
}

KClassId KVizObject::GetClassId() const {
    return ClassId;
}

KVizSdkManagerBase* KVizObject::GetSdkManager() const {
    return mManager;
}

bool KVizObject::SetRuntimeClassId(KClassId classId) {
    mRuntimeClassId = classId;
    // The object may have become a scene for its sources, or stopped being one.
    tSceneless.object = nullptr;
    return true;
}

KClassId KVizObject::GetRuntimeClassId() const {
    return mRuntimeClassId.IsValid() ? mRuntimeClassId : GetClassId();
}

void KVizObject::SetUserDataPtr(void* data) {
    mUserData = data;
}

void* KVizObject::GetUserDataPtr() const {
    return mUserData;
}

void KVizObject::CreateInternalObject() {
    if (GetInternalObjectImpl()) return;
    mInternalObject = new (std::nothrow) KVizObject_internal(this);
    KObject::UsePlainHooks(mInternalObject);
}

void KVizObject::Destroy(bool recursive, bool dependents) {
    // A scene or a node destroys what it owns before this layer's part of Destruct runs.
    mDestructing = true;
    // Its owned sources, going first, need not tell it that they leave. A teardown of the
    // manager or of a scene has marked it already (marking is done once), so the type check is
    // spared then.
    KPlug* plug = GetInternalPlug();
    if (plug && !plug->HasPlugFlag(kPlugDying)) {
        if (KVizObject_internal* mirror = KVizObjectInternalCast(plug)) mirror->MarkDying();
    }
    KVizPlug::Destroy(recursive, dependents);
}

void KVizObject::Destruct(bool recursive, bool dependents) {
    mDestructing = true;
    mIndex.reset();
    // Every connection of the mirror goes below.
    KVizReleaseViews(GetInternalPlug());
    // The owned sources.
    KVizDestroyListedObjects(
        GetInternalPlug(),
        [this, recursive](KPlug* entry) -> KVizObject* {
            KVizObject* source = KVizObjectOfClass(entry, ClassId);
            const bool owned = source && !source->mDestructing && OwnsSource(source, recursive);
            return owned ? source : nullptr;
        },
        recursive, dependents, true);
    for (int i = GetPropertyCount() - 1; i >= 0; --i) {
        if (i >= GetPropertyCount()) continue;
        const auto place = static_cast<std::size_t>(i);
        const HeldProperty held = HeldEntry(place);
        if (held.Slot() >= 0 && !mIndex) {
            // A run of built-ins the mirror never made goes at once: dropping one touches
            // nothing but this list, and a node holds dozens.
            const std::size_t start = mProperties.SlotStretchStart(place);
            mProperties.Erase(start, place + 1);
            i = static_cast<int>(start);
            continue;
        }
        if (held.IsDeferred()) {
            DropDeferred(place);
            continue;
        }
        KVizProperty property(*held.Wrapper());
        property.Destroy(true, false);
    }
    if (KVizObject_internal* mirror = GetInternalObjectImpl()) {
        mirror->DropPendingProperties();
        mirror->Close();
        mirror->Destroy();
        if (mirror == mInternalObject) mInternalObject = nullptr;
    }
}

KPlug* KVizObject::GetInternalPlug() const {
    return GetInternalPlugImpl();
}

KPlug* KVizObject::GetInternalObject() const {
    return GetInternalObjectImpl();
}

bool KVizObject::OwnsSource(const KVizObject* /*source*/, bool /*recursive*/) const {
    return false;
}

int KVizObject::GetObjectTypeCode() const {
    return 0;
}

void KVizObject::AddPropertyToTakes(KVizProperty* property) {
    KVizTakeNodeContainer* container = GetTakeNodeContainer();
    KVizObject* containerObject = container ? KVizContainerAsObject(container) : nullptr;
    if (containerObject && containerObject != this) containerObject->AddPropertyToTakes(property);
}

KVizObject* KVizObject::Clone(int /*cloneType*/) {
    return nullptr;
}

KVizObject_internal* KVizObject::GetInternalPlugImpl() const {
    return mInternalObject;
}

KVizObject_internal* KVizObject::GetInternalObjectImpl() const {
    return mInternalObject;
}

KVizTakeNodeContainer* KVizObject::GetTakeNodeContainer() {
    return nullptr;
}

KString KVizObject::GetTypeName() const {
    return KString();
}

KStringList KVizObject::GetTypeNameList() const {
    return KStringList();
}

void KVizObject::PropertyAdded(KVizProperty* property) {
    if (!property) return;
    property->SetObject(this);
    // Most properties are never seen from the older layer: their mirror is made on first need.
    property->LinkKPropertyWhenNeeded();
}

void KVizObject::PropertyRemoved(KVizProperty* property) {
    if (!property) return;
    property->UnlinkKProperty();
    property->SetObject(nullptr);
}

void KVizObject::CreateTakeNodeCurves(KVizTakeNode* /*takeNode*/) {}

void KVizObject::AddPropertyCurvesToTake(KVizTakeNode* takeNode) {
    KVizTakeNodeContainer* container = GetTakeNodeContainer();
    if (!container) return;
    KVizObject* containerObject = KVizContainerAsObject(container);
    for (int i = 0; i < GetPropertyCount(); ++i) {
        containerObject->AddPropertyToTakeNode(HeldAt(static_cast<std::size_t>(i)), takeNode);
    }
}

void KVizObject::AddPropertyToTakeNode(KVizProperty* /*property*/, KVizTakeNode* /*takeNode*/) {}

// ---- names ------------------------------------------------------------------------------------

void KVizObject::SetInitialName(const char* name) {
    mName.SetInitialAndCurrentName(name);
}

void KVizObject::SetName(const char* name, bool withPrefix) {
    if (!withPrefix) {
        mName.SetCurrentName(name);
        return;
    }
    const KString prefix = GetNamePrefixForType(GetObjectTypeCode());
    mName.SetCurrentName(ReplaceNameSpacePrefix(prefix.Buffer(), name).Buffer());
}

void KVizObject::SetNameSpace(const KString& nameSpace) {
    mName.SetNameSpace(nameSpace.Buffer());
}

KString KVizObject::GetNameWithoutNameSpace() const {
    const KString& nameSpace = mName.GetNameSpace();
    KString name(GetName());
    if (nameSpace.IsEmpty()) return name;
    const int at = name.Find(nameSpace.Buffer());
    if (at < 0) return name;
    KString rest = name.Mid(at + nameSpace.GetLen());
    if (!rest.IsEmpty() && (rest[0] == ':' || rest[0] == '.')) rest = rest.Mid(1);
    return name.Left(at) + rest;
}

KString KVizObject::GetNamePrefix() const {
    return GetNamePrefixForType(GetObjectTypeCode());
}

KString KVizObject::GetNameWithPrefix() const {
    return GetNamePrefix() + GetName();
}

KVizObject* KVizObject::CopyName(const KVizObject* other) {
    if (other && other->GetObjectTypeCode() == GetObjectTypeCode()) mName.AssignNames(other->mName);
    return this;
}

KString KVizObject::GetNamePrefixForType(int typeCode) {
    switch (typeCode) {
        case 1:
            return "Model::";
        case 2:
            return "Texture::";
        case 3:
            return "Material::";
        case 4:
        case 5:
            return "Video::";
        case 6:
        case 8:
        case 13:
            return "Constraint::";
        case 7:
            return "MarkerSet::";
        case 9:
        case 11:
            return "Pose::";
        case 12:
            return "ControlSetPlug::";
        case 14:
            return "Geometry::";
        case 16:
            return "GeometryWeightedMap::";
        case 17:
            return "Scene::";
        case 18:
            return "Deformer::";
        case 19:
            return "SubDeformer::";
        case 21:
            return "Cache::";
        default:
            return KString();
    }
}

KString KVizObject::StripNamePrefix(const char* text) {
    const KString whole(text ? text : "");
    const int at = whole.Find("::");
    return at < 0 ? whole : whole.Mid(at + 2);
}

// ---- properties -------------------------------------------------------------------------------

// Positions of the properties by exact name (table 0) and by case-folded name (table 1), each
// made on its first use and covering the properties [0, built). Names never change, so appending
// keeps a table valid; a removal takes the position out and moves the later ones down.
struct KVizObject::PropertyIndex {
    KNameTable mTables[2];
};

bool KVizObject::UsesIndex() const {
    // Teardown removes the properties from the last and looks for few: scans do, and the index
    // is not kept up to date for nothing.
    const int count = GetPropertyCount();
    if (count < kIndexThreshold || count >= KNameTable::kMaxPositions || mDestructing) return false;
    if (mIndex || mScans >= kScansBeforeIndex) return true;
    ++mScans;
    return false;
}

const KNameTable& KVizObject::Index(bool folded) const {
    if (!mIndex) mIndex = std::make_unique<PropertyIndex>();
    KNameTable& table = mIndex->mTables[folded];
    table.CoverUpTo(GetPropertyCount(), [this, folded](int position) {
        return KNameTable::Hash(HeldName(static_cast<std::size_t>(position)), folded);
    });
    return table;
}

void KVizObject::IndexRemove(int position) {
    if (!mIndex) return;
    const char* name = HeldName(static_cast<std::size_t>(position));
    for (const bool folded : {false, true}) {
        mIndex->mTables[folded].RemoveFromList(KNameTable::Hash(name, folded), position);
    }
}

KVizProperty KVizObject::GetProperty(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return KVizInvalidProperty();
    return KVizProperty(*HeldAt(static_cast<std::size_t>(index)));
}

KVizProperty KVizObject::FindPropertyFrom(const char* name, int start, int count) const {
    const int found = FindPropertyIndexFrom(name, start, count);
    return found < 0 ? KVizInvalidProperty() : GetProperty(found);
}

int KVizObject::FindPropertyIndexFrom(const char* name, int start, int count) const {
    if (!name || start < 0 || start >= count) return -1;
    if (UsesIndex()) {
        // The walk's answer without the walk: the first match at or after start, else the first
        // before it. A reader looks up every name a file lists for an object this way, many of
        // them names its list does not hold (they are its attribute's), which a walk would go all
        // the way round for.
        const int end = std::min(count, GetPropertyCount());
        const std::uint32_t hash = KNameTable::Hash(name, false);
        const KNameTable& table = Index(false);
        auto matches = [&](int i) {
            return i < end && NamesEqual(HeldName(static_cast<std::size_t>(i)), name, true);
        };
        const int after = table.FindFirst(hash, [&](int i) { return i >= start && matches(i); });
        return after >= 0 ? after : table.FindFirst(hash, matches);
    }
    int i = start;
    do {
        if (i < GetPropertyCount() &&
            std::strcmp(HeldName(static_cast<std::size_t>(i)), name) == 0) {
            return i;
        }
        i = i + 1 < count ? i + 1 : 0;
    } while (i != start);
    return -1;
}

namespace {
// What the unmade property of a deferred slot would answer, read from the class's stand-in.
struct UnmadeValue {
    double* values;
    int type = -1;
};

void ReadUnmadeValue(KProperty& standIn, void* context) {
    auto& out = *static_cast<UnmadeValue*>(context);
    // A flagless field would clear these flags: such a built-in is made to be read into.
    if (standIn.IsAnimatable() || standIn.IsUser() || standIn.HasFlag(8)) return;
    switch (standIn.GetValueKind()) {
        case KPropertyValueKind::eBool: {
            bool value = false;
            standIn.Get(&value);
            out.values[0] = value ? 1.0 : 0.0;
            break;
        }
        case KPropertyValueKind::eInt: {
            int value = 0;
            standIn.Get(&value);
            out.values[0] = value;
            break;
        }
        case KPropertyValueKind::eDouble:
            standIn.Get(&out.values[0]);
            break;
        case KPropertyValueKind::eVector4: {
            KgeTVector value;
            standIn.Get(&value);
            for (int i = 0; i < 3; ++i) out.values[i] = value[i];
            break;
        }
        default:
            return;
    }
    out.type = standIn.GetType();
}
}  // namespace

int KVizObject::PeekUnmadeProperty(int index, double (&values)[4], const char** name) const {
    if (index < 0 || index >= GetPropertyCount()) return -1;
    const HeldProperty held = HeldEntry(static_cast<std::size_t>(index));
    const KVizObject_internal* mirror = GetInternalObjectImpl();
    if (held.Slot() < 0 || !mirror || mirror->PeekDeferredProperty(held.Slot())) return -1;
    return PeekUnmadeSlot(*mirror, held.Slot(), values, name);
}

int KVizObject::PeekUnmadeBuiltIn(int slot, double (&values)[4]) const {
    const KVizObject_internal* mirror = GetInternalObjectImpl();
    // Made on the mirror: the object's entry may be made too, and is read as a made one.
    if (slot < 0 || !mirror || mirror->PeekDeferredProperty(slot)) return -1;
    return PeekUnmadeSlot(*mirror, slot, values, nullptr);
}

int KVizObject::PeekUnmadeSlot(const KVizObject_internal& mirror, int slot, double (&values)[4],
                               const char** name) {
    UnmadeValue unmade{values};
    if (name) *name = mirror.GetDeferredPropertyName(slot);
    // Straight from the members where the class can; through a stand-in where it cannot.
    if (!mirror.ReadDeferredNumbers(slot, values, unmade.type) &&
        !mirror.ReadDeferredProperty(slot, &ReadUnmadeValue, &unmade)) {
        return -1;
    }
    switch (unmade.type) {
        case eKPropertyBool:
            return eVizValueBool;
        case eKPropertyInt:
            return eVizValueInteger;
        case eKPropertyEnum:
            return eVizValueEnum;
        case eKPropertyDouble:
            return eVizValueDouble;
        case eKPropertyVector3D:
            return eVizValueDouble3;
        default:
            return -1;
    }
}

void KVizObject::UnmadeReader::Reset(const KVizObject& object) {
    mObject = &object;
    mMirror = object.GetInternalObjectImpl();
    mHeld.clear();
    mUnmade.clear();
    mHeldNext = 0;
    mUnmadeNext = 0;
    if (!mMirror) return;
    object.mProperties.ForEachRun([&](std::size_t position, std::uintptr_t word, std::size_t length) {
        const int slot = HeldProperty::FromWord(word).Slot();
        if (slot >= 0) {
            mHeld.push_back({static_cast<int>(position), slot, static_cast<int>(length)});
        }
    });
    int position = 0;
    auto takeUnmade = [&](KProperty* made, int slot, int length) {
        if (!made && slot >= 0) mUnmade.push_back({position, slot, length});
        position += length;
    };
    // Linking the object's pending properties in the mirror costs a made property each (a
    // material made in memory has all of its own pending): a mirror without built-ins still to
    // be made is read without them, as they only append made properties.
    mMirror->ForEachListedPropertyRun(takeUnmade);
    if (mUnmade.empty() || !mMirror->HasPendingProperties()) return;
    // Adding them looks their names up, which can make a built-in of the same name.
    mUnmade.clear();
    position = 0;
    mMirror->ForEachPropertyRun(takeUnmade);
}

// The object's runs lie in position order: the run the last index fell in is tried first (the
// properties are mostly read in order), then the runs are searched.
int KVizObject::UnmadeReader::SlotAt(int index) {
    if (mHeld.empty()) return -1;
    const Run* run = &mHeld[mHeldNext];
    if (index < run->first || index - run->first >= run->length) {
        const auto after = std::upper_bound(mHeld.begin(), mHeld.end(), index,
                                            [](int at, const Run& held) { return at < held.first; });
        if (after == mHeld.begin()) return -1;
        run = &*(after - 1);
        if (index - run->first >= run->length) return -1;
        mHeldNext = static_cast<std::size_t>(run - mHeld.data());
    }
    return run->slot + (index - run->first);
}

// The mirror's runs are tried from the one the last slot fell in: the object's built-ins mostly
// come in the mirror's order.
bool KVizObject::UnmadeReader::InMirrorRuns(int slot) {
    const std::size_t count = mUnmade.size();
    std::size_t at = mUnmadeNext;
    for (std::size_t step = 0; step < count; ++step, ++at) {
        if (at == count) at = 0;
        const Run& run = mUnmade[at];
        if (slot >= run.slot && slot - run.slot < run.length) {
            mUnmadeNext = at;
            return true;
        }
    }
    return false;
}

int KVizObject::UnmadeReader::Peek(int index, double (&values)[4], const char** name) {
    if (!mMirror) return -1;
    const int slot = SlotAt(index);
    if (slot < 0) return -1;
    // A slot outside the runs is made, or not the mirror's at all: the object tells which.
    if (!InMirrorRuns(slot)) return mObject->PeekUnmadeProperty(index, values, name);
    return PeekUnmadeSlot(*mMirror, slot, values, name);
}

bool KVizObject::ListsOnlyUnmadeBuiltIns(std::vector<std::pair<int, int>>& runs) const {
    runs.clear();
    const KVizObject_internal* mirror = GetInternalObjectImpl();
    // Pending properties are made ones once added.
    if (!mirror || mProperties.empty()) return false;
    mirror->SettlePendingProperties();
    bool unmade = true;
    mirror->ForEachListedPropertyRun([&](KProperty* made, int, int) { unmade = unmade && !made; });
    mProperties.ForEachRun([&](std::size_t, std::uintptr_t word, std::size_t length) {
        const int slot = HeldProperty::FromWord(word).Slot();
        unmade = unmade && slot >= 0;
        if (unmade) runs.emplace_back(slot, static_cast<int>(length));
    });
    if (!unmade) runs.clear();
    return unmade;
}

bool KVizObject::WriteUnmadeProperty(int index, const double (&values)[4]) {
    if (index < 0 || index >= GetPropertyCount()) return false;
    const HeldProperty held = HeldEntry(static_cast<std::size_t>(index));
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (held.Slot() < 0 || !mirror || mirror->PeekDeferredProperty(held.Slot())) return false;
    return mirror->WriteDeferredProperty(held.Slot(), values);
}

KVizProperty KVizObject::FindProperty(const char* name, bool caseSensitive) const {
    return FindPropertyOfType(name, nullptr, caseSensitive);
}

KVizProperty KVizObject::FindProperty(const char* name, KVizPropertyDataType type,
                                      bool caseSensitive) const {
    return FindPropertyOfType(name, &type, caseSensitive);
}

KVizProperty KVizObject::FindPropertyOfType(const char* name, const KVizPropertyDataType* type,
                                            bool caseSensitive) const {
    if (!name) return KVizInvalidProperty();
    auto matches = [&](int i) {
        // Only a property whose name matched is wrapped, to compare its data type.
        return !type || HeldAt(static_cast<std::size_t>(i))->GetPropertyDataType() == *type;
    };
    if (!UsesIndex()) {
        for (int i = 0; i < GetPropertyCount(); ++i) {
            if (NamesEqual(HeldName(static_cast<std::size_t>(i)), name, caseSensitive) &&
                matches(i)) {
                return GetProperty(i);
            }
        }
        return KVizInvalidProperty();
    }
    const int found =
        Index(!caseSensitive).FindFirst(KNameTable::Hash(name, !caseSensitive), [&](int i) {
            return NamesEqual(HeldName(static_cast<std::size_t>(i)), name, caseSensitive) &&
                   matches(i);
        });
    return found < 0 ? KVizInvalidProperty() : GetProperty(found);
}

KVizProperty* KVizObject::FindPropertyByInternal(const KProperty* property) const {
    if (!property) return nullptr;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        const HeldProperty held = HeldEntry(i);
        if (held.IsDeferred() ? DeferredOlder(held, false) == property
                              : held.Wrapper()->IsKProperty(property)) {
            return HeldAt(i);
        }
    }
    return nullptr;
}

KProperty* KVizObject::DeferredOlder(const HeldProperty& held, bool make) const {
    if (KProperty* older = held.Older()) return older;
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (!mirror || held.Slot() < 0) return nullptr;
    return make ? mirror->GetDeferredProperty(held.Slot())
                : mirror->PeekDeferredProperty(held.Slot());
}

KVizProperty* KVizObject::HeldAt(std::size_t place) const {
    const HeldProperty held = HeldEntry(place);
    if (!held.IsDeferred()) return held.Wrapper();
    // The entry is parted first from the run it stands in: a word of its own takes the wrapper
    // below without fail.
    mProperties.Set(place, held.Word());
    KProperty* older = DeferredOlder(held, true);
    KVizProperty* wrapper = older ? KVizProperty::NewFromInternal(mManager, older) : nullptr;
    if (!wrapper || !wrapper->IsValid()) {
        delete wrapper;
        // Out of memory: the property stays deferred. An invalid handle would read as a
        // property the object does not have, and a write would leave it out as a success.
        throw std::bad_alloc();
    }
    mProperties.Set(place, HeldProperty(wrapper).Word());
    const_cast<KVizObject*>(this)->PropertyAdded(wrapper);
    return wrapper;
}

const char* KVizObject::HeldName(std::size_t place) const {
    const HeldProperty held = HeldEntry(place);
    if (const KProperty* older = held.Older()) return older->GetName();
    if (const int slot = held.Slot(); slot >= 0) {
        const KVizObject_internal* mirror = GetInternalObjectImpl();
        if (!mirror) return "";
        // Made since by the mirror: it may have been renamed there.
        if (const KProperty* older = mirror->PeekDeferredProperty(slot)) return older->GetName();
        return mirror->GetDeferredPropertyName(slot);
    }
    return NameOf(held.Wrapper());
}

void KVizObject::DropDeferred(std::size_t place) {
    KProperty* older = HeldEntry(place).Older();
    IndexRemove(static_cast<int>(place));
    mProperties.Erase(place, place + 1);
    // One named by its mirror slot is the mirror's built-in: it goes with the mirror's list,
    // which Destruct closes next.
    if (!older) return;
    if (KVizObject_internal* mirror = GetInternalObjectImpl()) mirror->RemoveProperty(older);
}

int KVizObject::PositionOf(const KVizProperty* property) const {
    const int count = GetPropertyCount();
    // A deferred property has no record yet: no handle holds it.
    auto holds = [&](int i) {
        const KVizProperty* wrapper = HeldEntry(static_cast<std::size_t>(i)).Wrapper();
        return wrapper && *wrapper == *property;
    };
    // Objects tear their properties down from the last.
    if (count > 0 && holds(count - 1)) return count - 1;
    // A record held is found under its own name.
    if (UsesIndex()) {
        return Index(false).FindFirst(KNameTable::Hash(NameOf(property), false), holds);
    }
    for (int i = 0; i < count; ++i) {
        if (holds(i)) return i;
    }
    return -1;
}

void KVizObject::AddProperty(KVizProperty* property) {
    if (!property || !property->IsValid() || PositionOf(property) >= 0) return;
    AppendProperty(property);
}

void KVizObject::AppendProperty(KVizProperty* property) {
    mProperties.PushBack(HeldProperty(property).Word());
    PropertyAdded(property);
}

void KVizObject::RemoveProperty(KVizProperty* property) {
    if (!property) return;
    int at = PositionOf(property);
    if (at < 0) return;
    // Outside teardown the mirror sees the removal as it would with every link made.
    if (!mDestructing) {
        if (KVizObject_internal* mirror = GetInternalObjectImpl()) {
            if (LeavesMirrorAsIs(static_cast<std::size_t>(at), *mirror)) {
                DropPendingLink(*property);
            } else {
                mirror->SettlePendingProperties();
                at = PositionOf(property);
            }
        }
    }
    if (at >= 0) {
        IndexRemove(at);
        mProperties.Erase(static_cast<std::size_t>(at), static_cast<std::size_t>(at) + 1);
    }
    PropertyRemoved(property);
}

// A property whose link is still pending and would be linked last (no pending one follows it)
// would be made on the mirror and removed at once: the mirror ends as it is, with the others'
// links still to be made. Only where the mirror holds no built-ins still to be made, as making
// the link looks its name up, which makes a built-in of that name.
bool KVizObject::LeavesMirrorAsIs(std::size_t place, const KVizObject_internal& mirror) const {
    auto pending = [this](std::size_t at) {
        const KVizProperty* wrapper = HeldEntry(at).Wrapper();
        const auto* record =
            wrapper ? static_cast<const KVizProperty_internal*>(wrapper->GetInternalPlug()) : nullptr;
        return record && record->LinkPending();
    };
    if (!pending(place)) return false;
    for (std::size_t at = place + 1; at < mProperties.size(); ++at) {
        if (pending(at)) return false;
    }
    bool unmade = false;
    mirror.ForEachListedPropertyRun([&](KProperty* made, int slot, int) {
        unmade = unmade || (!made && slot >= 0);
    });
    return !unmade;
}

void KVizObject::DropPendingLink(KVizProperty& property) {
    auto* record = static_cast<KVizProperty_internal*>(property.GetInternalPlug());
    record->SetLinkPending(false);
    record->ClearPendingChanges();
}

void KVizObject::MirrorPendingProperties() {
    // Linking adds to the mirror only; the list here stays as it is.
    // A deferred property is the mirror's own.
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        if (const KVizProperty* wrapper = HeldEntry(i).Wrapper()) wrapper->SettleLink();
    }
}

// Whether each entry of the mirror's list already has its entry here, at the same position: the
// sync would then add nothing. A reader syncs every object it has read, whose lists mostly stand
// so, and the walk takes a run of unmade built-ins in a step where the sync takes them one by one.
bool KVizObject::HoldsMirrorEntries(const KVizObject_internal& mirror) const {
    std::size_t at = 0;
    bool held = true;
    mirror.ForEachPropertyRun([&](KProperty* older, int slot, int run) {
        auto left = static_cast<std::size_t>(run);
        while (held && left > 0) {
            if (at >= mProperties.size()) {
                held = false;
                return;
            }
            const HeldProperty entry = HeldEntry(at);
            if (!older) {
                // Still to be made by the mirror: held under the same slot. (An entry without a
                // property or a slot is one the sync passes over.)
                const int wanted = slot < 0 ? -1 : slot + static_cast<int>(run - left);
                if (wanted >= 0 && entry.Slot() != wanted) {
                    held = false;
                    return;
                }
                const std::size_t step =
                    wanted < 0 ? 1 : std::min(left, mProperties.RunRemaining(at));
                at += step;
                left -= step;
                continue;
            }
            // Made by the mirror: held under its slot, as the deferred older property, or by a
            // wrapper linked to it.
            const KVizProperty* wrapper = entry.Wrapper();
            held = (slot >= 0 && entry.Slot() == slot) || entry.Older() == older ||
                   (wrapper && wrapper->IsKProperty(older));
            ++at;
            --left;
        }
    });
    return held;
}

void KVizObject::SyncPropertiesFromInternal() {
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (!mirror) return;
    if (!mProperties.empty() && HoldsMirrorEntries(*mirror)) {
        mirror->TrimProperties();
        return;
    }
    // Runs of the mirror's built-ins still to be made are taken a run at a time: a fresh object
    // holds them as the mirror does, a word a run.
    auto forEachEntry = [&](auto&& visit) { mirror->ForEachPropertyRun(visit); };
    // Every object runs this when it is made: the set costs one block, not a node per property.
    // Slots are distinct within the mirror's list: the set needs them only against the slots
    // already held, so it is sized by the made properties.
    std::size_t made = 0;
    std::size_t words = 0;
    forEachEntry([&](KProperty* older, int, int) {
        made += older ? 1 : 0;
        ++words;
    });
    // A fresh object's list is filled once, a word for each of the mirror's; the mirror, built,
    // gives back the room it held for its built-ins one by one.
    if (mProperties.empty()) mProperties.ReserveWords(words);
    mirror->TrimProperties();
    if (mProperties.empty() && made == 0) {
        // A new object whose mirror has made none of its built-ins (every entry a run of slots):
        // nothing is held to tell apart, so the runs are taken as they stand.
        forEachEntry([&](KProperty*, int slot, int run) {
            if (slot >= 0) mProperties.PushSlots(slot, static_cast<std::size_t>(run));
        });
        return;
    }
    SeenPointers linked(mProperties.size() + made);
    // A slot stands in the set as an odd number, which no property's address is.
    auto slotKey = [](int slot) {
        return reinterpret_cast<const void*>((static_cast<std::uintptr_t>(slot) << 1) | 1);
    };
    bool heldSlots = false;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        const HeldProperty held = HeldEntry(i);
        if (held.Slot() >= 0) {
            heldSlots = true;
            linked.Insert(slotKey(held.Slot()));
            if (const KProperty* older = DeferredOlder(held, false)) linked.Insert(older);
        } else if (const KProperty* older = held.Older()) {
            linked.Insert(older);
        } else if (const KProperty* older = held.Wrapper()->GetKProperty()) {
            linked.Insert(older);
        }
    }
    forEachEntry([&](KProperty* older, int slot, int run) {
        if (!older && slot >= 0) {
            // Not made by the mirror yet: nothing can have made them animatable.
            if (!heldSlots) return mProperties.PushSlots(slot, static_cast<std::size_t>(run));
            for (int k = 0; k < run; ++k) {
                if (linked.Insert(slotKey(slot + k))) {
                    mProperties.PushBack(HeldProperty::DeferredSlot(slot + k).Word());
                }
            }
            return;
        }
        if (!older || !linked.Insert(older)) return;
        // Adding an animatable property gives the takes its channels: that is done now, unless
        // the object knows it would change nothing. Any other is wrapped on first need, as
        // adding it would have changed nothing else.
        if (!older->IsAnimatable() || WrapsAnimatableWhenNeeded(older)) {
            return mProperties.PushBack(HeldProperty::Deferred(older).Word());
        }
        // A new wrapper has a record of its own, which no list holds yet.
        KVizProperty* wrapped = KVizProperty::NewFromInternal(mManager, older);
        if (wrapped && wrapped->IsValid()) {
            AppendProperty(wrapped);
        } else {
            delete wrapped;
        }
    });
}

// ---- connections ------------------------------------------------------------------------------

namespace {

KClassId OrObjectClass(KClassId classId) {
    return classId.IsValid() ? classId : KVizObject::ClassId;
}

KVizPlug* PlugAt(const KVizConnectionView& view, int index) {
    return view.GetObjectAt(index);
}

// Lists up to this long are read in place by the look-ups by class: testing a few entries costs
// less than finding the list's view of the class (which holds the same entries, in the same
// order). Each entry is tested as the class's filter tests it.
constexpr int kInPlaceLength = 8;

KPlug* EntryOf(KPlug* mirror, bool sources, int index) {
    return sources ? mirror->GetSrc(index) : mirror->GetDst(index);
}

int ListLength(const KPlug* mirror, bool sources) {
    return sources ? mirror->GetSrcCount() : mirror->GetDstCount();
}

// The plug's mirror when the list is to be read in place; null otherwise.
KPlug* InPlaceMirror(const KVizPlug* plug, KClassId classId, bool sources) {
    if (!plug || !classId.IsValid()) return nullptr;
    KPlug* mirror = plug->GetInternalPlug();
    return mirror && ListLength(mirror, sources) <= kInPlaceLength ? mirror : nullptr;
}

KVizPlug* Accepted(KPlug* entry, KClassId classId) {
    KVizPlug* object = entry ? entry->GetLayerPlug() : nullptr;
    return object && object->IsRuntime(classId) ? object : nullptr;
}

int CountInPlace(KPlug* mirror, KClassId classId, bool sources) {
    const int count = ListLength(mirror, sources);
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        if (Accepted(EntryOf(mirror, sources, i), classId)) ++accepted;
    }
    return accepted;
}

KVizPlug* AtInPlace(KPlug* mirror, KClassId classId, bool sources, int index) {
    if (index < 0) return nullptr;
    const int count = ListLength(mirror, sources);
    for (int i = 0; i < count; ++i) {
        KVizPlug* object = Accepted(EntryOf(mirror, sources, i), classId);
        if (object && index-- == 0) return object;
    }
    return nullptr;
}

}  // namespace

bool KVizObject::ConnectSrcObject(KVizObject* source) {
    return KVizConnectSrc(this, source);
}

bool KVizObject::ConnectDstObject(KVizObject* destination) {
    return destination ? destination->ConnectSrcObject(this) : false;
}

bool KVizObject::DisconnectSrcObject(KVizObject* source) {
    return KVizDisconnectSrc(this, source);
}

bool KVizObject::DisconnectDstObject(KVizObject* destination) {
    return destination ? destination->DisconnectSrcObject(this) : false;
}

bool KVizObject::DisconnectAllSrcObject(KClassId classId) {
    for (int i = GetSrcObjectCount(classId) - 1; i >= 0; --i) {
        DisconnectSrcObject(GetSrcObject(classId, i));
    }
    return true;
}

bool KVizObject::IsConnectedSrcObject(const KVizObject* object) const {
    KPlug* mirror = GetInternalPlug();
    KPlug* other = object ? object->GetInternalPlug() : nullptr;
    return mirror && other && mirror->HasSrc(other);
}

bool KVizObject::IsConnectedDstObject(const KVizObject* object) const {
    return object ? object->IsConnectedSrcObject(this) : false;
}

int KVizObject::GetSrcObjectCountImpl(const KVizPlug* plug, KClassId classId) {
    if (KPlug* mirror = InPlaceMirror(plug, classId, true)) {
        return CountInPlace(mirror, classId, true);
    }
    return KVizConnectionsOf(plug, classId, true).GetCount();
}

KVizPlug* KVizObject::GetSrcObjectImpl(const KVizPlug* plug, KClassId classId, int index) {
    if (KPlug* mirror = InPlaceMirror(plug, classId, true)) {
        return AtInPlace(mirror, classId, true, index);
    }
    return PlugAt(KVizConnectionsOf(plug, classId, true), index);
}

int KVizObject::GetDstObjectCountImpl(const KVizPlug* plug, KClassId classId) {
    if (KPlug* mirror = InPlaceMirror(plug, classId, false)) {
        return CountInPlace(mirror, classId, false);
    }
    return KVizConnectionsOf(plug, classId, false).GetCount();
}

KVizPlug* KVizObject::GetDstObjectImpl(const KVizPlug* plug, KClassId classId, int index) {
    if (KPlug* mirror = InPlaceMirror(plug, classId, false)) {
        return AtInPlace(mirror, classId, false, index);
    }
    return PlugAt(KVizConnectionsOf(plug, classId, false), index);
}

int KVizObject::GetSrcObjectCount(KClassId classId) const {
    return GetSrcObjectCountImpl(this, OrObjectClass(classId));
}

KVizObject* KVizObject::GetSrcObject(KClassId classId, int index) const {
    return KVizAsObject(GetSrcObjectImpl(this, OrObjectClass(classId), index));
}

KVizObject* KVizObject::FindSrcObject(KClassId classId, const char* name, int startIndex) const {
    if (!name) return nullptr;
    const KVizConnectionView view = KVizConnectionsOf(this, OrObjectClass(classId), true);
    const int count = view.GetCount();
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; ++i) {
        auto* object = KVizAsObject(PlugAt(view, i));
        if (object && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

int KVizObject::GetDstObjectCount(KClassId classId) const {
    return GetDstObjectCountImpl(this, OrObjectClass(classId));
}

KVizObject* KVizObject::GetDstObject(KClassId classId, int index) const {
    return KVizAsObject(GetDstObjectImpl(this, OrObjectClass(classId), index));
}

// ---- scene ------------------------------------------------------------------------------------

namespace {

// Connection lists up to this long are read in place by the scene walk: an object's list holds
// its manager's object list, its parent or node and its scene, and so few entries are read in
// less than it costs to find a view. A longer one (a geometry shared by many nodes, which may
// have joined its scene after all of them) answers through the view its mirror keeps.
constexpr int kSceneScanLength = 8;

}  // namespace

KVizObject* KVizObject::SourceScene() const {
    if (tSceneless.Holds(this)) return nullptr;
    const KClassId& scene = SceneClassId();
    if (!scene.IsValid()) return nullptr;
    KPlug* mirror = GetInternalPlug();
    if (!mirror) return nullptr;
    const int count = mirror->GetDstCount();
    if (count > kSceneScanLength) return GetDstObject(scene, 0);
    // Only an object's mirror can stand for a scene: a property never is one.
    for (int i = 0; i < count; ++i) {
        KPlug* entry = mirror->GetDst(i);
        KVizObject* object = entry ? entry->GetLayerObject() : nullptr;
        if (object && object->IsRuntime(scene)) return object;
    }
    return nullptr;
}

namespace {

// The sources of class KVizObject that the scene walk visits: a short list read in place (only
// object mirrors stand for objects), a longer one through the view its mirror keeps.
int ObjectSourceCount(const KVizObject* object) {
    KPlug* mirror = object->GetInternalPlug();
    const int count = mirror ? mirror->GetSrcCount() : 0;
    if (count > kSceneScanLength) return object->GetSrcObjectCount(KVizObject::ClassId);
    int objects = 0;
    for (int i = 0; i < count; ++i) {
        KVizObject* source = KVizObjectOfMirror(mirror->GetSrc(i));
        if (source && source->IsRuntime(KVizObject::ClassId)) ++objects;
    }
    return objects;
}

KVizObject* ObjectSourceAt(const KVizObject* object, int index) {
    KPlug* mirror = object->GetInternalPlug();
    const int count = mirror ? mirror->GetSrcCount() : 0;
    if (count > kSceneScanLength) return object->GetSrcObject(KVizObject::ClassId, index);
    for (int i = 0; i < count && index >= 0; ++i) {
        KVizObject* source = KVizObjectOfMirror(mirror->GetSrc(i));
        if (source && source->IsRuntime(KVizObject::ClassId) && index-- == 0) return source;
    }
    return nullptr;
}

}  // namespace

KVizScene* KVizObject::GetScene() const {
    KVizObject* scene = SourceScene();
    return scene ? KVizObjectAsScene(scene) : nullptr;
}

KVizScene* KVizObject::GetScene(const KVizObject* object) {
    return object ? object->GetScene() : nullptr;
}

// Objects joining a scene bring their sources along, and theirs in turn, depth first: a chain
// of any depth, as a file may hold, joins on one stack of frames rather than one call per level.
// Each frame is an object whose sources are still to look at. SetScene called for a source by the
// walk itself (or by the connection event that follows joining) only adds its frame; any other
// call, an override giving the scene to what its layers hold for instance, finishes its own
// frames before it returns, so the order of joining stays that of nested calls.
namespace {

struct SceneJoinWalk {
    struct Frame {
        KVizObject* object;
        KVizScene* scene;
        int next;
        int count;
    };
    std::vector<Frame> frames;
    // The object whose SetScene is to add its frame and return.
    const KVizObject* queued = nullptr;
    // The object SetScene is connecting to a scene, that scene's object, and whether the
    // connection has been made (its after event reached the object): SetScene called for the
    // pair from that event knows the object's scene without looking for it again.
    const KVizObject* joining = nullptr;
    const KVizObject* joiningScene = nullptr;
    bool joined = false;
};

thread_local SceneJoinWalk* tSceneJoin = nullptr;

// The frames of the walks on this thread, one walk at a time: every object joining a scene starts
// a walk, and a stack kept from one to the next spares each an allocation.
SceneJoinWalk& ThreadWalk() {
    thread_local SceneJoinWalk walk;
    return walk;
}

// Whether the scene is among the object's destinations, which answers that the object has a
// scene at once: a source shared by many (a geometry of many nodes) would otherwise have its
// scene looked for among all of its destinations each time one of them joins.
bool InScene(const KVizObject* object, KVizScene* scene) {
    KVizObject* sceneObject = KVizSceneAsObject(scene);
    KPlug* sceneMirror = sceneObject ? sceneObject->GetInternalPlug() : nullptr;
    KPlug* mirror = object->GetInternalPlug();
    return sceneMirror && mirror && mirror->HasDst(sceneMirror) &&
           sceneObject->IsRuntime(SceneClassId());
}

// The walk under way on this thread, or a new one for as long as the scope lasts.
class SceneJoinScope {
public:
    SceneJoinScope()
        : mStarts(tSceneJoin == nullptr),
          mWalk(mStarts ? ThreadWalk() : *tSceneJoin),
          mHeight(mWalk.frames.size()) {
        if (mStarts) tSceneJoin = &mWalk;
    }
    ~SceneJoinScope() {
        if (!mStarts) return;
        mWalk.frames.clear();
        mWalk.queued = nullptr;
        mWalk.joining = nullptr;
        mWalk.joiningScene = nullptr;
        mWalk.joined = false;
        tSceneJoin = nullptr;
    }
    SceneJoinScope(const SceneJoinScope&) = delete;
    SceneJoinScope& operator=(const SceneJoinScope&) = delete;

    SceneJoinWalk& Walk() { return mWalk; }
    // Whether the object's SetScene only adds its frame; asked once per call.
    bool TakeQueued(const KVizObject* object) {
        if (mWalk.queued != object) return false;
        mWalk.queued = nullptr;
        return true;
    }
    // Down to the frames there were when the scope began.
    void Finish() {
        while (mWalk.frames.size() > mHeight) {
            SceneJoinWalk::Frame& frame = mWalk.frames.back();
            if (frame.next >= frame.count) {
                mWalk.frames.pop_back();
                continue;
            }
            KVizObject* source = ObjectSourceAt(frame.object, frame.next++);
            KVizScene* scene = frame.scene;
            if (!source || InScene(source, scene) || source->GetScene()) continue;
            const KVizObject* saved = mWalk.queued;
            mWalk.queued = source;
            tSceneless = {source, KPlugConnectionList::GetGeneration()};
            source->SetScene(scene);
            tSceneless.object = nullptr;
            mWalk.queued = saved;
        }
    }

private:
    bool mStarts;
    SceneJoinWalk& mWalk;
    std::size_t mHeight;
};

// Connects the object to the scene with the pair noted in the walk for as long as it takes, and
// the pair noted before put back afterwards, also when the connection fails.
class SceneConnection {
public:
    SceneConnection(SceneJoinWalk& walk, const KVizObject* object, const KVizObject* sceneObject)
        : mWalk(walk),
          mJoining(walk.joining),
          mJoiningScene(walk.joiningScene),
          mJoined(walk.joined) {
        walk.joining = object;
        walk.joiningScene = sceneObject;
        walk.joined = false;
    }
    ~SceneConnection() {
        mWalk.joining = mJoining;
        mWalk.joiningScene = mJoiningScene;
        mWalk.joined = mJoined;
    }
    SceneConnection(const SceneConnection&) = delete;
    SceneConnection& operator=(const SceneConnection&) = delete;

private:
    SceneJoinWalk& mWalk;
    const KVizObject* mJoining;
    const KVizObject* mJoiningScene;
    bool mJoined;
};

void ConnectToScene(SceneJoinWalk& walk, KVizObject* object, KVizObject* sceneObject) {
    const SceneConnection noted(walk, object, sceneObject);
    object->ConnectDstObject(sceneObject);
}

}  // namespace

bool KVizObject::OnConnectionEvent(const ConnectionEvent& event) {
    if (event.mType != eVizAfterAddDst || event.mSrc != this) return true;
    auto* destination = KVizAsObject(event.mDst);
    if (!destination) return true;
    SceneJoinWalk* walk = tSceneJoin;
    if (walk && walk->joining == this && walk->joiningScene == destination) {
        // The connection this object's own SetScene makes to its new scene: that call goes on to
        // queue its sources, and a scene the scene itself belongs to could not take the object
        // any more (an object stays in its first scene), so there is nothing to join here.
        walk->joined = true;
        return true;
    }
    if (KVizScene* scene = destination->GetScene()) {
        JoinSceneOfDestination(scene);
    } else if (SceneClassId().IsValid() && destination->Is(SceneClassId())) {
        JoinSceneOfDestination(KVizObjectAsScene(destination));
    }
    return true;
}

void KVizObject::JoinSceneOfDestination(KVizScene* scene) {
    SceneJoinWalk* walk = tSceneJoin;
    if (!walk) {
        SetScene(scene);
        return;
    }
    const KVizObject* saved = walk->queued;
    walk->queued = this;
    SetScene(scene);
    walk->queued = saved;
}

void KVizObject::SetScene(KVizScene* scene) {
    if (!scene) {
        if (KVizObject* current = SourceScene()) DisconnectDstObject(current);
        return;
    }
    KVizObject* sceneObject = KVizSceneAsObject(scene);
    const SceneJoinWalk* walk = tSceneJoin;
    // Called from the event of the connection this object's own SetScene has just made to that
    // scene: it is the object's scene, as it had none before.
    const bool justJoined = walk && walk->joined && walk->joining == this &&
                            walk->joiningScene == sceneObject;
    KVizObject* current = justJoined ? sceneObject : SourceScene();
    if (current && current != sceneObject) return;  // an object stays in its first scene
    SceneJoinScope join;
    const bool queued = join.TakeQueued(this);
    std::vector<SceneJoinWalk::Frame>& frames = join.Walk().frames;
    const std::size_t before = frames.size();
    // Already in this scene: connecting again would only be refused by the scene.
    if (!current) ConnectToScene(join.Walk(), this, sceneObject);
    // Joining told this object of its new scene, which queued its sources already: a second
    // frame would only look at each of them again.
    const bool framed = frames.size() == before + 1 && frames.back().object == this &&
                        frames.back().scene == scene && frames.back().next == 0;
    if (!framed) frames.push_back({this, scene, 0, ObjectSourceCount(this)});
    if (!queued) join.Finish();
}

// ---- conversions to and from the scene classes ------------------------------------------------

KVizObject* KVizSceneAsObject(KVizScene* scene) {
    return scene && gSceneToObject ? gSceneToObject(scene) : nullptr;
}

KVizScene* KVizObjectAsScene(KVizObject* object) {
    const KClassId& scene = SceneClassId();
    if (!object || !scene.IsValid() || !object->Is(scene) || !gObjectToScene) return nullptr;
    return gObjectToScene(object);
}

KVizObject* KVizContainerAsObject(KVizTakeNodeContainer* container) {
    return container && gContainerToObject ? gContainerToObject(container) : nullptr;
}

void KVizInstallSceneConversions(KVizSceneToObject toObject, KVizObjectToScene toScene) {
    gSceneToObject = toObject;
    gObjectToScene = toScene;
}

void KVizInstallContainerConversion(KVizContainerToObject toObject) {
    gContainerToObject = toObject;
}
