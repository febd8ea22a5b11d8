#include "scene/kviz_geometry_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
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

void KVizGeometryConverter::MapClusters(const std::vector<KVizCluster*>& clusters, int sourceCount,
                                        std::vector<KVizCluster*>& newClusters,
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
            KFCurve* curve =
                *next ? newGeometry->GetShapeChannel(node->GetTakeNode(t), j) : nullptr;
            if (curve) curve->CopyFrom(**next, true);
        }
    }
    if (previous && previous != newGeometry) previous->Destroy();
    return true;
}

// ---- polygon corner lists -----------------------------------------------------------------------

int TriangulatePolygonIndices(int* corners, int n) {
    if (!corners || n < 3) return 0;
    const int total = 3 * (n - 2);
    int written = 0;
    auto triangle = [&](int a, int b, int c) {
        corners[written++] = a;
        corners[written++] = b;
        corners[written++] = c;
    };
    triangle(0, 1, 2);
    int prev = 2;
    int next = 3;
    int low = 0;
    int high = n - 1;
    while (next <= high) {
        triangle(prev, next, low);
        if (written == total) break;
        triangle(low, next, high);
        prev = next;
        low = high;
        --high;
        ++next;
    }
    return total;
}

namespace {

// The corner list of one polygon: in a fixed buffer for the usual sizes, on the heap beyond. The
// polygon's corner positions choose between the strip and ear clipping.
class CornerList {
public:
    const int* Make(const KVizVec4* points, int pointCount, const int* vertices, int n) {
        int* corners = mFixed;
        if (3 * (static_cast<long long>(n) - 2) > kFixed) {
            mHeap.resize(3 * (static_cast<std::size_t>(n) - 2));
            corners = mHeap.data();
        }
        mPositions.resize(static_cast<std::size_t>(n));
        bool known = points != nullptr;
        for (int k = 0; k < n && known; ++k) {
            known = vertices[k] >= 0 && vertices[k] < pointCount;
            if (known) mPositions[static_cast<std::size_t>(k)] = points[vertices[k]];
        }
        TriangulatePolygonCorners(corners, known ? mPositions.data() : nullptr, n);
        return corners;
    }

private:
    static constexpr int kFixed = 512;
    int mFixed[kFixed];
    std::vector<int> mHeap;
    std::vector<KVizVec4> mPositions;
};

// The element kinds whose entries hang on polygons, each as (kind, is UV).
const std::vector<std::pair<int, bool>>& PolygonKinds() {
    static const std::vector<std::pair<int, bool>> kinds = [] {
        std::vector<std::pair<int, bool>> list = {{KVizLayerElement::eNormal, false},
                                                  {KVizLayerElement::eMaterial, false},
                                                  {KVizLayerElement::ePolygonGroup, false},
                                                  {KVizLayerElement::eVertexColor, false}};
        for (int channel = KVizLayerElement::eDiffuseTexture;
             channel <= KVizLayerElement::eReflectionFactorTexture; ++channel) {
            if (!KVizLayer::IsTextureChannel(channel)) continue;
            list.emplace_back(channel, false);
            list.emplace_back(channel, true);
        }
        return list;
    }();
    return kinds;
}

bool HangsOnPolygons(const KVizLayerElement& element) {
    return element.GetMappingMode() == KVizLayerElement::eByPolygonVertex ||
           element.GetMappingMode() == KVizLayerElement::eByPolygon;
}

// The array the element's mapped items live in: the direct one for direct reference, the index
// one otherwise.
KItemArray& MappedArray(KVizLayerElement& element) {
    if (element.GetReferenceMode() == KVizLayerElement::eDirect) return element.GetDirectArray();
    return element.GetIndexArray();
}

// Visits, once each, the elements of the mesh's layers whose entries hang on polygons: the ones
// the triangulation rebuilds. An element a layer holds in two places is visited at its first.
template <typename Visit>
void ForEachRebuiltElement(const KVizMesh& mesh, Visit visit) {
    std::vector<const KVizLayerElement*> seen;
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KVizLayer* layer = mesh.GetLayer(l);
        for (const auto& kind : PolygonKinds()) {
            KVizLayerElement* element =
                layer ? layer->GetLayerElementOfType(kind.first, kind.second) : nullptr;
            if (!element || !HangsOnPolygons(*element) ||
                std::find(seen.begin(), seen.end(), element) != seen.end()) {
                continue;
            }
            seen.push_back(element);
            visit(l, kind, *element);
        }
    }
}

