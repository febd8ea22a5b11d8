// The scene objects made from the loaded records: materials and textures, node attributes, nodes
// and their hierarchy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>
#include <string>
#include <unordered_map>

#include "core/math/kviz_affine_matrix.h"
#include "formats/3ds/kviz_reader_3ds.h"
#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_light.h"
#include "io/kviz_out_of_memory_internal.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "formats/3dsftk/ftk_motion.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

// The name of the texture coordinates of a mesh that no map reads.
constexpr const char* kUntexturedUVSetName = "UVSet";

using Vector3 = vizVectorTemplate3<double>;

// Whether the first track holds the second's positions at every key of the second: a track of
// fewer keys holds its last value (a still dummy has one).
bool StandsAt(const FtkPointTrack& dummy, const FtkPointTrack& target) {
    if (dummy.keyCount == 0 || target.keyCount == 0 || !dummy.keys || !dummy.values || !target.keys ||
        !target.values)
        return false;
    std::uint32_t j = 0;
    for (std::uint32_t k = 0; k < target.keyCount; ++k) {
        while (j + 1 < dummy.keyCount && dummy.keys[j + 1].frame <= target.keys[k].frame) ++j;
        const FtkPoint& p = dummy.values[j];
        const FtkPoint& q = target.values[k];
        const float size = std::max({1.0f, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
        if (!(std::fabs(p.x - q.x) <= 1e-5f * size && std::fabs(p.y - q.y) <= 1e-5f * size &&
              std::fabs(p.z - q.z) <= 1e-5f * size))
            return false;
    }
    return true;
}

bool AtOriginAtEveryKey(const FtkPointTrack& track) {
    if (track.keyCount == 0 || !track.values) return false;
    for (std::uint32_t k = 0; k < track.keyCount; ++k) {
        const FtkPoint& p = track.values[k];
        if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) return false;
    }
    return true;
}

// The name a node of the keyframer goes by in its children's parent names.
template <typename Motion>
bool HasHierarchyName(const Motion& motion, const char* text) {
    const FtkObjectMotionRecord* record = motion.mRecord;
    if (!record || !motion.mNode) return false;
    const std::size_t length = std::strlen(record->name);
    if (std::strncmp(text, record->name, length) != 0) return false;
    if (record->instance[0] == '\0') return text[length] == '\0';
    return text[length] == '.' && std::strcmp(text + length + 1, record->instance) == 0;
}

// A 3DS target has no name of its own. The node it aims at is the object it hangs on at its
// origin at every key (how the writer keeps a scene's interest), or else the one dummy beside it
// that stands where it does at every key of both. A dummy that merely stands there at some keys,
// or one of several that stand there alike, is no aim: the target stays a node of its own.
template <typename ObjectMotions>
KVizNode* DummyAtTarget(const ObjectMotions& motions, const char* targetParent, const FtkPointTrack& target) {
    if (targetParent[0] != '\0' && AtOriginAtEveryKey(target)) {
        for (const auto& motion : motions)
            if (HasHierarchyName(motion, targetParent)) return motion.mNode;
    }
    KVizNode* found = nullptr;
    for (const auto& motion : motions) {
        const FtkObjectMotionRecord* record = motion.mRecord;
        if (!record || !motion.mNode || motion.mNode->GetNodeAttribute()) continue;
        if (std::strcmp(record->name, "$$$DUMMY") != 0 || std::strcmp(record->parent, targetParent) != 0) continue;
        if (!StandsAt(record->position, target) || !StandsAt(target, record->position)) continue;
        if (found) return nullptr;
        found = motion.mNode;
    }
    return found;
}

Vector3 ToVector(const FtkColorF& color) {
    return Vector3(color.red, color.green, color.blue);
}

void PlaceTexture(KVizTexture* texture, const FtkTextureMapRecord& map) {
    const double us = map.uScale, vs = map.vScale, uo = map.uOffset, vo = map.vOffset;
    if (map.angle == 0.0f) {
        texture->SetTranslationUV(-us * (0.5 * (1.0 - 1.0 / us) + uo),
                                  -vs * (0.5 * (1.0 - 1.0 / vs) - vo));
    } else {
        const double x = -(uo + 0.5) * us, y = -(0.5 - vo) * vs;
        const double a = -map.angle * 0.017453292519943295;
        texture->SetTranslationUV(x * std::cos(a) - y * std::sin(a) + 0.5,
                                  x * std::sin(a) + y * std::cos(a) + 0.5);
        texture->SetRotationXYZ(0.0, 0.0, -map.angle);
    }
    texture->SetScaleUV(us, vs);
    const auto wrap = map.tiling == 1 ? KVizTexture::eRepeat : KVizTexture::eClamp;
    texture->SetWrapMode(wrap, wrap);
}

// Whether the mesh matrix mirrors (a negative determinant of its axes).
bool MeshMatrixMirrors(const float* m) {
    KVizAffineMatrix matrix;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) matrix.Set(row, column, m[row * 3 + column]);
    return matrix.Determinant3x3() < 0.0;
}

