// The OBJ writer: the text it writes for small scenes, its numbering across meshes, materials and
// their library, texture copies, posing, and what a failing disk or folder leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "animation/kfcurve.h"
#include "formats/obj/kviz_obj_material_writer_internal.h"
#include "io/kviz_exporter.h"
#include "obj_test_support.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"

namespace {

using namespace obj_test;

// Compared byte for byte, including the space after each bare hash sign, so a change in the
// writer's heading shows up here first.
const char kHeader[] = "# \n# Wavefront OBJ file\n# Created with Zudirod VIZ\n# \n";

// Adds scene building and output inspection to the shared fixture, which supplies the manager and
// the test's own folder. Tests mostly build a scene, call Write and then compare lines of the text
// read back.
class ObjWriterTest : public ObjTest {
protected:
    // With normals set, the three points each get a normal along +Z; otherwise the empty list
    // makes AddMesh leave the normals out, and faces are written with bare vertex numbers.
    KVizNode* Triangle(KVizScene* scene, const char* name, bool normals) {
        return AddMesh(
            scene->GetRootNode(), name, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}},
            normals ? std::vector<KVizVec4>(3, KVizVec4(0, 0, 1)) : std::vector<KVizVec4>{});
    }
    // Lines of the text that begin with the prefix.
    static std::vector<std::string> LinesStarting(const std::string& text,
                                                  const std::string& prefix) {
        // Prefixes are passed with their trailing space where it matters: "v " picks positions
        // only, while "v" would also match the "vn " and "vt " lines.
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Searching backwards from position 0 can only match at the start of the line, so this
            // is a starts-with test that never scans the rest.
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    // Lists the names directly inside the test folder, so a check against it also catches
    // leftovers such as a stage file or an unwanted library.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them with a fixed list. Capitals sort first, which is why "Scene.OBJ" comes before
        // "Scene.mtl".
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ObjWriterTest, AMeshWithoutMaterialsGivesOnlyTheGeometryFile) {
    KVizScene* scene = NewScene();
    Triangle(scene, "tri", true);
    ASSERT_TRUE(Write(scene, Path("scene.obj")));
    // The whole text is compared, which also proves that no mtllib, usemtl or vt line slips in. A
    // face corner reads vertex//normal, with the gap between the slashes standing for the absent
    // UV.
    EXPECT_EQ(ReadText(Path("scene.obj")),
              std::string(kHeader) +
                  "g tri\nv 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                  "v 0.000000 1.000000 0.000000\nvn 0.000000 0.000000 1.000000\n"
                  "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
                  "f 1//1 2//2 3//3\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"scene.obj"});
}

TEST_F(ObjWriterTest, MeshesAreNumberedOnFromEachOther) {
    KVizScene* scene = NewScene();
    AddMesh(scene->GetRootNode(), "cube", CubePoints(), CubeQuads());
    KVizNode* quad = AddMesh(scene->GetRootNode(), "quad",
                             {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}},
                             {{0, 1, 2, 3}}, std::vector<KVizVec4>(4, KVizVec4(0, 0, 1)));
    // The move is on the node, not in the points, so the v lines can only show it if the writer
    // applies the node's transform.
    quad->SetLclTranslation(KVizVec4(10, 0, 0));
    ASSERT_TRUE(Write(scene, Path("two.obj")));
    const std::string text = ReadText(Path("two.obj"));
    EXPECT_EQ(LinesStarting(text, "f ").front(), "f 1 3 4 2") << "quads stay quads";
    // OBJ counts from 1 across the whole file and keeps a separate count for each kind of line.
    // The cube used vertices 1 to 8 but wrote no normals, so the quad starts at vertex 9 and
    // normal 1.
    EXPECT_EQ(LinesStarting(text, "f ").back(), "f 9//1 10//2 11//3 12//4");
    // Entry 9 is the quad's second point, after the cube's eight and its own first: x is 1 plus
    // the translation of 10.
    EXPECT_EQ(LinesStarting(text, "v ")[9], "v 11.000000 0.000000 0.000000") << "world positions";
    EXPECT_EQ(LinesStarting(text, "g "), (std::vector<std::string>{"g cube", "g quad"}));

    ASSERT_TRUE(Write(scene, Path("triangles.obj"), true));
    const std::vector<std::string> faces = LinesStarting(ReadText(Path("triangles.obj")), "f ");
    // Six cube quads give 12 triangles and the single quad gives 2. The first quad, 1 3 4 2, is
    // split so that its first triangle is 1 3 4.
    EXPECT_EQ(faces.size(), 14u);
    EXPECT_EQ(faces.front(), "f 1 3 4");
}

