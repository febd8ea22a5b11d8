// Geometry: the mesh data closing a node's model, the layer elements and layers every geometry
// carries, and the shapes.
#include <cmath>
#include <vector>

#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_geometry.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_user_data.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace viz6 {

// The pivot is read once here and kept, so transforming a long run of points does not go back to
// the geometry for each of them.
PivotTransform::PivotTransform(const KVizGeometry& geometry) {
    geometry.GetPivot(mPivot);
}

// Points are row vectors: rows 0 to 2 of the matrix are weighted by the coordinates and row 3 is
// added as the translation. The fourth component of the point is ignored and counts as 1. With
// identity rows and a row 3 of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
void PivotTransform::Apply(const KVizVec4& point, double out[3]) const {
    const KVizAffineMatrix& m = mPivot;
    for (int axis = 0; axis < 3; ++axis) {
        out[axis] =
            point[0] * m[0][axis] + point[1] * m[1][axis] + point[2] * m[2][axis] + m[3][axis];
    }
}

void PivotTransform::WritePoints(KViz& viz, const char* name, const KVizVec4* points, int count,
                                 int weightMode) const {
    viz.FieldWriteBegin(name);
    // The size bound allows nine for each double: three coordinates make 27, and a weight beside
    // them makes 36. A mode that writes more numbers per point needs a larger bound.
    const std::size_t mostPerPoint = weightMode == kNoWeight ? 27 : 36;
    Values(viz, count, mostPerPoint,
           [&](auto& sink, int i) { WritePoint(sink, points[i], weightMode); });
    viz.FieldWriteEnd();
}

// The order in which texture and UV element blocks are written. It is not numeric: 16 comes after
// 19. The name tables below are numeric, so a position in this list must not be used as an index
// into them.
const int kTextureChannelOrder[kTextureChannelCount] = {3,  10, 11, 12, 13, 14, 15, 17,
                                                        18, 19, 16, 20, 21, 22, 23};

// The same text names the element's block and fills the "Type" entry in the layer that refers to
// it, so both must keep coming from this function.
const char* TextureElementName(int channel) {
    static const char* const kNames[] = {"LayerElementTexture",
                                         "LayerElementEmissive_Textures",
                                         "LayerElementEmissiveFactorTextures",
                                         "LayerElementAmbientTextures",
                                         "LayerElementAmbientFactorTextures",
                                         "LayerElementDiffuseFactorTextures",
                                         "LayerElementSpecularTextures",
                                         "LayerElementNormalMapTextures",
                                         "LayerElementSpecularFactorTextures",
                                         "LayerElementShininessTextures",
                                         "LayerElementBumpTextures",
                                         "LayerElementTransparentTextures",
                                         "LayerElementTransparencyFactorTextures",
                                         "LayerElementReflectionTextures",
                                         "LayerElementReflectionFactorTextures"};
    if (channel == 3) return kNames[0];
    // Channels 10 to 23 follow entry 0 without a gap, hence the offset of 9: channel 10 takes
    // entry 1, channel 16 takes entry 7 (the normal map) and channel 23 takes the last entry, 14.
    // Other channels give an empty name.
    return channel >= 10 && channel <= 23 ? kNames[channel - 9] : "";
}

// Must stay parallel to the texture names above: the same channel numbers and the same offset, so
// that channel 19 is entry 10, the bump channel, in both tables.
const char* UVElementName(int channel) {
    static const char* const kNames[] = {"LayerElementUV",
                                         "LayerElementEmissiveUV",
                                         "LayerElementEmissiveFactorUV",
                                         "LayerElementAmbientUV",
                                         "LayerElementAmbientFactorUV",
                                         "LayerElementDiffuseFactorUV",
                                         "LayerElementSpecularUV",
                                         "LayerElementNormalMapUV",
                                         "LayerElementSpecularFactorUV",
                                         "LayerElementShininessUV",
                                         "LayerElementBumpUV",
                                         "LayerElementTransparentUV",
                                         "LayerElementTransparencyFactorUV",
                                         "LayerElementReflectionUV",
                                         "LayerElementReflectionFactorUV"};
    if (channel == 3) return kNames[0];
    return channel >= 10 && channel <= 23 ? kNames[channel - 9] : "";
}

