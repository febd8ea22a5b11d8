#pragma once
// Turns geometry into other geometry: polygon meshes into triangle meshes, patches and NURBS into
// meshes, NURBS U/V exchanges for the file writers, and NURBS surfaces into NURBS. The converter keeps
// no state between calls; every new object is made through the manager it was created with.

#include <vector>

#include "core/object/kviz_class_declare.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_object.h"

class KVizNode;
class KVizGeometry;
class KVizMesh;
class KVizNurb;
class KVizPatch;
class KVizNurbsSurface;
class KVizCluster;
class KVizShape;
class KVizWeightedMapping;
class KVIZSurfaceEvaluator;

// Writes the corner list of a polygon of n >= 3 vertices (3(n - 2) numbers relative to the polygon's
// first vertex, as a strip alternating between the polygon's two ends) and answers its length.
int TriangulatePolygonIndices(int* corners, int n);
// The same for a polygon whose n corner positions are given in order: the strip above (or, asked
// for, a fan from the first corner) when the polygon is convex, triangles cut off one ear at a time
// in the polygon's plane when it is not, so that the triangles of a concave polygon stay inside it.
// Each keeps the polygon's winding. Without positions the polygon counts as convex.
int TriangulatePolygonCorners(int* corners, const KVizVec4* positions, int n,
                              bool fanWhenConvex = false);

class KVizGeometryConverter : public KVizObject {
    TREVANE_VIZ_CLASS(KVizGeometryConverter, KVizObject, 0);

public:
    // --- meshes ---
    bool TriangulateInPlace(KVizNode* node);
    KVizMesh* TriangulateMesh(KVizMesh* mesh);
    bool ExpandControlPointsPerPolygonVertex(KVizMesh* mesh);
    bool ReplaceNodeGeometry(KVizNode* node, KVizGeometry* newGeometry);
    void ConvertSkins(KVizGeometry* source, KVizGeometry* destination, KVizWeightedMapping* mapping);
    void MapClusters(const std::vector<KVizCluster*>& clusters, int sourceCount,
                     std::vector<KVizCluster*>& newClusters, KVizWeightedMapping* mapping);

    // --- surfaces ---
    KVizMesh* TriangulatePatch(KVizPatch* patch);
    KVizMesh* TriangulateNurb(KVizNurb* nurb);
    KVizNurb* FlipNurb(KVizNurb* nurb, bool swapUV, bool swapClusterIndices);
    KVizNurbsSurface* FlipNurbsSurface(KVizNurbsSurface* surface, bool swapUV, bool swapClusterIndices);
    KVizNurb* NurbsSurfaceToNurb(KVizNurbsSurface* surface);
    bool NurbsSurfaceToNurbInPlace(KVizNode* node);

    // Steps the surface operations share.
    KVizMesh* CreateMeshFrom(KVizGeometry* surface);
    void ConvertShapes(KVizGeometry* surface, KVizMesh* mesh, KVIZSurfaceEvaluator* evaluator,
                       int uCount, int vCount);
    void BuildGridPolygons(KVizMesh* mesh, KVIZSurfaceEvaluator* evaluator, int nU, int nV);
    static void TransposeControlPoints(KVizShape* shape, int uCount, int vCount);
    static void SwapCurveAxes(KVizNurbsSurface* surface);
    void CopyNurbsSurfaceToNurb(KVizNurb* nurb, KVizNurbsSurface* surface);

private:
    KVizMesh* TriangulateSurfaceThroughNurb(KVizNurbsSurface* surface);
    static void DestroyTemporaryGeometry(KVizGeometry* geometry);
};