TEST_F(ObjWriterTest, MaterialsGoToALibraryBesideTheFile) {
    KVizScene* scene = NewScene();
    KVizSurfaceMaterial* red = Phong("red plastic", 1, 0, 0);
    KVizSurfaceLambert* grey = KVizSurfaceLambert::Create(mManager.get(), "grey");
    // Colour 0.25 times factor 1.0 is a transparency of 0.25, which the library must show as Tr
    // 0.25 and d 0.75.
    grey->GetTransparentColor().Set(vizVectorTemplate3<double>(0.25, 0.25, 0.25));
    grey->GetTransparencyFactor().Set(1.0);
    // Only the first pair spells out its type; the list's element type is deduced from it, and the
    // shorter braces after it rely on that.
    for (auto [name, material] : {std::pair<const char*, KVizSurfaceMaterial*>{"a", red},
                                  {"b", red},
                                  {"c", nullptr},
                                  {"d", grey}}) {
        KVizMesh* mesh = MeshOf(Triangle(scene, name, false));
        // Mesh "c" stays without a material on purpose: in a file that has a library it must still
        // select an entry, the default one, or it would inherit the material of the mesh before
        // it.
        if (!material) continue;
        mesh->InitMaterialIndices(KVizLayerElement::eAllSame);
        mesh->AddMaterial(material);
    }
    ASSERT_TRUE(Write(scene, Path("Scene.OBJ")));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Scene.OBJ", "Scene.mtl"}))
        << "only the extension changes";
    const std::string text = ReadText(Path("Scene.OBJ"));
    // A result of 0 means the text begins with this string, so the library reference must come
    // right after the heading and before the first group.
    EXPECT_EQ(text.rfind(std::string(kHeader) + "mtllib Scene.mtl\n\ng a\n", 0), 0u);
    // The entry's name is renamed for the file; the material keeps its own.
    EXPECT_STREQ(red->GetName(), "red plastic");
    const std::string redName = "red_plastic";
    EXPECT_EQ(LinesStarting(text, "usemtl "),
              (std::vector<std::string>{"usemtl " + redName, "usemtl " + redName, "usemtl default1",
                                        "usemtl grey"}));
    const std::string library = ReadText(Path("Scene.mtl"));
    EXPECT_EQ(library.rfind("# \n# Wavefront material file\n# Created with Zudirod VIZ\n# \n\n"
                            "newmtl " +
                                redName + "\nKa ",
                            0),
              0u);
    EXPECT_NE(library.find("\nKd 1.000000 0.000000 0.000000\nKs "), std::string::npos);
    EXPECT_NE(library.find("\nnewmtl default1\nillum 2\n"), std::string::npos);
    EXPECT_NE(library.find("illum 1\nd 0.750000\nTr 0.250000\n"), std::string::npos)
        << "d is the opacity, Tr the transparency";
    // Four meshes share three entries, because "a" and "b" use the same material without a texture
    // and so form the same pair.
    EXPECT_EQ(LinesStarting(library, "newmtl ").size(), 3u) << "one entry per pair";
}

