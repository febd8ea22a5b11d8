// Host materials to VIZ Phong materials and back.

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/material_transfer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"

namespace {

using Halvex::CString;
using Halvex::Parameter;

// ---- bindings between VIZ materials and host materials ----

// The host material behind each VIZ material of one manager. The VIZ material's user data points
// at the stored reference; it is only ever compared with the store, never followed, so a
// material that outlives the store (or a new material at a freed address) reads as unbound.
struct BindingStore {
    std::unordered_map<const KVizObject*, std::unique_ptr<Halvex::CRef>> references;
    // The materials bound to each host material, by its identity, in the order they were bound:
    // a mesh's material is looked for among these, not among every material of the scene, which
    // would cost each mesh as much as the scene has materials. An entry whose binding changed since
    // is passed over. The export never destroys a material before its manager; the import, which
    // may take back materials it made, never looks a material up by its host material.
    std::unordered_map<const void*, std::vector<KVizObject*>> byHost;
    // What each host material's shaders give the mesh export, by the material's identity; the
    // reference keeps that identity from passing to another host object.
    std::unordered_map<const void*, std::pair<Halvex::CRef, std::shared_ptr<const HostMaterialShaders>>> shaders;
};

std::map<KVizSdkManagerBase*, std::weak_ptr<BindingStore>>& Stores() {
    static std::map<KVizSdkManagerBase*, std::weak_ptr<BindingStore>> stores;
    return stores;
}

std::shared_ptr<BindingStore> FindStore(KVizSdkManagerBase* manager) {
    const auto found = Stores().find(manager);
    return found == Stores().end() ? nullptr : found->second.lock();
}

// ---- reading host shaders ----

struct ModelName {
    const wchar_t* name;
    HostShadingModel model;
};

// The host's own preset spells Cook-Torrance with a hyphen; shaders named the older way are
// still recognised.
const ModelName kModelNames[] = {
    {L"Phong", kShadingPhong},     {L"Lambert", kShadingLambert},         {L"Blinn", kShadingBlinn},
    {L"Cooktorrance", kShadingCooktorrance}, {L"Cook-Torrance", kShadingCooktorrance},
    {L"Strauss", kShadingStrauss}, {L"Anisotropic", kShadingAnisotropic}, {L"Constant", kShadingConstant},
};

// The shading model's name in a VIZ material, as its readers spell it, and the host preset made
// for it on the way back; a model of no name travels as Phong.
struct ModelPreset {
    HostShadingModel model;
    const char* vizName;
    const wchar_t* preset;
};

const ModelPreset kModelPresets[] = {
    {kShadingPhong, "phong", L"Phong"},       {kShadingLambert, "lambert", L"Lambert"},
    {kShadingBlinn, "blinn", L"Blinn"},       {kShadingCooktorrance, "cooktorrance", L"Cook-Torrance"},
    {kShadingStrauss, "strauss", L"Strauss"}, {kShadingAnisotropic, "anisotropic", L"Anisotropic"},
    {kShadingConstant, "constant", L"Constant"},
};

const ModelPreset& PresetOfModel(int model) {
    for (const ModelPreset& entry : kModelPresets)
        if (entry.model == model) return entry;
    return kModelPresets[0];
}

const ModelPreset& PresetOfVizModel(const KString& name) {
    for (const ModelPreset& entry : kModelPresets)
        if (strcasecmp(entry.vizName, name.Buffer()) == 0) return entry;
    return kModelPresets[0];
}

// The host's display shading codes.
int ModelOfDisplayCode(int code) {
    switch (code) {
        case 3: return kShadingPhong;
        case 1: return kShadingLambert;
        case 0: return kShadingConstant;
        case 2: return kShadingBlinn;
        default: return kShadingNotRecognised;
    }
}

// The parameter names of one optional term: transparency or reflection.
struct TermNames {
    CString inUse;
    CString colour;
    CString single;
    CString invert;
    CString scale;
};

// The shader parameters read for every material the export makes, named once: a name made for
// each read would cost a heap block, a dozen times a material.
struct ShaderNames {
    CString mode{L"mode"};
    CString shiny{L"shiny"};
    CString specular{L"specular"};
    CString diffuse{L"diffuse"};
    CString ambient{L"ambient"};
    CString red{L"red"};
    CString green{L"green"};
    CString blue{L"blue"};
    TermNames transparency{L"refract_inuse", L"transparency", L"transp", L"inverttrans",
                           L"scaletrans"};
    TermNames reflection{L"reflect_inuse", L"reflectivity", L"reflect", L"invertrefl",
                         L"scalerefl"};
};

const ShaderNames& Names() {
    static const ShaderNames names;
    return names;
}

int ShaderModel(const Halvex::Shader& shader, const Halvex::Material& material) {
    const Parameter mode = shader.GetParameter(Names().mode);
    if (mode.IsValid()) {
        const int code = static_cast<int>(mode.GetValue());
        if (code == 1) return kShadingLambert;
        if (code == 2) return kShadingPhong;
        if (code == 3) return kShadingBlinn;
        if (code > 0) return code;
    }
    const CString name = shader.GetName();
    for (const ModelName& entry : kModelNames)
        if (name == entry.name) return entry.model;
    return ModelOfDisplayCode(material.GetOGLMaterial().GetShadingModel());
}

bool IsFree(const Parameter& parameter) { return parameter.IsValid() && !parameter.GetSource().IsValid(); }

// A colour parameter read unless something drives it; a missing one keeps the value.
void ReadColour(const Parameter& parameter, float colour[3]) {
    if (!IsFree(parameter)) return;
    const ShaderNames& names = Names();
    colour[0] = static_cast<float>(parameter.GetParameterValue(names.red));
    colour[1] = static_cast<float>(parameter.GetParameterValue(names.green));
    colour[2] = static_cast<float>(parameter.GetParameterValue(names.blue));
}

void ReadColour(const Halvex::Shader& shader, const CString& name, float colour[3]) {
    ReadColour(shader.GetParameter(name), colour);
}

void ReadFactor(const Halvex::Shader& shader, const CString& name, float& value) {
    const Parameter parameter = shader.GetParameter(name);
    if (IsFree(parameter)) value = static_cast<float>(parameter.GetValue());
}

bool FlagIs(const Halvex::Shader& shader, const CString& name, bool value) {
    const Parameter parameter = shader.GetParameter(name);
    return IsFree(parameter) && static_cast<bool>(parameter.GetValue()) == value;
}

// False when the term is switched off, which also ends the reading.
bool ReadTerm(const Halvex::Shader& shader, const TermNames& names, float colour[3], float& factor) {
    if (FlagIs(shader, names.inUse, false)) return false;
    if (const Parameter parameter = shader.GetParameter(names.colour); parameter.IsValid()) {
        ReadColour(parameter, colour);
    } else if (const Parameter single = shader.GetParameter(names.single); single.IsValid()) {
        const float value = static_cast<float>(single.GetValue());
        colour[0] = colour[1] = colour[2] = value;
    }
    if (FlagIs(shader, names.invert, true))
        for (int i = 0; i < 3; ++i) colour[i] = 1.0f - colour[i];
    ReadFactor(shader, names.scale, factor);
    return true;
}

void ReadColours(const Halvex::Shader& shader, int model, HostMaterialValues& values) {
    const ShaderNames& names = Names();
    switch (model) {
        case kShadingPhong:
            ReadFactor(shader, names.shiny, values.shininess);
            [[fallthrough]];
        case kShadingBlinn:
        case kShadingCooktorrance:
            ReadColour(shader, names.specular, values.specular);
            [[fallthrough]];
        case kShadingLambert:
        case kShadingStrauss:
        case kShadingAnisotropic:
            ReadColour(shader, names.diffuse, values.diffuse);
            if (model != kShadingStrauss) ReadColour(shader, names.ambient, values.ambient);
            break;
        default: break;  // Constant and the codes past it read no colour
    }
}

// ---- writing VIZ and host materials ----

void SetColour(const KVizSurfaceLambert::Color& property, const float colour[3]) {
    KVizSurfaceLambert::Color(property).Set(vizVectorTemplate3<double>(colour[0], colour[1], colour[2]));
}

void SetFactor(const KVizSurfaceLambert::Factor& property, double value) { KVizSurfaceLambert::Factor(property).Set(value); }

KVizSurfacePhong* NewPhong(KVizSdkManagerBase* manager, const HostMaterialValues& values) {
    KVizSurfacePhong* phong = KVizSurfacePhong::Create(manager, values.name);
    // A mesh exported without its material would be written as a success.
    if (!phong) throw std::bad_alloc();
    // The model the host material was read as, so that a Lambert comes back a Lambert.
    phong->SetShadingModel(PresetOfModel(values.model).vizName);
    // Through the material's own handles: a look-up by name for each of them would cost more
    // than making the material, for every material of the scene.
    SetColour(phong->GetAmbientColor(), values.ambient);
    SetFactor(phong->GetAmbientFactor(), 1.0);
    SetColour(phong->GetDiffuseColor(), values.diffuse);
    SetFactor(phong->GetDiffuseFactor(), 1.0);
    SetColour(phong->GetSpecularColor(), values.specular);
    SetFactor(phong->GetSpecularFactor(), 1.0);
    SetFactor(phong->GetShininessExponent(), values.shininess);
    SetColour(phong->GetTransparentColor(), values.transparency);
    SetFactor(phong->GetTransparencyFactor(), values.transparencyFactor);
    SetColour(phong->GetReflectionColor(), values.reflection);
    SetFactor(phong->GetReflectionFactor(), values.reflectionFactor);
    return phong;
}

// The first of the scene's materials bound to the host material, as the scene lists them.
KVizSurfaceMaterial* ScanForBoundMaterial(KVizSdkManagerBase* manager, KVizScene& scene, const Halvex::Material& host) {
    KArrayTemplate<KVizSurfaceMaterial*> materials;
    scene.FillMaterialArray(materials);
    for (int i = 0; i < materials.GetCount(); ++i)
        if (materials[i] && GetMaterialBinding(manager, materials[i]) == host) return materials[i];
    return nullptr;
}

// The first scene material bound to the host material: the one of those bound to it that the
// scene holds, found without reading the scene's other materials.
KVizSurfaceMaterial* FindBoundMaterial(KVizSdkManagerBase* manager, const Halvex::Material& host) {
    auto* scene = static_cast<KVizScene*>(manager->GetObject(KVizScene::ClassId, 0));
    if (!scene) return nullptr;
    // Materials bound to no host object are not listed by it.
    const std::shared_ptr<BindingStore> store = FindStore(manager);
    if (!store || !host.Data()) return ScanForBoundMaterial(manager, *scene, host);
    const auto listed = store->byHost.find(host.Data().get());
    if (listed == store->byHost.end()) return nullptr;
    KVizSurfaceMaterial* found = nullptr;
    int count = 0;
    for (KVizObject* material : listed->second) {
        if (!material->Is(KVizSurfaceMaterial::ClassId) || !scene->IsConnectedSrcObject(material) ||
            GetMaterialBinding(manager, material) != host)
            continue;
        found = static_cast<KVizSurfaceMaterial*>(material);
        ++count;
    }
    // Several in the scene: the scene's order decides.
    return count <= 1 ? found : ScanForBoundMaterial(manager, *scene, host);
}

bool ReadVizColour(const KVizSurfaceMaterial* material, const char* name, double colour[3]) {
    const KVizProperty property = material->FindProperty(name);
    if (!property.IsValid()) return false;
    const vizVectorTemplate3<double> value = KVizTypedProperty<vizVectorTemplate3<double>>(property).Get();
    for (int i = 0; i < 3; ++i) colour[i] = value[i];
    return true;
}

// A factor that is missing counts as 1.
double ReadVizFactor(const KVizSurfaceMaterial* material, const char* name) {
    const KVizProperty property = material->FindProperty(name);
    return property.IsValid() ? KVizTypedProperty<double>(property).Get() : 1.0;
}

void PutColour(Parameter parameter, const double colour[3], double scale) {
    parameter.PutParameterValue(L"red", Halvex::CValue(colour[0] * scale));
    parameter.PutParameterValue(L"green", Halvex::CValue(colour[1] * scale));
    parameter.PutParameterValue(L"blue", Halvex::CValue(colour[2] * scale));
}

// One row of the import: a VIZ colour (scaled by its factor, or with the factor written to a
// parameter of its own) into a host colour parameter.
struct ImportRow {
    const char* colour;
    const char* factor;
    const wchar_t* parameter;
    const wchar_t* factorParameter;  // null: the factor scales the colour
};

const ImportRow kImportRows[] = {
    {"DiffuseColor", "DiffuseFactor", L"diffuse", nullptr},
    {"AmbientColor", "AmbientFactor", L"ambient", nullptr},
    {"SpecularColor", "SpecularFactor", L"specular", nullptr},
    {"TransparentColor", "TransparencyFactor", L"transparency", L"scaletrans"},
    {"ReflectionColor", "ReflectionFactor", L"reflectivity", L"scalerefl"},
};

// Whether the export of a shader of the model reads the row's colour: what it would not read
// stays the preset's.
bool ModelReads(int model, const ImportRow& row) {
    const std::string colour = row.colour;
    if (colour == "TransparentColor" || colour == "ReflectionColor") return true;
    switch (model) {
        case kShadingPhong:
        case kShadingBlinn:
        case kShadingCooktorrance: return true;
        case kShadingLambert:
        case kShadingAnisotropic: return colour != "SpecularColor";
        case kShadingStrauss: return colour == "DiffuseColor";
        default: return false;
    }
}

void WriteShader(const KVizSurfaceMaterial* vizMaterial, int model, Halvex::Shader shader) {
    if (!shader.IsValid()) return;
    for (const ImportRow& row : kImportRows) {
        double colour[3];
        if (!ModelReads(model, row) || !ReadVizColour(vizMaterial, row.colour, colour)) continue;
        const double factor = ReadVizFactor(vizMaterial, row.factor);
        PutColour(shader.GetParameter(row.parameter), colour, row.factorParameter ? 1.0 : factor);
        if (row.factorParameter) shader.PutParameterValue(row.factorParameter, Halvex::CValue(factor));
    }
    const KVizProperty shininess = vizMaterial->FindProperty("ShininessExponent");
    if (shininess.IsValid() && model == kShadingPhong) shader.PutParameterValue(L"shiny", Halvex::CValue(KVizTypedProperty<double>(shininess).Get()));
}

}  // namespace

