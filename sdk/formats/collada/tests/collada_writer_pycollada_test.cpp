// Documents of the Collada writer checked by readers that share nothing with it: pycollada loads
// each one (pycollada_check.py prints what it found, compared here with the scene written), the
// COLLADA 1.4.1 schema validates it, and xmllint finds it well-formed.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene_settings.h"

namespace {

#ifdef TREVANE_PYCOLLADA_PYTHON
// The interpreter macro decides for both constants, so a build that defines it has to define
// TREVANE_PYCOLLADA_CHECK as well.
const char kPycolladaPython[] = TREVANE_PYCOLLADA_PYTHON;
const char kScript[] = TREVANE_PYCOLLADA_CHECK;
#else
const char kPycolladaPython[] = "";
const char kScript[] = "";
#endif
#ifdef TREVANE_XMLLINT
const char kXmllint[] = TREVANE_XMLLINT;
#else
const char kXmllint[] = "";
#endif


using Names = std::vector<std::string>;

// The lines a command prints on its standard output and its exit status.
int RunCommand(const std::string& command, Names& lines) {
    // Standard error is folded into the pipe, so a Python traceback or an xmllint complaint
    // arrives among the lines and shows up in the failure output.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // -1 differs from the 0 that callers expect, so a shell that could not be started fails the
    // test like a failing command.
    if (!pipe) return -1;
    std::string line;
    // The character is kept in an int because EOF has to stay distinct from every byte value;
    // reading byte by byte also sets no limit on the length of a line.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Keeps a last line that ends without a newline.
    if (!line.empty()) lines.push_back(line);
    // pclose waits for the command and returns its wait status, not the bare exit code: on Linux
    // an exit code of 1 comes back as 256. Callers should therefore compare it with 0 only.
    return ::pclose(pipe);
}

// Single quotes stop the shell from splitting a path at its spaces or expanding characters such as
// $.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Each test builds a scene, passes it to Check for writing and outside validation, then picks
// lines out of the returned facts with Of and compares them whole. The facts are plain text, so an
// expectation here depends on the exact format that the Python script prints.
class WriterPyCollada : public ColladaWriterTest {
protected:
    void SetUp() override {
        ColladaWriterTest::SetUp();
        // Skipping inside SetUp keeps the test body from running at all, so no test reaches Check
        // without an interpreter.
        if (!*kPycolladaPython) GTEST_SKIP() << "pycollada is not available";
    }

    // Writes the scene, checks the document with xmllint and returns pycollada's facts.
    Names Check(KVizScene* scene, const std::string& name) {
        const std::string path = Path(name);
        // The checks in this function are EXPECT and not ASSERT, since a fatal assertion may only
        // stand in a function returning void. After a failed write the remaining steps still run
        // and add their own failures.
        EXPECT_TRUE(WriteScene(scene, path)) << Messages();
        // Unlike pycollada, xmllint is optional: without it only this check is dropped and the
        // test goes on.
        if (*kXmllint) {
            Names lint;
            // With --noout the document itself is not echoed, so any line received is a complaint.
            // The list has to be empty as well as the status 0, which also catches warnings that
            // leave the status at success.
            EXPECT_EQ(RunCommand(Quoted(kXmllint) + " --noout " + Quoted(path), lint), 0);
            EXPECT_EQ(lint, Names{});
        }
        Names facts;
        const int status =
            RunCommand(Quoted(kPycolladaPython) + " " + Quoted(kScript) + " " + Quoted(path), facts);
        // On failure the facts hold the script's error output too, so they are printed whole.
        EXPECT_EQ(status, 0) << ::testing::PrintToString(facts);
        return facts;
    }
    // Returns the facts that start with the keyword, in the order printed, so comparing the result
    // checks order as well as content. The space added to the keyword makes it match a whole word:
    // "image" finds "image Wood-image ..." but not "imagedata Near-image 4". A fact that is the
    // bare keyword, such as "document", is not found.
    static Names Of(const Names& facts, const std::string& keyword) {
        Names found;
        for (const std::string& fact : facts) {
            if (fact.rfind(keyword + " ", 0) == 0) found.push_back(fact);
        }
        return found;
    }
    // Makes a material of the base class that carries only a shading model name and no colour of
    // its own, which the facts report as "none".
    KVizSurfaceMaterial* Generic(const char* name, const char* model) {
        KVizSurfaceMaterial* material = KVizSurfaceMaterial::Create(mManager.get(), name);
        material->SetShadingModel(model);
        return material;
    }
};

// A visual scene without nodes is short of what the schema asks, but readers take it.
TEST_F(WriterPyCollada, AnEmptyScene) {
    KVizScene* scene = mManager->CreateKVizScene();
    // A coloured ambient would be written as a light.
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0, 0, 0));
    const Names facts = Check(scene, "empty.dae");
    // Fatal, because the next check indexes the facts. Of the two lines only the first is
    // compared; the second is merely required not to be an error.
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0], "document");
    EXPECT_EQ(Of(facts, "error"), Names{});
}