const char* BlendModeName(int mode) {
    switch (mode) {
        case 1:
            return "Add";
        case 2:
            return "Modulate";
        case 3:
            return "Modulate2";
        case 4:
            return "MaxBlend";
        // Mode 0 and values outside 1 to 4 share this name, so the field always receives a text.
        default:
            return "Translucent";
    }
}

}  // namespace viz6

namespace {

using viz6::Block;

// The kinds a layer lists, in the order of its "LayerElement" entries.
struct ListedKind {
    // Used twice: to look the element up in a layer and as the argument of the name function. For
    // textures and UVs it is the channel number.
    int kind;
    // A texture element and a UV element can have the same channel number; this flag tells the
    // lookup which of the two is meant.
    bool isUV;
    // A function rather than a text, so that kinds with one name and kinds named by channel go
    // through the same loop in WriteLayers.
    const char* (*name)(int);
};

// The ignored-kind result is an empty text; LayerListOrder pairs this function only with the seven
// kinds named here. A kind added there needs its case here as well.
const char* FixedName(int kind) {
    switch (kind) {
        case KVizLayerElement::eNormal:
            return "LayerElementNormal";
        case KVizLayerElement::eMaterial:
            return "LayerElementMaterial";
        case KVizLayerElement::ePolygonGroup:
            return "LayerElementPolygonGroup";
        case KVizLayerElement::eVertexColor:
            return "LayerElementColor";
        case KVizLayerElement::eSmoothing:
            return "LayerElementSmoothing";
        case KVizLayerElement::eUserData:
            return "LayerElementUserData";
        case KVizLayerElement::eVisibility:
            return "LayerElementVisibility";
        default:
            return "";
    }
}

// Builds the full list of 37 entries: normals and materials, 15 texture channels, polygon groups,
// 15 UV channels, then the last four kinds. The order decides how the entries of a layer follow
// each other in the file.
std::vector<ListedKind> LayerListOrder() {
    std::vector<ListedKind> order = {{KVizLayerElement::eNormal, false, FixedName},
                                     {KVizLayerElement::eMaterial, false, FixedName}};
    for (int channel : viz6::kTextureChannelOrder) {
        order.push_back({channel, false, viz6::TextureElementName});
    }
    order.push_back({KVizLayerElement::ePolygonGroup, false, FixedName});
    order.push_back({KVizLayerElement::eDiffuseTexture, true, viz6::UVElementName});
    // The UV entries run in numeric order, so 16 stands before 17 here, while the UV blocks
    // themselves are written in kTextureChannelOrder, with 16 after 19.
    for (int channel = 10; channel <= 23; ++channel) {
        order.push_back({channel, true, viz6::UVElementName});
    }
    for (int kind : {KVizLayerElement::eVertexColor, KVizLayerElement::eSmoothing,
                     KVizLayerElement::eUserData, KVizLayerElement::eVisibility}) {
        order.push_back({kind, false, FixedName});
    }
    return order;
}

// The element's typed index when the element is not a UV element: its position among the layers
// holding an element of that kind.
int PositionAmongLayers(const KVizLayerContainer& geometry, int layer, int kind) {
    // Only the layers before the given one are counted: with elements in layers 0 and 2, the one
    // in layer 2 gets position 1. An element counts even when its reference mode later keeps it
    // from being written, so the numbers in the file can have gaps.
    int position = 0;
    for (int i = 0; i < layer; ++i) {
        if (geometry.GetLayer(i)->GetLayerElementOfType(kind, false)) ++position;
    }
    return position;
}

// Must come directly after the element's block is opened and before its data: the two mode names
// tell how the arrays that follow are to be read.
void ElementHeader(KViz& viz, const KVizLayerElement& element) {
    viz6::Int(viz, "Version", 101);
    viz6::String(viz, "Name", element.GetName().Buffer());
    viz6::String(viz, "MappingInformationType",
                 KVizLayerElement::GetMappingModeName(element.GetMappingMode()));
    viz6::String(viz, "ReferenceInformationType",
                 KVizLayerElement::GetReferenceModeName(element.GetReferenceMode()));
}

// The indices go out unchanged, including a -1 for an entry that refers to nothing.
void IndexField(KViz& viz, const char* name, const KVizLayerElement& element) {
    const KArrayTemplate<int>& indices = element.GetIndexArray();
    viz6::IntArray(viz, name, indices.GetArray(), indices.GetCount(), [](int v) { return v; });
}

// The callback gets one element value and may write several numbers for it: a colour writes four,
// a flag one. The field holds them in a single flat run.
template <class Element, class Write>
void DirectField(KViz& viz, const char* name, const Element& element, Write write) {
    viz.FieldWriteBegin(name);
    for (int i = 0; i < element.GetDirectCount(); ++i) write(element.GetDirectAt(i));
    viz.FieldWriteEnd();
}

// The position of each entry's object among the node's connected objects of that class, or -1.
template <class Object, class Element>
std::vector<int> PositionsOnNode(const Element& element, const KVizNode* node) {
    const KArrayTemplate<int>& indices = element.GetIndexArray();
    std::vector<int> positions;
    // The result has exactly one value for each index, found or not, so entry n still belongs to
    // the same polygon or vertex after the translation.
    positions.reserve(static_cast<std::size_t>(indices.GetCount()));
    for (int i = 0; i < indices.GetCount(); ++i) {
        const int entry = indices[i];
        // Only index-to-direct entries point into the element's own array and need translating. In
        // other modes the entry is passed on as it is, and so is -1, which stands for no object.
        if (element.GetReferenceMode() != KVizLayerElement::eIndexToDirect || entry == -1) {
            positions.push_back(entry);
            continue;
        }
        int position = -1;
        // An entry outside the direct array gives a null object; the search below is then skipped
        // and the position stays -1.
        Object* object =
            entry >= 0 && entry < element.GetDirectCount() ? element.GetDirectAt(entry) : nullptr;
        const int count = node ? node->GetSrcObjectCount(Object::ClassId) : 0;
        // The search stops at the first match, so an object connected twice is given its first
        // position. If the element holds A, B and the node has B, A connected, index 0 means A and
        // is written as 1. Without a node the count is 0 and the result is -1.
        for (int n = 0; object && n < count && position < 0; ++n) {
            if (node->GetSrcObject(Object::ClassId, n) == object) position = n;
        }
        positions.push_back(position);
    }
    return positions;
}

}  // namespace