Halvex::CRef GetMaterialBinding(KVizSdkManagerBase* manager, const KVizObject* material) {
    const std::shared_ptr<BindingStore> store = FindStore(manager);
    if (!store || !material) return Halvex::CRef();
    const auto found = store->references.find(material);
    if (found == store->references.end() || material->GetUserDataPtr() != found->second.get()) return Halvex::CRef();
    return *found->second;
}

void SetMaterialBinding(KVizSdkManagerBase* manager, KVizObject* material, const Halvex::CRef& host) {
    if (!material) return;
    std::shared_ptr<BindingStore> store = FindStore(manager);
    if (!store) return;
    auto& slot = store->references[material];
    slot = std::make_unique<Halvex::CRef>(host);
    if (host.Data()) {
        std::vector<KVizObject*>& bound = store->byHost[host.Data().get()];
        if (std::find(bound.begin(), bound.end(), material) == bound.end()) bound.push_back(material);
    }
    material->SetUserDataPtr(slot.get());
}

std::shared_ptr<void> AcquireMaterialBindings(KVizSdkManagerBase* manager) {
    if (std::shared_ptr<BindingStore> store = FindStore(manager)) return store;
    auto store = std::make_shared<BindingStore>();
    Stores()[manager] = store;
    // Forget managers whose stores are gone, so that the table stays as small as the live runs.
    for (auto it = Stores().begin(); it != Stores().end();) it = it->second.expired() ? Stores().erase(it) : std::next(it);
    return store;
}

