/*
 * Checks a growable array of fixed-size raw items, and at the end a small error state that holds a
 * code and a text. The randomized tests drive the array and a slow model side by side with the
 * same operations, then compare count, block count and the bytes the model has fixed. The other
 * array tests set up single cases by hand, such as clamped indexes, refused counts and failed
 * allocations. MemoryHookGuard supplies allocation counters and forced failures, so a test can
 * tell room already reserved from fresh growth. An operation that changes the array must be
 * repeated on the model before the two are compared, or they drift apart.
 */
#include "core/support/kitem_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kerror_state.h"
#include "memory_hook_guard.h"

namespace {

// The array's byte rules written out literally, with storage of exactly blocks x block size items
// reallocated on every block change. Bytes whose value the rules leave open are -1.
class LiteralArray {
public:
    // The block size is taken as given, with no lower limit, so it must be at least 1: Resize and
    // AddMultiple divide by it.
    LiteralArray(int blockSize, int itemSize) : mBlockSize(blockSize), mItemSize(itemSize) {}

    // An index past the end becomes an append, but a negative index is not handled, so callers
    // pass zero or more.
    void InsertAt(int index, const unsigned char* item) {
        if (index > mCount) index = mCount;
        // Grows by exactly one block and only when full. An empty model has 0 == 0 here, so its
        // first insert creates the first block.
        if (mCount == mBlocks * mBlockSize) SetBlocks(mBlocks + 1);
        // Runs from the top down so that a byte is read before it is overwritten. With 4-byte
        // items, count 3 and index 1, b goes from 15 to 8: byte 15 takes byte 11, and byte 8 takes
        // byte 4.
        for (int b = (mCount + 1) * mItemSize - 1; b >= (index + 1) * mItemSize; --b) {
            mBytes[b] = mBytes[b - mItemSize];
        }
        for (int b = 0; b < mItemSize; ++b) mBytes[index * mItemSize + b] = item[b];
        ++mCount;
    }
    // The index must lie in 0..count-1, as nothing is checked here; the random test reduces it
    // modulo the count.
    void RemoveAt(int index) {
        // Runs upwards, since the bytes move down. With 4-byte items, count 4 and index 1, bytes
        // 4..11 take 8..15; bytes 12..15 keep the old last item and are still compared, though
        // they now lie beyond the count.
        for (int b = index * mItemSize; b < (mCount - 1) * mItemSize; ++b) {
            mBytes[b] = mBytes[b + mItemSize];
        }
        --mCount;
    }
    // Sets blocks and count to fit n, growing or shrinking. Unlike SetCount it can give blocks up,
    // but it keeps at least one.
    void Resize(int n) {
        // Rounds up to whole blocks: with block size 16, n = 17 gives 32 / 16 = 2, and n = 0 gives
        // 15 / 16 = 0, which the maximum lifts to 1.
        const int needed = std::max(1, (n + mBlockSize - 1) / mBlockSize);
        // Saved first because SetBlocks overwrites mBlocks, and the choice of what to zero depends
        // on whether the blocks grew.
        const int oldBlocks = mBlocks;
        if (needed != mBlocks) SetBlocks(needed);
        // A gain in blocks zeroes from the old count, a drop in count zeroes from the new one.
        // Growth within the present blocks zeroes nothing, so bytes left behind by an earlier
        // SetCount show up again as items.
        if (needed > oldBlocks) {
            Zero(mCount * mItemSize, End());
        } else if (n < mCount) {
            Zero(n * mItemSize, End());
        }
        mCount = n;
    }
    void AddMultiple(int n) {
        // Adding nothing must change nothing: going on would give an empty model a block and zero
        // the bytes behind the count.
        if (n == 0) return;
        // Count 14 plus 5 with block size 16 gives 34 / 16 = 2 blocks.
        const int needed = std::max(1, (mCount + n + mBlockSize - 1) / mBlockSize);
        if (needed > mBlocks) SetBlocks(needed);
        // Zeroes up to the end of the needed blocks, which may come before the end of the storage.
        // With block size 16, three blocks, count 2 and n = 3, one block is needed: items 2..15
        // become zero and items 16..47 keep their bytes.
        Zero(mCount * mItemSize, needed * mBlockSize * mItemSize);
        mCount += n;
    }
    void AppendItems(const unsigned char* items, int n) {
        // Taken before AddMultiple raises the count, otherwise the items would land behind their
        // place.
        const int from = mCount * mItemSize;
        AddMultiple(n);
        for (int b = 0; b < n * mItemSize; ++b) mBytes[from + b] = items[b];
    }
    // Growth goes through AddMultiple and so reads as zero; shrinking lowers the count alone and
    // leaves blocks and bytes as they were.
    void SetCount(int n) {
        if (n > mCount) {
            AddMultiple(n - mCount);
        } else {
            mCount = n;
        }
    }
    // Keeps blocks and bytes, so later inserts refill the same storage. Clear drops both, and a
    // block gained after it starts with open bytes.
    void Empty() { mCount = 0; }
    void Clear() {
        mBytes.clear();
        mBlocks = 0;
        mCount = 0;
    }

