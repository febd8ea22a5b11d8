// The DXF writer: the exact text of an empty scene, layers and polylines of mesh nodes, colour
// numbers of materials (whole mesh, by polygon, by control point), world coordinates, splitting
// and triangulating polygons, posing by shapes, and failures that leave no file behind.
#include <cctype>
#include <cmath>
#include <set>
#include <signal.h>
#include <sys/resource.h>

#include "formats/dxf/tests/kviz_dxf_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_shape.h"

using namespace dxf_test;

namespace {

// A unit square in the z = 0 plane, corners in counter-clockwise order. Meshes name the points by
// zero-based index, so a face {0, 2, 3} has to come out of the file as 1, 3, 4.
const std::vector<KVizVec4> kQuadPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

// The defaults keep quads whole and apply shapes. Tests fill this by position, triangulation
// first, so the order of the fields matters.
struct WriteSettings {
    bool mTriangulate = false;
    bool mDeformation = true;
};

// The pairs of a DXF text as (code, value line) with the value line kept whole.
std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(text);
    std::string code;
    // Both lines are read in the condition, so a last code line without a value is dropped. Codes
    // keep their leading blanks, which is why callers ask for " 62" and not "62".
    std::string value;
    while (std::getline(in, code) && std::getline(in, value)) pairs.emplace_back(code, value);
    return pairs;
}

// The value lines of the pairs with that code line, in order.
std::vector<std::string> Values(const std::string& text, const std::string& code) {
    std::vector<std::string> values;
    for (const auto& pair : Lines(text)) {
        if (pair.first == code) values.push_back(pair.second);
    }
    return values;
}

// The text between the first pair 0 "name" and the next pair 0 "SEQEND" or "ENDTAB".
std::string Part(const std::string& text, const std::string& start, const std::string& end) {
    // The start may span several lines: TABLE with its name picks the LAYER table and passes over
    // the LTYPE one, and POLYLINE with its code 8 picks one mesh.
    const std::size_t from = text.find("  0\n" + start + "\n");
    const std::size_t to = text.find("  0\n" + end + "\n", from);
    // The result begins with the start's own pair. If the end is not found, to is npos and the
    // huge count makes substr run to the end of the text.
    return from == std::string::npos ? "" : text.substr(from, to - from);
}

}  // namespace

// Gives a test a complete write with a fresh writer. The path is the same each time, so a second
// Write in one test replaces the file of the first.
class KVizWriterDxfTest : public DxfTest {
protected:
    KVizScene* NewScene() { return mManager->CreateKVizScene(); }

    // Writes the scene; the file's text, empty when nothing was written.
    std::string Write(KVizScene* scene, const WriteSettings& settings = {}, bool* result = nullptr) {
        const std::string path = Path("out.dxf");
        KVizWriterDxf writer(mManager.get());
        EXPECT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        options->GetOption("TRIANGULATE").SetBool(settings.mTriangulate);
        options->GetOption("DEFORMATION").SetBool(settings.mDeformation);
        // FileClose runs only after a successful Write and its result counts too. The file has to
        // be closed before it is read back below.
        const bool written = writer.Write(scene, options) && writer.FileClose();
        options->Destroy();
        if (result) *result = written;
        return std::filesystem::exists(path) ? ReadFile(path) : "";
    }
};

TEST_F(KVizWriterDxfTest, AnEmptySceneGivesTheHeadAndEmptySections) {
    // The whole text is compared, so the order of the sections and the padding of codes and values
    // are fixed here. Without a mesh the TABLES section holds no table at all.
    const std::string expected =
        "999\nZudirod Dxf writer for VIZ\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1008\n"
        "  9\n$UCSORG\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  9\n$UCSXDIR\n 10\n1.0\n 20\n0.0\n 30\n0.0\n"
        "  9\n$TILEMODE\n 70\n   1\n  9\n$UCSYDIR\n 10\n0.0\n 20\n1.0\n 30\n0.0\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nTABLES\n  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
    bool written = false;
    EXPECT_EQ(Write(NewScene(), {}, &written), expected);
    EXPECT_TRUE(written);
}

