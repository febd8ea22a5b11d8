// Surfaces and pictures: the material and texture blocks a geometry carries, the values a VIZ 5
// material holds, the flags of animated texture and material channels, the media list with the
// media files (embedded in binary files when asked) and the light gobos.
#include <cctype>

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_property.h"
#include "core/support/kfile_path.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_media.h"
#include "formats/viz/kviz_writer_viz.h"
#include "io/kviz_own_temporary_file.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

using Color = vizVectorTemplate3<double>;

// Turns a transparent colour into the single number an alpha needs: (0.2, 0.4, 0.6) gives 0.4.
double Mean(const Color& c) {
    return (c[0] + c[1] + c[2]) / 3.0;
}

Color Scaled(const Color& c, double factor) {
    return Color(c[0] * factor, c[1] * factor, c[2] * factor);
}

// The values a VIZ 5 material holds.
struct MaterialValues {
    // These defaults stand for whatever a material does not supply: black colours, no shininess,
    // no reflection and an alpha of 1, which is opaque.
    Color mAmbient{0.0, 0.0, 0.0};
    Color mDiffuse{0.0, 0.0, 0.0};
    Color mSpecular{0.0, 0.0, 0.0};
    Color mEmissive{0.0, 0.0, 0.0};
    double mShininess = 0.0;
    double mAlpha = 1.0;
    double mReflectivity = 0.0;
};

// A material of another class: its values by property name (any letter case) and data type.
MaterialValues ValuesFromProperties(const KVizSurfaceMaterial& material) {
    MaterialValues values;
    // Both helpers return whether the property was found and leave out untouched when it was not.
    // The code below relies on this to keep its defaults.
    auto color = [&material](const char* name, Color& out) {
        const KVizProperty property = material.FindProperty(name, DTColor, false);
        if (!property.IsValid()) return false;
        double c[3] = {0.0, 0.0, 0.0};
        property.Get(c, eVizValueDouble3);
        out = Color(c[0], c[1], c[2]);
        return true;
    };
    auto number = [&material](const char* name, double& out) {
        const KVizProperty property = material.FindProperty(name, DTNumber, false);
        if (!property.IsValid()) return false;
        out = property.GetDouble();
        return true;
    };
    const struct {
        const char* color;
        const char* factor;
        Color* out;
    } colors[] = {{"AmbientColor", "AmbientFactor", &values.mAmbient},
                  {"DiffuseColor", "DiffuseFactor", &values.mDiffuse},
                  {"SpecularColor", "SpecularFactor", &values.mSpecular},
                  {"EmissiveColor", "EmissiveFactor", &values.mEmissive}};
    for (const auto& entry : colors) {
        Color c;
        // Without its colour property an entry stays black, even if a factor is present.
        if (!color(entry.color, c)) continue;
        // A missing factor counts as 1. A diffuse colour of (0.8, 0.4, 0.2) with a factor of 0.5
        // is stored as (0.4, 0.2, 0.1).
        double factor = 1.0;
        number(entry.factor, factor);
        *entry.out = Scaled(c, factor);
    }
    number("ShininessExponent", values.mShininess);
    Color transparent;
    double factor = 0.0;
    const bool hasColor = color("TransparentColor", transparent);
    const bool hasFactor = number("TransparencyFactor", factor);
    // Alpha is one minus the transparency, taken from whichever properties exist. With a
    // transparent colour of mean 0.5 and a factor of 0.4, both together give 1 - 0.2 = 0.8, the
    // factor alone 0.6 and the colour alone 0.5. With neither, alpha stays 1.
    if (hasColor && hasFactor) {
        values.mAlpha = 1.0 - Mean(transparent) * factor;
    } else if (hasFactor) {
        values.mAlpha = 1.0 - factor;
    } else if (hasColor) {
        values.mAlpha = 1.0 - Mean(transparent);
    }
    number("ReflectionFactor", values.mReflectivity);
    return values;
}

