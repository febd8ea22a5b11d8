#pragma once
// KVizSdkManager: the factory and owner of every scene object. On top of the generic manager (see
// KVizSdkManagerBase: creation by class id, the object list, the class registry, data types and
// the user notification) it makes and finds the scene classes by their own types, destroys scenes
// and nodes first when it goes, owns the layer-element records that geometries use, and holds the
// I/O plug-in registry for as long as it lives. Its classes are the SDK's class table, installed
// as the load sequence's class-list step by the first manager.

#include <array>
#include <unordered_set>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"
#include "scene/kviz_layer_element_factory.h"

class KVizCamera;
class KVizCameraSwitcher;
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
class KVizPose;
class KVizScene;
class KVizShape;
class KVizSkeleton;
class KVizSurfaceMaterial;
class KVizTexture;
class KVizVideo;

class KVizSdkManager : public KVizSdkManagerBase, public KVizLayerElementFactory {
public:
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

    // The generic manager with the SDK's class table as the class-list step; acquires the I/O
    // plug-in registry, filled with the SDK's formats (KVizRegisterFileFormats) unless another
    // registrar was installed before.
    KVizSdkManager();

    // Releases every layer-element record, then deletes the manager.
    void Destroy() override;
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
    // FindObjectByName with the class; null when none.
    virtual KVizNode* FindKVizNode(const char* name, int startIndex = 0);
    virtual KVizSurfaceMaterial* FindKVizSurfaceMaterial(const char* name, int startIndex = 0);
    virtual KVizTexture* FindKVizTexture(const char* name, int startIndex = 0);
    virtual KVizVideo* FindKVizVideo(const char* name, int startIndex = 0);
    virtual KVizPose* FindKVizPose(const char* name, int startIndex = 0);
    virtual KVizGenericNode* FindKVizGenericNode(const char* name, int startIndex = 0);
    // Destroys every object (scenes first, then nodes, each recursively) and the notification;
    // releases the layer-element records and the I/O plug-in registry.
    ~KVizSdkManager() override;
    // Scenes (recursively), then nodes (recursively), then every other object, then the user
    // notification.
    void DestroyAllObjects() override;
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

    // ---- bind poses ----
    // The scene's poses that are bind poses; 0 for a null scene.
    int GetBindPoseCount(KVizScene* scene);
    // One new bind pose "VizSDKBindPose", a source of the scene, made when a skinned node is in
    // no bind pose yet; it takes every such node (with its first skin's first Transform matrix)
    // and the link nodes of its first skin (with their TransformLink matrices). When a skin's
    // link matrices are all the identity while its Transform matrices disagree, the entries are
    // rebuilt from the node's global matrix at time 0 instead. Nothing for a null scene.
    void CreateMissingBindPoses(KVizScene* scene);

    // ---- layer elements, owned by the manager until it goes ----
    // Each: a new element with the name, mapping and reference mode 0 and empty arrays; a
    // texture element has reference mode index-to-direct, blend mode 0 and alpha 1.
    KVizLayerElementNormal* CreateLayerElementNormal(const char* name) override;
    KVizLayerElementMaterial* CreateLayerElementMaterial(const char* name) override;
    KVizLayerElementPolygonGroup* CreateLayerElementPolygonGroup(const char* name) override;
    KVizLayerElementUV* CreateLayerElementUV(const char* name) override;
    KVizLayerElementVertexColor* CreateLayerElementVertexColor(const char* name) override;
    KVizLayerElementSmoothing* CreateLayerElementSmoothing(const char* name) override;
    KVizLayerElementVisibility* CreateLayerElementVisibility(const char* name) override;
    KVizLayerElementTexture* CreateLayerElementTexture(const char* name) override;
    // Columns of the data types and names given (one value array each where the type has one).
    KVizLayerElementUserData* CreateLayerElementUserData(
        const char* name, int id, const KArrayTemplate<KVizPropertyDataType>& dataTypes,
        const KArrayTemplate<const char*>& dataNames);
    // A copy of the source's columns, id and index array, named; null for a null source.
    KVizLayerElementUserData* CopyLayerElementUserData(
        const char* name, const KVizLayerElementUserData* source) override;
    int GetLayerElementCount(ELayerElementList list) const;
    // Null out of range.
    KVizLayerElement* GetLayerElement(ELayerElementList list, int index) const;

private:
    using LayerElementList = KArrayTemplate<KVizLayerElement*>;

    // Keeps the element in its list; deletes it and answers null when the list cannot grow.
    template <class Element>
    Element* KeepLayerElement(ELayerElementList list, Element* element, const char* name);
    // Deletes every record, each list from its last entry to its first, and empties the lists.
    void ReleaseLayerElements();
    // Empties the places of the material and texture elements that name a destroyed object.
    void ClearReferences(const std::unordered_set<const void*>& objects) override;
    void ClearReferencesTo(const void* object) override;

    std::array<LayerElementList, eLayerElementListCount> mLayerElements;
};
