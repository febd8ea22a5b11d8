/*
 * Runs KFile and the free functions KVizReadLine and KVizRemoveFile against real files. A typical
 * test puts known bytes into a scratch folder, opens them through KFile, and compares both the
 * returned values and the position that each call leaves for the next. Tests that write close the
 * stream before they look at the disk, because buffered bytes may not have arrived until then.
 * Failure paths are covered too: refused opens, short reads and calls on a stream that was never
 * opened.
 */
#include "file/kfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file/tests/scratch_folder.h"

namespace {

class KFileTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so names such as "f" can be reused from
    // test to test.
    ScratchFolder mScratch;
};

TEST_F(KFileTest, OpenModeBuildsTheModeText) {
    const struct {
        int mode;
        bool text;
        // Looked at only for modes that can read, since the others return no bytes to compare.
        bool existingEmptied;
        bool readable;
        bool writable;
    } cases[] = {
        {KFile::kRead, false, false, true, false},   {KFile::kRead, true, false, true, false},
        {KFile::kWrite, false, true, false, true},   {KFile::kReadWrite, false, true, true, true},
        {KFile::kAppend, false, false, false, true},
    };
    for (const auto& c : cases) {
        // Gives each pair its own number: mode m with text t prints 2m + t.
        SCOPED_TRACE(c.mode * 2 + c.text);
        mScratch.Write("f", "0123456789");
        KFile file;
        ASSERT_TRUE(file.OpenMode(mScratch.Path("f").c_str(), c.mode, c.text));
        EXPECT_EQ(file.Write("ab", 2), c.writable ? 2u : 0u);
        // Needed between the write and the read: a C stream opened for both must be repositioned
        // or flushed before it changes direction.
        file.SetPosition(0);
        char buffer[16] = {};
        const std::size_t read = file.Read(buffer, sizeof buffer);
        if (c.readable) {
            // Read-write mode emptied the ten digits first, so only the new "ab" comes back; read
            // mode refused the write and still sees all ten.
            EXPECT_EQ(std::string(buffer, read), c.existingEmptied ? "ab" : "0123456789");
        } else {
            EXPECT_EQ(read, 0u);
        }
        file.Close();
        const std::string after = mScratch.Read("f");
        // The append case wrote "ab" behind the old digits, although the stream could not read
        // them back.
        if (c.mode == KFile::kAppend) {
            EXPECT_EQ(after, "0123456789ab");
        } else if (c.mode == KFile::kRead) {
            EXPECT_EQ(after, "0123456789");
        }
    }
}

TEST_F(KFileTest, FailedOpenKeepsThePathAndStaysClosed) {
    KFile file;
    const std::string missing = mScratch.Path("missing.bin");
    EXPECT_FALSE(file.Open(missing.c_str(), "rb"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ(file.GetFilePath().Buffer(), missing.c_str());
    // An unknown mode fails before anything is created on disk, yet the path is still recorded.
    EXPECT_FALSE(file.OpenMode(mScratch.Path("other").c_str(), 4, false));
    EXPECT_STREQ(file.GetFilePath().Buffer(), mScratch.Path("other").c_str());
    EXPECT_FALSE(std::filesystem::exists(mScratch.Path("other")));
    // A path the system refuses fails like any other.
    EXPECT_FALSE(file.Open(("/tmp/" + std::string(70000, 'x')).c_str(), "rb"));
}

TEST_F(KFileTest, TypedReadsTakeEitherByteOrder) {
    mScratch.Write("f", std::string("\x01\x02\x03\x04\xF1\xF2\xFE\xFF\x80", 9));
    KFile file;
    ASSERT_TRUE(file.Open(mScratch.Path("f").c_str(), "rb"));
    std::uint32_t u32 = 0;
    // With false the first byte is the lowest, so 01 02 03 04 gives 0x04030201; true makes the
    // first byte the highest.
    EXPECT_EQ(file.ReadUInt32(u32, false), 0x04030201u);
    file.SetPosition(0);
    EXPECT_EQ(file.ReadUInt32(u32, true), 0x01020304u);
    EXPECT_EQ(u32, 0x01020304u);
    std::int32_t i32 = 0;
    file.SetPosition(4);
    EXPECT_EQ(file.ReadInt32(i32, false), static_cast<std::int32_t>(0xFFFEF2F1u));
    file.SetPosition(4);
    EXPECT_EQ(file.ReadInt32(i32, true), static_cast<std::int32_t>(0xF1F2FEFFu));
    std::uint16_t u16 = 0;
    file.SetPosition(0);
    // From here the reads follow one another without seeking: two bytes each at 0, 2, 4 and 6,
    // then one at 8.
    EXPECT_EQ(file.ReadUInt16(u16, false), 0x0201u);
    EXPECT_EQ(file.ReadUInt16(u16, true), 0x0304u);
    std::int16_t i16 = 0;
    EXPECT_EQ(file.ReadInt16(i16, false), static_cast<std::int16_t>(0xF2F1));
    EXPECT_EQ(file.ReadInt16(i16, true), static_cast<std::int16_t>(0xFEFF));
    char c = 0;
    // The cast matters because plain char may be signed, where 0x80 is -128.
    EXPECT_EQ(file.ReadChar(c), static_cast<char>(0x80));
    unsigned char uc = 0;
    file.SetPosition(8);
    EXPECT_EQ(file.ReadUChar(uc), 0x80);

    // A short read is not reported: the bytes read land over the old value.
    file.SetPosition(7);
    u32 = 0xAAAAAAAAu;
    // Only FF and 80 remain at offset 7. They replace the two low bytes of 0xAAAAAAAA, and the
    // upper AAAA survives.
    EXPECT_EQ(file.ReadUInt32(u32, false), 0xAAAA80FFu);
    EXPECT_TRUE(file.EndOfFile());
}

TEST_F(KFileTest, SeekOriginsAndTell) {
    mScratch.Write("f", std::string(300, 'x'));
    KFile file;
    ASSERT_TRUE(file.Open(mScratch.Path("f").c_str(), "rb"));
    // Origins 0, 1 and 2 count from the start, the current position and the end. The rows depend
    // on their order: 150 is 100 + 50, and the next row goes back 150 to 0. From there the unknown
    // origin 9 lands on 100, as origin 0 would.
    const struct {
        int origin;
        int offset;
        int position;
    } cases[] = {
        {2, 0, 300}, {2, -10, 290}, {0, 100, 100}, {1, 50, 150}, {1, -150, 0}, {9, 100, 100},
    };
    for (const auto& c : cases) {
        file.Seek(c.origin, c.offset);
        EXPECT_EQ(file.Tell(), c.position) << c.origin << " " << c.offset;
    }
}

TEST_F(KFileTest, ClosedStreamAnswersNeutralValues) {
    KFile file;
    std::uint32_t value = 77;
    char buffer[8] = "keep";
    EXPECT_EQ(file.ReadUInt32(value, true), 0u);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(file.Tell(), 0);
    // A closed KFile is not at its end, whereas a detached KMemoryFile says it is.
    EXPECT_FALSE(file.EndOfFile());
    EXPECT_EQ(file.Truncate(0), -1);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write(buffer, 4), 0u);
    EXPECT_EQ(file.ReadString(buffer, 8), nullptr);
    EXPECT_EQ(file.Error(), 0);
    file.Seek(0, 4);
    file.Printf("%d", 5);
    file.Close();
    int size = 123;
    EXPECT_EQ(file.GetMemoryBuffer(size), nullptr);
    // The size argument is left alone here, so callers must test the pointer and not the size.
    EXPECT_EQ(size, 123);
}

TEST_F(KFileTest, PrintfWritesTextsOfAnyLength) {
    // The lengths sit just below, on and just above 512 and 16384; the format adds five more
    // characters to each.
    for (std::size_t length : {0u, 1u, 511u, 512u, 513u, 16383u, 16384u, 16385u, 300000u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'p');
        KFile file;
        ASSERT_TRUE(file.OpenMode(mScratch.Path("p").c_str(), KFile::kWrite, false));
        file.Printf("<%s|%d>", text.c_str(), 42);
        file.Close();
        EXPECT_EQ(mScratch.Read("p"), "<" + text + "|42>");
    }
}

TEST_F(KFileTest, TruncateFlushesAndSetsTheSize) {
    KFile file;
    ASSERT_TRUE(file.OpenMode(mScratch.Path("t").c_str(), KFile::kReadWrite, false));
    file.Write("0123456789", 10);
    // The ten bytes may still be in the stream buffer. Without a flush first, they could be
    // written after the cut and lengthen the file again.
    EXPECT_EQ(file.Truncate(4), 0);
    file.Seek(2, 0);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Truncate(-1), -1);
    file.Close();
    EXPECT_EQ(mScratch.Read("t"), "0123");
}

