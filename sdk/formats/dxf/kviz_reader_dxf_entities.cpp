// The entities of the DXF reader: polyface meshes, 3DFACEs, and the meshes made of them in the
// three groupings.
#include <cstdint>
#include <cstdlib>

#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"
#include "formats/dxf/kviz_dxf_pair_reader_internal.h"
#include "formats/dxf/kviz_dxf_reader_tables_internal.h"
#include "formats/dxf/kviz_reader_dxf.h"
#include "io/kviz_out_of_memory_internal.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_surface_lambert.h"

namespace {

// VERTEX flags: a vertex of a polyface mesh, a face record of one.
constexpr int kMeshVertex = 192;
constexpr int kFaceRecord = 128;
// POLYLINE flag: the polyline is a polyface mesh.
constexpr int kPolyfaceMesh = 64;

// A point of the drawing (Z up) in the scene's axes (Y up).
KVizVec4 SceneAxes(double x, double y, double z) {
    return KVizVec4(x, z, -y, 1.0);
}

std::int64_t Magnitude(int index) {
    return std::llabs(static_cast<long long>(index));
}

}  // namespace

struct KVizReaderDxf::PolylineHeader {
    std::string mLayer;
    int mColor = 0;
};

struct KVizReaderDxf::FaceCorners {
    std::string mLayer;
    KVizVec4 mCorner[4];
    int mCount = 4;
    int mColor = 0;
    bool mDropped = false;
};

// ---- the three groupings ------------------------------------------------------------------------

bool KVizReaderDxf::ReadEntitiesByLayer(KVizNode* parent) {
    DxfLayerLists layers;
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode != 0) continue;
        if (mValue == "ENDSEC" || mValue == "ENDBLK") break;
        if (mValue == "POLYLINE") {
            AddPolylineToLayer(layers);
        } else if (mValue == "3DFACE") {
            Add3DFaceToLayer(layers);
        } else if (mValue == "INSERT") {
            if (!ReadInsert(parent)) return false;
        } else {
            NoteEntity();
        }
    }
    for (auto& [layer, lists] : layers.GetAll()) {
        KVizMesh* mesh = BuildMeshFromLists(lists);
        lists = DxfMeshLists();
        if (!mesh) continue;
        KVizNode* node = AddMeshNode(parent, layer.c_str(), mesh);
        const int* color = mLayerTable->Find(layer);
        if (node && color && *color < 0) node->SetVisibility(false);
    }
    return true;
}

bool KVizReaderDxf::ReadEntitiesPerEntity(KVizNode* parent) {
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode != 0) continue;
        if (mValue == "ENDSEC" || mValue == "ENDBLK") return true;
        const bool polyline = mValue == "POLYLINE";
        if (polyline || mValue == "3DFACE") {
            // The name is taken first: an entity that gives no mesh still uses up its number.
            // Its node is kept only with its mesh, so it is not counted among the empty ones.
            KVizObjectName name(polyline ? "POLYLINE" : "3DFACE");
            mRenaming.Rename(name);
            KVizNode* node =
                KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), name.GetCurrentName()));
            KVizMesh* mesh = polyline ? ReadPolylineMesh() : Read3DFaceMesh();
            if (mesh) {
                node->SetNodeAttribute(mesh);
                parent->AddChild(node);
            } else {
                node->Destroy(false, false);
            }
        } else if (mValue == "INSERT") {
            if (!ReadInsert(parent)) return false;
        } else {
            NoteEntity();
        }
    }
}

bool KVizReaderDxf::ReadEntitiesAsOneNode(KVizNode* parent, const char* name) {
    return ReadEntitiesNode(parent, name);
}

KVizNode* KVizReaderDxf::AddMeshNode(KVizNode* parent, const char* name, KVizMesh* mesh) {
    KVizObjectName unique(name);
    mRenaming.Rename(unique);
    KVizNode* node = KVizNode::Create(GetSdkManager(), unique.GetCurrentName());
    if (!node) {
        // The layer's mesh would be left out of a read that says it succeeded.
        mesh->Destroy(false, false);
        throw std::bad_alloc();
    }
    node->SetNodeAttribute(mesh);
    parent->AddChild(node);
    return node;
}

// ---- POLYLINE -----------------------------------------------------------------------------------

