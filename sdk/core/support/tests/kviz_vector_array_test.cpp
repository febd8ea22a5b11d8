/*
 * Checks that assigning one vector array to another replaces items and block size with an
 * independent copy, that self-assignment loses nothing, and that GetAt returns a copy.
 */
#include "core/support/kviz_vector_array.h"

#include <gtest/gtest.h>

namespace {

TEST(KVizVec4Array, AssignmentCopiesItemsInOrderAndTakesTheBlockSize) {
    KVizVec4Array source(4);
    for (int i = 0; i < 37; ++i) source.Add(KVizVec4(i, -i, 2 * i, 100 + i));
    KVizVec4Array target(64);
    // The target starts longer than the source, 50 items against 37, so leftovers would show in
    // the count.
    for (int i = 0; i < 50; ++i) target.Add(KVizVec4(-1, -1, -1, -1));

    target = source;
    EXPECT_EQ(target.GetBlockSize(), 4);
    ASSERT_EQ(target.GetCount(), 37);
    for (int i = 0; i < 37; ++i) {
        const KVizVec4 v = target.GetAt(i);
        EXPECT_EQ(v[0], i);
        EXPECT_EQ(v[1], -i);
        EXPECT_EQ(v[2], 2 * i);
        EXPECT_EQ(v[3], 100 + i);  // w is copied too, though equality ignores it
    }
    // The copy is independent of its source.
    source[0].Set(9, 9, 9, 9);
    EXPECT_EQ(target.GetAt(0)[0], 0);

    KVizVec4Array empty(8);
    target = empty;
    EXPECT_EQ(target.GetCount(), 0);
    EXPECT_EQ(target.GetBlockSize(), 8);
}

// An assignment that emptied its target before reading the source would leave nothing here.
TEST(KVizVec4Array, SelfAssignmentKeepsTheItems) {
    KVizVec4Array a;
    for (int i = 0; i < 20; ++i) a.Add(KVizVec4(i, i, i, i));
    KVizVec4Array& alias = a;
    a = alias;
    ASSERT_EQ(a.GetCount(), 20);
    EXPECT_EQ(a.GetAt(19)[3], 19);
}

TEST(KVizVec2Array, GetAtCopiesTheItem) {
    KVizVec2Array a;
    a.Add(KVizVec2(0.25, 0.75));
    a.Add(KVizVec2(1, 0));
    KVizVec2 v = a.GetAt(0);
    // Changes just the local copy, so the stored item must keep 0.25 and 0.75.
    v.Set(0, 5);
    EXPECT_FALSE(a.GetAt(0) != KVizVec2(0.25, 0.75));
    EXPECT_FALSE(a.GetAt(1) != KVizVec2(1, 0));
}

}  // namespace
