/*
 * Checks a file layer that enciphers what passes through it with Twofish in blocks of 16 bytes,
 * starting after a plain header. The layer holds one block in memory; it goes to the stream below
 * when another block is needed or on Close, padded with zeros. Most tests set the layer on a
 * ProbeLayer that has already been opened and placed after the header, then close it and decipher
 * the file block by block with the bare cipher. Others compare long random sequences of reads and
 * writes with a plain string. Positions count from the start of the file, header included.
 */
#include "file/kencrypted_file.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "file/tests/scratch_folder.h"

namespace {

constexpr std::array<unsigned char, 16> kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
const std::string kHeader = "HEADER-10!";
// 10, so block n starts at 10 + 16 * n in the file and block boundaries don't fall on multiples of
// 16.
const int kStart = static_cast<int>(kHeader.size());

// The last layer of a chain: counts the writes that reach it and can refuse to move.
class ProbeLayer : public KChainedFile {
public:
    ProbeLayer() : KChainedFile(0, nullptr, kClosed, false) {}
    // Counts calls, not bytes, which shows when the layer above lets a block go.
    std::size_t Write(const void* buffer, std::size_t count) override {
        ++mWrites;
        return KChainedFile::Write(buffer, count);
    }
    void SetPosition(int position) override {
        // A refused move leaves the position as it was and raises an error that stays until
        // ClearError, even after moves are allowed again.
        if (mRefuseMoves) {
            mFailed = true;
            return;
        }
        KChainedFile::SetPosition(position);
    }
    int Error() const override { return mFailed ? 1 : KChainedFile::Error(); }
    void ClearError() override {
        mFailed = false;
        KChainedFile::ClearError();
    }

    int mWrites = 0;
    bool mRefuseMoves = false;

private:
    bool mFailed = false;
};

class KEncryptedFileTest : public ::testing::Test {
protected:
    std::string Path() const { return mScratch.Path("enc"); }

    // Opens the probe as the container does for a new file and writes the plain header.
    void OpenForWriting() {
        ASSERT_TRUE(mProbe.OpenMode(Path().c_str(), KFile::kReadWrite, false));
        mProbe.Write(kHeader.data(), kHeader.size());
        // The header isn't counted, so mWrites tells only what the enciphering layer sends down.
        mProbe.mWrites = 0;
    }
    // Opens the probe on the existing file with the position after the header.
    void OpenExisting(const char* mode) {
        ASSERT_TRUE(mProbe.Open(Path().c_str(), mode));
        // Puts the stream where the layer expects its first block.
        mProbe.SetPosition(kStart);
    }
    // The layer borrows mProbe without owning it, so after Close a test can open the probe again
    // and set a new layer on it.
    KEncryptedFile MakeLayer(int streamMode, KTwofishVariant variant = KTwofishBuildVariant()) {
        return KEncryptedFile(kKey.data(), kStart, &mProbe, streamMode, false, variant);
    }
    // The enciphered blocks after the header, deciphered one by one.
    std::string DecipheredBody() const {
        // Reads the file from disk, so the layer must have been closed before; otherwise its last
        // block is missing. The header has to be there in plain form.
        const std::string file = mScratch.Read("enc");
        EXPECT_EQ(file.substr(0, kHeader.size()), kHeader);
        std::string body = file.substr(kHeader.size());
        EXPECT_EQ(body.size() % 16, 0u);
        const KTwofish cipher(kKey.data(), KTwofishBuildVariant());
        // Each block is deciphered by itself and in place: no block depends on the one before it,
        // which is what lets the layer rewrite a single block.
        for (std::size_t at = 0; at + 16 <= body.size(); at += 16) {
            auto* block = reinterpret_cast<unsigned char*>(&body[at]);
            cipher.Decrypt(block, block);
        }
        return body;
    }

    ScratchFolder mScratch;
    ProbeLayer mProbe;
};

const std::string kTwenty = "abcdefghijklmnopqrst";

TEST_F(KEncryptedFileTest, TwentyBytesMakeTwoBlocksPaddedWithZeros) {
    OpenForWriting();
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        EXPECT_EQ(layer.Tell(), kStart);
        EXPECT_EQ(layer.Write(kTwenty.data(), 20), 20u);
        // Tell counts the bytes written, not whole blocks: 10 + 20 gives 30 although 32 bytes will
        // be stored.
        EXPECT_EQ(layer.Tell(), kStart + 20);
        layer.Close();
    }
    EXPECT_EQ(mScratch.Read("enc").size(), kHeader.size() + 32);
    EXPECT_EQ(DecipheredBody(), kTwenty + std::string(12, '\0'));