// The inverse of the mesh matrix (rows: the object's axes, then its origin), so that the file's
// world-space vertices come back to the object's own space. A singular matrix counts as the
// identity: singular against the lengths of its axes, so that a small uniform scale (a unit
// change of 0.01 has the determinant 1e-6) is inverted like any other. The axes of a 3DS matrix
// need not be orthogonal, so the inverse is the general one.
KVizAffineMatrix InverseMeshMatrix(const float* m) {
    KVizAffineMatrix matrix;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) matrix.Set(row, column, m[row * 3 + column]);
    const double det = matrix.Determinant3x3();
    double lengths = 1.0;
    for (int row = 0; row < 3; ++row) {
        lengths *= std::sqrt(matrix.Get(row, 0) * matrix.Get(row, 0) +
                             matrix.Get(row, 1) * matrix.Get(row, 1) +
                             matrix.Get(row, 2) * matrix.Get(row, 2));
    }
    KVizAffineMatrix inverse;
    if (!(std::fabs(det) >= 1e-6 * lengths) || !(lengths > 0.0)) return inverse;
    const auto& a = matrix.mData;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int c1 = (r + 1) % 3, c2 = (r + 2) % 3, r1 = (c + 1) % 3, r2 = (c + 2) % 3;
            inverse.Set(r, c, (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det);
        }
    }
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += a[3][k] * inverse.Get(k, c);
        inverse.Set(3, c, -sum);
    }
    return inverse;
}

}  // namespace

const KVizReader3DS::MaterialEntry* KVizReader3DS::FindMaterialEntry(const char* name) const {
    const auto found = mMaterialByName.find(name);
    return found == mMaterialByName.end() ? nullptr : &mMaterials[found->second];
}

const FtkMaterialRecord* KVizReader3DS::FindMaterialRecord(const char* name) const {
    const MaterialEntry* entry = FindMaterialEntry(name);
    if (entry) return entry->mRecord;
    return mMaterials.empty() ? nullptr : mMaterials.front().mRecord;
}

KVizTexture* KVizReader3DS::CreateTexture(const char* fileName, const KString& alternativeName) {
    const bool taken =
        GetSdkManager()->FindObjectByName(KVizTexture::ClassId, fileName) != nullptr;
    KVizTexture* texture =
        KVizTexture::Create(GetSdkManager(), taken ? alternativeName.Buffer() : fileName);
    if (!texture || !texture->SetFileName(fileName)) {
        GetInfoText() += "Unable to load texture file: ";
        GetInfoText() += fileName;
        GetInfoText() += " .\n";
        return nullptr;
    }
    return texture;
}

void KVizReader3DS::ImportTextureMaps(int index) {
    MaterialEntry& entry = mMaterials[index];
    const FtkMaterialRecord* record = entry.mRecord;
    if (!mTexture || record->texMap.name[0] == '\0') return;
    KString alternative(record->texMap.name);
    alternative += "-";
    alternative += index;
    entry.mTexture = CreateTexture(record->texMap.name, alternative);
    if (record->tex2Map.name[0] != '\0') {
        KString second(record->tex2Map.name);
        second += "-";
        second += index;
        second += ".2";
        entry.mSecondTexture = CreateTexture(record->tex2Map.name, second);
    }
}

