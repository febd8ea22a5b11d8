#include "scene/kviz_geometry_converter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_weighted_mapping.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryConverter)

namespace {

struct CurveRelease {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using CurveCopy = std::unique_ptr<KFCurve, CurveRelease>;

KVizSkin* FirstSkin(KVizGeometry* geometry) {
    if (!geometry || geometry->GetDeformerCountOfType(KVizDeformer::eSkin) == 0) return nullptr;
    return static_cast<KVizSkin*>(geometry->GetDeformerOfType(0, KVizDeformer::eSkin));
}

std::vector<KVizCluster*> ClustersOf(const KVizSkin* skin) {
    std::vector<KVizCluster*> clusters;
    for (int i = 0; i < KVizSkin::GetClusterCount(skin); ++i) {
        if (KVizCluster* cluster = KVizSkin::GetCluster(skin, i)) clusters.push_back(cluster);
    }
    return clusters;
}

// The cluster's link, source-model reference, user data and binding matrices on the new cluster.
void CopyClusterBinding(const KVizCluster& from, KVizCluster& to) {
    to.SetLink(from.GetLink());
    to.SetSrcModelReference(from.GetSrcModelReference());
    to.SetUserData(from.GetUserDataID(), from.GetUserData());
    KVizAffineMatrix matrix;
    to.SetTransformMatrix(from.GetTransformMatrix(matrix));
    to.SetTransformLinkMatrix(from.GetTransformLinkMatrix(matrix));
    to.SetTransformAssociateModelMatrix(from.GetTransformAssociateModelMatrix(matrix));
}

// Pushes the weights of one cluster (source element c of clusterMap) through the control-point
// mapping: w(d) = sum of |a x b| over the paths c -a-> s -b-> d. Pairs in increasing d.
void AddMappedWeights(const KVizWeightedMapping& clusterMap, int cluster,
                      const KVizWeightedMapping& pointMap, std::vector<double>& sums,
                      std::vector<int>& touched, KVizCluster& to) {
    touched.clear();
    using W = KVizWeightedMapping;
    for (int r = 0; r < clusterMap.GetRelationCount(W::eSource, cluster); ++r) {
        const W::KVizWeight& a = clusterMap.GetRelation(W::eSource, cluster, r);
        for (int q = 0; q < pointMap.GetRelationCount(W::eSource, a.mIndex); ++q) {
            const W::KVizWeight& b = pointMap.GetRelation(W::eSource, a.mIndex, q);
            const auto d = static_cast<std::size_t>(b.mIndex);
            if (sums[d] == 0.0) touched.push_back(b.mIndex);
            sums[d] += std::abs(a.mWeight * b.mWeight);
        }
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int d : touched) {
        const double weight = sums[static_cast<std::size_t>(d)];
        if (weight != 0.0) to.AddControlPointIndex(d, weight);
        sums[static_cast<std::size_t>(d)] = 0.0;
    }
}

}  // namespace

// ---- skins --------------------------------------------------------------------------------------

void KVizGeometryConverter::MapClusters(const std::vector<KVizCluster*>& clusters,
                                        int sourceCount, std::vector<KVizCluster*>& newClusters,
                                        KVizWeightedMapping* mapping) {
    if (clusters.empty() || !mapping || !clusters.front()) return;
    using W = KVizWeightedMapping;
    const int linkMode = clusters.front()->GetLinkMode();
    mapping->Normalize(W::eDestination, true);

    const int clusterCount = static_cast<int>(clusters.size());
    W clusterMap(clusterCount, std::max(sourceCount, 0));
    for (int c = 0; c < clusterCount; ++c) {
        const KVizCluster* cluster = clusters[static_cast<std::size_t>(c)];
        const int pairs = cluster ? cluster->GetControlPointIndicesCount() : 0;
        for (int p = 0; p < pairs; ++p) {
            // Indices naming no source control point are refused by the mapping: they carry
            // nothing over.
            clusterMap.Add(c, cluster->GetControlPointIndices()[p],
                           cluster->GetControlPointWeights()[p]);
        }
    }
    if (linkMode == KVizCluster::eNormalize) clusterMap.Normalize(W::eDestination, true);

    std::vector<double> sums(static_cast<std::size_t>(mapping->GetElementCount(W::eDestination)));
    std::vector<int> touched;
    for (int c = 0; c < clusterCount; ++c) {
        const KVizCluster* old = clusters[static_cast<std::size_t>(c)];
        KVizCluster* cluster = old ? KVizCluster::Create(GetSdkManager(), "") : nullptr;
        if (!cluster) continue;
        CopyClusterBinding(*old, *cluster);
        cluster->SetLinkMode(linkMode == KVizCluster::eNormalize ? KVizCluster::eTotal1 : linkMode);
        AddMappedWeights(clusterMap, c, *mapping, sums, touched, *cluster);
        newClusters.push_back(cluster);
    }
}

void KVizGeometryConverter::ConvertSkins(KVizGeometry* source, KVizGeometry* destination,
                                         KVizWeightedMapping* mapping) {
    if (!destination) return;
    KVizSkin* sourceSkin = FirstSkin(source);
    // The new clusters and skin are made before the destination's skins go, so that converting a
    // geometry onto itself never reads a destroyed cluster.
    std::vector<KVizCluster*> newClusters;
    KVizSkin* skin = nullptr;
    if (sourceSkin && mapping) {
        MapClusters(ClustersOf(sourceSkin), source->GetControlPointsCount(), newClusters, mapping);
        skin = static_cast<KVizSkin*>(sourceSkin->Clone(0));
    }
    while (KVizSkin* old = FirstSkin(destination)) old->Destroy();
    if (!skin) {
        for (KVizCluster* cluster : newClusters) cluster->Destroy();
        return;
    }
    for (KVizCluster* cluster : newClusters) skin->ConnectSrcObject(cluster);
    destination->AddDeformer(skin);
}

// ---- node geometry ------------------------------------------------------------------------------

bool KVizGeometryConverter::ReplaceNodeGeometry(KVizNode* node, KVizGeometry* newGeometry) {
    KVizGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || !newGeometry) return false;
    // The first take's shape curves follow the shapes' own values: only the other takes carry
    // animation that would be lost with the old geometry.
    const int takes = node->GetTakeNodeCount();
    const int shapes = old->GetShapeCount();
    std::vector<CurveCopy> saved;
    for (int t = 1; t < takes; ++t) {
        for (int j = 0; j < shapes; ++j) {
            KFCurve* curve = old->GetShapeChannel(node->GetTakeNode(t), j);
            saved.emplace_back(curve ? curve->Copy() : nullptr);
        }
    }
    KVizNodeAttribute* previous = node->SetNodeAttribute(newGeometry);
    auto next = saved.begin();
    for (int t = 1; t < takes; ++t) {
        for (int j = 0; j < shapes; ++j, ++next) {
            KFCurve* curve = *next ? newGeometry->GetShapeChannel(node->GetTakeNode(t), j) : nullptr;
            if (curve) curve->CopyFrom(**next, true);
        }
    }
    if (previous && previous != newGeometry) previous->Destroy();
    return true;
}
