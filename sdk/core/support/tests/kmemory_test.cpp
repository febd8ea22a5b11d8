/*
 * Checks the memory hooks and the reuse pool built on them, down to exact counter values. A pool
 * rounds each request plus a 16-byte header up to a size class, keeps freed blocks waiting by
 * class and counts waiting and in-use blocks alike as held. Tests pass an allocator into each pool
 * call: a tallying one to compare counters with, or the standard one, which goes through the
 * hooks. A pool can only be created between InitPools and ReleasePools, and ReleasePools destroys
 * the pools still registered, so most tests never delete theirs.
 */
#include "core/support/kmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "memory_hook_guard.h"

namespace {

// A pool allocator that tracks what it has handed out, so the pool's counters can be checked
// against an independent tally. Purge releases through the hooks, not through this allocator, so
// the tally of a purged block is settled by the test.
class TallyAlloc : public KMemoryReusePool::IXAlloc {
public:
    void* Allocate(std::size_t size) override {
        // A simulated failure returns before the tally changes, so mLive and mAllocations describe
        // only blocks that were really handed out.
        if (mFail) return nullptr;
        void* p = std::malloc(size);
        mLive[p] = size;
        ++mAllocations;
        return p;
    }
    void* Reallocate(void* pointer, std::size_t size) override {
        Free(pointer);
        return Allocate(size);
    }
    // Null is counted here too, so a test expecting mFrees to stay 0 also proves that the pool
    // stops a null pointer before it reaches the allocator.
    void Free(void* pointer) override {
        mLive.erase(pointer);
        ++mFrees;
        std::free(pointer);
    }
    // Sums the sizes the pool asked for, headers and rounding included. That makes it comparable
    // with GetBytesHeld, not with the sizes the tests request.
    std::uint64_t LiveBytes() const {
        std::uint64_t total = 0;
        for (const auto& entry : mLive) total += entry.second;
        return total;
    }

    // Keyed by the block's start as malloc returned it, which is not the address the pool's user
    // sees. Blocks waiting in a pool stay listed, because the pool has not given them back.
    std::map<void*, std::size_t> mLive;
    int mAllocations = 0;
    int mFrees = 0;
    bool mFail = false;
};

// Every test runs between SDK start-up and shut-down of the pools.
class KMemoryPool : public ::testing::Test {
protected:
    void SetUp() override { KMemoryReusePool::InitPools(); }
    // Runs after the test body, when its local allocators are gone. Waiting blocks are released
    // through the hooks, so a test allocator has to hand out memory the hooks can free, as
    // TallyAlloc does with malloc.
    void TearDown() override { KMemoryReusePool::ReleasePools(); }
};

constexpr std::uint64_t kDefaultMax = 0x20000;

// Classes are 4 bytes apart (shift 2), no extra alignment is asked for, and up to 0x200000 bytes
// may be held before freed blocks go back. The result is null when the registry is not set up.
KMemoryReusePool* MakeDefaultLikePool() {
    return KMemoryReusePool::Create(kDefaultMax, 2, 0, 0x200000);
}

}  // namespace

TEST(KMemory, HooksRouteEveryCall) {
    MemoryHookGuard hooks;
    void* a = KMemoryMalloc(10);
    void* b = KMemoryCalloc(3, 4);
    a = KMemoryRealloc(a, 100);
    KMemoryFree(a);
    KMemoryFree(b);
    KMemoryFree(nullptr);  // never reaches the hook
    const auto& calls = MemoryHookGuard::Counters();
    EXPECT_EQ(calls.allocate, 1);
    EXPECT_EQ(calls.zeroAllocate, 1);
    EXPECT_EQ(calls.reallocate, 1);
    // Two, not three: the a and b blocks are counted, the null pointer is not.
    EXPECT_EQ(calls.free, 2);
}

TEST(KMemory, NullHooksFallBackToTheCLibrary) {
    const KMemoryHooks before = KMemoryGetHooks();
    // Each null entry is replaced by its default, so the hooks read back are callable rather than
    // null.
    KMemorySetHooks({nullptr, nullptr, nullptr, nullptr});
    const KMemoryHooks now = KMemoryGetHooks();
    const KMemoryHooks defaults = KMemoryGetDefaultHooks();
    EXPECT_EQ(now.mAllocate, defaults.mAllocate);
    EXPECT_EQ(now.mFree, defaults.mFree);
    auto* zeroed = static_cast<unsigned char*>(KMemoryCalloc(8, 2));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0);
    // Freed before the earlier hooks return, so the block goes back through the same set of hooks
    // that allocated it.
    KMemoryFree(zeroed);
    // The hooks are shared by the whole process; leaving the defaults in place would change what
    // later tests run with.
    KMemorySetHooks(before);
}

