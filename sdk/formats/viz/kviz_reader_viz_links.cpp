// What older files state by name and the reader resolves once every model exists: the hierarchy
// from the child-name lists, the cluster links, look-at and up-vector targets and camera
// backgrounds; then duplicate textures and materials, which the old generation writes once per
// model, are folded into one.

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "file/iviz_object.h"
#include "formats/viz/kviz_node_order.h"
#include "formats/viz/kviz_reader_viz.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

KVizNode* FindBelow(KVizNode& root, const char* name) {
    return root.FindChild(name, true, false);
}

// Points every entry of an element's direct array that names a removed object at the one kept.
template <typename Element, typename Object>
void Redirect(Element& element, const std::vector<std::pair<Object*, Object*>>& merged) {
    // One lookup per entry is enough: the merges only remove objects that come after the kept one,
    // so a kept object is never itself removed by a later pass. An element without a direct buffer
    // is left alone.
    Object** items = element.GetDirectBuffer();
    for (int i = 0; items && i < element.GetDirectCount(); ++i) {
        for (const auto& pair : merged) {
            if (items[i] == pair.first) {
                items[i] = pair.second;
                break;
            }
        }
    }
}

// The copies a file repeats under each model that uses them share their name; objects of other
// names are objects of their own, however alike.
bool SameNamed(const KVizObject& one, const KVizObject& other) {
    return std::strcmp(one.GetName(), other.GetName()) == 0;
}

}  // namespace

// Does nothing for the newer VIZ 5 form. The hierarchy must come first, because the later steps
// search for their targets below root, and a model not yet attached would not be found. Cluster
// links also need the LINK option.
bool KVizReaderViz::ResolveOldFormatLinks(KVizNode& root) {
    if (!IsOldFormat()) return true;
    ResolveChildren(root);
    if (OptionBool("LINK")) ResolveClusterLinks(root, root);
    ResolveLookAtTargets(root);
    ResolveUpVectorTargets(root);
    return true;
}

// Builds the hierarchy in three passes: child-name lists first, then named models still without a
// parent, then the remaining old models. For models A, B and C where A lists B, the first pass
// puts B under A and the second puts A and C under root.
bool KVizReaderViz::ResolveChildren(KVizNode& root) {
    bool refused = false;
    for (int i = 0; i < mNodes.GetCount(); ++i) {
        auto* node = static_cast<KVizNode*>(mNodes.GetAt(i));
        if (!node) continue;
        for (int k = 0; k < node->GetChildNameCount(); ++k) {
            auto* child = static_cast<KVizNode*>(mNodes.Find(node->GetChildName(k)));
            // A listed name that matches no model is skipped without a warning.
            if (!child) continue;
            // A list naming the model itself or one of its ancestors would make a cycle.
            if (!node->AddChild(child)) refused = true;
        }
    }
    // Has to wait until the lists are worked through, since a missing parent is the sign that no
    // list claimed the model.
    for (int i = 0; i < mNodes.GetCount(); ++i) {
        auto* node = static_cast<KVizNode*>(mNodes.GetAt(i));
        if (node && !node->GetParent()) root.AddChild(node);
    }
    // A model whose name an earlier one took is in no name table; it still belongs in the
    // hierarchy rather than beside it.
    for (KVizNode* node : mOldModels) {
        // Models attached by the passes above already have a parent, so they are not added twice.
        if (!node->GetParent()) root.AddChild(node);
    }
    // One warning covers any number of refused links, and the method still returns true.
    if (refused) Warn("a model listed itself or one of its parents as a child; that link was left out");
    return true;
}

// Turns the names each cluster read from the file into node pointers, for node and its
// descendants. Names are looked up below root, not below node, because a link may sit in another
// branch. Only the geometry's first skin is handled.
bool KVizReaderViz::ResolveClusterLinks(KVizNode& root, KVizNode& node) {
    const auto resolve = [&root](KVizNode* model) {
        KVizGeometry* geometry = model->GetGeometry();
        if (!geometry || geometry->GetDeformerCountOfType(KVizDeformer::eSkin) <= 0) return;
        auto* skin = static_cast<KVizSkin*>(geometry->GetDeformerOfType(0, KVizDeformer::eSkin));
        for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
            KVizCluster* cluster = skin->GetCluster(c);
            if (!cluster) continue;
            const KString link = KVizObject::StripNamePrefix(cluster->GetLinkNameAsRead());
            // A name that is not found leaves the cluster's link as it was.
            if (KVizNode* found = FindBelow(root, link.Buffer())) cluster->SetLink(found);
            const KString associate =
                KVizObject::StripNamePrefix(cluster->GetAssociateModelNameAsRead());
            // The associate model is optional, so an empty name starts no search.
            if (!associate.IsEmpty()) {
                if (KVizNode* found = FindBelow(root, associate.Buffer())) {
                    cluster->SetSrcModelReference(found);
                }
            }
        }
    };
    resolve(&node);
    KVizVisitDescendantsPreorder(&node, resolve);
    return true;
}

