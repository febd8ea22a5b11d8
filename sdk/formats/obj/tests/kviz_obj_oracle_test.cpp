// tinyobjloader as an independent reader: the files the writer makes read in it as the scene
// they came from (positions, UVs, normals, faces, materials), and files of the kinds its own
// examples show read the same in it and in the reader. Then whole round trips scene -> OBJ ->
// scene, one of them through the SDK's exporter and format registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <array>
#include <utility>

#include "io/kviz_exporter.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "obj_test_support.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"

namespace {

using namespace obj_test;

// The written form of a scene as the writer computes it: world positions, normals through the
// transpose of the inverse, UVs per polygon vertex, and per face the entry name of its material
// (the material's name, "default1" for meshes without one when the file has materials).
void AddWorldShapes(KVizNode* node, bool materials, Model& model) {
    // A node without a mesh gives no shape, but the loop over its children below still runs, so
    // meshes under such a node are found too.
    if (KVizMesh* mesh = MeshOf(node)) {
        const KVizAffineMatrix global = node->EvaluateGlobalTransform();
        // The inverse transpose keeps a normal at right angles to its face under uneven scales.
        // Scaled by (2, 1, 0.5), the tangent (1, 0, -1) becomes (2, 0, -0.5) and the normal (1, 0,
        // 1) becomes (0.5, 0, 2): their dot product is still 0. The plain matrix would give (2, 0,
        // 0.5) and a dot product of 3.75.
        const KVizAffineMatrix normalMatrix = global.Inverse().Transpose();
        Shape shape;
        shape.mName = node->GetName();
        const KVizLayerElementMaterial* elements = mesh->GetLayer(0)->GetMaterials();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            Face face;
            // Stays -1 when the mesh has no material elements or no materials, which leads to the
            // null material below.
            int index = -1;
            if (elements && mesh->GetMaterialCount() > 0) {
                // In every mapping mode but by-polygon the whole mesh takes the last material
                // added: with two materials, index 1.
                index = elements->GetMappingMode() == KVizLayerElement::eByPolygon
                            ? elements->GetDirectIndexOf(p)
                            : mesh->GetMaterialCount() - 1;
            }
            KVizSurfaceMaterial* material = index >= 0 ? mesh->GetMaterial(index) : nullptr;
            if (material) face.mMaterial = material->GetName();
            // Without the flag the face keeps its initial material name, which is what a scene
            // written without any materials needs.
            if (!material && materials) face.mMaterial = "default1";
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                const int c = mesh->GetPolygonVertex(p, k);
                Corner corner;
                const KVizVec4 point = global.MultT(mesh->GetControlPointAt(c));
                for (int i = 0; i < 3; ++i) corner.mPosition[i] = point[i];
                if (mesh->GetNormals()) {
                    // Normals are looked up by control point, so corners that share a point share
                    // its normal. UVs below go through an index of their own for each polygon
                    // corner.
                    KVizVec4 normal = normalMatrix.MultT(mesh->GetNormals()[c]);
                    // The matrix carries the inverse of the scale, so even a unit normal can come
                    // out with another length.
                    normal.Normalize();
                    corner.mHasNormal = true;
                    for (int i = 0; i < 3; ++i) corner.mNormal[i] = normal[i];
                }
                // A negative index means the corner has no UV; its flag stays unset and the UV
                // array is not touched.
                const int uv = mesh->GetTextureUVIndex(p, k);
                if (uv >= 0) {
                    corner.mHasUV = true;
                    corner.mUV[0] = mesh->GetUVs()[uv][0];
                    corner.mUV[1] = mesh->GetUVs()[uv][1];
                }
                face.mCorners.push_back(corner);
            }
            shape.mFaces.push_back(face);
        }
        model.push_back(shape);
    }
    // Children come after their parent's own shape, which gives the depth-first order: for the
    // rich scene cube, arm, plain.
    for (int i = 0; i < node->GetChildCount(); ++i)
        AddWorldShapes(node->GetChild(i), materials, model);
}