    // Every byte the rules fix must match, as must the count and the blocks.
    void ExpectMatches(const KItemArray& array, const char* step) const {
        // A failed assertion leaves just this method, so callers test HasFatalFailure afterwards.
        // The block count is compared before the bytes because it bounds how far the loop may read
        // into the array's buffer.
        ASSERT_EQ(array.GetCount(), mCount) << step;
        ASSERT_EQ(array.GetBlocks(), mBlocks) << step;
        const auto* bytes = static_cast<const unsigned char*>(array.GetBuffer());
        for (int b = 0; b < End(); ++b) {
            // Open bytes are skipped, but bytes beyond the count are compared whenever the rules
            // fix them.
            if (mBytes[b] >= 0) {
                ASSERT_EQ(bytes[b], mBytes[b]) << step << " at byte " << b;
            }
        }
    }

    int Count() const { return mCount; }

private:
    int End() const { return mBlocks * mBlockSize * mItemSize; }
    // Kept bytes stay unchanged and new ones start as -1. Blocks given up lose their values, so if
    // they come back they are open again until something writes them.
    void SetBlocks(int blocks) {
        mBlocks = blocks;
        mBytes.resize(static_cast<std::size_t>(End()), -1);
    }
    void Zero(int from, int to) {
        for (int b = from; b < to; ++b) mBytes[b] = 0;
    }

    int mBlockSize;
    int mItemSize;
    int mCount = 0;
    int mBlocks = 0;
    // Held as int so that -1 stays distinct from the byte values 0..255.
    std::vector<int> mBytes;
};

// Copies four bytes per item, so the array must have an item size of 4.
std::vector<std::int32_t> Contents(const KItemArray& array) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(array.GetCount()));
    // An empty array may have no buffer, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (!values.empty()) std::memcpy(values.data(), array.GetBuffer(), values.size() * 4);
    return values;
}

// Adds one value at a time, so the block count is the number of values rounded up to whole blocks:
// four values in blocks of two give 2.
KArrayTemplate<std::int32_t> MakeArray(std::initializer_list<std::int32_t> values,
                                       int blockSize = 16) {
    KArrayTemplate<std::int32_t> array(blockSize);
    for (std::int32_t v : values) array.Add(v);
    return array;
}

// Writes from item 0 without regard to the count, so the buffer must hold at least the given
// number of items.
void FillBytes(KItemArray& array, unsigned char byte, int items) {
    std::memset(array.GetBuffer(), byte, static_cast<std::size_t>(items * array.GetItemSize()));
}

// Tests items fromItem up to but not including toItem. The range may pass the count, as long as it
// stays inside the buffer.
bool AllBytesAre(const KItemArray& array, int fromItem, int toItem, unsigned char byte) {
    const auto* bytes = static_cast<const unsigned char*>(array.GetBuffer());
    for (int b = fromItem * array.GetItemSize(); b < toItem * array.GetItemSize(); ++b) {
        if (bytes[b] != byte) return false;
    }
    return true;
}

}  // namespace

TEST(KItemArray, BlockSizeBelowTwoGivesOneItemPerBlock) {
    struct Case {
        int blockSize;
        int expectedBlockSize;
        int appends;
        int expectedBlocks;
    };
    // Block sizes -3, 0 and 1 all act as 1, so five appends need five blocks. Size 2 rounds 5 / 2
    // up to 3, and 16 against 17 appends shows the step to a second block of 16.
    const Case cases[] = {{-3, 1, 5, 5}, {0, 1, 5, 5},    {1, 1, 5, 5},
                          {2, 2, 5, 3},  {16, 16, 16, 1}, {16, 16, 17, 2}};
    for (const Case& c : cases) {
        KItemArray array(c.blockSize, 4);
        EXPECT_EQ(array.GetBlockSize(), c.expectedBlockSize);
        EXPECT_EQ(array.GetBuffer(), nullptr);
        // INT_MAX is clamped to the count, which makes this an append; the return value is the
        // place where the item landed.
        for (std::int32_t i = 0; i < c.appends; ++i) ASSERT_EQ(array.InsertAt(INT_MAX, &i), i);
        EXPECT_EQ(array.GetBlocks(), c.expectedBlocks) << "block size " << c.blockSize;
        std::vector<std::int32_t> expected(static_cast<std::size_t>(c.appends));
        for (int i = 0; i < c.appends; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(Contents(array), expected);
    }
}

TEST(KItemArray, InsertAtPlacesAndClampsIndex) {
    struct Case {
        int index;
        int expectedIndex;
        std::vector<std::int32_t> expected;
    };
    // Index 3 equals the count and is a plain append; 4 and 1000 are clamped to it. A negative
    // index is refused instead: the call returns -1 and the items stay.
    const Case cases[] = {
        {0, 0, {9, 1, 2, 3}}, {1, 1, {1, 9, 2, 3}},    {3, 3, {1, 2, 3, 9}},
        {4, 3, {1, 2, 3, 9}}, {1000, 3, {1, 2, 3, 9}}, {-1, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        auto array = MakeArray({1, 2, 3});
        const std::int32_t item = 9;
        EXPECT_EQ(array.InsertAt(c.index, &item), c.expectedIndex) << "index " << c.index;
        EXPECT_EQ(Contents(array), c.expected) << "index " << c.index;
    }
}

TEST(KItemArray, RemoveAtClosesTheGapAndKeepsStorage) {
    auto array = MakeArray({1, 2, 3, 4}, 2);
    ASSERT_EQ(array.GetBlocks(), 2);
    array.RemoveAt(1);
    EXPECT_EQ(Contents(array), (std::vector<std::int32_t>{1, 3, 4}));
    // The indexes refer to the shortened array: {1, 3, 4} loses the 4 at index 2, then the 1 at
    // index 0, leaving 3.
    array.RemoveAt(2);
    array.RemoveAt(0);
    EXPECT_EQ(Contents(array), (std::vector<std::int32_t>{3}));
    // One item would fit in one block, yet removal gives no block back.
    EXPECT_EQ(array.GetBlocks(), 2);
    array.RemoveAt(1);  // out of range: ignored
    array.RemoveAt(-1);
    EXPECT_EQ(Contents(array), (std::vector<std::int32_t>{3}));
}

TEST(KItemArray, ClearFreesAndEmptyKeeps) {
    auto array = MakeArray({1, 2, 3});
    array.Empty();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlocks(), 1);
    EXPECT_NE(array.GetBuffer(), nullptr);
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlocks(), 0);
    EXPECT_EQ(array.GetBuffer(), nullptr);
    // Clear drops the storage but not the layout, which is why the Add below works without setting
    // the sizes again.
    EXPECT_EQ(array.GetBlockSize(), 16);
    EXPECT_EQ(array.GetItemSize(), 4);
    EXPECT_EQ(array.Add(7), 0);  // usable again after Clear
}

