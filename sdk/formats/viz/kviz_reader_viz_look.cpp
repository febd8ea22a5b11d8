// The look of VIZ 5 files: materials in both VIZ 5 forms, the models' own material and texture
// blocks of older files, the "Media" section whose clips give textures, camera backgrounds and
// light gobos their files, and the "GoboManager" section.
//
// Media the file embeds are extracted only into the reader's own media folder, as the VIZ 6 reader
// does; a file the VIZ file merely names is looked for, never written.
#include <cstring>
#include <new>
#include <vector>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kfile_path.h"
#include "file/iviz_object.h"
#include "file/kviz.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6_media.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

using viz_read::Field;

// The next value of the current field as a text of its own (the container's text lives only as
// long as the field is open).
KString Text(KViz& viz) {
    const char* text = viz.FieldReadString();
    return KString(text ? text : "");
}

KString StrippedText(KViz& viz) {
    return KVizObject::StripNamePrefix(Text(viz));
}

using Color = vizVectorTemplate3<double>;

// Three doubles of a present field; false, colour untouched, without it.
bool ReadColor(KViz& viz, const char* name, Color& color) {
    if (!viz.FieldReadBegin(name)) return false;
    for (int c = 0; c < 3; ++c) color[c] = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

bool ReadNumber(KViz& viz, const char* name, double& value) {
    if (!viz.FieldReadBegin(name)) return false;
    value = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

// The values of an older material block: each colour present comes with the factor 1, the alpha
// becomes a white transparency and the reflectivity a white reflection.
void ReadOldMaterialValues(KViz& viz, KVizSurfaceMaterial& material) {
    // A material that is not at least Lambert takes none of the values. For one that is Lambert
    // but not Phong, specular, shininess and reflectivity are read and dropped.
    auto* lambert = dynamic_cast<KVizSurfaceLambert*>(&material);
    if (!lambert) return;
    auto* phong = dynamic_cast<KVizSurfacePhong*>(&material);
    const Color white(1.0, 1.0, 1.0);
    Color color;
    if (ReadColor(viz, "Ambient", color)) {
        lambert->GetAmbientColor().Set(color);
        lambert->GetAmbientFactor().Set(1.0);
    }
    if (ReadColor(viz, "Diffuse", color)) {
        lambert->GetDiffuseColor().Set(color);
        lambert->GetDiffuseFactor().Set(1.0);
    }
    if (ReadColor(viz, "Specular", color) && phong) {
        phong->GetSpecularColor().Set(color);
        phong->GetSpecularFactor().Set(1.0);
    }
    if (ReadColor(viz, "Emissive", color)) {
        lambert->GetEmissiveColor().Set(color);
        lambert->GetEmissiveFactor().Set(1.0);
    }
    double value = 0.0;
    if (ReadNumber(viz, "Shininess", value) && phong) {
        // Files before version 3000 kept the exponent on a scale 1.28 times larger.
        if (viz.GetSectionVersion(viz.GetCurrentSection()) < 3000) value /= 1.28;
        // A stored 64 becomes 50 when the section version is below 3000 and stays 64 from 3000 on.
        phong->GetShininessExponent().Set(value);
    }
    if (ReadNumber(viz, "Reflectivity", value) && phong) {
        phong->GetReflectionFactor().Set(value);
        phong->GetReflectionColor().Set(white);
    }
    if (ReadNumber(viz, "Alpha", value)) {
        lambert->GetTransparentColor().Set(white);
        // Alpha is opacity and the factor its opposite: alpha 0.25 gives 0.75, alpha 1 gives 0.
        lambert->GetTransparencyFactor().Set(1.0 - value);
    }
}

}  // namespace

// ---- materials ---------------------------------------------------------------------------------

bool KVizReaderViz::ReadMaterial(KVizSurfaceMaterial& material) {
    // In the old form the name is the current field's own value and the rest sits in a block, so
    // the caller must have the material's field open and the name has to be read before the block
    // is entered. The newer form takes its values from named fields and the object's properties.
    KViz& viz = Viz();
    if (!IsOldFormat()) {
        viz.FieldReadNamedInt("Version", 100);
        material.SetShadingModel(KString(viz.FieldReadNamedString("ShadingModel", "phong")).Lower());
        material.GetMultiLayer().Set(viz.FieldReadNamedInt("MultiLayer", 0) != 0);
        ReadObjectProperties(material);
        material.SyncPropertiesFromInternal();
        return true;
    }
    material.SetName(StrippedText(viz).Buffer(), false);
    // A material with no block keeps just its name and the values it was created with, and still
    // counts as read.
    if (!viz.FieldReadBlockBegin()) return true;
    material.SetShadingModel(KString(viz.FieldReadNamedString("ShadingModel", "phong")).Lower());
    ReadOldMaterialValues(viz, material);
    viz.FieldReadBlockEnd();
    return true;
}

// Reads the Material fields of one model and attaches them in file order. With the MATERIAL option
// off they are left unread and the result is still true.
bool KVizReaderViz::ReadModelMaterials(KVizGeometry& geometry) {
    if (!OptionBool("MATERIAL")) return true;
    KViz& viz = Viz();
    while (viz.FieldReadBegin("Material")) {
        // Created as Phong so that specular, shininess and reflectivity have somewhere to go,
        // whatever shading model the file names.
        KVizSurfacePhong* material = KVizSurfacePhong::Create(GetSdkManager(), "");
        if (!material) throw std::bad_alloc();
        ReadMaterial(*material);
        geometry.AddMaterial(material, 0);
        viz.FieldReadEnd();
    }
    return true;
}

// Collects the textures in mModelTextures instead of attaching them to the model; that list is
// what ReadOldGeometryExtras gives to KVizViz5GeometryFields.
bool KVizReaderViz::ReadModelTextures() {
    if (!OptionBool("TEXTURE")) return true;
    KViz& viz = Viz();
    while (viz.FieldReadBegin("Texture")) {
        if (KVizTexture* texture = KVizTexture::Create(GetSdkManager(), "")) {
            ReadTexture(*texture);
            mModelTextures.push_back(texture);
        }
        viz.FieldReadEnd();
    }
    return true;
}

// ---- media -------------------------------------------------------------------------------------

KString KVizReaderViz::ResolveMediaFileName(const KString& fileName, const KString& relativeName) {
    // Prefers a file that exists: first the one from fileName, then the one from relativeName. If
    // neither exists, the path from fileName is returned anyway, or the relative one when fileName
    // is empty, so the result may name a file that is not on disk. Two empty names give an empty
    // string.
    KViz& viz = Viz();
    const KString absolute =
        fileName.IsEmpty() ? KString() : viz.GetAbsolutePathOfMedia(fileName.Buffer());
    const KString fromRelative =
        relativeName.IsEmpty() ? KString() : viz.GetAbsolutePathOfMedia(relativeName.Buffer());
    if (!absolute.IsEmpty() && KVizFileExists(absolute.Buffer())) return absolute;
    if (!fromRelative.IsEmpty() && KVizFileExists(fromRelative.Buffer())) return fromRelative;
    if (!fileName.IsEmpty()) return absolute;
    return fromRelative;
}

// Returns the path of the clip's file. Embedded content is extracted first; without it, or when
// extraction fails, the names are looked up on disk. The caller must have the clip's block open.
KString KVizReaderViz::ReadClip() {
    KViz& viz = Viz();
    // For clips of version 100 the format fields are not read, and the content counts as being in
    // its original format.
    bool originalFormat = true;
    KString originalName;
    if (viz.FieldReadNamedInt("Version", 100) > 100) {
        originalFormat = viz.FieldReadNamedInt("OriginalFormat", 1) != 0;
        originalName = viz.FieldReadNamedString("OriginalFilename", "");
    }
    KString fileName(viz.FieldReadNamedString("Filename", ""));
    KString relativeName(viz.FieldReadNamedString("RelativeFilename", ""));
    if (viz.FieldReadBegin("Content")) {
        const bool extracted = mMedia && mMedia->Extract(*mFile, fileName, relativeName);
        viz.FieldReadEnd();
        if (extracted) {
            if (!originalFormat) {
                // The bytes are a TIFF made from the original image.
                KString warning;
                mMedia->ConvertFromTiff(fileName, originalName, warning);
                if (!warning.IsEmpty()) Warn(warning.Buffer());
            }
            return fileName;
        }
        Warn("an embedded media file could not be extracted; its clip names the file as given");
    }
    return ResolveMediaFileName(fileName, relativeName);
}

// Fills names and files as parallel lists, one index per clip, then uses them to turn the clip
// names held by textures, cameras and lights into paths. Those objects must be in the scene
// already. In the newer form no list is built and the method returns before touching them.
void KVizReaderViz::ReadMedia(KVizScene& scene) {
    KViz& viz = Viz();
    std::vector<KString> names;
    std::vector<KString> files;
    if (IsOldFormat()) {
        Field media(viz, "Media");
        if (media.Enter()) {
            Field clips(viz, "Video");
            if (clips.Enter()) {
                while (viz.FieldReadBegin("Video")) {
                    const KString name = StrippedText(viz);
                    // Only the first clip of a name counts.
                    if (!name.IsEmpty() && FindMediaIndex(name, names) < 0 &&
                        viz.FieldReadBlockBegin()) {
                        if (std::strcmp(viz.FieldReadNamedString("Type", ""), "Clip") == 0) {
                            const KString file = ReadClip();
                            // Only a clip that yields a file claims its name, so a later clip of
                            // the same name can still serve when the first gave none.
                            if (!file.IsEmpty()) {
                                names.push_back(name);
                                files.push_back(file);
                            }
                        }
                        viz.FieldReadBlockEnd();
                    }
                    viz.FieldReadEnd();
                }
            }
        }
    }
    if (names.empty()) return;
    // Gives the cleaned path for a clip name, or an empty string for null or an unknown name, in
    // which case the loops below leave the object unchanged.
    auto fileOf = [&](const char* name) {
        const int index = FindMediaIndex(KString(name ? name : ""), names);
        return index < 0 ? KString() : KVizPathClean(files[static_cast<std::size_t>(index)].Buffer());
    };
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KVizTexture* texture = scene.GetTexture(i);
        const KString file = texture ? fileOf(texture->GetMediaNameText().Buffer()) : KString();
        if (file.IsEmpty()) continue;
        texture->SetFileName(file.Buffer());
        const char* relative = texture->GetRelativeFileName();
        // A relative name the texture already has is kept; only a missing one is derived from the
        // resolved path.
        if (!relative || !*relative) {
            texture->SetRelativeFileName(viz.GetPathInFileFolder(file.Buffer()).Buffer());
        }
    }
    KArrayTemplate<KVizNode*> nodes;
    scene.FillNodeArray(nodes, KVizNodeAttribute::eCamera, false);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KVizCamera* camera = nodes[i]->GetCamera();
        const KString file = camera ? fileOf(camera->GetBackgroundFileName()) : KString();
        if (!file.IsEmpty()) camera->SetBackgroundMediaName(file.Buffer());
    }
    scene.FillNodeArray(nodes, KVizNodeAttribute::eLight, false);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KVizLight* light = nodes[i]->GetLight();
        const KString file = light ? fileOf(light->GetFileName()) : KString();
        // Up to here the light's file name is looked up as a clip name; one that matches no clip
        // stays as it is.
        if (!file.IsEmpty()) light->SetFileName(file.Buffer());
    }
}

