/*
 * Turns the scene's surface materials and mesh textures into the document's material, effect and
 * image libraries, and answers which material a polygon or a texture goes with. ExportTextures
 * walks the layers and channels of a mesh; ExportTexture adds the image, picks the receiving
 * materials, has ExportMaterial find or write them with their effects, and AddTextureToEffect then
 * puts the texture into the effect's shader. The library elements are members made at first use
 * and searched by id, so repeated calls for one name work on the same element. A material's effect
 * must be in its library before a texture can go into it.
 */
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/object/kviz_property.h"
#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_internal.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

// libxml2 takes its strings as unsigned bytes. This is a cast without a copy, so the text must
// live until the call that receives it returns.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// to_chars writes no terminator, so the digits pass through a std::string that ends them. Sixteen
// characters leave room for the longest 32-bit value, -2147483648, which takes eleven.
KString Decimal(int value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return KString(std::string(buffer, end).c_str());
}

// The texture channels, in the order they are visited: the layer element kind and the name of
// the effect parameter that takes the texture.
struct TextureChannel {
    // Handed to KVizLayer::GetTextures to fetch the layer's element of this kind.
    int mKind;
    const char* mName;
};
// A position in this table is the channel number that ExportTexture and AddTextureToEffect take.
// The names must be spelled as in kLambertOrder and kPhongOrder, because SchemaRank compares them
// as text to find a parameter's place.
const TextureChannel kTextureChannels[] = {
    {KVizLayerElement::eAmbientTexture, "ambient"},
    {KVizLayerElement::eDiffuseTexture, "diffuse"},
    {KVizLayerElement::eEmissiveTexture, "emission"},
    {KVizLayerElement::eReflectionTexture, "reflective"},
    {KVizLayerElement::eSpecularTexture, "specular"},
    {KVizLayerElement::eTransparentTexture, "transparent"},
};
constexpr int kTextureChannelCount = sizeof(kTextureChannels) / sizeof(kTextureChannels[0]);

// One parameter of a shader: a colour (colour property times factor property) or a number.
struct ShaderChannel {
    const char* mName;
    bool mColor;
    const char* mColorProperty;   // null for a number
    const char* mFactorProperty;  // the number, or the colour's factor (null: none)
    // Written only when its property exists (for the materials of no known class).
    bool mOptional;
};

// The flag false means that the parameter is written even when the material lacks the property.
// Reflective and transparent name no factor here: their factors go out as the separate numbers
// reflectivity and transparency.
const ShaderChannel kEmission = {"emission", true, "EmissiveColor", "EmissiveFactor", false};
const ShaderChannel kAmbient = {"ambient", true, "AmbientColor", "AmbientFactor", false};
const ShaderChannel kDiffuse = {"diffuse", true, "DiffuseColor", "DiffuseFactor", false};
const ShaderChannel kSpecular = {"specular", true, "SpecularColor", "SpecularFactor", false};
const ShaderChannel kShininess = {"shininess", false, nullptr, "ShininessExponent", false};
const ShaderChannel kReflective = {"reflective", true, "ReflectionColor", nullptr, false};
const ShaderChannel kReflectivity = {"reflectivity", false, nullptr, "ReflectionFactor", false};
const ShaderChannel kTransparent = {"transparent", true, "TransparentColor", nullptr, false};
const ShaderChannel kTransparency = {"transparency", false, nullptr, "TransparencyFactor", false};

// Works on a copy, so the shared constants keep their flag and the same channel can be required in
// one shader and optional in another.
ShaderChannel Optional(ShaderChannel channel) {
    channel.mOptional = true;
    return channel;
}

struct Shader {
    const char* mElement;
    std::vector<ShaderChannel> mChannels;
};

