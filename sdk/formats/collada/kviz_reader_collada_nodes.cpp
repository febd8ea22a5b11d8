// The node tree: each "visual_scene" becomes a scene of its own, each "node" a node named by its
// id, and the instance elements of a node give it an attribute of its own made from a library
// object (geometry, camera, light, controller), with its material bindings.
#include <cstring>
#include <new>
#include <unordered_map>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_reframe.h"
#include "scene/kviz_null.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

// The ids some tools give their default views; those nodes are not scene content.
const char* const kDefaultCameraIds[] = {"persp", "top",  "bottom", "left",
                                         "right", "side", "front",  "back"};

// The material bindings of an instance element as one text: its symbol and target pairs in order.
std::string BindingKey(xmlNode* instance) {
    std::string key;
    for (xmlNode* bind : ColladaChildren(instance)) {
        if (!DaeIsNamed(bind, "bind_material")) continue;
        key += '\x1e';
        for (xmlNode* binding : ColladaChildren(DaeFindTechniqueCommon(bind))) {
            if (!DaeIsNamed(binding, "instance_material")) continue;
            for (const char* name : {"symbol", "target"}) {
                key += DaeGetAttribute(binding, name).Buffer();
                key += '\x1f';
            }
        }
    }
    return key;
}

bool IsInstance(const xmlNode* element) {
    // Each name begins with an 'i': most children of a node are transforms.
    if (!element || !element->name || element->name[0] != 'i') return false;
    // Geometries first: most instances of most documents are theirs.
    for (const char* name : {"instance_geometry", "instance", "instance_camera", "instance_light",
                             "instance_controller"}) {
        if (DaeIsNamed(element, name)) return true;
    }
    return false;
}

// Children of a node that its transform pass has read already.
bool IsTransformChild(const xmlNode* element) {
    for (const char* name :
         {"lookat", "matrix", "rotate", "scale", "skew", "translate", "extra", "perspective"}) {
        if (DaeIsNamed(element, name)) return true;
    }
    return false;
}

// Whether the instance binds materials: most instances of most documents do not, and then nothing
// of the geometry need be looked at.
bool BindsMaterials(const xmlNode* instance) {
    return DaeFindChildByName(instance, "bind_material") != nullptr;
}

// Puts the textures of a bound material's effect on the polygons of its material index. The
// geometry placed those of materials named by their own ids at its symbols; a binding whose symbol
// is another name (as most writers give) reaches its textures only here.
bool PlaceBoundTextures(KVizSdkManagerBase* manager, KVizLayerContainer* geometry, int index,
                        const ColladaTextureBindingList& list) {
    auto* mesh = dynamic_cast<KVizMesh*>(geometry);
    KVizLayer* layer0 = mesh ? mesh->GetLayer(0) : nullptr;
    KVizLayerElementMaterial* materials = layer0 ? layer0->GetMaterials() : nullptr;
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(manager);
    if (!materials || !factory) return true;
    const int polygons = mesh->GetPolygonCount();
    const bool allSame = materials->GetMappingMode() == KVizLayerElement::eAllSame;
    const KArrayTemplate<int>& materialOf = materials->GetIndexArray();
    const int everyPolygons = materialOf.GetCount() > 0 ? materialOf[0] : -1;
    for (const ColladaTextureBinding& binding : list.mBindings) {
        int texture = -1;
        KVizLayerElementTexture* element = ColladaTextureElement(layer0, factory, binding, texture);
        if (!element) return false;
        KArrayTemplate<int>& indices = element->GetIndexArray();
        while (indices.GetCount() < polygons) {
            if (indices.Add(-1) < 0) return false;
        }
        for (int p = 0; p < polygons; ++p) {
            const int material = allSame ? everyPolygons : (p < materialOf.GetCount() ? materialOf[p] : -1);
            if (material == index) indices.SetAt(p, texture);
        }
    }
    return true;
}

}  // namespace

