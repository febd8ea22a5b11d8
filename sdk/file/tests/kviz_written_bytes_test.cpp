// The bytes the writers produce are pinned: a binary field file with every kind of value, records
// far larger than the write buffer and nested blocks, and the enciphering layer over a fixed key.
// Files written by earlier builds must stay what later builds write, whatever the write path does
// to go faster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kchained_file.h"
#include "file/kcrc32.h"
#include "file/kencrypted_file.h"
#include "file/kviz.h"
#include "scratch_folder.h"

namespace {

using ByteText = std::string;

// The update function hands back the running value, so the closing complement of a CRC-32 is
// applied here; the pinned constants are compared with the complemented value.
std::uint32_t Crc(const ByteText& bytes) {
    return ~KCrc32Update(kCrc32Initial, bytes.data(), bytes.size());
}

// Swaps every occurrence in place. The lengths must be equal because nothing in the file may move:
// offsets and lengths stored in it would no longer fit. Resuming the search one byte further on
// ends the loop even when both texts are the same. A failed length check leaves only this
// function, and the caller goes on with unchanged bytes.
void ReplaceAll(ByteText& bytes, const ByteText& from, const ByteText& to) {
    ASSERT_EQ(from.size(), to.size());
    int replaced = 0;
    for (std::size_t at = bytes.find(from); at != ByteText::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, to.size(), to);
        ++replaced;
    }
    EXPECT_GT(replaced, 0);
}

// The file as if it had been created on 5 March 2007 at 14:07:09.045: the creation time is the
// only thing in it that changes from one run to the next.
ByteText AsCreatedOnAFixedDate(ByteText bytes, const KDateTimeRecord& created) {
    KDateTimeRecord fixed;
    fixed.mYear = 2007, fixed.mMonth = 3, fixed.mDay = 5;
    fixed.mHour = 14, fixed.mMinute = 7, fixed.mSecond = 9, fixed.mMillisecond = 45;
    ReplaceAll(bytes, KViz::FormatCreationTime(created).Buffer(),
               KViz::FormatCreationTime(fixed).Buffer());
    // Both identifiers are computed from the creation time and change with it. Each is computed
    // for the real and for the fixed date, and the one pattern is swapped for the other; the
    // second pair reuses the buffers, so the first must be replaced before it.
    unsigned char from[KViz::kFileIdSize], to[KViz::kFileIdSize];
    KViz::ComputeFileIdField(from, created);
    KViz::ComputeFileIdField(to, fixed);
    ReplaceAll(bytes, ByteText(from, from + 16), ByteText(to, to + 16));
    KViz::ComputeFileIdValue(from, created);
    KViz::ComputeFileIdValue(to, fixed);
    ReplaceAll(bytes, ByteText(from, from + 16), ByteText(to, to + 16));
    const struct {
        const char* name;
        int created, fixed;
    } stamp[] = {{"Year", created.mYear, fixed.mYear},
                 {"Month", created.mMonth, fixed.mMonth},
                 {"Day", created.mDay, fixed.mDay},
                 {"Hour", created.mHour, fixed.mHour},
                 {"Minute", created.mMinute, fixed.mMinute},
                 {"Second", created.mSecond, fixed.mSecond},
                 {"Millisecond", created.mMillisecond, fixed.mMillisecond}};
    for (const auto& item : stamp) {
        // A record holds its name behind a length byte, then the values, each behind a type
        // letter: Year is sought as the byte 4, its four letters and I, and its integer starts 6
        // bytes on. The length byte also keeps Second from matching inside Millisecond.
        const ByteText name = ByteText(1, static_cast<char>(std::strlen(item.name))) + item.name + "I";
        const std::size_t at = bytes.find(name);
        EXPECT_NE(at, ByteText::npos) << item.name;
        if (at == ByteText::npos) continue;
        std::int32_t value;
        // The integer may lie at any alignment, so it is copied out and back. Comparing it first
        // shows that the bytes about to be overwritten are the stamp.
        std::memcpy(&value, &bytes[at + name.size()], 4);
        EXPECT_EQ(value, item.created);
        std::memcpy(&bytes[at + name.size()], &item.fixed, 4);
    }
    return bytes;
}

