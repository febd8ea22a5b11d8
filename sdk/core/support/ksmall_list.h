#pragma once
// KSmallList<T, N>: an ordered list of plain values (pointers, numbers) whose first N items live
// inside the list itself; past N they all move to one heap block that grows geometrically. A plug
// that owns a property or two (a mirror's colour) then pays no block for its list.
//
// The rules, kept here: T is trivially copyable (items are copied byte-wise and never ended); the
// list is never copied or moved (it has no use for it, and its items' addresses are part of it
// while they are inline); a growth that cannot be had throws std::bad_alloc with the list as it
// was; removing items, clearing and the list's end never allocate or throw. Once on the heap the
// items stay there until the list ends: clearing keeps the block, as a vector keeps its capacity.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

template <class T, std::size_t N>
class KSmallList {
    static_assert(std::is_trivially_copyable<T>::value, "items are copied byte-wise");
    static_assert(N > 0, "at least one item in place");

public:
    KSmallList() = default;
    KSmallList(const KSmallList&) = delete;
    KSmallList& operator=(const KSmallList&) = delete;

    std::size_t size() const noexcept { return mSize; }
    bool empty() const noexcept { return mSize == 0; }
    std::size_t capacity() const noexcept { return mHeap ? mHeapCapacity : N; }
    // Not range-checked.
    T& operator[](std::size_t index) noexcept { return data()[index]; }
    const T& operator[](std::size_t index) const noexcept { return data()[index]; }
    T& back() noexcept { return data()[mSize - 1]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + mSize; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + mSize; }

    void push_back(const T& item) {
        if (mSize == capacity()) Grow(mSize * 2);
        data()[mSize++] = item;
    }
    void pop_back() noexcept { --mSize; }
    void clear() noexcept { mSize = 0; }
    // Room for that many items in all.
    void reserve(std::size_t count) {
        if (count > capacity()) Grow(count);
    }

private:
    T* data() noexcept { return mHeap ? mHeap.get() : mInline; }
    const T* data() const noexcept { return mHeap ? mHeap.get() : mInline; }
    void Grow(std::size_t count) {
        if (count > UINT32_MAX) throw std::bad_alloc();
        std::unique_ptr<T[]> grown(new T[count]);
        if (mSize) std::memcpy(grown.get(), data(), mSize * sizeof(T));
        mHeap = std::move(grown);
        mHeapCapacity = static_cast<std::uint32_t>(count);
    }

    std::unique_ptr<T[]> mHeap;
    std::uint32_t mSize = 0;
    std::uint32_t mHeapCapacity = 0;
    T mInline[N]{};
};