// ---- gobos -------------------------------------------------------------------------------------

void KVizReaderViz::ReadGoboManager(KVizScene& scene) {
    Field manager(Viz(), "GoboManager");
    if (manager.Enter()) ReadGobos(scene);
}

// Works in two passes: the gobo definitions are gathered first, then each LightGobo field pairs a
// light's name with a gobo's, so several lights can share one gobo. The scene's nodes must be in
// place, since lights are found below the root node.
void KVizReaderViz::ReadGobos(KVizScene& scene) {
    struct Gobo {
        KString mName;
        KString mPath;
        // Without "DrawComponent" the light keeps its own flags.
        bool mHasFlags = false;
        bool mFlags[3] = {false, false, false};
    };
    KViz& viz = Viz();
    std::vector<Gobo> gobos;
    for (;;) {
        Field field(viz, "Gobo");
        // When no further Gobo field begins the loop ends; a field that is there but cannot be
        // entered is only skipped.
        if (!field.Begun()) break;
        if (!field.Enter()) continue;
        Gobo gobo;
        gobo.mName = KVizObject::StripNamePrefix(viz.FieldReadNamedString("GoboName", ""));
        gobo.mPath = viz.FieldReadNamedString("GoboPath", "");
        if (viz.FieldReadBegin("DrawComponent")) {
            gobo.mHasFlags = true;
            // The three values are, in order, ground projection, volumetric light and front-facing
            // volumetric light: 1, 0, 1 turns on the first and the last.
            for (bool& flag : gobo.mFlags) flag = viz.FieldReadInt() != 0;
            viz.FieldReadEnd();
        }
        gobos.push_back(gobo);
    }
    KVizNode* root = scene.GetRootNode();
    while (viz.FieldReadBegin("LightGobo")) {
        // The field holds the light's name first, then the gobo's, and both are copied out before
        // it is closed.
        const KString lightName = StrippedText(viz);
        const KString goboName = StrippedText(viz);
        viz.FieldReadEnd();
        KVizNode* node = root && !lightName.IsEmpty() ? root->FindChild(lightName.Buffer(), true)
                                                     : nullptr;
        KVizLight* light = node ? node->GetLight() : nullptr;
        const Gobo* gobo = nullptr;
        // When two gobos share a name, the first one wins.
        for (const Gobo& candidate : gobos) {
            if (candidate.mName == goboName) {
                gobo = &candidate;
                break;
            }
        }
        // A pair whose light or gobo is not found is passed over without a warning.
        if (!light || !gobo) continue;
        light->SetFileName(gobo->mPath.Buffer());
        if (gobo->mHasFlags) {
            light->SetDrawGroundProjection(gobo->mFlags[0]);
            light->SetDrawVolumetricLight(gobo->mFlags[1]);
            light->SetDrawFrontFacingVolumetricLight(gobo->mFlags[2]);
        }
    }
}
