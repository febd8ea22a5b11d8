/*
 * Builds skin clusters from the host's envelopes and, if a pose is given, fills it with the bind
 * matrices of the deformed objects, their deformers and the deformers' ancestors. The scene walk
 * visits each node, reads its envelopes and makes one cluster per exported deformer that has
 * weight on some point. A context object carries the pose, the failure flag and the list of nodes
 * without a static state through the helpers. Once an entry is refused, pose work stops but
 * clusters are still made, and the final step decides whether the pose joins the scene.
 */
#include "plugin/export/export_envelopes.h"

#include <algorithm>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_converter.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "plugin/shell/option_sets.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

constexpr int kNoStaticState = 28;
constexpr int kBindPoseConflict = 26;
constexpr int kDeformerNotExported = 27;

// The control-point numbering of the deformed geometry: NURBS surfaces map host points.
struct PointNumbering {
    // Zero counts mean that host point numbers are used unchanged, as for geometry other than
    // NURBS.
    int uCount = 0;
    int vCount = 0;

    explicit PointNumbering(const KVizNode& node) {
        const KVizNurb* nurb = node.GetNurb();
        // Both counts have to be positive, since EnvelopeControlPointIndex divides by vCount.
        if (nurb && node.GetNodeAttribute() == nurb && nurb->GetUCount() > 0 && nurb->GetVCount() > 0) {
            uCount = nurb->GetUCount();
            vCount = nurb->GetVCount();
        }
    }
    int operator()(int point) const { return vCount > 0 ? EnvelopeControlPointIndex(point, uCount, vCount) : point; }
};

// Adds the entry unless the pose already failed; a refused entry fails the pose, naming the node.
void AddPoseEntry(EnvelopeExportContext& context, KVizNode* node, const KVizAffineMatrix& matrix) {
    // After the first refusal the pose will be discarded, so further entries and conflict messages
    // would serve nothing.
    if (!context.pose || context.bindPoseFailed) return;
    if (context.pose->Add(node, matrix, false) >= 0) return;
    context.bindPoseFailed = true;
    if (context.notification) context.notification->AddDetail(kBindPoseConflict, node ? KString(node->GetName()) : KString());
}

// The deformer's node, then its ancestors up to the first node without a host object.
void AddDeformerToPose(EnvelopeExportContext& context, PluginNode* deformerNode, const KVizAffineMatrix& bind) {
    if (!context.pose || context.bindPoseFailed) return;
    AddPoseEntry(context, deformerNode, bind);
    // Lists nodes below the deformer, not the deformer itself; ExportSkinsAndBindPose reports them
    // later.
    CollectNodesWithoutStaticState(deformerNode, context.withoutStaticState);
    // An ancestor shared by several deformers is offered to the pose again for each of them.
    for (KVizNode* up = deformerNode->GetParent(); up && !context.bindPoseFailed; up = up->GetParent()) {
        PluginNode* ancestor = HostBoundNode(up);
        if (!ancestor) break;
        const Halvex::CRef host = ancestor->GetHostRef();
        // Uses the ancestor's static state where the host has one, otherwise its present
        // transform.
        AddPoseEntry(context, ancestor, HostGlobalMatrix(host, HostHasStaticState(host)));
    }
}

// One cluster per deformer of the envelope that keeps at least one point.
void ExportEnvelope(EnvelopeExportContext& context, KVizNode& node, const Halvex::Envelope& envelope,
                    const KVizAffineMatrix& objectMatrix) {
    const Halvex::CLongArray elements = envelope.GetElements(0.0);
    const PointNumbering numbering(node);
    KVizGeometry* geometry = node.GetGeometry();
    for (const Halvex::CRef& deformer : envelope.GetDeformers().Items()) {
        PluginNode* deformerNode = FindNodeByHostRef(context.nodes, deformer);
        if (!deformerNode) {
            // Its kind was not exported: no cluster could name it, and the pose could not hold it.
            if (context.notification)
                context.notification->AddDetail(kDeformerNotExported, VizText(Halvex::HXObject(deformer).GetFullName()));
            continue;
        }
        const Halvex::CDoubleArray weights = envelope.GetDeformerWeights(deformer, 0.0);
        KVizCluster* cluster = context.manager.CreateKVizCluster();
        if (!cluster) continue;
        cluster->SetLinkMode(KVizCluster::eTotal1);
        bool used = false;
        const long weightCount = static_cast<long>(weights.size());
        for (const long point : elements) {
            // Weights are looked up by point number, not by position in the element list, so the
            // number is checked against the array's size first.
            if (point < 0 || point >= weightCount) continue;
            const double weight = weights[static_cast<std::size_t>(point)];
            if (weight == 0.0) continue;
            // Host weights are percentages and cluster weights fractions: 75 becomes 0.75.
            cluster->AddControlPointIndex(numbering(static_cast<int>(point)), weight * 0.01);
            used = true;
        }
        // Checked before the link and the pose are touched, so a deformer without influence adds
        // neither a cluster nor a pose entry.
        if (!geometry || !used) {
            context.manager.DestroyKVizCluster(cluster);
            continue;
        }
        cluster->SetLink(deformerNode);
        const KVizAffineMatrix bind = HostGlobalMatrix(deformer, true);
        AddDeformerToPose(context, deformerNode, bind);
        // The pair fixes the skin's rest position: the deformer's global matrix and the deformed
        // object's, the latter being the same for every cluster of the node.
        cluster->SetTransformLinkMatrix(bind);
        cluster->SetTransformMatrix(objectMatrix);
        geometry->AddCluster(cluster);
    }
}

}  // namespace

