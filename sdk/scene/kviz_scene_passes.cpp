// The passes the VIZ readers and writers run over a whole scene: layer materials and textures
// between direct references and node positions, videos for textures and gobos, and the geometry
// and skeleton repairs the file versions need. Each pass is linear in the size of the scene.
#include <unordered_map>
#include <vector>

#include "core/support/kfile_path.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_walk_internal.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// The texture channels in the order the passes visit them: emissive, emissive factor, ambient,
// ambient factor, diffuse, diffuse factor, specular, specular factor, shininess, bump, normal
// map, transparent, transparency factor, reflection, reflection factor.
constexpr int kPassChannels[] = {KVizLayerElement::eEmissiveTexture,
                                 KVizLayerElement::eEmissiveFactorTexture,
                                 KVizLayerElement::eAmbientTexture,
                                 KVizLayerElement::eAmbientFactorTexture,
                                 KVizLayerElement::eDiffuseTexture,
                                 KVizLayerElement::eDiffuseFactorTexture,
                                 KVizLayerElement::eSpecularTexture,
                                 KVizLayerElement::eSpecularFactorTexture,
                                 KVizLayerElement::eShininessTexture,
                                 KVizLayerElement::eBumpTexture,
                                 KVizLayerElement::eNormalMapTexture,
                                 KVizLayerElement::eTransparentTexture,
                                 KVizLayerElement::eTransparencyFactorTexture,
                                 KVizLayerElement::eReflectionTexture,
                                 KVizLayerElement::eReflectionFactorTexture};

// Each geometry of the scene that is attached to a node, with that node. The visits connect
// materials, textures and videos, never a geometry: the count is read once, as asking for it
// walks the scene's source lists.
template <class Visit>
void ForEachAttachedGeometry(const KVizScene& scene, Visit visit) {
    const int count = scene.GetGeometryCount();
    for (int i = 0; i < count; ++i) {
        KVizGeometry* geometry = scene.GetGeometry(i);
        KVizNode* node = geometry ? geometry->GetNode() : nullptr;
        if (node) visit(*geometry, *node);
    }
}

// The node's sources of the object's class, in the node's order.
template <class Object>
std::vector<Object*> NodeSources(const KVizNode& node) {
    std::vector<Object*> objects;
    const int count = node.GetSrcObjectCount(Object::ClassId);
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        objects.push_back(static_cast<Object*>(node.GetSrcObject(Object::ClassId, i)));
    }
    return objects;
}

// Each object's first position in the list.
template <class Object>
std::unordered_map<const Object*, int> FirstPositions(const std::vector<Object*>& objects) {
    std::unordered_map<const Object*, int> positions;
    positions.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        positions.emplace(objects[i], static_cast<int>(i));
    }
    return positions;
}

template <class Object>
std::vector<Object*> DirectItems(const KVizLayerElementTemplate<Object*>& element) {
    Object* const* items = element.GetDirectBuffer();
    return std::vector<Object*>(items, items + element.GetDirectCount());
}

template <class Object>
void ReplaceDirectItems(KVizLayerElementTemplate<Object*>& element,
                        const std::vector<Object*>& objects) {
    element.GetDirectArray().Empty();
    for (Object* object : objects) element.AddDirect(object);
}

// Whether the items are the node's sources of their class in the node's order, none twice (the
// few a mesh has): then the element is already as the pass below would leave it.
template <class Object>
bool ListsNodeSources(const std::vector<Object*>& items, const KVizNode& node) {
    constexpr std::size_t kMostCompared = 16;
    const std::size_t count = items.size();
    if (count > kMostCompared || node.GetSrcObjectCount(Object::ClassId) != static_cast<int>(count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!items[i] || node.GetSrcObject(Object::ClassId, static_cast<int>(i)) != items[i]) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (items[j] == items[i]) return false;
        }
    }
    return true;
}