namespace {

std::shared_ptr<const HostMaterialShaders> ReadMaterialShaders(const Halvex::Material& material) {
    auto record = std::make_shared<HostMaterialShaders>();
    std::vector<Halvex::Shader> shaders;
    for (const Halvex::CRef& shader : material.GetShaders().Items()) shaders.emplace_back(shader);
    for (std::size_t i = 0; i < shaders.size(); ++i)
        for (const Halvex::CRef& input : shaders[i].GetShaders().Items()) shaders.emplace_back(input);
    for (const Halvex::Shader& shader : shaders)
        for (const Halvex::CRef& item : shader.GetParameters().Items()) {
            const Halvex::Parameter parameter(item);
            if (parameter.HasInstanceValue())
                record->instanceValues.push_back({shader, parameter.GetValue().GetAsText(), shader.GetImageClips().GetCount()});
        }
    record->fullName = Halvex::HXObject(material).GetFullName();
    return record;
}

}  // namespace

std::shared_ptr<const HostMaterialShaders> GetMaterialShaders(KVizSdkManagerBase* manager, const Halvex::Material& material) {
    const std::shared_ptr<BindingStore> store = FindStore(manager);
    if (!store || !material.Data()) return ReadMaterialShaders(material);
    const auto found = store->shaders.find(material.Data().get());
    if (found != store->shaders.end()) return found->second.second;
    std::shared_ptr<const HostMaterialShaders> record = ReadMaterialShaders(material);
    store->shaders.emplace(material.Data().get(), std::make_pair(Halvex::CRef(material), record));
    return record;
}

