/*
 * Compares split script lines and parsed command lines with results written out by hand. No plugin
 * has to exist, since ParseOptions only stores its path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runner/runner_kit.h"

using Words = std::vector<std::string>;

// Covers the edges of splitting: leading and trailing blanks, an empty quoted word, escapes inside
// and outside quotes, and a quote left open.
TEST(RunnerKit, ScriptWordsKeepQuotedBlanksAndEscapes) {
    const std::pair<std::string, Words> cases[] = {
        {"", {}},
        {"  cmd  a\tb ", {"cmd", "a", "b"}},
        {"cmd \"two words\" \"\"", {"cmd", "two words", ""}},
        {"cmd \"a\\\"b\\\\c\\nd\"", {"cmd", "a\"b\\c\nd"}},
        {"cmd C:\\dir\\x", {"cmd", "C:\\dir\\x"}},  // outside quotes a backslash is itself
        {"cmd \"unended", {"cmd", "unended"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(runner::ScriptWords(line), words) << line;
}

TEST(RunnerKit, OptionsTakeTheirValuesAndTheRestAreLines) {
    const char* argv[] = {"runner", "plugin.so", "line one", "--scene", "s.txt", "--exports", "e.txt", "line two"};
    runner::Options options;
    // The cast is sound because ParseOptions only reads the strings.
    ASSERT_TRUE(runner::ParseOptions(8, const_cast<char**>(argv), {"--scene"}, options));
    EXPECT_EQ(options.plugin, "plugin.so");
    EXPECT_EQ(options.exports, "e.txt");
    EXPECT_EQ(options.value("--scene"), "s.txt");
    EXPECT_EQ(options.value("--other"), "");
    EXPECT_EQ(options.lines, (Words{"line one", "line two"}));
    // options still holds the first parse, and ParseOptions does not clear it, so only the return
    // value is checked from here on.
    const char* missing[] = {"runner", "plugin.so", "--scene"};
    EXPECT_FALSE(runner::ParseOptions(3, const_cast<char**>(missing), {"--scene"}, options));
    const char* unreadable[] = {"runner", "plugin.so", "--script", "/nonexistent/script.txt"};
    EXPECT_FALSE(runner::ParseOptions(4, const_cast<char**>(unreadable), {}, options));
}
