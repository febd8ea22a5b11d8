// The look of a scene: materials with their combined older values, textures, and videos with the
// media files optionally embedded.
#include <filesystem>
#include <new>
#include <system_error>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kfile_path.h"
#include "file/kfile.h"
#include "file/ktemporary_file_manager.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_media.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_own_temporary_file.h"
#include "io/kviz_tiff.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

using Color = vizVectorTemplate3<double>;

// The plain average of the three channels, without weights: (0.2, 0.4, 0.6) gives 0.4.
double Mean(const Color& c) {
    return (c[0] + c[1] + c[2]) / 3.0;
}

// One older combined value of a material: a colour (three doubles) or a number.
struct Combined {
    const char* name;
    // Tells which of the two members below counts. The other is filled with a default and must not
    // be read as a value.
    bool isColor;
    Color color;
    double number;
};

// Folds colour and factor pairs into single values. A material that is not a Lambert gives an
// empty list, a Lambert gives four values, and one that is also a Phong gives seven.
// WriteMaterials creates the properties in the order of this list.
std::vector<Combined> CombinedValues(const KVizSurfaceMaterial* material) {
    std::vector<Combined> values;
    const auto* lambert = dynamic_cast<const KVizSurfaceLambert*>(material);
    if (!lambert) return values;
    const auto* phong = dynamic_cast<const KVizSurfacePhong*>(material);
    // Each channel is multiplied by the factor without clamping: (1, 0.5, 0) with 0.5 gives (0.5,
    // 0.25, 0).
    auto scaled = [](const Color& c, double factor) {
        return Color(c[0] * factor, c[1] * factor, c[2] * factor);
    };
    auto color = [&](const char* name, const KVizSurfaceLambert::Color& c,
                     const KVizSurfaceLambert::Factor& f) {
        values.push_back({name, true, scaled(c.Get(), f.Get()), 0.0});
    };
    auto number = [&](const char* name, double value) {
        values.push_back({name, false, Color(), value});
    };
    color("Emissive", lambert->GetEmissiveColor(), lambert->GetEmissiveFactor());
    color("Ambient", lambert->GetAmbientColor(), lambert->GetAmbientFactor());
    color("Diffuse", lambert->GetDiffuseColor(), lambert->GetDiffuseFactor());
    if (phong) {
        color("Specular", phong->GetSpecularColor(), phong->GetSpecularFactor());
        number("Shininess", phong->GetShininessExponent().Get());
    }
    // Opacity is the complement of transparency, with the colour reduced to its mean. A
    // transparent colour of (0.5, 0.5, 0.5) with factor 0.4 gives 1 - 0.2 = 0.8.
    number("Opacity", 1.0 - Mean(lambert->GetTransparentColor().Get()) *
                                lambert->GetTransparencyFactor().Get());
    if (phong) {
        // A single number takes the place of the reflection colour: (1, 1, 1) with factor 0.25
        // gives 0.25.
        number("Reflectivity",
               Mean(phong->GetReflectionColor().Get()) * phong->GetReflectionFactor().Get());
    }
    return values;
}

// The texture's or media's name without its name space (the text up to its first "::").
KString WithoutNameSpace(const KString& name) {
    // The cut is at the first separator, so "a::b::c" gives "b::c". A name without one comes back
    // unchanged.
    const int separator = name.Find("::");
    return separator >= 0 ? name.Mid(separator + 2) : name;
}

}  // namespace

// ---- materials ---------------------------------------------------------------------------------

void KVizWriterViz6::WriteMaterials(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        KVizSurfaceMaterial* material = scene.GetMaterial(i);
        viz6::Block block(
            viz, "Material",
            {material->GetNameWithPrefix().Buffer(), material->GetTypeName().Buffer()});
        viz6::Int(viz, "Version", 102);
        KString model = material->GetShadingModel().Get();
        for (int c = 0; c < model.GetLen(); ++c) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF, which a plain char above 127 can be. Only this local copy is
            // lowered: "Phong" is written as "phong".
            model[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(model[c])));
        }
        viz6::String(viz, "ShadingModel", model.Buffer());
        viz6::Int(viz, "MultiLayer", material->GetMultiLayer().Get() ? 1 : 0);
        // The combined values travel as properties of the material for the length of its block.
        // A property of that name the material already has is the caller's and stays untouched.
        // They go whatever way the block ends: the caller's material keeps none of them.
        struct MadeProperties {
            // Holds the properties created here and none that the material already had, so
            // destroying the whole list leaves the caller's own in place.
            std::vector<KVizProperty> list;
            void DestroyAll() {
                while (!list.empty()) {
                    // Destroyed first and popped afterwards, since the handle in the list is what
                    // reaches the property.
                    list.back().Destroy();
                    list.pop_back();
                }
            }
            ~MadeProperties() {
                // An exception leaving a destructor would end the program, so it is caught here.
                // After a normal write the list is already empty and this does nothing.
                try {
                    DestroyAll();
                } catch (...) {
                    // Short of memory while a failed write unwinds: what is left goes with the
                    // material.
                }
            }
        } made;
        const auto values = CombinedValues(material);
        // With room reserved for each value, push_back does not have to grow the list after a
        // property has been created. A failed growth at that point would leave the property out of
        // the cleanup.
        made.list.reserve(values.size());
        for (const Combined& value : values) {
            if (material->FindProperty(value.name).IsValid()) continue;
            KVizProperty property =
                KVizProperty::Create(material, value.name, value.isColor ? DTVector : DTNumber, "");
            // A material written without one of its values would be read back as another.
            if (!property.IsValid()) throw std::bad_alloc();
            if (value.isColor) {
                double components[3] = {value.color[0], value.color[1], value.color[2]};
                property.Set(components, eVizValueDouble3);
            } else {
                property.SetDouble(value.number);
            }
            made.list.push_back(property);
        }
        // Must run while the combined properties exist, because this call is what writes them
        // along with the material's own.
        WriteObjectProperties(material);
        // Called openly instead of leaving it to the destructor, so that a failure to destroy
        // reaches the caller and is not swallowed.
        made.DestroyAll();
    }
}

