/*
 * Gives import tests a full round trip. SetUp loads a fresh host and makes a temporary folder and
 * an SDK scene; a test fills that scene through Add, saves it with Write, and hands the returned
 * path to Import, which runs the plug-in's command in the host. Options must be set before Import,
 * since its arguments carry just the path and the take. The remaining helpers read the host scene
 * and its settings to check the outcome.
 */
#pragma once

// A host with the plug-in loaded and its import pass installed, and VIZ files written by the
// SDK's own writer from scenes built in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "io/kviz_exporter.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"

namespace import_fixture {

// The factory handed to the plug-in: an export request gets null, so only imports have a converter
// here.
inline std::unique_ptr<SceneConverter> MakeImportOnly(bool import, bool silent) {
    if (!import) return nullptr;
    return std::make_unique<ImportConverter>(silent);
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host comes first and the factory after it; tests that load another fresh host repeat
        // both steps in this order.
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&MakeImportOnly);
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/trevane_import_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        sdk_ = std::make_unique<KVizSdkManager>();
        scene_ = sdk_->CreateKVizScene();
    }
    void TearDown() override {
        // With an error code remove_all reports a failed clean-up there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        SetSceneConverterFactory(nullptr);
    }

    // A node of the SDK scene under the parent (the root when null), at a local translation.
    KVizNode* Add(const char* name, KVizNode* parent = nullptr, KVizNodeAttribute* attribute = nullptr,
                  KVizVec4 translation = KVizVec4(0, 0, 0)) {
        KVizNode* node = sdk_->CreateKVizNode(name);
        if (attribute) node->SetNodeAttribute(attribute);
        node->SetLclTranslation(translation);
        (parent ? parent : scene_->GetRootNode())->AddChild(node);
        return node;
    }
    KVizNodeAttribute* Null() { return sdk_->CreateKVizNull(); }
    KVizNodeAttribute* Skeleton(KVizSkeleton::ESkeletonType type) {
        KVizSkeleton* skeleton = sdk_->CreateKVizSkeleton();
        skeleton->SetSkeletonType(type);
        return skeleton;
    }

    // The scene written by the SDK (format 0: VIZ 6 binary); the path.
    std::string Write(const std::string& name, int format = 0) {
        const std::string path = (std::filesystem::path(folder_) / name).string();
        KVizExporter* exporter = KVizExporter::Create(sdk_.get(), "");
        // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value,
        // so the path comes back even after a failure.
        EXPECT_TRUE(exporter->Initialize(path.c_str()));
        EXPECT_TRUE(exporter->SetFileFormat(format));
        EXPECT_TRUE(exporter->Export(scene_));
        return path;
    }

    static bool Import(const std::string& path, int take = 0) {
        Halvex::CValueArray arguments;
        arguments.Add(Halvex::CValue(Halvex::CString::FromUtf8(path)));
        arguments.Add(Halvex::CValue(take));
        Halvex::CStatus status;
        const Halvex::CValue returned = RunCommand(L"VIZImport", arguments, &status);
        // Both must hold: the command ran without error and it returned true.
        return status.Succeeded() && static_cast<bool>(returned);
    }
    static void SetOption(const wchar_t* command, const Halvex::CValue& value) { RunCommand(command, Args(value)); }

    // The host object of that name anywhere in the scene; invalid when none.
    static Halvex::X3DObject Find(const wchar_t* name) {
        const Halvex::CRefArray found = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).FindChildren(name);
        return found.GetCount() > 0 ? Halvex::X3DObject(found.GetItem(0L)) : Halvex::X3DObject();
    }
    // Counts descendants at every depth but not the root: A with its child B, plus C and Old,
    // gives 4.
    static int CountObjects() {
        return static_cast<int>(Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).FindChildren().GetCount());
    }
    static bool ChildCompensation() {
        return static_cast<bool>(RunCommand(L"GetUserPref", Args(Halvex::CValue(L"HX3D_NODETRANSFORM_CHILD_COMPENSATE"))));
    }
    // Read as a double, so values beyond int range such as 1e12 compare exactly.
    static double Play(const wchar_t* name) {
        return static_cast<double>(Halvex::Application().GetActiveProject().GetPlayControl().GetParameterValue(name));
    }

    std::string folder_;
    std::unique_ptr<KVizSdkManager> sdk_;
    // Created by sdk_ and not deleted here.
    KVizScene* scene_ = nullptr;
};

}  // namespace import_fixture
