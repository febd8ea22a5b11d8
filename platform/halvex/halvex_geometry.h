#pragma once

// Geometry of 3D objects: primitives, polygon meshes with their accessor, NURBS surface meshes,
// clusters and cluster properties (UV sets, shape keys, vertex colours, envelope weights) and
// envelopes.
//
// A polygon mesh's nodes are its polygon vertices in polygon order: node i is the i-th entry of
// the polygons' point lists. Node normals, UVs (3 values: u, v, w) and vertex colours (4 values:
// r, g, b, a) are per node; shape keys (3 values: x, y, z) per point of their cluster.
#include <vector>

#include "platform/halvex/halvex_arrays.h"
#include "platform/halvex/halvex_scene.h"

namespace Halvex {

class Geometry;
class PolygonMesh;
class ClusterProperty;
class EnvelopeWeight;

class Primitive : public ProjectItem {
public:
    Primitive() = default;
    Primitive(const CRef& ref);
    Geometry GetGeometry(double time = kCurrentTime) const;
};

class Cluster : public SceneItem {
public:
    Cluster() = default;
    Cluster(const CRef& ref);
    CLongArray GetElements() const;
    // A new property of a type (hxClusterPropertyUVType...) with valueSize values per element,
    // zero-filled.
    ClusterProperty AddClusterProperty(const CString& type, const CString& name, long valueSize);
};

class CClusterPropertyElementArray {
public:
    CClusterPropertyElementArray() = default;
    explicit CClusterPropertyElementArray(const CRef& property) : property_(property) {}
    long GetCount() const;
    long GetValueSize() const;
    CDoubleArray GetArray() const;
    CStatus PutArray(const CDoubleArray& values);

private:
    CRef property_;
};

class ClusterProperty : public Property {
public:
    ClusterProperty() = default;
    ClusterProperty(const CRef& ref);
    CClusterPropertyElementArray GetElements() const;
    CDoubleArray GetValues() const;
    // count values (whole elements) from the start; the mode is not used by this host.
    CStatus SetValues(const double* values, long count, long mode = 0);
};

class Geometry : public ProjectItem {
public:
    Geometry() = default;
    Geometry(const CRef& ref);
    CRefArray GetClusters() const;
    // A cluster of a type (hxVertexCluster, hxPolygonCluster, hxSampledPointCluster) holding the
    // given elements (all when empty).
    Cluster AddCluster(const CString& type, const CString& name = CString(), const CLongArray& elements = CLongArray());
    long GetPointCount() const;
    MATH::CVector3Array GetPointPositions() const;
    CStatus PutPointPositions(const MATH::CVector3Array& points);
    long GetFacetCount() const;
    // Sample (node) count of a polygon mesh, control point count of a surface mesh.
    long GetSampleCount() const;
    // A shape key named name on a point cluster holding the points (reused when a shape-animated
    // cluster holds exactly them), positions x, y, z per point, stored in the reference mode
    // ("KeyType" 1 absolute, 2 offsets); index, time and store mode are not used by this host.
    ClusterProperty SaveShapeKey(long index, double time, long storeMode, long referenceMode, const CString& name,
                                 const CLongArray& points, const CDoubleArray& positions);
};

class CGeometryAccessor;
class CClusterPropertyBuilder;

class PolygonMesh : public Geometry {
public:
    PolygonMesh() = default;
    PolygonMesh(const CRef& ref);
    // Each polygon its point count followed by its point indices.
    CLongArray GetPolygonData() const;
    CDoubleArray GetNodeNormals() const;
    // Per point (x, y, z): the normalised sum of its nodes' normals.
    CDoubleArray GetPointNormals() const;
    CStatus PutNodeNormals(const CDoubleArray& normals);
    CGeometryAccessor GetGeometryAccessor(int constructionMode = 0, int subdivisionRule = 0, long level = 0,
                                          bool useLoop = false, bool useSubdivisionLimit = true,
                                          double discontinuityAngle = 60.0) const;
    CClusterPropertyBuilder GetClusterPropertyBuilder() const;
    ClusterProperty AddVertexColor(const CString& name = CString());
    ClusterProperty GetCurrentVertexColor() const;
};

class CGeometryAccessor {
public:
    CGeometryAccessor() = default;
    explicit CGeometryAccessor(const CRef& geometry) : geometry_(geometry) {}
    bool IsValid() const { return geometry_.IsValid(); }
    long GetVertexCount() const;
    long GetPolygonCount() const;
    long GetNodeCount() const;
    CDoubleArray GetVertexPositions() const;
    CLongArray GetPolygonVerticesCount() const;
    // Per node: its point index; and its own node index (nodes are the polygon vertices in order).
    CLongArray GetVertexIndices() const;
    CLongArray GetNodeIndices() const;
    CDoubleArray GetNodeNormals() const;
    // Per polygon: the index of its material in GetMaterials.
    CLongArray GetPolygonMaterialIndices() const;
    // The materials used by the polygons: the object's own first (when a polygon has no cluster
    // material), then the polygon clusters' in cluster order.
    CRefArray GetMaterials() const;
    CRefArray GetUVs() const;
    ClusterProperty GetUV(const CString& name) const;
    CRefArray GetVertexColors() const;

private:
    CRef geometry_;
};

class Envelope : public ProjectItem {
public:
    Envelope() = default;
    Envelope(const CRef& ref);
    CRefArray GetDeformers() const;
    // The deformed point indices.
    CLongArray GetElements(double time = kCurrentTime) const;
    // Per point, the deformer's weight in percent.
    CDoubleArray GetDeformerWeights(const CRef& deformer, double time = kCurrentTime) const;
};

// The weights of an envelope as a cluster property.
class EnvelopeWeight : public ClusterProperty {
public:
    EnvelopeWeight() = default;
    EnvelopeWeight(const CRef& ref);
    CRefArray GetDeformers() const;
    // count weights of one deformer, one per point.
    CStatus SetValues(const CRef& deformer, const double* values, long count, long mode = 0);
};

class CClusterPropertyBuilder {
public:
    CClusterPropertyBuilder() = default;
    explicit CClusterPropertyBuilder(const CRef& geometry) : geometry_(geometry) {}
    // An envelope of all points on those deformers (weights zero), added to the object.
    EnvelopeWeight AddEnvelopeWeight(const CRefArray& deformers, bool normalize = true);

private:
    CRef geometry_;
};

// The record a NURBS surface is made from and read back as: per direction (0 U, 1 V) a count,
// degree, closed flag, knots and knot parameterisation; control points (x, y, z, w) with U running
// fastest and the rows of V from the last to the first. How a surface keeps it: halvex_nurbs.h.
class CNurbsSurfaceData {
public:
    long counts[2] = {0, 0};
    long degrees[2] = {3, 3};
    bool closed[2] = {false, false};
    std::vector<double> knots[2];
    long parameterization[2] = {1, 1};
    std::vector<double> controlPoints;
};

class ControlPoint {
public:
    ControlPoint() = default;
    ControlPoint(double x, double y, double z, double w) : v_{x, y, z, w} {}
    double GetX() const { return v_[0]; }
    double GetY() const { return v_[1]; }
    double GetZ() const { return v_[2]; }
    double GetW() const { return v_[3]; }

private:
    double v_[4] = {0, 0, 0, 1};
};

class CControlPointRefArray {
public:
    CControlPointRefArray() = default;
    explicit CControlPointRefArray(const CRef& surface) : surface_(surface) {}
    // Direction 0 is the surface's V, direction 1 its U.
    long Dimension(int direction) const;
    long GetCount() const;
    ControlPoint GetItem(long index0, long index1) const;

private:
    CRef surface_;
};

class CKnotArray {
public:
    CKnotArray() = default;
    CKnotArray(std::vector<double> knots, long degree, bool closed) : knots_(std::move(knots)), degree_(degree), closed_(closed) {}
    long GetCount() const { return static_cast<long>(knots_.size()); }
    long GetDegree() const { return degree_; }
    bool GetClosed() const { return closed_; }
    double GetItem(long index) const { return index >= 0 && index < GetCount() ? knots_[static_cast<std::size_t>(index)] : 0.0; }

private:
    std::vector<double> knots_;
    long degree_ = 0;
    bool closed_ = false;
};

class NurbsSurface : public ProjectItem {
public:
    NurbsSurface() = default;
    NurbsSurface(const CRef& ref);
    CControlPointRefArray GetControlPoints() const;
    CKnotArray GetKnots(int direction) const;
    CNurbsSurfaceData GetData() const;
    // The point at (u, v), u along direction 1 and v along direction 0: clamped to an open
    // direction's interval, taken round a closed one. Fails for a surface that does not make a
    // valid NURBS (counts, degrees, knots or weights).
    CStatus EvaluatePosition(double u, double v, MATH::CVector3& position) const;
};

class NurbsSurfaceMesh : public Geometry {
public:
    NurbsSurfaceMesh() = default;
    NurbsSurfaceMesh(const CRef& ref);
    CRefArray GetSurfaces() const;
};

}  // namespace Halvex
