#pragma once
// KItemArrayStorage: where the buffers of item arrays come from. They come from the SDK's
// allocation hooks, unless a library above this one has installed a source of storage cut from
// large chunks and the running thread is inside a Taking scope: a pass that makes thousands of
// small arrays at once then touches a few large pages instead of a fresh heap page every few
// arrays.
//
// The rules, kept here: a source answers null for any size it does not serve (and whenever the
// hooks must see every allocation), and the hooks serve instead, as before; a buffer goes back to
// the source whenever the source holds its address, inside a scope or not, so the first source
// installed stays installed for the process and later ones are ignored. Growing or shrinking a
// source's buffer outside a scope moves it to the hooks' storage.
#include <cstddef>
#include <new>

class KItemArrayStorage {
public:
    struct Source {
        // At least bytes of storage aligned for any item, or null when not served here.
        void* (*take)(std::size_t bytes) noexcept;
        // Storage take answered.
        void (*give)(void* block) noexcept;
        // Whether take answered the block (and it is not yet given back).
        bool (*holds)(const void* block) noexcept;
    };

    // Installs the source when none is; its functions must stay callable for the process.
    static void Install(const Source& source) noexcept;

    // While one lives, arrays grown on its thread ask the installed source first, once they have
    // taken heapFirst bytes from the hooks inside it: a scope that may make only a few arrays (a
    // read of a small file) then draws nothing from the source for them. A scope opened inside
    // another has an allowance of its own; the outer one's resumes when it closes.
    class Taking {
    public:
        explicit Taking(std::size_t heapFirst = 0) noexcept;
        ~Taking();
        Taking(const Taking&) = delete;
        Taking& operator=(const Taking&) = delete;

    private:
        std::size_t mOuterHeapFirst;
    };

    // As KMemoryRealloc (block, bytes) for a block whose first held bytes are in use: a new
    // block holding those bytes up to the smaller size, the old one given back; null, with the
    // old block left as it was, when no storage can be had. A null block takes fresh storage.
    static void* Reallocate(void* block, std::size_t held, std::size_t bytes) noexcept;
    // Gives the block back where it came from; null is ignored.
    static void Free(void* block) noexcept;

    // Storage for an object of a class a read makes one of for each object of its file (see
    // TREVANE_OBJECTS_FROM_ARRAY_STORAGE): the source's, as for an array's buffer of as many
    // bytes grown now; null when the source is not asked or does not serve the size.
    static void* TakeObject(std::size_t bytes) noexcept;
    // Gives an object's storage back: to the source when it holds it, else to the global
    // operator delete; null is ignored.
    static void GiveObject(void* block) noexcept;
};

// In a class body: the class's objects take their storage as item arrays' buffers do, so that a
// read of thousands of them touches a few large pages instead of a fresh heap page every few
// objects. What the source does not give comes from the global operator new, as before, so a
// replaced operator new still sees every object made outside a read.
#define TREVANE_OBJECTS_FROM_ARRAY_STORAGE()                                               \
    static void* operator new(std::size_t bytes) {                                         \
        if (void* block = KItemArrayStorage::TakeObject(bytes)) return block;              \
        return ::operator new(bytes);                                                      \
    }                                                                                      \
    static void* operator new(std::size_t bytes, const std::nothrow_t& nothrow) noexcept { \
        if (void* block = KItemArrayStorage::TakeObject(bytes)) return block;              \
        return ::operator new(bytes, nothrow);                                             \
    }                                                                                      \
    static void operator delete(void* block) noexcept {                                    \
        KItemArrayStorage::GiveObject(block);                                              \
    }                                                                                      \
    static void operator delete(void* block, const std::nothrow_t&) noexcept {             \
        KItemArrayStorage::GiveObject(block);                                              \
    }                                                                                      \
    static_assert(true, "")
