#include "core/object/kviz_object.h"

#include <cctype>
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
    return record ? record->mName.c_str() : "";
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

std::string FoldCase(const char* text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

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
        KVizProperty property(*mProperties[static_cast<std::size_t>(i)]);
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
        containerObject->AddPropertyToTakeNode(mProperties[static_cast<std::size_t>(i)], takeNode);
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

// Positions of the properties by exact and by case-folded name, in ascending order, for the
// properties [0, mBuilt). Names never change, so appending keeps it valid; removals other than
// of the last property drop it.
struct KVizObject::PropertyIndex {
    std::unordered_map<std::string, std::vector<int>> mExact;
    std::unordered_map<std::string, std::vector<int>> mFolded;
    int mBuilt = 0;
};

KVizObject::PropertyIndex& KVizObject::Index() const {
    if (!mIndex) mIndex = std::make_unique<PropertyIndex>();
    for (; mIndex->mBuilt < GetPropertyCount(); ++mIndex->mBuilt) {
        const int i = mIndex->mBuilt;
        const char* name = NameOf(mProperties[static_cast<std::size_t>(i)]);
        mIndex->mExact[name].push_back(i);
        mIndex->mFolded[FoldCase(name)].push_back(i);
    }
    return *mIndex;
}

void KVizObject::InvalidateIndex() {
    mIndex.reset();
}

KVizProperty KVizObject::GetProperty(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return KVizInvalidProperty();
    return KVizProperty(*mProperties[static_cast<std::size_t>(index)]);
}

KVizProperty KVizObject::FindPropertyFrom(const char* name, int start, int count) const {
    if (!name || start < 0 || start >= count) return KVizInvalidProperty();
    int i = start;
    do {
        if (i < GetPropertyCount() &&
            std::strcmp(NameOf(mProperties[static_cast<std::size_t>(i)]), name) == 0) {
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
    auto matches = [&](int i) {
        return !type || mProperties[static_cast<std::size_t>(i)]->GetPropertyDataType() == *type;
    };
    if (GetPropertyCount() < kIndexThreshold) {
        for (int i = 0; i < GetPropertyCount(); ++i) {
            if (NamesEqual(NameOf(mProperties[static_cast<std::size_t>(i)]), name, caseSensitive) &&
                matches(i)) {
                return GetProperty(i);
            }
        }
        return KVizInvalidProperty();
    }
    const PropertyIndex& index = Index();
    const auto& map = caseSensitive ? index.mExact : index.mFolded;
    const auto found = map.find(caseSensitive ? std::string(name) : FoldCase(name));
    if (found == map.end()) return KVizInvalidProperty();
    for (int i : found->second) {
        if (matches(i)) return GetProperty(i);
    }
    return KVizInvalidProperty();
}

KVizProperty* KVizObject::FindPropertyByInternal(const KProperty* property) const {
    if (!property) return nullptr;
    for (KVizProperty* held : mProperties) {
        if (held->IsKProperty(property)) return held;
    }
    return nullptr;
}

bool KVizObject::HoldsRecord(const KVizProperty* property) const {
    if (mPropertyRecords) return mPropertyRecords->count(property->GetInternal()) != 0;
    for (const KVizProperty* held : mProperties) {
        if (*held == *property) return true;
    }
    return false;
}

void KVizObject::AddProperty(KVizProperty* property) {
    if (!property || !property->IsValid() || HoldsRecord(property)) return;
    // Objects with few properties find a held record by scanning them: a set per object would
    // cost a heap node per property.
    if (!mPropertyRecords && mProperties.size() >= kPropertyRecordSetThreshold) {
        mPropertyRecords = std::make_unique<std::unordered_set<const KVizProperty_internal*>>();
        for (const KVizProperty* held : mProperties) mPropertyRecords->insert(held->GetInternal());
    }
    if (mPropertyRecords) mPropertyRecords->insert(property->GetInternal());
    mProperties.push_back(property);
    PropertyAdded(property);
}

void KVizObject::RemoveProperty(KVizProperty* property) {
    if (!property || !HoldsRecord(property)) return;
    // Outside teardown the mirror sees the removal as it would with every link made.
    if (!mDestructing) {
        if (KVizObject_internal* mirror = GetInternalObjectImpl())
            mirror->SettlePendingProperties();
    }
    if (mPropertyRecords) mPropertyRecords->erase(property->GetInternal());
    // Objects tear their properties down from the last, so look from the end.
    for (std::size_t i = mProperties.size(); i-- > 0;) {
        if (*mProperties[i] != *property) continue;
        const bool last = i + 1 == mProperties.size();
        if (last && mIndex && mIndex->mBuilt == GetPropertyCount()) {
            const char* name = NameOf(mProperties[i]);
            mIndex->mExact[name].pop_back();
            mIndex->mFolded[FoldCase(name)].pop_back();
            --mIndex->mBuilt;
        } else {
            InvalidateIndex();
        }
        mProperties.erase(mProperties.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    PropertyRemoved(property);
}

void KVizObject::MirrorPendingProperties() {
    // Linking adds to the mirror only; the list here stays as it is.
    for (std::size_t i = 0; i < mProperties.size(); ++i) mProperties[i]->SettleLink();
}

void KVizObject::SyncPropertiesFromInternal() {
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (!mirror) return;
    std::unordered_set<const KProperty*> linked;
    for (KVizProperty* held : mProperties) {
        if (KProperty* older = held->GetKProperty()) linked.insert(older);
    }
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        KProperty* older = mirror->GetPropertyAt(i);
        if (!older || linked.count(older)) continue;
        AddProperty(KVizProperty::NewFromInternal(mManager, older));
        linked.insert(older);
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
