// The chunks key blocks are cut from, and their book.
#include "animation/kfcurve_block_pool_internal.h"
#include "animation/kfcurve_free_slots_internal.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

#include "core/support/kmemory.h"
#include "core/support/kpoison.h"

namespace {

class Book;

// Which 2 MB ranges of the address space are chunks of the pool, so that a block can be asked
// whether it is one of the pool's without reading memory at its chunk's start (for a heap block
// that may not be mapped). One bit per range, in leaves of 2^15 ranges (4 KB, spanning 64 GB)
// mapped from the system when a chunk first lands in their span and kept for the process; the
// top table is zero in static storage until then. Chunks beyond the 48-bit user address space
// are not mapped by the pool at all.
class ChunkMap {
public:
    // Marks or clears the chunk at start; marking is false when no leaf can be had for it.
    bool Mark(std::uintptr_t start, bool on) noexcept {
        const std::uintptr_t range = start >> kRangeShift;
        if ((range >> kLeafShift) >= kLeafCount) return false;
        std::atomic<std::uint64_t>* leaf = Leaf(range >> kLeafShift, on);
        if (leaf == nullptr) return !on;
        const std::uint64_t bit = std::uint64_t{1} << (range & 63);
        std::atomic<std::uint64_t>& word = leaf[(range & kLeafMask) >> 6];
        if (on)
            word.fetch_or(bit, std::memory_order_release);
        else
            word.fetch_and(~bit, std::memory_order_release);
        return true;
    }

    bool Holds(const void* address) const noexcept {
        const std::uintptr_t range = reinterpret_cast<std::uintptr_t>(address) >> kRangeShift;
        if ((range >> kLeafShift) >= kLeafCount) return false;
        const std::atomic<std::uint64_t>* leaf =
            mLeaves[range >> kLeafShift].load(std::memory_order_acquire);
        if (leaf == nullptr) return false;
        const std::uint64_t word = leaf[(range & kLeafMask) >> 6].load(std::memory_order_acquire);
        return (word >> (range & 63)) & 1;
    }

private:
    static constexpr int kRangeShift = 21;
    static constexpr int kLeafShift = 15;
    static constexpr std::uintptr_t kLeafMask = (std::uintptr_t{1} << kLeafShift) - 1;
    static constexpr std::size_t kLeafCount = std::size_t{1} << (48 - kRangeShift - kLeafShift);
    static constexpr std::size_t kLeafWords = (std::size_t{1} << kLeafShift) / 64;

    // The leaf at index; made (zeroed by the system) when make is set and it is missing.
    std::atomic<std::uint64_t>* Leaf(std::size_t index, bool make) noexcept {
        std::atomic<std::uint64_t>* leaf = mLeaves[index].load(std::memory_order_acquire);
        if (leaf != nullptr || !make) return leaf;
        constexpr std::size_t bytes = kLeafWords * sizeof(std::atomic<std::uint64_t>);
        void* raw =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        auto* made = static_cast<std::atomic<std::uint64_t>*>(raw);
        for (std::size_t i = 0; i < kLeafWords; ++i) new (&made[i]) std::atomic<std::uint64_t>(0);
        // Another book's thread may have made it first: its leaf stays, this one goes.
        if (mLeaves[index].compare_exchange_strong(leaf, made, std::memory_order_acq_rel))
            return made;
        munmap(raw, bytes);
        return leaf;
    }

