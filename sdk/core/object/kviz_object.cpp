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
#include "core/plug/kproperty.h"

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

// Below this many properties a scan is cheaper than keeping the name index.
constexpr int kIndexThreshold = 16;

bool NamesEqual(const char* a, const char* b, bool caseSensitive) {
    if (caseSensitive) return std::strcmp(a, b) == 0;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Gives F's mirror the way back from an older property to the object's takes.
void OnMirrorPropertyChanged(KVizObject* object, KProperty* property) {
    if (!object) return;
    if (KVizProperty* changed = object->FindPropertyByInternal(property)) {
        object->AddPropertyToTakes(changed);
    }
}

}  // namespace

// ---- KVizObjectName ---------------------------------------------------------------------------

KVizObjectName::KVizObjectName(const char* name)
    : mInitialName(name ? name : ""), mCurrentName(name ? name : "") {}

KVizObjectName::KVizObjectName(const KVizObjectName& other)
    : mInitialName(other.mInitialName), mCurrentName(other.mCurrentName) {}

void KVizObjectName::AssignNames(const KVizObjectName& other) {
    mInitialName = other.mInitialName;
    mCurrentName = other.mCurrentName;
}

void KVizObjectName::SetInitialAndCurrentName(const char* name) {
    mInitialName = name ? name : "";
    mCurrentName = name ? name : "";
}

void KVizObjectName::SetCurrentName(const char* name) {
    mCurrentName = name ? name : "";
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
}

void KVizObject::Destruct(bool recursive, bool dependents) {
    mDestructing = true;
    // Owned sources: destroying one also removes it from the sources, so the index stays. When
    // more went with it, sources already passed may be among them: the walk starts over.
    for (int i = 0; i < GetSrcObjectCount(ClassId);) {
        KVizObject* source = GetSrcObject(ClassId, i);
        if (source && !source->mDestructing && OwnsSource(source, recursive)) {
            const int before = GetSrcObjectCount(ClassId);
            source->Destroy(recursive, dependents);
            if (GetSrcObjectCount(ClassId) < before - 1) i = 0;
        } else {
            ++i;
        }
    }
    for (int i = GetPropertyCount() - 1; i >= 0; --i) {
        if (i >= GetPropertyCount()) continue;
        const auto place = static_cast<std::size_t>(i);
        if (mProperties[place].IsDeferred()) {
            DropDeferred(place);
            continue;
        }
        KVizProperty property(*mProperties[place].Wrapper());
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

namespace {

std::size_t HashName(const char* name, bool fold) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char* c = name; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        hash ^= fold ? static_cast<unsigned char>(std::tolower(byte)) : byte;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

constexpr std::int32_t kFreeSlot = -1;
constexpr std::size_t kFirstIndexSlots = 32;

void InsertSlot(std::vector<std::int32_t>& slots, std::size_t hash, int place) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    while (slots[at] != kFreeSlot) at = (at + 1) & mask;
    slots[at] = place;
}

// Frees the slot of the place that was inserted last: the table is then as it was before.
void EraseLastSlot(std::vector<std::int32_t>& slots, std::size_t hash, int place) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask; slots[at] != kFreeSlot; at = (at + 1) & mask) {
        if (slots[at] == place) {
            slots[at] = kFreeSlot;
            return;
        }
    }
}

}  // namespace

// Places of the properties [0, mBuilt) by the hash of their exact and of their case-folded
// name, in two open-addressed tables (linear probing, at most half full). Names are compared at
// the properties themselves, so the index holds no text. Places of one name lie along its probe
// run in ascending order, since each was inserted after the ones before it; appending keeps the
// index valid, removing the last place undoes its insertion, any other removal drops the index.
struct KVizObject::PropertyIndex {
    // A table is made by its first look-up: most objects are only ever searched case-sensitively.
    struct Table {
        std::vector<std::int32_t> mSlots;
        int mBuilt = 0;
    };
    Table mExact;
    Table mFolded;
};

// The held records in one open-addressed table (linear probing, at most half full, erasure by
// shifting the following run back): one block, however many properties.
struct KVizObject::RecordSet {
    std::vector<const KVizProperty_internal*> mSlots = std::vector<const KVizProperty_internal*>(8);
    std::size_t mUsed = 0;