bool KVizReader3DS::ImportMaterials() {
    for (std::size_t i = 0; i < mMaterials.size(); ++i) {
        const FtkMaterialRecord* record = mMaterials[i].mRecord;
        if (!record) continue;
        KVizSurfacePhong* material = KVizSurfacePhong::Create(GetSdkManager(), record->name);
        if (!material) return false;
        ImportTextureMaps(static_cast<int>(i));
        material->GetAmbientColor().Set(ToVector(record->ambient));
        material->GetAmbientFactor().Set(1.0);
        material->GetDiffuseColor().Set(ToVector(record->diffuse));
        material->GetDiffuseFactor().Set(1.0);
        material->GetSpecularColor().Set(ToVector(record->specular));
        material->GetSpecularFactor().Set(record->shin2Pct / 0.75);
        material->GetShininessExponent().Set(
            std::pow(2.0, 10.0 * std::fmin(2.0 * record->shininess, 1.0)));
        if (record->selfIlPct != 0.0f) {
            material->GetEmissiveColor().Set(ToVector(record->diffuse));
            material->GetEmissiveFactor().Set(static_cast<double>(record->selfIlPct));
        }
        material->GetTransparencyFactor().Set(static_cast<double>(record->transparency));
        material->GetTransparentColor().Set(Vector3(1.0, 1.0, 1.0));
        if (KVizTexture* texture = mMaterials[i].mTexture) {
            texture->SetDefaultAlpha(record->texMap.percent);
            texture->SetMaterialUse(record->texMap.percent >= 1.0f
                                        ? KVizTexture::eDefaultMaterial
                                        : KVizTexture::eModelMaterial);
            texture->SetBlendMode(KVizTexture::eTranslucent);
            PlaceTexture(texture, record->texMap);
        }
        if (KVizTexture* texture = mMaterials[i].mSecondTexture) {
            texture->SetDefaultAlpha(record->tex2Map.percent);
            texture->SetBlendMode(KVizTexture::eTranslucent);
            PlaceTexture(texture, record->tex2Map);
        }
    }
    return true;
}

bool KVizReader3DS::CreateNodeAttributes() {
    for (MeshEntry& entry : mMeshes) {
        entry.mMesh = KVizMadeOrOutOfMemory(KVizMesh::Create(GetSdkManager(), ""));
        if (entry.mMesh && entry.mRecord && entry.mRecord->faceCount > 0)
            ConvertMesh(entry.mRecord, entry.mMesh, entry.mPlacedByNode);
    }
    for (LightEntry& entry : mOmnilights) {
        entry.mLight = KVizMadeOrOutOfMemory(KVizLight::Create(GetSdkManager(), ""));
        if (entry.mLight && entry.mRecord) ConvertOmnilight(entry.mRecord, entry.mLight);
    }
    for (LightEntry& entry : mSpotlights) {
        entry.mLight = KVizMadeOrOutOfMemory(KVizLight::Create(GetSdkManager(), ""));
        entry.mTarget = KVizMadeOrOutOfMemory(KVizMarker::Create(GetSdkManager(), ""));
        if (entry.mLight && entry.mRecord) ConvertSpotlight(entry.mRecord, entry.mLight);
    }
    for (CameraEntry& entry : mCameras) {
        entry.mCamera = KVizMadeOrOutOfMemory(KVizCamera::Create(GetSdkManager(), ""));
        entry.mTarget = KVizMadeOrOutOfMemory(KVizMarker::Create(GetSdkManager(), ""));
        if (entry.mCamera && entry.mRecord) ConvertCamera(entry.mRecord, entry.mCamera);
    }
    return true;
}

bool KVizReader3DS::ConvertOmnilight(const FtkLightRecord*, KVizLight* light) {
    light->SetLightType(KVizLight::ePOINT);
    return true;
}

bool KVizReader3DS::ConvertSpotlight(const FtkLightRecord* record, KVizLight* light) {
    light->SetLightType(KVizLight::eSPOT);
    if (record->spot && record->spot->projector && record->spot->projectorName)
        light->SetFileName(record->spot->projectorName);
    return true;
}

bool KVizReader3DS::ConvertCamera(const FtkCameraRecord* record, KVizCamera* camera) {
    camera->SetNearPlane(record->nearRange * mScale);
    camera->SetFarPlane(record->farRange * mScale);
    if (record->fov != 0.0f) camera->SetDefaultFocalLength(2400.0 / record->fov);
    camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(1));
    camera->SetDefaultBackgroundColor(
        KVizColorRGBA(mBackground[0], mBackground[1], mBackground[2], 1.0));
    return true;
}

