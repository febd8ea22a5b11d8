// Polygon meshes both ways: the node's KVizMesh from the host mesh (with the operators that
// deform its base shape switched off meanwhile), and a new host mesh from the node's KVizMesh.
#include <new>
#include <string>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/geometry_host_support.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/mesh_import.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

using Halvex::CValue;

constexpr int kDiffuse = KVizLayerElement::eDiffuseTexture;

// Points and the polygons the host can take, as AddPolygonMesh reads them.
void HostShape(const KVizMesh& mesh, const std::vector<int>& polygons, Halvex::MATH::CVector3Array& points,
               std::vector<long>& description) {
    const KVizVec4* controlPoints = mesh.GetControlPoints();
    const int count = mesh.GetControlPointsCount();
    points.reserve(static_cast<std::size_t>(count));
    // The fourth component of a control point is dropped.
    for (int i = 0; i < count; ++i) points.emplace_back(controlPoints[i][0], controlPoints[i][1], controlPoints[i][2]);
    description.reserve(polygons.size() + static_cast<std::size_t>(mesh.GetPolygonVertexCount()));
    // Each polygon becomes its corner count followed by its point indices: a triangle 0 1 2 and a
    // quad 2 1 3 4 give 3 0 1 2 4 2 1 3 4. Polygons left out of the list leave no gap, so the
    // host's numbering is the position in that list.
    for (int polygon : polygons) {
        const int size = mesh.GetPolygonSize(polygon);
        description.push_back(size);
        for (int k = 0; k < size; ++k) description.push_back(mesh.GetPolygonVertex(polygon, k));
    }
}

// Per material of layer 0, the file's polygons that use it (file numbering).
struct MaterialLists {
    // How many lists the by-polygon texture pass walks; 0 makes it do nothing.
    int count = 0;
    std::vector<std::vector<int>> polygons;
    // What each material's texture is applied to: the material's cluster, or the whole object when
    // one material covers the mesh.
    std::vector<Halvex::CRef> targets;
};

}  // namespace

// Both switches have to act before the geometry is fetched and stay in force until
// ExportMeshGeometry has read it. If anything throws in between, their destructors turn the
// operators back on, the envelope first.
void GeometryConverter::ExportPolygonMesh(const Halvex::CRef& object) {
    if (!mNode || !mManager) return;
    const Halvex::X3DObject host(object);
    // An operator's name is made only for a switch that runs: most meshes have neither operator.
    const auto operatorName = [&host](bool run, const wchar_t* suffix) {
        return run ? host.GetFullName() + Halvex::CString(suffix) : Halvex::CString();
    };
    const bool shaped = host.GetShapeAnimatedClusters().GetCount() != 0;
    OperatorSwitch shapes(operatorName(shaped, L".polymsh.clustershapecombiner"), shaped);
    const bool enveloped = host.GetEnvelopes().GetCount() > 0;
    // The option is read only for an enveloped mesh. With it off the envelope stays active, and
    // the geometry is read with its deformation.
    const bool bindPose = enveloped && static_cast<bool>(ReadConverterOption(kOptionBindPose));
    OperatorSwitch envelope(operatorName(bindPose, L".polymsh.envelopop"), bindPose);
    const Halvex::Geometry geometry = host.GetActivePrimitive().GetGeometry();
    // A mesh the export could not make, or made without room for its points, would be written
    // as a success short of the host's geometry.
    KVizMesh* mesh = mManager->CreateKVizMesh("");
    if (!mesh) throw std::bad_alloc();
    mNode->SetNodeAttribute(mesh);
    // The point and normal arrays must be sized before their raw pointers are handed to
    // ExportMeshGeometry.
    if (!mesh->InitControlPoints(static_cast<int>(geometry.GetPointCount())) || !mesh->InitNormals(0))
        throw std::bad_alloc();
    ExportMeshGeometry(geometry, host, mesh, mesh->GetControlPoints(), mesh->GetNormals());
    // Restored in the reverse order of switching off. Called here rather than left to the
    // destructors, a failing command reaches the caller instead of being swallowed.
    envelope.Restore();
    shapes.Restore();
}

