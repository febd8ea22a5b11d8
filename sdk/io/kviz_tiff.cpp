/*
 * Reads and writes 8-bit RGB and YCbCr TIFF images through libtiff, between a file and a
 * KVizImageBuffer. Reading first gathers the tags into a TiffLayout and refuses what it cannot
 * place, then allocates the pixels, then decodes strip by strip; the later steps rely on the sizes
 * checked in the first. Writing checks the image before it opens the file, sets the tags, and
 * sends one row at a time. Failures are reported through libtiff's error handler and answered with
 * false. Two helpers work on paths: one tells whether a TIFF is compressed, the other turns a file
 * name into a .tif name.
 */
#include "io/kviz_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/support/kfile_path.h"
#include "core/support/kmemory.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_own_temporary_file.h"

namespace {

// Closes the file on each way out of a function, early returns included. unique_ptr does not call
// it for null, so a failed open needs no special case.
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// The strip buffer comes from KMemoryMalloc and has to go back through KMemoryFree, not delete.
struct MemoryFree {
    void operator()(std::uint8_t* bytes) const { KMemoryFree(bytes); }
};

// The values libtiff calls PHOTOMETRIC_RGB and PHOTOMETRIC_YCBCR, which SetTags writes.
constexpr std::uint16_t kPhotometricRGB = 2;
constexpr std::uint16_t kPhotometricYCbCr = 6;

// What the reader needs of a file, every field checked against what it can place.
struct TiffLayout {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::uint16_t mPhotometric = 0;
    std::uint16_t mSamples = 0;
    // Rows per strip, brought within 1 .. height.
    std::uint32_t mRowsPerStrip = 0;
    // Pixels sharing one pair of chroma bytes along a row: 1, or 2 for 4:2:2 YCbCr.
    std::uint32_t mGroup = 1;
    // Bytes of one row as stored, and as placed in the image.
    std::size_t mStoredRow = 0;
    // Differs from mStoredRow only when mGroup is 2. Five YCbCr pixels take 3 groups of 4 bytes,
    // 12 as stored, and 5 x 3 = 15 in the image.
    std::size_t mImageRow = 0;
};

// Always answers false, so a caller can report and leave in one statement. The text goes through
// "%s" because it may hold a path, and a percent sign in it must not be taken as a format.
bool Refuse(const std::string& text) {
    TIFFError("ReadFile", "%s", text.c_str());
    return false;
}

// Needs mPhotometric and mSamples already filled in. Other images pass straight through and keep
// mGroup at 1.
bool ReadSampling(TIFF* tiff, TiffLayout& layout) {
    if (layout.mPhotometric != kPhotometricYCbCr) return true;
    // Without the tag the chroma of a YCbCr image is subsampled 2 x 2: refused below.
    std::uint16_t horizontal = 2;
    std::uint16_t vertical = 2;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
    if ((horizontal != 1 && horizontal != 2) || vertical != 1) {
        return Refuse("YCbCr subsampling " + std::to_string(horizontal) + " x " +
                      std::to_string(vertical) + " is not supported");
    }
    layout.mGroup = horizontal;
    if (layout.mSamples != 3) return Refuse("YCbCr images need 3 samples per pixel");
    return true;
}

// The order of the checks matters: the sample count is known to be 1 to 4 before it is used as a
// divisor, and the size is limited before row sizes are worked out from it.
bool ReadLayout(TIFF* tiff, TiffLayout& layout) {
    std::uint16_t bits = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint32_t rowsPerStrip = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.mWidth) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.mHeight) || layout.mWidth == 0 ||
        layout.mHeight == 0) {
        return Refuse("the image has no size");
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.mSamples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.mPhotometric) ||
        (layout.mPhotometric != kPhotometricRGB && layout.mPhotometric != kPhotometricYCbCr)) {
        return Refuse("only RGB and YCbCr images are read");
    }
    if (bits != 8) return Refuse(std::to_string(bits) + "-bit samples are not supported");
    if (layout.mSamples < 1 || layout.mSamples > 4) {
        return Refuse(std::to_string(layout.mSamples) + " samples per pixel are not supported");
    }
    if (planar != PLANARCONFIG_CONTIG) return Refuse("separate sample planes are not supported");
    if (TIFFIsTiled(tiff)) return Refuse("tiled images are not supported");
    if (!ReadSampling(tiff, layout)) return false;

    const std::size_t pixels = std::size_t(layout.mWidth) * layout.mHeight;
    // Dividing the limit by the sample count bounds width x height x samples without forming a
    // product that could overflow.
    if (pixels > kVizTiffMaxPixelBytes / layout.mSamples) {
        return Refuse("the image is too large (" + std::to_string(layout.mWidth) + " x " +
                      std::to_string(layout.mHeight) + ")");
    }
    // A value of 0 would keep the strip loop from ever advancing. libtiff's default for a missing
    // tag is the largest 32-bit number, which becomes the height here: the image is one strip.
    layout.mRowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.mHeight);
    layout.mImageRow = std::size_t(layout.mWidth) * layout.mSamples;
    // A group holds its lumas and one Cb and one Cr byte.
    layout.mStoredRow = layout.mGroup == 1
                            ? layout.mImageRow
                            : std::size_t(layout.mWidth + 1) / 2 * (layout.mGroup + 2);
    // Compares libtiff's own row size with the one worked out above. The strip buffer and the row
    // offsets are built on mStoredRow, so a mismatch would put rows in the wrong place.
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0 || static_cast<std::size_t>(scanline) != layout.mStoredRow) {
        return Refuse("the rows are not laid out as their tags say");
    }
    return true;
}

