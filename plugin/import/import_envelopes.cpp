/*
 * Turns the skin clusters of mesh nodes into host envelopes, working through a node tree with one
 * short-lived object per mesh. For each mesh the usable clusters are put in the order of the node
 * list, weights are normalized if the option asks for it, and a matrix record is made for each
 * deformer. The deformers and the mesh are then moved to their bind positions, the envelope is
 * added and filled there, and the objects are moved back. The records must be complete before the
 * first move, because they also hold the positions to return to.
 */
#include "plugin/import/import_envelopes.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/object/kviz_user_notification.h"
#include "core/support/kitem_array.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_pose.h"

namespace {

constexpr OptionIndex kUseMatrixFromBindPose = 3;
constexpr OptionIndex kForceWeightNormalize = 61;
constexpr int kDeformerProblem = 25;
constexpr int kConfusedWeights = 21;
constexpr double kMinimumMeanWeight = 0.0001;
// The progress bar advances in at most this many steps over the points, so that a silent run
// does not log a line per point.
constexpr int kPointProgressSteps = 100;

// A cluster counts only when its link has a host object and its mean weight is above the minimum:
// 1000 points with a sum of 0.05 give 0.00005 and are refused. The count test also prevents a
// division by zero, and later casts of the link to PluginNode rely on this check.
bool IsUsableCluster(const KVizCluster* cluster) {
    if (!cluster) return false;
    PluginNode* link = HostBoundNode(cluster->GetLink());
    const int count = cluster->GetControlPointIndicesCount();
    if (!link || count <= 0) return false;
    const double* weights = cluster->GetControlPointWeights();
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += weights[i];
    return sum / count > kMinimumMeanWeight;
}

// The matrix of the first bind pose holding the node; false when none does.
bool BindPoseMatrix(KVizSdkManagerBase* manager, KVizNode* node, KVizAffineMatrix& out) {
    KArrayTemplate<KVizPose*> poses;
    KArrayTemplate<int> indices;
    if (!manager || !KVizPose::GetBindPoseContaining(manager, node, poses, indices) || poses.GetCount() == 0) return false;
    out = poses[0]->GetMatrix(indices[0]);
    return true;
}

// One point's weights: a lone partial weight becomes whole; a sum short of 1 is made up by the
// first of the largest weights.
void NormalizePointWeights(double* const* weights, int count) {
    // The lone weight is handled first, so its sum is already 1 below. For weights 0.5 and 0.3 the
    // sum is 0.8 and the first becomes 0.7; sums of 1 or more are left alone. The pointers lead
    // into the clusters' own arrays, so the scene's weights change.
    if (count == 1 && *weights[0] > 0.0 && *weights[0] < 1.0) *weights[0] = 1.0;
    double sum = 0.0;
    double* largest = nullptr;
    for (int i = 0; i < count; ++i) {
        sum += *weights[i];
        if (*weights[i] > 0.0 && (!largest || *weights[i] > *largest)) largest = weights[i];
    }
    if (largest && sum > 0.0 && sum < 1.0) *largest += 1.0 - sum;
}

bool IsIdentity(const KVizAffineMatrix& matrix) { return matrix == KVizAffineMatrix(); }

// Builds the envelope of one mesh. Its lists are not reset between calls, so an object is good for
// a single Import call.
class MeshEnvelope {
public:
    MeshEnvelope(EnvelopeImportContext& context, PluginNode& node, KVizGeometry& geometry)
        : mContext(context), mNode(node), mGeometry(geometry) {}