namespace {

// Cameras and lights aimed again at the nodes their document names; a spot turns its cone
// towards its target as 3DS spots do. The tree's names are gathered once (the first node of a
// name in document order), however many nodes are aimed.
void LinkAimTargets(KVizNode* root,
                    const std::vector<std::pair<KVizNode*, std::pair<std::string, std::string>>>& aims) {
    if (aims.empty()) return;
    std::unordered_map<std::string, KVizNode*> named;
    std::vector<KVizNode*> pending = {root};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        named.emplace(node->GetName(), node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    const auto find = [&named](const std::string& name) -> KVizNode* {
        const auto found = name.empty() ? named.end() : named.find(name);
        return found == named.end() ? nullptr : found->second;
    };
    for (const auto& [node, names] : aims) {
        KVizNode* lookAt = find(names.first);
        if (!lookAt || lookAt == node || (!node->GetCamera() && !node->GetLight())) continue;
        node->SetLookAtTarget(lookAt);
        KVizNode* up = find(names.second);
        if (up && up != node) node->SetUpVectorTarget(up);
        const KVizLight* light = node->GetLight();
        if (light && light->GetLightType() == KVizLight::eSPOT) node->SetPostTargetRotation(KVizVec4(0.0, 0.0, 90.0));
    }
}

}  // namespace

bool KVizReaderCollada::ReadVisualScene(xmlNode* visualScene) {
    mAimTargets.clear();
    const KString id = DaeGetAttribute(visualScene, "id");
    auto record = std::make_unique<ColladaVisualScene>();
    KVizNode* root = KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), ""));
    record->mRoot = root;
    for (xmlNode* child = DaeFirstElement(visualScene), *next = nullptr; child; child = next) {
        next = DaeNextElement(child);
        if (DaeIsNamed(child, "node")) {
            if (IsMorphTargetNode(child)) continue;
            std::string gatheredId;
            const char* nodeId = DaeAttributeText(child, "id", gatheredId);
            if (!AcceptNodeId(nodeId ? nodeId : "")) continue;
            KVizNode* node =
                KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), nodeId ? nodeId : ""));
            node->SetTransformationInheritType(1);
            mStatus = ReadNode(child, node);
            if (!mStatus) return false;
            std::string gatheredName;
            const char* name = DaeAttributeText(child, "name", gatheredName);
            record->mTopNodes.emplace_back(node, name ? name : "");
            // Only animations come back to a node element once it is read.
            if (!mAnimationsFollow) FreeReadElement(child);
        } else if (DaeIsNamed(child, "extra")) {
            AddWarning(KString("Extra node is not supported in node ") + DaeName(visualScene));
        } else if (DaeIsNamed(child, "boundingbox")) {
            AddWarningOnce("boundingbox", "Bounding boxes are not supported");
        } else {
            AddError(KString("structure ") + DaeName(child) + " unknown");
            return false;
        }
    }
    // The aims look their targets up beneath the root.
    if (!mAimTargets.empty() && !AttachTopNodes(*record)) return false;
    LinkAimTargets(root, mAimTargets);
    mAimTargets.clear();
    WarnUnlinkedJoints();
    record->mPoses = mBindPoses;
    mVisualScenes.Add(id, record.get());
    mVisualSceneRecords.push_back(std::move(record));
    return true;
}

bool KVizReaderCollada::AttachTopNodes(ColladaVisualScene& visualScene) {
    std::vector<std::pair<KVizNode*, std::string>> nodes;
    nodes.swap(visualScene.mTopNodes);
    for (const auto& [node, name] : nodes) {
        if (!visualScene.mRoot->AddChild(node)) {
            AddError(KString("could not add node ") + name.c_str() +
                     "\nError: " + visualScene.mRoot->GetLastErrorString());
            return false;
        }
    }
    return true;
}

bool KVizReaderCollada::AcceptNodeId(const char* id) {
    for (const char* camera : kDefaultCameraIds) {
        if (id[0] == camera[0] && std::strcmp(id, camera) == 0) {
            AddWarning(KString("Camera ") + id + " will not be imported.");
            return false;
        }
    }
    return true;
}

// The subtree of the node element, walked with a stack of its own: a document nests nodes as
// deep as the parser allows, far deeper than the host thread's stack would take one call per
// level. Each node is finished (its default attribute, its joint links) once its children are
// read, and then joins its parent, as a walk that recursed would do it.
bool KVizReaderCollada::ReadNode(xmlNode* element, KVizNode* node) {
    // The kept stack is taken for the walk and given back after it.
    std::vector<ColladaNodeFrame> frames;
    frames.swap(mNodeFrames);
    frames.clear();
    const bool read = ReadNodeTree(element, node, frames);
    frames.swap(mNodeFrames);
    return read;
}

