// The name table against a scan of the names it indexes, while names are appended, removed from
// anywhere (the later positions move down, covered or not yet) and the table grows; names repeat
// and collide in the 8-bit tag the table keeps of each hash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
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

// Runs of neighbours leaving one after the other, as lists are emptied: every name still listed
// is found at its position after each removal, and names appended afterwards too.
TEST(KNameTable, FindsEveryNameWhileRunsOfNeighboursLeave) {
    struct Case {
        const char* what;
        int count;
        // The list position removed at each step, from the list's size before the step.
        int (*next)(int size, int step);
        int steps;
    };
    const Case cases[] = {
        {"the front, again and again", 40, [](int, int) { return 0; }, 40},
        {"downwards from the middle", 40, [](int, int step) { return 25 - step; }, 26},
        {"the same middle place", 40, [](int, int) { return 10; }, 20},
        {"the end", 40, [](int size, int) { return size - 1; }, 40},
        {"two runs apart", 40, [](int, int step) { return step < 8 ? 30 - step : 5; }, 16},
        {"one up, one down", 40, [](int, int step) { return step % 2 ? 12 : 20 - step; }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (int i = 0; i < c.count; ++i) names.push_back("p" + std::to_string(i % 31));
        KNameTable table;
        const auto hashOf = [&](int position) {
            return KNameTable::Hash(names[static_cast<std::size_t>(position)].c_str());
        };
        const auto expectAllFound = [&] {
            for (const std::string& name : names) {
                const int found = table.FindFirst(KNameTable::Hash(name.c_str()), [&](int p) {
                    return names[static_cast<std::size_t>(p)] == name;
                });
                ASSERT_EQ(found, Scan(names, name)) << name;
            }
        };
        table.CoverUpTo(c.count, hashOf);
        for (int step = 0; step < c.steps; ++step) {
            const int position = c.next(static_cast<int>(names.size()), step);
            ASSERT_GE(position, 0);
            ASSERT_LT(position, static_cast<int>(names.size()));
            table.RemoveFromList(hashOf(position), position);
            names.erase(names.begin() + position);
            ASSERT_EQ(table.Covered(), static_cast<int>(names.size()));
            expectAllFound();
        }
        for (int i = 0; i < 30; ++i) names.push_back("q" + std::to_string(i));
        table.CoverUpTo(static_cast<int>(names.size()), hashOf);
        expectAllFound();
    }
}

TEST(KNameTable, FoldedHashesIgnoreLetterCase) {
    EXPECT_EQ(KNameTable::Hash("Lcl Rotation", true), KNameTable::Hash("LCL rotation", true));
    EXPECT_NE(KNameTable::Hash("Lcl Rotation"), KNameTable::Hash("LCL rotation"));
}

// The ASCII fold joins A-Z with a-z and nothing else, and ends only with the view (a zero byte
// inside a name counts).
TEST(KNameTable, AsciiFoldedHashesJoinOnlyAsciiLetters) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view mA;
        std::string_view mB;
        bool mSame;
    } const cases[] = {
        {"Lcl Rotation", "LCL rotation", true},   {"I", "i", true},
        {"AZaz@[`{", "azAZ@[`{", true},           {"@", "`", false},
        {"[", "{", false},                        {"\xC4rm", "\xE4rm", false},
        {"a\0b"sv, "a\0B"sv, true},             {"a\0b"sv, "a"sv, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KNameTable::HashAsciiFolded(c.mA) == KNameTable::HashAsciiFolded(c.mB), c.mSame)
            << c.mA << " / " << c.mB;
    }
    // Names without upper-case letters hash as the plain hash does.
    EXPECT_EQ(KNameTable::HashAsciiFolded("lcl rotation"), KNameTable::Hash("lcl rotation"));
}

}  // namespace
