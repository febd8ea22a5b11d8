// 3DS files from untrusted bytes: loaded as a toolkit database, every kind of record fetched, and
// the database saved again. Nothing may crash, hang or allocate beyond the file's size, and every
// record fetched must hold together (faces name vertices, material groups name faces).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/3dsftk/tests/ftk_walk.h"

namespace {

std::string ScratchPath(const char* suffix) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/trevane_fuzz_3ds_" +
           std::to_string(getpid()) + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath(".3ds");
    static const std::string copy = ScratchPath("_copy.3ds");
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    if (!ftk_walk::WalkFile(path, copy)) {
        std::fprintf(stderr, "a record fetched from the file does not hold together\n");
        std::abort();
    }
    std::remove(path.c_str());
    std::remove(copy.c_str());
    return 0;
}
