// The key store on its own: records stay where they are as it grows, every piece it allocates
// goes back (made at once, grown apart, or both), and a failed allocation leaves it as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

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

}  // namespace