// Two meshes: one with per-polygon materials, normals, two UV sets and colours, and a texture in
// one material; one sharing a material, mapped all same over two materials.
TEST_F(WriterPyCollada, MeshesWithMaterialsAndTextures) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSurfaceLambert* red = Lambert("Red", {1, 0, 0});
    KVizSurfacePhong* blue = KVizSurfacePhong::Create(mManager.get(), "Blue");
    blue->GetDiffuseColor().Set({0, 0, 1});
    KVizMesh* body = AddQuadAndTriangle(scene, "Body");
    // Polygon 0, the quad, takes index 1 and so Blue; polygon 1, the triangle, takes index 0 and
    // so Red. The crossed order shows that the indices are followed and not the position in the
    // material list.
    SetMaterials(body, 0, eByPolygon, eIndexToDirect, {red, blue}, {1, 0});
    auto* normals =
        AddLayerElement(body, 0, mManager->CreateLayerElementNormal(""), eByPolygonVertex, eDirect,
                        std::vector<KVizVec4>(7, {0, 0, 1, 0}));
    body->GetLayer(0)->SetNormals(normals);
    // Five values, one for each control point; the quad and the triangle share two of their seven
    // corners.
    auto* uvs = AddLayerElement(body, 0, mManager->CreateLayerElementUV(""), eByControlPoint,
                                eDirect, std::vector<KVizVec2>(5, {0.5, 0.5}));
    body->GetLayer(0)->SetUVs(uvs);
    // The second UV set sits on layer 1 and is indexed: seven corner indices choose between two
    // stored values, so this mesh mixes direct and indexed data as well as both mappings.
    auto* more = AddLayerElement(body, 1, mManager->CreateLayerElementUV(""), eByPolygonVertex,
                                 eIndexToDirect, std::vector<KVizVec2>{{0, 0}, {1, 1}},
                                 std::vector<int>{0, 1, 0, 1, 0, 1, 0});
    body->GetLayer(1)->SetUVs(more);
    auto* colors =
        AddLayerElement(body, 1, mManager->CreateLayerElementVertexColor(""), eByControlPoint,
                        eDirect, std::vector<KVizColorRGBA>(5, {1, 0.5, 0, 1}));
    body->GetLayer(1)->SetVertexColors(colors);
    // Index 0 puts Wood on the quad, whose material is Blue, and -1 leaves the triangle without a
    // texture. That is why Blue is expected below with a texture and Red with its colour.
    SetTextures(body, 0, KVizLayerElement::eDiffuseTexture, eByPolygon, eIndexToDirect,
                {Texture("Wood", "/maps/wood.png")}, {0, -1});

    KVizMesh* other = AddQuadAndTriangle(scene, "Other");
    // The single index 1 gives both polygons Glow. Red stays connected to the node without
    // covering a polygon, so it is expected in the node's bindings but in no primitive.
    SetMaterials(other, 0, eAllSame, eIndexToDirect, {red, Generic("Glow", "constant")}, {1});

    const Names facts = Check(scene, "meshes.dae");
    EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
    // The numbers are the primitives and the control points: Body is split into two by its
    // materials, Other stays in one piece.
    EXPECT_EQ(Of(facts, "geometry"), (Names{"geometry Body-lib 2 5", "geometry Other-lib 1 5"}));
    // After the material come the polygons, their corners, and the normal, UV and colour sets. Red
    // on Body is one triangle with 3 corners, one set of normals, two of UVs and one of colours;
    // Other has no such layers and ends in zeros. Primitives follow the order of the materials,
    // not of the polygons.
    EXPECT_EQ(Of(facts, "primitive"),
              (Names{"primitive Body-lib Red 1 3 1 2 1", "primitive Body-lib Blue 1 4 1 2 1",
                     "primitive Other-lib Glow 2 7 0 0 0"}));
    // Red is used by both meshes but expected only once.
    EXPECT_EQ(Of(facts, "material"),
              (Names{"material Red Red-fx lambert color 1.000000 0.000000 0.000000 1.000000",
                     "material Blue Blue-fx phong texture Wood-image",
                     "material Glow Glow-fx constant none"}));
    EXPECT_EQ(Of(facts, "image"), (Names{"image Wood-image file:///maps/wood.png"}));
    EXPECT_EQ(Of(facts, "node"), (Names{"node Body geometry Body-lib Red=Red Blue=Blue",
                                        "node Other geometry Other-lib Red=Red Glow=Glow"}));
}

