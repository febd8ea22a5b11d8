// Texture maps through 3DS files: a material's first map comes in on layer 0, where faces show it,
// its second map on layer 1, and both go out again as they came; UVs given by polygon vertex
// reach the file without losing any.
#include <algorithm>
#include <cmath>
#include <map>

#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace k3ds_test {
namespace {

class TexturesTest : public K3dsTest {};

// A quad of two faces with texels, the first face of one material, the second of another.
Lib3dsMesh* TexelQuad(const char* first, const char* second) {
    Lib3dsMesh* mesh = lib3ds_mesh_new("QUAD");
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_texel_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 2);
    for (int i = 0; i < 4; ++i) {
        mesh->pointL[i].pos[0] = static_cast<float>(i & 1);
        mesh->pointL[i].pos[1] = static_cast<float>(i >> 1);
        mesh->texelL[i][0] = 0.25f * static_cast<float>(i);
        mesh->texelL[i][1] = 1.0f - 0.25f * static_cast<float>(i);
    }
    const Lib3dsWord corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
    for (int f = 0; f < 2; ++f) {
        std::memcpy(mesh->faceL[f].points, corners[f], sizeof corners[f]);
        std::strcpy(mesh->faceL[f].material, f == 0 ? first : second);
        mesh->faceL[f].smoothing = 1u;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
    return mesh;
}

// A quad of two faces with texels, whose material has two texture maps, saved by lib3ds. With
// mixed, the second face has a material of one map instead.
void SaveTwoMapFile(const std::string& path, bool mixed = false) {
    Lib3dsFilePtr file(lib3ds_file_new());
    lib3ds_file_insert_mesh(file.get(), TexelQuad("DUAL", mixed ? "SINGLE" : "DUAL"));
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "DUAL");
    std::strcpy(material->texture1_map.name, "BASE.JPG");
    material->texture1_map.percent = 1.0f;
    material->texture1_map.scale[0] = material->texture1_map.scale[1] = 1.0f;
    std::strcpy(material->texture2_map.name, "DETAIL.JPG");
    material->texture2_map.percent = 0.5f;
    material->texture2_map.scale[0] = material->texture2_map.scale[1] = 1.0f;
    lib3ds_file_insert_material(file.get(), material);
    if (mixed) {
        Lib3dsMaterial* single = lib3ds_material_new();
        std::strcpy(single->name, "SINGLE");
        std::strcpy(single->texture1_map.name, "OTHER.JPG");
        single->texture1_map.percent = 1.0f;
        single->texture1_map.scale[0] = single->texture1_map.scale[1] = 1.0f;
        lib3ds_file_insert_material(file.get(), single);
    }
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

TEST_F(TexturesTest, SecondMapComesInOnLayerOneAndGoesOutAsTheSecondMap) {
    const std::string in = Path("two.3ds");
    SaveTwoMapFile(in);
    KVizScene* scene = Import(in);
    ASSERT_NE(scene, nullptr) << mLastError;
    KVizNode* node = FindNode("QUAD");
    ASSERT_NE(node, nullptr);
    KVizMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetTextureCount(0), 2);
    EXPECT_STREQ(mesh->GetTexture(0, 0)->GetFileName(), "BASE.JPG");
    EXPECT_STREQ(mesh->GetTexture(1, 0)->GetFileName(), "DETAIL.JPG");
    ASSERT_GE(mesh->GetLayerCount(), 2);
    KVizLayer* layer0 = mesh->GetLayer(0);
    KVizLayer* layer1 = mesh->GetLayer(1);
    KVizLayerElementTexture* textures1 = layer1->GetDiffuseTextures();
    ASSERT_NE(textures1, nullptr);
    EXPECT_EQ(textures1->GetBlendMode(), KVizLayerElementTexture::eAdd);
    ASSERT_EQ(textures1->GetIndexArray().GetCount(), 2);
    ASSERT_NE(layer1->GetMaterials(), nullptr);
    EXPECT_EQ(layer1->GetMaterials()->GetIndexArray().GetCount(), 2);
    for (int f = 0; f < 2; ++f) {
        // Each map on its own layer: the faces show the first map, as lib3ds and assimp show it.
        EXPECT_EQ(layer0->GetDiffuseTextures()->GetIndexArray().GetAt(f), 0);
        EXPECT_EQ(textures1->GetIndexArray().GetAt(f), 1);
    }
    KVizLayerElementUV* uvs0 = layer0->GetUVs();
    KVizLayerElementUV* uvs1 = layer1->GetUVs();
    ASSERT_NE(uvs1, nullptr);
    ASSERT_EQ(uvs1->GetIndexArray().GetCount(), uvs0->GetIndexArray().GetCount());
    ASSERT_EQ(uvs1->GetDirectCount(), 4);
    EXPECT_FLOAT_EQ(static_cast<float>(uvs1->GetDirectAt(3)[0]), 0.75f);