// The tests run from the most specific to the fallback. The channel lists follow the order of the
// schema, since ExportEffect writes them as they stand.
Shader ShaderOf(KVizSurfaceMaterial* material) {
    const KString model = material->GetShadingModel().Get();
    // A Phong material of a model COLLADA has a shader for (the host's Lambert, Blinn and
    // Constant materials come so) is written in that shader, so that it comes back that model.
    if (material->Is(KVizSurfaceLambert::ClassId) || model == "lambert") {
        return {"lambert", {kEmission, kAmbient, kDiffuse, kTransparent, kTransparency}};
    }
    // A Phong material whose model is "blinn" or "constant" is turned away here and falls to the
    // cases below, where the model name decides the element.
    if (material->Is(KVizSurfacePhong::ClassId) && model != "blinn" && model != "constant") {
        return {"phong",
                {kEmission, kAmbient, kDiffuse, kSpecular, kShininess, kReflective, kReflectivity,
                 kTransparent, kTransparency}};
    }
    // This shader takes no ambient, diffuse or specular. AddTextureToEffect does not look for a
    // "constant" element, so a texture meant for such a material ends in a warning.
    if (model == "constant") {
        return {
            "constant",
            {kEmission, Optional(kReflectivity), Optional(kTransparent), Optional(kTransparency)}};
    }
    // What is left is a blinn model or a model without a case of its own, which is written as
    // phong. Parameters beyond the four basic colours depend on the material having the property,
    // so no made-up shininess or transparency gets into the document.
    return {model == "blinn" ? "blinn" : "phong",
            {kEmission, kAmbient, kDiffuse, kSpecular, Optional(kShininess), Optional(kReflective),
             Optional(kReflectivity), Optional(kTransparent), Optional(kTransparency)}};
}

// The parameters each shader may hold, in the order the schema gives them; a parameter that a
// texture needs goes in its place among them, and a shader without it takes no such texture.
const char* const kLambertOrder[] = {
    "emission",     "ambient",     "diffuse",      "reflective",
    "reflectivity", "transparent", "transparency", "index_of_refraction"};
// Used for blinn as well as phong, which hold the same parameters.
const char* const kPhongOrder[] = {
    "emission",   "ambient",      "diffuse",     "specular",     "shininess",
    "reflective", "reflectivity", "transparent", "transparency", "index_of_refraction"};

// The position of the parameter among those of the shader; -1 when the shader has no such one.
int SchemaRank(const char* shader, const char* parameter) {
    // Ranks count within one shader's list and cannot be compared across shaders: "reflective" is
    // 3 for lambert but 5 for phong, and "specular" is -1 for lambert.
    const bool lambert = std::strcmp(shader, "lambert") == 0;
    const char* const* order = lambert ? kLambertOrder : kPhongOrder;
    // These are the lengths of the two arrays above and must change with them, or the loop would
    // miss entries or read past the end.
    const int count = lambert ? 8 : 10;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(order[i], parameter) == 0) return i;
    }
    return -1;
}

// A null name, as a number channel has for its colour, gives false before the material is asked.
bool ReadColor(KVizSurfaceMaterial* material, const char* name, double color[3]) {
    return name && material->FindProperty(name).Get(color, eVizValueDouble3);
}

bool ReadNumber(KVizSurfaceMaterial* material, const char* name, double& value) {
    return name && material->FindProperty(name).Get(&value, eVizValueDouble);
}

// Reads into values that are thrown away; what counts is whether the read succeeds. For a colour
// the colour property decides, not its factor.
bool ChannelExists(KVizSurfaceMaterial* material, const ShaderChannel& channel) {
    double color[3];
    double number = 0.0;
    return channel.mColor ? ReadColor(material, channel.mColorProperty, color)
                          : ReadNumber(material, channel.mFactorProperty, number);
}

