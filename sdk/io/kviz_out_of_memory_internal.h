#pragma once
// Reads and writes that run out of memory end with an error, not with the process.
#include <new>

#include "core/support/kerror_state.h"
#include "io/kviz_io.h"

// Runs the work; when an allocation fails inside it, the error gets the text (with the code of an
// unidentified error) and the answer is false. The text is one of the constants below, kept by
// address: the memory that ran out may have no room left for a copy.
template <typename Work>
bool KVizFailOnOutOfMemory(KErrorState& error, const char* text, Work work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        error.SetLastErrorFixed(KVizIO::eUnidentifiedError, text);
        return false;
    }
}

constexpr const char* kVizReadOutOfMemory = "Not enough memory to read the file";
constexpr const char* kVizWriteOutOfMemory = "Not enough memory to write the file";

// The object a read or write made, or std::bad_alloc when it could not be made: an object the
// file holds is never silently left out.
template <typename Made>
Made* KVizMadeOrOutOfMemory(Made* made) {
    if (!made) throw std::bad_alloc();
    return made;
}