// The source's arrays that the triangulation rebuilds are set aside while the geometry part is
// assigned, so that the assignment does not copy entries that are emptied right after; they are
// put back when the guard goes.
class RebuiltArraysAside {
public:
    explicit RebuiltArraysAside(KVizMesh& source) {
        std::vector<KItemArray*> arrays;
        ForEachRebuiltElement(
            source, [&arrays](int, const std::pair<int, bool>&, KVizLayerElement& element) {
                arrays.push_back(&MappedArray(element));
            });
        mHeld.reserve(arrays.size());
        for (KItemArray* array : arrays) mHeld.emplace_back(array, std::move(*array));
    }
    ~RebuiltArraysAside() {
        for (auto& held : mHeld) *held.first = std::move(held.second);
    }
    RebuiltArraysAside(const RebuiltArraysAside&) = delete;
    RebuiltArraysAside& operator=(const RebuiltArraysAside&) = delete;

private:
    std::vector<std::pair<KItemArray*, KItemArray>> mHeld;
};

// One array of the new mesh filled from the same array of the source, a polygon at a time.
struct EntryCopy {
    const char* mFrom;
    KItemArray* mTo;
    std::size_t mSize;
    bool mPerVertex;
};

// Copies the items' values, one after the other, into out. The usual item sizes get copies of a
// size known here, which the compiler turns into plain moves.
template <std::size_t Size>
void GatherFixed(const char* from, std::size_t size, const int* items, int count, char* out) {
    const std::size_t bytes = Size ? Size : size;
    for (int k = 0; k < count; ++k, out += bytes) {
        std::memcpy(out, from + static_cast<std::size_t>(items[k]) * bytes, bytes);
    }
}

void Gather(const char* from, std::size_t size, const int* items, int count, char* out) {
    switch (size) {
        case 4:
            return GatherFixed<4>(from, size, items, count, out);
        case 8:
            return GatherFixed<8>(from, size, items, count, out);
        case 16:
            return GatherFixed<16>(from, size, items, count, out);
        case 32:
            return GatherFixed<32>(from, size, items, count, out);
        default:
            return GatherFixed<0>(from, size, items, count, out);
    }
}

// What one triangulation works from: the source's polygons that can be cut, their triangle count,
// and what could not be carried.
struct TriangulationPlan {
    long long mTriangles = 0;
    std::vector<EntryCopy> mCopies;
    std::string mProblems;

    void Report(const char* text) {
        if (!mProblems.empty()) mProblems += "; ";
        mProblems += text;
    }
    void ReportElement(const char* what, int layer, int kind) {
        char text[128];
        std::snprintf(text, sizeof(text), "layer %d element of kind %d %s", layer, kind, what);
        Report(text);
    }
};

// A polygon is cut when it has three corners or more, all within the polygon-vertex array.
bool CanCut(const KVizPolygonRecord& polygon, int polygonVertexCount) {
    return polygon.mSize >= 3 && polygon.mStart >= 0 &&
           static_cast<long long>(polygon.mStart) + polygon.mSize <= polygonVertexCount;
}

// ---- mesh triangulation -------------------------------------------------------------------------

// Empties, in every layer of the new mesh, the arrays that hang on polygons, and plans how each
// is refilled from the source's. Elements too short for their mapping are left empty and
// reported: nothing is read past their end.
void PlanLayerCopies(const KVizMesh& source, KVizMesh& mesh, TriangulationPlan& plan) {
    const int polygonVertices = source.GetPolygonVertexCount();
    const int polygons = source.GetPolygonCount();
    ForEachRebuiltElement(
        mesh, [&](int l, const std::pair<int, bool>& kind, KVizLayerElement& element) {
            KItemArray& target = MappedArray(element);
            target.Clear();
            const bool perVertex = element.GetMappingMode() == KVizLayerElement::eByPolygonVertex;
            // BeginPolygon writes the layer-0 material index of every triangle itself.
            if (l == 0 && kind.first == KVizLayerElement::eMaterial && !perVertex &&
                element.GetReferenceMode() != KVizLayerElement::eDirect) {
                return;
            }
            const KVizLayer* from = source.GetLayer(l);
            auto* original = from ? from->GetLayerElementOfType(kind.first, kind.second) : nullptr;
            if (!original || original->GetMappingMode() != element.GetMappingMode() ||
                original->GetReferenceMode() != element.GetReferenceMode()) {
                return;
            }
            const KItemArray& items = MappedArray(*original);
            if (items.GetCount() < (perVertex ? polygonVertices : polygons) ||
                items.GetItemSize() != target.GetItemSize()) {
                plan.ReportElement("is shorter than its mapping needs: not carried", l, kind.first);
                return;
            }
            const long long entries = perVertex ? 3 * plan.mTriangles : plan.mTriangles;
            if (!target.ReserveItems(static_cast<int>(entries))) {
                plan.ReportElement("could not grow: not carried", l, kind.first);
                return;
            }
            plan.mCopies.push_back({static_cast<const char*>(items.GetBuffer()), &target,
                                    static_cast<std::size_t>(target.GetItemSize()), perVertex});
        });
}