void AddShaderChannel(xmlNode* shader, KVizSurfaceMaterial* material,
                      const ShaderChannel& channel) {
    if (!channel.mColor) {
        double value = 0.0;
        // The result is not tested: a required number is written in either case, and its starting
        // value is 0.
        ReadNumber(material, channel.mFactorProperty, value);
        DaeAddFloatParam(shader, channel.mName, value);
        return;
    }
    double color[3] = {0.0, 0.0, 0.0};
    // A factor of 1 leaves the colour as it is when the channel has no factor property.
    double factor = 1.0;
    const bool hasFactor = ReadNumber(material, channel.mFactorProperty, factor);
    if (ReadColor(material, channel.mColorProperty, color)) {
        // The document has no separate factor for these colours, so it is multiplied in: (0.8,
        // 0.4, 0.2) with factor 0.5 is written as (0.4, 0.2, 0.1).
        for (double& component : color) component *= factor;
    } else if (hasFactor) {
        // With a factor but no colour, the factor becomes a grey: 0.5 gives (0.5, 0.5, 0.5). With
        // neither, the colour stays black.
        color[0] = color[1] = color[2] = factor;
    }
    DaeAddColorParam(shader, channel.mName, color);
}

// Lets a unique_ptr end a material through the SDK's own Destroy instead of delete.
struct MaterialDestroyer {
    void operator()(KVizSurfaceMaterial* material) const { material->Destroy(false, false); }
};
using TemporaryMaterial = std::unique_ptr<KVizSurfaceMaterial, MaterialDestroyer>;

}  // namespace

// ---- which material a polygon or a texture goes with ----

ColladaMaterialLookup::ColladaMaterialLookup(const KVizLayerElementMaterial* element,
                                             KVizScene* scene)
    : mElement(element) {
    // With index reference the entries are positions in the scene's material array, so that array
    // is copied in its order, once, when the lookup is made; materials added to the scene later
    // are not seen. Without a scene the list stays empty and the entries resolve to null.
    if (element && element->GetReferenceMode() == KVizLayerElement::eIndex && scene) {
        KArrayTemplate<KVizSurfaceMaterial*> materials;
        scene->FillMaterialArray(materials);
        for (int i = 0; i < materials.GetCount(); ++i) mSceneMaterials.push_back(materials[i]);
    }
}

// Goes by the materials found, not by the array's length: an element whose entries are all null or
// out of range counts as having none.
bool ColladaMaterialLookup::HasMaterials() const {
    return !DistinctMaterials().empty();
}

bool ColladaMaterialLookup::IsByPolygon() const {
    return mElement && mElement->GetMappingMode() == KVizLayerElement::eByPolygon;
}

// Needs a non-null mElement, which both callers check first. Index reference looks in the scene's
// list, the other modes in the element's direct array.
KVizSurfaceMaterial* ColladaMaterialLookup::Resolve(int position) const {
    if (mElement->GetReferenceMode() == KVizLayerElement::eIndex) {
        return position >= 0 && position < static_cast<int>(mSceneMaterials.size())
                   ? mSceneMaterials[static_cast<std::size_t>(position)]
                   : nullptr;
    }
    return position >= 0 && position < mElement->GetDirectCount() ? mElement->GetDirectAt(position)
                                                                  : nullptr;
}

KVizSurfaceMaterial* ColladaMaterialLookup::MaterialOfItem(int item) const {
    if (!mElement) return nullptr;
    const bool direct = mElement->GetReferenceMode() == KVizLayerElement::eDirect;
    // Without direct reference the item goes through the index first: with entries {2, 0}, item 0
    // resolves position 2.
    return Resolve(direct ? item : mElement->GetIndexAt(item));
}

KVizSurfaceMaterial* ColladaMaterialLookup::MaterialOfPolygon(int polygon) const {
    return MaterialOfItem(IsByPolygon() ? polygon : 0);
}

// Duplicates are judged by name, not by object, because the name becomes the id of the material
// element; of two objects with one name the first is kept. Entries A, null, B, A give A, B.
std::vector<KVizSurfaceMaterial*> ColladaMaterialLookup::DistinctMaterials() const {
    std::vector<KVizSurfaceMaterial*> materials;
    if (!mElement) return materials;
    std::unordered_set<std::string> names;
    auto take = [&](KVizSurfaceMaterial* material) {
        if (material && names.insert(material->GetName()).second) materials.push_back(material);
    };
    if (mElement->GetReferenceMode() == KVizLayerElement::eIndex) {
        const KArrayTemplate<int>& indexes = mElement->GetIndexArray();
        for (int i = 0; i < indexes.GetCount(); ++i) take(Resolve(indexes[i]));
    } else {
        // Takes the whole direct array, also entries that no index entry points to.
        for (int i = 0; i < mElement->GetDirectCount(); ++i) take(mElement->GetDirectAt(i));
    }
    return materials;
}

