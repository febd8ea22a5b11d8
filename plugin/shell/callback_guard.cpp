#include "plugin/shell/callback_guard.h"

#include <string>

namespace {
constexpr int kErrorSeverity = 1;
}  // namespace

void ReportCallbackFailure(const char* callback, const char* reason) noexcept {
    try {
        Halvex::Application().LogMessage(
            Halvex::CString::FromUtf8(std::string(callback) + " failed: " + (reason ? reason : "unexpected error")),
            kErrorSeverity);
    } catch (...) {
        // Too short of memory even for the message: the command's failure status still tells.
    }
}
