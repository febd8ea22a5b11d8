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

// The name of the UV set of a mesh without a texture: the one a host gives a set made unnamed.
constexpr const char* kUntexturedUVSetName = "Texture_Projection";

// The control point of each distinct (position, texture coordinate, normal) triple, numbered by
// insertion: an open-addressing table hashed on the whole triple, kept at most half full and grown
// as triples come. (Chaining the triples of each position would turn quadratic on a position that
// many faces share with their own normals.)
class VertexKeyTable {
public:
    // Empty, with room for the expected number of triples at most half full, grown past it. The
    // slots of the group before are reused: most groups of a file are alike in size.
    void Reset(std::size_t expected) {
        std::size_t slots = kInitialSlots;
        while (slots < 2 * expected && slots < kMostPresized) slots *= 2;
        // Every field of an empty slot is -1: all bytes set, in one pass.
        mSlots.resize(slots);
        std::memset(static_cast<void*>(mSlots.data()), 0xFF, slots * sizeof(Slot));
        mMask = slots - 1;
        mCount = 0;
    }

    // The control point of the triple; a new triple gets the next number and isNew.
    int Find(const ObjVertexRef& ref, bool& isNew) { return FindInSlots(ref, isNew); }

private:
    static constexpr std::size_t kInitialSlots = 16;
    static constexpr std::size_t kMostPresized = std::size_t(1) << 20;

    struct Slot {
        // An empty slot: every field -1.
        int mPosition = -1;
        int mTexture = -1;
        int mNormal = -1;
        int mControlPoint = -1;
    };

    int FindInSlots(const ObjVertexRef& ref, bool& isNew) {
        Slot& slot = mSlots[Place(ref)];
        isNew = slot.mControlPoint < 0;
        if (!isNew) return slot.mControlPoint;
        slot = Slot{ref.mPosition, ref.mTexture, ref.mNormal, mCount++};
        const int controlPoint = slot.mControlPoint;
        if (static_cast<std::size_t>(mCount) * 2 > mSlots.size()) Grow();
        return controlPoint;
    }
    static std::size_t Hash(const ObjVertexRef& ref) {
        std::uint64_t h = static_cast<std::uint32_t>(ref.mPosition) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint32_t>(ref.mTexture) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint32_t>(ref.mNormal) * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    // The slot holding the triple, or the empty slot where it goes.
    std::size_t Place(const ObjVertexRef& ref) const {
        std::size_t i = Hash(ref) & mMask;
        for (;;) {
            const Slot& slot = mSlots[i];
            if (slot.mControlPoint < 0 ||
                (slot.mPosition == ref.mPosition && slot.mNormal == ref.mNormal &&
                 slot.mTexture == ref.mTexture)) {
                return i;
            }
            i = (i + 1) & mMask;
        }
    }
    void Grow() {
        std::vector<Slot> old(mSlots.size() * 2);
        old.swap(mSlots);
        mMask = mSlots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.mControlPoint < 0) continue;
            mSlots[Place(ObjVertexRef{slot.mPosition, slot.mTexture, slot.mNormal})] = slot;
        }
    }

    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
    int mCount = 0;
};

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

// The layer elements the polygons fill as they are added: materials (by polygon when materials
// are on), UVs by polygon vertex when any face vertex has one, textures by polygon when any
// polygon has one (the others then take "_empty_", a texture that shows nothing, at index 0).
bool SetUpElements(KVizMesh* mesh, const ObjGroup& group, bool materialsOn,
                   KVizSdkManagerBase* manager) {
    if (!mesh->InitMaterialIndices(materialsOn ? KVizLayerElement::eByPolygon
                                               : KVizLayerElement::eAllSame)) {
        return false;
    }
    const bool anyUV = group.AnyUVs();
    if (anyUV && !mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex)) return false;
    if (!group.AnyTextured()) {
        // A file names no UV set: the coordinates of a mesh without a texture become the set a
        // host makes when none is named, so that an import keeps them (a texture names its own).
        if (KVizLayerElementUV* uvs = anyUV ? mesh->GetLayer(0)->GetUVs() : nullptr) uvs->SetName(kUntexturedUVSetName);
        return true;
    }
    if (!mesh->InitTextureIndices(KVizLayerElement::eByPolygon)) return false;
    if (group.AllTextured()) return true;
    KVizTexture* empty = KVizTexture::Create(manager, "_empty_");
    if (!empty) return false;
    empty->SetDefaultAlpha(0.0);
    mesh->AddTexture(empty);
    return true;
}

}  // namespace

