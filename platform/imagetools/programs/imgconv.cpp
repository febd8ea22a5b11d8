// imgconv <source> <target> [-format <name>]: converts the source image into the target file, in
// the format named (TIFF, PPM, PGM, TGA, BMP) or else the one of the target's extension. The first
// two arguments are always the files, whatever they look like.
// Exit status 0 on success, 1 when the source cannot be read, 2 for a wrong command line or an
// unknown format, 3 when the target cannot be written.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/imagetools/image_file.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: imgconv <source> <target> [-format TIFF|PPM|PGM|TGA|BMP]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "-format") == 0)) return Usage();
    const std::string source = argv[1];
    const std::string target = argv[2];
    const imagetools::Format format =
        argc == 5 ? imagetools::FormatFromName(argv[4]) : imagetools::FormatFromExtension(target);
    if (format == imagetools::Format::kUnknown) {
        std::fprintf(stderr, "imgconv: %s: no known output format\n", argc == 5 ? argv[4] : target.c_str());
        return 2;
    }
    imagetools::Image image;
    imagetools::ImageFacts facts;
    std::string error;
    if (!imagetools::ReadImage(source, image, facts, error)) {
        std::fprintf(stderr, "imgconv: %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    if (!imagetools::WriteImage(target, format, image, error)) {
        std::fprintf(stderr, "imgconv: %s: %s\n", target.c_str(), error.c_str());
        return 3;
    }
    return 0;
}
