// The typed manager: its life cycle, factories and destroy operations, look-ups by name, the
// destruction of everything it holds and the layer-element records it owns.

#include <new>

#include "core/object/kviz_connection.h"
#include "core/object/kviz_object.h"
#include "core/plug/kobject_list.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_io_plugin_registry.h"
#include "manager/kviz_register_file_formats.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_user_data.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// A teardown step that runs short of memory stops at one object, which stays (unlisted); the
// others are taken again, as what was freed meanwhile is likely room enough. Past a few tries,
// what is left stays allocated: a leak, never the end of the process.
template <class Work>
void KeepTearingDown(Work work) noexcept {
    // The work runs at most four times: a normal return ends the loop, an exception of any type
    // leads to the next try. Each try calls the work from its beginning, so it must tolerate being
    // started again after it stopped halfway. The catch has to stay as wide as it is, because the
    // function is noexcept and an escaping exception would call std::terminate. After the fourth
    // failure it returns silently, so the caller cannot tell.
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            work();
            return;
        } catch (...) {
        }
    }
}

// Shared body of the typed destroy operations. A null object is accepted and also answers true, so
// the result does not tell whether anything was destroyed.
bool DestroyPlug(KVizPlug* object, bool recursive) {
    if (object) object->Destroy(recursive, false);
    return true;
}

}  // namespace

// ---- life cycle ------------------------------------------------------------------------------

KVizSdkManager::KVizSdkManager() : KVizSdkManagerBase(&KVizListSdkClasses) {
    // Every format of the SDK, unless a registrar of its own was installed first.
    KVizIOPluginRegistryInstallRegistrar(&KVizRegisterFileFormats);
    // Comes after the registrar is installed, so that the registrar is in place when the registry
    // is acquired. Balanced by the one release that ends the destructor.
    KVizIOPluginRegistryAcquire();
}

KVizSdkManager::~KVizSdkManager() {
    // The base destroys objects too, but only by their generic class: scenes and nodes go first
    // here, with their children.
    MarkObjectListDying();
    // A virtual call made here still reaches this class's DestroyAllObjects; once the base
    // destructor runs, only the base version can be reached, and the scenes-first order would be
    // lost. mLayerElements is also still alive, as members are destroyed after this body, so a
    // ClearReferences call made meanwhile finds valid lists.
    KeepTearingDown([this] { DestroyAllObjects(); });
    // Elements outlive the objects they point to only as records: nothing reads them any more.
    ReleaseLayerElements();
    // The media its reads extracted go with the scenes that named them.
    // (A manager destroyed with the process's static objects may outlive the list: nothing to do.)
    if (KTemporaryFileManager::Exists())
        KTemporaryFileManager::GetInstance()->ReleaseOwned(static_cast<const KVizSdkManagerBase*>(this));
    // Kept as the last step, so the registry stays held while objects, records and temporary files
    // go.
    KVizIOPluginRegistryRelease();
}

// The records must go first, because the base call deletes the manager and no member may be
// touched after it. The destructor then releases the records a second time, which does nothing as
// the lists are already empty. A manager deleted directly skips this method and relies on the
// destructor alone.
void KVizSdkManager::Destroy() {
    ReleaseLayerElements();
    KVizSdkManagerBase::Destroy();
}

// ---- destroying -------------------------------------------------------------------------------