// Phong materials of another shading model, as the host's Lambert, Blinn and Constant materials
// come, are written in that model's shader, which pycollada sees; other models stay Phong.
TEST_F(WriterPyCollada, PhongMaterialsOfOtherModelsTakeTheirShaders) {
    KVizScene* scene = mManager->CreateKVizScene();
    std::vector<KVizSurfaceMaterial*> materials;
    std::vector<int> indices;
    for (const char* model : {"lambert", "blinn", "constant", "strauss"}) {
        // All four are objects of the Phong class and differ only in the model string, so the
        // shader can only come from that string.
        KVizSurfacePhong* material = KVizSurfacePhong::Create(mManager.get(), model);
        material->SetShadingModel(model);
        material->GetDiffuseColor().Set({0, 0, 1});
        indices.push_back(static_cast<int>(materials.size()));
        materials.push_back(material);
    }
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    // Each mesh has two polygons, so two meshes are needed to put all four materials to use:
    // indices 0 and 1 here, 2 and 3 on the other.
    SetMaterials(mesh, 0, eByPolygon, eIndexToDirect, materials, {0, 1});
    KVizMesh* other = AddQuadAndTriangle(scene, "Other");
    SetMaterials(other, 0, eByPolygon, eIndexToDirect, materials, {2, 3});
    const Names facts = Check(scene, "models.dae");
    EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
    // The constant material loses its blue diffuse colour, which that shader has no place for, and
    // the unknown strauss falls back to phong.
    EXPECT_EQ(Of(facts, "material"),
              (Names{"material lambert lambert-fx lambert color 0.000000 0.000000 1.000000 1.000000",
                     "material blinn blinn-fx blinn color 0.000000 0.000000 1.000000 1.000000",
                     "material constant constant-fx constant none",
                     "material strauss strauss-fx phong color 0.000000 0.000000 1.000000 1.000000"}));
}