// ---- mesh --------------------------------------------------------------------------------------

void KVizWriterViz6::WriteMeshData(KVizNode* node) {
    // The cast is unchecked: the caller must pass a node whose attribute is a mesh.
    auto* mesh = static_cast<KVizMesh*>(node->GetNodeAttribute());
    const int points = mesh->GetControlPointsCount();
    // A mesh without control points writes nothing at all, not even its geometry version or
    // layers.
    if (points == 0) return;
    KViz& viz = Viz();
    // The pivot is applied to the points as they are written; the mesh in the scene keeps its own
    // coordinates.
    viz6::PivotTransform(*mesh).WritePoints(viz, "Vertices", mesh->GetControlPoints(), points,
                                            viz6::PivotTransform::kNoWeight);
    const int polygons = mesh->GetPolygonCount();
    const int vertices = mesh->GetPolygonVertexCount();
    if (polygons > 0) {
        // The last vertex of a polygon is the one before the next polygon's start.
        std::vector<bool> last(static_cast<std::size_t>(vertices), false);
        const KVizPolygonRecord* records = mesh->GetPolygons();
        // The loop starts at 1 because each polygon's start marks the end of the one before it.
        // For a triangle and a quad, the starts 0 and 3 mark vertex 2, and the last of the 7
        // vertices is marked after the loop.
        for (int p = 1; p < polygons; ++p) {
            // The range check keeps a start of 0, or one beyond the vertex array, from marking an
            // entry outside the vector.
            const int end = records[p].mStart - 1;
            if (end >= 0 && end < vertices) last[static_cast<std::size_t>(end)] = true;
        }
        // No further start follows the last polygon, so its end is set here. The test matters
        // because back() on an empty vector is undefined.
        if (vertices > 0) last.back() = true;
        const int* indices = mesh->GetPolygonVertices();
        viz.FieldWriteBegin("PolygonVertexIndex");
        viz6::Values(viz, vertices, 5, [&](auto& sink, int i) {
            // The end of a polygon is marked by the complement, not by a minus sign, so that index
            // 0 can be marked too: 0 becomes -1 and 5 becomes -6. A triangle 0, 1, 2 is written as
            // 0, 1, -3, and a reader applies the complement again to get 2 back.
            sink.Int(last[static_cast<std::size_t>(i)] ? ~indices[i] : indices[i]);
        });
        viz.FieldWriteEnd();
    }
    if (mesh->GetEdgeCount() != 0) {
        viz6::IntArray(viz, "Edges", mesh->GetEdges(), mesh->GetEdgeCount(),
                       [](int v) { return v; });
    }
    WriteGeometry(mesh);
}

