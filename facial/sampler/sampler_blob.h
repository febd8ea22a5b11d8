#pragma once

#include <array>
#include <cstddef>

// The sampler's pose as it travels in the "SamplerData" blob: a 4x4 matrix of 16 IEEE-754 doubles,
// little-endian, in the order the host's 4x4 matrix holds them (row by row), and nothing else.
namespace sampler {

inline constexpr std::size_t kMatrixBlobSize = 128;
using Matrix16 = std::array<double, 16>;
using MatrixBytes = std::array<unsigned char, kMatrixBlobSize>;

MatrixBytes EncodeMatrix(const Matrix16& matrix);
// The pose is the blob's first kMatrixBlobSize bytes; whatever follows is not looked at. False,
// leaving the matrix alone, when the blob is shorter.
bool DecodeMatrix(const unsigned char* bytes, std::size_t size, Matrix16& matrix);

}  // namespace sampler
