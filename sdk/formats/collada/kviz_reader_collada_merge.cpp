// The visual-scene merge: the node tree of an instantiated visual scene is copied node by node
// under the scene being read (each copy with an attribute of its own), its bind poses follow,
// pointing at the copies, and the skin clusters of the copied meshes link the copied joints.
#include <cstring>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"

bool KVizReaderCollada::MergeVisualScene(KVizScene* target, ColladaVisualScene& visualScene,
                                         bool move) {
    if (move) {
        MoveNodeTree(target->GetRootNode(), visualScene);
    } else {
        // Each instance of the visual scene gets copies of its own.
        if (!AttachTopNodes(visualScene)) return false;
        mMergedMeshes.clear();
        CopyNodeTree(target->GetRootNode(), visualScene.mRoot);
    }
    // Only the clusters this reader made link nodes: without them and without poses there is
    // nothing to look up.
    if (visualScene.mPoses.empty() && mClusters.empty()) return true;
    // Poses and links name nodes of the scene by name, as the scene finds them: looked up once
    // here, not through the whole scene for every entry and link.
    NodesByName nodes;
    for (int i = 0; i < target->GetNodeCount(); ++i) {
        if (KVizNode* node = target->GetNode(i)) nodes.emplace(node->GetName(), node);
    }
    for (KVizPose* source : visualScene.mPoses) {
        KVizPose* pose = source ? KVizPose::Create(GetSdkManager(), source->GetName()) : nullptr;
        if (!pose) continue;
        pose->SetIsBindPose(true);
        CopyPose(pose, source, &nodes);
        target->ConnectSrcObject(pose);
    }
    RelinkClusters(nodes, target->GetRootNode());
    return true;
}

// The nodes of a visual scene instanced only once join the scene as they are: what a copy would
// give them (the root's values on the scene's root, inherit type 1 everywhere), they get in
// place, and they keep everything else a copy keeps.
void KVizReaderCollada::MoveNodeTree(KVizNode* target, ColladaVisualScene& visualScene) {
    KVizNode* source = visualScene.mRoot;
    CopyNode(target, source);
    // The top nodes took their inherit type when they were made (the root's children are top
    // nodes too): only the nodes below them are given theirs here. A document of many top nodes
    // is then not walked once more after they have all joined, each node long out of the cache.
    std::vector<KVizNode*> pending;
    const auto queueChildren = [this, &pending](KVizNode* node) {
        // Only the reader gives the tree's nodes children, and it noted each node it gave some.
        if (mNodesWithChildren.count(node) == 0) return;
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    };
    while (source->GetChildCount() > 0) {
        KVizNode* child = source->GetChild(0);
        if (!target->AddChild(child)) break;
        queueChildren(child);
    }
    // The top nodes never put under the root go straight to the target.
    std::vector<std::pair<KVizNode*, std::string>> tops;
    tops.swap(visualScene.mTopNodes);
    for (const auto& top : tops) {
        if (!target->AddChild(top.first)) break;
        queueChildren(top.first);
    }
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        node->SetTransformationInheritType(1);
        queueChildren(node);
    }
}

// A stack of its own, not a call per level: each copy is filled before its children are made
// and joins its parent once its own subtree is copied.
void KVizReaderCollada::CopyNodeTree(KVizNode* target, KVizNode* source) {
    struct Frame {
        KVizNode* mTarget;
        KVizNode* mSource;
        int mNext;
    };
    CopyNode(target, source);
    std::vector<Frame> frames = {{target, source, 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.mNext >= frame.mSource->GetChildCount()) {
            KVizNode* done = frame.mTarget;
            frames.pop_back();
            if (!frames.empty()) frames.back().mTarget->AddChild(done);
            continue;
        }
        KVizNode* child = frame.mSource->GetChild(frame.mNext++);
        KVizNode* copy = KVizNode::Create(GetSdkManager(), child->GetName());
        if (!copy) continue;
        CopyNode(copy, child);
        frames.push_back({copy, child, 0});
    }
}

void KVizReaderCollada::CopyNode(KVizNode* target, KVizNode* source) {
    CopyNodeAttribute(target, source);
    int order = 0;
    source->GetRotationOrder(0, order);
    target->SetRotationOrder(0, order);
    target->SetTransformationInheritType(1);
    CopyNodeTransform(target, source);
    // A copy of a turned camera or light has its children re-expressed as the original has.
    const auto turned = mTurnedNodes.find(source);
    if (turned != mTurnedNodes.end()) mTurnedNodes[target] = turned->second;
}