// ---- every geometry ----------------------------------------------------------------------------

void KVizWriterViz6::WriteGeometry(KVizGeometry* geometry) {
    viz6::Int(Viz(), "GeometryVersion", 124);
    // The table lives for one geometry. WriteLayerElements has to fill it before WriteLayers runs,
    // because the layers refer to elements by the typed indices recorded in it.
    TypedIndexTable table;
    WriteLayerElements(geometry, table);
    WriteLayers(geometry, table);
    // A trimmed surface ends after its layers; its shapes are not written here.
    if (geometry->GetAttributeType() == KVizNodeAttribute::eTrimNurbsSurface) return;
    for (int i = 0; i < geometry->GetShapeCount(); ++i) {
        WriteShape(geometry->GetShape(i), geometry->GetShapeName(i), geometry);
    }
}

// Meshes write every kind handled here; other geometries write only the material and texture
// elements at the end. Each kind is finished over all layers before the next begins, so blocks of
// one kind stand together.
void KVizWriterViz6::WriteLayerElements(KVizGeometry* geometry, TypedIndexTable& table) {
    KViz& viz = Viz();
    const bool mesh = geometry->GetAttributeType() == KVizNodeAttribute::eMesh;
    const KVizNode* node = geometry->GetNode();
    const int layers = geometry->GetLayerCount();
    // Every element of the kind over the layers, with its typed index.
    auto each = [&](int kind, auto write) {
        for (int l = 0; l < layers; ++l) {
            KVizLayerElement* element = geometry->GetLayer(l)->GetLayerElementOfType(kind, false);
            if (element) write(*element, PositionAmongLayers(*geometry, l, kind));
        }
    };
    using LE = KVizLayerElement;
    if (mesh) {
        each(LE::eNormal, [&](LE& e, int typed) {
            // The number stored in the table must be the one given to the block, since the layer's
            // entry finds the block by name and number. Every kind below keeps this pairing.
            table[&e] = typed;
            Block block(viz, "LayerElementNormal", typed);
            ElementHeader(viz, e);
            const auto& normals = static_cast<KVizLayerElementNormal&>(e);
            viz.FieldWriteBegin("Normals");
            // The bound of 27 is three doubles at nine each; the fourth component of a normal is
            // not written.
            viz6::Values(viz, normals.GetDirectCount(), 27, [&](auto& sink, int i) {
                const KVizVec4 n = normals.GetDirectAt(i);
                for (int k = 0; k < 3; ++k) sink.Double(n[k]);
            });
            viz.FieldWriteEnd();
        });
        each(LE::ePolygonGroup, [&](LE& e, int typed) {
            // The block holds only the index array, so an element that keeps its values directly
            // is skipped. This happens before the table entry is made, so the table lists written
            // elements only.
            if (e.GetReferenceMode() == LE::eDirect) return;
            table[&e] = typed;
            Block block(viz, "LayerElementPolygonGroup", typed);
            ElementHeader(viz, e);
            IndexField(viz, "PolygonGroup", e);
        });
        each(LE::eVertexColor, [&](LE& e, int typed) {
            // The colours come from the direct array, so an element in plain index mode is left
            // out.
            if (e.GetReferenceMode() == LE::eIndex) return;
            table[&e] = typed;
            Block block(viz, "LayerElementColor", typed);
            ElementHeader(viz, e);
            DirectField(viz, "Colors", static_cast<KVizLayerElementVertexColor&>(e),
                        [&viz](const KVizColorRGBA& c) {
                            for (int k = 0; k < 4; ++k) viz.FieldWriteDouble(c.Get(k));
                        });
            // Indices are added only when they select among the colours above; in direct mode the
            // colours are already in mapping order.
            if (e.GetReferenceMode() == LE::eIndexToDirect) IndexField(viz, "ColorIndex", e);
        });
        WriteUVElements(geometry, table);
        each(LE::eSmoothing, [&](LE& e, int typed) {
            // Smoothing is written in one form only, a direct flag for each edge; other mappings
            // and reference modes are skipped.
            if (e.GetMappingMode() != LE::eByEdge || e.GetReferenceMode() != LE::eDirect) return;
            table[&e] = typed;
            Block block(viz, "LayerElementSmoothing", typed);
            ElementHeader(viz, e);
            DirectField(viz, "Smoothing", static_cast<KVizLayerElementSmoothing&>(e),
                        [&viz](bool on) { viz.FieldWriteInt(on ? 1 : 0); });
        });
        each(LE::eUserData, [&](LE& e, int typed) {
            table[&e] = typed;
            Block block(viz, "LayerElementUserData", typed);
            ElementHeader(viz, e);
            WriteUserData(static_cast<KVizLayerElementUserData&>(e));
        });
        each(LE::eVisibility, [&](LE& e, int typed) {
            table[&e] = typed;
            Block block(viz, "LayerElementVisibility", typed);
            ElementHeader(viz, e);
            DirectField(viz, "Visibility", static_cast<KVizLayerElementVisibility&>(e),
                        [&viz](bool on) { viz.FieldWriteInt(on ? 1 : 0); });
        });
    }
    // From here on the elements belong to every kind of geometry, not just to meshes.
    each(LE::eMaterial, [&](LE& e, int typed) {
        if (e.GetReferenceMode() == LE::eDirect) return;
        table[&e] = typed;
        Block block(viz, "LayerElementMaterial", typed);
        ElementHeader(viz, e);
        WriteMaterialIndices(static_cast<KVizLayerElementMaterial&>(e), *geometry);
    });
    for (int channel : viz6::kTextureChannelOrder) {
        each(channel, [&](LE& e, int typed) {
            if (e.GetReferenceMode() == LE::eDirect) return;
            auto& textures = static_cast<KVizLayerElementTexture&>(e);
            table[&e] = typed;
            Block block(viz, viz6::TextureElementName(channel), typed);
            ElementHeader(viz, e);
            viz6::String(viz, "BlendMode", viz6::BlendModeName(textures.GetBlendMode()));
            viz6::Double(viz, "TextureAlpha", textures.GetAlpha());
            // The file identifies a texture by its position among the textures connected to the
            // node, not by its place in the element's own array, so the indices are translated
            // first.
            const std::vector<int> ids = PositionsOnNode<KVizTexture>(textures, node);
            viz6::IntArray(viz, "TextureId", ids.data(), static_cast<int>(ids.size()),
                           [](int v) { return v; });
        });
    }
}

