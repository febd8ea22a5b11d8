// Placeholders of the node-tree, camera, light, controller and animation steps of the Collada
// writer: enough of the visual scene (nodes and their mesh instances) for the document to be
// complete, nothing more. Their real bodies replace this file.

#include <libxml/tree.h>

#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_internal.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

}  // namespace

xmlNode* KVizWriterCollada::ExportVisualScene(xmlNode* root, KVizScene* scene) {
    KVizNode* rootNode = scene->GetRootNode();
    xmlNode* visualScene = CreateVisualSceneElement(rootNode);
    if (!visualScene) {
        AddError("Could not export scene node.");
        return nullptr;
    }
    for (int i = 0; i < rootNode->GetChildCount(); ++i) {
        ExportNodeRecursive(visualScene, rootNode->GetChild(i));
    }
    if (!mLibraryVisualScenes) mLibraryVisualScenes = xmlNewNode(nullptr, X("library_visual_scenes"));
    xmlAddChild(mLibraryVisualScenes, visualScene);
    xmlNode* sceneElement = xmlNewChild(root, nullptr, X("scene"), X(""));
    xmlNode* instance = xmlNewChild(sceneElement, nullptr, X("instance_visual_scene"), nullptr);
    xmlNewProp(instance, X("url"), X((KString("#") + rootNode->GetName()).Buffer()));
    return visualScene;
}

xmlNode* KVizWriterCollada::ExportNodeRecursive(xmlNode* parent, KVizNode* node) {
    xmlNode* element = ExportNode(parent, node);
    if (!element) {
        AddError(KString("Could not export node ") + node->GetName());
        return nullptr;
    }
    for (int i = 0; i < node->GetChildCount(); ++i) ExportNodeRecursive(element, node->GetChild(i));
    return element;
}

xmlNode* KVizWriterCollada::ExportNode(xmlNode* parent, KVizNode* node) {
    xmlNode* element = xmlNewChild(parent, nullptr, X("node"), X(""));
    if (!element) return nullptr;
    xmlNewProp(element, X("id"), X(node->GetName()));
    xmlNewProp(element, X("name"), X(node->GetName()));
    ExportTransform(element, node);
    ExportNodeAttribute(element, node);
    return element;
}

bool KVizWriterCollada::ExportTransform(xmlNode* /*nodeElement*/, KVizNode* /*node*/) {
    return true;
}

bool KVizWriterCollada::ExportNodeAttribute(xmlNode* element, KVizNode* node) {
    KVizMesh* mesh = node->GetMesh();
    if (!mesh) return true;
    xmlNode* geometry = ExportGeometry(node);
    if (!geometry) return false;
    xmlNode* instance = xmlNewChild(element, nullptr, X("instance_geometry"), nullptr);
    xmlNewProp(instance, X("url"), X((KString("#") + DaeGetAttribute(geometry, "id")).Buffer()));
    // Bind what the geometry's polygons and the material writer use: the layer-0 materials, and
    // the diffuse textures that get a material of their own (ColladaTextureHasOwnMaterial). A
    // texture that goes into the mesh's materials has no material to bind: a symbol made for it
    // would name nothing, and readers refuse such a document.
    KVizLayer* layer = mesh->GetLayer(0);
    const ColladaMaterialLookup materials(layer ? layer->GetMaterials() : nullptr, mScene);
    KVizLayerElementTexture* textures = layer ? layer->GetTextures(KVizLayerElement::eDiffuseTexture)
                                              : nullptr;
    std::vector<KString> symbols;
    for (int i = 0; textures && i < textures->GetDirectCount(); ++i) {
        KVizTexture* texture = textures->GetDirectAt(i);
        if (texture && ColladaTextureHasOwnMaterial(*mesh, 0, *texture, mScene)) {
            symbols.push_back(ColladaTextureMaterialName(*texture, "diffuse"));
        }
    }
    for (KVizSurfaceMaterial* material : materials.DistinctMaterials()) {
        symbols.emplace_back(material->GetName());
    }
    if (symbols.empty()) return true;
    xmlNode* bind = xmlNewChild(instance, nullptr, X("bind_material"), nullptr);
    xmlNode* common = xmlNewChild(bind, nullptr, X("technique_common"), nullptr);
    for (const KString& symbol : symbols) {
        xmlNode* material = xmlNewChild(common, nullptr, X("instance_material"), nullptr);
        xmlNewProp(material, X("symbol"), X(symbol.Buffer()));
        xmlNewProp(material, X("target"), X((KString("#") + symbol).Buffer()));
    }
    return true;
}

bool KVizWriterCollada::IsNotZero(double value) {
    return value >= 1e-6 || value <= -1e-6;
}

bool KVizWriterCollada::IsNotZeroVector(const KVizVec4& vector) {
    return IsNotZero(vector[0]) || IsNotZero(vector[1]) || IsNotZero(vector[2]);
}

bool KVizWriterCollada::DiffersFromScalar(const KVizVec4& vector, double value) {
    return IsNotZero(vector[0] - value) || IsNotZero(vector[1] - value) ||
           IsNotZero(vector[2] - value);
}

bool KVizWriterCollada::HasTranslationCurves(KVizNode* /*node*/) {
    return false;
}

bool KVizWriterCollada::HasScalingCurves(KVizNode* /*node*/) {
    return false;
}

bool KVizWriterCollada::HasRotationCurve(KVizNode* /*node*/, int /*axis*/) {
    return false;
}

bool KVizWriterCollada::HasRotationCurves(KVizNode* /*node*/) {
    return false;
}

xmlNode* KVizWriterCollada::ExportCamera(KVizNode* /*node*/) {
    return nullptr;
}

xmlNode* KVizWriterCollada::ExportLight(KVizNode* /*node*/) {
    return nullptr;
}

xmlNode* KVizWriterCollada::AddCameraToLibrary(KVizNode* /*node*/) {
    return nullptr;
}

xmlNode* KVizWriterCollada::AddLightToLibrary(KVizNode* /*node*/) {
    return nullptr;
}

xmlNode* KVizWriterCollada::ExportAmbientLight() {
    return nullptr;
}

bool KVizWriterCollada::ExportSkinController(KVizMesh* /*mesh*/) {
    return true;
}

bool KVizWriterCollada::ExportMorphController(KVizMesh* /*mesh*/) {
    return true;
}

void KVizWriterCollada::CopyMeshGeometry(KVizMesh* /*newMesh*/, KVizMesh* /*sourceMesh*/) {}

bool KVizWriterCollada::ExportAnimations(KVizNode* /*node*/) {
    return true;
}

bool KVizWriterCollada::ExportNodeAnimation(KVizNode* /*node*/, xmlNode* /*element*/,
                                            KVizTakeNode* /*takeNode*/) {
    return true;
}

bool KVizWriterCollada::ExportCurveAnimation(xmlNode* /*element*/, KFCurve* /*curve*/,
                                             const char* /*target*/, const char* /*parameter*/,
                                             int /*flags*/) {
    return true;
}

void KVizWriterCollada::ConvertCurve(KFCurve* /*newCurve*/, KFCurve* /*focalLength*/,
                                     KVizCamera* /*camera*/) {}