MaterialValues GetMaterialValues(const KVizSurfaceMaterial& material) {
    // Lambert materials, and Phong materials that derive from them, are read through their typed
    // getters; all others go through the search by property name.
    const auto* lambert = dynamic_cast<const KVizSurfaceLambert*>(&material);
    if (!lambert) return ValuesFromProperties(material);
    MaterialValues values;
    values.mAmbient = Scaled(lambert->GetAmbientColor().Get(), lambert->GetAmbientFactor().Get());
    values.mDiffuse = Scaled(lambert->GetDiffuseColor().Get(), lambert->GetDiffuseFactor().Get());
    values.mEmissive =
        Scaled(lambert->GetEmissiveColor().Get(), lambert->GetEmissiveFactor().Get());
    // Same formula as for a material that has both transparency properties.
    values.mAlpha = 1.0 - Mean(lambert->GetTransparentColor().Get()) *
                              lambert->GetTransparencyFactor().Get();
    // A plain Lambert material skips this part and keeps black specular, zero shininess and zero
    // reflectivity.
    if (const auto* phong = dynamic_cast<const KVizSurfacePhong*>(&material)) {
        values.mSpecular =
            Scaled(phong->GetSpecularColor().Get(), phong->GetSpecularFactor().Get());
        values.mShininess = phong->GetShininessExponent().Get();
        values.mReflectivity = phong->GetReflectionFactor().Get();
    }
    return values;
}

void Color3(KViz& viz, const char* name, const Color& c) {
    viz6::Doubles(viz, name, {c[0], c[1], c[2]});
}

// The two lists of animated channels, holding the names of the flags that are set.
template <std::size_t N>
void AnimatedLists(KViz& viz, const std::array<bool, N>& flags,
                   const std::array<std::pair<int, const char*>, N>& order) {
    // When no flag is set, neither list is written.
    bool any = false;
    for (bool flag : flags) any = any || flag;
    if (!any) return;
    // Both fields hold the same names. Each pair in order gives the position of a flag and its
    // name, so the written order does not depend on the order in which the flags are stored.
    for (const char* field : {"AnimatedProperty", "Animated"}) {
        viz.FieldWriteBegin(field);
        for (const auto& [flag, name] : order) {
            if (flags[static_cast<std::size_t>(flag)]) viz.FieldWriteString(name);
        }
        viz.FieldWriteEnd();
    }
}

bool AnyXYZAnimated(KVizTakeNodeContainer& container, const char* group) {
    // One animated axis is enough to mark the whole group.
    return container.IsChannelAnimated(nullptr, group, "X") ||
           container.IsChannelAnimated(nullptr, group, "Y") ||
           container.IsChannelAnimated(nullptr, group, "Z");
}

const char* Pick(const char* const* names, int count, int index, const char* other) {
    // An index outside the table gives the fallback name, so an enum value without an entry cannot
    // read past the array.
    return index >= 0 && index < count ? names[index] : other;
}

}  // namespace

// ---- animated channels -------------------------------------------------------------------------