CString GetMaterialExportName(const Halvex::Material& material, int capacity) {
    // A material travels under its own name: named after the first object or cluster that uses
    // it, the user's material names would be lost, and one host material would be called after
    // whichever object happened to get it first. Only a material without a name of its own takes
    // its first owner's that is not a library source.
    Halvex::HXObject chosen = material;
    if (material.GetName().IsEmpty())
        for (const Halvex::CRef& owner : material.GetOwners().Items()) {
            chosen = Halvex::HXObject(owner);
            if (chosen.GetType() != Halvex::hxLibrarySourceType) break;
        }
    const std::string name = chosen.GetName().ToUtf8();
    if (static_cast<int>(name.size()) >= capacity) return CString(L"material");
    return HostText(name.c_str());
}

namespace {

// The values of a material before any is read, with the name it is exported under.
void ReadHostMaterialName(const Halvex::Material& material, HostMaterialValues& values) {
    values = HostMaterialValues();
    const KString name = VizText(GetMaterialExportName(material, 511));
    std::strncpy(values.name, name.Buffer(), 511);
    values.name[511] = '\0';
}

// The shading model and the colours of the first shader of a model the export knows.
void ReadHostShading(const Halvex::Material& material, HostMaterialValues& values) {
    for (const Halvex::CRef& item : material.GetShaders().Items()) {
        const Halvex::Shader shader(item);
        const int model = ShaderModel(shader, material);
        if (model == kShadingNotRecognised) continue;
        values.model = model;
        ReadColours(shader, model, values);
        if (ReadTerm(shader, Names().transparency, values.transparency, values.transparencyFactor))
            ReadTerm(shader, Names().reflection, values.reflection, values.reflectionFactor);
        return;
    }
}

// Whether the layer's material element lists any material (a name can match only then).
bool HoldsMaterials(const KVizLayerContainer& geometry, int layer) {
    const KVizLayer* held = geometry.GetLayer(layer);
    const KVizLayerElementMaterial* element = held ? held->GetMaterials() : nullptr;
    return element && element->GetDirectCount() > 0;
}

}  // namespace

