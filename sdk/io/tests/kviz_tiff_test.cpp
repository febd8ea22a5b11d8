/*
 * Tests writing, reading and recognising TIFF files, and switching a file name to the .tif
 * extension. Files the SDK writes are checked a second time through libtiff itself, so that a
 * mistake shared by the SDK's writer and reader cannot cancel out. Malformed files come from
 * RawTiff, from patched tags or from plain bytes; HostileCases lists them and a single test runs
 * through the list. Errors are read from the text that TiffMessages gathers, which loops clear
 * before each case. The deletion tests also use the process-wide temporary-file manager and its
 * private folder, so they remove what would otherwise stay behind there.
 */
#include "io/kviz_tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "file/kfile.h"
#include "file/ktemporary_file_manager.h"
#include "file/tests/scratch_folder.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_own_temporary_file.h"
#include "io/tests/tiff_test_support.h"

namespace {

namespace fs = std::filesystem;

class KVizTiffTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return mScratch.Path(name); }

    // An image of the size filled with the pattern.
    static void Make(KVizImageBuffer& image, int width, int height, int channels,
                     int colorSpace = KVizImageBuffer::eRGB) {
        image.Init(width, height, true, colorSpace, static_cast<std::int8_t>(channels));
        // A failed ASSERT leaves this helper only, and the calling test runs on with the image as
        // it is.
        ASSERT_NE(image.GetPixels(), nullptr);
        FillPattern(image, static_cast<unsigned>(channels));
    }

    ScratchFolder mScratch;
    // Its text is reached through the static Text(). It piles up over calls, so a test that looks
    // at one call's errors has to clear it first.
    TiffMessages mMessages;
};

// libtiff's own tiffinfo reads the whole file, data included, without a word on stderr.
void ExpectTiffinfoAccepts(const std::string& path) {
#ifdef TREVANE_TIFFINFO
    // Runs only where the build names the tiffinfo program; elsewhere the check passes without
    // looking. The error output goes to a file beside the image, because a warning need not change
    // the exit status.
    const std::string errors = path + ".tiffinfo";
    const std::string command =
        std::string("'") + TREVANE_TIFFINFO + "' -D '" + path + "' > /dev/null 2> '" + errors + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
    EXPECT_EQ(ReadBytes(errors), "") << path;
    fs::remove(errors);
#else
    (void)path;
#endif
}

// The rows as libtiff decodes them, read without the SDK.
std::string RowsThroughLibtiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return "";
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::string rows;
    // The buffer has the row size libtiff works out from the tags: 37 pixels of three 8-bit
    // channels give 111 bytes.
    std::vector<char> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t r = 0; r < height; ++r) {
        // Stopping early returns fewer bytes than the image holds, so the caller's comparison
        // fails instead of hiding the bad row.
        if (TIFFReadScanline(tiff, row.data(), r, 0) < 0) break;
        rows.append(row.data(), row.size());
    }
    TIFFClose(tiff);
    return rows;
}

// Tags that cannot be read keep these zeros. For the compression that differs from
// COMPRESSION_NONE, which is 1, so an unreadable file is not taken for an uncompressed one.
struct FileTags {
    std::uint16_t mCompression = 0;
    std::uint16_t mPhotometric = 0;
    bool mExtraSamples = false;
    std::uint16_t mSubsampling[2] = {0, 0};
};

FileTags TagsOf(const std::string& path) {
    FileTags tags;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return tags;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &tags.mCompression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.mPhotometric);
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    // True for exactly one extra sample that is declared as premultiplied alpha. The list kinds
    // points to belongs to libtiff, so it has to be looked at before TIFFClose.
    tags.mExtraSamples = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1 &&
                         kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    // The call leaves its targets alone when the file has no such tag, so the pair 0, 0 means that
    // nothing was stored.
    TIFFGetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, &tags.mSubsampling[0], &tags.mSubsampling[1]);
    TIFFClose(tiff);
    return tags;
}

