// The textured scenes the host runner sent through VIZ files with their media embedded as TIFF
// (binary and ASCII) and imported back: the file holds a TIFF that tiffinfo reads, and the
// imported texture names the copy of the image the import made, in its own format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/viz/kviz_reader_viz6.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/process/process_run.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace import_textured_runner_test {

namespace fs = std::filesystem;

#ifdef TREVANE_TEXTURED_RUNNER_DIR
const std::string kRunnerDir = TREVANE_TEXTURED_RUNNER_DIR;
#else
const std::string kRunnerDir;
#endif
// The texture's path as the scene description gives it: blanks and non-ASCII letters.
const std::string kSourceName = "bois vein\xc3\xa9 \xc3\xbc.ppm";
const std::string kSource = kRunnerDir + "/maps \xc3\xa9/" + kSourceName;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A word of the scene description: %XX stands for a byte.
std::string Unescaped(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size()) {
            out += static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

// The words of the first "texture" statement of a scene the runner wrote.
std::vector<std::string> TextureStatement(const std::string& dump) {
    std::istringstream lines(Bytes(dump));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("texture ", 0) != 0) continue;
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    }
    return {};
}

std::string Tiffinfo(const std::string& path) {
    ProcessRun run;
    run.program = "/usr/bin/tiffinfo";
    run.arguments = {path};
    const ProcessResult result = PlatformRunProcess(run);
    return result.Succeeded() ? result.output : std::string();
}

struct RunnerCase {
    const char* file;  // the VIZ file the runner wrote, and its dump after the import (.txt)
    bool embedded;     // an ASCII file embeds no media
};

const RunnerCase kCases[] = {{"binary", true}, {"ascii", false}};

TEST(ImportTexturedRunnerTest, TextureComesBackFromTheFilesMediaInItsOwnFormat) {
    ASSERT_FALSE(kRunnerDir.empty());
    // The user's image is as the build put it there.
    EXPECT_EQ(Bytes(kSource), Bytes(std::string(TREVANE_TESTDATA_DIR) + "/halvex/textures/wood grain.ppm"));
    for (const RunnerCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::string> words = TextureStatement(kRunnerDir + "/" + c.file + ".txt");
        ASSERT_EQ(words.size(), 6u);
        const fs::path imported = Unescaped(words[2]);
        EXPECT_EQ(imported.filename().string(), kSourceName);
        if (c.embedded) {
            EXPECT_NE(imported.string(), kSource);
            EXPECT_EQ(imported.parent_path().filename().string().rfind("media", 0), 0u) << imported;
        } else {
            EXPECT_EQ(imported.string(), kSource);
        }
        // The host read a PPM's size there when the import made the clip.
        EXPECT_EQ(words[3] + " " + words[4] + " " + words[5], "8 4 Oak_UV");
    }
}

TEST(ImportTexturedRunnerTest, BinaryFileHoldsTheTextureAsATiffThatTiffinfoReads) {
    for (const RunnerCase& c : kCases) {
        SCOPED_TRACE(c.file);
        // Read without image converters: the embedded image is extracted as it is stored.
        KVizSdkManager manager;
        KVizReaderViz6 reader(&manager, nullptr);
        ASSERT_TRUE(reader.FileOpen((kRunnerDir + "/" + c.file + ".viz").c_str()));
        KVizStreamOptions* options = reader.GetReadOptions(true);
        KVizScene* scene = manager.CreateKVizScene();
        const bool read = reader.Read(scene, options);
        options->Destroy();
        reader.FileClose();
        ASSERT_TRUE(read);
        ASSERT_EQ(scene->GetVideoCount(), 1);
        const std::string extracted = scene->GetVideo(0)->GetFileName();
        if (c.embedded) {
            EXPECT_EQ(fs::path(extracted).extension(), ".tif") << extracted;
            EXPECT_EQ(std::string(scene->GetVideo(0)->GetOriginalFilename()), kSource);
            const std::string report = Tiffinfo(extracted);
            EXPECT_NE(report.find("Image Width: 8 Image Length: 4"), std::string::npos) << report;
            EXPECT_NE(report.find("RGB color"), std::string::npos) << report;
        } else {
            EXPECT_EQ(extracted, kSource);
        }

        KVizNode* shelf = scene->FindNodeByName("shelf");
        auto* mesh = shelf ? dynamic_cast<KVizMesh*>(shelf->GetNodeAttribute()) : nullptr;
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetTextureCount(0), 1);
        EXPECT_STREQ(mesh->GetTexture(0, 0)->GetName(), "oak");
        EXPECT_STREQ(mesh->GetLayer(0)->GetUVs()->GetName().Buffer(), "Oak_UV");
        ASSERT_EQ(mesh->GetMaterialCount(0), 1);
        EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "oak");
    }
}

}  // namespace import_textured_runner_test
