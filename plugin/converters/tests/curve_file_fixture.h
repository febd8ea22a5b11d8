#pragma once

// Converter tests whose VIZ scenes go through a file: written by the SDK's exporter and read back
// by its importer, so that the file format sits between the two halves of a transfer.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "animation/kviz_take_node.h"
#include "converter_fixture.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "plugin/converters/object_converter.h"
#include "scene/kviz_scene.h"

namespace curve_file_fixture {

// The option values the converters read in a test, by index; unset ones read empty (off).
inline std::map<int, Halvex::CValue>& Options() {
    static std::map<int, Halvex::CValue> options;
    return options;
}

inline Halvex::CValue ReadOption(int index) {
    const auto found = Options().find(index);
    return found == Options().end() ? Halvex::CValue() : found->second;
}

}  // namespace curve_file_fixture

class CurveFileTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        curve_file_fixture::Options().clear();
        SetConverterOptionReader(&curve_file_fixture::ReadOption);
        scene_ = manager_->CreateKVizScene();
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        folder_ = std::filesystem::temp_directory_path() / ("trevane_curves_" + std::to_string(::getpid()) + "_" + test);
        std::filesystem::create_directories(folder_);
    }

    void TearDown() override {
        SetConverterOptionReader(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void SetOption(int index, bool on) { curve_file_fixture::Options()[index] = Halvex::CValue(on); }

    // A node of the scene bound to a host object.
    PluginNode* SceneNode(const char* name, const Halvex::CRef& host = Halvex::CRef()) {
        PluginNode* node = Node(name, host);
        scene_->GetRootNode()->AddChild(node);
        return node;
    }

    // The scene with its take "Take 001" written to a file and read into a new scene; null on a
    // failure, which the test reports.
    KVizScene* ThroughFile(const char* fileName) {
        KVizTakeRecord take;
        take.mName = "Take 001";
        scene_->SetTakeInfo(take);
        scene_->SetCurrentTakeName("Take 001");
        const std::string path = (folder_ / fileName).string();
        KVizExporter* exporter = KVizExporter::Create(manager_.get(), "");
        const bool written = exporter->Initialize(path.c_str()) && exporter->Export(scene_);
        exporter->Destroy();
        EXPECT_TRUE(written) << path;
        if (!written) return nullptr;
        KVizImporter* importer = KVizImporter::Create(manager_.get(), "");
        KVizScene* read = manager_->CreateKVizScene();
        const bool ok = importer->Initialize(path.c_str()) && importer->Import(read);
        EXPECT_TRUE(ok) << importer->GetLastErrorString();
        importer->Destroy();
        return ok ? read : nullptr;
    }

    // The node of a read scene, its take "Take 001" made current.
    static PluginNode* ReadNode(KVizScene* scene, const char* name) {
        auto* node = scene ? dynamic_cast<PluginNode*>(scene->FindNodeByName(name)) : nullptr;
        if (node) node->SetCurrentTakeNode("Take 001");
        return node;
    }

    KVizScene* scene_ = nullptr;
    std::filesystem::path folder_;
};