TEST(KItemArray, ResizeZeroesByItsRules) {
    KItemArray array(16, 4);
    ASSERT_TRUE(array.Resize(16));
    // A nonzero pattern over the whole block makes any later zeroing visible, also beyond the
    // count.
    FillBytes(array, 0xAB, 16);
    ASSERT_TRUE(array.SetCount(3));  // shrinking the count leaves the bytes

    ASSERT_TRUE(array.Resize(10));  // within the block: items 3..9 keep their bytes
    EXPECT_EQ(array.GetBlocks(), 1);
    EXPECT_TRUE(AllBytesAre(array, 3, 16, 0xAB));

    ASSERT_TRUE(array.SetCount(3));
    ASSERT_TRUE(array.Resize(20));  // a second block: items 3..31 zeroed
    EXPECT_EQ(array.GetBlocks(), 2);
    EXPECT_TRUE(AllBytesAre(array, 0, 3, 0xAB));
    EXPECT_TRUE(AllBytesAre(array, 3, 32, 0));

    // Covers both blocks, 32 items, although the count is just 20.
    FillBytes(array, 0xCD, 32);
    ASSERT_TRUE(array.Resize(0));  // one block kept, all of it zeroed
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlocks(), 1);
    EXPECT_TRUE(AllBytesAre(array, 0, 16, 0));
}

TEST(KItemArray, SetCountShrinksWithoutZeroingAndRegrowsZeroed) {
    auto array = MakeArray({1, 2, 3, 4, 5});
    ASSERT_TRUE(array.SetCount(2));
    EXPECT_EQ(array.GetBlocks(), 1);
    // Read through the raw pointer, as item 4 lies beyond the count of 2 but still within the
    // first block.
    EXPECT_EQ(array.GetArray()[4], 5);  // bytes beyond the count untouched
    ASSERT_TRUE(array.SetCount(5));
    // The old 3, 4 and 5 must not come back: growing by SetCount zeroes from the old count on,
    // where Resize within a block would have kept them.
    EXPECT_EQ(Contents(array), (std::vector<std::int32_t>{1, 2, 0, 0, 0}));
    EXPECT_FALSE(array.SetCount(-1));
    EXPECT_EQ(array.GetCount(), 5);
}

// Random sequences of every operation, checked byte for byte against the literal rules: the
// geometric growth underneath must not show through counts, blocks or bytes.
TEST(KItemArray, MatchesLiteralRulesOverRandomOperations) {
    for (int blockSize : {1, 3, 16}) {
        // A fixed seed repeats the same sequence on each run, so the step named in a failure can
        // be reached again.
        std::mt19937 random(static_cast<unsigned>(blockSize));
        KItemArray array(blockSize, 4);
        LiteralArray model(blockSize, 4);
        std::int32_t next = 1;
        for (int step = 0; step < 3000; ++step) {
            const int op = static_cast<int>(random() % 100);
            const int count = model.Count();
            // Ranges from 0 to count + 19, so it falls on both sides of the count and reaches
            // clamped inserts, shrinking and growth over block boundaries.
            const int arg = static_cast<int>(random() % static_cast<unsigned>(count + 20));
            if (op < 45) {
                // The factor is odd, so modulo 2^32 each insert gets a different item; 3 becomes
                // 0x03030303. The product is unsigned because a signed one could overflow.
                const std::uint32_t item = static_cast<std::uint32_t>(next++) * 0x01010101u;
                ASSERT_EQ(array.InsertAt(arg, &item), std::min(arg, count));
                model.InsertAt(arg, reinterpret_cast<const unsigned char*>(&item));
            } else if (op < 60 && count > 0) {
                // Reached just when there is an item to remove. With an empty model the same draw
                // falls through to the Resize branch, as a number below 60 is also below 70.
                array.RemoveAt(arg % count);
                model.RemoveAt(arg % count);
            } else if (op < 70) {
                ASSERT_TRUE(array.Resize(arg));
                model.Resize(arg);
            } else if (op < 80) {
                // The remainder runs from 0 to 6, so adding nothing is tried too.
                ASSERT_TRUE(array.AddMultiple(arg % 7));
                model.AddMultiple(arg % 7);
            } else if (op < 92) {
                ASSERT_TRUE(array.SetCount(arg));
                model.SetCount(arg);
            } else if (op < 97) {
                array.Empty();
                model.Empty();
            } else {
                array.Clear();
                model.Clear();
            }
            model.ExpectMatches(array, ("step " + std::to_string(step)).c_str());
            if (HasFatalFailure()) return;
        }
    }
}

