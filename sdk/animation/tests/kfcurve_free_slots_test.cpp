// A chunk's set of given back blocks: the lowest slot comes out first, whatever order the slots
// went in, across word edges, and a slot taken out is not answered again.
#include <gtest/gtest.h>

#include <vector>

#include "animation/kfcurve_free_slots_internal.h"

namespace {

constexpr int kSlots = 4096;

TEST(KFCurveFreeSlotsTest, LowestSlotComesOutFirst) {
    struct Case {
        const char* what;
        std::vector<int> added;
        std::vector<int> taken;
    };
    const Case cases[] = {
        {"one slot", {5}, {5}},
        {"added high to low", {4095, 64, 63, 0}, {0, 63, 64, 4095}},
        {"added low to high", {1, 2, 130}, {1, 2, 130}},
        {"word edges", {127, 128, 191, 192}, {127, 128, 191, 192}},
        {"last slot alone", {kSlots - 1}, {kSlots - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KFCurveFreeSlots<kSlots> slots;
        EXPECT_TRUE(slots.Empty());
        for (const int slot : c.added) slots.Add(slot);
        for (const int slot : c.taken) {
            ASSERT_FALSE(slots.Empty());
            EXPECT_EQ(slots.TakeLowest(), slot);
        }
        EXPECT_TRUE(slots.Empty());
        EXPECT_EQ(slots.TakeLowest(), -1);
    }
}

TEST(KFCurveFreeSlotsTest, ASlotAddedBelowThoseTakenComesOutNext) {
    // Taking moves the search past emptied words; a slot given back below them must still be found.
    KFCurveFreeSlots<kSlots> slots;
    slots.Add(3000);
    slots.Add(2000);
    EXPECT_EQ(slots.TakeLowest(), 2000);
    slots.Add(7);
    EXPECT_EQ(slots.TakeLowest(), 7);
    EXPECT_EQ(slots.TakeLowest(), 3000);
    slots.Add(2000);
    EXPECT_EQ(slots.TakeLowest(), 2000);
    EXPECT_TRUE(slots.Empty());
}

}  // namespace
