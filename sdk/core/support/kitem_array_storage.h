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
};
