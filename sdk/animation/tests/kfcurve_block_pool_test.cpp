// The pool key blocks come from: blocks are whole and apart, come back for reuse, and a chunk
// goes back to the system once its blocks all came back (all but the last chunk with room).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "animation/kfcurve_block_pool_internal.h"
#include "animation/kfcurve_key_blocks.h"

namespace {

constexpr std::size_t kPoolBlock = KFCurveBlockPool::kBlockBytes;

// More blocks than one chunk holds.
constexpr int kOverOneChunk = static_cast<int>(KFCurveBlockPool::kChunkBytes / kPoolBlock) + 10;

std::vector<void*> TakePoolBlocks(int count) {
    std::vector<void*> blocks(static_cast<std::size_t>(count), nullptr);
    EXPECT_TRUE(KFCurveBlockPool::Take(count, blocks.data()));
    return blocks;
}

void GiveAllPoolBlocks(const std::vector<void*>& blocks) {
    for (void* block : blocks) KFCurveBlockPool::Give(block);
}

TEST(KFCurveBlockPoolTest, BlocksAreWholeAndApartAcrossChunks) {
    const std::vector<void*> blocks = TakePoolBlocks(kOverOneChunk);
    // Every block written whole with its own pattern, then all read back: an overlap or a block
    // running past its chunk shows as a changed byte.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        std::memset(blocks[i], static_cast<int>(i % 251), kPoolBlock);
    std::set<std::uintptr_t> starts;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        ASSERT_EQ(bytes[0], i % 251) << "block " << i;
        ASSERT_EQ(bytes[kPoolBlock - 1], i % 251) << "block " << i;
        const auto start = reinterpret_cast<std::uintptr_t>(blocks[i]);
        ASSERT_EQ(start % alignof(std::max_align_t), 0u);
        starts.insert(start);
    }
    EXPECT_EQ(starts.size(), blocks.size());
    EXPECT_GE(KFCurveBlockPool::ChunkCount(), 2);
    GiveAllPoolBlocks(blocks);
    // The last chunk with room of each size stays for the next curve; the rest went back.
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), KFCurveBlockPool::kSizeCount);
}

TEST(KFCurveBlockPoolTest, GivenBackBlocksServeTheNextTake) {
    std::vector<void*> first = TakePoolBlocks(64);
    const std::set<void*> before(first.begin(), first.end());
    GiveAllPoolBlocks(first);
    const int chunks = KFCurveBlockPool::ChunkCount();
    const std::vector<void*> again = TakePoolBlocks(64);
    EXPECT_EQ(KFCurveBlockPool::ChunkCount(), chunks);
    for (void* block : again) EXPECT_EQ(before.count(block), 1u);
    GiveAllPoolBlocks(again);
    KFCurveBlockPool::Give(nullptr);
}

TEST(KFCurveBlockPoolTest, BlocksGivenBackTogetherAllGoBack) {
    // Blocks of more than one chunk, given back in one call with a null among them: blocks the
    // call passed over would keep their chunks mapped, where only one chunk with room may stay.
    const int before = KFCurveBlockPool::ChunkCount();
    std::vector<void*> blocks = TakePoolBlocks(kOverOneChunk);
    ASSERT_GE(KFCurveBlockPool::ChunkCount(), 2);
    blocks.insert(blocks.begin() + kOverOneChunk / 2, nullptr);
    KFCurveBlockPool::Give(static_cast<int>(blocks.size()), blocks.data());
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), before + 1);
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), KFCurveBlockPool::kSizeCount);
    KFCurveBlockPool::Give(0, nullptr);
}