void KVizWriterViz::CollectAnimatedFlags(KVizScene& scene) {
    // Both maps are emptied first, so that nothing from an earlier scene remains. This has to run
    // before WriteMaterial and WriteTexture, which look their objects up here and write no
    // animated lists for one they do not find.
    mTextureFlags.clear();
    mMaterialFlags.clear();
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KVizTexture* texture = scene.GetTexture(i);
        auto* channels = dynamic_cast<KVizTakeNodeContainer*>(texture);
        // A texture that holds no channels gets no entry, which has the same effect as an entry
        // with no flag set.
        if (!channels) continue;
        // The position of each flag is what the number pairs in WriteTexture refer to: 0
        // translation, 1 rotation, 2 scaling, 3 alpha. Reordering them here without changing the
        // pairs would write wrong names.
        mTextureFlags[texture] = {AnyXYZAnimated(*channels, "Translation"),
                                  AnyXYZAnimated(*channels, "Rotation"),
                                  AnyXYZAnimated(*channels, "Scaling"),
                                  channels->IsChannelAnimated(nullptr, nullptr, "Alpha")};
    }
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        KVizSurfaceMaterial* material = scene.GetMaterial(i);
        auto* channels = dynamic_cast<KVizTakeNodeContainer*>(material);
        if (!channels) continue;
        // WriteMaterial names these seven flags by position, from 0 for ambient to 6 for
        // reflectivity, so both places have to change together.
        mMaterialFlags[material] = {AnyXYZAnimated(*channels, "Ambient"),
                                    AnyXYZAnimated(*channels, "Diffuse"),
                                    AnyXYZAnimated(*channels, "Specular"),
                                    AnyXYZAnimated(*channels, "Emissive"),
                                    channels->IsChannelAnimated(nullptr, nullptr, "Opacity"),
                                    channels->IsChannelAnimated(nullptr, nullptr, "Shininess"),
                                    channels->IsChannelAnimated(nullptr, nullptr, "Reflectivity")};
    }
}

// ---- materials and textures --------------------------------------------------------------------

void KVizWriterViz::WriteMaterial(KVizSurfaceMaterial* material) {
    if (!material) return;
    KViz& viz = Viz();
    viz6::Block block(viz, "Material", {material->GetNameWithPrefix().Buffer()});
    viz6::Int(viz, "Version", 100);
    KString model = material->GetShadingModel().Get();
    for (int c = 0; c < model.GetLen(); ++c) {
        // The shading model is written in lower case, "Phong" as "phong". The cast to unsigned
        // char is needed because std::tower is undefined for negative values, which a plain char
        // above 127 can have.
        model[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(model[c])));
    }
    viz6::String(viz, "ShadingModel", model.Buffer());
    // The colours arrive already multiplied by their factors, so no factor is written.
    const MaterialValues values = GetMaterialValues(*material);
    Color3(viz, "Ambient", values.mAmbient);
    Color3(viz, "Diffuse", values.mDiffuse);
    Color3(viz, "Specular", values.mSpecular);
    Color3(viz, "Emissive", values.mEmissive);
    viz6::Double(viz, "Shininess", values.mShininess);
    viz6::Double(viz, "Alpha", values.mAlpha);
    viz6::Double(viz, "Reflectivity", values.mReflectivity);
    const auto found = mMaterialFlags.find(material);
    if (found == mMaterialFlags.end()) return;
    // The names come out in the order listed here, not in that of the flags: emissive, flag 3,
    // leads, and reflectivity, flag 6, comes before shininess, flag 5.
    AnimatedLists<7>(viz, found->second,
                     {{{3, "Emissive"},
                       {0, "Ambient"},
                       {1, "Diffuse"},
                       {2, "Specular"},
                       {4, "Opacity"},
                       {6, "Reflectivity"},
                       {5, "Shininess"}}});
}