TEST_F(KVizWriterDxfTest, OneLayerAndOnePolylinePerMeshNode) {
    KVizScene* scene = NewScene();
    KVizNode* camera = mManager->CreateKVizNode("Cam");
    camera->SetNodeAttribute(KVizCamera::Create(mManager.get(), ""));
    scene->GetRootNode()->AddChild(camera);
    // The mesh hangs below a camera, so the export has to go down through a node without a mesh,
    // and that node must give no layer.
    AddMeshNode(*mManager, camera, "Box", kQuadPoints, {{0, 1, 2}, {0, 2, 3}});
    const std::string text = Write(scene);
    const std::string layers = Part(text, "TABLE\n  2\nLAYER", "ENDTAB");
    EXPECT_EQ(layers,
              "  0\nTABLE\n  2\nLAYER\n 70\n   2\n"
              "  0\nLAYER\n  2\nBox\n 70\n   0\n 62\n   0\n  6\nCONTINUOUS\n");
    EXPECT_NE(text.find("  0\nLTYPE\n  2\nCONTINUOUS\n 70\n   64\n  3\nSolid line\n 72\n   65\n"
                        " 73\n   0\n 40\n0.0\n  0\nENDTAB\n"),
              std::string::npos);
    // Without material: no colour on the POLYLINE, its vertices or its faces.
    const std::string polyline = Part(text, "POLYLINE", "SEQEND");
    EXPECT_EQ(polyline.substr(0, polyline.find("VERTEX")),
              "  0\nPOLYLINE\n  8\nBox\n 66\n   1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   64\n"
              " 71\n   4\n 72\n   2\n  0\n");
    EXPECT_TRUE(Values(text, " 62").size() == 1u);
    // In file order: 64 for the POLYLINE, 192 for each of the four vertices, 128 for each of the
    // two faces.
    EXPECT_EQ(Values(polyline, " 70"), (std::vector<std::string>{"   64", "   192", "   192",
                                                                  "   192", "   192", "   128",
                                                                  "   128"}));
    // Faces in their vertex order, one-based.
    EXPECT_EQ(Values(polyline, " 71"), (std::vector<std::string>{"   4", "   1", "   1"}));
    EXPECT_EQ(Values(polyline, " 72"), (std::vector<std::string>{"   2", "   2", "   3"}));
    EXPECT_EQ(Values(polyline, " 73"), (std::vector<std::string>{"   3", "   4"}));
}

TEST_F(KVizWriterDxfTest, WorldCoordinatesTurnedToZUp) {
    KVizScene* scene = NewScene();
    KVizNode* node = AddMeshNode(*mManager, scene->GetRootNode(), "Moved",
                                 {{0, 0, 0, 1}, {0.5, 0.25, -1.5, 1}, {1, 0, 0, 1}}, {{0, 1, 2}});
    // A world position (x, y, z) is written as (x, -z, y). The second point, (0.5, 0.25, -1.5),
    // moves to (1.5, 2.25, 1.5) and is written as 1.5, -1.5, 2.25.
    node->SetLclTranslation(KVizVec4(1, 2, 3));
    const std::string polyline = Part(Write(scene), "POLYLINE", "SEQEND");
    // The 0.0 at either end is not a point: the first belongs to the POLYLINE, the last to the
    // single face record.
    EXPECT_EQ(Values(polyline, " 10"),
              (std::vector<std::string>{"0.0", "1.000000", "1.500000", "2.000000", "0.0"}));
    EXPECT_EQ(Values(polyline, " 20"),
              (std::vector<std::string>{"0.0", "-3.000000", "-1.500000", "-3.000000", "0.0"}));
    EXPECT_EQ(Values(polyline, " 30"),
              (std::vector<std::string>{"0.0", "2.000000", "2.250000", "2.000000", "0.0"}));
}

TEST_F(KVizWriterDxfTest, MaterialColoursOnLayersPolylinesAndFaces) {
    KVizScene* scene = NewScene();
    KVizNode* hidden = AddMeshNode(*mManager, scene->GetRootNode(), "Hidden", kQuadPoints,
                                   {{0, 1, 2}});
    MeshOf(hidden)->AddMaterial(Lambert(*mManager, "red", 1, 0, 0));
    // Hiding shows only in the layer table, where the red 1 becomes -1. The POLYLINE and its face
    // keep a plain 1.
    hidden->SetVisibility(false);
    // By polygon: green, the blue of the last material, and an index without material.
    KVizNode* faces = AddMeshNode(*mManager, scene->GetRootNode(), "Faces", kQuadPoints, {});
    KVizMesh* mesh = MeshOf(faces);
    mesh->AddMaterial(Lambert(*mManager, "green", 0, 1, 0));
    mesh->AddMaterial(Lambert(*mManager, "blue", 0, 0, 2, 0.5));
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    for (const int material : {0, 1, 7}) {
        mesh->BeginPolygon(material);
        for (const int index : {0, 1, 2}) mesh->AddPolygon(index);
    }
    // Materials without a diffuse colour give 250.
    KVizNode* plain = AddMeshNode(*mManager, scene->GetRootNode(), "Plain", kQuadPoints, {{0, 1, 2}});
    MeshOf(plain)->AddMaterial(KVizSurfaceMaterial::Create(mManager.get(), "plain"));

    const std::string text = Write(scene);
    EXPECT_EQ(Values(Part(text, "TABLE\n  2\nLAYER", "ENDTAB"), " 62"),
              (std::vector<std::string>{"   -1", "   5", "   250"}));
    const std::string first = Part(text, "POLYLINE\n  8\nHidden", "SEQEND");
    EXPECT_EQ(Values(first, " 62"), (std::vector<std::string>{"   1", "   1"}));
    const std::string second = Part(text, "POLYLINE\n  8\nFaces", "SEQEND");
    // The POLYLINE takes the last material, 5, then come the green face 3 and the blue face 5. The
    // third face has no colour pair, since index 7 names no material, and the vertices have none
    // either.
    EXPECT_EQ(Values(second, " 62"), (std::vector<std::string>{"   5", "   3", "   5"}));
}