namespace {

// One control point of the mesh being built: the 3DS vertex it stands for and the smoothing
// groups of the faces that share it.
struct SplitRecord {
    int mControlPoint;
    int mVertex;
    std::uint32_t mBits;
};

// Layer 1 of a mesh with second texture maps, with, where missing, its material, UV and
// texture elements: the texture indexes of the first maps go there, their UVs are those of layer 0.
KVizLayer* SecondTextureLayer(KVizMesh* mesh) {
    while (mesh->GetLayerCount() < 2)
        if (mesh->CreateLayer() < 0) return nullptr;
    KVizLayer* layer = mesh->GetLayer(1);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mesh->GetSdkManager());
    if (!layer || !factory) return nullptr;
    auto shape = [](KVizLayerElement* element, KVizLayerElement::EMappingMode mapping) {
        element->SetMappingMode(mapping);
        element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    };
    if (!layer->GetMaterials()) {
        if (KVizLayerElementMaterial* element = factory->CreateLayerElementMaterial("")) {
            shape(element, KVizLayerElement::eByPolygon);
            layer->SetMaterials(element);
        }
    }
    if (!layer->GetUVs(KVizLayerElement::eDiffuseTexture)) {
        if (KVizLayerElementUV* element = factory->CreateLayerElementUV("")) {
            shape(element, KVizLayerElement::eByPolygonVertex);
            layer->SetUVs(element, KVizLayerElement::eDiffuseTexture);
        }
    }
    if (!layer->GetTextures(KVizLayerElement::eDiffuseTexture)) {
        if (KVizLayerElementTexture* element = factory->CreateLayerElementTexture("")) {
            shape(element, KVizLayerElement::eByPolygon);
            element->SetBlendMode(KVizLayerElementTexture::eAdd);
            layer->SetTextures(KVizLayerElement::eDiffuseTexture, element);
        }
    }
    return layer;
}

}  // namespace