// Each entry pairs the name of a target with the node that looks at it. A name found nowhere
// passes null as the target.
bool KVizReaderViz::ResolveLookAtTargets(KVizNode& root) {
    for (int i = 0; i < mLookAts.GetCount(); ++i) {
        char* target = nullptr;
        auto* node = static_cast<KVizNode*>(mLookAts.GetAt(i, &target));
        if (node) node->SetLookAtTarget(FindBelow(root, target));
    }
    return true;
}

bool KVizReaderViz::ResolveUpVectorTargets(KVizNode& root) {
    for (int i = 0; i < mUpVectors.GetCount(); ++i) {
        char* target = nullptr;
        auto* node = static_cast<KVizNode*>(mUpVectors.GetAt(i, &target));
        if (node) node->SetUpVectorTarget(FindBelow(root, target));
    }
    return true;
}

// The table is keyed by media name with the camera as value; ResolveCameraBackgrounds reads the
// pairs back and needs the textures in the scene by then. A camera without a media name is not
// recorded.
void KVizReaderViz::AddCameraBackground(const KString& mediaName, KVizCamera& camera) {
    if (!mediaName.IsEmpty() && !mCameraBackgrounds.Insert(mediaName.Buffer(), &camera)) throw std::bad_alloc();
}

bool KVizReaderViz::ResolveCameraBackgrounds(KVizScene& scene) {
    for (int i = 0; i < mCameraBackgrounds.GetCount(); ++i) {
        char* media = nullptr;
        auto* camera = static_cast<KVizCamera*>(mCameraBackgrounds.GetAt(i, &media));
        if (!camera) continue;
        for (int t = 0; t < scene.GetTextureCount(); ++t) {
            KVizTexture* texture = scene.GetTexture(t);
            // There is no stop at the first match, so each texture of that name is connected.
            if (texture && KString(texture->GetName()) == media) {
                camera->ConnectBackgroundTexture(texture);
            }
        }
    }
    return true;
}

// Keeps the first of each group of textures that share a name and are equivalent. With equal
// textures A, B, A in the scene, the last A is paired with the first, diffuse layer elements are
// pointed at the first, and then the last is destroyed.
void KVizReaderViz::MergeDuplicateTextures(KVizScene& scene) {
    std::vector<std::pair<KVizTexture*, KVizTexture*>> merged;
    for (int j = 0; j < scene.GetTextureCount(); ++j) {
        KVizTexture* kept = scene.GetTexture(j);
        // Counting down means that taking an entry out shifts only those already compared with
        // this one.
        for (int i = scene.GetTextureCount() - 1; kept && i > j; --i) {
            KVizTexture* other = scene.GetTexture(i);
            if (!other || !SameNamed(*other, *kept) || !other->IsEquivalentTo(*kept)) continue;
            scene.DisconnectSrcObject(other);
            merged.emplace_back(other, kept);
        }
    }
    if (merged.empty()) return;
    for (int g = 0; g < scene.GetGeometryCount(); ++g) {
        KVizGeometry* geometry = scene.GetGeometry(g);
        // A null geometry counts as zero layers, so the loop below never touches it.
        const int layers = geometry ? geometry->GetLayerTypeCount(KVizLayerElement::eDiffuseTexture) : 0;
        for (int l = 0; l < layers; ++l) {
            KVizLayer* layer = geometry->GetLayerOfType(l, KVizLayerElement::eDiffuseTexture);
            KVizLayerElementTexture* element = layer ? layer->GetTextures(KVizLayerElement::eDiffuseTexture) : nullptr;
            if (element) Redirect(*element, merged);
        }
    }
    // Gone only once nothing names them.
    for (const auto& pair : merged) pair.first->Destroy();
}

// Same steps as for textures, on the material elements: collect the pairs, redirect, destroy.
// Destroying before redirecting would leave layers pointing at dead materials.
void KVizReaderViz::MergeDuplicateMaterials(KVizScene& scene) {
    std::vector<std::pair<KVizSurfaceMaterial*, KVizSurfaceMaterial*>> merged;
    for (int j = 0; j < scene.GetMaterialCount(); ++j) {
        KVizSurfaceMaterial* kept = scene.GetMaterial(j);
        for (int i = scene.GetMaterialCount() - 1; kept && i > j; --i) {
            KVizSurfaceMaterial* other = scene.GetMaterial(i);
            if (!other || !SameNamed(*other, *kept) || !other->IsEquivalentTo(*kept)) continue;
            scene.DisconnectSrcObject(other);
            merged.emplace_back(other, kept);
        }
    }
    if (merged.empty()) return;
    for (int g = 0; g < scene.GetGeometryCount(); ++g) {
        KVizGeometry* geometry = scene.GetGeometry(g);
        const int layers = geometry ? geometry->GetLayerTypeCount(KVizLayerElement::eMaterial) : 0;
        for (int l = 0; l < layers; ++l) {
            KVizLayer* layer = geometry->GetLayerOfType(l, KVizLayerElement::eMaterial);
            KVizLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
            if (element) Redirect(*element, merged);
        }
    }
    for (const auto& pair : merged) pair.first->Destroy();
}
