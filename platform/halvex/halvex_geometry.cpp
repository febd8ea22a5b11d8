/*
 * Implements the geometry handles as thin views over shared scene objects: a handle keeps a
 * reference, and its methods read the object's data through SceneOf and change it through Scene.
 * Geometry holds clusters, clusters carry properties, and an envelope is a property whose parent
 * cluster names the deformed points. Parent links lead back up, from envelope to cluster and from
 * geometry through primitive to object. A cluster must have its elements before a property is
 * added, because the value array is sized from them at that moment. The setters then write into
 * that array without resizing it.
 */
#include "platform/halvex/halvex_geometry.h"

#include <algorithm>
#include <numeric>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_nurbs.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

using detail::ObjectPtr;
using detail::ToArray;
using detail::Typed;

namespace {



// The 3D object owning a geometry (geometry -> primitive -> object).
ObjectPtr ObjectOf(const ObjectPtr& geometry) {
    // Parent links are weak, so each step up is locked and may come back null; the result is null
    // as soon as one owner is missing.
    auto primitive = geometry ? geometry->parent.lock() : nullptr;
    return primitive ? primitive->parent.lock() : nullptr;
}

// Counts elements, not doubles: 12 values with a value size of 3 are 4 elements. A value size of 0
// gives 0 instead of a division by zero.
long ElementCount(const ObjectPtr& property) {
    const auto& data = detail::SceneOf(*property);
    return data.valueSize > 0 ? static_cast<long>(data.values.size()) / data.valueSize : 0;
}

ObjectPtr MakeClusterProperty(const ObjectPtr& cluster, const CString& type, const CString& name, long valueSize, long elements) {
    auto property = detail::MakeProperty(cluster, "ClusterProperty", name, type);
    auto& data = detail::Scene(*property);
    // At least one value per element, so the size can serve as a divisor and a stride. With value
    // size 3 and 8 elements the array holds 24 zeros.
    data.valueSize = std::max(1L, valueSize);
    data.values.assign(static_cast<std::size_t>(data.valueSize * elements), 0.0);
    return property;
}

}  // namespace

Primitive::Primitive(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Primitive"}))) {}

// The time is ignored: the scene data holds one geometry per primitive.
Geometry Primitive::GetGeometry(double) const { return data_ ? Geometry(CRef(detail::SceneOf(*data_).geometry)) : Geometry(); }

Cluster::Cluster(const CRef& ref) : SceneItem(CRef(Typed(ref, {"Cluster"}))) {}

CLongArray Cluster::GetElements() const { return data_ ? CLongArray(detail::SceneOf(*data_).elements) : CLongArray(); }

ClusterProperty Cluster::AddClusterProperty(const CString& type, const CString& name, long valueSize) {
    if (!data_) return ClusterProperty();
    return ClusterProperty(CRef(MakeClusterProperty(data_, type, name, valueSize, static_cast<long>(detail::SceneOf(*data_).elements.size()))));
}

long CClusterPropertyElementArray::GetCount() const { return property_.IsValid() ? ElementCount(property_.Data()) : 0; }
long CClusterPropertyElementArray::GetValueSize() const {
    return property_.IsValid() ? detail::SceneOf(*property_.Data()).valueSize : 0;
}
CDoubleArray CClusterPropertyElementArray::GetArray() const {
    return property_.IsValid() ? CDoubleArray(detail::SceneOf(*property_.Data()).values) : CDoubleArray();
}

// Replaces the whole array or nothing. The length must match exactly, which keeps it at value size
// times element count for the methods that step through it.
CStatus CClusterPropertyElementArray::PutArray(const CDoubleArray& values) {
    if (!property_.IsValid()) return CStatus::Fail;
    auto& data = detail::Scene(*property_.Data());
    if (values.size() != data.values.size()) return CStatus::Fail;
    data.values = values;
    return CStatus::OK;
}

// Envelopes are accepted too, because EnvelopeWeight hands its reference to this constructor and
// its weights are read through the same value methods.
ClusterProperty::ClusterProperty(const CRef& ref) : Property(CRef(Typed(ref, {"ClusterProperty", "Envelope"}))) {}

CClusterPropertyElementArray ClusterProperty::GetElements() const { return CClusterPropertyElementArray(*this); }
CDoubleArray ClusterProperty::GetValues() const { return GetElements().GetArray(); }

// The count is in elements, so the caller's buffer must hold count times the value size in
// doubles, up to the stored length. With value size 3 and 24 stored values, a count of 5 writes 15
// doubles and leaves the last 9 as they were; a count of 10 is cut to 24.
CStatus ClusterProperty::SetValues(const double* values, long count, long) {
    if (!data_ || !values || count < 0) return CStatus::Fail;
    auto& data = detail::Scene(*data_);
    const std::size_t n = std::min(data.values.size(), static_cast<std::size_t>(count) * static_cast<std::size_t>(data.valueSize));
    std::copy(values, values + n, data.values.begin());
    return CStatus::OK;
}

Geometry::Geometry(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"PolygonMesh", "NurbsSurfaceMesh"}))) {}

