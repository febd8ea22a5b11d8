// The mesh of one face group: normals completed, control points made from the distinct vertex
// triples, then the polygons with their materials, textures and UVs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "formats/obj/kviz_obj_scene_builder_internal.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

// The control point of each distinct (position, texture coordinate, normal) triple, numbered by
// insertion. Open addressing over a table at most half full.
class VertexKeyTable {
public:
    explicit VertexKeyTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        mSlots.assign(capacity, Slot{});
        mMask = capacity - 1;
    }

    // The control point of the triple; a new triple gets the next number and isNew.
    int Find(const ObjVertexRef& ref, bool& isNew) {
        std::size_t i = Hash(ref) & mMask;
        for (;;) {
            Slot& slot = mSlots[i];
            if (slot.mControlPoint < 0) {
                slot = Slot{ref.mPosition, ref.mTexture, ref.mNormal, mCount++};
                isNew = true;
                return slot.mControlPoint;
            }
            if (slot.mPosition == ref.mPosition && slot.mNormal == ref.mNormal &&
                slot.mTexture == ref.mTexture) {
                isNew = false;
                return slot.mControlPoint;
            }
            i = (i + 1) & mMask;
        }
    }
    int Count() const { return mCount; }

private:
    struct Slot {
        int mPosition = -1;
        int mTexture = -1;
        int mNormal = -1;
        int mControlPoint = -1;
    };
    static std::size_t Hash(const ObjVertexRef& ref) {
        std::uint64_t h = static_cast<std::uint32_t>(ref.mPosition) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint32_t>(ref.mTexture) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint32_t>(ref.mNormal) * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
    int mCount = 0;
};

// What the walk over a group's polygons gives the mesh: per control point its position and
// normal, the UV list, and per polygon vertex (in walk order) its control point and UV entry.
struct MeshArrays {
    std::vector<KVizVec4> mPoints;
    std::vector<KVizVec4> mNormals;
    std::vector<KVizVec2> mUVs;
    std::vector<int> mVertexControlPoints;
    std::vector<int> mVertexUVs;
};

MeshArrays GatherArrays(const ObjGroup& group, const ObjReadData& data) {
    MeshArrays arrays;
    const auto vertexCount = static_cast<std::size_t>(group.VertexCount());
    VertexKeyTable keys(vertexCount);
    std::vector<int> keyUV;
    arrays.mVertexControlPoints.reserve(vertexCount);
    arrays.mVertexUVs.reserve(vertexCount);
    const ObjVertexRef* vertices = group.Vertices().data();
    for (const auto& entry : group.BySmoothingGroup()) {
        for (const ObjPolygon& polygon : entry.second) {
            for (int k = 0; k < polygon.mCount; ++k) {
                const ObjVertexRef& ref = vertices[polygon.mFirst + k];
                bool isNew = false;
                const int controlPoint = keys.Find(ref, isNew);
                if (isNew) {
                    arrays.mPoints.push_back(data.mPositions[ref.mPosition]);
                    arrays.mNormals.push_back(ref.mNormal >= 0 ? data.mNormals[ref.mNormal]
                                                               : KVizVec4());
                    int uv = -1;
                    if (ref.mTexture >= 0) {
                        uv = static_cast<int>(arrays.mUVs.size());
                        arrays.mUVs.push_back(data.mTextureCoordinates[ref.mTexture]);
                    }
                    keyUV.push_back(uv);
                }
                arrays.mVertexControlPoints.push_back(controlPoint);
                arrays.mVertexUVs.push_back(keyUV[static_cast<std::size_t>(controlPoint)]);
            }
        }
    }
    return arrays;
}

// Layer-0 indices of materials and textures, looked up by name once per object and added when
// missing.
class LayerIndexes {
public:
    explicit LayerIndexes(KVizMesh* mesh) : mMesh(mesh) {}

    int Material(KVizSurfaceMaterial* material) {
        auto found = mMaterials.find(material);
        if (found != mMaterials.end()) return found->second;
        int index = mMesh->GetMaterialIndex(material->GetName());
        if (index < 0) index = mMesh->AddMaterial(material);
        mMaterials.emplace(material, index);
        return index;
    }
    int Texture(KVizTexture* texture) {
        auto found = mTextures.find(texture);
        if (found != mTextures.end()) return found->second;
        int index = mMesh->GetTextureIndex(texture->GetName());
        if (index < 0) index = mMesh->AddTexture(texture);
        mTextures.emplace(texture, index);
        return index;
    }

private:
    KVizMesh* mMesh;
    std::map<KVizSurfaceMaterial*, int> mMaterials;
    std::map<KVizTexture*, int> mTextures;
};

bool SetUpLayers(KVizMesh* mesh, const ObjGroup& group, const MeshArrays& arrays, bool materialsOn,
                 KVizSdkManagerBase* manager) {
    if (!mesh->InitControlPoints(static_cast<int>(arrays.mPoints.size())) || !mesh->InitNormals() ||
        !mesh->InitMaterialIndices(materialsOn ? KVizLayerElement::eByPolygon
                                               : KVizLayerElement::eAllSame)) {
        return false;
    }
    KVizLayer* layer = mesh->GetLayer(0);
    if (!layer) return false;
    if (!arrays.mUVs.empty()) {
        if (!mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex)) return false;
        KVizLayerElementUV* uvs = layer->GetUVs(KVizLayerElement::eDiffuseTexture);
        if (!uvs || !uvs->GetDirectArray().AppendItems(arrays.mUVs.data(),
                                                       static_cast<int>(arrays.mUVs.size()))) {
            return false;
        }
    }
    if (group.AnyTextured()) {
        if (!mesh->InitTextureIndices(KVizLayerElement::eByPolygon)) return false;
        if (!group.AllTextured()) {
            // The untextured polygons take index 0: a texture that shows nothing.
            KVizTexture* empty = KVizTexture::Create(manager, "_empty_");
            if (!empty) return false;
            empty->SetDefaultAlpha(0.0);
            mesh->AddTexture(empty);
        }
    }
    if (arrays.mPoints.empty()) return true;
    KVizVec4* points = mesh->GetControlPoints();
    KVizVec4* normals = mesh->GetNormals();
    if (!points || !normals) return false;
    std::memcpy(points, arrays.mPoints.data(), arrays.mPoints.size() * sizeof(KVizVec4));
    std::memcpy(normals, arrays.mNormals.data(), arrays.mNormals.size() * sizeof(KVizVec4));
    return true;
}

