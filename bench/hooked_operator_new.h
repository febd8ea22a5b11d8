#pragma once
// The language's allocations sent through the SDK's memory hooks, so that a benchmark weighing
// objects counts every block of the program. These replace the global operators, which may not be
// inline: include this header from one file of a program only.
#include <cstddef>
#include <new>

#include "core/support/kmemory.h"

void* operator new(std::size_t size) {
    if (void* block = KMemoryMalloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
void operator delete(void* block) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block) noexcept {
    KMemoryFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    KMemoryFree(block);
}
