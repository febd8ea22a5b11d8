/*
 * Checks files built as a chain of layers, where the head passes each call on and the last layer
 * holds the stream or memory block. The tests open a chain through its head and look at the mode,
 * position and bytes seen at each level. ReadAt is compared with Read over several kinds of chain,
 * including one whose layer changes the bytes. The second half covers the CRC-32 routine, checked
 * against zlib, and the layer that appends the sum as a four-byte trailer on closing and verifies
 * it when reading.
 */
#include "file/kchained_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kcrc32.h"
#include "file/kcrc_file.h"
#include "file/tests/scratch_folder.h"

namespace {

class KChainedFileTest : public ::testing::Test {
protected:
    ScratchFolder mScratch;
};

TEST_F(KChainedFileTest, OpeningTheHeadOpensOneFileAtTheEnd) {
    // A chain is built from its end. The last argument is true where a layer takes over the next
    // one, so nothing here deletes last or crc; they live as long as head and can still be asked
    // after Close.
    auto* last = new KChainedFile(0, nullptr, KChainedFile::kClosed, false);
    auto* crc = new KCrcFile(0, last, KChainedFile::kClosed, true);
    KChainedFile head(0, crc, KChainedFile::kClosed, true);
    ASSERT_TRUE(head.OpenMode(mScratch.Path("chain").c_str(), KFile::kReadWrite, false));
    for (const KChainedFile* layer : {&head, static_cast<KChainedFile*>(crc), last}) {
        EXPECT_EQ(layer->GetStreamMode(), KChainedFile::kWriting);
        EXPECT_TRUE(layer->IsOpen());
    }
    // "w+b": what was written can be read back through the chain.
    EXPECT_EQ(head.Printf("%s-%d", "chain", 5), 7u);
    // The move is needed between writing and reading: a C stream opened for update must be
    // positioned before it changes direction.
    head.SetPosition(0);
    char back[8] = {};
    EXPECT_EQ(head.Read(back, 7), 7u);
    EXPECT_STREQ(back, "chain-5");
    head.Close();
    for (const KChainedFile* layer : {&head, static_cast<KChainedFile*>(crc), last}) {
        EXPECT_EQ(layer->GetStreamMode(), KChainedFile::kClosed);
    }
    // The CRC layer in the middle wrote its trailer on closing.
    EXPECT_EQ(mScratch.Read("chain").size(), 11u);
}

// The first letter decides the mode: r gives 1, a and w give 2. The plus sign changes nothing, so
// "r+b" counts as reading although the stream can also be written.
TEST_F(KChainedFileTest, StreamModeFollowsTheOpen) {
    mScratch.Write("f", "data");
    const struct {
        const char* mode;
        int streamMode;
    } texts[] = {{"rb", 1}, {"r+b", 1}, {"ab", 2}, {"wb", 2}, {"w+b", 2}};
    for (const auto& t : texts) {
        KChainedFile layer(0, nullptr, KChainedFile::kClosed, false);
        EXPECT_TRUE(layer.Open(mScratch.Path("f").c_str(), t.mode));
        EXPECT_EQ(layer.GetStreamMode(), t.streamMode) << t.mode;
        layer.Close();
    }
    KChainedFile layer(0, nullptr, KChainedFile::kClosed, false);
    EXPECT_TRUE(layer.OpenMode(mScratch.Path("f").c_str(), KFile::kRead, true));
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kReading);
    // The layer is still open on "f" at this point. A failed open doesn't leave it on the earlier
    // file but closed.
    EXPECT_FALSE(layer.OpenMode(mScratch.Path("missing").c_str(), KFile::kRead, false));
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kClosed);
    EXPECT_FALSE(layer.IsOpen());
}

