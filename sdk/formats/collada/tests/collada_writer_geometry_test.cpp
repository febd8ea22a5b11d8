// Meshes through the Collada writer: written, read back by the Collada reader and compared
// polygon vertex by polygon vertex, and the document's own shape.
#include <functional>

#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_layer_element.h"

namespace {

// What one polygon vertex shows: its position and the value each element of each layer gives it.
struct Corner {
    KVizVec4 mPosition;
    std::vector<std::vector<double>> mValues;  // per layer: normal, UV, colour in turn, flattened
};
// Polygons are compared without their number, because the trip through the file may reorder them.
// Corner order is kept, so a polygon whose corners come back rotated or reversed counts as
// different.
struct Polygon {
    std::vector<Corner> mCorners;
    std::string mMaterial;
};

// Gives the item number that GetMappedValue expects for the element's mapping mode. The callers
// pass all three candidates and the mode picks one: for the first corner of the triangle, with
// polygon 1, polygon vertex 4 and point 1, the result is 1 by polygon, 4 by polygon vertex and 1
// by control point.
int MappedItem(const KVizLayerElement& element, int polygon, int polygonVertex, int point) {
    switch (element.GetMappingMode()) {
        case KVizLayerElement::eByControlPoint:
            return point;
        case KVizLayerElement::eByPolygonVertex:
            return polygonVertex;
        case KVizLayerElement::eByPolygon:
            return polygon;
        default:
            // An all-same element has a single item, number 0. Modes not listed above land here
            // too.
            return 0;
    }
}

// The three overloads give vectors, UVs and colours one way of reading a component, so that
// AppendValue can be a single template. None checks the range; the size passed to AppendValue must
// fit the type.
double Component(const KVizVec4& value, int i) {
    return value[i];
}
double Component(const KVizVec2& value, int i) {
    return value[i];
}
double Component(const KVizColorRGBA& value, int i) {
    return value.Get(i);
}

// Appends the first size components of the value that the element gives this corner. A null
// element appends nothing, so an element lost on the trip shortens the list and shows up in the
// comparison.
template <class T>
void AppendValue(const KVizLayerElementTemplate<T>* element, int polygon, int polygonVertex,
                 int point, int size, std::vector<double>& values) {
    if (!element) return;
    T value{};
    if (!element->GetMappedValue(MappedItem(*element, polygon, polygonVertex, point), value)) {
        // One marker stands in for all the components. It lies far from the values the cases use,
        // so a failed lookup matches only another failed lookup.
        values.push_back(-12345.0);  // names nothing
        return;
    }
    // Normals are read with size 3, which leaves the fourth component of their KVizVec4 out of the
    // comparison.
    for (int i = 0; i < size; ++i) values.push_back(Component(value, i));
}

// Only layer 0 is looked at. An empty name means the mesh has no material element, while "?" means
// there is one but it leads to no material for this polygon; the two must stay distinct in the
// comparison.
std::string PolygonMaterialName(KVizMesh* mesh, int polygon) {
    const KVizLayer* layer = mesh->GetLayer(0);
    const KVizLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    if (!materials) return "";
    KVizSurfaceMaterial* material = nullptr;
    // Polygon vertex and point are passed as 0, so the answer is per polygon only for materials
    // mapped by polygon or all the same. With the all-same index {1}, each polygon asks for item
    // 0, and entry 1 leads to the second material.
    if (!materials->GetMappedValue(MappedItem(*materials, polygon, 0, 0), material) || !material) {
        return "?";
    }
    return material->GetName();
}

// The polygons of the mesh, with the values of the elements that the reference mesh has in the
// same layer (the reader adds normals to a mesh that has none).
std::vector<Polygon> Resolve(KVizMesh* mesh, KVizMesh* reference) {
    std::vector<Polygon> polygons;
    // Runs on through the whole mesh and is not reset for each polygon: the quad takes 0 to 3 and
    // the triangle 4 to 6. It has to advance at each corner, or values mapped by polygon vertex
    // would shift.
    int pv = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        Polygon polygon;
        polygon.mMaterial = PolygonMaterialName(mesh, p);
        for (int j = 0; j < mesh->GetPolygonSize(p); ++j, ++pv) {
            const int c = mesh->GetPolygonVertex(p, j);
            Corner corner;
            corner.mPosition = mesh->GetControlPointAt(c);
            // The layer count comes from the reference, so further layers of the mesh are ignored.
            for (int l = 0; l < reference->GetLayerCount(); ++l) {
                const KVizLayer* layer = mesh->GetLayer(l);
                const KVizLayer* wanted = reference->GetLayer(l);
                std::vector<double> values;
                if (!layer) {
                    // A missing layer leaves a mark even where the reference layer holds nothing
                    // that is compared, such as materials alone. The mesh read back therefore
                    // needs each layer number the reference has.
                    corner.mValues.push_back({-1.0});
                    continue;
                }
                // The reference decides whether a kind of value is wanted, and the mesh supplies
                // it. If the mesh lacks it, nothing is appended and the list comes out shorter
                // than the reference's own.
                if (wanted->GetNormals()) AppendValue(layer->GetNormals(), p, pv, c, 3, values);
                if (wanted->GetUVs()) AppendValue(layer->GetUVs(), p, pv, c, 2, values);
                if (wanted->GetVertexColors()) {
                    AppendValue(layer->GetVertexColors(), p, pv, c, 4, values);
                }
                // A layer with none of the three kinds adds no entry, so a layer that carries only
                // materials leaves no trace in the text.
                if (!values.empty()) corner.mValues.push_back(values);
            }
            polygon.mCorners.push_back(corner);
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

// One line per polygon, sorted: polygons come back grouped by material.
std::string Describe(const std::vector<Polygon>& polygons) {
    std::vector<std::string> lines;
    for (const Polygon& polygon : polygons) {
        // The stream's default precision is six significant digits. Differences below that, such
        // as rounding in the written decimals, do not make two polygons unequal.
        std::ostringstream text;
        text << "[" << polygon.mMaterial << "]";
        for (const Corner& corner : polygon.mCorners) {
            text << " (" << corner.mPosition[0] << "," << corner.mPosition[1] << ","
                 << corner.mPosition[2];
            for (const auto& layer : corner.mValues) {
                // The bar opens a new layer's values, so numbers that move from one layer to the
                // other change the text.
                text << " |";
                for (double value : layer) text << " " << value;
            }
            text << ")";
        }
        lines.push_back(text.str());
    }
    // Sorting removes the order of the polygons but keeps duplicates: a polygon that comes back
    // twice gives one line too many.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

using Normals = std::vector<KVizVec4>;
using UVs = std::vector<KVizVec2>;
using Colors = std::vector<KVizColorRGBA>;

// The helpers are public because the lambdas in the case tables call them through a reference to
// the fixture. Inside the class the names Normals, UVs and Colors mean the methods, so the value
// types are spelled with a leading "::" to reach the aliases.
class WriterGeometry : public ColladaWriterTest {
public:
    // AddLayerElement must run first: the layer is used without a null check right after it, so it
    // has to exist by then. The index stays empty for direct elements, whose values are found by
    // the item number itself.
    KVizLayerElementNormal* Normals(KVizMesh* mesh, int layer, KVizLayerElement::EMappingMode m,
                                    KVizLayerElement::EReferenceMode r, const ::Normals& direct,
                                    const std::vector<int>& index = {}) {
        auto* element = AddLayerElement(mesh, layer, mManager->CreateLayerElementNormal(""), m, r,
                                        direct, index);
        mesh->GetLayer(layer)->SetNormals(element);
        return element;
    }
    // Sets the UVs without naming a texture channel, unlike the specular UVs in the loss test,
    // which do not survive the trip.
    KVizLayerElementUV* UVs(KVizMesh* mesh, int layer, KVizLayerElement::EMappingMode m,
                            KVizLayerElement::EReferenceMode r, const ::UVs& direct,
                            const std::vector<int>& index = {}) {
        auto* element =
            AddLayerElement(mesh, layer, mManager->CreateLayerElementUV(""), m, r, direct, index);
        mesh->GetLayer(layer)->SetUVs(element);
        return element;
    }
    KVizLayerElementVertexColor* Colors(KVizMesh* mesh, int layer, KVizLayerElement::EMappingMode m,
                                        KVizLayerElement::EReferenceMode r, const ::Colors& direct,
                                        const std::vector<int>& index = {}) {
        auto* element = AddLayerElement(mesh, layer, mManager->CreateLayerElementVertexColor(""), m,
                                        r, direct, index);
        mesh->GetLayer(layer)->SetVertexColors(element);
        return element;
    }
};

// mBuild receives a mesh that already has its quad and triangle. Its arrays must fit that shape: 5
// control points, 7 polygon vertices or 2 polygons, depending on the mapping.
struct RoundTripCase {
    const char* mName;
    std::function<void(WriterGeometry&, KVizMesh*)> mBuild;
};

const std::vector<RoundTripCase>& RoundTripCases() {
    // The table outlives the fixture that first asks for it. Its lambdas therefore capture nothing
    // and take the fixture as an argument.
    static const std::vector<RoundTripCase> cases = {
        {"positions only", [](WriterGeometry&, KVizMesh*) {}},
        {"normals per polygon vertex",
         [](WriterGeometry& t, KVizMesh* mesh) {
             // Point 1 is shared by both polygons but has different normals in them: item 1 is
             // (0,0,1) in the quad and item 4 is (0,1,0) in the triangle. Merging normals by point
             // would be noticed, and the odd value at item 5 reveals a shift by one.
             t.Normals(mesh, 0, eByPolygonVertex, eDirect,
                       {{0, 0, 1, 0},
                        {0, 0, 1, 0},
                        {0, 0, 1, 0},
                        {0, 0, 1, 0},
                        {0, 1, 0, 0},
                        {0.5, 0.5, 0, 0},
                        {0, 1, 0, 0}});
         }},
        {"normals per control point through indexes",
         [](WriterGeometry& t, KVizMesh* mesh) {
             // The index has one entry per control point: point 0 reads entry 1 and gets (1,0,0),
             // point 1 reads entry 0 and gets (0,0,1).
             t.Normals(mesh, 0, eByControlPoint, eIndexToDirect, {{0, 0, 1, 0}, {1, 0, 0, 0}},
                       {1, 0, 1, 0, 1});
         }},
        {"UVs of layer 1 only, through indexes",
         [](WriterGeometry& t, KVizMesh* mesh) {
             // No UVs are set on layer 0, so the layer number itself has to survive the trip. The
             // triangle's corners, items 4 to 6, read entries 1, 3 and 2 and get (1,0), (0.5,1)
             // and (1,1).
             t.UVs(mesh, 1, eByPolygonVertex, eIndexToDirect, {{0, 0}, {1, 0}, {1, 1}, {0.5, 1}},
                   {0, 1, 2, 3, 1, 3, 2});
         }},
        {"normals, UVs and colours in two layers",
         [](WriterGeometry& t, KVizMesh* mesh) {
             t.Normals(mesh, 0, eByControlPoint, eDirect,
                       {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}});
             t.UVs(mesh, 0, eByControlPoint, eDirect,
                   {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.25, 0.75}});
             // The alpha of 0.5 makes the fourth colour component count: polygon vertex 1 reads
             // entry 1 and must come back half transparent.
             t.Colors(mesh, 1, eByPolygonVertex, eIndexToDirect, {{1, 0, 0, 1}, {0, 1, 0, 0.5}},
                      {0, 1, 0, 1, 1, 1, 0});
         }},
        {"two materials per polygon",
         [](WriterGeometry& t, KVizMesh* mesh) {
             // The quad takes entry 1, Blue, and the triangle entry 0, Red, so the order of the
             // polygons and the order of the materials disagree.
             t.SetMaterials(mesh, 0, eByPolygon, eIndexToDirect,
                            {t.Lambert("Red", {1, 0, 0}), t.Lambert("Blue", {0, 0, 1})}, {1, 0});
         }},
        {"two materials all same",
         [](WriterGeometry& t, KVizMesh* mesh) {
             t.SetMaterials(mesh, 0, eAllSame, eIndexToDirect,
                            {t.Lambert("Red", {1, 0, 0}), t.Lambert("Blue", {0, 0, 1})}, {1});
         }},
    };
    return cases;
}

TEST_F(WriterGeometry, MeshesComeBackPolygonVertexByPolygonVertex) {
    for (const RoundTripCase& c : RoundTripCases()) {
        // A failed ASSERT below leaves the whole test, not just this case, so the trace is what
        // tells which case stopped it.
        SCOPED_TRACE(c.mName);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
        c.mBuild(*this, mesh);
        // Taken before the write, so that a writer which altered the mesh could not alter the
        // expected values with it.
        const std::vector<Polygon> before = Resolve(mesh, mesh);
        const std::string path = Path("trip.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();

        ColladaDocument document(path);
        ASSERT_TRUE(document.IsValid());
        EXPECT_EQ(document.DanglingReferences(), std::vector<std::string>{});
        // Every polygon is written exactly once, whatever the materials.
        int written = 0;
        xmlNode* meshElement = document.Find("library_geometries/geometry#Body-lib/mesh");
        for (xmlNode* polygons : ColladaDocument::Children(meshElement, "polygons")) {
            const int count = std::stoi(ColladaDocument::Attribute(polygons, "count"));
            // The stated count must match the "p" elements present; only then does the sum below
            // count real polygons.
            EXPECT_EQ(count, static_cast<int>(ColladaDocument::Children(polygons, "p").size()));
            written += count;
        }
        // The quad and the triangle, over all material groups together.
        EXPECT_EQ(written, 2);

        KVizScene* read = nullptr;
        ASSERT_TRUE(ReadFile(path, read)) << Messages();
        KVizNode* node = Find(read, "Body");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetMesh(), nullptr);
        // The original mesh is the reference for both sides, so elements the reader adds are left
        // out. Material names are not filtered that way: a mesh written without materials must
        // come back without them.
        EXPECT_EQ(Describe(Resolve(node->GetMesh(), mesh)), Describe(before));
    }
}

// Two materials mapped "all same" name one material for every polygon: the first the index
// names. The others are still written, so that a binding of them finds them.
TEST_F(WriterGeometry, AllSameMaterialsWriteEachPolygonOnceUnderTheIndexedMaterial) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    SetMaterials(mesh, 0, eAllSame, eIndexToDirect,
                 {Lambert("Red", {1, 0, 0}), Lambert("Blue", {0, 0, 1})}, {1});
    const std::string path = Path("same.dae");
    ASSERT_TRUE(WriteScene(scene, path));
    ColladaDocument document(path);
    const auto groups = ColladaDocument::Children(
        document.Find("library_geometries/geometry#Body-lib/mesh"), "polygons");
    // A single group shows that the polygons were not repeated for each material of the element.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(ColladaDocument::Attribute(groups[0], "material"), "Blue");
    EXPECT_EQ(ColladaDocument::Attribute(groups[0], "count"), "2");
    // No polygon uses Red, yet it must be in the library.
    EXPECT_NE(document.Find("library_materials/material#Red"), nullptr);
    EXPECT_NE(document.Find("library_materials/material#Blue"), nullptr);
}

// The document's layout of one mesh: source ids, inputs with their offsets and sets, and the
// per-vertex index order.
TEST_F(WriterGeometry, InputsFollowTheLayersInOrder) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    // The three elements differ in mapping and reference mode on purpose, so that each input's
    // index column follows its own rule.
    Normals(mesh, 0, eByPolygonVertex, eDirect, ::Normals(7, {0, 0, 1, 0}));
    UVs(mesh, 1, eByControlPoint, eDirect, ::UVs(5, {0.5, 0.5}));
    Colors(mesh, 1, eByControlPoint, eIndexToDirect, {{1, 1, 1, 1}}, {0, 0, 0, 0, 0});
    const std::string path = Path("inputs.dae");
    ASSERT_TRUE(WriteScene(scene, path));
    ColladaDocument document(path);
    xmlNode* meshElement = document.Find("library_geometries/geometry#Body-lib/mesh");
    ASSERT_NE(meshElement, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(document.Find("library_geometries/geometry"), "name"),
              "BodyMesh");
    std::vector<std::string> sources;
    for (xmlNode* source : ColladaDocument::Children(meshElement, "source")) {
        sources.push_back(ColladaDocument::Attribute(source, "id"));
    }
    // An id is the node's name, "-lib-", the kind and, except for positions, the layer number.
    // Layers come in ascending order, and within layer 1 the UVs precede the colours.
    EXPECT_EQ(sources, (std::vector<std::string>{"Body-lib-Position", "Body-lib-Normal0",
                                                 "Body-lib-UV1", "Body-lib-VertexColors1"}));
    xmlNode* polygons = DaeFindChildByName(meshElement, "polygons");
    std::vector<std::string> inputs;
    for (xmlNode* input : ColladaDocument::Children(polygons, "input")) {
        inputs.push_back(ColladaDocument::Attribute(input, "semantic") + " " +
                         ColladaDocument::Attribute(input, "offset") + " " +
                         ColladaDocument::Attribute(input, "set") + " " +
                         ColladaDocument::Attribute(input, "source"));
    }
    // The two spaces after the offset of VERTEX and NORMAL are the place of a set they do not
    // have; UVs and colours carry their layer number there. Offsets rise by one per input, so each
    // corner takes four numbers in "p".
    EXPECT_EQ(inputs, (std::vector<std::string>{
                          "VERTEX 0  #Body-lib-Vertex", "NORMAL 1  #Body-lib-Normal0",
                          "TEXCOORD 2 1 #Body-lib-UV1", "COLOR 3 1 #Body-lib-VertexColors1"}));
    const auto p = ColladaDocument::Children(polygons, "p");
    ASSERT_EQ(p.size(), 2u);
    // Point, normal (the running polygon-vertex number), UV (the point), colour (index[point]).
    EXPECT_EQ(ColladaDocument::Text(p[1]), "1 4 1 0 4 5 4 0 2 6 2 0");
}