void KVizWriterViz::WriteTexture(KVizTexture* texture) {
    if (!texture) return;
    KViz& viz = Viz();
    const KString prefixed = texture->GetNameWithPrefix();
    viz6::Block block(viz, "Texture", {prefixed.Buffer()});
    viz6::String(viz, "Type", texture->GetTextureTypeName().Buffer());
    viz6::Int(viz, "Version", 202);
    viz6::String(viz, "TextureName", prefixed.Buffer());
    // This name ties the texture to its clip in the media list. WriteMedia sets it, so it has to
    // have run for the texture to point at an entry of that list.
    viz6::String(viz, "Media", texture->GetMediaNameText().Buffer());
    const KVizVec4 translation = texture->GetTranslation();
    const KVizVec4 scaling = texture->GetScale();
    const KVizVec4 rotation = texture->GetRotation();
    const KVizVec2 uvTranslation = texture->GetModelUVTranslation();
    const KVizVec2 uvScaling = texture->GetModelUVScaling();
    // Translation and scaling are written with two components, rotation with all three.
    viz6::Doubles(viz, "Translation", {translation[0], translation[1]});
    viz6::Doubles(viz, "Scaling", {scaling[0], scaling[1]});
    viz6::Doubles(viz, "ModelUVTranslation", {uvTranslation[0], uvTranslation[1]});
    viz6::Doubles(viz, "ModelUVScaling", {uvScaling[0], uvScaling[1]});
    viz6::Doubles(viz, "Rotation", {rotation[0], rotation[1], rotation[2]});
    viz6::Double(viz, "TextureAlpha", texture->GetDefaultAlpha());
    static const char* const kAlphaSources[] = {"None", "RGB_Intensity", "Alpha_Black"};
    viz6::String(viz, "Texture_Alpha_Source",
                 Pick(kAlphaSources, 3, static_cast<int>(texture->GetAlphaSource()), "None"));
    // The order is left, top, right, bottom.
    viz6::Ints(viz, "Cropping",
               {texture->GetCroppingLeft(), texture->GetCroppingTop(), texture->GetCroppingRight(),
                texture->GetCroppingBottom()});
    static const char* const kMappings[] = {"None", "Planar", "Spherical", "Cylindrical",
                                            "Box",  "Face",   "UV",        "Environment"};
    // A mapping type outside the table is written as "UV" and not as "None", unlike the alpha
    // source above.
    viz6::String(viz, "Texture_Mapping_Type",
                 Pick(kMappings, 8, static_cast<int>(texture->GetMappingType()), "UV"));
    static const char* const kNormals[] = {"X", "Y", "Z"};
    viz6::String(viz, "Texture_Planar_Mapping_Normal",
                 Pick(kNormals, 3, static_cast<int>(texture->GetPlanarMappingNormal()), "X"));
    viz6::Int(viz, "SwapUV", texture->GetSwapUV() ? 1 : 0);
    // The material mode, the wrap modes and the blend mode go out as the numbers of their enums,
    // so renumbering those enums would change the file.
    viz6::Int(viz, "MaterialMode", static_cast<int>(texture->GetMaterialUse()));
    static const char* const kUses[] = {"Standard",
                                        "ShadowMap",
                                        "LightMap",
                                        "SphericalReflexionMap",
                                        "SphereReflexionMap",
                                        "BumpNormalMap"};
    viz6::String(viz, "TextureUse",
                 Pick(kUses, 6, static_cast<int>(texture->GetTextureUse()), "Standard"));
    viz6::Int(viz, "WrapU", static_cast<int>(texture->GetWrapModeU()));
    viz6::Int(viz, "WrapV", static_cast<int>(texture->GetWrapModeV()));
    viz6::Int(viz, "BlendMode", static_cast<int>(texture->GetBlendMode()));
    const auto found = mTextureFlags.find(texture);
    if (found == mTextureFlags.end()) return;
    AnimatedLists<4>(viz, found->second,
                     {{{0, "Translation"}, {1, "Rotation"}, {2, "Scaling"}, {3, "Alpha"}}});
}

// ---- media -------------------------------------------------------------------------------------

KString KVizWriterViz::MediaList::NameFor(const KString& path, const KString& base) {
    // A path seen before gets the name it already has, so a file shared by several textures is
    // listed once.
    for (std::size_t i = 0; i < mPaths.size(); ++i) {
        if (mPaths[i] == path) return mNames[i];
    }
    auto taken = [this](const KString& name) {
        for (const KString& existing : mNames) {
            if (existing == name) return true;
        }
        return false;
    };
    KString name = base;
    // Two different files with the same base name are told apart by a number put after the base:
    // "wood", then "wood1", then "wood2". The search restarts from the base each time, so the
    // suffixes do not pile up.
    for (int n = 1; taken(name); ++n) name = base + n;
    // The two lists run in parallel: WriteMedia reads the name and the path of a clip at the same
    // position.
    mPaths.push_back(path);
    mNames.push_back(name);
    return name;
}

