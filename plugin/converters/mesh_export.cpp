// The host polygon mesh into a VIZ mesh: points, normals, polygons, shape keys, materials,
// texture and UV layers, vertex colours.
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"

namespace {

using Halvex::CValue;

constexpr int kDiffuse = KVizLayerElement::eDiffuseTexture;

// What the accessor tells of the mesh, read once.
struct MeshArrays {
    Halvex::CGeometryAccessor accessor;
    long polygonCount = 0;
    Halvex::CLongArray nodeIndices;
    Halvex::CLongArray materialOfPolygon;
    Halvex::CLongArray polygonSizes;
    Halvex::CRefArray materials;
    Halvex::CRefArray uvs;
};

KVizLayer* EnsureLayer(KVizMesh* mesh, int index) {
    while (mesh->GetLayerCount() <= index)
        if (mesh->CreateLayer() < 0) throw std::bad_alloc();
    return MadeOrThrow(mesh->GetLayer(index));
}

// One index per polygon, all -1, for mapping by polygon; one index 0 for all same.
template <class Element>
bool InitIndices(Element* element, int mapping, long polygonCount) {
    element->SetMappingMode(static_cast<KVizLayerElement::EMappingMode>(mapping));
    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    KArrayTemplate<int>& indices = element->GetIndexArray();
    const int count = mapping == KVizLayerElement::eByPolygon ? static_cast<int>(polygonCount) : 1;
    // Sized once, to the count: a mesh of a big scene is often small, and a whole block of
    // indices would outweigh it.
    RoomOrThrow(indices.SetCountExact(count));
    for (int i = 0; i < count; ++i) indices[i] = mapping == KVizLayerElement::eByPolygon ? -1 : 0;
    return true;
}

// The UV element of the layer (made under the name when missing), filled from the UV set: one
// (u/w, v/w) per node (w taken as 1 when it is about 0), one index per polygon vertex. A set the
// mesh does not have leaves the layer without UVs rather than with indices into nothing.
void ExportUVs(KVizSdkManager* manager, KVizLayer* layer, const Halvex::ClusterProperty& uv, const char* name,
               const MeshArrays& arrays) {
    if (!uv.IsValid()) return;
    KVizLayerElementUV* element = layer->GetUVs(kDiffuse);
    if (!element) {
        element = MadeOrThrow(manager->CreateLayerElementUV(name));
        layer->SetUVs(element, kDiffuse);
    }
    element->SetMappingMode(KVizLayerElement::eByPolygonVertex);
    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    const Halvex::CDoubleArray values = uv.GetValues();
    const int count = static_cast<int>(values.size() / 3);
    RoomOrThrow(element->GetDirectArray().SetCountExact(count));
    KVizVec2* direct = element->GetDirectBuffer();
    for (int i = 0; i < count; ++i) {
        const float u = static_cast<float>(values[i * 3]), v = static_cast<float>(values[i * 3 + 1]);
        const float w = static_cast<float>(values[i * 3 + 2]);
        const float s = w != 0.0f && std::fabs(w) > 1e-6f ? w : 1.0f;
        direct[i] = KVizVec2(u / s, v / s);
    }
    KArrayTemplate<int>& indices = element->GetIndexArray();
    const int nodes = static_cast<int>(arrays.nodeIndices.size());
    RoomOrThrow(indices.SetCountExact(nodes));
    for (int k = 0; k < nodes; ++k) {
        const long node = arrays.nodeIndices[static_cast<std::size_t>(k)];
        indices[k] = node >= 0 && node < count ? static_cast<int>(node) : -1;
    }
}

// Colours compared as the SDK compares them (all four doubles equal), found through a hash.
struct ColourKey {
    std::array<double, 4> v;
    bool operator==(const ColourKey& other) const { return v == other.v; }
};

struct ColourHash {
    std::size_t operator()(const ColourKey& key) const {
        std::size_t out = 0;
        for (double component : key.v) {
            const double normalised = component + 0.0;  // -0 and 0 are equal colours
            std::uint64_t bits;
            std::memcpy(&bits, &normalised, sizeof bits);
            out = out * 1000003u ^ std::hash<std::uint64_t>()(bits);
        }
        return out;
    }
};

void ExportVertexColours(KVizSdkManager* manager, KVizMesh* mesh, const Halvex::ClusterProperty& colours) {
    KVizLayer* layer = EnsureLayer(mesh, 0);
    if (!layer || !colours.IsValid()) return;
    KVizLayerElementVertexColor* element = layer->GetVertexColors();
    if (!element) {
        element = MadeOrThrow(manager->CreateLayerElementVertexColor(""));
        layer->SetVertexColors(element);
    }
    element->SetMappingMode(KVizLayerElement::eByPolygonVertex);
    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    const Halvex::CDoubleArray values = colours.GetValues();
    const int count = static_cast<int>(values.size() / 4);
    KArrayTemplate<int>& indices = element->GetIndexArray();
    RoomOrThrow(indices.SetCountExact(count));
    std::unordered_map<ColourKey, int, ColourHash> known;
    for (int i = 0; i < element->GetDirectCount(); ++i) {
        const KVizColorRGBA c = element->GetDirectAt(i);
        known.emplace(ColourKey{{c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()}}, i);
    }
    for (int i = 0; i < count; ++i) {
        const double* v = &values[static_cast<std::size_t>(i) * 4];
        const KVizColorRGBA colour(v[0], v[1], v[2], v[3]);
        const ColourKey key{{colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha()}};
        auto found = known.find(key);
        if (found == known.end()) found = known.emplace(key, element->AddDirect(colour)).first;
        indices[i] = found->second;
    }
}

class MeshExport {
public:
    MeshExport(GeometryConverter& converter, KVizSdkManager* manager, KVizMesh* mesh, const MeshArrays& arrays)
        : mConverter(converter), mManager(manager), mMesh(mesh), mArrays(arrays) {}

