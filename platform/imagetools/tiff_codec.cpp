// TIFF images through libtiff: any kind libtiff can turn into RGBA is read; RGB or RGBA with 8-bit
// samples, uncompressed, is written.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <new>

#include "platform/imagetools/image_codecs_internal.h"

namespace imagetools {

namespace {

// Lets unique_ptr close the file on every return path; it does not call the deleter for a null
// handle, so a failed TIFFOpen needs no special care.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

const char* CompressionName(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return "none";
    case COMPRESSION_LZW:
        return "lzw";
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return "jpeg";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return "deflate";
    case COMPRESSION_PACKBITS:
        return "packbits";
    default:
        return "other";
    }
}

// Alpha changes the name only for RGB files; the other kinds are named by their photometric tag
// alone.
const char* PixelType(std::uint16_t photometric, bool alpha) {
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return "GRAY";
    case PHOTOMETRIC_PALETTE:
        return "CMAP";
    case PHOTOMETRIC_YCBCR:
        return "YUV";
    case PHOTOMETRIC_RGB:
        return alpha ? "RGBA" : "RGB";
    default:
        return "OTHER";
    }
}

// libtiff's messages go to the tool's error output, one line each.
void PrintMessage(const char* module, const char* format, va_list arguments) {
    // The module name may be null, and passing that to %s would be undefined.
    std::fprintf(stderr, "%s: ", module ? module : "tiff");
    std::vfprintf(stderr, format, arguments);
    std::fprintf(stderr, "\n");
}

// The handlers are global to libtiff, so both entry points set them before opening a file. A null
// warning handler silences warnings; errors still reach PrintMessage.
void InstallHandlers() {
    TIFFSetErrorHandler(PrintMessage);
    TIFFSetWarningHandler(nullptr);
}

// Uncompressed samples take their full size in the file: a header claiming more than the file
// holds is refused before memory is sized from it. (Compressed data has no such bound.)
bool HoldsUncompressedSamples(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                              std::uint16_t bits) {
    // With an error_code, file_size reports failure without throwing; a file whose size is unknown
    // is refused.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return false;
    // Rows are rounded up to whole bytes: 9 pixels of one 1-bit sample take 2. The 64-bit product
    // cannot overflow, because the caller has already limited both sides to kMaxSide.
    const std::uintmax_t rowBytes = (std::uintmax_t(width) * samples * bits + 7) / 8;
    return rowBytes * height <= size;
}

}  // namespace

// Reads the tags first, refuses sizes the file cannot hold, then lets libtiff turn the picture
// into RGBA and keeps as many channels of it as the image needs.
bool ReadTiff(const std::string& path, Image& image, ImageFacts& facts, std::string& error) {
    InstallHandlers();
    TiffFile tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) {
        error = "not a readable TIFF file";
        return false;
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // TIFFGetField leaves its variable alone when the tag is absent, so the starting values
    // matter: a missing width stays 0 and AllocateImage refuses it. The Defaulted calls fill in
    // the standard's own default instead.
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    // The array stays libtiff's property and must not be freed; only the count is used here.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    std::uint16_t bits = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    // Sides above kMaxSide skip this test and are refused further down with a message about the
    // size.
    if (compression == COMPRESSION_NONE && width <= std::uint32_t(kMaxSide) && height <= std::uint32_t(kMaxSide) &&
        !HoldsUncompressedSamples(path, width, height, samples, bits)) {
        error = "TIFF data is cut short";
        return false;
    }
    const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && samples == 1;
    const bool alpha = extraCount > 0 && !grey;
    const int channels = grey ? 1 : alpha ? 4 : 3;
    // The sides are compared while still unsigned, since a huge value could turn negative in the
    // cast to int. When that comparison fails AllocateImage is never called, so the error text may
    // still be empty.
    if (width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide) ||
        !AllocateImage(image, static_cast<int>(width), static_cast<int>(height), channels, error)) {
        if (error.empty()) error = "unsupported image size";
        return false;
    }
    // One 32-bit word a pixel, up to 1 GiB at the largest size. The non-throwing form turns a lack
    // of memory into an error text.
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[std::size_t(width) * height]);
    // Asking for the top-left orientation gives rows from the top down, as Image keeps them; the
    // plain TIFFReadRGBAImage starts at the bottom.
    if (!raster || !TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.get(), ORIENTATION_TOPLEFT, 0)) {
        error = "TIFF pixels could not be read";
        return false;
    }
    for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
        const std::uint32_t value = raster[p];
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(TIFFGetR(value)), static_cast<std::uint8_t>(TIFFGetG(value)),
                                      static_cast<std::uint8_t>(TIFFGetB(value)), static_cast<std::uint8_t>(TIFFGetA(value))};
        // Copies the first 1, 3 or 4 of the four values. One is enough for grey, as libtiff gives
        // red, green and blue the same value there.
        std::copy(rgba, rgba + channels, &image.pixels[p * std::size_t(channels)]);
    }
    facts.pixelType = PixelType(photometric, alpha);
    facts.compression = CompressionName(compression);
    return true;
}

bool WriteTiff(const std::string& path, const Image& image, std::string& error) {
    InstallHandlers();
    // Only RGB and RGBA are written, so every channel count but 4 becomes 3.
    const Image samples = WithChannels(image, image.channels == 4 ? 4 : 3);
    TiffFile tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff) {
        error = "the TIFF file could not be created";
        return false;
    }
    const std::uint16_t channels = static_cast<std::uint16_t>(samples.channels);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, std::uint32_t(samples.width));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, std::uint32_t(samples.height));
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Zero leaves the strip height to libtiff, which works it out from the row size. The width,
    // samples and bits must therefore be set before this call.
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
    if (channels == 4) {
        // Associated, as the scene SDK writes it: libtiff then hands the samples back as they are.
        const std::uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const std::size_t rowBytes = std::size_t(samples.width) * channels;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < samples.height; ++y) {
        // TIFFWriteScanline takes a buffer that is not const and may change it, so each row goes
        // through a copy.
        std::copy_n(&samples.pixels[std::size_t(y) * rowBytes], rowBytes, row.data());
        if (TIFFWriteScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            error = "a TIFF row could not be written";
            return false;
        }
    }
    // TIFFClose returns nothing, so flushing here is the way to learn that the last data or the
    // directory could not be written.
    if (!TIFFFlush(tiff.get())) {
        error = "the TIFF file could not be completed";
        return false;
    }
    return true;
}

}  // namespace imagetools