bool KVizReaderCollada::ReadNodeTree(xmlNode* element, KVizNode* node,
                                     std::vector<ColladaNodeFrame>& frames) {
    if (!BeginNode(element, node, frames)) return false;
    while (!frames.empty()) {
        ColladaNodeFrame& frame = frames.back();
        xmlNode* child = frame.mNext;
        if (!child) {
            KVizNode* done = frame.mNode;
            if (!FinishNode(frame)) return false;
            frames.pop_back();
            if (!frames.empty()) AddTreeChild(frames.back().mNode, done);
            continue;
        }
        frame.mNext = DaeNextElement(child);
        if (!ReadNodeChild(frame, child, frames)) return false;
    }
    return true;
}

bool KVizReaderCollada::BeginNode(xmlNode* element, KVizNode* node,
                                  std::vector<ColladaNodeFrame>& frames) {
    KVizAffineMatrix local;
    bool own = false;
    bool lookAt = false;
    mStatus = ReadNodeTransforms(element, node, own, lookAt, local);
    if (!mStatus) return false;
    // A sheared matrix is kept whole, and so is one that ends with the rotation its sheared
    // parent could not hold; what the node cannot hold in turn, its children take.
    const bool carried = mCarrying && !lookAt;
    // Nothing below changes what the parent left: it is read where it stands.
    const KVizAffineMatrix& carriedIn = mCarried;
    mCarrying = false;
    if (carried) local = ColladaThen(own ? local : KVizAffineMatrix(), carriedIn);
    // Made in place: a frame holds a whole matrix.
    ColladaNodeFrame& frame = frames.emplace_back();
    frame.mElement = element;
    frame.mNode = node;
    frame.mNext = DaeFirstElement(element);
    frame.mLookAt = lookAt;
    frame.mCarries = (own || carried) && ColladaPlaceSheared(node, local, frame.mCarry);
    if (carried && !frame.mCarries) {
        ColladaClearPivots(node);
        node->SetLocalMatrix(local);
        SetNodeTransformFromMatrix(node, local);
    }
    NoteMatrixNode(element, node, carried ? &carriedIn : nullptr,
                   frame.mCarries ? &frame.mCarry : nullptr);
    return true;
}

bool KVizReaderCollada::ReadNodeChild(const ColladaNodeFrame& frame, xmlNode* child,
                                      std::vector<ColladaNodeFrame>& frames) {
    KVizNode* node = frame.mNode;
    if (DaeIsNamed(child, "boundingbox")) {
        AddWarningOnce("boundingbox", "Bounding boxes are not supported");
    } else if (IsInstance(child)) {
        if (HoldsAttribute(node)) {
            // A node holds one attribute: each further instance (one per material, as some
            // writers split a mesh) becomes a child of its own, where the node is.
            return ReadFurtherInstance(frame.mElement, child, node,
                                       frame.mCarries ? &frame.mCarry : nullptr);
        }
        return ReadInstance(frame.mElement, child, node);
    } else if (DaeIsNamed(child, "node") && IsMorphTargetNode(child)) {
        return true;
    } else if (DaeIsNamed(child, "instance_node")) {
        // The node it names is not copied here; an empty node in its place would only be an
        // object without a name or content.
        AddWarning(KString("<instance_node> ") + DaeGetAttribute(child, "url") + " in node " +
                   node->GetName() + " is not read");
    } else if (DaeIsNamed(child, "node")) {
        std::string gathered;
        const char* childId = DaeAttributeText(child, "id", gathered);
        if (!AcceptNodeId(childId ? childId : "")) return true;
        KVizNode* childNode =
            KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), childId ? childId : ""));
        mCarrying = frame.mCarries;
        mCarried = frame.mCarry;
        // frame lives in frames, which the push may move: nothing of it is used after.
        return BeginNode(child, childNode, frames);
    } else if (!IsTransformChild(child)) {
        AddError(KString("structure ") + DaeName(child) + " unknown");
        return false;
    }
    return true;
}

// A node's attribute is connected to it before its default index is set, and nothing this
// reader does detaches it again: the index answers without asking the node's connections.
bool KVizReaderCollada::HoldsAttribute(const KVizNode* node) {
    return node->GetDefaultAttributeIndex() >= 0;
}

