#pragma once
// KFCurveBlockPool: where key blocks and the blocks of curve-node trees come from while the SDK
// allocates with the C library's own functions. An export or a read fills a fresh scene's curves
// with millions of key records at once, and touching that much fresh heap a page at a time costs
// more than writing the keys: the pool cuts the blocks out of 2 MB chunks that the system may back
// with huge pages, one page fault per chunk.
//
// The rules, kept here: every chunk is a mapping of its own, aligned to its size, holding blocks
// of one size, so a block finds its chunk (and the chunk's size) by masking its address; a chunk
// counts the blocks it has handed out and notes the ones given back in its head, without writing
// into them; a chunk whose blocks all came back leaves its book unless it is the only one of its
// size with room left, and is then kept for the next take of any size (at most kKeptChunks of
// them, their pages handed back to the system lazily, so that it may take them when it needs
// memory) or unmapped. A book's first chunk, when no kept one serves it, is a small one: backed by
// 4 KB pages, it hands out only the blocks of its first kSmallChunkBytes and is never kept; its
// later chunks ask for huge pages.
// Taking and giving back are safe from any thread. The pool's books are made on first use and
// never destroyed, so curves may outlive every other static.
//
// With installed allocation hooks the key store does not use the pool (Serves() says so): the
// hooks' owner sees every allocation. Under the address sanitizer the pool poisons what it holds
// back, so a block used after it was given back is reported as on the heap.
#include <cstddef>

class KFCurveBlockPool {
public:
    // The size of every block, and of every chunk blocks are cut from.
    static constexpr std::size_t kBlockBytes = 800;
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    // How far into its range a book's first chunk hands out blocks, when no kept chunk serves it.
    static constexpr std::size_t kSmallChunkBytes = std::size_t{256} << 10;
    // The largest piece TakePiece hands out.
    static constexpr std::size_t kLargestPiece = 4096;
    // Emptied chunks kept for the next take at most, besides the one each block size keeps.
    static constexpr int kKeptChunks = 128;
    // The block sizes, key blocks' included: each keeps at most one empty chunk.
    static constexpr int kSizeCount = 6;

    // Whether the key store should take its blocks here: the SDK's allocation hooks are the C
    // library's functions and the build does not watch the heap.
    static bool Serves();
    // count blocks of kBlockBytes into blocks, their contents unspecified; false, with nothing
    // taken, when the system refuses a chunk.
    static bool Take(int count, void** blocks);
    // A block of at least bytes, at most twice as large, its contents unspecified; null when
    // bytes is over kLargestPiece or the system refuses a chunk.
    static void* TakePiece(std::size_t bytes);
    // A block or piece this pool handed out; null is ignored.
    static void Give(void* block) noexcept;
    // Whether the address lies in a chunk the pool holds mapped now: true for every block and
    // piece it handed out and not yet got back, false for any heap block.
    static bool Holds(const void* block) noexcept;
    // Every chunk none of whose blocks is out goes back to the system, the ones kept for the
    // next take too: for the end of a piece of work, so that nothing it made stays mapped.
    static void ReleaseEmptyChunks() noexcept;
    // count blocks that Take handed out (nulls are ignored), under one hold of the book: a curve
    // gives all of its key blocks back at once.
    static void Give(int count, void* const* blocks) noexcept;
    // Chunks in use now, of every size (kept emptied chunks are not counted), for tests.
    static int ChunkCount();
    // The bytes of those chunks: memory the C library's counts of its heap do not show.
    static std::size_t MappedBytes() { return static_cast<std::size_t>(ChunkCount()) * kChunkBytes; }
};