TEST(KMemory, LowBitMask) {
    // Both ends matter: 0 bits must give an empty mask, and 32 bits cannot be made by shifting a
    // 32-bit one by 32, which C++ leaves undefined.
    const std::pair<int, std::uint32_t> cases[] = {{0, 0u},  {1, 1u},           {2, 3u},
                                                   {5, 31u}, {31, 0x7fffffffu}, {32, 0xffffffffu}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(KMemoryLowBitMask(c.first)), c.second) << c.first;
    }
}

TEST_F(KMemoryPool, DefaultParametersGiveTheseSizeClasses) {
    KMemoryReusePool* pool = MakeDefaultLikePool();
    ASSERT_NE(pool, nullptr);
    // 0x20000 / 4 = 32768, one bucket for each 4-byte step below the maximum.
    EXPECT_EQ(pool->GetBucketCount(), 32768u);
    // Class size is the request plus 16, rounded up to a multiple of 4: 1 gives 17 and so 20, 5
    // gives 21 and so 24, and 100 gives 116 with no rounding.
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, 16}, {1, 20}, {4, 20}, {5, 24}, {100, 116}, {kDefaultMax - 16, kDefaultMax}};
    for (const auto& c : cases) EXPECT_EQ(pool->GetClassSize(c.first), c.second) << c.first;
    // Adding the header to SIZE_MAX would wrap round to 15 and look like a tiny request; 0 is the
    // answer that marks a size as impossible.
    EXPECT_EQ(pool->GetClassSize(SIZE_MAX), 0u);  // beyond any size class
}

TEST_F(KMemoryPool, FreedBlockIsReusedForTheSameClass) {
    KMemoryReusePool* pool = MakeDefaultLikePool();
    TallyAlloc alloc;
    void* first = pool->Allocate(alloc, 1);
    pool->Free(alloc, first);
    EXPECT_EQ(pool->Allocate(alloc, 4), first);  // 1 and 4 bytes share the 20-byte class
    void* other = pool->Allocate(alloc, 5);      // the 24-byte class has nothing waiting
    EXPECT_NE(other, first);
    EXPECT_EQ(alloc.mAllocations, 2);
    EXPECT_EQ(pool->GetBlocksHeld(), 2u);
    // 20 + 24: the reused block is counted once, however often it is handed out.
    EXPECT_EQ(pool->GetBytesHeld(), 44u);
    pool->Free(alloc, first);
    pool->Free(alloc, other);
    pool->Free(alloc, nullptr);
    EXPECT_EQ(alloc.mFrees, 0);
}

TEST_F(KMemoryPool, BlocksAtTheMaximumBypassTheBuckets) {
    KMemoryReusePool* pool = MakeDefaultLikePool();
    TallyAlloc alloc;
    // The request plus its header is exactly the maximum, the first size that has no bucket, so
    // freeing it goes straight to the allocator.
    void* big = pool->Allocate(alloc, kDefaultMax - 16);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5A, kDefaultMax - 16);
    pool->Free(alloc, big);
    EXPECT_EQ(alloc.mFrees, 1);
    EXPECT_EQ(pool->GetBytesHeld(), 0u);
    // 131072 - 20 + 16 = 131068, and 131068 / 4 = 32767, the last index of the 32768 buckets. The
    // block is kept, so mFrees stays at 1.
    void* below = pool->Allocate(alloc, kDefaultMax - 17 - 3);  // the last pooled class
    pool->Free(alloc, below);
    EXPECT_EQ(alloc.mFrees, 1);
}

