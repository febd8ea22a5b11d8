// The two callbacks called as the SDK's writers and readers call them.
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "file/ktemporary_file_manager.h"
#include "image_test_fixture.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_tiff.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/images/image_converters.h"

namespace image_converters_test {

using image_test::fs::exists;
using imagetools::Format;
namespace fs = std::filesystem;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool NoChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

std::vector<std::uint8_t> Pixels(const KVizImageBuffer& image) {
    return std::vector<std::uint8_t>(image.GetPixels(), image.GetPixels() + image.GetPixelBytes());
}

class ImageConvertersTest : public image_test::ImageConversionTest {
protected:
    // A folder of the process's temporary folder standing for the one a reader extracts media into,
    // with the TIFF name the reader gives the callback listed as the reader lists it.
    std::string MediaFile(const std::string& name) {
        mMedia = std::string(KTemporaryFileManager::GetInstance()->GetFolder().Buffer()) + "/images-test-" +
                 std::to_string(getpid());
        fs::create_directories(mMedia);
        const std::string path = mMedia + "/" + name;
        KTemporaryFileManager::GetInstance()->Register(KString(path.c_str()), true);
        return path;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!mMedia.empty()) fs::remove_all(mMedia, ignored);
        ImageConversionTest::TearDown();
    }
    // A buffer as the reader hands it over: the image read from the embedded TIFF, the source's
    // name, the flag clear.
    static void FillAsReader(KVizImageBuffer& image, const char* source) {
        image.Init(6, 4, true, KVizImageBuffer::eRGB, 3);
        const imagetools::Image picture = image_test::Picture(3);
        std::copy(picture.pixels.begin(), picture.pixels.end(), image.GetPixels());
        image.SetFileName(source);
        image.SetUseOriginalPath(false);
    }

    std::string mMedia;
};

TEST_F(ImageConvertersTest, RegistrationGivesEachManagerItsOwnConverter) {
    RegisterImageConverters(nullptr);
    auto manager = std::make_unique<KVizSdkManager>();
    RegisterImageConverters(manager.get());
    RegisterImageConverters(manager.get());
    ASSERT_EQ(manager->GetObjectCount(KVizImageConverter::ClassId), 2);
    auto* converter = static_cast<KVizImageConverter*>(manager->GetObject(KVizImageConverter::ClassId, 0));
    FakeTools("record", {"imginfo", "imgconv"});
    SetConvertToTiff(false);
    // Every registered extension, in any case, reaches a callback; with ConvertToTiff off, none
    // starts a tool and each leaves the file to travel as it is.
    for (const char* name : {"a.bmp", "b.CIN", "c.fido", "d.gif", "e.jpg", "f.jpe", "g.jpeg", "h.jfif", "i.pcx",
                             "j.ppm", "k.psd", "l.pct", "m.rgb", "n.rgba", "o.sgi", "p.pic", "q.TgA", "r.rla",
                             "s.yuv", "t.tif", "u.TIFF"}) {
        KVizImageBuffer image;
        image.SetUseOriginalPath(true);
        KString fileName(name);
        EXPECT_FALSE(converter->Convert(0, fileName, &image)) << name;
        EXPECT_TRUE(image.GetOriginalFormat()) << name;
        EXPECT_FALSE(image.IsAllocated()) << name;
        EXPECT_STREQ(fileName.Buffer(), name);
    }
    // An extension not registered reaches no callback: the buffer keeps its name.
    KVizImageBuffer image;
    KString png("texture.png");
    EXPECT_FALSE(converter->Convert(0, png, &image));
    EXPECT_STREQ(image.GetFileName().Buffer(), "");
    EXPECT_FALSE(exists(Path("tools-record/calls")));
}

