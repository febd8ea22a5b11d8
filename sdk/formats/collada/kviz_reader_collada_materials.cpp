// Materials, effects and images: images become textures that carry file names only, each
// profile_COMMON effect a surface material (Phong, Lambert, or a generic one keeping its shading
// model's name) with the textures of its parameters, and each material a copy of its effect's
// material under the material's id, with the effect's texture bindings.
#include <cstring>

#include "core/support/kfile_path.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "io/kviz_texture_reference_internal.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

enum ShadingModel { ePhong = 0, eLambert = 1, eGeneric = 2 };

// What one shading model does with a parameter.
enum class Use { eSet, eIgnore, eWarn };

struct EffectParameter {
    const char* mName;
    Use mUse[3];      // Phong, Lambert, generic
    int mChannel[3];  // texture channel per model, -1 for none
    const char* mProperty;
    const char* mFactor;  // set to 1 with the colour (Phong and Lambert), or null
    bool mColor;
};

const EffectParameter kEffectParameters[] = {
    {"emission",
     {Use::eSet, Use::eSet, Use::eSet},
     {10, 10, 10},
     "EmissiveColor",
     "EmissiveFactor",
     true},
    {"ambient",
     {Use::eSet, Use::eSet, Use::eSet},
     {12, 12, 12},
     "AmbientColor",
     "AmbientFactor",
     true},
    {"diffuse",
     {Use::eSet, Use::eSet, Use::eSet},
     {3, 3, 3},
     "DiffuseColor",
     "DiffuseFactor",
     true},
    {"specular",
     {Use::eSet, Use::eIgnore, Use::eSet},
     {15, -1, 15},
     "SpecularColor",
     "SpecularFactor",
     true},
    {"shininess",
     {Use::eSet, Use::eIgnore, Use::eSet},
     {-1, -1, -1},
     "ShininessExponent",
     nullptr,
     false},
    {"reflective",
     {Use::eSet, Use::eWarn, Use::eWarn},
     {22, -1, -1},
     "ReflectionColor",
     nullptr,
     true},
    {"reflectivity",
     {Use::eSet, Use::eWarn, Use::eWarn},
     {-1, -1, -1},
     "ReflectionFactor",
     nullptr,
     false},
    {"transparency",
     {Use::eSet, Use::eSet, Use::eSet},
     {-1, -1, -1},
     "TransparencyFactor",
     nullptr,
     false},
    {"transparent",
     {Use::eSet, Use::eSet, Use::eWarn},
     {20, 20, -1},
     "TransparentColor",
     nullptr,
     true},
    {"index_of_refraction",
     {Use::eWarn, Use::eWarn, Use::eWarn},
     {-1, -1, -1},
     nullptr,
     nullptr,
     false},
};

const EffectParameter* FindEffectParameter(const xmlNode* element) {
    for (const EffectParameter& parameter : kEffectParameters) {
        if (DaeIsNamed(element, parameter.mName)) return &parameter;
    }
    return nullptr;
}

bool BeginsWith(const KString& text, const char* prefix) {
    return std::strncmp(text.Buffer(), prefix, std::strlen(prefix)) == 0;
}

// Takes the file-URL prefix off the start of an init_from text, and only there: the rest is the
// path as written ("../" and "./" inside it included). A "file:///" before a drive keeps nothing
// of the slashes; before a POSIX path it keeps the path's own root. False when the text begins
// with no prefix nor "../" (a plain relative name: read all the same).
bool StripFilePrefix(KString& path) {
    const char* const text = path.Buffer();
    int cut = 0;
    if (BeginsWith(path, "file:///")) {
        const bool drive = path.GetLen() > 9 && (text[9] == '|' || text[9] == ':');
        cut = drive ? 8 : 7;
    } else if (BeginsWith(path, "file://")) {
        cut = 7;
    } else if (BeginsWith(path, "./")) {
        cut = 2;
    } else {
        return BeginsWith(path, "../");
    }
    path = KString(text + cut);
    return true;
}

}  // namespace

