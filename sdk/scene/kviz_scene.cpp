#include "scene/kviz_scene.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_connection.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_sources.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

const char* const kErrorTexts[KVizScene::eErrorCount] = {
    "Take error.", "KViz object is null.", "KViz object is already owned by the Scene.",
    "KViz object does not belong to the Scene."};

const char* const kRootNodeName = "RootNode";
const char* const kCameraSwitcherName = "Camera Switcher";
const char* const kGlobalSettingsName = "GlobalSettings";

// The class of each object list. The rig classes belong to a later library and are named.
KClassId ListClass(KVizScene::EObjectList list) {
    static const KClassId* character = nullptr;
    static const KClassId* controlSetPlug = nullptr;
    static const KClassId* characterPose = nullptr;
    switch (list) {
        case KVizScene::eNodes:
            return KVizNode::ClassId;
        case KVizScene::eGeometries:
            return KVizGeometry::ClassId;
        case KVizScene::eMaterials:
            return KVizSurfaceMaterial::ClassId;
        case KVizScene::eTextures:
            return KVizTexture::ClassId;
        case KVizScene::eVideos:
            return KVizVideo::ClassId;
        case KVizScene::eTakeNodeContainers:
            return KVizTakeNodeContainer::ClassId;
        case KVizScene::eGenericNodes:
            return KVizGenericNode::ClassId;
        case KVizScene::eCharacters:
            return KVizStandardClass("KVizCharacter", character);
        case KVizScene::eControlSetPlugs:
            return KVizStandardClass("KVizControlSetPlug", controlSetPlug);
        case KVizScene::eCharacterPoses:
            return KVizStandardClass("KVizCharacterPose", characterPose);
        case KVizScene::ePoses:
            return KVizPose::ClassId;
        case KVizScene::eObjectListCount:
            break;
    }
    return KClassId();
}

// Calls visit with each take-node container of the scene, in the order of the scene's list of
// them, until visit answers false.
template <class Visit>
void VisitTakeNodeContainers(const KVizScene& scene, Visit visit) {
    KVizVisitSceneSources(scene, KVizTakeNodeContainer::ClassId, [&visit](KVizObject& object) {
        KVizTakeNodeContainer* container = object.GetTakeNodeContainer();
        return !container || visit(*container);
    });
}

// Takes of every node but the default one, the last first.
void RemoveTakesButDefault(KVizNode* node) {
    if (!node) return;
    for (int i = node->GetTakeNodeCount() - 1; i >= 1; --i) node->RemoveTakeNode(i);
}

void ResetCameraSwitcherNode(KVizNode* node) {
    node->SetVisibility(false);
    node->SetShadingMode(1);
}

}  // namespace

// ---- mirror -------------------------------------------------------------------------------------

extern const char kVizSceneMirrorName[] = "KVizScene_internal";

// The scene's mirror adds no properties; it has its own class identity.
class KVizScene_internal : public KVizSceneMirror<KVizObject_internal, kVizSceneMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

// ---- construction and teardown ------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizScene)