CRefArray Geometry::GetClusters() const { return data_ ? ToArray(detail::SceneOf(*data_).clusters) : CRefArray(); }

Cluster Geometry::AddCluster(const CString& type, const CString& name, const CLongArray& elements) {
    if (!data_) return Cluster();
    auto cluster = detail::MakeObject("Cluster", name.IsEmpty() ? type + CString(L"Cls") : name);
    cluster->type = type;
    cluster->parent = data_;
    auto& data = detail::Scene(*cluster);
    // The type decides what an element index means, and so its upper limit: polygons, samples, or
    // points for every other type.
    const long total = type == hxPolygonCluster ? GetFacetCount() : type == hxSampledPointCluster ? GetSampleCount() : GetPointCount();
    // An empty list means everything, so a caller whose own selection came out empty gets a
    // cluster of all elements, 0 to total - 1.
    if (elements.empty()) {
        data.elements.resize(static_cast<std::size_t>(std::max(0L, total)));
        std::iota(data.elements.begin(), data.elements.end(), 0L);
    } else {
        data.elements.reserve(elements.size());
        // Indices outside 0 to total - 1 are dropped without an error; order and duplicates are
        // kept. If none is in range the cluster is still created, with no elements.
        for (long element : elements)
            if (element >= 0 && element < total) data.elements.push_back(element);
    }
    // From here on GetClusters returns the cluster; the order of adding is the order in which
    // later lookups and material lists go through them.
    detail::Scene(*data_).clusters.push_back(cluster);
    return Cluster(CRef(cluster));
}

// A polygon mesh stores three doubles per point, a surface four per control point. Surface counts
// are added up: surfaces of 16 and 12 control points give 28.
long Geometry::GetPointCount() const {
    if (!data_) return 0;
    const auto& data = detail::SceneOf(*data_);
    if (data_->className == "PolygonMesh") return static_cast<long>(data.points.size() / 3);
    long count = 0;
    for (const auto& surface : data.surfaces) count += static_cast<long>(detail::SceneOf(*surface).controlPoints.size() / 4);
    return count;
}

MATH::CVector3Array Geometry::GetPointPositions() const {
    MATH::CVector3Array out;
    if (!data_) return out;
    const auto& data = detail::SceneOf(*data_);
    for (std::size_t i = 0; i + 2 < data.points.size(); i += 3) out.emplace_back(data.points[i], data.points[i + 1], data.points[i + 2]);
    // Surfaces follow one another, so a point index runs on from one surface to the next. The
    // fourth value, the weight, is left out and x, y, z are returned as stored.
    for (const auto& surface : data.surfaces) {
        const auto& points = detail::SceneOf(*surface).controlPoints;
        for (std::size_t i = 0; i + 3 < points.size(); i += 4) out.emplace_back(points[i], points[i + 1], points[i + 2]);
    }
    return out;
}

// Moves the existing points only: the count must equal GetPointCount, since the loop writes into
// the stored array without growing it. Surface meshes are refused.
CStatus Geometry::PutPointPositions(const MATH::CVector3Array& points) {
    if (!data_ || data_->className != "PolygonMesh" || static_cast<long>(points.size()) != GetPointCount()) return CStatus::Fail;
    auto& data = detail::Scene(*data_);
    for (std::size_t i = 0; i < points.size(); ++i) points[i].Get(data.points[i * 3], data.points[i * 3 + 1], data.points[i * 3 + 2]);
    return CStatus::OK;
}

