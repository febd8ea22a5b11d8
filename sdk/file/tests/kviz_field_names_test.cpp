#include "file/kviz_field_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "scratch_folder.h"

namespace kviz_field_names_test {

std::string NameNumber(int i) {
    return "Field" + std::to_string(i);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Past the few names searched in a line the hash table takes over: every name keeps its number
// and its first spelling whatever case it is asked in, in any order.
TEST(KVizFieldNames, NumbersNamesInOrderMetCaseIgnored) {
    constexpr int kNames = 1000;
    KVizFieldNames names;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = NameNumber(i);
        ASSERT_EQ(names.FindOrAdd(name.data(), name.size()), static_cast<std::uint32_t>(i));
    }
    for (int i = kNames - 1; i >= 0; i -= 7) {
        const std::string name = Upper(NameNumber(i));
        EXPECT_EQ(names.FindOrAdd(name.data(), name.size()), static_cast<std::uint32_t>(i));
    }
    // A name that is a prefix of known ones, and the empty name, are names of their own.
    EXPECT_EQ(names.FindOrAdd("Field", 5), static_cast<std::uint32_t>(kNames));
    EXPECT_EQ(names.FindOrAdd("", 0), static_cast<std::uint32_t>(kNames + 1));
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kNames + 2));
    EXPECT_EQ(names.NameAt(17), "Field17");
    EXPECT_EQ(names.TakeNameAt(kNames - 1), NameNumber(kNames - 1));
    names.clear();
    EXPECT_EQ(names.size(), 0u);
    EXPECT_EQ(names.FindOrAdd("FIELD3", 6), 0u);
}

// Names added as known to be new (a block named as one parsed before) are found afterwards like
// any other, whether the hash table was built before them or is needed only after them.
TEST(KVizFieldNames, NamesAddedAsNewAreFoundAfterwards) {
    const struct {
        int searchedFirst;  // names numbered through FindOrAdd before
        int addedAsNew;     // names then added as new
    } cases[] = {{0, 3}, {0, 40}, {20, 1}, {20, 30}, {3, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.searchedFirst) + " then " + std::to_string(c.addedAsNew));
        KVizFieldNames names;
        std::vector<std::string> spelt;  // the names lie where they were added
        spelt.reserve(c.searchedFirst + c.addedAsNew + 1);
        for (int i = 0; i < c.searchedFirst + c.addedAsNew; ++i) {
            spelt.push_back(NameNumber(i));
            const std::string& name = spelt.back();
            const std::uint32_t number = i < c.searchedFirst
                                             ? names.FindOrAddInPlace(name.data(), name.size())
                                             : names.AddNewInPlace(name.data(), name.size());
            ASSERT_EQ(number, static_cast<std::uint32_t>(i));
        }
        const int total = c.searchedFirst + c.addedAsNew;
        for (int i = total - 1; i >= 0; --i) {
            const std::string name = Upper(NameNumber(i));
            EXPECT_EQ(names.FindOrAdd(name.data(), name.size()), static_cast<std::uint32_t>(i));
        }
        spelt.push_back("Other");
        EXPECT_EQ(names.FindOrAddInPlace(spelt.back().data(), spelt.back().size()),
                  static_cast<std::uint32_t>(total));
        for (int i = 0; i <= total; ++i) {
            const std::string name = Upper(spelt[i]);
            EXPECT_EQ(names.FindOrAdd(name.data(), name.size()), static_cast<std::uint32_t>(i));
        }
        EXPECT_EQ(names.size(), static_cast<std::size_t>(total + 1));
    }
}

class KVizManyFields : public ::testing::TestWithParam<bool> {};

