/*
 * Writes a mesh as the text of one OBJ group, working from a snapshot that checks polygons and
 * normals before any line goes out. The snapshot's points and normals may be posed in place, and
 * are turned to world space only as their lines are written. Texture coordinates, normals and the
 * mesh-wide material come before the faces, because the faces read the "vt" numbers and material
 * flags those steps leave in the snapshot. Numbering runs through the whole file in counters
 * shared between meshes, so each mesh offsets its zero-based indices by the values it finds there.
 */
#include "formats/obj/kviz_obj_mesh_writer_internal.h"

#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "formats/obj/kviz_export_deformation.h"
#include "formats/obj/kviz_obj_material_writer_internal.h"
#include "formats/obj/kviz_obj_text_out_internal.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_texture.h"

namespace {

// Returns -1 both for a missing layer element and for a negative item, so callers need a single
// test for "nothing assigned".
int DirectIndex(const KVizLayerElement* element, int item) {
    return element && item >= 0 ? element->GetDirectIndexOf(item) : -1;
}

}  // namespace

// What one mesh gives the writer, read once and checked: a polygon is written only when it has
// three vertices or more, all of them control points of the mesh.
struct ObjMeshWriter::Mesh {
    enum ENormals { eNoNormals, eNormalsByControlPoint, eNormalsByPolygonVertex };

    // The mesh, layer, polygon and vertex pointers are borrowed: the mesh must outlive this object
    // and keep its arrays in place meanwhile.
    KVizMesh* mMesh = nullptr;
    KVizLayer* mLayer = nullptr;
    // Left at its default by the constructor; Write sets it before anything is posed or
    // transformed.
    KVizAffineMatrix mGlobal;
    // A copy, so that Deform can move the points without touching the mesh. They stay in the
    // node's own space until Write multiplies them by mGlobal.
    std::vector<KVizVec4> mPoints;
    const KVizPolygonRecord* mPolygons = nullptr;
    int mPolygonCount = 0;
    const int* mVertices = nullptr;
    int mVertexCount = 0;
    // Per polygon, the answer of IsWritable. The coordinate and face passes both go by it, so a
    // skipped polygon gets neither "vt" numbers nor an "f" line.
    std::vector<bool> mWritten;
    ENormals mNormalKind = eNoNormals;
    // One entry per control point or per polygon vertex, as mNormalKind says; empty exactly when
    // the kind is eNoNormals.
    std::vector<KVizVec4> mNormals;
    // Per polygon vertex: its "vt" number, -1 for none.
    std::vector<long long> mUVNumbers;
    // True when one "usemtl" before the faces serves the whole mesh; set by WriteMeshMaterial and
    // read by WriteFaces.
    bool mSingleMaterial = true;
    bool mHasMaterial = false;

    explicit Mesh(KVizMesh* mesh);
    int PointCount() const { return static_cast<int>(mPoints.size()); }
    bool IsWritable(int polygon) const;
    // The control point of a normal item.
    int NormalControlPoint(int item) const {
        return mNormalKind == eNormalsByControlPoint ? item : mVertices[item];
    }
    void GatherNormals();
    void Deform(const KVizAffineMatrix& global);
    // The UV the polygon vertex reads, -1 when it reads none.
    int UVIndex(int polygon, int position) const;
};

// The order matters: IsWritable needs the points, vertices and vertex count, and GatherNormals
// sizes its array by them. A null array from the mesh gives a count of zero, so later loops do not
// touch it.
ObjMeshWriter::Mesh::Mesh(KVizMesh* mesh) : mMesh(mesh), mLayer(mesh->GetLayer(0)) {
    const int count = mesh->GetControlPointsCount();
    const KVizVec4* points = mesh->GetControlPoints();
    if (points && count > 0) mPoints.assign(points, points + count);
    mPolygons = mesh->GetPolygons();
    mPolygonCount = mPolygons ? mesh->GetPolygonCount() : 0;
    mVertices = mesh->GetPolygonVertices();
    mVertexCount = mVertices ? mesh->GetPolygonVertexCount() : 0;
    mWritten.resize(static_cast<std::size_t>(mPolygonCount));
    for (int p = 0; p < mPolygonCount; ++p) mWritten[p] = IsWritable(p);
    mUVNumbers.assign(static_cast<std::size_t>(mVertexCount), -1);
    GatherNormals();
}