    std::atomic<std::atomic<std::uint64_t>*> mLeaves[kLeafCount];
};
static_assert(std::is_trivially_destructible<ChunkMap>::value, "the map is never torn down");

// Zero before any code runs: no constructor, so chunks mapped during static initialisation are
// marked in it.
ChunkMap gChunkMap;

// The most blocks a chunk holds: of the smallest size, with no room for its head.
constexpr int kMostBlocks = static_cast<int>(KFCurveBlockPool::kChunkBytes / 512);

// The head of a chunk, in its first bytes; the blocks follow it.
struct Chunk {
    // The book of the chunk's block size.
    Book* mBook;
    // Blocks never handed out start here.
    char* mUnused;
    int mTaken;
    // The blocks it may hand out: fewer than fit when it is a book's first, small chunk.
    int mCapacity;
    // The chunks with room, a doubly linked list.
    Chunk* mPrevious;
    Chunk* mNext;
    bool mHasRoom;
    // Backed by a huge page, so worth keeping for the next take once empty.
    bool mHuge;
    // The blocks given back, by their place in the chunk.
    KFCurveFreeSlots<kMostBlocks> mFree;
};

constexpr std::size_t kFirstBlock =
    (sizeof(Chunk) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// Chunks whose blocks all came back, kept mapped for the next take instead of unmapped: a read
// after a read would otherwise have the system zero every page of its key storage again, which
// costs as much as a tenth of the read. The system may take a kept chunk's pages back whenever it
// needs them (they are handed over lazily with MADV_FREE, so they stay only while memory is
// plenty); the chunk's head is written again when it is taken, as its pages may come back zeroed.
// At most kCapacity chunks are kept; ReleaseAll unmaps them at the end of a piece of work.
class RestingChunks {
public:
    static constexpr int kCapacity = KFCurveBlockPool::kKeptChunks;

    // Keeps the chunk's range; false, with the range untouched, when full or when the system
    // cannot take its pages lazily.
    bool Keep(void* range) noexcept {
#ifdef MADV_FREE
        std::lock_guard<std::mutex> lock(mMutex);
        if (mCount == kCapacity) return false;
        if (madvise(range, KFCurveBlockPool::kChunkBytes, MADV_FREE) != 0) return false;
        TREVANE_POISON(range, KFCurveBlockPool::kChunkBytes);
        mRanges[mCount++] = range;
        return true;
#else
        static_cast<void>(range);
        return false;
#endif
    }

    // A kept range, still marked as the pool's; null when none is kept.
    void* Take() noexcept {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mCount == 0) return nullptr;
        void* range = mRanges[--mCount];
        TREVANE_UNPOISON(range, KFCurveBlockPool::kChunkBytes);
        return range;
    }

    // Unmaps every kept range.
    void ReleaseAll() noexcept;

private:
    std::mutex mMutex;
    void* mRanges[kCapacity] = {};
    int mCount = 0;
};

RestingChunks& Resting();

// A range of kChunkBytes aligned to its size, marked as the pool's, null when the system refuses
// it: a fresh mapping that the system backs with one huge page from the first touch, or with
// 4 KB pages as they are touched when huge is false.
void* MapRange(bool huge) {
    constexpr std::size_t size = KFCurveBlockPool::kChunkBytes;
    void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + size - 1) & ~(size - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (start + size > aligned) munmap(reinterpret_cast<void*>(aligned + size), start + size - aligned);
    if (!gChunkMap.Mark(aligned, true)) {
        munmap(reinterpret_cast<void*>(aligned), size);
        return nullptr;
    }
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    static_cast<void>(huge);
#endif
    return reinterpret_cast<void*>(aligned);
}

// Unmaps a range of the pool; its addresses may serve the heap next, so they must not stay
// marked or poisoned.
void UnmapRange(void* range) noexcept {
    TREVANE_UNPOISON(range, KFCurveBlockPool::kChunkBytes);
    gChunkMap.Mark(reinterpret_cast<std::uintptr_t>(range), false);
    munmap(range, KFCurveBlockPool::kChunkBytes);
}

void RestingChunks::ReleaseAll() noexcept {
    std::lock_guard<std::mutex> lock(mMutex);
    while (mCount > 0) UnmapRange(mRanges[--mCount]);
}

// A chunk for a book of blocks of blockBytes. A kept chunk serves whole: its huge page costs
// nothing more if the system left it in place. Otherwise the first chunk of a book is small, its
// 4 KB pages touched one by one and only as far as kSmallChunkBytes: most books of a piece of work
// hold a few blocks, and a fresh huge page is 2 MB for the system to zero on its first touch. A
// book that fills its small chunk is a big one: its further chunks take huge pages.
Chunk* MapChunk(Book* book, std::size_t blockBytes, bool first) {
    void* range = Resting().Take();
    const bool huge = range != nullptr || !first;
    if (range == nullptr) range = MapRange(huge);
    if (range == nullptr) return nullptr;
    auto* chunk = new (range) Chunk{};
    chunk->mBook = book;
    const std::size_t room =
        (huge ? KFCurveBlockPool::kChunkBytes : KFCurveBlockPool::kSmallChunkBytes) - kFirstBlock;
    chunk->mCapacity = static_cast<int>(room / blockBytes);
    chunk->mHuge = huge;
    chunk->mUnused = static_cast<char*>(range) + kFirstBlock;
    TREVANE_POISON(chunk->mUnused, KFCurveBlockPool::kChunkBytes - kFirstBlock);
    return chunk;
}

// The chunks of one block size.
class Book {
public:
    explicit Book(std::size_t blockBytes) : mBlockBytes(blockBytes) {}

