// The reader's chunked lists on their own: items stay where they were put, truncation drops only
// the end, and a chunk goes exactly when the last reader counted for it releases it, however its
// readers' ranges overlap.
#include <gtest/gtest.h>

#include <vector>

#include "formats/obj/kviz_obj_chunked_list_internal.h"

namespace {

// Chunks of four items.
using SmallChunks = ObjChunkedList<int, 2>;

SmallChunks Numbered(int count) {
    SmallChunks list;
    for (int i = 0; i < count; ++i) list.emplace_back(i);
    return list;
}

TEST(ObjChunkedListTest, ItemsStayInPlaceAndTruncationDropsTheEnd) {
    SmallChunks list = Numbered(10);
    const int* fifth = &list[5];
    for (int i = 10; i < 100; ++i) list.emplace_back(i);
    EXPECT_EQ(fifth, &list[5]);
    list.Truncate(6);
    ASSERT_EQ(list.size(), 6u);
    list.emplace_back(42);
    EXPECT_EQ(list[6], 42);
    EXPECT_EQ(list[5], 5);
    std::vector<int> pieces;
    list.EachPiece(2, 7, [&pieces](const int* begin, const int* end) {
        pieces.push_back(static_cast<int>(end - begin));
    });
    EXPECT_EQ(pieces, (std::vector<int>{2, 3}));
}

// Readers as ranges of items, counted in one visit each, then released in turn: which chunks are
// held after each release.
TEST(ObjChunkedListTest, AChunkGoesWithItsLastReader) {
    struct Range {
        std::size_t mFirst;
        std::size_t mLast;
    };
    const struct {
        const char* mName;
        std::vector<std::vector<Range>> mReaders;
        std::vector<std::size_t> mHeldAfter;
    } kCases[] = {
        {"apart", {{{0, 4}}, {{4, 8}}, {{8, 12}}}, {2, 1, 0}},
        {"sharing a chunk", {{{0, 6}}, {{6, 12}}}, {2, 0}},
        {"one reader twice in a chunk", {{{0, 1}, {2, 3}}, {{1, 2}, {4, 12}}}, {3, 0}},
        {"single items", {{{5, 6}, {6, 7}, {11, 12}}, {{0, 1}}}, {1, 0}},
        {"empty range", {{{3, 3}}, {{0, 12}}}, {3, 0}},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.mName);
        SmallChunks list = Numbered(12);
        for (const auto& reader : test.mReaders) {
            list.BeginVisit();
            for (const Range& range : reader) list.CountUse(range.mFirst, range.mLast);
        }
        for (std::size_t r = 0; r < test.mReaders.size(); ++r) {
            list.BeginVisit();
            for (const Range& range : test.mReaders[r]) list.ReleaseUse(range.mFirst, range.mLast);
            EXPECT_EQ(list.ChunksHeld(), test.mHeldAfter[r]) << "after reader " << r;
        }
    }
}

// Counting and releasing item by item meets each chunk once a visit, as ranges do.
TEST(ObjChunkedListTest, ItemByItemCountsAChunkOnceAVisit) {
    SmallChunks list = Numbered(12);
    const std::vector<std::vector<std::size_t>> readers = {{0, 1, 5, 0, 2}, {6, 7, 4}};
    for (const auto& items : readers) {
        list.BeginVisit();
        for (std::size_t item : items) list.CountUseOf(item);
    }
    list.BeginVisit();
    for (std::size_t item : readers[0]) list.ReleaseUseOf(item);
    // The second reader still holds the middle chunk; nobody ever held the last.
    EXPECT_EQ(list.ChunksHeld(), 2u);
    list.BeginVisit();
    for (std::size_t item : readers[1]) list.ReleaseUseOf(item);
    EXPECT_EQ(list.ChunksHeld(), 1u);
}

}  // namespace