    void Import() {
        for (int i = 0; i < mGeometry.GetClusterCount(); ++i)
            if (KVizCluster* cluster = mGeometry.GetCluster(i); IsUsableCluster(cluster)) mClusters.push_back(cluster);
        if (mClusters.empty()) return;
        OrderClustersByNodes(mClusters, mContext.nodes);
        if (mClusters.empty()) return;
        // Deformer k belongs to cluster k; the weight rows are written by this index, so the
        // clusters must not be reordered from here on.
        for (KVizCluster* cluster : mClusters) mDeformers.Add(static_cast<PluginNode*>(cluster->GetLink())->GetHostRef());
        if (static_cast<bool>(mContext.options.GetValue(kForceWeightNormalize))) PreNormalizeClusterWeights(&mGeometry);
        mUseBindPose = static_cast<bool>(mContext.options.GetValue(kUseMatrixFromBindPose));
        mMeshGlobal = mNode.EvaluateGlobalTransform();
        if (mUseBindPose) BindPoseMatrix(mContext.manager, &mNode, mMeshMatrix);
        MakeRecords();
        for (const EnvelopeDeformerState& record : mRecords) {
            // The mesh is placed again after each deformer, so when the envelope is added it
            // stands where the last record puts it.
            SetHostGlobalMatrix(record.ref, record.bind, false);
            SetHostGlobalMatrix(mNode.GetHostRef(), record.mesh, false);
        }
        CreateAndFill();
        Restore();
    }

private:
    bool IsDeformerNode(const KVizNode* node) const {
        return std::any_of(mClusters.begin(), mClusters.end(), [node](const KVizCluster* c) { return c->GetLink() == node; });
    }

    void MakeRecords() {
        ProgressReporter& progress = ProgressReporter::Instance();
        progress.Reset();
        progress.SetMaximum(static_cast<int>(mClusters.size()), true);
        progress.SetStatusText("Compute skin deformers...", true);
        for (KVizCluster* cluster : mClusters) {
            mRecords.push_back(MakeRecord(*cluster));
            progress.Step();
        }
    }

    EnvelopeDeformerState MakeRecord(const KVizCluster& cluster) {
        EnvelopeDeformerState record;
        PluginNode* link = static_cast<PluginNode*>(cluster.GetLink());
        record.node = link;
        record.ref = link->GetHostRef();
        for (int i = 0; i < link->GetChildCount(); ++i) {
            KVizNode* child = link->GetChild(i);
            // Children that are deformers of this mesh get a record of their own; the others are
            // noted here so that Restore can undo what moving their parent does to them.
            if (IsDeformerNode(child)) continue;
            EnvelopeDeformerState childRecord;
            childRecord.node = child;
            if (PluginNode* bound = HostBoundNode(child)) childRecord.ref = bound->GetHostRef();
            if (childRecord.ref.IsValid()) childRecord.current = HostGlobalMatrix(childRecord.ref, false);
            record.children.push_back(childRecord);
        }
        record.hasStaticState = HostHasStaticState(record.ref);
        if (record.hasStaticState) record.staticMatrix = HostGlobalMatrix(record.ref, true);
        KVizAffineMatrix link_;
        KVizAffineMatrix mesh = mMeshMatrix;
        // The choice is made per deformer: with the option on, one that no bind pose holds still
        // takes its matrices from the cluster.
        if (mUseBindPose && BindPoseMatrix(mContext.manager, link, link_)) {
            if (mContext.transform) link_ = *mContext.transform * link_;
        } else {
            cluster.GetTransformLinkMatrix(link_);
            cluster.GetTransformMatrix(mesh);
            BindFromCluster(record, link_, mesh);
        }
        record.current = HostGlobalMatrix(record.ref, false);
        record.bind = link_;
        record.mesh = mesh;
        return record;
    }

    // The cluster's matrices against the deformer's static state: the static state wins, and the
    // mesh is moved to keep their relation.
    void BindFromCluster(const EnvelopeDeformerState& record, KVizAffineMatrix& link, KVizAffineMatrix& mesh) {
        const KVizAffineMatrix& staticMatrix = record.staticMatrix;
        // An identity link is treated as not set. With a static state, both matrices are moved by
        // it; without one, the link is worked out from the mesh's present place. In pure
        // translations, a mesh at 10 with a cluster matrix of 4 puts the link at 10 - 4 = 6, so
        // the two stay 4 apart.
        if (IsIdentity(link)) {
            if (record.hasStaticState) {
                mesh = staticMatrix * mesh;
                link = staticMatrix;
            } else {
                link = mMeshGlobal * mesh.Inverse();
                mesh = mMeshGlobal;
            }
        } else if (record.hasStaticState && link != staticMatrix) {
            // The product of the inverse link and the mesh is the mesh as seen from the deformer,
            // and the static matrix carries it to the new place. In pure translations, link 2,
            // mesh 5 and static 10 give a mesh at 13, again 3 away.
            mesh = staticMatrix * (link.Inverse() * mesh);
            link = staticMatrix;
            if (!mReportedProblem && mContext.notification)
                mContext.notification->AddDetail(kDeformerProblem, KString(mNode.GetName()));
            mReportedProblem = true;
        }
    }

