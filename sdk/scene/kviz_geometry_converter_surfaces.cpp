// The surface half of the geometry converter: patches and NURBS tessellated into triangle meshes
// (with their shapes, skins and a UV grid), the U/V exchange the writers store, and NURBS surfaces
// turned into the older NURBS attribute.
//
// A surface reaches an evaluator only after the evaluator's gate has accepted its layout and
// every point array has been checked against the U x V grid it claims: counts come from files.
// A refused surface makes nothing and leaves the reason in the surface's error state.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_evaluator.h"
#include "scene/kviz_weighted_mapping.h"

namespace {

// An evaluator set up for one surface, with the arrays a NURBS evaluator reads through it.
struct SurfaceEvaluation {
    std::unique_ptr<KVIZSurfaceEvaluator> mEvaluator;
    std::vector<double> mWeights;
    std::vector<double> mScratch;
    int mUCount = 0;
    int mVCount = 0;
};

bool Refuse(KVizGeometry* surface, const std::string& reason) {
    const std::string text = "Cannot tessellate " + std::string(surface->GetName()) + ": " + reason;
    surface->GetError().SetLastError(KVizGeometry::eParameterOutOfRange, text.c_str());
    return false;
}

KVizMesh* RefuseMesh(KVizGeometry* surface, const std::string& reason) {
    Refuse(surface, reason);
    return nullptr;
}

bool FillsGrid(const KVizGeometryBase* points, int uCount, int vCount) {
    if (uCount < 0 || vCount < 0) return false;
    return std::int64_t(points->GetControlPointsCount()) == std::int64_t(uCount) * vCount;
}

// The surface's points and every shape's points must make the U x V grid the evaluator reads.
bool CheckGrids(KVizGeometry* surface, int uCount, int vCount) {
    if (!FillsGrid(surface, uCount, vCount)) {
        return Refuse(surface, "its control points do not make its U x V grid");
    }
    for (int i = 0; i < surface->GetShapeCount(); ++i) {
        const KVizGeometryBase* shape = surface->GetShape(i);
        if (!shape || !FillsGrid(shape, uCount, vCount)) {
            return Refuse(surface, "shape " + std::to_string(i) + " does not match its grid");
        }
    }
    return true;
}

void SetPatchEvaluator(KVizPatch* patch, SurfaceEvaluation& e) {
    e.mEvaluator = CreateSurfaceEvaluator(patch->GetUType(), patch->GetVType());
    KVIZSurfaceEvaluator& ev = *e.mEvaluator;
    ev.SetUClosed(patch->GetUClosed() ? 1 : 0);
    ev.SetVClosed(patch->GetVClosed() ? 1 : 0);
    ev.SetUStep(patch->GetUStep());
    ev.SetVStep(patch->GetVStep());
    ev.SetSourceArray(patch->GetControlPoints(), e.mUCount, e.mVCount);
}

// Periodic and closed directions are both handed over as closed; the gate then accepts only the
// knot vectors that really have the periodic layout.
void SetNurbEvaluator(KVizNurb* nurb, SurfaceEvaluation& e) {
    e.mEvaluator = CreateNURBSurfaceEvaluator(nurb->GetUOrder(), nurb->GetVOrder());
    KVIZSurfaceEvaluator& ev = *e.mEvaluator;
    ev.SetUClosed(nurb->GetUType() != KVizNurb::eOpen ? 1 : 0);
    ev.SetVClosed(nurb->GetVType() != KVizNurb::eOpen ? 1 : 0);
    ev.SetUStep(nurb->GetUStep());
    ev.SetVStep(nurb->GetVStep());
    KVizVec4* points = nurb->GetControlPoints();
    ev.SetSourceArray(points, e.mUCount, e.mVCount);
    ev.SetUKnotCount(nurb->GetUKnotVector() ? nurb->GetUKnotCount() : -1);
    ev.SetVKnotCount(nurb->GetVKnotVector() ? nurb->GetVKnotCount() : -1);
    ev.SetDataArray(KVIZNURBSurfaceEvaluator::eUKnots, nurb->GetUKnotVector());
    ev.SetDataArray(KVIZNURBSurfaceEvaluator::eVKnots, nurb->GetVKnotVector());
    const int count = nurb->GetControlPointsCount();
    e.mWeights.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) e.mWeights[static_cast<std::size_t>(i)] = points[i][3];
    e.mScratch.assign(3 * static_cast<std::size_t>(count), 0.0);
    ev.SetDataArray(KVIZNURBSurfaceEvaluator::eWeights, e.mWeights.data());
    ev.SetDataArray(KVIZNURBSurfaceEvaluator::eHomogeneousPoints, e.mScratch.data());
}

