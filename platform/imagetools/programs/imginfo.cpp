// imginfo <image>: prints a description of the image (see image_report.h) on its output.
// Exit status 0 when the image was read, 1 when it could not be, 2 for a wrong command line.
#include <cstdio>
#include <string>

#include "platform/imagetools/image_file.h"
#include "platform/imagetools/image_report.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: imginfo <image>\n");
        return 2;
    }
    imagetools::Image image;
    imagetools::ImageFacts facts;
    std::string error;
    if (!imagetools::ReadImage(argv[1], image, facts, error)) {
        std::fprintf(stderr, "imginfo: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string report = imagetools::DescribeImage(image, facts);
    return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
