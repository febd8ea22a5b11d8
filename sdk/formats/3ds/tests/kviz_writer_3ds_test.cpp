// Scenes written as 3DS files load in lib3ds with the same content, and read back into scenes.
#include <pthread.h>

#include <cmath>
#include <functional>
#include <set>

#include "core/support/kmemory.h"
#include "formats/3ds/krenaming_strategy_3ds.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_phong.h"

namespace k3ds_test {
namespace {

class WriterTest : public K3dsTest {
protected:
    // A quad mesh "Box" (two quads over six points) with a Phong material, a point light, a spot
    // light and a camera, below the root.
    KVizScene* BuildScene() {
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        mesh->InitControlPoints(6);
        KVizVec4* points = mesh->GetControlPoints();
        for (int i = 0; i < 6; ++i) points[i] = KVizVec4(i % 3, i / 3, 0.5 * i);
        auto* red = KVizSurfacePhong::Create(mManager.get(), "RedPaint");
        red->GetDiffuseColor().Set(vizVectorTemplate3<double>(1.0, 0.0, 0.0));
        mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
        mesh->AddMaterial(red, 0);
        for (int q = 0; q < 2; ++q) {
            mesh->BeginPolygon(0);
            for (int k : {0, 1, 4, 3}) mesh->AddPolygon(k + q);
        }
        KVizNode* box = mManager->CreateKVizNode("Box");
        box->SetNodeAttribute(mesh);
        box->SetLclTranslation(KVizVec4(1, 2, 3));
        scene->GetRootNode()->AddChild(box);

        KVizLight* lamp = mManager->CreateKVizLight();
        lamp->SetLightType(KVizLight::ePOINT);
        KVizNode* lampNode = mManager->CreateKVizNode("Lamp");
        lampNode->SetNodeAttribute(lamp);
        // Defaults set once the light has its node, whose take holds them.
        lamp->SetDefaultIntensity(150.0);
        lamp->SetDefaultColor(KVizColorRGBA(0.5, 0.25, 1.0));
        lampNode->SetLclTranslation(KVizVec4(0, 10, 0));
        scene->GetRootNode()->AddChild(lampNode);

        KVizLight* spot = mManager->CreateKVizLight();
        spot->SetLightType(KVizLight::eSPOT);
        KVizNode* spotNode = mManager->CreateKVizNode("Spot");
        spotNode->SetNodeAttribute(spot);
        spot->SetDefaultConeAngle(30.0);
        box->AddChild(spotNode);

        KVizNode* camera = mManager->CreateKVizNode("Camera");
        camera->SetNodeAttribute(mManager->CreateKVizCamera());
        camera->SetLclTranslation(KVizVec4(0, 0, 50));
        scene->GetRootNode()->AddChild(camera);
        return scene;
    }
};

TEST_F(WriterTest, FileLoadsInLib3dsWithTheSameContent) {
    KVizScene* scene = BuildScene();
    const std::string path = Path("scene.3ds");
    ASSERT_TRUE(Export(scene, path));

    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file.get(), "Box");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->points, 6u);
    EXPECT_EQ(mesh->faces, 4u);
    // Scene (x, y, z) moved by the node's translation, then written as (x, -z, y).
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(mesh->pointL[i].pos[0], i % 3 + 1.0f);
        EXPECT_FLOAT_EQ(mesh->pointL[i].pos[1], -(0.5f * i + 3.0f));
        EXPECT_FLOAT_EQ(mesh->pointL[i].pos[2], i / 3 + 2.0f);
    }
    EXPECT_STREQ(mesh->faceL[0].material, "RedPaint");
    Lib3dsMaterial* material = lib3ds_file_material_by_name(file.get(), "RedPaint");
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(material->diffuse[1], 0.0f);

    Lib3dsLight* lamp = lib3ds_file_light_by_name(file.get(), "Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->spot_light);
    EXPECT_FLOAT_EQ(lamp->multiplier, 1.5f);
    EXPECT_FLOAT_EQ(lamp->position[2], 10.0f);
    Lib3dsLight* spot = lib3ds_file_light_by_name(file.get(), "Spot");
    ASSERT_NE(spot, nullptr);
    EXPECT_TRUE(spot->spot_light);
    EXPECT_FLOAT_EQ(spot->hot_spot, 30.0f);
    Lib3dsCamera* camera = lib3ds_file_camera_by_name(file.get(), "Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->position[1], -50.0f);

    Lib3dsNode* box = lib3ds_file_node_by_name(file.get(), "Box", LIB3DS_OBJECT_NODE);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->data.object.pos_track.keyL, nullptr);
    EXPECT_FLOAT_EQ(box->data.object.pos_track.keyL->value[1], -3.0f);
    Lib3dsNode* spotNode = lib3ds_file_node_by_name(file.get(), "Spot", LIB3DS_SPOT_NODE);
    ASSERT_NE(spotNode, nullptr);
    ASSERT_NE(spotNode->parent, nullptr);
    EXPECT_STREQ(spotNode->parent->name, "Box");
    EXPECT_NE(lib3ds_file_node_by_name(file.get(), "Camera", LIB3DS_CAMERA_NODE), nullptr);
    EXPECT_NE(lib3ds_file_node_by_name(file.get(), "Lamp", LIB3DS_LIGHT_NODE), nullptr);
}

