// A host polygon mesh from a VIZ mesh: points, polygons, material clusters, textures with their
// UVs, vertex colours and shape keys. Every index the file holds is checked before it is used:
// what is valid is imported, the rest is skipped with a warning in the host log.
#include "plugin/converters/mesh_import.h"

#include <string>
#include <vector>

#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_texture.h"

namespace {

using Halvex::CValue;

constexpr int kDiffuse = KVizLayerElement::eDiffuseTexture;
// Severities handed to LogMessage: a warning for file data that is skipped or replaced, info for a
// vertex colour mapping mode the import does not take.
constexpr int kLogWarning = 4;
constexpr int kLogInfo = 8;

// The UV set of the layer for the texture: the first layer whose UV set has its name or whose
// diffuse textures hold it, else layer 0.
KVizLayerElementUV* LayerUVsFor(KVizMesh* mesh, const KString& textureName) {
    // Layers are tried in order, and within a layer the UV set's own name comes before its
    // textures. A texture match in layer 0 therefore wins over a name match in layer 1.
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        const KVizLayer* layer = mesh->GetLayer(i);
        const KVizLayerElementTexture* textures = layer ? layer->GetDiffuseTextures() : nullptr;
        const KVizLayerElementUV* uvs = layer ? layer->GetUVs(kDiffuse) : nullptr;
        // An empty UV set can't supply coordinates, so it must not win the match and hide a filled
        // set in a later layer.
        if (!uvs || uvs->GetDirectCount() == 0) continue;
        // Names from the file are put through HostNameFromVizName before the comparison, so
        // textureName has to be in the host's form already.
        if (HostNameFromVizName(uvs->GetName()) == textureName) return layer->GetUVs(kDiffuse);
        if (!textures) continue;
        for (int t = 0; t < textures->GetDirectCount(); ++t) {
            const KVizTexture* texture = textures->GetDirectAt(t);
            if (texture && HostNameFromVizName(KString(texture->GetName())) == textureName) return layer->GetUVs(kDiffuse);
        }
    }
    // The fallback may be null or an empty set, since the count is not tested here; the caller has
    // to check both.
    const KVizLayer* first = mesh->GetLayer(0);
    return first ? first->GetUVs(kDiffuse) : nullptr;
}

// Whether the layer's texture swaps U and V, read through the texture element's reference mode.
bool SwapsUV(KVizMesh* mesh, const KVizLayerElementUV* uvs) {
    if (mesh->GetTextureCount(0, kDiffuse) == 0) return false;
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        const KVizLayer* layer = mesh->GetLayer(i);
        // The layer is recognised by the address of its UV element, so uvs must come from this
        // same mesh.
        if (!layer || layer->GetUVs(kDiffuse) != uvs) continue;
        const KVizLayerElementTexture* textures = layer->GetDiffuseTextures();
        if (!textures) return false;
        // Only the first index entry is looked at, so one texture answers for the whole layer. A
        // negative entry selects no texture and gives false.
        const int first = textures->GetIndexAt(0);
        const KVizTexture* texture = nullptr;
        // The reference mode decides what the index counts into: nothing for eDirect, the mesh's
        // texture list for eIndex, the element's own direct array otherwise. In that last case an
        // index of 2 needs at least three direct entries.
        switch (textures->GetReferenceMode()) {
            case KVizLayerElement::eDirect: texture = textures->GetDirectCount() > 0 ? textures->GetDirectAt(0) : nullptr; break;
            case KVizLayerElement::eIndex: texture = first >= 0 ? mesh->GetTexture(first, 0, kDiffuse) : nullptr; break;
            default: texture = first >= 0 && first < textures->GetDirectCount() ? textures->GetDirectAt(first) : nullptr; break;
        }
        return texture && texture->GetSwapUV();
    }
    return false;
}

}  // namespace