// Spreads one stored 4:2:2 row over width pixels (Y, Cb, Cr), each pixel of a group with its own
// luma and the group's chroma.
void UnpackSubsampledRow(const std::uint8_t* stored, std::uint8_t* pixels, std::uint32_t width) {
    // Each group is 4 bytes: two lumas, Cb, Cr. With a width of 5 the third group starts at x = 4
    // and yields one pixel; its second luma is padding, and the inner test on the width keeps it
    // from being written past the row.
    for (std::uint32_t x = 0; x < width; x += 2, stored += 4) {
        for (std::uint32_t i = 0; i < 2 && x + i < width; ++i, pixels += 3) {
            pixels[0] = stored[i];
            pixels[1] = stored[2];
            pixels[2] = stored[3];
        }
    }
}

// Reads every strip, whole, into the image's block.
bool ReadStrips(TIFF* tiff, const TiffLayout& layout, std::uint8_t* pixels) {
    std::unique_ptr<std::uint8_t, MemoryFree> strip;
    // Rows stored as the image wants them are decoded straight into its block. Grouped rows grow
    // when unpacked, so they go through a buffer of one full strip, reused for each strip.
    if (layout.mGroup != 1) {
        strip.reset(
            static_cast<std::uint8_t*>(KMemoryMalloc(layout.mStoredRow * layout.mRowsPerStrip)));
        if (!strip) return Refuse("out of memory for a strip");
    }
    for (std::uint32_t row = 0; row < layout.mHeight; row += layout.mRowsPerStrip) {
        // The last strip may be shorter: 10 rows in strips of 4 are read as 4, 4 and 2.
        const std::uint32_t rows = std::min(layout.mRowsPerStrip, layout.mHeight - row);
        const tmsize_t bytes = static_cast<tmsize_t>(rows * layout.mStoredRow);
        std::uint8_t* target = strip ? strip.get() : pixels + row * layout.mImageRow;
        const tstrip_t index = TIFFComputeStrip(tiff, row, 0);
        // A short count is a failure just as an error is, since the rest of the strip would hold
        // no decoded pixels.
        if (TIFFReadEncodedStrip(tiff, index, target, bytes) != bytes) {
            return Refuse("strip " + std::to_string(index) + " cannot be read whole");
        }
        // Skipped when there is no strip buffer, as the rows are then already in place.
        for (std::uint32_t i = 0; strip && i < rows; ++i) {
            UnpackSubsampledRow(target + i * layout.mStoredRow,
                                pixels + (row + i) * layout.mImageRow, layout.mWidth);
        }
    }
    return true;
}

bool ReadImage(TIFF* tiff, KVizImageBuffer& image) {
    TiffLayout layout;
    // The image is not touched until the layout is accepted, so a refused file leaves the caller's
    // earlier picture as it was.
    if (!ReadLayout(tiff, layout)) return false;
    const int colorSpace =
        layout.mPhotometric == kPhotometricYCbCr ? KVizImageBuffer::eYCbCr : KVizImageBuffer::eRGB;
    image.Init(static_cast<int>(layout.mWidth), static_cast<int>(layout.mHeight), true, colorSpace,
               static_cast<std::int8_t>(layout.mSamples));
    if (!image.GetPixels()) return Refuse("out of memory for the pixels");
    if (ReadStrips(tiff, layout, image.GetPixels())) return true;
    // No pixels of a file read in part.
    image.Init(0, 0, false, KVizImageBuffer::eRGB, static_cast<std::int8_t>(layout.mSamples));
    return false;
}