// Bulk appends and reservations mixed with the single-item operations they stand in for.
TEST(KItemArray, AppendItemsAndReserveItemsFollowTheLiteralRules) {
    for (int blockSize : {1, 5, 16}) {
        std::mt19937 random(static_cast<unsigned>(100 + blockSize));
        KItemArray array(blockSize, 4);
        LiteralArray model(blockSize, 4);
        std::int32_t next = 1;
        for (int step = 0; step < 2000; ++step) {
            const int op = static_cast<int>(random() % 100);
            const int arg = static_cast<int>(random() % 40u);
            if (op < 35) {
                // Yields 0 to 22 items. An arg of 0 or 23 gives an empty vector, whose data
                // pointer may be null, together with a count of 0.
                std::vector<std::uint32_t> items(static_cast<std::size_t>(arg % 23));
                for (auto& item : items) item = static_cast<std::uint32_t>(next++) * 0x01010101u;
                ASSERT_TRUE(array.AppendItems(items.data(), static_cast<int>(items.size())));
                model.AppendItems(reinterpret_cast<const unsigned char*>(items.data()),
                                  static_cast<int>(items.size()));
            } else if (op < 50) {
                // The model gets no matching call: the comparison after this step shows that
                // reserving leaves count, blocks and fixed bytes unchanged.
                ASSERT_TRUE(array.ReserveItems(model.Count() + arg * 3));
            } else if (op < 75) {
                const std::uint32_t item = static_cast<std::uint32_t>(next++) * 0x01010101u;
                ASSERT_EQ(array.InsertAt(INT_MAX, &item), model.Count());
                model.InsertAt(INT_MAX, reinterpret_cast<const unsigned char*>(&item));
            } else if (op < 85) {
                ASSERT_TRUE(array.Resize(arg));
                model.Resize(arg);
            } else if (op < 95) {
                ASSERT_TRUE(array.SetCount(arg));
                model.SetCount(arg);
            } else {
                array.Clear();
                model.Clear();
            }
            model.ExpectMatches(array, ("step " + std::to_string(step)).c_str());
            if (HasFatalFailure()) return;
        }
    }
}

