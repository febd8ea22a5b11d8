/*
 * Builds shaders and image clips as scene objects with parameters, and answers what a display
 * needs to know about a material. A shader or clip counts as connected when a parameter, possibly
 * a nested one, has it as its source, so the lookups walk the parameter tree. The display classes
 * hold only a reference and resolve it on each call. They go by the material's first shader, which
 * makes the order of AddShader calls matter.
 */
#include "platform/halvex/halvex_material.h"

#include <cmath>

#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

using detail::ObjectPtr;
using detail::Typed;

namespace {

// The colour parameter itself gets an empty value; the channels are parameters nested below it,
// which is why CollectSources has to descend.
void AddColour(const ObjectPtr& shader, const wchar_t* name, double r, double g, double b) {
    auto parameter = detail::MakeParameter(shader, name, CValue());
    detail::MakeParameter(parameter, L"red", CValue(r));
    detail::MakeParameter(parameter, L"green", CValue(g));
    detail::MakeParameter(parameter, L"blue", CValue(b));
}

// Display shading codes by preset, as OGLMaterial::GetShadingModel answers them.
const std::pair<const wchar_t*, int> kModels[] = {{L"Constant", 0},      {L"Lambert", 1}, {L"Blinn", 2},
                                                  {L"Phong", 3},         {L"Strauss", 4}, {L"Anisotropic", 5},
                                                  {L"Cook-Torrance", 6}};

// The part of the image a clip shows: "Xmin", "Ymin", "Xmax", "Ymax" as fractions.
double CropSpan(const ImageClip2& clip, const wchar_t* low, const wchar_t* high) {
    const Parameter lowParameter = clip.GetParameter(low);
    // A clip without the lower crop parameter counts as uncropped. With Xmin 0.25 and Xmax 0.75
    // the span is 0.5.
    if (!lowParameter.IsValid()) return 1.0;
    return static_cast<double>(clip.GetParameterValue(high)) - static_cast<double>(lowParameter.GetValue());
}

}  // namespace

namespace detail {

// The preset picks one of three parameter sets: image, soft light, or the surface set for every
// other name, known or not. The shader has no parent yet; AddShader sets it.
ObjectPtr MakeShader(const CString& preset, const CString& name) {
    auto shader = MakeObject("Shader", name.IsEmpty() ? preset : name);
    shader->type = hxShaderType;
    shader->Define().scriptName = preset;  // the preset the shader was made from
    if (preset == CString(L"Image")) {
        // The texture family is what the Texture constructor tests for.
        shader->families = {hxTextureShaderFamily, hxShaderFamily};
        MakeParameter(shader, L"tex", CValue());
        MakeParameter(shader, L"tspace_id", CValue(CString()));
        MakeParameter(shader, L"repeats", CValue(1.0));
        return shader;
    }
    shader->families = {hxShaderFamily};
    if (preset == CString(L"Soft_Light")) {
        AddColour(shader, L"color", 1.0, 1.0, 1.0);
        MakeParameter(shader, L"intensity", CValue(1.0));
        return shader;
    }
    AddColour(shader, L"diffuse", 0.7, 0.7, 0.7);
    AddColour(shader, L"ambient", 0.3, 0.3, 0.3);
    AddColour(shader, L"specular", 1.0, 1.0, 1.0);
    MakeParameter(shader, L"shiny", CValue(50.0));
    AddColour(shader, L"transparency", 0.0, 0.0, 0.0);
    MakeParameter(shader, L"scaletrans", CValue(1.0));
    AddColour(shader, L"reflectivity", 0.0, 0.0, 0.0);
    MakeParameter(shader, L"scalerefl", CValue(1.0));
    return shader;
}

}  // namespace detail

ImageClip2::ImageClip2(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"ImageClip"}))) {}
CString ImageClip2::GetFileName() const { return data_ ? detail::SceneOf(*data_).fileName : CString(); }
long ImageClip2::GetWidth() const { return data_ ? detail::SceneOf(*data_).width : 0; }
long ImageClip2::GetHeight() const { return data_ ? detail::SceneOf(*data_).height : 0; }

