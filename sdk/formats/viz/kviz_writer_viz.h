#pragma once
// KVizWriterViz: writes a whole scene as a VIZ 5 file (version 5800), binary or ASCII, through the
// field-file container. Every object is a named top-level block: the media list, the camera
// switcher, one "Model" block per node (depth first, the hierarchy carried by "Children" lists,
// a geometry's materials, textures, skin links and shapes inside its model), the password
// field, the takes, the gobos, the characters, the poses and the scene settings; then the end of
// the main section and, in binary files, a summary in an extra section.
//
// Like the VIZ 6 writer, the file is written beside the target under a name of its own and
// renamed into place only when complete, so a failed write never destroys the file that was
// there before.
//
// Writing leaves the scene as the caller gave it: the names the target needs, the media names,
// the producer cameras' display, the shape channels' names and the shininess curves all come
// back after the write. What a write adds for good is what the takes need: a missing take record
// is made and a take's unset time spans are stored in its record.

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_viz_written_names.h"
#include "io/kviz_writer.h"

class IVizObject;
class KViz;
class KVizCamera;
class KVizCharacter;
class KVizCharacterPose;
class KVizNodeAttribute;
class KVizCluster;
class KVizControlSet;
class KVizExporter;
class KVizGeometry;
class KVizGeometryBase;
class KVizMesh;
struct KVizMeshGrid;
class KVizNode;
class KVizNurb;
class KVizObject;
class KVizTakeNodeContainer;
class KVizPatch;
class KVizSceneInfo;
class KVizStreamOptions;
class KVizSurfaceMaterial;
class KVizTexture;
class KVizThumbnail;

class KVizWriterViz : public KVizFieldFileWriter {
public:
    enum EFileMode { eAscii = 0, eBinary = 1, eEncrypted = 2 };

    KVizWriterViz(KVizSdkManagerBase* manager, KVizExporter* exporter);
    ~KVizWriterViz() override;

    bool FileCreate(const char* fileName) override;
    // Ends and closes the file; a complete file then takes the target name, one whose write
    // failed is removed and the target keeps what it held.
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KVizStreamOptions* GetWriteOptions() override;
    KVizStreamOptions* GetWriteOptions(const char* file);
    // PreprocessScene, the write into the writer's own file, PostprocessScene.
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    // For the target "ZUV53_OZ55": pivots converted, NURBS surfaces made NURBs, names made fit for
    // the target (their former names are kept for PostprocessScene). False.
    bool PreprocessScene(KVizScene& scene) override;
    // Gives back the names PreprocessScene changed; true for the target "ZUV53_OZ55".
    bool PostprocessScene(KVizScene& scene) override;
    // Writes the scene's blocks into the given container (whose caller ends the file), or into
    // the writer's own file, which it then ends, when null.
    bool Write(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) override;

    void SetFileMode(int mode) { mFileMode = mode; }
    int GetFileMode() const { return mFileMode; }

private:
    // Animated texture channels: translation, rotation, scaling, alpha.
    using TextureFlags = std::array<bool, 4>;
    // Animated material channels: ambient, diffuse, specular, emissive, opacity, shininess,
    // reflectivity.
    using MaterialFlags = std::array<bool, 7>;
    // The media list of one write: names and full paths, pairwise.
    struct MediaList {
        std::vector<KString> mNames;
        std::vector<KString> mPaths;
        KString NameFor(const KString& path, const KString& base);
    };

    // ---- frame ----
    KViz& Viz();
    bool Option(const char* name) const;
    bool PasswordWanted() const;
    bool ContainerFailed();
    void Comments(std::initializer_list<const char*> lines);
    void ResetProgress(const char* status, int total);
    void StepProgress();
    bool WriteBlocks(KVizScene& scene, int& mediaCount);
    void WritePassword();
    void WriteSummary(KVizScene& scene, int mediaCount);
    void WriteSceneInfo(KVizSceneInfo* info);
    void WriteThumbnail(const KVizThumbnail* thumbnail);
    void RenameShapeChannels(KVizNode* node);
    void RestoreShapeChannels(KVizNode* node);
    void RestoreScene();

    // ---- models and node attributes ----
    void WriteModels(KVizNode* node);
    void WriteModel(KVizNode* node);
    void WriteModelContent(KVizNode* node);
    void WriteModelHead(KVizNode* node);
    void WriteLimits(KVizNode* node);
    void WriteTargets(KVizNode* node);
    void WriteAnimatedProperties(KVizNode* node);
    void WriteProperties(KVizNode* node);
    void WriteDefaultChannels(KVizNode* node);
    void WriteNodeAttribute(KVizNode* node);
    void WriteNullFields(double size);
    // Tells, in the info text, that the node's attribute has no form in this layout.
    void LeaveOutAttribute(KVizNode* node);
    void WriteMarker(KVizNode* node);
    void WriteSkeleton(KVizNode* node);
    void WriteLight(KVizNode* node);
    void WriteCameraSwitcherFields(KVizNode* node);
    void WriteCamera(KVizCamera* camera, bool omitType);
    void WriteCameraSwitcher(KVizScene& scene);