TEST_F(KVizWriterDxfTest, MaterialsByControlPointColourTheVertices) {
    KVizScene* scene = NewScene();
    KVizMesh* mesh = MeshOf(AddMeshNode(*mManager, scene->GetRootNode(), "Points", kQuadPoints,
                                        {{0, 1, 2, 3}}));
    mesh->AddMaterial(Lambert(*mManager, "yellow", 1, 1, 0));
    mesh->AddMaterial(Lambert(*mManager, "cyan", 0, 1, 1));
    mesh->InitMaterialIndices(KVizLayerElement::eByControlPoint);
    int* indexes = mesh->GetMaterialIndices();
    ASSERT_EQ(mesh->GetMaterialIndexCount(), 4);
    // Material 1 is cyan, written 4, and material 0 yellow, written 2. Index 9 names no material,
    // so that vertex has no colour pair and the four points give three values: 4, 2 and 4.
    const int chosen[4] = {1, 0, 9, 1};
    for (int i = 0; i < 4; ++i) indexes[i] = chosen[i];
    const std::string polyline = Part(Write(scene), "POLYLINE", "SEQEND");
    // The POLYLINE, the vertices with a material, the face.
    EXPECT_EQ(Values(polyline, " 62"),
              (std::vector<std::string>{"   4", "   4", "   2", "   4", "   4"}));
}