    std::size_t Home(const KVizProperty_internal* record) const {
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
        bits *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(bits >> 32) & (mSlots.size() - 1);
    }
    // The record's slot, or the free slot where it would go.
    std::size_t Probe(const KVizProperty_internal* record) const {
        std::size_t at = Home(record);
        while (mSlots[at] && mSlots[at] != record) at = (at + 1) & (mSlots.size() - 1);
        return at;
    }
    bool Contains(const KVizProperty_internal* record) const {
        return mSlots[Probe(record)] == record;
    }
    void Insert(const KVizProperty_internal* record) {
        if ((mUsed + 1) * 2 > mSlots.size()) {
            std::vector<const KVizProperty_internal*> old(mSlots.size() * 2);
            old.swap(mSlots);
            for (const KVizProperty_internal* held : old) {
                if (held) mSlots[Probe(held)] = held;
            }
        }
        const std::size_t at = Probe(record);
        if (mSlots[at]) return;
        mSlots[at] = record;
        ++mUsed;
    }
    void Erase(const KVizProperty_internal* record) {
        std::size_t hole = Probe(record);
        if (!mSlots[hole]) return;
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t next = (hole + 1) & mask; mSlots[next]; next = (next + 1) & mask) {
            const std::size_t home = Home(mSlots[next]);
            // An entry whose home lies cyclically in (hole, next] stays where it is.
            const bool stays = hole <= next ? (hole < home && home <= next)
                                            : (hole < home || home <= next);
            if (stays) continue;
            mSlots[hole] = mSlots[next];
            hole = next;
        }
        mSlots[hole] = nullptr;
        --mUsed;
    }
};

KVizProperty* KVizObject::HeldAt(std::size_t place) const {
    HeldProperty& held = mProperties[place];
    if (!held.IsDeferred()) return held.Wrapper();
    KVizProperty* wrapper = KVizProperty::NewFromInternal(mManager, held.Older());
    if (!wrapper || !wrapper->IsValid()) {
        delete wrapper;
        // Out of memory: the property stays deferred and reads as the invalid handle.
        return const_cast<KVizProperty*>(&KVizInvalidProperty());
    }
    held = HeldProperty(wrapper);
    if (mPropertyRecords) mPropertyRecords->Insert(wrapper->GetInternal());
    const_cast<KVizObject*>(this)->PropertyAdded(wrapper);
    return wrapper;
}

const char* KVizObject::HeldName(std::size_t place) const {
    const HeldProperty& held = mProperties[place];
    if (const KProperty* older = held.Older()) return older->GetName();
    return NameOf(held.Wrapper());
}

const std::vector<std::int32_t>& KVizObject::IndexSlots(bool fold) const {
    if (!mIndex) mIndex = std::make_unique<PropertyIndex>();
    PropertyIndex::Table& table = fold ? mIndex->mFolded : mIndex->mExact;
    const auto count = static_cast<std::size_t>(GetPropertyCount());
    // At most three quarters full.
    if (count * 4 > table.mSlots.size() * 3) {
        std::size_t slots = kFirstIndexSlots;
        while (count * 4 > slots * 3) slots *= 2;
        table.mSlots.assign(slots, kFreeSlot);
        table.mBuilt = 0;
    }
    for (; table.mBuilt < GetPropertyCount(); ++table.mBuilt) {
        const char* name = HeldName(static_cast<std::size_t>(table.mBuilt));
        InsertSlot(table.mSlots, HashName(name, fold), table.mBuilt);
    }
    return table.mSlots;
}

void KVizObject::InvalidateIndex() {
    mIndex.reset();
}

KVizProperty KVizObject::GetProperty(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return KVizInvalidProperty();
    return KVizProperty(*HeldAt(static_cast<std::size_t>(index)));
}

KVizProperty KVizObject::FindPropertyFrom(const char* name, int start, int count) const {
    if (!name || start < 0 || start >= count) return KVizInvalidProperty();
    int i = start;
    do {
        if (i < GetPropertyCount() && std::strcmp(HeldName(static_cast<std::size_t>(i)), name) == 0) {
            return GetProperty(i);
        }
        i = i + 1 < count ? i + 1 : 0;
    } while (i != start);
    return KVizInvalidProperty();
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
    // Only a property whose name matches is wrapped, to compare its data type.
    auto matches = [&](int i) {
        const auto place = static_cast<std::size_t>(i);
        return NamesEqual(HeldName(place), name, caseSensitive) &&
               (!type || HeldAt(place)->GetPropertyDataType() == *type);
    };
    if (GetPropertyCount() < kIndexThreshold) {
        for (int i = 0; i < GetPropertyCount(); ++i) {
            if (matches(i)) return GetProperty(i);
        }
        return KVizInvalidProperty();
    }
    const std::vector<std::int32_t>& slots = IndexSlots(!caseSensitive);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = HashName(name, !caseSensitive) & mask; slots[at] != kFreeSlot;
         at = (at + 1) & mask) {
        if (matches(slots[at])) return GetProperty(slots[at]);
    }
    return KVizInvalidProperty();
}