    // ---- geometry ----
    void WriteMesh(KVizMesh* mesh);
    void WriteMeshGrid(const KVizMeshGrid& grid);
    void WriteNurb(KVizNurb* nurb);
    void WritePatch(KVizPatch* patch);
    void WriteGeometryExtras(KVizGeometry* geometry);
    void WriteLink(KVizCluster* cluster);
    void WriteShape(KVizGeometryBase* shape, const char* name, KVizGeometry* geometry);
    void WriteGeometryLayers(KVizGeometry* geometry);
    void WriteLayerTextureInfo(KVizGeometry* geometry, int diffuseLayer);

    // ---- materials, textures, media, gobos ----
    void CollectAnimatedFlags(KVizScene& scene);
    void WriteMaterial(KVizSurfaceMaterial* material);
    void WriteTexture(KVizTexture* texture);
    int WriteMedia(KVizScene& scene, bool embed);
    bool WriteVideoContent(KString& path, bool embed);
    void WriteGobos(KVizScene& scene);

    // ---- takes ----
    void WriteTakes(KVizScene& scene);
    void WriteTake(KVizScene& scene, const KString& name);
    void WriteModelTakeNodes(KVizNode* node, const char* take);
    void WriteTakeNode(KVizObject* object, const char* take, const char* blockName,
                       bool scaleShininess);

    // ---- characters, constraints, poses, settings ----
    void WriteCharacters(KVizScene& scene);
    void WriteCharacter(KVizScene& scene, int index);
    void WriteCharacterLink(KVizCharacter* character, int nodeId, KVizScene& scene, bool defaults);
    void WriteCharacterGroup(KVizCharacter* character, int group, KVizScene& scene);
    void WriteParameterTable(KVizCharacter* character);
    void WriteControlSet(KVizControlSet& controlSet, KVizScene& scene);
    void WriteConstraints(KVizScene& scene);
    void WriteScenePersistence(KVizScene& scene);
    void WriteCharacterPoses(KVizScene& scene);
    void WritePoseScene(KVizCharacterPose* pose);
    void WritePoses(KVizScene& scene);
    void WriteLightSettings(KVizScene& scene);
    void WriteRendererSetting(KVizScene& scene);

    viz6::FilePtr mFile;
    KVizExporter* mExporter;
    KVizStreamOptions* mOptions = nullptr;
    int mFileMode = eBinary;
    viz6::Progress mProgress;
    std::map<const KVizTexture*, TextureFlags> mTextureFlags;
    std::map<const KVizSurfaceMaterial*, MaterialFlags> mMaterialFlags;
    // Where the file goes once complete, and the name it is written under until then.
    viz6::WorkFile mWork;
    // What PreprocessScene and the write changed in the scene, given back after the write.
    std::vector<std::pair<KVizObject*, KString>> mFormerNames;
    // The names the file holds in place of names another object of the same kind has.
    viz6::WrittenNames mWrittenNames;
    std::vector<std::pair<KVizTexture*, KString>> mFormerMediaNames;
    std::vector<std::pair<KVizCamera*, KString>> mFormerBackgrounds;
    struct NodeDisplay {
        KVizNode* mNode;
        bool mVisible;
        int mShading;
    };
    std::vector<NodeDisplay> mFormerDisplays;
    std::map<KVizTakeNodeContainer*, int> mFormerCurrentTakes;
    // NURBS surfaces stand in the file as the NURBS made from them; the nodes get their own
    // surfaces back after the write, and the stand-ins go.
    std::vector<std::pair<KVizNode*, KVizNodeAttribute*>> mSurfaceStandIns;
    void StandInForSurfaces(KVizScene& scene);
    void RestoreSurfaces();
};

// Whether two triples of Euler angles in degrees differ by more than the tolerance, the other
// triple of the same rotation (x +- 180, 180 - y, z +- 180) counting as equal.
bool KVizRotationDiffers(const KVizVec4& a, const KVizVec4& b, double tolerance);
// The name without its trailing " (Bool)", " (Real)", " (Color)", " (Integer)" or " (Vector)".
KString KVizStripPropertyTypeSuffix(const KString& name);
// out = b x a^-1 for a matrix a whose axis rows are mutually orthogonal (they may be scaled); the
// fourth column of out is left as it was. out may be a or b.
void KVizAffineMatrixMultiplyByInverse(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                                       const KVizAffineMatrix& b);

// The exporter's writer of VIZ 5 bodies nested in an open file.
std::unique_ptr<KVizFieldFileWriter> KVizCreateNestedViz5Writer(KVizSdkManagerBase* manager,
                                                                KVizExporter* exporter);