void KVizWriterViz6::WriteUVElements(KVizGeometry* geometry, TypedIndexTable& table) {
    KViz& viz = Viz();
    for (int channel : viz6::kTextureChannelOrder) {
        // Counts the UV elements written for this channel, unlike PositionAmongLayers, which also
        // counts skipped ones. If three layers hold UVs and the middle one is in plain index mode,
        // the other two are numbered 0 and 1, without a gap.
        int written = 0;
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KVizLayerElementUV* uvs = geometry->GetLayer(l)->GetUVs(channel);
            if (!uvs || uvs->GetReferenceMode() == KVizLayerElement::eIndex) continue;
            // Has to stand before the block is opened, because opening it advances the counter;
            // table and block then carry the same number.
            table[uvs] = written;
            Block block(viz, viz6::UVElementName(channel), written++);
            ElementHeader(viz, *uvs);
            viz.FieldWriteBegin("UV");
            // Two doubles at nine each give the bound of 18.
            viz6::Values(viz, uvs->GetDirectCount(), 18, [&](auto& sink, int i) {
                const KVizVec2 uv = uvs->GetDirectAt(i);
                sink.Double(uv[0]);
                sink.Double(uv[1]);
            });
            viz.FieldWriteEnd();
            if (uvs->GetReferenceMode() == KVizLayerElement::eIndexToDirect) {
                IndexField(viz, "UVIndex", *uvs);
            }
        }
    }
}

