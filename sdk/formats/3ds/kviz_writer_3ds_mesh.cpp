// Meshes and their materials as 3DS mesh and material records, and the texture files beside the
// written file.
#include <algorithm>
#include <new>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/support/kfile_path.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

using namespace k3ds_writer;

namespace {

// The largest value a std::uint16_t holds. BuildMesh checks its vertex and face totals against it
// before the first narrowing cast, so the casts of indexes and counts that follow can't wrap.
constexpr int kMaxCount = 65535;

// The quaternion of a rotation matrix, as (x, y, z, w).
void QuaternionOf(const double e[3][3], double q[4]) {
    // For a rotation, t is the square of w. Dividing by w is only sound when it is clearly above
    // zero, so half turns, where w vanishes, go to the branches below. The identity gives t = 1
    // and q = (0, 0, 0, 1).
    const double t = (e[0][0] + e[1][1] + e[2][2] + 1.0) / 4.0;
    if (t > 1e-10) {
        q[3] = std::sqrt(t);
        q[0] = (e[1][2] - e[2][1]) / (4 * q[3]);
        q[1] = (e[2][0] - e[0][2]) / (4 * q[3]);
        q[2] = (e[0][1] - e[1][0]) / (4 * q[3]);
        return;
    }
    q[3] = 0.0;
    // With w at zero, s is the square of x, and y and z follow from the products 2xy and 2xz in
    // the first row. A half turn about X, with diagonal (1, -1, -1), gives s = 1 and q = (1, 0, 0,
    // 0).
    const double s = -(e[1][1] + e[2][2]) / 2.0;
    if (s > 1e-10) {
        q[0] = std::sqrt(s);
        q[1] = e[0][1] / (2 * q[0]);
        q[2] = e[0][2] / (2 * q[0]);
        return;
    }
    q[0] = 0.0;
    // With x zero as well, s2 is the square of y. If that vanishes too, the axis can only be Z: a
    // half turn about Z, with diagonal (-1, -1, 1), falls through both tests to q = (0, 0, 1, 0).
    const double s2 = (1.0 - e[2][2]) / 2.0;
    if (s2 > 1e-10) {
        q[1] = std::sqrt(s2);
        q[2] = e[1][2] / (2 * q[1]);
    } else {
        q[1] = 0.0;
        q[2] = 1.0;
    }
}

// The rows of the rotation of a unit quaternion, in the convention of the rows of EulerRows.
void RowsOfQuaternion(const double q[4], double f[3][3]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    f[0][0] = 1 - 2 * (y * y + z * z);
    f[0][1] = 2 * (x * y + z * w);
    f[0][2] = 2 * (x * z - y * w);
    f[1][0] = 2 * (x * y - z * w);
    f[1][1] = 1 - 2 * (x * x + z * z);
    f[1][2] = 2 * (y * z + x * w);
    f[2][0] = 2 * (x * z + y * w);
    f[2][1] = 2 * (y * z - x * w);
    f[2][2] = 1 - 2 * (x * x + y * y);
}

// Euler angles (degrees) of the same rotation expressed in the 3DS axes.
KVizVec4 ConvertRotation(const KVizVec4& r) {
    double e[3][3], q[4], f[3][3];
    EulerRows(r[0], r[1], r[2], e);
    QuaternionOf(e, q);
    // The axis of the rotation goes through the same change as the points, (x, y, z) to (x, -z,
    // y), while w, and so the amount of turn, stays. This must match the axis change BuildMesh
    // applies to translations and vertices.
    const double turned[4] = {q[0], -q[2], q[1], q[3]};
    RowsOfQuaternion(turned, f);
    const double d = 57.29577951308232;
    // At a middle angle of 90 degrees either way, the first and third angles turn about the same
    // line and only their combination is defined. The third is set to zero and the first takes the
    // whole turn. These two tests also keep the argument of asin below within its range.
    if (f[0][2] >= 0.999999) return KVizVec4(std::atan2(-f[2][1], -f[2][0]) * d, -90.0, 0.0);
    if (f[0][2] <= -0.999999) return KVizVec4(std::atan2(f[1][0], f[1][1]) * d, 90.0, 0.0);
    return KVizVec4(std::atan2(f[1][2], f[2][2]) * d, -std::asin(f[0][2]) * d,
                    std::atan2(f[0][1], f[0][0]) * d);
}

// A mesh matrix that mirrors (a negative determinant) tells readers that the object's own X axis
// is mirrored: once the matrix's inverse has brought the vertices back, they mirror them in that
// axis. The vertices go out mirrored in it already, so that readers find them where the scene has
// them.
void MirrorInOwnX(const float m[12], FtkPoint* points, int count) {
    const double a[3][3] = {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
    // Only the upper 3x3 part decides whether the matrix mirrors; m[9] to m[11] hold the
    // translation. The negated test also returns for a zero or NaN determinant, so the inverse
    // below never divides by zero.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(det < 0.0)) return;
    double inverse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two indexes cyclically gives each cofactor its sign without a
            // separate factor of -1. Rows and columns are exchanged, as the inverse is the
            // transposed cofactor matrix over the determinant.
            const int c1 = (r + 1) % 3, c2 = (r + 2) % 3, r1 = (c + 1) % 3, r2 = (c + 2) % 3;
            inverse[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    for (int i = 0; i < count; ++i) {
        // A point is its own coordinates times the rows, plus the translation.
        const double p[3] = {points[i].x - m[9], points[i].y - m[10], points[i].z - m[11]};
        double own[3];
        for (int c = 0; c < 3; ++c) own[c] = p[0] * inverse[0][c] + p[1] * inverse[1][c] + p[2] * inverse[2][c];
        // With rows diag(-2, 1, 1) and translation (10, 0, 0), the point (4, 0, 0) has the own X
        // (4 - 10) / -2 = 3. Negated to -3 and put back through the matrix, it lands at -3 * -2 +
        // 10 = 16.
        own[0] = -own[0];
        double q[3];
        for (int c = 0; c < 3; ++c) q[c] = own[0] * a[0][c] + own[1] * a[1][c] + own[2] * a[2][c] + m[9 + c];
        points[i] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2])};
    }
}