// Textures outside the document's folder: the written references lead back to their files for
// pycollada (which follows relative ones) and for this system's reader, which warns that they lie
// outside the folder.
TEST_F(WriterPyCollada, TexturesOutsideTheDocumentsFolderComeBack) {
    // The document goes to out and the pictures to src beside it, so a relative reference has to
    // climb out of the document's folder.
    std::filesystem::create_directories(mFolder / "out");
    std::filesystem::create_directories(mFolder / "src");
    const std::string far = WriteFile("src/far.png", "far picture");
    // The content is four bytes long, the size expected from pycollada further down.
    const std::string near = WriteFile("src/near.png", "near");
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* body = AddQuadAndTriangle(scene, "Body");
    SetMaterials(body, 0, eByPolygon, eIndexToDirect, {Lambert("Red", {1, 0, 0}), Lambert("Blue", {0, 0, 1})},
                 {0, 1});
    // A relative name is the document's reference as it is; an absolute one names its file.
    SetTextures(body, 0, KVizLayerElement::eDiffuseTexture, eByPolygon, eIndexToDirect,
                {Texture("Near", "../src/near.png"), Texture("Far", far.c_str())}, {0, 1});
    const Names facts = Check(scene, "out/doc.dae");
    EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
    EXPECT_EQ(Of(facts, "image"),
              (Names{"image Near-image ../src/near.png", "image Far-image file://" + far}));
    // 4 is the length of the text "near", proof that the picture was really loaded through the
    // reference; the dash stands where no data was loaded.
    EXPECT_EQ(Of(facts, "imagedata"), (Names{"imagedata Near-image 4", "imagedata Far-image -"}))
        << "pycollada follows relative references only";

    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(Path("out/doc.dae"), read)) << Messages();
    // A set, so the order in which the textures are collected does not matter.
    std::set<std::string> files;
    KArrayTemplate<KVizTexture*> textures;
    read->FillTextureArray(textures);
    for (int i = 0; i < textures.GetCount(); ++i) files.insert(textures[i]->GetFileName());
    // The relative reference has been resolved against the document's folder: "../src/near.png"
    // comes back as the full path of the file.
    EXPECT_EQ(files, (std::set<std::string>{near, far}));
    for (const std::string& reference : {std::string("../src/near.png"), far}) {
        EXPECT_TRUE(HasMessage("Warning: Texture file \"" + reference +
                               "\" lies outside the folder of the file: it is used from there"))
            << Messages();
    }

    // Written again from what was read, the document names the same files.
    const Names again = Check(read, "out/again.dae");
    Names named;
    // Keeps what follows the last space, the reference alone, so the image ids play no part in the
    // comparison.
    for (const std::string& fact : Of(again, "image")) named.push_back(fact.substr(fact.rfind(' ') + 1));
    // Near is now absolute too, because the scene read back holds full paths.
    EXPECT_EQ(named, (Names{"file://" + near, "file://" + far}));
}

// A mesh without materials whose texture is its own material.
TEST_F(WriterPyCollada, ATextureAsTheMaterial) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    KVizTexture* wood = Texture("Wood", "/maps/wood.png");
    // The mesh gets no materials at all, so this mark is what makes the writer build one from the
    // texture, named after the texture and its channel.
    wood->SetMaterialUse(KVizTexture::eDefaultMaterial);
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {wood}, {0});
    const Names facts = Check(scene, "texture.dae");
    EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
    // The one derived material covers both polygons and all seven corners.
    EXPECT_EQ(Of(facts, "primitive"), Names{"primitive Body-lib Wood-diffuse-Material 2 7 0 0 0"});
    EXPECT_EQ(Of(facts, "material"),
              Names{"material Wood-diffuse-Material Wood-diffuse-Material-fx phong texture "
                    "Wood-image"});
    EXPECT_EQ(Of(facts, "node"),
              Names{"node Body geometry Body-lib Wood-diffuse-Material=Wood-diffuse-Material"});
}