// Appends take a short path for the usual item sizes and open the next block there when the
// buffer already holds it; the bytes and the block count must stay those of the literal rules,
// for those sizes and the others, across block boundaries, shrinking and regrowth.
TEST(KItemArray, AppendsOfEveryItemSizeMatchTheLiteralRules) {
    for (int itemSize : {1, 4, 8, 12, 16, 20, 24, 32, 40}) {
        for (int blockSize : {1, 2, 16}) {
            // Differs for each pair of sizes, as the block sizes stay below 100: 12 and 16 give
            // 1216.
            std::mt19937 random(static_cast<unsigned>(itemSize * 100 + blockSize));
            KItemArray array(blockSize, itemSize);
            LiteralArray model(blockSize, itemSize);
            std::vector<unsigned char> item(static_cast<std::size_t>(itemSize));
            unsigned char next = 1;
            for (int step = 0; step < 600; ++step) {
                const int op = static_cast<int>(random() % 100);
                const int count = model.Count();
                if (op < 85) {
                    // The counter wraps from 255 to 0, which is well defined for an unsigned type,
                    // so zero bytes turn up in items as well.
                    for (unsigned char& byte : item) byte = next++;
                    ASSERT_EQ(array.InsertAt(INT_MAX, item.data()), count);
                    model.InsertAt(count, item.data());
                } else if (op < 95) {
                    // Halving gives up blocks, so later appends must count them again. On an empty
                    // array it is Resize(0), which still leaves one block.
                    const int kept = count / 2;
                    ASSERT_TRUE(array.Resize(kept));
                    model.Resize(kept);
                } else {
                    // Blocks stay counted after this, so the following appends refill them and
                    // must not raise the block count until they are full.
                    array.Empty();
                    model.Empty();
                }
                const std::string where = "item size " + std::to_string(itemSize) +
                                          ", block size " + std::to_string(blockSize) + ", step " +
                                          std::to_string(step);
                model.ExpectMatches(array, where.c_str());
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(KItemArray, ExactlyReservedRoomTakesThatManyAppendsAndCountsBlocksAsUsual) {
    MemoryHookGuard hooks;
    KItemArray array(16, 8);
    ASSERT_TRUE(array.ReserveExactItems(5));
    // Reserved room is not a block yet; the block count follows from the appends.
    EXPECT_EQ(array.GetBlocks(), 0);
    // Taken after the reservation, so that the differences below cover the appends alone.
    const auto before = MemoryHookGuard::Counters();
    for (std::int64_t i = 0; i < 5; ++i) ASSERT_EQ(array.InsertAt(INT_MAX, &i), i);
    const auto after = MemoryHookGuard::Counters();
    EXPECT_EQ(after.allocate - before.allocate, 0);
    EXPECT_EQ(after.reallocate - before.reallocate, 0);
    EXPECT_EQ(array.GetBlocks(), 1);
    const std::int64_t more = 5;
    ASSERT_EQ(array.InsertAt(INT_MAX, &more), 5);  // past the room: the array grows as ever
    EXPECT_EQ(static_cast<const std::int64_t*>(array.GetItem(5))[0], 5);
    EXPECT_TRUE(array.ReserveExactItems(-1));

    // Set after the first array is finished, so the refusal hits the new array's first request for
    // memory.
    hooks.FailAfter(0);
    KItemArray refused(16, 8);
    EXPECT_FALSE(refused.ReserveExactItems(3));
    EXPECT_EQ(refused.GetBuffer(), nullptr);
}

// Room reserved exactly may end inside a block or short of the first one (a small mesh's arrays
// hold just their polygons): each append into it must allocate nothing and count the blocks the
// literal rules count, at the boundaries inside the room and past it, where the array grows as
// ever; the items must all read back.
TEST(KItemArray, AppendsIntoExactRoomCountBlocksAtEveryBoundary) {
    struct Case {
        int blockSize;
        int itemSize;
        int room;
    };
    // The rooms end at different places: 6 of 16 stops inside the first block, 16 fills it, 17
    // reaches one item into the second. Block size 1 puts a boundary at every item.
    const Case cases[] = {{16, 4, 6},  {16, 4, 16}, {16, 4, 17}, {16, 4, 24}, {16, 8, 1},
                          {4, 12, 9},  {2, 16, 5},  {1, 32, 3},  {3, 24, 7}};
    for (const Case& c : cases) {
        const std::string where = "block size " + std::to_string(c.blockSize) + ", item size " +
                                  std::to_string(c.itemSize) + ", room " + std::to_string(c.room);
        MemoryHookGuard hooks;
        KItemArray array(c.blockSize, c.itemSize);
        LiteralArray model(c.blockSize, c.itemSize);
        ASSERT_TRUE(array.ReserveExactItems(c.room)) << where;
        std::vector<unsigned char> item(static_cast<std::size_t>(c.itemSize));
        std::vector<unsigned char> written;
        unsigned char next = 1;
        // Three appends beyond the room make the array grow out of an exact buffer; the allocation
        // counters are checked just for those inside it.
        for (int i = 0; i < c.room + 3; ++i) {
            for (unsigned char& byte : item) byte = next++;
            const auto before = MemoryHookGuard::Counters();
            ASSERT_EQ(array.InsertAt(INT_MAX, item.data()), i) << where;
            const auto after = MemoryHookGuard::Counters();
            if (i < c.room) {
                EXPECT_EQ(after.allocate - before.allocate, 0) << where << ", item " << i;
                EXPECT_EQ(after.reallocate - before.reallocate, 0) << where << ", item " << i;
            }
            model.InsertAt(i, item.data());
            // A second record beside the model, so the bytes can be read back in one piece at the
            // end, after the buffer may have moved.
            written.insert(written.end(), item.begin(), item.end());
            // Blocks for i + 1 items, rounded up: with block size 16, i = 15 gives 31 / 16 = 1 and
            // i = 16 gives 32 / 16 = 2.
            ASSERT_EQ(array.GetBlocks(), (i + c.blockSize) / c.blockSize) << where << ", item " << i;
            model.ExpectMatches(array, where.c_str());
            if (HasFatalFailure()) return;
        }
        const auto* bytes = static_cast<const unsigned char*>(array.GetBuffer());
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + written.size()), written) << where;
    }
}

TEST(KItemArray, ReservedRoomTakesAppendsWithoutAllocating) {
    MemoryHookGuard hooks;
    KItemArray array(16, 8);
    ASSERT_TRUE(array.ReserveItems(1000));
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlocks(), 0);
    const auto before = MemoryHookGuard::Counters();
    for (std::int64_t i = 0; i < 1000; ++i) ASSERT_EQ(array.InsertAt(INT_MAX, &i), i);
    const std::int64_t more[3] = {7, 8, 9};
    // 1000 items reach into the 63rd block of 16, which ends at 1008, so three more fit without an
    // allocation. ReserveItems thus makes room for whole blocks, unlike ReserveExactItems.
    ASSERT_TRUE(array.AppendItems(more, 3));  // the last block's room
    const auto after = MemoryHookGuard::Counters();
    EXPECT_EQ(after.allocate - before.allocate, 0);
    EXPECT_EQ(after.reallocate - before.reallocate, 0);
    EXPECT_EQ(static_cast<const std::int64_t*>(array.GetItem(1002))[0], 9);
    // Asking for no room, or for less than none, counts as success because nothing has to be done.
    EXPECT_TRUE(array.ReserveItems(0));
    EXPECT_TRUE(array.ReserveItems(-3));

    hooks.FailAfter(0);
    KItemArray refused(16, 8);
    EXPECT_FALSE(refused.ReserveItems(10));
    // Appending to an array that cannot get memory fails as a whole: no item is counted and no
    // buffer is left.
    EXPECT_FALSE(refused.AppendItems(more, 3));
    EXPECT_EQ(refused.GetCount(), 0);
    EXPECT_EQ(refused.GetBuffer(), nullptr);
    EXPECT_FALSE(array.AppendItems(more, -1));
    // A null source is refused if items are to be read from it, and accepted with a count of 0.
    // The count of 1003 below shows that none of these calls added anything.
    EXPECT_FALSE(array.AppendItems(nullptr, 2));
    EXPECT_TRUE(array.AppendItems(nullptr, 0));
    EXPECT_EQ(array.GetCount(), 1003);
}

// A count set exactly holds no partly empty block, yet the array reads as under SetCount: the items
// counted later, by appends or by Resize within the blocks, read their own bytes or zero.
TEST(KItemArray, ExactCountGrowsLikeSetCount) {
    KArrayTemplate<std::int64_t> array(16);
    ASSERT_TRUE(array.SetCountExact(3));
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetBlocks(), 1);
    EXPECT_TRUE(AllBytesAre(array, 0, 3, 0));
    array[1] = 11;
    // The exact count left no room promised for a fourth item, so this append has to find its own,
    // although the one counted block would seem to hold it.
    ASSERT_EQ(array.Add(42), 3);
    ASSERT_TRUE(array.Resize(10));  // within the block
    EXPECT_EQ(array[1], 11);
    EXPECT_EQ(array[3], 42);
    // The one block already counted covers ten items, but the buffer behind it may have been
    // shorter. Items 4..9 must still read as zero and not as whatever memory the growth brought
    // in.
    EXPECT_TRUE(AllBytesAre(array, 4, 10, 0));
    ASSERT_TRUE(array.SetCountExact(2));   // shrinking keeps storage and bytes
    ASSERT_TRUE(array.SetCountExact(20));  // a second block, zeroed from the old count
    EXPECT_EQ(array.GetBlocks(), 2);
    EXPECT_EQ(array[1], 11);
    // The 42 once stored at item 3 lies past the shrunken count of 2, so growing must wipe it.
    EXPECT_TRUE(AllBytesAre(array, 2, 20, 0));
    for (std::int64_t i = 20; i < 40; ++i) ASSERT_EQ(array.Add(i), i);
    EXPECT_EQ(array[39], 39);
    // 40 items in blocks of 16 make 2.5, rounded up to 3.
    EXPECT_EQ(array.GetBlocks(), 3);

    MemoryHookGuard hooks;
    hooks.FailAfter(0);
    KArrayTemplate<std::int64_t> refused(16);
    EXPECT_FALSE(refused.SetCountExact(5));
    EXPECT_EQ(refused.GetCount(), 0);
    EXPECT_EQ(refused.GetBuffer(), nullptr);
    EXPECT_FALSE(array.SetCountExact(-1));
}