// A null array and an index outside it both give -1, so callers have one value to test for "no
// entry".
int IndexAt(const int* array, int count, int index) {
    return array && index >= 0 && index < count ? array[index] : -1;
}

// The face normal of three points, of unit length.
KVizVec4 FaceNormal(const KVizVec4& a, const KVizVec4& b, const KVizVec4& c) {
    // Corners that run counterclockwise as seen by the viewer give a normal towards the viewer:
    // (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1). The fourth component is fixed at 1, so that
    // BuildMesh can compare it with mesh normals built the same way.
    KVizVec4 n = (c - b).CrossProduct(a - b);
    n.Normalize();
    return KVizVec4(n[0], n[1], n[2], 1.0);
}

}  // namespace

// Changes the mesh it is given, so BuildMesh calls it only on a copy of its own. If the material
// can't be created the mesh keeps none, and BuildMesh then writes no material lists for it.
void KVizWriter3DS::GiveDefaultMaterial(KVizMesh* mesh) {
    KVizSurfaceLambert* lambert = KVizSurfaceLambert::Create(GetSdkManager(), "Default");
    if (!lambert) return;
    using Vector3 = vizVectorTemplate3<double>;
    lambert->GetAmbientColor().Set(Vector3(0.588, 0.588, 0.588));
    lambert->GetDiffuseColor().Set(Vector3(0.588, 0.588, 0.588));
    mesh->AddMaterial(lambert, 0);
    KVizLayer* layer = mesh->GetLayer(0);
    KVizLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
    if (!element) return;
    // One index entry, 0, under the mapping eAllSame makes each polygon use the material just
    // added, whatever the polygon count.
    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    element->GetIndexArray().SetCount(1);
    element->GetIndexArray().SetAt(0, 0);
    element->SetMappingMode(KVizLayerElement::eAllSame);
}

// Gives each polygon vertex a control point of its own, so that a UV per polygon vertex becomes a
// UV per control point: a cube of 8 points and 6 quads comes out with 24 points. The source mesh
// is only read. The caller owns the result and must destroy it; null means it could not be
// created, and BuildMesh then carries on with the original mesh.
KVizMesh* KVizWriter3DS::SplitMeshByPolygonVertex(KVizMesh* mesh) {
    KVizMesh* split = KVizMesh::Create(GetSdkManager(), "");
    if (!split || !split->CopyLayers(*mesh)) return split;
    split->InitUVs(0);
    split->InitTextureUV(KVizLayerElement::eByControlPoint);
    const int* materials = mesh->GetMaterialIndices();
    const int materialCount = mesh->GetMaterialIndexCount();
    const bool materialByPolygon = mesh->GetMaterialMappingMode() == KVizLayerElement::eByPolygon;
    KVizLayer* layer0 = mesh->GetLayer(0);
    KVizLayerElementTexture* textures = layer0 ? layer0->GetDiffuseTextures() : nullptr;
    const bool textureByPolygon =
        textures && textures->GetMappingMode() == KVizLayerElement::eByPolygon;
    const KVizVec4* points = mesh->GetControlPoints();
    const int pointCount = mesh->GetControlPointsCount();
    const KVizVec4* normals = mesh->GetNormals();
    const bool normalsByPoint = normals && mesh->GetNormalsMappingMode() == KVizLayerElement::eByControlPoint;
    const KVizVec2* uvs = mesh->GetUVs();
    const int uvCount = mesh->GetUVCount();
    std::vector<KVizVec4> newPoints, newNormals;
    newPoints.reserve(mesh->GetPolygonVertexCount());
    split->ReservePolygons(mesh->GetPolygonCount(), mesh->GetPolygonVertexCount());
    // Index of the new control point. It runs on across polygons and moves in step with newPoints
    // and the added UVs, so entry j of each belongs to the same polygon vertex.
    int j = 0;
    for (int poly = 0; poly < mesh->GetPolygonCount(); ++poly) {
        // A polygon without a material entry gets material 0 instead of -1. Other mapping modes
        // need no index per polygon and pass 0.
        const int material = materialByPolygon ? std::max(0, IndexAt(materials, materialCount, poly)) : 0;
        int texture = 0;
        bool swap = false;
        if (textureByPolygon) {
            // A polygon without a map (-1) keeps none.
            texture = IndexAt(textures->GetIndexArray().GetArray(),
                              textures->GetIndexArray().GetCount(), poly);
            const KVizTexture* used = texture >= 0 ? mesh->GetTexture(texture, 0) : nullptr;
            // The swap is a property of the texture, so it can differ from polygon to polygon. It
            // is applied to the UV values themselves as they are copied.
            swap = used && used->GetSwapUV();
        }
        if (!split->BeginPolygon(material, texture, -1, true)) throw std::bad_alloc();
        const int start = mesh->GetPolygonVertexIndex(poly);
        for (int k = 0; k < mesh->GetPolygonSize(poly); ++k, ++j) {
            const int c = mesh->GetPolygonVertex(poly, k);
            const bool valid = c >= 0 && c < pointCount;
            // An invalid control point index still adds a point, at the default value; leaving it
            // out would shift the points, normals and UVs of the later polygon vertices against
            // each other.
            newPoints.push_back(valid ? points[c] : KVizVec4());
            if (normalsByPoint) newNormals.push_back(valid ? normals[c] : KVizVec4());
            else if (normals) newNormals.push_back(normals[start + k]);
            if (!split->AddPolygon(j, -1)) throw std::bad_alloc();
            const int uv = mesh->GetTextureUVIndex(poly, k);
            KVizVec2 value = uvs && uv >= 0 && uv < uvCount ? uvs[uv] : KVizVec2(0.0, 0.0);
            if (swap) value = KVizVec2(value[1], value[0]);
            split->AddTextureUV(value);
        }
    }
    // The arrays are filled only now, when j holds the final number of points and the copy from
    // newPoints fits exactly.
    split->InitControlPoints(j);
    std::copy(newPoints.begin(), newPoints.end(), split->GetControlPoints());
    if (normals && split->InitNormals(0) && split->GetNormals())
        std::copy(newNormals.begin(), newNormals.end(), split->GetNormals());
    return split;
}