    OpenExisting("rb");
    KEncryptedFile reader = MakeLayer(KChainedFile::kReading);
    char back[40] = {};
    // The file keeps no record of the true length, so the 12 zeros of padding are read as data and
    // the end comes after 32 bytes.
    EXPECT_EQ(reader.Read(back, 40), 32u);
    EXPECT_EQ(std::string(back, 32), kTwenty + std::string(12, '\0'));
    EXPECT_EQ(reader.Read(back, 1), 0u);
    // The end of the last block, padding included.
    reader.Seek(2, 0);
    EXPECT_EQ(reader.Tell(), kStart + 32);
    // Offset 18 in the data: the last two letters and two bytes of padding.
    reader.Seek(0, kStart + 18);
    EXPECT_EQ(reader.Read(back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), std::string("st\0\0", 4));
}

TEST_F(KEncryptedFileTest, BufferedBlockReachesTheFileOnlyWhenLeftOrClosed) {
    OpenForWriting();
    KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
    layer.Write("01234567", 8);
    layer.Write("89abcdef", 8);
    // Sixteen bytes fill the block exactly, yet it stays in memory until the next byte needs
    // another one.
    EXPECT_EQ(mProbe.mWrites, 0);
    layer.Write("g", 1);  // moves to the next block: the full one goes out
    EXPECT_EQ(mProbe.mWrites, 1);
    layer.Close();
    EXPECT_EQ(mProbe.mWrites, 2);
    EXPECT_EQ(DecipheredBody(), "0123456789abcdefg" + std::string(15, '\0'));
}

TEST_F(KEncryptedFileTest, LayerDestroyedWithoutCloseLosesItsBlock) {
    OpenForWriting();
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        layer.Write("lost", 4);
    }
    // The layer is gone without having passed on its block. Closing the probe brings the header to
    // the disk, so the comparison shows that nothing follows it.
    mProbe.Close();
    EXPECT_EQ(mScratch.Read("enc"), kHeader);
}

TEST_F(KEncryptedFileTest, PartialRewriteKeepsTheRestOfTheBlock) {
    OpenForWriting();
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        layer.Write("0123456789ABCDEFxyz", 19);
        layer.Close();
    }
    OpenExisting("r+b");
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        // Only four bytes of the block are replaced, so the layer must first read and decipher the
        // old block; otherwise "0123" and the letters from "89" on would be lost. Offset 17 below
        // is the "y" in the second block.
        layer.SetPosition(kStart + 4);
        EXPECT_EQ(layer.Write("WXYZ", 4), 4u);
        layer.SetPosition(kStart + 17);
        EXPECT_EQ(layer.Write("!", 1), 1u);
        layer.Close();
    }
    EXPECT_EQ(DecipheredBody(), "0123WXYZ89ABCDEFx!z" + std::string(13, '\0'));
}

TEST_F(KEncryptedFileTest, ReadsBackWhatItWroteBeforeClosing) {
    OpenForWriting();
    KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
    layer.Write(kTwenty.data(), 20);
    // Block 1 is still in memory with its four letters, and the read starts in block 0. If the
    // buffered block were simply dropped, "qrst" would be missing from the result.
    layer.SetPosition(kStart + 2);
    char back[18] = {};
    // The buffered block goes out before another is read, and is read back as written.
    EXPECT_EQ(layer.Read(back, 18), 18u);
    EXPECT_EQ(std::string(back, 18), kTwenty.substr(2));
    layer.SetPosition(kStart + 1);
    layer.Write("Z", 1);
    layer.Close();
    EXPECT_EQ(DecipheredBody(), "aZ" + kTwenty.substr(2) + std::string(12, '\0'));
}

TEST_F(KEncryptedFileTest, PositionMovesOnlyWhenTheStreamBelowAccepts) {
    OpenForWriting();
    KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
    layer.SetPosition(100);
    EXPECT_EQ(layer.Tell(), 100);
    mProbe.mRefuseMoves = true;
    layer.SetPosition(200);
    // The layer moves its own position only after the stream below has moved, so the two can't
    // drift apart.
    EXPECT_EQ(layer.Tell(), 100);
    layer.Seek(1, 5);
    EXPECT_EQ(layer.Tell(), 100);
    mProbe.mRefuseMoves = false;
    // The probe keeps its old error until ClearError is called. This move passes only if the
    // earlier failure isn't held against it: 100 + 5 gives 105.
    layer.Seek(1, 5);
    EXPECT_EQ(layer.Tell(), 105);
}