// The grid's triangles refer to 6 polygon vertices and 4 UVs per quad: the mesh's arrays must be
// able to hold them.
bool MeshFits(KVIZSurfaceEvaluator& evaluator) {
    const std::int64_t nU = evaluator.GetUVertexCount();
    const std::int64_t nV = evaluator.GetVVertexCount();
    const std::int64_t quads =
        (nU - 1 + (evaluator.IsUClosed() ? 1 : 0)) * (nV - 1 + (evaluator.IsVClosed() ? 1 : 0));
    return 6 * quads <= kVizMaxGeometryItems;
}

// Fourth components of the points and of layer 0's normals to 1, as a mesh's are.
void SetUnitW(KVizGeometryBase& geometry) {
    KVizVec4* points = geometry.GetControlPoints();
    for (int i = 0; i < geometry.GetControlPointsCount(); ++i) points[i][3] = 1.0;
    KVizVec4* normals = geometry.GetNormals();
    for (int i = 0; normals && i < geometry.GetNormalsCount(); ++i) normals[i][3] = 1.0;
}

// nU x nV points and normals as the evaluator's destinations; false when they cannot be made.
bool PrepareDestination(KVizGeometryBase& geometry, KVIZSurfaceEvaluator& evaluator, int vertices) {
    if (!geometry.InitControlPoints(vertices) || !geometry.InitNormals()) return false;
    if (geometry.GetNormalsCount() != vertices) return false;
    SetUnitW(geometry);
    evaluator.SetDestinationVertexArray(geometry.GetControlPoints());
    evaluator.SetDestinationNormalArray(geometry.GetNormals());
    return true;
}

bool HasSkin(KVizGeometry* geometry) {
    return geometry->GetDeformerCountOfType(KVizDeformer::eSkin) > 0;
}

// The steps shared by patches and NURBS once the evaluator is set up.
KVizMesh* TessellateSurface(KVizGeometryConverter& converter, KVizGeometry* surface,
                            SurfaceEvaluation& e) {
    KVIZSurfaceEvaluator& ev = *e.mEvaluator;
    if (!ev.Validate()) return RefuseMesh(surface, ev.GetLastError());
    if (!MeshFits(ev)) return RefuseMesh(surface, "the mesh would be too large");
    const int nU = static_cast<int>(ev.GetUVertexCount());
    const int nV = static_cast<int>(ev.GetVVertexCount());
    KVizMesh* mesh = converter.CreateMeshFrom(surface);
    if (!mesh) return RefuseMesh(surface, "no mesh could be made");
    if (!PrepareDestination(*mesh, ev, nU * nV)) {
        mesh->Destroy();
        return RefuseMesh(surface, "the mesh's points could not be made");
    }
    // Only a skin reads the mapping: an unskinned surface is spared its relations.
    const bool skinned = HasSkin(surface);
    KVizWeightedMapping mapping(skinned ? e.mUCount * e.mVCount : 0, skinned ? nU * nV : 0);
    if (!ev.Evaluate(skinned ? &mapping : nullptr)) {
        mesh->Destroy();
        return RefuseMesh(surface, ev.GetLastError());
    }
    converter.ConvertShapes(surface, mesh, &ev, e.mUCount, e.mVCount);
    converter.ConvertSkins(surface, mesh, &mapping);
    converter.BuildGridPolygons(mesh, &ev, nU, nV);
    return mesh;
}

template <class Surface>
KVizMesh* TriangulateSurface(KVizGeometryConverter& converter, Surface* surface,
                             void (*setUp)(Surface*, SurfaceEvaluation&)) {
    if (!surface) return nullptr;
    SurfaceEvaluation e;
    e.mUCount = surface->GetUCount();
    e.mVCount = surface->GetVCount();
    if (!CheckGrids(surface, e.mUCount, e.mVCount)) return nullptr;
    setUp(surface, e);
    return TessellateSurface(converter, surface, e);
}

// ---- the UV grid ----