// Before writing. The file keeps an element's indices as positions among the node's sources,
// so the element's direct array is made to list exactly those sources: a direct item whose
// source connection is refused leaves its indices at -1, as does an index naming no item.
template <class Object>
void ConnectElementToNode(KVizLayerElementTemplate<Object*>& element, KVizNode& node) {
    const std::vector<Object*> direct = DirectItems(element);
    const int directCount = static_cast<int>(direct.size());
    KArrayTemplate<int>& indices = element.GetIndexArray();
    if (element.GetReferenceMode() == KVizLayerElement::eDirect) {
        element.SetReferenceMode(KVizLayerElement::eIndexToDirect);
        for (int i = 0; i < directCount; ++i) indices.Add(i);
    }
    if (element.GetReferenceMode() != KVizLayerElement::eIndexToDirect) return;
    for (Object* object : direct) {
        if (object && !node.IsConnectedSrcObject(object)) node.ConnectSrcObject(object);
    }
    if (ListsNodeSources(direct, node)) {
        // Each index already names its item's place among the node's sources.
        for (int i = 0; i < indices.GetCount(); ++i) {
            if (indices[i] < 0 || indices[i] >= directCount) indices[i] = -1;
        }
        return;
    }
    const std::vector<Object*> sources = NodeSources<Object>(node);
    const auto nodePositions = FirstPositions(sources);
    for (int i = 0; i < indices.GetCount(); ++i) {
        const int entry = indices[i];
        int position = -1;
        if (entry >= 0 && entry < directCount) {
            const auto found = nodePositions.find(direct[static_cast<std::size_t>(entry)]);
            if (found != nodePositions.end()) position = found->second;
        }
        indices[i] = position;
    }
    ReplaceDirectItems(element, sources);
}

// After reading. Direct elements (where allowed) take the node's sources beyond those they hold;
// index entries, read as positions among the node's sources, become positions in the direct
// array, which gains each source on first use.
template <class Object>
void FillElementFromNode(KVizLayerElementTemplate<Object*>& element,
                         const std::vector<Object*>& sources, bool fillDirect) {
    const int sourceCount = static_cast<int>(sources.size());
    switch (element.GetReferenceMode()) {
        case KVizLayerElement::eDirect:
            while (fillDirect && element.GetDirectCount() < sourceCount) {
                const int next = element.GetDirectCount();
                if (element.AddDirect(sources[static_cast<std::size_t>(next)]) < 0) return;
            }
            return;
        case KVizLayerElement::eIndex:
        case KVizLayerElement::eIndexToDirect:
            break;
        default:
            return;
    }
    element.SetReferenceMode(KVizLayerElement::eIndexToDirect);
    auto positions = FirstPositions(DirectItems(element));
    KArrayTemplate<int>& indices = element.GetIndexArray();
    for (int i = 0; i < indices.GetCount(); ++i) {
        const int entry = indices[i];
        if (entry < 0 || entry >= sourceCount) {
            indices[i] = -1;
            continue;
        }
        Object* object = sources[static_cast<std::size_t>(entry)];
        auto placed = positions.emplace(object, element.GetDirectCount());
        if (placed.second && element.AddDirect(object) < 0) {
            positions.erase(placed.first);
            indices[i] = -1;
            continue;
        }
        indices[i] = placed.first->second;
    }
}

// Gives the object a video of its medium unless it has one.
void ConnectVideoForFile(KVizSdkManagerBase* manager, KVizObject& object, const char* fileName,
                         const char* relativeName, const char* mediaName,
                         const char* fallbackName) {
    if (object.GetSrcObjectCount(KVizVideo::ClassId) > 0) return;
    const char* name = mediaName && *mediaName ? mediaName : fallbackName;
    KVizVideo* video = KVizVideo::Create(manager, name);
    if (!video) return;
    video->SetFileName(fileName);
    if (relativeName) video->SetRelativeFileName(relativeName);
    if (!object.ConnectSrcObject(video)) video->Destroy();
}

bool HasSkeleton(const KVizNode* node) {
    return node && node->GetSkeleton() != nullptr;
}

}  // namespace

// ---- layer materials and textures ---------------------------------------------------------------

void KVizScene::ConnectLayerMaterialsToNodes() {
    ForEachAttachedGeometry(*this, [](KVizGeometry& geometry, KVizNode& node) {
        for (int i = 0; i < geometry.GetLayerCount(); ++i) {
            if (KVizLayerElementMaterial* element = geometry.GetLayer(i)->GetMaterials()) {
                ConnectElementToNode<KVizSurfaceMaterial>(*element, node);
            }
        }
    });
}

void KVizScene::ConnectLayerTexturesToNodes() {
    ForEachAttachedGeometry(*this, [](KVizGeometry& geometry, KVizNode& node) {
        for (const int channel : kPassChannels) {
            for (int i = 0; i < geometry.GetLayerCount(); ++i) {
                if (KVizLayerElementTexture* element = geometry.GetLayer(i)->GetTextures(channel)) {
                    ConnectElementToNode<KVizTexture>(*element, node);
                }
            }
        }
    });
}

