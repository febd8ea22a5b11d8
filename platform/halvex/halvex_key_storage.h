#pragma once

// Storage of function-curve keys. A large key array takes whole huge pages where the system gives
// them, and the storage a released curve gives back serves the next curve that needs about as
// much: an import replaces curves one after the other, and touching fresh pages costs more than
// copying the keys into them.
#include <cstddef>
#include <new>

namespace Halvex::detail {

// Throws std::bad_alloc when the memory cannot be had.
void* AllocateKeyStorage(std::size_t bytes);
// bytes: as asked of AllocateKeyStorage.
void ReleaseKeyStorage(void* block, std::size_t bytes) noexcept;

template <typename T>
struct KeyStorageAllocator {
    using value_type = T;
    KeyStorageAllocator() = default;
    template <typename U>
    KeyStorageAllocator(const KeyStorageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateKeyStorage(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { ReleaseKeyStorage(block, n * sizeof(T)); }
    template <typename U>
    bool operator==(const KeyStorageAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const KeyStorageAllocator<U>&) const noexcept { return false; }
};

}  // namespace Halvex::detail