// The grid's UV element: the diffuse UVs of the first layer holding them, else new ones on layer
// 0; by polygon vertex through index-to-direct, its index array rebuilt with the polygons.
KVizLayerElementUV* GridUVs(KVizMesh* mesh) {
    KVizLayer* layer = mesh->GetLayerOfType(0, KVizLayerElement::eDiffuseTexture, true);
    KVizLayerElementUV* uvs = layer ? layer->GetUVs(KVizLayerElement::eDiffuseTexture) : nullptr;
    if (!uvs) {
        if (!mesh->GetLayer(0) && mesh->CreateLayer() < 0) return nullptr;
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mesh->GetSdkManager());
        uvs = factory ? factory->CreateLayerElementUV("") : nullptr;
        if (!uvs) return nullptr;
        mesh->GetLayer(0)->SetUVs(uvs, KVizLayerElement::eDiffuseTexture);
    }
    uvs->SetMappingMode(KVizLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    uvs->GetIndexArray().SetCount(0);
    return uvs;
}

// One quad of the grid: its corners a, b, d, e (a and b on one row, d and e on the next) and the
// UV of each.
struct GridQuad {
    int mA, mB, mD, mE;
    KVizVec2 mUVA, mUVB, mUVD, mUVE;
};

class GridBuilder {
public:
    GridBuilder(KVizMesh* mesh, KVizLayerElementUV* uvs) : mMesh(mesh), mUVs(uvs) {}

    // The quad's UVs appended in the order given (a permutation of a, b, d, e as 0..3), then
    // the triangles (a, d, b) and (b, d, e).
    void Add(const GridQuad& q, const int order[4]) {
        const KVizVec2* values[4] = {&q.mUVA, &q.mUVB, &q.mUVD, &q.mUVE};
        int index[4] = {-1, -1, -1, -1};
        for (int k = 0; k < 4; ++k) {
            if (mUVs) index[order[k]] = mUVs->AddDirect(*values[order[k]]);
        }
        Triangle(q.mA, index[0], q.mD, index[2], q.mB, index[1]);
        Triangle(q.mB, index[1], q.mD, index[2], q.mE, index[3]);
    }

private:
    void Triangle(int p0, int uv0, int p1, int uv1, int p2, int uv2) {
        mMesh->BeginPolygon(-1, -1, -1);
        Corner(p0, uv0);
        Corner(p1, uv1);
        Corner(p2, uv2);
    }
    // The UV index goes to the grid's element wherever its layer is.
    void Corner(int point, int uv) {
        if (!mMesh->AddPolygon(point) || !mUVs) return;
        KArrayTemplate<int>& indices = mUVs->GetIndexArray();
        const int position = mMesh->GetPolygonVertexCount() - 1;
        if (indices.GetCount() != position && !indices.SetCount(position)) return;
        indices.Add(uv);
    }

    KVizMesh* mMesh;
    KVizLayerElementUV* mUVs;
};

// Inner quads (and the closing band) take their UVs in the order a, b, d, e; the quads that
// close U take a, e, d, b.
const int kInnerOrder[4] = {0, 1, 2, 3};
const int kClosingOrder[4] = {0, 3, 2, 1};

// Coordinate of column (row) k of n: the closed side's extra column (row) ends at 1.0.
double GridCoordinate(int k, int n, bool closed) {
    return closed ? double(k) / n : double(k) / (n - 1);
}

// ---- U/V exchange ----

// The point (u, v) of a U x V grid goes to (v, u) of the V x U grid.
void TransposeGrid(KVizVec4* to, const KVizVec4* from, int uCount, int vCount) {
    for (int v = 0; v < vCount; ++v) {
        for (int u = 0; u < uCount; ++u) {
            to[std::size_t(u) * vCount + v] = from[std::size_t(v) * uCount + u];
        }
    }
}

// Indices of the first skin's clusters follow their points through the transposition of a
// U x V grid; an index that names no point stays as it is.
void TransposeClusterIndices(KVizGeometry* geometry, int uCount, int vCount) {
    KVizSkin* skin = static_cast<KVizSkin*>(geometry->GetDeformerOfType(0, KVizDeformer::eSkin));
    if (!skin || uCount <= 0) return;
    const int count = uCount * vCount;
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
        KVizCluster* cluster = skin->GetCluster(c);
        int* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
        for (int k = 0; indices && k < cluster->GetControlPointIndicesCount(); ++k) {
            const int i = indices[k];
            if (KVizClusterIndexIsValid(i, count)) indices[k] = i / uCount + vCount * (i % uCount);
        }
    }
}

