#include "formats/obj/kviz_obj_scene_builder_internal.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <new>

#include "core/support/kfile_path.h"
#include "io/krenaming_strategy.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_texture.h"

namespace {

const char* const kWarningTexts[ObjWarnings::eKindCount] = {
    "Faces with fewer than 3 vertices were dropped\n",
    "Faces with a position index out of range were dropped\n",
    "Texture coordinate or normal indexes out of range were ignored\n",
    "Surfaces whose control points do not fill their knot vectors were dropped\n",
    "Group names longer than 1024 characters were cut\n",
};

constexpr int kBSpline = 3;

// The counts of control points a surface's knots and degrees call for, checked to make a NURBS
// of the library's limits.
bool SurfaceCounts(const ObjSurface& surface, int& nu, int& nv) {
    if (surface.mDegreeU < 0 || surface.mDegreeV < 0 ||
        surface.mDegreeU >= KVizNurbsDirections::kVizMaxOrder ||
        surface.mDegreeV >= KVizNurbsDirections::kVizMaxOrder) {
        return false;
    }
    const auto u = static_cast<std::int64_t>(surface.mU.size()) - surface.mDegreeU - 1;
    const auto v = static_cast<std::int64_t>(surface.mV.size()) - surface.mDegreeV - 1;
    if (u < 1 || v < 1 || u > kVizMaxGeometryItems || v > kVizMaxGeometryItems ||
        u * v != static_cast<std::int64_t>(surface.mControlPoints.size())) {
        return false;
    }
    nu = static_cast<int>(u);
    nv = static_cast<int>(v);
    return true;
}

std::size_t Index(int index) {
    return index < 0 ? 0 : static_cast<std::size_t>(index);
}

// Counts the group among the users of the chunks of positions, face vertices and polygons it
// needs.
void CountUses(const ObjGroupRuns& runs, ObjReadData& data) {
    data.mPositions.BeginVisit();
    data.mFaceVertices.BeginVisit();
    data.mPolygons.BeginVisit();
    for (std::size_t r = 0; r < runs.RunCount(); ++r) {
        const ObjGroupRun& run = runs.Run(r);
        const std::size_t lastVertex = run.mFirstVertex + run.mVertices;
        data.mFaceVertices.CountUse(run.mFirstVertex, lastVertex);
        data.mPolygons.CountUse(run.mFirstPolygon, run.mFirstPolygon + run.mPolygons);
        data.mFaceVertices.EachPiece(
            run.mFirstVertex, lastVertex, [&data](const ObjVertexRef* v, const ObjVertexRef* end) {
                for (; v != end; ++v) data.mPositions.CountUseOf(Index(v->mPosition));
            });
    }
}

// The group's polygons and face vertices copied out of the file's lists, each run's chunks
// released once copied. A chunk where a later run of the group starts stays for that run.
void FillGroup(ObjGroup& group, const std::string& name, const ObjGroupRuns& runs,
               ObjReadData& data) {
    group.Reset(name);
    std::vector<ObjVertexRef>& vertices = group.Vertices();
    data.mFaceVertices.BeginVisit();
    data.mPolygons.BeginVisit();
    const std::size_t count = runs.RunCount();
    for (std::size_t r = 0; r < count; ++r) {
        const ObjGroupRun& run = runs.Run(r);
        const int offset = static_cast<int>(vertices.size());
        data.mFaceVertices.EachPiece(
            run.mFirstVertex, run.mFirstVertex + run.mVertices,
            [&vertices](const ObjVertexRef* begin, const ObjVertexRef* end) {
                vertices.insert(vertices.end(), begin, end);
            });
        data.mPolygons.EachPiece(
            run.mFirstPolygon, run.mFirstPolygon + run.mPolygons,
            [&group, offset](const ObjPolygon* polygon, const ObjPolygon* end) {
                for (; polygon != end; ++polygon) {
                    ObjPolygon moved = *polygon;
                    moved.mFirst += offset;
                    group.AddPolygon(moved, moved.mSmoothing);
                }
            });
        std::size_t vertexEnd = run.mFirstVertex + run.mVertices;
        std::size_t polygonEnd = run.mFirstPolygon + run.mPolygons;
        if (r + 1 < count) {
            const ObjGroupRun& next = runs.Run(r + 1);
            const auto chunkStart = [](std::size_t index, std::size_t size) {
                return index - index % size;
            };
            vertexEnd = std::min(vertexEnd, chunkStart(next.mFirstVertex,
                                                       ObjFaceVertices::kChunkSize));
            polygonEnd = std::min(polygonEnd, chunkStart(next.mFirstPolygon,
                                                         ObjPolygons::kChunkSize));
        }
        data.mFaceVertices.ReleaseUse(run.mFirstVertex, vertexEnd);
        data.mPolygons.ReleaseUse(run.mFirstPolygon, polygonEnd);
    }
}

void CopyKnots(double* knots, int count, const std::vector<double>& values) {
    if (!knots) return;
    for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i) knots[i] = values[i];
}

}  // namespace

