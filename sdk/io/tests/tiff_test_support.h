#pragma once
// TIFF files made byte for byte through libtiff itself, so that the reader meets files it did not
// write (hostile ones included), and a catcher of what libtiff's error handler receives.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/kviz_image_buffer.h"

// Everything libtiff reports while it lives, kept instead of printed.
class TiffMessages {
public:
    TiffMessages() {
        Text().clear();
        mErrors = TIFFSetErrorHandler(&Keep);
        mWarnings = TIFFSetWarningHandler(&Drop);
    }
    ~TiffMessages() {
        TIFFSetErrorHandler(mErrors);
        TIFFSetWarningHandler(mWarnings);
    }
    TiffMessages(const TiffMessages&) = delete;
    TiffMessages& operator=(const TiffMessages&) = delete;

    static std::string& Text() {
        static std::string text;
        return text;
    }

private:
    static void Keep(const char* module, const char* format, va_list arguments) {
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        Text() += std::string(module ? module : "") + ": " + line + "\n";
    }
    static void Drop(const char*, const char*, va_list) {}

    TIFFErrorHandler mErrors;
    TIFFErrorHandler mWarnings;
};

// A file's tags and its strips (or tiles) as raw bytes, written as they are.
struct RawTiff {
    std::uint32_t mWidth = 4;
    std::uint32_t mHeight = 2;
    std::uint16_t mSamples = 3;
    std::uint16_t mBits = 8;
    std::uint16_t mPhotometric = PHOTOMETRIC_RGB;
    std::uint16_t mPlanar = PLANARCONFIG_CONTIG;
    std::uint16_t mCompression = COMPRESSION_NONE;
    std::uint32_t mRowsPerStrip = 1;
    // 0: no such tag.
    std::uint16_t mSubsampling[2] = {0, 0};
    std::uint32_t mTile = 0;
    std::vector<std::string> mStrips;

    bool Write(const std::string& path) const {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (!tiff) return false;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, mWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, mHeight);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, mSamples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, mBits);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, mPhotometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, mPlanar);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, mCompression);
        if (mSubsampling[0]) {
            TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, mSubsampling[0], mSubsampling[1]);
        }
        if (mTile) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, mTile);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, mTile);
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, mRowsPerStrip);
        }
        bool written = true;
        for (std::size_t i = 0; i < mStrips.size(); ++i) {
            void* bytes = const_cast<char*>(mStrips[i].data());
            const tmsize_t size = static_cast<tmsize_t>(mStrips[i].size());
            const tmsize_t done =
                mTile ? TIFFWriteRawTile(tiff, static_cast<ttile_t>(i), bytes, size)
                      : TIFFWriteRawStrip(tiff, static_cast<tstrip_t>(i), bytes, size);
            written = written && done == size;
        }
        TIFFClose(tiff);
        return written;
    }
};

// Bytes of a whole file, and a file made of given bytes.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Replaces the value of a one-value SHORT or LONG entry of the first directory of a little-endian
// file by a LONG; false when the entry is not there.
inline bool PatchTag(const std::string& path, std::uint16_t tag, std::uint32_t value) {
    std::string bytes = ReadBytes(path);
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    if (bytes.size() < 8 || bytes.compare(0, 2, "II") != 0) return false;
    const std::size_t directory = u32(4);
    if (directory + 2 > bytes.size()) return false;
    const std::uint16_t count = u16(directory);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > bytes.size() || u16(entry) != tag) continue;
        // Stored as a LONG from then on, whatever the value.
        bytes[entry + 2] = TIFF_LONG;
        bytes[entry + 3] = 0;
        for (int b = 0; b < 4; ++b) bytes[entry + 8 + b] = static_cast<char>(value >> (8 * b));
        WriteBytes(path, bytes);
        return true;
    }
    return false;
}

// Pixels that differ from each neighbour and from row to row.
inline void FillPattern(KVizImageBuffer& image, unsigned seed = 1) {
    std::uint8_t* pixels = image.GetPixels();
    for (std::size_t i = 0; i < image.GetPixelBytes(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + seed * 13 + i / 251);
    }
}

inline std::string Pixels(const KVizImageBuffer& image) {
    const char* pixels = reinterpret_cast<const char*>(image.GetPixels());
    return pixels ? std::string(pixels, image.GetPixelBytes()) : std::string();
}
