/*
 * Enciphers and deciphers 16-byte blocks with Twofish, doing the costly algebra before any data
 * arrives. The permutations q0 and q1 are built at compile time from 4-bit boxes; the constructor
 * then turns the key into 40 subkeys and four tables that merge the key-dependent S-boxes with the
 * MDS product. After that a block takes lookups, additions, rotations and XORs, and the block
 * methods leave the object unchanged. The variant given at construction shapes the subkeys and
 * tables and later picks the template instance for the blocks, so schedule and rounds agree.
 */
#include "file/ktwofish.h"

namespace {

using Nibbles = std::array<std::uint8_t, 16>;
using Permutation = std::array<std::uint8_t, 256>;

// The 4-bit boxes t0 to t3 of the permutations q0 and q1.
constexpr std::array<Nibbles, 4> kQ0Boxes = {{
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
}};
constexpr std::array<Nibbles, 4> kQ1Boxes = {{
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
}};

// Rotates a 4-bit value right by one: bit 0 comes back as bit 3, so 0x3 gives 0x9. x must be below
// 16, or its higher bits would leak into the result.
constexpr std::uint8_t RotateNibble(std::uint8_t x) {
    return static_cast<std::uint8_t>(((x >> 1) | (x << 3)) & 0xF);
}

// Mixes and substitutes the two halves of x twice, with t0 and t1 and then with t2 and t3. For q0
// and x = 0 the first pass reads t0[0] = 8 and t1[0] = 0xE; the second mixes them to a1 = 6 and b1
// = 0xF and reads t2[6] = 9 and t3[0xF] = 0xA, so q0[0] is 0xA9.
constexpr Permutation BuildPermutation(const std::array<Nibbles, 4>& t) {
    Permutation q{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t a = static_cast<std::uint8_t>(x >> 4);
        std::uint8_t b = static_cast<std::uint8_t>(x & 0xF);
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t a1 = a ^ b;
            const std::uint8_t b1 =
                static_cast<std::uint8_t>(a ^ RotateNibble(b) ^ ((a << 3) & 0xF));
            a = t[2 * half][a1];
            b = t[2 * half + 1][b1];
        }
        // The halves change places on the way out: b becomes the high nibble.
        q[x] = static_cast<std::uint8_t>((b << 4) | a);
    }
    return q;
}

// Being constexpr, both tables exist before any code runs, so even a KTwofish built during static
// initialisation can use them.
constexpr Permutation kQ0 = BuildPermutation(kQ0Boxes);
constexpr Permutation kQ1 = BuildPermutation(kQ1Boxes);

// Multiplication in GF(2^8) modulo the given polynomial (without its x^8 bit).
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b, std::uint8_t polynomial) {
    std::uint8_t product = 0;
    // Shift and add: a doubles at each step and is XORed in where b has a bit set. The cast drops
    // the x^8 bit and the polynomial replaces it: with 0x69, doubling 0x80 gives 0x69.
    for (; b; b >>= 1) {
        if (b & 1) product ^= a;
        a = static_cast<std::uint8_t>((a & 0x80) ? (a << 1) ^ polynomial : a << 1);
    }
    return product;
}

constexpr std::uint8_t kMdsPolynomial = 0x69;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr std::uint8_t kRsPolynomial = 0x4D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr std::uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};

// Eight columns for eight key bytes, four rows for the bytes of the resulting word.
constexpr std::uint8_t kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

// Multiplying by this copies a small number into all four bytes: 5 * kRho is 0x05050505. The key
// schedule goes up to 39, so no byte carries into the next.
constexpr std::uint32_t kRho = 0x01010101u;

constexpr std::uint8_t Byte(std::uint32_t word, int index) {
    return static_cast<std::uint8_t>(word >> (8 * index));
}

// Turns 0x11223344 into 0x44332211; applied twice it gives the word back, so it serves both
// loading and storing.
constexpr std::uint32_t Reverse(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

// bits must lie between 1 and 31: with 0 the opposite shift would be by 32, which is undefined for
// a 32-bit word. The same holds for RotateRight.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int bits) {
    return (x << bits) | (x >> (32 - bits));
}

constexpr std::uint32_t RotateRight(std::uint32_t x, int bits) {
    return (x >> bits) | (x << (32 - bits));
}

// Byte j of h's input through the three permutations of a two-word key list: l1 is XORed in
// first, l0 last.
std::uint8_t SboxByte(int j, std::uint8_t x, std::uint32_t l0, std::uint32_t l1) {
    // The order of q0 and q1 differs for each byte position. H uses this for the subkeys and the
    // constructor for the S-box tables, so a change here alters both.
    switch (j) {
        case 0:
            return kQ1[kQ0[kQ0[x] ^ Byte(l1, 0)] ^ Byte(l0, 0)];
        case 1:
            return kQ0[kQ0[kQ1[x] ^ Byte(l1, 1)] ^ Byte(l0, 1)];
        case 2:
            return kQ1[kQ1[kQ0[x] ^ Byte(l1, 2)] ^ Byte(l0, 2)];
        default:
            return kQ0[kQ1[kQ1[x] ^ Byte(l1, 3)] ^ Byte(l0, 3)];
    }
}