// A surface mesh counts each surface as one facet.
long Geometry::GetFacetCount() const {
    if (!data_) return 0;
    const auto& data = detail::SceneOf(*data_);
    return data_->className == "PolygonMesh" ? static_cast<long>(data.polygonSizes.size()) : static_cast<long>(data.surfaces.size());
}

// Every polygon corner is a sample of its own, even where corners share a point: a quad and a
// triangle make 7 samples.
long Geometry::GetSampleCount() const {
    if (!data_) return 0;
    return data_->className == "PolygonMesh" ? static_cast<long>(detail::SceneOf(*data_).polygonPoints.size()) : GetPointCount();
}

PolygonMesh::PolygonMesh(const CRef& ref) : Geometry(CRef(Typed(ref, {"PolygonMesh"}))) {}

// Interleaves the two stored lists. Sizes 4, 3 with points 0, 1, 2, 3, 3, 2, 4 become 4, 0, 1, 2,
// 3, 3, 3, 2, 4.
CLongArray PolygonMesh::GetPolygonData() const {
    CLongArray out;
    if (!data_) return out;
    const auto& data = detail::SceneOf(*data_);
    // Start of the current polygon in the point list. The sizes must add up to no more than that
    // list's length, as the copy does not check it.
    std::size_t at = 0;
    for (long size : data.polygonSizes) {
        out.push_back(size);
        out.insert(out.end(), data.polygonPoints.begin() + static_cast<long>(at), data.polygonPoints.begin() + static_cast<long>(at) + size);
        at += static_cast<std::size_t>(size);
    }
    return out;
}

CDoubleArray PolygonMesh::GetNodeNormals() const { return data_ ? CDoubleArray(detail::SceneOf(*data_).nodeNormals) : CDoubleArray(); }

// The new array must be as long as the stored one, so the normals keep their one-to-one match with
// the nodes.
CStatus PolygonMesh::PutNodeNormals(const CDoubleArray& normals) {
    if (!data_ || normals.size() != detail::SceneOf(*data_).nodeNormals.size()) return CStatus::Fail;
    detail::Scene(*data_).nodeNormals = normals;
    return CStatus::OK;
}

// All settings are ignored. The accessor keeps only the reference and reads the mesh at each call,
// so it sees edits made after it was created.
CGeometryAccessor PolygonMesh::GetGeometryAccessor(int, int, long, bool, bool, double) const { return CGeometryAccessor(*this); }
CClusterPropertyBuilder PolygonMesh::GetClusterPropertyBuilder() const { return CClusterPropertyBuilder(*this); }

ClusterProperty PolygonMesh::AddVertexColor(const CString& name) {
    if (!data_) return ClusterProperty();
    // The first sampled point cluster is reused, whatever nodes it holds; the colours then cover
    // just those nodes. A new cluster, made without an element list, covers them all.
    Cluster samples(GetClusters().Filter(hxSampledPointCluster).GetItem(0L));
    if (!samples.IsValid()) samples = AddCluster(hxSampledPointCluster, L"Sample");
    ClusterProperty colours = samples.AddClusterProperty(hxClusterPropertyVertexColorType, name.IsEmpty() ? CString(L"Vertex_Color") : name, 4);
    if (!colours.IsValid()) return colours;
    // Filled in place: a copy out and back would copy every sample twice more.
    auto& values = detail::Scene(*colours.Data()).values;
    // All four channels start at 1: white with full alpha, in place of the zeros the property is
    // created with.
    std::fill(values.begin(), values.end(), 1.0);
    return colours;
}

// No current choice is stored: the first colour property in cluster order is taken.
ClusterProperty PolygonMesh::GetCurrentVertexColor() const {
    CRefArray colours = CGeometryAccessor(*this).GetVertexColors();
    return ClusterProperty(colours.GetItem(0L));
}

namespace {

// The cluster types the accessor filters by, made once: the export asks for every mesh.
const CString& PolygonClusterType() {
    static const CString type(hxPolygonCluster);
    return type;
}

const CString& SampledPointClusterType() {
    static const CString type(hxSampledPointCluster);
    return type;
}

// Collects in cluster order, then in property order within a cluster, so an index into the result
// stays the same only while neither order changes. Properties on other cluster types are not
// found.
CRefArray SampleProperties(const CRef& geometry, const CString& type) {
    CRefArray out;
    for (const CRef& cluster : Geometry(geometry).GetClusters().Filter(SampledPointClusterType()).Items())
        for (const CRef& property : Cluster(cluster).GetLocalProperties().Filter(type).Items()) out.Add(property);
    return out;
}

}  // namespace