void GeometryConverter::ReadHostMaterial(const Halvex::Material& material, HostMaterialValues& values) {
    ReadHostMaterialName(material, values);
    ReadHostShading(material, values);
}

int GeometryConverter::ExportMaterial(const Halvex::Material& material, KVizLayerContainer* geometry, bool& created,
                                      int layer) {
    created = false;
    if (!geometry || !mManager) return -1;
    mMaterialBindings = AcquireMaterialBindings(mManager);
    // A material the geometry or the scene has already needs no more of the host's values, and
    // most meshes share a few materials. The name is asked for only where it is compared (a
    // layer that holds materials) or given (a new material): a new mesh's layer holds none.
    HostMaterialValues values;
    bool named = false;
    if (HoldsMaterials(*geometry, layer)) {
        ReadHostMaterialName(material, values);
        named = true;
        const int existing = geometry->GetMaterialIndex(values.name, layer);
        if (existing >= 0) return existing;
    }
    created = true;
    KVizSurfaceMaterial* vizMaterial = FindBoundMaterial(mManager, material);
    if (vizMaterial) {
        created = false;
        // Only this transfer binds materials while exporting, always Phong ones.
        if (!vizMaterial->Is(KVizSurfacePhong::ClassId)) return -1;
    } else {
        if (!named) ReadHostMaterialName(material, values);
        ReadHostShading(material, values);
        vizMaterial = NewPhong(mManager, values);
        if (!vizMaterial) return -1;
        SetMaterialBinding(mManager, vizMaterial, material);
    }
    return geometry->AddMaterial(vizMaterial, layer);
}

void GeometryConverter::ImportMaterial(KVizSurfaceMaterial* vizMaterial, const Halvex::CRef& target, bool shared) {
    if (!vizMaterial || !mManager) return;
    mMaterialBindings = AcquireMaterialBindings(mManager);
    const CString hostName = HostText(HostNameFromVizName(KString(vizMaterial->GetName())));
    Halvex::SceneItem item(target);
    if (shared) {
        const Halvex::Material bound(GetMaterialBinding(mManager, vizMaterial));
        if (bound.IsValid() && item.IsValid()) {
            item.SetMaterial(bound);
            return;
        }
    }
    // The host material of the model the file names (a Phong when it names none the host has).
    const ModelPreset& preset = PresetOfVizModel(vizMaterial->GetShadingModel().Get());
    Halvex::Material material = item.AddMaterial(preset.preset, false, preset.preset);
    material.PutName(hostName);
    if (shared) SetMaterialBinding(mManager, vizMaterial, material);
    WriteShader(vizMaterial, preset.model, Halvex::Shader(material.GetShaders().GetItem(0L)));
}

bool IsGhostTextureName(const char* name) {
    static const char* const kGhostNames[] = {"VizGhostTex", "MaxGhost", "MayaGhost"};
    for (const char* ghost : kGhostNames)
        if (name && std::strcmp(name, ghost) == 0) return true;
    return false;
}
