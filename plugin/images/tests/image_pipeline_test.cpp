// The callbacks in the SDK's own media pipeline: a scene whose mesh carries a texture is written
// to a VIZ file with its media embedded, and read back.
#include <fstream>
#include <sstream>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "image_test_fixture.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/images/image_converters.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace image_pipeline_test {

namespace fs = std::filesystem;
using imagetools::Format;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ImagePipelineTest : public image_test::ImageConversionTest {
protected:
    void SetUp() override {
        ImageConversionTest::SetUp();
        mManager = std::make_unique<KVizSdkManager>();
    }
    void TearDown() override {
        mManager.reset();
        ImageConversionTest::TearDown();
    }

    // One quad carrying the texture of the file.
    KVizScene* TexturedScene(const std::string& texturePath) {
        KVizScene* scene = mManager->CreateKVizScene();
        KVizNode* node = mManager->CreateKVizNode("Panel");
        KVizMesh* mesh = mManager->CreateKVizMesh("panel");
        mesh->InitControlPoints(4);
        mesh->InitNormals(4);
        const KVizVec4 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(corners[i], KVizVec4(0, 0, 1), i);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        KVizTexture* texture = mManager->CreateKVizTexture("Grain");
        texture->SetFileName(texturePath.c_str());
        mesh->AddTexture(texture);
        return scene;
    }

    bool WriteEmbedded(KVizScene* scene, const std::string& path) {
        KVizWriterViz6 writer(mManager.get(), nullptr);
        if (!writer.FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = writer.GetWriteOptions();
        options->GetOption("EMBEDDED").SetBool(true);
        const bool written = writer.Write(scene, options);
        options->Destroy();
        return writer.FileClose() && written;
    }

    // The file name of the scene's first video after reading the file.
    std::string ReadBack(const std::string& path) {
        KVizReaderViz6 reader(mManager.get(), nullptr);
        if (!reader.FileOpen(path.c_str())) return "not opened";
        KVizStreamOptions* options = reader.GetReadOptions(true);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader.Read(scene, options);
        options->Destroy();
        reader.FileClose();
        if (!read || scene->GetVideoCount() != 1) return "not read";
        return scene->GetVideo(0)->GetFileName();
    }

    std::unique_ptr<KVizSdkManager> mManager;
};

// Exported as TIFF and imported back into the source's format, beside the other extracted media,
// whatever the texture's name; the user's texture is untouched and no temporary file but the
// imported media stays.
TEST_F(ImagePipelineTest, TexturesTravelAsTiffAndComeBackInTheirFormat) {
    RegisterImageConverters(mManager.get());
    const struct Case {
        std::string name;
        Format format;
    } cases[] = {
        {"wood grain.tga", Format::kTga},
        {"it's \"quoted\"; $(touch pwned).bmp", Format::kBmp},
        {"caf\xc3\xa9 \xe6\x9c\xa8.ppm", Format::kPpm},
        {"..leading dots.tga", Format::kTga},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Texture("maps/" + c.name, c.format);
        const std::string before = Bytes(source);
        const std::string file = Path("scene " + std::to_string(&c - cases) + ".viz");
        ASSERT_TRUE(WriteEmbedded(TexturedScene(source), file));
        EXPECT_TRUE(LeftInTemporaryFolder().empty()) << "the converted TIFF went with the write";
        // The file holds a TIFF, not the source's bytes.
        const std::string written = Bytes(file);
        EXPECT_EQ(written.find(before.substr(before.size() - 40)), std::string::npos);

        const std::string imported = ReadBack(file);
        ASSERT_EQ(fs::path(imported).filename().string(), c.name) << Warnings();
        EXPECT_NE(imported, source);
        imagetools::Image image;
        imagetools::ImageFacts facts;
        std::string error;
        ASSERT_TRUE(imagetools::ReadImage(imported, image, facts, error)) << error;
        EXPECT_EQ(facts.format, c.format);
        EXPECT_EQ(image.pixels, image_test::Picture(3).pixels);
        EXPECT_EQ(Bytes(source), before);
        // Only the imported file, in its folder, stays.
        for (const std::string& left : LeftInTemporaryFolder())
            EXPECT_TRUE(left == imported || imported.rfind(left + "/", 0) == 0) << left;
        fs::remove(imported);
        fs::remove(fs::path(imported).parent_path());
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(Warnings(), "");
}

// With ConvertToTiff off, or when the tools fail, the texture is embedded as it is and comes back
// byte for byte.
TEST_F(ImagePipelineTest, UnconvertedTexturesTravelAsTheyAre) {
    RegisterImageConverters(mManager.get());
    const std::string source = Texture("maps/plain.tga", Format::kTga);
    for (const char* mode : {"off", "fail"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "off") {
            SetConvertToTiff(false);
        } else {
            SetConvertToTiff(true);
            FakeTools(mode, {"imgconv"});
        }
        const std::string file = Path(std::string(mode) + ".viz");
        ASSERT_TRUE(WriteEmbedded(TexturedScene(source), file));
        EXPECT_TRUE(LeftInTemporaryFolder().empty());
        const std::string imported = ReadBack(file);
        EXPECT_EQ(fs::path(imported).filename(), "plain.tga");
        EXPECT_NE(imported, source);
        EXPECT_EQ(Bytes(imported), Bytes(source));
        fs::remove(imported);
        fs::remove(fs::path(imported).parent_path());
    }
    EXPECT_NE(Warnings().find("imgconv exit status 3"), std::string::npos);
}

// Read by a run without converters, the embedded image is the TIFF itself, which tiffinfo reads.
TEST_F(ImagePipelineTest, EmbeddedImageIsATiffThatTiffinfoReads) {
    KVizImageConverter* converter = mManager->CreateKVizImageConverter();
    const std::string source = Texture("maps/bark.bmp", Format::kBmp);
    converter->RegisterConverter("bmp", ConvertImageToTiff);
    const std::string file = Path("bark.viz");
    ASSERT_TRUE(WriteEmbedded(TexturedScene(source), file));
    mManager->DestroyKVizImageConverter(converter);
    const std::string imported = ReadBack(file);
    ASSERT_EQ(fs::path(imported).extension(), ".tif") << imported;
    const std::string report = image_test::TiffinfoOf(imported);
    EXPECT_NE(report.find("Image Width: 6 Image Length: 4"), std::string::npos) << report;
    EXPECT_NE(report.find("RGB color"), std::string::npos) << report;
    fs::remove(imported);
}

}  // namespace image_pipeline_test
