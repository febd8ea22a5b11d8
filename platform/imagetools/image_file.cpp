/*
 * Reads and writes image files, choosing a codec by format. ReadImage loads the whole file,
 * recognises the format from its first bytes or, for Targa, from the path, and passes the bytes to
 * DecodeImage; TIFF goes to its own reader, which takes the path. WriteImage encodes into memory
 * and then writes the result in one go, again except for TIFF. AllocateImage holds the size
 * limits, and WithChannels converts between channel counts. Failures come back as false with a
 * text in error.
 */
#include "platform/imagetools/image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/imagetools/image_codecs_internal.h"

namespace imagetools {

namespace {

struct FormatWord {
    const char* word;
    Format format;
};

// The order matters to FormatName, which returns the first word of a format: TIFF has to stand
// before TIF.
constexpr FormatWord kWords[] = {{"TIFF", Format::kTiff}, {"TIF", Format::kTiff}, {"PPM", Format::kPpm},
                                 {"PGM", Format::kPgm},   {"TGA", Format::kTga},  {"BMP", Format::kBmp}};

std::string Upper(std::string text) {
    // toupper is undefined for negative values, which a plain char above 127 may have, hence the
    // detour through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct FileCloser {
    // The result of fclose is dropped here, which is fine for reading; WriteImage closes its file
    // itself to see it.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadBytes(const std::string& path, Bytes& bytes, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        // Checked before the block is added, so the buffer never exceeds the limit. The extra 1 <<
        // 20 bytes leave room for headers and palettes beside the largest allowed samples.
        if (bytes.size() + count > kMaxSampleBytes + (std::size_t(1) << 20)) {
            error = "file too large";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    // fread returns 0 at the end of the file and on an error alike, so the two are told apart
    // here.
    if (std::ferror(file.get())) {
        error = "read error";
        return false;
    }
    return true;
}

// Content wins over the file name: a bitmap named .tga is still read as a bitmap. Targa has no
// signature at its start, so it is the one format taken from the extension.
Format Sniff(const Bytes& bytes, const std::string& path) {
    if (bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                              (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)))
        return Format::kTiff;
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6'))
        return bytes[1] == '5' ? Format::kPgm : Format::kPpm;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::kBmp;
    return FormatFromExtension(path) == Format::kTga ? Format::kTga : Format::kUnknown;
}

}  // namespace

Format FormatFromName(const std::string& name) {
    const std::string upper = Upper(name);
    for (const FormatWord& entry : kWords)
        if (upper == entry.word) return entry.format;
    return Format::kUnknown;
}

Format FormatFromExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "shots.v2/frame" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::kUnknown;
    return FormatFromName(path.substr(dot + 1));
}

const char* FormatName(Format format) {
    for (const FormatWord& entry : kWords)
        if (entry.format == format) return entry.word;
    return "UNKNOWN";
}

// The sides are checked before they are multiplied. The image's dimensions are set only once the
// memory is there, so a failure does not leave new dimensions with old pixels.
bool AllocateImage(Image& image, int width, int height, int channels, std::string& error) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || channels < 1 || channels > 4) {
        error = "unsupported image size";
        return false;
    }
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    if (bytes > kMaxSampleBytes) {
        error = "image too large";
        return false;
    }
    try {
        image.pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    image.width = width;
    image.height = height;
    image.channels = channels;
    return true;
}

Image WithChannels(const Image& image, int channels) {
    if (image.channels == channels) return image;
    Image out;
    std::string ignored;
    // On failure the caller gets an image without pixels, and the reason is lost.
    if (!AllocateImage(out, image.width, image.height, channels, ignored)) return out;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint8_t* in = &image.pixels[p * std::size_t(image.channels)];
        // Every pixel passes through RGBA: grey is copied to all three colours, and alpha is
        // opaque unless the source has four channels.
        std::uint8_t rgba[4] = {in[0], in[0], in[0], 255};
        if (image.channels >= 3) std::copy(in, in + 3, rgba);
        if (image.channels == 4) rgba[3] = in[3];
        std::uint8_t* to = &out.pixels[p * std::size_t(channels)];
        if (channels == 1) {
            // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and
            // pure red gives (76245 + 500) / 1000 = 76.
            to[0] = static_cast<std::uint8_t>((299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2] + 500) / 1000);
        } else {
            std::copy(rgba, rgba + channels, to);
        }
    }
    return out;
}

// TIFF ends in the default branch, because its reader works on a path and not on bytes.
bool DecodeImage(const Bytes& bytes, Format format, Image& image, ImageFacts& facts, std::string& error) {
    facts = ImageFacts();
    facts.format = format;
    switch (format) {
    case Format::kPpm:
    case Format::kPgm:
        return DecodeNetpbm(bytes, image, facts, error);
    case Format::kTga:
        return DecodeTarga(bytes, image, facts, error);
    case Format::kBmp:
        return DecodeBitmap(bytes, image, facts, error);
    default:
        error = "unknown image format";
        return false;
    }
}

bool ReadImage(const std::string& path, Image& image, ImageFacts& facts, std::string& error) {
    Bytes bytes;
    if (!ReadBytes(path, bytes, error)) return false;
    const Format format = Sniff(bytes, path);
    if (format != Format::kTiff) return DecodeImage(bytes, format, image, facts, error);
    facts = ImageFacts();
    facts.format = Format::kTiff;
    return ReadTiff(path, image, facts, error);
}

bool WriteImage(const std::string& path, Format format, const Image& image, std::string& error) {
    // The encoders index pixels by width, height and channels, so the buffer has to match them
    // exactly.
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels) ||
        image.pixels.empty()) {
        error = "no image to write";
        return false;
    }
    if (format == Format::kTiff) return WriteTiff(path, image, error);
    Bytes out;
    switch (format) {
    case Format::kPpm:
    case Format::kPgm:
        EncodeNetpbm(image, format == Format::kPgm, out);
        break;
    case Format::kTga:
        EncodeTarga(image, out);
        break;
    case Format::kBmp:
        EncodeBitmap(image, out);
        break;
    default:
        error = "unsupported output format";
        return false;
    }
    // Opened only after encoding, so an unsupported format does not empty an existing file.
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    // release hands the file over so that it is not closed twice. fclose comes first in the
    // condition to run even after a short write, and it can itself fail when buffered data cannot
    // be stored.
    if (std::fclose(file.release()) != 0 || !written) {
        error = "write error";
        return false;
    }
    return true;
}

}  // namespace imagetools
