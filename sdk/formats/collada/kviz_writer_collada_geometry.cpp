#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_collada_dae_streams_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_internal.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

KString Decimal(int value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return KString(std::string(buffer, end).c_str());
}

// Text made straight in memory the tree frees, so that the largest text of a mesh is not made
// twice: once to build it and once more as the tree's copy.
class TreeText {
public:
    TreeText() = default;
    TreeText(const TreeText&) = delete;
    TreeText& operator=(const TreeText&) = delete;
    ~TreeText() { xmlFree(mData); }
    bool reserve(std::size_t capacity) {
        if (capacity <= mCapacity) return true;
        auto* grown = static_cast<char*>(xmlRealloc(mData, capacity + 1));
        if (!grown) return false;
        mData = grown;
        mCapacity = capacity;
        return true;
    }
    void append(const char* text, std::size_t length) {
        if (mSize + length > mCapacity && !reserve(std::max(2 * mCapacity, mSize + length))) {
            mFailed = true;
            return;
        }
        std::memcpy(mData + mSize, text, length);
        mSize += length;
    }
    void Text(const char* text, std::size_t length) { append(text, length); }
    void Char(char c) { append(&c, 1); }
    void Int(int value) {
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
        append(buffer, static_cast<std::size_t>(end - buffer));
    }
    std::size_t size() const { return mSize; }
    bool Failed() const { return mFailed; }
    // A text node owning the text; null when memory ran out.
    xmlNode* Release() {
        if (mFailed || !reserve(mSize)) return nullptr;
        xmlNode* node = xmlNewTextLen(nullptr, 0);
        if (!node) return nullptr;
        mData[mSize] = '\0';
        node->content = reinterpret_cast<xmlChar*>(mData);
        mData = nullptr;
        mSize = mCapacity = 0;
        return node;
    }

private:
    char* mData = nullptr;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
    bool mFailed = false;
};

// The characters of the longest decimal of 0..largest, with its separator.
std::size_t IndexWidth(int largest) {
    std::size_t width = 2;
    for (int rest = largest; rest >= 10; rest /= 10) ++width;
    return width;
}

// The clusters of every skin of the geometry.
int SkinClusterCount(KVizMesh& mesh) {
    int clusters = 0;
    for (int i = 0; i < mesh.GetDeformerCount(); ++i) {
        if (auto* skin = dynamic_cast<KVizSkin*>(mesh.GetDeformerOfType(i, KVizDeformer::eSkin))) {
            clusters += skin->GetClusterCount();
        }
    }
    return clusters;
}

// Where the "p" elements of a "polygons" element start and end, at the indentation the document
// has there (COLLADA / library_geometries / geometry / mesh / polygons / p).
const char kChildBreak[] = "\n          ";
const char kPolygonOpen[] = "\n          <p>";
const char kPolygonsClose[] = "\n        ";

// One per-vertex index column of a "polygons" element: a layer's normals, UVs or colours.
struct IndexColumn {
    enum EKind { eNormals, eUVs, eColors };
    const KVizLayerElement* mElement;
    int mDirectCount;
    EKind mKind;
};

// The index a polygon vertex writes for the item of the column's mapping: through the index array
// unless the reference is direct; 0 when that names no item of the direct array.
int ReferencedIndex(const KVizLayerElement* element, int directCount, int item) {
    int index = item;
    if (element->GetReferenceMode() != KVizLayerElement::eDirect) index = element->GetIndexAt(item);
    // A value outside the source (a short or broken array) is written as its first item.
    return index >= 0 && index < directCount ? index : 0;
}

// Whether the column's mapping gives each polygon vertex an item without a warning.
bool MapsPlainly(const IndexColumn& column) {
    const int mapping = column.mElement->GetMappingMode();
    return mapping == KVizLayerElement::eByControlPoint ||
           mapping == KVizLayerElement::eByPolygonVertex;
}

const char* const kUnsupportedMapping[] = {
    "layer element type not supported for normals: ", "layer element type not supported for UVs: ",
    "layer element type not supported for vertex colors: "};