    bool Take(int count, void** blocks) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (int i = 0; i < count; ++i) {
            if (mRoom == nullptr && !AddChunk()) {
                // Nothing taken after all: the blocks handed out so far go back.
                for (int j = 0; j < i; ++j) GiveLocked(blocks[j]);
                return false;
            }
            blocks[i] = TakeFrom(mRoom);
        }
        return true;
    }

    void Give(void* block) noexcept {
        std::lock_guard<std::mutex> lock(mMutex);
        GiveLocked(block);
    }

    void Give(int count, void* const* blocks) noexcept {
        std::lock_guard<std::mutex> lock(mMutex);
        for (int i = 0; i < count; ++i) GiveLocked(blocks[i]);
    }

    int ChunkCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mChunks;
    }

    // Every chunk with no block out goes back to the system (each has room, so is listed).
    void ReleaseEmpty() noexcept {
        std::lock_guard<std::mutex> lock(mMutex);
        for (Chunk* chunk = mRoom; chunk != nullptr;) {
            Chunk* next = chunk->mNext;
            if (chunk->mTaken == 0) Unmap(chunk, false);
            chunk = next;
        }
    }

    // The book of the chunk a block of any book lies in.
    static Book& Of(void* block) {
        return *reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(KFCurveBlockPool::kChunkBytes - 1))->mBook;
    }

private:
    bool AddChunk() {
        Chunk* chunk = MapChunk(this, mBlockBytes, mChunks == 0);
        if (chunk == nullptr) return false;
        ++mChunks;
        Link(chunk);
        return true;
    }

    void* TakeFrom(Chunk* chunk) {
        void* block;
        if (!chunk->mFree.Empty()) {
            block = BlockAt(chunk, chunk->mFree.TakeLowest());
            TREVANE_UNPOISON(block, mBlockBytes);
        } else {
            block = chunk->mUnused;
            TREVANE_UNPOISON(block, mBlockBytes);
            chunk->mUnused += mBlockBytes;
        }
        if (++chunk->mTaken == chunk->mCapacity) Unlink(chunk);
        return block;
    }

    void GiveLocked(void* block) noexcept {
        if (block == nullptr) return;
        auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) &
                                               ~(KFCurveBlockPool::kChunkBytes - 1));
        chunk->mFree.Add(SlotOf(chunk, block));
        TREVANE_POISON(block, mBlockBytes);
        --chunk->mTaken;
        if (!chunk->mHasRoom) Link(chunk);
        // An empty chunk goes back to the system, unless it is the only room left: a curve
        // released and made again must not map and unmap a chunk each time.
        if (chunk->mTaken == 0 && (chunk->mPrevious != nullptr || chunk->mNext != nullptr))
            Unmap(chunk, true);
    }

    void* BlockAt(Chunk* chunk, int slot) const noexcept {
        return reinterpret_cast<char*>(chunk) + kFirstBlock +
               static_cast<std::size_t>(slot) * mBlockBytes;
    }

    int SlotOf(Chunk* chunk, void* block) const noexcept {
        const auto offset =
            static_cast<std::size_t>(static_cast<char*>(block) - reinterpret_cast<char*>(chunk));
        return static_cast<int>((offset - kFirstBlock) / mBlockBytes);
    }

    // An emptied chunk leaves the book: kept for the next take when rest is set, it has a huge page
    // and there is room, else unmapped.
    void Unmap(Chunk* chunk, bool rest) noexcept {
        Unlink(chunk);
        --mChunks;
        if (!rest || !chunk->mHuge || !Resting().Keep(chunk)) UnmapRange(chunk);
    }

    void Link(Chunk* chunk) noexcept {
        chunk->mPrevious = nullptr;
        chunk->mNext = mRoom;
        if (mRoom != nullptr) mRoom->mPrevious = chunk;
        mRoom = chunk;
        chunk->mHasRoom = true;
    }

    void Unlink(Chunk* chunk) noexcept {
        if (chunk->mPrevious != nullptr) chunk->mPrevious->mNext = chunk->mNext;
        else mRoom = chunk->mNext;
        if (chunk->mNext != nullptr) chunk->mNext->mPrevious = chunk->mPrevious;
        chunk->mPrevious = chunk->mNext = nullptr;
        chunk->mHasRoom = false;
    }

    const std::size_t mBlockBytes;
    std::mutex mMutex;
    Chunk* mRoom = nullptr;
    int mChunks = 0;
};