TEST_F(WriterTest, SceneComesBackThroughTheFile) {
    KVizScene* scene = BuildScene();
    const std::string path = Path("round.3ds");
    KVizStreamOptions3dsWriter* options = KVizStreamOptions3dsWriter::Create(mManager.get(), "");
    options->Reset();
    options->GetOption("RESCALING").SetBool(false);
    ASSERT_TRUE(Export(scene, path, options));
    options->Destroy();

    // A fresh manager reads it back, without rescaling, so units stay.
    mManager = std::make_unique<KVizSdkManager>();
    KVizStreamOptions3dsReader* read = KVizStreamOptions3dsReader::Create(mManager.get(), "");
    read->Reset();
    read->GetOption("RESCALING").SetBool(false);
    KVizScene* back = Import(path, read);
    ASSERT_NE(back, nullptr) << mLastError;
    KVizNode* box = FindNode("Box");
    ASSERT_NE(box, nullptr);
    KVizVec4 t;
    box->GetLclTranslation(t);
    EXPECT_NEAR(t[0], 1.0, 1e-5);
    EXPECT_NEAR(t[1], 2.0, 1e-5);
    EXPECT_NEAR(t[2], 3.0, 1e-5);
    KVizMesh* mesh = box->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 4);
    // The vertices come back in the node's own space.
    bool found = false;
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KVizVec4 p = mesh->GetControlPointAt(i);
        found = found || (std::fabs(p[0] - 2) < 1e-5 && std::fabs(p[1] - 1) < 1e-5 &&
                          std::fabs(p[2] - 2.5) < 1e-5);
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(mesh->GetMaterialCount(0), 1);
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "RedPaint");
    KVizNode* lamp = FindNode("Lamp");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->GetLight(), nullptr);
    EXPECT_NEAR(lamp->GetLight()->GetDefaultIntensity(), 150.0, 1e-3);
    KVizColorRGBA color;
    lamp->GetLight()->GetDefaultColor(color);
    EXPECT_NEAR(color.GetGreen(), 0.25, 1e-6);
    KVizNode* spot = FindNode("Spot");
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetParent(), box);
    ASSERT_NE(FindNode("Camera"), nullptr);
    EXPECT_NE(FindNode("Camera")->GetCamera(), nullptr);
    read->Destroy();
}

TEST_F(WriterTest, MeshBeyondSixteenBitCountsIsRefusedByName) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = mManager->CreateKVizMesh("");
    mesh->InitControlPoints(70000);
    for (int i = 0; i + 2 < 70000; i += 3) {
        mesh->BeginPolygon();
        for (int k = 0; k < 3; ++k) mesh->AddPolygon(i + k);
    }
    KVizNode* node = mManager->CreateKVizNode("Huge");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    KVizWriter3DS writer(mManager.get());
    const std::string path = Path("huge.3ds");
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    KVizStreamOptions* options = writer.GetWriteOptions();
    ASSERT_TRUE(writer.Write(scene, options));
    options->Destroy();
    KString info;
    writer.GetInfoString(info);
    EXPECT_NE(std::string(info.Buffer()).find("Huge"), std::string::npos);
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(lib3ds_file_mesh_by_name(file.get(), "Huge"), nullptr);
    // Through the exporter the warning reaches the caller as well.
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    ASSERT_TRUE(exporter->Initialize(Path("exported.3ds").c_str()));
    ASSERT_TRUE(exporter->SetFileFormat(k3dsWriterIndex));
    EXPECT_TRUE(exporter->Export(scene, nullptr));
    KString kept;
    exporter->GetInfoString(kept);
    EXPECT_NE(std::string(kept.Buffer()).find("Mesh Huge has more than 65535"), std::string::npos)
        << kept.Buffer();
    exporter->Destroy();
}

TEST_F(WriterTest, AFileThatCannotBeCreatedFailsTheWriteAndTheNextOneWorks) {
    KVizScene* scene = BuildScene();
    EXPECT_FALSE(Export(scene, Path("no/such/folder/x.3ds")));
    EXPECT_TRUE(Export(scene, Path("ok.3ds")));
}