bool ObjMeshWriter::Mesh::IsWritable(int polygon) const {
    const KVizPolygonRecord& record = mPolygons[polygon];
    // Comparing the size with what is left after the start avoids the sum start + size, which
    // could overflow. With 10 vertices, a polygon of 3 starting at 8 has only 2 left and is
    // refused.
    if (record.mSize < 3 || record.mStart < 0 || record.mSize > mVertexCount - record.mStart) {
        return false;
    }
    for (int k = 0; k < record.mSize; ++k) {
        const int c = mVertices[record.mStart + k];
        if (c < 0 || c >= PointCount()) return false;
    }
    return true;
}

// Takes the normals all or none. Mapping modes other than by control point and by polygon vertex
// leave the count at zero, and so does an empty mesh; both end as eNoNormals.
void ObjMeshWriter::Mesh::GatherNormals() {
    const KVizLayerElementNormal* element = mLayer ? mLayer->GetNormals() : nullptr;
    if (!element) return;
    int count = 0;
    if (element->GetMappingMode() == KVizLayerElement::eByControlPoint) {
        mNormalKind = eNormalsByControlPoint;
        count = PointCount();
    } else if (element->GetMappingMode() == KVizLayerElement::eByPolygonVertex) {
        mNormalKind = eNormalsByPolygonVertex;
        count = mVertexCount;
    }
    mNormals.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Normals that do not cover every item would number the wrong vertices: none then.
        if (!element->GetMappedValue(i, mNormals[i])) count = 0;
    }
    if (count == 0) {
        mNormalKind = eNoNormals;
        mNormals.clear();
    }
}

// Poses points and normals together. Each normal becomes a tip, its control point plus the normal,
// which goes through the same shapes and skin as the points; tip minus posed point is the new
// normal. Point (1,0,0) with normal (0,1,0) has its tip at (1,1,0); if both move by (0,0,5), the
// difference is (0,1,0) again.
void ObjMeshWriter::Mesh::Deform(const KVizAffineMatrix& global) {
    const int count = static_cast<int>(mNormals.size());
    std::vector<KVizVec4> tips(mNormals);
    std::vector<int> owners(static_cast<std::size_t>(count));
    // The tips must be made before the points are posed below, since they start from the unposed
    // positions. The range check is needed because vertices of unwritable polygons have normals
    // here too, and may name no control point.
    for (int k = 0; k < count; ++k) {
        owners[k] = NormalControlPoint(k);
        if (owners[k] >= 0 && owners[k] < PointCount()) tips[k] += mPoints[owners[k]];
    }
    // Normals by polygon vertex need a map, as several tips can belong to one control point. By
    // control point, tip k already belongs to point k.
    const int* map = mNormalKind == eNormalsByPolygonVertex ? owners.data() : nullptr;
    KVizExportApplyShapes(mMesh, mPoints.data(), PointCount());
    KVizExportApplyShapes(mMesh, tips.data(), count, map);
    // Skin follows shapes, for points and tips alike: a tip posed in another order than its point
    // would give a wrong difference.
    KVizExportApplySkin(global, mMesh, mPoints.data(), PointCount());
    KVizExportApplySkin(global, mMesh, tips.data(), count, map);
    // The difference may no longer have unit length; WriteNormals normalizes it.
    for (int k = 0; k < count; ++k) {
        if (owners[k] >= 0 && owners[k] < PointCount()) mNormals[k] = tips[k] - mPoints[owners[k]];
    }
}