TEST_F(KVizTiffTest, EveryChannelCountRoundTripsWithAndWithoutCompression) {
    for (int channels = 1; channels <= 4; ++channels) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, compress " +
                         std::to_string(compress));
            const std::string path =
                Path("c" + std::to_string(channels) + "_" + std::to_string(compress) + ".tif");
            KVizImageBuffer image;
            // An odd width brings out padded rows: one to three channels take 37, 74 and 111 bytes
            // a row, none of them a multiple of four.
            Make(image, 37, 23, channels);
            ASSERT_TRUE(KVizWriteTiffFile(path.c_str(), compress, &image));
            ExpectTiffinfoAccepts(path);
            // Compares with libtiff's decoding before the SDK's own reader has a say, so a swap of
            // rows or channels made by both writer and reader would still show.
            EXPECT_EQ(RowsThroughLibtiff(path), Pixels(image));
            const FileTags tags = TagsOf(path);
            EXPECT_EQ(tags.mCompression, compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
            // The tag is RGB for one and two channels too, so it does not tell how many channels a
            // file has; the alpha mark is expected with four.
            EXPECT_EQ(tags.mPhotometric, PHOTOMETRIC_RGB);
            EXPECT_EQ(tags.mExtraSamples, channels == 4);
            EXPECT_EQ(KVizIsCompressedTiff(path.c_str()), compress);

            KVizImageBuffer back;
            ASSERT_TRUE(KVizReadTiffFile(path.c_str(), &back, false));
            EXPECT_EQ(back.GetWidth(), 37);
            EXPECT_EQ(back.GetHeight(), 23);
            EXPECT_EQ(back.GetChannels(), channels);
            EXPECT_EQ(back.GetColorSpace(), KVizImageBuffer::eRGB);
            EXPECT_TRUE(back.IsValid());
            EXPECT_EQ(Pixels(back), Pixels(image));
            EXPECT_TRUE(fs::exists(path));
        }
    }
    // Checked once after all eight files: neither writing nor reading may have reported anything,
    // not even a warning.
    EXPECT_EQ(TiffMessages::Text(), "");
}

TEST_F(KVizTiffTest, YCbCrImagesSayTheyAreNotSubsampled) {
    for (bool compress : {false, true}) {
        const std::string path = Path("ycbcr" + std::to_string(compress) + ".tif");
        KVizImageBuffer image;
        Make(image, 9, 5, 3, KVizImageBuffer::eYCbCr);
        ASSERT_TRUE(KVizWriteTiffFile(path.c_str(), compress, &image));
        ExpectTiffinfoAccepts(path);
        const FileTags tags = TagsOf(path);
        EXPECT_EQ(tags.mPhotometric, PHOTOMETRIC_YCBCR);
        // TIFF assumes 2 x 2 when the tag is absent, which would make a decoder expect shared
        // chroma. Here each pixel has its own, so 1 x 1 has to be in the file; an absent tag would
        // give 0.
        EXPECT_EQ(tags.mSubsampling[0], 1);
        EXPECT_EQ(tags.mSubsampling[1], 1);
        EXPECT_EQ(RowsThroughLibtiff(path), Pixels(image));

        KVizImageBuffer back;
        ASSERT_TRUE(KVizReadTiffFile(path.c_str(), &back, false));
        EXPECT_EQ(back.GetColorSpace(), KVizImageBuffer::eYCbCr);
        EXPECT_EQ(Pixels(back), Pixels(image));
    }
}

TEST_F(KVizTiffTest, WritingRefusesWhatCannotBeWrittenOrReadBack) {
    KVizImageBuffer empty;
    KVizImageBuffer unallocated;
    // The third argument is false, so this image has a size but no pixel memory, unlike the empty
    // one, which has neither.
    unallocated.Init(4, 4, false, KVizImageBuffer::eRGB, 3);
    KVizImageBuffer five;
    Make(five, 4, 4, 5);
    KVizImageBuffer ycbcrAlpha;
    Make(ycbcrAlpha, 4, 4, 4, KVizImageBuffer::eYCbCr);
    // Each image fails for its own reason: no size, no pixels, more than four channels, and a
    // fourth channel beside YCbCr.
    for (KVizImageBuffer* image : {&empty, &unallocated, &five, &ycbcrAlpha}) {
        TiffMessages::Text().clear();
        EXPECT_FALSE(KVizWriteTiffFile(Path("refused.tif").c_str(), false, image));
        EXPECT_NE(TiffMessages::Text(), "");
        // A refusal must not leave a started file behind. All cases use the same name, so a
        // leftover would also spoil the next check.
        EXPECT_FALSE(fs::exists(Path("refused.tif")));
    }
    // For a null image the false result is all that is checked, not a message.
    EXPECT_FALSE(KVizWriteTiffFile(Path("refused.tif").c_str(), false, nullptr));

    KVizImageBuffer image;
    Make(image, 4, 4, 3);
    EXPECT_FALSE(KVizWriteTiffFile(Path("no/such/folder/a.tif").c_str(), true, &image));
}

