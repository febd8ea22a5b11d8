// Image textures and their projections between host materials and VIZ textures.
#include <cmath>

#include "core/math/kviz_affine_matrix.h"
#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_mesh_data.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_texture.h"

namespace {

using Halvex::CString;
using Halvex::CValue;
using Halvex::CValueArray;

constexpr int kDiffuse = KVizLayerElement::eDiffuseTexture;

// The part of the image in use, as fractions of its width and height. The defaults take the whole
// image, which is why a plain Cropping() serves to lift a cropping.
struct Cropping {
    double xMin = 0, yMin = 0, xMax = 1, yMax = 1;
    bool IsWhole() const { return xMin == 0 && yMin == 0 && xMax == 1 && yMax == 1; }
};

const wchar_t* const kCroppingNames[4] = {L"Xmin", L"Ymin", L"Xmax", L"Ymax"};

Cropping ReadCropping(const Halvex::ImageClip2& clip) {
    Cropping out;
    double* values[4] = {&out.xMin, &out.yMin, &out.xMax, &out.yMax};
    for (int i = 0; i < 4; ++i) *values[i] = static_cast<double>(clip.GetParameterValue(kCroppingNames[i]));
    return out;
}

void PutCropping(Halvex::ImageClip2& clip, const Cropping& cropping) {
    const double values[4] = {cropping.xMin, cropping.yMin, cropping.xMax, cropping.yMax};
    for (int i = 0; i < 4; ++i) clip.PutParameterValue(kCroppingNames[i], CValue(values[i]));
}

// The display size of the whole image: the cropping is lifted while the size is read, then put
// back as it was.
void UncroppedSize(Halvex::ImageClip2& clip, const Halvex::Material& material, const Cropping& cropping, int& width,
                   int& height) {
    // Kept so that the clip ends as it began. The type is changed before the cropping and put back
    // after it, so both cropping writes are made under type 0.
    const CValue definition = clip.GetParameterValue(L"ImageDefinitionType");
    clip.PutParameterValue(L"ImageDefinitionType", CValue(0));
    PutCropping(clip, Cropping());
    // ExportTexture multiplies these sizes by the cropping fractions, so a cropped size would
    // apply the cropping twice: for a 256 pixel image cut at Xmax 0.5, the right edge would come
    // out at 64 instead of 128.
    width = material.GetOGLTexture().GetWidth();
    height = material.GetOGLTexture().GetHeight();
    PutCropping(clip, cropping);
    clip.PutParameterValue(L"ImageDefinitionType", definition);
}

KVizVec4 ReadTriple(const Halvex::ProjectItem& item, const wchar_t* const names[3]) {
    KVizVec4 out(0, 0, 0, 1);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<double>(item.GetParameterValue(names[i]));
    return out;
}

void WriteTriple(Halvex::ProjectItem& item, const wchar_t* const names[3], const KVizVec4& value) {
    for (int i = 0; i < 3; ++i) item.PutParameterValue(names[i], CValue(value[i]));
}

const wchar_t* const kTranslationNames[3] = {L"projtrsu", L"projtrsv", L"projtrsw"};
const wchar_t* const kRotationNames[3] = {L"projrotu", L"projrotv", L"projrotw"};
const wchar_t* const kScalingNames[3] = {L"projsclu", L"projsclv", L"projsclw"};

// The texture placement of a projection: wrap flags and the inverse of its transform.
struct Placement {
    // Raw host values: 0 becomes clamp, anything else repeat. The defaults, clamp and no
    // transform, are what a texture gets when no projection definition is found.
    int wrapU = 0, wrapV = 0;
    KVizVec4 translation{0, 0, 0, 1};
    KVizVec4 rotation{0, 0, 0, 1};
    KVizVec4 scaling{1, 1, 1, 1};
};

// 1/s per component; a component of (nearly) 0 counts as 1, so that no division by 0 is made.
KVizVec4 InverseScaling(const KVizVec4& scaling, double tolerance) {
    // The test is on the absolute value, so -4 gives -0.25. With the export's tolerance of 0 only
    // an exact 0 is replaced; with the import's 1e-8 a scale of 1e-9 becomes 1 instead of 1e9. The
    // fourth component stays 1.
    KVizVec4 out(1, 1, 1, 1);
    for (int i = 0; i < 3; ++i) out[i] = std::fabs(scaling[i]) <= tolerance ? 1.0 : 1.0 / scaling[i];
    return out;
}

Placement ExportPlacement(const Halvex::ProjectItem& definition) {
    Placement out;
    if (!definition.IsValid()) return out;
    out.wrapU = static_cast<int>(definition.GetParameterValue(L"wrap_u"));
    out.wrapV = static_cast<int>(definition.GetParameterValue(L"wrap_v"));
    out.scaling = InverseScaling(ReadTriple(definition, kScalingNames), 0.0);
    out.rotation = -ReadTriple(definition, kRotationNames);
    out.rotation[3] = 1;
    const KVizVec4 zero(0, 0, 0, 1), one(1, 1, 1, 1);
    KVizAffineMatrix matrix;
    matrix.SetTRS(zero, out.rotation, one);
    // The inverse's translation takes two passes: the host's translation goes through the negated
    // rotation, then through the inverse scaling, and is negated at the end. Without rotation, a
    // host scale of 2 and a translation of 3 give a scale of 0.5 and a translation of -1.5, since
    // x' = 2x + 3 solves to x = 0.5x' - 1.5.
    const KVizVec4 rotated = matrix.MultT(ReadTriple(definition, kTranslationNames));
    matrix.SetTRSKeepRest(zero, zero, out.scaling);
    out.translation = -matrix.MultT(rotated);
    out.translation[3] = 1;
    return out;
}

// Takes the steps of ExportPlacement in the opposite order, scaling first and rotation second. The
// same example goes back: a scale of 0.5 gives 2, and a translation of -1.5 gives -(2 * -1.5) = 3.
void ImportPlacement(const KVizTexture& texture, Halvex::ProjectItem& definition) {
    definition.PutParameterValue(L"wrap_u", CValue(texture.GetWrapModeU() == KVizTexture::eRepeat));
    definition.PutParameterValue(L"wrap_v", CValue(texture.GetWrapModeV() == KVizTexture::eRepeat));
    const KVizVec4 scaling = InverseScaling(texture.GetScale(), 1e-8);
    KVizVec4 rotation = -texture.GetRotation();
    rotation[3] = 1;
    const KVizVec4 zero(0, 0, 0, 1), one(1, 1, 1, 1);
    KVizAffineMatrix matrix;
    matrix.SetTRSKeepRest(zero, zero, scaling);
    KVizVec4 translation = -matrix.MultT(texture.GetTranslation());
    matrix.SetTRSKeepRest(zero, rotation, one);
    translation = matrix.MultT(translation);
    WriteTriple(definition, kTranslationNames, translation);
    WriteTriple(definition, kRotationNames, rotation);
    WriteTriple(definition, kScalingNames, scaling);
}

// The projection codes "CreateProjection" takes for a mapping type; none for the others.
bool ProjectionCodes(const KVizTexture& texture, int& first, int& second) {
    // For a type without codes first and second are left as they came, and the false result makes
    // ImportTexture pass empty values to the command.
    switch (texture.GetMappingType()) {
        case KVizTexture::ePlanar: {
            const int normal = texture.GetPlanarMappingNormal();
            first = second = normal == KVizTexture::ePlanarNormalX ? 2 : normal == KVizTexture::ePlanarNormalY ? 1 : 0;
            return true;
        }
        case KVizTexture::eSpherical: first = second = 4; return true;
        case KVizTexture::eCylindrical: first = second = 3; return true;
        case KVizTexture::eUV: first = 7, second = 4; return true;
        default: return false;
    }
}

// The projection definition of the object's UV set of that name; the object's first one when
// no set has the name.
Halvex::ProjectItem ProjectionDefinition(const Halvex::CRef& object, const CString& name) {
    // A set of that name without a definition does not end the search: the remaining clusters are
    // tried, and after them the object's own definition. Callers must test the result with
    // IsValid.
    Halvex::CRefArray clusters;
    FindClustersOfType(Halvex::X3DObject(object), Halvex::hxSampledPointCluster, clusters);
    for (const Halvex::CRef& cluster : clusters.Items()) {
        const Halvex::CRef uv = Halvex::SceneItem(cluster).GetLocalProperties().Filter(Halvex::hxClusterPropertyUVType).GetItem(name);
        if (!uv.IsValid()) continue;
        CValueArray arguments;
        arguments.Add(CValue(uv));
        arguments.Add(CValue(true));
        CValue elements;
        Halvex::Application().ExecuteCommand(L"EnumElements", arguments, elements);
        const Halvex::CRef definition = elements.GetRefArray().Filter(Halvex::hxUVProjDefType).GetItem(0L);
        if (definition.IsValid()) return Halvex::ProjectItem(definition);
    }
    Halvex::ProjectItem definition;
    return FindUVProjectionDefinition(object, definition);
}

// Searches the same clusters as ProjectionDefinition. ImportTexture and ImportUVSets ask it before
// they run CreateProjection, so that a set already on the object is not projected a second time
// and keeps its values.
bool HasUVSet(const Halvex::CRef& object, const CString& name) {
    Halvex::CRefArray clusters;
    FindClustersOfType(Halvex::X3DObject(object), Halvex::hxSampledPointCluster, clusters);
    for (const Halvex::CRef& cluster : clusters.Items())
        if (Halvex::SceneItem(cluster).GetLocalProperties().Filter(Halvex::hxClusterPropertyUVType).GetItem(name).IsValid()) return true;
    return false;
}

void ImportCropping(const KVizTexture& texture, const Halvex::Material& material) {
    const int left = texture.GetCroppingLeft(), right = texture.GetCroppingTop();
    const int top = texture.GetCroppingRight(), bottom = texture.GetCroppingBottom();
    Halvex::ImageClip2 clip = material.GetCurrentImageClip();
    const double width = material.GetOGLTexture().GetWidth(), height = material.GetOGLTexture().GetHeight();
    // A clip whose size is unknown takes no cropping (no division by 0).
    if (left < 0 || top < 0 || right <= 0 || bottom <= 0 || width <= 0 || height <= 0) return;
    // Width and height are doubles, so 64 / 256 gives 0.25 and not the 0 of an int division. A
    // texture with all four edges at 0 has returned above and leaves the clip's cropping alone.
    PutCropping(clip, Cropping{left / width, top / height, right / width, bottom / height});
    clip.PutParameterValue(L"ImageDefinitionType", CValue(false));
}

}  // namespace

