// The look of a scene as read: textures, materials (with the older combined values of early
// files) and videos with their embedded media.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/object/kviz_sdk_manager_base.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_reader_viz6_media.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// The index of the word in the list, or fallback for an absent or unknown word.
int WordIndex(const KString& word, std::initializer_list<const char*> words, int fallback = 0) {
    int index = 0;
    for (const char* candidate : words) {
        if (word == candidate) return index;
        ++index;
    }
    return fallback;
}

// Two doubles of a present field; false, values untouched, when the field is absent.
bool ReadPair(KViz& viz, const char* name, KVizVec2& pair) {
    if (!viz.FieldReadBegin(name)) return false;
    pair[0] = viz.FieldReadDouble();
    pair[1] = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

// A colour of the older material layout: the property of exactly that name, when it holds three
// (or four) doubles, becomes the colour with the factor 1. Anything else leaves both at their
// defaults. False when the property is there but holds no colour.
bool TakeOldColor(const KVizSurfaceMaterial& material, const char* name,
                  KVizSurfaceLambert::Color color, KVizSurfaceLambert::Factor factor) {
    const KVizProperty old = material.FindProperty(name, true);
    if (!old.IsValid()) return true;
    double rgb[3] = {0.0, 0.0, 0.0};
    if (!old.Get(rgb, eVizValueDouble3)) return false;
    color.Set(vizVectorTemplate3<double>(rgb[0], rgb[1], rgb[2]));
    factor.Set(1.0);
    return true;
}

// A number of the older material layout; f maps it to the new value.
template <class Map>
bool TakeOldNumber(const KVizSurfaceMaterial& material, const char* name,
                   KVizSurfaceLambert::Factor target, Map f) {
    const KVizProperty old = material.FindProperty(name, true);
    if (!old.IsValid()) return true;
    double value = 0.0;
    if (!old.Get(&value, eVizValueDouble)) return false;
    target.Set(f(value));
    return true;
}

// Materials of files before version 102 keep their values in combined properties ("Diffuse",
// "Opacity" ...); they become the material's own colours and factors. False when one of them
// could not be taken.
bool ConvertOldMaterial(KVizSurfaceLambert& lambert) {
    auto same = [](double v) { return v; };
    bool ok = TakeOldColor(lambert, "Emissive", lambert.GetEmissiveColor(),
                           lambert.GetEmissiveFactor());
    ok = TakeOldColor(lambert, "Ambient", lambert.GetAmbientColor(), lambert.GetAmbientFactor()) &&
         ok;
    ok = TakeOldColor(lambert, "Diffuse", lambert.GetDiffuseColor(), lambert.GetDiffuseFactor()) &&
         ok;
    ok = TakeOldNumber(lambert, "Opacity", lambert.GetTransparencyFactor(),
                       [](double opacity) { return 1.0 - opacity; }) &&
         ok;
    auto* phong = dynamic_cast<KVizSurfacePhong*>(&lambert);
    if (!phong) return ok;
    ok = TakeOldColor(*phong, "Specular", phong->GetSpecularColor(), phong->GetSpecularFactor()) &&
         ok;
    ok = TakeOldNumber(*phong, "Shininess", phong->GetShininessExponent(), same) && ok;
    ok = TakeOldNumber(*phong, "Reflectivity", phong->GetReflectionFactor(), same) && ok;
    return ok;
}

// "ModelUVTranslation", "ModelUVScaling", "Texture_Alpha_Source" and "Cropping", which both
// texture forms hold.
void ReadTextureUVFields(KViz& viz, KVizTexture& texture) {
    KVizVec2 pair;
    if (ReadPair(viz, "ModelUVTranslation", pair)) texture.SetModelUVTranslation(pair);
    if (ReadPair(viz, "ModelUVScaling", pair)) texture.SetModelUVScaling(pair);
    const KString alpha(viz.FieldReadNamedString("Texture_Alpha_Source", ""));
    texture.SetAlphaSource(static_cast<KVizTexture::EAlphaSource>(
        WordIndex(alpha, {"None", "RGB_Intensity", "Alpha_Black"})));
    if (viz.FieldReadBegin("Cropping")) {
        int values[4] = {0, 0, 0, 0};
        for (int& value : values) value = viz.FieldReadInt();
        viz.FieldReadEnd();
        // The setter takes left, right, top, bottom; the file holds left, top, right, bottom.
        texture.SetCropping(values[0], values[2], values[1], values[3]);
    }
}

// The texture block of the older file form: placement and use are fields of their own. The
// current field is the "Texture" field, whose value names the texture.
void ReadOldTexture(KViz& viz, KVizTexture& texture) {
    const KString name = KVizObject::StripNamePrefix(viz.FieldReadString());
    texture.SetName(name.Buffer(), false);
    if (!viz.FieldReadBlockBegin()) return;
    texture.SetMediaName(KVizObject::StripNamePrefix(viz.FieldReadNamedString("Media", "")).Buffer());
    KVizVec2 pair;
    if (ReadPair(viz, "Translation", pair)) texture.SetTranslation(pair[0], pair[1], 0.0);
    if (viz.FieldReadBegin("Rotation")) {
        double rotation[3] = {0.0, 0.0, 0.0};
        for (double& value : rotation) value = viz.FieldReadDouble();
        viz.FieldReadEnd();
        texture.SetRotation(rotation[0], rotation[1], rotation[2]);
    }
    if (ReadPair(viz, "Scaling", pair)) texture.SetScale(pair[0], pair[1], 1.0);
    if (viz.FieldReadBegin("TextureAlpha")) {
        const double alpha = viz.FieldReadDouble();
        viz.FieldReadEnd();
        texture.SetDefaultAlpha(std::clamp(alpha, 0.0, 1.0));
    }
    ReadTextureUVFields(viz, texture);
    const KString mapping(viz.FieldReadNamedString("Texture_Mapping_Type", ""));
    texture.SetMappingType(static_cast<KVizTexture::EMappingType>(WordIndex(
        mapping, {"None", "Planar", "Spherical", "Cylindrical", "Box", "Face", "UV", "Environment"})));
    const KString normal(viz.FieldReadNamedString("Texture_Planar_Mapping_Normal", ""));
    texture.SetPlanarMappingNormal(
        static_cast<KVizTexture::EPlanarMappingNormal>(WordIndex(normal, {"X", "Y", "Z"})));
    texture.SetSwapUV(viz.FieldReadNamedInt("SwapUV", 0) != 0);
    texture.SetMaterialUse(
        static_cast<KVizTexture::EMaterialUse>(viz.FieldReadNamedInt("MaterialMode", 0)));
    const KString use(viz.FieldReadNamedString("TextureUse", ""));
    texture.SetTextureUse(static_cast<KVizTexture::ETextureUse>(
        WordIndex(use, {"Standard", "ShadowMap", "LightMap", "SphericalReflexionMap",
                        "SphereReflexionMap", "BumpNormalMap"})));
    texture.SetWrapMode(static_cast<KVizTexture::EWrapMode>(viz.FieldReadNamedInt("WrapU", 0)),
                        static_cast<KVizTexture::EWrapMode>(viz.FieldReadNamedInt("WrapV", 0)));
    texture.SetBlendMode(static_cast<KVizTexture::EBlendMode>(viz.FieldReadNamedInt("BlendMode", 0)));
    viz.FieldReadBlockEnd();
}

// The text after the last separator of either kind.
KString FileNamePart(const KString& path) {
    return path.Mid(std::max(path.ReverseFind('/'), path.ReverseFind('\\')) + 1);
}

}  // namespace

