#pragma once
// The images the stand-in image tools read and write: TIFF (through libtiff), binary PPM and PGM,
// Targa and Windows bitmaps. Files are outside input: sizes are checked before they size memory
// and a file that cannot be read gives an error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagetools {

enum class Format { kUnknown, kTiff, kPpm, kPgm, kTga, kBmp };

// 8-bit samples, rows top to bottom, channels interleaved: 1 (grey), 3 (RGB) or 4 (RGBA).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
};

// What a file said about itself beyond its pixels.
struct ImageFacts {
    Format format = Format::kUnknown;
    // "RGB", "RGBA", "GRAY", "CMAP" (colours from a palette) or "YUV".
    std::string pixelType;
    // "none", "rle", "lzw", "deflate", "packbits", "jpeg" or "other".
    std::string compression = "none";
};

// The largest picture taken: 16384 x 16384 pixels, at most 512 MiB of samples.
constexpr int kMaxSide = 16384;
constexpr std::size_t kMaxSampleBytes = std::size_t(512) << 20;

// "TIFF", "PPM", "PGM", "TGA", "BMP" (any letter case; "TIF" too); kUnknown otherwise.
Format FormatFromName(const std::string& name);
// From the file name's extension: tif, tiff, ppm, pgm, tga, bmp (any letter case).
Format FormatFromExtension(const std::string& path);
const char* FormatName(Format format);

// True when the size is positive, within kMaxSide, and the samples fit kMaxSampleBytes; the
// image then gets its sample block.
bool AllocateImage(Image& image, int width, int height, int channels, std::string& error);

// Reads the file; its kind is found from its first bytes (TIFF, PPM/PGM, BMP), else from its
// extension (Targa has no signature).
bool ReadImage(const std::string& path, Image& image, ImageFacts& facts, std::string& error);
// Decodes the bytes of a PPM/PGM, Targa or bitmap file (not TIFF, which libtiff reads from the
// file itself).
bool DecodeImage(const std::vector<std::uint8_t>& bytes, Format format, Image& image, ImageFacts& facts,
                 std::string& error);
// Writes the image in the format; the file is replaced.
bool WriteImage(const std::string& path, Format format, const Image& image, std::string& error);

}  // namespace imagetools
