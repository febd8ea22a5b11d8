/*
 * Moves a caller's points by a geometry's shapes or by its first skin. The shape pass adds
 * weighted displacements; the skin pass first gathers one matrix and one total weight for each
 * control point over the skin's clusters, then moves each point by those of its control point. A
 * cluster's matrix rests on the global node matrices, which are built here from translation,
 * rotation and scaling. Results go straight into the caller's array, so a caller that needs the
 * old points has to keep a copy, and a second call starts from points already moved.
 */
#include "formats/obj/kviz_export_deformation.h"

#include <vector>

#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"

namespace {

int ControlPointOf(const int* controlPoints, int point) {
    return controlPoints ? controlPoints[point] : point;
}

// The summing modes need a start of zero, whereas the additive mode starts its product from a
// default matrix.
KVizAffineMatrix ZeroMatrix() {
    KVizAffineMatrix zero;
    for (auto& row : zero.mData) {
        for (double& element : row) element = 0.0;
    }
    return zero;
}

// The matrix that takes a point of the geometry at bind time to where the cluster's link puts it
// now, in the space of the geometry's node (or of the cluster's source model reference).
KVizAffineMatrix ClusterMatrix(KVizCluster& cluster, KVizNode& link, bool additive,
                               const KVizAffineMatrix& global) {
    KVizAffineMatrix bind;
    KVizAffineMatrix parent = global;
    KVizNode* reference = additive ? cluster.GetSrcModelReference() : nullptr;
    if (reference) {
        cluster.GetTransformAssociateModelMatrix(bind);
        parent = KVizExportGlobalMatrix(reference);
    } else {
        cluster.GetTransformMatrix(bind);
    }
    KVizAffineMatrix linkBind;
    cluster.GetTransformLinkMatrix(linkBind);
    // Read from the right: bind takes the point to its place at bind time, the inverse of linkBind
    // into the link's space, the link's global matrix to where the link is now, and the inverse of
    // parent back into the node's space. If neither link nor node has moved since binding, all of
    // it cancels out.
    return parent.Inverse() * KVizExportGlobalMatrix(&link) * linkBind.Inverse() * bind;
}

}  // namespace

void KVizExportApplyShapes(KVizGeometry* geometry, KVizVec4* points, int count,
                           const int* controlPoints) {
    if (!geometry || !points || count <= 0) return;
    const int n = geometry->GetControlPointsCount();
    std::vector<KVizVec4> work(points, points + count);
    for (int i = 0; i < geometry->GetShapeCount(); ++i) {
        KVizGeometryBase* shape = geometry->GetShape(i);
        const KVizVec4* shapePoints = shape ? shape->GetControlPoints() : nullptr;
        if (!shapePoints) continue;
        const int shapeCount = shape->GetControlPointsCount();
        const double weight = geometry->GetShapeChannelDefault(i);
        for (int j = 0; j < count; ++j) {
            const int c = ControlPointOf(controlPoints, j);
            if (c < 0 || c >= n || c >= shapeCount) continue;
            // The difference is taken from points, not work. A coordinate of 0 with shapes at 2
            // and 4, both weighted 0.5, becomes 0 + 1 + 2 = 3; taken from work it would be 2.5 and
            // depend on the order.
            work[j] += (shapePoints[c] - points[j]) * weight;
        }
    }
    for (int j = 0; j < count; ++j) points[j] = work[j];
}

void KVizExportApplySkin(const KVizAffineMatrix& global, KVizGeometry* geometry, KVizVec4* points,
                         int count, const int* controlPoints) {
    if (!geometry || !points || count <= 0) return;
    if (geometry->GetDeformerCountOfType(KVizDeformer::eSkin) == 0) return;
    auto* skin = dynamic_cast<KVizSkin*>(geometry->GetDeformerOfType(0, KVizDeformer::eSkin));
    KVizCluster* first = skin ? skin->GetCluster(0) : nullptr;
    if (!first) return;
    const int mode = first->GetLinkMode();
    const bool additive = mode == KVizCluster::eAdditive;
    const int n = geometry->GetControlPointsCount();
    std::vector<KVizAffineMatrix> matrices(static_cast<std::size_t>(n),
                                           additive ? KVizAffineMatrix() : ZeroMatrix());
    std::vector<double> weights(static_cast<std::size_t>(n), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
        KVizCluster* cluster = skin->GetCluster(c);
        KVizNode* link = cluster ? cluster->GetLink() : nullptr;
        if (!link) continue;
        const KVizAffineMatrix k = ClusterMatrix(*cluster, *link, additive, global);
        const int* indices = cluster->GetControlPointIndices();
        const double* pairWeights = cluster->GetControlPointWeights();
        for (int p = 0; p < cluster->GetControlPointIndicesCount(); ++p) {
            const int i = indices[p];
            const double w = pairWeights[p];
            if (!KVizClusterIndexIsValid(i, n) || w == 0.0) continue;
            KVizAffineMatrix weighted = k;
            KVizExportScaleMatrix(weighted, w);
            if (additive) {
                // Blends the matrix with the identity: a weight of 0.25 gives a quarter of k plus
                // 0.75 on the diagonal. Later clusters act on the result of earlier ones, so their
                // order matters in this mode.
                KVizExportAddToDiagonal(weighted, 1.0 - w);
                matrices[i] = weighted * matrices[i];
                // Only marks the control point as moved; this mode does not use the total weight
                // below.
                weights[i] = 1.0;
            } else {
                KVizExportAddMatrix(matrices[i], weighted);
                weights[i] += w;
            }
        }
    }
    for (int j = 0; j < count; ++j) {
        const int c = ControlPointOf(controlPoints, j);
        if (c < 0 || c >= n || weights[c] == 0.0) continue;
        KVizVec4 moved = matrices[c].MultT(points[j]);
        // With a total weight of 0.75 this mode leaves the remaining 0.25 of the point where it
        // was; the normalizing mode divides by 0.75 instead.
        if (mode == KVizCluster::eTotal1) {
            moved += points[j] * (1.0 - weights[c]);
        } else if (!additive) {
            moved /= weights[c];
        }
        points[j] = moved;
    }
}

KVizAffineMatrix KVizExportLocalMatrix(KVizNode* node) {
    KVizVec4 t;
    KVizVec4 r;
    KVizVec4 s(1.0, 1.0, 1.0);
    node->GetLclTranslation(t);
    node->GetLclRotation(r);
    node->GetLclScaling(s);
    KVizAffineMatrix local;
    local.SetTRS(t, r, s);
    return local;
}

KVizAffineMatrix KVizExportGlobalMatrix(KVizNode* node) {
    if (!node) return KVizAffineMatrix();
    KVizAffineMatrix global = KVizExportLocalMatrix(node);
    for (KVizNode* parent = node->GetParent(); parent; parent = parent->GetParent()) {
        global = KVizExportLocalMatrix(parent) * global;
    }
    return global;
}

void KVizExportScaleMatrix(KVizAffineMatrix& matrix, double s) {
    for (auto& row : matrix.mData) {
        for (double& element : row) element *= s;
    }
}

void KVizExportAddToDiagonal(KVizAffineMatrix& matrix, double s) {
    for (int i = 0; i < 4; ++i) matrix.mData[i][i] += s;
}

void KVizExportAddMatrix(KVizAffineMatrix& matrix, const KVizAffineMatrix& other) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) matrix.mData[r][c] += other.mData[r][c];
    }
}
