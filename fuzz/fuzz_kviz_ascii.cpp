// Text VIZ files from untrusted bytes: the first line, the gathering of blocks, the tokenizer and
// the child markers, through the container's open and a full walk of the tree.
#include <vector>

#include "viz_fuzz_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Half the inputs get a valid first line, so the fuzzer spends its time in the body.
    static const char kFirstLine[] = "; VIZ 6.1.0 project file\n";
    if (size > 0 && (data[0] & 1) == 0) {
        std::vector<std::uint8_t> text(kFirstLine, kFirstLine + sizeof kFirstLine - 1);
        text.insert(text.end(), data + 1, data + size);
        viz_fuzz::OpenAndWalk(text.data(), text.size());
    } else {
        viz_fuzz::OpenAndWalk(data, size);
    }
    return 0;
}
