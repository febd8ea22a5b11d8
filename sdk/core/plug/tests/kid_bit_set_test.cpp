/*
 * Checks a set of integer ids kept as sorted blocks of 32-bit words, where copies share storage
 * until one of them is written. Tables fix the lowest free id and the word ranges that blocks
 * cover as they are created, extended and merged. Share counts and block addresses show what a
 * write copies and what it leaves shared. A long random run compares the set, and copies taken
 * along the way, with std::set.
 */
#include "core/plug/kid_bit_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<int, int>;  // first word, last word

// Lists the covered word ranges in slot order. Slots without a block are skipped, so the result
// shows how ids are grouped but not how many slots are unused.
std::vector<Range> Blocks(const KIdBitSet& set) {
    std::vector<Range> blocks;
    for (int slot = 0; slot < set.GetSlotCount(); ++slot) {
        if (const KSharedIntList* block = set.GetBlock(slot)) {
            blocks.push_back({block->GetStartWord(), block->GetLastWord()});
        }
    }
    return blocks;
}

KIdBitSet SetOf(std::initializer_list<int> ids) {
    KIdBitSet set;
    for (int id : ids) set.SetBit(id);
    return set;
}

TEST(KIdBitSet, FindFreeIdGivesTheLowestClearId) {
    struct Case {
        const char* name;
        std::vector<int> set;
        std::vector<int> cleared;
        int expected;
    };
    // Ids 0 to 31 fill word 0 exactly, so the lowest free id is the first of word 1.
    std::vector<int> firstWord;
    for (int i = 0; i < 32; ++i) firstWord.push_back(i);
    std::vector<int> twoWords;
    for (int i = 0; i < 64; ++i) twoWords.push_back(i);
    const Case cases[] = {
        {"empty", {}, {}, 0},
        {"0 and 1 set", {0, 1}, {}, 2},
        {"hole at 0", {1, 2}, {}, 0},
        {"one full word", firstWord, {}, 32},
        {"two full words", twoWords, {}, 64},
        {"freed in the middle", twoWords, {40}, 40},
        {"freed twice, lowest first", twoWords, {50, 7}, 7},
        {"far block only", {100000}, {}, 0},
        {"0 and a far block", {0, 100000}, {}, 1},
        {"first word full, far block", firstWord, {}, 32},
        {"all cleared again", {3, 4}, {3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KIdBitSet set;
        for (int id : c.set) set.SetBit(id);
        for (int id : c.cleared) set.ClearBit(id);
        EXPECT_EQ(set.FindFreeId(), c.expected);
    }
    // Here the answer, 32, lies in word 1, which no block covers: the blocks are word 0 and word
    // 3125. The search must stop at the gap and not go on to the far block.
    KIdBitSet withFar;
    for (int i = 0; i < 32; ++i) withFar.SetBit(i);
    withFar.SetBit(100000);
    EXPECT_EQ(withFar.FindFreeId(), 32);
}

TEST(KIdBitSet, BlocksGrowAndMergeWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::vector<Range> blocks;
    };
    // An id's word is id / 32: 1000 is in word 31, 1100 in 34, 800 in 25 and 320 in 10. Words 0
    // and 10 stay apart, but 160 falls in word 5, close enough to both, so the three become one
    // block from 0 to 10. Ids are set in the listed order, which matters for the bridge and
    // insertion rows.
    const Case cases[] = {
        {"single far bit", {1000}, {{31, 31}}},
        {"within 9 words: extended", {1000, 1100}, {{31, 34}}},
        {"nearer bit below: extended down", {1000, 800}, {{25, 31}}},
        {"10 words apart: separate", {0, 320}, {{0, 0}, {10, 10}}},
        {"two far apart", {0, 100000}, {{0, 0}, {3125, 3125}}},
        {"bridge merges both neighbours", {0, 320, 160}, {{0, 10}}},
        {"inserted before two", {100000, 200000, 5}, {{0, 0}, {3125, 3125}, {6250, 6250}}},
        {"inserted between two", {0, 200000, 100000}, {{0, 0}, {3125, 3125}, {6250, 6250}}},
        {"covered: nothing changes", {0, 31, 20}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KIdBitSet set;
        for (int id : c.ids) set.SetBit(id);
        EXPECT_EQ(Blocks(set), c.blocks);
        for (int id : c.ids) EXPECT_TRUE(set.IsBitSet(id)) << id;
    }
}

TEST(KIdBitSet, ClearingKeepsBlocksAndIgnoresUncoveredIds) {
    KIdBitSet set = SetOf({1000, 1100});
    set.ClearBit(1000);
    set.ClearBit(1100);
    // Id 5 is in word 0, outside the block of words 31 to 34. Clearing it must not create a block,
    // and the negative id is ignored by clear, set and query alike.
    set.ClearBit(5);
    set.ClearBit(-4);
    set.SetBit(-4);
    EXPECT_EQ(Blocks(set), (std::vector<Range>{{31, 34}}));
    EXPECT_FALSE(set.IsBitSet(1000));
    EXPECT_FALSE(set.IsBitSet(-4));
    EXPECT_EQ(set.FindFreeId(), 0);
}

// Copies share storage and copy only what they write.
TEST(KIdBitSet, CopiesShareUntilWritten) {
    // Gives two blocks, slot 0 for word 0 and slot 1 for word 3125, so that a write to one can be
    // told from the other.
    KIdBitSet original = SetOf({0, 100000});
    KIdBitSet copy = original;
    EXPECT_EQ(original.GetArrayShareCount(), 2);

    copy.SetBit(0);  // already set: nothing copied
    EXPECT_EQ(original.GetArrayShareCount(), 2);

    // Id 1 is in word 0: the write gives the copy its own slot array and its own block 0, while
    // both arrays still point to the same block 1.
    copy.SetBit(1);
    EXPECT_EQ(original.GetArrayShareCount(), 1);
    EXPECT_EQ(copy.GetArrayShareCount(), 1);
    EXPECT_EQ(copy.GetBlockShareCount(0), 1) << "written block copied";
    EXPECT_EQ(copy.GetBlockShareCount(1), 2) << "untouched block still shared";
    EXPECT_EQ(copy.GetBlock(1), original.GetBlock(1));
    EXPECT_FALSE(original.IsBitSet(1));
    EXPECT_TRUE(copy.IsBitSet(1));

    KIdBitSet second = original;
    // Clearing is a write too and must separate the storage before it changes the bit.
    second.ClearBit(100000);
    EXPECT_TRUE(original.IsBitSet(100000));
    EXPECT_FALSE(second.IsBitSet(100000));
    EXPECT_EQ(original.FindFreeId(), 1);
}

TEST(KIdBitSet, MergeBlockJoinsACandidateIntoTheAccumulator) {
    // Two blocks, then merged by hand as FindBlock would: the accumulator covers both and keeps
    // every bit; the candidate's slot is gone.
    KIdBitSet set = SetOf({0, 3, 500});  // words 0 and 15
    ASSERT_EQ(Blocks(set), (std::vector<Range>{{0, 0}, {15, 15}}));
    // Shares storage with the set, so the merges below have to copy before they change anything.
    const KIdBitSet before = set;
    // Starts at -1, meaning no slot chosen yet. The first step sets it to slot 0, and the second
    // joins the next candidate into that slot.
    int accumulator = -1;
    set.MergeBlock(2, 1, 0, accumulator);  // first step: block 0 extended over word 2
    EXPECT_EQ(accumulator, 0);
    EXPECT_EQ(Blocks(set), (std::vector<Range>{{0, 2}, {15, 15}}));
    set.MergeBlock(2, 1, 1, accumulator);  // second step: block at word 15 joins
    EXPECT_EQ(accumulator, 0);
    EXPECT_EQ(Blocks(set), (std::vector<Range>{{0, 15}}));
    for (int id : {0, 3, 500}) EXPECT_TRUE(set.IsBitSet(id)) << id;
    EXPECT_EQ(Blocks(before), (std::vector<Range>{{0, 0}, {15, 15}})) << "the copy is untouched";
    EXPECT_TRUE(before.IsBitSet(500));
}

// The set against std::set through random runs of set and clear, with copies taken along the
// way: membership, the lowest free id, and sorted non-overlapping blocks.
TEST(KIdBitSet, MatchesAnOrderedSet) {
    std::mt19937 random(2024);
    KIdBitSet set;
    std::set<int> model;
    // Held until the run ends, so later writes to the set would show up here if they leaked into
    // shared storage.
    std::vector<std::pair<KIdBitSet, std::set<int>>> snapshots;
    // Mixes four ranges: a dense one below 200, where the lowest free id keeps moving, a wider one
    // below 3000, a far cluster from 50000 to 51999, and sparse ids up to a million that create
    // distant blocks.
    auto randomId = [&]() -> int {
        switch (random() % 4) {
            case 0:
                return static_cast<int>(random() % 200);
            case 1:
                return static_cast<int>(random() % 3000);
            case 2:
                return static_cast<int>(50000 + random() % 2000);
            default:
                return static_cast<int>(random() % 1000000);
        }
    };
    auto lowestFree = [](const std::set<int>& ids) {
        int id = 0;
        while (ids.count(id)) ++id;
        return id;
    };
    for (int step = 0; step < 3000; ++step) {
        const int id = randomId();
        if (random() % 3 == 0) {
            set.ClearBit(id);
            model.erase(id);
        } else {
            set.SetBit(id);
            model.insert(id);
        }
        // Fills the lowest gap now and then. The model works out its own lowest id, so a wrong
        // answer from the set makes the two differ.
        if (step % 7 == 0) {
            set.SetBit(set.FindFreeId());
            model.insert(lowestFree(model));
        }
        if (step % 500 == 0) snapshots.emplace_back(set, model);

        ASSERT_EQ(set.FindFreeId(), lowestFree(model)) << "step " << step;
        ASSERT_EQ(set.IsBitSet(id), model.count(id) == 1) << id;
    }
    snapshots.emplace_back(set, model);
    for (const auto& snapshot : snapshots) {
        SCOPED_TRACE(snapshot.second.size());
        std::set<int> found;
        for (int slot = 0; slot < snapshot.first.GetSlotCount(); ++slot) {
            const KSharedIntList* block = snapshot.first.GetBlock(slot);
            if (!block) continue;
            // Rebuilds the ids from the raw words, bit b of word w being id w * 32 + b. This also
            // catches stray bits that the per-step checks, which query one id, would miss.
            for (int word = block->GetStartWord(); word <= block->GetLastWord(); ++word) {
                for (int bit = 0; bit < 32; ++bit) {
                    if ((block->GetWordAt(word) >> bit) & 1) found.insert(word * 32 + bit);
                }
            }
        }
        EXPECT_EQ(found, snapshot.second);
        const std::vector<Range> blocks = Blocks(snapshot.first);
        for (std::size_t i = 1; i < blocks.size(); ++i) {
            EXPECT_LT(blocks[i - 1].second, blocks[i].first) << "blocks sorted and disjoint";
        }
    }
}

}  // namespace
