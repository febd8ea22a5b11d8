#pragma once

// What the import and export passes made for a host object, or std::bad_alloc when it could not
// be made: a node, an attribute, an element or room that is missing would be written or shown as
// something else, so running short of it fails the pass for memory.
#include <new>

template <class Made>
Made* MadeOrThrow(Made* made) {
    if (!made) throw std::bad_alloc();
    return made;
}

inline void RoomOrThrow(bool made) {
    if (!made) throw std::bad_alloc();
}