// Collects the shapes of everything below the root; the root itself adds none, even if it had a
// mesh. Pass true for materials when the written file is expected to have any, so that meshes
// without one are expected under "default1".
Model WorldModel(KVizScene* scene, bool materials) {
    Model model;
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i)
        AddWorldShapes(root->GetChild(i), materials, model);
    return model;
}

// The reader sorts its group nodes by name; the writer writes them depth first.
Model SortedByName(Model model) {
    // The sort has to be stable: JoinedByName relies on shapes of equal name staying in file
    // order.
    std::stable_sort(model.begin(), model.end(),
                     [](const Shape& a, const Shape& b) { return a.mName < b.mName; });
    return model;
}

// Loads the whole file again on each call and picks one material by name. The result of the load
// is not tested here: a load that brings no such material ends in the failure at the bottom.
tinyobj::material_t TinyMaterial(const std::string& path, const std::string& name) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    // The library looks for the files named by mtllib in this folder, not in the working
    // directory.
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    // The last argument turns triangulation off.
    tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(),
                     false);
    for (const tinyobj::material_t& material : materials) {
        if (material.name == name) return material;
    }
    // A non-fatal failure, because the fatal gtest assertions only work in functions returning
    // void. The caller goes on with a default material, so further mismatches may follow this
    // message.
    ADD_FAILURE() << "no material " << name << " in tinyobjloader's reading of " << path;
    return tinyobj::material_t();
}

// The written-file, round-trip and SDK tests all build on RichScene, so a change to its points,
// materials, names or order also changes the counts and names they expect.
class ObjOracleTest : public ObjTest {
protected:
    // A scene with what the writer handles: a transformed hierarchy, normals, UVs, per-polygon
    // and whole-mesh materials (Phong and Lambert), a texture, and a mesh without any of them.
    KVizScene* RichScene() {
        KVizScene* scene = NewScene();
        KVizNode* root = scene->GetRootNode();
        std::vector<KVizVec4> normals;
        // Each normal points from (0.5, 0.5, 0.5) through its point and is not of unit length: the
        // point (1, 1, 1) would give (0.5, 0.5, 0.5), about 0.87 long.
        for (const KVizVec4& p : CubePoints())
            normals.emplace_back(p[0] - 0.5, p[1] - 0.5, p[2] - 0.5);
        KVizNode* cube = AddMesh(root, "cube", CubePoints(), CubeQuads(), normals,
                                 {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0.25, 0.75}, {1, 1}});
        // Rotation together with uneven scaling makes the normal matrix differ from the point
        // matrix, so normals written through the wrong one would not match.
        cube->SetLclTranslation(KVizVec4(1, 2, 3));
        cube->SetLclRotation(KVizVec4(30, 45, 60));
        cube->SetLclScaling(KVizVec4(2, 1, 0.5));
        KVizMesh* mesh = MeshOf(cube);
        mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
        mesh->AddMaterial(Phong("shiny", 0.9, 0.1, 0.1));
        KVizSurfaceLambert* matte = KVizSurfaceLambert::Create(mManager.get(), "matte");
        matte->GetDiffuseColor().Set(vizVectorTemplate3<double>(0.2, 0.4, 0.6));
        // The factor is halved to show that it is applied: the blue 0.6 must be written as 0.3 and
        // the green 0.4 as 0.2.
        matte->GetDiffuseFactor().Set(0.5);
        matte->GetAmbientColor().Set(vizVectorTemplate3<double>(0.1, 0.1, 0.1));
        matte->GetAmbientFactor().Set(1.0);
        mesh->AddMaterial(matte);
        // The index array gets its size before it is filled, one entry for each of the six quads.
        // Even faces then take "shiny" and odd ones "matte".
        mesh->GetLayer(0)->GetMaterials()->GetIndexArray().SetCount(6);
        for (int p = 0; p < 6; ++p) mesh->GetMaterialIndices()[p] = p % 2;

