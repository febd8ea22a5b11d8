// Mesh geometry: control points, primitive groups, normals, colours, texture coordinates, one
// material per symbol, and polygons whose indexes name nothing.
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_material.h"

namespace {

// Checks what the COLLADA reader makes of mesh geometry, by building small documents as strings,
// reading them and looking at the mesh or the messages that result. All tests but the one for
// failing geometries instance "g" on a node "n" and take the mesh from that node. Input and
// GeometryFloatSource write the repeated XML, while PolygonSizes and Indices flatten a mesh into
// vectors that compare in one line. A test that needs a new fixture state between reads calls
// SetUp and TearDown itself, inside the pair gtest runs around the whole test.
class ColladaGeometryTest : public ColladaTest {
protected:
    // A document of the geometries with a node "n" instancing the first of them, "g".
    KVizMesh* ReadMesh(const std::string& geometries) {
        // Only "g" is instanced. Further geometries in the string are still in the library that is
        // read, which the test of repeated warnings relies on.
        KVizScene* scene =
            ReadOk(Document("<library_geometries>" + geometries + "</library_geometries>" +
                            VisualScene("<node id=\"n\"><instance_geometry "
                                        "url=\"#g\"/></node>")));
        // A node that is not found turns into a null mesh, so callers assert on the result before
        // they use it.
        KVizNode* node = Find(scene, "n");
        return node ? node->GetMesh() : nullptr;
    }
    // Sizes come in the mesh's polygon order, which is not always document order, and an empty
    // polygon shows up as 0.
    static std::vector<int> PolygonSizes(KVizMesh* mesh) {
        std::vector<int> sizes;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) sizes.push_back(mesh->GetPolygonSize(p));
        return sizes;
    }
    // The index array is copied as it stands, so the -1 of a polygon or corner without a value
    // stays visible to the comparison.
    static std::vector<int> Indices(const KVizLayerElement* element) {
        std::vector<int> indices;
        for (int i = 0; i < element->GetIndexArray().GetCount(); ++i) {
            indices.push_back(element->GetIndexArray()[i]);
        }
        return indices;
    }
};

// A negative set leaves the attribute out altogether, while set 0 is written; the two are
// different documents.
std::string Input(const char* semantic, const char* source, int offset, int set = -1) {
    std::string text = std::string("<input semantic=\"") + semantic + "\" source=\"#" + source +
                       "\" offset=\"" + std::to_string(offset) + "\"";
    if (set >= 0) text += " set=\"" + std::to_string(set) + "\"";
    return text + "/>";
}