TEST_F(KMemoryPool, ByteLimitGivesBlocksBackOnceExceeded) {
    // 24-byte classes (8-byte requests) under a 100-byte limit.
    KMemoryReusePool* pool = KMemoryReusePool::Create(1024, 2, 0, 100);
    TallyAlloc alloc;
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(pool->Allocate(alloc, 8));
    EXPECT_EQ(pool->GetBytesHeld(), 120u);
    // The limit is compared with everything held, blocks in use included, and before this block is
    // taken off. Only one block has to leave: 120 - 24 = 96 is back under 100.
    pool->Free(alloc, blocks[0]);  // 120 held > 100: given back
    EXPECT_EQ(alloc.mFrees, 1);
    EXPECT_EQ(pool->GetBytesHeld(), 96u);
    pool->Free(alloc, blocks[1]);  // 96 held: kept
    pool->Free(alloc, blocks[2]);
    EXPECT_EQ(alloc.mFrees, 1);
    EXPECT_EQ(pool->GetBytesHeld(), 96u);
    EXPECT_EQ(pool->GetBlocksHeld(), 4u);
    pool->Free(alloc, blocks[3]);
    pool->Free(alloc, blocks[4]);
}

TEST_F(KMemoryPool, NoLimitKeepsEveryPooledBlock) {
    // A last argument of 0 means no limit, not a limit of zero bytes; here 200 * 116 = 23200 bytes
    // end up waiting.
    KMemoryReusePool* pool = KMemoryReusePool::Create(1024, 2, 0, 0);
    TallyAlloc alloc;
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(pool->Allocate(alloc, 100));
    for (void* p : blocks) pool->Free(alloc, p);
    EXPECT_EQ(alloc.mFrees, 0);
    EXPECT_EQ(pool->GetBlocksHeld(), 200u);
}

TEST_F(KMemoryPool, PurgeReleasesOnlyWaitingBlocksAndCountsOnlyThose) {
    // Installed before the first allocation, so the guard's counters see both the standard
    // allocator's calls and the frees made by Purge.
    MemoryHookGuard hooks;
    KMemoryReusePool* pool = MakeDefaultLikePool();
    KMemoryReusePool::KXAllocStd alloc;
    void* kept = pool->Allocate(alloc, 40);
    void* a = pool->Allocate(alloc, 40);
    void* b = pool->Allocate(alloc, 8);
    pool->Free(alloc, a);
    pool->Free(alloc, b);
    // Requests of 40 take 40 + 16 = 56 bytes and the request of 8 takes 24. Freeing a and b has
    // not lowered the total, since they only wait.
    ASSERT_EQ(pool->GetBytesHeld(), 56u + 56u + 24u);
    const int freesBefore = MemoryHookGuard::Counters().free;
    pool->Purge();
    EXPECT_EQ(MemoryHookGuard::Counters().free - freesBefore, 2);
    EXPECT_EQ(pool->GetBytesHeld(), 56u);  // the block still in use stays counted
    EXPECT_EQ(pool->GetBlocksHeld(), 1u);
    const int allocationsBefore = MemoryHookGuard::Counters().allocate;
    void* again = pool->Allocate(alloc, 40);  // nothing waits any more
    EXPECT_EQ(MemoryHookGuard::Counters().allocate - allocationsBefore, 1);
    pool->Free(alloc, again);
    pool->Free(alloc, kept);
}

TEST_F(KMemoryPool, ReallocateKeepsContents) {
    KMemoryReusePool* pool = MakeDefaultLikePool();
    KMemoryReusePool::KXAllocStd alloc;
    // Reallocating null acts as a plain allocation.
    auto* p = static_cast<unsigned char*>(pool->Reallocate(alloc, nullptr, 10));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
    // The growth moves to a far larger class, so the ten bytes survive only if the pool carries
    // them over.
    p = static_cast<unsigned char*>(pool->Reallocate(alloc, p, 1000));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i + 1);
    p = static_cast<unsigned char*>(pool->Reallocate(alloc, p, 3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], i + 1);
    pool->Free(alloc, p);
}

TEST_F(KMemoryPool, FailedAllocationAnswersNullAndKeepsTheOldArea) {
    KMemoryReusePool* pool = MakeDefaultLikePool();
    TallyAlloc alloc;
    auto* p = static_cast<unsigned char*>(pool->Allocate(alloc, 30));
    std::memset(p, 7, 30);
    alloc.mFail = true;
    // No block of this class is waiting, so the pool has to ask the failing allocator.
    EXPECT_EQ(pool->Allocate(alloc, 500), nullptr);
    EXPECT_EQ(pool->Reallocate(alloc, p, 500), nullptr);
    // After a failed reallocation the old area still belongs to the caller: its last byte is
    // intact, it is still counted, and it must still be freed.
    EXPECT_EQ(p[29], 7);
    EXPECT_EQ(pool->GetBlocksHeld(), 1u);
    alloc.mFail = false;
    pool->Free(alloc, p);
}