namespace {

// The record's vertices: one per control point and, where polygon vertices of one control point
// carry different UVs, one more per further UV, so that no UV is lost.
struct VertexTable {
    std::vector<int> mSource;     // the control point of each vertex
    std::vector<KVizVec2> mUV;    // the UV of each vertex
    std::vector<int> mCorner;     // the vertex of each polygon vertex; empty: the control point
};

bool SameUV(const KVizVec2& a, const KVizVec2& b) {
    // Compared at the float precision the record stores. Two doubles such as 0.1 and 0.1 + 1e-12
    // become the same float, and telling them apart would use up another of the limited vertices
    // for nothing.
    return static_cast<float>(a[0]) == static_cast<float>(b[0]) &&
           static_cast<float>(a[1]) == static_cast<float>(b[1]);
}

// The first entries are always the control points in their own order, so a control point index is
// also a valid vertex index; extra vertices only follow after them. Without UVs, or with a mapping
// mode not handled here, the table stays at one vertex per control point with UV (0, 0).
VertexTable BuildVertexTable(KVizMesh* mesh, bool textured) {
    const int points = mesh->GetControlPointsCount();
    VertexTable table;
    table.mSource.resize(points);
    for (int i = 0; i < points; ++i) table.mSource[i] = i;
    table.mUV.assign(points, KVizVec2(0.0, 0.0));
    const KVizVec2* uvs = mesh->GetUVs();
    const int uvCount = mesh->GetUVCount();
    if (!textured || !uvs) return table;
    if (mesh->GetUVMappingMode() == KVizLayerElement::eByControlPoint) {
        for (int i = 0; i < points && i < uvCount; ++i) table.mUV[i] = uvs[i];
        return table;
    }
    if (mesh->GetUVMappingMode() != KVizLayerElement::eByPolygonVertex) return table;
    // From here on mCorner is filled, and BuildMesh looks up its face corners there instead of
    // using control point indexes directly. Its size is fixed before the loop, which keeps the
    // reference taken to an element valid while mSource and mUV grow.
    table.mCorner.assign(mesh->GetPolygonVertexCount(), -1);
    std::vector<char> assigned(points, 0);
    // The vertices of one control point form a chain that starts at the control point's own
    // vertex. Take point 5 of an 8-point mesh with the UVs A, B, A, C: A goes to vertex 5, B makes
    // vertex 8, the second A finds vertex 5 again, and C makes vertex 9, linked after 8.
    std::vector<int> next(points, -1);  // the next vertex of the same control point
    for (int poly = 0; poly < mesh->GetPolygonCount(); ++poly) {
        const int start = mesh->GetPolygonVertexIndex(poly);
        for (int k = 0; k < mesh->GetPolygonSize(poly); ++k) {
            const int c = mesh->GetPolygonVertex(poly, k);
            int& corner = table.mCorner[start + k];
            corner = c;
            const int uv = mesh->GetTextureUVIndex(poly, k);
            // A corner without a valid UV stays on its control point's own vertex. A corner with
            // an invalid control point keeps the bad index, which BuildMesh finds when it checks
            // the triangle.
            if (c < 0 || c >= points || uv < 0 || uv >= uvCount) continue;
            // The first UV replaces the initial (0, 0) rather than being compared with it;
            // otherwise the placeholder would stay behind as an unused vertex.
            if (!assigned[c]) {
                assigned[c] = 1;
                table.mUV[c] = uvs[uv];
                continue;
            }
            int v = c;
            while (!SameUV(table.mUV[v], uvs[uv]) && next[v] >= 0) v = next[v];
            if (!SameUV(table.mUV[v], uvs[uv])) {
                // The new vertex takes the next free index, so mSource, mUV and next must each
                // grow by one here to stay of equal length.
                next[v] = static_cast<int>(table.mSource.size());
                v = next[v];
                table.mSource.push_back(c);
                table.mUV.push_back(uvs[uv]);
                next.push_back(-1);
            }
            corner = v;
        }
    }
    return table;
}

}  // namespace