// The columns of every layer, in the order of the inputs: per layer normals, UVs, colours.
std::vector<IndexColumn> IndexColumns(const KVizMesh& mesh) {
    std::vector<IndexColumn> columns;
    for (int i = 0; i < mesh.GetLayerCount(); ++i) {
        const KVizLayer* layer = mesh.GetLayer(i);
        if (!layer) continue;
        if (const auto* normals = layer->GetNormals()) {
            columns.push_back({normals, normals->GetDirectCount(), IndexColumn::eNormals});
        }
        if (const auto* uvs = layer->GetUVs(KVizLayerElement::eDiffuseTexture)) {
            columns.push_back({uvs, uvs->GetDirectCount(), IndexColumn::eUVs});
        }
        if (const auto* colors = layer->GetVertexColors()) {
            columns.push_back({colors, colors->GetDirectCount(), IndexColumn::eColors});
        }
    }
    return columns;
}

// The polygons of one "polygons" element: those of the mesh under the symbol's material when the
// list filters, every one otherwise.
struct PolygonList {
    const KVizPolygonRecord* mRecords;
    const int* mVertices;
    int mVertexCount;
    int mPolygonCount;
    int mPointCount;
    std::vector<IndexColumn> mColumns;
    bool mFilter;
    ColladaMaterialLookup mMaterials;
    KVizSurfaceMaterial* mFallback;
    KString mSymbol;

    bool Takes(int polygon) const {
        if (!mFilter) return true;
        KVizSurfaceMaterial* material = mMaterials.MaterialOfPolygon(polygon);
        if (!material) material = mFallback;
        return mSymbol == material->GetName();
    }
    int TakenCount() const {
        int taken = 0;
        for (int p = 0; p < mPolygonCount; ++p) taken += Takes(p) ? 1 : 0;
        return taken;
    }
    // The most characters the "p" elements can take, whatever indices they hold.
    std::size_t MostCharacters() const {
        constexpr std::size_t kWidestIndex = 12;
        return static_cast<std::size_t>(mPolygonCount) * (sizeof kPolygonOpen + 4) +
               static_cast<std::size_t>(mVertexCount) * (1 + mColumns.size()) * kWidestIndex +
               sizeof kPolygonsClose;
    }
};

// Prints a "p" element for each polygon the list takes, with each corner's point and column
// indices (index(column, polygon, polygon vertex, point) gives those), and answers their number.
template <typename Out, typename Index>
int PrintPolygonList(Out& out, const PolygonList& list, Index index) {
    int written = 0;
    int pv = 0;
    for (int p = 0; p < list.mPolygonCount && !out.Failed(); ++p) {
        const int size = list.mRecords[p].mSize;
        if (!list.Takes(p)) {
            pv += size;
            continue;
        }
        out.Text(kPolygonOpen, sizeof kPolygonOpen - 1);
        for (int j = 0; j < size; ++j, ++pv) {
            const int at = list.mRecords[p].mStart + j;
            const int c = at >= 0 && at < list.mVertexCount ? list.mVertices[at] : 0;
            if (j > 0) out.Char(' ');
            out.Int(c);
            for (const IndexColumn& column : list.mColumns) {
                out.Char(' ');
                out.Int(index(column, p, pv, c));
            }
        }
        out.Text("</p>", 4);
        ++written;
    }
    return written;
}

// The longest text the tree can hold and save.
constexpr std::size_t kLargestText = static_cast<std::size_t>(std::numeric_limits<int>::max()) - 16;

void AddPolygonMarkup(xmlNode* polygons, xmlNode* markup) {
    // Text among the children makes the save leave their layout alone: the inputs get their line
    // breaks here.
    for (xmlNode* input = DaeFirstElement(polygons); input; input = DaeNextElement(input)) {
        xmlAddPrevSibling(input, xmlNewDocText(polygons->doc, X(kChildBreak)));
    }
    xmlAddChild(polygons, markup);
}

enum class ListResult { eAdded, eTooLarge, eNoMemory };

