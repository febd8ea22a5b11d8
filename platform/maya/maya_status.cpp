/*
 * Turns status codes into text, and sends the same reported line to standard error and to the
 * host's records.
 */
#include "platform/maya/maya_status.h"

#include <cstdio>
#include <string>

#include "platform/maya/host_state.h"

const char* MStatus::errorString() const {
    switch (code_) {
        case kSuccess: return "(kSuccess): no error";
        case kFailure: return "(kFailure): failure";
        case kInsufficientMemory: return "(kInsufficientMemory): out of memory";
        case kInvalidParameter: return "(kInvalidParameter): invalid parameter";
        case kUnknownParameter: return "(kUnknownParameter): unknown parameter";
        case kNotFound: return "(kNotFound): not found";
    }
    // Reached when the code matches no enumerator, such as a cast 4.
    return "(unknown status)";
}

void MStatus::perror(const char* text) const {
    // Null text counts as empty, giving for example ": (kFailure): failure".
    const std::string line = std::string(text ? text : "") + ": " + errorString();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    MayaHost::detail::Note(MayaHost::RecordKind::Perror, line);
}