TEST(KFCurveBlockPoolTest, PiecesOfEverySizeAreWholeAndGoBack) {
    // Sizes at and beside each size class's edge, up to the largest piece.
    const std::size_t sizes[] = {1, 100, 512, 513, 1024, 1025, 2000, 2048, 2049, 3000, 3072, 3073, KFCurveBlockPool::kLargestPiece};
    std::vector<std::pair<unsigned char*, std::size_t>> pieces;
    for (int round = 0; round < 50; ++round) {
        for (const std::size_t size : sizes) {
            auto* piece = static_cast<unsigned char*>(KFCurveBlockPool::TakePiece(size));
            ASSERT_NE(piece, nullptr) << size;
            std::memset(piece, static_cast<int>(pieces.size() % 251), size);
            pieces.emplace_back(piece, size);
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(pieces[i].first[0], i % 251) << pieces[i].second << " bytes";
        ASSERT_EQ(pieces[i].first[pieces[i].second - 1], i % 251) << pieces[i].second << " bytes";
    }
    EXPECT_EQ(KFCurveBlockPool::TakePiece(KFCurveBlockPool::kLargestPiece + 1), nullptr);
    for (const auto& piece : pieces) KFCurveBlockPool::Give(piece.first);
    // One chunk with room kept for each size at most.
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), KFCurveBlockPool::kSizeCount);
}

TEST(KFCurveBlockPoolTest, ThreadsTakeAndGiveAtOnce) {
    // Each thread keeps a block of its own at a time, marked with its number, and checks the mark
    // survived the other threads' takes and gives.
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 2000; ++round) {
                void* blocks[3] = {};
                if (!KFCurveBlockPool::Take(3, blocks)) {
                    ++faults[t];
                    return;
                }
                for (void* block : blocks) std::memset(block, t + 1, kPoolBlock);
                for (void* block : blocks) {
                    const auto* bytes = static_cast<const unsigned char*>(block);
                    if (bytes[kPoolBlock / 2] != t + 1) ++faults[t];
                    KFCurveBlockPool::Give(block);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), KFCurveBlockPool::kSizeCount);
}

TEST(KFCurveBlockPoolTest, KeyStoreKeepsItsRecordsAsItGrowsAndGivesItsBlocksBack) {
    // With the library's allocator the store takes its blocks from the pool: a first reserve,
    // blocks added, a table grown past its first size.
    {
        KFCurveKeyBlocks keys;
        int reserved = 0;
        for (const int count : {30, 60, 2000, 5000}) {
            ASSERT_TRUE(keys.Reserve(count));
            for (int i = reserved; i < count; ++i) keys.At(i).SetValue(static_cast<float>(i));
            reserved = count;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(keys.At(i).GetValue(), static_cast<float>(i)) << count << " keys, key " << i;
        }
    }
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), KFCurveBlockPool::kSizeCount);
}

TEST(KFCurveBlockPoolTest, AReleasedKeyStoreGivesAllItsBlocksBack) {
    // Blocks of at least two chunks more than the pool had: a chunk whose blocks the store kept
    // would stay mapped, where only one chunk with room may stay.
    ASSERT_TRUE(KFCurveBlockPool::Serves());
    const int before = KFCurveBlockPool::ChunkCount();
    {
        KFCurveKeyBlocks keys;
        ASSERT_TRUE(keys.Reserve(2 * kOverOneChunk * KFCurveKeyBlocks::kKeysPerBlock));
        ASSERT_GE(KFCurveBlockPool::ChunkCount(), before + 2);
    }
    EXPECT_LE(KFCurveBlockPool::ChunkCount(), before + 1);
}

// The flags the system lists for the mapping holding address ("hg": asked for huge pages, "nh":
// asked for none), empty when no mapping holds it.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool holding = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' ')) {
            holding = start <= at && at < end;
        } else if (holding && line.rfind("VmFlags:", 0) == 0) {
            return line + " ";
        }
    }
    return {};
}

std::uintptr_t ChunkOf(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) & ~(KFCurveBlockPool::kChunkBytes - 1);
}

// Whether this system notes a mapping's wish for huge pages at all (a kernel built without
// transparent huge pages ignores the advice and lists no flag).
bool SystemNotesHugePageAdvice() {
    constexpr std::size_t size = std::size_t{2} << 20;
    void* range = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range == MAP_FAILED) return false;
    const bool noted = madvise(range, size, MADV_HUGEPAGE) == 0 &&
                       MappingFlags(range).find(" hg ") != std::string::npos;
    munmap(range, size);
    return noted;
}