int KVizWriterViz::WriteMedia(KVizScene& scene, bool embed) {
    MediaList media;
    auto nameFor = [&media](const char* source, bool keepExtension) {
        const KString path = KVizPathClean(source ? source : "");
        const KString base = KVizPathGetFileName(path.Buffer(), keepExtension);
        // An empty path, or one without a file name, is never put in the list; the caller gets the
        // bare base name, and no clip is written for it.
        return path.IsEmpty() || base.IsEmpty() ? base : media.NameFor(path, base);
    };
    // The names hold for the file; the scene gets its own back after the write.
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KVizTexture* texture = scene.GetTexture(i);
        // Textures and cameras share one list. Texture names drop the file extension and camera
        // backgrounds keep it, but as the path decides, a background file already used by a
        // texture takes the texture's name.
        const KString name = nameFor(texture->GetFileName(), false);
        // The present name is stored before it is replaced; the order of these two lines must
        // stay.
        mFormerMediaNames.emplace_back(texture, texture->GetMediaNameText());
        texture->SetMediaName(name.Buffer());
    }
    KArrayTemplate<KVizNode*> cameras;
    scene.FillNodeArray(cameras, KVizNodeAttribute::eCamera, false);
    for (int i = 0; i < cameras.GetCount(); ++i) {
        KVizCamera* camera = cameras[i]->GetCamera();
        if (!camera) continue;
        const KString name = nameFor(camera->GetBackgroundMediaName(), true);
        const char* former = camera->GetBackgroundFileName();
        // The former name is copied into a string before the setter replaces it. A missing name is
        // kept as an empty one.
        mFormerBackgrounds.emplace_back(camera, KString(former ? former : ""));
        camera->SetBackgroundFileName(name.Buffer());
    }
    KViz& viz = Viz();
    std::vector<KString> converted;
    {
        viz6::Block block(viz, "Media");
        viz6::Block videos(viz, "Video");
        for (std::size_t i = 0; i < media.mNames.size(); ++i) {
            viz6::Block video(viz, "Video", {media.mNames[i].Buffer()});
            viz6::String(viz, "Type", "Clip");
            // A copy is needed because WriteVideoContent replaces it with the path of a temporary
            // file, while the list has to keep the source path.
            KString path = media.mPaths[i];
            // Temporary files are only noted here and removed after the blocks are closed, since
            // their content is read while the clip is written.
            if (WriteVideoContent(path, embed)) converted.push_back(path);
        }
    }
    // Only the images this writer made in its own temporary folder are removed.
    for (const KString& path : converted) KVizRemoveOwnTemporaryFile(path);
    // Counts the distinct files listed, not the textures and cameras that use them.
    return static_cast<int>(media.mNames.size());
}

bool KVizWriterViz::WriteVideoContent(KString& path, bool embed) {
    KViz& viz = Viz();
    // Embedding needs both the request and a binary file; in a text file the media are only named.
    const bool embedding = embed && viz.IsBinary();
    viz6::MediaPlan plan;
    if (embedding) {
        plan = viz6::PlanMedia(GetSdkManager(), path);
    } else {
        // Without embedding the plan keeps its defaults apart from the file name, so the steps for
        // conversion, errors and temporary files further down have nothing to do.
        plan.mFileName = path;
    }
    const bool embedded = embedding && (plan.mEmbedSource || plan.mConverted);
    // A file that is neither readable as an image nor convertible is named, not embedded.
    if (embedded) {
        viz6::Int(viz, "Version", 101);
        // The image is read only on this branch, so PlanMedia has to supply one whenever it sets
        // mEmbedSource or mConverted.
        viz6::Int(viz, "OriginalFormat", plan.mImage->GetOriginalFormat() ? 1 : 0);
        // At this point path still names the source. "Filename" below takes the name from the
        // plan, which can be that of a converted image.
        viz6::String(viz, "OriginalFilename", path.Buffer());
    }
    const KString relative = viz.GetPathInFileFolder(plan.mFileName.Buffer());
    viz6::String(viz, "Filename", plan.mFileName.Buffer());
    viz6::String(viz, "RelativeFilename", relative.Buffer());
    if (embedded) {
        viz.FieldWriteBegin("Content");
        viz.FieldWriteEmbeddedFile(plan.mFileName.Buffer(), relative.Buffer());
        viz.FieldWriteEnd();
    }
    // A failure is recorded, but the clip has been written with its names by then and the caller
    // goes on to the next one.
    if (plan.mFailed) GetError().SetLastError(eEmbeddingFailed);
    // True means that path now names a temporary file, which the caller has to remove once the
    // media are written.
    if (plan.mTemporary.IsEmpty()) return false;
    path = plan.mTemporary;
    return true;
}

