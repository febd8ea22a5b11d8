// The image files the stand-in image tools read, from untrusted bytes: the first byte picks the
// format (PPM/PGM, Targa, bitmap), the rest is the file. A picture that decodes has the samples
// its size says, and encodes and decodes back to the same samples.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/imagetools/image_codecs_internal.h"
#include "platform/imagetools/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using imagetools::Format;
    const Format formats[] = {Format::kPpm, Format::kTga, Format::kBmp};
    const Format format = formats[data[0] % 3];
    const imagetools::Bytes bytes(data + 1, data + size);
    imagetools::Image image;
    imagetools::ImageFacts facts;
    std::string error;
    if (!imagetools::DecodeImage(bytes, format, image, facts, error)) {
        FUZZ_CHECK(!error.empty(), 0);
        return 0;
    }
    FUZZ_CHECK(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels), 1);
    imagetools::Bytes encoded;
    if (format == Format::kPpm) {
        imagetools::EncodeNetpbm(image, image.channels == 1, encoded);
    } else if (format == Format::kTga) {
        imagetools::EncodeTarga(image, encoded);
    } else {
        imagetools::EncodeBitmap(image, encoded);
    }
    imagetools::Image back;
    FUZZ_CHECK(imagetools::DecodeImage(encoded, format, back, facts, error), 2);
    FUZZ_CHECK(back.pixels == image.pixels, 3);
    return 0;
}