// ---- textures ----------------------------------------------------------------------------------

void KVizWriterViz6::WriteTextures(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KVizTexture* texture = scene.GetTexture(i);
        const KString prefixed = texture->GetNameWithPrefix();
        viz6::Block block(viz, "Texture", {prefixed.Buffer(), texture->GetTypeName().Buffer()});
        viz6::String(viz, "Type", texture->GetTextureTypeName().Buffer());
        viz6::Int(viz, "Version", 202);
        viz6::String(viz, "TextureName", prefixed.Buffer());
        WriteObjectProperties(texture);
        // The media name is written under the "Video::" prefix whatever name space it had:
        // "Clips::wood" becomes "Video::wood". An empty name stays empty, so a texture without
        // media does not refer to a nameless video.
        const KString media = WithoutNameSpace(texture->GetMediaNameText());
        viz6::String(viz, "Media", media.IsEmpty() ? "" : (KString("Video::") + media).Buffer());
        viz6::String(viz, "FileName", texture->GetFileName());
        viz6::String(viz, "RelativeFilename", texture->GetRelativeFileName());
        const KVizVec2 translation = texture->GetModelUVTranslation();
        const KVizVec2 scaling = texture->GetModelUVScaling();
        viz6::Doubles(viz, "ModelUVTranslation", {translation[0], translation[1]});
        viz6::Doubles(viz, "ModelUVScaling", {scaling[0], scaling[1]});
        // 1 and 2 have names of their own; any other value, 0 included, is written as "None".
        const int alpha = texture->GetAlphaSource();
        viz6::String(viz, "Texture_Alpha_Source",
                     alpha == 1   ? "RGB_Intensity"
                     : alpha == 2 ? "Alpha_Black"
                                  : "None");
        // The order is left, top, right, bottom.
        viz6::Ints(viz, "Cropping",
                   {texture->GetCroppingLeft(), texture->GetCroppingTop(),
                    texture->GetCroppingRight(), texture->GetCroppingBottom()});
    }
}

// ---- videos and media --------------------------------------------------------------------------

void KVizWriterViz6::WriteVideos(KVizScene& scene) {
    // Media goes into binary files only. For a text file the option has no effect, and the videos
    // are written with their paths alone.
    const bool embed = Option("EMBEDDED") && Viz().IsBinary();
    // Gathers the temporary images of all the videos. They are removed after the loop, because
    // WriteVideo still reads them when it embeds the content.
    std::vector<KString> converted;
    for (int i = 0; i < scene.GetVideoCount(); ++i) {
        KVizVideo* video = scene.GetVideo(i);
        viz6::Block block(Viz(), "Video",
                          {video->GetNameWithPrefix().Buffer(), video->GetTypeName().Buffer()});
        WriteVideo(video, embed, converted);
    }
    // Only the images this writer made in its own temporary folder are removed.
    for (const KString& path : converted) KVizRemoveOwnTemporaryFile(path);
}

void KVizWriterViz6::WriteVideo(KVizVideo* video, bool embed, std::vector<KString>& converted) {
    KViz& viz = Viz();
    viz6::String(viz, "Type", video->GetTypeName().Buffer());
    // Copied before SetFileName below replaces the video's name. The original path is needed later
    // for OriginalFilename and for the warning.
    const KString source(video->GetFileName());
    viz6::MediaPlan plan;
    if (embed) {
        plan = viz6::PlanMedia(GetSdkManager(), source);
    } else {
        plan.mFileName = source;
    }
    if (!plan.mTemporary.IsEmpty()) converted.push_back(plan.mTemporary);
    // The relative path is worked out from the planned file, which may be a converted image and
    // not the source.
    const KString relative = Viz().GetPathInFileFolder(plan.mFileName.Buffer());
    // The video takes the planned paths before its properties are written, so that they come from
    // the same state as the Filename fields below.
    video->SetFileName(plan.mFileName.Buffer());
    video->SetRelativeFileName(relative.Buffer());
    WriteObjectProperties(video);
    viz6::Int(viz, "UseMipMap", video->GetUseMipMap() ? 1 : 0);
    // Content is embedded if the source can go in as it is or a converted image stands in for it.
    // The plan's image is read just below, so it must be set in both cases.
    const bool embedding = embed && (plan.mEmbedSource || plan.mConverted);
    if (embedding) {
        viz6::Int(viz, "Version", 101);
        viz6::Int(viz, "OriginalFormat", plan.mImage->GetOriginalFormat() ? 1 : 0);
        // Keeps the source path, since Filename may name the converted image.
        viz6::String(viz, "OriginalFilename", source.Buffer());
    }
    viz6::String(viz, "Filename", plan.mFileName.Buffer());
    viz6::String(viz, "RelativeFilename", relative.Buffer());
    if (embedding) {
        viz.FieldWriteBegin("Content");
        // Takes the file at the planned path, so a converted image must still be on disk here.
        viz.FieldWriteEmbeddedFile(plan.mFileName.Buffer(), relative.Buffer());
        viz.FieldWriteEnd();
    } else if (plan.mFailed) {
        // A failed plan sets the error but does not stop the writing: the paths are already in the
        // file and the next video follows. A file that is merely no readable image gets a warning
        // instead.
        GetError().SetLastError(eEmbeddingFailed);
    } else if (embed) {
        Warn((KString("Media not embedded, not a readable image file: ") + source).Buffer());
    }
}
