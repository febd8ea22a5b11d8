#pragma once

// A converter's key work buffer: room for keys that is not touched until a key is written into
// it, so that making room for many keys costs no more than the keys written.
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <typename T>
struct UntouchedRoomAllocator {
    using value_type = T;
    UntouchedRoomAllocator() = default;
    template <typename U>
    UntouchedRoomAllocator(const UntouchedRoomAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    // Made without a value: left as the memory was.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const UntouchedRoomAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const UntouchedRoomAllocator<U>&) const noexcept { return false; }
};

using KeyBuffer = std::vector<double, UntouchedRoomAllocator<double>>;
