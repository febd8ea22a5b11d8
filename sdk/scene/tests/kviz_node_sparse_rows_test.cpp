// The node's sparse rows: whatever the order rows are held in (across the block's growth), each
// held row reads what was last written to it, no other row reads as held, and holding a row again
// keeps its values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scene/kviz_node_sparse_rows.h"

namespace kviz_node_sparse_rows_test {

struct Case {
    const char* name;
    std::vector<int> rows;  // held in this order; a row may come again
};

const Case kCases[] = {
    {"one row", {7}},
    {"the four limit bounds", {4, 5, 8, 9}},
    {"rising past two growths", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"falling past two growths", {63, 40, 33, 20, 15, 14, 9, 3, 1, 0}},
    {"interleaved, ends first", {0, 63, 31, 32, 1, 62, 16, 48, 2}},
    {"a row held again", {10, 3, 10, 20, 3, 10}},
    {"every row", {}},
};

std::vector<int> RowsOf(const Case& c) {
    if (!c.rows.empty()) return c.rows;
    std::vector<int> all;
    for (int row = 0; row < KVizNodeSparseRows::kMaxRows; ++row)
        all.push_back((row * 37) % KVizNodeSparseRows::kMaxRows);
    return all;
}

using Values = std::map<int, std::vector<double>>;

void ExpectHolds(const KVizNodeSparseRows& rows, const Values& expected, const std::string& where) {
    EXPECT_EQ(rows.Count(), static_cast<int>(expected.size())) << where;
    EXPECT_EQ(rows.Empty(), expected.empty()) << where;
    for (int row = 0; row < KVizNodeSparseRows::kMaxRows; ++row) {
        const KVizNodeSparseRows::Row* held = rows.Find(row);
        const auto found = expected.find(row);
        if (found == expected.end()) {
            EXPECT_EQ(held, nullptr) << where << ", row " << row;
            continue;
        }
        ASSERT_NE(held, nullptr) << where << ", row " << row;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((*held)[i], found->second[i]) << where << ", row " << row;
    }
}

TEST(KVizNodeSparseRowsTest, EachHeldRowReadsItsValuesInAnyOrder) {
    for (const Case& c : kCases) {
        KVizNodeSparseRows rows;
        Values expected;
        ExpectHolds(rows, expected, c.name);
        int step = 0;
        for (const int row : RowsOf(c)) {
            ++step;
            const double initial[3] = {row + 0.25, -row - 0.5, step * 1.0};
            KVizNodeSparseRows::Row& held = rows.Hold(row, initial);
            if (expected.count(row)) {
                // Held already: the initial values are not taken.
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(held[i], expected[row][i]) << c.name << ", row " << row;
            } else {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(held[i], initial[i]) << c.name << ", row " << row;
                expected[row] = {initial[0], initial[1], initial[2]};
            }
            // A write through the row's reference stays with that row.
            held[2] = step * 10.0;
            expected[row][2] = step * 10.0;
            ExpectHolds(rows, expected, std::string(c.name) + ", step " + std::to_string(step));
        }
    }
}

TEST(KVizNodeSparseRowsTest, WritesThroughFindStayWithTheRow) {
    KVizNodeSparseRows rows;
    const double zero[3] = {0.0, 0.0, 0.0};
    for (const int row : {12, 2, 40}) rows.Hold(row, zero);
    (*rows.Find(12))[1] = 5.0;
    rows.Hold(30, zero);  // moves the rows after it within the block
    ASSERT_NE(rows.Find(12), nullptr);
    EXPECT_EQ((*rows.Find(12))[1], 5.0);
    EXPECT_EQ((*rows.Find(40))[1], 0.0);
    EXPECT_EQ(rows.Find(13), nullptr);
}

}  // namespace kviz_node_sparse_rows_test
