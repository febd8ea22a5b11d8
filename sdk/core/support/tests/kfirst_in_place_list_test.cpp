// A list whose first element lives in the list itself: every element ends once, the last first,
// addresses hold while the element lives, and a throwing constructor leaves the list as it was
// (the address sanitizer reports a free of the in-place element or a use after an end).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/support/kfirst_in_place_list.h"

namespace {

std::vector<int>& FirstInPlaceEnds() {
    static std::vector<int> ends;
    return ends;
}
int& FirstInPlaceNextId() {
    static int next = 0;
    return next;
}
bool& FirstInPlaceRefuse() {
    static bool refuse = false;
    return refuse;
}

// Not movable, as a layer is not; records its end; holds a heap block of its own, so that a
// second end would free it twice.
struct FirstInPlaceItem {
    FirstInPlaceItem() : mId(FirstInPlaceNextId()++), mText(100, 'x') {
        if (FirstInPlaceRefuse()) throw std::runtime_error("refused");
    }
    ~FirstInPlaceItem() { FirstInPlaceEnds().push_back(mId); }
    FirstInPlaceItem(const FirstInPlaceItem&) = delete;
    FirstInPlaceItem& operator=(const FirstInPlaceItem&) = delete;
    int mId;
    std::string mText;
};

class FirstInPlaceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        FirstInPlaceEnds().clear();
        FirstInPlaceNextId() = 0;
        FirstInPlaceRefuse() = false;
    }
    void TearDown() override { FirstInPlaceRefuse() = false; }
};

bool InsideList(const KFirstInPlaceList<FirstInPlaceItem>& list, const void* at) {
    const char* begin = reinterpret_cast<const char*>(&list);
    const char* p = static_cast<const char*>(at);
    return p >= begin && p < begin + sizeof list;
}

}  // namespace

TEST_F(FirstInPlaceListTest, FirstLivesInTheListOthersApartAndAllEndOnceLastFirst) {
    {
        KFirstInPlaceList<FirstInPlaceItem> list;
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.size(), 0u);
        FirstInPlaceItem* made[4];
        for (FirstInPlaceItem*& item : made) item = &list.EmplaceBack();
        ASSERT_EQ(list.size(), 4u);
        EXPECT_TRUE(InsideList(list, made[0]));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(list[static_cast<std::size_t>(i)], made[i]);
            EXPECT_EQ(made[i]->mId, i);
            if (i > 0) {
                EXPECT_FALSE(InsideList(list, made[i]));
            }
        }
        std::vector<int> visited;
        list.ForEach([&](const FirstInPlaceItem& item) { visited.push_back(item.mId); });
        EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));

        list.PopBack();
        EXPECT_EQ(FirstInPlaceEnds(), (std::vector<int>{3}));
        EXPECT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0], made[0]);
    }
    // The list's own end ends the rest, last first, the in-place one last.
    EXPECT_EQ(FirstInPlaceEnds(), (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(FirstInPlaceListTest, ClearedListMakesItsFirstInPlaceAgain) {
    KFirstInPlaceList<FirstInPlaceItem> list;
    list.EmplaceBack();
    list.EmplaceBack();
    list.Clear();
    EXPECT_EQ(FirstInPlaceEnds(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(list.empty());
    list.PopBack();  // nothing to end
    EXPECT_EQ(FirstInPlaceEnds().size(), 2u);
    FirstInPlaceItem& again = list.EmplaceBack();
    EXPECT_TRUE(InsideList(list, &again));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(again.mId, 2);
}

TEST_F(FirstInPlaceListTest, ThrowingConstructorLeavesTheListAsItWas) {
    for (int held = 0; held < 3; ++held) {
        SCOPED_TRACE(held);
        FirstInPlaceEnds().clear();
        KFirstInPlaceList<FirstInPlaceItem> list;
        for (int i = 0; i < held; ++i) list.EmplaceBack();
        FirstInPlaceRefuse() = true;
        EXPECT_THROW(list.EmplaceBack(), std::runtime_error);
        FirstInPlaceRefuse() = false;
        EXPECT_EQ(list.size(), static_cast<std::size_t>(held));
        EXPECT_TRUE(FirstInPlaceEnds().empty());
        FirstInPlaceItem& next = list.EmplaceBack();
        EXPECT_EQ(list[static_cast<std::size_t>(held)], &next);
    }
}