const KVizLayerElementMaterial* ColladaBindingMaterials(const KVizMesh& mesh, int layer,
                                                        KVizScene* scene) {
    // An element that names no material is treated like a missing one. ExportTexture relies on
    // this when it takes the first of the distinct materials.
    auto usable = [&](int index) -> const KVizLayerElementMaterial* {
        const KVizLayer* at = mesh.GetLayer(index);
        const KVizLayerElementMaterial* element = at ? at->GetMaterials() : nullptr;
        return element && ColladaMaterialLookup(element, scene).HasMaterials() ? element : nullptr;
    };
    if (const KVizLayerElementMaterial* own = usable(layer)) return own;
    // The search goes up from layer 0, not down from the given layer: if layers 1 and 2 both have
    // materials and layer 3 has none, a texture of layer 3 uses those of layer 1. Higher layers
    // are not looked at.
    for (int i = 0; i < layer; ++i) {
        if (const KVizLayerElementMaterial* lower = usable(i)) return lower;
    }
    return nullptr;
}

// The answer depends on the mesh and the layer alone, so it is the same for all textures of a
// layer. BindMaterials asks the same question, which keeps its symbols in line with the materials
// written here.
bool ColladaTextureHasOwnMaterial(const KVizMesh& mesh, int layer, const KVizTexture& /*texture*/,
                                  KVizScene* scene) {
    // A texture marked for a material of its own still goes into the materials of the polygons
    // it covers when the mesh has them: a material of its own would be bound to a symbol no
    // polygons use, and no reader would see the texture.
    return !ColladaBindingMaterials(mesh, layer, scene);
}

// Texture "wood" in channel "diffuse" gives "wood-diffuse-Material". The channel keeps the
// materials apart when one texture serves several channels.
KString ColladaTextureMaterialName(const KVizTexture& texture, const char* channel) {
    return KString(texture.GetName()) + "-" + channel + "-Material";
}

// ---- materials and effects ----

xmlNode* KVizWriterCollada::ExportMaterial(KVizSurfaceMaterial* material) {
    const KString name = material->GetName();
    if (mLibraryMaterials) {
        // The name is the key: a material met again through another polygon, layer or channel gets
        // its existing element back, with the textures already put into its effect.
        if (xmlNode* existing = DaeFindChildById(mLibraryMaterials, name.Buffer())) return existing;
    }
    // Made with the first material, so a document without materials has no empty library.
    if (!mLibraryMaterials)
        mLibraryMaterials = collada_writer::NewDocElement(mXmlDocument, "library_materials");
    xmlNode* element = xmlNewChild(mLibraryMaterials, nullptr, X("material"), nullptr);
    xmlNewProp(element, X("id"), X(name.Buffer()));
    xmlNewProp(element, X("name"), X(ColladaDocumentName(mDocumentNames, material, name.Buffer())));
    xmlNode* instance = xmlNewChild(element, nullptr, X("instance_effect"), nullptr);
    // The reference and the id given to ExportEffect must be built alike: material "steel" refers
    // to "#steel-fx" and its effect is "steel-fx". AddTextureToEffect finds the effect through
    // this url.
    xmlNewProp(instance, X("url"), X((KString("#") + name + "-fx").Buffer()));
    ExportEffect(material, name + "-fx");
    return element;
}