KVizProperty* KVizObject::FindPropertyByInternal(const KProperty* property) const {
    if (!property) return nullptr;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        const HeldProperty& held = mProperties[i];
        if (held.IsDeferred() ? held.Older() == property : held.Wrapper()->IsKProperty(property)) {
            return HeldAt(i);
        }
    }
    return nullptr;
}

bool KVizObject::HoldsRecord(const KVizProperty* property) const {
    if (mPropertyRecords) return mPropertyRecords->Contains(property->GetInternal());
    for (const HeldProperty& held : mProperties) {
        if (const KVizProperty* wrapper = held.Wrapper(); wrapper && *wrapper == *property) {
            return true;
        }
    }
    return false;
}

void KVizObject::AddProperty(KVizProperty* property) {
    if (!property || !property->IsValid() || HoldsRecord(property)) return;
    // Objects with few wrapped properties find a held record by scanning them; deferred ones
    // hold no record and count for nothing.
    const auto wrapped = [this] {
        return static_cast<std::size_t>(std::count_if(
            mProperties.begin(), mProperties.end(),
            [](const HeldProperty& held) { return !held.IsDeferred(); }));
    };
    if (!mPropertyRecords && mProperties.size() >= kPropertyRecordSetThreshold &&
        wrapped() >= kPropertyRecordSetThreshold) {
        mPropertyRecords = std::make_unique<RecordSet>();
        for (const HeldProperty& held : mProperties) {
            if (const KVizProperty* wrapper = held.Wrapper()) {
                mPropertyRecords->Insert(wrapper->GetInternal());
            }
        }
    }
    if (mPropertyRecords) mPropertyRecords->Insert(property->GetInternal());
    // A list reserved for a class's built-in properties grows by a quarter, not twice over,
    // when a few more are added.
    if (mProperties.size() == mProperties.capacity()) {
        mProperties.reserve(mProperties.size() + mProperties.size() / 4 + 4);
    }
    mProperties.emplace_back(property);
    PropertyAdded(property);
}

void KVizObject::ErasePlace(std::size_t place) {
    const bool last = place + 1 == mProperties.size();
    if (last && mIndex) {
        const char* name = HeldName(place);
        const int at = static_cast<int>(place);
        for (bool fold : {false, true}) {
            PropertyIndex::Table& table = fold ? mIndex->mFolded : mIndex->mExact;
            // A table not yet built over the last place does not hold it.
            if (table.mBuilt != GetPropertyCount()) continue;
            EraseLastSlot(table.mSlots, HashName(name, fold), at);
            --table.mBuilt;
        }
    } else {
        InvalidateIndex();
    }
    mProperties.erase(mProperties.begin() + static_cast<std::ptrdiff_t>(place));
}

void KVizObject::RemoveProperty(KVizProperty* property) {
    if (!property || !HoldsRecord(property)) return;
    // Outside teardown the mirror sees the removal as it would with every link made.
    if (!mDestructing) {
        if (KVizObject_internal* mirror = GetInternalObjectImpl())
            mirror->SettlePendingProperties();
    }
    if (mPropertyRecords) mPropertyRecords->Erase(property->GetInternal());
    // Objects tear their properties down from the last, so look from the end.
    for (std::size_t i = mProperties.size(); i-- > 0;) {
        const KVizProperty* wrapper = mProperties[i].Wrapper();
        if (!wrapper || *wrapper != *property) continue;
        ErasePlace(i);
        break;
    }
    PropertyRemoved(property);
}

void KVizObject::DropDeferred(std::size_t place) {
    KProperty* older = mProperties[place].Older();
    ErasePlace(place);
    if (KVizObject_internal* mirror = GetInternalObjectImpl()) mirror->RemoveProperty(older);
}

void KVizObject::MirrorPendingProperties() {
    // Linking adds to the mirror only; the list here stays as it is. A deferred property is the
    // mirror's own.
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        if (const KVizProperty* wrapper = mProperties[i].Wrapper()) wrapper->SettleLink();
    }
}

void KVizObject::SyncPropertiesFromInternal() {
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (!mirror) return;
    const int count = mirror->GetPropertyCount();
    std::vector<const KProperty*> linked;
    linked.reserve(mProperties.size() + static_cast<std::size_t>(count));
    for (const HeldProperty& held : mProperties) {
        if (const KProperty* older = held.Older()) {
            linked.push_back(older);
        } else if (const KProperty* older = held.Wrapper()->GetKProperty()) {
            linked.push_back(older);
        }
    }
    std::sort(linked.begin(), linked.end());
    mProperties.reserve(mProperties.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        KProperty* older = mirror->GetPropertyAt(i);
        if (!older) continue;
        const auto at = std::lower_bound(linked.begin(), linked.end(), older);
        if (at != linked.end() && *at == older) continue;
        linked.insert(at, older);
        // Adding an animatable property gives the takes its channels: that is done now. Any
        // other is wrapped on first need, as adding it would have changed nothing else.
        if (older->IsAnimatable()) {
            AddProperty(KVizProperty::NewFromInternal(mManager, older));
        } else {
            mProperties.push_back(HeldProperty::Deferred(older));
        }
    }
}