bool KVizReaderCollada::ReadImage(xmlNode* image) {
    const KString id = DaeGetAttribute(image, "id");
    xmlNode* initFrom = DaeFindChildByName(image, "init_from");
    if (!initFrom) {
        AddError(KString("Image ") + id + " has no input file.");
        return false;
    }
    KString path = DaeGetContent(initFrom);
    if (!StripFilePrefix(path)) {
        AddWarning(KString("Image file path ") + path +
                   " does not begin with \"./\", \"file://\" or \"file:///\". Some textures "
                   "might not be loaded.");
    }
    KVizTexture* texture = KVizTexture::Create(GetSdkManager(), id.Buffer());
    if (!texture) return false;
    path.FindAndReplace("|", ":", 0);
    path = DaeDecodeUri(path.Buffer()).c_str();
    // The path is a reference only: nothing is opened, written or run from it. The OBJ reader
    // takes its texture names by the same rule.
    const KString document = KVizPathMakeAbsoluteFromCwd(mFileName.Buffer());
    const KVizTextureReference reference =
        KVizResolveTextureReference(KVizPathGetFolder(document.Buffer()).Buffer(), path.Buffer());
    if (reference.mOutside) AddWarning(KVizTextureOutsideWarning(path.Buffer()));
    texture->SetFileName(reference.mPath.Buffer());
    const KString relative = KVizPathMakeRelative(document.Buffer(), texture->GetFileName());
    texture->SetRelativeFileName(relative.IsEmpty() ? path.Buffer() : relative.Buffer());
    mImages.Add(id, texture);
    return true;
}

bool KVizReaderCollada::ReadEffect(xmlNode* effect) {
    const KString id = DaeGetAttribute(effect, "id");
    xmlNode* profile = DaeFindChildByName(effect, "profile_COMMON");
    if (!profile) {
        AddError(KString("no common profile found for library ") + id);
        return false;
    }
    xmlNode* shading = DaeFirstElement(DaeFindFirstTechnique(profile));
    if (!shading) return false;
    const KString shadingName = DaeName(shading);
    KVizSurfaceMaterial* material = nullptr;
    int model = eGeneric;
    if (shadingName.CompareNoCase("phong") == 0) {
        auto* phong = KVizSurfacePhong::Create(GetSdkManager(), id.Buffer());
        if (phong) phong->GetReflectionFactor().Set(0.0);
        material = phong;
        model = ePhong;
    } else if (shadingName.CompareNoCase("lambert") == 0) {
        material = KVizSurfaceLambert::Create(GetSdkManager(), id.Buffer());
        model = eLambert;
    } else {
        material = KVizSurfaceMaterial::Create(GetSdkManager(), id.Buffer());
        if (material) material->SetShadingModel(shadingName);
    }
    if (!material) return false;
    for (xmlNode* parameter : ColladaChildren(shading)) {
        ReadEffectParameter(parameter, material, model, id);
    }
    mEffects.Add(id, material);
    return true;
}

void KVizReaderCollada::ReadEffectParameter(xmlNode* element, KVizSurfaceMaterial* material,
                                            int model, const KString& effectId) {
    const EffectParameter* parameter = FindEffectParameter(element);
    if (!parameter) return;
    const Use use = parameter->mUse[model];
    if (use == Use::eWarn) {
        AddWarningOnce(parameter->mName,
                       KString("Material parameter not supported: ") + parameter->mName);
    } else if (use == Use::eSet) {
        xmlNode* value = DaeFindChildByName(element, parameter->mColor ? "color" : "float");
        if (value) {
            // Generic materials get the property made for them; the others have it already.
            KVizProperty property =
                model == eGeneric ? KVizProperty::Create(material, parameter->mProperty,
                                                         parameter->mColor ? DTColor : DTNumber, "")
                                  : material->FindProperty(parameter->mProperty);
            if (parameter->mColor) {
                double color[4];
                DaeParseColorValues(DaeGetContent(value).Buffer(), color);
                property.Set(color, eVizValueDouble3);
                if (model != eGeneric && parameter->mFactor) {
                    material->FindProperty(parameter->mFactor).SetDouble(1.0);
                }
            } else {
                property.SetDouble(ColladaNumber(value));
            }
        }
    }
    const int channel = parameter->mChannel[model];
    std::vector<xmlNode*> textures;
    DaeFindChildrenByName(element, "texture", textures);
    if (channel < 0) {
        // A texture where this shading model has no texture channel is not bound.
        if (!textures.empty() && use != Use::eWarn) {
            AddWarning(KString("Texture not read: ") + parameter->mName + " of effect " +
                       effectId + " has no texture channel");
        }
        return;
    }
    for (xmlNode* texture : textures) ReadEffectTexture(texture, effectId, channel);
}