// The "p" elements of the list and the count of "polygons", the elements in the tree as one piece
// of ready markup: a mesh has as many of them as polygons, and a node each would cost more than
// all their numbers. index gives the column indices as PrintPolygonList takes it.
template <typename Index>
ListResult AddPolygonList(xmlNode* polygons, const PolygonList& list, Index index) {
    TreeText markup;
    int largest = std::max(list.mPointCount, 0);
    for (const IndexColumn& column : list.mColumns)
        largest = std::max(largest, column.mDirectCount);
    markup.reserve(static_cast<std::size_t>(list.mPolygonCount) * (sizeof kPolygonOpen + 4) +
                   static_cast<std::size_t>(list.mVertexCount) * (1 + list.mColumns.size()) *
                       IndexWidth(largest) +
                   sizeof kPolygonsClose);
    const int written = PrintPolygonList(markup, list, index);
    if (markup.size() > kLargestText) return ListResult::eTooLarge;
    if (written > 0) {
        markup.Text(kPolygonsClose, sizeof kPolygonsClose - 1);
        xmlNode* raw = markup.Release();
        if (!raw) return ListResult::eNoMemory;
        // Digits and blanks only: written as they are, without escaping.
        raw->name = xmlStringTextNoenc;
        AddPolygonMarkup(polygons, raw);
    }
    xmlNewProp(polygons, X("count"), X(Decimal(written).Buffer()));
    return ListResult::eAdded;
}

// The same, the "p" elements printed while the document is saved. Only for a list whose columns
// all map plainly: their indices need no warnings and can be printed at any time.
bool AddStreamedPolygonList(DaeStreamedTexts& streams, xmlNode* polygons, PolygonList list) {
    const int written = list.TakenCount();
    if (written > 0) {
        xmlNode* marker = streams.Add(polygons->doc, [list](DaeTextPrinter& out) {
            PrintPolygonList(out, list, [](const IndexColumn& column, int, int pv, int point) {
                const bool byPoint =
                    column.mElement->GetMappingMode() == KVizLayerElement::eByControlPoint;
                return ReferencedIndex(column.mElement, column.mDirectCount, byPoint ? point : pv);
            });
            out.Text(kPolygonsClose, sizeof kPolygonsClose - 1);
        });
        if (!marker) return false;
        AddPolygonMarkup(polygons, marker);
    }
    xmlNewProp(polygons, X("count"), X(Decimal(written).Buffer()));
    return true;
}

}  // namespace

// ---- geometry ----

KVizNode* KVizWriterCollada::MeshNode(KVizGeometry* geometry) const {
    // A mesh several nodes share is written once per node, each time under that node's name.
    if (mMeshNode) return mMeshNode;
    return geometry ? geometry->GetNode() : nullptr;
}

xmlNode* KVizWriterCollada::ExportGeometry(KVizNode* node, KVizMesh* mesh) {
    const KString name = node->GetName();
    xmlNode* geometry = collada_writer::NewDocElement(mXmlDocument, "geometry");
    if (!geometry) return nullptr;
    xmlNewProp(geometry, X("id"), X((name + "-lib").Buffer()));
    xmlNewProp(geometry, X("name"), X((name + "Mesh").Buffer()));
    mMeshNode = node;
    xmlNode* meshElement = ExportMesh(node, mesh ? mesh : node->GetMesh());
    mMeshNode = nullptr;
    if (!meshElement) {
        xmlFreeNode(geometry);
        return nullptr;
    }
    xmlAddChild(geometry, meshElement);
    if (!mLibraryGeometries)
        mLibraryGeometries = collada_writer::NewDocElement(mXmlDocument, "library_geometries");
    xmlAddChild(mLibraryGeometries, geometry);
    return geometry;
}