// Everything a writer uses: each value type, class-qualified texts, many small records, arrays
// and raw values several times the size of the write buffer (their record headers are completed
// after the buffer has reached the stream), nesting, and an extra section.
void WriteEverything(KViz& viz) {
    viz.FieldWriteBegin("Values");
    viz.FieldWriteChar('c');
    viz.FieldWriteInt(-7);
    viz.FieldWriteInt64(-46186158000LL);
    viz.FieldWriteFloat(2.5f);
    viz.FieldWriteDouble(0.1);
    viz.FieldWriteString("Model::Cube");
    viz.FieldWriteString("Cube");
    viz.FieldWriteString("");
    viz.FieldWriteTime(KTime(3 * 46186158000LL));
    viz.FieldWriteRaw("raw", 3);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("\"Quoted name\"");
    viz.FieldWriteEnd();
    for (int i = 0; i < 20000; ++i) {
        viz.FieldWriteBegin("Key");
        // The multiplier is 64-bit because the product no longer fits an int from i = 2 on.
        viz.FieldWriteInt64(i * 1539538600LL);
        viz.FieldWriteFloat(static_cast<float>(i) * 0.25f);
        // Every i divisible by 3 gets the class-qualified text. The last one, 19999, leaves a
        // remainder of 1 and so holds L, as the read-back test expects.
        viz.FieldWriteString(i % 3 ? "L" : "Curve::C");
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBegin("Points");
    // At 9 bytes a value, a type letter and 8 bytes of payload, this one record holds about 2.7
    // MB.
    for (int i = 0; i < 300000; ++i) viz.FieldWriteDouble(i * 0.001 - 7.0);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Outer");
    viz.FieldWriteInt(1);
    viz.FieldWriteBlockBegin();
    // The rounds write 0, 200000 and 400000 integers of 5 bytes each, so Indexes occurs once
    // without values and grows to 2 MB while the headers of Middle and Outer are still open.
    for (int n = 0; n < 3; ++n) {
        viz.FieldWriteBegin("Middle");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Indexes");
        for (int i = 0; i < 200000 * n; ++i) viz.FieldWriteInt(i ^ 0x5a5a);
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Empty");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    std::vector<unsigned char> raw(1500000);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 131 >> 3);
    viz.FieldWriteBegin("Content");
    // The header states the whole length before any payload is written, so the pieces after it
    // must add up to it: 700000 and 800000 bytes make 1500000.
    viz.FieldWriteRawHeader(static_cast<std::uint32_t>(raw.size()));
    viz.WriteRawBytes(raw.data(), 700000);
    viz.WriteRawBytes(raw.data() + 700000, static_cast<std::uint32_t>(raw.size() - 700000));
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Mixed");
    for (int i = 0; i < 100000; ++i) {
        // Multiples of 5 are taken out first, odd ones included: of i = 0 to 9, 0 and 5 give
        // texts, 1, 3, 7 and 9 floats, and 2, 4, 6 and 8 letters.
        if (i % 5 == 0) {
            viz.FieldWriteString("Texture::T");
        } else if (i % 2) {
            viz.FieldWriteFloat(static_cast<float>(i));
        } else {
            viz.FieldWriteChar(static_cast<char>('a' + i % 26));
        }
    }
    viz.FieldWriteEnd();
    // The main section is ended before the extra one begins. If that fails, the assertion returns
    // from this function only and the calling test carries on.
    viz.EndSection();
    ASSERT_TRUE(viz.BeginExtraSection(false));
    viz.FieldWriteBegin("Extra");
    for (int i = 0; i < 1000; ++i) viz.FieldWriteDouble(i);
    viz.FieldWriteEnd();
}

// Shared by the disk and memory writers so that their headers agree; changing a value here changes
// the pinned CRC.
KVizHeaderInfo Resolution() {
    KVizHeaderInfo info;
    info.mHasResolution = true;
    info.mCameraName = "Producer Perspective";
    info.mResolutionMode = "Fixed Resolution";
    info.mResolutionW = 640;
    info.mResolutionH = 480;
    return info;
}

// Size and CRC of the file, as written before the write path was made faster.
constexpr std::size_t kPinnedSize = 8557568;
// Taken after the creation date has been replaced, so an edit to WriteEverything, Resolution or
// the fixed date changes it just as a change in the writers does.
constexpr std::uint32_t kPinnedCrc = 0xf9a6fbefu;

// The size and CRC pin the disk file; the memory file is then compared with it byte for byte,
// which pins that one as well.
TEST(KVizWrittenBytes, BinaryFileOnDiskAndInMemoryIsPinned) {
    ScratchFolder folder;
    KDateTimeRecord created;
    {
        KVizHeaderInfo info = Resolution();
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(folder.Path("pinned.viz").c_str(), true, false, &info));
        // Each file carries its own creation time, so the time must come from the writer that made
        // the file, or its stamps would not be found.
        created = viz.GetCreationTime();
        WriteEverything(viz);
        viz.CloseFile();
        ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    const ByteText onDisk = AsCreatedOnAFixedDate(folder.Read("pinned.viz"), created);
    EXPECT_EQ(onDisk.size(), kPinnedSize);
    EXPECT_EQ(Crc(onDisk), kPinnedCrc);

    KVizHeaderInfo info = Resolution();
    KViz viz;
    // Starting from 64 bytes makes the buffer grow many times over to hold more than 8 MB.
    ASSERT_TRUE(viz.CreateOnBuffer(KMemoryMalloc(64), 64, true, false, &info));
    created = viz.GetCreationTime();
    WriteEverything(viz);
    void* block = nullptr;
    std::uint32_t size = 0;
    // Closing hands over the finished block and its size. This is the block the test frees, once
    // its bytes have been copied out.
    viz.CloseFile(&block, &size);
    const ByteText inMemory(static_cast<const char*>(block), size);
    KMemoryFree(block);
    EXPECT_EQ(AsCreatedOnAFixedDate(inMemory, created), onDisk);
}

// Shows that the bytes can be read as the values written, which a CRC alone cannot. The expected
// values repeat the expressions in WriteEverything, so the two must be changed together.
TEST(KVizWrittenBytes, ReadBackAfterTheFastWritePath) {
    ScratchFolder folder;
    {
        KVizHeaderInfo info = Resolution();
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(folder.Path("back.viz").c_str(), true, false, &info));
        WriteEverything(viz);
        viz.CloseFile();
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("back.viz").c_str(), false, true, nullptr))
        << viz.GetLastErrorString();
    EXPECT_EQ(viz.FieldReadGetCountOf("Key"), 20000);
    ASSERT_TRUE(viz.FieldReadBeginInstance("Key", 19999));
    EXPECT_EQ(viz.FieldReadInt64(), 19999 * 1539538600LL);
    EXPECT_EQ(viz.FieldReadFloat(), 19999 * 0.25f);
    EXPECT_STREQ(viz.FieldReadString(), "L");
    ASSERT_TRUE(viz.FieldReadBegin("Points"));
    ASSERT_EQ(viz.FieldReadGetValueCount(), 300000);
    // Exact comparison works because the same expression is evaluated as in writing and the double
    // is stored in full.
    for (int i = 0; i < 300000; ++i) ASSERT_EQ(viz.FieldReadDouble(), i * 0.001 - 7.0) << i;
    ASSERT_TRUE(viz.FieldReadBegin("Outer"));
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    // Each pass must reach the next Middle record, which the growing count of Indexes confirms.
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(viz.FieldReadBegin("Middle"));
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        ASSERT_TRUE(viz.FieldReadBegin("Indexes"));
        ASSERT_EQ(viz.FieldReadGetValueCount(), 200000 * n);
        // Samples every 997th value by setting the position before each read; in the first round
        // there are no values and the loop does not run.
        for (int i = 0; i < 200000 * n; i += 997) {
            viz.FieldReadGetValues()->SetValuePosition(i);
            ASSERT_EQ(viz.FieldReadInt(), i ^ 0x5a5a);
        }
        // Closed from the inside out: Indexes, the block, then Middle. The field Empty is left
        // unread.
        viz.FieldReadEnd();
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
    viz.FieldReadBlockEnd();
    ASSERT_TRUE(viz.FieldReadBegin("Content"));
    int length = 0;
    const auto* raw = static_cast<const unsigned char*>(viz.FieldReadRaw(length));
    ASSERT_EQ(length, 1500000);
    // The two written pieces come back as one value, and the samples fall on both sides of the
    // seam at 700000. The product i * 131 stays below 197 million, within an int.
    for (int i = 0; i < length; i += 4099) {
        EXPECT_EQ(raw[i], static_cast<unsigned char>(i * 131 >> 3));
    }
    viz.EndSection();
    ASSERT_EQ(viz.GetExtraSectionCount(), 1);
    ASSERT_TRUE(viz.OpenExtraSection(0));
    ASSERT_TRUE(viz.FieldReadBegin("Extra"));
    EXPECT_EQ(viz.FieldReadGetValueCount(), 1000);
}