TEST_F(KChainedFileTest, MemoryChainReadsItsBlock) {
    char block[] = "memory\nblock";
    KChainedFile layer(0, nullptr, KChainedFile::kClosed, false);
    // The size leaves out the zero that ends the literal: 6 letters, a line feed and 5 letters
    // make 12.
    ASSERT_TRUE(layer.OpenMemory(block, sizeof block - 1, false));
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kReading);
    int size = 0;
    // The same pointer comes back, so the layer reads the caller's block itself and the block must
    // outlive it.
    EXPECT_EQ(layer.GetMemoryBuffer(size), block);
    EXPECT_EQ(size, 12);
    char line[16];
    EXPECT_STREQ(layer.ReadString(line, 16), "memory\n");
    // The origin comes first and the offset second; 2 counts from the end, so 12 - 2 gives 10.
    layer.Seek(2, -2);
    EXPECT_EQ(layer.Tell(), 10);
    // Opening on a null block fails, and the layer gives up the block it had.
    EXPECT_FALSE(layer.OpenMemory(nullptr, 4, false));
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kClosed);
}

// A layer that changes every byte it reads, as a deciphering layer does.
class FlippingLayer : public KChainedFile {
public:
    explicit FlippingLayer(KChainedFile* next) : KChainedFile(0, next, kClosed, true) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        // Only the bytes that were really read are changed; after a short read the rest of the
        // buffer stays as the caller left it.
        const std::size_t got = KChainedFile::Read(buffer, count);
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < got; ++i) bytes[i] ^= 0xA5;
        return got;
    }
};

// Each chain first reads 17 bytes, so that ReadAt has a position to preserve, and goes on with a
// plain Read afterwards. The layer that changes bytes matters most: a ReadAt that went straight to
// the stream of the last layer would return them unchanged.
TEST_F(KChainedFileTest, ReadAtReadsWhatReadWouldAndLeavesThePosition) {
    std::string content(256, '\0');
    // 7 is odd, so the 256 values are all different. Bytes taken from a wrong place can't pass for
    // the right ones.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    mScratch.Write("bytes", content);
    std::vector<char> block(content.begin(), content.end());
    struct Case {
        const char* what;
        const char* mode;  // null: a memory chain
        bool layered;      // a plain layer above the last one
        bool flipping;     // a byte-changing layer above the last one
    };
    const Case cases[] = {{"read only", "rb", false, false},
                          {"for update", "r+b", false, false},
                          {"through a plain layer", "rb", true, false},
                          {"through a changing layer", "rb", false, true},
                          {"memory", nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* last = new KChainedFile(0, nullptr, KChainedFile::kClosed, false);
        std::unique_ptr<KChainedFile> head;
        // The last layer has one owner in every case: the layer put above it, or head itself when
        // there is none.
        if (c.flipping)
            head = std::make_unique<FlippingLayer>(last);
        else if (c.layered)
            head = std::make_unique<KChainedFile>(0, last, KChainedFile::kClosed, true);
        else
            head.reset(last);
        ASSERT_TRUE(c.mode ? head->Open(mScratch.Path("bytes").c_str(), c.mode)
                           : head->OpenMemory(block.data(),
                                              static_cast<std::uint32_t>(block.size()), false));
        const unsigned char flip = c.flipping ? 0xA5 : 0;
        // What Read would deliver: substr cuts at the end of the content, so 20 bytes from 250
        // become 6, and a flip of 0 leaves each byte as it is.
        auto expected = [&](std::size_t from, std::size_t count) {
            std::string bytes = content.substr(from, count);
            for (char& b : bytes) b = static_cast<char>(b ^ flip);
            return bytes;
        };
        char first[17];
        ASSERT_EQ(head->Read(first, sizeof first), sizeof first);
        // Within the stream, across the end, and at the very start.
        const struct {
            int at;
            std::size_t count, got;
        } reads[] = {{100, 50, 50}, {250, 20, 6}, {0, 4, 4}};
        for (const auto& r : reads) {
            std::string got(r.count, '\0');
            EXPECT_EQ(head->ReadAt(r.at, &got[0], r.count), r.got) << r.at;
            EXPECT_EQ(got.substr(0, r.got), expected(static_cast<std::size_t>(r.at), r.count))
                << r.at;
            // Still 17 after each ReadAt, also after the one that met the end.
            EXPECT_EQ(head->Tell(), 17) << r.at;
        }
        char next[4];
        // Tell could report 17 while the stream stood elsewhere, so the next bytes are read as
        // well; they must be 17 to 20.
        ASSERT_EQ(head->Read(next, sizeof next), sizeof next);
        EXPECT_EQ(std::string(next, 4), expected(17, 4));
        // Running into the end during ReadAt must not leave an error behind.
        EXPECT_EQ(head->Error(), 0);
        head->Close();
    }
}

// The layer has neither a stream nor a next layer, only the mode given to its constructor. Close
// finds nothing to close and so leaves that mode alone, while transfers answer 0 and Truncate
// answers -1.
TEST_F(KChainedFileTest, NeverOpenedLayerAnswersNeutralValues) {
    KChainedFile layer(0, nullptr, KChainedFile::kWriting, false);
    layer.Close();
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kWriting);
    char buffer[4];
    EXPECT_EQ(layer.Read(buffer, 4), 0u);
    EXPECT_EQ(layer.Write(buffer, 4), 0u);
    EXPECT_EQ(layer.Printf("x"), 0u);
    EXPECT_EQ(layer.Tell(), 0);
    EXPECT_EQ(layer.Truncate(0), -1);
    EXPECT_FALSE(layer.IsOpen());
    int size = 5;
    EXPECT_EQ(layer.GetMemoryBuffer(size), nullptr);
}

