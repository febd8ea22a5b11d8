#pragma once
// KVizWriter3DS: writes a scene as a 3DS mesh file. A 3DS database is built in memory with the 3DS
// file toolkit (a mesh, light or camera for each exportable node, a material for each combination
// of material and textures a mesh uses, the background, the mesh and keyframe settings, and a
// keyframer node for every exported node), then saved to the file.
//
// Objects get names that fit the format while the write runs and their own back when it ends;
// NURBS and patches become triangle meshes, and a textured mesh without material gets one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"
#include "file/kstaged_file.h"
#include "io/kviz_writer.h"

class KFCurve;
class KVizAffineMatrix;
class KVizCamera;
class KVizLight;
class KVizMesh;
class KVizNode;
class KVizScene;
class KVizTexture;
class KVizSurfaceMaterial;
class KVizTriangulatedNodes;
struct FtkCameraMotionRecord;
struct FtkCameraRecord;
struct FtkDatabase;
struct FtkFileRecord;
struct FtkPoint;
struct FtkKeyHeader;
struct FtkLightRecord;
struct FtkMaterialRecord;
struct FtkMeshRecord;
struct FtkMeshSettingsRecord;
struct FtkObjectMotionRecord;
struct FtkOmnilightMotionRecord;
struct FtkPoint;
struct FtkSpotlightMotionRecord;
namespace k3ds_writer {
class Placement;
struct PlacementLink;
}  // namespace k3ds_writer

class KVizWriter3DS : public KVizWriter {
public:
    explicit KVizWriter3DS(KVizSdkManagerBase* manager);
    ~KVizWriter3DS() override;

    bool FileCreate(const char* fileName) override;
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return true; }
    KVizStreamOptions* GetWriteOptions() override;
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    bool PreprocessScene(KVizScene& scene) override;
    bool PostprocessScene(KVizScene&) override { return false; }

    // One value of a channel at a time: a curve with keys while animating, else the static value;
    // for a node whose placement is baked, the baked value (part and axis of the placement).
    struct Channel {
        KFCurve* mCurve = nullptr;
        double mValue = 0.0;
        double mSign = 1.0;  // the curve or value negated (-1), for an axis taken from another
        k3ds_writer::Placement* mPlacement = nullptr;
        int mPart = 0;
        int mAxis = 0;
        // A rotation channel of a node turning in another order than XYZ: the node's three
        // angles (curves or static values) and its rotation order code; the channel gives the
        // XYZ angle (of mAxis) of the same rotation, as the file's tracks compose XYZ angles.
        int mOrderCode = 0;
        KFCurve* mAngleCurves[3] = {nullptr, nullptr, nullptr};
        double mAngleValues[3] = {0.0, 0.0, 0.0};
        double At(KTime time) const;
    };

