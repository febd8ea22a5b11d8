#pragma once

// What the geometry transfers share about host materials: the values read from a host material,
// its export name, the catalogue messages and export options they raise and read, and the ghost
// texture name.
#include <memory>
#include <vector>

#include "platform/halvex/halvex_material.h"

// Shading models of a host shader; codes of 7 or more count as recognised and read no colour.
enum HostShadingModel {
    kShadingNotRecognised = -1,
    kShadingPhong = 0,
    kShadingLambert = 1,
    kShadingBlinn = 2,
    kShadingCooktorrance = 3,
    kShadingStrauss = 4,
    kShadingAnisotropic = 5,
    kShadingConstant = 6,
};

// The values read from one host material, with the defaults a material without a recognised
// shader keeps. Colours are red, green, blue.
struct HostMaterialValues {
    char name[512] = {};
    float ambient[3] = {0.3f, 0.3f, 0.3f};
    float diffuse[3] = {0.7f, 0.7f, 0.7f};
    float specular[3] = {1.0f, 1.0f, 1.0f};
    float shininess = 20.0f;
    float transparency[3] = {0.0f, 0.0f, 0.0f};
    float transparencyFactor = 0.0f;
    float reflection[3] = {0.0f, 0.0f, 0.0f};
    float reflectionFactor = 0.0f;
    int model = kShadingNotRecognised;  // of the shader read
};

// The name a host material travels under: that of its first owner that is not a library source
// (the last owner when all are, the material itself without owners); "material" when the name
// has capacity characters or more.
Halvex::CString GetMaterialExportName(const Halvex::Material& material, int capacity);

// The host material a VIZ material stands for in this run (set by the export or the import);
// an invalid reference when none. Bindings are kept apart per SDK manager and never outlive the
// converters of that manager.
class KVizSdkManagerBase;
class KVizObject;
Halvex::CRef GetMaterialBinding(KVizSdkManagerBase* manager, const KVizObject* material);
void SetMaterialBinding(KVizSdkManagerBase* manager, KVizObject* material, const Halvex::CRef& host);
// The manager's binding store, made when missing; it lives while someone holds it (the geometry
// converters of the run do).
std::shared_ptr<void> AcquireMaterialBindings(KVizSdkManagerBase* manager);

// What the mesh export reads of a host material's shaders: each parameter that has an instance
// value (the UV set a texture reads), in the order the shader tree lists them (parents before
// the shaders connected to them), with its shader's image-clip count; and the material's full
// name.
struct ShaderInstanceValue {
    Halvex::Shader shader;
    Halvex::CString value;
    long imageClips = 0;
};
struct HostMaterialShaders {
    std::vector<ShaderInstanceValue> instanceValues;
    Halvex::CString fullName;
};
// Read from the host once per run: kept in the manager's binding store (when it has one) for
// the other meshes of the material, which the export does not change.
std::shared_ptr<const HostMaterialShaders> GetMaterialShaders(KVizSdkManagerBase* manager, const Halvex::Material& material);

// Catalogue messages of the geometry transfers.
constexpr int kMessageIncompatibleClusterShape = 15;
constexpr int kMessageMissingTextureSupport = 19;
constexpr int kMessageMultipleTextureSupports = 20;
constexpr int kMessageMultipleMaterialPerPolygon = 23;

// Export options read as bools.
constexpr int kOptionExportShapes = 15;
constexpr int kOptionBindPose = 16;

// The texture name that marks UVs without an image, and the other ghost names that mean the
// same.
constexpr const char* kGhostTextureName = "VizGhostTex";
bool IsGhostTextureName(const char* name);
