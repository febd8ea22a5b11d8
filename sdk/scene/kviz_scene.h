#pragma once
// KVizScene: the root of one in-memory VIZ document. It holds the scene's fixed objects (the root
// node "RootNode", the "Camera Switcher" node with its switcher, the global settings), the light,
// camera and time settings records, the take records, the current take name and an optional scene
// information object. Every other object belongs to the scene by being connected to it as a
// source; the object lists below are views of those connections filtered by class (derived
// classes included), kept by the connection layer so that counts and look-ups by index cost no
// walk over the scene.

#include <memory>
#include <vector>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kerror_state.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_weak_object.h"

class KVizCharacter;
class KVizCharacterPose;
class KVizControlSetPlug;
class KVizGenericNode;
class KVizGeometry;
class KVizGlobalSettings;
class KVizNode;
class KVizPose;
class KVizSceneInfo;
class KVizSurfaceMaterial;
class KVizTakeNodeContainer;
class KVizTexture;
class KVizVideo;

class KVizScene : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizScene, 17);

    // Codes of the scene's error state; only the take error is raised here.
    enum EError {
        eTakeError = 0,
        eKVizObjectIsNull = 1,
        eKVizObjectAlreadyOwned = 2,
        eKVizObjectNotOwned = 3,
        eErrorCount
    };

    // The object lists. Characters, control-set plugs and character poses are classes of a later
    // library: their getters are templates that the caller instantiates with the class known.
    enum EObjectList {
        eNodes,
        eGeometries,
        eMaterials,
        eTextures,
        eVideos,
        eTakeNodeContainers,
        eGenericNodes,
        eCharacters,
        eControlSetPlugs,
        eCharacterPoses,
        ePoses,
        eObjectListCount
    };

    // ---- fixed members (null once destroyed elsewhere) ----
    KVizNode* GetRootNode() const;
    KVizNode* GetCameraSwitcherNode() const;
    // Destroys the current camera-switcher node (not recursively) and keeps the given one.
    void SetCameraSwitcherNode(KVizNode* node);
    KVizSceneInfo* GetSceneInfo() const;
    // The scene then owns the information; a previous one (another object) is destroyed.
    void SetSceneInfo(KVizSceneInfo* info);
    KVizSceneLightSettings& GetGlobalLightSettings() { return *mLightSettings; }
    KVizSceneCameraSettings& GetGlobalCameraSettings() { return *mCameraSettings; }
    KVizSceneTimeSettings& GetGlobalTimeSettings() { return *mTimeSettings; }
    // The first global settings source; null when none.
    KVizGlobalSettings* GetGlobalSettings() const;

    // ---- object lists: counts and look-ups; null outside 0..count-1 ----
    int GetObjectListCount(EObjectList list) const;
    KVizObject* GetObjectListItem(EObjectList list, int index) const;
    // The first source of the list's class whose current name equals the name; null when none.
    KVizObject* FindObjectListItem(EObjectList list, const char* name) const;

    int GetNodeCount() const { return GetObjectListCount(eNodes); }
    KVizNode* GetNode(int index) const;
    KVizNode* FindNodeByName(const KString& name) const;
    int GetGeometryCount() const { return GetObjectListCount(eGeometries); }
    KVizGeometry* GetGeometry(int index) const;
    int GetMaterialCount() const { return GetObjectListCount(eMaterials); }
    KVizSurfaceMaterial* GetMaterial(int index) const;
    KVizSurfaceMaterial* FindMaterial(const char* name) const;
    int GetTextureCount() const { return GetObjectListCount(eTextures); }
    KVizTexture* GetTexture(int index) const;
    KVizTexture* FindTexture(const char* name) const;
    int GetVideoCount() const { return GetObjectListCount(eVideos); }
    KVizVideo* GetVideo(int index) const;
    using KVizObject::GetTakeNodeContainer;
    int GetTakeNodeContainerCount() const { return GetObjectListCount(eTakeNodeContainers); }
    KVizTakeNodeContainer* GetTakeNodeContainer(int index) const;
    int GetGenericNodeCount() const { return GetObjectListCount(eGenericNodes); }
    KVizGenericNode* GetGenericNode(int index) const;
    KVizGenericNode* FindGenericNode(const char* name) const;
    int GetPoseCount() const { return GetObjectListCount(ePoses); }
    KVizPose* GetPose(int index) const;
    int GetCharacterCount() const { return GetObjectListCount(eCharacters); }
    template <class Character = KVizCharacter>
    Character* GetCharacter(int index) const {
        return dynamic_cast<Character*>(GetObjectListItem(eCharacters, index));
    }
    int GetControlSetPlugCount() const { return GetObjectListCount(eControlSetPlugs); }
    template <class ControlSetPlug = KVizControlSetPlug>
    ControlSetPlug* GetControlSetPlug(int index) const {
        return dynamic_cast<ControlSetPlug*>(GetObjectListItem(eControlSetPlugs, index));
    }
    int GetCharacterPoseCount() const { return GetObjectListCount(eCharacterPoses); }
    template <class CharacterPose = KVizCharacterPose>
    CharacterPose* GetCharacterPose(int index) const {
        return dynamic_cast<CharacterPose*>(GetObjectListItem(eCharacterPoses, index));
    }

    // ---- rig objects: made with the scene's manager, connected, their index answered (-1 when
    // nothing could be made) ----
    int CreateCharacter(const char* name);
    int CreateControlSetPlug(const char* name);
    int CreateCharacterPose(const char* name);
    // Nothing when the index names no pose.
    void DestroyCharacterPose(int index);

    // ---- arrays; each empties the caller's array first ----
    // Nodes carrying an attribute of the type: in list order, or depth first from the root node
    // (a node before its children, children in order) when recursive.
    void FillNodeArray(KArrayTemplate<KVizNode*>& nodes, int attributeType, bool recursive);
    void FillMaterialArray(KArrayTemplate<KVizSurfaceMaterial*>& materials);
    void FillTextureArray(KArrayTemplate<KVizTexture*>& textures);
    // Deletes the texts the array holds, then one new text per distinct take name of the take-node
    // containers, in order of first appearance (default takes included). The caller deletes them.
    void FillTakeNameArray(KArrayTemplate<KString*>& names);

    // ---- takes ----
    const char* GetCurrentTakeName() const { return mCurrentTakeName.Buffer(); }
    // Stores the name, then makes that take current in every take-node container; false, with
    // the take error, when some container has no take of that name.
    bool SetCurrentTakeName(const char* name);
    // The record of that take name; null when none.
    KVizTakeRecord* GetTakeInfo(const KString& name) const;
    // Keeps a copy of the record (replacing the one of the same name); false, nothing kept, for
    // a name that is no take of the scene.
    bool SetTakeInfo(const KVizTakeRecord& record);

    // Swaps the take records and the current take name with the given ones, allocating nothing:
    // a read that failed puts back what it changed.
    void SwapTakeRecords(std::vector<std::unique_ptr<KVizTakeRecord>>& records, KString& currentTake) noexcept;
    // A copy of the take records; throws std::bad_alloc.
    std::vector<std::unique_ptr<KVizTakeRecord>> CopyTakeRecords() const;

    // ---- file passes ----
    // Before a VIZ 6 write, in this order. Every material (texture) a layer element refers to
    // becomes a source of the element's node, and the element ends in index-to-direct reference
    // with its direct array listing the node's materials (textures) in the node's order: the
    // indices are then at once positions in the direct array and among the node's sources, which
    // is what the file keeps. An index that named no direct item becomes -1. Then every texture
    // and every light gobo without a video gets one.
    void ConnectLayerMaterialsToNodes();
    void ConnectLayerTexturesToNodes();
    void ConnectTextureVideos();
    // The VIZ 6 writer's preprocessing, in this order: NURBS surfaces become NURBs, meshes whose
    // normals are kept per polygon vertex get them per control point, NURBS curves are dropped
    // from their nodes.
    void ConvertNurbsSurfacesToNurbs();
    void ComputeMeshControlPointNormals();
    void RemoveNurbsCurveAttributes();
    // At the end of a read, in this order. Index entries read as positions among the node's
    // materials (textures) are turned back into positions in the element's direct array (-1 for
    // one that names no source of the node); the inherit type of skeleton roots read from old
    // model blocks is corrected below the given node.
    void FillLayerMaterialsFromNodes();
    void FillLayerTexturesFromNodes();
    void FixSkeletonRootInheritType(KVizNode* node);

    // ---- whole scene ----
    // Back to the state after construction, with a new global settings object.
    void Clear();
    // Gives this scene the other one's content in place of its own, as a read that replaces a
    // scene leaves it: every object connected to the other scene (its root and camera-switcher
    // nodes and global settings among them), its light, camera and time settings, take records,
    // current take and scene information. This scene's former objects are destroyed; the other
    // scene is left with this one's former records and no objects. Every allocation comes before
    // the first change: false, nothing changed, when one fails or an object cannot be connected.
    bool TakeContentOf(KVizScene& other);
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    int GetLastErrorID() const { return mError.GetLastErrorID(); }

    // ---- KVizObject operations ----
    // An object already connected as a source is refused a second connection.
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    // The information, the settings records and the take records, then (when recursive) every
    // source, then the object's own teardown.
    void Destruct(bool recursive, bool dependents) override;
    // A scene owns every object connected to it as a source.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