private:
    bool PrepareExport(KVizStreamOptions* options);
    void ReadOptions(KVizStreamOptions* options);
    void RenameObjects();
    void ExportNode(KVizNode* node);
    // ExportNode on every node of the tree, each before its children.
    void ExportTree(KVizNode* root);
    void ExportMeshNode(KVizNode* node, const KVizVec4& t, const KVizVec4& r, const KVizVec4& s);
    void ExportOtherNode(KVizNode* node);
    // Whether the file holds the node as a dummy: a node of no kind 3DS has stands as one, and so
    // does a light or camera the file cannot hold (a directional light) or the options leave out
    // when it has children, so that the children stay placed.
    bool WrittenAsDummy(const KVizNode* node) const;
    void UnturnTranslation(const KVizNode* node, Channel t[3]) const;
    FtkLightRecord* BuildOmnilight(KVizLight* light, const KVizVec4& t, const char* name);
    FtkLightRecord* BuildSpotlight(KVizLight* light, const KVizVec4& t, const KVizVec4& r,
                                   const char* name);
    FtkCameraRecord* BuildCamera(KVizCamera* camera, const KVizVec4& t, const char* name);
    bool SaveAndClose();
    // Gives back the database and the settings and closes the toolkit's files, on every path.
    void ReleaseAll();

    // Meshes and materials.
    // With a vertex matrix, the points go through it instead of t, r and s.
    FtkMeshRecord* BuildMesh(KVizMesh* mesh, const KVizVec4& t, const KVizVec4& r,
                             const KVizVec4& s, const char* name,
                             const KVizAffineMatrix* vertexMatrix = nullptr);
    // A copy of the mesh, made through the manager, with a control point for every polygon vertex
    // and the UVs by control point; it stays with the manager.
    KVizMesh* SplitMeshByPolygonVertex(KVizMesh* mesh);
    FtkMaterialRecord* BuildMaterial(KVizMesh* mesh, int materialIndex, int textureIndex,
                                     int secondTextureIndex);
    // A file name longer than a map holds becomes "Tex<n>", n numbering the long names of the write.
    void SetTextureMapName(char* field, const char* fileName, const char* materialName);
    std::map<std::string, int> mLongMapNumbers;
    bool CopyTextureFile(const char* path);
    void GiveDefaultMaterial(KVizMesh* mesh);

    // Keyframer.
    FtkObjectMotionRecord* BuildObjectMotion(KVizNode* node);
    FtkOmnilightMotionRecord* BuildOmnilightMotion(KVizNode* node);
    FtkSpotlightMotionRecord* BuildSpotlightMotion(KVizNode* node);
    FtkCameraMotionRecord* BuildCameraMotion(KVizNode* node);
    // The frames a node's tracks are sampled at: every frame up to the last key while the span
    // is shorter than kDenseFrames, else frame 0 and the frames of the keys, at most kMaxKeys of
    // them (what is left out is reported).
    static constexpr long long kDenseFrames = 10000;
    static constexpr std::size_t kMaxKeys = 65535;
    std::vector<int> SampleFrames(KVizNode* node);
    std::vector<int> OwnFrames(KVizNode* node, bool report);
    // The frames of every node of a chain; what is left out is reported for reported only.
    std::vector<int> ChainFrames(const std::vector<k3ds_writer::PlacementLink>& chain,
                                 const KVizNode* reported);
    // The nodes below node whose inherit type puts them elsewhere than plain matrices would get
    // a placement (chain: the links from the top of the keyframer hierarchy down to node).
    void PlaceNodes(KVizNode* root, std::vector<k3ds_writer::PlacementLink>& chain);
    // Appends the child's link to the chain and gives it a placement when it needs one.
    void PlaceNode(KVizNode* child, std::vector<k3ds_writer::PlacementLink>& chain);
    // A target's frames: its own and those of the node aiming at it.
    std::vector<int> TargetFrames(KVizNode* target, const std::vector<int>& own);
    void MotionNames(KVizNode* node, char* name, char* parent, bool objectMotion) const;
    // Whether the walk writes a keyframer node for the node (its kind's option on).
    bool WritesKeyframerNode(KVizNode* node) const;
    void HangTargetOnInterest(KVizNode* node, char* targetParent, FtkPoint* values,
                              std::uint32_t count) const;
    void ParentName(KVizNode* parent, char* out, bool objectMotion) const;
    void TransformChannels(KVizNode* node, Channel t[3], Channel r[3], Channel s[3],
                           bool fromCurveNode) const;

    bool mExportTexture = true;
    bool mExportMaterial = true;
    bool mExportAnimation = true;
    bool mExportMesh = true;
    bool mExportLight = true;
    bool mExportCamera = true;
    bool mExportAmbientLight = true;
    bool mTexUVByPolygon = false;
    bool mUseReferenceNode = false;
    bool mRescale = true;
    // The toolkit writes the stage file; it replaces the target only once the whole file is
    // saved, so a failed write leaves an earlier file of that name as it was.
    KStagedFile mStage;
    FtkFileRecord* mFileRecord = nullptr;
    FtkDatabase* mDatabase = nullptr;
    FtkMeshSettingsRecord* mMeshSettings = nullptr;
    double mSceneScale = 1.0;
    int mMeshCounter = 0;
    // The file's material of each combination of a scene material and its maps, and the names
    // given so far: the scene material's own name goes to the first combination that uses it.
    std::map<std::tuple<const void*, const void*, const void*>, std::string> mMaterialNameOf;
    std::set<std::string> mMaterialNamesUsed;
    std::string MaterialNameFor(const KVizSurfaceMaterial* material, const KVizTexture* first,
                                const KVizTexture* second);
    KVizScene* mScene = nullptr;
    KVizNode* mRootNode = nullptr;
    KTime mAnimationStart;
    KTime mAnimationStop;
    bool mAnimate = true;
    // The write proper, with the scene's own names and geometry kept aside by Write.
    bool WriteWithOptions(KVizScene* scene, KVizStreamOptions* options);
    // The nodes given triangle meshes for this write; null outside Write.
    KVizTriangulatedNodes* mTriangulated = nullptr;
    // The baked placements of this write, by node.
    std::map<const KVizNode*, std::unique_ptr<k3ds_writer::Placement>> mPlacements;
};

// Helpers shared by the writer's files.
namespace k3ds_writer {
using Frames = std::vector<int>;
// The rows of the rotation of Euler angles (degrees, about X, then Y, then Z).
void EulerRows(double a, double b, double c, double rows[3][3]);
// Frame i at 30 frames per second.
KTime FrameTime(int frame);
// The first n characters of the text into a field of n + 1 bytes.
void CopyName(char* field, std::size_t n, const char* text);
}  // namespace k3ds_writer