// ---- textures ----------------------------------------------------------------------------------

bool KVizReaderViz6::ReadTexture(KVizTexture& texture) {
    KViz& viz = Viz();
    if (IsViz5Reader() && IsOldFormat()) {
        ReadOldTexture(viz, texture);
        return true;
    }
    const KString name = KVizObject::StripNamePrefix(viz.FieldReadNamedString("TextureName", ""));
    texture.SetName(name.Buffer(), false);
    texture.SetFileName(viz.FieldReadNamedString("FileName", ""));
    texture.SetRelativeFileName(viz.FieldReadNamedString("RelativeFilename", ""));
    texture.SetMediaName(KVizObject::StripNamePrefix(viz.FieldReadNamedString("Media", "")).Buffer());
    ReadObjectProperties(texture);
    texture.SyncPropertiesFromInternal();
    ReadTextureUVFields(viz, texture);
    return true;
}

// ---- materials ---------------------------------------------------------------------------------

KVizSurfaceMaterial* KVizReaderViz6::ReadMaterial(const KString& name, const KString& subType) {
    KViz& viz = Viz();
    KVizSdkManagerBase* manager = GetSdkManager();
    if (IsViz5Reader()) {
        // Every material of a VIZ 5 file is a Phong material, whatever its subtype.
        KVizSurfacePhong* phong = KVizSurfacePhong::Create(manager, name.Buffer());
        if (!phong) throw std::bad_alloc();
        static_cast<KVizReaderViz*>(this)->ReadMaterial(*phong);
        return phong;
    }
    const int version = viz.FieldReadNamedInt("Version", 100);
    const KString model =
        subType.IsEmpty() ? KString(viz.FieldReadNamedString("ShadingModel", "Phong")) : subType;
    KVizSurfaceMaterial* material = nullptr;
    if (model.CompareNoCase("Phong") == 0) {
        material = KVizSurfacePhong::Create(manager, name.Buffer());
    } else if (model.CompareNoCase("Lambert") == 0) {
        material = KVizSurfaceLambert::Create(manager, name.Buffer());
    } else {
        material = KVizSurfaceMaterial::Create(manager, name.Buffer());
    }
    // A material the file holds and the read cannot make fails the read, not the material.
    if (!material) throw std::bad_alloc();
    material->SetShadingModel(model);
    material->GetMultiLayer().Set(viz.FieldReadNamedInt("MultiLayer", 0) != 0);
    auto* lambert = dynamic_cast<KVizSurfaceLambert*>(material);
    // The writer adds the older combined values ("Diffuse", "Opacity" ...) to Lambert and Phong
    // materials, computed from their own colours on every write. Kept as properties, they would
    // shadow the computed ones on the next write and carry stale values once a colour changes,
    // so the ones this read made go once they are taken.
    static const char* const kCombined[] = {"Emissive",  "Ambient", "Diffuse",     "Specular",
                                            "Shininess", "Opacity", "Reflectivity"};
    std::vector<const char*> made;
    if (lambert) {
        for (const char* name : kCombined) {
            if (!material->FindProperty(name).IsValid()) made.push_back(name);
        }
    }
    ReadProperties60(*material);
    if (version < 102 && lambert && !ConvertOldMaterial(*lambert)) {
        Warn("a material value of the older layout was not a number or colour; the default stays");
    }
    for (const char* name : made) {
        KVizProperty property = material->FindProperty(name);
        if (property.IsValid()) property.Destroy();
    }
    material->SyncPropertiesFromInternal();
    return material;
}

