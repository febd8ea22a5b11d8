#pragma once
// KVizWriterViz6: writes a whole scene as a VIZ 6 file (version 6100) through the field-file
// container, in one of three file modes: binary, ASCII or enciphered binary. The sections come in
// a fixed order: definitions, objects, the password field, relations, connections, takes and the
// version 5 settings, then the end of the main section and, in binary files, a summary in an
// extra section.
//
// The file is written beside the target under a name of its own and renamed into place only when
// it is complete, so a failed write never leaves a half file under the target name.
//
// Writing does not rename the caller's objects for good: the names the file needs (Mesh_3,
// "Skin Arm", "Cluster Hand"...) are given before the write and the former names come back after
// it, so that the same scene written twice gives the same file.

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "file/kviz_value_run.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_viz_written_names.h"
#include "io/kviz_writer.h"

class IVizObject;
class KVizCharacter;
class KVizCluster;
class KVizConstraint;
class KVizImageBuffer;
class KVizVideo;
class KViz;
class KVizExporter;
class KVizGeometry;
class KVizGeometryBase;
class KVizLayerContainer;
class KVizLayerElement;
class KVizLayerElementMaterial;
class KVizLayerElementUserData;
class KVizNode;
class KVizNode_internal;
class KVizNurbsSurface;
class KVizObject;
class KVizPlug;
class KVizProperty;
class KVizPropertyView;
class KVizThumbnail;
class KVizSceneInfo;
class KVizStreamOptions;

class KVizWriterViz6 : public KVizWriter {
public:
    // File modes.
    enum EFileMode { eAscii = 0, eBinary = 1, eEncrypted = 2 };

    KVizWriterViz6(KVizSdkManagerBase* manager, KVizExporter* exporter);
    ~KVizWriterViz6() override;

    bool FileCreate(const char* fileName) override;
    // Ends and closes the file; a file whose write succeeded (or that was never written) is then
    // moved to the target name, one whose write failed is removed.
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KVizStreamOptions* GetWriteOptions() override;
    KVizStreamOptions* GetWriteOptions(const char* file);
    // PreprocessScene, the write into the writer's own file, PostprocessScene.
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    // Names node attributes, deformers and sub-deformers for the file (their former names are
    // kept for PostprocessScene), then prepares the scene for the target version: for the
    // "VIZ200508_MB70", "VIZ60_MB60" and "VIZ200602_MB75" targets the NURBS surfaces become NURBs,
    // meshes get control-point normals and NURBS-curve attributes are removed, and names are
    // made unique by the target's rules. Those preparations stay in the scene.
    bool PreprocessScene(KVizScene& scene) override;
    // Gives the objects named by PreprocessScene their former names back. True for the targets
    // of application 6 this writer writes.
    bool PostprocessScene(KVizScene& scene) override;
    // Writes the whole scene into the given container (its caller then ends the file), or into
    // the writer's own file when null.
    bool Write(KVizScene* scene, KVizStreamOptions* options, IVizObject* file);

    void SetFileMode(int mode) { mFileMode = mode; }
    int GetFileMode() const { return mFileMode; }

private:
    // The typed index of each written layer element of the geometry being written.
    using TypedIndexTable = std::map<const KVizLayerElement*, int>;

    // ---- frame ----
    KViz& Viz();
    bool Option(const char* name) const;
    KString PasswordOption() const;
    bool PasswordWanted() const;
    bool ContainerFailed();
    void Comments(std::initializer_list<const char*> lines);
    void ResetProgress(const char* status, int total);
    void StepProgress();
    void WritePassword();
    void WriteSummary(KVizScene& scene, int mediaCount);
    bool WriteSections(KVizScene& scene);
    bool PrepareForTarget(KVizScene& scene);

    // ---- definitions, relations, connections ----
    void WriteDefinitions(KVizScene& scene);
    void WriteRelations(KVizScene& scene);
    void WriteConnections(KVizScene& scene);
    void WriteObjectConnections(KVizObject* object, bool recursive);
    void WriteOwnConnections(KVizObject* object);
    void WriteConnection(KVizPlug* source, KVizPlug* destination);
    int ConstraintCountForOptions(KVizScene& scene);
    bool ConstraintWanted(KVizObject* constraint);

    // ---- objects, property blocks, models ----
    void WriteObjects(KVizScene& scene);
    void WriteModel(KVizNode* node);
    void WriteNodeAttribute(KVizNode* node);
    void WriteTypeFlags(const KVizObject* object);
    void WriteCameraData(KVizNode* node);
    void WriteCameraSwitcherData(KVizNode* node);
    // holder: the node's, whose own channels still to be made are written from its values.
    void WriteObjectProperties(KVizObject* object, const KVizNode_internal* holder = nullptr);
    void WriteProperty(const KVizPropertyView& property);
    // A built-in property still to be made is written from its object's own value; false when it
    // is made, or of a kind whose head is not known yet (see mUnmadeHeads).
    bool WriteUnmadeProperty(const KVizObject& object, int index);
    void WritePropertyHeadAndNote(const KVizObject& object, int index, const char* listed,
                                  int valueType, const double (&values)[4]);
    void WriteSceneInfo(KVizSceneInfo* info);
    void WriteThumbnail(const KVizThumbnail* thumbnail);
    void WriteGenericNodes(KVizScene& scene);
    void WriteGlobalSettings(KVizScene& scene);
    // Poses, materials, deformers, videos, textures, caches, control-set plugs and constraints.
    void WriteObjectsOfRigAndLook(KVizScene& scene);
    // A note for the caller (the exporter keeps the writer's information text).
    void Warn(const char* text);

