#pragma once
// The size past which an object made one heap block each costs more to allocate and free: the
// one place that knows the C library allocator's size classes.
//
// On a 64-bit GNU/Linux system, malloc adds 8 bytes of header to a request and rounds up to 16;
// blocks under 1,024 bytes are "small" and come from exact-size lists, larger ones take the
// sorted large-block path, several hundred instructions more for each allocation and free. A
// request of 1,000 bytes is the largest that stays small (1,000 + 8 rounds up to 1,008; 1,001
// already to 1,024). A class made by the thousand (one per object of a scene) keeps to it.
#include <cstddef>

constexpr std::size_t kSmallHeapBlockBytes = 1000;

// True when an object of the class is a small heap block on a 64-bit system; 32-bit systems,
// whose pointers make every object smaller, are not held to the 64-bit figure.
template <class T>
constexpr bool KFitsSmallHeapBlock() {
    return sizeof(void*) != 8 || sizeof(T) <= kSmallHeapBlockBytes;
}