TEST_F(KVizTiffTest, OnlyTiffNamesCanBeCompressedTiffs) {
    KVizImageBuffer image;
    Make(image, 4, 4, 3);
    // All four files hold compressed TIFF data whatever their name, so the different answers below
    // come from the name alone. "b.TIFF" shows that upper case is accepted.
    for (const char* name : {"a.tif", "b.TIFF", "c.png", "d"}) {
        ASSERT_TRUE(KVizWriteTiffFile(Path(name).c_str(), true, &image));
    }
    EXPECT_TRUE(KVizIsCompressedTiff(Path("a.tif").c_str()));
    EXPECT_TRUE(KVizIsCompressedTiff(Path("b.TIFF").c_str()));
    EXPECT_FALSE(KVizIsCompressedTiff(Path("c.png").c_str()));
    EXPECT_FALSE(KVizIsCompressedTiff(Path("d").c_str()));
    EXPECT_FALSE(KVizIsCompressedTiff(Path("missing.tif").c_str()));
    // The opposite case: the name fits but the content does not, so the extension by itself is not
    // enough.
    WriteBytes(Path("text.tif"), "not a picture");
    EXPECT_FALSE(KVizIsCompressedTiff(Path("text.tif").c_str()));
}

TEST_F(KVizTiffTest, SubsampledYCbCrRowsShareChromaBetweenNeighbours) {
    // 4:2:2, five pixels a row (the last group holds one), two rows in one strip.
    RawTiff raw;
    // Two pixels share one group of four bytes, Y Y Cb Cr. Five pixels need three groups, or 12
    // bytes a row, and the second Y of the last group is filler that must not appear in the image.
    raw.mWidth = 5;
    raw.mPhotometric = PHOTOMETRIC_YCBCR;
    raw.mSubsampling[0] = 2;
    raw.mSubsampling[1] = 1;
    raw.mRowsPerStrip = 2;
    // The length is given because each row holds a zero byte; without it the text would end after
    // nine bytes. The first group, 10 11 A0 B0, has to come out as 10 A0 B0 and 11 A0 B0.
    const std::string rows[2] = {
        std::string("\x10\x11\xA0\xB0\x12\x13\xA1\xB1\x14\x00\xA2\xB2", 12),
        std::string("\x20\x21\xC0\xD0\x22\x23\xC1\xD1\x24\x00\xC2\xD2", 12)};
    raw.mStrips = {rows[0] + rows[1]};
    ASSERT_TRUE(raw.Write(Path("422.tif")));

    KVizImageBuffer image;
    ASSERT_TRUE(KVizReadTiffFile(Path("422.tif").c_str(), &image, false)) << TiffMessages::Text();
    EXPECT_EQ(image.GetColorSpace(), KVizImageBuffer::eYCbCr);
    EXPECT_EQ(image.GetChannels(), 3);
    const std::string expected =
        std::string("\x10\xA0\xB0\x11\xA0\xB0\x12\xA1\xB1\x13\xA1\xB1\x14\xA2\xB2", 15) +
        std::string("\x20\xC0\xD0\x21\xC0\xD0\x22\xC1\xD1\x23\xC1\xD1\x24\xC2\xD2", 15);
    EXPECT_EQ(Pixels(image), expected);
}

// A small valid RGB file: 4 x 2 pixels, three channels, one row per strip.
RawTiff ValidRaw() {
    RawTiff raw;
    // Each strip is one row: 4 pixels x 3 channels = 12 bytes. The cases below change a tag and
    // the strip sizes together, so that only the intended property is off.
    raw.mStrips = {std::string(12, '\x41'), std::string(12, '\x42')};
    return raw;
}