    const std::string out = Path("back.3ds");
    ASSERT_TRUE(Export(scene, out));
    Lib3dsFilePtr file(lib3ds_file_load(out.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* written = lib3ds_file_mesh_by_name(file.get(), "QUAD");
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->faces, 2u);
    Lib3dsMaterial* material = lib3ds_file_material_by_name(file.get(), written->faceL[0].material);
    ASSERT_NE(material, nullptr) << written->faceL[0].material;
    EXPECT_STREQ(written->faceL[1].material, written->faceL[0].material);
    EXPECT_STREQ(material->texture1_map.name, "BASE.JPG");
    EXPECT_STREQ(material->texture2_map.name, "DETAIL.JPG");
    EXPECT_FLOAT_EQ(material->texture2_map.percent, 0.5f);

    // Another format's writer shows the faces' map: the first.
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    const bool exported = exporter->Initialize(Path("two.obj").c_str()) &&
                         exporter->SetFileFormat(KVizIOPluginRegistryGet()->FindWriterByDescription("Wavefront OBJ (*.obj)")) &&
                         exporter->Export(scene);
    exporter->Destroy();
    ASSERT_TRUE(exported);
    const std::vector<char> mtl = ReadBytes(Path("two.mtl"));
    const std::string library(mtl.begin(), mtl.end());
    EXPECT_NE(library.find("map_Kd BASE.JPG"), std::string::npos) << library;
    EXPECT_EQ(library.find("DETAIL.JPG"), std::string::npos) << library;
}

TEST_F(TexturesTest, AFaceWithOneMapBesideFacesWithTwoKeepsOneMap) {
    const std::string in = Path("mixed.3ds");
    SaveTwoMapFile(in, true);
    KVizScene* scene = Import(in);
    ASSERT_NE(scene, nullptr) << mLastError;
    const std::string out = Path("mixed_back.3ds");
    ASSERT_TRUE(Export(scene, out));
    Lib3dsFilePtr file(lib3ds_file_load(out.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* written = lib3ds_file_mesh_by_name(file.get(), "QUAD");
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->faces, 2u);
    Lib3dsMaterial* dual = lib3ds_file_material_by_name(file.get(), written->faceL[0].material);
    Lib3dsMaterial* single = lib3ds_file_material_by_name(file.get(), written->faceL[1].material);
    ASSERT_NE(dual, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_STREQ(dual->texture1_map.name, "BASE.JPG");
    EXPECT_STREQ(dual->texture2_map.name, "DETAIL.JPG");
    EXPECT_STREQ(single->texture1_map.name, "OTHER.JPG");
    EXPECT_STREQ(single->texture2_map.name, "");
}

// The quad of two faces, the first of material "MAPPED" with the given maps (an empty name for
// none), the second of "PLAIN", which has no map at all.
void SavePlainBesideMappedFile(const std::string& path, const char* first, const char* second) {
    Lib3dsFilePtr file(lib3ds_file_new());
    lib3ds_file_insert_mesh(file.get(), TexelQuad("MAPPED", "PLAIN"));
    for (const char* name : {"MAPPED", "PLAIN"}) {
        Lib3dsMaterial* material = lib3ds_material_new();
        std::strcpy(material->name, name);
        material->diffuse[0] = 0.5f;
        if (std::strcmp(name, "MAPPED") == 0) {
            std::strcpy(material->texture1_map.name, first);
            std::strcpy(material->texture2_map.name, second);
            material->texture1_map.percent = material->texture2_map.percent = 1.0f;
            material->texture1_map.scale[0] = material->texture1_map.scale[1] = 1.0f;
            material->texture2_map.scale[0] = material->texture2_map.scale[1] = 1.0f;
        }
        lib3ds_file_insert_material(file.get(), material);
    }
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

// The file names of the maps a face of the mesh shows, over all its layers, in layer order.
std::vector<std::string> MapsOfFace(KVizMesh* mesh, int face) {
    std::vector<std::string> names;
    KVizLayerElementTexture* first = mesh->GetLayer(0)->GetDiffuseTextures();
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KVizLayerElementTexture* textures = mesh->GetLayer(l)->GetDiffuseTextures();
        if (!textures || face >= textures->GetIndexArray().GetCount()) continue;
        // Layer 1's indexes name the textures layer 0 holds.
        KVizLayerElementTexture* direct = textures->GetDirectCount() > 0 ? textures : first;
        const int index = textures->GetIndexArray().GetAt(face);
        if (index >= 0 && index < direct->GetDirectCount() && direct->GetDirectAt(index))
            names.push_back(direct->GetDirectAt(index)->GetFileName());
    }
    return names;
}

// A face of a material without maps shows none, beside a mapped material's faces with one map
// or two; and the file written again gives each face its own material's maps, as lib3ds reads
// them from the first file.
TEST_F(TexturesTest, EachMaterialKeepsItsOwnMapsOnAMultiMaterialMesh) {
    const struct {
        const char* mWhat;
        const char* mFirst;
        const char* mSecond;
    } cases[] = {{"one map", "BASE.JPG", ""}, {"two maps", "BASE.JPG", "DETAIL.JPG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mManager = std::make_unique<KVizSdkManager>();
        const std::string in = Path("plain.3ds");
        SavePlainBesideMappedFile(in, c.mFirst, c.mSecond);
        KVizScene* scene = Import(in);
        ASSERT_NE(scene, nullptr) << mLastError;
        KVizMesh* mesh = FindNode("QUAD")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        std::vector<std::string> mapped = MapsOfFace(mesh, 0);
        std::sort(mapped.begin(), mapped.end());
        std::vector<std::string> expected = {c.mFirst};
        if (*c.mSecond) expected.push_back(c.mSecond);
        EXPECT_EQ(mapped, expected);
        EXPECT_TRUE(MapsOfFace(mesh, 1).empty()) << MapsOfFace(mesh, 1)[0];

        const std::string out = Path("plain_back.3ds");
        ASSERT_TRUE(Export(scene, out));
        for (const std::string& path : {in, out}) {
            SCOPED_TRACE(path);
            Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
            ASSERT_NE(file, nullptr);
            Lib3dsMesh* written = lib3ds_file_mesh_by_name(file.get(), "QUAD");
            ASSERT_NE(written, nullptr);
            ASSERT_EQ(written->faces, 2u);
            Lib3dsMaterial* first = lib3ds_file_material_by_name(file.get(), written->faceL[0].material);
            Lib3dsMaterial* second = lib3ds_file_material_by_name(file.get(), written->faceL[1].material);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            EXPECT_STREQ(first->texture1_map.name, c.mFirst);
            EXPECT_STREQ(first->texture2_map.name, c.mSecond);
            EXPECT_STREQ(second->texture1_map.name, "");
            EXPECT_STREQ(second->texture2_map.name, "");
        }
    }
}

// Two triangles over four control points whose shared corners carry a different UV in each
// triangle (a seam), with a texture.
KVizScene* SeamScene(KVizSdkManager& manager) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizMesh* mesh = manager.CreateKVizMesh("");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KVizVec4(i & 1, 0, i >> 1);
    KVizTexture* texture = KVizTexture::Create(&manager, "Seam");
    texture->SetFileName("SEAM.PNG");
    mesh->InitTextureIndices(KVizLayerElement::eByPolygon);
    mesh->AddTexture(texture, 0);
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    const int corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
    for (int f = 0; f < 2; ++f) {
        mesh->BeginPolygon(-1, 0);
        for (int k = 0; k < 3; ++k) {
            const int c = corners[f][k];
            mesh->AddPolygon(c, mesh->AddTextureUV(KVizVec2(0.5 * f + 0.125 * c, 0.25 * c)));
        }
    }
    KVizNode* node = manager.CreateKVizNode("Seam");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// A textured material keeps its own name in the file (cut as every material name is), and the
// same material without its map on another mesh is a material of its own beside it.
TEST_F(TexturesTest, TexturedMaterialsKeepTheirNames) {
    KVizScene* scene = SeamScene(*mManager);
    KVizMesh* seam = FindNode("Seam")->GetMesh();
    auto* wood = KVizSurfacePhong::Create(mManager.get(), "Wood");
    seam->InitMaterialIndices(KVizLayerElement::eAllSame);
    seam->AddMaterial(wood, 0);
    KVizMesh* plain = mManager->CreateKVizMesh("");
    plain->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) plain->GetControlPoints()[i] = KVizVec4(i == 0, i == 1, 5);
    plain->InitMaterialIndices(KVizLayerElement::eAllSame);
    plain->AddMaterial(wood, 0);
    plain->BeginPolygon(0);
    for (int i = 0; i < 3; ++i) plain->AddPolygon(i);
    KVizNode* node = mManager->CreateKVizNode("Plain");
    node->SetNodeAttribute(plain);
    scene->GetRootNode()->AddChild(node);
    const std::string path = Path("named.3ds");
    ASSERT_TRUE(Export(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* textured = lib3ds_file_mesh_by_name(file.get(), "Seam");
    Lib3dsMesh* untextured = lib3ds_file_mesh_by_name(file.get(), "Plain");
    ASSERT_NE(textured, nullptr);
    ASSERT_NE(untextured, nullptr);
    EXPECT_STREQ(textured->faceL[0].material, "Wood");
    Lib3dsMaterial* material = lib3ds_file_material_by_name(file.get(), "Wood");
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->texture1_map.name, "SEAM.PNG");
    Lib3dsMaterial* other = lib3ds_file_material_by_name(file.get(), untextured->faceL[0].material);
    ASSERT_NE(other, nullptr);
    EXPECT_STRNE(untextured->faceL[0].material, "Wood");
    EXPECT_STREQ(other->texture1_map.name, "");
}

// Two meshes whose maps have different file names too long for a map: each map names its own
// file ("Tex" and a number of its own), and the info text says which file each stands for.
TEST_F(TexturesTest, LongMapNamesOfDifferentFilesStayApart) {
    KVizScene* scene = mManager->CreateKVizScene();
    for (const char* name : {"Seam", "Other"}) {
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KVizVec4(i == 1, i == 2, 0);
        KVizTexture* texture = KVizTexture::Create(mManager.get(), name);
        texture->SetFileName(name == std::string("Seam") ? "/maps/a_very_long_oak_texture.png"
                                                         : "/maps/a_very_long_pine_texture.png");
        mesh->InitTextureIndices(KVizLayerElement::eByPolygon);
        mesh->AddTexture(texture, 0);
        mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
        mesh->BeginPolygon(-1, 0);
        for (int c = 0; c < 3; ++c) mesh->AddPolygon(c, mesh->AddTextureUV(KVizVec2(c == 1, c == 2)));
        KVizNode* node = mManager->CreateKVizNode(name);
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = Path("long.3ds");
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()) && exporter->SetFileFormat(k3dsWriterIndex) && exporter->Export(scene));
    KString info;
    exporter->GetInfoString(info);
    exporter->Destroy();
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    std::map<std::string, std::string> mapOf;
    for (const char* name : {"Seam", "Other"}) {
        Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file.get(), name);
        ASSERT_NE(mesh, nullptr) << name;
        Lib3dsMaterial* material = lib3ds_file_material_by_name(file.get(), mesh->faceL[0].material);
        ASSERT_NE(material, nullptr) << name;
        mapOf[name] = material->texture1_map.name;
    }
    EXPECT_EQ(mapOf["Seam"].rfind("Tex", 0), 0u) << mapOf["Seam"];
    EXPECT_EQ(mapOf["Other"].rfind("Tex", 0), 0u) << mapOf["Other"];
    EXPECT_NE(mapOf["Seam"], mapOf["Other"]);
    const std::string text = info.Buffer();
    for (const auto& [mesh, map] : mapOf) {
        const std::string file = mesh == "Seam" ? "a_very_long_oak_texture.png" : "a_very_long_pine_texture.png";
        const std::size_t at = text.find("\"" + map + "\"");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find(file, at), std::string::npos) << map << " in " << text;
    }
}

TEST_F(TexturesTest, UVsByPolygonVertexReachTheFileWithoutLoss) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "TEXUVBYPOLY on" : "TEXUVBYPOLY off");
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = SeamScene(*mManager);
        KVizStreamOptions3dsWriter* options =
            KVizStreamOptions3dsWriter::Create(mManager.get(), "");
        options->Reset();
        options->GetOption("TEXUVBYPOLY").SetBool(split);
        const std::string path = Path(split ? "split.3ds" : "seam.3ds");
        ASSERT_TRUE(Export(scene, path, options));
        options->Destroy();

        Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
        ASSERT_NE(file, nullptr);
        Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file.get(), "Seam");
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->faces, 2u);
        ASSERT_EQ(mesh->texels, mesh->points);
        // Split: a vertex per polygon vertex; otherwise the two shared corners get one more each,
        // which here also comes to six.
        EXPECT_EQ(mesh->points, 6u);
        const int corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
        for (int f = 0; f < 2; ++f) {
            for (int k = 0; k < 3; ++k) {
                const int c = corners[f][k];
                const Lib3dsWord v = mesh->faceL[f].points[k];
                ASSERT_LT(v, mesh->points);
                EXPECT_FLOAT_EQ(mesh->texelL[v][0], static_cast<float>(0.5 * f + 0.125 * c));
                EXPECT_FLOAT_EQ(mesh->texelL[v][1], static_cast<float>(0.25 * c));
                // Scene (x, y, z) is written as (x, -z, y).
                EXPECT_FLOAT_EQ(mesh->pointL[v].pos[0], static_cast<float>(c & 1));
                EXPECT_FLOAT_EQ(mesh->pointL[v].pos[1], -static_cast<float>(c >> 1));
            }
        }
        // The split is made on a copy: with or without the option the scene keeps its own mesh.
        KVizMesh* sceneMesh = FindNode("Seam")->GetMesh();
        EXPECT_EQ(sceneMesh->GetControlPointsCount(), 4);
        EXPECT_EQ(sceneMesh->GetUVMappingMode(), KVizLayerElement::eByPolygonVertex);
    }
}

}  // namespace
}  // namespace k3ds_test