// Writes the vertices already placed in the scene, in the file's axes, and beside them the
// object's matrix made from t, r and s. It also builds the materials the faces use and puts them
// in the database. The caller owns the record returned; null means that the mesh was missing,
// empty or too large, or that memory ran out.
FtkMeshRecord* KVizWriter3DS::BuildMesh(KVizMesh* mesh, const KVizVec4& t, const KVizVec4& r,
                                        const KVizVec4& s, const char* name,
                                        const KVizAffineMatrix* vertexMatrix) {
    if (!mesh) return nullptr;
    // What the file needs of the mesh (UVs by control point, a material) is made on a copy: the
    // caller's mesh stays as it was.
    struct Destroyer {
        void operator()(KVizMesh* copy) const { copy->Destroy(); }
    };
    std::unique_ptr<KVizMesh, Destroyer> copy;
    const bool textured = mExportTexture && mesh->GetTextureCount(0) > 0;
    // Here each polygon vertex gets its own point. When this is not chosen, BuildVertexTable adds
    // vertices only where the UVs of one point differ.
    if (textured && mTexUVByPolygon && mesh->GetUVMappingMode() == KVizLayerElement::eByPolygonVertex) {
        if (KVizMesh* split = SplitMeshByPolygonVertex(mesh)) {
            copy.reset(split);
            mesh = split;
        }
    }
    // GiveDefaultMaterial will change this mesh further down, so it must be a copy by then. A
    // split mesh already is one and is not copied again.
    if (mesh->GetMaterialCount(0) == 0 && mesh->GetTextureCount(0) > 0 && !copy) {
        copy.reset(KVizMesh::Create(GetSdkManager(), ""));
        if (!copy) return nullptr;
        *copy = *mesh;
        mesh = copy.get();
    }
    const int polygons = mesh->GetPolygonCount();
    const int points = mesh->GetControlPointsCount();
    if (polygons == 0 || points == 0) return nullptr;
    long faceTotal = 0;
    // A polygon of n corners becomes n - 2 triangles: a quad counts 2, and one with fewer than
    // three corners counts 0. The face loop below skips the same polygons, so it fills exactly
    // this many faces.
    for (int p = 0; p < polygons; ++p) faceTotal += std::max(0, mesh->GetPolygonSize(p) - 2);
    // The UVs go out whenever the mesh has them, with or without a texture to use them.
    const bool withUVs = mesh->GetUVs() && mesh->GetUVCount() > 0;
    const VertexTable table = BuildVertexTable(mesh, withUVs);
    const int vertexCount = static_cast<int>(table.mSource.size());
    // The format's counts and indexes are 16-bit: a larger mesh is refused, never wrapped.
    if (vertexCount > kMaxCount || faceTotal > kMaxCount) {
        GetInfoText() += "Mesh ";
        GetInfoText() += name;
        GetInfoText() += " has more than 65535 vertices or faces and was not written.\n";
        return nullptr;
    }
    ++mMeshCounter;
    FtkMeshRecord* record = nullptr;
    FtkInitMesh(&record, static_cast<std::uint16_t>(vertexCount),
                static_cast<std::uint16_t>(faceTotal), 0xFFFF);
    // An array that could not be had leaves the toolkit's error set, which fails the write.
    if (!record || FtkErrorPending() || (vertexCount > 0 && (!record->vertices || !record->texVertices)) ||
        (faceTotal > 0 && (!record->faces || !record->smoothGroups))) {
        FtkReleaseMesh(&record);
        return nullptr;
    }
    CopyName(record->name, 10, name);
    // A mesh without UVs writes no texture vertices: zeros would read as a UV set it never had.
    if (!withUVs) record->texVertexCount = 0;

    const KVizVec4 a = ConvertRotation(r);
    // Scale factors only change places with the axes, as turning an axis round does not change a
    // length along it: (1, 2, 3) becomes (1, 3, 2).
    const KVizVec4 k(s[0], s[2], s[1]);
    double rows[3][3];
    EulerRows(a[0], a[1], a[2], rows);
    // Each row is an axis of the object, scaled by its own factor. For points written as rows,
    // this means scale first, then rotation. MirrorInOwnX relies on this layout, with the
    // translation in 9 to 11.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) record->matrix[row * 3 + c] = static_cast<float>(k[row] * rows[row][c]);
    record->matrix[9] = static_cast<float>(t[0]);
    // The scene's Y becomes the file's Z, and its Z becomes the file's negative Y: the translation
    // (1, 2, 3) is written as (1, -3, 2).
    record->matrix[10] = static_cast<float>(-t[2]);
    record->matrix[11] = static_cast<float>(t[1]);

    // This matrix places the points and works in scene axes; the change to file axes comes after
    // it. A given vertexMatrix replaces it for the vertices only, and the record's matrix still
    // comes from t, r and s.
    KVizAffineMatrix place;
    if (vertexMatrix) {
        place = *vertexMatrix;
    } else {
        double e[3][3];
        EulerRows(r[0], r[1], r[2], e);
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) place[row][c] = s[row] * e[row][c];
        for (int c = 0; c < 3; ++c) place[3][c] = t[c];
    }
    const KVizVec4* p = mesh->GetControlPoints();
    for (int i = 0; i < vertexCount; ++i) {
        const KVizVec4& point = p[table.mSource[i]];
        double q[3];
        for (int c = 0; c < 3; ++c)
            q[c] = point[0] * place[0][c] + point[1] * place[1][c] + point[2] * place[2][c] + place[3][c];
        record->vertices[i] = {static_cast<float>(q[0]), static_cast<float>(-q[2]),
                               static_cast<float>(q[1])};
        if (withUVs)
            record->texVertices[i] = {static_cast<float>(table.mUV[i][0]),
                                      static_cast<float>(table.mUV[i][1])};
    }
    // Needs both the finished matrix and vertices already in file axes, so it has to stay after
    // the two steps above.
    MirrorInOwnX(record->matrix, record->vertices, vertexCount);

    // Done before the material counts and indexes are read below, so that they include the default
    // material.
    if (mesh->GetMaterialCount(0) == 0 && mesh->GetTextureCount(0) > 0) GiveDefaultMaterial(mesh);
    const bool grouped = mExportMaterial && mesh->GetMaterialCount(0) > 0;
    const int materialCount = mesh->GetMaterialCount(0);
    const int textureCount = mesh->GetTextureCount(0);
    const int* materialIndices = mesh->GetMaterialIndices();
    const int materialIndexCount = mesh->GetMaterialIndexCount();
    const int materialMode = mesh->GetMaterialMappingMode();
    // Two maps: the first maps' indexes are on layer 0, the second maps' on layer 1.
    const bool twoTextures =
        mesh->GetLayerTypeCount(KVizLayerElement::eDiffuseTexture) > 1 && textureCount > 1;
    KVizLayer* layer0 = mesh->GetLayer(0);
    KVizLayer* layer1 = mesh->GetLayer(1);
    KVizLayerElementTexture* textureElement = layer0 ? layer0->GetDiffuseTextures() : nullptr;
    KVizLayerElementTexture* secondElement =
        twoTextures && layer1 ? layer1->GetDiffuseTextures() : nullptr;
    std::vector<int> firstArray, secondArray;
    if (grouped && (textured || twoTextures) && textureElement) {
        const auto& indices = textureElement->GetIndexArray();
        firstArray.assign(indices.GetArray(), indices.GetArray() + indices.GetCount());
    }
    if (grouped && secondElement) {
        const auto& indices = secondElement->GetIndexArray();
        secondArray.assign(indices.GetArray(), indices.GetArray() + indices.GetCount());
    }
    // An index outside the array means no texture, the same -1 that the arrays themselves may
    // hold.
    auto entry = [](const std::vector<int>& array, int index) {
        return index >= 0 && index < static_cast<int>(array.size()) ? array[index] : -1;
    };
    const int textureMode = mesh->GetTextureMappingMode();
    auto exists = [&](int index) {
        return index >= 0 && index < textureCount && mesh->GetTexture(index, 0) != nullptr;
    };

    const KVizVec4* normals = mesh->GetNormals();
    const bool byPointNormals = normals && mesh->GetNormalsMappingMode() == KVizLayerElement::eByControlPoint;
    // These keep each face's choice until the lists can be filled, as the size of a list is only
    // known once all faces have been counted.
    std::vector<int> faceMaterial(faceTotal, 0), faceFirst(faceTotal, -1), faceSecond(faceTotal, -1);
    std::map<std::tuple<int, int, int>, int> combinations;
    int face = 0, material = -1, first = -1, second = -1;
    // The mask moves on twice per flat face, before and after it is stored, so flat faces get 4,
    // 16, 64 and so on up to 1 << 30, and then 4 again. Bit 0 never occurs among them and is left
    // to the smooth faces, which share group 1.
    std::uint32_t flatGroup = 2;
    std::vector<int> corners;
    std::vector<int> triangles;
    std::vector<KVizVec4> cornerPoints;
    for (int poly = 0; poly < polygons; ++poly) {
        const int n = mesh->GetPolygonSize(poly);
        // Must agree with how faceTotal was counted, as the record's face arrays have just that
        // size.
        if (n < 3) continue;
        const int start = mesh->GetPolygonVertexIndex(poly);
        corners.assign(n, 0);
        for (int i = 0; i < n; ++i) corners[i] = mesh->GetPolygonVertex(poly, i);
        if (grouped) {
            if (materialMode == KVizLayerElement::eAllSame)
                material = materialIndices && materialIndexCount > 0 ? materialIndices[0] : 0;
            else if (materialMode == KVizLayerElement::eByPolygon)
                material = IndexAt(materialIndices, materialIndexCount, poly);
            else if (materialMode == KVizLayerElement::eByPolygonVertex)
                material = IndexAt(materialIndices, materialIndexCount, corners[0]);
            // Faces without a valid material fall back to the first one, so each face still ends
            // up in a list. Mapping modes not handled above also arrive here, with the initial -1.
            if (material < 0 || material >= materialCount) material = 0;
            if (textured) {
                if (textureMode == KVizLayerElement::eAllSame) {
                    if (!firstArray.empty()) first = firstArray[0];
                    if (twoTextures) second = entry(secondArray, 0);
                } else if (textureMode == KVizLayerElement::eByPolygon) {
                    first = entry(firstArray, poly);
                    if (twoTextures) second = entry(secondArray, poly);
                } else {
                    first = entry(firstArray, corners[0]);
                    if (twoTextures) second = entry(secondArray, corners[0]);
                }
            }
        }
        triangles.assign(3 * (n - 2), 0);
        cornerPoints.resize(static_cast<std::size_t>(n));
        // One bad corner index is enough to triangulate without coordinates, since there is no
        // point to read for it.
        bool known = true;
        for (int i = 0; i < n && known; ++i) {
            known = corners[i] >= 0 && corners[i] < points;
            if (known) cornerPoints[static_cast<std::size_t>(i)] = p[corners[i]];
        }
        TriangulatePolygonCorners(triangles.data(), known ? cornerPoints.data() : nullptr, n);
        for (int tri = 0; tri < n - 2; ++tri) {
            int c[3], v[3];
            bool valid = true;
            for (int j = 0; j < 3; ++j) {
                // The triangulation returns positions within the polygon, not point indexes. The
                // position is needed for both lookups: c is the control point, for geometry and
                // normals, and v is the vertex to write, which may be an extra one with another
                // UV.
                const int position = triangles[3 * tri + j];
                c[j] = corners[position];
                v[j] = table.mCorner.empty() ? c[j] : table.mCorner[start + position];
                valid = valid && c[j] >= 0 && c[j] < points && v[j] >= 0 && v[j] < vertexCount;
            }
            // An invalid triangle is written collapsed onto vertex 0 instead of being left out, so
            // the number of faces still matches the arrays. Vertex 0 exists, as meshes without
            // points were turned away earlier.
            if (!valid) c[0] = c[1] = c[2] = v[0] = v[1] = v[2] = 0;
            record->faces[face] = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                                   static_cast<std::uint16_t>(v[2]), 7};
            const KVizVec4 f = FaceNormal(p[c[0]], p[c[1]], p[c[2]]);
            // A face counts as flat when the normals of all three control points equal the face's
            // own normal. Without normals by control point there is nothing to compare, and the
            // face joins the smooth group.
            bool flat = byPointNormals;
            for (int j = 0; flat && j < 3; ++j)
                flat = KVizVec4(normals[c[j]][0], normals[c[j]][1], normals[c[j]][2], 1.0) == f;
            if (flat) {
                // Each flat face its own group; the sequence starts over once it runs out of bits.
                flatGroup = flatGroup >= (1u << 30) ? 2u : flatGroup * 2;
                record->smoothGroups[face] = flatGroup;
                flatGroup = flatGroup >= (1u << 30) ? 2u : flatGroup * 2;
            } else {
                record->smoothGroups[face] = 1;
            }
            if (grouped) {
                int f1 = exists(first) ? first : -1, f2 = exists(second) ? second : -1;
                // A face that has only a second map uses it as its first: (-1, 3) becomes (3, -1).
                // Such faces then share a material with those that had map 3 first.
                if (f1 < 0) std::swap(f1, f2);
                faceMaterial[face] = material;
                faceFirst[face] = f1;
                faceSecond[face] = f2;
                // Counts the faces of each material and map combination. A missing map is stored
                // as textureCount, which no real index can equal and which sorts last: with two
                // textures, material 0 without maps is (0, 2, 2).
                ++combinations[{material, f1 < 0 ? textureCount : f1, f2 < 0 ? textureCount : f2}];
            }
            ++face;
        }
    }
    if (grouped && !combinations.empty()) {
        // There is at least one face per combination, so this count is within the limit already
        // checked for faces. It is set before the call below, which is given only the record and
        // the kind of array.
        record->materialFaceCount = static_cast<std::uint16_t>(combinations.size());
        FtkSizeMeshArrays(record, kFtkMeshMaterialFaces);
        if (!record->materialFaces || FtkErrorPending()) {
            record->materialFaceCount = 0;
            FtkReleaseMesh(&record);
            return nullptr;
        }
        // Each combination's faces in ascending order, in one pass over the faces.
        std::map<std::tuple<int, int, int>, int> listOf;
        int j = 0;
        for (const auto& [key, count] : combinations) {
            const auto [m, f1, f2] = key;
            FtkInitMeshMaterialFaces(record, static_cast<std::uint16_t>(j),
                                     static_cast<std::uint16_t>(count));
            FtkMaterialFaces& list = record->materialFaces[j];
            // The list was set up for count faces; from here faceCount serves as the fill
            // position, and the pass below brings it back up to count.
            list.faceCount = 0;
            FtkMaterialRecord* built = BuildMaterial(mesh, m, f1 == textureCount ? -1 : f1,
                                                     f2 == textureCount ? -1 : f2);
            if (built) {
                // Cut to the same 15 characters as the name in the material record, as the name is
                // what ties the faces to their material. It is read before the record is released.
                CopyName(list.name, 15, built->name);
                FtkPutMaterial(mDatabase, built);
                FtkReleaseMaterial(&built);
            }
            listOf[key] = j++;
        }
        // Neighbouring faces often share a combination, so the last entry found is tried first and
        // the map is searched only when the key changes. The key is always present, since it is
        // made from the same values that were counted.
        auto last = listOf.end();
        for (int f = 0; f < face; ++f) {
            const std::tuple<int, int, int> key{faceMaterial[f],
                                                faceFirst[f] < 0 ? textureCount : faceFirst[f],
                                                faceSecond[f] < 0 ? textureCount : faceSecond[f]};
            if (last == listOf.end() || last->first != key) last = listOf.find(key);
            FtkMaterialFaces& list = record->materialFaces[last->second];
            if (list.faces) list.faces[list.faceCount++] = static_cast<std::uint16_t>(f);
        }
    }
    record->fast = 1;
    return record;
}

