#pragma once
// The host calls the plug-in's callbacks as C functions: an exception out of one (an allocation
// that fails in a large import, ...) would end the host. Each callback's work runs inside this
// guard instead; what it throws fails the command with a message in the host's log. The passes'
// own guards have given the host its settings back by then.
#include <exception>
#include <new>

#include "platform/halvex/halvex_host.h"

// Logs that the callback stopped, and why; never throws.
void ReportCallbackFailure(const char* callback, const char* reason) noexcept;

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