// What one mesh is made with, kept from group to group so that a file of many groups does not
// allocate and grow it again for each: the triples' table, and per control point its position
// and normal, and the UVs of the triples that have one.
struct ObjMeshScratch {
    VertexKeyTable mKeys;
    std::vector<KVizVec4> mPoints;
    std::vector<KVizVec4> mNormals;
    std::vector<KVizVec2> mUVs;
    // Per control point, its UV entry or -1; kept only for a mesh with a UV element.
    std::vector<int> mUVOf;

    void Reset(std::size_t vertices) {
        mKeys.Reset(vertices);
        mPoints.clear();
        mNormals.clear();
        mUVs.clear();
        mUVOf.clear();
    }
};

namespace {

using ControlPoints = ObjMeshScratch;

// The position and normal of a vertex triple met for the first time, as its control point's.
inline void AddPointOf(ControlPoints& points, const ObjReadData& data, const ObjVertexRef& ref) {
    points.mPoints.push_back(data.mPositions[ref.mPosition]);
    points.mNormals.push_back(ref.mNormal >= 0 ? data.mNormals[ref.mNormal] : KVizVec4());
}

// One polygon with its material, texture and UVs; its vertex triples not met before become
// control points. Without a UV element (no vertex of the group has "vt") there is no UV to keep
// per control point: that path, the one most files take, looks at none.
bool AddPolygon(KVizMesh* mesh, const ObjPolygon& polygon, const ObjVertexRef* vertices,
                const ObjReadData& data, ControlPoints& points, LayerIndexes& indexes,
                KVizLayerElementUV* uvs) {
    int material = 0;
    if (data.mMaterialsOn) material = polygon.mMaterial ? indexes.Material(polygon.mMaterial) : -1;
    const int texture = polygon.mTexture ? indexes.Texture(polygon.mTexture) : 0;
    if (!mesh->BeginPolygon(material, texture, -1, true)) return false;
    const ObjVertexRef* const first = vertices + polygon.mFirst;
    const ObjVertexRef* const end = first + polygon.mCount;
    if (!uvs) {
        for (const ObjVertexRef* ref = first; ref != end; ++ref) {
            bool isNew = false;
            const int controlPoint = points.mKeys.Find(*ref, isNew);
            if (isNew) AddPointOf(points, data, *ref);
            if (!mesh->AddPolygon(controlPoint, -1)) return false;
        }
        return true;
    }
    for (const ObjVertexRef* ref = first; ref != end; ++ref) {
        bool isNew = false;
        const int controlPoint = points.mKeys.Find(*ref, isNew);
        if (isNew) {
            AddPointOf(points, data, *ref);
            int uv = -1;
            if (ref->mTexture >= 0) {
                uv = static_cast<int>(points.mUVs.size());
                points.mUVs.push_back(data.mTextureCoordinates[ref->mTexture]);
            }
            points.mUVOf.push_back(uv);
        }
        const int uv = points.mUVOf[static_cast<std::size_t>(controlPoint)];
        if (!mesh->AddPolygon(controlPoint, uv)) return false;
        // A corner without "vt" keeps no UV (-1) beside corners that have one.
        if (uv < 0 && uvs->GetIndexArray().Add(-1) < 0) return false;
    }
    return true;
}

// Walks the polygons (smoothing groups in order, polygons in file order), giving each distinct
// vertex triple the next control point as it first comes, and adds them to the mesh.
bool AddPolygons(KVizMesh* mesh, const ObjGroup& group, const ObjReadData& data,
                 ControlPoints& points) {
    if (!mesh->ReservePolygons(group.PolygonCount(), group.VertexCount())) return false;
    points.Reset(group.Vertices().size());
    LayerIndexes indexes(mesh);
    KVizLayerElementUV* uvs = mesh->GetLayer(0) ? mesh->GetLayer(0)->GetUVs() : nullptr;
    const ObjVertexRef* vertices = group.Vertices().data();
    for (const ObjPolygon& polygon : group.Polygons()) {
        if (!AddPolygon(mesh, polygon, vertices, data, points, indexes, uvs)) return false;
    }
    return true;
}

// The control points, their normals (by control point) and the UVs into the mesh.
bool StoreControlPoints(KVizMesh* mesh, const ControlPoints& points) {
    if (!mesh->InitControlPoints(static_cast<int>(points.mPoints.size())) || !mesh->InitNormals()) {
        return false;
    }
    KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
    if (uvs && !uvs->GetDirectArray().AppendItems(points.mUVs.data(),
                                                  static_cast<int>(points.mUVs.size()))) {
        return false;
    }
    if (points.mPoints.empty()) return true;
    KVizVec4* stored = mesh->GetControlPoints();
    KVizVec4* normals = mesh->GetNormals();
    if (!stored || !normals) return false;
    std::memcpy(stored, points.mPoints.data(), points.mPoints.size() * sizeof(KVizVec4));
    std::memcpy(normals, points.mNormals.data(), points.mNormals.size() * sizeof(KVizVec4));
    return true;
}

}  // namespace