TEST(KFCurveBlockPoolTest, ABooksFirstChunkIsSmallAndItsLaterOnesAskForHugePages) {
    if (!SystemNotesHugePageAdvice()) GTEST_SKIP() << "this system keeps no huge page advice";
    // A book starting from nothing, no kept chunk to serve it: a few blocks must not make the
    // system zero a whole huge page, and a book that outgrows its first chunk takes huge ones.
    KFCurveBlockPool::ReleaseEmptyChunks();
    ASSERT_EQ(KFCurveBlockPool::ChunkCount(), 0);
    // Blocks taken one at a time until one lands in a second chunk: the first holds no more than
    // its small share of the range.
    const int smallMost = static_cast<int>(KFCurveBlockPool::kSmallChunkBytes / kPoolBlock);
    std::vector<void*> blocks = TakePoolBlocks(1);
    void* next = nullptr;
    while (static_cast<int>(blocks.size()) <= smallMost) {
        ASSERT_TRUE(KFCurveBlockPool::Take(1, &next));
        if (ChunkOf(next) != ChunkOf(blocks.front())) break;
        blocks.push_back(next);
        next = nullptr;
    }
    ASSERT_NE(next, nullptr) << "the first chunk held " << blocks.size() << " blocks";
    EXPECT_EQ(KFCurveBlockPool::ChunkCount(), 2);
    EXPECT_NE(MappingFlags(blocks.front()).find(" nh "), std::string::npos)
        << MappingFlags(blocks.front());
    EXPECT_NE(MappingFlags(next).find(" hg "), std::string::npos) << MappingFlags(next);
    blocks.push_back(next);
    GiveAllPoolBlocks(blocks);
    KFCurveBlockPool::ReleaseEmptyChunks();
    EXPECT_EQ(KFCurveBlockPool::ChunkCount(), 0);
}

// A copy of bytes the pool holds back, read past the sanitizer's watch.
__attribute__((no_sanitize("address"))) std::vector<unsigned char> BytesOf(const void* block,
                                                                           std::size_t bytes) {
    const auto* from = static_cast<const volatile unsigned char*>(block);
    std::vector<unsigned char> copy(bytes);
    for (std::size_t i = 0; i < bytes; ++i) copy[i] = from[i];
    return copy;
}

TEST(KFCurveBlockPoolTest, BlocksGivenBackAreNotWritten) {
    // A teardown gives back blocks it does not read otherwise: noting them must not touch them.
    // Given back one by one and together, and taken again in turn.
    KFCurveBlockPool::ReleaseEmptyChunks();
    ASSERT_EQ(KFCurveBlockPool::ChunkCount(), 0);
    std::vector<void*> blocks = TakePoolBlocks(6);
    for (void* block : blocks) std::memset(block, 0x5A, kPoolBlock);
    KFCurveBlockPool::Give(blocks[0]);
    KFCurveBlockPool::Give(blocks[3]);
    KFCurveBlockPool::Give(2, blocks.data() + 1);
    KFCurveBlockPool::Give(2, blocks.data() + 4);
    const std::vector<unsigned char> pattern(kPoolBlock, 0x5A);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(BytesOf(blocks[i], kPoolBlock), pattern) << "block " << i;
    // Noted by place, they serve the next takes, each once.
    const std::set<void*> given(blocks.begin(), blocks.end());
    const std::vector<void*> again = TakePoolBlocks(6);
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()), given);
    GiveAllPoolBlocks(again);
}

#if defined(__SANITIZE_ADDRESS__)
// The pool's blocks are watched as the heap's are: one read after it went back is reported.
TEST(KFCurveBlockPoolDeathTest, ABlockReadAfterItWentBackIsReported) {
    void* block = nullptr;
    ASSERT_TRUE(KFCurveBlockPool::Take(1, &block));
    static_cast<char*>(block)[100] = 1;
    KFCurveBlockPool::Give(block);
    EXPECT_DEATH(
        {
            const volatile char* bytes = static_cast<const volatile char*>(block);
            static_cast<void>(bytes[100]);
        },
        "use-after-poison");
}
#endif

}  // namespace