// Key blocks, then pieces by size, smallest first: a piece takes at most twice its size.
// A mesh's transform tree takes a little under 3 KB.
constexpr std::size_t kPieceSizes[] = {512, 1024, 2048, 3072, KFCurveBlockPool::kLargestPiece};
static_assert(sizeof kPieceSizes / sizeof kPieceSizes[0] + 1 == KFCurveBlockPool::kSizeCount, "a book for each size");
static_assert(kPieceSizes[0] * kMostBlocks >= KFCurveBlockPool::kChunkBytes &&
                  KFCurveBlockPool::kBlockBytes >= kPieceSizes[0],
              "a chunk's set of given back blocks has a slot for each block");

struct Books {
    RestingChunks resting;
    Book keys{KFCurveBlockPool::kBlockBytes};
    Book pieces[5] = {Book(kPieceSizes[0]), Book(kPieceSizes[1]), Book(kPieceSizes[2]), Book(kPieceSizes[3]),
                      Book(kPieceSizes[4])};
};

Books& TheBooks() {
    // Never destroyed: a curve released during the process's exit still gives its blocks back.
    // Made in static storage, so that the first take cannot fail for the heap.
    alignas(Books) static unsigned char storage[sizeof(Books)];
    static Books* books = new (storage) Books;
    return *books;
}

RestingChunks& Resting() {
    return TheBooks().resting;
}

}  // namespace

bool KFCurveBlockPool::Serves() {
    const KMemoryHooks hooks = KMemoryGetHooks();
    const KMemoryHooks library = KMemoryGetDefaultHooks();
    return hooks.mAllocate == library.mAllocate && hooks.mZeroAllocate == library.mZeroAllocate &&
           hooks.mFree == library.mFree;
}

bool KFCurveBlockPool::Take(int count, void** blocks) {
    return count <= 0 || TheBooks().keys.Take(count, blocks);
}

void* KFCurveBlockPool::TakePiece(std::size_t bytes) {
    Books& books = TheBooks();
    for (std::size_t i = 0; i < sizeof kPieceSizes / sizeof kPieceSizes[0]; ++i) {
        if (bytes > kPieceSizes[i]) continue;
        void* piece = nullptr;
        return books.pieces[i].Take(1, &piece) ? piece : nullptr;
    }
    return nullptr;
}

void KFCurveBlockPool::Give(void* block) noexcept {
    if (block != nullptr) Book::Of(block).Give(block);
}

void KFCurveBlockPool::ReleaseEmptyChunks() noexcept {
    Books& books = TheBooks();
    books.keys.ReleaseEmpty();
    for (Book& book : books.pieces) book.ReleaseEmpty();
    books.resting.ReleaseAll();
}

bool KFCurveBlockPool::Holds(const void* block) noexcept {
    return gChunkMap.Holds(block);
}

void KFCurveBlockPool::Give(int count, void* const* blocks) noexcept {
    if (count > 0) TheBooks().keys.Give(count, blocks);
}

int KFCurveBlockPool::ChunkCount() {
    Books& books = TheBooks();
    int count = books.keys.ChunkCount();
    for (Book& book : books.pieces) count += book.ChunkCount();
    return count;
}