bool AddPolygons(KVizMesh* mesh, const ObjGroup& group, const MeshArrays& arrays,
                 bool materialsOn) {
    if (!mesh->ReservePolygons(group.PolygonCount(), group.VertexCount())) return false;
    LayerIndexes indexes(mesh);
    const bool withUVs = !arrays.mUVs.empty();
    std::size_t vertex = 0;
    for (const auto& entry : group.BySmoothingGroup()) {
        for (const ObjPolygon& polygon : entry.second) {
            int material = 0;
            if (materialsOn)
                material = polygon.mMaterial ? indexes.Material(polygon.mMaterial) : -1;
            const int texture = polygon.mTexture ? indexes.Texture(polygon.mTexture) : 0;
            if (!mesh->BeginPolygon(material, texture, -1, true)) return false;
            for (int k = 0; k < polygon.mCount; ++k, ++vertex) {
                const int uv = withUVs ? arrays.mVertexUVs[vertex] : -1;
                if (!mesh->AddPolygon(arrays.mVertexControlPoints[vertex], uv)) return false;
            }
        }
    }
    return true;
}

}  // namespace

KVizVec4 ObjSceneBuilder::FaceNormal(const ObjGroup& group, const ObjPolygon& polygon,
                                     const std::vector<KVizVec4>& positions) {
    if (polygon.mCount < 3) return KVizVec4();
    const ObjVertexRef* v = group.Vertices().data() + polygon.mFirst;
    const KVizVec4& p0 = positions[v[0].mPosition];
    const KVizVec4 normal =
        (positions[v[1].mPosition] - p0).CrossProduct(positions[v[2].mPosition] - p0);
    KVizVec4 unit = normal;
    unit.Normalize();
    return unit;
}

void ObjSceneBuilder::ComputeMissingNormals(ObjGroup& group, ObjReadData& data) {
    std::vector<ObjVertexRef>& vertices = group.Vertices();
    for (auto& entry : group.BySmoothingGroup()) {
        const std::vector<ObjPolygon>& polygons = entry.second;
        if (ObjGroup::SmoothingNumber(entry.first) == 0) {
            for (const ObjPolygon& polygon : polygons) {
                if (polygon.mHasNormals) continue;
                data.mNormals.push_back(FaceNormal(group, polygon, data.mPositions));
                const int index = static_cast<int>(data.mNormals.size()) - 1;
                for (int k = 0; k < polygon.mCount; ++k)
                    vertices[polygon.mFirst + k].mNormal = index;
            }
            continue;
        }
        // Every vertex of the smoothing group with its polygon, gathered by position.
        struct Occurrence {
            int mPosition;
            int mVertex;
            int mPolygon;
        };
        std::vector<Occurrence> occurrences;
        for (int p = 0; p < static_cast<int>(polygons.size()); ++p) {
            for (int k = 0; k < polygons[p].mCount; ++k) {
                const int v = polygons[p].mFirst + k;
                occurrences.push_back({vertices[v].mPosition, v, p});
            }
        }
        std::stable_sort(
            occurrences.begin(), occurrences.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.mPosition < b.mPosition; });
        std::vector<KVizVec4> faceNormals(polygons.size());
        std::vector<bool> faceNormalMade(polygons.size(), false);
        for (std::size_t first = 0; first < occurrences.size();) {
            std::size_t last = first;
            KVizVec4 sum;
            bool anyFace = false;
            for (; last < occurrences.size() &&
                   occurrences[last].mPosition == occurrences[first].mPosition;
                 ++last) {
                const Occurrence& o = occurrences[last];
                const int normal = vertices[o.mVertex].mNormal;
                if (normal != -1) {
                    sum += data.mNormals[normal];
                    continue;
                }
                const auto p = static_cast<std::size_t>(o.mPolygon);
                if (!faceNormalMade[p]) {
                    faceNormals[p] = FaceNormal(group, polygons[p], data.mPositions);
                    faceNormalMade[p] = true;
                }
                sum += faceNormals[p];
                anyFace = true;
            }
            if (anyFace) {
                sum.Normalize();
                data.mNormals.push_back(sum);
                const int index = static_cast<int>(data.mNormals.size()) - 1;
                for (std::size_t i = first; i < last; ++i) {
                    int& normal = vertices[occurrences[i].mVertex].mNormal;
                    if (normal == -1) normal = index;
                }
            }
            first = last;
        }
    }
}

KVizMesh* ObjSceneBuilder::BuildMesh(ObjGroup& group, ObjReadData& data) {
    if (!group.AllHaveNormals()) ComputeMissingNormals(group, data);
    KVizMesh* mesh = KVizMesh::Create(mManager, "");
    if (!mesh) return nullptr;
    const MeshArrays arrays = GatherArrays(group, data);
    if (!SetUpLayers(mesh, group, arrays, data.mMaterialsOn, mManager) ||
        !AddPolygons(mesh, group, arrays, data.mMaterialsOn)) {
        mesh->Destroy(false, false);
        return nullptr;
    }
    return mesh;
}