bool KVizReaderCollada::ReadEffectTexture(xmlNode* element, const KString& effectId, int channel) {
    const KString imageId = DaeGetAttribute(element, "texture");
    KVizTexture* texture = KVizTexture::Create(GetSdkManager(), imageId.Buffer());
    if (!texture) return false;
    if (xmlNode* maya = DaeFindTechnique(DaeFindChildByName(element, "extra"), "MAYA")) {
        KVizTexture::EWrapMode wrap[2] = {KVizTexture::eRepeat, KVizTexture::eRepeat};
        KVizTexture::EBlendMode blend = KVizTexture::eTranslucent;
        for (xmlNode* child : ColladaChildren(maya)) {
            const KString text = DaeGetContent(child).Upper();
            const KString name = DaeName(child);
            if (name == "wrapU" || name == "wrapV") {
                wrap[name == "wrapU" ? 0 : 1] =
                    text == "FALSE" ? KVizTexture::eClamp : KVizTexture::eRepeat;
            } else if (name == "blend_mode") {
                blend = text == "NONE" ? KVizTexture::eTranslucent : KVizTexture::eAdditive;
                if (text != "NONE" && text != "ADD") {
                    AddWarningOnce(name.Buffer(),
                                   KString("texture blend mode not recognized: ") + name);
                }
            } else {
                AddWarningOnce(name.Buffer(),
                               KString("this texture parameter not supported: ") + name);
            }
        }
        texture->SetWrapMode(wrap[0], wrap[1]);
        texture->SetBlendMode(blend);
        texture->SetMaterialUse(KVizTexture::eModelMaterial);
    }
    KVizTexture* image = mImages.Get(imageId.Buffer());
    if (!image) image = mImages.Get(SamplerImage(element, imageId).Buffer());
    if (!image) {
        AddError(KString("Image not found: ") + imageId);
        return false;
    }
    texture->SetFileName(image->GetFileName());
    texture->SetRelativeFileName(image->GetRelativeFileName());
    ColladaTextureBindingList* list = mTextureBindings.Get(effectId.Buffer());
    if (!list) {
        mTextureBindingLists.push_back(std::make_unique<ColladaTextureBindingList>());
        list = mTextureBindingLists.back().get();
        mTextureBindings.Add(effectId, list);
    }
    list->mBindings.push_back({texture, channel});
    return true;
}

// COLLADA 1.4.1 binds a texture through a sampler2D parameter whose source names a surface
// parameter, whose init_from names the image: the image id, or empty when the chain breaks.
KString KVizReaderCollada::SamplerImage(xmlNode* texture, const KString& samplerSid) {
    xmlNode* profile = texture;
    while (profile && !DaeIsNamed(profile, "profile_COMMON")) profile = profile->parent;
    auto parameter = [profile](const KString& sid) -> xmlNode* {
        for (xmlNode* child : ColladaChildren(profile)) {
            if (DaeIsNamed(child, "newparam") && DaeGetAttribute(child, "sid") == sid) return child;
        }
        return nullptr;
    };
    if (!profile) return KString();
    xmlNode* sampler = DaeFindChildByName(parameter(samplerSid), "sampler2D");
    if (!sampler) return KString();
    const KString surfaceSid = DaeGetContent(DaeFindChildByName(sampler, "source"));
    xmlNode* surface = DaeFindChildByName(parameter(surfaceSid.Trim(2)), "surface");
    KString image = DaeGetContent(DaeFindChildByName(surface, "init_from"));
    if (image.IsEmpty()) {
        AddWarning(KString("sampler2D ") + samplerSid + " names no surface with an image");
    }
    return image.Trim(2);
}

bool KVizReaderCollada::ReadMaterial(xmlNode* element) {
    const KString id = DaeGetAttribute(element, "id");
    xmlNode* instance = DaeFindChildByName(element, "instance_effect");
    if (!instance) {
        AddError(KString("no instance effect found for library ") + id);
        return false;
    }
    const KString url = DaeGetAttribute(instance, "url");
    const KString effectId = ColladaReference(url);
    KVizSurfaceMaterial* effect = mEffects.Get(effectId.Buffer());
    if (!effect) {
        AddError(KString("Effect not found: ") + url);
        return false;
    }
    auto* material = dynamic_cast<KVizSurfaceMaterial*>(effect->Clone(2));
    if (!material) return false;
    // Named as its document names it, as other readers show it; by its id when it has no name
    // or another material took that name already (ids are unique, names need not be).
    const KString name = DaeGetAttribute(element, "name");
    const bool named = !name.IsEmpty() && !mMaterialNames.count(name.Buffer());
    material->SetName(named ? name.Buffer() : id.Buffer(), false);
    mMaterialNames.insert(material->GetName());
    mMaterials.Add(id, material);
    // Every material made from the effect carries all of the effect's textures.
    if (ColladaTextureBindingList* list = mTextureBindings.Get(effectId.Buffer())) {
        mTextureBindings.Add(id, list);
    }
    return true;
}
