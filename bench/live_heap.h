#pragma once
// Allocation hooks that count what is live, for the benchmarks that weigh the SDK's objects: the
// bytes (as the C library sizes the blocks) and the blocks allocated through the SDK's hooks and
// not yet freed. A block freed while they are in counts off even when it was allocated before.
#include <malloc.h>

#include <cstdlib>

#include "core/support/kmemory.h"

struct LiveHeap {
    long long bytes = 0;
    long long blocks = 0;
};

namespace live_heap {

inline LiveHeap gLive;

inline void Count(void* block, long long sign) {
    gLive.bytes += sign * static_cast<long long>(malloc_usable_size(block));
    gLive.blocks += sign;
}
inline void* Allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block) Count(block, 1);
    return block;
}
inline void* ZeroAllocate(std::size_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block) Count(block, 1);
    return block;
}
inline void Free(void* block) {
    if (!block) return;
    Count(block, -1);
    std::free(block);
}
inline void* Reallocate(void* block, std::size_t size) {
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size);
    if (moved) {
        gLive.bytes += static_cast<long long>(malloc_usable_size(moved)) - before;
        if (!block) ++gLive.blocks;
    }
    return moved;
}

}  // namespace live_heap

// The counts so far.
inline const LiveHeap& LiveHeapNow() {
    return live_heap::gLive;
}

inline KMemoryHooks LiveHeapHooks() {
    return {&live_heap::Allocate, &live_heap::ZeroAllocate, &live_heap::Reallocate,
            &live_heap::Free};
}
