// An object owned or made in a room ends as it must: deleted when owned, only destructed when
// placed (the address sanitizer reports a delete of room that is not a heap block), and once.
#include <gtest/gtest.h>

#include "core/support/kowned_or_placed.h"

namespace {

struct CountedEnd {
    explicit CountedEnd(int* ended) : mEnded(ended) {}
    ~CountedEnd() { ++*mEnded; }
    int* mEnded;
};

}  // namespace

TEST(KOwnedOrPlacedTest, EndsEachObjectOnceTheWayItWasMade) {
    alignas(CountedEnd) unsigned char room[sizeof(CountedEnd)];
    int ended = 0;
    {
        KOwnedOrPlaced<CountedEnd> handle;
        EXPECT_FALSE(handle);
        handle.MakePlaced(room, &ended);
        EXPECT_TRUE(handle.IsPlaced());
        EXPECT_EQ(static_cast<void*>(handle.get()), static_cast<void*>(room));
        handle.MakeOwned(&ended);  // ends the placed one first
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(handle.IsPlaced());
        handle.Reset();
        EXPECT_EQ(ended, 2);
        handle.Reset();
        EXPECT_EQ(ended, 2);
        handle.MakePlaced(room, &ended);
    }
    EXPECT_EQ(ended, 3) << "the handle's end ends a placed object too";
    {
        KOwnedOrPlaced<CountedEnd> handle;
        handle.MakeOwned(&ended);
    }
    EXPECT_EQ(ended, 4) << "and deletes an owned one";
}