// Textures marked as their own material, as readers of other formats make them (an OBJ's map_Kd):
// on a mesh with materials they go into the material of the polygons they cover, so that the
// material the primitives use shows them; a texture without a file (a stand-in for untextured
// polygons) leaves its polygons' colour alone.
TEST_F(WriterPyCollada, TexturesMarkedAsTheirOwnMaterialGoIntoThePolygonsMaterials) {
    struct Case {
        const char* what;
        KVizLayerElement::EMappingMode mapping;
        std::vector<int> materialIndex;
        std::vector<int> textureIndex;
        Names primitives;
        Names materials;
    };
    // In the first case the quad gets Blue with Wood and the triangle Red with the empty texture,
    // so only Blue changes from colour to texture. In the second, index 1 gives both polygons Blue
    // and Wood; Red covers nothing but is still written with its colour.
    const Case cases[] = {
        {"by polygon", eByPolygon, {1, 0}, {1, 0},
         {"primitive Body-lib Red 1 3 0 0 0", "primitive Body-lib Blue 1 4 0 0 0"},
         {"material Red Red-fx lambert color 1.000000 0.000000 0.000000 1.000000",
          "material Blue Blue-fx lambert texture Wood-image"}},
        {"all same", eAllSame, {1}, {1},
         {"primitive Body-lib Blue 2 7 0 0 0"},
         {"material Red Red-fx lambert color 1.000000 0.000000 0.000000 1.000000",
          "material Blue Blue-fx lambert texture Wood-image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
        SetMaterials(mesh, 0, c.mapping, eIndexToDirect, {Lambert("Red", {1, 0, 0}),
                                                          Lambert("Blue", {0, 0, 1})},
                     c.materialIndex);
        // It is given no file name, so it must neither displace Red's colour nor appear among the
        // images.
        KVizTexture* empty = KVizTexture::Create(mManager.get(), "_empty_");
        KVizTexture* wood = KVizTexture::Create(mManager.get(), "Wood");
        wood->SetFileName("/maps/wood.png");
        // The test depends on a new texture starting with this use, since nothing here sets it.
        ASSERT_EQ(wood->GetMaterialUse(), KVizTexture::eDefaultMaterial);
        SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, c.mapping, eIndexToDirect,
                    {empty, wood}, c.textureIndex);
        const Names facts = Check(scene, "own.dae");
        EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
        EXPECT_EQ(Of(facts, "primitive"), c.primitives);
        EXPECT_EQ(Of(facts, "material"), c.materials);
        EXPECT_EQ(Of(facts, "image"), (Names{"image Wood-image file:///maps/wood.png"}));
        // Runs the fixture's steps by hand so that the next case starts as a separate test would.
        // The last SetUp leaves a prepared fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// Names of letters beyond ASCII are valid ids: they are written as they are, and come back.
TEST_F(WriterPyCollada, NamesWithLettersBeyondAsciiKeepThem) {
    KVizScene* scene = mManager->CreateKVizScene();
    // The bytes c3 a9 are the UTF-8 form of an accented e. A hex escape swallows every hex digit
    // after it, so a name continuing with a digit or a letter from a to f would need its literal
    // split there.
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Caf\xc3\xa9");
    SetMaterials(mesh, 0, eAllSame, eIndexToDirect, {Lambert("cr\xc3\xa8me", {1, 1, 0.5})}, {0});
    const Names facts = Check(scene, "names.dae");
    EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
    EXPECT_EQ(Of(facts, "node"),
              Names{"node Caf\xc3\xa9 geometry Caf\xc3\xa9-lib cr\xc3\xa8me=cr\xc3\xa8me"});
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(Path("names.dae"), read)) << Messages();
    KVizNode* node = Find(read, "Caf\xc3\xa9");
    // These checks are fatal because each following line dereferences the pointer just tested.
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMesh(), nullptr);
    ASSERT_NE(node->GetMesh()->GetMaterial(0), nullptr);
    EXPECT_STREQ(node->GetMesh()->GetMaterial(0)->GetName(), "cr\xc3\xa8me");
}

// A NURBS or a patch is written as the mesh of its triangles, which pycollada reads; one that
// cannot be triangulated is named in a warning and written without geometry.
TEST_F(WriterPyCollada, SurfacesAreWrittenAsTheirTriangles) {
    struct Case {
        const char* what;
        // The manager is passed in at the call and not captured, because the table is built once
        // while the fixture is set up anew between cases.
        std::function<KVizGeometry*(KVizSdkManager*)> make;
        bool triangulated;
    };
    const Case cases[] = {
        {"nurb",
         [](KVizSdkManager* manager) -> KVizGeometry* {
             KVizNurb* nurb = KVizNurb::Create(manager, "");
             nurb->SetOrder(2, 2);
             nurb->InitControlPoints(2, KVizNurb::eOpen, 2, KVizNurb::eOpen);
             nurb->SetStep(2, 2);
             // Order 2 with two points in a direction takes 2 + 2 = 4 knots; doubling the end
             // values makes the surface reach its border points.
             const double knots[] = {0, 0, 1, 1};
             // One loop can fill both knot vectors and the grid, as each has four entries. The
             // points form a unit square: i = 1 gives (1, 0) and i = 2 gives (0, 1).
             for (int i = 0; i < 4; ++i) {
                 nurb->GetUKnotVector()[i] = knots[i];
                 nurb->GetVKnotVector()[i] = knots[i];
                 nurb->GetControlPoints()[i] = KVizVec4(i % 2, i / 2, 0, 1);
             }
             return nurb;
         },
         true},
        {"patch",
         [](KVizSdkManager* manager) -> KVizGeometry* {
             KVizPatch* patch = KVizPatch::Create(manager, "");
             patch->InitControlPoints(3, KVizPatch::eLinear, 2, KVizPatch::eLinear);
             patch->SetStep(1, 1);
             // Three points in a row and two rows: i = 2 gives (2, 0) and i = 5 gives (2, 1).
             for (int i = 0; i < 6; ++i) patch->GetControlPoints()[i] = KVizVec4(i % 3, i / 3, 0, 1);
             return patch;
         },
         true},
        {"patch of too few points",
         [](KVizSdkManager* manager) -> KVizGeometry* {
             KVizPatch* patch = KVizPatch::Create(manager, "");
             patch->InitControlPoints(3, KVizPatch::eLinear, 3, KVizPatch::eLinear);
             patch->SetStep(1, 1);
             // The call is qualified to reach the base class, which sets only the number of
             // points: five where a grid of 3 by 3 needs nine.
             patch->KVizGeometryBase::InitControlPoints(5);
             return patch;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizGeometry* surface = c.make(mManager.get());
        KVizNode* node = mManager->CreateKVizNode("Sheet");
        node->SetNodeAttribute(surface);
        scene->GetRootNode()->AddChild(node);
        int triangles = 0;
        if (c.triangulated) {
            // The expected count comes from triangulating the surface here with the same steps, so
            // no number has to be kept in line with the converter.
            KVizGeometryConverter* converter = KVizGeometryConverter::Create(mManager.get(), "");
            KVizMesh* mesh = surface->GetAttributeType() == KVizNodeAttribute::eNurb
                                 ? converter->TriangulateNurb(static_cast<KVizNurb*>(surface))
                                 : converter->TriangulatePatch(static_cast<KVizPatch*>(surface));
            converter->Destroy();
            ASSERT_NE(mesh, nullptr);
            triangles = mesh->GetPolygonCount();
            ASSERT_GT(triangles, 0);
        }
        const Names facts = Check(scene, "surface.dae");
        // Triangulating for the document must not replace the surface in the caller's scene.
        EXPECT_EQ(node->GetNodeAttribute(), surface) << "the node keeps its surface";
        EXPECT_EQ(Of(facts, "schema"), Names{"schema ok"});
        // A surface that cannot be triangulated is reported as a warning only, so this holds for
        // the last case too.
        EXPECT_FALSE(HasErrors()) << Messages();
        if (c.triangulated) {
            const Names primitives = Of(facts, "primitive");
            ASSERT_EQ(primitives.size(), 1u);
            // Compares only the start of the line: a dash for the missing material, the triangles
            // and three corners for each. Two triangles would give "primitive Sheet-lib - 2 6 ".
            // The counts of normals, UVs and colours after it are left open.
            EXPECT_EQ(primitives[0].rfind("primitive Sheet-lib - " + std::to_string(triangles) + " " +
                                              std::to_string(3 * triangles) + " ",
                                          0),
                      0u)
                << primitives[0];
            EXPECT_TRUE(HasMessage("Warning: Nurbs and Patches not supported by COLLADA. Node Sheet "
                                   "is written triangulated."))
                << Messages();
        } else {
            EXPECT_EQ(Of(facts, "geometry"), Names{});
            EXPECT_TRUE(HasMessage("Warning: Nurbs and Patches not supported by COLLADA. Node Sheet "
                                   "could not be triangulated: its geometry is not written."))
                << Messages();
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