// The polygon must be one marked in mWritten, because its start and vertices are used here
// unchecked.
int ObjMeshWriter::Mesh::UVIndex(int polygon, int position) const {
    const KVizLayerElementUV* uvs = mLayer ? mLayer->GetUVs() : nullptr;
    const int vertex = mPolygons[polygon].mStart + position;
    switch (mMesh->GetUVMappingMode()) {
        case KVizLayerElement::eByControlPoint:
            return DirectIndex(uvs, mVertices[vertex]);
        case KVizLayerElement::eByPolygonVertex:
            return DirectIndex(uvs, vertex);
        default:
            return -1;
    }
}

// ---- the mesh ---------------------------------------------------------------------------------

void ObjMeshWriter::Write(KVizNode* node, KVizMesh* mesh) {
    Mesh m(mesh);
    m.mGlobal = node->EvaluateGlobalTransform();
    mOut.Text("g ").Text(ObjOneLine(node->GetName())).Char('\n');
    if (mSettings.mDeformation &&
        (mesh->GetShapeCount() != 0 || mesh->GetDeformerCountOfType(KVizDeformer::eSkin) > 0)) {
        m.Deform(m.mGlobal);
    }
    for (const KVizVec4& point : m.mPoints) {
        const KVizVec4 p = m.mGlobal.MultT(point);
        mOut.Text("v ").Real(p[0]).Char(' ').Real(p[1]).Char(' ').Real(p[2]).Char('\n');
    }
    WriteTextureCoordinates(m);
    WriteNormals(m);
    WriteMeshMaterial(m);
    WriteFaces(m);
    // Positions and normals are counted only after WriteFaces, which takes the current counters as
    // this mesh's bases. A first mesh of 8 points uses 1 to 8 and leaves 9 for the next. The "vt"
    // counter has moved already, as mUVNumbers holds final file numbers.
    mNumbers.mPosition += m.PointCount();
    if (m.mNormalKind != Mesh::eNoNormals)
        mNumbers.mNormal += static_cast<long long>(m.mNormals.size());
}

// Writes the "vt" lines and notes in mUVNumbers which one each polygon vertex uses. Vertices
// without a UV keep -1, as does the whole mesh when textures are mapped in a way not handled here.
void ObjMeshWriter::WriteTextureCoordinates(Mesh& m) {
    const int uvCount = m.mMesh->GetUVCount();
    const KVizVec2* uvs = m.mMesh->GetUVs();
    if (!uvs || uvCount <= 0) return;
    const int textureCount = m.mMesh->GetTextureCount();
    const int textureMapping = m.mMesh->GetTextureMappingMode();
    const long long base = mNumbers.mTextureCoordinate;
    auto line = [this](const KVizVec2& uv, bool swap) {
        mOut.Text("vt ").Real(uv[swap ? 1 : 0]).Char(' ').Real(uv[swap ? 0 : 1]).Char('\n');
    };
    // One orientation fits all UVs here, so the array is written once in its own order and shared
    // entries stay shared: with a base of 5, entry 2 becomes number 7. The last texture decides
    // the swap, the same one the material statement uses.
    if (textureCount == 0 || textureMapping == KVizLayerElement::eAllSame) {
        const KVizTexture* last =
            textureCount > 0 ? m.mMesh->GetTexture(textureCount - 1) : nullptr;
        const bool swap = last && last->GetSwapUV();
        for (int i = 0; i < uvCount; ++i) line(uvs[i], swap);
        for (int p = 0; p < m.mPolygonCount; ++p) {
            if (!m.mWritten[p]) continue;
            for (int k = 0; k < m.mPolygons[p].mSize; ++k) {
                const int uv = m.UVIndex(p, k);
                if (uv >= 0) m.mUVNumbers[m.mPolygons[p].mStart + k] = base + uv;
            }
        }
        mNumbers.mTextureCoordinate += uvCount;
        return;
    }
    if (textureMapping != KVizLayerElement::eByPolygon) return;
    // One line per polygon vertex, each polygon in the UV orientation of its own texture.
    const KVizLayerElementTexture* textures = m.mLayer ? m.mLayer->GetDiffuseTextures() : nullptr;
    // Counts the lines really written, since vertices without a UV get none. A UV used by two
    // polygons is written twice, because their textures may differ in orientation: two triangles
    // over 4 shared UVs give 6 lines.
    long long running = 0;
    for (int p = 0; p < m.mPolygonCount; ++p) {
        if (!m.mWritten[p]) continue;
        const int index = DirectIndex(textures, p);
        const KVizTexture* texture = index >= 0 ? m.mMesh->GetTexture(index) : nullptr;
        const bool swap = texture && texture->GetSwapUV();
        for (int k = 0; k < m.mPolygons[p].mSize; ++k) {
            const int uv = m.UVIndex(p, k);
            if (uv < 0) continue;
            line(uvs[uv], swap);
            m.mUVNumbers[m.mPolygons[p].mStart + k] = base + running++;
        }
    }
    mNumbers.mTextureCoordinate += running;
}

