// Targa images: true-colour (24 or 32 bits) and grey (8 bits), plain or run-length encoded.
#include <algorithm>

#include "platform/imagetools/image_codecs_internal.h"

namespace imagetools {

namespace {

constexpr std::size_t kHeaderSize = 18;

// Unpacks the pixel stream (plain or run-length) into pixels of the file's byte order.
bool Unpack(const Bytes& bytes, std::size_t at, bool runLength, std::size_t pixelBytes, Bytes& stream) {
    // The caller sizes the stream to the whole picture beforehand; that size, not the file,
    // decides when unpacking ends. Bytes left over in the file are ignored.
    const std::size_t total = stream.size();
    std::size_t filled = 0;
    if (!runLength) {
        if (at > bytes.size() || bytes.size() - at < total) return false;
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + total), stream.begin());
        return true;
    }
    while (filled < total) {
        if (at >= bytes.size()) return false;
        const std::uint8_t packet = bytes[at++];
        // The low seven bits hold the pixel count less one and the high bit marks a run. With
        // 3-byte pixels, 0x82 is one stored pixel repeated three times and 0x02 is three pixels
        // stored in full, 9 bytes.
        const std::size_t count = std::size_t(packet & 0x7f) + 1;
        // A packet may not reach past the end of the picture, or the copy below would write
        // outside the stream. It also keeps filled from exceeding total, so the subtraction cannot
        // wrap.
        if (count * pixelBytes > total - filled) return false;
        const std::size_t literal = packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (at > bytes.size() || bytes.size() - at < literal) return false;
        for (std::size_t i = 0; i < count * pixelBytes; ++i)
            stream[filled + i] = bytes[at + (packet & 0x80 ? i % pixelBytes : i)];
        at += literal;
        filled += count * pixelBytes;
    }
    return true;
}

// Whether the bytes after the header can hold the picture at all: plain data is its exact size, a
// run-length stream needs at least one packet (a count byte and one pixel) for every 128 pixels.
bool DataCanHold(const Bytes& bytes, std::size_t at, bool runLength, std::size_t pixels, std::size_t pixelBytes) {
    if (at > bytes.size()) return false;
    const std::size_t available = bytes.size() - at;
    // Packets are rounded up: 16383 x 8000 pixels of 3 bytes need 1023938 packets of 4 bytes,
    // about 4 MB, before the header is believed.
    const std::size_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    return available >= needed;
}

}  // namespace

// Checks the header, then the file's length, and only then takes memory. Unpack fills a buffer in
// the file's order, and the last loop moves each pixel to its place in the image.
bool DecodeTarga(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error) {
    ByteReader in(bytes);
    const std::uint32_t idLength = in.U8(0);
    const std::uint32_t mapType = in.U8(1);
    const std::uint32_t type = in.U8(2);
    const std::uint32_t mapLength = in.U16(5);
    const std::uint32_t mapBits = in.U8(7);
    const int width = static_cast<int>(in.U16(12));
    const int height = static_cast<int>(in.U16(14));
    const std::uint32_t depth = in.U8(16);
    const std::uint32_t descriptor = in.U8(17);
    const bool grey = type == 3 || type == 11;
    const bool colour = type == 2 || type == 10;
    if (!in.Ok() || mapType > 1 || !(grey || colour) || (grey && depth != 8) ||
        (colour && depth != 24 && depth != 32)) {
        error = "unsupported Targa image";
        return false;
    }
    // The depth is 8, 24 or 32 by now, so a pixel takes 1, 3 or 4 bytes, the same as the channel
    // count. That is why the stream below can take its size from image.pixels.
    const std::size_t pixelBytes = depth / 8;
    const int channels = grey ? 1 : static_cast<int>(pixelBytes);
    // The pixels follow the ID field and the colour map. A map is stepped over even though these
    // types do not use it; its entries take whole bytes, so 15 bits count as 2.
    const std::size_t start = kHeaderSize + idLength + (mapType ? mapLength * ((mapBits + 7) / 8) : 0);
    if (!DataCanHold(bytes, start, type >= 9, std::size_t(width) * std::size_t(height), pixelBytes)) {
        error = "Targa data is cut short or corrupt";
        return false;
    }
    if (!AllocateImage(image, width, height, channels, error)) return false;
    Bytes stream(image.pixels.size());
    if (!Unpack(bytes, start, type >= 9, pixelBytes, stream)) {
        error = "Targa data is cut short or corrupt";
        return false;
    }
    // With neither bit set the file runs from the bottom row up, left to right: in a picture of
    // height 2, the first stored row becomes row 1.
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    for (int y = 0; y < height; ++y) {
        const int row = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const int column = rightToLeft ? width - 1 - x : x;
            const std::uint8_t* from = &stream[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * pixelBytes];
            std::uint8_t* to = &image.pixels[(std::size_t(row) * std::size_t(width) + std::size_t(column)) * std::size_t(channels)];
            if (grey) {
                to[0] = from[0];
                continue;
            }
            // Colours are stored blue, green, red, with alpha last.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (channels == 4) to[3] = from[3];
        }
    }
    facts.pixelType = grey ? "GRAY" : channels == 4 ? "RGBA" : "RGB";
    facts.compression = type >= 9 ? "rle" : "none";
    return true;
}

void EncodeTarga(const Image& image, Bytes& out) {
    // Two channels are widened to four, since a 16-bit depth is not one DecodeTarga takes.
    const int channels = image.channels == 2 ? 4 : image.channels;
    const Image samples = WithChannels(image, channels);
    const bool grey = channels == 1;
    out.assign(kHeaderSize, 0);
    out[2] = grey ? 3 : 2;
    // Sizes go low byte first: 300 is stored as 44, 1.
    out[12] = static_cast<std::uint8_t>(samples.width);
    out[13] = static_cast<std::uint8_t>(samples.width >> 8);
    out[14] = static_cast<std::uint8_t>(samples.height);
    out[15] = static_cast<std::uint8_t>(samples.height >> 8);
    out[16] = static_cast<std::uint8_t>(channels * 8);
    // 0x20 marks the top row as first, so the samples can go out in the image's own order; the 8
    // is the number of alpha bits.
    out[17] = static_cast<std::uint8_t>(0x20 | (channels == 4 ? 8 : 0));
    for (std::size_t p = 0; p < samples.pixels.size(); p += std::size_t(channels)) {
        const std::uint8_t* from = &samples.pixels[p];
        if (grey) {
            out.push_back(from[0]);
            continue;
        }
        out.insert(out.end(), {from[2], from[1], from[0]});
        if (channels == 4) out.push_back(from[3]);
    }
}

}  // namespace imagetools
