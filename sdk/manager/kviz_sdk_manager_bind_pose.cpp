// Bind-pose completion: after a read, every skinned node that no bind pose holds gets one, built
// from the matrices its skin clusters kept from the binding.

#include "manager/kviz_sdk_manager.h"

#include <vector>

#include "scene/kviz_cluster.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

const char kCreatedPoseName[] = "VizSDKBindPose";
// Cluster matrices closer than this in every element of their axes and translation count as one.
constexpr double kClusterMatrixTolerance = 0.5;

bool Differ(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    return a.CompareWithTolerance(b, kClusterMatrixTolerance) != 0;
}

// The node's global matrix at time 0.
KVizAffineMatrix GlobalAtTimeZero(KVizNode* node) {
    return node->EvaluateGlobalTransformAtTime(KTime(0));
}

// One cluster of a skin as the completion uses it. Its index among the skin's clusters decides
// which one stands for the skinned node.
struct ClusterBinding {
    int mIndex = 0;
    KVizNode* mLink = nullptr;
    KVizAffineMatrix mTransform;
    KVizAffineMatrix mTransformLink;
};

// The skin's clusters, read once: the survey and the completion then walk this compact copy, and
// a large skin is not fetched from memory twice nor its matrices rebuilt twice. The links are
// found in a short loop of their own: each is a chain of dependent reads through a cluster's
// connections, and there the chains of successive clusters overlap, where between matrix
// rebuilds each would wait for memory in turn.
std::vector<ClusterBinding> ReadClusters(const KVizSkin& skin) {
    std::vector<ClusterBinding> bindings;
    std::vector<const KVizCluster*> clusters;
    const int count = skin.GetClusterCount();
    bindings.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    clusters.reserve(bindings.capacity());
    for (int j = 0; j < count; ++j) {
        const KVizCluster* cluster = skin.GetCluster(j);
        if (!cluster) continue;
        ClusterBinding& binding = bindings.emplace_back();
        binding.mIndex = j;
        binding.mLink = cluster->GetLink();
        clusters.push_back(cluster);
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        clusters[i]->GetTransformMatrix(bindings[i].mTransform);
        clusters[i]->GetTransformLinkMatrix(bindings[i].mTransformLink);
    }
    return bindings;
}

// What the clusters of a skin say about their matrices.
struct SkinMatrices {
    bool mLinksIdentity = true;
    bool mTransformsAgree = true;
};

SkinMatrices Survey(const std::vector<ClusterBinding>& bindings) {
    SkinMatrices survey;
    const KVizAffineMatrix identity;
    KVizAffineMatrix first;
    for (const ClusterBinding& binding : bindings) {
        if (Differ(binding.mTransformLink, identity)) survey.mLinksIdentity = false;
        if (binding.mIndex == 0) first = binding.mTransform;
        if (Differ(binding.mTransform, first)) survey.mTransformsAgree = false;
    }
    return survey;
}

// The node and the links of its skin into the pose. With rebuild, the entries come from the
// node's global matrix instead of the Transform matrices: the node takes that matrix, each link
// the matrix that gives the cluster's relation between node and link.
void AddSkin(KVizPose& pose, KVizNode* node, const std::vector<ClusterBinding>& bindings,
             bool rebuild) {
    KVizAffineMatrix global;
    if (rebuild) global = GlobalAtTimeZero(node);
    for (const ClusterBinding& binding : bindings) {
        if (!binding.mLink) continue;
        KVizAffineMatrix transform = binding.mTransform;
        KVizAffineMatrix linkMatrix = binding.mTransformLink;
        if (rebuild) {
            // Back out of the node's global matrix, through the bound node, out of the link.
            const KVizAffineMatrix m = linkMatrix.Inverse() * transform * global.Inverse();
            linkMatrix = m.Inverse();
            transform = global;
        }
        if (binding.mIndex == 0) pose.Add(node, transform, false);
        pose.Add(binding.mLink, linkMatrix, false);
    }
}

}  // namespace

int KVizSdkManager::GetBindPoseCount(KVizScene* scene) {
    if (!scene) return 0;
    int count = 0;
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        const KVizPose* pose = scene->GetPose(i);
        if (pose && pose->IsBindPose()) ++count;
    }
    return count;
}

void KVizSdkManager::CreateMissingBindPoses(KVizScene* scene) {
    if (!scene) return;
    KVizPose* created = nullptr;
    for (int i = 0; i < GetObjectCount(KVizNode::ClassId); ++i) {
        auto* node = static_cast<KVizNode*>(GetObject(KVizNode::ClassId, i));
        KVizGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry) continue;
        KArrayTemplate<KVizPose*> poses;
        KArrayTemplate<int> indices;
        const bool found = KVizPose::GetBindPoseContaining(this, node, poses, indices);
        const bool inCreated = found && created && poses.Find(created) >= 0;
        if (geometry->GetDeformerCountOfType(KVizDeformer::eSkin) <= 0) continue;
        if (found && !inCreated) continue;
        const auto* skin =
            dynamic_cast<KVizSkin*>(geometry->GetDeformerOfType(0, KVizDeformer::eSkin));
        if (!skin) continue;
        const std::vector<ClusterBinding> bindings = ReadClusters(*skin);
        const SkinMatrices survey = Survey(bindings);
        if (!created) {
            created = KVizPose::Create(this, kCreatedPoseName);
            if (!created) return;
            created->SetIsBindPose(true);
            scene->ConnectSrcObject(created);
        }
        AddSkin(*created, node, bindings, survey.mLinksIdentity && !survey.mTransformsAgree);
    }
}
