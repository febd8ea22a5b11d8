#pragma once
// CRC-32/BZIP2 (polynomial 0x04C11DB7, bits taken most significant first), table-driven, sixteen
// bytes at a step.
#include <cstddef>
#include <cstdint>

// The register before the first byte.
constexpr std::uint32_t kCrc32Initial = 0xFFFFFFFFu;
// The register after data followed by its own complemented CRC, most significant byte first.
constexpr std::uint32_t kCrc32Residue = 0xC704DD7Bu;

// The register after size more bytes; the CRC of a text is the complement of the final register.
std::uint32_t KCrc32Update(std::uint32_t crc, const void* data, std::size_t size);