        // A child of the cube, so its world positions need both transforms. Its last point is off
        // the plane of the others, hence two triangles and not a quad.
        KVizNode* arm =
            AddMesh(cube, "arm", {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}},
                    {{0, 1, 2}, {0, 2, 3}}, std::vector<KVizVec4>(4, KVizVec4(0, 0, 1)));
        arm->SetLclTranslation(KVizVec4(0, -1, 0));
        arm->SetLclRotation(KVizVec4(0, 0, 90));
        KVizMesh* armMesh = MeshOf(arm);
        // The content is no real image; the tests compare only the texture's file name or path.
        std::ofstream(Path("skin.png")) << "png";
        KVizTexture* skin = KVizTexture::Create(mManager.get(), "skin");
        skin->SetFileName(Path("skin.png").c_str());
        armMesh->InitMaterialIndices(KVizLayerElement::eAllSame);
        armMesh->AddMaterial(Phong("skin_material", 0.8, 0.6, 0.5));
        armMesh->InitTextureIndices(KVizLayerElement::eAllSame);
        armMesh->AddTexture(skin);

        // Has no normals, UVs or materials, which brings in the "default1" material and corners
        // without those attributes.
        AddMesh(root, "plain", {{0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}}, {{0, 1, 2}});
        return scene;
    }
};

TEST_F(ObjOracleTest, WrittenFilesReadInTinyObjLoaderAsTheirScene) {
    KVizScene* scene = RichScene();
    const std::string path = Path("out/rich.obj");
    // The writer makes no folder: the caller does.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(Write(scene, path));
    std::string error;
    const Model theirs = ModelOfTinyObj(path, &error);
    EXPECT_EQ(error, "");
    // Compared with the materials flag set, because the file has materials and "plain" must
    // therefore show up with "default1".
    ExpectSameModel(WorldModel(scene, true), theirs, 1e-6);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &error, path.c_str(),
                                 Path("out/").c_str(), false));
    // Positions are counted once for each control point, not for each face corner: 8 of the cube,
    // 4 of the arm and 3 of the plain triangle make 15, or 45 numbers. The plain triangle adds no
    // normals, and only the cube has UVs.
    EXPECT_EQ(attrib.vertices.size(), 3u * (8 + 4 + 3));
    EXPECT_EQ(attrib.normals.size(), 3u * (8 + 4));
    EXPECT_EQ(attrib.texcoords.size(), 2u * 5);
    // The three materials of the scene and "default1" for the mesh without one.
    ASSERT_EQ(materials.size(), 4u);
    const tinyobj::material_t shiny = TinyMaterial(path, "shiny");
    // So close a comparison needs tinyobjloader to use double as its number type: the float
    // nearest 0.9 is off by about 2e-8 and would fail.
    EXPECT_DOUBLE_EQ(shiny.diffuse[0], 0.9);
    // A Phong material is expected as illumination model 2 and a Lambert one as 1; "default1"
    // counts as the former.
    EXPECT_EQ(shiny.illum, 2);
    const tinyobj::material_t matte = TinyMaterial(path, "matte");
    EXPECT_DOUBLE_EQ(matte.diffuse[2], 0.3) << "colour times factor";
    EXPECT_DOUBLE_EQ(matte.ambient[0], 0.1);
    EXPECT_EQ(matte.illum, 1);
    // The texture lies one folder above the OBJ file, yet its bare file name is expected.
    EXPECT_EQ(TinyMaterial(path, "skin_material").diffuse_texname, "skin.png");
    EXPECT_EQ(TinyMaterial(path, "default1").illum, 2);
}