// Converts a number that runs along v first into one that runs along u first. With uCount 4 and
// vCount 3, point 5 has v = 5 % 3 = 2 and u = 5 / 3 = 1, giving 2 * 4 + 1 = 9. vCount must not be
// 0.
int EnvelopeControlPointIndex(int point, int uCount, int vCount) {
    return (point % vCount) * uCount + point / vCount;
}

void CollectNodesWithoutStaticState(KVizNode* root, std::vector<PluginNode*>& list) {
    WalkNodeTree(root, [root, &list](KVizNode* node) {
        if (node == root) return true;
        PluginNode* child = HostBoundNode(node);
        if (!child) return false;
        // Subtrees of different deformers can overlap, so a node already listed is not added
        // again.
        if (!HostHasStaticState(child->GetHostRef()) && std::find(list.begin(), list.end(), child) == list.end())
            list.push_back(child);
        return true;
    });
}

namespace {

void ExportEnvelopesOf(EnvelopeExportContext& context, KVizNode* node) {
    PluginNode* bound = HostBoundNode(node);
    // A node without a host object yields an invalid item, and so an empty envelope list.
    const Halvex::SceneItem item(bound ? bound->GetHostRef() : Halvex::CRef());
    const Halvex::CRefArray envelopes = item.IsValid() ? item.GetEnvelopes() : Halvex::CRefArray();
    if (envelopes.GetCount() > 0) {
        const bool hasStatic = HostHasStaticState(item);
        // Without a static state the object counts as standing at the origin: the identity goes
        // into both the pose and the clusters.
        const KVizAffineMatrix objectMatrix = hasStatic ? HostGlobalMatrix(item, true) : KVizAffineMatrix();
        AddPoseEntry(context, node, objectMatrix);
        for (const Halvex::CRef& envelope : envelopes.Items())
            ExportEnvelope(context, *node, Halvex::Envelope(envelope), objectMatrix);
    }
}

}  // namespace

void ExportNodeEnvelopes(EnvelopeExportContext& context, KVizNode* root) {
    WalkNodeTree(root, [&context](KVizNode* node) {
        ExportEnvelopesOf(context, node);
        return true;
    });
}

void ExportConverter::ExportEnvelopes(KVizNode* node, KVizPose* pose) {
    // Nothing is reset here: a failure flag left set from an earlier call keeps new entries out of
    // the pose.
    EnvelopeExportContext context{Manager(), mNodes, pose, mBindPoseFailed, mNodesWithoutStaticState,
                                  Manager().GetUserNotification()};
    ExportNodeEnvelopes(context, node);
}

void ExportConverter::ExportSkinsAndBindPose() {
    OptionSets& options = *Manager().GetOptionSets();
    // Clusters are attached to geometry, so skins alone are not enough.
    if (!static_cast<bool>(options.GetValue(ExportOption::kExportSkins)) || !static_cast<bool>(options.GetValue(ExportOption::kExportGeometry))) return;
    mBindPoseFailed = false;
    mNodesWithoutStaticState.clear();
    mBindPoseNodes.clear();
    if (!static_cast<bool>(options.GetValue(ExportOption::kBindPose))) {
        // Clusters are made as usual; with a null pose the list of nodes without static state
        // stays empty.
        ExportEnvelopes(mScene->GetRootNode(), nullptr);
        return;
    }
    KVizPose* pose = Manager().CreateKVizPose("BIND_POSES", true);
    ExportEnvelopes(mScene->GetRootNode(), pose);
    KVizUserNotification* notification = Manager().GetUserNotification();
    // These nodes are reported only for a pose without conflict; otherwise the conflict's own
    // message stands.
    if (!mBindPoseFailed && notification)
        for (const PluginNode* node : mNodesWithoutStaticState) notification->AddDetail(kNoStaticState, node);
    // A pose that is not connected to the scene is destroyed here. The clusters stay in both
    // cases.
    if (pose && pose->GetCount() > 0 && !mBindPoseFailed)
        mScene->ConnectSrcObject(pose);
    else if (pose)
        Manager().DestroyKVizPose(pose);
}