// The nodes given children are noted: the merge then asks only them for their children.
void KVizReaderCollada::AddTreeChild(KVizNode* parent, KVizNode* child) {
    mNodesWithChildren.insert(parent);
    parent->AddChild(child);
}

bool KVizReaderCollada::FinishNode(const ColladaNodeFrame& frame) {
    KVizNode* node = frame.mNode;
    if (frame.mLookAt && !node->GetCamera()) {
        AddWarning(KString("<lookat> in node ") + node->GetName() +
                   " is not read: only a camera's node is aimed by it");
    }
    if (HoldsAttribute(node)) return true;
    if (DaeGetAttribute(frame.mElement, "type") == "JOINT") {
        KVizSkeleton* skeleton = KVizSkeleton::Create(GetSdkManager(), "");
        if (!skeleton) return false;
        skeleton->SetSkeletonType(KVizSkeleton::eLimbNode);
        node->SetNodeAttribute(skeleton);
        return TakeOverJointLinks(node);
    }
    node->SetNodeAttribute(KVizMadeOrOutOfMemory(KVizNull::Create(GetSdkManager(), "")));
    return true;
}

// A node that only shows a morph target geometry is no object of the scene: the target is a
// shape of the morphed mesh.
bool KVizReaderCollada::IsMorphTargetNode(xmlNode* element) const {
    if (mMorphTargetGeometries.empty()) return false;
    bool target = false;
    for (xmlNode* child : ColladaChildren(element)) {
        if (DaeIsNamed(child, "node") || DaeIsNamed(child, "instance_node")) return false;
        if (DaeIsNamed(child, "instance_geometry")) {
            if (!mMorphTargetGeometries.count(DaeGetUrl(child).mFragment.Buffer())) return false;
            target = true;
        } else if (IsInstance(child)) {
            return false;
        }
    }
    return target;
}

// Skin joints are found by node id: joints named otherwise (by sid) keep their placeholders, and
// their vertices follow no node of the scene.
void KVizReaderCollada::WarnUnlinkedJoints() {
    for (KVizCluster* cluster : mClusters) {
        KVizNode* link = cluster->GetLink();
        if (!link || link->GetNodeAttribute()) continue;
        AddWarningOnce((KString("joint ") + link->GetName()).Buffer(),
                       KString("Skin joint ") + link->GetName() +
                           " names no node id (joints named by sid are not read): its "
                           "vertices follow no node");
    }
}

// A joint node replaces the placeholder link of its name in the clusters this reader made.
bool KVizReaderCollada::TakeOverJointLinks(KVizNode* node) {
    // The clusters by their link's name, the new ones added as they come: a cluster gets its link
    // when it is made, and it changes here only, to a node of the same name. A look through every
    // cluster for every joint would grow with the square of the joints.
    for (; mClustersIndexed < mClusters.size(); ++mClustersIndexed) {
        KVizCluster* cluster = mClusters[mClustersIndexed];
        if (KVizNode* link = cluster->GetLink()) mClustersByLink[link->GetName()].push_back(cluster);
    }
    const auto named = mClustersByLink.find(node->GetName());
    if (named == mClustersByLink.end()) return true;
    for (KVizCluster* cluster : named->second) {
        KVizNode* link = cluster->GetLink();
        if (!link || link == node || std::strcmp(link->GetName(), node->GetName()) != 0) continue;
        if (link->GetNodeAttribute()) {
            AddError("link has two joints");
            return false;
        }
        cluster->DisconnectSrcObject(link);
        cluster->SetLink(node);
    }
    return true;
}