TEST_F(KVizWriterDxfTest, QuadsAndLargerPolygons) {
    for (const bool triangulate : {false, true}) {
        KVizScene* scene = NewScene();
        AddMeshNode(*mManager, scene->GetRootNode(), "Quad", kQuadPoints, {{0, 1, 2, 3}});
        const std::string polyline = Part(Write(scene, {triangulate, true}), "POLYLINE", "SEQEND");
        // Code 70 stands once in each record: the POLYLINE, four vertices and one face make 6, and
        // a quad cut into two triangles makes 7.
        EXPECT_EQ(Values(polyline, " 70").size(), triangulate ? 7u : 6u);
        EXPECT_EQ(Values(polyline, " 74").size(), triangulate ? 0u : 1u);
    }
    // Five vertices: three face records covering the polygon, each in its order, and the
    // POLYLINE still counts one polygon. Further records write their colour after one blank.
    KVizScene* scene = NewScene();
    KVizNode* node = AddMeshNode(*mManager, scene->GetRootNode(), "Five",
                                 {{0, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {1, 2, 0, 1},
                                  {-1, 1, 0, 1}},
                                 {{0, 1, 2, 3, 4}});
    MeshOf(node)->AddMaterial(Lambert(*mManager, "red", 1, 0, 0));
    const std::string polyline = Part(Write(scene), "POLYLINE", "SEQEND");
    // The polygon is split although TRIANGULATE is off, because a face record holds at most four
    // corners. After the POLYLINE's count of 1 come the second corners of the fan 1, 2, 3, then 1,
    // 3, 4, then 1, 4, 5.
    EXPECT_EQ(Values(polyline, " 72"), (std::vector<std::string>{"   1", "   2", "   3", "   4"}));
    EXPECT_EQ(Values(polyline, " 71"), (std::vector<std::string>{"   5", "   1", "   1", "   1"}));
    EXPECT_EQ(Values(polyline, " 73"), (std::vector<std::string>{"   3", "   4", "   5"}));
    EXPECT_EQ(Values(polyline, " 62"),
              (std::vector<std::string>{"   1", "   1", " 1", " 1"}));
}

TEST_F(KVizWriterDxfTest, ConcavePolygonsAreWrittenAsTrianglesInsideThem) {
    // An L of area 3, from a corner whose fan would cover the notch too (area 4).
    const std::vector<KVizVec4> outline = {{2, 1, 0, 1}, {1, 1, 0, 1}, {1, 2, 0, 1},
                                           {0, 2, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}};
    KVizScene* scene = NewScene();
    AddMeshNode(*mManager, scene->GetRootNode(), "L", outline, {{0, 1, 2, 3, 4, 5}});
    const std::string polyline = Part(Write(scene), "POLYLINE", "SEQEND");
    // The POLYLINE's own 71 and 72 (its counts) come first.
    std::vector<std::string> a = Values(polyline, " 71"), b = Values(polyline, " 72");
    const std::vector<std::string> c = Values(polyline, " 73");
    // Six corners give 6 - 2 = 4 triangles, and the POLYLINE's count makes 5. The sizes are
    // asserted because the loop below indexes all three lists by t.
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    a.erase(a.begin());
    b.erase(b.begin());
    ASSERT_EQ(c.size(), 4u);
    double area = 0.0;
    for (std::size_t t = 0; t < 4; ++t) {
        const KVizVec4& p = outline[std::stoi(a[t]) - 1];
        const KVizVec4& q = outline[std::stoi(b[t]) - 1];
        const KVizVec4& r = outline[std::stoi(c[t]) - 1];
        // Twice the signed area, positive for a counter-clockwise turn. A fan from the first
        // corner would begin with (2, 1), (1, 1), (1, 2), which gives -1.
        const double doubled = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        EXPECT_GT(doubled, 0.0) << "each face record turns as the polygon does";
        // The sizes are added without their sign, because the signed areas of that fan also add up
        // to 3 and would hide the overlap: -0.5 + 0.5 + 2 + 1 = 3, while the sizes give 4.
        area += std::fabs(doubled) / 2.0;
    }
    EXPECT_NEAR(area, 3.0, 1e-12);
}

TEST_F(KVizWriterDxfTest, ShapesPoseTheWrittenPointsAndLeaveTheSceneAsItWas) {
    KVizScene* scene = NewScene();
    KVizNode* node = AddMeshNode(*mManager, scene->GetRootNode(), "Face",
                                 {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}});
    KVizMesh* mesh = MeshOf(node);
    KVizShape* shape = KVizShape::Create(mManager.get(), "");
    shape->InitControlPoints(3);
    // A shape holds whole positions, not offsets: here each point raised by 2 along z. The offset
    // has w = 0, so the sum keeps the point's w of 1.
    for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + KVizVec4(0, 0, 2, 0);
    ASSERT_EQ(mesh->AddShape(shape, "lifted"), 0);
    // A channel value of 1 applies the shape in full, so z becomes 2 and is written as a y of -2.
    mesh->GetShapeChannel(node->GetDefaultTakeNode(), 0)->SetDefaultValue(1.0f);
    for (const bool deformation : {true, false}) {
        const std::string polyline = Part(Write(scene, {false, deformation}), "POLYLINE", "SEQEND");
        // -Z of 0 prints as "%lf" prints a negative zero.
        const std::string y = deformation ? "-2.000000" : "-0.000000";
        EXPECT_EQ(Values(polyline, " 20"), (std::vector<std::string>{"0.0", y, y, y, "0.0"}));
    }
    EXPECT_TRUE(Near(mesh->GetControlPoints()[1], 1, 0, 0));
}

TEST_F(KVizWriterDxfTest, NamesAreRenamedForTheFormatAndKeepToOneLine) {
    KVizScene* scene = NewScene();
    AddMeshNode(*mManager, scene->GetRootNode(), "Twin", kQuadPoints, {{0, 1, 2}});
    AddMeshNode(*mManager, scene->GetRootNode(), "Twin", kQuadPoints, {{0, 1, 2}});
    // A line break inside a name would push the rest of it onto the next line, where a reader
    // expects a code, and the pairs after it would be out of step.
    AddMeshNode(*mManager, scene->GetRootNode(), "Two\nLines\r", kQuadPoints, {{0, 1, 2}});
    const std::string text = Write(scene);
    const std::vector<std::string> layers = Values(Part(text, "TABLE\n  2\nLAYER", "ENDTAB"), "  2");
    // The first code 2 is the table's own name, LAYER, so three meshes give four values and the
    // layers start at index 1.
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[1], "Twin");
    EXPECT_NE(layers[2], "Twin");
    EXPECT_EQ(layers[3], "Two_Lines_");
    // Every pair still reads: the text ends in 0 "EOF".
    EXPECT_EQ(Lines(text).back(), (std::pair<std::string, std::string>("  0", "EOF")));
}