// ---- videos and media --------------------------------------------------------------------------

bool KVizReaderViz6::ReadVideo(KVizVideo& video) {
    // Clips of the older VIZ 5 form are entries of the "Media" section instead.
    if (IsViz5Reader() && IsOldFormat()) return true;
    KViz& viz = Viz();
    ReadObjectProperties(video);
    video.SyncPropertiesFromInternal();
    video.SetUseMipMap(viz.FieldReadNamedInt("UseMipMap", 0) != 0);
    if (viz.FieldReadNamedInt("Version", 0) > 100) {
        video.SetOriginalFormat(viz.FieldReadNamedInt("OriginalFormat", 0) != 0);
        video.SetOriginalFilename(viz.FieldReadNamedString("OriginalFilename", ""));
    }
    KString absolute(video.GetFileName() ? video.GetFileName() : "");
    // VIZ 5 files give their property blocks no "Path": the clip would lose its file, which the
    // block names all the same.
    if (absolute.IsEmpty() && IsViz5Reader()) absolute = viz.FieldReadNamedString("Filename", "");
    KString relative(viz.FieldReadNamedString("RelativeFilename", ""));
    if (viz.FieldReadBegin("Content")) {
        if (!(KViz::SanitiseMediaFileName(absolute.Buffer()) == FileNamePart(absolute))) {
            Warn("an embedded media name was reduced to a safe file name");
        }
        const bool extracted = mMedia && mMedia->Extract(*mFile, absolute, relative);
        viz.FieldReadEnd();
        if (!extracted) {
            Warn("an embedded media file could not be extracted; its clip names the file as given");
        } else if (!video.GetOriginalFormat()) {
            // The bytes are a TIFF made from the original image.
            KString warning;
            if (mMedia->ConvertFromTiff(absolute, KString(video.GetOriginalFilename()), warning)) {
                relative = KString();
            }
            if (!warning.IsEmpty()) Warn(warning.Buffer());
        }
    }
    video.SetFileName(absolute.Buffer());
    video.SetRelativeFileName(relative.Buffer());
    return !absolute.IsEmpty();
}

int KVizReaderViz6::FindMediaIndex(const KString& name, const std::vector<KString>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::strcmp(names[i].Buffer(), name.Buffer()) == 0) return static_cast<int>(i);
    }
    return -1;
}

bool KVizReaderViz6::LinkMediaFiles(KVizScene& /*scene*/) {
    // Clips of this version are "Video" objects, so no media section names files to link.
    return true;
}

void KVizReaderViz6::BeginMediaRead() {
    if (!mMedia) mMedia = std::make_unique<KVizReaderMedia>(GetSdkManager());
    mMedia->BeginRead();
}

void KVizReaderViz6::EndMediaRead(bool succeeded) {
    if (mMedia) mMedia->EndRead(succeeded);
}