void KVizWriterViz6::WriteMaterialIndices(const KVizLayerElementMaterial& element,
                                          const KVizGeometry& geometry) {
    KViz& viz = Viz();
    // Translated to positions among the materials connected to the node. A geometry without a node
    // turns its index-to-direct entries into -1.
    const std::vector<int> positions =
        PositionsOnNode<KVizSurfaceMaterial>(element, geometry.GetNode());
    if (element.GetMappingMode() == KVizLayerElement::eAllSame) {
        // One value for the whole geometry: an element without indices has none to give, so
        // the geometry is said to have no material rather than read past the array.
        if (positions.empty()) {
            Warn("A material element mapped to all polygons has no index: no material written.");
        }
        // Only the first index counts under this mapping; any others are dropped. It is still
        // written as an array, of one value, so the field has the same form as in the other
        // mappings.
        viz6::Ints(viz, "Materials", {positions.empty() ? -1 : positions.front()});
        return;
    }
    // The function is called for every geometry, but only a mesh has a polygon count to compare
    // with; for the others the cast gives null and the test is skipped.
    const auto* mesh = dynamic_cast<const KVizMesh*>(&geometry);
    if (mesh && element.GetMappingMode() == KVizLayerElement::eByPolygon &&
        static_cast<int>(positions.size()) < mesh->GetPolygonCount()) {
        // This is only a note: the indices that exist are still written, and the list is not
        // padded to the number of polygons.
        Warn("A material element has fewer indices than the mesh has polygons.");
    }
    viz6::IntArray(viz, "Materials", positions.data(), static_cast<int>(positions.size()),
                   [](int v) { return v; });
}