KVizScene::KVizScene(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mManager(manager), mError(kErrorTexts, eErrorCount) {
    KVizInstallSceneConversions(
        [](KVizScene* scene) -> KVizObject* { return scene; },
        [](KVizObject* object) -> KVizScene* { return static_cast<KVizScene*>(object); });
    auto* mirror = new KVizScene_internal(this);
    KObject::UsePlainHooks(mirror);
    SetStoredInternalObject(mirror);
    try {
        CreateFixedMembers();
        mLightSettings = std::make_unique<KVizSceneLightSettings>();
        mCameraSettings = std::make_unique<KVizSceneCameraSettings>(manager, this);
        mTimeSettings = std::make_unique<KVizSceneTimeSettings>();
        CreateGlobalSettings();
    } catch (...) {
        // The manager owns what was made so far, and it names this scene: it goes with the scene
        // that never was, rather than outliving it.
        Destruct(true, false);
        throw;
    }
}

KVizScene::~KVizScene() = default;

// A scene short of one of its fixed members would read and write short of it: objects that cannot
// be made (memory, only) fail the scene's construction instead.
namespace {

template <class Made>
Made* Required(Made* made) {
    if (!made) throw std::bad_alloc();
    return made;
}

}  // namespace

void KVizScene::CreateFixedMembers() {
    KVizNode* root = Required(KVizNode::Create(mManager, kRootNodeName));
    mRootNode.Reset(root);
    root->SetScene(this);
    KVizNode* switcherNode = Required(KVizNode::Create(mManager, kCameraSwitcherName));
    mCameraSwitcherNode.Reset(switcherNode);
    switcherNode->SetScene(this);
    ResetCameraSwitcherNode(switcherNode);
    switcherNode->SetNodeAttribute(Required(KVizCameraSwitcher::Create(mManager, "")));
}

void KVizScene::CreateGlobalSettings() {
    ConnectSrcObject(Required(KVizGlobalSettings::Create(mManager, kGlobalSettingsName)));
}

void KVizScene::DeleteTakeRecords() {
    while (!mTakeRecords.empty()) mTakeRecords.pop_back();
}

void KVizScene::DestroySources(bool recursive, bool dependents) {
    // Every object source, the first each time (the connection list drops entries from its front
    // without shifting); one that stays is passed over, and so is one whose destruction is under
    // way already (another scene that has this one among its sources).
    KVizDestroyListedObjects(
        GetInternalPlug(),
        [](KPlug* entry) -> KVizObject* {
            KVizObject* source = KVizObjectOfClass(entry, KVizObject::ClassId);
            return source && !source->IsDestructing() ? source : nullptr;
        },
        recursive, dependents, true);
}

void KVizScene::Destruct(bool recursive, bool dependents) {
    if (KVizSceneInfo* info = mSceneInfo.Get()) info->Destroy(false, false);
    mSceneInfo.Reset();
    mLightSettings.reset();
    mCameraSettings.reset();
    mTimeSettings.reset();
    DeleteTakeRecords();
    // Its objects and then its own connections go.
    KVizReleaseViews(GetInternalPlug());
    if (recursive) {
        KVizMarkSourcesDying(GetInternalPlug());
        DestroySources(false, false);
    }
    KVizObject::Destruct(recursive, dependents);
}

bool KVizScene::OwnsSource(const KVizObject* /*source*/, bool /*recursive*/) const {
    return true;
}

bool KVizScene::OnConnectionEvent(const ConnectionEvent& event) {
    if (event.mType == eVizAskAddSrc && event.mDst == this) {
        // The connection list answers from its per-plug map: no walk over the scene.
        auto* source = KVizAsObject(event.mSrc);
        if (source && IsConnectedSrcObject(source)) return false;
    }
    return KVizObject::OnConnectionEvent(event);
}

// ---- fixed members ------------------------------------------------------------------------------

KVizNode* KVizScene::GetRootNode() const {
    return mRootNode.Get();
}

KVizNode* KVizScene::GetCameraSwitcherNode() const {
    return mCameraSwitcherNode.Get();
}

KVizSceneInfo* KVizScene::GetSceneInfo() const {
    return mSceneInfo.Get();
}

void KVizScene::SetCameraSwitcherNode(KVizNode* node) {
    KVizNode* current = mCameraSwitcherNode.Get();
    if (current && current != node) current->Destroy(false, false);
    mCameraSwitcherNode.Reset(node);
}

void KVizScene::SetSceneInfo(KVizSceneInfo* info) {
    // The reference first: when it cannot be had, the scene keeps its information.
    KVizWeakObject<KVizSceneInfo> next(info);
    KVizSceneInfo* current = mSceneInfo.Get();
    if (current && current != info) current->Destroy(false, false);
    mSceneInfo = next;
}

KVizGlobalSettings* KVizScene::GetGlobalSettings() const {
    return static_cast<KVizGlobalSettings*>(GetSrcObject(KVizGlobalSettings::ClassId, 0));
}

// ---- object lists -------------------------------------------------------------------------------

int KVizScene::GetObjectListCount(EObjectList list) const {
    const KClassId classId = ListClass(list);
    return classId.IsValid() ? GetSrcObjectCount(classId) : 0;
}

KVizObject* KVizScene::GetObjectListItem(EObjectList list, int index) const {
    const KClassId classId = ListClass(list);
    return classId.IsValid() ? GetSrcObject(classId, index) : nullptr;
}

KVizObject* KVizScene::FindObjectListItem(EObjectList list, const char* name) const {
    const KClassId classId = ListClass(list);
    return classId.IsValid() ? FindSrcObject(classId, name) : nullptr;
}

KVizNode* KVizScene::GetNode(int index) const {
    return static_cast<KVizNode*>(GetObjectListItem(eNodes, index));
}

KVizNode* KVizScene::FindNodeByName(const KString& name) const {
    return static_cast<KVizNode*>(FindObjectListItem(eNodes, name.Buffer()));
}

KVizGeometry* KVizScene::GetGeometry(int index) const {
    return static_cast<KVizGeometry*>(GetObjectListItem(eGeometries, index));
}

KVizSurfaceMaterial* KVizScene::GetMaterial(int index) const {
    return static_cast<KVizSurfaceMaterial*>(GetObjectListItem(eMaterials, index));
}

KVizSurfaceMaterial* KVizScene::FindMaterial(const char* name) const {
    return static_cast<KVizSurfaceMaterial*>(FindObjectListItem(eMaterials, name));
}

KVizTexture* KVizScene::GetTexture(int index) const {
    return static_cast<KVizTexture*>(GetObjectListItem(eTextures, index));
}

KVizTexture* KVizScene::FindTexture(const char* name) const {
    return static_cast<KVizTexture*>(FindObjectListItem(eTextures, name));
}

KVizVideo* KVizScene::GetVideo(int index) const {
    return static_cast<KVizVideo*>(GetObjectListItem(eVideos, index));
}

KVizTakeNodeContainer* KVizScene::GetTakeNodeContainer(int index) const {
    KVizObject* object = GetObjectListItem(eTakeNodeContainers, index);
    return object ? object->GetTakeNodeContainer() : nullptr;
}

KVizGenericNode* KVizScene::GetGenericNode(int index) const {
    return static_cast<KVizGenericNode*>(GetObjectListItem(eGenericNodes, index));
}

KVizGenericNode* KVizScene::FindGenericNode(const char* name) const {
    return static_cast<KVizGenericNode*>(FindObjectListItem(eGenericNodes, name));
}

KVizPose* KVizScene::GetPose(int index) const {
    return static_cast<KVizPose*>(GetObjectListItem(ePoses, index));
}

// ---- rig objects --------------------------------------------------------------------------------

int KVizScene::CreateRigObject(EObjectList list, const char* name) {
    const KClassId classId = ListClass(list);
    KVizObject* object = classId.IsValid() && mManager ? mManager->CreateObject(classId, name)
                                                       : nullptr;
    if (!object || !ConnectSrcObject(object)) return -1;
    return GetObjectListCount(list) - 1;
}

int KVizScene::CreateCharacter(const char* name) {
    return CreateRigObject(eCharacters, name);
}

int KVizScene::CreateControlSetPlug(const char* name) {
    return CreateRigObject(eControlSetPlugs, name);
}

int KVizScene::CreateCharacterPose(const char* name) {
    return CreateRigObject(eCharacterPoses, name);
}

void KVizScene::DestroyCharacterPose(int index) {
    if (KVizObject* pose = GetObjectListItem(eCharacterPoses, index)) pose->Destroy(false, false);
}

// ---- arrays -------------------------------------------------------------------------------------

namespace {

bool CarriesAttributeType(const KVizNode* node, int attributeType) {
    for (int i = 0; i < node->GetNodeAttributeCount(); ++i) {
        const KVizNodeAttribute* attribute = node->GetNodeAttributeByIndex(i);
        if (attribute && attribute->GetAttributeType() == attributeType) return true;
    }
    return false;
}

}  // namespace

void KVizScene::FillNodeArray(KArrayTemplate<KVizNode*>& nodes, int attributeType,
                              bool recursive) {
    nodes.Clear();
    if (!recursive) {
        for (int i = 0; i < GetNodeCount(); ++i) {
            KVizNode* node = GetNode(i);
            if (node && CarriesAttributeType(node, attributeType)) nodes.Add(node);
        }
        return;
    }
    // Depth first on an explicit stack (hierarchies can be far deeper than the call stack): a
    // node before its children, children in order. A node met twice (a cycle read from a file)
    // is examined once.
    std::vector<KVizNode*> stack;
    std::unordered_set<const KVizNode*> seen;
    if (KVizNode* root = GetRootNode()) stack.push_back(root);
    while (!stack.empty()) {
        KVizNode* node = stack.back();
        stack.pop_back();
        if (!seen.insert(node).second) continue;
        if (CarriesAttributeType(node, attributeType)) nodes.Add(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (KVizNode* child = node->GetChild(i)) stack.push_back(child);
        }
    }
}

void KVizScene::FillMaterialArray(KArrayTemplate<KVizSurfaceMaterial*>& materials) {
    materials.Clear();
    for (int i = 0; i < GetMaterialCount(); ++i) materials.Add(GetMaterial(i));
}

void KVizScene::FillTextureArray(KArrayTemplate<KVizTexture*>& textures) {
    textures.Clear();
    for (int i = 0; i < GetTextureCount(); ++i) textures.Add(GetTexture(i));
}

void KVizScene::FillTakeNameArray(KArrayTemplate<KString*>& names) {
    for (int i = names.GetCount() - 1; i >= 0; --i) delete names[i];
    names.Clear();
    std::unordered_set<std::string> listed;
    for (int i = 0; i < GetTakeNodeContainerCount(); ++i) {
        KVizTakeNodeContainer* container = GetTakeNodeContainer(i);
        if (!container) continue;
        for (int take = 0; take < container->GetTakeNodeCount(); ++take) {
            const char* name = container->GetTakeNodeName(take);
            if (name && listed.insert(name).second) names.Add(new KString(name));
        }
    }
}

// ---- takes --------------------------------------------------------------------------------------

bool KVizScene::SetCurrentTakeName(const char* name) {
    mCurrentTakeName = name ? name : "";
    bool all = true;
    // Choosing a take makes and removes no container.
    VisitTakeNodeContainers(*this, [this, &all](KVizTakeNodeContainer& container) {
        if (!container.SetCurrentTakeNode(mCurrentTakeName.Buffer())) all = false;
        return true;
    });
    if (!all) {
        KString message("Not all nodes have a take node called ");
        message += mCurrentTakeName;
        mError.SetLastError(eTakeError, message.Buffer());
    }
    return all;
}

int KVizScene::FindTakeRecord(const char* name) const {
    for (std::size_t i = 0; i < mTakeRecords.size(); ++i) {
        if (mTakeRecords[i]->mName.Compare(name) == 0) return static_cast<int>(i);
    }
    return -1;
}

KVizTakeRecord* KVizScene::GetTakeInfo(const KString& name) const {
    const int index = FindTakeRecord(name.Buffer());
    return index < 0 ? nullptr : mTakeRecords[static_cast<std::size_t>(index)].get();
}

bool KVizScene::SetTakeInfo(const KVizTakeRecord& record) {
    // Some take node of the scene must have the name; the first one found settles it, where a
    // list of every take name would visit every node of a large scene.
    bool known = false;
    VisitTakeNodeContainers(*this, [&record, &known](KVizTakeNodeContainer& container) {
        const int takes = container.GetTakeNodeCount();
        for (int take = 0; take < takes && !known; ++take) {
            const char* name = container.GetTakeNodeName(take);
            known = name && record.mName == name;
        }
        return !known;
    });
    if (!known) return false;
    const int index = FindTakeRecord(record.mName.Buffer());
    if (index >= 0) {
        *mTakeRecords[static_cast<std::size_t>(index)] = record;
    } else {
        mTakeRecords.push_back(std::make_unique<KVizTakeRecord>(record));
    }
    return true;
}

void KVizScene::SwapTakeRecords(std::vector<std::unique_ptr<KVizTakeRecord>>& records,
                                KString& currentTake) noexcept {
    mTakeRecords.swap(records);
    std::swap(mCurrentTakeName, currentTake);
}

std::vector<std::unique_ptr<KVizTakeRecord>> KVizScene::CopyTakeRecords() const {
    std::vector<std::unique_ptr<KVizTakeRecord>> copy;
    copy.reserve(mTakeRecords.size());
    for (const auto& record : mTakeRecords) copy.push_back(std::make_unique<KVizTakeRecord>(*record));
    return copy;
}

// ---- clear --------------------------------------------------------------------------------------

void KVizScene::DisconnectFixedMembers() {
    KVizNode* switcherNode = GetCameraSwitcherNode();
    KVizNodeAttribute* switcher = switcherNode ? switcherNode->GetNodeAttribute() : nullptr;
    if (KVizNode* root = GetRootNode()) DisconnectSrcObject(root);
    if (switcherNode) DisconnectSrcObject(switcherNode);
    if (switcher) DisconnectSrcObject(switcher);
}

void KVizScene::ConnectFixedMembers() {
    KVizNode* switcherNode = GetCameraSwitcherNode();
    KVizNodeAttribute* switcher = switcherNode ? switcherNode->GetNodeAttribute() : nullptr;
    if (KVizNode* root = GetRootNode()) ConnectSrcObject(root);
    if (switcherNode) ConnectSrcObject(switcherNode);
    if (switcher) ConnectSrcObject(switcher);
}

void KVizScene::Clear() {
    DisconnectFixedMembers();
    DestroySources(true, true);
    ConnectFixedMembers();
    RemoveTakesButDefault(GetRootNode());
    if (KVizNode* switcherNode = GetCameraSwitcherNode()) {
        switcherNode->SetName(kCameraSwitcherName, false);
        ResetCameraSwitcherNode(switcherNode);
        if (KVizCameraSwitcher* switcher = switcherNode->GetCameraSwitcher()) {
            switcher->SetDefaultCameraIndex(0);
        }
        RemoveTakesButDefault(switcherNode);
    }
    if (KVizSceneInfo* info = mSceneInfo.Get()) info->Destroy(false, false);
    mSceneInfo.Reset();
    mLightSettings->RestoreDefaultSettings();
    mCameraSettings->RestoreDefaultSettings();
    mTimeSettings->RestoreDefaultSettings();
    CreateGlobalSettings();
    mCurrentTakeName = "";
    DeleteTakeRecords();
}

// ---- hand-over ----------------------------------------------------------------------------------

void KVizScene::SwapRecords(KVizScene& other) noexcept {
    std::swap(mRootNode, other.mRootNode);
    std::swap(mCameraSwitcherNode, other.mCameraSwitcherNode);
    std::swap(mLightSettings, other.mLightSettings);
    std::swap(mCameraSettings, other.mCameraSettings);
    std::swap(mTimeSettings, other.mTimeSettings);
    if (mCameraSettings) mCameraSettings->SetScene(this);
    if (other.mCameraSettings) other.mCameraSettings->SetScene(&other);
    std::swap(mCurrentTakeName, other.mCurrentTakeName);
    mTakeRecords.swap(other.mTakeRecords);
    std::swap(mSceneInfo, other.mSceneInfo);
}

void KVizScene::DestroyListedSources(const std::vector<KVizObject*>& sorted) noexcept {
    // Straight from the connection list: a filtered view of it would be made, which needs memory.
    KPlug* list = GetInternalPlug();
    if (!list) return;
    for (int i = list->GetSrcCount() - 1; i >= 0; --i) {
        // Objects destroyed with another one leave the list shorter.
        i = std::min(i, list->GetSrcCount() - 1);
        if (i < 0) break;
        KVizObject* object = KVizObjectOfClass(list->GetSrc(i), KVizObject::ClassId);
        if (!object || object->IsDestructing() || !std::binary_search(sorted.begin(), sorted.end(), object)) continue;
        // One at a time: every object of the scene is listed, and a recursive destruction would
        // need memory for its walk.
        try {
            object->Destroy(false, false);
        } catch (...) {
            // Nothing to undo past the hand-over: the next object goes all the same.
        }
    }
}

namespace {

// Whether no sub-plug of the list has a listener: letting go of its views then tells nobody less.
bool NoViewIsHeard(const KPlug& list) {
    for (int i = 0; i < list.GetSubPlugCount(); ++i) {
        if (list.GetSubPlugAt(i)->HasListeners()) return false;
    }
    return true;
}

// The scene's objects in the order of its list, read from the list itself: counting them and
// asking for each by class would make the list's view of the object class, a copy of the whole
// list that the scene would then keep in step with every later change.
void ListObjects(const KVizScene& scene, std::vector<KVizObject*>& objects) {
    KPlug* list = scene.GetInternalPlug();
    const int count = list ? list->GetSrcCount() : 0;
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (KVizObject* object = KVizObjectOfClass(list->GetSrc(i), KVizObject::ClassId)) {
            objects.push_back(object);
        }
    }
}

}  // namespace