// Strip 0 of the file as stored.
std::string RawStrip(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return "";
    // Sized for the strip as stored and filled without decoding, so a compressed strip comes back
    // still compressed and can be cut and placed in another file.
    std::string bytes(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    TIFFReadRawStrip(tiff, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    TIFFClose(tiff);
    return bytes;
}

struct HostileCase {
    const char* mName;
    // Makes the file at the path.
    std::function<void(const std::string&)> mMake;
    // Part of the reported error; "" when only libtiff's own report is expected.
    const char* mError;
};

void WriteRaw(const RawTiff& raw, const std::string& path) {
    // ASSERT_TRUE needs a function that returns void, which is why the writing is wrapped here.
    ASSERT_TRUE(raw.Write(path));
}

RawTiff With(const std::function<void(RawTiff&)>& change) {
    // Each call starts from a fresh valid file, so one case's change cannot reach another.
    RawTiff raw = ValidRaw();
    change(raw);
    return raw;
}

// The small valid file with some of its one-value tags replaced.
void WritePatched(const std::string& path,
                  std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> tags) {
    // The file is written first and patched afterwards, so its tags can claim sizes for which no
    // data exists; the 24 bytes of pixels stay as they were.
    ASSERT_TRUE(ValidRaw().Write(path));
    for (const auto& [tag, value] : tags) ASSERT_TRUE(PatchTag(path, tag, value));
}

// The TIFF tag numbers of ImageWidth, ImageLength and RowsPerStrip; what TIFF calls the length is
// the height.
constexpr std::uint16_t kWidth = 256;
constexpr std::uint16_t kHeight = 257;
constexpr std::uint16_t kRowsPerStrip = 278;
// One strip, so that libtiff takes the tags as they are and the sizes reach the reader.
constexpr std::uint32_t kOneStrip = 0xFFFFFFFFu;

const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = {
        {"huge",
         [](const std::string& p) {
             // The claimed size is 2^20 x 2^20 pixels of three bytes, about 3 TiB, so the refusal
             // has to come from the tags, before any memory is taken for pixels.
             WritePatched(p, {{kWidth, 1u << 20}, {kHeight, 1u << 20}, {kRowsPerStrip, kOneStrip}});
         },
         "too large"},
        {"largest sizes",
         [](const std::string& p) {
             WritePatched(
                 p, {{kWidth, 0xFFFFFFFFu}, {kHeight, 0xFFFFFFFFu}, {kRowsPerStrip, kOneStrip}});
         },
         ""},  // libtiff gives up on its own
        {"just above the cap",
         [](const std::string& p) {
             // 16384 x 21846 x 3 is 1,073,774,592 bytes, 32,768 more than 2^30. With one row less
             // it would be 16,384 below 2^30, so a change to either number can move the case to
             // the other side.
             WritePatched(p, {{kWidth, 16384}, {kHeight, 21846}, {kRowsPerStrip, kOneStrip}});
         },
         "too large"},
        {"16-bit",
         [](const std::string& p) {
             // The strips grow to 4 x 3 x 2 = 24 bytes, which makes the file consistent and leaves
             // the sample depth as the reason to refuse it.
             WriteRaw(With([](RawTiff& r) {
                          r.mBits = 16;
                          r.mStrips = {std::string(24, 'a'), std::string(24, 'b')};
                      }),
                      p);
         },
         "16-bit"},
        {"planar",
         [](const std::string& p) {
             // With separate planes each channel has its own strips: 3 channels x 2 rows = 6
             // strips of 4 bytes.
             WriteRaw(With([](RawTiff& r) {
                          r.mPlanar = PLANARCONFIG_SEPARATE;
                          r.mStrips.assign(6, std::string(4, 'p'));
                      }),
                      p);
         },
         "separate"},
        {"tiled",
         [](const std::string& p) {
             // TIFF wants tile sides in multiples of 16, so the image grows to 16 x 16 and is
             // exactly one tile of 768 bytes.
             WriteRaw(With([](RawTiff& r) {
                          r.mWidth = r.mHeight = r.mTile = 16;
                          r.mStrips = {std::string(16 * 16 * 3, 't')};
                      }),
                      p);
         },
         "tiled"},
        {"five samples",
         [](const std::string& p) {
             WriteRaw(With([](RawTiff& r) {
                          r.mSamples = 5;
                          r.mStrips = {std::string(20, 'a'), std::string(20, 'b')};
                      }),
                      p);
         },
         "samples per pixel"},
        {"YCbCr with alpha",
         [](const std::string& p) {
             WriteRaw(With([](RawTiff& r) {
                          r.mSamples = 2;
                          r.mPhotometric = PHOTOMETRIC_YCBCR;
                          r.mSubsampling[0] = r.mSubsampling[1] = 1;
                          r.mStrips = {std::string(8, 'a'), std::string(8, 'b')};
                      }),
                      p);
         },
         ""},  // libtiff 4.5 refuses it already
        {"grey",
         [](const std::string& p) {
             // One channel as such is readable, as the round trip shows with an RGB tag; here the
             // greyscale photometric tag is what gets refused.
             WriteRaw(With([](RawTiff& r) {
                          r.mSamples = 1;
                          r.mPhotometric = PHOTOMETRIC_MINISBLACK;
                          r.mStrips = {std::string(4, 'a'), std::string(4, 'b')};
                      }),
                      p);
         },
         "RGB and YCbCr"},
        {"4:2:0",
         [](const std::string& p) {
             // A 2 x 2 group holds four Y, one Cb and one Cr, 6 bytes. The 4 x 2 image has two
             // groups, hence one strip of 12 bytes covering both rows.
             WriteRaw(With([](RawTiff& r) {
                          r.mPhotometric = PHOTOMETRIC_YCBCR;
                          r.mSubsampling[0] = r.mSubsampling[1] = 2;
                          r.mRowsPerStrip = 2;
                          r.mStrips = {std::string(12, 'y')};
                      }),
                      p);
         },
         "subsampling 2 x 2"},
        {"YCbCr without subsampling",
         [](const std::string& p) {
             // Leaves the subsampling unset. The standard's default of 2 x 2 then applies, so the
             // same error is expected as for the case above.
             WriteRaw(With([](RawTiff& r) {
                          r.mPhotometric = PHOTOMETRIC_YCBCR;
                          r.mRowsPerStrip = 2;
                          r.mStrips = {std::string(12, 'y')};
                      }),
                      p);
         },
         "subsampling 2 x 2"},
        {"cut strip",
         [](const std::string& p) {
             // The second row keeps 5 of its 12 bytes while the first is complete, so the error
             // has to name strip 1.
             WriteRaw(With([](RawTiff& r) { r.mStrips[1].resize(5); }), p);
         },
         "strip 1"},
        {"missing strip",
         [](const std::string& p) { WriteRaw(With([](RawTiff& r) { r.mStrips.pop_back(); }), p); },
         "strip 1"},
        {"cut compressed strip",
         [](const std::string& p) {
             // Real compressed data is needed, so the SDK first writes a whole file next to the
             // target and its first strip is taken as stored. Half of it becomes strip 0 and all
             // of it strip 1, so the error must point at strip 0.
             KVizImageBuffer image;
             image.Init(64, 2, true, KVizImageBuffer::eRGB, 3);
             FillPattern(image);
             ASSERT_TRUE(KVizWriteTiffFile((p + ".whole").c_str(), true, &image));
             const std::string whole = RawStrip(p + ".whole");
             ASSERT_GT(whole.size(), 8u);
             WriteRaw(With([&](RawTiff& r) {
                          r.mWidth = 64;
                          r.mCompression = COMPRESSION_ADOBE_DEFLATE;
                          r.mStrips = {whole.substr(0, whole.size() / 2), whole};
                      }),
                      p);
         },
         "strip 0"},
        {"rows per strip 0",
         [](const std::string& p) {
             WritePatched(p, {{kRowsPerStrip, 0}});
         },
         ""},
        {"not a tiff", [](const std::string& p) { WriteBytes(p, "II*\0garbage"); }, ""},
        {"empty", [](const std::string& p) { WriteBytes(p, ""); }, ""},
        {"missing", [](const std::string&) {}, ""},
    };
    return cases;
}

TEST_F(KVizTiffTest, HostileFilesAreRefusedWithAnError) {
    for (const HostileCase& hostile : HostileCases()) {
        SCOPED_TRACE(hostile.mName);
        const std::string path = Path(std::string(hostile.mName) + ".tif");
        hostile.mMake(path);
        // Cleared after the file is made, because making it may report something as well; what
        // counts below is the text from reading.
        TiffMessages::Text().clear();
        KVizImageBuffer image;
        EXPECT_FALSE(KVizReadTiffFile(path.c_str(), &image, true));
        EXPECT_NE(TiffMessages::Text(), "");
        // An empty mError is found at position 0 of any text, so for those cases the check above,
        // that something was reported, is the one that matters.
        EXPECT_NE(TiffMessages::Text().find(hostile.mError), std::string::npos)
            << TiffMessages::Text();
        EXPECT_EQ(image.GetPixels(), nullptr);
        EXPECT_FALSE(image.IsAllocated());
    }
}

TEST_F(KVizTiffTest, RowsPerStripBeyondTheHeightMeansOneStrip) {
    for (std::uint32_t rowsPerStrip : {2u, 3u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(rowsPerStrip);
        const std::string path = Path("rows" + std::to_string(rowsPerStrip) + ".tif");
        // The image is two rows high and both lie in one strip. The value 2 fits exactly; the
        // larger ones are patched in afterwards and must still give the same 24 bytes.
        RawTiff raw;
        raw.mRowsPerStrip = 2;
        raw.mStrips = {std::string(12, 'a') + std::string(12, 'b')};
        ASSERT_TRUE(raw.Write(path));
        ASSERT_TRUE(PatchTag(path, kRowsPerStrip, rowsPerStrip));
        KVizImageBuffer image;
        ASSERT_TRUE(KVizReadTiffFile(path.c_str(), &image, false)) << TiffMessages::Text();
        EXPECT_EQ(Pixels(image), std::string(12, 'a') + std::string(12, 'b'));
    }
}

TEST_F(KVizTiffTest, AFailedReadLeavesNoPixelsFromAnEarlierImage) {
    KVizImageBuffer image;
    ASSERT_TRUE(ValidRaw().Write(Path("valid.tif")));
    ASSERT_TRUE(KVizReadTiffFile(Path("valid.tif").c_str(), &image, false));
    // The first strip is intact and the second is cut to 3 of 12 bytes, so the failure can come
    // after a row was decoded. Neither that row nor the earlier image may remain.
    ASSERT_TRUE(With([](RawTiff& r) { r.mStrips[1].resize(3); }).Write(Path("cut.tif")));
    EXPECT_FALSE(KVizReadTiffFile(Path("cut.tif").c_str(), &image, false));
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetPixelBytes(), 0u);
    EXPECT_FALSE(KVizReadTiffFile(Path("valid.tif").c_str(), nullptr, false));
}

// A file the temporary-file manager creates in its private folder, holding a valid TIFF.
std::string OwnTiff(const char* name) {
    // The manager creates the file and hands it over open, so it is closed before RawTiff writes
    // to the same path. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    KFile file;
    const KString path = KTemporaryFileManager::GetInstance()->CreateFile(name, file);
    file.Close();
    EXPECT_FALSE(path.IsEmpty());
    EXPECT_TRUE(ValidRaw().Write(path.Buffer()));
    return path.Buffer();
}

TEST_F(KVizTiffTest, ReadingDeletesOnlyFilesThisProcessWroteInItsPrivateFolder) {
    KTemporaryFileManager& manager = *KTemporaryFileManager::GetInstance();
    const std::string privateFolder = manager.GetFolder().Buffer();
    KVizImageBuffer image;

    const std::string own = OwnTiff("own_read.tif");
    EXPECT_TRUE(KVizIsOwnTemporaryFile(own.c_str()));
    // The same file is read twice, first without and then with the delete flag, so the flag alone
    // accounts for the deletion.
    ASSERT_TRUE(KVizReadTiffFile(own.c_str(), &image, false));
    EXPECT_TRUE(fs::exists(own)) << "kept without the delete flag";
    ASSERT_TRUE(KVizReadTiffFile(own.c_str(), &image, true));
    EXPECT_FALSE(fs::exists(own));

    // Extracted media written into the private folder are this process's too.
    const std::string extracted = privateFolder + "/extracted.tif";
    ASSERT_TRUE(ValidRaw().Write(extracted));
    // True lists the file as written by this process; false, used for found.tif below, lists it as
    // already there. Deletion needs this listing as well as a place inside the private folder.
    manager.Register(extracted.c_str(), true);
    ASSERT_TRUE(KVizReadTiffFile(extracted.c_str(), &image, true));
    EXPECT_FALSE(fs::exists(extracted));

    // Files named from outside stay: a caller's file, one found already on disk, one merely lying
    // in the private folder, and media extracted next to a scene file.
    const std::string found = privateFolder + "/found.tif";
    const std::string unlisted = privateFolder + "/unlisted.tif";
    const std::string beside = Path("beside.tif");
    // Each path misses a condition: the caller's file is neither listed nor inside, found is
    // listed with false, unlisted has no entry, and beside is listed with true but lies outside
    // the folder.
    for (const std::string& path : {Path("callers.tif"), found, unlisted, beside}) {
        ASSERT_TRUE(ValidRaw().Write(path));
    }
    manager.Register(found.c_str(), false);
    manager.Register(beside.c_str(), true);
    for (const std::string& path : {Path("callers.tif"), found, unlisted, beside}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(KVizIsOwnTemporaryFile(path.c_str()));
        ASSERT_TRUE(KVizReadTiffFile(path.c_str(), &image, true));
        EXPECT_TRUE(fs::exists(path));
    }
    // The reader has to keep these two, and they lie in the manager's folder rather than the
    // scratch folder, so the test removes them itself.
    fs::remove(found);
    fs::remove(unlisted);

    // A listed name that climbs out of the folder is not inside it.
    const std::string climbing = privateFolder + "/sub/../../climb.tif";
    manager.Register(climbing.c_str(), true);
    EXPECT_FALSE(KVizIsOwnTemporaryFile(climbing.c_str()));

    // A file that cannot be read is not deleted either.
    const std::string ownCut = OwnTiff("own_cut.tif");
    // Overwrites the manager's file with one whose second strip is cut. It meets every condition
    // for deletion except a successful read.
    ASSERT_TRUE(With([](RawTiff& r) { r.mStrips[1].resize(3); }).Write(ownCut));
    EXPECT_FALSE(KVizReadTiffFile(ownCut.c_str(), &image, true));
    EXPECT_TRUE(fs::exists(ownCut));
}

TEST(KVizMakeTifFileName, SwitchesTheFileNameExtensionOnly) {
    const struct {
        const char* mPath;
        const char* mExpected;
    } cases[] = {
        {"c:/t/a.TiF", "c:/t/a.TiF"},
        {"c:/t/a.tiff", "c:/t/a.tiff"},
        {"c:/t/a.png", "c:/t/a.tif"},
        {"c:\\t.d\\a.b.jpeg", "c:\\t.d\\a.b.tif"},
        {"/media/a.", "/media/a.tif"},
        {"/media/.png", "/media/.tif"},
        {"c:/t.d/a", "c:/t.d/a"},
        {"c:\\t.d\\a", "c:\\t.d\\a"},
        {"noext", "noext"},
        {"", ""},
    };
    // The rows cover names that already end in tif or tiff in any case, both kinds of slash, a dot
    // in a folder name, which does not count, and names without an extension, which stay as they
    // are. Of several dots the last one decides: a.b.jpeg becomes a.b.tif.
    for (const auto& c : cases) {
        KString path(c.mPath);
        KVizMakeTifFileName(path);
        EXPECT_STREQ(path.Buffer(), c.mExpected) << c.mPath;
    }
}

TEST(KVizMakeTifFileName, DeletesOnlyThisProcessesOwnFile) {
    ScratchFolder scratch;
    scratch.Write("a.png", "png");
    KString named(scratch.Path("a.png").c_str());
    // The text changes to a.tif, but a.png stays on disk because the manager did not create it.
    KVizMakeTifFileName(named);
    EXPECT_EQ(named, KString(scratch.Path("a.tif").c_str()));
    EXPECT_TRUE(fs::exists(scratch.Path("a.png")));

    KFile file;
    KString own = KTemporaryFileManager::GetInstance()->CreateFile("b.png", file);
    file.Close();
    ASSERT_FALSE(own.IsEmpty());
    // A copy of the old path, since the call changes own in place and the deleted file could not
    // be looked up afterwards.
    const std::string ownPath = own.Buffer();
    KVizMakeTifFileName(own);
    EXPECT_FALSE(fs::exists(ownPath));
    // Cutting four characters removes ".png", so this holds as long as the manager keeps the
    // requested extension at the end of the name.
    EXPECT_EQ(own, KString((ownPath.substr(0, ownPath.size() - 4) + ".tif").c_str()));
}

}  // namespace
