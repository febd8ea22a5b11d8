/*
 * Checks KTwofish three ways: against known cipher blocks for the published variant, against a
 * second implementation for both variants, and against pinned blocks for the byte-order variant.
 * LiteralTwofish is that second implementation: its constructor builds the q tables, then derives
 * the S words and forty subkeys that its Encrypt uses over sixteen rounds. It cannot decrypt, so
 * the way back is checked by letting KTwofish undo its own cipher blocks.
 */
#include "file/ktwofish.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace {

using Block = std::array<unsigned char, 16>;

// Needs at least 32 hex digits, since it takes sixteen pairs without checking the length;
// std::stoi throws on a pair that does not start with a number.
Block FromHex(const char* hex) {
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    return block;
}

Block Encrypt(const Block& key, const Block& plain, KTwofishVariant variant) {
    Block out{};
    KTwofish(key.data(), variant).Encrypt(plain.data(), out.data());
    return out;
}

// The designers' published known-answer tests for 128-bit keys: each key is the plain block of
// the test before, each plain block the cipher block before.
TEST(KTwofish, PublishedCipherGivesThePublishedVectors) {
    const struct {
        int index;
        const char* cipher;
    } vectors[] = {
        {1, "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {2, "D491DB16E7B1C39E86CB086B789F5419"},
        {3, "019F9809DE1711858FAAC3A3BA20FBC3"},
        {49, "5D9D4EEFFA9151575524F115815A12E0"},
    };
    Block key{};
    Block plain{};
    int index = 1;
    for (const auto& v : vectors) {
        Block cipher{};
        // The index carries on from one vector to the next, so the step from 3 to 49 runs the 46
        // encryptions numbered 4 to 49.
        for (; index <= v.index; ++index) {
            cipher = Encrypt(key, plain, KTwofishVariant::kPublished);
            // The last step leaves key and plain alone, because the decryption check below still
            // needs the pair that gave this cipher block; the shift it skips is made after that
            // check.
            if (index < v.index) {
                key = plain;
                plain = cipher;
            }
        }
        EXPECT_EQ(cipher, FromHex(v.cipher)) << "I=" << v.index;
        Block back{};
        KTwofish(key.data(), KTwofishVariant::kPublished).Decrypt(cipher.data(), back.data());
        EXPECT_EQ(back, plain);
        key = plain;
        plain = cipher;
    }
}

// The cipher transcribed step by step, h evaluated as written (no tables), each variant taking
// its byte-reversed words where the variant says so: the table-driven cipher must agree.
class LiteralTwofish {
public:
    LiteralTwofish(const Block& key, bool byteOrder) : mByteOrder(byteOrder) {
        // Must come first: HOf reads the q tables when the subkeys are derived.
        BuildQ();
        std::uint32_t m[4];
        for (int i = 0; i < 4; ++i) m[i] = Word(key.data() + 4 * i);
        mS0 = Rs(key.data());
        mS1 = Rs(key.data() + 8);
        for (std::uint32_t i = 0; i < 20; ++i) {
            // The multiplication copies a small number into all four bytes, 2 * 19 = 38 giving
            // 0x26262626, so byte reversal leaves this input unchanged and affects only the key
            // words here.
            const std::uint32_t a = HOf(2 * i * 0x01010101u, m[0], m[2]);
            const std::uint32_t b = Rol(HOf((2 * i + 1) * 0x01010101u, m[1], m[3]), 8);
            mK[2 * i] = a + b;
            mK[2 * i + 1] = Rol(a + 2 * b, 9);
        }
    }

    Block Encrypt(const Block& plain) const {
        std::uint32_t r[4];
        for (int i = 0; i < 4; ++i) r[i] = BlockWord(plain.data() + 4 * i) ^ mK[i];
        for (int round = 0; round < 16; ++round) {
            // S1 goes in as l0 and S0 as l1, and H mixes l1 in first; swapping them gives another
            // cipher.
            const std::uint32_t t0 = HOf(r[0], mS1, mS0);
            const std::uint32_t t1 = HOf(Rol(r[1], 8), mS1, mS0);
            const std::uint32_t f0 = t0 + t1 + mK[2 * round + 8];
            const std::uint32_t f1 = t0 + 2 * t1 + mK[2 * round + 9];
            // Both new words are computed before any of r is overwritten, as the old r[0] and r[1]
            // move to the right half.
            const std::uint32_t n0 = Ror(r[2] ^ f0, 1);
            const std::uint32_t n1 = Rol(r[3], 1) ^ f1;
            r[2] = r[0];
            r[3] = r[1];
            r[0] = n0;
            r[1] = n1;
        }
        Block out{};
        for (int i = 0; i < 4; ++i) {
            // Taking the words from r[2] onward undoes the swap made by the last round.
            std::uint32_t word = r[(i + 2) % 4] ^ mK[i + 4];
            // Reversed after the subkey is mixed in, mirroring the input, where BlockWord reverses
            // before it.
            if (mByteOrder) word = Rev(word);
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(word >> 8 * j);
        }
        return out;
    }

private:
    // Valid for n from 1 to 31 only: 0 would shift a 32-bit word by 32, which is undefined.
    static std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    static std::uint32_t Ror(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    static std::uint32_t Rev(std::uint32_t x) { return __builtin_bswap32(x); }
    static std::uint32_t Word(const unsigned char* b) {
        // The top byte is widened to unsigned first, so that shifting it by 24 cannot reach the
        // sign bit of an int. Bytes 01 02 03 04 give 0x04030201.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
    }
    std::uint32_t BlockWord(const unsigned char* b) const {
        return mByteOrder ? Rev(Word(b)) : Word(b);
    }
    // Multiplies in GF(2^8) by shift and xor, reducing by poly whenever bit 7 is shifted out.
    // Mul(0x80, 2, 0x169) doubles 0x80 to 0x100, xors in 0x169 and returns 0x69.
    static unsigned char Mul(unsigned char a, unsigned char b, unsigned poly) {
        unsigned product = 0;
        unsigned x = a;
        for (; b; b >>= 1, x = (x & 0x80) ? ((x << 1) ^ poly) & 0xFF : (x << 1) & 0xFF) {
            if (b & 1) product ^= x;
        }
        return static_cast<unsigned char>(product);
    }
    // Multiplies eight key bytes by the matrix, with xor as addition, and puts row r in byte r of
    // the result. Bytes 01 00 00 00 00 00 00 00 pick out the first column and give 0xA402A401.
    static std::uint32_t Rs(const unsigned char* m) {
        static const unsigned char rs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
        std::uint32_t s = 0;
        for (int r = 0; r < 4; ++r) {
            unsigned char v = 0;
            for (int c = 0; c < 8; ++c) v ^= Mul(rs[r][c], m[c], 0x14D);
            s |= std::uint32_t{v} << 8 * r;
        }
        return s;
    }
    void BuildQ() {
        static const unsigned char t[2][4][16] = {
            {{8, 1, 7, 13, 6, 15, 3, 2, 0, 11, 5, 9, 14, 12, 10, 4},
             {14, 12, 11, 8, 1, 2, 3, 5, 15, 4, 10, 6, 7, 0, 9, 13},
             {11, 10, 5, 14, 6, 13, 9, 0, 12, 8, 15, 3, 2, 4, 7, 1},
             {13, 7, 15, 4, 1, 2, 6, 14, 9, 11, 3, 0, 8, 5, 12, 10}},
            {{2, 8, 11, 13, 15, 7, 6, 14, 3, 1, 9, 4, 0, 10, 12, 5},
             {1, 14, 2, 11, 4, 12, 3, 7, 6, 13, 10, 5, 15, 9, 0, 8},
             {4, 12, 7, 5, 1, 6, 9, 10, 0, 14, 13, 8, 2, 11, 3, 15},
             {11, 9, 5, 1, 12, 3, 13, 14, 6, 4, 7, 15, 2, 0, 8, 10}}};
        for (int q = 0; q < 2; ++q) {
            for (int x = 0; x < 256; ++x) {
                unsigned a0 = x / 16, b0 = x % 16;
                // The shift pair rotates the nibble right by one; % 16 drops the bits pushed above
                // it. For q = 0, x = 0 the steps give a2 = 8, b2 = 14, a3 = 6, b3 = 15, hence 16 *
                // 10 + 9 = 0xA9.
                unsigned a1 = a0 ^ b0, b1 = (a0 ^ ((b0 >> 1) | (b0 << 3)) ^ (8 * a0)) % 16;
                unsigned a2 = t[q][0][a1], b2 = t[q][1][b1];
                unsigned a3 = a2 ^ b2, b3 = (a2 ^ ((b2 >> 1) | (b2 << 3)) ^ (8 * a2)) % 16;
                mQ[q][x] = static_cast<unsigned char>(16 * t[q][3][b3] + t[q][2][a3]);
            }
        }
    }
    // The published h for a two-word key list.
    std::uint32_t H(std::uint32_t x, std::uint32_t l0, std::uint32_t l1) const {
        // Row j names the q table used at each of the three stages for byte j: byte 1 passes
        // through q1, then q0 twice.
        static const int order[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 1}, {1, 1, 0}};
        static const unsigned char mds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                                {0x5B, 0xEF, 0xEF, 0x01},
                                                {0xEF, 0x5B, 0x01, 0xEF},
                                                {0xEF, 0x01, 0xEF, 0x5B}};
        unsigned char y[4];
        for (int j = 0; j < 4; ++j) {
            unsigned char v = mQ[order[j][0]][static_cast<unsigned char>(x >> 8 * j)];
            v = mQ[order[j][1]][v ^ static_cast<unsigned char>(l1 >> 8 * j)];
            y[j] = mQ[order[j][2]][v ^ static_cast<unsigned char>(l0 >> 8 * j)];
        }
        std::uint32_t z = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char v = 0;
            for (int j = 0; j < 4; ++j) v ^= Mul(mds[i][j], y[j], 0x169);
            z |= std::uint32_t{v} << 8 * i;
        }
        return z;
    }
    // Reverses the input and both key words but not the result, so the variant is more than a
    // renumbering of bytes around the published h.
    std::uint32_t HOf(std::uint32_t x, std::uint32_t l0, std::uint32_t l1) const {
        return mByteOrder ? H(Rev(x), Rev(l0), Rev(l1)) : H(x, l0, l1);
    }

    bool mByteOrder;
    unsigned char mQ[2][256];
    // Words 0 to 3 whiten the input, 4 to 7 the output, and 8 to 39 serve the rounds in pairs,
    // round 15 taking 38 and 39.
    std::uint32_t mK[40];
    std::uint32_t mS0;
    std::uint32_t mS1;
};