// An item of the array itself, passed by reference, must be read before the buffer moves or
// shifts: at every count (so at every growth) and at every insertion place.
TEST(KArrayTemplate, AddingAndInsertingItsOwnItems) {
    // With blocks of four, these counts include full arrays, where the insert may move the buffer,
    // and partly filled ones, where items just shift.
    for (int count = 1; count <= 40; ++count) {
        for (int from = 0; from < count; from += 3) {
            // Inserting at or before the source shifts the source itself up by one; inserting just
            // after it or at the end leaves it in place unless the buffer moves.
            for (int at : {0, from, from + 1, count}) {
                KArrayTemplate<std::uint64_t> array(4);
                std::vector<std::uint64_t> model;
                for (int i = 0; i < count; ++i) {
                    array.Add(1000u + static_cast<std::uint64_t>(i));
                    model.push_back(1000u + static_cast<std::uint64_t>(i));
                }
                model.insert(model.begin() + at, model[static_cast<std::size_t>(from)]);
                ASSERT_EQ(array.InsertAt(at, array[from]), at);
                model.push_back(model.front());
                // The insert has already made the count one larger, so the added item lands at
                // count + 1 and the total becomes count + 2.
                ASSERT_EQ(array.Add(array[0]), count + 1);
                ASSERT_EQ(
                    std::vector<std::uint64_t>(array.GetArray(), array.GetArray() + count + 2),
                    model)
                    << "count " << count << " from " << from << " at " << at;
            }
        }
    }
}

TEST(KItemArray, AppendingReallocatesRarely) {
    MemoryHookGuard hooks;
    KItemArray array(16, 8);
    for (std::int64_t i = 0; i < 100000; ++i) ASSERT_EQ(array.InsertAt(INT_MAX, &i), i);
    // 100000 / 16 is exactly 6250, with no partly filled block.
    EXPECT_EQ(array.GetBlocks(), 6250);
    // Growing one block at a time could take thousands of reallocations for 6250 blocks; the small
    // limit holds the array to growth in ever larger steps.
    EXPECT_LT(MemoryHookGuard::Counters().reallocate, 40);
    const auto* items = static_cast<const std::int64_t*>(array.GetBuffer());
    for (std::int64_t i = 0; i < 100000; ++i) ASSERT_EQ(items[i], i);
}