// Column j of the MDS matrix times y, as a word (row i in byte i).
std::uint32_t MdsColumn(int j, std::uint8_t y) {
    // Addition in this field is XOR, so XORing the columns of four bytes gives the whole matrix
    // product; H and G rely on that.
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= std::uint32_t{Multiply(kMds[i][j], y, kMdsPolynomial)} << (8 * i);
    return word;
}

// The published h for a 128-bit key.
std::uint32_t H(std::uint32_t x, std::uint32_t l0, std::uint32_t l1) {
    std::uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= MdsColumn(j, SboxByte(j, Byte(x, j), l0, l1));
    return z;
}

// h as the variant evaluates it: on byte-reversed words.
std::uint32_t HOf(KTwofishVariant variant, std::uint32_t x, std::uint32_t l0, std::uint32_t l1) {
    // In the key schedule x has four equal bytes, which reversal leaves as they are, so there it
    // is the reversed key words that make the variants differ.
    if (variant == KTwofishVariant::kPublished) return H(x, l0, l1);
    return H(Reverse(x), Reverse(l0), Reverse(l1));
}

// The S-box key word of eight key bytes: the RS code over them.
std::uint32_t RsWord(const unsigned char* bytes) {
    std::uint32_t word = 0;
    for (int row = 0; row < 4; ++row) {
        std::uint8_t value = 0;
        for (int column = 0; column < 8; ++column) {
            value ^= Multiply(kRs[row][column], bytes[column], kRsPolynomial);
        }
        word |= std::uint32_t{value} << (8 * row);
    }
    return word;
}

// A block word from four bytes and back: least significant byte first as published, most
// significant first in the byte-order variant.
template <KTwofishVariant Variant>
std::uint32_t LoadWord(const unsigned char* bytes) {
    // Put together from single bytes, so neither the buffer's alignment nor the machine's byte
    // order matters.
    const std::uint32_t word = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return Variant == KTwofishVariant::kPublished ? word : Reverse(word);
}

template <KTwofishVariant Variant>
void StoreWord(std::uint32_t word, unsigned char* bytes) {
    if (Variant == KTwofishVariant::kByteOrder) word = Reverse(word);
    for (int i = 0; i < 4; ++i) bytes[i] = Byte(word, i);
}

}  // namespace

KTwofish::KTwofish(const unsigned char* key, KTwofishVariant variant) : mVariant(variant) {
    std::uint32_t m[4];
    for (int i = 0; i < 4; ++i) {
        // Key words are read least significant byte first in both variants, unlike the block
        // words.
        m[i] = std::uint32_t{key[4 * i]} | (std::uint32_t{key[4 * i + 1]} << 8) |
               (std::uint32_t{key[4 * i + 2]} << 16) | (std::uint32_t{key[4 * i + 3]} << 24);
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Even key words feed a and odd ones b; the sums wrap modulo 2^32. Subkeys 0 to 3 whiten
        // the plaintext side, 4 to 7 the ciphertext side, and round r uses 2r + 8 and 2r + 9,
        // which ends at 39.
        const std::uint32_t a = HOf(variant, 2 * i * kRho, m[0], m[2]);
        const std::uint32_t b = RotateLeft(HOf(variant, (2 * i + 1) * kRho, m[1], m[3]), 8);
        mSubkeys[2 * i] = a + b;
        mSubkeys[2 * i + 1] = RotateLeft(a + 2 * b, 9);
    }
    // g(X) = h(X, S1, S0), S0 from the first eight key bytes and S1 from the last eight.
    std::uint32_t s0 = RsWord(key);
    std::uint32_t s1 = RsWord(key + 8);
    // The tables are filled through SboxByte and not HOf, so the reversal of the key words is done
    // here; G takes care of reversing x.
    if (variant == KTwofishVariant::kByteOrder) {
        s0 = Reverse(s0);
        s1 = Reverse(s1);
    }
    for (int j = 0; j < 4; ++j) {
        for (int x = 0; x < 256; ++x) {
            mSboxes[j][x] = MdsColumn(j, SboxByte(j, static_cast<std::uint8_t>(x), s1, s0));
        }
    }
}

template <KTwofishVariant Variant>
std::uint32_t KTwofish::G(std::uint32_t x) const {
    if (Variant == KTwofishVariant::kPublished) {
        return mSboxes[0][Byte(x, 0)] ^ mSboxes[1][Byte(x, 1)] ^ mSboxes[2][Byte(x, 2)] ^
               mSboxes[3][Byte(x, 3)];
    }
    // Byte j of the reversed word is byte 3 - j of x.
    return mSboxes[0][Byte(x, 3)] ^ mSboxes[1][Byte(x, 2)] ^ mSboxes[2][Byte(x, 1)] ^
           mSboxes[3][Byte(x, 0)];
}

