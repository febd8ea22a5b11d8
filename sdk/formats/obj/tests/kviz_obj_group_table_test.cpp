// The reader's group table on its own: names that differ only in ASCII case find one group, which
// keeps the name first written; indices stay as the table grows; the build order is the names'
// order without regard to case.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "formats/obj/kviz_obj_group_table_internal.h"
#include "formats/obj/kviz_obj_text_internal.h"

namespace {

TEST(ObjGroupTableTest, CaseVariantsShareTheFirstNameAndComeInNameOrder) {
    struct Case {
        const char* mName;
        std::size_t mGroup;
    } const cases[] = {{"Leg", 0}, {"arm", 1}, {"ARM", 1}, {"leg", 0}, {"_base", 2},
                       {"Arm2", 3}, {"arM", 1}, {"\xC3\x84rm", 4}, {"\xC3\xA4rm", 5}};
    ObjGroupTable table;
    for (const Case& c : cases) EXPECT_EQ(table.Find(c.mName), c.mGroup) << c.mName;
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table.Name(1), "arm");
    EXPECT_EQ(table.Name(0), "Leg");
    std::vector<std::string> ordered;
    for (const std::size_t g : table.InNameOrder()) ordered.push_back(table.Name(g));
    // Only ASCII letters fold: the two spellings of a non-ASCII letter stay apart, after ASCII.
    EXPECT_EQ(ordered, (std::vector<std::string>{"_base", "arm", "Arm2", "Leg", "\xC3\x84rm",
                                                 "\xC3\xA4rm"}));
}

TEST(ObjGroupTableTest, IndicesAndRunsStayAsTheTableGrows) {
    ObjGroupTable table;
    const int groups = 5000;
    for (int i = 0; i < groups; ++i) {
        const std::size_t g = table.Find("box" + std::to_string(i));
        ASSERT_EQ(g, static_cast<std::size_t>(i));
        ++table.Runs(g).RunEndingAt(static_cast<std::size_t>(i), 0).mPolygons;
    }
    for (int i = 0; i < groups; i += 7) {
        const std::size_t g = table.Find("BOX" + std::to_string(i));
        ASSERT_EQ(g, static_cast<std::size_t>(i));
        ASSERT_EQ(table.Runs(g).RunCount(), 1u);
        EXPECT_EQ(table.Runs(g).Run(0).mFirstPolygon, static_cast<std::size_t>(i));
    }
    EXPECT_EQ(table.size(), static_cast<std::size_t>(groups));
    const std::vector<std::size_t> order = table.InNameOrder();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(groups));
    EXPECT_EQ(table.Name(order[0]), "box0");
    EXPECT_EQ(table.Name(order[1]), "box1");
    EXPECT_EQ(table.Name(order[2]), "box10");
}

// A file of more groups than one position table holds gets further tables: with small tables
// every group is still found under every case form, the first name kept and the order the same
// as with one table.
TEST(ObjGroupTableTest, GroupsPastOneTableAreFoundAsWithOne) {
    const int groups = 700;
    ObjGroupTable whole;
    for (int i = 0; i < groups; ++i) whole.Find("Part" + std::to_string(i * 7919 % groups));
    for (const int perTable : {1, 2, 3, 64, 255, 256}) {
        ObjGroupTable table(perTable);
        for (int i = 0; i < groups; ++i) {
            const std::string name = "Part" + std::to_string(i * 7919 % groups);
            ASSERT_EQ(table.Find(name), whole.Find(name)) << perTable << " " << name;
            // Found again at once, and again after the groups added since.
            ASSERT_EQ(table.Find("PART" + name.substr(4)), static_cast<std::size_t>(i));
            if (i >= 5) {
                const std::string earlier = "pArT" + std::to_string((i - 5) * 7919 % groups);
                ASSERT_EQ(table.Find(earlier), static_cast<std::size_t>(i - 5)) << perTable;
            }
        }
        ASSERT_EQ(table.size(), whole.size()) << perTable;
        for (std::size_t g = 0; g < table.size(); ++g) EXPECT_EQ(table.Name(g), whole.Name(g));
        EXPECT_EQ(table.InNameOrder(), whole.InNameOrder()) << perTable;
    }
}

// The build order against a plain sort of the names: names alike in their first eight bytes
// or more, names that are prefixes of others, zero bytes, case forms and bytes above ASCII.
TEST(ObjGroupTableTest, NameOrderIsThePlainSortOfTheNames) {
    const char alphabet[] = {'a', 'A', 'b', 'B', '0', '\0', '_', '\xC3', '\x84', '\xFF'};
    std::mt19937 random(7);
    ObjGroupTable table;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        std::string name = i % 3 == 0 ? "sharedprefix" : "";
        const std::size_t length = random() % 11;
        for (std::size_t k = 0; k < length; ++k) name += alphabet[random() % sizeof alphabet];
        if (table.Find(name) == names.size()) names.push_back(name);
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(), ObjNoCaseLess());
    std::vector<std::string> ordered;
    for (const std::size_t g : table.InNameOrder()) ordered.push_back(table.Name(g));
    EXPECT_EQ(ordered, expected);
}

// Case forms of a name meet in one group whatever the program's locale: a Turkish locale folds
// "I" to a dotless letter, or leaves it, where the names compare by ASCII case alone. The
// locales that are not installed are passed over.
TEST(ObjGroupTableTest, CaseFormsMeetWhateverTheLocale) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "tr_TR.ISO-8859-9", "tr_TR.UTF-8", "tr_TR"}) {
        if (!std::setlocale(LC_CTYPE, locale)) continue;
        for (const int perTable : {ObjGroupTable::kMostPerTable, 2}) {
            ObjGroupTable table(perTable);
            EXPECT_EQ(table.Find("FIXTURE"), 0u) << locale;
            EXPECT_EQ(table.Find("I"), 1u) << locale;
            EXPECT_EQ(table.Find("Inside"), 2u) << locale;
            EXPECT_EQ(table.Find("fixture"), 0u) << locale;
            EXPECT_EQ(table.Find("i"), 1u) << locale;
            EXPECT_EQ(table.Find("iNSIDE"), 2u) << locale;
            EXPECT_EQ(table.size(), 3u) << locale;
        }
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