TEST(KItemArray, FailedGrowthReportsAndChangesNothing) {
    MemoryHookGuard hooks;
    auto array = MakeArray({1, 2}, 2);  // exactly full
    hooks.FailAfter(0);
    const std::int32_t item = 3;
    // Aimed at the front so that a shift done before the failed growth would show in the contents
    // compared below.
    EXPECT_EQ(array.InsertAt(0, &item), -1);
    EXPECT_FALSE(array.Resize(100));
    EXPECT_FALSE(array.AddMultiple(100));
    EXPECT_FALSE(array.SetCount(100));
    EXPECT_EQ(Contents(array), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(array.GetBlocks(), 1);

    KItemArray empty(16, 4);
    EXPECT_EQ(empty.InsertAt(0, &item), -1);
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetBlocks(), 0);
    hooks.NeverFail();
    // A failed first allocation must leave the array usable: once memory is available again the
    // same insert succeeds.
    EXPECT_EQ(empty.InsertAt(0, &item), 0);
}

TEST(KItemArray, OversizedCountsAreRefusedWithoutAllocating) {
    MemoryHookGuard hooks;
    KItemArray array(16, 4);
    EXPECT_FALSE(array.Resize(INT_MAX));  // blocks x block size would pass INT_MAX
    EXPECT_FALSE(array.Resize(-1));
    ASSERT_TRUE(array.AddMultiple(5));
    // 5 + (INT_MAX - 4) is one more than an int can hold, so the sum has to be checked before it
    // is formed.
    EXPECT_FALSE(array.AddMultiple(INT_MAX - 4));
    EXPECT_FALSE(array.AddMultiple(-1));
    EXPECT_EQ(array.GetCount(), 5);
    // The single reallocation belongs to AddMultiple(5); the refused calls made none. No earlier
    // snapshot is subtracted, so the figure relies on the counter starting from zero with the
    // guard.
    EXPECT_EQ(MemoryHookGuard::Counters().reallocate, 1);
}

TEST(KItemArray, GrowingAfterBlockSizeChangeStaysInsideTheBuffer) {
    auto array = MakeArray({1, 2, 3}, 2);  // two blocks of two
    array.SetBlockSize(64);                // blocks x block size now claims 128 items
    // The buffer was made for blocks of two, so room must be judged by what was allocated and not
    // by 2 x 64. Running to 200 passes the claimed 128 items as well.
    for (std::int32_t i = 4; i <= 200; ++i) ASSERT_GE(array.Add(i), 0);
    ASSERT_TRUE(array.Resize(300));
    EXPECT_EQ(array.GetArray()[199], 200);
    EXPECT_EQ(array.GetArray()[299], 0);
}

// With a smaller block size the count lies past the counted blocks: the next append counts the
// blocks afresh from the count, whatever room the buffer has.
TEST(KItemArray, AppendAfterBlockSizeShrinkRecountsTheBlocks) {
    KArrayTemplate<std::int64_t> array(16);
    for (std::int64_t i = 0; i < 20; ++i) array.Add(i);
    ASSERT_EQ(array.GetBlocks(), 2);
    // Two counted blocks now stand for 8 items while the array holds 20.
    array.SetBlockSize(4);
    const std::int64_t item = 20;
    ASSERT_EQ(array.InsertAt(INT_MAX, &item), 20);
    // 21 items in blocks of four give (21 + 3) / 4 = 6; the 22nd item still fits in the sixth
    // block.
    EXPECT_EQ(array.GetBlocks(), 6);
    ASSERT_EQ(array.Add(21), 21);
    EXPECT_EQ(array.GetBlocks(), 6);
    EXPECT_EQ(array[21], 21);
}

TEST(KItemArray, AddVectorsRoundTrip) {
    // Different block sizes make 300 items cross one boundary here and many in the second array.
    KItemArray points(256, sizeof(KVizVec4));
    KItemArray uvs(16, sizeof(KVizVec2));
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(points.AddVec4(KVizVec4(i, -i, 0.5 * i, 1.0)), i);
        ASSERT_EQ(uvs.AddVec2(KVizVec2(0.25 * i, 1.0 - i)), i);
    }
    for (int i = 0; i < 300; ++i) {
        // Fetched after the last append, since growth may move the buffer and leave earlier
        // pointers dangling.
        const auto* p = static_cast<const KVizVec4*>(points.GetItem(i));
        const auto* uv = static_cast<const KVizVec2*>(uvs.GetItem(i));
        // Exact comparison is fine: whole numbers and quarters of this size have exact binary
        // floating-point values.
        EXPECT_EQ(p->mData[1], -i);
        EXPECT_EQ(p->mData[3], 1.0);
        EXPECT_EQ(uv->mData[0], 0.25 * i);
    }
    KItemArray ints(16, 4);  // too small an item for a vector
    EXPECT_EQ(ints.AddVec4(KVizVec4()), -1);
    EXPECT_EQ(ints.AddVec2(KVizVec2()), -1);
}

TEST(KItemArray, MoveLeavesTheSourceEmpty) {
    auto array = MakeArray({4, 5, 6});
    KArrayTemplate<std::int32_t> moved(std::move(array));
    EXPECT_EQ(Contents(moved), (std::vector<std::int32_t>{4, 5, 6}));
    // Reading the moved-from array is intended: it has to be empty and must no longer point at the
    // buffer that the new array took over.
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBuffer(), nullptr);
}