void GeometryConverter::ImportPolygonMesh() {
    auto* mesh = mNode ? dynamic_cast<KVizMesh*>(mNode->GetNodeAttribute()) : nullptr;
    if (!mesh || !mManager) return;
    int dropped = 0;
    // Holds file polygon numbers, and everything below that goes through the mesh's polygons uses
    // this list, so a skipped polygon can't reach a cluster or choose a texture.
    const std::vector<int> polygons = ImportablePolygons(*mesh, &dropped);
    const std::string nodeName = mNode->GetName();
    if (dropped > 0) WarnHost(nodeName + ": " + std::to_string(dropped) + " polygons name points the mesh does not have and are skipped.");
    Halvex::MATH::CVector3Array points;
    std::vector<long> description;
    HostShape(*mesh, polygons, points, description);
    // A parent node counts only once it has its host object, so parents have to be imported before
    // their children, or the child lands under the scene root.
    Halvex::X3DObject parent = ParentOf(mNode);
    const Halvex::X3DObject object = parent.AddPolygonMesh(points, description, HostText(HostNameFromVizName(KString(nodeName.c_str()))));
    mNode->SetHostRef(object, false);
    SetVisibility(object, mNode->GetVisibility());
    Halvex::Geometry geometry = object.GetActivePrimitive().GetGeometry();

    // The host numbers only the polygons it took.
    std::vector<long> hostPolygon(static_cast<std::size_t>(mesh->GetPolygonCount()), -1);
    // Maps file numbers to host numbers. With four polygons of which 1 was skipped, the list is 0
    // 2 3 and the map becomes 0 -1 1 2.
    for (std::size_t h = 0; h < polygons.size(); ++h) hostPolygon[static_cast<std::size_t>(polygons[h])] = static_cast<long>(h);

    MaterialLists lists;
    lists.count = mesh->GetMaterialCount(0);
    const int materialMapping = mesh->GetMaterialMappingMode();
    if (lists.count > 0 && materialMapping == KVizLayerElement::eByPolygon) {
        lists.polygons.resize(static_cast<std::size_t>(lists.count));
        lists.targets.resize(static_cast<std::size_t>(lists.count));
        const int* indices = mesh->GetMaterialIndices();
        const int indexCount = mesh->GetMaterialIndexCount();
        int bad = 0;
        for (int polygon : polygons) {
            // A polygon beyond the index array, or with a negative index, simply gets no material.
            // Only an index past the last material is counted for the warning: with two materials,
            // 2 is counted and -1 is not.
            const int m = indices && polygon < indexCount ? indices[polygon] : -1;
            if (m >= lists.count) ++bad;
            if (m >= 0 && m < lists.count) lists.polygons[static_cast<std::size_t>(m)].push_back(polygon);
        }
        if (bad > 0) WarnHost(nodeName + ": " + std::to_string(bad) + " polygons name a material the mesh does not have.");
        for (int j = 0; j < lists.count; ++j) {
            const auto& list = lists.polygons[static_cast<std::size_t>(j)];
            KVizSurfaceMaterial* material = mesh->GetMaterial(j, 0);
            // An unused material gets neither a cluster nor a host material.
            if (list.empty() || !material) continue;
            Halvex::CLongArray elements;
            // Clusters take host numbers. The lists hold only polygons the host took, so the -1 of
            // a skipped one never gets in.
            for (int polygon : list) elements.push_back(hostPolygon[static_cast<std::size_t>(polygon)]);
            const Halvex::Cluster cluster =
                geometry.AddCluster(Halvex::hxPolygonCluster, HostText(HostNameFromVizName(KString(material->GetName()))), elements);
            lists.targets[static_cast<std::size_t>(j)] = cluster;
            // Not shared: each cluster gets a host material of its own, and no binding is recorded
            // for other meshes to reuse.
            ImportMaterial(material, cluster, false);
        }
    } else if (lists.count > 0 && materialMapping == KVizLayerElement::eAllSame) {
        // One material covers the whole mesh, so any further ones in the layer are ignored. Being
        // shared, it reuses the host material already bound to it, if there is one.
        lists.count = 1;
        lists.polygons.resize(1);
        lists.targets.assign(1, object);
        // The by-polygon texture pass takes its texture from the first polygon of a list, so the
        // list is filled only when that pass will run.
        if (mesh->GetUVs(kDiffuse) && mesh->GetTextureMappingMode() == KVizLayerElement::eByPolygon) lists.polygons[0] = polygons;
        ImportMaterial(mesh->GetMaterial(0, 0), object, true);
    } else {
        lists.count = 0;
    }

    const int textureCount = mesh->GetTextureCount(0, kDiffuse);
    const std::string fullName = VizText(object.GetFullName()).Buffer();
    const KVizLayer* firstLayer = mesh->GetLayer(0);
    const KVizLayerElementUV* layerUVs = firstLayer ? firstLayer->GetUVs(kDiffuse) : nullptr;
    const std::string uvSet = layerUVs ? layerUVs->GetName().Buffer() : "";
    if (textureCount > 0 && mesh->GetUVs(kDiffuse)) {
        if (mesh->GetTextureMappingMode() == KVizLayerElement::eByPolygon) {
            const int* textureIndices = mesh->GetTextureIndices();
            for (int j = 0; j < lists.count; ++j) {
                const auto& list = lists.polygons[static_cast<std::size_t>(j)];
                if (list.empty() || !textureIndices) continue;
                // The first polygon speaks for its whole material: for the list 4 7 with texture 1
                // at polygon 4, texture 1 is used whatever polygon 7 names. An index of -1 means
                // no texture and passes without a warning.
                const int t = textureIndices[list.front()];
                if (t == -1) continue;
                if (t < 0 || t >= textureCount) {
                    WarnHost(nodeName + ": a polygon names a texture the mesh does not have.");
                    continue;
                }
                const KString name = ImportTexture(mesh->GetTexture(t, 0, kDiffuse), fullName.c_str(), lists.targets[static_cast<std::size_t>(j)], object,
                                                   uvSet.c_str());
                if (name != KString(kGhostTextureName)) ImportMeshUVs(mesh, object, name);
            }
        } else if (mesh->GetTextureMappingMode() == KVizLayerElement::eAllSame) {
            // With any number of textures other than one, none is imported, but the UVs still come
            // across under the ghost name.
            KString name(kGhostTextureName);
            if (textureCount == 1) name = ImportTexture(mesh->GetTexture(0, 0, kDiffuse), fullName.c_str(), object, Halvex::CRef(), uvSet.c_str());
            ImportMeshUVs(mesh, object, name);
        }
    }

    ImportUVSets(mesh, object);
    // The kept polygons go along because the host's polygon numbers differ from the file's once
    // any was skipped.
    ImportVertexColours(*mesh, Halvex::PolygonMesh(geometry), polygons);
    ImportShapeKeys(*mesh, geometry);
    // Left until last, since the texture pass works with the full name taken before it.
    mNode->RenameHostObject();
}
