/*
 * Gives each test a fresh manager, built while test_format::Register is the installed registrar,
 * and a folder named for the process and the test. SetUp remembers the registrar it displaces, and
 * TearDown puts that one back once the manager is gone. The scene helpers create everything
 * through mManager, while the file helpers work only by paths inside mFolder.
 */
#pragma once
// A manager whose I/O plug-in registry holds the test format, and a private folder for the files
// a test writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/tests/kviz_test_format.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

class KVizIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousRegistrar = KVizIOPluginRegistrySetRegistrar(&test_format::Register);
        // The registrar has to be in place before this construction, since nothing here hands the
        // test format to the manager afterwards.
        mManager = std::make_unique<KVizSdkManager>();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        mFolder = std::filesystem::temp_directory_path() /
                  ("trevane_io_" + std::to_string(getpid()) + "_" + test->name());
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        mManager.reset();
        KVizIOPluginRegistrySetRegistrar(mPreviousRegistrar);
        // With an error code, remove_all reports a failure instead of throwing, so a leftover file
        // cannot break the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }
    std::string WriteFile(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(Path(name)) << text;
        return Path(name);
    }
    // A file that cannot be opened reads as an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    KVizScene* Scene(const std::vector<const char*>& childNames = {}) {
        KVizScene* scene = mManager->CreateKVizScene();
        for (const char* name : childNames) {
            scene->GetRootNode()->AddChild(mManager->CreateKVizNode(name));
        }
        return scene;
    }
    // Names of the root's direct children only, in child order; deeper nodes are not visited.
    static std::vector<std::string> ChildNames(KVizScene* scene) {
        std::vector<std::string> names;
        KVizNode* root = scene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
            names.push_back(root->GetChild(i)->GetName());
        return names;
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::filesystem::path mFolder;

private:
    KVizFormatRegistrar mPreviousRegistrar = nullptr;
};
