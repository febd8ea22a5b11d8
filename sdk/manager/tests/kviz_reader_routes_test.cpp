// Every route to a reader reads the whole file or fails: the registry's own route
// (DetectReaderForFileName, CreateReader, FileOpen, Read) reads what the importer reads, VIZ 5
// files included. A read that fails leaves the scene the caller passed in as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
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

// What a failed read must leave as it was: every node with its parent and attribute, every object
// of the scene by class and name, and the scene-level values reads set (takes, ambient light,
// unit, axis system, scene information).
std::string SceneState(KVizScene* scene) {
    std::multiset<std::string> lines;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KVizNode* node = scene->GetNode(i);
        KVizNode* parent = node->GetParent();
        KVizNodeAttribute* attribute = node->GetNodeAttribute();
        lines.insert(std::string("node ") + node->GetName() + " <- " + (parent ? parent->GetName() : "-") + " " +
                     (attribute ? std::to_string(attribute->GetAttributeType()) : "-") + " takes " +
                     std::to_string(node->GetTakeNodeCount()) + " children " + std::to_string(node->GetChildCount()));
    }
    for (int i = 0; i < scene->GetSrcObjectCount(); ++i) {
        KVizObject* object = scene->GetSrcObject(KClassId(), i);
        lines.insert(std::string("object ") + (object ? object->GetTypeName().Buffer() : "(null)") + " " +
                     (object ? object->GetName() : ""));
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    KArrayTemplate<KString*> takes;
    scene->FillTakeNameArray(takes);
    for (int i = 0; i < takes.GetCount(); ++i) {
        out += std::string("take ") + takes[i]->Buffer() + (scene->GetTakeInfo(*takes[i]) ? " recorded\n" : "\n");
        delete takes[i];
    }
    out += std::string("current take ") + scene->GetCurrentTakeName() + "\n";
    const KVizColorRGBA ambient = scene->GetGlobalLightSettings().GetAmbientColor();
    out += "ambient " + std::to_string(ambient.GetRed()) + " " + std::to_string(ambient.GetGreen()) + "\n";
    if (KVizGlobalSettings* settings = scene->GetGlobalSettings()) {
        int sign = 0;
        const int up = settings->GetAxisSystem().GetUpVector(sign);
        out += "unit " + std::to_string(settings->GetSystemUnit().GetScaleFactor()) + " up " + std::to_string(up * sign) + "\n";
    }
    if (KVizSceneInfo* info = scene->GetSceneInfo()) out += std::string("info ") + info->mTitle.Buffer() + "\n";
    return out;
}

// The caller's scene of the failed-read cases: MadeScene with a take, an ambient light, a unit and
// scene information of its own, which a read of any format could set.
KVizScene* CallersScene(KVizSdkManager& manager, KVizScene* scene) {
    scene->GetRootNode()->CreateTakeNode("caller's take");
    KVizTakeRecord take;
    take.mName = "caller's take";
    scene->SetTakeInfo(take);
    scene->SetCurrentTakeName("caller's take");
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0.25, 0.5, 0.75, 1.0));
    scene->GetGlobalSettings()->SetSystemUnit(KVizUnitScale(2.54));
    KVizSceneInfo* info = KVizSceneInfo::Create(&manager, "");
    info->mTitle = "the caller's";
    scene->SetSceneInfo(info);
    return scene;
}

TEST_F(ReaderRoutesTest, AFailedReadLeavesTheCallersSceneAsItWasInEveryFormatByEveryRoute) {
    // Files of every format cut short or damaged after what they read first: the missing EOF of a
    // drawing whose two faces are made before it shows, and each writer's file cut at its half and
    // before its last bytes. A cut that still reads is no failure to check, but every format has
    // one that fails.
    struct Damaged {
        std::string name;
        std::string text;
    };
    std::vector<Damaged> files = {
        {"no_eof.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nA\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
                       "13\n0\n23\n1\n33\n0\n0\n3DFACE\n8\nB\n10\n0\n20\n0\n30\n1\n11\n1\n21\n0\n31\n1\n12\n1\n22\n1\n32\n1\n"
                       "13\n0\n23\n1\n33\n1\n0\nENDSEC\n"},
        {"surface_without_type.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\ng quad\nf 1 2 3\nsurf 0 1 0 1 1 2 3\n"},
    };
    const struct {
        int writer;
        const char* name;
    } written[] = {{0, "binary.viz"}, {1, "ascii.viz"}, {3, "five.viz"}, {4, "five_ascii.viz"},
                   {5, "scene.dxf"},  {6, "scene.3ds"}, {7, "scene.obj"}, {8, "scene.dae"}};
    for (const auto& file : written) {
        const std::string path = mFolder + "/whole_" + file.name;
        ASSERT_TRUE(Export(CallersScene(mManager, MadeScene()), path, file.writer)) << file.name;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::size_t keep : {bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 8}) {
            files.push_back({"cut" + std::to_string(keep) + "_" + file.name, bytes.substr(0, keep)});
        }
    }
    std::set<std::string> failedFormats;
    for (const Damaged& file : files) {
        const std::string path = mFolder + "/" + file.name;
        std::ofstream(path, std::ios::binary) << file.text;
        for (const bool registry : {false, true}) {
            SCOPED_TRACE(file.name + (registry ? " through the registry" : " through the importer"));
            KVizScene* scene = CallersScene(mManager, MadeScene());
            const std::string before = SceneState(scene);
            std::string error;
            const bool read = registry ? ReadThroughRegistry(path, scene) : Import(path, scene, &error);
            if (read) continue;
            failedFormats.insert(file.name.substr(file.name.rfind('_') + 1));
            if (!registry) {
                EXPECT_FALSE(error.empty());
            }
            EXPECT_EQ(SceneState(scene), before);
            // The hierarchy answers as before: no dead entry among the root's children.
            for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) EXPECT_NE(scene->GetRootNode()->GetChild(i), nullptr);
        }
    }
    for (const auto& file : written) {
        const std::string name = file.name;
        EXPECT_EQ(failedFormats.count(name.substr(name.rfind('_') + 1)), 1u) << "no damaged " << name << " failed";
    }
}

}  // namespace reader_routes_test