ObjSceneBuilder::ObjSceneBuilder(KVizSdkManagerBase* manager, KNumberRenamingStrategy& renaming,
                                 ObjWarnings& warnings)
    : mManager(manager), mRenaming(renaming), mWarnings(warnings) {}

ObjSceneBuilder::~ObjSceneBuilder() = default;

KVizVec4 ObjSceneBuilder::FaceNormal(const ObjGroup& group, const ObjPolygon& polygon,
                                     const ObjPositions& positions) {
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
    group.EachSmoothingGroup([&](int number, const ObjPolygon* polygons, std::size_t count) {
        if (number == 0) {
            for (const ObjPolygon& polygon : ObjPolygonRange{polygons, count}) {
                if (polygon.mHasNormals) continue;
                data.mNormals.push_back(FaceNormal(group, polygon, data.mPositions));
                const int index = static_cast<int>(data.mNormals.size()) - 1;
                for (int k = 0; k < polygon.mCount; ++k)
                    vertices[polygon.mFirst + k].mNormal = index;
            }
            return;
        }
        // Every vertex of the smoothing group with its polygon, gathered by position.
        struct Occurrence {
            int mPosition;
            int mVertex;
            int mPolygon;
        };
        std::vector<Occurrence> occurrences;
        for (int p = 0; p < static_cast<int>(count); ++p) {
            for (int k = 0; k < polygons[p].mCount; ++k) {
                const int v = polygons[p].mFirst + k;
                occurrences.push_back({vertices[v].mPosition, v, p});
            }
        }
        std::stable_sort(
            occurrences.begin(), occurrences.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.mPosition < b.mPosition; });
        std::vector<KVizVec4> faceNormals(count);
        std::vector<bool> faceNormalMade(count, false);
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
    });
}

KVizMesh* ObjSceneBuilder::BuildMesh(ObjGroup& group, ObjReadData& data) {
    group.OrderBySmoothingGroup();
    if (!group.AllHaveNormals()) ComputeMissingNormals(group, data);
    KVizMesh* mesh = KVizMesh::Create(mManager, "");
    if (!mesh) return nullptr;
    if (!mScratch) mScratch.reset(new ObjMeshScratch);
    ObjMeshScratch& points = *mScratch;
    if (!SetUpElements(mesh, group, data.mMaterialsOn, mManager) ||
        !AddPolygons(mesh, group, data, points) || !StoreControlPoints(mesh, points)) {
        mesh->Destroy(false, false);
        return nullptr;
    }
    return mesh;
}