// The id gives the other names: "n" makes a source named "n-name" holding an array "n-a". The
// count and stride go to the accessor alone and are not checked against the values, so a test can
// claim more than it supplies.
std::string GeometryFloatSource(const char* id, const std::string& values, int count, int stride) {
    return std::string("<source id=\"") + id + "\" name=\"" + id + "-name\"><float_array id=\"" +
           id + "-a\">" + values + "</float_array><technique_common><accessor source=\"#" + id +
           "-a\" count=\"" + std::to_string(count) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

TEST_F(ColladaGeometryTest, GeometryElementsOtherThanOneMeshFail) {
    // Each case breaks one thing. "two meshes" cuts the 11 characters of the closing geometry tag
    // off a good quad and puts a second mesh before a new closing tag. "short source" claims 2
    // items of 3 values, so 6, but holds only 3.
    const struct {
        const char* what;
        std::string geometry;
        const char* error;
    } cases[] = {
        {"asset", "<geometry id=\"g\"><asset/><mesh/></geometry>",
         "ERROR: Unrecognized geometry element: asset"},
        {"text only", "<geometry id=\"g\">text</geometry>", "ERROR: no mesh found for library g"},
        {"two meshes",
         QuadGeometry("g").substr(0, QuadGeometry("g").size() - 11) + "<mesh/>" + "</geometry>",
         "ERROR: more than one mesh defined for library g"},
        {"no vertices", "<geometry id=\"g\"><mesh/></geometry>", "ERROR: <vertex> node not found"},
        {"missing position source",
         "<geometry id=\"g\"><mesh><vertices><input semantic=\"POSITION\" source=\"#nope\"/>"
         "</vertices></mesh></geometry>",
         "ERROR: source #nope not source in vertices input"},
        {"no VERTEX input",
         QuadGeometry("g",
                      "<triangles><input semantic=\"NORMAL\" source=\"#p\"/><p>0</p>"
                      "</triangles>"),
         "ERROR: No vertices defined in mesh "},
        {"group source missing",
         QuadGeometry("g", "<triangles>" + Input("VERTEX", "v", 0) + Input("NORMAL", "nn", 1) +
                               "<p>0 0</p></triangles>"),
         "ERROR: source \"#nn\" not found as <source> for <input>"},
        {"short source",
         QuadGeometry("g",
                      "<triangles>" + Input("VERTEX", "v", 0) + Input("NORMAL", "n", 1) +
                          "<p>0 0</p></triangles>",
                      GeometryFloatSource("n", "0 0 1", 2, 3)),
         "ERROR: reading array in <source>: #n"},
    };
    for (const auto& c : cases) {
        // Runs on top of the SetUp gtest has already made, and the TearDown below comes before
        // gtest's own, so the fixture has to bear two calls in a row of each.
        SetUp();
        KVizScene* scene = nullptr;
        // There is no visual scene in the document, so the error has to come from reading the
        // library and not from instancing the geometry.
        EXPECT_FALSE(
            Read(Document("<library_geometries>" + c.geometry + "</library_geometries>"), scene))
            << c.what;
        EXPECT_TRUE(HasMessage(c.error)) << c.what << "\n" << Messages();
        TearDown();
    }
}

TEST_F(ColladaGeometryTest, TrianglesListsMakePolygonsOfThreeAndALastShorterOne) {
    // The seven indexes of the first triangles list split into 3, 3 and a last 1, and its empty
    // second list adds no polygon. The polygons group gives one polygon for each list: 4 indexes,
    // then 0.
    KVizMesh* mesh =
        ReadMesh(QuadGeometry("g", "<triangles>" + Input("VERTEX", "v", 0) +
                                       "<p>0 1 2 0 2 3 1</p><p></p></triangles><polygons>" +
                                       Input("VERTEX", "v", 0) + "<p>3 2 1 0</p><p/></polygons>"));
    ASSERT_NE(mesh, nullptr);
    // "polygons" groups come first, then "triangles"; an empty "p" of polygons is a polygon.
    EXPECT_EQ(PolygonSizes(mesh), (std::vector<int>{4, 0, 3, 3, 1}));
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    // Polygon 0 is the quad 3 2 1 0, although its group is written second.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 3);
    // No NORMAL input: normals by control point, computed from the polygons.
    ASSERT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), KVizLayerElement::eByControlPoint);
    EXPECT_EQ(mesh->GetNormalsCount(), 4);
    // The quad runs 3 2 1 0 and the triangles run the other way round, so the sign of z depends on
    // how they are combined; only its size is checked.
    EXPECT_NEAR(std::fabs(mesh->GetNormals()[0][2]), 1.0, 1e-9);
}

// A "polygons" group's lists are read while the document parses, into the group: blanks,
// comments and markup between or inside them change nothing, and each group keeps its own.
TEST_F(ColladaGeometryTest, PolygonsListsKeepTheirOrderSizesAndGroups) {
    // Text inside the nested x element and inside CDATA counts as part of the list: the second
    // list reads as 3 2 1 0 and the third as 1 2 3. The comment between two lists must not end the
    // group.
    KVizMesh* mesh = ReadMesh(QuadGeometry(
        "g", "<polygons>" + Input("VERTEX", "v", 0) +
                 "\n  <p>0 1 2</p>\n  <!-- a note --> <p>3 <x>2</x> 1 0</p>"
                 "<p><![CDATA[1 2]]> 3</p>\n</polygons><polygons>" +
                 Input("VERTEX", "v", 0) + "<p> 2 3 0 </p></polygons>"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(PolygonSizes(mesh), (std::vector<int>{3, 4, 3, 3}));
    std::vector<int> vertices;
    // All corners go into one flat list of 13, that is 3 + 4 + 3 + 3. It needs the size check
    // above beside it, since a flat list does not show where one polygon ends and the next begins.
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int k = 0; k < mesh->GetPolygonSize(p); ++k) vertices.push_back(mesh->GetPolygonVertex(p, k));
    }
    EXPECT_EQ(vertices, (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 3, 0}));
}

