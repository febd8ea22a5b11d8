#include "file/kviz_value_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The entry a table of the pattern holds at index i.
std::uint32_t EntryPattern(std::size_t i) {
    return static_cast<std::uint32_t>(i * 2654435761u);
}

bool HoldsPattern(const KVizEntryArray& entries, std::size_t count) {
    if (entries.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i] != EntryPattern(i)) return false;
    }
    return true;
}

void FillPattern(KVizEntryArray& entries, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) entries.push_back(EntryPattern(i));
}

// Across the pieces of 64 Ki entries, cut back to every kind of boundary and grown again, the
// table holds exactly what was added since.
TEST(KVizEntryArray, CutsAndGrowsAcrossPieces) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    const std::size_t cuts[] = {3 * kPiece + 5, 2 * kPiece, kPiece + 1, kPiece, kPiece - 1, 100, 1,
                                0};
    KVizEntryArray entries;
    EXPECT_TRUE(entries.empty());
    FillPattern(entries, 0, 3 * kPiece + 17);
    ASSERT_TRUE(HoldsPattern(entries, 3 * kPiece + 17));
    for (std::size_t cut : cuts) {
        const std::size_t before = entries.size();
        entries.resize(cut);
        ASSERT_TRUE(HoldsPattern(entries, cut)) << "cut to " << cut;
        FillPattern(entries, cut, before);
        ASSERT_TRUE(HoldsPattern(entries, before)) << "grown again from " << cut;
        entries.resize(cut);
    }
    EXPECT_TRUE(entries.empty());
    // A resize never grows the table.
    entries.resize(10);
    EXPECT_EQ(entries.size(), 0u);
}

}  // namespace