TEST_F(KVizWriterDxfTest, EveryMeshHasALayerOfItsOwnAndALegalNameKeepsIt) {
    // A name-space separator the layer cannot hold, beside the name its '_' would make; two name
    // spaces of one component, which the renaming tells apart with a mark; names alike but for case.
    KVizScene* scene = NewScene();
    for (const char* name : {"dot:ted:mesh", "dot_ted_mesh", "n:a", "n:b", "Case", "CASE"})
        AddMeshNode(*mManager, scene->GetRootNode(), name, kQuadPoints, {{0, 1, 2}});
    const std::string text = Write(scene);
    const std::vector<std::string> layers = Values(Part(text, "TABLE\n  2\nLAYER", "ENDTAB"), "  2");
    ASSERT_EQ(layers.size(), 7u);
    // Only these four names are fixed, with ':' written as '.'. For Case and CASE the test leaves
    // the spelling open and asks only that they differ.
    EXPECT_EQ(std::vector<std::string>(layers.begin() + 1, layers.begin() + 5),
              (std::vector<std::string>{"dot.ted.mesh", "dot_ted_mesh", "n.a", "n.b"}));
    std::set<std::string> folded;
    for (std::string layer : layers) {
        // Folding to upper case makes names that differ only in case collide, and insert then
        // reports false. The cast is needed because toupper is undefined for negative values other
        // than EOF.
        for (char& c : layer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(folded.insert(layer).second) << layer;
    }
    // Read back: a mesh per layer, none merged.
    KVizScene* read = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(Path("out.dxf"), read));
    std::vector<std::string> names;
    for (KVizNode* node : Children(read->GetRootNode())) {
        if (MeshOf(node)) names.push_back(node->GetName());
    }
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(KVizWriterDxfTest, WritingLeavesTheSceneAsItWasAndTwiceGivesOneFile) {
    KVizScene* scene = NewScene();
    KVizNode* first = AddMeshNode(*mManager, scene->GetRootNode(), "Twin", kQuadPoints, {{0, 1, 2, 3}});
    KVizNode* second = AddMeshNode(*mManager, scene->GetRootNode(), "Twin", kQuadPoints, {{0, 1, 2, 3}});
    KVizMesh* mesh = MeshOf(second);
    // Triangulation is on and the two names clash, so the file needs both changed; the checks that
    // follow want the scene to have its own names and its quads still.
    const std::string once = Write(scene, {true, true});
    EXPECT_STREQ(first->GetName(), "Twin");
    EXPECT_STREQ(second->GetName(), "Twin");
    // Stops the test if the node has another mesh now, since the old pointer could then be
    // dangling in the lines that follow.
    ASSERT_EQ(MeshOf(second), mesh);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    EXPECT_EQ(Write(scene, {true, true}), once);
}

TEST_F(KVizWriterDxfTest, FailuresLeaveNoFile) {
    KVizScene* scene = NewScene();
    AddMeshNode(*mManager, scene->GetRootNode(), "Box", kQuadPoints, {{0, 1, 2}});
    {
        // The inner block ends the writer's life before the folder is checked, because the last
        // file it created is never written or closed by the test.
        KVizWriterDxf writer(mManager.get());
        EXPECT_FALSE(writer.FileCreate(Path("no/such/folder/out.dxf").c_str()));
        EXPECT_EQ(std::string(writer.GetLastErrorString()), "Unable to create file " + Path("no/such/folder/out.dxf"));
        ASSERT_TRUE(writer.FileCreate(Path("out.dxf").c_str()));
        EXPECT_TRUE(writer.IsFileOpen());
        EXPECT_FALSE(writer.Write(scene, nullptr));
        EXPECT_STREQ(writer.GetLastErrorString(), "Stream options not set");
        EXPECT_FALSE(writer.FileClose());
        // A writer dropped before it wrote anything leaves no file either.
        ASSERT_TRUE(writer.FileCreate(Path("out.dxf").c_str()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(mFolder));

    // A disk that fills up: the write fails, and neither the file nor its stage is left.
    std::string name(200, 'n');
    // 200 meshes with names of 200 characters make the file outgrow by far the 4096 bytes allowed
    // below.
    for (int i = 0; i < 200; ++i) {
        AddMeshNode(*mManager, scene->GetRootNode(), name.c_str(), kQuadPoints, {{0, 1, 2, 3}});
    }
    rlimit previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 4096;
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write call fail instead, so this has to come before the limit is set.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool written = true;
    Write(scene, {}, &written);
    // The limit goes back before the signal handler, and both before the checks, so that it cannot
    // cut the test's own output if that goes to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(std::filesystem::is_empty(mFolder));
}
