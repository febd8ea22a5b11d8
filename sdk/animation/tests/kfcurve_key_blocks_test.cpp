// The key store on its own: records stay where they are as it grows, every piece it allocates
// goes back (made at once, grown apart, or both), a failed allocation leaves it as it was, and a
// store whose caller writes its first records itself still has blank records past them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/kfcurve_block_pool_internal.h"
#include "animation/kfcurve_key_blocks.h"
#include "core/support/kmemory.h"

namespace {

// Counts live allocations, and fails every allocation from the armed one on.
struct KeyBlocksHeap {
    static int& Live() {
        static int live = 0;
        return live;
    }
    static int& FailFrom() {
        static int failFrom = -1;
        return failFrom;
    }
    static int& Asked() {
        static int asked = 0;
        return asked;
    }
    static bool Refuses() { return FailFrom() >= 0 && Asked()++ >= FailFrom(); }
    static void* Malloc(std::size_t size) {
        if (Refuses()) return nullptr;
        ++Live();
        return std::malloc(size);
    }
    static void* Calloc(std::size_t count, std::size_t size) {
        if (Refuses()) return nullptr;
        ++Live();
        return std::calloc(count, size);
    }
    static void* Realloc(void*, std::size_t) { return nullptr; }
    static void Free(void* block) {
        if (block != nullptr) --Live();
        std::free(block);
    }
};

class KFCurveKeyBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyBlocksHeap::Live() = 0;
        KeyBlocksHeap::FailFrom() = -1;
        mBefore = KMemorySetHooks(KMemoryHooks{&KeyBlocksHeap::Malloc, &KeyBlocksHeap::Calloc,
                                               &KeyBlocksHeap::Realloc, &KeyBlocksHeap::Free});
    }
    void TearDown() override { KMemorySetHooks(mBefore); }

    static void Number(KFCurveKeyBlocks& keys, int count) {
        for (int i = 0; i < count; ++i) keys.At(i).SetValue(static_cast<float>(i));
    }
    static void ExpectNumbered(const KFCurveKeyBlocks& keys, int count, const char* what) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(keys.At(i).GetValue(), static_cast<float>(i)) << what << " key " << i;
        }
    }

    KMemoryHooks mBefore{};
};

TEST_F(KFCurveKeyBlocksTest, GrowingKeepsEveryRecordInPlaceAndReleaseReturnsEveryPiece) {
    struct Case {
        const char* name;
        int first;   // reserved while empty (made at once)
        int second;  // then reserved again (grown apart)
    };
    const Case cases[] = {
        {"one key", 1, 1},
        {"a block, then a key more", 25, 26},
        {"four blocks, then past the table", 100, 2000},
        {"a table step, then another", 800, 1601},
        {"nothing made at once", 0, 900},
    };
    for (const Case& c : cases) {
        {
            KFCurveKeyBlocks keys;
            ASSERT_TRUE(keys.Reserve(c.first)) << c.name;
            EXPECT_EQ(KeyBlocksHeap::Live(), c.first > 0 ? 1 : 0) << c.name;
            EXPECT_GE(keys.Reserved(), c.first) << c.name;
            Number(keys, c.first);
            std::vector<const KFCurveKeyRecord*> places;
            for (int i = 0; i < c.first; ++i) places.push_back(&keys.At(i));
            ASSERT_TRUE(keys.Reserve(c.second)) << c.name;
            EXPECT_GE(keys.Reserved(), c.second) << c.name;
            EXPECT_GE(keys.Capacity(), keys.Reserved()) << c.name;
            ExpectNumbered(keys, c.first, c.name);
            for (int i = 0; i < c.first; ++i) EXPECT_EQ(&keys.At(i), places[i]) << c.name;
            Number(keys, c.second);
            ExpectNumbered(keys, c.second, c.name);
        }
        EXPECT_EQ(KeyBlocksHeap::Live(), 0) << c.name << ": a piece was not given back";
    }
}