    void CreateAndFill() {
        const Halvex::X3DObject object(mNode.GetHostRef());
        Halvex::PolygonMesh mesh(object.GetActivePrimitive().GetGeometry(Halvex::kCurrentTime));
        Halvex::EnvelopeWeight envelope = mesh.GetClusterPropertyBuilder().AddEnvelopeWeight(mDeformers, true);
        // Import still calls Restore after this return, so the moved objects go back even when no
        // envelope could be added.
        if (!envelope.IsValid()) return;
        ProgressReporter& progress = ProgressReporter::Instance();
        progress.Reset();
        progress.SetMaximum(static_cast<int>(mClusters.size()), true);
        progress.SetStatusText("Assigning weights...", true);
        RunResetFlexEnvPtsAssignment(object.GetFullName() + Halvex::CString(L".pnt[*]"));

        int rowLength = static_cast<int>(envelope.GetElements().GetCount());
        for (const KVizCluster* cluster : mClusters) rowLength = std::max(rowLength, cluster->GetControlPointIndicesCount());
        std::vector<float> row;
        std::vector<double> values;
        int skipped = 0;
        for (std::size_t k = 0; k < mClusters.size(); ++k) {
            // The row is zeroed for each cluster; otherwise points this cluster does not name
            // would keep the previous deformer's weights.
            row.assign(static_cast<std::size_t>(rowLength), 0.0f);
            skipped += FillEnvelopeWeightRow(*mClusters[k], row);
            values.assign(row.begin(), row.end());
            envelope.SetValues(mDeformers.GetItem(static_cast<long>(k)), values.data(), rowLength, 0);
            progress.Step();
        }
        if (skipped > 0 && mContext.notification)
            mContext.notification->AddDetail(
                kConfusedWeights, KString((std::string(mNode.GetName()) + ": " + std::to_string(skipped) +
                                           " control point index(es) outside the mesh skipped").c_str()));
    }

    void Restore() {
        SetHostGlobalMatrix(mNode.GetHostRef(), mMeshGlobal, false);
        for (const EnvelopeDeformerState& record : mRecords) {
            // A deformer goes back before its noted children, because moving it can carry them
            // along; their own matrices then settle their final place.
            SetHostGlobalMatrix(record.ref, record.current, false);
            for (const EnvelopeDeformerState& child : record.children)
                if (child.ref.IsValid()) SetHostGlobalMatrix(child.ref, child.current, false);
        }
    }

    EnvelopeImportContext& mContext;
    PluginNode& mNode;
    KVizGeometry& mGeometry;
    std::vector<KVizCluster*> mClusters;
    Halvex::CRefArray mDeformers;
    std::vector<EnvelopeDeformerState> mRecords;
    bool mUseBindPose = false;
    bool mReportedProblem = false;
    KVizAffineMatrix mMeshGlobal;
    KVizAffineMatrix mMeshMatrix;
};

void ImportEnvelopesOf(EnvelopeImportContext& context, KVizNode* node) {
    KVizGeometry* geometry = node->GetGeometry();
    if (!geometry || geometry->GetAttributeType() != KVizNodeAttribute::eMesh || geometry->GetClusterCount() == 0) return;
    PluginNode* bound = HostBoundNode(node);
    // A host object kept from the scene by a merge already has its envelope.
    if (!bound || bound->IsHostObjectKept()) return;
    MeshEnvelope(context, *bound, *geometry).Import();
}

}  // namespace

void ImportNodeEnvelopes(EnvelopeImportContext& context, KVizNode* root) {
    WalkNodeTreeChildrenFirst(root, [&context](KVizNode* node) { ImportEnvelopesOf(context, node); });
}

