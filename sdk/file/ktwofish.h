#pragma once
// Twofish with a 128-bit key (16 rounds), one 16-byte block at a time, in two byte orders.
//
// The published cipher reads a block as four 32-bit words least significant byte first. The
// byte-order variant reads and writes the block words most significant byte first and evaluates
// the function h on byte-reversed inputs (its result assembled as published); everything else,
// the key words included, is as published. Files enciphered with one cannot be deciphered with
// the other.
#include <array>
#include <cstddef>
#include <cstdint>

enum class KTwofishVariant { kPublished, kByteOrder };

// The variant this build writes and reads: the byte-order variant on 64-bit builds, the
// published cipher on 32-bit builds.
constexpr KTwofishVariant KTwofishBuildVariant() {
    return sizeof(void*) == 8 ? KTwofishVariant::kByteOrder : KTwofishVariant::kPublished;
}

class KTwofish {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 16;

    // Derives the key schedule; the key bytes are not kept.
    KTwofish(const unsigned char* key, KTwofishVariant variant);

    // One block; input and output may be the same 16 bytes.
    void Encrypt(const unsigned char* input, unsigned char* output) const;
    void Decrypt(const unsigned char* input, unsigned char* output) const;
    // count blocks one after another, each on its own; input and output may be the same bytes.
    void EncryptBlocks(const unsigned char* input, unsigned char* output, std::size_t count) const;
    void DecryptBlocks(const unsigned char* input, unsigned char* output, std::size_t count) const;

    KTwofishVariant GetVariant() const { return mVariant; }

private:
    // The rounds are compiled once per variant, so that no step asks which one it is.
    template <KTwofishVariant Variant>
    void EncryptBlock(const unsigned char* input, unsigned char* output) const;
    template <KTwofishVariant Variant>
    void DecryptBlock(const unsigned char* input, unsigned char* output) const;
    // The round function g: the key-dependent S-boxes and the MDS product, as lookups.
    template <KTwofishVariant Variant>
    std::uint32_t G(std::uint32_t x) const;

    KTwofishVariant mVariant;
    std::array<std::uint32_t, 40> mSubkeys{};
    // Column j of the MDS product of the S-box byte j, for each input byte.
    std::array<std::array<std::uint32_t, 256>, 4> mSboxes{};
};
