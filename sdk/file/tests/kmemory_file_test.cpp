/*
 * Exercises KMemoryFile, a stream over a block of memory that the caller supplies and keeps
 * responsible for. Fixed blocks cut a write at their end, while growable ones are reallocated
 * through the memory hooks and may move. For that reason tests with a growable block fetch the
 * current pointer from the stream before they inspect or free it. The rest pins down reads at the
 * end, line reading, clamped seeks and the answers of a stream with no block.
 */
#include "file/kmemory_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "core/support/tests/memory_hook_guard.h"

namespace {

// A growable block from the allocation hooks, freed through them however it moved.
class GrowableBlock {
public:
    // The dots make untouched bytes visible in later comparisons, as in "....abcd".
    explicit GrowableBlock(std::uint32_t size) : mBlock(KMemoryMalloc(size)), mSize(size) {
        std::memset(mBlock, '.', size);
    }
    // After a growth mBlock may point to memory already released, so TakeBack has to run before
    // this does.
    ~GrowableBlock() { KMemoryFree(mBlock); }
    // A copy would free the same block a second time.
    GrowableBlock(const GrowableBlock&) = delete;
    GrowableBlock& operator=(const GrowableBlock&) = delete;

    // ASSERT_TRUE leaves only this function on failure; the calling test carries on.
    void Attach(KMemoryFile& file) { ASSERT_TRUE(file.SetBuffer(mBlock, mSize, true)); }
    // Takes back the current block from the stream, as its owner must before closing.
    void TakeBack(KMemoryFile& file) {
        // The size received is that of the whole block, which can exceed the number of bytes
        // written.
        int size = 0;
        mBlock = file.GetMemoryBuffer(size);
        mSize = static_cast<std::uint32_t>(size);
    }
    const char* Bytes() const { return static_cast<const char*>(mBlock); }
    std::uint32_t Size() const { return mSize; }

private:
    void* mBlock;
    std::uint32_t mSize;
};

TEST(KMemoryFile, WritesPastTheEndGrowOrAreCut) {
    // A growing block gains the larger of its own size and the missing bytes + 1. With size 10,
    // position 8 and 30 bytes, 38 are needed and 28 are missing, so 29 are added and the size
    // becomes 39. An empty block given one byte becomes 2.
    const struct {
        bool growable;
        std::uint32_t size;
        int position;
        std::size_t count;
        std::size_t written;
        std::uint32_t sizeAfter;
    } cases[] = {
        {false, 10, 4, 15, 6, 10},                            // a fixed block takes what fits
        {false, 10, 10, 3, 0, 10}, {true, 10, 10, 3, 3, 20},  // grows by its own size...
        {true, 10, 8, 30, 30, 39},  // ...or by the missing bytes + 1, whichever is larger
        {true, 10, 2, 8, 8, 10},    // no growth while it fits
        {true, 0, 0, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.growable << " " << c.size << " " << c.position << " " << c.count);
        GrowableBlock block(c.size);
        KMemoryFile file;
        // Attach would always ask for a growable block, so the test passes the pointer itself,
        // casting away the const that Bytes adds.
        ASSERT_TRUE(file.SetBuffer(const_cast<char*>(block.Bytes()), c.size, c.growable));
        file.SetPosition(c.position);
        const std::string source(c.count, 'w');
        EXPECT_EQ(file.Write(source.data(), c.count), c.written);
        EXPECT_EQ(file.Tell(), c.position + static_cast<int>(c.written));
        // Must come before the checks below, since the write may have moved the block.
        block.TakeBack(file);
        EXPECT_EQ(block.Size(), c.sizeAfter);
        EXPECT_EQ(std::string(block.Bytes() + c.position, c.written), source.substr(0, c.written));
        // The end is judged by position alone: a write that exactly fills the block is at the end
        // without a failed read.
        EXPECT_EQ(file.EndOfFile(), file.Tell() >= static_cast<int>(c.sizeAfter));
        // A write cut short by a fixed block does not count as an error.
        EXPECT_EQ(file.Error(), 0);
    }
}

TEST(KMemoryFile, SequentialWritesGrowALogarithmicNumberOfTimes) {
    // Declared before the block, so it is destroyed after it and the block is both allocated and
    // freed while the guard exists.
    MemoryHookGuard hooks;
    GrowableBlock block(16);
    KMemoryFile file;
    block.Attach(file);
    const std::string piece = "0123456789abcdef";
    std::string expected;
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(file.Write(piece.data(), piece.size()), piece.size());
        expected += piece;
    }
    // The writes total 65536 bytes. The first growth takes 16 to 33, then doubling eleven times
    // reaches 67584, which makes 12 reallocations; growing by one piece at a time would need
    // thousands.
    EXPECT_LE(MemoryHookGuard::Counters().reallocate, 13);
    EXPECT_EQ(file.Tell(), static_cast<int>(expected.size()));
    block.TakeBack(file);
    EXPECT_EQ(std::string(block.Bytes(), expected.size()), expected);
}

TEST(KMemoryFile, FailedGrowthKeepsTheOldBlockAndReportsIt) {
    MemoryHookGuard hooks;
    GrowableBlock block(8);
    KMemoryFile file;
    block.Attach(file);
    file.SetPosition(4);
    hooks.FailAfter(0);
    // Four of the eight bytes fit behind position 4. They are written even though the growth for
    // the rest fails.
    EXPECT_EQ(file.Write("abcdefgh", 8), 4u);
    EXPECT_NE(file.Error(), 0);
    int size = 0;
    // The failed reallocation left the block where it was, so the pointer held by the test is
    // still valid.
    EXPECT_EQ(file.GetMemoryBuffer(size), block.Bytes());
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::string(block.Bytes(), 8), "....abcd");
    file.ClearError();
    EXPECT_EQ(file.Error(), 0);
    hooks.NeverFail();
    // The position stayed at 8 after the cut write, so "xy" continues right behind "abcd" once
    // growth works again.
    EXPECT_EQ(file.Write("xy", 2), 2u);
    block.TakeBack(file);
    EXPECT_EQ(std::string(block.Bytes(), 10), "....abcdxy");
}

