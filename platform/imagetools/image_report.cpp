/*
 * Puts an image's size and the facts its reader gathered into eight text lines; sample bits and
 * pixel order are fixed words because Image holds 8-bit samples with the top row first.
 */
#include "platform/imagetools/image_report.h"

namespace imagetools {

std::string DescribeImage(const Image& image, const ImageFacts& facts) {
    return std::string("Image format: ") + FormatName(facts.format) + "\n" +
           "Image width: " + std::to_string(image.width) + "\n" +
           "Image height: " + std::to_string(image.height) + "\n" +
           "Image channels: " + std::to_string(image.channels) + "\n" +
           "Sample bits: 8\n" +
           "Pixel type: " + facts.pixelType + "\n" +
           "Pixel order: top-left\n" +
           "Compression type: " + facts.compression + "\n";
}

}  // namespace imagetools