// The source's layer-0 material index per polygon, when it has one for every polygon.
const int* MaterialIndicesOf(KVizMesh& source, TriangulationPlan& plan) {
    const KVizLayer* layer = source.GetLayer(0);
    const KVizLayerElement* materials = layer ? layer->GetMaterials() : nullptr;
    if (!materials || materials->GetMappingMode() != KVizLayerElement::eByPolygon ||
        materials->GetReferenceMode() == KVizLayerElement::eDirect) {
        return nullptr;
    }
    if (materials->GetIndexArray().GetCount() < source.GetPolygonCount()) {
        plan.ReportElement("is shorter than its mapping needs: not carried", 0,
                           KVizLayerElement::eMaterial);
        return nullptr;
    }
    return materials->GetIndexArray().GetArray();
}

// The new polygon vertex of every source polygon vertex that starts a boundary edge (-1 for those
// of dropped polygons), and the inner diagonals in order.
struct EdgeMap {
    std::vector<int> mNewPosition;
    std::vector<int> mDiagonals;

    // Triangle corner t of the polygon's corner list sits at new polygon vertex g + t and starts
    // the edge to the next corner of its triangle: a boundary edge when that is the polygon's next
    // corner, else a diagonal, taken where it first comes.
    void AddPolygon(int start, int n, int g, const int* corners) {
        mSeen.clear();
        for (int t = 0; t < 3 * (n - 2); ++t) {
            const int from = corners[t];
            const int to = corners[t % 3 == 2 ? t - 2 : t + 1];
            if (to == (from + 1) % n) {
                mNewPosition[static_cast<std::size_t>(start + from)] = g + t;
                continue;
            }
            const long long key = static_cast<long long>(std::min(from, to)) * n + std::max(from, to);
            if (std::find(mSeen.begin(), mSeen.end(), key) != mSeen.end()) continue;
            mSeen.push_back(key);
            mDiagonals.push_back(g + t);
        }
    }
    // The source's edges, moved to their new positions, then the diagonals.
    bool Apply(const KVizMesh& source, KVizMesh& mesh) const {
        const int count = source.GetEdgeCount();
        const long long total = static_cast<long long>(count) + mDiagonals.size();
        if (total > kVizMaxGeometryItems || !mesh.SetEdgeCount(static_cast<int>(total))) {
            return false;
        }
        const auto positions = static_cast<int>(mNewPosition.size());
        for (int e = 0; e < count; ++e) {
            const int old = source.GetEdge(e);
            mesh.SetEdge(
                e, old >= 0 && old < positions ? mNewPosition[static_cast<std::size_t>(old)] : -1);
        }
        for (std::size_t d = 0; d < mDiagonals.size(); ++d) {
            mesh.SetEdge(count + static_cast<int>(d), mDiagonals[d]);
        }
        return true;
    }

private:
    std::vector<long long> mSeen;
};

// Every triangle of the polygon begun with its material and given its three control points.
bool AddTriangles(KVizMesh& mesh, const int* vertices, const int* corners, int triangles,
                  int material) {
    for (int t = 0; t < triangles; ++t, corners += 3) {
        if (!mesh.BeginPolygon(material, -1, -1, false) || !mesh.AddPolygon(vertices[corners[0]]) ||
            !mesh.AddPolygon(vertices[corners[1]]) || !mesh.AddPolygon(vertices[corners[2]])) {
            return false;
        }
    }
    return true;
}