namespace {
// Counts its own destruction and then deletes itself, so it must be created with new and not
// touched after Destroy. The counter it points to has to outlive it.
struct Owned {
    int* destroyed;
    void Destroy(bool recursive) {
        // Releasing an item through the array has to ask for a non-recursive destroy.
        EXPECT_FALSE(recursive);
        ++*destroyed;
        delete this;
    }
};
}  // namespace

TEST(KItemArray, ReleaseItemDestroysNonNullItems) {
    int destroyed = 0;
    KArrayTemplate<Owned*> owned;
    owned.Add(new Owned{&destroyed});
    owned.Add(nullptr);
    owned.Add(new Owned{&destroyed});
    // Goes from last to first, so that an item leaving the array would not shift those still to
    // come. The null entry must report success too, without being destroyed.
    for (int i = owned.GetCount() - 1; i >= 0; --i) EXPECT_TRUE(KArrayReleaseItem(owned, owned[i]));
    EXPECT_EQ(destroyed, 2);
}

TEST(KErrorState, CodesAndTexts) {
    // The second entry is null on purpose: a code inside the table may still have no text.
    static const char* const table[] = {"Object not found", nullptr};
    KErrorState state(table, 2);
    EXPECT_EQ(state.GetLastErrorID(), -1);
    EXPECT_STREQ(state.GetLastErrorString(), "");

    struct Case {
        int code;
        const char* text;  // null: the one-argument form
        int expectedCode;
        const char* expectedText;
    };
    // The rows run in order on one state, so a row also checks that nothing of the row before it
    // lingers. Moving them would lose the check that the table's text returns after a given one.
    const Case cases[] = {
        {0, nullptr, 0, "Object not found"},
        {1, nullptr, 1, ""},  // an entry without text
        {7, nullptr, 7, ""},  // beyond the table: no text, nothing read past it
        {-2, nullptr, -2, ""},
        {0, "Node \"x\" missing", 0, "Node \"x\" missing"},
        {0, nullptr, 0, "Object not found"},  // the table's text again after a given one
        {1, nullptr, 1, ""},
        {0, "", 0, ""},  // a given empty text, not the table's
    };
    for (const Case& c : cases) {
        // Null selects the one-argument form; the empty string in the last row is not null and
        // goes through as a given text.
        if (c.text) {
            state.SetLastError(c.code, c.text);
        } else {
            state.SetLastError(c.code);
        }
        EXPECT_EQ(state.GetLastErrorID(), c.expectedCode);
        EXPECT_STREQ(state.GetLastErrorString(), c.expectedText);
    }
    state.SetLastErrorString("only the text");
    EXPECT_EQ(state.GetLastErrorID(), 0);
    EXPECT_STREQ(state.GetLastErrorString(), "only the text");
    state.SetLastError(0);
    state.SetLastErrorString(nullptr);
    EXPECT_EQ(state.GetLastErrorID(), 0);
    // Clearing the text with null gives an empty one and does not fall back to the table's text
    // for code 0.
    EXPECT_STREQ(state.GetLastErrorString(), "");
    // A copy reads the same.
    state.SetLastError(0);
    const KErrorState copy = state;
    EXPECT_STREQ(copy.GetLastErrorString(), "Object not found");
    // A given text is the copy's own: changing or clearing either leaves the other's.
    state.SetLastError(1, "Given text");
    KErrorState given = state;
    KErrorState assigned(table, 2);
    // Gives the target a text of its own first, so the assignment has something to replace.
    assigned.SetLastError(0, "Earlier text");
    assigned = state;
    state.SetLastError(0, "Changed");
    EXPECT_STREQ(given.GetLastErrorString(), "Given text");
    EXPECT_STREQ(assigned.GetLastErrorString(), "Given text");
    EXPECT_EQ(assigned.GetLastErrorID(), 1);
    given.Clear();
    EXPECT_STREQ(assigned.GetLastErrorString(), "Given text");
    // The source now reads its text from the table, so the given text held by the target must give
    // way to it.
    assigned = copy;
    EXPECT_STREQ(assigned.GetLastErrorString(), "Object not found");
    EXPECT_STREQ(state.GetLastErrorString(), "Changed");
    // A fixed text is read where it is; a given text after it is the status's own again.
    static const char kFixed[] = "Fixed text";
    state.SetLastErrorFixed(3, kFixed);
    EXPECT_EQ(state.GetLastErrorID(), 3);
    // Compares addresses and not characters, which shows that the text was not copied; the check
    // on fixedCopy does the same for a copied state.
    EXPECT_EQ(state.GetLastErrorString(), kFixed);
    const KErrorState fixedCopy = state;
    EXPECT_EQ(fixedCopy.GetLastErrorString(), kFixed);
    state.SetLastErrorFixed(2, nullptr);
    // A null fixed text reads as empty, so callers of GetLastErrorString get a valid string here
    // too.
    EXPECT_STREQ(state.GetLastErrorString(), "");
    state.SetLastErrorFixed(0, kFixed);
    state.SetLastErrorString("Own text");
    EXPECT_STREQ(state.GetLastErrorString(), "Own text");
    EXPECT_EQ(state.GetLastErrorID(), 0);
    // Brings back the values of a new state, code -1 and empty text, after a text of either kind
    // has been set.
    state.Clear();
    EXPECT_EQ(state.GetLastErrorID(), -1);
    EXPECT_STREQ(state.GetLastErrorString(), "");
}
