#pragma once
// KPieceStorage: storage for objects a pass makes by the thousand and that go back one by one (a
// plug-in's scene nodes), cut from the same 2 MB chunks as curves' key blocks. The system backs
// those with huge pages, so a fresh process pays one page fault per chunk for them, not one per
// 4 KB of heap it touches for the first time.
//
// The rules, kept here: Take answers a piece of the chunks when the SDK allocates with the C
// library's functions and the piece fits; otherwise, and when the system refuses a chunk, it
// answers heap storage from the global operator new, so that installed allocation hooks (and a
// replaced operator new) see and can refuse it as before. Give sends a block back where it came
// from, found by its address, whatever hooks are installed by then.
#include <cstddef>

class KPieceStorage {
public:
    // At least bytes of storage aligned for any object, its contents unspecified; null when the
    // heap refuses it.
    static void* Take(std::size_t bytes) noexcept;
    // Storage Take answered; null is ignored.
    static void Give(void* block) noexcept;
    // Makes these chunks the source of item arrays' buffers (see KItemArrayStorage) of a little
    // over half a KB up to one KB (a small mesh's points and normals): for the arrays a pass
    // makes by the thousand, grown inside its Taking scope. Once per process is enough; later
    // calls change nothing.
    static void ServeItemArrays() noexcept;
    // At the end of a pass, once its objects are gone: the chunks none of whose pieces is out go
    // back to the system, so the pass leaves none of them mapped.
    static void ReleaseIdle() noexcept;
};