// The layer entries of one source polygon, gathered for each array and appended at once (their
// room is reserved beforehand, so the appends do not fail).
class EntryAppender {
public:
    void Append(std::vector<EntryCopy>& copies, int polygon, int start, const int* corners,
                int triangles) {
        const int count = 3 * triangles;
        if (static_cast<int>(mItems.size()) < count) mItems.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) mItems[static_cast<std::size_t>(k)] = start + corners[k];
        for (EntryCopy& copy : copies) {
            const int entries = copy.mPerVertex ? count : triangles;
            const std::size_t bytes = static_cast<std::size_t>(entries) * copy.mSize;
            if (mBuffer.size() < bytes) mBuffer.resize(bytes);
            if (copy.mPerVertex) {
                Gather(copy.mFrom, copy.mSize, mItems.data(), count, mBuffer.data());
            } else {
                for (int t = 0; t < triangles; ++t) {
                    std::memcpy(mBuffer.data() + static_cast<std::size_t>(t) * copy.mSize,
                                copy.mFrom + static_cast<std::size_t>(polygon) * copy.mSize,
                                copy.mSize);
                }
            }
            copy.mTo->AppendItems(mBuffer.data(), entries);
        }
    }

private:
    std::vector<int> mItems;
    std::vector<char> mBuffer;
};

}  // namespace

KVizMesh* KVizGeometryConverter::TriangulateMesh(KVizMesh* source) {
    if (!source) return nullptr;
    const int polygonCount = source->GetPolygonCount();
    const int polygonVertices = source->GetPolygonVertexCount();
    const KVizPolygonRecord* records = source->GetPolygons();
    TriangulationPlan plan;
    int dropped = 0;
    for (int i = 0; i < polygonCount; ++i) {
        if (CanCut(records[i], polygonVertices)) {
            plan.mTriangles += records[i].mSize - 2;
        } else {
            ++dropped;
        }
    }
    if (3 * plan.mTriangles > kVizMaxGeometryItems) return nullptr;

    KVizMesh* mesh = KVizMesh::Create(GetSdkManager(), "");
    if (!mesh) return nullptr;
    // The geometry part only: the polygons and their edges are rebuilt below.
    {
        RebuiltArraysAside aside(*source);
        mesh->KVizGeometry::operator=(*source);
    }
    PlanLayerCopies(*source, *mesh, plan);
    const int* materials = MaterialIndicesOf(*source, plan);
    if (!mesh->ReservePolygons(static_cast<int>(plan.mTriangles),
                               static_cast<int>(3 * plan.mTriangles))) {
        mesh->Destroy();
        return nullptr;
    }
    EdgeMap edges;
    if (source->GetEdgeCount() > 0)
        edges.mNewPosition.assign(static_cast<std::size_t>(polygonVertices), -1);

    static const int kTriangle[3] = {0, 1, 2};
    CornerList cornerList;
    EntryAppender entries;
    const int* vertices = source->GetPolygonVertices();
    const KVizVec4* points = source->GetControlPoints();
    const int pointCount = source->GetControlPointsCount();
    for (int i = 0; i < polygonCount; ++i) {
        const KVizPolygonRecord& polygon = records[i];
        if (!CanCut(polygon, polygonVertices)) continue;
        const int n = polygon.mSize;
        const int g = mesh->GetPolygonVertexCount();
        const int* corners = n == 3 ? kTriangle
                                    : cornerList.Make(points, pointCount,
                                                      vertices + polygon.mStart, n);
        if (!AddTriangles(*mesh, vertices + polygon.mStart, corners, n - 2,
                          materials ? materials[i] : -1)) {
            mesh->Destroy();
            return nullptr;
        }
        if (!edges.mNewPosition.empty()) edges.AddPolygon(polygon.mStart, n, g, corners);
        entries.Append(plan.mCopies, i, polygon.mStart, corners, n - 2);
    }
    if (source->GetEdgeCount() > 0 && !edges.Apply(*source, *mesh)) {
        mesh->Destroy();
        return nullptr;
    }
    if (dropped > 0) {
        char text[128];
        std::snprintf(text, sizeof(text), "%d polygon(s) of fewer than three vertices dropped",
                      dropped);
        plan.Report(text);
    }
    if (!plan.mProblems.empty()) {
        mesh->GetError().SetLastError(KVizGeometry::eParameterOutOfRange, plan.mProblems.c_str());
    }
    return mesh;
}

// The surface becomes a NURBS only on the way: when the NURBS is refused, the node keeps its
// surface (which carries the reason) instead of a half-converted geometry. The mesh has the
// surface's shapes in the same order, so the node's shape curves carry over from the surface
// directly.
KVizMesh* KVizGeometryConverter::TriangulateSurfaceThroughNurb(KVizNurbsSurface* surface) {
    KVizNurb* nurb = NurbsSurfaceToNurb(surface);
    if (!nurb) return nullptr;
    KVizMesh* mesh = TriangulateNurb(nurb);
    if (!mesh) {
        surface->GetError().SetLastError(nurb->GetError().GetLastErrorID(),
                                         nurb->GetLastErrorString());
    }
    DestroyTemporaryGeometry(nurb);
    return mesh;
}