TEST(RenamingStrategy3DS, NamesFitAndStayUnique) {
    const struct {
        std::vector<const char*> in;
        std::vector<const char*> out;
        unsigned limit;
    } cases[] = {
        {{"Box", "Box", "Box"}, {"Box", "Box1", "Box2"}, 10},
        {{"LongObjectName", "LongObjectFoo"}, {"LongObj", "LongObj1"}, 10},
        {{"ns::Sphere", "Sphere"}, {"Sphere", "Sphere1"}, 10},
        {{"box", "Box"}, {"box", "Box"}, 10},
        // A generated name is taken: a later equal name is numbered again.
        {{"Box", "Box", "Box1"}, {"Box", "Box1", "Box11"}, 10},
        {{"MaterialNumberOne"}, {"MaterialNumb"}, 15},
    };
    for (const auto& c : cases) {
        KRenamingStrategy3DS strategy;
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            KString name(c.in[i]);
            strategy.RenameWithLimit(name, c.limit);
            EXPECT_STREQ(name.Buffer(), c.out[i]);
        }
    }
    // Past 999 repeats the stem gets shorter, so every name fits and none repeats.
    KRenamingStrategy3DS strategy;
    std::set<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        KString name("Sevench");
        strategy.RenameWithLimit(name, 10);
        EXPECT_LE(name.GetLen(), 10);
        EXPECT_TRUE(names.insert(name.Buffer()).second) << name.Buffer();
    }
}

// Runs the work on a thread of a small stack: a walk that recursed once per level of a hierarchy
// would run out of it within the first few thousand levels.
void RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256u << 10), 0);
    pthread_t thread;
    auto run = [](void* context) -> void* {
        (*static_cast<const std::function<void()>*>(context))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A chain of nulls far deeper than a stack of frames per level allows is written and read back
// whole on a small stack; lib3ds finds the same depth in the file.
TEST_F(WriterTest, ADeepChainIsWrittenAndReadOnASmallStack) {
    constexpr int kDepth = 3000;
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = mManager->CreateKVizNode(("n" + std::to_string(i)).c_str());
        node->SetLclTranslation(KVizVec4(1, 0, 0));
        parent->AddChild(node);
        parent = node;
    }
    const std::string path = Path("deep.3ds");
    bool written = false;
    RunOnSmallStack([&] { written = Export(scene, path); });
    ASSERT_TRUE(written);

    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    int depth = 0;
    for (Lib3dsNode* node = file->nodes; node; node = node->childs) ++depth;
    EXPECT_EQ(depth, kDepth);

    mManager = std::make_unique<KVizSdkManager>();
    KVizScene* back = nullptr;
    RunOnSmallStack([&] { back = Import(path); });
    ASSERT_NE(back, nullptr) << mLastError;
    int levels = 0;
    for (KVizNode* node = back->GetRootNode(); node->GetChildCount() > 0; node = node->GetChild(0)) ++levels;
    EXPECT_EQ(levels, kDepth);
}

// Allocations of exactly this many bytes fail (zero for none): the toolkit's vertex array of a
// mesh, which nothing else of a write asks for.
std::size_t gFailingBytes = 0;
void* FailingAllocate(std::size_t size) {
    return size == gFailingBytes ? nullptr : KMemoryGetDefaultHooks().mAllocate(size);
}
void* FailingZeroAllocate(std::size_t count, std::size_t size) {
    return count * size == gFailingBytes ? nullptr : KMemoryGetDefaultHooks().mZeroAllocate(count, size);
}
void* FailingReallocate(void* pointer, std::size_t size) {
    return size == gFailingBytes ? nullptr : KMemoryGetDefaultHooks().mReallocate(pointer, size);
}

// A mesh whose record cannot get its vertex array fails the write: the file that was there stays
// as it was, and the scene can still be written once memory is there.
TEST_F(WriterTest, AMeshWhoseArraysCannotBeHadFailsTheWriteAndKeepsTheOldFile) {
    constexpr int kPoints = 3001;  // 36,012 bytes of file points
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = mManager->CreateKVizMesh("");
    mesh->InitControlPoints(kPoints);
    for (int i = 0; i < kPoints; ++i) mesh->GetControlPoints()[i] = KVizVec4(i, i % 7, 0);
    for (int i = 0; i + 2 < kPoints; i += 3) {
        mesh->BeginPolygon();
        for (int k = 0; k < 3; ++k) mesh->AddPolygon(i + k);
    }
    KVizNode* node = mManager->CreateKVizNode("Big");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    const std::string path = Path("kept.3ds");
    const std::vector<char> old = {'o', 'l', 'd'};
    WriteBytes(path, old);

    gFailingBytes = kPoints * 12;
    const KMemoryHooks before =
        KMemorySetHooks({FailingAllocate, FailingZeroAllocate, FailingReallocate, nullptr});
    const bool written = Export(scene, path);
    KMemorySetHooks(before);
    gFailingBytes = 0;
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), old);

    ASSERT_TRUE(Export(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->meshes, nullptr);
    EXPECT_EQ(file->meshes->points, static_cast<Lib3dsDword>(kPoints));
}

}  // namespace
}  // namespace k3ds_test
