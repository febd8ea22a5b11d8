#pragma once

// A fresh host with the plug-in loaded and a scene built from a description, an export run on it,
// and the written file read back through the SDK.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene_description.h"

namespace export_test {

// Export option indexes.
enum : int {
    kAsciiViz = 5,
    kMasterScale = 6,
    kResamplingRate = 7,
    kExportAnimation = 8,
    kExportCameras = 11,
    kExportLights = 12,
    kExportGeometry = 13,
    kKeepEffectors = 67,
};

inline std::string TempFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "trevane_export_XXXXXX").string();
        return std::string(mkdtemp(pattern.data()) ? pattern : std::string("/tmp"));
    }();
    return folder;
}

// Builds the host scene of the description text; false (with the error) when it does not read.
inline ::testing::AssertionResult BuildScene(const std::string& text) {
    const std::string path = TempFolder() + "/scene.txt";
    std::ofstream(path) << text;
    std::string summary;
    const std::string error = BuildHostScene(path, summary);
    if (!error.empty()) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// The host with the plug-in loaded (its option sets defined on demand), and a scene.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadFreshHost()); }
    void TearDown() override { Halvex::Host::UnloadPlugin(); }

    void SetOption(int index, const Halvex::CValue& value) {
        ASSERT_TRUE(OptionSets().SetValue(index, value).Succeeded()) << index;
    }

    // A silent export of the open host scene into the folder; the converter stays for inspection.
    int Export(const std::string& fileName) {
        converter_ = std::make_unique<ExportConverter>(true);
        path_ = fileName.find('/') == std::string::npos ? TempFolder() + "/" + fileName : fileName;
        return converter_->Run(path_.c_str(), 0);
    }
    KVizScene* Exported() const { return converter_->GetScene(); }
    KVizNode* ExportedNode(const char* name) const { return Exported()->FindNodeByName(name); }

    // The host log's texts, joined.
    static std::string LogText() {
        std::string text;
        for (const auto& entry : Halvex::Host::Log()) text += entry.text.ToUtf8() + "\n";
        return text;
    }

    std::unique_ptr<ExportConverter> converter_;
    std::string path_;
};

// Reads a file written by an export with the SDK's reader of its format into a fresh scene of
// the reader's manager.
class ReadBack {
public:
    explicit ReadBack(const std::string& path) {
        scene_ = manager_.CreateKVizScene();
        int index = -1;
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        if (!registry || !registry->DetectReaderForFileName(path.c_str(), index) || index < 0) return;
        if (registry->IsNativeReader(index)) {
            KVizImporter* importer = KVizImporter::Create(&manager_, "");
            read_ = importer->Initialize(path.c_str()) && importer->Import(scene_);
            if (!read_) error_ = importer->GetLastErrorString();
            return;
        }
        std::unique_ptr<KVizReader> reader = registry->CreateReader(&manager_, nullptr, index);
        read_ = reader && reader->FileOpen(path.c_str()) && reader->Read(scene_, reader->GetReadOptions(true));
        if (!read_ && reader) error_ = reader->GetLastErrorString();
    }
    bool Read() const { return read_; }
    const std::string& Error() const { return error_; }
    KVizScene* Scene() const { return scene_; }
    KVizNode* Node(const char* name) const { return scene_->FindNodeByName(name); }

private:
    KVizSdkManager manager_;
    KVizScene* scene_ = nullptr;
    bool read_ = false;
    std::string error_;
};

}  // namespace export_test