// Elements whose arrays are short, or whose mapping the format cannot carry, still give indexes
// inside their sources; the unsupported mappings are reported.
TEST_F(WriterGeometry, BrokenOrUnsupportedElementsNeverIndexOutsideTheirSources) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    Normals(mesh, 0, eByPolygon, eDirect, {{0, 0, 1, 0}, {0, 1, 0, 0}});
    // Four entries serve seven polygon vertices, and 7 and -3 point outside the two values. Items
    // 2 and 3 thus test a bad entry, and items 4 to 6 a missing one.
    UVs(mesh, 0, eByPolygonVertex, eIndexToDirect, {{0, 0}, {1, 1}}, {1, 0, 7, -3});
    Colors(mesh, 0, eAllSame, eDirect, {{1, 0, 0, 1}});
    // The index asks for material 5 of one; the polygons are still expected under "Only".
    SetMaterials(mesh, 0, eByPolygon, eIndexToDirect, {Lambert("Only", {1, 1, 1})}, {5});
    const std::string path = Path("broken.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    // The warning comes once per polygon vertex, four for the quad and three for the triangle, and
    // not once per element.
    EXPECT_EQ(CountMessage("Warning: layer element type not supported for normals: 3"), 7);
    EXPECT_EQ(CountMessage("Warning: layer element type not supported for vertex colors: 5"), 7);

    ColladaDocument document(path);
    EXPECT_EQ(document.DanglingReferences(), std::vector<std::string>{});
    xmlNode* polygons = document.Find("library_geometries/geometry#Body-lib/mesh/polygons");
    ASSERT_NE(polygons, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(polygons, "material"), "Only");
    std::string all;
    for (xmlNode* p : ColladaDocument::Children(polygons, "p"))
        all += ColladaDocument::Text(p) + "\n";
    // point, normal (the polygon's), UV (index entry, or 0 past the array), colour (the one).
    EXPECT_EQ(all, "0 0 1 0 1 0 0 0 2 0 0 0 3 0 0 0\n1 1 0 0 4 1 0 0 2 1 0 0\n");
    KVizScene* read = nullptr;
    EXPECT_TRUE(ReadFile(path, read)) << Messages();
}