// Names a shell would split, expand or run reach the tools as they are, and the texture comes
// back as the TIFF the tools made of it; no temporary file stays behind.
TEST_F(ImageConvertersTest, ExportConvertsTexturesWhateverTheirNames) {
    const struct Case {
        std::string name;
        Format format;
        int channels;
    } cases[] = {
        {"plain.tga", Format::kTga, 3},
        {"two words/with spaces.tga", Format::kTga, 4},
        {"quote\"d 'single'.ppm", Format::kPpm, 3},
        {"semi;colon & pipe|.bmp", Format::kBmp, 3},
        {"$(touch pwned) `touch pwned`.tga", Format::kTga, 3},
        {"-starts-like-an-option.bmp", Format::kBmp, 4},
        {"caf\xc3\xa9 \xe6\x9c\xa8\xe7\x9b\xae.tga", Format::kTga, 3},
        {"..double..dots...ppm", Format::kPpm, 3},
        {"sub/../up.TGA", Format::kTga, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Texture(c.name, c.format, c.channels);
        const std::string before = FileBytes(source);
        KVizImageBuffer image;
        KString fileName(source.c_str());
        ASSERT_EQ(ConvertImageToTiff(0, fileName, &image), 0) << Warnings();
        EXPECT_FALSE(image.GetOriginalFormat());
        EXPECT_STREQ(image.GetFileName().Buffer(), source.c_str());
        EXPECT_EQ(image.GetWidth(), 6);
        EXPECT_EQ(image.GetHeight(), 4);
        EXPECT_EQ(image.GetChannels(), c.channels);
        EXPECT_EQ(Pixels(image), image_test::Picture(c.channels).pixels);
        EXPECT_EQ(fs::path(fileName.Buffer()).filename().string().rfind("texfile", 0), 0u) << fileName.Buffer();
        EXPECT_FALSE(exists(fileName.Buffer())) << "the temporary TIFF is removed once read";
        EXPECT_EQ(FileBytes(source), before);
    }
    EXPECT_TRUE(LeftInTemporaryFolder().empty());
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists(Path("pwned")));
    EXPECT_EQ(Warnings(), "");
    EXPECT_TRUE(NoChildLeft());
    // A name beginning like an option is given as a path.
    EXPECT_EQ(ImageToolArgument(KString("-x.tga")), "./-x.tga");
    EXPECT_EQ(ImageToolArgument(KString("/a/-x.tga")), "/a/-x.tga");
}

// A tool missing, failing, printing garbage, hanging or dying: a warning, the texture keeps its
// own format, nothing stays in the temporary folder and no process is left.
TEST_F(ImageConvertersTest, ExportFailuresKeepTheTextureAsItIs) {
    const std::string source = Texture("wood grain.tga", Format::kTga);
    const std::string before = FileBytes(source);
    const struct Case {
        const char* mode;
        std::set<std::string> fakes;
        const char* warning;
        const char* imginfoMode = nullptr;
    } cases[] = {
        {"missing", {}, "could not be started"},
        {"fail", {"imginfo"}, "imginfo exit status 3"},
        {"garbage", {"imginfo"}, "no usable description"},
        {"record", {"imginfo"}, "no usable description"},  // ends well but says nothing
        {"hang", {"imginfo"}, "imginfo stopped after its time limit"},
        {"crash", {"imginfo"}, "imginfo ended by signal 9"},
        {"fail", {"imgconv"}, "imgconv exit status 3"},
        {"garbage", {"imgconv"}, "imgconv made no readable TIFF"},
        // imginfo answers at once, so that only imgconv meets the time limit.
        {"hang", {"imginfo", "imgconv"}, "imgconv stopped after its time limit", "report"},
        {"crash", {"imgconv"}, "imgconv ended by signal 9"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.mode) + (c.fakes.empty() ? "" : " " + *c.fakes.rbegin());
        SCOPED_TRACE(label);
        Halvex::Host::ClearLog();
        // Long enough for a real tool on a busy machine, short for the one that hangs.
        const bool hang = std::string(c.mode) == "hang";
        SetImageToolTimeout(hang ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(20000));
        if (std::string(c.mode) == "missing") {
            fs::create_directories(Path("empty"));
            ASSERT_TRUE(SetImageToolFolder(Path("empty")));
        } else {
            const std::string folder = FakeTools(c.mode, c.fakes);
            if (c.imginfoMode) std::ofstream(folder + "/imginfo.mode") << c.imginfoMode;
        }
        KVizImageBuffer image;
        KString fileName(source.c_str());
        EXPECT_EQ(ConvertImageToTiff(0, fileName, &image), 1);
        EXPECT_TRUE(image.GetOriginalFormat());
        EXPECT_TRUE(image.IsValid()) << "valid and empty: the writers embed the file as it is";
        EXPECT_FALSE(image.IsAllocated());
        EXPECT_STREQ(fileName.Buffer(), source.c_str());
        EXPECT_NE(Warnings().find(c.warning), std::string::npos) << Warnings();
        EXPECT_TRUE(LeftInTemporaryFolder().empty());
        EXPECT_EQ(FileBytes(source), before);
        EXPECT_TRUE(NoChildLeft());
        fs::remove_all(Path("tools-" + std::string(c.mode)));
    }
}