bool KVizReaderDxf::ReadPolylineHeader(PolylineHeader& header) {
    int ownColor = 0;
    int flags = 0;
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode == 0) break;
        if (mCode == 8) {
            header.mLayer = mValue;
        } else if (mCode == 62) {
            ownColor = IntValue();
        } else if (mCode == 70) {
            flags = IntValue();
        }
    }
    // Only a polyface mesh's vertices and face records are read.
    if ((flags & kPolyfaceMesh) == 0) Warn(eLinesNotRead);
    header.mColor = ResolveColor(ownColor, header.mLayer);
    return true;
}

void KVizReaderDxf::ReadPolylineVertices(DxfMeshLists& lists, int polylineColor) {
    const int base = lists.GetVertexCount();
    while (mValue == "VERTEX" && ReadVertex(lists, base, polylineColor)) {
    }
    CheckSequenceEnd();
}

void KVizReaderDxf::CheckSequenceEnd() {
    // A POLYLINE's records run up to its SEQEND: any other entity there is a record lost or
    // broken, and other programs refuse the drawing.
    if (mCode == 0 && mValue != "SEQEND" && mValue != "VERTEX") {
        // In a block's text read in passing, the damage counts only if the block is inserted.
        if (mInPassing) {
            mInPassing->mBroken = true;
        } else {
            mPairs->MarkDamaged();
        }
    }
}

void KVizReaderDxf::AddPolylineToLayer(DxfLayerLists& layers) {
    PolylineHeader header;
    if (!ReadPolylineHeader(header)) return;
    ReadPolylineVertices(layers.Get(header.mLayer), header.mColor);
}

void KVizReaderDxf::AddPolylineToLists(DxfMeshLists& lists) {
    PolylineHeader header;
    if (!ReadPolylineHeader(header)) return;
    ReadPolylineVertices(lists, header.mColor);
}

KVizMesh* KVizReaderDxf::ReadPolylineMesh() {
    PolylineHeader header;
    if (!ReadPolylineHeader(header)) return nullptr;
    if (mValue != "VERTEX") {
        CheckSequenceEnd();
        return nullptr;
    }
    DxfMeshLists lists;
    ReadPolylineVertices(lists, header.mColor);
    return BuildMeshFromLists(lists);
}

bool KVizReaderDxf::ReadVertex(DxfMeshLists& lists, int base, int polylineColor) {
    double point[3] = {0.0, 0.0, 0.0};
    int ownColor = 0;
    int flags = 0;
    int index[4] = {0, 0, 0, 0};
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode == 0) break;
        if (mCode == 10 || mCode == 20 || mCode == 30) {
            point[mCode / 10 - 1] = NumberValue();
        } else if (mCode == 62) {
            ownColor = IntValue();
        } else if (mCode == 70) {
            flags = IntValue();
        } else if (mCode >= 71 && mCode <= 74) {
            index[mCode - 71] = IntValue();
        }
    }
    if (flags == kMeshVertex) {
        lists.AddVertex(SceneAxes(point[0], point[1], point[2]));
    } else if (flags == kFaceRecord) {
        int color = CheckedColor(ownColor);
        if (color == 0) color = polylineColor;
        if (color > 0) lists.MarkColored();
        const std::int64_t a = Magnitude(index[0]);
        const std::int64_t b = Magnitude(index[1]);
        const std::int64_t c = Magnitude(index[2]);
        const std::int64_t d = Magnitude(index[3]);
        const bool quad = d != 0;
        const bool degenerate = !quad && (a == b || b == c || a == c);
        if (a != 0 && b != 0 && c != 0 && !degenerate) {
            // Only vertices this POLYLINE gave before the record.
            const std::int64_t given = lists.GetVertexCount() - base;
            if (a > given || b > given || c > given || d > given) {
                Warn(eFaceIndexOutOfRange);
            } else {
                // The corners in the record's order: other programs take a face turned
                // anticlockwise towards them as its front, and so does the scene.
                const std::int64_t order[4] = {a, b, c, d};
                int face[4];
                const int count = quad ? 4 : 3;
                for (int k = 0; k < count; ++k) face[k] = static_cast<int>(order[k] + base - 1);
                lists.AddFace(color, face, count);
            }
        }
    }
    return mValue == "VERTEX";
}

// ---- 3DFACE -------------------------------------------------------------------------------------