xmlNode* KVizWriterCollada::ExportMesh(KVizNode* node, KVizMesh* mesh) {
    const KString name = node->GetName();
    if (!mesh) {
        AddError(KString("Could not get mesh for node ") + name);
        return nullptr;
    }
    xmlNode* meshElement = collada_writer::NewDocElement(mXmlDocument, "mesh");
    if (!meshElement) return nullptr;
    auto fail = [meshElement]() -> xmlNode* {
        xmlFreeNode(meshElement);
        return nullptr;
    };
    const int clusters = SkinClusterCount(*mesh);
    const int shapes = mesh->GetShapeCount();

    if (!ExportPositionSource(meshElement, mesh, name)) return fail();
    ExportLayerSources(meshElement, mesh, name);
    xmlNode* vertices = ExportVertices(meshElement, mesh, name);
    if (!vertices) return fail();
    xmlAddChild(meshElement, vertices);

    // Every polygon is written once: under its material when the materials map by polygon,
    // under the first one otherwise, and under a texture's own material when the mesh has none.
    const KVizLayer* layer0 = mesh->GetLayer(0);
    const ColladaMaterialLookup materials(layer0 ? layer0->GetMaterials() : nullptr, mScene);
    std::vector<KString> symbols;
    if (materials.HasMaterials()) {
        const std::vector<KVizSurfaceMaterial*> distinct = materials.DistinctMaterials();
        if (materials.IsByPolygon()) {
            for (KVizSurfaceMaterial* material : distinct)
                symbols.emplace_back(material->GetName());
        } else if (KVizSurfaceMaterial* first = materials.MaterialOfPolygon(0)) {
            symbols.emplace_back(first->GetName());
        } else {
            symbols.emplace_back(distinct.front()->GetName());
        }
        for (const KString& symbol : symbols) {
            xmlNode* polygons = ExportPolygons(meshElement, mesh, symbol, name);
            if (!polygons) return fail();
            xmlAddChild(meshElement, polygons);
        }
        for (KVizSurfaceMaterial* material : distinct) ExportMaterial(material);
    } else {
        KString symbol;
        const KVizLayerElementTexture* textures =
            layer0 ? layer0->GetTextures(KVizLayerElement::eDiffuseTexture) : nullptr;
        for (int i = 0; textures && i < textures->GetDirectCount() && symbol.IsEmpty(); ++i) {
            if (const KVizTexture* texture = textures->GetDirectAt(i)) {
                symbol = ColladaTextureMaterialName(*texture, "diffuse");
            }
        }
        xmlNode* polygons = ExportPolygons(meshElement, mesh, symbol, name);
        if (!polygons) return fail();
        xmlAddChild(meshElement, polygons);
    }

    mStatus = ExportTextures(mesh);
    if (!mStatus) return fail();
    if (clusters > 0) {
        mStatus = ExportSkinController(mesh);
        if (!mStatus) return fail();
    }
    if (shapes > 0) {
        mStatus = ExportMorphController(mesh);
        if (!mStatus) return fail();
    }
    return meshElement;
}

// ---- sources ----

xmlNode* KVizWriterCollada::ExportPositionSource(xmlNode* meshElement, KVizMesh* mesh,
                                                 const KString& name) {
    const KVizMesh& points = *mesh;
    return DaeAddVec3Source(meshElement, (name + "-lib-Position").Buffer(),
                            points.GetControlPoints(), mesh->GetControlPointsCount(),
                            mStreams.get());
}

xmlNode* KVizWriterCollada::ExportLayerSources(xmlNode* meshElement, KVizMesh* mesh,
                                               const KString& name) {
    const int layers = mesh->GetLayerCount();
    for (int i = 0; i < layers; ++i) {
        if (mesh->GetLayer(i)->GetNormals() &&
            !ExportNormalSource(meshElement, mesh, name, "-lib-Normal", i)) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        if (mesh->GetLayer(i)->GetUVs(KVizLayerElement::eDiffuseTexture) &&
            !ExportUVSource(meshElement, mesh, name, i)) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        if (mesh->GetLayer(i)->GetVertexColors() &&
            !ExportVertexColorSource(meshElement, mesh, name, i)) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        if (mesh->GetLayer(i)->GetPolygonGroups()) {
            AddWarning(KString("Polygon groups are not supported (node ") + name + ")");
        }
    }
    return meshElement;
}

xmlNode* KVizWriterCollada::ExportNormalSource(xmlNode* meshElement, KVizMesh* mesh,
                                               const KString& name, const char* suffix, int layer) {
    const KVizLayerElementNormal* normals = mesh->GetLayer(layer)->GetNormals();
    if (!normals) return nullptr;
    return DaeAddVec3Source(meshElement, (name + suffix + Decimal(layer)).Buffer(),
                            normals->GetDirectBuffer(), normals->GetDirectCount(), mStreams.get());
}