bool KVizReader3DS::ConvertMesh(const FtkMeshRecord* record, KVizMesh* mesh, bool placedByNode) {
    const int vertexCount = record->vertexCount;
    const bool smooth = record->smoothGroups && mSmoothGroup;
    // The split table, with the first record of each vertex at the vertex's own index; later
    // records are searched through the vertex's chain of records.
    std::vector<SplitRecord> split;
    split.reserve(vertexCount);
    for (int v = 0; v < vertexCount; ++v) split.push_back({v, -1, 0xFFFFFFFFu});
    std::vector<std::vector<int>> extra(smooth ? vertexCount : 0);
    auto find = [&](int v, std::uint32_t h) -> int {
        if (split[v].mVertex == v && (split[v].mBits & h)) return v;
        for (int index : extra[v])
            if (split[index].mBits & h) return index;
        return -1;
    };
    if (smooth) {
        for (int f = 0; f < record->faceCount; ++f) {
            const FtkFace& face = record->faces[f];
            const std::uint32_t h = record->smoothGroups[f];
            for (int v : {int(face.a), int(face.b), int(face.c)}) {
                if (split[v].mVertex < 0) {
                    split[v] = {v, v, h};
                } else if (int found = find(v, h); found >= 0) {
                    split[found].mBits |= h;
                } else {
                    extra[v].push_back(static_cast<int>(split.size()));
                    split.push_back({static_cast<int>(split.size()), v, h});
                }
            }
        }
    }
    // The counts are the file's 16-bit ones: a mesh that cannot have its points and layer
    // elements is short of memory, and would otherwise read as a sound mesh without them.
    if (!mesh->InitControlPoints(static_cast<int>(split.size())) || !mesh->InitNormals(0) ||
        !mesh->InitMaterialIndices(KVizLayerElement::eByPolygon) ||
        !mesh->InitTextureIndices(KVizLayerElement::eByPolygon) ||
        !mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex) || !mesh->InitUVs(vertexCount))
        throw std::bad_alloc();
    KVizVec2* uvs = mesh->GetUVs();
    if (uvs && record->texVertices) {
        for (int v = 0; v < vertexCount && v < record->texVertexCount; ++v)
            uvs[v] = KVizVec2(record->texVertices[v].u, record->texVertices[v].v);
    }

    // A node's transform places the mesh: its vertices go back to the mesh's own space. Without
    // a node they stay where the file has them.
    const KVizAffineMatrix inverse =
        placedByNode ? InverseMeshMatrix(record->matrix) : KVizAffineMatrix();
    // A mesh matrix that mirrors says the object's own X axis is mirrored: the vertices are
    // mirrored in it again once brought back, as the format's other readers do.
    const bool mirrored = placedByNode && MeshMatrixMirrors(record->matrix);
    const double s = PositionScale();
    // A face whose material has no map shows none (-1), not the mesh's first texture.
    std::vector<int> materialOf(record->faceCount, 0), textureOf(record->faceCount, -1),
        secondOf(record->faceCount, -1);
    bool hasSecond = false;
    for (int g = 0; g < record->materialFaceCount; ++g) {
        const FtkMaterialFaces& group = record->materialFaces[g];
        int material = 0, texture = -1, second = -1;
        auto* surface = static_cast<KVizSurfaceMaterial*>(
            GetSdkManager()->FindObjectByName(KVizSurfaceMaterial::ClassId, group.name));
        if (surface && mMaterial) {
            material = mesh->AddMaterial(surface, 0);
            if (material < 0) material = mesh->GetMaterialIndex(surface->GetName(), 0);
            const FtkMaterialRecord* materialRecord = FindMaterialRecord(group.name);
            const MaterialEntry* entry = FindMaterialEntry(group.name);
            if (record->texVertices && mTexture && materialRecord &&
                materialRecord->texMap.name[0] != '\0' && entry && entry->mTexture) {
                texture = mesh->AddTexture(entry->mTexture, 0);
                if (entry->mSecondTexture) {
                    second = std::max(0, mesh->AddTexture(entry->mSecondTexture, 0));
                    hasSecond = true;
                }
            }
        }
        for (int k = 0; k < group.faceCount; ++k) {
            const int face = group.faces[k];
            if (face < record->faceCount) {
                materialOf[face] = material;
                textureOf[face] = texture;
                secondOf[face] = second;
            }
        }
    }
    // A mesh without any map keeps index 0 on its faces, as it always had.
    if (mesh->GetTextureCount(0) == 0) std::fill(textureOf.begin(), textureOf.end(), 0);
    KVizLayer* layer1 = hasSecond ? SecondTextureLayer(mesh) : nullptr;
    KVizLayerElementMaterial* materials1 = layer1 ? layer1->GetMaterials() : nullptr;
    KVizLayerElementTexture* textures1 =
        layer1 ? layer1->GetTextures(KVizLayerElement::eDiffuseTexture) : nullptr;

    KVizVec4* points = mesh->GetControlPoints();
    mesh->ReservePolygons(record->faceCount, record->faceCount * 3);
    for (int f = 0; f < record->faceCount; ++f) {
        const FtkFace& face = record->faces[f];
        const int m = mMaterial && materialOf[f] >= 0 ? materialOf[f] : 0;
        const int t1 = mTexture ? textureOf[f] : 0;
        const int t2 = mTexture ? secondOf[f] : -1;
        // Each map on its own layer: the first map on layer 0, where a face shows it, the second
        // on layer 1. A face of a material with one map has none on layer 1 (-1): texture 0
        // there would give it a second map it never had.
        // A polygon, or a layer-1 index, that cannot be added is short of memory: going on
        // would leave a face with fewer corners than the normals below read.
        if (!mesh->BeginPolygon(m, t1, -1)) throw std::bad_alloc();
        if (materials1 && textures1 &&
            (materials1->GetIndexArray().Add(m) < 0 ||
             textures1->GetIndexArray().Add(t2 >= 0 ? t2 : -1) < 0))
            throw std::bad_alloc();
        for (int v : {int(face.a), int(face.b), int(face.c)}) {
            const FtkPoint& p = record->vertices[v];
            KVizVec4 local = inverse.MultT(KVizVec4(p.x, p.y, p.z));
            if (mirrored) local[0] = -local[0];
            int c = v;
            if (smooth) {
                const int found = find(v, record->smoothGroups[f]);
                if (found >= 0) c = split[found].mControlPoint;
            }
            points[c] = KVizVec4(local[0] * s, local[2] * s, -local[1] * s);
            if (!mesh->AddPolygon(c, v)) throw std::bad_alloc();
        }
    }

    if (layer1) {
        KVizLayerElementUV* uvs1 = layer1->GetUVs(KVizLayerElement::eDiffuseTexture);
        KVizLayer* layer0 = mesh->GetLayer(0);
        KVizLayerElementUV* uvs0 = layer0 ? layer0->GetUVs(KVizLayerElement::eDiffuseTexture) : nullptr;
        if (uvs0 && uvs1 && uvs1->GetMappingMode() == KVizLayerElement::eByPolygonVertex &&
            uvs1->GetReferenceMode() == KVizLayerElement::eIndexToDirect)
            uvs1->CopyFrom(*uvs0);
    }
    // The texture coordinates of a mesh without a map are a set of their own all the same: a
    // name keeps them from passing for the set a texture would have named.
    KVizLayer* layer0 = mesh->GetLayer(0);
    KVizLayerElementUV* ownUVs = layer0 ? layer0->GetUVs(KVizLayerElement::eDiffuseTexture) : nullptr;
    if (record->texVertices && record->texVertexCount > 0 && mesh->GetTextureCount(0) == 0 && ownUVs &&
        ownUVs->GetName().IsEmpty())
        ownUVs->SetName(kUntexturedUVSetName);

    KVizVec4* normals = mesh->GetNormals();
    if (normals) {
        for (int f = 0; f < mesh->GetPolygonCount(); ++f) {
            const int i0 = mesh->GetPolygonVertex(f, 0), i1 = mesh->GetPolygonVertex(f, 1),
                      i2 = mesh->GetPolygonVertex(f, 2);
            const KVizVec4 n = (points[i2] - points[i1]).CrossProduct(points[i0] - points[i1]);
            for (int i : {i0, i1, i2}) normals[i] += KVizVec4(n[0], n[1], n[2], 0.0);
        }
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) normals[i].Normalize();
    }
    return true;
}

