// Storage for objects made by the thousand: it comes from the chunk pool while the SDK uses the C
// library's allocation functions and fits a piece, from the heap otherwise, and goes back where
// it came from whatever hooks are installed by then. The pool tells its blocks from heap ones by
// address alone, also after their chunk went back to the system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "animation/kfcurve_block_pool_internal.h"
#include "animation/kpiece_storage.h"
#include "core/support/kmemory.h"

namespace {

std::uintptr_t ChunkOf(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) & ~(KFCurveBlockPool::kChunkBytes - 1);
}

// Hooks that are not the C library's own (so the pool steps aside) but allocate as it does.
void* HookAllocate(std::size_t size) {
    return std::malloc(size);
}
void* HookZeroAllocate(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}
void* HookReallocate(void* pointer, std::size_t size) {
    return std::realloc(pointer, size);
}
void HookFree(void* pointer) {
    std::free(pointer);
}

// Installs those hooks for its lifetime.
class OwnHooks {
public:
    OwnHooks()
        : mBefore(KMemorySetHooks({&HookAllocate, &HookZeroAllocate, &HookReallocate, &HookFree})) {
    }
    ~OwnHooks() { KMemorySetHooks(mBefore); }
    OwnHooks(const OwnHooks&) = delete;
    OwnHooks& operator=(const OwnHooks&) = delete;

private:
    KMemoryHooks mBefore;
};

TEST(KPieceStorageTest, PoolBlocksAreKnownByAddressAndHeapOnesAreNot) {
    ASSERT_TRUE(KFCurveBlockPool::Serves());
    void* piece = KFCurveBlockPool::TakePiece(1024);
    void* block = nullptr;
    ASSERT_NE(piece, nullptr);
    ASSERT_TRUE(KFCurveBlockPool::Take(1, &block));
    EXPECT_TRUE(KFCurveBlockPool::Holds(piece));
    EXPECT_TRUE(KFCurveBlockPool::Holds(block));
    // Heap blocks small and large (the large ones mapped on their own), a stack and a static
    // address: none is the pool's.
    static int inStatic = 0;
    int onStack = 0;
    const std::size_t sizes[] = {16, 1024, 4096, std::size_t{4} << 20};
    for (const std::size_t size : sizes) {
        std::unique_ptr<char[]> heap(new char[size]);
        EXPECT_FALSE(KFCurveBlockPool::Holds(heap.get())) << size;
        EXPECT_FALSE(KFCurveBlockPool::Holds(heap.get() + size - 1)) << size;
    }
    EXPECT_FALSE(KFCurveBlockPool::Holds(&inStatic));
    EXPECT_FALSE(KFCurveBlockPool::Holds(&onStack));
    EXPECT_FALSE(KFCurveBlockPool::Holds(nullptr));
    KFCurveBlockPool::Give(piece);
    KFCurveBlockPool::Give(block);
}

// As many pieces of bytes as chunkCount chunks would hold without their heads (so they spread
// over one chunk more), and the chunks they lie in.
std::vector<void*> PiecesOverChunks(std::size_t bytes, std::size_t chunkCount,
                                    std::set<std::uintptr_t>& chunks) {
    std::vector<void*> pieces;
    const std::size_t perChunk = KFCurveBlockPool::kChunkBytes / bytes;
    for (std::size_t i = 0; i < chunkCount * perChunk; ++i) {
        pieces.push_back(KFCurveBlockPool::TakePiece(bytes));
        if (pieces.back() == nullptr) break;
        chunks.insert(ChunkOf(pieces.back()));
    }
    return pieces;
}

int HeldAmong(const std::set<std::uintptr_t>& chunks) {
    int held = 0;
    for (const std::uintptr_t chunk : chunks)
        held += KFCurveBlockPool::Holds(reinterpret_cast<void*>(chunk + 64));
    return held;
}