// A "polylist" group's sizes and an accessor's params are read while the document parses (the
// params are passed over): blanks, comments, CDATA and markup inside them, a missing or wrong
// count, or a second "vcount" change nothing.
TEST_F(ColladaGeometryTest, PolylistSizesAndAccessorParamsInAnyLayout) {
    // The numbers inside the params (9 9, 8 and 7) are bait: if the reader took them for values,
    // the positions checked at the end of the loop would shift.
    const std::string points =
        "<source id=\"p\"><float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0"
        "</float_array><technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\">\n"
        "  <param name=\"X\" type=\"float\">9 9</param><!-- y -->\n"
        "  <param name=\"Y\"><param>8</param><![CDATA[7]]></param> <param/>\n"
        "</accessor></technique_common></source>";
    struct Case {
        const char* group;
        std::vector<int> sizes;
    };
    // The percent sign marks where the VERTEX input goes. With sizes 4 3 the seven indexes are
    // used up exactly. A count of 1 does not limit the sizes 3 3 1, and where a second vcount
    // follows only the first is used, so the last three indexes make no polygon.
    const Case cases[] = {
        {"<polylist count=\"2\">%<vcount>4 3</vcount><p>0 1 2 3 0 2 3</p></polylist>", {4, 3}},
        {"<polylist count=\"2\">%<vcount>\n 4 <!-- n --> 3\n</vcount>\n<p>0 1 2 3 0 2 3</p>"
         "</polylist>",
         {4, 3}},
        {"<polylist>%<vcount><![CDATA[4]]> 3</vcount><p>0 1 2 3 0 2 3</p></polylist>", {4, 3}},
        {"<polylist count=\"1\">%<vcount>3 3 1</vcount><p>0 1 2 0 2 3 1</p></polylist>", {3, 3, 1}},
        {"<polylist count=\"2\">%<vcount>4</vcount><vcount>3</vcount><p>0 1 2 3 0 2 3</p>"
         "</polylist>",
         {4}},
    };
    for (const Case& c : cases) {
        std::string group = c.group;
        // A group without the percent sign would make find return npos and replace throw
        // std::out_of_range, so each case must contain one.
        group.replace(group.find('%'), 1, Input("VERTEX", "v", 0));
        SCOPED_TRACE(group);
        KVizMesh* mesh = ReadMesh("<geometry id=\"g\"><mesh>" + points +
                                  "<vertices id=\"v\"><input semantic=\"POSITION\" "
                                  "source=\"#p\"/></vertices>" +
                                  group + "</mesh></geometry>");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(PolygonSizes(mesh), c.sizes);
        ASSERT_EQ(mesh->GetControlPointsCount(), 4);
        // Points 2 and 3 are (1, 1, 0) and (0, 1, 0). Checking values late in the list shows that
        // nothing before them was skipped or added.
        EXPECT_EQ(mesh->GetControlPoints()[2][0], 1.0);
        EXPECT_EQ(mesh->GetControlPoints()[3][1], 1.0);
    }
}

TEST_F(ColladaGeometryTest, AMeshWithoutGroupsHasPointsAndNoPolygons) {
    KVizMesh* mesh = ReadMesh(QuadGeometry("g", ""));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    // With no polygon to compute normals from, layer 0 still has a normal element, mapped by
    // control point.
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), KVizLayerElement::eByControlPoint);
}

