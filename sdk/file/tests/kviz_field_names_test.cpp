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
    const std::vector<std::string> taken = names.TakeNames();
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(kNames + 2));
    EXPECT_EQ(names.size(), 0u);
    EXPECT_EQ(names.FindOrAdd("FIELD3", 6), 0u);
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

}  // namespace kviz_field_names_test