// Returns the texture's index in the layer, or -1 when there is no geometry, manager, display
// texture or image clip. Textures are looked up by the material's export name, so a second call
// for the same material and layer returns the first one's index and adds nothing.
int GeometryConverter::ExportTexture(const Halvex::Material& material, KVizLayerContainer* geometry, bool swapUV, int layer,
                                     const Halvex::Texture& textureShader) {
    if (!geometry || !mManager) return -1;
    const KString name = VizText(GetMaterialExportName(material, 512));
    const int existing = geometry->GetTextureIndex(name.Buffer(), layer, kDiffuse);
    if (existing >= 0) return existing;
    const Halvex::OGLTexture display = material.GetOGLTexture();
    if (!display.IsValid()) return -1;
    int width = display.GetWidth(), height = display.GetHeight();
    // A valid shader's first clip goes before the material's current one. ExportNurbsSurface
    // passes an empty Texture() and so gets the material's.
    Halvex::ImageClip2 clip = textureShader.IsValid() ? Halvex::ImageClip2(textureShader.GetImageClips().GetItem(0L))
                                                      : material.GetCurrentImageClip();
    if (!clip.IsValid()) return -1;
    const Cropping cropping = ReadCropping(clip);
    // Done only for a cropped clip, because lifting the cropping writes to the host's clip; a
    // whole image already shows its full size.
    if (!cropping.IsWhole()) UncroppedSize(clip, material, cropping, width, height);

    // A texture the export could not make or add would leave the geometry untextured in a success.
    KVizTexture* texture = MadeOrThrow(mManager->CreateKVizTexture(""));
    texture->SetSwapUV(swapUV);
    texture->SetName(name.Buffer(), false);
    texture->SetFileName(VizText(display.GetFullName()).Buffer());
    texture->SetAlphaSource(KVizTexture::eNone);
    texture->SetDefaultAlpha(1.0);
    texture->SetMaterialUse(KVizTexture::eModelMaterial);

    const Halvex::CRef parent = material.GetParent();
    const Halvex::X3DObject owner(parent);
    if (owner.IsValid() && mNode && mNode->mUserNotification) {
        // The number of supports only decides which notice is added, for none or for more than
        // one; the export goes on either way.
        const long supports = owner.FindChildren(CString(), Halvex::hxTextureSupportType, {}, false).GetCount();
        const KString detail = VizText(Halvex::HXObject(GetHostRef()).GetFullName());
        if (supports == 0) mNode->mUserNotification->AddDetail(kMessageMissingTextureSupport, detail);
        if (supports > 1) mNode->mUserNotification->AddDetail(kMessageMultipleTextureSupports, detail);
    }
    Halvex::ProjectItem definition;
    const Placement placement = ExportPlacement(FindUVProjectionDefinition(parent, definition));

    // Pixel edges in the full image, with the fraction of a pixel dropped: a width of 256 with
    // Xmin 0.25 and Xmax 0.5 gives 64 and 128.
    const int left = static_cast<int>(width * cropping.xMin), right = static_cast<int>(width * cropping.xMax);
    const int top = static_cast<int>(height * cropping.yMin), bottom = static_cast<int>(height * cropping.yMax);
    // Edges that fall on the same pixel would enclose nothing, so no cropping is set for them: on
    // a width of 2, the fractions 0.1 and 0.4 both become 0.
    if (left != right && top != bottom) texture->SetCropping(left, top, right, bottom);
    texture->SetWrapMode(placement.wrapU == 0 ? KVizTexture::eClamp : KVizTexture::eRepeat,
                         placement.wrapV == 0 ? KVizTexture::eClamp : KVizTexture::eRepeat);
    texture->SetTranslation(placement.translation[0], placement.translation[1], placement.translation[2]);
    texture->SetRotation(placement.rotation[0], placement.rotation[1], placement.rotation[2]);
    texture->SetScale(placement.scaling[0], placement.scaling[1], placement.scaling[2]);
    // The file gets UV mapping whatever projection the host used; of the projection itself only
    // the wrap modes and the transform set above are kept.
    texture->SetMappingType(KVizTexture::eUV);
    const int index = geometry->AddTexture(texture, layer, kDiffuse);
    RoomOrThrow(index >= 0);
    return index;
}

