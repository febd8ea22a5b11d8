#pragma once
// KVizReaderViz: reads a VIZ file older than version 6 into a scene. Two generations share the
// major version 5: the 5.8 layout ("Definitions", "Objects", "Connections", as in VIZ 6) and the
// older one, whose models are top-level "Model" blocks that name their children, targets and
// backgrounds, resolved by name once every model exists. The file object's old-format flag tells
// them apart (DetectOldFormat).
//
// The reader is the VIZ 6 reader's twin: it shares that reader's per-read state and its section
// readers, which branch on IsViz5Reader() and IsOldFormat() where the older files differ. What
// only this reader does is declared here.

#include <memory>
#include <vector>

#include "core/support/ksorted_map.h"
#include "formats/viz/kviz_reader_viz6.h"

class KVizCamera;
class KVizCharacterParameterTable;
class KVizControlSet;
class KVizGeometry;
class KVizMesh;
class KVizNode;
class KVizObject;
class KVizScene;
class KVizTexture;

class KVizReaderViz : public KVizReaderViz6 {
public:
    using KVizReaderViz6::GetReadOptions;
    using KVizReaderViz6::Read;

    KVizReaderViz(KVizSdkManagerBase* manager, KVizImporter* importer);
    ~KVizReaderViz() override;

    bool Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) override;

    // Sets the open file's old-format flag from its version: pre-5.8 files are old, 5.8.0 files
    // are old exactly when the main section has no "Definitions". With openMainSection the main
    // section is opened for the look and ended again; otherwise it must be open.
    void DetectOldFormat(bool openMainSection);

    // ---- driver, header, models, properties, attributes, links and settings ----
    // Poses and the scene information of the "SceneGenericPersistence" block.
    void ReadSceneGenericPersistence(KVizScene& scene);
    // Content scan addition: the scene information of "SceneGenericPersistence" into the options.
    void ReadGenericPersistenceSceneInfo();
    // One object of a 5.8-layout "Objects" section: models, generic nodes and control-set plugs
    // here; the look, deformers and rig through the shared readers; nothing for other types.
    bool ReadObjectViz5(KVizScene& scene, const KString& type, const KString& subType,
                        const KString& name, const KString& fullName);
    // Content scan addition: character, actor, constraint and media counts into the options.
    void ScanContentCounts();
    // The top-level "Model" blocks of an old file, each recorded under its bare name.
    bool ReadModels(KVizScene& scene);
    bool ReadModel(KVizNode& node);
    bool ReadModelAttribute(KVizNode& node);
    void ReadModelLimits(KVizNode& node);
    void ReadModelPivots(KVizNode& node);
    void ApplyDefaultChannelValues(KVizNode& node);
    // Old files' "Properties" block of an object; nothing in other files.
    bool ReadProperties(KVizObject& object);
    // Old files' "UserProperty" blocks of a model.
    bool ReadUserProperties(KVizNode& node);
    // The VIZ 5 mesh: the current generation's layer blocks or the old generation's fields.
    bool ReadMesh(KVizMesh& mesh);
    // Hierarchy, cluster links and look-at and up-vector targets of an old file, by name.
    bool ResolveOldFormatLinks(KVizNode& root);
    bool ResolveChildren(KVizNode& root);
    bool ResolveClusterLinks(KVizNode& root, KVizNode& node);
    bool ResolveLookAtTargets(KVizNode& root);
    bool ResolveUpVectorTargets(KVizNode& root);
    bool ResolveCameraBackgrounds(KVizScene& scene);
    void MergeDuplicateTextures(KVizScene& scene);
    void MergeDuplicateMaterials(KVizScene& scene);
    // Old files keep the settings at the top level, the producer cameras inside "Settings".
    void ReadOldGlobalSettings(KVizScene& scene);
    // A camera of an old file that shows a background media names it here; resolved by
    // ResolveCameraBackgrounds once the textures exist.
    void AddCameraBackground(const KString& mediaName, KVizCamera& camera);
    // The camera block: the fields of every file, then the older fields of pre-5.8 files.
    bool ReadCameraViz5(KVizCamera& camera);
    // As the VIZ 6 reader's, without the bottom view, which files of this generation lack.
    static KString ConvertProducerCameraName(const KString& name);
    // The textures of the model being read, in the order of its "Texture" blocks.
    std::vector<KVizTexture*>& ModelTextures() { return mModelTextures; }

    // ---- Sections of the look, deformers, surfaces and rig ----
    using KVizReaderViz6::ReadCharacter;
    using KVizReaderViz6::ReadMaterial;
    // A "Material" block into a Phong material the caller made: the current form's properties or
    // the older form's values. Always true.
    bool ReadMaterial(KVizSurfaceMaterial& material);
    // Old-generation "Material" blocks of a model onto its geometry's layer 0 ("MATERIAL").
    bool ReadModelMaterials(KVizGeometry& geometry);
    // Old-generation "Texture" blocks of a model into the model texture list ("TEXTURE").
    bool ReadModelTextures();
    // The model's material, texture, link and shape blocks, then its geometry layers: what
    // follows the fields of a surface, and of a mesh's normals and colours, in old files.
    bool ReadOldGeometryExtras(KVizGeometry& geometry);
    // The clips of old files' "Media" section, then the textures, camera backgrounds and light
    // gobos that name a clip get its file.
    void ReadMedia(KVizScene& scene);
    // The file of the current clip entry: extracted into the reader's media folder when the
    // entry embeds it, else the named file resolved against the file's folder.
    KString ReadClip();
    KString ResolveMediaFileName(const KString& fileName, const KString& relativeName);
    // The "GoboManager" section: gobo files and flags onto the lights that name them.
    void ReadGoboManager(KVizScene& scene);
    void ReadGobos(KVizScene& scene);
    // Old files' top-level "CHARACTER" fields, then the inputs they name.
    void ReadCharacters(KVizScene& scene);
    // Old files' characters add their input (type and index into the outputs, else untouched),
    // the game-mode group, the parameters and the control set to what both forms hold.
    void ReadCharacter(KVizCharacter& character, int& inputType, int& inputIndex);
    void ReadCharacterParameters(KVizCharacterParameterTable& table);
    void ReadControlSet(KVizControlSet& controlSet);
    void ReadControlSetGroup(KVizControlSet& controlSet, int group);
    void ReadControlSetLink(KVizControlSet& controlSet, int link);
    void ReadControlSetEffector(KVizControlSet& controlSet);
    void ReadControlSetAuxEffector(KVizControlSet& controlSet);
    // The node of that name in the node table (a class prefix that names none is dropped).
    KVizNode* FindNode(const KString& name);
    // The poses of "SceneGenericPersistence"; false when it read a bind or rest pose, which
    // leaves nothing for ReadScenePoses.
    bool ReadScenePosesWithCharacters(KVizScene& scene);
    // The bind and rest poses of "SceneGenericPersistence". Always true.
    bool ReadScenePoses(KVizScene& scene);
    // A bind or rest pose of the current "Pose" block, kept when its reader accepts it.
    void ReadPersistencePose(KVizScene& scene, const KString& name, bool bind);

protected:
    bool IsViz5Reader() const override { return true; }
    void DetectLayout(bool openMainSection) override { DetectOldFormat(openMainSection); }
    // Look, deformers, surfaces and rig: the VIZ 5 property block, and the older form's extras
    // after a surface's fields.
    void ReadObjectProperties(KVizObject& object) override { ReadProperties(object); }
    void ReadGeometryExtras(KVizGeometry& geometry) override;

private:
    bool ReadBody5(KVizScene& scene);
    void DetectNestedLayout();
    void ClearTables();

    // Target model name -> the node that aims at it.
    KSortedNameMap mLookAts;
    KSortedNameMap mUpVectors;
    // Background media name -> the camera that shows it.
    KSortedNameMap mCameraBackgrounds;
    std::vector<KVizTexture*> mModelTextures;
    // Every top-level model of an old file, also those whose name an earlier model took.
    std::vector<KVizNode*> mOldModels;
};

// The reader of VIZ 5 bodies nested in an open file (character poses), for the importer.
std::unique_ptr<KVizFieldFileReader> KVizCreateNestedViz5Reader(KVizSdkManagerBase* manager,
                                                                KVizImporter* importer);