TEST_F(ObjOracleTest, SurfacesAreWrittenAsTriangles) {
    KVizScene* scene = NewScene();
    KVizNurb* nurb = KVizNurb::Create(mManager.get(), "patch");
    nurb->SetOrder(2, 2);
    // An open direction with 2 points and order 2 needs 2 + 2 = 4 knots. The patch also has 2 x 2
    // = 4 control points, which is why a single loop can fill all three arrays.
    nurb->InitControlPoints(2, KVizNurb::eOpen, 2, KVizNurb::eOpen);
    nurb->SetStep(2, 2);
    const double knots[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        nurb->GetUKnotVector()[i] = knots[i];
        nurb->GetVKnotVector()[i] = knots[i];
        // The points run along x first: (0,0), (1,0), (0,1), (1,1), a flat unit square.
        nurb->GetControlPoints()[i] = KVizVec4(i % 2, i / 2, 0, 1);
    }
    KVizNode* node = KVizNode::Create(mManager.get(), "patch");
    node->SetNodeAttribute(nurb);
    scene->GetRootNode()->AddChild(node);
    ASSERT_TRUE(Write(scene, Path("surface.obj")));
    EXPECT_EQ(node->GetNodeAttribute(), nurb) << "the node keeps its surface";
    // What was written: the triangles the converter makes of the surface.
    KVizScene* triangles = NewScene();
    KVizNode* copy = KVizNode::Create(mManager.get(), "patch");
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(mManager.get(), "");
    copy->SetNodeAttribute(converter->TriangulateNurb(nurb));
    // The mesh made by the converter is still used after this, by the node that holds it.
    converter->Destroy();
    triangles->GetRootNode()->AddChild(copy);
    const Model theirs = ModelOfTinyObj(Path("surface.obj"));
    // No materials are expected: with the flag set, every expected face would carry "default1".
    ExpectSameModel(WorldModel(triangles, false), theirs, 1e-6);
    ASSERT_EQ(theirs.size(), 1u);
    for (const Face& face : theirs[0].mFaces) EXPECT_EQ(face.mCorners.size(), 3u);
}

TEST_F(ObjOracleTest, ExampleKindsOfFilesReadTheSameInBoth) {
    for (const char* name : {"quads.obj", "negative_indexes.obj", "groups.obj", "materials.obj"}) {
        SCOPED_TRACE(name);
        std::string error;
        const Model theirs = ModelOfTinyObj(Fixture(name), &error);
        EXPECT_EQ(error, "");
        std::string info;
        // The info text must be empty too: a warning about one of these files fails the test even
        // if the model matches.
        KVizScene* scene = ReadScene(Fixture(name), false, &info);
        EXPECT_EQ(info, "");
        ExpectSameModel(ModelOfScene(scene), theirs);
    }
}

// Groups made in name order whose faces name positions thousands of lines apart, some shared with
// a group made later: every mesh finds its positions however far apart or however late.
TEST_F(ObjOracleTest, GroupsSharingFarApartPositionsReadTheSameInBoth) {
    std::string text;
    const int positions = 3000;
    for (int i = 0; i < positions; ++i) {
        // The pair (i % 7, i / 7) is different for every i, so no two positions coincide and a
        // wrongly resolved index shows as a wrong coordinate.
        text += "v " + std::to_string(i % 7) + " " + std::to_string(i / 7) + " " +
                std::to_string(i * 0.25) + "\n";
    }
    text += "g zeta\nf 1 2 3\nf 1500 1501 2999\n";
    // Negative indexes count back from the last position read so far. With 3000 positions, -3000
    // is position 1, -1 is 3000 and -2 is 2999, a position "zeta" uses as well.
    text += "g alpha\nf 2998 2999 3000\nf 1 1024 1025 1026\nf -3000 -1 -2\n";
    // Shares 1025 and 1026 with "alpha" and 2 with "zeta", both named earlier in the file.
    text += "g mid\nf 1025 1026 2050 2051\nf 2 2049 1023\n";
    const std::string path = WriteText("far_apart.obj", text);
    std::string error;
    // The file names zeta, alpha, mid. Only tinyobjloader's model is sorted, so the reader's own
    // order of alpha, mid, zeta is part of what is compared.
    const Model theirs = SortedByName(ModelOfTinyObj(path, &error));
    EXPECT_EQ(error, "");
    KVizScene* scene = ReadScene(path);
    ASSERT_NE(scene, nullptr);
    ExpectSameModel(ModelOfScene(scene), theirs);
}

// A file of tens of thousands of groups of a triangle each, packed a few bytes a group, reads
// whole, as tinyobjloader reads it: no bound on groups stops it.
TEST_F(ObjOracleTest, TensOfThousandsOfGroupsReadTheSameInBoth) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    constexpr int kGroups = 30000;
    // All groups use the same three positions, so the file grows only by its group and face lines.
    for (int i = 0; i < kGroups; ++i) text += "g g" + std::to_string(i) + "\nf 1 2 3\n";
    const std::string path = WriteText("many_groups.obj", text);
    std::string error;
    const Model theirs = SortedByName(ModelOfTinyObj(path, &error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kGroups));
    KVizScene* scene = ReadScene(path);
    ASSERT_NE(scene, nullptr);
    // Both sides are sorted here, so the order of the reader's nodes does not matter to this test.
    // The order is that of strings: "g10" comes before "g2".
    ExpectSameModel(SortedByName(ModelOfScene(scene)), theirs);
}