TEST(KTwofish, BothVariantsAgreeWithTheLiteralCipherAndRoundTrip) {
    // The fixed seed repeats the same 200 keys and blocks on each run, so a failure can be
    // reproduced.
    std::mt19937 random(3);
    for (int n = 0; n < 200; ++n) {
        Block key{};
        Block plain{};
        for (auto& b : key) b = static_cast<unsigned char>(random());
        for (auto& b : plain) b = static_cast<unsigned char>(random());
        for (KTwofishVariant variant : {KTwofishVariant::kPublished, KTwofishVariant::kByteOrder}) {
            const bool byteOrder = variant == KTwofishVariant::kByteOrder;
            const Block cipher = Encrypt(key, plain, variant);
            EXPECT_EQ(cipher, LiteralTwofish(key, byteOrder).Encrypt(plain)) << byteOrder;
            Block back = cipher;
            // Input and output are the same buffer, so this also requires Decrypt to work in
            // place.
            KTwofish(key.data(), variant).Decrypt(back.data(), back.data());
            EXPECT_EQ(back, plain);
        }
        // Neither variant deciphers what the other enciphered.
        EXPECT_NE(Encrypt(key, plain, KTwofishVariant::kPublished),
                  Encrypt(key, plain, KTwofishVariant::kByteOrder));
    }
}

TEST(KTwofish, ByteOrderVariantIsPinned) {
    // Files enciphered by earlier builds must stay readable: these blocks must never change.
    Block key{};
    Block plain{};
    EXPECT_EQ(Encrypt(key, plain, KTwofishVariant::kByteOrder),
              FromHex("1FB7A3E349E3DA1FB4919F8900EE9527"));
    // The key becomes 00, 01 up to 0F and the plain block 01, 11 up to F1, so every byte differs
    // from its neighbours and a change in byte order shows.
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<unsigned char>(i);
        plain[i] = static_cast<unsigned char>(0x10 * i + 1);
    }
    EXPECT_EQ(Encrypt(key, plain, KTwofishVariant::kByteOrder),
              FromHex("4E317448D1B55CCD928C3AF803846EC6"));
    // The build's own variant follows the pointer size: byte order with 8-byte pointers, published
    // otherwise.
    EXPECT_EQ(KTwofishBuildVariant(),
              sizeof(void*) == 8 ? KTwofishVariant::kByteOrder : KTwofishVariant::kPublished);
}

}  // namespace
