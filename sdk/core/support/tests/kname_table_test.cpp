// The name table against a scan of the names it indexes, while names are appended, removed from
// anywhere (the later positions move down, covered or not yet) and the table grows; names repeat
// and collide in the 8-bit tag the table keeps of each hash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/kname_table.h"

namespace {

int Scan(const std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

TEST(KNameTable, AgreesWithAScanWhileNamesComeAndGo) {
    for (const bool folded : {false, true}) {
        SCOPED_TRACE(folded);
        std::vector<std::string> names;
        KNameTable table;
        const auto hashOf = [&](int position) {
            return KNameTable::Hash(names[static_cast<std::size_t>(position)].c_str(), folded);
        };
        std::mt19937 random(99);
        for (int step = 0; step < 10000; ++step) {
            // Growth first, then as many removals as additions, so the table both grows and
            // carries removal marks.
            const bool add = names.empty() || step < 1500 || random() % 2 == 0;
            if (add) {
                names.push_back("n" + std::to_string(random() % 700));
            } else {
                const int position = static_cast<int>(random() % names.size());
                table.RemoveFromList(hashOf(position), position);
                names.erase(names.begin() + position);
            }
            // Brought up to the end of the list only every third step: appended names wait
            // uncovered, and some are removed before the table covers them.
            if (step % 3 != 0) continue;
            table.CoverUpTo(static_cast<int>(names.size()), hashOf);
            ASSERT_EQ(table.Covered(), static_cast<int>(names.size()));
            const std::string probe = "n" + std::to_string(random() % 800);
            const int found = table.FindFirst(KNameTable::Hash(probe.c_str(), folded), [&](int p) {
                return names[static_cast<std::size_t>(p)] == probe;
            });
            ASSERT_EQ(found, Scan(names, probe)) << "step " << step << " " << probe;
        }
        table.Clear();
        EXPECT_EQ(table.FindFirst(KNameTable::Hash("n1", folded), [](int) { return true; }), -1);
    }
}

TEST(KNameTable, FoldedHashesIgnoreLetterCase) {
    EXPECT_EQ(KNameTable::Hash("Lcl Rotation", true), KNameTable::Hash("LCL rotation", true));
    EXPECT_NE(KNameTable::Hash("Lcl Rotation"), KNameTable::Hash("LCL rotation"));
}

}  // namespace