void KVizWriterViz6::WriteUserData(const KVizLayerElementUserData& element) {
    KViz& viz = Viz();
    viz6::Int(viz, "UserDataId", element.GetId());
    // Each column becomes a block of its own with its type and name, because the columns of one
    // element may differ in type.
    for (int column = 0; column < element.GetArrayCount(); ++column) {
        Block block(viz, "UserDataArray");
        const KVizPropertyDataType type = element.GetDataType(column);
        viz6::String(viz, "UserDataType", type.GetName());
        viz6::String(viz, "UserDataName", element.GetDataName(column));
        viz.FieldWriteBegin("UserData");
        const KItemArray* values = element.GetDirectArrayVoid(column);
        // A column without an array still writes its "UserData" field, with no values in it.
        const int count = values ? values->GetCount() : 0;
        const void* data = values ? values->GetBuffer() : nullptr;
        for (int i = 0; i < count; ++i) {
            // The buffer is untyped, so the column's declared type alone decides how it is read;
            // it must match what the array really holds.
            switch (type.GetType()) {
                case eVizValueBool:
                    viz.FieldWriteInt(static_cast<const bool*>(data)[i] ? 1 : 0);
                    break;
                case eVizValueInteger:
                    viz.FieldWriteInt(static_cast<const int*>(data)[i]);
                    break;
                case eVizValueFloat:
                    viz.FieldWriteFloat(static_cast<const float*>(data)[i]);
                    break;
                case eVizValueDouble:
                    viz.FieldWriteDouble(static_cast<const double*>(data)[i]);
                    break;
                default:
                    // A break here leaves only the switch, so the counter is moved to the end to
                    // stop the loop. A column of any other type thus keeps its type and name but
                    // has an empty value field.
                    i = count;
                    break;
            }
        }
        viz.FieldWriteEnd();
    }
    // One index array serves all the columns, so it is written once, after them.
    if (element.GetReferenceMode() == KVizLayerElement::eIndexToDirect) {
        IndexField(viz, "UserDataIndex", element);
    }
}

void KVizWriterViz6::WriteLayers(KVizLayerContainer* geometry, const TypedIndexTable& table) {
    KViz& viz = Viz();
    // Built on the first call and never changed afterwards, which also keeps the pointers to its
    // entries gathered below valid.
    static const std::vector<ListedKind> kOrder = LayerListOrder();
    int written = 0;
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        const KVizLayer* layer = geometry->GetLayer(l);
        // The elements are gathered before a block is opened, so that a layer holding none of the
        // listed kinds can be passed over without leaving an empty block.
        std::vector<std::pair<const KVizLayerElement*, const ListedKind*>> held;
        for (const ListedKind& kind : kOrder) {
            if (const KVizLayerElement* e = layer->GetLayerElementOfType(kind.kind, kind.isUV)) {
                held.emplace_back(e, &kind);
            }
        }
        if (held.empty()) continue;
        // Numbers only the layers written: if layer 1 of three is empty, layers 0 and 2 appear as
        // 0 and 1.
        Block block(viz, "Layer", written++);
        viz6::Int(viz, "Version", 100);
        for (const auto& [element, kind] : held) {
            Block entry(viz, "LayerElement");
            // Type and typed index together name the element block this entry refers to.
            viz6::String(viz, "Type", kind->name(kind->kind));
            const auto found = table.find(element);
            viz6::Int(viz, "TypedIndex", found == table.end() ? 0 : found->second);
        }
    }
}

// ---- shapes ------------------------------------------------------------------------------------

namespace {

// Normals mapped by control point and held directly, one per control point: those of layer 0,
// or of the first layer holding normals.
const KVizLayerElementNormal* PointNormals(const KVizGeometryBase& geometry, bool anyLayer) {
    const KVizLayer* layer = geometry.GetLayerCount() > 0 ? geometry.GetLayer(0) : nullptr;
    if (anyLayer) {
        // The search starts at layer 0; a negative index means that no layer holds normals.
        const int index = geometry.GetLayerIndexOfType(0, KVizLayerElement::eNormal);
        layer = index >= 0 ? geometry.GetLayer(index) : nullptr;
    }
    const KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    // All conditions are needed for entry i to be the normal of control point i. The equal count
    // also keeps GetDirectAt in range for the control point indices WriteShapeBlock passes.
    if (!normals || normals->GetMappingMode() != KVizLayerElement::eByControlPoint ||
        normals->GetReferenceMode() != KVizLayerElement::eDirect ||
        normals->GetDirectCount() != geometry.GetControlPointsCount()) {
        return nullptr;
    }
    return normals;
}

// The comparison is exact, without a tolerance, and leaves out the fourth component, so a change
// in that alone does not count as a move.
bool Differs(const KVizVec4& a, const KVizVec4& b) {
    // A NaN compares unequal, so it counts as a change.
    return !(a[0] == b[0]) || !(a[1] == b[1]) || !(a[2] == b[2]);
}

}  // namespace