TEST_F(KFCurveKeyBlocksTest, AFailedAllocationLeavesTheStoreAsItWas) {
    // Fail the n-th allocation of growing a 100-key store to 2,000 keys, and every one after
    // it, for every n the growth makes.
    for (int failAt = 0;; ++failAt) {
        bool grew = false;
        {
            KFCurveKeyBlocks keys;
            ASSERT_TRUE(keys.Reserve(100));
            Number(keys, 100);
            KeyBlocksHeap::Asked() = 0;
            KeyBlocksHeap::FailFrom() = failAt;
            grew = keys.Reserve(2000);
            KeyBlocksHeap::FailFrom() = -1;
            ExpectNumbered(keys, 100, "after a failed growth");
            EXPECT_GE(keys.Reserved(), 100);
            if (grew) {
                EXPECT_GE(keys.Reserved(), 2000);
            }
        }
        EXPECT_EQ(KeyBlocksHeap::Live(), 0) << "failing from allocation " << failAt;
        if (grew) break;
        ASSERT_LT(failAt, 200) << "the growth never succeeds";
    }
    KFCurveKeyBlocks empty;
    KeyBlocksHeap::Asked() = 0;
    KeyBlocksHeap::FailFrom() = 0;
    EXPECT_FALSE(empty.Reserve(10));
    EXPECT_TRUE(empty.Empty());
    KeyBlocksHeap::FailFrom() = -1;
    EXPECT_FALSE(empty.Reserve(KFCurveKeyBlocks::kMaxKeyCount + 1));
    EXPECT_TRUE(empty.Empty());
}

TEST_F(KFCurveKeyBlocksTest, ReservedUnmadeTheRecordsPastTheCallersAreBlank) {
    // The blocks a store gets may hold the records of a store released before (the pool hands
    // its blocks back as they were given, the heap its freed bytes): a store reserved for a
    // caller that writes its first records itself must still blank every record past them, made
    // at once or from the pool, and one that already holds records keeps them.
    struct Case {
        const char* name;
        int count;
        bool pooled;
    };
    const Case cases[] = {
        {"a key, made at once", 1, false},
        {"part of a second block, made at once", 30, false},
        {"whole blocks, made at once", 100, false},
        {"a key, pooled", 1, true},
        {"part of a fifth block, pooled", 101, true},
        {"whole blocks, pooled", 50, true},
    };
    const KFCurveKeyRecord blank;
    auto isBlank = [&blank](const KFCurveKeyRecord& record) {
        return std::memcmp(&record, &blank, sizeof record) == 0;
    };
    KFCurveKeyRecord written;
    written.Set(KTime(7), 7.0f);
    const KMemoryHooks counted = KMemoryGetHooks();
    for (const Case& c : cases) {
        KMemorySetHooks(c.pooled ? KMemoryGetDefaultHooks() : counted);
        ASSERT_EQ(KFCurveBlockPool::Serves(), c.pooled) << c.name;
        {
            KFCurveKeyBlocks used;
            ASSERT_TRUE(used.Reserve(c.count)) << c.name;
            for (int i = 0; i < used.Reserved(); ++i) used.At(i) = written;
        }
        {
            KFCurveKeyBlocks keys;
            ASSERT_TRUE(keys.ReserveUnmade(c.count)) << c.name;
            ASSERT_GE(keys.Reserved(), c.count) << c.name;
            for (int i = 0; i < c.count; ++i) keys.At(i) = written;
            for (int i = c.count; i < keys.Reserved(); ++i) {
                ASSERT_TRUE(isBlank(keys.At(i))) << c.name << ": record " << i;
            }
            // A caller that stopped short makes what it did not write.
            keys.Make(c.count / 2, c.count);
            for (int i = 0; i < keys.Reserved(); ++i) {
                ASSERT_EQ(isBlank(keys.At(i)), i >= c.count / 2) << c.name << ": record " << i;
            }
            // Not empty any more: reserved as Reserve does, the records there kept.
            const int more = c.count + 2 * KFCurveKeyBlocks::kKeysPerBlock;
            ASSERT_TRUE(keys.ReserveUnmade(more)) << c.name;
            ASSERT_GE(keys.Reserved(), more) << c.name;
            for (int i = 0; i < keys.Reserved(); ++i) {
                ASSERT_EQ(isBlank(keys.At(i)), i >= c.count / 2) << c.name << ": record " << i;
            }
        }
    }
    KMemorySetHooks(counted);
    EXPECT_EQ(KeyBlocksHeap::Live(), 0) << "a piece was not given back";
}

}  // namespace