bool KVizReaderDxf::Read3DFace(FaceCorners& face) {
    double value[3][4] = {};
    int ownColor = 0;
    while (true) {
        const std::int64_t before = mPairs->Tell();
        if (!ReadGroupPair()) return false;
        if (mCode == 0) {
            // The entity that ends the face is read by the caller.
            mPairs->Seek(before);
            break;
        }
        if (mCode == 8) {
            face.mLayer = mValue;
        } else if (mCode == 62) {
            ownColor = IntValue();
        } else if (mCode >= 10 && mCode <= 33 && mCode % 10 <= 3) {
            value[mCode / 10 - 1][mCode % 10] = NumberValue();
        }
    }
    for (int k = 0; k < 4; ++k) face.mCorner[k] = SceneAxes(value[0][k], value[1][k], value[2][k]);
    face.mCount = face.mCorner[2] == face.mCorner[3] ? 3 : 4;
    for (int i = 0; i < face.mCount && !face.mDropped; ++i) {
        for (int j = i + 1; j < face.mCount; ++j) {
            if (face.mCorner[i] == face.mCorner[j]) face.mDropped = true;
        }
    }
    face.mColor = ResolveColor(ownColor, face.mLayer);
    return true;
}

void KVizReaderDxf::AddFaceCorners(DxfMeshLists& lists, const FaceCorners& face, bool weld) {
    if (face.mColor > 0) lists.MarkColored();
    int indexes[4];
    for (int k = 0; k < face.mCount; ++k) {
        const KVizVec4& corner = face.mCorner[k];
        indexes[k] = weld ? lists.WeldVertex(corner) : lists.AddVertex(corner);
    }
    lists.AddFace(face.mColor, indexes, face.mCount);
}

void KVizReaderDxf::Add3DFaceToLayer(DxfLayerLists& layers) {
    FaceCorners face;
    if (!Read3DFace(face) || face.mDropped) return;
    AddFaceCorners(layers.Get(face.mLayer), face, mWeld);
}

void KVizReaderDxf::Add3DFaceToLists(DxfMeshLists& lists) {
    FaceCorners face;
    if (!Read3DFace(face) || face.mDropped) return;
    AddFaceCorners(lists, face, mWeld);
}

KVizMesh* KVizReaderDxf::Read3DFaceMesh() {
    FaceCorners face;
    if (!Read3DFace(face) || face.mDropped) return nullptr;
    DxfMeshLists lists;
    AddFaceCorners(lists, face, false);
    return BuildMeshFromLists(lists);
}

// ---- meshes -------------------------------------------------------------------------------------

KVizMesh* KVizReaderDxf::BuildMeshFromLists(const DxfMeshLists& lists) {
    const int vertexCount = lists.GetVertexCount();
    if (vertexCount > kVizMaxGeometryItems || lists.GetFaceVertexCount() > kVizMaxGeometryItems) {
        Warn(eMeshTooLarge);
        return nullptr;
    }
    KVizMesh* mesh = KVizMadeOrOutOfMemory(KVizMesh::Create(GetSdkManager(), ""));
    // The counts are within the bound checked above: room that cannot be had is memory.
    if (!mesh->InitControlPoints(vertexCount) ||
        !mesh->ReservePolygons(lists.GetFaceCount(), lists.GetFaceVertexCount())) {
        mesh->Destroy(false, false);
        throw std::bad_alloc();
    }
    if (KVizVec4* points = mesh->GetControlPoints()) {
        const std::vector<KVizVec4>& vertices = lists.GetVertices();
        for (int i = 0; i < vertexCount; ++i) points[i] = vertices[i];
    }
    const bool colored = lists.HasColor();
    // Past the bound checked above, a mesh that cannot take its materials or faces is short of
    // memory; read on, it would come back short of them.
    if (colored && !mesh->InitMaterialIndices(KVizLayerElement::eByPolygon)) throw std::bad_alloc();
    // The mesh's material index of each colour number; faces without colour take the first.
    int materialOf[256] = {};
    const std::vector<int>& records = lists.GetFaceRecords();
    for (std::size_t at = 0; at < records.size();) {
        const int count = records[at];
        const int color = records[at + 1];
        if (color > 0) {
            KVizSurfaceLambert* material = GetMaterialForColor(color);
            const int added = material ? mesh->AddMaterial(material) : -1;
            if (added >= 0) materialOf[color] = added;
        }
        const int* corners = records.data() + at + 2;
        if (colored) {
            if (!mesh->BeginPolygon(materialOf[color], -1, -1, true)) throw std::bad_alloc();
            for (int k = 0; k < count; ++k)
                if (!mesh->AddPolygon(corners[k])) throw std::bad_alloc();
        } else if (!mesh->AddPolygonOf(corners, count)) {
            throw std::bad_alloc();
        }
        at += 2 + static_cast<std::size_t>(count);
    }
    return mesh;
}
