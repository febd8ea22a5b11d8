#pragma once
// KInPlace<T, Bytes, Align>: room for one T inside the block of whoever keeps it, and the T made
// there. An owner that has such an object all its life saves the object a heap block of its own.
//
// The rules, kept here: the room is never freed, only the object in it ended (Destroy, or the
// holder's own end); the holder is never copied or moved, since its object's address is part of
// it; Destroy and the destructor never allocate or throw, and end the object once however often
// they are called. T may be incomplete where the holder is declared (its size and alignment are
// written there instead, and checked wherever T is made); it must be complete where the holder
// is constructed into or ended. An object that wants to end itself (a "delete this" of its own)
// asks its holder's owner to Destroy it instead: the room is not a heap block.
#include <cstddef>
#include <new>
#include <utility>

template <class T, std::size_t Bytes, std::size_t Align = alignof(std::max_align_t)>
class KInPlace {
public:
    KInPlace() = default;
    ~KInPlace() { Destroy(); }
    KInPlace(const KInPlace&) = delete;
    KInPlace& operator=(const KInPlace&) = delete;

    // Makes the object in the room, ending the one made before. What T's constructor throws
    // leaves the room empty.
    template <class... Args>
    T& Construct(Args&&... args) {
        static_assert(sizeof(T) <= Bytes, "the room is smaller than the object");
        static_assert(alignof(T) <= Align, "the room is aligned for less than the object");
        Destroy();
        T* made = ::new (static_cast<void*>(mBytes)) T(std::forward<Args>(args)...);
        mLive = made;
        return *made;
    }
    // Ends the object, leaving the room empty for another. The holder reads as empty before
    // the object's destructor runs, as a std::unique_ptr does on reset: what the destructor
    // calls cannot end the object a second time.
    void Destroy() noexcept {
        T* held = mLive;
        mLive = nullptr;
        if (held) held->~T();
    }

    // The object, null when the room is empty.
    T* get() const noexcept { return mLive; }
    T* operator->() const noexcept { return mLive; }
    T& operator*() const noexcept { return *mLive; }
    bool IsLive() const noexcept { return mLive != nullptr; }
    explicit operator bool() const noexcept { return IsLive(); }

private:
    // The object's address when one is live: the mark of a live object and its address at once,
    // kept first, beside the object's own first bytes that a use of it reads next.
    T* mLive = nullptr;
    alignas(Align) unsigned char mBytes[Bytes];
};
