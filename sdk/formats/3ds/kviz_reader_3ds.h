#pragma once
// KVizReader3DS: reads a 3DS mesh file into a scene. The whole chunk tree is loaded into a toolkit
// database, the records the import needs are copied out of it, and the scene is built from them:
// materials and textures, node attributes, nodes and their hierarchy, and the keyframer tracks as
// the curves of one take, "default take".
//
// The toolkit keeps process-wide state (open files, pending errors), so 3DS reads and writes run
// one at a time.

#include <string>
#include <unordered_map>
#include <vector>

#include "io/kviz_reader.h"

class KFCurve;
class KVizCamera;
class KVizLight;
class KVizMarker;
class KVizMesh;
class KVizNode;
class KVizScene;
class KVizTexture;
struct FtkCameraMotionRecord;
struct FtkCameraRecord;
struct FtkDatabase;
struct FtkFileRecord;
struct FtkKeyHeader;
struct FtkLightRecord;
struct FtkMaterialRecord;
struct FtkMeshRecord;
struct FtkMeshSettingsRecord;
struct FtkObjectMotionRecord;
struct FtkOmnilightMotionRecord;
struct FtkSpotlightMotionRecord;

class KVizReader3DS : public KVizReader {
public:
    explicit KVizReader3DS(KVizSdkManagerBase* manager);
    ~KVizReader3DS() override;

    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return true; }
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;

    virtual bool BuildScene(KVizScene* scene);
    virtual bool CreateNodeAttributes();

private:
    struct MeshEntry {
        FtkMeshRecord* mRecord = nullptr;
        KVizMesh* mMesh = nullptr;
        // False for a mesh the keyframer has no node for: its vertices stay in world space.
        bool mPlacedByNode = true;
    };
    struct MaterialEntry {
        FtkMaterialRecord* mRecord = nullptr;
        KVizTexture* mTexture = nullptr;
        KVizTexture* mSecondTexture = nullptr;
    };
    struct LightEntry {
        FtkLightRecord* mRecord = nullptr;
        KVizLight* mLight = nullptr;
        KVizMarker* mTarget = nullptr;
    };
    struct CameraEntry {
        FtkCameraRecord* mRecord = nullptr;
        KVizCamera* mCamera = nullptr;
        KVizMarker* mTarget = nullptr;
    };
    template <typename Record>
    struct MotionEntry {
        Record* mRecord = nullptr;
        KVizNode* mNode = nullptr;
        KVizNode* mTarget = nullptr;
    };

    // Loading.
    bool LoadRecords();
    bool LoadMotions();
    void ReadOptions(KVizStreamOptions* options);
    // Gives back every record and the database, and closes the toolkit's files.
    void ReleaseRecords();
    void ReleaseLoadingState();

    // Scene building.
    void ImportBackground(KVizScene* scene);
    bool ImportMaterials();
    void ImportTextureMaps(int index);
    KVizTexture* CreateTexture(const char* fileName, const KString& alternativeName);
    bool ConvertMesh(const FtkMeshRecord* record, KVizMesh* mesh, bool placedByNode);
    bool ConvertOmnilight(const FtkLightRecord* record, KVizLight* light);
    bool ConvertSpotlight(const FtkLightRecord* record, KVizLight* light);
    bool ConvertCamera(const FtkCameraRecord* record, KVizCamera* camera);
    bool CreateNodes();
    void CreateReferenceNode(KVizScene* scene);
    bool AttachToNamedParent(KVizNode* node, const char* name);
    void AttachOrDefault(KVizNode* node, const char* name);
    bool BuildMeshHierarchy(KVizScene* scene);
    bool BuildOmnilightHierarchy(KVizScene* scene);
    bool BuildSpotlightHierarchy(KVizScene* scene);
    bool BuildCameraHierarchy(KVizScene* scene);
    void AttachTarget(KVizNode* target, const char* targetParent, const char* parent);
    // Aims the camera or spot at the dummy standing where its target is, when there is one, or
    // else at the target node made for it (then attached); a target node not needed is destroyed
    // and set to null.
    void AimAtTarget(KVizNode* node, KVizNode*& target, const char* targetParent, const char* parent,
                     KVizNode* dummy);
    void BuildTake(KVizScene* scene);
    void NameDummiesByInstance();
    const FtkMaterialRecord* FindMaterialRecord(const char* name) const;
    const MaterialEntry* FindMaterialEntry(const char* name) const;

    // Animation.
    bool ImportMeshAnimation();
    bool ImportOmnilightAnimation();
    bool ImportSpotlightAnimation();
    bool ImportCameraAnimation();
    void BeginTake(KVizNode* node);
    bool ImportTranslationKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                               const float* values);
    bool ImportRotationKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                            const float* values);
    bool ImportScalingKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                           const float* values);
    // A track without keys takes the value of the object's own record (the fallback), so that
    // what the file holds is not lost.
    bool ImportColorKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                         const float* values, const float* fallback);
    bool ImportConeAngleKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                             const float* values, float fallback);
    bool ImportFieldOfViewKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                               const float* values, float fallback);
    bool ImportRollKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                        const float* values);
    void ImportLightIntensity(KVizNode* node, const FtkLightRecord* record);
    // Sets the accepted keys of an animated track on the curves (null curves skipped), each key's
    // value converted by the callback into one component per curve.
    template <typename Convert>
    void SetTrackKeys(KFCurve* const* curves, int curveCount, unsigned count,
                      const FtkKeyHeader* keys, Convert convert);
    void ReduceKeys(KFCurve* const* curves, int curveCount);
    void Unroll(KFCurve* const* curves);
    // Rotation curves keyed at the file's keys stray from the format's quaternion interpolation
    // between keys once a turn passes a quarter turn: such a track is keyed at every frame.
    void FollowRotationBetweenKeys(KFCurve* const* curves, unsigned count,
                                   const FtkKeyHeader* keys, const float* values);
    bool IsAnimated(unsigned count) const { return count > 1 && mAnimation; }
    double PositionScale() const { return mReferenceNode ? 1.0 : mScale; }

    // Options, with their values after construction.
    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mFilter = false;
    bool mAmbientLight = true;
    bool mSmoothGroup = true;
    bool mUseReferenceNode = false;
    bool mRescaling = true;

    FtkFileRecord* mFile = nullptr;
    FtkDatabase* mDatabase = nullptr;
    FtkMeshSettingsRecord* mMeshSettings = nullptr;
    double mScale = 1.0;
    float mAmbient[3] = {0.0f, 0.0f, 0.0f};
    float mBackground[3] = {0.0f, 0.0f, 0.0f};

    std::vector<MeshEntry> mMeshes;
    std::vector<MaterialEntry> mMaterials;
    std::unordered_map<std::string, std::size_t> mMaterialByName;  // into mMaterials
    std::vector<LightEntry> mOmnilights;
    std::vector<LightEntry> mSpotlights;
    std::vector<CameraEntry> mCameras;
    std::vector<MotionEntry<FtkObjectMotionRecord>> mObjectMotions;
    std::vector<MotionEntry<FtkOmnilightMotionRecord>> mOmnilightMotions;
    std::vector<MotionEntry<FtkSpotlightMotionRecord>> mSpotlightMotions;
    std::vector<MotionEntry<FtkCameraMotionRecord>> mCameraMotions;
    // The nodes of this read by name, the first made of each name: parent names find their node
    // here rather than by a search of all the manager's objects for each.
    std::unordered_map<std::string, KVizNode*> mNodesByName;
    void IndexNodesByName();
    KVizNode* mReferenceNode = nullptr;
    KVizNode* mDefaultParent = nullptr;
};
