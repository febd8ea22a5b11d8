/*
 * Tests the image library by writing and rereading files, by decoding byte arrays built by hand,
 * and by running the two programs as child processes. Files live in a Scratch directory that is
 * removed when its test ends, and Gradient supplies repeatable pixels to compare with. The
 * replaced allocation operators record the largest block in gLargestBlock. A test that limits
 * memory must set it to zero just before the decode, after its own buffers are built, or it would
 * measure those too.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imagetools/image_file.h"
#include "platform/imagetools/image_report.h"
#include "platform/process/process_run.h"

// The largest block asked of the allocator since the last reset, so that a test can see what a
// decoder allocates for a file. These replace the global operators: this is the program's only
// test source.
namespace {
// Atomic because operator new may be called from more than one thread.
std::atomic<std::size_t> gLargestBlock{0};

// Raises the record to this size if it is larger, then allocates. A failed exchange reloads seen,
// so the loop ends once the record is at least this size, whichever thread stored it. Memory that
// a C library takes straight from malloc is not seen here.
void* CountedBlock(std::size_t size) {
    std::size_t seen = gLargestBlock.load();
    while (size > seen && !gLargestBlock.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which the callers would take for a failure.
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
    // The throwing form may not return null, so a failed malloc becomes bad_alloc here.
    if (void* block = CountedBlock(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The non-throwing forms are counted as well: ReadTiff takes its raster through one of them, and a
// huge request there must show in the record.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedBlock(size); }
// The blocks come from malloc, so these deletes must hand them to free; the library's own operator
// delete need not match.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace image_file_test {

namespace fs = std::filesystem;
using imagetools::Format;
using imagetools::Image;
using imagetools::ImageFacts;

// A fresh directory for one test, deleted with its contents when the object goes out of scope,
// also when an ASSERT leaves the test early.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "imagetools-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        // On failure the path stays empty and the destructor removes nothing.
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Scratch() {
        // The error_code form keeps remove_all from throwing file system errors out of a
        // destructor.
        std::error_code ignored;
        if (!mPath.empty()) fs::remove_all(mPath, ignored);
    }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

Image Gradient(int width, int height, int channels) {
    Image image;
    std::string error;
    EXPECT_TRUE(imagetools::AllocateImage(image, width, height, channels, error));
    // The samples start 0, 7, 14, 21, 28, 36 and wrap at 256. Neighbours differ, so swapped
    // channels or shifted rows show up in a comparison, and the same arguments give the same
    // pixels again.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    return image;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the library writes it reads back unchanged, in every format, for every channel count the
// format keeps.
TEST(ImageToolsFile, RoundTripsEveryFormat) {
    Scratch scratch;
    struct Case {
        const char* name;
        Format format;
        int channels;
        const char* pixelType;
    } const cases[] = {
        {"a.tif", Format::kTiff, 3, "RGB"}, {"b.tiff", Format::kTiff, 4, "RGBA"}, {"c.ppm", Format::kPpm, 3, "RGB"},
        {"d.pgm", Format::kPgm, 1, "GRAY"}, {"e.tga", Format::kTga, 3, "RGB"},    {"f.tga", Format::kTga, 4, "RGBA"},
        {"g.tga", Format::kTga, 1, "GRAY"}, {"h.bmp", Format::kBmp, 3, "RGB"},    {"i.bmp", Format::kBmp, 4, "RGBA"},
    };
    // One row for each format and channel count that survives the trip. Grey TIFF is absent
    // because WriteTiff widens it to RGB.
    for (const Case& c : cases) {
        const Image image = Gradient(13, 7, c.channels);  // odd width: bitmap rows are padded
        std::string error;
        ASSERT_TRUE(imagetools::WriteImage(scratch / c.name, c.format, image, error)) << c.name << ": " << error;
        Image back;
        ImageFacts facts;
        ASSERT_TRUE(imagetools::ReadImage(scratch / c.name, back, facts, error)) << c.name << ": " << error;
        EXPECT_EQ(facts.format, c.format) << c.name;
        EXPECT_EQ(facts.pixelType, c.pixelType) << c.name;
        EXPECT_EQ(back.width, 13);
        EXPECT_EQ(back.height, 7);
        EXPECT_EQ(back.channels, c.channels) << c.name;
        // Alpha here is arbitrary and often smaller than the colours beside it, so this also fails
        // if a codec multiplies or divides colours by alpha.
        EXPECT_EQ(back.pixels, image.pixels) << c.name;
    }
}

// tiffinfo, libtiff's own tool, reads the TIFF files written.
TEST(ImageToolsFile, TiffWrittenReadsInTiffinfo) {
    Scratch scratch;
    std::string error;
    // One channel goes in, yet three samples a pixel are expected below, as WriteTiff writes grey
    // as RGB.
    ASSERT_TRUE(imagetools::WriteImage(scratch / "grey.tif", Format::kTiff, Gradient(9, 4, 1), error)) << error;
    ProcessRun run;
    run.program = "/usr/bin/tiffinfo";
    run.arguments = {scratch / "grey.tif"};
    const ProcessResult result = PlatformRunProcess(run);
    ASSERT_TRUE(result.Succeeded()) << result.Describe() << result.output;
    EXPECT_NE(result.output.find("Image Width: 9 Image Length: 4"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Samples/Pixel: 3"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("RGB color"), std::string::npos) << result.output;
}

TEST(ImageToolsFile, RunLengthTargaAndPaletteBitmap) {
    Scratch scratch;
    // 3 x 2 true colour, bottom-up: one run of three red pixels, then three literal pixels.
    std::vector<std::uint8_t> targa(18, 0);
    // Type 10 is run-length true colour; then come width 3, height 2 and 24 bits. The descriptor
    // stays 0, which means bottom row first.
    targa[2] = 10;
    targa[12] = 3;
    targa[14] = 2;
    targa[16] = 24;
    targa.insert(targa.end(), {0x82, 0, 0, 255, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    WriteBytes(scratch / "rle.tga", targa);
    Image image;
    ImageFacts facts;
    std::string error;
    ASSERT_TRUE(imagetools::ReadImage(scratch / "rle.tga", image, facts, error)) << error;
    EXPECT_EQ(facts.compression, "rle");
    // The literal row comes second in the file and so ends up on top, with each pixel turned from
    // blue-green-red to red-green-blue: 1, 2, 3 reads as 3, 2, 1.
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 255, 0, 0, 255, 0, 0, 255, 0, 0}));

    // 2 x 1, 8 bits with a palette of two colours.
    std::vector<std::uint8_t> bitmap = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                        0,   0,   1, 0, 8, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 2, 0,
                                        0,   0,   0, 0, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0, 1, 0, 0, 0};
    // The pixels start at byte 62: 14 for the file header, 40 for the info header and two palette
    // entries of 4. The indices 1 and 0 are followed by two bytes that pad the row to 4.
    WriteBytes(scratch / "palette.bmp", bitmap);
    ASSERT_TRUE(imagetools::ReadImage(scratch / "palette.bmp", image, facts, error)) << error;
    EXPECT_EQ(facts.pixelType, "CMAP");
    // Index 1 comes first: its entry 40, 50, 60 is stored blue first and reads as 60, 50, 40.
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{60, 50, 40, 30, 20, 10}));
}

// Damaged or hostile files give an error, never a crash or an allocation of what they claim.
TEST(ImageToolsFile, DamagedFilesAreRefused) {
    const std::vector<std::pair<Format, std::vector<std::uint8_t>>> cases = {
        {Format::kPpm, {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n', 1, 2, 3}},          // cut short
        {Format::kPpm, {'P', '6', ' ', '9', '9', '9', '9', '9', '9', ' ', '9', ' ', '2', '5', '5'}},  // too wide
        {Format::kPgm, {'P', '5', ' ', '2', ' ', '2', ' ', '6', '5', '5', '3', '5', '\n'}},          // 16-bit
        {Format::kPpm, {'P', '6'}},
        {Format::kTga, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 63, 255, 63, 32, 0}},  // 16383 x 16383, no data
        {Format::kTga, {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 0x85, 1, 2, 3}},  // run too long
        {Format::kTga, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0}},  // colour-mapped: not handled
        {Format::kBmp, {'B', 'M', 0, 0}},
        {Format::kUnknown, {1, 2, 3}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Image image;
        ImageFacts facts;
        std::string error;
        // The index is printed on failure, as several cases share a format. Each refusal must also
        // leave an error text.
        EXPECT_FALSE(imagetools::DecodeImage(cases[i].second, cases[i].first, image, facts, error)) << i;
        EXPECT_FALSE(error.empty()) << i;
    }
    Scratch scratch;
    // A little-endian TIFF header whose first directory should be at byte 200 of an 8-byte file.
    WriteBytes(scratch / "fake.tif", {'I', 'I', 42, 0, 200, 0, 0, 0});
    Image image;
    ImageFacts facts;
    std::string error;
    EXPECT_FALSE(imagetools::ReadImage(scratch / "fake.tif", image, facts, error));
    EXPECT_FALSE(imagetools::ReadImage(scratch / "missing.ppm", image, facts, error));
}

// A few header bytes claiming a picture of hundreds of megabytes: refused from the file's length
// before any memory is sized from the header (the runs of a run-length file hold at most 128
// pixels each, so a short file cannot hold a large picture either).
TEST(ImageToolsFile, HeadersClaimingMoreThanTheFileHoldsAllocateNothing) {
    // 16383 x 8000 pixels of 3 bytes are 393192000 bytes, below kMaxSampleBytes. The size limit
    // would let this through, so only the comparison with the file's length can refuse it.
    std::vector<std::uint8_t> targa(18, 0);
    targa[2] = 2;
    targa[12] = 0xff;
    targa[13] = 0x3f;
    targa[14] = 0x40;
    targa[15] = 0x1f;  // 16383 x 8000
    targa[16] = 24;
    targa.resize(59, 0x11);
    std::vector<std::uint8_t> runs = targa;
    runs[2] = 10;
    // Each head byte is followed by a 3-byte pixel. The 41 data bytes hold ten whole packets, 1280
    // pixels out of 131 million.
    for (std::size_t i = 18; i < runs.size(); i += 4) runs[i] = 0xff;  // runs of 128 pixels
    std::vector<std::uint8_t> bitmap = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                        0,   64,  0, 0, 0, 32, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0};  // 16384 x 8192
    // At 4 bytes a pixel this claims exactly 512 MiB, the most that kMaxSampleBytes allows.
    bitmap.resize(64, 0);
    const std::string ppm = "P6 16384 10000 255\n";
    const std::string pgm = "P5 16384 16384 255\nabc";
    const std::vector<std::pair<Format, std::vector<std::uint8_t>>> cases = {
        {Format::kTga, targa},
        {Format::kTga, runs},
        {Format::kBmp, bitmap},
        {Format::kPpm, std::vector<std::uint8_t>(ppm.begin(), ppm.end())},
        {Format::kPgm, std::vector<std::uint8_t>(pgm.begin(), pgm.end())},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Image image;
        ImageFacts facts;
        std::string error;
        // Reset for each case, after the inputs are built, so that only the decoder's blocks
        // count.
        gLargestBlock = 0;
        EXPECT_FALSE(imagetools::DecodeImage(cases[i].second, cases[i].first, image, facts, error)) << i;
        EXPECT_LT(gLargestBlock.load(), std::size_t(1) << 20) << i << " " << error;
        EXPECT_FALSE(error.empty()) << i;
    }
    // An uncompressed TIFF file of 16384 x 16384 grey pixels holding one strip of 16 bytes.
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 24, 0, 0, 0};
    tiff.resize(24, 0);
    // Tag, type (3 is a 16-bit value, 4 a 32-bit one) and value. The tags must rise, as TIFF asks
    // of a directory.
    const std::uint32_t fields[][3] = {{256, 4, 16384}, {257, 4, 16384}, {258, 3, 8},   {259, 3, 1}, {262, 3, 1},
                                       {273, 4, 8},     {277, 3, 1},     {278, 4, 16384}, {279, 4, 16}};
    // The directory opens with its entry count, 9, in two bytes, low byte first.
    tiff.push_back(9);
    tiff.push_back(0);
    for (const auto& field : fields) {
        for (const std::uint32_t value : {field[0], field[1]}) {
            tiff.push_back(static_cast<std::uint8_t>(value));
            tiff.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        // Each entry ends with a count of 1 and its value in four bytes. In this byte order a
        // 16-bit value sits in the first two of them, so both types can be written alike.
        for (const std::uint32_t value : {std::uint32_t(1), field[2]})
            for (int b = 0; b < 4; ++b) tiff.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    // Four zero bytes in place of a next directory's offset end the list.
    tiff.resize(tiff.size() + 4, 0);
    Scratch scratch;
    WriteBytes(scratch / "claims.tif", tiff);
    Image image;
    ImageFacts facts;
    std::string error;
    gLargestBlock = 0;
    EXPECT_FALSE(imagetools::ReadImage(scratch / "claims.tif", image, facts, error));
    EXPECT_LT(gLargestBlock.load(), std::size_t(1) << 20) << error;
}

// The two programs, run as the plug-in runs them.
TEST(ImageToolsPrograms, DescribeAndConvert) {
    Scratch scratch;
    std::string error;
    ASSERT_TRUE(imagetools::WriteImage(scratch / "wood.tga", Format::kTga, Gradient(5, 3, 4), error));
    ProcessRun run;
    run.program = std::string(TREVANE_IMAGE_TOOLS_DIR) + "/imginfo";
    run.arguments = {scratch / "wood.tga"};
    ProcessResult result = PlatformRunProcess(run);
    ASSERT_TRUE(result.Succeeded()) << result.Describe() << result.output;
    EXPECT_EQ(result.output,
              "Image format: TGA\nImage width: 5\nImage height: 3\nImage channels: 4\nSample bits: 8\n"
              "Pixel type: RGBA\nPixel order: top-left\nCompression type: none\n");

    run.program = std::string(TREVANE_IMAGE_TOOLS_DIR) + "/imgconv";
    // The space in the target's name shows that each argument arrives whole: split in two, it
    // would give imgconv a wrong command line.
    run.arguments = {scratch / "wood.tga", scratch / "wood out.tif"};
    result = PlatformRunProcess(run);
    ASSERT_TRUE(result.Succeeded()) << result.Describe() << result.output;
    Image image;
    ImageFacts facts;
    ASSERT_TRUE(imagetools::ReadImage(scratch / "wood out.tif", image, facts, error)) << error;
    EXPECT_EQ(image.pixels, Gradient(5, 3, 4).pixels);

    // -format names the output format whatever the target's name; unknown formats are refused.
    run.arguments = {scratch / "wood out.tif", scratch / "wood", "-format", "bmp"};
    EXPECT_TRUE(PlatformRunProcess(run).Succeeded());
    // The file has no extension, so ReadImage must know it by its first bytes.
    ASSERT_TRUE(imagetools::ReadImage(scratch / "wood", image, facts, error)) << error;
    EXPECT_EQ(facts.format, Format::kBmp);
    // In turn: an unknown format name, an unknown extension, a missing target and a missing
    // source. The first three exit with 2, the last with 1.
    const std::vector<std::vector<std::string>> refused = {
        {scratch / "wood.tga", scratch / "x", "-format", "CINEON"},
        {scratch / "wood.tga", scratch / "x.cin"},
        {scratch / "wood.tga"},
        {scratch / "missing.tga", scratch / "x.tif"},
    };
    for (const auto& arguments : refused) {
        run.arguments = arguments;
        result = PlatformRunProcess(run);
        EXPECT_EQ(result.outcome, ProcessResult::Outcome::kExited);
        EXPECT_NE(result.code, 0) << arguments.size();
        EXPECT_FALSE(result.output.empty());
    }
    // imgconv settles the format before it opens any file, so a refused name leaves no target
    // behind.
    EXPECT_FALSE(fs::exists(scratch / "x"));
}

}  // namespace image_file_test