TEST_F(KMemoryPool, AlignmentShiftAlignsUserAreas) {
    // An alignment shift of 6 means 1 << 6 = 64 bytes, which applies to the address the user gets,
    // after the header.
    KMemoryReusePool* pool = KMemoryReusePool::Create(4096, 3, 6, 0);
    TallyAlloc alloc;
    std::vector<void*> blocks;
    // Steps of 7 up to 294 mix sizes that fall on class boundaries with sizes that do not.
    for (std::size_t size = 0; size < 300; size += 7) {
        auto* p = static_cast<unsigned char*>(pool->Allocate(alloc, size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << size;
        std::memset(p, 0xEE, size);  // the whole user area is usable
        blocks.push_back(p);
    }
    for (void* p : blocks) pool->Free(alloc, p);
    void* again = pool->Allocate(alloc, 0);  // reused blocks are aligned again
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % 64, 0u);
    pool->Free(alloc, again);
}

TEST_F(KMemoryPool, MaximumNotAMultipleOfTheClassSizeStaysInsideTheTable) {
    // Three buckets of 8 bytes; the 24-byte class is below the maximum but has no bucket.
    KMemoryReusePool* pool = KMemoryReusePool::Create(30, 3, 0, 0);
    TallyAlloc alloc;
    void* p = pool->Allocate(alloc, 8);
    ASSERT_NE(p, nullptr);
    pool->Free(alloc, p);
    EXPECT_EQ(alloc.mFrees, 1);
}

// Random traffic against an independent tally: the pool's counters must equal what the allocator
// has outstanding, and live user areas must never share bytes.
TEST_F(KMemoryPool, CountersMatchTheAllocatorOverRandomTraffic) {
    // Requests reach 2199 bytes against a maximum of 2048, so some bypass the buckets, and the
    // 16384-byte limit is soon passed, so blocks are given back as well as reused.
    KMemoryReusePool* pool = KMemoryReusePool::Create(2048, 2, 3, 16384);
    TallyAlloc alloc;
    // A fixed seed with plain remainders gives the same traffic on every platform, so a failing
    // step can be repeated.
    std::mt19937 random(7);
    struct Live {
        unsigned char* p;
        std::size_t size;
        unsigned char tag;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        // Values 0 to 4 allocate, 5 to 7 free, 8 and 9 reallocate. Allocations outnumber frees, so
        // the live set grows; an empty set forces an allocation, which also keeps the remainder by
        // live.size() below from dividing by zero.
        const unsigned op = random() % 10;
        if (op < 5 || live.empty()) {
            const std::size_t size = random() % 2200;
            auto* p = static_cast<unsigned char*>(pool->Allocate(alloc, size));
            ASSERT_NE(p, nullptr);
            // The tag wraps at 256, so step 300 writes 44.
            const auto tag = static_cast<unsigned char>(step);
            std::memset(p, tag, size);
            live.push_back({p, size, tag});
        } else {
            const std::size_t i = random() % live.size();
            Live& block = live[i];
            // Checked before the block is freed or resized: a foreign tag here means another
            // block's fill reached into this one.
            for (std::size_t b = 0; b < block.size; ++b) ASSERT_EQ(block.p[b], block.tag);
            if (op < 8) {
                pool->Free(alloc, block.p);
                // This invalidates the block reference, so nothing may use it after the erase.
                live.erase(live.begin() + static_cast<long>(i));
            } else {
                const std::size_t size = random() % 2200;
                block.p = static_cast<unsigned char*>(pool->Reallocate(alloc, block.p, size));
                // Only the shorter of the old and new sizes is promised to survive; bytes beyond
                // it are unset until the refill below.
                for (std::size_t b = 0; b < std::min(size, block.size); ++b) {
                    ASSERT_EQ(block.p[b], block.tag);
                }
                std::memset(block.p, block.tag, size);
                block.size = size;
            }
        }
        // Compared after every step, so a miscount shows at the operation that caused it rather
        // than at the end.
        ASSERT_EQ(pool->GetBytesHeld(), alloc.LiveBytes());
        ASSERT_EQ(pool->GetBlocksHeld(), alloc.mLive.size());
    }
    for (const Live& block : live) pool->Free(alloc, block.p);
    // Purge goes through the hooks, which free the same C-library blocks; settle the tally.
    alloc.mLive.clear();
    pool->Purge();
    EXPECT_EQ(pool->GetBytesHeld(), 0u);
    EXPECT_EQ(pool->GetBlocksHeld(), 0u);
}

TEST_F(KMemoryPool, ConcurrentUseKeepsTheCountersExact) {
    KMemoryReusePool* pool = KMemoryReusePool::Create(1024, 2, 0, 4096);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Threads share only the pool; each has its own allocator object, random sequence and list
        // of blocks.
        threads.emplace_back([pool, t] {
            KMemoryReusePool::KXAllocStd alloc;
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<void*> mine;
            for (int i = 0; i < 3000; ++i) {
                // Each thread holds at most 20 blocks, so frees keep mixing with allocations and
                // blocks pass between threads through the buckets.
                if (mine.size() < 20 && random() % 2 == 0) {
                    auto* p =
                        static_cast<unsigned char*>(pool->Allocate(alloc, 1 + random() % 300));
                    // Sizes start at 1, so this byte always exists. It marks the owner: if two
                    // threads were given the same block, the check before the free could find the
                    // other's number.
                    p[0] = static_cast<unsigned char>(t);
                    mine.push_back(p);
                } else if (!mine.empty()) {
                    EXPECT_EQ(static_cast<unsigned char*>(mine.back())[0], t);
                    pool->Free(alloc, mine.back());
                    mine.pop_back();
                }
            }
            for (void* p : mine) pool->Free(alloc, p);
        });
    }
    // All threads must have returned their blocks before Purge, or blocks still in use would
    // remain in the counters.
    for (auto& thread : threads) thread.join();
    pool->Purge();
    EXPECT_EQ(pool->GetBytesHeld(), 0u);
    EXPECT_EQ(pool->GetBlocksHeld(), 0u);
}