TEST_F(ColladaGeometryTest, OneMaterialPerSymbolMappedByPolygonOrAllSame) {
    const std::string tri = Input("VERTEX", "v", 0) + "<p>0 1 2</p>";
    // The default quad uses the single symbol "m", so one index of 0 stands for the whole mesh
    // instead of one index for each polygon.
    KVizMesh* one = ReadMesh(QuadGeometry("g"));
    ASSERT_NE(one, nullptr);
    const KVizLayerElementMaterial* materials = one->GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), KVizLayerElement::eAllSame);
    EXPECT_EQ(materials->GetReferenceMode(), KVizLayerElement::eIndexToDirect);
    ASSERT_EQ(materials->GetDirectCount(), 1);
    EXPECT_STREQ(materials->GetDirectAt(0)->GetName(), "m");
    EXPECT_EQ(Indices(materials), std::vector<int>{0});
    // From here on the mesh and the materials of the first read are not used; the materials
    // pointer is assigned again from the second mesh before its next use.
    TearDown();

    SetUp();
    // Four groups make five polygons: two with "a", one without a material, one with "b", and one
    // more with "a".
    KVizMesh* mesh = ReadMesh(QuadGeometry(
        "g", "<triangles material=\"a\">" + tri + "<p>0 2 3</p></triangles><triangles>" + tri +
                 "</triangles><triangles material=\"b\">" + tri +
                 "</triangles><triangles material=\"a\">" + tri + "</triangles>"));
    ASSERT_NE(mesh, nullptr);
    materials = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), KVizLayerElement::eByPolygon);
    // One placeholder per symbol, so that one binding replaces every use of it.
    ASSERT_EQ(materials->GetDirectCount(), 2);
    EXPECT_STREQ(materials->GetDirectAt(1)->GetName(), "b");
    // The second "a" group shares slot 0 with the first, "b" has slot 1, and the group without a
    // symbol gets -1 and no placeholder of its own.
    EXPECT_EQ(Indices(materials), (std::vector<int>{0, 0, -1, 1, 0}));
}

TEST_F(ColladaGeometryTest, NormalsColorsAndCoordinatesByPolygonVertex) {
    const std::string sources =
        GeometryFloatSource("n", "0 0 1 0 0 -1", 2, 3) + GeometryFloatSource("c", "1 0 0 0 1 0", 2, 3) +
        GeometryFloatSource("t", "0 0 1 0 1 1 0 1", 4, 2) + GeometryFloatSource("u", "0.5 0.5 9", 1, 3) +
        GeometryFloatSource("w", "0 0 0", 1, 3);
    // NORMAL and COLOR share offset 1, so a corner takes three numbers (point, normal and colour,
    // texture coordinate) and its colour index always equals its normal index.
    const std::string vertex = Input("VERTEX", "v", 0) + Input("NORMAL", "n", 1) +
                               Input("TEXCOORD", "t", 2, 0) + Input("COLOR", "c", 1, 0);
    // The middle group has another layout, two numbers to a corner: the second number indexes "u"
    // for set 0, "t" for set 2 and the unsupported TEXTANGENT source. It has neither normals nor
    // colours, so the elements of the other groups have to fill the gap for its three corners.
    KVizMesh* mesh = ReadMesh(QuadGeometry(
        "g",
        "<triangles>" + vertex + "<p>0 0 0 1 0 1 2 0 2</p></triangles><triangles>" +
            Input("VERTEX", "v", 0) + Input("TEXCOORD", "u", 1, 0) + Input("TEXCOORD", "t", 1, 2) +
            Input("TEXTANGENT", "w", 1) + "<p>0 0 2 0 3 0</p></triangles><triangles>" + vertex +
            "<p>0 1 3 2 1 2 3 1 0</p></triangles>",
        sources));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(HasMessage("Warning: Unknown property for polygons: TEXTANGENT")) << Messages();
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 9);
    const KVizLayer* layer = mesh->GetLayer(0);
    const KVizLayerElementNormal* normals = layer->GetNormals();
    ASSERT_EQ(normals->GetDirectCount(), 9) << "the group without normals gets zero normals";
    EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eByPolygonVertex);
    EXPECT_STREQ(normals->GetName().Buffer(), "n-name");
    // Normals are written out for each corner, not indexed, so corners 0, 3 and 6 are the first
    // corners of the three groups: z is 1 from item 0, 0 for the filler and -1 from item 1.
    EXPECT_EQ(normals->GetDirectAt(0)[2], 1.0);
    EXPECT_EQ(normals->GetDirectAt(3)[2], 0.0);
    EXPECT_EQ(normals->GetDirectAt(6)[2], -1.0);

    // Each source's values once in its element; indexes point at them wherever they start.
    const KVizLayerElementUV* uvs = layer->GetUVs(KVizLayerElement::eDiffuseTexture);
    ASSERT_NE(uvs, nullptr);
    // Four items from "t" and one from "u". "t" is used by the first and third groups but stored
    // once.
    ASSERT_EQ(uvs->GetDirectCount(), 5);
    // "u" comes after the four items of "t", so its item 0 has index 4. The third group's corners
    // name items 3, 2 and 0 of "t" and keep those numbers.
    EXPECT_EQ(Indices(uvs), (std::vector<int>{0, 1, 2, 4, 4, 4, 3, 2, 0}));
    // "u" has a stride of 3, and the third value, 9, is dropped.
    EXPECT_EQ(uvs->GetDirectAt(4), KVizVec2(0.5, 0.5));
    const KVizLayerElementVertexColor* colors = layer->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetDirectCount(), 2);
    // Colours are indexed, unlike the normals, so the group without them gets -1 instead of filler
    // values.
    EXPECT_EQ(Indices(colors), (std::vector<int>{0, 0, 0, -1, -1, -1, 1, 1, 1}));
    // set 2 made layers 1 and 2.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    ASSERT_NE(mesh->GetLayer(2)->GetUVs(KVizLayerElement::eDiffuseTexture), nullptr);
    // Only the middle group has set 2, and each of its corners names item 0 of "t"; the corners of
    // the other groups get -1.
    EXPECT_EQ(Indices(mesh->GetLayer(2)->GetUVs(KVizLayerElement::eDiffuseTexture)),
              (std::vector<int>{-1, -1, -1, 0, 0, 0, -1, -1, -1}));
}

