/*
 * Advances a 32-bit CRC register over a block of bytes, highest bit first, using tables built at
 * compile time. The register is taken and returned as it is, with no inversion, so data may be
 * split over several calls by passing each result to the next.
 */
#include "file/kcrc32.h"

#include <array>

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

using Table = std::array<std::array<std::uint32_t, 256>, 16>;

// Table 0 is the register change of one byte; table k that of a byte followed by k zero bytes,
// so sixteen independent lookups advance the register by sixteen bytes at once.
constexpr Table BuildTables() {
    Table tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            // For i = 1 the bit reaches the top after seven shifts, and the eighth drops it and
            // leaves the polynomial, so tables[0][1] is 0x04C11DB7.
            value = (value & 0x80000000u) ? (value << 1) ^ kPolynomial : value << 1;
        }
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr Table kTables = BuildTables();

std::uint32_t LoadBigEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

std::uint32_t KCrc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (; size >= 16; size -= 16, bytes += 16) {
        // The register covers four bytes, so it is mixed into the first word only.
        const std::uint32_t words[4] = {crc ^ LoadBigEndian(bytes), LoadBigEndian(bytes + 4),
                                        LoadBigEndian(bytes + 8), LoadBigEndian(bytes + 12)};
        crc = 0;
        for (int w = 0; w < 4; ++w) {
            // A byte's table number is the count of bytes after it in the block: 15 for the first,
            // 0 for the last.
            const std::size_t table = 15 - 4 * static_cast<std::size_t>(w);
            crc ^= kTables[table][words[w] >> 24] ^ kTables[table - 1][(words[w] >> 16) & 0xFF] ^
                   kTables[table - 2][(words[w] >> 8) & 0xFF] ^ kTables[table - 3][words[w] & 0xFF];
        }
    }
    // Takes the remaining 0 to 15 bytes; a size of 35 means two rounds above and three here.
    for (; size > 0; --size, ++bytes) {
        crc = kTables[0][(crc >> 24) ^ *bytes] ^ (crc << 8);
    }
    return crc;
}