// tinyobjloader makes a shape each time a group is named again; the reader gathers a group's
// faces wherever they are: the shapes of one name joined, in file order.
Model JoinedByName(Model model) {
    // Sorting brings the shapes of one name side by side, so comparing with the last joined shape
    // is enough. For the stretches b, a, b, c, a, b, a of the test below this gives a, b, c with
    // 700 + 2100 + 10 = 2810, 1500 + 1500 + 3 = 3003 and 1 faces.
    model = SortedByName(std::move(model));
    Model joined;
    for (Shape& shape : model) {
        if (!joined.empty() && joined.back().mName == shape.mName) {
            for (Face& face : shape.mFaces) joined.back().mFaces.push_back(std::move(face));
        } else {
            joined.push_back(std::move(shape));
        }
    }
    return joined;
}

// Groups named again and again, each stretch of faces long enough that a group's faces lie in
// several places of the reader's lists, some stretches starting where another group's ended in
// the same block: every mesh gets all of its faces, in file order.
TEST_F(ObjOracleTest, GroupsNamedAgainReadTheSameInBoth) {
    std::string text;
    const int positions = 2000;
    for (int i = 0; i < positions; ++i) {
        text += "v " + std::to_string(i % 13) + " " + std::to_string(i / 13) + " " +
                std::to_string((i * 7) % 11) + "\n";
    }
    // (group, faces, corners a face)
    const struct {
        const char* mGroup;
        int mFaces;
        int mCorners;
    } kStretches[] = {{"b", 1500, 4}, {"a", 700, 3}, {"b", 1500, 4}, {"c", 1, 3},
                      {"a", 2100, 5}, {"b", 3, 3},   {"a", 10, 4}};
    // Runs on across the stretches instead of starting again, so a later stretch of a group does
    // not simply repeat its earlier one.
    int next = 0;
    for (const auto& stretch : kStretches) {
        text += std::string("g ") + stretch.mGroup + "\n";
        for (int f = 0; f < stretch.mFaces; ++f) {
            text += "f";
            // OBJ indexes start at 1, hence the + 1 after the wrap. The first face is 1 38 75 112
            // and the second 12 49 86 123. With at most 5 corners the steps of 37 reach 148, below
            // 2000, so no face names a position twice.
            for (int k = 0; k < stretch.mCorners; ++k)
                text += " " + std::to_string((next + k * 37) % positions + 1);
            text += "\n";
            next = (next + 11) % positions;
        }
    }
    const std::string path = WriteText("named_again.obj", text);
    std::string error;
    const Model theirs = JoinedByName(ModelOfTinyObj(path, &error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(theirs.size(), 3u);
    KVizScene* scene = ReadScene(path);
    ASSERT_NE(scene, nullptr);
    ExpectSameModel(ModelOfScene(scene), theirs);
}

TEST_F(ObjOracleTest, MaterialsReadTheSameInBoth) {
    KVizScene* scene = ReadScene(Fixture("materials.obj"));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_EQ(mesh->GetMaterialCount(), 4);
    for (int i = 0; i < mesh->GetMaterialCount(); ++i) {
        // A Phong material passes this cast as well, since its class derives from the Lambert one;
        // the check below tells the two apart.
        auto* ours = dynamic_cast<KVizSurfaceLambert*>(mesh->GetMaterial(i));
        ASSERT_NE(ours, nullptr);
        SCOPED_TRACE(ours->GetName());
        const tinyobj::material_t theirs = TinyMaterial(Fixture("materials.obj"), ours->GetName());
        // Illumination models from 2 up must be read as Phong and lower ones as plain Lambert.
        EXPECT_EQ(dynamic_cast<KVizSurfacePhong*>(ours) != nullptr, theirs.illum >= 2);
        for (int c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(ours->GetDiffuseColor().Get()[c], theirs.diffuse[c]);
            EXPECT_DOUBLE_EQ(ours->GetAmbientColor().Get()[c], theirs.ambient[c]);
        }
        if (auto* phong = dynamic_cast<KVizSurfacePhong*>(ours)) {
            EXPECT_DOUBLE_EQ(phong->GetShininessExponent().Get(), theirs.shininess);
            for (int c = 0; c < 3; ++c) {
                EXPECT_DOUBLE_EQ(phong->GetSpecularColor().Get()[c], theirs.specular[c]);
            }
        }
        // The scene stores transparency and tinyobjloader opacity, so one is compared with 1 minus
        // the other.
        EXPECT_DOUBLE_EQ(1.0 - ours->GetTransparencyFactor().Get(), theirs.dissolve);
    }
    const KVizTexture* texture = mesh->GetTexture(mesh->GetTextureCount() - 1);
    EXPECT_EQ(std::filesystem::path(texture->GetFileName()).filename(), "checker.png");
}

TEST_F(ObjOracleTest, OpacityReadsAsInTinyObjLoader) {
    // "Tr" gives transparency, so 0.4 means an opacity of 0.6. Where "d" stands too it wins in
    // either order: "d 0.3" with "Tr 0.9" gives 0.3, not 0.1. With neither line the material is
    // opaque.
    struct Case {
        const char* mLines;
        double mOpacity;
    } const cases[] = {{"d 0.25\n", 0.25},
                       {"Tr 0.4\n", 0.6},
                       {"d 0.3\nTr 0.9\n", 0.3},
                       {"Tr 0.9\nd 0.3\n", 0.3},
                       {"Kd 1 1 1\n", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLines);
        // Every case overwrites the same two files, so the library has to be written before the
        // read of the same round.
        WriteText("o.mtl", std::string("newmtl m\n") + c.mLines);
        const std::string path = WriteText("o.obj", "mtllib o.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                    "usemtl m\nf 1 2 3\n");
        KVizMesh* mesh = MeshOf(ReadScene(path)->GetRootNode()->GetChild(0));
        auto* ours = dynamic_cast<KVizSurfaceLambert*>(mesh->GetMaterial(0));
        ASSERT_NE(ours, nullptr);
        EXPECT_NEAR(1.0 - ours->GetTransparencyFactor().Get(), c.mOpacity, 1e-12);
        EXPECT_NEAR(TinyMaterial(path, "m").dissolve, c.mOpacity, 1e-6);
    }
    // And what the writer makes of a translucent material reads so in tinyobjloader.
    KVizScene* scene = NewScene();
    KVizNode* node = AddMesh(scene->GetRootNode(), "tri", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}},
                             {{0, 1, 2}});
    KVizSurfaceMaterial* glass = Phong("glass", 1, 1, 1);
    // A factor of 0.75 with a white transparent colour is expected in the file as an opacity of 1
    // - 0.75 = 0.25.
    dynamic_cast<KVizSurfaceLambert*>(glass)->GetTransparencyFactor().Set(0.75);
    dynamic_cast<KVizSurfaceLambert*>(glass)->GetTransparentColor().Set(
        vizVectorTemplate3<double>(1, 1, 1));
    MeshOf(node)->InitMaterialIndices(KVizLayerElement::eAllSame);
    MeshOf(node)->AddMaterial(glass);
    ASSERT_TRUE(Write(scene, Path("glass.obj")));
    EXPECT_NEAR(TinyMaterial(Path("glass.obj"), "glass").dissolve, 0.25, 1e-6);
}

TEST_F(ObjOracleTest, RoundTripKeepsMeshesMaterialsAndNames) {
    KVizScene* scene = RichScene();
    ASSERT_TRUE(Write(scene, Path("round.obj")));
    KVizScene* back = ReadScene(Path("round.obj"));
    ExpectSameModel(ModelOfScene(back), SortedByName(WorldModel(scene, true)), 1e-6);
    // The hierarchy is not kept: "arm" was a child of "cube" and comes back beside it, directly
    // under the root and in name order. The child numbers used below follow from this.
    EXPECT_EQ(ChildNames(back->GetRootNode()), (std::vector<std::string>{"arm", "cube", "plain"}));
    KVizMesh* cube = MeshOf(back->GetRootNode()->GetChild(1));
    auto* matte = dynamic_cast<KVizSurfaceLambert*>(cube->GetMaterial(1));
    ASSERT_NE(matte, nullptr);
    // Lambert must not come back as Phong.
    EXPECT_EQ(dynamic_cast<KVizSurfacePhong*>(matte), nullptr);
    // The factor has gone into the colour: 0.4 * 0.5 = 0.2.
    EXPECT_NEAR(matte->GetDiffuseColor().Get()[1], 0.2, 1e-12);
    KVizMesh* arm = MeshOf(back->GetRootNode()->GetChild(0));
    ASSERT_EQ(arm->GetTextureCount(), 1);
    // Here the OBJ file lies in the same folder as the image, and the texture is expected back
    // under its full path.
    EXPECT_EQ(std::string(arm->GetTexture(0)->GetFileName()), Path("skin.png"));
}

TEST_F(ObjOracleTest, ExportAndReadBackThroughTheSdk) {
    KVizScene* scene = RichScene();
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    std::filesystem::create_directories(Path("sdk"));
    ASSERT_TRUE(exporter->Initialize(Path("sdk/scene.obj").c_str()));
    ASSERT_TRUE(exporter->SetFileFormat(7));
    ASSERT_TRUE(exporter->Export(scene));
    exporter->Destroy();

    // The importer reads with the native entry only; the OBJ reader comes from the registry's
    // entry for the file's extension, driven as the importer drives a reader.
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    int index = -1;
    // Fills index by reference with the reader entry that fits the file name; CreateReader needs
    // it.
    ASSERT_TRUE(registry->DetectReaderForFileName(Path("sdk/scene.obj").c_str(), index));
    std::unique_ptr<KVizReader> reader(registry->CreateReader(mManager.get(), nullptr, index));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->FileOpen(Path("sdk/scene.obj").c_str()));
    // The options are not held by a smart pointer as the reader is: they have to last through Read
    // and are then released with Destroy.
    KVizStreamOptions* options = reader->GetReadOptions(true);
    KVizScene* back = NewScene();
    ASSERT_TRUE(reader->Read(back, options));
    options->Destroy();
    EXPECT_TRUE(reader->FileClose());
    // Through the registry the meshes sit one level deeper, below a node named after the file, so
    // the names compared at the end are those of its children.
    KVizNode* reference = back->GetRootNode()->GetChild(0);
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(reference->GetName(), "scene_root") << "REFERENCENODE is on by default";
    ExpectSameModel(ModelOfScene(back), SortedByName(WorldModel(scene, true)), 1e-6);
    // The same file read directly, where the groups hang from the root itself; both ways must give
    // the same names in the same order.
    KVizScene* flat = NewScene();
    ASSERT_TRUE(Read(Path("sdk/scene.obj"), flat));
    EXPECT_EQ(ChildNames(reference), ChildNames(flat->GetRootNode()));
}

}  // namespace