bool KVizSdkManager::DestroyKVizScene(KVizScene* object, bool recursive) {
    return DestroyPlug(object, recursive);
}
bool KVizSdkManager::DestroyKVizNode(KVizNode* object, bool recursive) {
    return DestroyPlug(object, recursive);
}
// From here down the operations take no recursive flag and pass false.
bool KVizSdkManager::DestroyKVizNull(KVizNull* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizCamera(KVizCamera* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizLight(KVizLight* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizSkeleton(KVizSkeleton* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizMesh(KVizMesh* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizNurb(KVizNurb* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizCluster(KVizCluster* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizShape(KVizShape* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizTexture(KVizTexture* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizPose(KVizPose* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizCameraSwitcher(KVizCameraSwitcher* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizGeometryConverter(KVizGeometryConverter* object) {
    return DestroyPlug(object, false);
}
bool KVizSdkManager::DestroyKVizImageConverter(KVizImageConverter* object) {
    return DestroyPlug(object, false);
}

void KVizSdkManager::DestroyAllObjects() {
    // By the classes' standard handles, so that classes that are not part of the program simply
    // have no objects.
    static const KClassId* scene = nullptr;
    // Being static, both handles persist between calls and are shared by all managers in the
    // process.
    static const KClassId* node = nullptr;
    // Every object listed goes below.
    KVizMarkSourcesDying(GetObjectList());
    // The order matters: a scene goes together with what is below it, the node pass then takes the
    // nodes still left, and the base version sweeps up the rest. The method keeps no progress of
    // its own, so KeepTearingDown can simply call it again from the top after an exception.
    DestroyAllOfClass(KVizStandardClass("KVizScene", scene), true);
    DestroyAllOfClass(KVizStandardClass("KVizNode", node), true);
    KVizSdkManagerBase::DestroyAllObjects();
}

// ---- look-ups -----------------------------------------------------------------------------------

KVizNode* KVizSdkManager::FindKVizNode(const char* name, int startIndex) {
    // The search answers a generic object, and dynamic_cast turns both "none found" and "not of
    // this type" into null, so callers have a single case to check. The other look-ups work the
    // same way.
    return dynamic_cast<KVizNode*>(FindObjectByName(KVizNode::ClassId, name, startIndex));
}
KVizSurfaceMaterial* KVizSdkManager::FindKVizSurfaceMaterial(const char* name, int startIndex) {
    return dynamic_cast<KVizSurfaceMaterial*>(
        FindObjectByName(KVizSurfaceMaterial::ClassId, name, startIndex));
}
KVizTexture* KVizSdkManager::FindKVizTexture(const char* name, int startIndex) {
    return dynamic_cast<KVizTexture*>(FindObjectByName(KVizTexture::ClassId, name, startIndex));
}
KVizVideo* KVizSdkManager::FindKVizVideo(const char* name, int startIndex) {
    return dynamic_cast<KVizVideo*>(FindObjectByName(KVizVideo::ClassId, name, startIndex));
}
KVizPose* KVizSdkManager::FindKVizPose(const char* name, int startIndex) {
    return dynamic_cast<KVizPose*>(FindObjectByName(KVizPose::ClassId, name, startIndex));
}
KVizGenericNode* KVizSdkManager::FindKVizGenericNode(const char* name, int startIndex) {
    return dynamic_cast<KVizGenericNode*>(
        FindObjectByName(KVizGenericNode::ClassId, name, startIndex));
}

// ---- factories ----------------------------------------------------------------------------------

KVizScene* KVizSdkManager::CreateKVizScene() {
    // The factories hand this manager to the class's own Create and pass its answer on unchecked,
    // so a null reaches the caller.
    return KVizScene::Create(this, "");
}
KVizNode* KVizSdkManager::CreateKVizNode(const char* name) {
    return KVizNode::Create(this, name);
}
KVizNull* KVizSdkManager::CreateKVizNull() {
    return KVizNull::Create(this, "");
}
KVizCamera* KVizSdkManager::CreateKVizCamera() {
    return KVizCamera::Create(this, "");
}
KVizLight* KVizSdkManager::CreateKVizLight() {
    return KVizLight::Create(this, "");
}
KVizSkeleton* KVizSdkManager::CreateKVizSkeleton() {
    return KVizSkeleton::Create(this, "");
}
KVizMesh* KVizSdkManager::CreateKVizMesh(const char* name) {
    return KVizMesh::Create(this, name);
}
KVizNurb* KVizSdkManager::CreateKVizNurb(const char* name) {
    return KVizNurb::Create(this, name);
}
KVizCluster* KVizSdkManager::CreateKVizCluster() {
    return KVizCluster::Create(this, "");
}
KVizShape* KVizSdkManager::CreateKVizShape() {
    return KVizShape::Create(this, "");
}
KVizTexture* KVizSdkManager::CreateKVizTexture(const char* name) {
    return KVizTexture::Create(this, name);
}
KVizPose* KVizSdkManager::CreateKVizPose(const char* name, bool isBindPose) {
    KVizPose* pose = KVizPose::Create(this, name);
    // Set in both cases, so the kind of pose follows the argument and not whatever a new pose
    // starts with.
    if (pose) pose->SetIsBindPose(isBindPose);
    return pose;
}
KVizCameraSwitcher* KVizSdkManager::CreateKVizCameraSwitcher() {
    return KVizCameraSwitcher::Create(this, "");
}
KVizGeometryConverter* KVizSdkManager::CreateKVizGeometryConverter() {
    return KVizGeometryConverter::Create(this, "");
}
KVizImageConverter* KVizSdkManager::CreateKVizImageConverter() {
    // Unlike its neighbours, this one goes through the generic creation by class id, so the result
    // has to be cast back; a failed creation stays null through the cast.
    return dynamic_cast<KVizImageConverter*>(CreateObject(KVizImageConverter::ClassId, ""));
}

// The numbers are the caller's contract, so a new kind needs a new number and the existing ones
// must keep their meaning. A number outside 1 to 6, such as 0 or 7, creates nothing.
KVizConstraint* KVizSdkManager::CreateKVizConstraint(const char* name, int type) {
    switch (type) {
        case 1:
            return KVizConstraintPosition::Create(this, name);
        case 2:
            return KVizConstraintRotation::Create(this, name);
        case 3:
            return KVizConstraintScale::Create(this, name);
        case 4:
            return KVizConstraintParent::Create(this, name);
        case 5:
            return KVizConstraintSingleChainIK::Create(this, name);
        case 6:
            return KVizConstraintAim::Create(this, name);
        default:
            return nullptr;
    }
}

// ---- layer elements -----------------------------------------------------------------------------

template <class Element>
Element* KVizSdkManager::KeepLayerElement(ELayerElementList list, Element* element,
                                          const char* name) {
    // Null arrives here when the caller's nothrow allocation failed, which lets each Create method
    // stay a single expression. As this template is defined in a source file, only code in the
    // same file can instantiate it.
    if (!element) return nullptr;
    element->SetName(name);
    // A negative answer means the element was not stored. No list would then ever delete it, so it
    // is deleted here.
    if (mLayerElements[list].Add(element) < 0) {
        delete element;
        return nullptr;
    }
    // The pointer is only lent: the list deletes the element in ReleaseLayerElements, so the
    // caller must not.
    return element;
}

KVizLayerElementNormal* KVizSdkManager::CreateLayerElementNormal(const char* name) {
    return KeepLayerElement(eNormalList, new (std::nothrow) KVizLayerElementNormal, name);
}
// The list must match the element class: ClearReferences casts whatever is in the material and
// texture lists without checking.
KVizLayerElementMaterial* KVizSdkManager::CreateLayerElementMaterial(const char* name) {
    return KeepLayerElement(eMaterialList, new (std::nothrow) KVizLayerElementMaterial, name);
}
KVizLayerElementPolygonGroup* KVizSdkManager::CreateLayerElementPolygonGroup(const char* name) {
    return KeepLayerElement(ePolygonGroupList, new (std::nothrow) KVizLayerElementPolygonGroup,
                            name);
}
KVizLayerElementUV* KVizSdkManager::CreateLayerElementUV(const char* name) {
    return KeepLayerElement(eUVList, new (std::nothrow) KVizLayerElementUV, name);
}
KVizLayerElementVertexColor* KVizSdkManager::CreateLayerElementVertexColor(const char* name) {
    return KeepLayerElement(eVertexColorList, new (std::nothrow) KVizLayerElementVertexColor, name);
}
KVizLayerElementSmoothing* KVizSdkManager::CreateLayerElementSmoothing(const char* name) {
    return KeepLayerElement(eSmoothingList, new (std::nothrow) KVizLayerElementSmoothing, name);
}
KVizLayerElementVisibility* KVizSdkManager::CreateLayerElementVisibility(const char* name) {
    return KeepLayerElement(eVisibilityList, new (std::nothrow) KVizLayerElementVisibility, name);
}
KVizLayerElementTexture* KVizSdkManager::CreateLayerElementTexture(const char* name) {
    return KeepLayerElement(eTextureList, new (std::nothrow) KVizLayerElementTexture, name);
}

KVizLayerElementUserData* KVizSdkManager::CreateLayerElementUserData(
    const char* name, int id, const KArrayTemplate<KVizPropertyDataType>& dataTypes,
    const KArrayTemplate<const char*>& dataNames) {
    // nothrow covers only the allocation of the element itself; an exception thrown while its
    // constructor builds the columns still reaches the caller.
    return KeepLayerElement(
        eUserDataList, new (std::nothrow) KVizLayerElementUserData(id, dataTypes, dataNames), name);
}

KVizLayerElementUserData* KVizSdkManager::CopyLayerElementUserData(
    const char* name, const KVizLayerElementUserData* source) {
    if (!source) return nullptr;
    // The copy is listed in this manager whoever owns the source, and KeepLayerElement then gives
    // it the new name.
    return KeepLayerElement(eUserDataList, new (std::nothrow) KVizLayerElementUserData(*source),
                            name);
}

int KVizSdkManager::GetLayerElementCount(ELayerElementList list) const {
    // The array does not check its index, so an enum value cast from an arbitrary integer is
    // caught here. List 0 passes the test and answers 0, as no Create method adds to it.
    if (list < 0 || list >= eLayerElementListCount) return 0;
    return mLayerElements[list].GetCount();
}

KVizLayerElement* KVizSdkManager::GetLayerElement(ELayerElementList list, int index) const {
    // This also rejects a bad list: for list 10 the count is 0, so index 0 already fails and the
    // array is not touched.
    if (index < 0 || index >= GetLayerElementCount(list)) return nullptr;
    return mLayerElements[list][index];
}

namespace {

// The element's direct items that name one of the objects become null: the places stay, as the
// index arrays count on them.
template <class Element, class Named>
void ClearDirectItems(KVizLayerElement* base, const Named& named) {
    // The cast is unchecked; it holds because callers take the elements from the list kept for
    // this very class.
    auto* element = static_cast<Element*>(base);
    auto* items = element->GetDirectBuffer();
    for (int i = 0; i < element->GetDirectCount(); ++i) {
        // Only addresses are compared and the item is not dereferenced, so this works even when
        // the object is already going away. With direct items A, B, A and A destroyed, the result
        // is null, B, null, and an index entry of 1 still means B.
        if (items[i] && named(static_cast<const void*>(items[i]))) items[i] = nullptr;
    }
}

}  // namespace

// Handles a whole batch in one pass over the elements, with one hash look-up per non-null item.
// Only the material and texture lists are visited.
void KVizSdkManager::ClearReferences(const std::unordered_set<const void*>& objects) {
    const auto named = [&objects](const void* item) { return objects.count(item) > 0; };
    const LayerElementList& materials = mLayerElements[eMaterialList];
    for (int i = 0; i < materials.GetCount(); ++i) {
        ClearDirectItems<KVizLayerElementMaterial>(materials[i], named);
    }
    const LayerElementList& textures = mLayerElements[eTextureList];
    for (int i = 0; i < textures.GetCount(); ++i) {
        ClearDirectItems<KVizLayerElementTexture>(textures[i], named);
    }
}

// Same effect as a set holding one object, without having to build the set. A null object matches
// nothing, as empty places are skipped before the comparison.
void KVizSdkManager::ClearReferencesTo(const void* object) {
    const auto named = [object](const void* item) { return item == object; };
    const LayerElementList& materials = mLayerElements[eMaterialList];
    for (int i = 0; i < materials.GetCount(); ++i) {
        ClearDirectItems<KVizLayerElementMaterial>(materials[i], named);
    }
    const LayerElementList& textures = mLayerElements[eTextureList];
    for (int i = 0; i < textures.GetCount(); ++i) {
        ClearDirectItems<KVizLayerElementTexture>(textures[i], named);
    }
}

void KVizSdkManager::ReleaseLayerElements() {
    for (LayerElementList& list : mLayerElements) {
        for (int i = list.GetCount() - 1; i >= 0; --i) {
            delete list[i];
            // Cleared at once, so the list holds no dangling pointer while the remaining elements
            // are deleted.
            list[i] = nullptr;
        }
        // With the count back at zero, a further call finds nothing to delete; Destroy followed by
        // the destructor depends on this.
        list.Empty();
    }
}