void KVizScene::FillLayerMaterialsFromNodes() {
    ForEachAttachedGeometry(*this, [](KVizGeometry& geometry, KVizNode& node) {
        const std::vector<KVizSurfaceMaterial*> sources = NodeSources<KVizSurfaceMaterial>(node);
        for (int i = 0; i < geometry.GetLayerCount(); ++i) {
            if (KVizLayerElementMaterial* element = geometry.GetLayer(i)->GetMaterials()) {
                FillElementFromNode(*element, sources, true);
            }
        }
    });
}

void KVizScene::FillLayerTexturesFromNodes() {
    ForEachAttachedGeometry(*this, [](KVizGeometry& geometry, KVizNode& node) {
        const std::vector<KVizTexture*> sources = NodeSources<KVizTexture>(node);
        for (const int channel : kPassChannels) {
            // Only diffuse textures are ever listed directly by the files.
            const bool fillDirect = channel == KVizLayerElement::eDiffuseTexture;
            for (int i = 0; i < geometry.GetLayerCount(); ++i) {
                if (KVizLayerElementTexture* element = geometry.GetLayer(i)->GetTextures(channel)) {
                    FillElementFromNode(*element, sources, fillDirect);
                }
            }
        }
    });
}

// ---- videos -------------------------------------------------------------------------------------

void KVizScene::ConnectTextureVideos() {
    // A video joins the scene's videos, neither its textures nor its nodes: each count is read
    // once.
    const int textures = GetTextureCount();
    for (int i = 0; i < textures; ++i) {
        KVizTexture* texture = GetTexture(i);
        if (!texture) continue;
        ConnectVideoForFile(mManager, *texture, texture->GetFileName(),
                            texture->GetRelativeFileName(), texture->GetMediaNameText().Buffer(),
                            texture->GetName());
    }
    const int nodes = GetNodeCount();
    for (int i = 0; i < nodes; ++i) {
        KVizNode* node = GetNode(i);
        const KVizLight* light = node ? node->GetLight() : nullptr;
        const char* gobo = light ? light->GetFileName() : nullptr;
        if (!gobo || !*gobo) continue;
        // No reference file is known here to express an absolute gobo path from, and a relative
        // one has no other form: the video gets no relative name.
        const KString name = KVizPathGetFileName(gobo, true);
        ConnectVideoForFile(mManager, *node, gobo, nullptr, "", name.Buffer());
    }
}

// ---- geometry for the VIZ 6 writer --------------------------------------------------------------

void KVizScene::ConvertNurbsSurfacesToNurbs() {
    KArrayTemplate<KVizNode*> nodes;
    FillNodeArray(nodes, KVizNodeAttribute::eNurbsSurface, false);
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(mManager, "");
    if (!converter) return;
    for (int i = 0; i < nodes.GetCount(); ++i) converter->NurbsSurfaceToNurbInPlace(nodes[i]);
    converter->Destroy();
}

void KVizScene::ComputeMeshControlPointNormals() {
    KArrayTemplate<KVizNode*> nodes;
    FillNodeArray(nodes, KVizNodeAttribute::eMesh, false);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KVizMesh* mesh = nodes[i]->GetMesh();
        if (mesh && mesh->GetNormalsMappingMode() == KVizLayerElement::eByPolygonVertex) {
            mesh->ComputeVertexNormals(false);
        }
    }
}

void KVizScene::RemoveNurbsCurveAttributes() {
    KArrayTemplate<KVizNode*> nodes;
    FillNodeArray(nodes, KVizNodeAttribute::eNurbsCurve, false);
    for (int i = 0; i < nodes.GetCount(); ++i) nodes[i]->SetNodeAttribute(nullptr);
}

// ---- skeletons read from old files --------------------------------------------------------------

void KVizScene::FixSkeletonRootInheritType(KVizNode* node) {
    if (!node) return;
    KVizNodeForEachDescendant(node, [](const KVizNode* child) {
        int inheritType = 0;
        child->GetTransformationInheritType(inheritType);
        if (child->GetLegacyModel() && HasSkeleton(child) && inheritType == 2 &&
            child->GetParent() && !HasSkeleton(child->GetParent())) {
            const_cast<KVizNode*>(child)->SetTransformationInheritType(1);
        }
        return true;
    });
}