TEST_F(KEncryptedFileTest, PrintfWritesTheTerminatingZero) {
    OpenForWriting();
    KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
    // Unlike KChainedFile, this layer writes the terminating zero and counts it: "7" makes 2
    // bytes. The long text below therefore starts at offset 2 and ends with a zero of its own.
    EXPECT_EQ(layer.Printf("%d", 7), 2u);
    EXPECT_EQ(layer.Tell(), kStart + 2);
    const std::string longText(40000, 'L');
    EXPECT_EQ(layer.Printf("%s", longText.c_str()), longText.size() + 1);
    layer.Close();
    const std::string body = DecipheredBody();
    EXPECT_EQ(body.substr(0, 2), std::string("7\0", 2));
    EXPECT_EQ(body.substr(2, longText.size() + 1), longText + '\0');
}

TEST_F(KEncryptedFileTest, ShortBlockEndsTheData) {
    OpenForWriting();
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        layer.Write(kTwenty.data(), 20);
        layer.Close();
    }
    // A damaged file: its last block is cut short.
    std::filesystem::resize_file(Path(), kHeader.size() + 16 + 5);
    OpenExisting("r+b");
    KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
    char back[32] = {};
    // The first block is whole. The second has only 5 of its 16 bytes and can't be deciphered, so
    // none of it is delivered.
    EXPECT_EQ(layer.Read(back, 32), 16u);
    EXPECT_EQ(std::string(back, 16), kTwenty.substr(0, 16));
    // After a move, block 0 is read from its own place, not from where the stream below stands.
    layer.SetPosition(kStart + 14);
    EXPECT_EQ(layer.Read(back, 2), 2u);
    EXPECT_EQ(std::string(back, 2), "op");
    // A write that needs the cut block's old bytes stops there as well.
    layer.SetPosition(kStart + 14);
    // Offsets 14 and 15 still belong to block 0; the third byte would need the cut block.
    EXPECT_EQ(layer.Write("1234", 4), 2u);
}

TEST_F(KEncryptedFileTest, OpenedByNameAndReadLineByLine) {
    // Start 0 and no next layer: the whole file is enciphered, without a plain header. The 17
    // characters take two blocks and leave 15 bytes of padding.
    KEncryptedFile layer(kKey.data(), 0, nullptr, KChainedFile::kClosed, false);
    ASSERT_TRUE(layer.OpenFile(Path().c_str(), "wb"));
    const std::string text = "line one\nline two";
    layer.Write(text.data(), text.size());
    layer.Close();
    EXPECT_EQ(mScratch.Read("enc").size(), 32u);

    ASSERT_TRUE(layer.OpenFile(Path().c_str(), "rb"));
    EXPECT_EQ(layer.GetStreamMode(), KChainedFile::kReading);
    char line[12];
    // A buffer of 12 takes 11 characters and the terminating zero, so the 32 bytes are used up as
    // 9, 11, 11 and 1.
    EXPECT_STREQ(layer.ReadLine(line, 12), "line one\n");
    EXPECT_STREQ(layer.ReadLine(line, 12), "line two");  // and three bytes of padding
    EXPECT_STREQ(layer.ReadLine(line, 12), "");          // eleven more
    EXPECT_EQ(layer.ReadLine(line, 12), nullptr);        // the last one, then the end
    // No room at all gives null, while room for the zero alone gives an empty string even at the
    // end of the data.
    EXPECT_EQ(layer.ReadLine(line, 0), nullptr);
    EXPECT_STREQ(layer.ReadLine(line, 1), "");
    layer.Close();
    // A failed open leaves the layer closed, and reading from it answers 0.
    EXPECT_FALSE(layer.OpenFileMode(mScratch.Path("missing").c_str(), false, false));
    EXPECT_EQ(layer.Read(line, 4), 0u);
}