void KVizReaderCollada::CopyNodeTransform(KVizNode* target, KVizNode* source) {
    KVizVec4 value;
    source->GetLclTranslation(value);
    target->SetLclTranslation(value);
    source->GetLclRotation(value);
    target->SetLclRotation(value);
    source->GetLclScaling(value);
    target->SetLclScaling(value);
    target->SetPreRotation(0, source->GetPreRotation(0));
    target->SetPostRotation(0, source->GetPostRotation(0));
    target->SetRotationPivot(0, source->GetRotationPivot(0));
    target->SetScalingPivot(0, source->GetScalingPivot(0));
    target->SetRotationOffset(0, source->GetRotationOffset(0));
    target->SetScalingOffset(0, source->GetScalingOffset(0));
    target->SetRotationActive(source->GetRotationActive());
}

void KVizReaderCollada::CopyNodeAttribute(KVizNode* target, KVizNode* source) {
    KVizNodeAttribute* attribute = source->GetNodeAttribute();
    if (!attribute) return;
    KVizSdkManagerBase* manager = GetSdkManager();
    switch (attribute->GetAttributeType()) {
        // A copy that cannot be made fails the read, not a node left without it.
        case KVizNodeAttribute::eCamera: {
            KVizCamera* camera = KVizMadeOrOutOfMemory(KVizCamera::Create(manager, ""));
            target->SetNodeAttribute(camera);
            CopyCameraAttribute(camera, static_cast<KVizCamera*>(attribute));
            return;
        }
        case KVizNodeAttribute::eLight: {
            KVizLight* light = KVizMadeOrOutOfMemory(KVizLight::Create(manager, ""));
            target->SetNodeAttribute(light);
            CopyLightAttribute(light, static_cast<KVizLight*>(attribute));
            return;
        }
        case KVizNodeAttribute::eMesh: {
            auto* source = static_cast<KVizMesh*>(attribute);
            // Nodes that share a mesh share its copy; a skinned or morphed mesh is its node's.
            const bool shared = source->GetDeformerCount() == 0 && source->GetShapeCount() == 0;
            const auto copied = shared ? mMergedMeshes.find(source) : mMergedMeshes.end();
            if (copied != mMergedMeshes.end()) {
                target->SetNodeAttribute(copied->second);
            } else {
                KVizMesh* mesh = KVizMadeOrOutOfMemory(KVizMesh::Create(manager, ""));
                target->SetNodeAttribute(mesh);
                CloneMesh(mesh, source);
                if (shared) mMergedMeshes[source] = mesh;
            }
            return;
        }
        case KVizNodeAttribute::eNull:
            target->SetNodeAttribute(KVizMadeOrOutOfMemory(KVizNull::Create(manager, "")));
            return;
        case KVizNodeAttribute::eNurb:
            if (auto* copy = dynamic_cast<KVizNodeAttribute*>(attribute->Clone(2))) {
                target->SetNodeAttribute(copy);
            }
            return;
        case KVizNodeAttribute::eSkeleton: {
            KVizSkeleton* skeleton = KVizMadeOrOutOfMemory(KVizSkeleton::Create(manager, ""));
            target->SetNodeAttribute(skeleton);
            CopySkeletonAttribute(skeleton, static_cast<KVizSkeleton*>(attribute));
            return;
        }
        default:
            AddWarning(KString("unknown attribute type found in node ") + source->GetName());
            return;
    }
}

void KVizReaderCollada::RelinkClusters(const NodesByName& nodes, KVizNode* root) {
    std::vector<KVizNode*> pending{root};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        auto* mesh = dynamic_cast<KVizMesh*>(node->GetNodeAttribute());
        for (int i = 0; mesh && i < mesh->GetDeformerCount(); ++i) {
            auto* skin = dynamic_cast<KVizSkin*>(mesh->GetDeformerOfType(i, KVizDeformer::eSkin));
            for (int k = 0; k < KVizSkin::GetClusterCount(skin); ++k) {
                KVizCluster* cluster = skin->GetCluster(k);
                KVizNode* link = cluster ? cluster->GetLink() : nullptr;
                if (!link) continue;
                const auto found = nodes.find(link->GetName());
                if (found == nodes.end() || found->second == link) continue;
                cluster->DisconnectSrcObject(link);
                cluster->SetLink(found->second);
            }
        }
        // Children in reverse, so that they are relinked in the order the recursion had.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
}