long CGeometryAccessor::GetVertexCount() const { return Geometry(geometry_).GetPointCount(); }
long CGeometryAccessor::GetPolygonCount() const {
    // Asked several times for every mesh an export reads: a polygon mesh's count is read in
    // place, without a typed handle made for it.
    if (geometry_.IsA("PolygonMesh") && geometry_.IsValid()) return static_cast<long>(detail::SceneOf(*geometry_.Data()).polygonSizes.size());
    return Geometry(geometry_).GetFacetCount();
}
long CGeometryAccessor::GetNodeCount() const { return Geometry(geometry_).GetSampleCount(); }

CDoubleArray CGeometryAccessor::GetVertexPositions() const {
    return geometry_.IsValid() ? CDoubleArray(detail::SceneOf(*geometry_.Data()).points) : CDoubleArray();
}

CLongArray CGeometryAccessor::GetPolygonVerticesCount() const {
    return geometry_.IsValid() ? CLongArray(detail::SceneOf(*geometry_.Data()).polygonSizes) : CLongArray();
}

CLongArray CGeometryAccessor::GetVertexIndices() const {
    return geometry_.IsValid() ? CLongArray(detail::SceneOf(*geometry_.Data()).polygonPoints) : CLongArray();
}

// Nodes are numbered in polygon order, so each node's index is its own position.
CLongArray CGeometryAccessor::GetNodeIndices() const {
    CLongArray out(static_cast<std::size_t>(GetNodeCount()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<long>(i);
    return out;
}

CDoubleArray CGeometryAccessor::GetNodeNormals() const { return PolygonMesh(geometry_).GetNodeNormals(); }

CRefArray CGeometryAccessor::GetMaterials() const {
    CRefArray out;
    if (!geometry_.IsValid()) return out;
    const CRefArray clusters = Geometry(geometry_).GetClusters().Filter(PolygonClusterType());
    const auto hasMaterial = [](const CRef& cluster) { return static_cast<bool>(detail::SceneOf(*cluster.Data()).material); };
    const long polygonCount = GetPolygonCount();
    // The object's material covers the polygons no cluster material does: all of them in the
    // many meshes without cluster materials, which need no map of the polygons.
    bool uncovered = polygonCount > 0;
    if (uncovered && std::any_of(clusters.Items().begin(), clusters.Items().end(), hasMaterial)) {
        // One flag per polygon, set by clusters that have a material. With 6 polygons and one such
        // cluster on 0 to 3, polygons 4 and 5 stay unset and the object's material is needed.
        // Elements index the flags unchecked, so they must be below the polygon count, the limit
        // AddCluster applies.
        std::vector<bool> covered(static_cast<std::size_t>(polygonCount), false);
        for (const CRef& cluster : clusters.Items())
            if (hasMaterial(cluster))
                for (long polygon : Cluster(cluster).GetElements()) covered[static_cast<std::size_t>(polygon)] = true;
        uncovered = std::find(covered.begin(), covered.end(), false) != covered.end();
    }
    // Keeps the first place of a material and skips repeats, so clusters that share a material
    // share one index.
    auto add = [&out](const CRef& material) {
        for (const CRef& known : out.Items())
            if (known == material) return;
        out.Add(material);
    };
    // Must come before the cluster materials: GetPolygonMaterialIndices leaves uncovered polygons
    // at 0, which has to be the object's material.
    if (uncovered) add(SceneItem(CRef(ObjectOf(geometry_.Data()))).GetMaterial());
    for (const CRef& cluster : clusters.Items())
        if (auto material = detail::SceneOf(*cluster.Data()).material) add(CRef(material));
    return out;
}

// Starts every polygon at 0 and overwrites those in clusters with a material. If such a cluster
// holds 0 to 3 of 6 polygons and the object has a different material, the result is 1, 1, 1, 1, 0,
// 0. If it holds all 6, the object's material is not listed and every index is 0.
CLongArray CGeometryAccessor::GetPolygonMaterialIndices() const {
    CLongArray out(static_cast<std::size_t>(GetPolygonCount()), 0);
    // The material list only when a cluster has a material of its own: every polygon of a mesh
    // without one is the object's material's, the first of the list (asked for every mesh).
    CRefArray materials;
    bool listed = false;
    for (const CRef& cluster : Geometry(geometry_).GetClusters().Filter(PolygonClusterType()).Items()) {
        auto material = detail::SceneOf(*cluster.Data()).material;
        if (!material) continue;
        // The list is built once, at the first cluster that needs it, since GetMaterials goes
        // through all polygon clusters again.
        if (!listed) materials = GetMaterials();
        listed = true;
        long index = 0;
        while (index < materials.GetCount() && materials.GetItem(index).Data() != material) ++index;
        // Where clusters overlap, the later one in cluster order wins.
        for (long polygon : Cluster(cluster).GetElements()) out[static_cast<std::size_t>(polygon)] = index;
    }
    return out;
}

CRefArray CGeometryAccessor::GetUVs() const {
    static const CString type(hxClusterPropertyUVType);
    return SampleProperties(geometry_, type);
}
ClusterProperty CGeometryAccessor::GetUV(const CString& name) const { return ClusterProperty(GetUVs().GetItem(name)); }
CRefArray CGeometryAccessor::GetVertexColors() const {
    static const CString type(hxClusterPropertyVertexColorType);
    return SampleProperties(geometry_, type);
}

Envelope::Envelope(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Envelope"}))) {}

// Deformers that are gone or marked deleted are left out, so a position in this result need not be
// the deformer's column in the weights. Look weights up by deformer, not by position.
CRefArray Envelope::GetDeformers() const {
    CRefArray out;
    if (data_)
        for (const auto& deformer : detail::SceneOf(*data_).deformers)
            if (auto object = deformer.lock(); object && !object->deleted) out.Add(CRef(object));
    return out;
}

// The envelope has no element list of its own; its parent cluster's is used, in the same order as
// the rows of weights.
CLongArray Envelope::GetElements(double) const {
    auto cluster = data_ ? data_->parent.lock() : nullptr;
    return cluster ? CLongArray(detail::SceneOf(*cluster).elements) : CLongArray();
}

// Weights are stored point by point, one column per deformer, so a deformer's weights lie count
// apart. For 2 deformers and values 100, 0, 50, 50, 0, 100, the second one starts at 1 and gives
// 0, 50, 100. A deformer the envelope does not have gives an empty array.
CDoubleArray Envelope::GetDeformerWeights(const CRef& deformer, double) const {
    CDoubleArray out;
    if (!data_) return out;
    const auto& data = detail::SceneOf(*data_);
    const std::size_t count = data.deformers.size();
    for (std::size_t d = 0; d < count; ++d) {
        if (data.deformers[d].lock() != deformer.Data()) continue;
        for (std::size_t at = d; at < data.values.size(); at += count) out.push_back(data.values[at]);
    }
    return out;
}

EnvelopeWeight::EnvelopeWeight(const CRef& ref) : ClusterProperty(CRef(Typed(ref, {"Envelope"}))) {}

CRefArray EnvelopeWeight::GetDeformers() const { return Envelope(*this).GetDeformers(); }

// Here the count is one weight per point, unlike the base class, which takes whole rows. Only this
// deformer's column changes, and the other columns are not rescaled to match. A deformer the
// envelope does not have returns Fail.
CStatus EnvelopeWeight::SetValues(const CRef& deformer, const double* values, long count, long) {
    if (!data_ || !values || count < 0) return CStatus::Fail;
    auto& data = detail::Scene(*data_);
    const std::size_t deformers = data.deformers.size();
    for (std::size_t d = 0; d < deformers; ++d) {
        if (data.deformers[d].lock() != deformer.Data()) continue;
        // With 2 deformers, column 1 of point 2 is slot 5. Weights beyond the last point are
        // ignored; points beyond the count keep theirs.
        for (std::size_t point = 0; point < static_cast<std::size_t>(count) && point * deformers + d < data.values.size(); ++point)
            data.values[point * deformers + d] = values[point];
        return CStatus::OK;
    }
    return CStatus::Fail;
}

namespace {

// An existing static pose is left alone, so adding a second envelope to a deformer does not move
// the reference pose the first one was bound with.
void BindAtCurrentPose(const X3DObject& object) {
    if (object.IsValid() && !object.HasStaticKinematicState()) Host::SetStaticPose(object, object.GetKinematics().GetGlobal().GetTransform().GetMatrix4());
}

}  // namespace

EnvelopeWeight CClusterPropertyBuilder::AddEnvelopeWeight(const CRefArray& deformers, bool) {
    Geometry geometry(geometry_);
    auto object = ObjectOf(geometry.Data());
    // Checked before anything is created, so a refused call leaves no cluster or envelope behind
    // in the scene.
    if (!geometry.IsValid() || !object || deformers.GetCount() == 0) return EnvelopeWeight();
    Cluster points = geometry.AddCluster(hxVertexCluster, L"EnvelopWeightCls");
    // Made with the Envelope class, which Envelope, EnvelopeWeight and ClusterProperty all accept,
    // so the same object can be read as an envelope or as weights.
    auto envelope = detail::MakeProperty(points.Data(), "Envelope", L"Envelope_Weights", hxClusterPropertyEnvelopeWeightType);
    auto& data = detail::Scene(*envelope);
    // The order given here fixes the weight columns for GetDeformerWeights and SetValues.
    for (const CRef& deformer : deformers.Items()) data.deformers.push_back(deformer.Data());
    // One value per deformer makes each element a point's full row of weights: 2 deformers on 8
    // points need 16 values.
    data.valueSize = static_cast<long>(deformers.GetCount());
    data.values.assign(static_cast<std::size_t>(data.valueSize) * points.GetElements().size(), 0.0);
    // The object lists the envelope as well, besides the cluster it is a property of.
    detail::Scene(*object).envelopes.push_back(envelope);
    // The envelope binds the deformers and the object where they are now: that pose becomes the
    // static (reference) pose of those that have none yet.
    for (const CRef& deformer : deformers.Items()) BindAtCurrentPose(X3DObject(deformer));
    BindAtCurrentPose(X3DObject(CRef(object)));
    return EnvelopeWeight(CRef(envelope));
}

// A missing surface or a direction other than 0 and 1 counts as 0, which makes GetCount 0 and
// GetItem's range check fail.
long CControlPointRefArray::Dimension(int direction) const {
    return surface_.IsValid() && (direction == 0 || direction == 1) ? detail::SceneOf(*surface_.Data()).counts[direction] : 0;
}

long CControlPointRefArray::GetCount() const { return Dimension(0) * Dimension(1); }

// Out of range gives the default point, at the origin with weight 1, so a caller cannot tell it
// from a real point there and must check the dimensions first.
ControlPoint CControlPointRefArray::GetItem(long index0, long index1) const {
    if (index0 < 0 || index1 < 0 || index0 >= Dimension(0) || index1 >= Dimension(1)) return ControlPoint();
    const auto& points = detail::SceneOf(*surface_.Data()).controlPoints;
    // The first index runs fastest, four doubles per point: with dimensions 4 and 3, item (1, 2)
    // starts at (2 * 4 + 1) * 4 = 36.
    const std::size_t at = static_cast<std::size_t>((index1 * Dimension(0) + index0) * 4);
    return ControlPoint(points[at], points[at + 1], points[at + 2], points[at + 3]);
}

NurbsSurface::NurbsSurface(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"NurbsSurface"}))) {}

CControlPointRefArray NurbsSurface::GetControlPoints() const { return CControlPointRefArray(*this); }

CKnotArray NurbsSurface::GetKnots(int direction) const {
    if (!data_ || (direction != 0 && direction != 1)) return CKnotArray();
    const auto& data = detail::SceneOf(*data_);
    return CKnotArray(data.knots[direction], data.degrees[direction], data.closed[direction]);
}

CNurbsSurfaceData NurbsSurface::GetData() const { return data_ ? detail::SurfaceRecord(detail::SceneOf(*data_)) : CNurbsSurfaceData(); }

NurbsSurfaceMesh::NurbsSurfaceMesh(const CRef& ref) : Geometry(CRef(Typed(ref, {"NurbsSurfaceMesh"}))) {}

// The order matches GetPointPositions: after a first surface of 16 control points, the second
// one's points start at index 16.
CRefArray NurbsSurfaceMesh::GetSurfaces() const { return data_ ? ToArray(detail::SceneOf(*data_).surfaces) : CRefArray(); }

}  // namespace Halvex