// Blocks nested deeper than the container keeps completed headers for while its gathered bytes
// wait, each level opened before megabytes of values reach the stream: every header is completed
// over its placeholder once what it covers is written, on disk as in memory, and the file reads
// back level by level to the field after the blocks.
TEST(KVizWrittenBytes, HeadersOfBlocksOpenAcrossManyWritesAreCompleted) {
    constexpr int kLevels = 150;
    constexpr int kValues = 400000;  // about 3.6 MB at the bottom
    // Both files are written by this one lambda, so only their creation times may differ.
    auto write = [](KViz& viz) {
        for (int level = 0; level < kLevels; ++level) {
            viz.FieldWriteBegin("Level");
            viz.FieldWriteInt(level);
            viz.FieldWriteBlockBegin();
        }
        viz.FieldWriteBegin("Bottom");
        for (int i = 0; i < kValues; ++i) viz.FieldWriteDouble(i * 0.5);
        viz.FieldWriteEnd();
        // Blocks close from the inside out: round 0 closes Level 149 and puts an After holding 0
        // beside it, and round 149 closes Level 0 and puts its After outside all the blocks.
        for (int level = 0; level < kLevels; ++level) {
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
            // Every level but the deepest ends after a sibling: two headers to complete a level.
            viz.FieldWriteBegin("After");
            viz.FieldWriteInt(level);
            viz.FieldWriteEnd();
        }
    };
    ScratchFolder folder;
    KDateTimeRecord created;
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(folder.Path("deep.viz").c_str(), true, false, nullptr));
        created = viz.GetCreationTime();
        write(viz);
        ASSERT_TRUE(viz.CloseFile());
        ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    const ByteText onDisk = AsCreatedOnAFixedDate(folder.Read("deep.viz"), created);
    KViz memory;
    ASSERT_TRUE(memory.CreateOnBuffer(KMemoryMalloc(64), 64, true, false, nullptr));
    created = memory.GetCreationTime();
    write(memory);
    void* block = nullptr;
    std::uint32_t size = 0;
    memory.CloseFile(&block, &size);
    const ByteText inMemory(static_cast<const char*>(block), size);
    KMemoryFree(block);
    EXPECT_EQ(AsCreatedOnAFixedDate(inMemory, created), onDisk);

    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("deep.viz").c_str(), false, true, nullptr))
        << viz.GetLastErrorString();
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_TRUE(viz.FieldReadBegin("Level")) << level;
        EXPECT_EQ(viz.FieldReadInt(), level);
        ASSERT_TRUE(viz.FieldReadBlockBegin()) << level;
    }
    ASSERT_TRUE(viz.FieldReadBegin("Bottom"));
    ASSERT_EQ(viz.FieldReadGetValueCount(), kValues);
    viz.FieldReadGetValues()->SetValuePosition(kValues - 1);
    EXPECT_EQ(viz.FieldReadDouble(), (kValues - 1) * 0.5);
    viz.FieldReadEnd();
    for (int level = kLevels - 1; level >= 0; --level) {
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
        ASSERT_TRUE(viz.FieldReadBegin("After")) << level;
        // The numbering of After runs against that of Level: 0 stands beside Level 149 and 149
        // beside Level 0.
        EXPECT_EQ(viz.FieldReadInt(), kLevels - 1 - level);
        viz.FieldReadEnd();
    }
    EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
}