xmlNode* KVizWriterCollada::ExportEffect(KVizSurfaceMaterial* material, const KString& effectId) {
    if (mLibraryEffects) {
        if (xmlNode* existing = DaeFindChildById(mLibraryEffects, effectId.Buffer())) {
            return existing;
        }
    }
    if (!mLibraryEffects)
        mLibraryEffects = collada_writer::NewDocElement(mXmlDocument, "library_effects");
    xmlNode* effect = xmlNewChild(mLibraryEffects, nullptr, X("effect"), nullptr);
    xmlNewProp(effect, X("id"), X(effectId.Buffer()));
    xmlNewProp(effect, X("name"),
               X(ColladaDocumentName(mDocumentNames, material, material->GetName())));
    xmlNode* profile = xmlNewChild(effect, nullptr, X("profile_COMMON"), nullptr);
    xmlNode* technique = xmlNewChild(profile, nullptr, X("technique"), nullptr);
    xmlNewProp(technique, X("sid"), X("standard"));
    const Shader shader = ShaderOf(material);
    xmlNode* shaderElement = xmlNewChild(technique, nullptr, X(shader.mElement), nullptr);
    for (const ShaderChannel& channel : shader.mChannels) {
        // An optional parameter whose property is missing is left out; a required one is written
        // with its default.
        if (channel.mOptional && !ChannelExists(material, channel)) continue;
        AddShaderChannel(shaderElement, material, channel);
    }
    return effect;
}

// ---- textures and images ----

void KVizWriterCollada::GetTextureChannelName(int channel, KString& name) {
    // Channel 1 gives "diffuse"; a number outside the table, such as -1 or 6, gives "INVALID"
    // instead of a read past its end.
    name = channel >= 0 && channel < kTextureChannelCount ? kTextureChannels[channel].mName
                                                          : "INVALID";
}

// A missing texture costs a warning and the walk goes on; false from ExportTexture stops it at
// once.
bool KVizWriterCollada::ExportTextures(KVizMesh* mesh) {
    const KVizNode* owner = MeshNode(mesh);
    const KString nodeName = owner ? owner->GetName() : "";
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        for (int j = 0; j < kTextureChannelCount; ++j) {
            const KVizLayerElementTexture* element =
                mesh->GetLayer(i)->GetTextures(kTextureChannels[j].mKind);
            if (!element) continue;
            KString channel;
            GetTextureChannelName(j, channel);
            std::vector<KVizTexture*> textures;
            // The position n in this list is later compared with the element's index entries, so
            // the list must keep the order of the array they point into: the scene's textures with
            // index reference, the direct array otherwise. Null entries stay in for the same
            // reason and are reported below.
            if (element->GetReferenceMode() == KVizLayerElement::eIndex) {
                KArrayTemplate<KVizTexture*> all;
                if (mScene) mScene->FillTextureArray(all);
                for (int n = 0; n < all.GetCount(); ++n) textures.push_back(all[n]);
            } else {
                for (int n = 0; n < element->GetDirectCount(); ++n) {
                    textures.push_back(element->GetDirectAt(n));
                }
            }
            for (int n = 0; n < static_cast<int>(textures.size()); ++n) {
                KVizTexture* texture = textures[static_cast<std::size_t>(n)];
                if (!texture) {
                    KString text =
                        KString("Could not find texture ") + Decimal(n) + " of layer " + Decimal(i);
                    if (owner) text += KString(" in mesh for node ") + nodeName + ".";
                    AddWarning(text);
                    continue;
                }
                if (!ExportTexture(mesh, *element, texture, n, i, j)) return false;
            }
        }
    }
    return true;
}