TEST_F(KChainedFileTest, PrintfWritesLongTexts) {
    KChainedFile layer(0, nullptr, KChainedFile::kClosed, false);
    ASSERT_TRUE(layer.OpenMode(mScratch.Path("p").c_str(), KFile::kWrite, false));
    const std::string text(40000, 'c');
    // 40000 characters and the two brackets: a long text must not be cut to the size of some
    // internal buffer.
    EXPECT_EQ(layer.Printf("[%s]", text.c_str()), text.size() + 2);
    layer.Close();
    EXPECT_EQ(mScratch.Read("p"), "[" + text + "]");
}

// The CRC-32 written most significant bit first equals the one of zlib (least significant bit
// first) over bit-reversed bytes, bit-reversed: an independent oracle.
std::uint32_t ReverseBits(std::uint32_t value, int bits) {
    // Bit i goes to place bits - 1 - i. With 8 bits, 0x31 (00110001) becomes 0x8C (10001100). Bits
    // of value above the given width are dropped.
    std::uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed |= ((value >> i) & 1u) << (bits - 1 - i);
    return reversed;
}

std::uint32_t OracleCrc(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> mirrored(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        mirrored[i] = static_cast<unsigned char>(ReverseBits(data[i], 8));
    }
    // With no data zlib answers 0 whether or not data() is null, so the oracle holds for size 0
    // too.
    const uLong crc = crc32(0L, mirrored.data(), static_cast<uInt>(mirrored.size()));
    return ReverseBits(static_cast<std::uint32_t>(crc), 32);
}

TEST(KCrc32, MatchesAnIndependentOracleAtEveryAlignment) {
    std::mt19937 random(11);
    // Sizes just below, at and above 8 and 16 catch mistakes where a routine goes from whole
    // groups of bytes to single ones.
    for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 1000u, 65537u}) {
        // The spare bytes leave room for the skew: the slice ends at size + 2 at most.
        std::vector<unsigned char> data(size + 3);
        for (auto& byte : data) byte = static_cast<unsigned char>(random());
        for (std::size_t skew = 0; skew < 3; ++skew) {
            const std::vector<unsigned char> slice(data.begin() + skew, data.begin() + skew + size);
            // KCrc32Update answers the running value, which could be fed into a further call. The
            // finished sum is its complement.
            EXPECT_EQ(~KCrc32Update(kCrc32Initial, data.data() + skew, size), OracleCrc(slice))
                << size << " " << skew;
        }
    }
    // The same sum appears below as the trailer bytes FC 89 19 18.
    EXPECT_EQ(~KCrc32Update(kCrc32Initial, "123456789", 9), 0xFC891918u);
}