bool KVizReader3DS::CreateNodes() {
    const double s = PositionScale();
    // The meshes of each name in file order: the n-th object node of a name takes the n-th mesh
    // of that name, or the first when there are fewer (instances share their mesh).
    std::unordered_map<std::string, std::vector<MeshEntry*>> meshesByName;
    for (MeshEntry& mesh : mMeshes)
        if (mesh.mRecord) meshesByName[mesh.mRecord->name].push_back(&mesh);
    std::unordered_map<std::string, std::size_t> nodesByName;
    for (auto& motion : mObjectMotions) {
        const FtkObjectMotionRecord* record = motion.mRecord;
        if (!record) continue;
        KString name(record->name);
        if (record->instance[0] != '\0') {
            name += ".";
            name += record->instance;
        }
        motion.mNode = KVizNode::Create(GetSdkManager(), name.Buffer());
        if (!motion.mNode) return false;
        if (!mMesh) continue;
        const auto named = meshesByName.find(record->name);
        const std::size_t ordinal = nodesByName[record->name]++;
        if (named == meshesByName.end()) continue;
        const MeshEntry& mesh =
            *named->second[ordinal < named->second.size() ? ordinal : 0];
        if (!mesh.mMesh) continue;
        const KVizVec4 pivot(record->pivot.x * s, record->pivot.z * s, -record->pivot.y * s);
        KVizVec4* points = mesh.mMesh->GetControlPoints();
        for (int i = 0; points && i < mesh.mMesh->GetControlPointsCount(); ++i) {
            points[i][0] -= pivot[0];
            points[i][1] -= pivot[1];
            points[i][2] -= pivot[2];
        }
        motion.mNode->SetNodeAttribute(mesh.mMesh);
        if (mesh.mMesh->GetTextureCount(0) > 0) motion.mNode->SetShadingMode(4);
    }
    for (auto& motion : mOmnilightMotions) {
        if (!motion.mRecord) continue;
        motion.mNode = KVizNode::Create(GetSdkManager(), motion.mRecord->name);
        if (!motion.mNode) return false;
        for (LightEntry& light : mOmnilights) {
            if (light.mRecord && std::strcmp(light.mRecord->name, motion.mRecord->name) == 0) {
                if (mLight && light.mLight) motion.mNode->SetNodeAttribute(light.mLight);
                break;
            }
        }
    }
    auto targeted = [this](auto& motions, auto& entries, bool on, auto attribute) {
        for (auto& motion : motions) {
            if (!motion.mRecord) continue;
            KString targetName(motion.mRecord->name);
            targetName += ".Target";
            motion.mNode = KVizNode::Create(GetSdkManager(), motion.mRecord->name);
            motion.mTarget = KVizNode::Create(GetSdkManager(), targetName.Buffer());
            if (!motion.mNode || !motion.mTarget) return false;
            for (auto& entry : entries) {
                if (!entry.mRecord || std::strcmp(entry.mRecord->name, motion.mRecord->name) != 0)
                    continue;
                if (on && attribute(entry)) {
                    motion.mNode->SetNodeAttribute(attribute(entry));
                    if (entry.mTarget) motion.mTarget->SetNodeAttribute(entry.mTarget);
                }
                break;
            }
        }
        return true;
    };
    return targeted(mSpotlightMotions, mSpotlights, mLight,
                    [](LightEntry& e) -> KVizNodeAttribute* { return e.mLight; }) &&
           targeted(mCameraMotions, mCameras, mCamera,
                    [](CameraEntry& e) -> KVizNodeAttribute* { return e.mCamera; });
}