// The enciphering layer over a fixed key: pieces of every size, a partial rewrite of earlier
// blocks and a write that begins inside a block.
constexpr std::uint32_t kPinnedCipherCrc = 0x7799c84bu;

TEST(KVizWrittenBytes, EncipheredStreamIsPinnedAndIndependentOfPieceSizes) {
    ScratchFolder folder;
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<unsigned char> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    // Each list is cycled until the data runs out, the last piece being cut to what is left. The
    // first ends in its third round with 87541 bytes in place of 100000.
    const std::vector<std::vector<std::size_t>> piecings = {
        {1, 7, 16, 33, 4096, 100000}, {300000}, {15, 17, 1 << 16}};
    std::vector<ByteText> files;
    for (const auto& pieces : piecings) {
        const std::string path = folder.Path("cipher" + std::to_string(files.size()));
        KChainedFile below(0, nullptr, KChainedFile::kClosed, false);
        ASSERT_TRUE(below.OpenMode(path.c_str(), KFile::kReadWrite, false));
        // These 27 bytes stay plain, so the enciphered area starts at an offset that is no
        // multiple of 16.
        ASSERT_EQ(below.Write("a plain part of 27 bytes...", 27), 27u);
        {
            // The layer writes through the file below, so it is closed and destroyed before that
            // file is closed.
            KEncryptedFile file(key, 27, &below, KChainedFile::kWriting, false);
            std::size_t done = 0;
            for (std::size_t i = 0; done < data.size(); ++i) {
                const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - done);
                ASSERT_EQ(file.Write(data.data() + done, n), n);
                done += n;
            }
            // The position counts the plain part. Offset 1000 of the area lies 8 bytes into a
            // 16-byte block, and the 53 bytes, terminating null included, end at 1052, inside
            // another block, so both ends are partial.
            file.SetPosition(27 + 1000);
            const char rewrite[] = "rewritten across three blocks of the enciphered area";
            ASSERT_EQ(file.Write(rewrite, sizeof rewrite), sizeof rewrite);
            file.Close();
        }
        below.Close();
        // The argument is evaluated before the vector grows, so the number still names the file
        // just written.
        files.push_back(folder.Read("cipher" + std::to_string(files.size())));
    }
    // The area is rounded up to whole blocks of 16; 300000 is already 18750 blocks, so the size is
    // 300027, and the rewrite inside it adds nothing.
    EXPECT_EQ(files[0].size(), 27u + (300000u + 15u) / 16u * 16u);
    EXPECT_EQ(Crc(files[0]), kPinnedCipherCrc);
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
}

}  // namespace