TEST_F(ObjWriterTest, NamesStayOnTheirLine) {
    // The writer's own guard, for names the scene renaming does not reach.
    EXPECT_EQ(ObjOneLine("tri\nv 9 9 9\r"), "tri_v 9 9 9_");
    KString info;
    ObjMaterialWriter library(info);
    ASSERT_TRUE(library.Open(Path("names.obj").c_str()));
    // A reserved name counts as taken although no entry was written for it, so the material really
    // called "default" must become "default1" further down.
    library.ReserveName("default");
    KVizSurfaceMaterial* plastic = Phong("red plastic  x", 1, 0, 0);
    KVizSurfaceMaterial* broken = Phong("m\r\nKd 0 0 0", 1, 0, 0);
    KVizSurfaceMaterial* other = Phong("default", 1, 0, 0);
    // Only the single space is replaced here; the double space before the x stays as it is.
    EXPECT_EQ(library.Use(plastic, nullptr, true), "red_plastic  x");
    // Asking again for the same material and texture must return the first name and add no entry,
    // which the list of newmtl lines below confirms.
    EXPECT_EQ(library.Use(plastic, nullptr, true), "red_plastic  x");
    // The carriage return and the line feed each become an underscore. Left alone, the rest of the
    // name would land on its own line and be read as a Kd statement.
    EXPECT_EQ(library.Use(broken, nullptr, false), "m__Kd 0 0 0");
    EXPECT_EQ(library.Use(other, nullptr, false), "default1");
    // An empty name and one made of a lone tab both fall back to "material", and the second is
    // numbered because the first has taken it.
    EXPECT_EQ(library.Use(Phong("", 1, 1, 1), nullptr, true), "material");
    EXPECT_EQ(library.Use(Phong("\t", 1, 1, 1), nullptr, true), "material1");
    // The same material with a texture is a new pair, so it needs its own entry and a number to
    // keep the names apart.
    EXPECT_EQ(library.Use(plastic, KVizTexture::Create(mManager.get(), "t"), true),
              "red_plastic  x1");
    // The library is finished and then committed before its text is read back. Its entries are
    // expected in order of first use.
    ASSERT_TRUE(library.Finish());
    ASSERT_TRUE(library.Commit());
    EXPECT_EQ(LinesStarting(ReadText(Path("names.mtl")), "newmtl "),
              (std::vector<std::string>{"newmtl red_plastic  x", "newmtl m__Kd 0 0 0",
                                        "newmtl default1", "newmtl material", "newmtl material1",
                                        "newmtl red_plastic  x1"}));
    // Only the file's own name has its space replaced; the folder "/a b" must stay as it is or the
    // path would point elsewhere.
    EXPECT_EQ(ObjMaterialWriter::LibraryPath("/a b/my scene.OBJ"), KString("/a b/my_scene.mtl"));
    // Only an .obj ending is swapped for .mtl. Other names have it appended, so the library can
    // never take the path of the geometry file itself.
    EXPECT_EQ(ObjMaterialWriter::LibraryPath("x.mtl"), KString("x.mtl.mtl"));
    EXPECT_EQ(ObjMaterialWriter::LibraryPath("C:\\Out\\Scene"), KString("C:\\Out\\Scene.mtl"));
}