// A texture that is its own material puts the polygons of a mesh without materials under that
// material, so the texture reaches them.
TEST_F(WriterGeometry, AMeshWithoutMaterialsTakesItsTexturesMaterial) {
    // Both settings must give the same document: with no mesh material to join, the texture gets a
    // material of its own even when it is marked for the model's.
    for (const bool ownMaterial : {true, false}) {
        SCOPED_TRACE(ownMaterial);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
        KVizTexture* texture = Texture("Wood", "/textures/wood.png");
        texture->SetMaterialUse(ownMaterial ? KVizTexture::eDefaultMaterial
                                            : KVizTexture::eModelMaterial);
        SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {texture},
                    {0});
        const std::string path = Path("textured.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        xmlNode* polygons = document.Find("library_geometries/geometry/mesh/polygons");
        // The symbol is made of the texture's name, its channel and "-Material", and the same name
        // must be found as an id in the library.
        EXPECT_EQ(ColladaDocument::Attribute(polygons, "material"), "Wood-diffuse-Material");
        EXPECT_NE(document.Find("library_materials/material#Wood-diffuse-Material"), nullptr);
        EXPECT_EQ(document.DanglingReferences(), std::vector<std::string>{});
    }
}

// A texture marked as its own material, on a mesh that has materials, goes into the material its
// polygons show: no material of its own is bound to a symbol no polygons use, and each polygon is
// written once.
TEST_F(WriterGeometry, ATexturesOwnMaterialBesideMeshMaterialsAddsNoPolygons) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    KVizTexture* decal = Texture("Decal", "/textures/decal.png");
    decal->SetMaterialUse(KVizTexture::eDefaultMaterial);
    // Direct mapping by polygon gives the quad Red and the triangle Blue, with no index array.
    SetMaterials(mesh, 0, eByPolygon, eDirect,
                 {Lambert("Red", {1, 0, 0}), Lambert("Blue", {0, 0, 1})});
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {decal}, {0});
    const std::string path = Path("decal.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    std::vector<std::string> groups;
    for (xmlNode* polygons :
         ColladaDocument::Children(document.Find("library_geometries/geometry/mesh"), "polygons")) {
        groups.push_back(ColladaDocument::Attribute(polygons, "material") + " " +
                         ColladaDocument::Attribute(polygons, "count"));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Red 1", "Blue 1"}));
    EXPECT_EQ(document.Find("library_materials/material#Decal-diffuse-Material"), nullptr);
    // The texture replaces the plain diffuse colour inside the effect of Red, one of the materials
    // the polygons show.
    EXPECT_NE(document.Find("library_effects/effect#Red-fx/profile_COMMON/technique/lambert/"
                            "diffuse/texture"),
              nullptr);
    EXPECT_EQ(document.DanglingReferences(), std::vector<std::string>{});
}

// What a trip through COLLADA does not keep: each line sets one thing on the mesh, and the mesh
// read back does not have it.
TEST_F(WriterGeometry, WhatTheFormatLoses) {
    // mSet puts one thing on the mesh, and mKept tells whether a mesh has it. The same check runs
    // before the write and after the read, and must change from true to false.
    struct Loss {
        const char* mWhat;
        std::function<void(WriterGeometry&, KVizMesh*)> mSet;
        std::function<bool(KVizMesh*)> mKept;
    };
    const Loss losses[] = {
        {"polygon groups (warned about)",
         [](WriterGeometry& t, KVizMesh* mesh) {
             // Polygon groups hold only numbers: the direct array is empty, and the index itself
             // gives polygon 0 group 0 and polygon 1 group 1.
             auto* groups =
                 AddLayerElement(mesh, 0, t.Manager().CreateLayerElementPolygonGroup(""),
                                 eByPolygon, eIndex, std::vector<int>{}, std::vector<int>{0, 1});
             mesh->GetLayer(0)->SetPolygonGroups(groups);
         },
         [](KVizMesh* mesh) { return mesh->GetLayer(0) && mesh->GetLayer(0)->GetPolygonGroups(); }},
        {"smoothing",
         [](WriterGeometry& t, KVizMesh* mesh) {
             auto* smoothing = AddLayerElement(mesh, 0, t.Manager().CreateLayerElementSmoothing(""),
                                               eByPolygon, eDirect, std::vector<bool>{true, false});
             mesh->GetLayer(0)->SetSmoothing(smoothing);
         },
         [](KVizMesh* mesh) { return mesh->GetLayer(0) && mesh->GetLayer(0)->GetSmoothing(); }},
        {"UVs of channels other than diffuse",
         [](WriterGeometry& t, KVizMesh* mesh) {
             auto* uvs = AddLayerElement(mesh, 0, t.Manager().CreateLayerElementUV(""),
                                         eByControlPoint, eDirect, ::UVs(5, {0.5, 0.5}));
             mesh->GetLayer(0)->SetUVs(uvs, KVizLayerElement::eSpecularTexture);
         },
         [](KVizMesh* mesh) {
             // The mesh read back may have no layer 0, which counts as lost and must not be
             // dereferenced.
             return mesh->GetLayer(0) &&
                    mesh->GetLayer(0)->GetUVs(KVizLayerElement::eSpecularTexture);
         }},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.mWhat);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
        loss.mSet(*this, mesh);
        // Without this check a setter that did nothing would pass as a loss.
        ASSERT_TRUE(loss.mKept(mesh));
        const std::string path = Path("lost.dae");
        ASSERT_TRUE(WriteScene(scene, path));
        KVizScene* read = nullptr;
        ASSERT_TRUE(ReadFile(path, read)) << Messages();
        KVizNode* node = Find(read, "Body");
        ASSERT_TRUE(node && node->GetMesh());
        EXPECT_FALSE(loss.mKept(node->GetMesh()));
    }
    // Asked after the loop, so the messages of the first trip must still be held after the two
    // later ones.
    EXPECT_TRUE(HasMessage("Warning: Polygon groups are not supported (node Body)"));
}

}  // namespace