protected:
    KVizScene(KVizSdkManagerBase* manager, const char* name);
    ~KVizScene() override;

private:
    void CreateFixedMembers();
    void CreateGlobalSettings();
    int CreateRigObject(EObjectList list, const char* name);
    void DeleteTakeRecords();
    void DestroySources(bool recursive, bool dependents);
    // The fixed members as the scene's sources: taken out before the scene's sources are
    // destroyed, put back after.
    void DisconnectFixedMembers();
    void ConnectFixedMembers();
    // Swaps the fixed members and records (not the objects connected) with the other scene's;
    // allocates nothing.
    void SwapRecords(KVizScene& other) noexcept;
    // Destroys every object connected to this scene that the sorted list holds (none that it
    // does not); allocates nothing.
    void DestroyListedSources(const std::vector<KVizObject*>& sorted) noexcept;
    int FindTakeRecord(const char* name) const;

    KVizSdkManagerBase* mManager;
    KVizWeakObject<KVizNode> mCameraSwitcherNode;
    KVizWeakObject<KVizNode> mRootNode;
    std::unique_ptr<KVizSceneLightSettings> mLightSettings;
    std::unique_ptr<KVizSceneCameraSettings> mCameraSettings;
    std::unique_ptr<KVizSceneTimeSettings> mTimeSettings;
    KString mCurrentTakeName;
    std::vector<std::unique_ptr<KVizTakeRecord>> mTakeRecords;
    KVizWeakObject<KVizSceneInfo> mSceneInfo;
    KErrorState mError;
};