// Writes a line for every gathered normal, even those of skipped polygons, so that item i keeps
// the number base + i that WriteFaces computes.
void ObjMeshWriter::WriteNormals(Mesh& m) {
    if (m.mNormalKind == Mesh::eNoNormals) return;
    // The transpose of the inverse keeps normals perpendicular to the surface under scaling. A
    // mirroring transform turns the faces' winding, which the file keeps as it is: the normals
    // turn over with it, so that they stay on the side the winding gives.
    const KVizAffineMatrix normalMatrix = m.mGlobal.Inverse().Transpose();
    // For a scale of (-1,1,1) the determinant is -1: normal (0,1,0) passes the matrix unchanged
    // and is written as (0,-1,0), matching the reversed winding.
    const double side = m.mGlobal.Determinant3x3() < 0.0 ? -1.0 : 1.0;
    for (const KVizVec4& normal : m.mNormals) {
        KVizVec4 n = normalMatrix.MultT(normal);
        for (int c = 0; c < 3; ++c) n[c] *= side;
        n.Normalize();
        mOut.Text("vn ").Real(n[0]).Char(' ').Real(n[1]).Char(' ').Real(n[2]).Char('\n');
    }
}

// Writes nothing without a material writer or a material, so callers may pass a null default
// material.
void ObjMeshWriter::UseMaterial(KVizSurfaceMaterial* material, KVizTexture* texture,
                                bool replaceBlank) {
    if (!mSettings.mMaterials || !material) return;
    mOut.Text("usemtl ")
        .Text(mSettings.mMaterials->Use(material, texture, replaceBlank))
        .Char('\n');
}

void ObjMeshWriter::WriteMeshMaterial(Mesh& m) {
    KVizMesh* mesh = m.mMesh;
    const int materialCount = mesh->GetMaterialCount();
    const int textureCount = mesh->GetTextureCount();
    m.mHasMaterial = materialCount > 0 || textureCount > 0;
    // A kind with no entries does not count against a single material, whatever its mapping mode.
    m.mSingleMaterial =
        !(materialCount > 0 && mesh->GetMaterialMappingMode() != KVizLayerElement::eAllSame) &&
        !(textureCount > 0 && mesh->GetTextureMappingMode() != KVizLayerElement::eAllSame);
    // A mesh with textures only gets the default material combined with its last texture. When
    // polygons choose their own, neither branch runs and WriteFaces writes the statements.
    if (m.mHasMaterial && m.mSingleMaterial) {
        KVizTexture* texture = textureCount > 0 ? mesh->GetTexture(textureCount - 1) : nullptr;
        KVizSurfaceMaterial* material =
            materialCount > 0 ? mesh->GetMaterial(materialCount - 1) : nullptr;
        UseMaterial(material ? material : mSettings.mDefaultMaterial, texture, true);
    } else if (!m.mHasMaterial) {
        UseMaterial(mSettings.mDefaultMaterial, nullptr, false);
    }
}

namespace {

// The (material, texture) pair of one polygon of a mesh whose polygons choose their own. A
// polygon whose material cannot be found takes the default material, so that it does not
// inherit the one of the polygon written before it.
struct PolygonMaterial {
    KVizSurfaceMaterial* mMaterial = nullptr;
    KVizTexture* mTexture = nullptr;

