// A misbehaving image tool for the tests, installed under the name imginfo or imgconv in a folder
// of the test's own. What it does is read from the file "<its name>.mode" beside it, or else
// "mode":
//   report   prints the description of a 6 x 4 RGB Targa image, and succeeds
//   record   appends its arguments, one a line, to "calls" beside it, and succeeds
//   fail     prints a message on its error output and ends with status 3
//   garbage  prints bytes of no meaning on its output and succeeds, writing no file
//   hang     never ends
//   crash    ends by a signal
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const std::string self = argv[0];
    const std::string folder = self.substr(0, self.find_last_of('/') + 1);
    std::string mode;
    std::ifstream(self + ".mode") >> mode;
    if (mode.empty()) std::ifstream(folder + "mode") >> mode;
    if (mode == "report") {
        std::printf("Image format: TGA\nImage width: 6\nImage height: 4\nImage channels: 3\nSample bits: 8\n"
                    "Pixel type: RGB\nPixel order: top-left\nCompression type: none\n");
        return 0;
    }
    if (mode == "record") {
        std::ofstream calls(folder + "calls", std::ios::app);
        calls << self.substr(folder.size()) << "\n";
        for (int i = 1; i < argc; ++i) calls << argv[i] << "\n";
        return 0;
    }
    if (mode == "fail") {
        std::fprintf(stderr, "cannot do that\n");
        return 3;
    }
    if (mode == "garbage") {
        for (int i = 0; i < 2000; ++i) std::putchar((i * 37 + 11) % 256);
        std::printf("\nImage format: TIFF\nImage width: 99999999999999999999\n");
        return 0;
    }
    if (mode == "hang") {
        for (;;) pause();
    }
    if (mode == "crash") raise(SIGKILL);
    return 1;
}
