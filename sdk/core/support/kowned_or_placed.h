#pragma once
// KOwnedOrPlaced<T>: one object that is either a heap block of its own or made in a room another
// object keeps for it (most often a room in the owner's own block, which saves an allocation for
// objects every owner has). Which of the two it is decides how it ends: an owned one is deleted,
// a placed one only destructed, since its memory belongs to whoever keeps the room.
//
// The rules, kept here: a placed object's room must outlive this handle; the handle is never
// copied or moved (its object may point back at its owner); Reset and the destructor never
// allocate or throw. The mark telling the two apart lives in the pointer's lowest bit, so the
// handle costs one pointer, as a plain std::unique_ptr does.
#include <cstdint>
#include <new>
#include <utility>

template <class T>
class KOwnedOrPlaced {
    static_assert(alignof(T) >= 2, "the placed mark needs the pointer's lowest bit");

public:
    KOwnedOrPlaced() = default;
    ~KOwnedOrPlaced() { Reset(); }
    KOwnedOrPlaced(const KOwnedOrPlaced&) = delete;
    KOwnedOrPlaced& operator=(const KOwnedOrPlaced&) = delete;

    // An owned object, ending the one held before. Throws std::bad_alloc (and what T's
    // constructor throws), leaving the handle empty.
    template <class... Args>
    T& MakeOwned(Args&&... args) {
        Reset();
        T* made = new T(std::forward<Args>(args)...);
        mBits = reinterpret_cast<std::uintptr_t>(made);
        return *made;
    }
    // An object made in room (at least sizeof(T) bytes aligned for T), ending the one held before.
    template <class... Args>
    T& MakePlaced(void* room, Args&&... args) {
        Reset();
        T* made = ::new (room) T(std::forward<Args>(args)...);
        mBits = reinterpret_cast<std::uintptr_t>(made) | kPlaced;
        return *made;
    }
    // Ends the object: deleted when owned, destructed in its room when placed.
    void Reset() noexcept {
        T* held = get();
        const bool placed = IsPlaced();
        mBits = 0;
        if (held == nullptr) return;
        if (placed) {
            held->~T();
        } else {
            delete held;
        }
    }

    T* get() const { return reinterpret_cast<T*>(mBits & ~kPlaced); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return mBits != 0; }
    bool IsPlaced() const { return (mBits & kPlaced) != 0; }

private:
    static constexpr std::uintptr_t kPlaced = 1;
    std::uintptr_t mBits = 0;
};