template <KTwofishVariant Variant>
void KTwofish::EncryptBlock(const unsigned char* input, unsigned char* output) const {
    std::uint32_t r[4];
    // The whole block is held in r before anything is stored, which is what lets input and output
    // be the same bytes.
    for (int i = 0; i < 4; ++i) r[i] = LoadWord<Variant>(input + 4 * i) ^ mSubkeys[i];
    for (int round = 0; round < 16; ++round) {
        // r[0] and r[1] feed G and change r[2] and r[3], then the pairs swap. The one-bit rotation
        // comes after the XOR for r[2] but before it for r[3]; DecryptBlock has to mirror exactly
        // this.
        const std::uint32_t t0 = G<Variant>(r[0]);
        const std::uint32_t t1 = G<Variant>(RotateLeft(r[1], 8));
        const std::uint32_t f0 = t0 + t1 + mSubkeys[2 * round + 8];
        const std::uint32_t f1 = t0 + 2 * t1 + mSubkeys[2 * round + 9];
        const std::uint32_t r2 = RotateRight(r[2] ^ f0, 1);
        const std::uint32_t r3 = RotateLeft(r[3], 1) ^ f1;
        r[2] = r[0];
        r[3] = r[1];
        r[0] = r2;
        r[1] = r3;
    }
    // The last swap is undone by the order of the output words.
    for (int i = 0; i < 4; ++i) {
        // Output word 0 is r[2] and word 3 is r[1], while subkeys 4 to 7 follow the order of the
        // output.
        StoreWord<Variant>(r[(i + 2) % 4] ^ mSubkeys[i + 4], output + 4 * i);
    }
}

template <KTwofishVariant Variant>
void KTwofish::DecryptBlock(const unsigned char* input, unsigned char* output) const {
    std::uint32_t r[4];
    // Puts each word back in the slot EncryptBlock took it from, word 0 in r[2], so r is as it was
    // after the last round.
    for (int i = 0; i < 4; ++i) r[(i + 2) % 4] = LoadWord<Variant>(input + 4 * i) ^ mSubkeys[i + 4];
    for (int round = 15; round >= 0; --round) {
        const std::uint32_t a = r[2];
        const std::uint32_t b = r[3];
        // The pair that fed G in the round being undone now sits in r[2] and r[3]. G therefore
        // yields the same f0 and f1 as in encryption, and no inverse of it is needed.
        const std::uint32_t t0 = G<Variant>(a);
        const std::uint32_t t1 = G<Variant>(RotateLeft(b, 8));
        const std::uint32_t f0 = t0 + t1 + mSubkeys[2 * round + 8];
        const std::uint32_t f1 = t0 + 2 * t1 + mSubkeys[2 * round + 9];
        const std::uint32_t r2 = RotateLeft(r[0], 1) ^ f0;
        const std::uint32_t r3 = RotateRight(r[1] ^ f1, 1);
        r[0] = a;
        r[1] = b;
        r[2] = r2;
        r[3] = r3;
    }
    for (int i = 0; i < 4; ++i) StoreWord<Variant>(r[i] ^ mSubkeys[i], output + 4 * i);
}

void KTwofish::Encrypt(const unsigned char* input, unsigned char* output) const {
    EncryptBlocks(input, output, 1);
}

void KTwofish::Decrypt(const unsigned char* input, unsigned char* output) const {
    DecryptBlocks(input, output, 1);
}

void KTwofish::EncryptBlocks(const unsigned char* input, unsigned char* output,
                             std::size_t count) const {
    // Both buffers need count * 16 bytes; a count of 0 touches neither. Buffers that overlap at an
    // offset do not work: with output at input + 16, the first result would replace the second
    // block before it is read.
    for (std::size_t at = 0; at < count * kBlockSize; at += kBlockSize) {
        if (mVariant == KTwofishVariant::kPublished) {
            EncryptBlock<KTwofishVariant::kPublished>(input + at, output + at);
        } else {
            EncryptBlock<KTwofishVariant::kByteOrder>(input + at, output + at);
        }
    }
}

void KTwofish::DecryptBlocks(const unsigned char* input, unsigned char* output,
                             std::size_t count) const {
    // No block depends on another, so deciphering may start at any multiple of 16 bytes into the
    // data.
    for (std::size_t at = 0; at < count * kBlockSize; at += kBlockSize) {
        if (mVariant == KTwofishVariant::kPublished) {
            DecryptBlock<KTwofishVariant::kPublished>(input + at, output + at);
        } else {
            DecryptBlock<KTwofishVariant::kByteOrder>(input + at, output + at);
        }
    }
}