void OrderClustersByNodes(std::vector<KVizCluster*>& clusters, const PluginNodeList& nodes) {
    // A single cluster is kept even when its link is not in the node list; with two or more, such
    // clusters are dropped.
    if (clusters.size() <= 1) return;
    // The later of two clusters on one node is the one that stays.
    std::unordered_map<const KVizNode*, KVizCluster*> byLink;
    for (KVizCluster* cluster : clusters) byLink[cluster->GetLink()] = cluster;
    clusters.clear();
    // Clusters linked to n3, n1 and n3 again, with nodes n1, n2, n3, come out as the second and
    // then the third. Erasing a found entry keeps a node listed twice from adding its cluster
    // twice.
    for (PluginNode* node : nodes.Nodes()) {
        const auto found = byLink.find(node);
        if (found == byLink.end()) continue;
        clusters.push_back(found->second);
        byLink.erase(found);
    }
}

void PreNormalizeClusterWeights(KVizGeometry* geometry) {
    if (!geometry) return;
    const int points = std::max(geometry->GetControlPointsCount(), 0);
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.SetMinimum(0, true);
    progress.SetMaximum(std::min(points, kPointProgressSteps), true);
    progress.SetStatusText("Pre-normalizing weights...", true);

    // The entries of every considered cluster, grouped by control point in cluster and entry
    // order (a counting sort), so that each point sees its entries as a scan of the clusters would.
    std::vector<KVizCluster*> considered;
    for (int c = 0; c < geometry->GetClusterCount(); ++c) {
        KVizCluster* cluster = geometry->GetCluster(c);
        // Clusters in other link modes are neither changed nor counted in a point's sum. The link
        // needs no host object here, so a cluster that gets no deformer still takes its share of
        // the sum.
        if (cluster && cluster->GetLink() && (cluster->GetLinkMode() == KVizCluster::eNormalize || cluster->GetLinkMode() == KVizCluster::eTotal1)) considered.push_back(cluster);
    }
    std::vector<int> start(static_cast<std::size_t>(points) + 1, 0);
    for (const KVizCluster* cluster : considered) {
        const int* indices = cluster->GetControlPointIndices();
        // Counts go one place to the right, so that the running sum turns them into start
        // positions: points with 2, 0 and 1 entries give 0, 2, 2, 3, and point i owns the entries
        // from start[i] up to, but not including, start[i + 1].
        for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e)
            if (KVizClusterIndexIsValid(indices[e], points)) ++start[static_cast<std::size_t>(indices[e]) + 1];
    }
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<double*> entries(static_cast<std::size_t>(start.back()));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (KVizCluster* cluster : considered) {
        const int* indices = cluster->GetControlPointIndices();
        double* weights = cluster->GetControlPointWeights();
        for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e)
            if (KVizClusterIndexIsValid(indices[e], points))
                entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(indices[e])]++)] = &weights[e];
    }

    const int perStep = std::max(1, points / kPointProgressSteps);
    for (int i = 0; i < points; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        if (!considered.empty()) NormalizePointWeights(entries.data() + start[at], start[at + 1] - start[at]);
        // With 250 points perStep is 2, which would give 125 steps; the second test stops at the
        // 100 set as the maximum. With 50 points each one is a step.
        if ((i + 1) % perStep == 0 && (i + 1) / perStep <= kPointProgressSteps) progress.Step();
    }
}

int FillEnvelopeWeightRow(const KVizCluster& cluster, std::vector<float>& row) {
    const int count = cluster.GetControlPointIndicesCount();
    const int* indices = cluster.GetControlPointIndices();
    const double* weights = cluster.GetControlPointWeights();
    const int length = static_cast<int>(row.size());
    int skipped = 0;
    for (int i = 0; i < count; ++i) {
        if (!(weights[i] > 0.0)) continue;
        if (!KVizClusterIndexIsValid(indices[i], length)) {
            ++skipped;
            continue;
        }
        // The row holds percentages, so 0.25 becomes 25. If a cluster names a point twice, the
        // later positive weight stays.
        row[static_cast<std::size_t>(indices[i])] = static_cast<float>(weights[i] * 100.0);
    }
    return skipped;
}

void ImportConverter::ImportEnvelopes(const PluginNodeList& nodes, KVizNode* node, const KVizAffineMatrix* transform) {
    // The context lives for this call only. A null transform is passed on and leaves the bind pose
    // matrices as they are.
    EnvelopeImportContext context{&Manager(), nodes, *Manager().GetOptionSets(), transform, Manager().GetUserNotification()};
    ImportNodeEnvelopes(context, node);
}