// Records what the caller passes. The file is not opened here, so the size stays 0 unless it is
// given. The crop starts as the full image, 0 to 1 both ways, for which CropSpan gives 1.
ImageClip2 CreateImageClip(const CString& fileName, const CString& name, long width, long height) {
    auto clip = detail::MakeObject("ImageClip", name.IsEmpty() ? CString(L"Clip") : name);
    clip->type = hxImageClipType;
    auto& data = detail::Scene(*clip);
    data.fileName = fileName;
    data.width = width;
    data.height = height;
    const std::pair<const wchar_t*, CValue> cropping[] = {{L"Xmin", CValue(0.0)}, {L"Ymin", CValue(0.0)}, {L"Xmax", CValue(1.0)},
                                                          {L"Ymax", CValue(1.0)}, {L"ImageDefinitionType", CValue(1)}};
    for (const auto& [parameter, value] : cropping) detail::MakeParameter(clip, parameter, value);
    return ImageClip2(CRef(clip));
}

Shader::Shader(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Shader"}))) {}

namespace {

// Goes depth first: a parameter's own source comes before those of its nested parameters. The
// parameters of a found source are not searched, so only direct connections are listed, and a
// source connected to two parameters appears twice.
void CollectSources(const ObjectPtr& owner, const char* className, CRefArray& out) {
    for (const auto& parameter : owner->parameters) {
        if (parameter->source && !parameter->source->deleted && parameter->source->className == className)
            out.Add(CRef(parameter->source));
        CollectSources(parameter, className, out);
    }
}

}  // namespace

CRefArray Shader::GetShaders() const {
    CRefArray out;
    if (data_) CollectSources(data_, "Shader", out);
    return out;
}

CRefArray Shader::GetImageClips() const {
    CRefArray out;
    if (data_) CollectSources(data_, "ImageClip", out);
    return out;
}

CString Shader::GetPreset() const { return data_ ? data_->Defined().scriptName : CString(); }

// A reference outside the texture family gives an empty Texture, even if it is a shader.
Texture::Texture(const CRef& ref) : Shader(ref.IsValid() && HXObject(ref).BelongsTo(hxTextureShaderFamily) ? ref : CRef()) {}

// Gives -1 when there is no shader or when the first one's preset is not in the table, as with
// Soft_Light. A first shader made from Blinn gives 2, whatever shaders follow it.
int OGLMaterial::GetShadingModel() const {
    const Shader first(Material(*this).GetShaders().GetItem(0L));
    for (const auto& [preset, code] : kModels)
        if (first.IsValid() && first.Data()->Defined().scriptName == CString(preset)) return code;
    return -1;
}

CString OGLTexture::GetFullName() const { return ImageClip2(*this).GetFileName(); }
// The display texture shows the cropped part of the image.
short OGLTexture::GetWidth() const {
    const ImageClip2 clip(*this);
    // A clip 512 wide, cropped from 0.25 to 0.75, gives 512 * 0.5 = 256; fractions are rounded to
    // the nearest whole pixel.
    return static_cast<short>(std::lround(static_cast<double>(clip.GetWidth()) * CropSpan(clip, L"Xmin", L"Xmax")));
}
short OGLTexture::GetHeight() const {
    const ImageClip2 clip(*this);
    return static_cast<short>(std::lround(static_cast<double>(clip.GetHeight()) * CropSpan(clip, L"Ymin", L"Ymax")));
}

Material::Material(const CRef& ref) : SceneItem(CRef(Typed(ref, {"Material"}))) {}

CRefArray Material::GetShaders() const {
    CRefArray out;
    if (data_)
        for (const auto& shader : detail::SceneOf(*data_).shaders) out.Add(CRef(shader));
    return out;
}

OGLMaterial Material::GetOGLMaterial() const { return OGLMaterial(*this); }

// Tries the shaders connected to the first shader in order, and the first one that has a clip
// decides. A clip connected straight to the first shader is not considered.
ImageClip2 Material::GetCurrentImageClip() const {
    for (const CRef& texture : Shader(GetShaders().GetItem(0L)).GetShaders().Items()) {
        const CRefArray clips = Shader(texture).GetImageClips();
        if (clips.GetCount() > 0) return ImageClip2(clips.GetItem(0L));
    }
    return ImageClip2();
}

OGLTexture Material::GetOGLTexture() const { return OGLTexture(GetCurrentImageClip()); }

Shader Material::AddShader(const CString& preset, const CString& name) {
    if (!data_) return Shader();
    auto shader = detail::MakeShader(preset, name);
    shader->parent = data_;
    detail::Scene(*data_).shaders.push_back(shader);
    return Shader(CRef(shader));
}

}  // namespace Halvex