bool KVizReaderCollada::ReadInstance(xmlNode* element, xmlNode* instance, KVizNode* node) {
    // The url as DaeGetUrl splits it, read where it stands: one per instance of the document.
    std::string gathered;
    const char* urlText = DaeAttributeText(instance, "url", gathered);
    const char* url = urlText ? urlText : "";
    const char* hash = std::strchr(url, '#');
    const char* fragment = hash ? hash + 1 : "";
    if (url[0] && url[0] != '#') {
        // Another document's object: this reader reads one document, as for <instance_node>.
        AddWarning(KString("<") + DaeName(instance) + "> " + url + " in node " + node->GetName() +
                   " is not read: it names another document");
        return true;
    }
    KVizNodeAttribute* attribute = nullptr;
    if (mNodeAttributes.Find(fragment, attribute)) {
        if (attribute && ShareInstancedMesh(instance, node, attribute)) {
            return !BindsMaterials(instance) ||
                   BindMaterials(instance, node, dynamic_cast<KVizLayerContainer*>(attribute),
                                 false);
        }
        const bool sole = attribute && IsSoleUse(fragment, attribute);
        if (sole) {
            // Nothing else copies or deforms this mesh: the node takes it as it is.
            node->SetNodeAttribute(attribute);
            node->SetShadingMode(5);
        } else if (attribute) {
            InstanceNodeAttribute(element, node, attribute);
        }
        if (BindsMaterials(instance) &&
            !BindMaterials(instance, node, dynamic_cast<KVizLayerContainer*>(attribute), true)) {
            return false;
        }
        // No other instance names a geometry of a sole use, to share its mesh.
        if (auto* mesh = sole ? nullptr : dynamic_cast<KVizMesh*>(node->GetNodeAttribute())) {
            mInstancedMeshes[{attribute, BindingKey(instance)}] = mesh;
        }
        return true;
    } else {
        ColladaController* controller = mControllers.Get(fragment);
        if (!controller) {
            AddError(KString("Library not found: ") + url);
            return false;
        }
        KVizNodeAttribute* geometry = nullptr;
        if (!mNodeAttributes.Find(ColladaReference(controller->mSource).Buffer(), geometry)) {
            AddError(KString("Library not found for controller target: ") + controller->mSource);
            return false;
        }
        if (geometry) InstanceNodeAttribute(element, node, geometry);
        InstanceController(*controller, node);
        return BindMaterials(instance, node, dynamic_cast<KVizLayerContainer*>(geometry), true);
    }
}

// A further instance of a node: a child node named after the node and what it instances, with no
// transform of its own (or what a sheared node could not hold).
bool KVizReaderCollada::ReadFurtherInstance(xmlNode* element, xmlNode* instance, KVizNode* node,
                                            const KVizAffineMatrix* carried) {
    const DaeUrl url = DaeGetUrl(instance);
    KString label = DaeGetAttribute(instance, "name");
    const auto named = mGeometryNames.find(url.mFragment.Buffer());
    if (label.IsEmpty() && named != mGeometryNames.end()) label = named->second.c_str();
    if (label.IsEmpty()) label = url.mFragment;
    // Named apart from the node's other children: each is an object of its own.
    const KString base = KString(node->GetName()) + "_" + label;
    KString name = base;
    for (int n = 2; node->FindChild(name.Buffer(), false, false); ++n) name = base + "_" + n;
    KVizNode* child = KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), name.Buffer()));
    if (carried) {
        ColladaClearPivots(child);
        child->SetLocalMatrix(*carried);
        SetNodeTransformFromMatrix(child, *carried);
    }
    if (!ReadInstance(element, instance, child)) return false;
    if (!child->GetNodeAttribute()) {
        child->SetNodeAttribute(KVizMadeOrOutOfMemory(KVizNull::Create(GetSdkManager(), "")));
    }
    AddTreeChild(node, child);
    return true;
}

// The times the document names each geometry: instance_geometry urls and skin and morph sources.
// A geometry named once, by an instance, and no morph target, is used by one node only.
void KVizReaderCollada::CountGeometryUses() {
    if (!mGeometryUsesCounted && mXmlDocument) {
        mGeometryUsesCounted = true;
        // Counted while the document parsed: a walk of the whole tree would visit every node.
        mGeometryUses = DaeTakeGeometryUses(mXmlDocument.get());
        // A document names each geometry of its own at least once: the table of geometries
        // read is sized once.
        mNodeAttributes.Reserve(mGeometryUses.Size());
    }
}

void KVizReaderCollada::FreeReadElement(xmlNode* element) {
    CountGeometryUses();
    DaeFreeElement(element);
}

bool KVizReaderCollada::IsSoleUse(const char* id, const KVizNodeAttribute* geometry) {
    CountGeometryUses();
    const int* uses = mGeometryUses.Find(id);
    return uses && *uses == 1 &&
           (mMorphTargetGeometries.empty() || !mMorphTargetGeometries.count(id)) && geometry &&
           geometry->GetAttributeType() == KVizNodeAttribute::eMesh && !geometry->GetNode();
}