// Uses no fixture, because the registry's absence is itself under test. The first check relies on
// earlier tests having released the registry.
TEST(KMemoryPoolRegistry, CreateNeedsTheRegistry) {
    EXPECT_EQ(KMemoryReusePool::Create(kDefaultMax, 2, 0, 0), nullptr);
    KMemoryReusePool::InitPools();
    KMemoryReusePool* pool = KMemoryReusePool::Create(kDefaultMax, 2, 0, 0);
    EXPECT_NE(pool, nullptr);
    KMemoryReusePool::ReleasePools();
    EXPECT_EQ(KMemoryReusePool::Create(kDefaultMax, 2, 0, 0), nullptr);
}

TEST(KMemoryPoolRegistry, DestroyingTheDefaultPoolClearsIt) {
    KMemoryReusePool::InitPools();
    KMemoryReusePool* first = MakeDefaultLikePool();
    KMemoryReusePool* second = MakeDefaultLikePool();
    KMemoryReusePool::SetDefault(first);
    // A pool may be deleted by hand while the registry exists; it takes itself off the list, so
    // ReleasePools will not delete it again.
    delete second;  // another pool: the default stays, and the registry forgets it
    EXPECT_EQ(KMemoryReusePool::GetDefault(), first);
    delete first;
    EXPECT_EQ(KMemoryReusePool::GetDefault(), nullptr);
    KMemoryReusePool::ReleasePools();  // nothing left to destroy twice
}

TEST(KMemoryPoolRegistry, ReleasePoolsDestroysEveryPoolAndItsBlocks) {
    KMemoryReusePool::InitPools();
    KMemoryReusePool::KXAllocStd alloc;
    KMemoryReusePool* pool = MakeDefaultLikePool();
    KMemoryReusePool::SetDefault(pool);
    for (int i = 0; i < 10; ++i) {
        KMemoryReusePool* other = KMemoryReusePool::Create(512, 3, 0, 0);
        // Allocating and freeing at once leaves one block waiting in each pool, so ReleasePools
        // has both pools and blocks to release.
        other->Free(alloc, other->Allocate(alloc, static_cast<std::size_t>(i * 10)));
    }
    pool->Free(alloc, pool->Allocate(alloc, 64));
    KMemoryReusePool::ReleasePools();  // the sanitizer's leak check sees every block go
    EXPECT_EQ(KMemoryReusePool::GetDefault(), nullptr);
    KMemoryReusePool::InitPools();  // a later start-up gets a fresh registry
    EXPECT_NE(KMemoryReusePool::Create(512, 3, 0, 0), nullptr);
    KMemoryReusePool::ReleasePools();
}
