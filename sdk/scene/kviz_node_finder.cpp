/*
 * Collects the nodes of a hierarchy that a CheckNode test accepts, and supplies one such test:
 * names that repeat among nodes, materials and textures, or that a reference scene already uses.
 * Find records the root and runs Search, whose walk checks a parent before its children. What the
 * duplicate-name test has met stays in member lists and sets from one search to the next, so Reset
 * has to come between searches that must not be compared with each other. The reference scene's
 * name sets are dropped as each search starts and built again on first need.
 */
#include "scene/kviz_node_finder.h"

#include <utility>
#include <vector>

#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

// ---- depth-first walk ---------------------------------------------------------------------------

KArrayTemplate<KVizNode*>& KVizNodeFinder::Find(KVizNode* root) {
    // Nothing here empties mResults, so a second call adds its finds after those of the first.
    mRoot = root;
    Search(root);
    return mResults;
}

void KVizNodeFinder::Search(KVizNode* node) {
    if (!node) return;
    // Each frame is a node whose children are being visited and the index of the next one. A
    // child already on the path (a loop of connections from a file) is not entered again.
    std::vector<std::pair<KVizNode*, int>> path;
    // Holds just the nodes of the current path, not all those visited: a node reached through two
    // parents is checked under each of them.
    std::unordered_set<const KVizNode*> onPath;
    if (CheckNode(node)) mResults.Add(node);
    path.emplace_back(node, 0);
    onPath.insert(node);
    while (!path.empty()) {
        auto& frame = path.back();
        if (frame.second >= frame.first->GetChildCount()) {
            // The erase reads the node through frame, so it has to come before the pop that
            // destroys the frame.
            onPath.erase(frame.first);
            path.pop_back();
            continue;
        }
        // The index moves on before the child is pushed: the push may reallocate path and leave
        // frame dangling, so frame must not be used after it. With children B and C under A, the
        // frame of A goes from 0 to 1 as B is entered, and C is taken once B's frame is popped.
        KVizNode* child = frame.first->GetChild(frame.second++);
        if (!child || onPath.count(child)) continue;
        if (CheckNode(child)) mResults.Add(child);
        path.emplace_back(child, 0);
        onPath.insert(child);
    }
}

// ---- duplicate names ----------------------------------------------------------------------------

KVizNodeFinderDuplicateName::KVizNodeFinderDuplicateName(KVizScene* referenceScene)
    : mReferenceScene(referenceScene) {}

// An option outside 0 to eOptionCount - 1 is ignored here, and reads as false in GetOption.
void KVizNodeFinderDuplicateName::SetOption(int option, bool value) {
    if (option >= 0 && option < eOptionCount) mOptions[option] = value;
}

bool KVizNodeFinderDuplicateName::GetOption(int option) const {
    return option >= 0 && option < eOptionCount && mOptions[option];
}

void KVizNodeFinderDuplicateName::NamedObjects::Clear() {
    mSeen.Clear();
    mDuplicates.Clear();
    mSeenSet.clear();
    mNames.clear();
}

// The options and the reference scene are kept.
void KVizNodeFinderDuplicateName::Reset() {
    Results().Clear();
    mSeenNodes.Clear();
    mDuplicateNodes.Clear();
    mSeenNodeSet.clear();
    mSeenNames.clear();
    mReferenceNames.reset();
    mMaterials.Clear();
    mTextures.Clear();
    mVideos.Clear();
}

void KVizNodeFinderDuplicateName::Search(KVizNode* node) {
    // The reference scene may have changed since the last search.
    mReferenceNames.reset();
    mSceneMaterials.reset();
    mSceneTextures.reset();
    mSceneVideos.reset();
    KVizNodeFinder::Search(node);
}

bool KVizNodeFinderDuplicateName::IsReferenceName(const char* name) {
    if (!mReferenceScene) return false;
    // Built at the first question of a search and kept for the rest of it.
    if (!mReferenceNames) {
        mReferenceNames = std::make_unique<std::unordered_set<std::string>>();
        KVizNode* root = mReferenceScene->GetRootNode();
        std::vector<std::pair<const KVizNode*, int>> path;
        std::unordered_set<const KVizNode*> met;
        if (root) path.emplace_back(root, 0);
        while (!path.empty()) {
            auto& frame = path.back();
            if (frame.second >= frame.first->GetChildCount()) {
                path.pop_back();
                continue;
            }
            const KVizNode* child = frame.first->GetChild(frame.second++);
            // Unlike the path test in Search, met keeps every child for good: a name is needed
            // once, so a shared subtree is walked once, and loops end too. The root's own name is
            // not entered when the root is taken as the start.
            if (!child || !met.insert(child).second) continue;
            mReferenceNames->insert(child->GetName());
            path.emplace_back(child, 0);
        }
    }
    return mReferenceNames->count(name) != 0;
}