    // ---- geometry ----
    void WriteMeshData(KVizNode* node);
    void WriteNurbData(KVizNode* node);
    void WritePatchData(KVizNode* node);
    void WriteGeometry(KVizGeometry* geometry);
    void WriteLayerElements(KVizGeometry* geometry, TypedIndexTable& table);
    void WriteUVElements(KVizGeometry* geometry, TypedIndexTable& table);
    void WriteMaterialIndices(const KVizLayerElementMaterial& element,
                              const KVizGeometry& geometry);
    void WriteUserData(const KVizLayerElementUserData& element);
    void WriteLayers(KVizLayerContainer* geometry, const TypedIndexTable& table);
    void WriteShape(KVizGeometryBase* shape, const char* name, KVizGeometry* geometry);
    void WriteGeometries(KVizScene& scene);
    void WriteSeparateGeometry(KVizGeometry* geometry);
    void WriteNurbsSurface(KVizNurbsSurface* surface);
    void WriteWeightedMaps(KVizScene& scene);

    // ---- materials, textures, videos ----
    void WriteMaterials(KVizScene& scene);
    void WriteTextures(KVizScene& scene);
    void WriteVideos(KVizScene& scene);
    void WriteVideo(KVizVideo* video, bool embed, std::vector<KString>& converted);

    // ---- rig ----
    void WritePoses(KVizScene& scene);
    void WriteDeformers(KVizScene& scene);
    void WriteClusterData(KVizCluster* cluster);
    void WriteCaches(KVizScene& scene);
    void WriteControlSetPlugs(KVizScene& scene);
    void WriteConstraint(KVizConstraint* constraint, KVizScene& scene);
    void WriteCharacterData(KVizCharacter* character, KVizScene& scene);
    void WriteCharacterLink(KVizCharacter* character, int id, KVizScene& scene);

    // ---- takes and version 5 settings ----
    void WriteTakes(KVizScene& scene);
    void WriteTake(KVizScene& scene, const KString& name);
    void WriteTakeNode(KVizObject* object, const char* take, const char* blockName);
    void WriteLightSettings(KVizScene& scene);
    void WriteTimeSettings(KVizScene& scene);
    void WriteRendererSetting(KVizScene& scene);

    viz6::FilePtr mFile;
    KVizExporter* mExporter;
    KVizStreamOptions* mOptions = nullptr;
    int mFileMode = eBinary;
    viz6::Progress mProgress;
    // Where the file goes once complete, and the name it is written under until then.
    viz6::WorkFile mWork;
    // The heads ("Property", name, type name, flags) of built-in properties still to be made, by
    // the name their class lists them under: the same for every object of the class, so they
    // are worked out once per write, the first time such a property is written.
    struct UnmadeHead {
        int valueType = -1;  // the value type the object answers with; -1: write as made
        // A data type with no value (a reference, an object): the record is its head alone,
        // written without reading the property through a stand-in.
        bool valueless = false;
        KString name, typeName, flags;
        // The record's start with the three texts, laid out once for a binary file.
        KVizFieldHead start;
    };
    std::unordered_map<const char*, UnmadeHead> mUnmadeHeads;
    // The head last taken for each property index, with the name it is listed under: the objects
    // of a class list their built-ins in one order, so the map is searched once for each.
    std::vector<std::pair<const char*, const UnmadeHead*>> mHeadAtIndex;
    // The unmade built-ins of the object whose properties are being written, walked in order.
    KVizObject::UnmadeReader mUnmade;
    // The holder of the node whose properties are being written; null for other objects.
    const KVizNode_internal* mUnmadeHolder = nullptr;
    // The scene's nodes in its order, gathered once per write: the sections walk them several
    // times, and the scene finds each one through its connections.
    std::vector<KVizNode*> mNodes;
    // Worked out once per write for the takes and the summary, each a walk over the whole scene:
    // the root node's descendants (negative until counted) and the take names (once listed).
    int RootDescendants(KVizScene& scene);
    int mRootDescendants = -1;
    std::vector<KString> mTakeNames;
    bool mTakeNamesListed = false;
    // The objects PreprocessScene named, with their former names.
    std::vector<std::pair<KVizObject*, KString>> mFormerNames;
    // The names the file holds in place of names another object of the same kind has.
    viz6::WrittenNames mWrittenNames;
};

// The VIZ writer entries' factory: sub-index 0 binary, 1 ASCII, 2 encrypted VIZ 6, 3 binary and
// 4 ASCII VIZ 5; null for any other.
KVizWriter* KVizCreateVizWriter(KVizSdkManagerBase* manager, KVizExporter* exporter, int subIndex);
