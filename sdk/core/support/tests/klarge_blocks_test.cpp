// Large blocks kept for reuse: which sizes wait once given back, that a waiting block serves the
// next take of its class whole, the bound on what waits, and the array that holds a table in one.
#include "core/support/klarge_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class KLargeBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { KLargeBlocks::Release(); }
    void TearDown() override { KLargeBlocks::Release(); }
};

TEST_F(KLargeBlocksTest, ABlockGivenBackServesTheNextTakeOfItsClassWhole) {
    constexpr std::size_t kFrom = KLargeBlocks::kKeptFrom;
    constexpr std::size_t kPast = KLargeBlocks::kKeptBytes + 1;
    struct Case {
        const char* what;
        std::size_t given;
        std::size_t takenNext;
        bool sameBlock;
    } const cases[] = {
        {"a block under the kept size goes back to the heap", kFrom - 16, kFrom - 16, false},
        {"the smallest kept size", kFrom, kFrom, true},
        {"a take anywhere in the class", kFrom + 1, 2 * kFrom, true},
        {"a take of the class above", kFrom, kFrom + 1, false},
        {"a take of the class below", 4 * kFrom, kFrom, false},
        {"a block past the bound goes back", kPast, kPast, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLargeBlocks::Release();
        const std::size_t usable = KLargeBlocks::Usable(c.given);
        ASSERT_GE(usable, c.given);
        auto* block = static_cast<unsigned char*>(KLargeBlocks::Take(c.given));
        // The whole of the usable room is the caller's.
        std::memset(block, 0x5a, usable);
        KLargeBlocks::Give(block, c.given);
        const bool waits = c.given >= kFrom && c.given <= KLargeBlocks::kKeptBytes;
        EXPECT_EQ(KLargeBlocks::KeptBytes(), waits ? usable : 0u);
        void* next = KLargeBlocks::Take(c.takenNext);
        // A block back on the heap may come back from it: only a kept one is sure to.
        if (c.sameBlock) {
            EXPECT_EQ(next, block);
            EXPECT_EQ(KLargeBlocks::KeptBytes(), 0u);
        }
        std::memset(next, 0x33, KLargeBlocks::Usable(c.takenNext));
        KLargeBlocks::Give(next, c.takenNext);
    }
}

TEST_F(KLargeBlocksTest, WhatWaitsStaysWithinItsBoundAndReleaseHandsItAllBack) {
    constexpr std::size_t kFrom = KLargeBlocks::kKeptFrom;
    constexpr std::size_t kHalf = KLargeBlocks::kKeptBytes / 2;
    // More of one class than wait of it, then more bytes than wait in all.
    const std::size_t sizes[] = {kFrom, kFrom, kFrom, kFrom, kFrom, kFrom, kFrom, kFrom, kFrom,
                                 kHalf, kHalf, KLargeBlocks::kKeptBytes};
    std::vector<void*> blocks;
    for (std::size_t bytes : sizes) blocks.push_back(KLargeBlocks::Take(bytes));
    for (std::size_t i = 0; i < blocks.size(); ++i) KLargeBlocks::Give(blocks[i], sizes[i]);
    EXPECT_EQ(KLargeBlocks::KeptBytes(), 8 * kFrom + kHalf);
    KLargeBlocks::Release();
    EXPECT_EQ(KLargeBlocks::KeptBytes(), 0u);
}

TEST_F(KLargeBlocksTest, AnArrayIsFilledMovesWholeAndGivesItsBlockBack) {
    struct Slot {
        const void* key;
        std::uint64_t value;
    };
    const std::size_t count = KLargeBlocks::kKeptFrom / sizeof(Slot) * 2;
    KLargeArray<Slot> table(count, Slot{nullptr, 7});
    ASSERT_EQ(table.size(), count);
    for (const Slot& slot : table) ASSERT_EQ(slot.value, 7u);
    table[count - 1].value = 9;
    const Slot* items = table.begin();

    KLargeArray<Slot> moved(std::move(table));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_EQ(moved.begin(), items);
    EXPECT_EQ(moved[count - 1].value, 9u);

    KLargeArray<Slot> small(4, Slot{nullptr, 1});
    small = std::move(moved);
    EXPECT_EQ(small.size(), count);
    EXPECT_EQ(small[count - 1].value, 9u);
    EXPECT_EQ(KLargeBlocks::KeptBytes(), 0u);
    { KLargeArray<Slot> gone(std::move(small)); }
    EXPECT_EQ(KLargeBlocks::KeptBytes(), KLargeBlocks::Usable(count * sizeof(Slot)));
}

}  // namespace