// Writes, rewrites and reads of every size at every place, large ones included (they move whole
// blocks in batches), against a plain model of the data; padding reads as zeros and reads stop
// at the end of the last block.
TEST_F(KEncryptedFileTest, TransfersOfEverySizeAgreeWithAPlainModel) {
    const std::size_t sizes[] = {1, 5, 16, 17, 31, 32, 33, 48, 100, 1000, 4096, 70000, 150000};
    std::mt19937 random(17);
    // Answers 0 up to and including limit, so a write can start right at the end of the model and
    // extend it.
    const auto pick = [&](std::size_t limit) { return limit ? random() % (limit + 1) : 0; };
    std::string model;
    OpenForWriting();
    {
        KEncryptedFile layer = MakeLayer(KChainedFile::kWriting);
        for (int step = 0; step < 400; ++step) {
            const std::size_t length = sizes[random() % std::size(sizes)];
            // The length rounded up to whole blocks: 0 stays 0, 16 stays 16 and 17 becomes 32.
            const std::size_t padded = (model.size() + 15) / 16 * 16;
            if (random() % 2) {
                // No gaps: blocks that were never written hold nothing to decipher.
                const std::size_t at = pick(model.size());
                std::string data(length, '\0');
                for (char& c : data) c = static_cast<char>(random());
                layer.SetPosition(kStart + static_cast<int>(at));
                ASSERT_EQ(layer.Write(data.data(), length), length) << step;
                if (model.size() < at + length) model.resize(at + length, '\0');
                model.replace(at, length, data);
            } else {
                // Up to 40 bytes past the last block, so some reads find nothing. They must answer
                // 0 and leave the position where it was set.
                const std::size_t at = pick(padded + 40);
                std::string back(length, '\0');
                layer.SetPosition(kStart + static_cast<int>(at));
                const std::size_t got = layer.Read(&back[0], length);
                const std::size_t expected = at < padded ? std::min(length, padded - at) : 0;
                ASSERT_EQ(got, expected) << step;
                std::string plain = model + std::string(padded - model.size(), '\0');
                // min keeps the start within the string, as substr throws when it begins beyond
                // the end.
                ASSERT_EQ(back.substr(0, got), plain.substr(std::min(at, padded), got)) << step;
                ASSERT_EQ(layer.Tell(), kStart + static_cast<int>(at + got)) << step;
            }
        }
        layer.Close();
    }
    const std::size_t padded = (model.size() + 15) / 16 * 16;
    EXPECT_EQ(DecipheredBody(), model + std::string(padded - model.size(), '\0'));
}

TEST_F(KEncryptedFileTest, BothVariantsRoundTripAndNeitherReadsTheOther) {
    std::mt19937 random(9);
    for (KTwofishVariant variant : {KTwofishVariant::kPublished, KTwofishVariant::kByteOrder}) {
        for (std::size_t size : {1u, 15u, 16u, 17u, 1000u, 4097u}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(variant) << " " << size);
            std::string data(size, '\0');
            for (char& c : data) c = static_cast<char>(random());
            OpenForWriting();
            {
                KEncryptedFile writer = MakeLayer(KChainedFile::kWriting, variant);
                for (std::size_t at = 0; at < size;) {
                    // Pieces of 1 to 40 bytes, so writes begin and end inside blocks as well as on
                    // their edges.
                    const std::size_t chunk = std::min<std::size_t>(1 + random() % 40, size - at);
                    ASSERT_EQ(writer.Write(data.data() + at, chunk), chunk);
                    at += chunk;
                }
                writer.Close();
            }
            const std::size_t padded = (size + 15) / 16 * 16;
            for (KTwofishVariant reading :
                 {KTwofishVariant::kPublished, KTwofishVariant::kByteOrder}) {
                // Opened anew for each reader, since closing the reader closes the probe as well.
                OpenExisting("rb");
                KEncryptedFile reader = MakeLayer(KChainedFile::kReading, reading);
                std::string back(padded + 16, '\0');
                std::size_t got = 0;
                while (std::size_t n = reader.Read(&back[got], 1 + random() % 50)) got += n;
                EXPECT_EQ(got, padded);
                if (reading == variant) {
                    EXPECT_EQ(back.substr(0, padded), data + std::string(padded - size, '\0'));
                } else {
                    // With size 1 a single byte is compared, and the wrong variant could hit it by
                    // chance. The fixed seed keeps the result the same in each run, so take care
                    // when changing the seed or the order of the random calls.
                    EXPECT_NE(back.substr(0, size), data);
                }
                reader.Close();
            }
        }
    }
}

}  // namespace
