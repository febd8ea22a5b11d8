// Binary PPM (P6) and PGM (P5) images of at most 8 bits a sample.
#include <cctype>
#include <string>

#include "platform/imagetools/image_codecs_internal.h"

namespace imagetools {

namespace {

// The header's numbers, skipping white space and comments; -1 when there is none or it is out of
// range.
class HeaderScanner {
public:
    // Keeps only a reference, so the bytes must outlive the scanner. Skip may carry the position
    // past the end; Number then finds no digits, and DecodeNetpbm compares the position with the
    // size.
    explicit HeaderScanner(const Bytes& bytes) : mBytes(bytes) {}
    std::size_t Position() const { return mAt; }
    void Skip(std::size_t count) { mAt += count; }
    long Number(long largest) {
        while (mAt < mBytes.size()) {
            // A comment is skipped up to its newline, which the next round takes as white space.
            if (mBytes[mAt] == '#') {
                while (mAt < mBytes.size() && mBytes[mAt] != '\n') ++mAt;
            } else if (std::isspace(mBytes[mAt])) {
                ++mAt;
            } else {
                break;
            }
        }
        // Starting at -1 tells "no digits" from a written 0, which comes back as 0.
        long value = -1;
        while (mAt < mBytes.size() && std::isdigit(mBytes[mAt])) {
            value = (value < 0 ? 0 : value) * 10 + (mBytes[mAt++] - '0');
            // Testing after each digit keeps the value from overflowing however long the number
            // is: with a limit of 16384, "999999" stops at 99999.
            if (value > largest) return -1;
        }
        return value;
    }

private:
    const Bytes& mBytes;
    std::size_t mAt = 0;
};

}  // namespace

bool DecodeNetpbm(const Bytes& bytes, Image& image, ImageFacts& facts, std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        error = "not a binary PPM/PGM file";
        return false;
    }
    const bool grey = bytes[1] == '5';
    HeaderScanner scanner(bytes);
    scanner.Skip(2);
    const long width = scanner.Number(kMaxSide);
    const long height = scanner.Number(kMaxSide);
    // Values up to 65535 are let through so that 16-bit files get their own message below instead
    // of "bad header".
    const long largest = scanner.Number(65535);
    if (width <= 0 || height <= 0 || largest <= 0) {
        error = "bad PPM/PGM header";
        return false;
    }
    if (largest > 255) {
        error = "16-bit PPM/PGM samples are not supported";
        return false;
    }
    // One white-space character ends the header.
    scanner.Skip(1);
    const int channels = grey ? 1 : 3;
    // The samples must be in the file before memory is sized for them.
    const std::size_t start = scanner.Position();
    const std::size_t samples = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    // The position is compared first, as the unsigned subtraction would wrap if the file ended
    // right after the last number.
    if (start > bytes.size() || bytes.size() - start < samples) {
        error = "PPM/PGM data is cut short";
        return false;
    }
    if (!AllocateImage(image, static_cast<int>(width), static_cast<int>(height), channels, error)) return false;
    // Scales samples from 0..largest to 0..255, rounding to nearest: with largest 15, a 7 becomes
    // (1785 + 7) / 15 = 119. With largest 255 they stay unchanged.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>((bytes[start + i] * 255 + largest / 2) / largest);
    facts.pixelType = grey ? "GRAY" : "RGB";
    return true;
}

void EncodeNetpbm(const Image& image, bool grey, Bytes& out) {
    const Image samples = WithChannels(image, grey ? 1 : 3);
    const std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(samples.width) + " " +
                               std::to_string(samples.height) + "\n255\n";
    // A 13 x 7 colour image starts with "P6\n13 7\n255\n"; its rows follow without padding.
    out.assign(header.begin(), header.end());
    out.insert(out.end(), samples.pixels.begin(), samples.pixels.end());
}

}  // namespace imagetools