TEST_F(ObjWriterTest, PerPolygonMaterialsAndTexturesChooseTheirEntries) {
    // The stream is a temporary that closes at the end of the statement, so the picture is
    // complete on disk before the export copies it.
    std::ofstream(Path("wood.png")) << "wood";
    std::ofstream(Path("stone.png")) << "stone";
    KVizScene* scene = NewScene();
    // Twelve face corners share three UVs, which AddMesh hands out in turn, so the corners of each
    // triangle get (0,0), (1,0) and (1,1).
    KVizNode* node =
        AddMesh(scene->GetRootNode(), "box", CubePoints(),
                {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}}, {}, {{0, 0}, {1, 0}, {1, 1}});
    KVizMesh* mesh = MeshOf(node);
    KVizSurfaceMaterial* red = Phong("red", 1, 0, 0);
    KVizTexture* wood = KVizTexture::Create(mManager.get(), "wood");
    wood->SetFileName(Path("wood.png").c_str());
    KVizTexture* stone = KVizTexture::Create(mManager.get(), "stone");
    stone->SetFileName(Path("stone.png").c_str());
    stone->SetSwapUV(true);
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    mesh->InitTextureIndices(KVizLayerElement::eByPolygon);
    mesh->AddMaterial(red);
    mesh->AddTexture(wood);
    mesh->AddTexture(stone);
    const int textures[] = {0, 0, 1, 1};
    // The index arrays need one slot for each of the four polygons before the loop below writes
    // into them by position.
    mesh->GetLayer(0)->GetMaterials()->GetIndexArray().SetCount(4);
    mesh->GetLayer(0)->GetDiffuseTextures()->GetIndexArray().SetCount(4);
    for (int p = 0; p < 4; ++p) {
        mesh->GetMaterialIndices()[p] = 0;
        mesh->GetTextureIndices()[p] = textures[p];
    }
    // The pictures lie outside the output folder, so finding them beside box.obj proves that they
    // were copied.
    std::filesystem::create_directories(mFolder / "out");
    std::string info;
    ASSERT_TRUE(Write(scene, Path("out/box.obj"), false, true, &info));
    EXPECT_EQ(info, "");
    const std::string text = ReadText(Path("out/box.obj"));
    // One material with two textures gives two entries, and usemtl is written only where the entry
    // changes: two lines for four polygons.
    EXPECT_EQ(LinesStarting(text, "usemtl "),
              (std::vector<std::string>{"usemtl red", "usemtl red1"}));
    const std::vector<std::string> uvs = LinesStarting(text, "vt ");
    ASSERT_EQ(uvs.size(), 12u) << "one per polygon vertex";
    EXPECT_EQ(uvs[1], "vt 1.000000 0.000000");
    // Corner 7 is the second corner of the third triangle, so its UV is (1,0). That triangle uses
    // the stone texture, whose swap turns it into (0,1).
    EXPECT_EQ(uvs[7], "vt 0.000000 1.000000") << "the second texture swaps U and V";
    // The second triangle is made of points 0, 3 and 1, written as 1, 4 and 2. Its UVs run on from
    // the three of the first triangle, hence 4 to 6.
    EXPECT_EQ(LinesStarting(text, "f ")[1], "f 1/4 4/5 2/6");
    const std::string library = ReadText(Path("out/box.mtl"));
    EXPECT_NE(library.find("newmtl red\nmap_Kd wood.png\n"), std::string::npos);
    EXPECT_NE(library.find("newmtl red1\nmap_Kd stone.png\n"), std::string::npos);
    EXPECT_EQ(ReadText(Path("out/wood.png")), "wood");
    EXPECT_EQ(ReadText(Path("out/stone.png")), "stone");
}

TEST_F(ObjWriterTest, NormalsByPolygonVertexAndUnusableUVs) {
    KVizScene* scene = NewScene();
    KVizMesh* mesh = MeshOf(AddMesh(scene->GetRootNode(), "quad",
                                    {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}},
                                    {{0, 1, 2}, {0, 2, 3}}));
    // Six normals for four points: one for each corner of the two triangles, so the points shared
    // by both carry a different normal in each.
    ASSERT_TRUE(mesh->InitNormals(6));
    for (int i = 0; i < 6; ++i) mesh->GetNormals()[i] = KVizVec4(0, i < 3 ? 1 : -1, 0);
    // UVs mapped in a way no face vertex can use: their lines are written, no face refers to
    // them.
    mesh->InitTextureUV(KVizLayerElement::eAllSame);
    mesh->AddTextureUV(KVizVec2(0.5, 0.5));
    ASSERT_TRUE(Write(scene, Path("layouts.obj")));
    const std::string text = ReadText(Path("layouts.obj"));
    EXPECT_EQ(LinesStarting(text, "vn ").size(), 6u);
    EXPECT_EQ(LinesStarting(text, "vn ")[3], "vn 0.000000 -1.000000 0.000000");
    EXPECT_EQ(LinesStarting(text, "vt "), std::vector<std::string>{"vt 0.500000 0.500000"});
    // Normal numbers follow the corners, 1 to 6, while vertex numbers repeat: point 0 is 1//1 in
    // the first face and 1//4 in the second.
    EXPECT_EQ(LinesStarting(text, "f "),
              (std::vector<std::string>{"f 1//1 2//2 3//3", "f 1//4 3//5 4//6"}));
    // The written file is read by both the SDK's reader and tinyobj, so a mistake shared by the
    // SDK's writer and reader does not go unnoticed.
    ExpectSameModel(ModelOfScene(ReadScene(Path("layouts.obj"))),
                    ModelOfTinyObj(Path("layouts.obj")));
}

