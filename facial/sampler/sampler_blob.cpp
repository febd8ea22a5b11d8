/*
 * Carries a pose matrix to bytes and back by shifting each double's 64-bit pattern, so the blob's
 * byte order does not depend on the machine's own and values return bit for bit.
 */
#include "facial/sampler/sampler_blob.h"

#include <cstdint>
#include <cstring>

namespace sampler {

MatrixBytes EncodeMatrix(const Matrix16& matrix) {
    MatrixBytes bytes{};
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &matrix[i], sizeof bits);
        // Byte b takes bits 8b to 8b + 7, lowest first.
        for (std::size_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    return bytes;
}

bool DecodeMatrix(const unsigned char* bytes, std::size_t size, Matrix16& matrix) {
    if (!bytes || size < kMatrixBlobSize) return false;
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(bytes[i * 8 + b]) << (8 * b);
        std::memcpy(&matrix[i], &bits, sizeof bits);
    }
    return true;
}

}  // namespace sampler