void TransposeShapes(KVizGeometry* geometry, int uCount, int vCount) {
    for (int i = 0; i < geometry->GetShapeCount(); ++i) {
        KVizGeometryBase* shape = geometry->GetShape(i);
        if (shape && shape->Is(KVizShape::ClassId)) {
            KVizGeometryConverter::TransposeControlPoints(static_cast<KVizShape*>(shape), uCount,
                                                          vCount);
        }
    }
}

// The copy's points, clusters and shapes after its directions were exchanged; the source is the
// grid as it was (U x V).
void TransposeCopy(KVizGeometry* copy, const KVizGeometry* source, int uCount, int vCount,
                   bool swapClusterIndices) {
    const KVizVec4* from = source->GetControlPoints();
    KVizVec4* to = copy->GetControlPoints();
    if (from && to && FillsGrid(source, uCount, vCount) && FillsGrid(copy, vCount, uCount)) {
        TransposeGrid(to, from, uCount, vCount);
    }
    if (swapClusterIndices) TransposeClusterIndices(copy, uCount, vCount);
    TransposeShapes(copy, vCount, uCount);
}

void CopyKnots(double* to, int toCount, const double* from, int fromCount) {
    if (to && from) std::copy(from, from + std::min(toCount, fromCount), to);
}

template <class Surface>
bool ExchangeDirections(Surface* copy, Surface* source) {
    if (!copy->SetOrder(source->GetVOrder(), source->GetUOrder())) return false;
    if (!copy->InitControlPoints(source->GetVCount(), source->GetVType(), source->GetUCount(),
                                 source->GetUType())) {
        return false;
    }
    copy->SetStep(source->GetVStep(), source->GetUStep());
    CopyKnots(copy->GetUKnotVector(), copy->GetUKnotCount(), source->GetVKnotVector(),
              source->GetVKnotCount());
    CopyKnots(copy->GetVKnotVector(), copy->GetVKnotCount(), source->GetUKnotVector(),
              source->GetUKnotCount());
    return true;
}

void ExchangeMultiplicities(KVizNurb* copy, KVizNurb* source) {
    const int* uFrom = source->GetUMultiplicityVector();
    const int* vFrom = source->GetVMultiplicityVector();
    if (uFrom) std::copy(uFrom, uFrom + source->GetUCount(), copy->GetVMultiplicityVector());
    if (vFrom) std::copy(vFrom, vFrom + source->GetVCount(), copy->GetUMultiplicityVector());
}

}  // namespace

// ---- surfaces to meshes -------------------------------------------------------------------------

KVizMesh* KVizGeometryConverter::TriangulatePatch(KVizPatch* patch) {
    return TriangulateSurface(*this, patch, SetPatchEvaluator);
}

KVizMesh* KVizGeometryConverter::TriangulateNurb(KVizNurb* nurb) {
    return TriangulateSurface(*this, nurb, SetNurbEvaluator);
}

KVizMesh* KVizGeometryConverter::CreateMeshFrom(KVizGeometry* surface) {
    KVizMesh* mesh = KVizMesh::Create(GetSdkManager(), "");
    if (!mesh || !surface) return mesh;
    mesh->CopyLayers(*surface);
    mesh->CopyPivot(*surface);
    return mesh;
}

void KVizGeometryConverter::ConvertShapes(KVizGeometry* surface, KVizMesh* mesh,
                                          KVIZSurfaceEvaluator* evaluator, int uCount, int vCount) {
    if (!surface || !mesh || !evaluator) return;
    for (int i = 0; i < surface->GetShapeCount(); ++i) {
        KVizGeometryBase* shape = surface->GetShape(i);
        // The evaluator reads a whole grid: a shape that is not one is left behind.
        if (!shape || !FillsGrid(shape, uCount, vCount)) continue;
        evaluator->SetSourceArray(shape->GetControlPoints(), uCount, vCount);
        const int vertices =
            static_cast<int>(evaluator->GetUVertexCount() * evaluator->GetVVertexCount());
        KVizObject* clone = shape->Clone(2);
        if (!clone) continue;
        if (!clone->Is(KVizGeometryBase::ClassId)) {
            clone->Destroy();
            continue;
        }
        auto* target = static_cast<KVizGeometryBase*>(clone);
        if (vertices <= 0 || !PrepareDestination(*target, *evaluator, vertices) ||
            !evaluator->Evaluate(nullptr) || mesh->AddShape(target, surface->GetShapeName(i)) < 0) {
            target->Destroy();
        }
    }
}