TEST_F(ObjWriterTest, TextureFilesAreCopiedOnceAndMissingOnesReported) {
    std::filesystem::create_directories(mFolder / "src");
    std::ofstream(Path("src/a.png")) << "new";
    // A file of the same name already stands where the copy would go; it must be kept, not
    // overwritten.
    std::ofstream(Path("a.png")) << "already here";
    KVizScene* scene = NewScene();
    // A named pipe exists but is no regular file. Opening one for reading without a writer would
    // block, so a copy that tried would hang the test.
    ASSERT_EQ(mkfifo(Path("src/pipe.png").c_str(), 0600), 0);
    // The hex escape ends at the colon, which is no hex digit. The name therefore holds one
    // control character and one colon, and each becomes an underscore in the copy's name.
    const char* files[] = {"src/a.png", "src/missing.png", "src/b\x01:c.png", "src/pipe.png"};
    std::ofstream(Path("src/b\x01:c.png")) << "odd";
    int i = 0;
    for (const char* file : files) {
        KVizTexture* texture = KVizTexture::Create(mManager.get(), "t");
        texture->SetFileName(Path(file).c_str());
        const std::string name = "m" + std::to_string(i++);
        KVizMesh* mesh = MeshOf(Triangle(scene, name.c_str(), false));
        mesh->AddMaterial(Phong(name.c_str(), 0, 0, 1));
        mesh->InitTextureIndices(KVizLayerElement::eAllSame);
        mesh->AddTexture(texture);
    }
    std::string info;
    // A texture that cannot be copied does not fail the export. It is named in the info text, in
    // scene order, and its map_Kd line is still written.
    ASSERT_TRUE(Write(scene, Path("t.obj"), false, true, &info));
    EXPECT_EQ(info, "Unable to locate texture file \"" + Path("src/missing.png") +
                        "\".\nUnable to locate texture file \"" + Path("src/pipe.png") + "\".\n");
    EXPECT_EQ(ReadText(Path("a.png")), "already here");
    EXPECT_EQ(ReadText(Path("b__c.png")), "odd") << "the copy's name is cleaned";
    const std::vector<std::string> maps = LinesStarting(ReadText(Path("t.mtl")), "map_Kd ");
    EXPECT_EQ(maps, (std::vector<std::string>{"map_Kd a.png", "map_Kd missing.png",
                                              "map_Kd b__c.png", "map_Kd pipe.png"}));
}

TEST_F(ObjWriterTest, PosingLeavesTheSceneInItsRestPose) {
    KVizScene* scene = NewScene();
    KVizNode* node = Triangle(scene, "tri", true);
    KVizMesh* mesh = MeshOf(node);
    KVizShape* shape = KVizShape::Create(mManager.get(), "lift");
    shape->InitControlPoints(3);
    // The target lies 2 above the mesh, and the channel is set to 0.5 below, so the posed points
    // must come out at a height of 1.
    for (int i = 0; i < 3; ++i)
        shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + KVizVec4(0, 0, 2);
    const int index = mesh->AddShape(shape, "lift");
    mesh->GetShapeChannel(node->GetDefaultTakeNode(), index)->SetDefaultValue(0.5f);
    // The second pass would give another height if the first had left its posed points in the
    // mesh.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Write(scene, Path("posed.obj")));
        EXPECT_EQ(LinesStarting(ReadText(Path("posed.obj")), "v ")[1],
                  "v 1.000000 0.000000 1.000000")
            << "pass " << pass;
    }
    EXPECT_EQ(mesh->GetControlPoints()[1], KVizVec4(1, 0, 0, 1));
    // With deformation switched off the shape is ignored, and the height is back at 0.
    ASSERT_TRUE(Write(scene, Path("rest.obj"), false, false));
    EXPECT_EQ(LinesStarting(ReadText(Path("rest.obj")), "v ")[1], "v 1.000000 0.000000 0.000000");
}

