#pragma once
// TIFF images in and out of an image buffer, through libtiff. Files come from outside (embedded
// in scene files, made by image tools), so reading accepts only what it can place safely: 8-bit
// samples interleaved in strips, RGB of one to four channels or YCbCr of three with chroma shared
// by at most two pixels of a row, and at most kVizTiffMaxPixelBytes of pixels. Every refusal and
// failure is reported through libtiff's error handler (module "ReadFile" or "WriteFile").
#include <cstddef>

#include "core/support/kstring.h"

class KVizImageBuffer;

// The largest picture read: 16384 x 16384 pixels of four channels.
constexpr std::size_t kVizTiffMaxPixelBytes = std::size_t(1) << 30;

// Reads the first image of the file into the buffer (colour space RGB or YCbCr, channels = its
// samples per pixel; YCbCr stays YCbCr, subsampled chroma repeated for each pixel). False when the
// file cannot be opened, is of a kind refused above, or any strip cannot be read whole; a read
// that fails after the buffer was set up leaves it empty. With deleteFile, a successful read
// deletes the file when it is one this process wrote in its private temporary folder
// (KVizIsOwnTemporaryFile); any other file stays.
bool KVizReadTiffFile(const KString& path, KVizImageBuffer* image, bool deleteFile);

// Writes the buffer's pixels as one strip per row, Deflate-compressed when compress is set. RGB
// images of one to four channels and YCbCr images of three are written; false for anything else,
// when the file cannot be created, or when a row or the final flush fails (the file then holds
// the rows written so far).
bool KVizWriteTiffFile(const KString& path, bool compress, KVizImageBuffer* image);

// True when the extension is tif or tiff (any case), the file opens as a TIFF and its compression
// is anything but none.
bool KVizIsCompressedTiff(const KString& path);

// Turns the name of an extracted image that travelled as TIFF into a .tif name. A path whose
// extension is tif or tiff (any case) is left as it is. Otherwise the file at the path is deleted
// when it is one this process wrote in its private temporary folder, and the extension of the
// file name (the text from its last ".") becomes ".tif"; a file name without extension is kept.
void KVizMakeTifFileName(KString& path);