bool KVizReaderCollada::ShareInstancedMesh(xmlNode* instance, KVizNode* node,
                                           KVizNodeAttribute* library) {
    const auto found = mInstancedMeshes.find({library, BindingKey(instance)});
    if (found == mInstancedMeshes.end()) return false;
    node->SetNodeAttribute(found->second);
    node->SetShadingMode(5);
    return true;
}

// The controller's clusters and shapes go onto the node's own mesh; a controller whose geometry
// gave the node no mesh has nothing to deform.
void KVizReaderCollada::InstanceController(ColladaController& controller, KVizNode* node) {
    auto* mesh = dynamic_cast<KVizMesh*>(node->GetNodeAttribute());
    if (!mesh) return;
    KVizSdkManagerBase* manager = GetSdkManager();
    if (!controller.mClusters.empty()) {
        for (KVizCluster* source : controller.mClusters) {
            KVizCluster* cluster = KVizCluster::Create(manager, "");
            if (!cluster) continue;
            CopyCluster(cluster, source);
            mesh->AddCluster(cluster);
            mClusters.push_back(cluster);
        }
        KVizPose* pose = KVizPose::Create(manager, controller.mId.Buffer());
        if (pose) {
            pose->SetIsBindPose(true);
            if (controller.mBindPose) CopyPose(pose, controller.mBindPose, nullptr);
            pose->Add(node, controller.mBindShapeMatrix, false);
            mBindPoses.push_back(pose);
        }
    }
    if (!controller.mMorphTargetIds.empty()) {
        mStatus = AddMorphShapes(mesh, node->GetName(), controller.mMorphTargetIds,
                                 controller.mWeightSourceId, controller.mMorphWeights,
                                 controller.mRelative);
    }
}

bool KVizReaderCollada::BindMaterials(xmlNode* instance, KVizNode* node,
                                      KVizLayerContainer* library, bool apply) {
    // Materials bind to the symbols of a geometry only; the library geometry keeps the symbols
    // the node's geometry had before its binding.
    auto* geometry = dynamic_cast<KVizLayerContainer*>(node->GetNodeAttribute());
    if (!library) geometry = nullptr;
    // Every symbol is looked up before any is bound: the geometry may be the library's own.
    struct Binding {
        int mIndex;
        KVizSurfaceMaterial* mMaterial;
        const ColladaTextureBindingList* mTextures;
    };
    std::vector<Binding> bindings;
    for (xmlNode* bind : ColladaChildren(instance)) {
        if (!DaeIsNamed(bind, "bind_material")) continue;
        xmlNode* common = DaeFindTechniqueCommon(bind);
        if (!common) {
            AddError("no <technique_common> node found for bind_material node ");
            return false;
        }
        if (!geometry) continue;
        for (xmlNode* binding : ColladaChildren(common)) {
            if (!DaeIsNamed(binding, "instance_material")) continue;
            const KString symbol = DaeGetAttribute(binding, "symbol");
            const KString target = ColladaReference(DaeGetAttribute(binding, "target"));
            const int index = library->GetMaterialIndex(symbol.Buffer(), 0);
            if (index == -1) {
                AddWarning(KString("material of symbol ") + symbol + " not found for node " +
                           node->GetName());
                continue;
            }
            KVizSurfaceMaterial* material = mMaterials.Get(target.Buffer());
            if (!material) {
                AddError(KString("Library not found: ") + target);
                return false;
            }
            // A material bound under its own id had its textures placed with the geometry.
            bindings.push_back({index, material, symbol == target ? nullptr : mTextureBindings.Get(target.Buffer())});
        }
    }
    for (const Binding& binding : apply ? bindings : std::vector<Binding>()) {
        KVizLayerElementMaterial* element = geometry->GetLayer(0)->GetMaterials();
        element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
        element->SetDirectAt(binding.mIndex, binding.mMaterial);
        if (binding.mTextures &&
            !PlaceBoundTextures(GetSdkManager(), geometry, binding.mIndex, *binding.mTextures)) {
            return false;
        }
    }
    return true;
}