bool KVizGeometryConverter::TriangulateInPlace(KVizNode* node) {
    KVizGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry) return false;
    KVizMesh* mesh = nullptr;
    switch (geometry->GetAttributeType()) {
        case KVizNodeAttribute::eMesh:
            mesh = TriangulateMesh(static_cast<KVizMesh*>(geometry));
            break;
        case KVizNodeAttribute::eNurb:
            mesh = TriangulateNurb(static_cast<KVizNurb*>(geometry));
            break;
        case KVizNodeAttribute::ePatch:
            mesh = TriangulatePatch(static_cast<KVizPatch*>(geometry));
            break;
        case KVizNodeAttribute::eNurbsSurface:
            mesh = TriangulateSurfaceThroughNurb(static_cast<KVizNurbsSurface*>(geometry));
            break;
        default:
            return false;
    }
    return mesh && ReplaceNodeGeometry(node, mesh);
}

// ---- control points per polygon vertex ----------------------------------------------------------

namespace {

// The normals of the first layer that holds normals, when they have exactly count direct values.
KVizLayerElementNormal* NormalsOfCount(const KVizGeometryBase& geometry, int count) {
    const KVizLayer* layer = geometry.GetLayerOfType(0, KVizLayerElement::eNormal);
    KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    return normals && normals->GetDirectCount() == count ? normals : nullptr;
}

// Control point k becomes the old control point of polygon vertex k; normals map by control point.
void ExpandPoints(KVizGeometryBase& geometry, KVizLayerElementNormal& normals,
                  const std::vector<int>& positions) {
    const KVizVec4* points = geometry.GetControlPoints();
    std::vector<KVizVec4> expanded;
    expanded.reserve(positions.size());
    for (int position : positions) expanded.push_back(points[position]);
    geometry.InitControlPoints(static_cast<int>(expanded.size()));
    std::copy(expanded.begin(), expanded.end(), geometry.GetControlPoints());
    normals.SetMappingMode(KVizLayerElement::eByControlPoint);
}

}  // namespace

bool KVizGeometryConverter::ExpandControlPointsPerPolygonVertex(KVizMesh* mesh) {
    if (!mesh) return false;
    const int polygonVertices = mesh->GetPolygonVertexCount();
    const int controlPoints = mesh->GetControlPointsCount();
    KVizLayerElementNormal* normals = NormalsOfCount(*mesh, polygonVertices);
    if (!normals || polygonVertices > kVizMaxGeometryItems) return false;
    int* vertices = mesh->GetPolygonVertices();
    const std::vector<int> positions(vertices, vertices + polygonVertices);
    // A polygon vertex naming no control point would be read past the points.
    for (int position : positions) {
        if (position < 0 || position >= controlPoints) return false;
    }
    std::vector<std::pair<KVizGeometryBase*, KVizLayerElementNormal*>> shapes;
    for (int i = 0; i < mesh->GetShapeCount(); ++i) {
        KVizGeometryBase* shape = mesh->GetShape(i);
        KVizLayerElementNormal* shapeNormals =
            shape ? NormalsOfCount(*shape, polygonVertices) : nullptr;
        if (!shapeNormals || shape->GetControlPointsCount() != controlPoints) return false;
        shapes.emplace_back(shape, shapeNormals);
    }

    ExpandPoints(*mesh, *normals, positions);
    for (const auto& shape : shapes) ExpandPoints(*shape.first, *shape.second, positions);
    if (KVizSkin* skin = FirstSkin(mesh)) {
        const std::vector<KVizCluster*> old = ClustersOf(skin);
        KVizWeightedMapping mapping(controlPoints, polygonVertices);
        for (int k = 0; k < polygonVertices; ++k) {
            mapping.Add(positions[static_cast<std::size_t>(k)], k, 1.0);
        }
        std::vector<KVizCluster*> made;
        MapClusters(old, controlPoints, made, &mapping);
        for (KVizCluster* cluster : old) {
            skin->RemoveCluster(cluster);
            cluster->Destroy();
        }
        for (KVizCluster* cluster : made) skin->ConnectSrcObject(cluster);
    }
    for (int k = 0; k < polygonVertices; ++k) vertices[k] = k;
    return true;
}