void KVizGeometryConverter::BuildGridPolygons(KVizMesh* mesh, KVIZSurfaceEvaluator* evaluator,
                                              int nU, int nV) {
    if (!mesh || !evaluator || nU < 1 || nV < 1) return;
    if (std::int64_t(nU) * nV > mesh->GetControlPointsCount()) return;
    const bool cu = evaluator->IsUClosed();
    const bool cv = evaluator->IsVClosed();
    GridBuilder grid(mesh, GridUVs(mesh));
    auto u = [&](int c) { return GridCoordinate(c, nU, cu); };
    auto v = [&](int r) { return GridCoordinate(r, nV, cv); };
    for (int r = 0; r + 1 < nV; ++r) {
        for (int c = 0; c + 1 < nU; ++c) {
            const int a = r * nU + c;
            grid.Add({a, a + 1, a + nU, a + nU + 1, KVizVec2(u(c), v(r)), KVizVec2(u(c + 1), v(r)),
                      KVizVec2(u(c), v(r + 1)), KVizVec2(u(c + 1), v(r + 1))},
                     kInnerOrder);
        }
        if (cu) {
            const int a = r * nU + nU - 1;
            const int b = r * nU;
            grid.Add({a, b, a + nU, b + nU, KVizVec2(u(nU - 1), v(r)), KVizVec2(1.0, v(r)),
                      KVizVec2(u(nU - 1), v(r + 1)), KVizVec2(1.0, v(r + 1))},
                     kClosingOrder);
        }
    }
    if (cv) {
        const int last = (nV - 1) * nU;
        for (int c = 0; c + 1 < nU; ++c) {
            grid.Add({last + c, last + c + 1, c, c + 1, KVizVec2(u(c), v(nV - 1)),
                      KVizVec2(u(c + 1), v(nV - 1)), KVizVec2(u(c), 1.0), KVizVec2(u(c + 1), 1.0)},
                     kInnerOrder);
        }
    }
    if (cu && cv) {
        grid.Add({nV * nU - 1, (nV - 1) * nU, nU - 1, 0, KVizVec2(u(nU - 1), v(nV - 1)),
                  KVizVec2(1.0, v(nV - 1)), KVizVec2(u(nU - 1), 1.0), KVizVec2(1.0, 1.0)},
                 kClosingOrder);
    }
}

// ---- U/V exchange -------------------------------------------------------------------------------

// Clusters and shapes are rearranged only together with the points: a copy whose points keep
// their places keeps its clusters and shapes as they are, so they stay bound to the same points.
KVizNurb* KVizGeometryConverter::FlipNurb(KVizNurb* nurb, bool swapUV, bool swapClusterIndices) {
    if (!nurb) return nullptr;
    KVizNurb* copy = KVizNurb::Create(GetSdkManager(), "");
    if (!copy) return nullptr;
    *copy = *nurb;
    if (!swapUV) return copy;
    if (ExchangeDirections(copy, nurb)) {
        ExchangeMultiplicities(copy, nurb);
        TransposeCopy(copy, nurb, nurb->GetUCount(), nurb->GetVCount(), swapClusterIndices);
    }
    return copy;
}

KVizNurbsSurface* KVizGeometryConverter::FlipNurbsSurface(KVizNurbsSurface* surface, bool swapUV,
                                                          bool swapClusterIndices) {
    if (!surface) return nullptr;
    KVizNurbsSurface* copy = KVizNurbsSurface::Create(GetSdkManager(), surface->GetName());
    if (!copy) return nullptr;
    *copy = *surface;
    if (!swapUV) return copy;
    if (ExchangeDirections(copy, surface)) {
        TransposeCopy(copy, surface, surface->GetUCount(), surface->GetVCount(),
                      swapClusterIndices);
        SwapCurveAxes(copy);
    }
    return copy;
}

void KVizGeometryConverter::TransposeControlPoints(KVizShape* shape, int uCount, int vCount) {
    if (!shape || !FillsGrid(shape, uCount, vCount)) return;
    const KVizVec4* points = shape->GetControlPoints();
    if (!points) return;
    // The shape holds the copy's U' x V' grid still laid out as V' x U'.
    std::vector<KVizVec4> old(points, points + shape->GetControlPointsCount());
    TransposeGrid(shape->GetControlPoints(), old.data(), vCount, uCount);
}