bool KVizWriterCollada::ExportTexture(KVizMesh* mesh, const KVizLayerElementTexture& element,
                                      KVizTexture* texture, int n, int layer, int channel) {
    KString channelName;
    GetTextureChannelName(channel, channelName);
    const bool ownMaterial = ColladaTextureHasOwnMaterial(*mesh, layer, *texture, mScene);
    // A texture without a file shows nothing (a reader's stand-in for untextured polygons): in the
    // materials of the polygons it covers it would only hide their colour.
    if (!ownMaterial && !*texture->GetFileName()) return true;
    const KString imageId = KString(texture->GetName()) + "-" + "image";
    if (!mLibraryImages)
        mLibraryImages = collada_writer::NewDocElement(mXmlDocument, "library_images");
    // One image serves all uses of a texture name: "wood" in two layers shares "wood-image".
    if (!DaeFindChildById(mLibraryImages, imageId.Buffer())) {
        xmlNode* image = xmlNewChild(mLibraryImages, nullptr, X("image"), nullptr);
        xmlNewProp(image, X("id"), X(imageId.Buffer()));
        xmlNewProp(image, X("name"), X(texture->GetName()));
        // xmlNewTextChild escapes the text; xmlNewChild would read an ampersand in the file's
        // address as the start of an entity.
        xmlNewTextChild(image, nullptr, X("init_from"),
                        X(DaeFileUri(texture->GetFileName()).c_str()));
    }

    // The materials the texture goes into: one of its own, or those of the polygons it covers.
    TemporaryMaterial own;
    std::vector<KVizSurfaceMaterial*> materials;
    if (ownMaterial) {
        own.reset(KVizSurfaceMaterial::Create(
            GetSdkManager(), ColladaTextureMaterialName(*texture, channelName.Buffer()).Buffer()));
        if (own) materials.push_back(own.get());
    } else {
        const ColladaMaterialLookup lookup(ColladaBindingMaterials(*mesh, layer, mScene), mScene);
        const int mapping = element.GetMappingMode();
        // Many polygons share a material, so it is kept once, compared by object here.
        auto take = [&materials](KVizSurfaceMaterial* material) {
            if (material &&
                std::find(materials.begin(), materials.end(), material) == materials.end()) {
                materials.push_back(material);
            }
        };
        if (mapping == KVizLayerElement::eAllSame) {
            KVizSurfaceMaterial* first = lookup.MaterialOfItem(0);
            // Item 0 may name nothing, for instance through an index entry of -1. The distinct
            // list then has a first entry, since ColladaBindingMaterials returns just elements
            // that name a material.
            take(first ? first : lookup.DistinctMaterials().front());
        } else if (mapping == KVizLayerElement::eByPolygon) {
            const bool direct = element.GetReferenceMode() == KVizLayerElement::eDirect;
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                // With an index, polygon p shows texture n when its entry equals n: entries {0, 1,
                // 0} and n = 0 pick the materials of polygons 0 and 2.
                if (direct || element.GetIndexAt(p) == n) take(lookup.MaterialOfPolygon(p));
            }
        } else {
            // The list stays empty, so the texture goes into no effect, but its image is already
            // in the library and the export continues.
            AddWarning(KString("Mapping mode not supported for textures: ") + Decimal(mapping));
        }
    }
    for (KVizSurfaceMaterial* material : materials) {
        // Must come before AddTextureToEffect, which changes the effect that this call finds or
        // writes.
        xmlNode* materialElement = ExportMaterial(material);
        if (!materialElement) return false;
        mStatus = AddTextureToEffect(materialElement, texture, imageId, layer, channel);
        if (!mStatus) return false;
    }
    return true;
}