void KVizWriterViz6::WriteShape(KVizGeometryBase* shape, const char* name, KVizGeometry* geometry) {
    // The false restricts the normals to layer 0, for the shape and for the geometry alike.
    viz6::WriteShapeBlock(Viz(), shape, name, geometry, false);
}

// A shape is stored as differences from its geometry, for the moved control points only. If points
// 2 and 5 of 8 move, "Indexes" holds 2, 5 and "Vertices" two triples in the same order; a mesh
// adds two normal triples.
void viz6::WriteShapeBlock(KViz& viz, KVizGeometryBase* shape, const char* name,
                           KVizGeometry* geometry, bool normalsOfAnyLayer) {
    const int count = geometry->GetControlPointsCount();
    const KVizVec4* base = geometry->GetControlPoints();
    const KVizVec4* moved = shape->GetControlPoints();
    std::vector<int> indices;
    // Points are paired by index, so they are compared only when both counts agree. Otherwise no
    // index is collected and the shape is written as one zero difference.
    if (shape->GetControlPointsCount() == count) {
        for (int i = 0; i < count; ++i) {
            if (Differs(moved[i], base[i])) indices.push_back(i);
        }
    }
    const bool zero = indices.empty();
    // A shape that moves nothing still gets one entry, index 0 with a zero difference, so its
    // arrays are not empty.
    if (zero) indices.push_back(0);
    const viz6::PivotTransform pivot(*geometry);
    // The pivot-transformed difference of two points, or zero.
    auto difference = [&pivot, &viz](const KVizVec4* a, const KVizVec4* b) {
        double pa[3] = {0.0, 0.0, 0.0};
        double pb[3] = {0.0, 0.0, 0.0};
        // Both points go through the pivot before they are subtracted, so its rotation and scale
        // act on the difference while its translation cancels out. With a translation of (10, 0,
        // 0), a move from (1, 0, 0) to (1, 2, 0) gives (11, 2, 0) minus (11, 0, 0), which is (0,
        // 2, 0).
        if (a && b) {
            pivot.Apply(*a, pa);
            pivot.Apply(*b, pb);
        }
        for (int k = 0; k < 3; ++k) viz.FieldWriteDouble(pa[k] - pb[k]);
    };
    Block block(viz, "Shape", {name});
    viz6::IntArray(viz, "Indexes", indices.data(), static_cast<int>(indices.size()),
                   [](int v) { return v; });
    viz.FieldWriteBegin("Vertices");
    for (int i : indices) {
        // In the zero case index 0 is only a placeholder, and a geometry without points has no
        // element there, so null is passed instead of an address in the arrays.
        difference(zero ? nullptr : &moved[i], zero ? nullptr : &base[i]);
    }
    viz.FieldWriteEnd();
    // Only meshes carry a "Normals" field in their shapes.
    if (geometry->GetAttributeType() != KVizNodeAttribute::eMesh) return;
    const KVizLayerElementNormal* shapeNormals = PointNormals(*shape, normalsOfAnyLayer);
    const KVizLayerElementNormal* baseNormals = PointNormals(*geometry, normalsOfAnyLayer);
    // A normal difference needs usable normals on both sides. If either is missing, the loop
    // writes a zero triple for each index, which keeps "Normals" the same length as "Vertices".
    const bool normals = !zero && shapeNormals && baseNormals;
    viz.FieldWriteBegin("Normals");
    for (int i : indices) {
        if (!normals) {
            difference(nullptr, nullptr);
            continue;
        }
        const KVizVec4 a = shapeNormals->GetDirectAt(i);
        const KVizVec4 b = baseNormals->GetDirectAt(i);
        difference(&a, &b);
    }
    viz.FieldWriteEnd();
}