class KCrcFileTest : public KChainedFileTest {
protected:
    // Writes bytes through a CRC layer over a fresh file and closes it; answers the file.
    std::string WriteThroughCrc(const std::string& bytes) {
        KCrcFile crc(0, nullptr, KChainedFile::kClosed, false);
        EXPECT_TRUE(crc.OpenMode(mScratch.Path("crc").c_str(), KFile::kReadWrite, false));
        crc.Write(bytes.data(), bytes.size());
        crc.Close();
        return mScratch.Read("crc");
    }
    // Puts the given bytes in a file as they are and opens it with "rb", since the check is
    // refused in writing mode.
    bool IsValid(const std::string& file) {
        mScratch.Write("check", file);
        KCrcFile crc(0, nullptr, KChainedFile::kClosed, false);
        EXPECT_TRUE(crc.Open(mScratch.Path("check").c_str(), "rb"));
        return crc.IsValid();
    }
};

// The trailer holds the sum with its highest byte first, so 9 bytes grow to 13. Flipping the
// lowest and the highest bit of each byte, trailer included, gives 26 damaged files, and a CRC
// notices any single changed bit.
TEST_F(KCrcFileTest, TrailerOfTheNineDigitsAndItsCheck) {
    const std::string file = WriteThroughCrc("123456789");
    EXPECT_EQ(file, std::string("123456789\xFC\x89\x19\x18", 13));
    EXPECT_TRUE(IsValid(file));
    for (std::size_t i = 0; i < file.size(); ++i) {
        for (unsigned char flip : {0x01, 0x80}) {
            std::string damaged = file;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            EXPECT_FALSE(IsValid(damaged)) << i << " " << int{flip};
        }
    }
    // Without a trailer there is nothing to match, and an empty file is too short to hold one.
    // Empty data written through the layer does get its trailer and passes.
    EXPECT_FALSE(IsValid("123456789"));
    EXPECT_FALSE(IsValid(""));
    EXPECT_TRUE(IsValid(WriteThroughCrc("")));
}

// A stream far larger than a typical buffer, so that the sum has to be carried across many pieces.
// The fixed seed makes each run use the same bytes.
TEST_F(KCrcFileTest, LargeStreamsRoundTrip) {
    std::string data(300000, '\0');
    std::mt19937 random(5);
    for (char& c : data) c = static_cast<char>(random());
    const std::string file = WriteThroughCrc(data);
    ASSERT_EQ(file.size(), data.size() + 4);
    const std::vector<unsigned char> bytes(data.begin(), data.end());
    const std::uint32_t crc = OracleCrc(bytes);
    EXPECT_EQ(file.substr(data.size()),
              std::string({static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                           static_cast<char>(crc >> 8), static_cast<char>(crc)}));
    EXPECT_TRUE(IsValid(file));
}

TEST_F(KCrcFileTest, CheckNeedsReadingModeAndKeepsThePosition) {
    KCrcFile writer(0, nullptr, KChainedFile::kClosed, false);
    ASSERT_TRUE(writer.OpenMode(mScratch.Path("w").c_str(), KFile::kReadWrite, false));
    writer.Write("abc", 3);
    // Refused because of the mode, whatever the file holds.
    EXPECT_FALSE(writer.IsValid());
    writer.SetPosition(1);
    // Computing the sum has to read the whole stream, so the layer must come back to position 1 by
    // itself.
    writer.ComputeFileCrc();
    EXPECT_EQ(writer.Tell(), 1);
    writer.Close();

    // On memory, the layer reads as it does on a file.
    std::string file = WriteThroughCrc("in memory");
    KCrcFile reader(0, nullptr, KChainedFile::kClosed, false);
    // The reader works on the buffer of file, which therefore has to stay unchanged and alive
    // until the last check.
    ASSERT_TRUE(reader.OpenMemory(file.data(), static_cast<std::uint32_t>(file.size()), false));
    reader.SetPosition(3);
    EXPECT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.Tell(), 3);
}

}  // namespace