// The result holds polygon numbers of the VIZ mesh, not a renumbered list. With polygons 0, 1 and
// 2, where 1 names point 8 of an 8-point mesh, it is {0, 2} and dropped becomes 1. Passing null
// for dropped is allowed.
std::vector<int> ImportablePolygons(const KVizMesh& mesh, int* dropped) {
    std::vector<int> out;
    const int points = mesh.GetControlPointsCount();
    int bad = 0;
    for (int i = 0; i < mesh.GetPolygonCount(); ++i) {
        const int size = mesh.GetPolygonSize(i);
        bool valid = size >= 3;
        for (int k = 0; valid && k < size; ++k) {
            const int point = mesh.GetPolygonVertex(i, k);
            valid = point >= 0 && point < points;
        }
        if (valid)
            out.push_back(i);
        else
            ++bad;
    }
    if (dropped) *dropped = bad;
    return out;
}

void WarnHost(const std::string& text) { Halvex::Application().LogMessage(HostText(text.c_str()), kLogWarning); }

// Colours are appended in the order of the polygons list, so it must be the list the host mesh was
// built from; otherwise they land on the wrong polygon vertices.
void ImportVertexColours(KVizMesh& mesh, Halvex::PolygonMesh host, const std::vector<int>& polygons) {
    const KVizLayer* layer = mesh.GetLayer(0);
    const KVizLayerElementVertexColor* element = layer ? layer->GetVertexColors() : nullptr;
    if (!element || element->GetDirectCount() == 0) return;
    const int mapping = element->GetMappingMode();
    const bool indexed = element->GetReferenceMode() == KVizLayerElement::eIndexToDirect;
    if (mapping != KVizLayerElement::eByControlPoint && mapping != KVizLayerElement::eByPolygonVertex) {
        std::string text = "Unexpected mapping mode on ";
        text += element->GetName().Buffer();
        Halvex::Application().LogMessage(HostText(text.c_str()), kLogInfo);
        return;
    }
    // Colours by polygon vertex are taken only through an index array, while colours by control
    // point are read with or without one.
    if (mapping == KVizLayerElement::eByPolygonVertex && !indexed) return;
    Halvex::CDoubleArray colours;
    colours.reserve(static_cast<std::size_t>(mesh.GetPolygonVertexCount()) * 4);
    int bad = 0;
    for (int polygon : polygons) {
        const int start = mesh.GetPolygonVertexIndex(polygon), size = mesh.GetPolygonSize(polygon);
        for (int k = 0; k < size; ++k) {
            // The entry is a point number or a position among the file's polygon vertices. For a
            // polygon starting at 4, k = 2 gives entry 6; if the element is indexed, index 6 then
            // names the colour.
            int entry = mapping == KVizLayerElement::eByControlPoint ? mesh.GetPolygonVertex(polygon, k) : start + k;
            if (indexed) entry = element->GetIndexAt(entry);
            KVizColorRGBA colour;  // white where the file names no colour
            // The test covers negative and too large entries alike. A bad entry still appends four
            // components below, so the colours after it keep their places.
            if (entry >= 0 && entry < element->GetDirectCount())
                colour = element->GetDirectAt(entry);
            else
                ++bad;
            colours.insert(colours.end(), {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha()});
        }
    }
    if (bad > 0) WarnHost("Vertex colours: " + std::to_string(bad) + " entries name no colour of " + element->GetName().Buffer());
    if (colours.empty()) return;
    host.AddVertexColor(L"Vertex_Color").GetElements().PutArray(colours);
}

void ImportShapeKeys(KVizMesh& mesh, Halvex::Geometry geometry) {
    const int count = mesh.GetShapeCount();
    if (count <= 0) return;
    // The mode is saved only once there are shapes to import. Skipped shapes use continue, so they
    // still reach the call after the loop that puts it back.
    const int kept = GetConstructionMode();
    SetConstructionMode(1);
    const int points = mesh.GetControlPointsCount();
    Halvex::CLongArray indices(static_cast<std::size_t>(points));
    // The index list is simply 0 to points - 1: each key stores a position for every mesh point,
    // moved or not, and one list serves all shapes.
    for (int j = 0; j < points; ++j) indices[static_cast<std::size_t>(j)] = j;
    for (int i = 0; i < count; ++i) {
        KVizGeometryBase* shape = mesh.GetShape(i);
        const char* name = mesh.GetShapeName(i);
        // The copy below reads one shape point per mesh point, so a shorter shape would be read
        // past its end. A longer one is accepted and its extra points are ignored.
        if (!shape || shape->GetControlPointsCount() < points) {
            WarnHost(std::string("Shape ") + (name ? name : "") + " has fewer points than its mesh and is skipped.");
            continue;
        }
        const KVizVec4* shapePoints = shape->GetControlPoints();
        // Three values per point, without the fourth component: point 5 fills slots 15 to 17.
        Halvex::CDoubleArray positions(static_cast<std::size_t>(points) * 3);
        for (int j = 0; j < points; ++j)
            for (int c = 0; c < 3; ++c) positions[static_cast<std::size_t>(j) * 3 + c] = shapePoints[j][c];
        // Saved on the geometry's own handle: the file's name is data, never part of a command.
        geometry.SaveShapeKey(i, -1.0, 0, 1, HostText(name ? name : ""), indices, positions);
    }
    SetConstructionMode(kept);
}