// Colours of the <vertices> go one to a point: a source shorter than the points is not used, a
// longer one gives each point its own; either is said.
TEST_F(ColladaGeometryTest, PerPointColoursOfAnotherCountAreNeverKeptShort) {
    const struct {
        const char* values;
        int count;
        int kept;  // colours in the element, 0 for none
        const char* warning;
    } cases[] = {
        {"1 0 0 0 1 0 0 0 1 1 1 1", 4, 4, nullptr},
        {"1 0 0 0 1 0", 2, 0,
         "Warning: COLOR source #c of <vertices> holds 2 colours for 4 points: it is not used"},
        {"1 0 0 0 1 0 0 0 1 1 1 1 0 0 0", 5, 4,
         "Warning: COLOR source #c of <vertices> holds 5 colours for 4 points: the first 4 are "
         "used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        SetUp();
        std::string geometry = QuadGeometry(
            "g", "<triangles count=\"2\">" + Input("VERTEX", "v", 0) + "<p>0 1 2 0 2 3</p></triangles>",
            GeometryFloatSource("c", c.values, c.count, 3));
        // A replace of length 0 is an insertion: the COLOR input goes in just before the vertices
        // element closes.
        geometry.replace(geometry.find("</vertices>"), 0,
                         "<input semantic=\"COLOR\" source=\"#c\"/>");
        KVizMesh* mesh = ReadMesh(geometry);
        ASSERT_NE(mesh, nullptr) << Messages();
        const KVizLayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColors();
        // A source that is too short leaves no colour element at all, so a null pointer counts as
        // 0 kept.
        EXPECT_EQ(colors ? colors->GetDirectCount() : 0, c.kept);
        if (colors) {
            EXPECT_EQ(colors->GetMappingMode(), KVizLayerElement::eByControlPoint);
            // The fourth colour is 1 1 1 wherever colours are kept, and the surplus fifth one is 0
            // 0 0, so a red of 1 shows that point 3 has its own colour.
            EXPECT_EQ(colors->GetDirectAt(3).GetRed(), 1.0);
        }
        if (c.warning) {
            EXPECT_TRUE(HasMessage(c.warning)) << Messages();
        } else {
            // The exact source must cause no message about a COLOR source, whatever its wording.
            EXPECT_EQ(Messages().find("COLOR source"), std::string::npos) << Messages();
        }
        TearDown();
    }
}

// An accessor wider than three values an item (a fourth param without a name, as the schema
// allows) gives points and normals of its first three values, as other readers take them.
TEST_F(ColladaGeometryTest, WideAccessorsGiveTheirFirstThreeValues) {
    // Steps of 3 instead of 4 would make the second point (1, 4, 0) instead of (4, 0, 0).
    const std::string points =
        "<source id=\"p\"><float_array id=\"pa\" count=\"16\">0 0 0 1 4 0 0 1 4 4 0 1 0 4 0 1"
        "</float_array><technique_common><accessor source=\"#pa\" count=\"4\" stride=\"4\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/><param type=\"float\"/></accessor></technique_common></source>";
    const std::string normals =
        "<source id=\"n\"><float_array id=\"na\" count=\"5\">0 0 1 7 9</float_array>"
        "<technique_common><accessor source=\"#na\" count=\"1\" stride=\"5\"><param name=\"X\" "
        "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
        "<param type=\"float\"/><param type=\"float\"/></accessor></technique_common></source>";
    KVizMesh* mesh = ReadMesh(
        "<geometry id=\"g\"><mesh>" + points + normals +
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<polylist count=\"1\">" + Input("VERTEX", "v", 0) + Input("NORMAL", "n", 1) +
        "<vcount>4</vcount><p>0 0 1 0 2 0 3 0</p></polylist></mesh></geometry>");
    ASSERT_NE(mesh, nullptr) << Messages();
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    const KVizVec4 expected[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh->GetControlPoints()[i], expected[i]) << i;
    EXPECT_EQ(PolygonSizes(mesh), std::vector<int>{4});
    const KVizLayerElementNormal* normalElement = mesh->GetLayer(0)->GetNormals();
    ASSERT_EQ(normalElement->GetDirectCount(), 4);
    // A fourth component of 0 shows that the source's fourth value, 7, did not get into the
    // normal.
    EXPECT_EQ(normalElement->GetDirectAt(2), KVizVec4(0, 0, 1, 0));
}

TEST_F(ColladaGeometryTest, UnsupportedVertexInputsWarnOncePerRead) {
    const std::string texcoordInVertices =
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#p\"/></vertices>";
    std::string geometry = QuadGeometry("g");
    // Swaps the whole vertices element for one with a TEXCOORD input; the 11 is the length of its
    // closing tag, which has to go too.
    geometry.replace(geometry.find("<vertices"),
                     geometry.find("</vertices>") + 11 - geometry.find("<vertices"),
                     texcoordInVertices);
    std::string second = geometry;
    // Only the first "g" in quotes is renamed, giving a second geometry with the same unsupported
    // input. Two such geometries in one read must still give a single warning.
    second.replace(second.find("\"g\""), 3, "\"h\"");
    ASSERT_NE(ReadMesh(geometry + second), nullptr);
    EXPECT_EQ(CountMessage("Warning: TEXCOORD not supported in vertices input"), 1) << Messages();
}

TEST_F(ColladaGeometryTest, PolygonsWhoseIndexesNameNothingAreDropped) {
    const std::string sources = GeometryFloatSource("n", "0 0 1", 1, 3);
    // A corner takes two numbers, so a triangle takes six. Triangles 2, 3 and 4 name point 9,
    // normal 1 of a source with one normal, and point -1. The 3 left at the end has no normal
    // index and counts as a dropped polygon too, which makes 4. In the polygons group only the
    // list with 2147483647 goes.
    KVizMesh* mesh = ReadMesh(
        QuadGeometry("g",
                     "<triangles>" + Input("VERTEX", "v", 0) + Input("NORMAL", "n", 1) +
                         "<p>0 0 1 0 2 0  0 0 9 0 2 0  0 0 1 1 2 0  -1 0 1 0 2 0  0 0 1 0 2 0 3</p>"
                         "</triangles><polygons>" +
                         Input("VERTEX", "v", 0) + "<p>0 1 2147483647</p><p>3 2 1</p></polygons>",
                     sources));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(PolygonSizes(mesh), (std::vector<int>{3, 3, 3}));
    // Three polygons of three corners remain, and the one from the polygons group, which has no
    // NORMAL input, has normals as well.
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectCount(), 9);
    EXPECT_TRUE(HasMessage("Warning: Polygons with indices out of range dropped in mesh g: 1"))
        << Messages();
    EXPECT_TRUE(HasMessage("Warning: Polygons with indices out of range dropped in mesh g: 4"))
        << Messages();
}

}  // namespace