// Also copies the texture files it refers to. A failed copy only leaves a message in the info
// text, and the map is still written. The caller releases the record; null means it could not be
// created.
FtkMaterialRecord* KVizWriter3DS::BuildMaterial(KVizMesh* mesh, int materialIndex,
                                                int textureIndex, int secondTextureIndex) {
    KVizSurfaceMaterial* material = mesh->GetMaterial(materialIndex, 0);
    KVizTexture* first = textureIndex >= 0 ? mesh->GetTexture(textureIndex, 0) : nullptr;
    KVizTexture* second = secondTextureIndex >= 0 ? mesh->GetTexture(secondTextureIndex, 0) : nullptr;
    auto usable = [](KVizTexture* t) {
        return t && t->GetMappingType() == KVizTexture::eUV &&
               t->GetTextureUse() == KVizTexture::eStandard;
    };
    // The second map is checked first because it may take the place of an unusable first. Both
    // pointers are then the same texture, which is why its file is compared before copying it
    // again.
    if (!usable(second)) second = nullptr;
    if (!usable(first)) first = second;
    if (first && first->GetFileName()[0] == '\0') first = nullptr;
    if (second && second->GetFileName()[0] == '\0') second = nullptr;
    if (first) CopyTextureFile(first->GetFileName());
    if (second && second != first) CopyTextureFile(second->GetFileName());

    FtkMaterialRecord* record = nullptr;
    FtkInitMaterial(&record);
    if (!record) return nullptr;
    auto color = [](const vizVectorTemplate3<double>& c, double f) {
        return FtkColorF{static_cast<float>(c[0] * f), static_cast<float>(c[1] * f),
                         static_cast<float>(c[2] * f)};
    };
    auto mean = [](const vizVectorTemplate3<double>& c, double f) {
        // The record holds a single number where the scene has a colour, so the channels are
        // averaged: (0.2, 0.4, 0.6) with a factor of 0.5 gives 0.2.
        return static_cast<float>((c[0] + c[1] + c[2]) / 3.0 * f);
    };
    // A missing material, or one of another kind, fails this cast and keeps the values
    // FtkInitMaterial gave the record.
    if (auto* lambert = dynamic_cast<KVizSurfaceLambert*>(material)) {
        record->ambient = color(lambert->GetAmbientColor().Get(), lambert->GetAmbientFactor().Get());
        record->diffuse = color(lambert->GetDiffuseColor().Get(), lambert->GetDiffuseFactor().Get());
        record->selfIlPct = mean(lambert->GetEmissiveColor().Get(), lambert->GetEmissiveFactor().Get());
        record->transparency =
            mean(lambert->GetTransparentColor().Get(), lambert->GetTransparencyFactor().Get());
        if (auto* phong = dynamic_cast<KVizSurfacePhong*>(material)) {
            record->specular = color(phong->GetSpecularColor().Get(), 1.0);
            record->shin2Pct = static_cast<float>(phong->GetSpecularFactor().Get() * 0.75);
            const double exponent = phong->GetShininessExponent().Get();
            // The inverse of the reader's exponent 2^(10 min(2 shininess, 1)), so that a round
            // trip keeps the exponent (1 to 1024).
            const double shininess = exponent > 0.0 ? std::log2(exponent) / 20.0 : 0.0;
            // An exponent of 32 gives 5 / 20 = 0.25, which the reader turns back into 2^5 = 32.
            // Exponents below 1 end at 0 and those above 1024 at 0.5; zero and negative ones never
            // reach the logarithm.
            record->shininess = static_cast<float>(std::fmin(0.5, std::fmax(0.0, shininess)));
        }
    }
    record->shading = 3;
    record->twoSide = 1;

    // Asked for only after unusable maps have been dropped, because the name depends on the maps
    // that are really written.
    const std::string name = MaterialNameFor(material, first, second);
    CopyName(record->name, 15, name.c_str());
    if (first) {
        SetTextureMapName(record->texMap.name, first->GetFileName(), record->name);
        record->texMap.percent = 1.0f;
    }
    if (second) {
        SetTextureMapName(record->tex2Map.name, second->GetFileName(), record->name);
        double percent = second->GetDefaultAlpha();
        // An additive second map goes out at half strength: an alpha of 0.8 is written as 0.4.
        if (second->GetBlendMode() == KVizTexture::eAdditive) percent /= 2.0;
        record->tex2Map.percent = static_cast<float>(percent);
    }
    auto place = [](FtkTextureMapRecord& map, KVizTexture* texture) {
        const double su = texture->GetScaleU(), sv = texture->GetScaleV();
        const double tu = texture->GetTranslationU(), tv = texture->GetTranslationV();
        const double rw = texture->GetRotationW();
        map.uScale = static_cast<float>(su);
        map.vScale = static_cast<float>(sv);
        map.tiling = texture->GetWrapModeU() != KVizTexture::eRepeat ? 2 : 1;
        // The offsets divide by both scales, so with a zero scale only the scales and the tiling
        // are written.
        if (su == 0.0 || sv == 0.0) return;
        if (rw == 0.0) {
            // A scale of 2 without translation gives a U offset of -(1 - 0.5) / 2 = -0.25 and a V
            // offset of 0.25. With a scale of 1 the second term vanishes, and a translation of 0.3
            // gives -0.3 in U and 0.3 in V.
            map.uOffset = static_cast<float>(-tu / su - (1.0 - 1.0 / su) / 2.0);
            map.vOffset = static_cast<float>(tv / sv + (1.0 - 1.0 / sv) / 2.0);
        } else {
            double e[3][3];
            EulerRows(0.0, 0.0, -rw, e);
            // This is the texture's centre (0.5, 0.5) with translation and scale undone. It is
            // then rotated, and the offsets are its distance from the centre, with the sign turned
            // for V. With no rotation, the formulas come down to those of the other branch.
            const double x = (0.5 - tu) / su, y = (0.5 - tv) / sv;
            map.uOffset = static_cast<float>(x * e[0][0] + y * e[1][0] - 0.5);
            map.vOffset = static_cast<float>(0.5 - (x * e[0][1] + y * e[1][1]));
            map.angle = static_cast<float>(-rw);
        }
    };
    if (first) place(record->texMap, first);
    if (second) place(record->tex2Map, second);
    return record;
}