TEST(KMemoryFile, ReadsStopAtTheEnd) {
    char bytes[] = {1, 0, 0, 0, 2, 0, 3, 4, 5, 6, 7};
    KMemoryFile file;
    ASSERT_TRUE(file.SetBuffer(bytes, sizeof bytes, false));
    std::uint32_t u32 = 0;
    EXPECT_EQ(file.ReadUInt32(u32, true), 1u);  // the swap flag has no effect in memory
    std::uint16_t u16 = 0;
    EXPECT_EQ(file.ReadUInt16(u16, false), 2u);
    char c = 0;
    EXPECT_EQ(file.ReadChar(c), 3);
    unsigned char uc = 0;
    EXPECT_EQ(file.ReadUChar(uc), 4u);
    // Three bytes left: the 4-byte read takes nothing, a plain read takes what is there.
    std::int32_t i32 = -9;
    // A typed read is all or nothing: it returns 0 and leaves both the variable and the position
    // as they were. KFile instead stores the bytes it got.
    EXPECT_EQ(file.ReadInt32(i32, false), 0);
    EXPECT_EQ(i32, -9);
    EXPECT_EQ(file.Tell(), 8);
    char rest[8] = {};
    EXPECT_EQ(file.Read(rest, 8), 3u);
    EXPECT_EQ(rest[2], 7);
    EXPECT_TRUE(file.EndOfFile());
    std::int16_t i16 = 0;
    EXPECT_EQ(file.ReadInt16(i16, false), 0);
    EXPECT_EQ(file.Read(rest, 8), 0u);
}

TEST(KMemoryFile, ReadStringStopsAfterALineFeed) {
    char text[] = "one\ntwo\r\nthree";
    KMemoryFile file;
    // Leaves out the terminating zero, so the stream ends with the last letter of "three".
    ASSERT_TRUE(file.SetBuffer(text, sizeof text - 1, false));
    char line[16];
    EXPECT_STREQ(file.ReadString(line, 16), "one\n");
    // Three characters and the terminator fill the buffer, so the line end is left for the next
    // call.
    EXPECT_STREQ(file.ReadString(line, 4), "two");
    EXPECT_STREQ(file.ReadString(line, 16), "\r\n");
    EXPECT_STREQ(file.ReadString(line, 16), "three");
    // At the end the text is empty, not null.
    EXPECT_STREQ(file.ReadString(line, 16), "");
    EXPECT_EQ(file.ReadString(line, 0), nullptr);
    EXPECT_EQ(file.ReadString(nullptr, 16), nullptr);
    file.SetPosition(0);
    // With room for the terminator only, nothing is consumed.
    EXPECT_STREQ(file.ReadString(line, 1), "");
    EXPECT_EQ(file.Tell(), 0);
}

TEST(KMemoryFile, SeekTargetsAreClampedAndBadPositionsIgnored) {
    std::vector<char> bytes(100);
    KMemoryFile file;
    ASSERT_TRUE(file.SetBuffer(bytes.data(), 100, false));
    // Each row starts where the one before ended. Offset 4 past the end stops at 100 and -500
    // stops at 0; the unknown origin 7 does not apply its offset.
    const struct {
        int origin;
        int offset;
        int position;
    } seeks[] = {
        {2, -4, 96}, {2, 4, 100}, {1, -500, 0}, {0, 60, 60}, {1, 10, 70}, {0, -1, 0}, {7, 33, 0},
    };
    for (const auto& s : seeks) {
        file.Seek(s.origin, s.offset);
        EXPECT_EQ(file.Tell(), s.position) << s.origin << " " << s.offset;
    }
    file.SetPosition(40);
    // Unlike Seek, SetPosition does not clamp: 101 and -1 leave 40 in place, while 100, just
    // behind the last byte, is accepted.
    file.SetPosition(101);
    file.SetPosition(-1);
    EXPECT_EQ(file.Tell(), 40);
    file.SetPosition(100);
    EXPECT_EQ(file.Tell(), 100);
}

TEST(KMemoryFile, DetachedStreamDoesNothing) {
    KMemoryFile file;
    EXPECT_FALSE(file.SetBuffer(nullptr, 10, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.EndOfFile());
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_FALSE(file.OpenNamed("a", "rb"));
    EXPECT_FALSE(file.OpenNamed("a"));
    char block[4] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE(file.SetBuffer(block, 4, false));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // The block is a local array, so Close must only let go of it and never free it.
    EXPECT_EQ(block[0], 'a');
    int size = -1;
    EXPECT_EQ(file.GetMemoryBuffer(size), nullptr);
    // Here the size is set to 0, while a closed KFile leaves it unchanged.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(file.Truncate(0), -1);
}

TEST(KMemoryFile, PrintfWritesTextsOfAnyLength) {
    for (std::size_t length : {0u, 100u, 512u, 16384u, 200000u}) {
        SCOPED_TRACE(length);
        GrowableBlock block(4);
        KMemoryFile file;
        block.Attach(file);
        const std::string text(length, 'q');
        file.Printf("%s=%u", text.c_str(), 7u);
        // Counts the text and "=7" but no terminating zero.
        EXPECT_EQ(file.Tell(), static_cast<int>(length + 2));
        block.TakeBack(file);
        EXPECT_EQ(std::string(block.Bytes(), length + 2), text + "=7");
    }
}

}  // namespace
