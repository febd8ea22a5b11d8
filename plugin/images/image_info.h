#pragma once
// The description of an image that the tool imginfo gives: its report, one value a line, read
// with a tokenizer into bounded words.
//   line 0: two words, the format ("TIFF" for a TIFF)    line 4: two words, a number (not used)
//   line 1: two words, the width                          line 5: two words, the pixel type
//   line 2: two words, the height                         line 7: two words, the compression
//   line 3: two words, the number of channels
#include <string>

#include "core/support/kstring.h"

struct ImageDescription {
    std::string format;
    int width = 0;
    int height = 0;
    int channels = 0;
    int fourth = 0;
    // 0 for "RGB", "RGBA", "CMAP" and "GRAY", 1 for "YUV".
    int colorSpace = 0;
    std::string pixelType;
    std::string compression;
};

// The longest line and word taken; longer ones are unreadable.
constexpr std::size_t kImageReportLineMax = 255;

// Reads the report into the description. True when it is usable: width, height and a known pixel
// type were read, a TIFF is uncompressed (when the report says), and the picture is one that can
// be held: width and height from 1 to 16384, 1 to 4 channels.
bool ParseImageDescription(const std::string& report, ImageDescription& description);

// Runs imginfo on the image with its report written into the description file (an existing file
// of this process's own, which is deleted afterwards) and reads it. True when the tool ended well
// and its description is usable.
bool RunImageInfo(const KString& descriptionPath, const KString& imagePath, ImageDescription& description);
// The same, with the values one by one.
bool RunImageInfo(const KString& descriptionPath, const KString& imagePath, int& width, int& height, int& channels,
                  int& fourth, int& colorSpace, KString& pixelType);
