// A list whose first items live in the list itself: items keep their order and values across the
// move to the heap, removal and clearing never free what is in place (the address sanitizer
// reports it).
#include <gtest/gtest.h>

#include <vector>

#include "core/support/ksmall_list.h"

namespace {

std::vector<int> SmallListItems(const KSmallList<int, 2>& list) {
    return std::vector<int>(list.begin(), list.end());
}

}  // namespace

TEST(SmallListTest, KeepsOrderInPlaceAndOnTheHeapAsAVectorWould) {
    KSmallList<int, 2> list;
    std::vector<int> expected;
    const char* begin = reinterpret_cast<const char*>(&list);
    for (int i = 0; i < 40; ++i) {
        list.push_back(i * 3);
        expected.push_back(i * 3);
        ASSERT_EQ(SmallListItems(list), expected) << i;
        const char* first = reinterpret_cast<const char*>(&list[0]);
        EXPECT_EQ(first >= begin && first < begin + sizeof list, i < 2) << i;
    }
    EXPECT_GE(list.capacity(), 40u);
    // Removal from the middle as a plug's owner does it: the last takes the place.
    list[5] = list.back();
    list.pop_back();
    expected[5] = expected.back();
    expected.pop_back();
    EXPECT_EQ(SmallListItems(list), expected);
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(7);
    EXPECT_EQ(SmallListItems(list), std::vector<int>{7});
}

TEST(SmallListTest, ReserveMovesToTheHeapOnlyPastTheRoomInPlace) {
    KSmallList<int, 2> list;
    list.push_back(1);
    list.reserve(2);
    EXPECT_EQ(list.capacity(), 2u);
    list.reserve(10);
    EXPECT_EQ(list.capacity(), 10u);
    EXPECT_EQ(SmallListItems(list), std::vector<int>{1});
}