xmlNode* KVizWriterCollada::ExportUVSource(xmlNode* meshElement, KVizMesh* mesh,
                                           const KString& name, int layer) {
    const KVizLayerElementUV* uvs =
        mesh->GetLayer(layer)->GetUVs(KVizLayerElement::eDiffuseTexture);
    if (!uvs) return nullptr;
    xmlNode* source =
        DaeAddVec2Source(meshElement, (name + "-lib-UV" + Decimal(layer)).Buffer(),
                         uvs->GetDirectBuffer(), uvs->GetDirectCount(), mStreams.get());
    // The set's name travels as the source's name, so that a reader gives the set its name again;
    // the schema takes only a name that is an NCName there.
    const KString setName = uvs->GetName();
    if (source && !setName.IsEmpty() && xmlValidateNCName(X(setName.Buffer()), 0) == 0) {
        xmlNewProp(source, X("name"), X(setName.Buffer()));
    }
    return source;
}

xmlNode* KVizWriterCollada::ExportVertexColorSource(xmlNode* meshElement, KVizMesh* mesh,
                                                    const KString& name, int layer) {
    const KVizLayerElementVertexColor* colors = mesh->GetLayer(layer)->GetVertexColors();
    if (!colors) return nullptr;
    return DaeAddColorSource(meshElement, (name + "-lib-VertexColors" + Decimal(layer)).Buffer(),
                             colors->GetDirectBuffer(), colors->GetDirectCount(), mStreams.get());
}

xmlNode* KVizWriterCollada::ExportVertices(xmlNode* /*meshElement*/, KVizMesh* /*mesh*/,
                                           const KString& name) {
    xmlNode* vertices = collada_writer::NewDocElement(mXmlDocument, "vertices");
    if (!vertices) return nullptr;
    xmlNewProp(vertices, X("id"), X((name + "-lib-Vertex").Buffer()));
    DaeAddInput(vertices, "POSITION", (name + "-lib-Position").Buffer(), -1, -1);
    return vertices;
}

// ---- polygons ----

xmlNode* KVizWriterCollada::ExportPolygons(xmlNode* /*meshElement*/, KVizMesh* mesh,
                                           const KString& symbol, const KString& name) {
    xmlNode* polygons = collada_writer::NewDocElement(mXmlDocument, "polygons");
    if (!polygons) return nullptr;
    if (!symbol.IsEmpty()) xmlNewProp(polygons, X("material"), X(symbol.Buffer()));

    int offset = 0;
    DaeAddInput(polygons, "VERTEX", (name + "-lib-Vertex").Buffer(), offset++, -1);
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        const KVizLayer* layer = mesh->GetLayer(i);
        if (layer->GetNormals()) {
            DaeAddInput(polygons, "NORMAL", (name + "-lib-Normal" + Decimal(i)).Buffer(), offset++,
                        -1);
        }
        if (layer->GetUVs(KVizLayerElement::eDiffuseTexture)) {
            DaeAddInput(polygons, "TEXCOORD", (name + "-lib-UV" + Decimal(i)).Buffer(), offset++,
                        i);
        }
        if (layer->GetVertexColors()) {
            DaeAddInput(polygons, "COLOR", (name + "-lib-VertexColors" + Decimal(i)).Buffer(),
                        offset++, i);
        }
    }

    const KVizLayer* layer0 = mesh->GetLayer(0);
    const ColladaMaterialLookup materials(layer0 ? layer0->GetMaterials() : nullptr, mScene);
    const bool filter = !symbol.IsEmpty() && materials.HasMaterials() && materials.IsByPolygon();
    PolygonList list{mesh->GetPolygons(),
                     mesh->GetPolygonVertices(),
                     mesh->GetPolygonVertexCount(),
                     mesh->GetPolygonCount(),
                     mesh->GetControlPointsCount(),
                     IndexColumns(*mesh),
                     filter,
                     materials,
                     filter ? materials.DistinctMaterials().front() : nullptr,
                     symbol};
    const bool plain = std::all_of(list.mColumns.begin(), list.mColumns.end(), &MapsPlainly);
    if (plain && list.MostCharacters() <= kLargestText) {
        if (!AddStreamedPolygonList(*mStreams, polygons, std::move(list))) {
            xmlFreeNode(polygons);
            return nullptr;
        }
        return polygons;
    }
    const ListResult added = AddPolygonList(
        polygons, list, [this](const IndexColumn& column, int polygon, int pv, int point) {
            return ColumnIndex(column.mElement, column.mDirectCount, column.mKind, polygon, pv,
                               point);
        });
    if (added != ListResult::eAdded) {
        // More than one text of the tree can hold.
        if (added == ListResult::eTooLarge) {
            AddError(KString("Too many polygons to write for node ") + name);
        }
        xmlFreeNode(polygons);
        return nullptr;
    }
    return polygons;
}