// ---- gobos -------------------------------------------------------------------------------------

void KVizWriterViz::WriteGobos(KVizScene& scene) {
    struct Gobo {
        KString mName;
        KString mPath;
        bool mFlags[3];
    };
    std::vector<Gobo> gobos;
    std::vector<std::pair<KVizNode*, KString>> lightGobos;
    KArrayTemplate<KVizNode*> lights;
    scene.FillNodeArray(lights, KVizNodeAttribute::eLight, false);
    // Counts the lights that have a gobo file, including those that end up sharing one, so the
    // written names can skip numbers.
    int met = 0;
    // The lights are walked from last to first. Say lights A, B and C use files x, y and x with
    // equal flags: C gets gobo-0, B gets gobo-1, and A, the third one met, shares gobo-0 while its
    // own number 2 goes unused.
    for (int i = lights.GetCount() - 1; i >= 0; --i) {
        KVizLight* light = lights[i]->GetLight();
        const char* file = light ? light->GetFileName() : nullptr;
        if (!file || !*file) continue;
        Gobo gobo{KString("gobo-") + met++,
                  KString(file),
                  {light->GetDrawGroundProjection(), light->GetDrawVolumetricLight(),
                   light->GetDrawFrontFacingVolumetricLight()}};
        KString name = gobo.mName;
        bool shared = false;
        for (const Gobo& existing : gobos) {
            // Two lights share a gobo only if the path and all three flags agree, because the
            // flags are written with the gobo and not with the light.
            if (existing.mPath == gobo.mPath && existing.mFlags[0] == gobo.mFlags[0] &&
                existing.mFlags[1] == gobo.mFlags[1] && existing.mFlags[2] == gobo.mFlags[2]) {
                name = existing.mName;
                shared = true;
                break;
            }
        }
        lightGobos.emplace_back(lights[i], name);
        if (!shared) gobos.push_back(gobo);
    }
    KViz& viz = Viz();
    viz6::Block block(viz, "GoboManager");
    // The gobos are written in reverse of the order in which they were found: in the example with
    // A, B and C, gobo-1 comes before gobo-0. The "GoboManager" block itself is written even when
    // there are none.
    for (auto it = gobos.rbegin(); it != gobos.rend(); ++it) {
        viz6::Block gobo(viz, "Gobo");
        viz6::Int(viz, "Version", 250);
        viz6::String(viz, "GoboName", it->mName.Buffer());
        viz6::String(viz, "GoboPath", it->mPath.Buffer());
        viz6::Ints(viz, "DrawComponent",
                   {it->mFlags[0] ? 1 : 0, it->mFlags[1] ? 1 : 0, it->mFlags[2] ? 1 : 0});
    }
    // The links from lights to gobos follow all "Gobo" blocks, one per light with a file, still in
    // the order from last light to first.
    for (const auto& [node, name] : lightGobos) {
        viz6::Strings(viz, "LightGobo", {node->GetNameWithPrefix().Buffer(), name.Buffer()});
    }
}