bool KVizReaderCollada::InstanceNodeAttribute(xmlNode* element, KVizNode* node,
                                              KVizNodeAttribute* attribute) {
    KVizSdkManagerBase* manager = GetSdkManager();
    switch (attribute->GetAttributeType()) {
        case KVizNodeAttribute::eNull:
            node->SetNodeAttribute(KVizMadeOrOutOfMemory(KVizNull::Create(manager, "")));
            return true;
        case KVizNodeAttribute::eMarker:
            AddError("bad geometry: marker not implemented.");
            return false;
        case KVizNodeAttribute::eSkeleton:
            // An attribute that cannot be made fails the read: the node would be read without it.
            node->SetNodeAttribute(KVizMadeOrOutOfMemory(KVizSkeleton::Create(manager, "")));
            return true;
        case KVizNodeAttribute::eMesh: {
            KVizMesh* mesh = KVizMadeOrOutOfMemory(KVizMesh::Create(manager, ""));
            node->SetNodeAttribute(mesh);
            CloneMesh(mesh, static_cast<KVizMesh*>(attribute));
            node->SetShadingMode(5);
            return true;
        }
        case KVizNodeAttribute::eNurb:
        case KVizNodeAttribute::ePatch:
            AddError(KString("bad geometry in node ") + node->GetName() +
                     ": nurb and patches not implemented.\n");
            return false;
        case KVizNodeAttribute::eCamera:
            InstanceCamera(element, node, static_cast<KVizCamera*>(attribute));
            return true;
        case KVizNodeAttribute::eCameraSwitcher:
            AddError("bad node attributed: camera switcher not implemented.");
            return false;
        case KVizNodeAttribute::eLight: {
            // A light that cannot be made fails the read: the node would be read without it.
            KVizLight* light = KVizLight::Create(manager, "");
            if (!light) throw std::bad_alloc();
            node->SetNodeAttribute(light);
            CopyLightAttribute(light, static_cast<KVizLight*>(attribute));
            const KVizLight::ELightType type = light->GetLightType();
            if (type == KVizLight::eDIRECTIONAL || type == KVizLight::eSPOT) {
                TurnToSceneAxes(node, KVizVec4(-90.0, 0.0, 0.0));
            }
            return true;
        }
        default:
            AddWarning(KString("unknown geometry for node ") + node->GetName());
            return true;
    }
}

void KVizReaderCollada::InstanceCamera(xmlNode* element, KVizNode* node, KVizCamera* library) {
    KVizCamera* camera = KVizCamera::Create(GetSdkManager(), "");
    if (!camera) throw std::bad_alloc();
    node->SetNodeAttribute(camera);
    CopyCameraAttribute(camera, library);
    KVizVec4 eye(0.0, 0.0, 0.0);
    KVizVec4 interest(0.0, -1.0, 0.0);
    KVizVec4 up(0.0, 1.0, 0.0);
    KVizAffineMatrix matrix;
    if (ReadLookAt(element, eye, interest, up, matrix)) {
        camera->SetPosition(eye);
        camera->SetInterestPosition(interest);
        camera->SetUpVector(up);
        node->SetLclRotation(matrix.GetR());
        camera->SetFocusDistanceSource(KVizCamera::eCAMERA_INTEREST);
        camera->SetFocusDistance((interest - eye).Length());
    }
    TurnToSceneAxes(node, KVizVec4(0.0, -90.0, 0.0));
}

// A COLLADA camera looks down -Z and a light shines down -Z; the scene's camera looks down +X and
// its light down -Y. The turn between them is applied first, before the node's own transform, as
// part of its post-rotation: a post-rotation the document gave the node is kept.
void KVizReaderCollada::TurnToSceneAxes(KVizNode* node, const KVizVec4& turn) {
    const bool own = node->GetRotationActive() && !node->GetUseRotationSpaceForLimitOnly(0);
    const KVizVec4 post = own ? node->GetPostRotation(0) : KVizVec4();
    KVizAffineMatrix postMatrix;
    KVizAffineMatrix::SetRFromEuler(postMatrix, post[0], post[1], post[2]);
    KVizAffineMatrix turnMatrix;
    KVizAffineMatrix::SetRFromEuler(turnMatrix, turn[0], turn[1], turn[2]);
    // The turn goes before the document's own post-rotation (a * b applies b first).
    const KVizAffineMatrix combined = turnMatrix * postMatrix;
    if (!own) {
        // The node's rotation becomes active for the turn to count: its plain angles keep their
        // meaning only without pre-rotation and in the default order.
        node->SetPreRotation(0, KVizVec4());
        node->SetRotationOrder(0, 0);
    }
    node->SetPostRotation(0, combined.GetR());
    node->SetRotationActive(true);
    // The turn is the camera's or light's own: its children stand where the document has them.
    mTurnedNodes[node] = KVizPostRotationChange(post, combined.GetR());
}