bool KVizWriterCollada::AddTextureToEffect(xmlNode* materialElement, KVizTexture* texture,
                                           const KString& imageId, int layer, int channel) {
    KString channelName;
    GetTextureChannelName(channel, channelName);
    const KString bound = KString(texture->GetName()) + "-" + channelName;
    const KString url =
        DaeGetAttribute(DaeFindChildByName(materialElement, "instance_effect"), "url");
    // Drops the leading "#", so "#steel-fx" becomes the id "steel-fx"; an empty url has nothing to
    // drop.
    const KString effectId = url.IsEmpty() ? url : url.Mid(1);
    xmlNode* effect =
        mLibraryEffects ? DaeFindChildById(mLibraryEffects, effectId.Buffer()) : nullptr;
    xmlNode* technique =
        DaeFindChildByName(DaeFindChildByName(effect, "profile_COMMON"), "technique");
    // A "constant" shader is not among these names and so takes the warning below. That returns
    // true: a texture that finds no place does not fail the write.
    xmlNode* shader = DaeFindChildByNames(technique, {"phong", "lambert", "blinn"});
    if (!shader) {
        AddWarning(KString("Could not find phong node in library effect ") + url + "." +
                   " Could not export texture " + bound + ".");
        return true;
    }
    xmlNode* parameter = DaeFindChildByName(shader, channelName.Buffer());
    if (!parameter) {
        const int rank = SchemaRank(DaeName(shader), channelName.Buffer());
        // Happens for a specular texture on a lambert effect, whose list has no such parameter.
        if (rank < 0) {
            AddWarning(KString("Effect ") + effectId + " has no " + channelName +
                       " parameter. Could not export texture " + bound + ".");
            return true;
        }
        // In its place among the parameters, so that the effect keeps the schema's order.
        xmlNode* next = DaeFirstElement(shader);
        // Stops at the first element that ranks higher. For "reflective" (3) in a lambert holding
        // emission 0, ambient 1, diffuse 2 and transparent 5, it stops at transparent and the new
        // element goes before it. An element without a rank counts as -1 and is passed over.
        while (next && SchemaRank(DaeName(shader), DaeName(next)) <= rank) {
            next = DaeNextElement(next);
        }
        parameter = collada_writer::NewDocElement(mXmlDocument, channelName.Buffer());
        if (next) {
            // Without a higher-ranked element the parameter belongs at the end.
            xmlAddPrevSibling(next, parameter);
        } else {
            xmlAddChild(shader, parameter);
        }
    }
    // The same image can arrive again through another layer or mesh that shares the material. It
    // is added once, and the texture coordinates of the first stay.
    for (xmlNode* child = DaeFirstElement(parameter); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, "texture") && DaeGetAttribute(child, "texture") == imageId) {
            return true;
        }
    }
    xmlAddChild(parameter, ExportTextureElement(texture, imageId, layer));
    // A parameter holds either a colour or a texture, so the colour written by AddShaderChannel
    // has to go. A parameter just made, or one that already took a texture, has none.
    if (xmlNode* color = DaeFindChildByName(parameter, "color")) {
        // xmlFreeNode does not detach the node; without the unlink the parameter would keep a
        // pointer to freed memory.
        xmlUnlinkNode(color);
        xmlFreeNode(color);
    }
    return true;
}

// The element is returned unattached, and the caller must place it in the tree, which then owns
// it.
xmlNode* KVizWriterCollada::ExportTextureElement(KVizTexture* texture, const KString& imageId,
                                                 int layer) {
    xmlNode* element = collada_writer::NewDocElement(mXmlDocument, "texture");
    xmlNewProp(element, X("texture"), X(imageId.Buffer()));
    // Layer 0 gives "CHANNEL0": the layer number ties the texture to a set of coordinates.
    xmlNewProp(element, X("texcoord"), X((KString("CHANNEL") + Decimal(layer)).Buffer()));
    // The texture element itself has no attributes for wrapping or blending, so these go into an
    // extra, which readers that don't know the profile may ignore.
    xmlNode* extra = xmlNewChild(element, nullptr, X("extra"), nullptr);
    xmlNode* technique = DaeAddTechnique(extra, "MAYA");
    const bool clampU = texture->GetWrapModeU() == KVizTexture::eClamp;
    const bool clampV = texture->GetWrapModeV() == KVizTexture::eClamp;
    xmlNode* wrapU = xmlNewTextChild(technique, nullptr, X("wrapU"), X(clampU ? "FALSE" : "TRUE"));
    // The layer number keeps the sids of textures from different layers apart within one effect.
    xmlNewProp(wrapU, X("sid"), X((KString("wrapU") + Decimal(layer)).Buffer()));
    xmlNode* wrapV = xmlNewTextChild(technique, nullptr, X("wrapV"), X(clampV ? "FALSE" : "TRUE"));
    xmlNewProp(wrapV, X("sid"), X((KString("wrapV") + Decimal(layer)).Buffer()));
    // Translucent is the one blend mode told apart; the others are all written as "ADD".
    xmlNewTextChild(technique, nullptr, X("blend_mode"),
                    X(texture->GetBlendMode() == KVizTexture::eTranslucent ? "NONE" : "ADD"));
    return element;
}