    // Materials and their texture layers; then the UV sets no texture uses.
    void Run() {
        for (const Halvex::CRef& uv : mArrays.uvs.Items()) mUsed.emplace(VizText(Halvex::HXObject(uv).GetName()).Buffer(), false);
        const long materialCount = mArrays.materials.GetCount();
        if (materialCount > 0) InitMaterials(materialCount > 1 ? KVizLayerElement::eByPolygon : KVizLayerElement::eAllSame);
        for (long i = 0; i < materialCount; ++i) ExportMaterialLayers(i);
        for (const Halvex::CRef& uv : mArrays.uvs.Items()) {
            const KString name = VizText(Halvex::HXObject(uv).GetName());
            if (mUsed[name.Buffer()]) continue;
            if (KVizLayer* layer = EnsureLayer(mMesh, mLayer)) ExportUVs(mManager, layer, Halvex::ClusterProperty(uv), name.Buffer(), mArrays);
            ++mLayer;
        }
    }

private:
    void InitMaterials(int mapping) {
        KVizLayer* layer = EnsureLayer(mMesh, 0);
        if (!layer) return;
        mMaterials = layer->GetMaterials();
        if (!mMaterials) {
            mMaterials = MadeOrThrow(mManager->CreateLayerElementMaterial(""));
            layer->SetMaterials(mMaterials);
        }
        mMaterialMapping = mapping;
        if (!InitIndices(mMaterials, mapping, mArrays.polygonCount)) mMaterials = nullptr;
    }

    // The material itself (an untextured mesh keeps its colours), then one layer per shader
    // parameter that names the object's UV set.
    void ExportMaterialLayers(long i) {
        const Halvex::Material material(mArrays.materials.GetItem(i));
        bool created = false;
        const int materialIndex = mConverter.ExportMaterial(material, mMesh, created, 0);
        if (mMaterials && mMaterialMapping == KVizLayerElement::eByPolygon)
            for (long p = 0; p < mArrays.polygonCount; ++p)
                if (mArrays.materialOfPolygon[static_cast<std::size_t>(p)] == i) mMaterials->GetIndexArray()[static_cast<int>(p)] = materialIndex;
        // The shaders' instance values as read for the material's first mesh.
        const std::shared_ptr<const HostMaterialShaders> shaders = GetMaterialShaders(mManager, material);
        for (const ShaderInstanceValue& instance : shaders->instanceValues) ExportTextureLayer(material, i, instance);
    }

    void ExportTextureLayer(const Halvex::Material& material, long i, const ShaderInstanceValue& instance) {
        const KString name = VizText(instance.value);
        const Halvex::ClusterProperty uv = mArrays.accessor.GetUV(instance.value);
        if (uv.IsValid()) mUsed[name.Buffer()] = true;
        KVizLayer* layer = EnsureLayer(mMesh, mLayer);
        if (!layer) return;
        const long clips = instance.imageClips;
        const long materialCount = mArrays.materials.GetCount();
        if (clips > 0) {
            const int mapping = clips <= materialCount && materialCount > 1 ? KVizLayerElement::eByPolygon : KVizLayerElement::eAllSame;
            // The element is the layer's own: looking it up among the layers that have one could
            // pick another layer's when an earlier layer has none.
            KVizLayerElementTexture* textures = layer->GetDiffuseTextures();
            if (!textures) {
                textures = MadeOrThrow(mManager->CreateLayerElementTexture(""));
                layer->SetDiffuseTextures(textures);
            }
            if (InitIndices(textures, mapping, mArrays.polygonCount)) {
                const int t = mConverter.ExportTexture(material, mMesh, false, mLayer, Halvex::Texture(instance.shader));
                if (mapping == KVizLayerElement::eByPolygon && t != -1)
                    for (long p = 0; p < mArrays.polygonCount; ++p)
                        if (mArrays.materialOfPolygon[static_cast<std::size_t>(p)] == i) textures->GetIndexArray()[static_cast<int>(p)] = t;
            }
        }
        ExportUVs(mManager, layer, uv, name.Buffer(), mArrays);
        ++mLayer;
    }