int KVizWriterCollada::ColumnIndex(const KVizLayerElement* element, int directCount, int kind,
                                   int polygon, int polygonVertex, int controlPoint) {
    int mapping = element->GetMappingMode();
    int item = controlPoint;
    if (mapping == KVizLayerElement::eByPolygonVertex) {
        item = polygonVertex;
    } else if (mapping != KVizLayerElement::eByControlPoint) {
        // UVs name a mapping they cannot follow by 0, as their messages always did.
        if (kind == IndexColumn::eUVs) mapping = 0;
        AddWarning(KString(kUnsupportedMapping[kind]) + Decimal(mapping));
        // The value this polygon vertex reads is still the one its mapping gives, so that
        // the index written names an item of the source.
        const int raw = element->GetMappingMode();
        if (raw == KVizLayerElement::eByPolygon) item = polygon;
        if (raw == KVizLayerElement::eAllSame) item = 0;
    }
    return ReferencedIndex(element, directCount, item);
}

// ---- morph targets ----

xmlNode* KVizWriterCollada::ExportShapeGeometry(KVizMesh* mesh, const KString& key) {
    const int cut = key.Find("-lib");
    const KString target = cut >= 0 ? key.Left(cut) : key;
    xmlNode* geometry = collada_writer::NewDocElement(mXmlDocument, "geometry");
    if (!geometry) return nullptr;
    xmlNewProp(geometry, X("id"), X(key.Buffer()));
    // The shape's own name, which the reader gives the shape back.
    const KString name = *mesh->GetName() ? KString(mesh->GetName()) : target + "Mesh";
    xmlNewProp(geometry, X("name"), X(name.Buffer()));
    xmlNode* meshElement = xmlNewChild(geometry, nullptr, X("mesh"), nullptr);
    xmlNode* vertices = nullptr;
    xmlNode* polygons = nullptr;
    if (!meshElement || !ExportPositionSource(meshElement, mesh, target) ||
        !ExportLayerSources(meshElement, mesh, target) ||
        !(vertices = ExportVertices(meshElement, mesh, target))) {
        xmlFreeNode(geometry);
        return nullptr;
    }
    xmlAddChild(meshElement, vertices);
    polygons = ExportPolygons(meshElement, mesh, KString(), target);
    if (!polygons) {
        xmlFreeNode(geometry);
        return nullptr;
    }
    xmlAddChild(meshElement, polygons);
    return geometry;
}

bool KVizWriterCollada::ExportShapeGeometries(xmlNode* /*visualScene*/) {
    if (mShapeGeometries.empty()) return true;
    if (!mLibraryGeometries) {
        AddError("Could not find geometry library");
        return false;
    }
    // The targets are geometries of the library only: a node instancing one would show the shape
    // as one more object of the scene.
    for (const ShapeGeometry& item : mShapeGeometries) {
        const KString& key = item.first;
        if (DaeFindChildById(mLibraryGeometries, key.Buffer())) continue;
        if (xmlNode* geometry = ExportShapeGeometry(item.second, key)) {
            xmlAddChild(mLibraryGeometries, geometry);
        }
    }
    // The target meshes were made for this document only; their texts are printed when it is
    // saved.
    for (const ShapeGeometry& item : mShapeGeometries) {
        mStreams->Keep(
            std::shared_ptr<KVizMesh>(item.second, [](KVizMesh* mesh) { mesh->Destroy(); }));
    }
    mShapeGeometries.clear();
    return true;
}