void KVizGeometryConverter::SwapCurveAxes(KVizNurbsSurface* surface) {
    if (!surface) return;
    for (int i = 0; i < surface->GetSrcObjectCount(KVizNode::ClassId); ++i) {
        auto* node = static_cast<KVizNode*>(surface->GetSrcObject(KVizNode::ClassId, i));
        KVizNodeAttribute* attribute = node ? node->GetNurbsCurve() : nullptr;
        if (!attribute || !attribute->Is(KVizNurbsCurve::ClassId)) continue;
        auto* curve = static_cast<KVizNurbsCurve*>(attribute);
        if (curve->GetDimension() != 2) continue;
        KVizVec4* points = curve->GetControlPoints();
        for (int k = 0; points && k < curve->GetControlPointsCount(); ++k) {
            std::swap(points[k][0], points[k][1]);
        }
    }
}

// ---- NURBS surfaces to NURBS --------------------------------------------------------------------

// A geometry made on the way goes with what its copy made for it alone: its shapes and the clones
// of its node sources (its deformers go with it).
void KVizGeometryConverter::DestroyTemporaryGeometry(KVizGeometry* geometry) {
    std::vector<KVizObject*> made;
    for (int i = 0; i < geometry->GetSrcObjectCount(KVizNode::ClassId); ++i) {
        made.push_back(geometry->GetSrcObject(KVizNode::ClassId, i));
    }
    for (int i = 0; i < geometry->GetShapeCount(); ++i) made.push_back(geometry->GetShape(i));
    geometry->Destroy();
    for (KVizObject* object : made) {
        if (object) object->Destroy();
    }
}

KVizNurb* KVizGeometryConverter::NurbsSurfaceToNurb(KVizNurbsSurface* surface) {
    if (!surface) return nullptr;
    KVizNurb* nurb = KVizNurb::Create(GetSdkManager(), surface->GetName());
    if (!nurb) return nullptr;
    if (surface->GetFlipNormals()) {
        CopyNurbsSurfaceToNurb(nurb, surface);
    } else if (KVizNurbsSurface* flipped = FlipNurbsSurface(surface, true, true)) {
        CopyNurbsSurfaceToNurb(nurb, flipped);
        DestroyTemporaryGeometry(flipped);
    }
    KVizVec4* points = nurb->GetControlPoints();
    for (int i = 0; points && i < nurb->GetControlPointsCount(); ++i) points[i][3] = 1.0;
    return nurb;
}

void KVizGeometryConverter::CopyNurbsSurfaceToNurb(KVizNurb* nurb, KVizNurbsSurface* surface) {
    if (!nurb || !surface) return;
    auto nurbType = [](int type) { return type == 0 || type == 1 ? type : KVizNurb::eOpen; };
    nurb->SetOrder(surface->GetUOrder(), surface->GetVOrder());
    if (nurb->InitControlPoints(surface->GetUCount(), nurbType(surface->GetUType()),
                                surface->GetVCount(), nurbType(surface->GetVType()))) {
        const KVizVec4* from = surface->GetControlPoints();
        const int count = std::min(nurb->GetControlPointsCount(), surface->GetControlPointsCount());
        if (from && count > 0) std::copy(from, from + count, nurb->GetControlPoints());
        CopyKnots(nurb->GetUKnotVector(), nurb->GetUKnotCount(), surface->GetUKnotVector(),
                  surface->GetUKnotCount());
        CopyKnots(nurb->GetVKnotVector(), nurb->GetVKnotCount(), surface->GetVKnotVector(),
                  surface->GetVKnotCount());
    }
    nurb->SetStep(surface->GetUStep(), surface->GetVStep());
    nurb->SetSwapClusterIndices(surface->GetSwapClusterIndices());
    nurb->SetSwapUV(surface->GetSwapUV());
    nurb->CopyDeformers(*surface);
    nurb->CopyShapes(*surface);
    nurb->CopyLayers(*surface);
    nurb->CopyPivot(*surface);
}

bool KVizGeometryConverter::NurbsSurfaceToNurbInPlace(KVizNode* node) {
    KVizGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || geometry->GetAttributeType() != KVizNodeAttribute::eNurbsSurface) return false;
    KVizNurb* nurb = NurbsSurfaceToNurb(static_cast<KVizNurbsSurface*>(geometry));
    return nurb && ReplaceNodeGeometry(node, nurb);
}