std::string KVizWriter3DS::MaterialNameFor(const KVizSurfaceMaterial* material,
                                           const KVizTexture* first, const KVizTexture* second) {
    // Identity is by address, so two materials with equal names stay apart, while the same
    // material with the same maps gets one name in all meshes.
    const auto key = std::make_tuple(static_cast<const void*>(material),
                                     static_cast<const void*>(first),
                                     static_cast<const void*>(second));
    const auto known = mMaterialNameOf.find(key);
    if (known != mMaterialNameOf.end()) return known->second;
    // The renaming pass left scene materials at most 12 characters and a number; a combination
    // after the first of its material takes that name cut and a number of its own.
    const std::string base = std::string(material ? material->GetName() : "Material").substr(0, 15);
    std::string name = base;
    // The number replaces the end of a long name, so the result never exceeds 15 characters: a
    // taken "Glass" becomes "Glass1", and "abcdefghijklmno" becomes "abcdefghijklmn1". An empty
    // name gets a number even when nothing else uses it.
    for (int n = 1; name.empty() || mMaterialNamesUsed.count(name) > 0; ++n) {
        const std::string number = std::to_string(n);
        name = base.substr(0, 15 - number.size()) + number;
    }
    mMaterialNamesUsed.insert(name);
    mMaterialNameOf.emplace(key, name);
    return name;
}