    bool operator!=(const PolygonMaterial& other) const {
        return mMaterial != other.mMaterial || mTexture != other.mTexture;
    }
};

// Material and texture are looked up independently, each by its own mapping mode. A material
// mapped by control point is taken from the polygon's first one, as a face can have only one.
PolygonMaterial ChoosePolygonMaterial(KVizMesh* mesh, KVizLayer* layer, int polygon,
                                      int firstControlPoint, KVizSurfaceMaterial* fallback) {
    PolygonMaterial pair;
    const int materialCount = mesh->GetMaterialCount();
    const int textureCount = mesh->GetTextureCount();
    const KVizLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    const KVizLayerElementTexture* textures = layer ? layer->GetDiffuseTextures() : nullptr;
    int material = -1;
    switch (materialCount > 0 ? mesh->GetMaterialMappingMode() : -1) {
        case KVizLayerElement::eAllSame:
            material = materialCount - 1;
            break;
        case KVizLayerElement::eByPolygon:
            material = DirectIndex(materials, polygon);
            break;
        case KVizLayerElement::eByControlPoint:
            material = DirectIndex(materials, firstControlPoint);
            break;
        default:
            break;
    }
    pair.mMaterial = material >= 0 ? mesh->GetMaterial(material) : nullptr;
    if (!pair.mMaterial) pair.mMaterial = fallback;
    int texture = -1;
    switch (textureCount > 0 ? mesh->GetTextureMappingMode() : -1) {
        case KVizLayerElement::eAllSame:
            texture = textureCount - 1;
            break;
        case KVizLayerElement::eByPolygon:
            texture = DirectIndex(textures, polygon);
            break;
        default:
            break;
    }
    pair.mTexture = texture >= 0 ? mesh->GetTexture(texture) : nullptr;
    return pair;
}

}  // namespace

// Runs after the coordinate, normal and material steps but before Write advances the position and
// normal counters.
void ObjMeshWriter::WriteFaces(Mesh& m) {
    const long long positionBase = mNumbers.mPosition;
    const long long normalBase = mNumbers.mNormal;
    const bool hasNormals = m.mNormalKind != Mesh::eNoNormals;
    const bool byPolygon = m.mHasMaterial && !m.mSingleMaterial;
    PolygonMaterial current;
    for (int p = 0; p < m.mPolygonCount; ++p) {
        if (!m.mWritten[p]) {
            // The flag belongs to the writer, not the mesh, so the message appears once however
            // many meshes have such polygons.
            if (!mReportedBadPolygons) {
                mInfo +=
                    "Polygons with fewer than 3 vertices or a vertex out of range were not "
                    "written\n";
            }
            mReportedBadPolygons = true;
            continue;
        }
        const KVizPolygonRecord& record = m.mPolygons[p];
        if (byPolygon) {
            const PolygonMaterial pair = ChoosePolygonMaterial(
                m.mMesh, m.mLayer, p, m.mVertices[record.mStart], mSettings.mDefaultMaterial);
            // A statement is written only on a change of pair: polygons using A, A, B, A get one
            // before the first, third and fourth.
            if (pair != current) {
                current = pair;
                UseMaterial(pair.mMaterial, pair.mTexture, true);
            }
        }
        mOut.Char('f');
        for (int k = 0; k < record.mSize; ++k) {
            const int vertex = record.mStart + k;
            const int c = m.mVertices[vertex];
            mOut.Char(' ').Integer(positionBase + c);
            const long long uv = m.mUVNumbers[vertex];
            // The separators depend on what the vertex has. Position 9 alone gives "9", with UV 4
            // "9/4", with normal 1 "9//1", and with both "9/4/1".
            if (uv >= 0) mOut.Char('/').Integer(uv);
            if (!hasNormals) continue;
            const int item = m.mNormalKind == Mesh::eNormalsByControlPoint ? c : vertex;
            mOut.Text(uv >= 0 ? "/" : "//").Integer(normalBase + item);
        }
        mOut.Char('\n');
    }
}
