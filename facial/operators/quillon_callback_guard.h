#pragma once
// The host calls Quillon's callbacks as C functions: an exception out of one (an allocation that
// fails, ...) would end the host. Each callback's work runs inside this guard; what it throws
// fails the callback with a message in the host's log.
#include <exception>
#include <new>
#include <string>

#include "platform/halvex/halvex_host.h"

namespace quillon {

inline void ReportCallbackFailure(const char* callback, const char* reason) noexcept {
    constexpr int kErrorSeverity = 1;
    try {
        Halvex::Application().LogMessage(Halvex::CString::FromUtf8(std::string(callback) + " failed: " + reason),
                                         kErrorSeverity);
    } catch (...) {
        // Too short of memory even for the message: the failure status still tells.
    }
}

template <class Work>
Halvex::CStatus GuardCallback(const char* callback, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        ReportCallbackFailure(callback, "not enough memory");
    } catch (const std::exception& error) {
        ReportCallbackFailure(callback, error.what());
    } catch (...) {
        ReportCallbackFailure(callback, "unexpected error");
    }
    return Halvex::CStatus::Fail;
}

}  // namespace quillon