TEST_F(ObjWriterTest, WritingLeavesTheSceneAsItWasAndTwiceGivesOneFile) {
    KVizScene* scene = NewScene();
    KVizNode* first = AddMesh(scene->GetRootNode(), "twin", CubePoints(), CubeQuads());
    // Both nodes share a name on purpose: whatever the writer does to tell them apart in the file
    // must not remain in the scene.
    KVizNode* second = AddMesh(scene->GetRootNode(), "twin", CubePoints(), CubeQuads());
    KVizMesh* mesh = MeshOf(second);
    ASSERT_TRUE(Write(scene, Path("a.obj"), true));
    EXPECT_STREQ(first->GetName(), "twin");
    EXPECT_STREQ(second->GetName(), "twin");
    // An assertion, since the checks below go through the old pointer, which is of use only while
    // the node still holds that very mesh.
    ASSERT_EQ(MeshOf(second), mesh);
    EXPECT_EQ(mesh->GetPolygonCount(), 6);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    // A second export from the same scene must match the first byte for byte, which catches
    // changes the checks above don't look at.
    ASSERT_TRUE(Write(scene, Path("b.obj"), true));
    EXPECT_EQ(ReadText(Path("a.obj")), ReadText(Path("b.obj")));
}

TEST_F(ObjWriterTest, AFullDiskLeavesNoFileBehind) {
    KVizScene* scene = NewScene();
    std::vector<KVizVec4> points;
    std::vector<std::vector<int>> polygons;
    // Each v line takes at least 29 bytes, so 3000 points need over 87000, far beyond the 16384
    // allowed below. The failure thus comes while the geometry is being written.
    for (int i = 0; i < 3000; ++i) {
        points.emplace_back(i, i * 2, i * 3, 1);
        if (i >= 2) polygons.push_back({i - 2, i - 1, i});
    }
    MeshOf(AddMesh(scene->GetRootNode(), "big", points, polygons))
        ->AddMaterial(Phong("m", 1, 0, 0));
    std::ofstream(Path("full.obj")) << "previous";
    // The file-size limit stands in for a full disk: writes past it fail.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // returns an error instead, which is what the writer has to handle.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = Write(scene, Path("full.obj"));
    // The limit and the handler are restored before any check runs, so that test output written to
    // a file is not cut off as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    // The mesh has a material, so this also shows that no library is left behind for a geometry
    // file that failed.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"full.obj"}) << "no stage file is left";
    EXPECT_EQ(ReadText(Path("full.obj")), "previous") << "the earlier file is untouched";
}

TEST_F(ObjWriterTest, AFolderThatCannotBeMadeFailsTheExport) {
    // A regular file takes the place of the folder, so "file/scene.obj" can neither be opened nor
    // have its parent created, whatever rights the test runs with.
    std::ofstream(Path("file")) << "x";
    KVizWriterObj writer(mManager.get());
    EXPECT_FALSE(writer.FileCreate(Path("file/scene.obj").c_str()));
    EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eFileNotCreated);

    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    // The exporter accepts the path at this stage; the failure is expected only from Export.
    ASSERT_TRUE(exporter->Initialize(Path("file/scene.obj").c_str()));
    EXPECT_FALSE(exporter->SetFileFormat(7));
    EXPECT_FALSE(exporter->Export(NewScene()));
    EXPECT_FALSE(std::filesystem::exists(Path("file/scene.obj")));
    exporter->Destroy();
}

TEST_F(ObjWriterTest, WithoutOptionsOrSceneNothingIsWritten) {
    KVizWriterObj writer(mManager.get());
    ASSERT_TRUE(writer.FileCreate(Path("none.obj").c_str()));
    // Missing options are an error rather than a request for defaults. The close after it must
    // fail too, and the folder must stay empty although FileCreate succeeded.
    EXPECT_FALSE(writer.Write(NewScene(), nullptr));
    EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eStreamOptionsNotSet);
    EXPECT_FALSE(writer.FileClose());
    EXPECT_TRUE(FolderEntries().empty());
    // Posing is on by default, so callers who want the rest pose must switch it off.
    EXPECT_EQ(writer.GetWriteOptions()->GetOption("DEFORMATION").GetBool(), true);
}

}  // namespace