// Fills host UV properties that already exist under the texture's name; it creates none, so
// without a match nothing is written.
void GeometryConverter::ImportMeshUVs(KVizMesh* mesh, const Halvex::CRef& object, const KString& textureName) {
    if (!mesh || mesh->GetUVCount(kDiffuse) == 0) return;
    const KVizLayerElementUV* uvs = LayerUVsFor(mesh, textureName);
    if (!uvs || uvs->GetDirectCount() == 0) return;
    const Halvex::X3DObject host(object);
    const Halvex::Geometry geometry = host.GetActivePrimitive().GetGeometry();
    const long samples = geometry.GetSampleCount();
    // The same filter as for the host's polygons is run again, so that dropped polygons take up no
    // samples here either.
    const std::vector<int> polygons = ImportablePolygons(*mesh, nullptr);
    const bool swap = SwapsUV(mesh, uvs);

    // The host's samples follow the polygon vertices of the polygons it took, in order.
    std::vector<double> values(static_cast<std::size_t>(samples) * 3, 0.0);
    // Counts host samples across polygons. After a triangle, the second vertex of the next polygon
    // is sample 4 and fills slots 12 and 13; slot 14 stays 0.
    long sample = 0;
    int bad = 0;
    for (int polygon : polygons) {
        const int start = mesh->GetPolygonVertexIndex(polygon), size = mesh->GetPolygonSize(polygon);
        // The bound on samples keeps writes inside values when the file has more polygon vertices
        // than the host has samples.
        for (int k = 0; k < size && sample < samples; ++k, ++sample) {
            int item = -1;
            switch (uvs->GetMappingMode()) {
                case KVizLayerElement::eByControlPoint: item = mesh->GetPolygonVertex(polygon, k); break;
                // This position counts the file's polygon vertices, dropped polygons included, so
                // it can run ahead of sample. With three triangles and the middle one dropped, the
                // last starts at item 6 but sample 3.
                case KVizLayerElement::eByPolygonVertex: item = start + k; break;
                case KVizLayerElement::eByPolygon: item = polygon; break;
                default: break;
            }
            KVizVec2 uv;
            if (!uvs->GetMappedValue(item, uv)) {
                ++bad;
                // The loop header still advances sample, so a vertex without a UV keeps (0, 0) and
                // the following ones stay aligned.
                continue;
            }
            const float u = static_cast<float>(uv[0]), v = static_cast<float>(uv[1]);
            values[static_cast<std::size_t>(sample) * 3] = swap ? 1.0f - u : u;
            values[static_cast<std::size_t>(sample) * 3 + 1] = swap ? 1.0f - v : v;
        }
    }
    if (bad > 0) WarnHost("UVs: " + std::to_string(bad) + " polygon vertices name no UV of " + uvs->GetName().Buffer());

    Halvex::CRefArray clusters;
    FindClustersOfType(host, Halvex::hxSampledPointCluster, clusters);
    const std::string wanted = textureName.Buffer();
    for (const Halvex::CRef& cluster : clusters.Items())
        for (const Halvex::CRef& item : Halvex::SceneItem(cluster).GetLocalProperties().Filter(Halvex::hxClusterPropertyUVType).Items()) {
            Halvex::ClusterProperty property(item);
            // The search goes on after a match, so each UV property of that name, on any sampled
            // point cluster, receives the same values.
            if (property.GetName().GetAsciiString() != wanted) continue;
            RunFreezeOperatorStack(property);
            property.SetValues(values.data(), samples, 0);
        }
}
