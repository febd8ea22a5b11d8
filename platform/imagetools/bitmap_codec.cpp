// Windows bitmaps without compression: 8 bits with a palette, 24 and 32 bits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/imagetools/image_codecs_internal.h"

namespace imagetools {

namespace {

// The info header follows the file header at byte 14. 40 bytes is the smallest info header the
// decoder takes and the size the encoder writes; the decoder places the palette by the size stated
// in the file.
constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;

// Rows are padded to whole 32-bit words. Three pixels of 24 bits are 72 bits: (72 + 31) / 32 = 3
// words, so 12 bytes for 9 bytes of colour.
std::size_t RowBytes(int width, std::uint32_t bits) { return (std::size_t(width) * bits + 31) / 32 * 4; }

}  // namespace

// Reads all header fields first and checks Ok once, since a read past the end yields 0 and is
// remembered.
bool DecodeBitmap(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error) {
    ByteReader in(bytes);
    const std::uint32_t dataAt = in.U32(10);
    const std::uint32_t headerSize = in.U32(14);
    const std::int32_t width = static_cast<std::int32_t>(in.U32(18));
    const std::int32_t signedHeight = static_cast<std::int32_t>(in.U32(22));
    const std::uint32_t bits = in.U16(28);
    const std::uint32_t compression = in.U32(30);
    std::uint32_t colours = in.U32(46);
    // INT32_MIN is refused because it has no positive counterpart and std::abs would overflow on
    // it.
    if (!in.Ok() || headerSize < kInfoHeader || compression != 0 || (bits != 8 && bits != 24 && bits != 32) ||
        signedHeight == INT32_MIN) {
        error = "unsupported bitmap";
        return false;
    }
    const int height = std::abs(signedHeight);
    const bool palette = bits == 8;
    // Zero stands for the full palette of 256 entries.
    if (palette && (colours == 0 || colours > 256)) colours = 256;
    const int channels = bits == 32 ? 4 : 3;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        error = "unsupported image size";
        return false;
    }
    // The rows must be in the file before memory is sized for them.
    const std::size_t paletteAt = kFileHeader + headerSize;
    const std::size_t rowBytes = RowBytes(width, bits);
    // The last row may lack its padding, so only its pixel bytes are demanded. Two rows of three
    // 24-bit pixels need 12 + 9 = 21 bytes, not 24.
    if ((palette && !in.Has(paletteAt, std::size_t(colours) * 4)) ||
        !in.Has(dataAt, rowBytes * std::size_t(height - 1) + std::size_t(width) * bits / 8)) {
        error = "bitmap data is cut short";
        return false;
    }
    if (!AllocateImage(image, width, height, channels, error)) return false;
    for (int y = 0; y < height; ++y) {
        // A positive height means that the file starts with the bottom row: with height 10, file
        // row 0 lands in image row 9.
        const int row = signedHeight < 0 ? y : height - 1 - y;
        const std::uint8_t* from = &bytes[dataAt + std::size_t(y) * rowBytes];
        std::uint8_t* to = &image.pixels[std::size_t(row) * std::size_t(width) * std::size_t(channels)];
        for (int x = 0; x < width; ++x, to += channels) {
            // An index past the palette takes the last entry, so with 16 colours index 200 reads
            // entry 15 and stays within the range checked above. Entries are four bytes long, in
            // blue, green, red order.
            const std::uint8_t* bgr = palette ? &bytes[paletteAt + std::size_t(std::min<std::uint32_t>(from[x], colours - 1)) * 4]
                                              : &from[std::size_t(x) * bits / 8];
            to[0] = bgr[2];
            to[1] = bgr[1];
            to[2] = bgr[0];
            if (channels == 4) to[3] = bgr[3];
        }
    }
    facts.pixelType = palette ? "CMAP" : channels == 4 ? "RGBA" : "RGB";
    return true;
}

// Four channels are written as 32 bits, anything else as 24 bits without a palette, so grey images
// grow to three channels first.
void EncodeBitmap(const Image& image, Bytes& out) {
    const int channels = image.channels == 4 ? 4 : 3;
    const Image samples = WithChannels(image, channels);
    const std::uint32_t bits = std::uint32_t(channels) * 8;
    const std::size_t rowBytes = RowBytes(samples.width, bits);
    const std::size_t dataSize = rowBytes * std::size_t(samples.height);
    out.clear();
    out.push_back('B');
    out.push_back('M');
    // The total size: a 3 by 2 image of 24 bits gives 14 + 40 + 24 = 78.
    PutLittle(out, static_cast<std::uint32_t>(kFileHeader + kInfoHeader + dataSize), 4);
    PutLittle(out, 0, 4);
    PutLittle(out, static_cast<std::uint32_t>(kFileHeader + kInfoHeader), 4);
    PutLittle(out, kInfoHeader, 4);
    PutLittle(out, static_cast<std::uint32_t>(samples.width), 4);
    PutLittle(out, static_cast<std::uint32_t>(-samples.height), 4);  // rows top to bottom
    PutLittle(out, 1, 2);
    PutLittle(out, bits, 2);
    PutLittle(out, 0, 4);
    PutLittle(out, static_cast<std::uint32_t>(dataSize), 4);
    PutLittle(out, 2835, 4);  // 72 dots an inch
    PutLittle(out, 2835, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 0, 4);
    for (int y = 0; y < samples.height; ++y) {
        const std::size_t start = out.size();
        for (int x = 0; x < samples.width; ++x) {
            const std::uint8_t* from = &samples.pixels[(std::size_t(y) * std::size_t(samples.width) + std::size_t(x)) * std::size_t(channels)];
            out.insert(out.end(), {from[2], from[1], from[0]});
            if (channels == 4) out.push_back(from[3]);
        }
        // Fills the row up to its padded length with zeros.
        out.resize(start + rowBytes, 0);
    }
}

}  // namespace imagetools