bool KVizNodeFinderDuplicateName::CheckNode(KVizNode* node) {
    bool repeats = false;
    if (mOptions[eCheckNodeName]) {
        const char* name = node->GetName();
        // The name is inserted before the reference scene is asked, so that it is recorded
        // whatever the answer. For nodes named A, B, A the third insert fails and only the third
        // node is listed; the first A is not added afterwards.
        const bool newName = mSeenNames.insert(name).second;
        repeats = IsReferenceName(name) || !newName;
        if (repeats) mDuplicateNodes.Add(node);
    }
    if (mSeenNodeSet.insert(node).second) mSeenNodes.Add(node);
    // Called in a statement of its own, so that the geometry is examined even when the node's name
    // already repeats.
    const bool layered = TestGeometry(node);
    return repeats || layered;
}

namespace {

// Every texture channel but the normal map's.
constexpr int kTestedTextureChannels[] = {
    KVizLayerElement::eEmissiveTexture,         KVizLayerElement::eEmissiveFactorTexture,
    KVizLayerElement::eAmbientTexture,          KVizLayerElement::eAmbientFactorTexture,
    KVizLayerElement::eDiffuseTexture,          KVizLayerElement::eDiffuseFactorTexture,
    KVizLayerElement::eSpecularTexture,         KVizLayerElement::eSpecularFactorTexture,
    KVizLayerElement::eShininessTexture,        KVizLayerElement::eBumpTexture,
    KVizLayerElement::eTransparentTexture,      KVizLayerElement::eTransparencyFactorTexture,
    KVizLayerElement::eReflectionTexture,       KVizLayerElement::eReflectionFactorTexture};

// The direct values of an element that are read through it (an index-only element names none).
template <class Element, class Visit>
void ForEachDirect(const Element* element, Visit visit) {
    if (!element || element->GetReferenceMode() == KVizLayerElement::eIndex) return;
    for (int i = 0; i < element->GetDirectCount(); ++i) {
        if (auto* value = element->GetDirectAt(i)) visit(value);
    }
}

template <class Count, class Get>
std::unique_ptr<std::unordered_set<std::string>> NamesOf(Count count, Get get) {
    auto names = std::make_unique<std::unordered_set<std::string>>();
    for (int i = 0; i < count(); ++i) {
        if (const KVizObject* object = get(i)) names->insert(object->GetName());
    }
    return names;
}

}  // namespace

bool KVizNodeFinderDuplicateName::TestObject(KVizObject* object, int option,
                                             NamedObjects& objects, SceneNames& scene) {
    // With its check off an object is listed as seen, but its name is not recorded for later
    // comparisons.
    if (!mOptions[option]) {
        objects.mSeen.Add(object);
        return false;
    }
    const char* name = object->GetName();
    bool repeats = false;
    if (mReferenceScene && scene) {
        repeats = scene->count(name) != 0;
    }
    // Asked before the object's own name goes in below, so a first "Wood" does not match itself
    // while a second material named "Wood" does. The same object met again finds its own name and
    // counts as a repeat.
    if (!repeats) repeats = objects.mNames.count(name) != 0;
    if (repeats) objects.mDuplicates.Add(object);
    if (objects.mSeenSet.insert(object).second) {
        objects.mSeen.Add(object);
        objects.mNames.insert(name);
    }
    return repeats;
}

bool KVizNodeFinderDuplicateName::TestGeometry(KVizNode* node) {
    KVizGeometry* geometry = node->GetGeometry();
    if (!geometry) return false;
    KVizScene* scene = mReferenceScene;
    // The three sets are built together and dropped together by Search, so the materials' set
    // answers for all of them.
    if (scene && !mSceneMaterials) {
        mSceneMaterials = NamesOf([scene] { return scene->GetMaterialCount(); },
                                  [scene](int i) -> KVizObject* { return scene->GetMaterial(i); });
        mSceneTextures = NamesOf([scene] { return scene->GetTextureCount(); },
                                 [scene](int i) -> KVizObject* { return scene->GetTexture(i); });
        mSceneVideos = NamesOf([scene] { return scene->GetVideoCount(); },
                               [scene](int i) -> KVizObject* { return scene->GetVideo(i); });
    }
    bool found = false;
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        const KVizLayer* layer = geometry->GetLayer(l);
        if (!layer) continue;
        // TestObject stands before the "or" so that it runs for every material, even once found is
        // true; the other way round, later ones would be neither recorded nor listed. The textures
        // below follow the same order.
        ForEachDirect(layer->GetMaterials(), [&](KVizSurfaceMaterial* material) {
            found = TestObject(material, eCheckMaterialName, mMaterials, mSceneMaterials) || found;
        });
        for (const int channel : kTestedTextureChannels) {
            ForEachDirect(layer->GetTextures(channel), [&](KVizTexture* texture) {
                found = TestObject(texture, eCheckTextureName, mTextures, mSceneTextures) || found;
                // A clip that repeats is listed, but does not make the node a find.
                if (auto* video = static_cast<KVizObject*>(
                        texture->GetSrcObject(KVizVideo::ClassId, 0))) {
                    TestObject(video, eCheckVideoName, mVideos, mSceneVideos);
                }
            });
        }
    }
    return found;
}