    GeometryConverter& mConverter;
    KVizSdkManager* mManager;
    KVizMesh* mMesh;
    const MeshArrays& mArrays;
    std::map<std::string, bool> mUsed;
    int mLayer = 0;
    KVizLayerElementMaterial* mMaterials = nullptr;
    int mMaterialMapping = 0;
};

void RaiseOverlap(KVizSdkManager* manager, PluginNode* node, const Halvex::Geometry& geometry, const MeshArrays& arrays) {
    // Run for every mesh: the arguments are sized at once and the command's name made once.
    static const Halvex::CString command(L"ClusterNonOverlapEnforcement");
    Halvex::CValueArray arguments(3);
    // The clusters travel as references, so that no name can widen what the host checks.
    arguments[0] = CValue(geometry.GetClusters());
    // The first material's name as read for its first mesh.
    const Halvex::CRef first = arrays.materials.GetItem(0L);
    const Halvex::Material material(first);
    arguments[1] = CValue(material.IsValid() ? GetMaterialShaders(manager, material)->fullName : Halvex::HXObject(first).GetFullName());
    arguments[2] = CValue(4);
    CValue returned;
    Halvex::Application().ExecuteCommand(command, arguments, returned);
    const Halvex::CRefArray offending = returned.GetRefArray();
    if (offending.GetCount() > 0 && node && node->mUserNotification)
    {
        KString detail("First occurence in cluster: ");
        detail += Halvex::HXObject(offending.GetItem(0L)).GetFullName().GetAsciiString().c_str();
        node->mUserNotification->AddDetail(kMessageMultipleMaterialPerPolygon, detail);
    }
}

void ExportPoints(const Halvex::PolygonMesh& mesh, int count, KVizVec4* controlPoints, KVizVec4* normals) {
    const Halvex::CDoubleArray positions = mesh.GetGeometryAccessor().GetVertexPositions();
    const Halvex::CDoubleArray pointNormals = mesh.GetPointNormals();
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        if (controlPoints && at + 2 < positions.size()) controlPoints[i] = KVizVec4(positions[at], positions[at + 1], positions[at + 2], 1.0);
        if (normals && at + 2 < pointNormals.size()) normals[i] = KVizVec4(pointNormals[at], pointNormals[at + 1], pointNormals[at + 2], 1.0);
    }
}

void ExportPolygons(const Halvex::CLongArray& sizes, const Halvex::CLongArray& points, KVizMesh* mesh) {
    mesh->ReservePolygons(static_cast<int>(sizes.size()), static_cast<int>(points.size()));
    // Each polygon's indices in the mesh's own width, in one buffer that serves every polygon:
    // a copy of the whole index array would double a big mesh's indices for the time.
    std::vector<int> polygon;
    std::size_t at = 0;
    for (long size : sizes) {
        if (size < 0 || at + static_cast<std::size_t>(size) > points.size()) break;
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(at);
        polygon.assign(first, first + size);
        if (!mesh->AddPolygonOf(polygon.data(), static_cast<int>(size))) throw std::bad_alloc();
        at += static_cast<std::size_t>(size);
    }
}

}  // namespace

void GeometryConverter::ExportMeshGeometry(const Halvex::Geometry& geometry, const Halvex::X3DObject& object, KVizMesh* mesh,
                                           KVizVec4* controlPoints, KVizVec4* normals) {
    const Halvex::PolygonMesh host(geometry);
    if (!host.IsValid() || !mesh || !mManager) return;
    // The store that keeps what the materials' shaders give every mesh of this run.
    mMaterialBindings = AcquireMaterialBindings(mManager);
    ExportPoints(host, mesh->GetControlPointsCount(), controlPoints, normals);
    MeshArrays arrays;
    arrays.accessor = host.GetGeometryAccessor(0, 0, 0, false, true, 60.0);
    arrays.polygonSizes = arrays.accessor.GetPolygonVerticesCount();
    ExportPolygons(arrays.polygonSizes, arrays.accessor.GetVertexIndices(), mesh);
    // Keys live on shape-animated clusters: an object without any has none to export, whatever
    // the option says, and most have none.
    if (object.GetShapeAnimatedClusters().GetCount() != 0 && static_cast<bool>(ReadConverterOption(kOptionExportShapes)))
        ExportShapeKeys(object, mesh, mesh->GetControlPointsCount(), false, 0, 0);

    arrays.uvs = arrays.accessor.GetUVs();
    arrays.polygonCount = arrays.accessor.GetPolygonCount();
    arrays.materials = arrays.accessor.GetMaterials();
    // Node indices only index UVs, and polygon materials matter only between several materials:
    // most meshes have one material and no UV set, and need neither copy.
    if (arrays.uvs.GetCount() > 0) arrays.nodeIndices = arrays.accessor.GetNodeIndices();
    if (arrays.materials.GetCount() > 1) {
        arrays.materialOfPolygon = arrays.accessor.GetPolygonMaterialIndices();
        if (arrays.materialOfPolygon.size() < static_cast<std::size_t>(arrays.polygonCount))
            arrays.materialOfPolygon.resize(static_cast<std::size_t>(arrays.polygonCount), -1);
    }
    MeshExport(*this, mManager, mesh, arrays).Run();
    RaiseOverlap(mManager, mNode, geometry, arrays);
    ExportVertexColours(mManager, mesh, host.GetCurrentVertexColor());
}