void KVizWriter3DS::SetTextureMapName(char* field, const char* fileName, const char* materialName) {
    KString mapName;
    // Short paths are stored as they are. Longer ones are first reduced to the file name, and only
    // if that is still over 12 characters is a made-up name used.
    if (std::strlen(fileName) <= 11) {
        mapName = fileName;
    } else {
        const KString shortName = KVizPathGetFileName(fileName, true);
        if (shortName.GetLen() <= 12) {
            mapName = shortName;
        } else {
            // The number tells the files apart across the whole file: a texture's index is
            // only its mesh's, and two meshes' long names would meet as one.
            const auto known = mLongMapNumbers.emplace(fileName, static_cast<int>(mLongMapNumbers.size()));
            // A path seen before keeps its number and a new one gets the next: the first long name
            // becomes Tex0, the second Tex1. The file that CopyTextureFile writes keeps its long
            // name, so the user is told which map name stands for which file.
            mapName = "Tex";
            mapName += known.first->second;
            KString& info = GetInfoText();
            info += "Texture name file: \"";
            info += shortName;
            info += "\" is too long.\nChange manually texture name: \"";
            info += mapName;
            info += "\" in material \"";
            info += materialName;
            info += "\" by \"";
            info += fileName;
            info += "\" for proper work\n\n";
        }
    }
    CopyName(field, 12, mapName.Buffer());
}