bool KVizScene::TakeContentOf(KVizScene& other) {
    if (&other == this) return true;
    std::vector<KVizObject*> former;
    std::vector<KVizObject*> moving;
    try {
        ListObjects(*this, former);
        std::sort(former.begin(), former.end());
        ListObjects(other, moving);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each object joins this scene while it still belongs to the other one (it stays in its
    // first scene): connecting is what needs memory, and what failed is taken back whole.
    std::size_t joined = 0;
    bool all = true;
    try {
        for (; joined < moving.size() && all; ++joined) all = moving[joined] && ConnectSrcObject(moving[joined]);
    } catch (const std::bad_alloc&) {
        all = false;
        ++joined;
    }
    if (!all) {
        for (std::size_t i = std::min(joined, moving.size()); i-- > 0;) {
            if (moving[i] && IsConnectedSrcObject(moving[i])) DisconnectSrcObject(moving[i]);
        }
        return false;
    }
    // From here on nothing allocates: the records change places, the objects leave the other
    // scene, and this scene's former objects go.
    SwapRecords(other);
    // The other scene loses all it held: the views of its list (its objects by class) would be
    // kept in step with every object that leaves, and told of it, for a list about to be empty.
    // A view nobody listens to is only a copy; one asked for again is made from what is left.
    KPlug* otherList = other.GetInternalPlug();
    if (otherList && NoViewIsHeard(*otherList)) KVizReleaseViews(otherList);
    for (KVizObject* object : moving) other.DisconnectSrcObject(object);
    DestroyListedSources(former);
    return true;
}
