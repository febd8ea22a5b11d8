#pragma once

// Camera and light round trips: host objects exported into a VIZ scene by their converters,
// written to a VIZ file with the SDK's writer, read back with its reader into the scene of a
// second manager, and imported by the converters into a fresh host scene.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "animation/kviz_take_node.h"
#include "converter_fixture.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "plugin/converters/object_converter.h"
#include "scene/kviz_scene.h"

namespace camera_light_test {

// One key of a host function curve.
struct HostKey {
    double frame;
    double value;
    int interpolation;
};

inline bool gImportAnimation = true;

inline Halvex::CValue Options(int index) { return index == 36 ? Halvex::CValue(gImportAnimation) : Halvex::CValue(); }

// A new function curve on the parameter with the keys.
inline void Animate(Halvex::Parameter parameter, const std::vector<HostKey>& keys) {
    Halvex::CRef made;
    parameter.AddFCurve(20, made);
    Halvex::FCurve curve(made);
    for (const HostKey& key : keys) curve.AddKey(Halvex::CTime(key.frame), Halvex::CValue(key.value), key.interpolation);
}

inline std::vector<HostKey> KeysOf(const Halvex::Parameter& parameter) {
    std::vector<HostKey> out;
    const Halvex::FCurve curve(parameter.GetSource());
    for (const Halvex::FCurveKey& key : curve.GetKeys())
        out.push_back({key.GetTime().GetTime(Halvex::hxFrames), static_cast<double>(key.GetValue()), key.GetInterpolation()});
    return out;
}

inline void ExpectSameKeys(const std::vector<HostKey>& got, const std::vector<HostKey>& wanted, const char* what) {
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].frame, wanted[i].frame, 1e-4) << what << " key " << i;
        EXPECT_NEAR(got[i].value, wanted[i].value, 1e-4 * (1.0 + std::fabs(wanted[i].value))) << what << " key " << i;
        EXPECT_EQ(got[i].interpolation, wanted[i].interpolation) << what << " key " << i;
    }
}

inline double Value(const Halvex::ProjectItem& item, const wchar_t* name) { return static_cast<double>(item.GetParameterValue(name)); }

class CameraLightTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        gImportAnimation = true;
        SetConverterOptionReader(&Options);
        char pattern[] = "/tmp/trevane_camera_light_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        scene_ = manager_->CreateKVizScene();
    }

    void TearDown() override {
        SetConverterOptionReader(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A node of the export scene under parent (the root when null), bound to the host object.
    PluginNode* ExportNode(const char* name, const Halvex::CRef& host, KVizNodeAttribute* attribute,
                           KVizNode* parent = nullptr) {
        PluginNode* node = Node(name, host);
        (parent ? parent : scene_->GetRootNode())->AddChild(node);
        if (attribute) node->SetNodeAttribute(attribute);
        return node;
    }

    // Writes the export scene, starts a fresh host and reads the file back; the nodes that have
    // "Take 001" get it as their current take, as the import pass selects the file's take.
    KVizScene* RoundTrip(const char* fileName = "scene.viz") {
        const std::string path = folder_ + "/" + fileName;
        KVizExporter* exporter = KVizExporter::Create(manager_.get(), "");
        EXPECT_TRUE(exporter->Initialize(path.c_str()));
        EXPECT_TRUE(exporter->Export(scene_));
        exporter->Destroy();

        Halvex::Host::Reset();
        root_ = Halvex::Application().GetActiveSceneRoot();
        readManager_ = std::make_unique<KVizSdkManager>();
        PluginNode::InstallFactory(*readManager_);
        read_ = readManager_->CreateKVizScene();
        KVizImporter* importer = KVizImporter::Create(readManager_.get(), "");
        EXPECT_TRUE(importer->Initialize(path.c_str()));
        EXPECT_TRUE(importer->Import(read_));
        importer->Destroy();
        SelectTake(read_->GetRootNode());
        return read_;
    }

    PluginNode* ReadNode(const char* name) const {
        KVizNode* node = read_ ? read_->FindNodeByName(name) : nullptr;
        return dynamic_cast<PluginNode*>(node);
    }

    std::string folder_;
    KVizScene* scene_ = nullptr;
    std::unique_ptr<KVizSdkManager> readManager_;
    KVizScene* read_ = nullptr;

private:
    static void SelectTake(KVizNode* node) {
        if (!node) return;
        for (int i = 0; i < node->GetTakeNodeCount(); ++i)
            if (std::string(node->GetTakeNode(i)->GetName()) == "Take 001") node->SetCurrentTakeNode(i);
        for (int i = 0; i < node->GetChildCount(); ++i) SelectTake(node->GetChild(i));
    }
};

}  // namespace camera_light_test