TEST_F(KFileTest, ReadLineKeepsEachKindOfLineEnd) {
    // The capacity includes the terminator, so 3 splits "abcdef" into pairs and parts "\r" from
    // "\n". A lone "\r" ends a line, but "\r\n" stays together when it fits.
    const struct {
        const char* bytes;
        int capacity;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\rb", 16, {"a\r", "b"}},        {"a\r\nb", 16, {"a\r\n", "b"}},
        {"a\nb\n", 16, {"a\n", "b\n"}},    {"a\r\n", 3, {"a\r", "\n"}},
        {"abcdef", 3, {"ab", "cd", "ef"}}, {"x\r", 16, {"x\r"}},
        {"last line", 64, {"last line"}},  {"", 16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        mScratch.Write("l", c.bytes);
        KFile file;
        ASSERT_TRUE(file.Open(mScratch.Path("l").c_str(), "rb"));
        std::vector<char> buffer(static_cast<std::size_t>(c.capacity));
        std::vector<std::string> lines;
        while (file.ReadString(buffer.data(), c.capacity)) lines.emplace_back(buffer.data());
        // The empty file gives no lines at all, because ReadString returns null when nothing is
        // left to read.
        EXPECT_EQ(lines, c.lines);
    }

    mScratch.Write("l", "abc");
    std::FILE* raw = std::fopen(mScratch.Path("l").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    char one[1] = {'z'};
    // A capacity of one has room for the terminator only, which still counts as success.
    EXPECT_EQ(KVizReadLine(one, 1, raw), one);
    EXPECT_STREQ(one, "");
    EXPECT_EQ(KVizReadLine(one, 0, raw), nullptr);
    EXPECT_EQ(KVizReadLine(nullptr, 8, raw), nullptr);
    std::fclose(raw);
}

TEST_F(KFileTest, RemoveFileDeletesFilesOnly) {
    mScratch.Write("gone", "x");
    EXPECT_EQ(KVizRemoveFile(mScratch.Path("gone").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(mScratch.Path("gone")));
    EXPECT_EQ(KVizRemoveFile(mScratch.Path("gone").c_str()), -1);
    std::filesystem::create_directory(mScratch.Path("folder"));
    // The folder is empty, so the refusal is not about its contents; the C function remove would
    // delete it on POSIX systems.
    EXPECT_EQ(KVizRemoveFile(mScratch.Path("folder").c_str()), -1);
    EXPECT_TRUE(std::filesystem::exists(mScratch.Path("folder")));
    EXPECT_EQ(KVizRemoveFile(""), -1);
}

}  // namespace
