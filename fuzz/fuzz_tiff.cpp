// TIFF files from untrusted bytes, read into an image buffer. A file that is read must give a
// consistent picture that writes and reads back unchanged, compressed or not.
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_tiff.h"

namespace {

// A scratch folder of this process, removed when it ends; libtiff's messages are dropped.
class Scratch {
public:
    Scratch() : mFolder("/tmp/trevane_fuzz_tiff_" + std::to_string(getpid())) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        std::filesystem::create_directories(mFolder);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

const std::string& Folder() {
    static const Scratch scratch;
    return scratch.Folder();
}

bool Same(const KVizImageBuffer& a, const KVizImageBuffer& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           a.GetChannels() == b.GetChannels() && a.GetColorSpace() == b.GetColorSpace() &&
           a.GetPixelBytes() == b.GetPixelBytes() &&
           std::memcmp(a.GetPixels(), b.GetPixels(), a.GetPixelBytes()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = Folder() + "/in.tif";
    const std::string output = Folder() + "/out.tif";
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KVizIsCompressedTiff(input.c_str());
    KVizImageBuffer image;
    if (!KVizReadTiffFile(input.c_str(), &image, true)) {
        FUZZ_CHECK(image.GetPixels() == nullptr, 0);
        return 0;
    }
    FUZZ_CHECK(std::filesystem::exists(input), 1);  // not this process's own temporary file
    FUZZ_CHECK(image.GetChannels() >= 1 && image.GetChannels() <= 4, 1);
    FUZZ_CHECK(image.GetPixelBytes() ==
                   std::size_t(image.GetWidth()) * image.GetHeight() * image.GetChannels(),
               1);
    FUZZ_CHECK(image.GetPixelBytes() <= kVizTiffMaxPixelBytes, 1);
    for (bool compress : {false, true}) {
        FUZZ_CHECK(KVizWriteTiffFile(output.c_str(), compress, &image), 2);
        FUZZ_CHECK(KVizIsCompressedTiff(output.c_str()) == compress, 2);
        KVizImageBuffer back;
        FUZZ_CHECK(KVizReadTiffFile(output.c_str(), &back, false), 3);
        FUZZ_CHECK(Same(image, back), 3);
    }
    return 0;
}