void ObjWarnings::Report(EKind kind) {
    if (mReported[kind]) return;
    mReported[kind] = true;
    mInfo += kWarningTexts[kind];
}

KVizNurb* ObjSceneBuilder::BuildNurb(const ObjSurface& surface, const ObjPositions& positions) {
    if (surface.mType != kBSpline || !surface.mRational) return nullptr;
    int nu = 0;
    int nv = 0;
    if (!SurfaceCounts(surface, nu, nv)) {
        mWarnings.Report(ObjWarnings::eBadSurface);
        return nullptr;
    }
    KVizNurb* nurb = KVizNurb::Create(mManager, "");
    if (!nurb) throw std::bad_alloc();
    // The file's u direction is the NURBS's V direction and the other way round.
    if (!nurb->SetOrder(surface.mDegreeV + 1, surface.mDegreeU + 1) ||
        !nurb->InitControlPoints(nv, KVizNurb::eOpen, nu, KVizNurb::eOpen)) {
        mWarnings.Report(ObjWarnings::eBadSurface);
        nurb->Destroy(false, false);
        return nullptr;
    }
    nurb->SetStep(3, 3);
    CopyKnots(nurb->GetUKnotVector(), nurb->GetUKnotCount(), surface.mV);
    CopyKnots(nurb->GetVKnotVector(), nurb->GetVKnotCount(), surface.mU);
    KVizVec4* points = nurb->GetControlPoints();
    for (int k = 0; points && k < static_cast<int>(surface.mControlPoints.size()); ++k) {
        points[k / nu + nv * (k % nu)] = positions[surface.mControlPoints[k]];
    }
    if (surface.mMaterial) nurb->AddMaterial(surface.mMaterial);
    if (surface.mTexture) {
        surface.mTexture->SetSwapUV(true);
        nurb->AddTexture(surface.mTexture);
    }
    return nurb;
}

void ObjSceneBuilder::AddSurface(KVizScene* scene, const std::string& groupName,
                                 const ObjSurface& surface, const ObjPositions& positions) {
    KVizNurb* nurb = BuildNurb(surface, positions);
    if (!nurb) return;
    KVizObjectName name(groupName.c_str());
    mRenaming.Rename(name);
    KVizNode* node = KVizNode::Create(mManager, name.GetCurrentName());
    KVizNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!node || !root) {
        if (node) node->Destroy(false, false);
        nurb->Destroy(false, false);
        // A node that cannot be made is memory run out: the read fails rather than lose it.
        if (!node) throw std::bad_alloc();
        return;
    }
    node->SetNodeAttribute(nurb);
    root->AddChild(node);
}

bool ObjSceneBuilder::BuildScene(KVizScene* scene, ObjReadData& data, bool referenceNode,
                                 const KString& filePath) {
    KVizNode* parent = scene ? scene->GetRootNode() : nullptr;
    if (!parent) return false;
    if (referenceNode) {
        const KString name = KVizPathGetFileName(filePath.Buffer(), false) + "_root";
        KVizNode* reference = KVizNode::Create(mManager, name.Buffer());
        if (!reference) throw std::bad_alloc();
        parent->AddChild(reference);
        parent = reference;
    }
    // The other element lists stay until the last mesh is made: give back what their growth left
    // over. The positions, face vertices and polygons go chunk by chunk as the groups using them
    // are made.
    data.mTextureCoordinates.shrink_to_fit();
    data.mNormals.shrink_to_fit();
    const std::size_t fileNormals = data.mNormals.size();
    const std::vector<std::size_t> order = data.mGroups.InNameOrder();
    for (const std::size_t g : order) CountUses(data.mGroups.Runs(g), data);
    mRenaming.Reserve(order.size());
    ObjGroup group;
    for (const std::size_t g : order) {
        FillGroup(group, data.mGroups.Name(g), data.mGroups.Runs(g), data);
        KVizObjectName name(group.Name().c_str());
        mRenaming.Rename(name);
        KVizNode* node = KVizNode::Create(mManager, name.GetCurrentName());
        if (!node) throw std::bad_alloc();
        KVizMesh* mesh = BuildMesh(group, data);
        if (!mesh) {
            node->Destroy(false, false);
            // Short of a group too big for a mesh, only memory keeps one from being made.
            if (group.VertexCount() <= kVizMaxGeometryItems) throw std::bad_alloc();
            return false;
        }
        node->SetNodeAttribute(mesh);
        if (data.mTextured) node->SetShadingMode(5);
        parent->AddChild(node);
        // The normals computed for the group's faces alone and the positions no other group still
        // uses are not needed any more: each mesh made adds to the scene while the records it
        // came from go.
        data.mPositions.BeginVisit();
        for (const ObjVertexRef& vertex : group.Vertices())
            data.mPositions.ReleaseUseOf(Index(vertex.mPosition));
        data.mNormals.resize(fileNormals);
    }
    return true;
}
