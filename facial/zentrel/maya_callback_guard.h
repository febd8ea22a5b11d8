#pragma once
// Maya calls the plug-in's entry points, its command and its node: an exception out of one (an
// allocation that fails, ...) would end Maya. Their work runs inside this guard; what it throws
// fails the call with an error shown to the user.
#include <exception>
#include <new>
#include <string>

#include "platform/maya/maya_command.h"
#include "platform/maya/maya_status.h"

namespace zentrel {

inline void ReportCallbackFailure(const char* callback, const char* reason) noexcept {
    try {
        MPxCommand::displayError(MString((std::string(callback) + " failed: " + reason).c_str()));
    } catch (...) {
        // Too short of memory even for the message: the failure status still tells.
    }
}

template <class Work>
MStatus GuardCallback(const char* callback, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        ReportCallbackFailure(callback, "not enough memory");
    } catch (const std::exception& error) {
        ReportCallbackFailure(callback, error.what());
    } catch (...) {
        ReportCallbackFailure(callback, "unexpected error");
    }
    return MStatus::kFailure;
}

// Maya makes the plug-in's commands and nodes through their creator functions: an allocation
// that fails there gives Maya no object (it reports the failure) instead of an exception.
template <class Made>
void* CreateOrNothing(const char* callback) noexcept {
    try {
        return new Made();
    } catch (const std::bad_alloc&) {
        ReportCallbackFailure(callback, "not enough memory");
    } catch (const std::exception& error) {
        ReportCallbackFailure(callback, error.what());
    } catch (...) {
        ReportCallbackFailure(callback, "unexpected error");
    }
    return nullptr;
}

}  // namespace zentrel
