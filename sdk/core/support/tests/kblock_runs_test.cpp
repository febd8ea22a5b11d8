// Blocks cut from shared runs are aligned, apart, and usable to their last byte (the address
// sanitizer sees each run as one heap block: a write past a run, or into a run gone, is
// reported); a run goes when its last block does, except the last run, which is cut again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/support/kblock_runs.h"

namespace {

bool AlignedForRecords(const void* at) {
    return reinterpret_cast<std::uintptr_t>(at) % KBlockRuns::kAlignment == 0;
}

}  // namespace

TEST(KBlockRunsTest, BlocksAreAlignedApartAndWholeAndRunsGoWithTheirLastBlock) {
    KBlockRuns runs;
    // Sizes of every remainder, some that fill a run exactly, the largest shared and one past it.
    const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 24, 100, KBlockRuns::kLargestShared,
                                            KBlockRuns::kLargestShared + 1, 3, 4000};
    std::vector<KBlockRuns::Block> blocks;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t size : sizes) {
            blocks.push_back(runs.Cut(size));
            EXPECT_TRUE(AlignedForRecords(blocks.back().mBytes)) << size;
            // Each byte written with the block's own mark: an overlap shows below.
            std::memset(blocks.back().mBytes, static_cast<int>(blocks.size() % 251),
                        size == 0 ? 1 : size);
        }
    }
    std::size_t at = 0;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t size : sizes) {
            const auto* bytes = static_cast<const unsigned char*>(blocks[at].mBytes);
            ++at;
            for (std::size_t i = 0; i < (size == 0 ? 1 : size); ++i) {
                ASSERT_EQ(bytes[i], at % 251) << "block " << at << " of size " << size;
            }
        }
    }
    EXPECT_GT(runs.RunCount(), 20u) << "large blocks are runs of their own";
    // Released in an order unlike the cutting: every run but the last goes with its last block.
    for (std::size_t i = 0; i < blocks.size(); i += 2) runs.Release(blocks[i].mRun);
    for (std::size_t i = 1; i < blocks.size(); i += 2) runs.Release(blocks[i].mRun);
    EXPECT_LE(runs.RunCount(), 1u);
}

TEST(KBlockRunsTest, TheLastRunIsCutAgainFromItsStartOnceEmpty) {
    KBlockRuns runs;
    const KBlockRuns::Block first = runs.Cut(16);
    const KBlockRuns::Block second = runs.Cut(16);
    EXPECT_EQ(runs.RunCount(), 1u);
    runs.Release(second.mRun);
    runs.Release(first.mRun);
    EXPECT_EQ(runs.RunCount(), 1u) << "the last run stays for the next block";
    const KBlockRuns::Block again = runs.Cut(32);
    EXPECT_EQ(again.mBytes, first.mBytes);

    // A shared run filled to its end is not kept once empty: a new run is cut next anyway.
    std::vector<KBlockRuns::Block> full;
    for (std::size_t used = 32; used < KBlockRuns::kRunBytes; used += 32) full.push_back(runs.Cut(32));
    EXPECT_EQ(runs.RunCount(), 1u);
    runs.Release(again.mRun);
    for (const KBlockRuns::Block& block : full) runs.Release(block.mRun);
    EXPECT_EQ(runs.RunCount(), 0u);

    // A large block alone: its own run, gone with it.
    const KBlockRuns::Block large = runs.Cut(KBlockRuns::kRunBytes * 3);
    EXPECT_EQ(runs.RunCount(), 1u);
    runs.Release(large.mRun);
    EXPECT_EQ(runs.RunCount(), 0u);
}

TEST(KBlockRunsTest, ASizeThatWrapsWhenAlignedIsRefused) {
    KBlockRuns runs;
    EXPECT_THROW(runs.Cut(static_cast<std::size_t>(-1)), std::bad_alloc);
    EXPECT_THROW(runs.Cut(static_cast<std::size_t>(-1) - 2), std::bad_alloc);
    EXPECT_EQ(runs.RunCount(), 0u);
}