TEST(KPieceStorageTest, EmptiedChunksAreKeptUpToTheirBoundUntilReleased) {
    // Emptied chunks stay the pool's for the next take (the heap cannot be given them), at most
    // kKeptChunks of them besides the one a book keeps; once released, no address of theirs reads
    // as the pool's, since the heap may be given them next. A book's first, small chunk is not
    // kept: it has no huge page to spare the system zeroing again.
    struct Case {
        std::size_t chunks;
        bool overTheBound;
    };
    const Case cases[] = {{3, false}, {KFCurveBlockPool::kKeptChunks + 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        KPieceStorage::ReleaseIdle();
        void* first = KFCurveBlockPool::TakePiece(2048);
        ASSERT_NE(first, nullptr);
        const std::uintptr_t small = ChunkOf(first);
        KFCurveBlockPool::Give(first);
        std::set<std::uintptr_t> chunks;
        std::vector<void*> pieces = PiecesOverChunks(2048, c.chunks, chunks);
        ASSERT_EQ(pieces.size(), c.chunks * (KFCurveBlockPool::kChunkBytes / 2048));
        ASSERT_EQ(chunks.erase(small), 1u);
        ASSERT_GE(chunks.size(), c.chunks);
        for (void* piece : pieces) KFCurveBlockPool::Give(piece);
        EXPECT_FALSE(KFCurveBlockPool::Holds(reinterpret_cast<void*>(small + 64)));
        const int all = static_cast<int>(chunks.size());
        EXPECT_EQ(HeldAmong(chunks), c.overTheBound ? KFCurveBlockPool::kKeptChunks + 1 : all);
        // Taken again, a kept chunk's pieces are whole and apart, whatever the system did with
        // its pages meanwhile.
        std::set<std::uintptr_t> again;
        pieces = PiecesOverChunks(2048, 2, again);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            std::memset(pieces[i], static_cast<int>(i % 251), 2048);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto* bytes = static_cast<const unsigned char*>(pieces[i]);
            ASSERT_EQ(bytes[0], i % 251);
            ASSERT_EQ(bytes[2047], i % 251);
        }
        for (void* piece : pieces) KFCurveBlockPool::Give(piece);
        KPieceStorage::ReleaseIdle();
        EXPECT_EQ(HeldAmong(chunks), 0);
    }
}

TEST(KPieceStorageTest, ReleasingIdleChunksLeavesOnlyThoseWithPiecesOut) {
    const int before = KFCurveBlockPool::ChunkCount();
    std::vector<void*> pieces;
    for (std::size_t i = 0; i < 2 * KFCurveBlockPool::kChunkBytes / 1024; ++i) {
        pieces.push_back(KPieceStorage::Take(1024));
        ASSERT_TRUE(KFCurveBlockPool::Holds(pieces.back()));
    }
    // One piece stays out while the rest go back and the idle chunks are released: its chunk
    // stays, and so does the piece.
    void* kept = pieces.back();
    pieces.pop_back();
    for (void* piece : pieces) KPieceStorage::Give(piece);
    const int given = KFCurveBlockPool::ChunkCount();
    KPieceStorage::ReleaseIdle();
    EXPECT_TRUE(KFCurveBlockPool::Holds(kept));
    std::memset(kept, 1, 1024);
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), given);
    KPieceStorage::Give(kept);
    KPieceStorage::ReleaseIdle();
    // None of this test's chunks is left, not even the one a next take would have used.
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), before);
    EXPECT_FALSE(KFCurveBlockPool::Holds(kept));
    // The pool maps afresh for the next take.
    void* again = KPieceStorage::Take(1024);
    EXPECT_TRUE(KFCurveBlockPool::Holds(again));
    KPieceStorage::Give(again);
}

TEST(KPieceStorageTest, StorageIsWholeAlignedAndGoesBackWhereItCameFrom) {
    struct Case {
        std::size_t bytes;
        bool pooled;  // with the C library's hooks
    };
    const Case cases[] = {{1, true},
                          {1024, true},
                          {KFCurveBlockPool::kLargestPiece, true},
                          {KFCurveBlockPool::kLargestPiece + 1, false},
                          {std::size_t{1} << 20, false}};
    std::vector<std::pair<void*, std::size_t>> blocks;
    for (int round = 0; round < 20; ++round) {
        for (const Case& c : cases) {
            void* block = KPieceStorage::Take(c.bytes);
            ASSERT_NE(block, nullptr) << c.bytes;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
            EXPECT_EQ(KFCurveBlockPool::Holds(block), c.pooled) << c.bytes;
            std::memset(block, round, c.bytes);
            blocks.emplace_back(block, c.bytes);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i].first);
        const unsigned char expected =
            static_cast<unsigned char>(i / (sizeof cases / sizeof cases[0]));
        ASSERT_EQ(bytes[0], expected) << i;
        ASSERT_EQ(bytes[blocks[i].second - 1], expected) << i;
    }
    // Half go back under other hooks: each still to where it came from (a pool block freed on
    // the heap, or a heap block put in the pool, would break the heap or the pool).
    {
        const OwnHooks hooks;
        for (std::size_t i = 0; i < blocks.size(); i += 2) KPieceStorage::Give(blocks[i].first);
    }
    for (std::size_t i = 1; i < blocks.size(); i += 2) KPieceStorage::Give(blocks[i].first);
    KPieceStorage::Give(nullptr);
}

TEST(KPieceStorageTest, UnderOtherHooksStorageIsTheHeapsAndGoesBackThereAfterThem) {
    void* block = nullptr;
    {
        const OwnHooks hooks;
        block = KPieceStorage::Take(512);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(KFCurveBlockPool::Holds(block));
    }
    // Given back once the C library's hooks are in again: still to the heap.
    KPieceStorage::Give(block);
}

}  // namespace
