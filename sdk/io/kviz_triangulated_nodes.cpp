/*
 * Puts a triangle mesh in place of a node's geometry and undoes that on destruction. Triangulate
 * picks a conversion by the geometry's attribute type and touches the node only once a mesh
 * exists, then records the node with the attribute it displaced. The destructor goes through these
 * records, so the nodes must still exist at that point.
 */
#include "io/kviz_triangulated_nodes_internal.h"

#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"

namespace {

KVizMesh* TriangleMeshOf(KVizGeometryConverter& converter, KVizGeometry* geometry) {
    switch (geometry->GetAttributeType()) {
        case KVizNodeAttribute::eMesh:
            return converter.TriangulateMesh(static_cast<KVizMesh*>(geometry));
        case KVizNodeAttribute::eNurb:
            return converter.TriangulateNurb(static_cast<KVizNurb*>(geometry));
        case KVizNodeAttribute::ePatch:
            return converter.TriangulatePatch(static_cast<KVizPatch*>(geometry));
        case KVizNodeAttribute::eNurbsSurface: {
            KVizNurb* nurb = converter.NurbsSurfaceToNurb(static_cast<KVizNurbsSurface*>(geometry));
            if (!nurb) return nullptr;
            KVizMesh* mesh = converter.TriangulateNurb(nurb);
            nurb->Destroy();
            return mesh;
        }
        default:
            return nullptr;
    }
}

}  // namespace

KVizTriangulatedNodes::~KVizTriangulatedNodes() {
    // Newest first matters for a node triangulated twice: its records are (node, own) and (node,
    // mesh1), and undoing from the front would put mesh1 back last and destroy the node's own
    // geometry.
    for (auto it = mOwnGeometry.rbegin(); it != mOwnGeometry.rend(); ++it) {
        if (KVizNodeAttribute* made = it->first->SetNodeAttribute(it->second)) made->Destroy();
    }
}

bool KVizTriangulatedNodes::Triangulate(KVizNode* node) {
    KVizGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry) return false;
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(mManager, "");
    if (!converter) return false;
    KVizMesh* mesh = TriangleMeshOf(*converter, geometry);
    converter->Destroy();
    if (!mesh) return false;
    KVizNodeAttribute* own = node->SetNodeAttribute(mesh);
    mOwnGeometry.emplace_back(node, own);
    return true;
}
