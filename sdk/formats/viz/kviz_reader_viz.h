#pragma once
// KVizReaderViz: reads VIZ files older than version 6 into a scene.

#include <vector>

#include "formats/viz/kviz_reader_viz6.h"

class KVizCharacterParameterTable;
class KVizControlSet;

class KVizReaderViz : public KVizReaderViz6 {
public:
    KVizReaderViz(KVizSdkManagerBase* manager, KVizImporter* importer);

    // The property block of the VIZ 5 forms.
    bool ReadProperties(KVizObject& object);

    // Sections of the look, deformers, surfaces and rig
    using KVizReaderViz6::ReadCharacter;
    using KVizReaderViz6::ReadMaterial;
    // A "Material" block into a Phong material the caller made. Always true.
    bool ReadMaterial(KVizSurfaceMaterial& material);
    // The clips of the "Media" section of older files, then the media names of textures, camera
    // backgrounds and light gobos bound to their files. Always true.
    bool ReadMedia(KVizScene& scene);
    // The file of the current clip entry: extracted into the reader's media folder when the entry
    // embeds it, else resolved against the file's folder.
    KString ReadClip();
    KString ResolveMediaFileName(const KString& fileName, const KString& relativeName);
    void ReadGoboManager(KVizScene& scene);
    void ReadGobos(KVizScene& scene);
    // The "Material" and "Texture" blocks of a model of the older form, when "MATERIAL" and
    // "TEXTURE" are on: materials onto the geometry's layer 0, textures onto the model texture
    // list. Always true.
    bool ReadModelMaterials(KVizGeometry& geometry);
    bool ReadModelTextures();
    // The model blocks (materials, textures, links, shapes) and the geometry layers of a model of
    // the older form.
    bool ReadOldGeometryExtras(KVizGeometry& geometry);

    bool ReadScenePosesWithCharacters(KVizScene& scene);
    void ReadScenePoses(KVizScene& scene);
    // Older files' characters add their input (type and index into the outputs), the game-mode
    // group, the parameters and the control set.
    void ReadCharacter(KVizCharacter& character, int& inputType, int& inputIndex);
    void ReadControlSet(KVizControlSet& controlSet);
    void ReadControlSetGroup(KVizControlSet& controlSet, int group);
    void ReadControlSetLink(KVizControlSet& controlSet, int link);
    void ReadControlSetEffector(KVizControlSet& controlSet);
    void ReadControlSetAuxEffector(KVizControlSet& controlSet);
    void ReadCharacterParameters(KVizCharacterParameterTable& table);
    // The top-level "CHARACTER" fields of older files, with their inputs.
    void ReadCharacters(KVizScene& scene);
    KVizNode* FindNode(const KString& name);

protected:
    bool IsViz5Reader() const override { return true; }
    void ReadObjectProperties(KVizObject& object) override { ReadProperties(object); }
    void ReadGeometryExtras(KVizGeometry& geometry) override;

    // The textures of the model being read, in the order of its "Texture" blocks: the texture
    // ids of the older geometry fields are positions in it.
    std::vector<KVizTexture*> mModelTextures;
};