TEST_F(ImageConvertersTest, ImportRestoresTheSourceFormatBesideTheExtractedFile) {
    const std::string tiff = MediaFile("wood.tif");
    KVizImageBuffer image;
    // The source named the Windows way: only its file name counts.
    FillAsReader(image, "C:\\maps\\old\\wood.tga");
    KString fileName(tiff.c_str());
    ASSERT_EQ(ConvertTiffImage(1, fileName, &image), 0) << Warnings();
    EXPECT_EQ(std::string(fileName.Buffer()), mMedia + "/wood.tga");
    EXPECT_FALSE(exists(tiff));
    imagetools::Image back;
    imagetools::ImageFacts facts;
    std::string error;
    ASSERT_TRUE(imagetools::ReadImage(fileName.Buffer(), back, facts, error)) << error;
    EXPECT_EQ(facts.format, Format::kTga);
    EXPECT_EQ(back.pixels, image_test::Picture(3).pixels);

    // A name taken already is never written over; hostile names stay inside the folder.
    const struct Case {
        const char* source;
        const char* restored;
    } cases[] = {
        {"/elsewhere/wood.tga", "wood-1.tga"},
        {"../../../../outside.bmp", "outside.bmp"},
        {"D:\\a\\b\\..\\$(x); \"q\".ppm", "$(x); \"q\".ppm"},
        // Nothing of the name is left to tell imgconv a format: the texture stays the TIFF.
        {"..", "m3.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FillAsReader(image, c.source);
        KString name(MediaFile(std::string("m") + std::to_string(&c - cases) + ".tif").c_str());
        ASSERT_EQ(ConvertTiffImage(1, name, &image), 0) << Warnings();
        EXPECT_EQ(std::string(name.Buffer()), mMedia + "/" + c.restored);
    }
    EXPECT_EQ(image_test::Listing(mMedia).size(), 5u) << "one file each, no TIFF left";
    EXPECT_FALSE(exists(Path("../../../../outside.bmp")));
    EXPECT_NE(Warnings().find("m3.tif; the texture stays a TIFF"), std::string::npos) << Warnings();
}

// A TIFF source stays the TIFF written (no tool runs); tiffinfo reads it.
TEST_F(ImageConvertersTest, ImportOfATiffSourceKeepsTheUncompressedTiff) {
    FakeTools("record", {"imginfo", "imgconv"});
    const std::string tiff = MediaFile("photo.tif");
    KVizImageBuffer image;
    FillAsReader(image, "/maps/photo.TIFF");
    KString fileName(tiff.c_str());
    ASSERT_EQ(ConvertTiffImage(1, fileName, &image), 0);
    EXPECT_EQ(std::string(fileName.Buffer()), tiff);
    EXPECT_FALSE(KVizIsCompressedTiff(fileName));
    const std::string report = image_test::TiffinfoOf(tiff);
    EXPECT_NE(report.find("Image Width: 6 Image Length: 4"), std::string::npos) << report;
    EXPECT_NE(report.find("Compression Scheme: None"), std::string::npos) << report;
    EXPECT_FALSE(exists(Path("tools-record/calls")));
}

// A Cineon source asks imgconv for that format; when the tool cannot make it, the texture stays
// the TIFF with its name, and the file made for the tool goes.
TEST_F(ImageConvertersTest, ImportFailuresKeepTheTiff) {
    SetImageToolTimeout(std::chrono::milliseconds(3000));
    const std::string folder = FakeTools("record", {"imgconv"});
    const std::string tiff = MediaFile("wood.tif");
    KVizImageBuffer image;
    FillAsReader(image, "/maps/wood.cin");
    KString fileName(tiff.c_str());
    ASSERT_EQ(ConvertTiffImage(1, fileName, &image), 0);
    EXPECT_EQ(FileBytes(folder + "/calls"), "imgconv\n" + tiff + "\n" + mMedia + "/wood.cin\n-format\nCINEON\n");
    EXPECT_EQ(std::string(fileName.Buffer()), tiff);
    EXPECT_EQ(image_test::Listing(mMedia), std::set<std::string>{tiff});
    EXPECT_NE(Warnings().find("stays a TIFF"), std::string::npos);

    for (const char* mode : {"fail", "hang", "garbage"}) {
        SCOPED_TRACE(mode);
        FakeTools(mode, {"imgconv"});
        FillAsReader(image, "/maps/wood.bmp");
        fileName = tiff.c_str();
        EXPECT_EQ(ConvertTiffImage(1, fileName, &image), 0);
        EXPECT_EQ(std::string(fileName.Buffer()), tiff);
        EXPECT_EQ(image_test::Listing(mMedia), std::set<std::string>{tiff});
        EXPECT_TRUE(NoChildLeft());
    }
}

// Only media this process extracted are written: a file of the user's is never touched, even
// when its name ends in .tif.
TEST_F(ImageConvertersTest, ImportNeverWritesAUsersFile) {
    const std::string users = Texture("mine.tif", Format::kTiff);
    const std::string before = FileBytes(users);
    KVizImageBuffer image;
    FillAsReader(image, "/maps/mine.tga");
    for (const std::string& path : {users, Path("new.tif"), Path("sub/../mine.tif")}) {
        KString fileName(path.c_str());
        EXPECT_EQ(ConvertTiffImage(1, fileName, &image), 1);
        EXPECT_EQ(std::string(fileName.Buffer()), path);
    }
    EXPECT_EQ(FileBytes(users), before);
    EXPECT_FALSE(exists(Path("new.tif")));
    EXPECT_FALSE(exists(Path("mine.tga")));
    EXPECT_NE(Warnings().find("not an extracted media file"), std::string::npos);
}

TEST_F(ImageConvertersTest, DirectionsThatSaveNothingSayTheyDidNot) {
    FakeTools("record", {"imginfo", "imgconv"});
    const std::string media = MediaFile("x.tga");
    KVizImageBuffer image;
    FillAsReader(image, "/maps/x.tga");
    KString fileName(media.c_str());
    EXPECT_EQ(ConvertImageToTiff(1, fileName, &image), 1);
    EXPECT_EQ(ConvertImageToTiff(2, fileName, &image), 1);
    EXPECT_EQ(ConvertTiffImage(2, fileName, &image), 1);
    EXPECT_EQ(ConvertImageToTiff(0, fileName, nullptr), 1);
    EXPECT_EQ(ConvertTiffImage(1, fileName, nullptr), 1);
    image.SetUseOriginalPath(true);
    EXPECT_EQ(ConvertTiffImage(1, fileName, &image), 1);
    EXPECT_EQ(ConvertTiffImage(0, fileName, &image), 1);
    EXPECT_FALSE(exists(media));
    EXPECT_FALSE(exists(Path("tools-record/calls")));
}

// A buffer with the flag clear in direction 0 (the writers never pass one) is described and
// read as the TIFF it is.
TEST_F(ImageConvertersTest, TiffSourceWithTheFlagClearIsRead) {
    const std::string source = Texture("plain.tif", Format::kTiff, 4);
    KVizImageBuffer image;
    image.SetUseOriginalPath(false);
    KString fileName(source.c_str());
    ASSERT_EQ(ConvertTiffImage(0, fileName, &image), 0) << Warnings();
    EXPECT_EQ(Pixels(image), image_test::Picture(4).pixels);
    EXPECT_EQ(std::string(fileName.Buffer()),
              std::string(KTemporaryFileManager::GetInstance()->GetFolder().Buffer()) + "/plain.tif");
    EXPECT_TRUE(exists(source));
    EXPECT_TRUE(LeftInTemporaryFolder().empty());
}

}  // namespace image_converters_test
