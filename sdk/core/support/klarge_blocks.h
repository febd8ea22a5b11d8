#pragma once
// Storage for the few long tables of a scene and its read (a hub's list of every object and its
// map of them, the read's table of names), kept for reuse once given back.
//
// A read of many objects grows such tables to megabytes and frees them at its teardown. The C
// library then hands the top of its heap back to the system, and the next read has every page
// of them faulted in and zeroed afresh: at 20,000 objects, a fifth of a read after a read. So a
// block of kKeptFrom bytes or more is mapped from the system on its own, and once given back it
// waits, still mapped, for the next take of its size class, up to kKeptBytes in all; smaller
// blocks come from the heap and go back to it.
//
// The rules, kept here:
// - Give takes back a block Take answered, with the byte count Take was asked for (or Usable
//   of it, when the caller used the whole room).
// - A block of kKeptFrom bytes or more is as large as its size class, the next power of two
//   (Usable tells how large), so that any waiting block of the class serves any take of it.
// - Such a block is mapped apart from the heap: kept in a hole of the heap, it would push the
//   next read's other blocks above the heap's top, onto pages the system must hand out afresh.
//   The global operator new (and an allocation hook) sees only the smaller blocks.
// - Under the address sanitizer a waiting block is poisoned, as a freed heap block is.
#include <cstddef>
#include <type_traits>
#include <utility>

class KLargeBlocks {
public:
    static constexpr std::size_t kKeptFrom = std::size_t{64} << 10;
    static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

    // The bytes a take of that many makes room for: its size class once kept, else the same.
    static std::size_t Usable(std::size_t bytes) noexcept;
    // At least bytes of storage aligned for any object; throws std::bad_alloc when none is had.
    static void* Take(std::size_t bytes);
    // Gives back a block Take answered for the same bytes; null is ignored.
    static void Give(void* block, std::size_t bytes) noexcept;
    // Hands every waiting block back to the system.
    static void Release() noexcept;
    // Bytes waiting.
    static std::size_t KeptBytes() noexcept;
};

// A fixed count of trivially copyable items in one block of KLargeBlocks: a table that is made
// whole, filled, and replaced whole when it grows. Move-only.
template <class T>
class KLargeArray {
    static_assert(std::is_trivially_copyable<T>::value, "items are moved as bytes");

public:
    KLargeArray() = default;
    // count items, each a copy of fill; throws std::bad_alloc without storage.
    KLargeArray(std::size_t count, const T& fill)
        : mItems(static_cast<T*>(KLargeBlocks::Take(count * sizeof(T)))), mCount(count) {
        for (std::size_t i = 0; i < count; ++i) mItems[i] = fill;
    }
    KLargeArray(KLargeArray&& other) noexcept
        : mItems(std::exchange(other.mItems, nullptr)), mCount(std::exchange(other.mCount, 0)) {}
    KLargeArray& operator=(KLargeArray&& other) noexcept {
        KLargeArray(std::move(other)).swap(*this);
        return *this;
    }
    KLargeArray(const KLargeArray&) = delete;
    KLargeArray& operator=(const KLargeArray&) = delete;
    ~KLargeArray() { KLargeBlocks::Give(mItems, mCount * sizeof(T)); }

    void swap(KLargeArray& other) noexcept {
        std::swap(mItems, other.mItems);
        std::swap(mCount, other.mCount);
    }
    std::size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    T& operator[](std::size_t i) { return mItems[i]; }
    const T& operator[](std::size_t i) const { return mItems[i]; }
    T* begin() { return mItems; }
    T* end() { return mItems + mCount; }
    const T* begin() const { return mItems; }
    const T* end() const { return mItems + mCount; }

private:
    T* mItems = nullptr;
    std::size_t mCount = 0;
};
