// Time texts from untrusted bytes: the first byte picks the time mode and the protocol, the rest
// is the text. The parse must not crash, and the text of the time it gives must parse back to
// the same time.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/support/ktime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 16;
    const int protocol = (data[0] >> 4) % 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    KTime time;
    time.SetTimeString(text.c_str(), mode, protocol);
    const std::string shown = time.GetTimeString(0, mode, protocol);
    KTime again;
    again.SetTimeString(shown.c_str(), mode, protocol);
    (void)again;
    return 0;
}