// ---- connections ------------------------------------------------------------------------------

namespace {

KClassId OrObjectClass(KClassId classId) {
    return classId.IsValid() ? classId : KVizObject::ClassId;
}

int CountIn(KPlug* view, bool sources) {
    if (!view) return 0;
    return sources ? view->GetSrcCount() : view->GetDstCount();
}

KVizPlug* PlugAt(KPlug* view, bool sources, int index) {
    if (!view || index < 0 || index >= CountIn(view, sources)) return nullptr;
    return KVizObjectFromPlug(sources ? view->GetSrc(index) : view->GetDst(index));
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
    return CountIn(KVizConnectionView(plug, classId, true), true);
}

KVizPlug* KVizObject::GetSrcObjectImpl(const KVizPlug* plug, KClassId classId, int index) {
    return PlugAt(KVizConnectionView(plug, classId, true), true, index);
}

int KVizObject::GetDstObjectCountImpl(const KVizPlug* plug, KClassId classId) {
    return CountIn(KVizConnectionView(plug, classId, false), false);
}

KVizPlug* KVizObject::GetDstObjectImpl(const KVizPlug* plug, KClassId classId, int index) {
    return PlugAt(KVizConnectionView(plug, classId, false), false, index);
}

int KVizObject::GetSrcObjectCount(KClassId classId) const {
    return GetSrcObjectCountImpl(this, OrObjectClass(classId));
}

KVizObject* KVizObject::GetSrcObject(KClassId classId, int index) const {
    return dynamic_cast<KVizObject*>(GetSrcObjectImpl(this, OrObjectClass(classId), index));
}

KVizObject* KVizObject::FindSrcObject(KClassId classId, const char* name, int startIndex) const {
    if (!name) return nullptr;
    KPlug* view = KVizConnectionView(this, OrObjectClass(classId), true);
    for (int i = startIndex < 0 ? 0 : startIndex; i < CountIn(view, true); ++i) {
        auto* object = dynamic_cast<KVizObject*>(PlugAt(view, true, i));
        if (object && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

int KVizObject::GetDstObjectCount(KClassId classId) const {
    return GetDstObjectCountImpl(this, OrObjectClass(classId));
}

KVizObject* KVizObject::GetDstObject(KClassId classId, int index) const {
    return dynamic_cast<KVizObject*>(GetDstObjectImpl(this, OrObjectClass(classId), index));
}

// ---- scene ------------------------------------------------------------------------------------

KVizObject* KVizObject::SourceScene() const {
    const KClassId& scene = SceneClassId();
    return scene.IsValid() ? GetDstObject(scene, 0) : nullptr;
}

KVizScene* KVizObject::GetScene() const {
    KVizObject* scene = SourceScene();
    return scene ? KVizObjectAsScene(scene) : nullptr;
}

KVizScene* KVizObject::GetScene(const KVizObject* object) {
    return object ? object->GetScene() : nullptr;
}

bool KVizObject::OnConnectionEvent(const ConnectionEvent& event) {
    if (event.mType != eVizAfterAddDst || event.mSrc != this) return true;
    auto* destination = dynamic_cast<KVizObject*>(event.mDst);
    if (!destination) return true;
    if (KVizScene* scene = destination->GetScene()) {
        SetScene(scene);
    } else if (SceneClassId().IsValid() && destination->Is(SceneClassId())) {
        SetScene(KVizObjectAsScene(destination));
    }
    return true;
}

void KVizObject::SetScene(KVizScene* scene) {
    KVizObject* current = SourceScene();
    if (!scene) {
        if (current) DisconnectDstObject(current);
        return;
    }
    KVizObject* sceneObject = KVizSceneAsObject(scene);
    if (current && current != sceneObject) return;  // an object stays in its first scene
    // Already in this scene: connecting again would only be refused by the scene.
    if (!current) ConnectDstObject(sceneObject);
    const int count = GetSrcObjectCount(ClassId);
    for (int i = 0; i < count; ++i) {
        KVizObject* source = GetSrcObject(ClassId, i);
        if (source && !source->GetScene()) source->SetScene(scene);
    }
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
