// The slot pool over random makes and frees: every live record keeps its address and its value
// while others come and go, a freed slot is given out again before the pool grows, and the pool
// grows only when every slot is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "core/support/kslot_pool.h"

namespace {

struct Record {
    std::uint64_t mKey;
    int mValue;
};

TEST(KSlotPool, LiveRecordsStayPutAndFreedSlotsAreReused) {
    KSlotPool<Record, 4> pool;
    std::map<Record*, std::uint64_t> live;
    std::mt19937 random(5);
    std::uint64_t next = 0;
    std::size_t mostLive = 0;
    for (int step = 0; step < 20000; ++step) {
        const bool make = live.empty() || random() % 3 != 0;
        if (make) {
            const std::size_t capacity = pool.Capacity();
            Record* record = pool.Make({next, static_cast<int>(next % 1000)});
            ASSERT_EQ(live.count(record), 0u) << "a live slot was given out twice";
            // The pool grows only when it is full, and then by as many as it held.
            if (live.size() < capacity) {
                EXPECT_EQ(pool.Capacity(), capacity);
            } else {
                EXPECT_EQ(pool.Capacity(), capacity == 0 ? 4 : 2 * capacity);
            }
            live[record] = next++;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            Record* freed = it->first;
            live.erase(it);
            pool.Free(freed);
            // The slot just freed is the next one out.
            Record* again = pool.Make({next, static_cast<int>(next % 1000)});
            EXPECT_EQ(again, freed);
            live[again] = next++;
            auto other = live.begin();
            std::advance(other, random() % live.size());
            pool.Free(other->first);
            live.erase(other);
        }
        mostLive = std::max(mostLive, live.size());
    }
    for (const auto& [record, key] : live) {
        EXPECT_EQ(record->mKey, key);
        EXPECT_EQ(record->mValue, static_cast<int>(key % 1000));
    }
    EXPECT_GE(pool.Capacity(), mostLive);
    EXPECT_LT(pool.Capacity(), 2 * mostLive + 4);
    pool.Clear();
    EXPECT_EQ(pool.Capacity(), 0u);
    EXPECT_NE(pool.Make({1, 1}), nullptr);
}

}  // namespace
