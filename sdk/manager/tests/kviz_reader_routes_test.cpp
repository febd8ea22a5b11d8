// Every route to a reader reads the whole file or fails: the registry's own route
// (DetectReaderForFileName, CreateReader, FileOpen, Read) reads what the importer reads, VIZ 5
// files included. A read that fails leaves the scene the caller passed in as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"

namespace reader_routes_test {

// The names of every node below the root, sorted.
std::multiset<std::string> NodeNames(KVizScene* scene) {
    std::multiset<std::string> names;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        if (node != scene->GetRootNode()) names.insert(node->GetName());
    }
    return names;
}

class ReaderRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_reader_routes_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    // Two quads below the root and a null holding a third.
    KVizScene* MadeScene() {
        KVizScene* scene = mManager.CreateKVizScene();
        KVizNode* holder = mManager.CreateKVizNode("holder");
        holder->SetNodeAttribute(KVizNull::Create(&mManager, ""));
        scene->GetRootNode()->AddChild(holder);
        for (const char* name : {"left", "right", "inner"}) {
            KVizMesh* mesh = KVizMesh::Create(&mManager, "");
            mesh->InitControlPoints(4);
            for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KVizVec4(i % 2, i / 2, name[0] * 0.01);
            mesh->BeginPolygon();
            for (const int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
            KVizNode* node = mManager.CreateKVizNode(name);
            node->SetNodeAttribute(mesh);
            (std::string(name) == "inner" ? holder : scene->GetRootNode())->AddChild(node);
        }
        return scene;
    }

    bool Export(KVizScene* scene, const std::string& path, int writer) {
        KVizExporter* exporter = KVizExporter::Create(&mManager, "");
        const bool written = exporter->Initialize(path.c_str()) && exporter->SetFileFormat(writer) && exporter->Export(scene);
        exporter->Destroy();
        return written;
    }

    // Through the importer, into the scene.
    bool Import(const std::string& path, KVizScene* scene, std::string* error = nullptr) {
        KVizImporter* importer = KVizImporter::Create(&mManager, "");
        const bool read = importer->Initialize(path.c_str()) && importer->Import(scene);
        if (error) *error = importer->GetLastErrorString();
        importer->Destroy();
        return read;
    }

    // Through the registry's route, into the scene.
    bool ReadThroughRegistry(const std::string& path, KVizScene* scene) {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        if (!registry->DetectReaderForFileName(path.c_str(), index) || index < 0) return false;
        std::unique_ptr<KVizReader> reader(registry->CreateReader(&mManager, nullptr, index));
        if (!reader || !reader->FileOpen(path.c_str())) return false;
        KVizStreamOptions* options = reader->GetReadOptions(true);
        const bool read = reader->Read(scene, options);
        if (options) options->Destroy();
        reader->FileClose();
        return read;
    }

    KVizSdkManager mManager;
    std::string mFolder;
};

TEST_F(ReaderRoutesTest, EveryReaderReadsItsOwnFormatThroughTheRegistryAsTheImporterDoes) {
    const struct {
        int writer;
        const char* name;
    } written[] = {{0, "binary.viz"}, {1, "ascii.viz"}, {3, "five.viz"}, {4, "five_ascii.viz"},
                   {5, "scene.dxf"},  {6, "scene.3ds"}, {7, "scene.obj"}, {8, "scene.dae"}};
    std::vector<std::string> paths;
    for (const auto& file : written) {
        paths.push_back(mFolder + "/" + file.name);
        ASSERT_TRUE(Export(MadeScene(), paths.back(), file.writer)) << file.name;
    }
    for (const char* fixture : {"viz5_58_layout.viz", "viz5_old_layout.viz"})
        paths.push_back(std::string(TREVANE_TESTDATA_DIR) + "/viz/" + fixture);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        KVizScene* imported = mManager.CreateKVizScene();
        ASSERT_TRUE(Import(path, imported));
        KVizScene* routed = mManager.CreateKVizScene();
        ASSERT_TRUE(ReadThroughRegistry(path, routed));
        EXPECT_GT(NodeNames(imported).size(), 1u);
        EXPECT_EQ(NodeNames(routed), NodeNames(imported));
    }
}

TEST_F(ReaderRoutesTest, AFailedReadLeavesTheCallersSceneAsItWas) {
    // Read whole up to its damage: its two faces are made before the missing EOF shows.
    const struct {
        const char* name;
        const char* text;
    } damaged[] = {
        {"no_eof.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nA\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
                       "13\n0\n23\n1\n33\n0\n0\n3DFACE\n8\nB\n10\n0\n20\n0\n30\n1\n11\n1\n21\n0\n31\n1\n12\n1\n22\n1\n32\n1\n"
                       "13\n0\n23\n1\n33\n1\n0\nENDSEC\n"},
    };
    for (const auto& file : damaged) {
        SCOPED_TRACE(file.name);
        const std::string path = mFolder + "/" + file.name;
        std::ofstream(path, std::ios::binary) << file.text;
        KVizScene* scene = MadeScene();
        const std::multiset<std::string> before = NodeNames(scene);
        const int objects = scene->GetSrcObjectCount();
        const int children = scene->GetRootNode()->GetChildCount();
        std::string error;
        EXPECT_FALSE(Import(path, scene, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(NodeNames(scene), before);
        EXPECT_EQ(scene->GetSrcObjectCount(), objects);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), children);
    }
}

}  // namespace reader_routes_test