namespace {

// Newell's normal of a face's corners: the side its winding faces.
std::array<double, 3> WindingNormal(const std::vector<std::array<double, 3>>& corners) {
    // Sums over the edges, the last one closing back to the first corner, so it works for polygons
    // of any size and for slightly bent ones. The square (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives
    // (0, 0, 2): towards +z for a counterclockwise winding, with twice the area as its length.
    // Callers use only the direction.
    std::array<double, 3> normal{0, 0, 0};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % corners.size()];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return normal;
}

}  // namespace

// Meshes mirrored by their own or their parents' negative scales: in tinyobjloader's reading, every
// corner's normal lies on the side its face's winding gives, as it does in the mesh itself.
TEST_F(ObjOracleTest, NormalsFollowTheWindingUnderMirroringScales) {
    // The sign of the product of all scales decides whether a mesh is mirrored. It is negative for
    // mirror_x, mirror_z and below_mirror, and positive for plain, two_negative and both_mirrored,
    // where two negative scales cancel out.
    struct Case {
        const char* name;
        KVizVec4 parentScale, scale;
    };
    const Case cases[] = {
        {"plain", {1, 1, 1}, {1, 1, 1}},         {"mirror_x", {1, 1, 1}, {-1, 1, 1}},
        {"mirror_z", {1, 1, 1}, {1, 1, -1.5}},   {"two_negative", {1, 1, 1}, {-1, -2, 1}},
        {"below_mirror", {-1, 1, 1}, {1, 1, 1}}, {"both_mirrored", {1, -1, 1}, {1, 1, -1}},
    };
    std::vector<KVizVec4> normals;
    for (const KVizVec4& p : CubePoints()) normals.emplace_back(p[0] - 0.5, p[1] - 0.5, p[2] - 0.5);
    // The side each face's normals take against its winding in the mesh itself.
    std::vector<double> localSides;
    for (const std::vector<int>& quad : CubeQuads()) {
        std::vector<std::array<double, 3>> corners;
        for (int c : quad) corners.push_back({CubePoints()[c][0], CubePoints()[c][1], CubePoints()[c][2]});
        const std::array<double, 3> winding = WindingNormal(corners);
        const KVizVec4& n = normals[quad[0]];
        // Records +1 or -1 instead of assuming that normals and winding agree in the source mesh.
        // One corner stands for the whole face.
        localSides.push_back(winding[0] * n[0] + winding[1] * n[1] + winding[2] * n[2] > 0 ? 1.0 : -1.0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVizScene* scene = NewScene();
        // The parent is a mesh too, so the file holds two shapes and the cube has to be looked up
        // by name.
        KVizNode* parent = AddMesh(scene->GetRootNode(), "parent", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}});
        parent->SetLclScaling(c.parentScale);
        parent->SetLclRotation(KVizVec4(10, 20, 30));
        KVizNode* cube = AddMesh(parent, c.name, CubePoints(), CubeQuads(), normals);
        cube->SetLclScaling(c.scale);
        cube->SetLclTranslation(KVizVec4(1, 2, 3));
        const std::string path = Path(std::string(c.name) + ".obj");
        ASSERT_TRUE(Write(scene, path));
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, error;
        ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &error, path.c_str(), Path("").c_str(), false));
        const auto found = std::find_if(shapes.begin(), shapes.end(), [&c](const tinyobj::shape_t& s) { return s.name == c.name; });
        ASSERT_NE(found, shapes.end());
        const tinyobj::mesh_t& mesh = found->mesh;
        // The sides below are taken by face number, which relies on equal counts, on faces left
        // untriangulated and on the file keeping the mesh's face order.
        ASSERT_EQ(mesh.num_face_vertices.size(), localSides.size());
        // Start of the current face in the flat index list: 0, 4, 8 and so on for quads.
        std::size_t at = 0;
        for (std::size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
            std::vector<std::array<double, 3>> corners;
            for (unsigned k = 0; k < mesh.num_face_vertices[f]; ++k) {
                const int v = mesh.indices[at + k].vertex_index;
                // Coordinates lie in one flat array, three to a vertex: vertex 2 starts at element
                // 6.
                corners.push_back({attrib.vertices[3 * v], attrib.vertices[3 * v + 1], attrib.vertices[3 * v + 2]});
            }
            const std::array<double, 3> winding = WindingNormal(corners);
            for (unsigned k = 0; k < mesh.num_face_vertices[f]; ++k) {
                const int n = mesh.indices[at + k].normal_index;
                // tinyobjloader gives -1 for a corner without a normal, which must not be used as
                // an index below.
                ASSERT_GE(n, 0);
                const double side = winding[0] * attrib.normals[3 * n] + winding[1] * attrib.normals[3 * n + 1] +
                                    winding[2] * attrib.normals[3 * n + 2];
                // Positive when the normal takes the same side of the winding as in the source
                // mesh. Mirroring by (-1, 1, 1) leaves the winding normal of a face towards +x at
                // +x, while the inverse transpose turns its stored normal to -x. Writing corner
                // order and normals without regard to the mirroring would therefore fail here.
                EXPECT_GT(side * localSides[f], 0.0) << "face " << f << " corner " << k;
            }
            at += mesh.num_face_vertices[f];
        }
    }
}
