#pragma once

// Materials, shaders, image clips and texture projections.
//
// A material holds shaders in order; a shader's parameters ("diffuse", "ambient", "specular" with
// "red", "green", "blue"; "shiny", "transparency", ...) may have a connected texture shader or
// image clip as their source. A texture shader reads its image clip through "tex" and its
// projection through "tspace_id".
#include "platform/halvex/halvex_scene.h"

namespace Halvex {

class ImageClip2 : public ProjectItem {
public:
    ImageClip2() = default;
    ImageClip2(const CRef& ref);
    CString GetFileName() const;
    long GetWidth() const;
    long GetHeight() const;
};

class Shader : public ProjectItem {
public:
    Shader() = default;
    Shader(const CRef& ref);
    // The shaders connected to this one's parameters.
    CRefArray GetShaders() const;
    // The image clips connected to this one's parameters.
    CRefArray GetImageClips() const;
    // The preset the shader was made from ("Phong", "Image", "Soft_Light"...).
    CString GetPreset() const;
};

class Texture : public Shader {
public:
    Texture() = default;
    Texture(const CRef& ref);
};

// The material as the viewport draws it.
class OGLMaterial : public CRef {
public:
    OGLMaterial() = default;
    OGLMaterial(const CRef& material) : CRef(material) {}
    // The display codes 0 Constant, 1 Lambert, 2 Blinn, 3 Phong, 4 Strauss, 5 Anisotropic,
    // 6 Cook-Torrance; from the first shader's preset.
    int GetShadingModel() const;
};

class OGLTexture : public CRef {
public:
    OGLTexture() = default;
    OGLTexture(const CRef& clip) : CRef(clip) {}
    CString GetFullName() const;
    short GetWidth() const;
    short GetHeight() const;
};

class Material : public SceneItem {
public:
    Material() = default;
    Material(const CRef& ref);
    CRefArray GetShaders() const;
    OGLMaterial GetOGLMaterial() const;
    // The image clip of the first texture shader connected to the first shader; invalid when none.
    OGLTexture GetOGLTexture() const;
    ImageClip2 GetCurrentImageClip() const;
    // A shader made from a preset ("Phong", "Lambert", "Blinn", "Constant", "Image"...).
    Shader AddShader(const CString& preset, const CString& name = CString());
};

// The host's image clips: a new clip on a file.
ImageClip2 CreateImageClip(const CString& fileName, const CString& name, long width = 0, long height = 0);

}  // namespace Halvex
