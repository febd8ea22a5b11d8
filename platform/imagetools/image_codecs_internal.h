#pragma once
// The format codecs behind image_file.h, one source each.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imagetools/image_file.h"

namespace imagetools {

using Bytes = std::vector<std::uint8_t>;

bool DecodeNetpbm(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error);
// P6 (three channels) or, with grey, P5.
void EncodeNetpbm(const Image& image, bool grey, Bytes& out);

bool DecodeTarga(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error);
void EncodeTarga(const Image& image, Bytes& out);

bool DecodeBitmap(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error);
void EncodeBitmap(const Image& image, Bytes& out);

bool ReadTiff(const std::string& path, Image& image, ImageFacts& facts, std::string& error);
// Always RGB or RGBA, uncompressed.
bool WriteTiff(const std::string& path, const Image& image, std::string& error);

// The same picture with 1, 3 or 4 channels (grey from RGB by luma, opaque alpha added).
Image WithChannels(const Image& image, int channels);

// Little-endian fields of a byte block; reads past the end give 0 and clear ok.
class ByteReader {
public:
    explicit ByteReader(const Bytes& bytes) : mBytes(bytes) {}
    std::uint32_t U8(std::size_t at) { return Get(at, 1); }
    std::uint32_t U16(std::size_t at) { return Get(at, 2); }
    std::uint32_t U32(std::size_t at) { return Get(at, 4); }
    bool Has(std::size_t at, std::size_t count) const { return at <= mBytes.size() && count <= mBytes.size() - at; }
    bool Ok() const { return mOk; }

private:
    std::uint32_t Get(std::size_t at, int count) {
        if (!Has(at, static_cast<std::size_t>(count))) {
            mOk = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = (value << 8) | mBytes[at + static_cast<std::size_t>(i)];
        return value;
    }

    const Bytes& mBytes;
    bool mOk = true;
};

inline void PutLittle(Bytes& out, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace imagetools