void KVizReaderCollada::KeepChildrenOfTurnedNodes() {
    for (const auto& [node, turn] : mTurnedNodes) KVizReframeChildren(node, turn);
    mTurnedNodes.clear();
}

void KVizReaderCollada::CopyCameraAttribute(KVizCamera* target, KVizCamera* source) {
    target->SetProjectionType(source->GetProjectionType());
    target->SetInterestPosition(source->GetInterestPosition());
    target->SetFocusDistance(source->GetFocusDistance());
    target->SetApertureHeight(source->GetApertureHeight());
    target->SetApertureWidth(source->GetApertureWidth());
    target->SetSqueezeRatio(source->GetSqueezeRatio());
    target->SetAspect(source->GetAspectRatioMode(), source->GetAspectWidth(),
                      source->GetAspectHeight());
    target->SetNearPlane(source->GetNearPlane());
    target->SetFarPlane(source->GetFarPlane());
    target->SetApertureMode(source->GetApertureMode());
    target->SetApertureFormat(source->GetApertureFormat());
    target->SetDefaultFieldOfView(source->GetDefaultFieldOfView());
    target->SetFormat(source->GetFormat());
    // A camera given both angles keeps each of them.
    target->SetDefaultFieldOfViewX(source->GetDefaultFieldOfViewX());
    target->SetDefaultFieldOfViewY(source->GetDefaultFieldOfViewY());
    // An orthographic camera's magnification would be lost otherwise.
    target->SetOrthoZoom(source->GetOrthoZoom());
}

void KVizReaderCollada::CopyLightAttribute(KVizLight* target, KVizLight* source) {
    target->SetLightType(source->GetLightType());
    KVizColorRGBA color;
    target->SetDefaultColor(source->GetDefaultColor(color));
    target->SetDefaultIntensity(source->GetDefaultIntensity());
    target->SetDefaultConeAngle(source->GetDefaultConeAngle());
    target->SetDefaultFog(source->GetDefaultFog());
}

void KVizReaderCollada::CopySkeletonAttribute(KVizSkeleton* target, KVizSkeleton* source) {
    target->SetSkeletonType(source->GetSkeletonType());
}

// Each entry of the source pose, as a global matrix. With nodes to remap to, an entry names the
// node of the same name among them when there is one.
void KVizReaderCollada::CopyPose(KVizPose* target, KVizPose* source, const NodesByName* remap) {
    for (int i = 0; i < source->GetCount(); ++i) {
        KVizNode* node = source->GetNode(i);
        if (remap && node) {
            const auto copy = remap->find(node->GetName());
            if (copy != remap->end()) node = copy->second;
        }
        const KVizAffineMatrix matrix(source->GetMatrix(i));
        target->Add(node, matrix, false);
    }
}

KVizNode* KVizReaderCollada::FindInstancingNode(KVizScene* scene, const KString& id) {
    if (!mInstancingIndexed) {
        // One walk over the scene's nodes, in document order: for each id an instance names, the
        // first node holding such an instance (one of a camera, a controller, a geometry or a
        // light, in that order of preference within a node).
        mInstancingIndexed = true;
        std::vector<xmlNode*> pending;
        if (mVisualSceneElement) pending.push_back(mVisualSceneElement);
        while (!pending.empty()) {
            xmlNode* element = pending.back();
            pending.pop_back();
            xmlNode* instance = nullptr;
            for (const char* name :
                 {"instance_camera", "instance_controller", "instance_geometry", "instance_light"}) {
                if (!instance) instance = DaeFindChildByName(element, name);
            }
            if (instance) {
                mInstancingIds.emplace(ColladaReference(DaeGetAttribute(instance, "url")).Buffer(),
                                       DaeGetAttribute(element, "id").Buffer());
            }
            std::vector<xmlNode*> children;
            for (xmlNode* child : ColladaChildren(element)) {
                if (DaeIsNamed(child, "node")) children.push_back(child);
            }
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    const auto found = mInstancingIds.find(id.Buffer());
    return found == mInstancingIds.end() ? nullptr
                                         : FindNamedNode(scene, KString(found->second.c_str()));
}
