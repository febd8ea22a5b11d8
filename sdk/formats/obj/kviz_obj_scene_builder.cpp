#include "formats/obj/kviz_obj_scene_builder_internal.h"

#include <cstddef>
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
    // over. The positions go chunk by chunk as the groups using them are made.
    data.mTextureCoordinates.shrink_to_fit();
    data.mNormals.shrink_to_fit();
    const std::size_t fileNormals = data.mNormals.size();
    for (const auto& entry : data.mGroups) data.mPositions.CountUses(entry.second.Vertices());
    mRenaming.Reserve(data.mGroups.size());
    for (auto entry = data.mGroups.begin(); entry != data.mGroups.end();) {
        KVizObjectName name(entry->second.Name().c_str());
        mRenaming.Rename(name);
        KVizNode* node = KVizNode::Create(mManager, name.GetCurrentName());
        if (!node) throw std::bad_alloc();
        KVizMesh* mesh = BuildMesh(entry->second, data);
        if (!mesh) {
            node->Destroy(false, false);
            // Short of a group too big for a mesh, only memory keeps one from being made.
            if (entry->second.VertexCount() <= kVizMaxGeometryItems) throw std::bad_alloc();
            return false;
        }
        node->SetNodeAttribute(mesh);
        if (data.mTextured) node->SetShadingMode(5);
        parent->AddChild(node);
        // The group's records, the normals computed for its faces alone and the positions no
        // other group still uses are not needed any more: each mesh made adds to the scene while
        // the records it came from go.
        data.mPositions.ReleaseUses(entry->second.Vertices());
        entry = data.mGroups.erase(entry);
        data.mNormals.resize(fileNormals);
    }
    return true;
}