void KVizReader3DS::CreateReferenceNode(KVizScene* scene) {
    mReferenceNode = KVizNode::Create(GetSdkManager(), "Viz_Root");
    if (!mReferenceNode) return;
    scene->GetRootNode()->AddChild(mReferenceNode);
    mReferenceNode->SetLclScaling(KVizVec4(mScale, mScale, mScale));
    mDefaultParent = mReferenceNode;
}

bool KVizReader3DS::AttachToNamedParent(KVizNode* node, const char* name) {
    const auto found = mNodesByName.find(name);
    KVizNode* parent = found == mNodesByName.end() ? nullptr : found->second;
    if (!parent) return false;
    // Parent names come from the file: one that would close a loop is taken as not found. Only
    // a node with children can be above its parent-to-be: the others need no walk up.
    if (node->GetChildCount() > 0) {
        for (KVizNode* up = parent; up; up = up->GetParent())
            if (up == node) return false;
    }
    return parent->AddChild(node);
}

void KVizReader3DS::AttachOrDefault(KVizNode* node, const char* name) {
    if (!node) return;
    // The keyframer composes a child's transform after its parent's whole matrix, shear included.
    node->SetTransformationInheritType(1);
    if (name[0] == '\0' || !AttachToNamedParent(node, name)) mDefaultParent->AddChild(node);
}

bool KVizReader3DS::BuildMeshHierarchy(KVizScene*) {
    for (auto& motion : mObjectMotions)
        if (motion.mRecord) AttachOrDefault(motion.mNode, motion.mRecord->parent);
    return true;
}

bool KVizReader3DS::BuildOmnilightHierarchy(KVizScene*) {
    for (auto& motion : mOmnilightMotions)
        if (motion.mRecord) AttachOrDefault(motion.mNode, motion.mRecord->parent);
    return true;
}

void KVizReader3DS::AttachTarget(KVizNode* target, const char* targetParent, const char* parent) {
    const char* name = targetParent[0] != '\0' ? targetParent : parent;
    AttachOrDefault(target, name);
}

void KVizReader3DS::AimAtTarget(KVizNode* node, KVizNode*& target, const char* targetParent, const char* parent,
                                KVizNode* dummy) {
    if (dummy) {
        // The target's keys are the dummy's own: the animation import leaves them out.
        if (target) {
            const auto indexed = mNodesByName.find(target->GetName());
            if (indexed != mNodesByName.end() && indexed->second == target) mNodesByName.erase(indexed);
            if (KVizNodeAttribute* marker = target->SetNodeAttribute(nullptr)) marker->Destroy();
            target->Destroy();
        }
        target = nullptr;
        node->SetLookAtTarget(dummy);
        return;
    }
    AttachTarget(target, targetParent, parent);
    node->SetLookAtTarget(target);
}

bool KVizReader3DS::BuildSpotlightHierarchy(KVizScene*) {
    for (auto& motion : mSpotlightMotions) {
        if (!motion.mRecord || !motion.mNode) continue;
        AttachOrDefault(motion.mNode, motion.mRecord->parent);
        KVizNode* dummy = DummyAtTarget(mObjectMotions, motion.mRecord->targetParent, motion.mRecord->targetPosition);
        AimAtTarget(motion.mNode, motion.mTarget, motion.mRecord->targetParent, motion.mRecord->parent, dummy);
        motion.mNode->SetPostTargetRotation(KVizVec4(0.0, 0.0, 90.0));
    }
    return true;
}

bool KVizReader3DS::BuildCameraHierarchy(KVizScene*) {
    for (auto& motion : mCameraMotions) {
        if (!motion.mRecord || !motion.mNode) continue;
        AttachOrDefault(motion.mNode, motion.mRecord->parent);
        KVizNode* dummy = DummyAtTarget(mObjectMotions, motion.mRecord->targetParent, motion.mRecord->targetPosition);
        AimAtTarget(motion.mNode, motion.mTarget, motion.mRecord->targetParent, motion.mRecord->parent, dummy);
    }
    return true;
}
