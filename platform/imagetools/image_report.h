#pragma once
// The description imginfo prints: eight lines of two words and a value each, in this order:
//   Image format: TIFF
//   Image width: 64
//   Image height: 32
//   Image channels: 3
//   Sample bits: 8
//   Pixel type: RGB
//   Pixel order: top-left
//   Compression type: none
#include <string>

#include "platform/imagetools/image_file.h"

namespace imagetools {

std::string DescribeImage(const Image& image, const ImageFacts& facts);

}  // namespace imagetools
