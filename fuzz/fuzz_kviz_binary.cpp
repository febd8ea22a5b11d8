// Binary VIZ files from untrusted bytes: opened through the container, every section parsed and
// everything reachable read. Nothing may crash, hang or allocate beyond the file's size.
#include "viz_fuzz_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    viz_fuzz::OpenAndWalk(data, size);
    return 0;
}
