#pragma once
// The frame of the texture conversion tests: a host with the plug-in's option sets, the tools of
// the build (or misbehaving ones in a folder of the test's own), a scratch folder removed after
// the test, the warnings the conversion logged, and the listing of the process's temporary folder
// before and after.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "file/ktemporary_file_manager.h"
#include "platform/halvex/halvex_host.h"
#include "platform/imagetools/image_file.h"
#include "platform/process/process_run.h"
#include "plugin/images/image_tools.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/plugin_exports.h"

namespace image_test {

namespace fs = std::filesystem;

// The plug-in's callbacks by name, for the host's loader.
inline void* PluginCallback(const std::string& name) {
#define IMAGE_TEST_COMMAND_ENTRY(stem)                      \
    {#stem "_Init", reinterpret_cast<void*>(&stem##_Init)}, \
        {#stem "_Execute", reinterpret_cast<void*>(&stem##_Execute)},
    static const std::map<std::string, void*> callbacks = {
        {"HalvexLoadPlugin", reinterpret_cast<void*>(&HalvexLoadPlugin)},
        {"HalvexUnloadPlugin", reinterpret_cast<void*>(&HalvexUnloadPlugin)},
        {"VIZSeparator_Init", reinterpret_cast<void*>(&VIZSeparator_Init)},
        {"ExportVIZOptions_Define", reinterpret_cast<void*>(&ExportVIZOptions_Define)},
        {"ImportVIZOptions_Define", reinterpret_cast<void*>(&ImportVIZOptions_Define)},
        TREVANE_COMMAND_STEMS(IMAGE_TEST_COMMAND_ENTRY)};
#undef IMAGE_TEST_COMMAND_ENTRY
    const auto found = callbacks.find(name);
    return found == callbacks.end() ? nullptr : found->second;
}

// Every file and folder below the folder, by path.
inline std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) names.insert(entry.path().string());
    return names;
}

// A 6 x 4 picture whose samples all differ.
inline imagetools::Image Picture(int channels) {
    imagetools::Image image;
    std::string error;
    imagetools::AllocateImage(image, 6, 4, channels, error);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 5 + 3);
    return image;
}

// What tiffinfo, libtiff's own tool, says of the file; "" when it cannot read it.
inline std::string TiffinfoOf(const std::string& path) {
    ProcessRun run;
    run.program = "/usr/bin/tiffinfo";
    run.arguments = {path};
    const ProcessResult result = PlatformRunProcess(run);
    return result.Succeeded() ? result.output : std::string();
}

class ImageConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Halvex::Host::Reset();
        ASSERT_TRUE(Halvex::Host::LoadPlugin(PluginCallback));
        OptionSets().EnsureExportSet();
        SetConvertToTiff(true);
        char pattern[] = "/tmp/trevane_images_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mScratch = pattern;
        ASSERT_TRUE(SetImageToolFolder(TREVANE_IMAGE_TOOLS_DIR));
        SetImageToolTimeout(std::chrono::seconds(20));
        Halvex::Host::ClearLog();
        mTemporaryBefore = TemporaryListing();
    }
    void TearDown() override {
        SetImageToolFolder("");
        SetImageToolTimeout(std::chrono::seconds(60));
        std::error_code ignored;
        fs::remove_all(mScratch, ignored);
    }

    void SetConvertToTiff(bool convert) { OptionSets().SetValue(10, Halvex::CValue(convert)); }

    std::string Path(const std::string& name) const { return mScratch + "/" + name; }

    // Writes the picture at the path (made below the scratch folder) in the format.
    std::string Texture(const std::string& relative, imagetools::Format format, int channels = 3) {
        const std::string path = Path(relative);
        fs::create_directories(fs::path(path).parent_path());
        std::string error;
        EXPECT_TRUE(imagetools::WriteImage(path, format, Picture(channels), error)) << error;
        return path;
    }

    // A folder of tools for the test: each tool named is the misbehaving one in the mode given;
    // the others are the build's.
    std::string FakeTools(const std::string& mode, const std::set<std::string>& fakes) {
        const std::string folder = Path("tools-" + mode);
        fs::create_directories(folder);
        for (const char* tool : {"imginfo", "imgconv"}) {
            const std::string real = std::string(TREVANE_IMAGE_TOOLS_DIR) + "/" + tool;
            fs::create_symlink(fakes.count(tool) ? std::string(TREVANE_FAKE_IMAGE_TOOL) : real, folder + "/" + tool);
        }
        std::ofstream(folder + "/mode") << mode;
        EXPECT_TRUE(SetImageToolFolder(folder));
        return folder;
    }

    // The warnings the conversion logged to the host since the test began.
    std::string Warnings() const {
        std::string text;
        for (const auto& entry : Halvex::Host::Log())
            if (entry.severity == 2) text += entry.text.ToUtf8() + "\n";
        return text;
    }

    std::set<std::string> TemporaryListing() const {
        return Listing(KTemporaryFileManager::GetInstance()->GetFolder().Buffer());
    }
    // The files the test left in the process's temporary folder.
    std::set<std::string> LeftInTemporaryFolder() const {
        std::set<std::string> left;
        for (const std::string& name : TemporaryListing())
            if (!mTemporaryBefore.count(name)) left.insert(name);
        return left;
    }

    std::string mScratch;
    std::set<std::string> mTemporaryBefore;
};

}  // namespace image_test