// Copies the file into the folder of the written file under its own name. It returns false, with a
// message in the info text, when the source can't be opened or the copy fails.
bool KVizWriter3DS::CopyTextureFile(const char* path) {
    const char* output = mFileRecord && mFileRecord->path ? mFileRecord->path : "";
    const KString destination = KVizPathMakeAbsolute(
        KVizPathGetFolder(output).Buffer(), KVizPathGetFileName(path, true).Buffer());
    // An existing file counts as done and is never overwritten. This covers textures shared by
    // several materials, and those that already lie beside the output, where opening the target
    // would empty the source.
    if (KVizFileExists(destination.Buffer())) return true;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen(path, "rb"), &std::fclose);
    if (!source) {
        GetInfoText() += "Unable to locate texture file \"";
        GetInfoText() += path;
        GetInfoText() += "\".\n";
        return false;
    }
    auto fail = [&]() {
        GetInfoText() += "Error writing texture file \"";
        GetInfoText() += destination;
        GetInfoText() += "\".\n";
        return false;
    };
    // Opened only after the source, so a missing texture leaves no empty file behind. Both handles
    // close themselves on every return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> target(std::fopen(destination.Buffer(), "wb"),
                                                           &std::fclose);
    if (!target) return fail();
    char buffer[1024];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, source.get())) > 0)
        if (std::fwrite(buffer, 1, read, target.get()) != read) return fail();
    // The loop ends on a read error just as it does at the end of the file; only reaching the end
    // counts as success.
    if (!std::feof(source.get())) return fail();
    return true;
}