// Many names met in turn, in both forms: every name is one field, the fields come sorted with
// case ignored, and each field's instances keep the order of the file.
TEST_P(KVizManyFields, InterleavedNamesKeepTheirInstancesInFileOrder) {
    constexpr int kNames = 40;
    constexpr int kRounds = 3;
    ScratchFolder folder;
    const std::string path = folder.Path("many.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), GetParam(), false, nullptr));
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kNames; ++i) {
                // Later rounds spell the names in capitals: still the same fields.
                const std::string name = round == 0 ? NameNumber(i) : Upper(NameNumber(i));
                viz.FieldWriteBegin(name.c_str());
                viz.FieldWriteInt(round * 1000 + i);
                viz.FieldWriteBlockBegin();
                viz.FieldWriteBegin("Round");
                viz.FieldWriteInt(round);
                viz.FieldWriteEnd();
                viz.FieldWriteBlockEnd();
                viz.FieldWriteEnd();
            }
        }
        ASSERT_TRUE(viz.CloseFile());
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    std::vector<std::string> ours;
    for (int i = 0; i < viz.FieldReadGetCount(); ++i) {
        const std::string name = viz.FieldReadGetName(i);
        if (Upper(name).rfind("FIELD", 0) == 0) ours.push_back(Upper(name));
    }
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(kNames));
    EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end()));
    for (int i = kNames - 1; i >= 0; --i) {
        const std::string name = NameNumber(i);
        ASSERT_EQ(viz.FieldReadGetCountOf(name.c_str()), kRounds) << name;
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(viz.FieldReadBegin(name.c_str())) << name << " round " << round;
            EXPECT_EQ(viz.FieldReadInt(), round * 1000 + i);
            ASSERT_TRUE(viz.FieldReadBlockBegin());
            EXPECT_EQ(viz.FieldReadNamedInt("Round", -1), round);
            viz.FieldReadBlockEnd();
            viz.FieldReadEnd();
        }
        EXPECT_FALSE(viz.FieldReadBegin(name.c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizManyFields, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

class KVizBlockLookups : public ::testing::TestWithParam<bool> {};

// Sub-blocks of few and of many names, one after another: each finds its own names, whatever
// case they are asked in, by name and by index, and none of the names of the blocks before it.
// Names of one length that differ in a letter, and names that begin with others, stay apart.
TEST_P(KVizBlockLookups, EachBlockFindsItsOwnNamesByNameAndIndex) {
    const std::vector<std::string> kShared = {"Key", "KeyVer", "KeyCount", "Kez", "KEY2"};
    const int kExtra[] = {0, 10, 11, 12, 35, 0};
    ScratchFolder folder;
    const std::string path = folder.Path("lookups.viz");
    auto namesOf = [&](int block) {
        std::vector<std::string> names = kShared;
        for (int i = 0; i < kExtra[block]; ++i) {
            names.push_back("B" + std::to_string(block) + "_" + std::to_string(i));
        }
        return names;
    };
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), GetParam(), false, nullptr));
        for (int block = 0; block < static_cast<int>(std::size(kExtra)); ++block) {
            viz.FieldWriteBegin("Block");
            viz.FieldWriteBlockBegin();
            const std::vector<std::string> names = namesOf(block);
            for (std::size_t n = 0; n < names.size(); ++n) {
                for (int instance = 0; instance < 2; ++instance) {
                    viz.FieldWriteBegin(names[n].c_str());
                    viz.FieldWriteInt(block * 10000 + static_cast<int>(n) * 10 + instance);
                    viz.FieldWriteEnd();
                }
            }
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        }
        ASSERT_TRUE(viz.CloseFile());
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    const int blocks = static_cast<int>(std::size(kExtra));
    ASSERT_EQ(viz.FieldReadGetCountOf("Block"), blocks);
    for (int block = 0; block < blocks; ++block) {
        ASSERT_TRUE(viz.FieldReadBegin("Block"));
        ASSERT_TRUE(viz.FieldReadBlockBegin()) << "block " << block;
        const std::vector<std::string> names = namesOf(block);
        ASSERT_EQ(viz.FieldReadGetCount(), static_cast<int>(names.size()));
        for (std::size_t n = names.size(); n-- > 0;) {
            const std::string asked = n % 2 ? Upper(names[n]) : names[n];
            // By name first, while the field's cursor is at its first instance.
            const int first = block * 10000 + static_cast<int>(n) * 10;
            EXPECT_EQ(viz.FieldReadNamedInt(asked.c_str(), -1), first);
            const int index = viz.FieldReadGetIndexOf(asked.c_str());
            ASSERT_GE(index, 0) << asked;
            EXPECT_EQ(Upper(viz.FieldReadGetName(index)), Upper(names[n]));
            for (int instance = 1; instance >= 0; --instance) {
                ASSERT_TRUE(viz.FieldReadBeginAt(index, instance)) << asked;
                EXPECT_EQ(viz.FieldReadInt(), first + instance);
                viz.FieldReadEnd();
            }
        }
        for (const char* absent : {"Ke", "Keys", "KeyVe", "", "B0_0", "Block"}) {
            const bool own = std::find(names.begin(), names.end(), absent) != names.end();
            EXPECT_EQ(viz.FieldReadGetIndexOf(absent) >= 0, own) << absent;
            EXPECT_EQ(viz.FieldReadGetCountOf(absent), own ? 2 : 0) << absent;
        }
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizBlockLookups, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

class KVizBlocksAlike : public ::testing::TestWithParam<bool> {};

// Blocks one after another, each like the one before but for one thing: each has its own fields,
// sorted with case ignored, finds each of its names in any case, and none of the names it lacks,
// among them names that begin alike, begin its own or differ from them by a letter.
TEST_P(KVizBlocksAlike, EachBlockHasItsOwnFieldsInOrder) {
    const std::vector<std::vector<std::string>> kBlocks = {
        {"Default", "KeyVer", "KeyCount", "Key", "Color"},
        {"Default", "KeyVer", "KeyCount", "Key", "Color"},   // the same names again
        {"Default", "KeyVer", "KeyCount", "Kez", "Color"},   // one letter of one name differs
        {"Default", "KeyVer", "KeyCount", "Keys", "Color"},  // one name longer
        {"Color", "Default", "KeyVer", "KeyCount", "Key"},   // the same names in another order
        {"default", "KEYVER", "KeyCount", "Key", "Color"},   // the same names in other cases
        {"Default", "KeyVer", "KeyCount", "Key", "Color"},
        {"Key", "VerCount"},                                 // the same letters cut elsewhere
        {"KeyVer", "Count"},
        {"Key", "VerCount", "Key"},                          // a name met twice
        {"Key", "VerCount"},
        {"T", "t_"},                                         // names of one and two letters
        {"La", "LayerType", "Layer-ID"},
        {"La", "LayerType", "LayerID"},
        {},
        {"Key", "VerCount"},
    };
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    ScratchFolder folder;
    const std::string path = folder.Path("alike.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), GetParam(), false, nullptr));
        for (std::size_t block = 0; block < kBlocks.size(); ++block) {
            viz.FieldWriteBegin("Block");
            viz.FieldWriteBlockBegin();
            for (std::size_t n = 0; n < kBlocks[block].size(); ++n) {
                viz.FieldWriteBegin(kBlocks[block][n].c_str());
                viz.FieldWriteInt(static_cast<int>(block * 100 + n));
                viz.FieldWriteEnd();
            }
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        }
        ASSERT_TRUE(viz.CloseFile());
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    for (std::size_t block = 0; block < kBlocks.size(); ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        ASSERT_TRUE(viz.FieldReadBegin("Block"));
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        // Each name once, as first spelt, with the value of its first record and its count.
        const std::vector<std::string>& names = kBlocks[block];
        std::vector<std::string> fields;
        for (const std::string& name : names) {
            if (std::none_of(fields.begin(), fields.end(),
                             [&](const std::string& f) { return lower(f) == lower(name); })) {
                fields.push_back(name);
            }
        }
        std::sort(fields.begin(), fields.end(),
                  [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
        ASSERT_EQ(viz.FieldReadGetCount(), static_cast<int>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(viz.FieldReadGetName(static_cast<int>(i)), fields[i]);
            const auto first = std::find(names.begin(), names.end(), fields[i]) - names.begin();
            const int count = static_cast<int>(std::count(names.begin(), names.end(), fields[i]));
            for (const std::string& asked : {fields[i], Upper(fields[i]), lower(fields[i])}) {
                EXPECT_EQ(viz.FieldReadGetIndexOf(asked.c_str()), static_cast<int>(i)) << asked;
                EXPECT_EQ(viz.FieldReadGetCountOf(asked.c_str()), count) << asked;
                EXPECT_EQ(viz.FieldReadNamedInt(asked.c_str(), -1),
                          static_cast<int>(block * 100 + first))
                    << asked;
                // Reading moved the field's cursor past its first instance.
                viz.FieldReadResetCursor();
            }
        }
        // The names of every block, and names near them, that this block lacks.
        std::vector<std::string> absent = {"", "K", "k", "Ke", "KeyV", "Keyz", "Co", "Layer",
                                           "LayerTyp", "LayerTypes", "t", "T_", "Tt", "Block"};
        for (const auto& other : kBlocks) absent.insert(absent.end(), other.begin(), other.end());
        for (const std::string& asked : absent) {
            const bool own = std::any_of(fields.begin(), fields.end(),
                                         [&](const std::string& f) { return lower(f) == lower(asked); });
            if (own) continue;
            EXPECT_EQ(viz.FieldReadGetIndexOf(asked.c_str()), -1) << asked;
            EXPECT_EQ(viz.FieldReadNamedInt(asked.c_str(), -1), -1) << asked;
            EXPECT_EQ(viz.FieldReadGetCountOf(asked.c_str()), 0) << asked;
        }
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizBlocksAlike, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

// A block's fields are sorted on the first eight letters of their names, folded to lower case,
// and only ties are compared whole: wherever two names' keys differ, their order must be the
// one the whole comparison gives. Names alike in their first eight letters, names that begin
// others, zero bytes, letters beyond ASCII and case.
TEST(KVizFieldNames, SortKeysOrderNamesAsTheWholeComparisonDoes) {
    const std::vector<std::string> names = {
        "", "a", "A", "ab", "aB", "abc", std::string("ab\0", 3), std::string("ab\0c", 4),
        "Property", "property", "Properties60", "Properties70", "PropertyX", "Propertz",
        "KeyVer", "KeyCount", "Key", "KEYS", "Z", "_", "[", "`", "{", "\x7f", "\x80", "\xc3\xa9",
        "\xff", "\xc1", "\xda", "\xe1", "@", "@@@@@@@@", "[[[[[[[[", "ABCDEFGHI", "abcdefgh",
        "ProperTIES60x", std::string("Proper\0\0tie", 11), "Proper"};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            const int whole = KVizFieldNames::Compare(a.data(), a.size(), b.data(), b.size());
            const std::uint64_t keyA = KVizFieldNames::SortKey(a.data(), a.size());
            const std::uint64_t keyB = KVizFieldNames::SortKey(b.data(), b.size());
            if (keyA == keyB) continue;
            EXPECT_EQ(keyA < keyB, whole < 0) << '"' << a << "\" \"" << b << '"';
            EXPECT_NE(whole, 0) << '"' << a << "\" \"" << b << '"';
        }
    }
}

// A block answers that it lacks a name from the name's presence bit: the bit of a name given with
// its length and of the same name zero-terminated must agree, in any case, at every length, for
// a block to find its own fields.
TEST(KVizFieldNames, PresenceBitsAgreeWhateverTheCaseAndForm) {
    for (const std::string name : {"", "a", "A", "_", "ab", "aB", "Ab", "T_", "Key", "KeyVer",
                                   "LayerType", "\xc3\xa9t\xc3\xa9", "\xff", "a\xff", "9z"}) {
        const std::uint64_t bit = KVizFieldNames::PresenceBit(name.data(), name.size());
        EXPECT_EQ(bit & (bit - 1), 0u) << name;
        EXPECT_NE(bit, 0u) << name;
        EXPECT_EQ(KVizFieldNames::PresenceBit(name.c_str()), bit) << name;
        const std::string upper = Upper(name);
        EXPECT_EQ(KVizFieldNames::PresenceBit(upper.c_str()), bit) << name;
        EXPECT_EQ(KVizFieldNames::PresenceBit(upper.data(), upper.size()), bit) << name;
    }
}

// Names compared a word at a time: the same bytes, or the same letters in other cases, at
// every length around a word's, and a difference in any one byte.
TEST(KVizFieldNames, EqualSeesEveryByteAtEveryLength) {
    for (std::size_t length = 0; length <= 20; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i);
        EXPECT_TRUE(KVizFieldNames::Equal(name.data(), name.data(), length));
        EXPECT_TRUE(KVizFieldNames::Equal(name.data(), Upper(name).data(), length)) << name;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = '0';
            EXPECT_FALSE(KVizFieldNames::Equal(name.data(), other.data(), length)) << other;
            EXPECT_FALSE(KVizFieldNames::SameBytes(name.data(), Upper(name).data(), length));
        }
    }
}

}  // namespace kviz_field_names_test