// Three channels are required for YCbCr to match ReadSampling, which refuses any other count when
// such a file is read.
bool CanWrite(const KVizImageBuffer& image) {
    const int channels = image.GetChannels();
    if (!image.GetPixels() || image.GetWidth() <= 0 || image.GetHeight() <= 0 || channels < 1 ||
        channels > 4) {
        TIFFError("WriteFile", "no image of 1 to 4 channels to write");
        return false;
    }
    if (image.GetColorSpace() == KVizImageBuffer::eYCbCr && channels != 3) {
        TIFFError("WriteFile", "YCbCr images are written with 3 channels");
        return false;
    }
    return true;
}

void SetTags(TIFF* tiff, bool compress, const KVizImageBuffer& image) {
    const bool ycbcr = image.GetColorSpace() == KVizImageBuffer::eYCbCr;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.GetWidth()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.GetHeight()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, image.GetChannels());
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                 compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // One row to a strip, so the scanline number in the write loop is also the strip number.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (image.GetChannels() == 4) {
        // Marks the fourth channel as alpha already multiplied into the colours. The tag takes a
        // count and a pointer to that many values.
        const std::uint16_t associatedAlpha = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &associatedAlpha);
    }
    // The pixels carry their own chroma: without this the file would claim 2 x 2 subsampling.
    if (ycbcr) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
}

}  // namespace

bool KVizReadTiffFile(const KString& path, KVizImageBuffer* image, bool deleteFile) {
    if (!image) return false;
    bool read = false;
    {
        TiffHandle tiff(TIFFOpen(path.Buffer(), "r"));
        // libtiff gives up on some files with no more than a warning.
        read = tiff ? ReadImage(tiff.get(), *image)
                    : Refuse(std::string(path.Buffer()) + " cannot be opened as a TIFF file");
    }
    // Runs after the inner block has closed the file, and only after a full read: a file that
    // could not be read is kept even when deleteFile is set.
    if (read && deleteFile) KVizRemoveOwnTemporaryFile(path);
    return read;
}

bool KVizWriteTiffFile(const KString& path, bool compress, KVizImageBuffer* image) {
    // Checked before opening, because mode "w" empties an existing file; an image that cannot be
    // written must not cost the file already there.
    if (!image || !CanWrite(*image)) return false;
    TiffHandle tiff(TIFFOpen(path.Buffer(), "w"));
    if (!tiff) return false;
    SetTags(tiff.get(), compress, *image);
    const std::size_t rowBytes = std::size_t(image->GetWidth()) * image->GetChannels();
    std::uint8_t* pixels = image->GetPixels();
    for (int row = 0; row < image->GetHeight(); ++row) {
        if (TIFFWriteScanline(tiff.get(), pixels + row * rowBytes, static_cast<std::uint32_t>(row),
                              0) < 0) {
            TIFFError("WriteFile", "failure in WriteScanline\n");
            return false;
        }
    }
    // The last strip and the directory reach the file here; closing would not tell a failure.
    if (!TIFFFlush(tiff.get())) {
        TIFFError("WriteFile", "failure in Flush\n");
        return false;
    }
    return true;
}

bool KVizIsCompressedTiff(const KString& path) {
    const KString extension = KVizPathGetExtension(path.Buffer()).Upper();
    // Other extensions are answered without opening the file. A TIFF that cannot be opened also
    // gives false.
    if (extension != "TIF" && extension != "TIFF") return false;
    TiffHandle tiff(TIFFOpen(path.Buffer(), "r"));
    std::uint16_t compression = COMPRESSION_NONE;
    return tiff && TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression) &&
           compression != COMPRESSION_NONE;
}

void KVizMakeTifFileName(KString& path) {
    const KString extension = KVizPathGetExtension(path.Buffer()).Upper();
    if (extension == "TIF" || extension == "TIFF") return;
    // Has to come before path is changed, since it needs the old name.
    KVizRemoveOwnTemporaryFile(path);
    // Only the file name's own extension: a dot in a folder name must not move the file.
    const int nameStart = std::max(path.ReverseFind('/'), path.ReverseFind('\\')) + 1;
    const int dot = path.ReverseFind('.');
    // For "maps.v2/wood.png" the name starts at 8 and the dot is at 12, giving "maps.v2/wood.tif".
    // A dot at 4, in the folder name, would fail the test.
    if (dot >= nameStart) path = path.Left(dot) + ".tif";
}