// Returns the name of the UV set that goes with the texture: the ghost name for a null texture or
// one that bears a ghost name, otherwise the host form of uvSet or, when that is null or empty, of
// the texture's name.
KString GeometryConverter::ImportTexture(KVizTexture* texture, const char*, const Halvex::CRef& target,
                                         const Halvex::CRef& object, const char* uvSet) {
    if (!texture) return KString(kGhostTextureName);
    const KString textureName = HostNameFromVizName(KString(texture->GetName()));
    if (IsGhostTextureName(textureName.Buffer())) return KString(kGhostTextureName);
    // The UV set keeps the name it had in the host that wrote the file; named after the texture,
    // it would change name with every trip and split a set two textures share.
    const KString hostName = uvSet && *uvSet ? HostNameFromVizName(KString(uvSet)) : textureName;
    // Without an image file nothing is made in the host, yet the caller still gets the set's name.
    const char* fileName = texture->GetFileName();
    if (!fileName || !*fileName) return hostName;
    const CString hostText = HostText(hostName);

    const Halvex::Material material = Halvex::SceneItem(target).GetMaterial();
    Halvex::Parameter diffuse = Halvex::Shader(material.GetShaders().GetItem(0L)).GetParameter(L"diffuse");
    const Halvex::Application application;
    CValue clip;
    CValueArray clipArguments;
    for (const CValue& argument : {CValue(HostText(fileName)), CValue(hostText), CValue()}) clipArguments.Add(argument);
    application.ExecuteCommand(L"HXCreateImageClip", clipArguments, clip);
    Halvex::CRef imageShader;
    diffuse.ConnectFromPreset(L"Image", Halvex::hxTextureShaderFamily, imageShader);

    // The object travels as a reference, never as its name, which a file chose.
    const Halvex::CRef projected = object.IsValid() ? object : target;
    int first = 0, second = 0;
    const bool coded = ProjectionCodes(*texture, first, second);
    CValueArray projection;
    for (const CValue& argument : {CValue(projected), coded ? CValue(first) : CValue(), coded ? CValue(second) : CValue(), CValue(),
                                   CValue(hostText), CValue(true)})
        projection.Add(argument);
    CValue ignored;
    // For a polygon cluster the UV sets are looked up on the object passed along with it; for
    // other targets, on the target itself.
    const bool isCluster = Halvex::HXObject(target).GetType() == Halvex::hxPolygonCluster;
    const Halvex::CRef owner = isCluster ? projected : target;
    // The placement is written only along with a projection made here. When two textures share a
    // set, the first gives it its placement and the second leaves it as it is.
    if (!HasUVSet(owner, hostText)) {
        application.ExecuteCommand(L"CreateProjection", projection, ignored);
        Halvex::ProjectItem definition = ProjectionDefinition(owner, hostText);
        if (definition.IsValid()) ImportPlacement(*texture, definition);
    }

    Halvex::Shader image(imageShader);
    // Ties the image to its UV set by name, so this has to be the same text that HasUVSet looked
    // up and CreateProjection was given.
    image.PutParameterValue(L"tspace_id", CValue(hostText));
    image.GetParameter(L"tex").Connect(clip.GetRef());
    // Comes after the clip is connected, because it works on the material's current clip and
    // display size.
    ImportCropping(*texture, material);
    return hostName;
}

// If this ran before ImportTexture for the same set, the set would already exist there and the
// texture's placement would be skipped.
void GeometryConverter::ImportUVSets(KVizMesh* mesh, const Halvex::CRef& object) {
    if (!mesh) return;
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        const KVizLayer* layer = mesh->GetLayer(i);
        const KVizLayerElementUV* uvs = layer ? layer->GetUVs(KVizLayerElement::eDiffuseTexture) : nullptr;
        if (!uvs || uvs->GetDirectCount() == 0) continue;
        const KString name = HostNameFromVizName(uvs->GetName());
        const CString hostText = HostText(name);
        // Passes over sets the object already has, whether ImportTexture made them or an earlier
        // layer did, so the first layer with a given name supplies the values.
        if (name.IsEmpty() || HasUVSet(object, hostText)) continue;
        // A set no texture projects: no projection type, only the name and the file's values.
        CValueArray projection;
        for (const CValue& argument : {CValue(object), CValue(), CValue(), CValue(), CValue(hostText), CValue(true)}) projection.Add(argument);
        CValue ignored;
        Halvex::Application().ExecuteCommand(L"CreateProjection", projection, ignored);
        ImportMeshUVs(mesh, object, name);
    }
}
