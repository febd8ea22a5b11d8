// The text layer under the OBJ and MTL readers: line ends of every kind (also across the reader's
// blocks), statements with their 20-character keywords and continuation lines, and the scans,
// checked against the C library's own sscanf.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/obj/kviz_obj_records_internal.h"
#include "formats/obj/kviz_obj_text_internal.h"

namespace {

// The bytes as a stream the readers can take.
struct MemoryFile {
    explicit MemoryFile(const std::string& bytes) : mFile(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), mFile);
        std::rewind(mFile);
    }
    ~MemoryFile() { std::fclose(mFile); }
    std::FILE* mFile;
};

std::vector<std::string> Lines(const std::string& bytes) {
    MemoryFile file(bytes);
    ObjLineReader reader(file.mFile);
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    return lines;
}

using Statement = std::pair<std::string, std::string>;

std::vector<Statement> Statements(const std::string& bytes, bool continuation = true) {
    MemoryFile file(bytes);
    ObjLineReader lines(file.mFile);
    ObjStatementReader reader(lines, continuation);
    std::vector<Statement> statements;
    std::string keyword;
    std::string rest;
    while (reader.Next(keyword, rest)) statements.emplace_back(keyword, rest);
    return statements;
}

// The statements as views, each copied before the next is read; comments left out.
std::vector<Statement> StatementViews(const std::string& bytes, bool continuation = true) {
    MemoryFile file(bytes);
    ObjLineReader lines(file.mFile);
    ObjStatementReader reader(lines, continuation);
    std::vector<Statement> statements;
    std::string_view keyword;
    std::string_view rest;
    while (reader.Next(keyword, rest)) {
        if (keyword[0] != '#') statements.emplace_back(keyword, rest);
    }
    return statements;
}

TEST(ObjText, StatementViewsSeeLinesAcrossTheBlockEdge) {
    // Lines inside a block are shown where they lie, lines across blocks joined: a comment fills
    // the block up to a few bytes before its end, where the case's statements begin.
    using S = std::vector<Statement>;
    constexpr std::size_t block = 1 << 20;
    const std::string comment(block, '#');
    const auto upTo = [&comment](std::size_t before) {
        return comment.substr(0, block - before);
    };
    struct Case {
        std::string text;
        bool continuation;
        S statements;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFv 1 2 3\nf 1 1 1", true, {{"v", "1 2 3"}, {"f", "1 1 1"}}},
        {"\xEF\xBB\xBF", true, {}},
        {std::string("g a\0b c\nv 1\0 2 3\r\n", 18), true, {{"g", "a"}, {"v", "1"}}},
        {upTo(8) + "\nv 1 2 3\r\nvn 0 0 1\nf 1 2 3\n", true,
         {{"v", "1 2 3"}, {"vn", "0 0 1"}, {"f", "1 2 3"}}},
        {upTo(8) + "\r\r\nv 1 2\r\nf 1 2 3", true, {{"v", "1 2"}, {"f", "1 2 3"}}},
        {upTo(3) + "\nf 1\\\n2 3\n", true, {{"f", "1 2 3"}}},
        {upTo(3) + "\nf 1\\\n2 3\n", false, {{"f", "1\\"}, {"2", "3"}}},
        {upTo(2) + "\r\ng\n", true, {{"g", ""}}},
        {upTo(1) + "\r\nv 1 2 3\n", true, {{"v", "1 2 3"}}},
        {std::string(block + 5, ' ') + "\nv 0 0 0", true, {{"v", "0 0 0"}}},
        // A zero byte in a line that the block's end cuts, the next block holding none.
        {upTo(4) + "\n" + std::string("g \0a b c\nv 1 2 3", 16), true, {{"g", ""}, {"v", "1 2 3"}}},
        // A block of plain lines, then one whose lines end with a lone "\r" or hold a zero byte,
        // and back.
        {upTo(2) + "\nv\n" + std::string("g a\rg b\0c\nf 1 2 3\n", 18) + upTo(15) +
             "\ng d\ng e\n",
         true, {{"v", ""}, {"g", "a"}, {"g", "b"}, {"f", "1 2 3"}, {"g", "d"}, {"g", "e"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatementViews(c.text, c.continuation), c.statements)
            << c.text.substr(c.text.size() < 40 ? 0 : c.text.size() - 30);
    }
}

TEST(ObjText, EveryLineEndEndsALine) {
    using L = std::vector<std::string>;
    EXPECT_EQ(Lines("a\nb\r\nc\rd"), (L{"a", "b", "c", "d"}));
    EXPECT_EQ(Lines("a\n\nb\r\r\nc\n"), (L{"a", "", "b", "", "c"}));
    EXPECT_EQ(Lines(""), L{});
    EXPECT_EQ(Lines("\r"), L{""});
    // A "\r\n" split by the end of the reader's block is one line end; a line longer than a
    // block is one line.
    const std::size_t block = 1 << 20;
    const std::string longLine(block - 1, 'x');
    EXPECT_EQ(Lines(longLine + "\r\ny"), (L{longLine, "y"}));
    EXPECT_EQ(Lines(longLine + "\r\r\ny"), (L{longLine, "", "y"}));
    const std::string huge(3 * block + 17, 'z');
    EXPECT_EQ(Lines("a\n" + huge + "\nb"), (L{"a", huge, "b"}));
}

TEST(ObjText, StatementsTakeKeywordAndTrimmedRest) {
    using S = std::vector<Statement>;
    EXPECT_EQ(Statements("  v 1 2 3  \n\n\t\nvn\t0 0 1\r\nf 1 2 3"),
              (S{{"v", "1 2 3"}, {"vn", "0 0 1"}, {"f", "1 2 3"}}));
    // A keyword of 25 letters is cut after 20; the last five begin the rest.
    EXPECT_EQ(Statements("abcdefghijklmnopqrstuvwxy tail\n"),
              (S{{"abcdefghijklmnopqrst", "uvwxy tail"}}));
    EXPECT_EQ(Statements("g\n"), (S{{"g", ""}}));
    // A zero byte ends what the statement sees of its line; one in the keyword ends the keyword,
    // and the rest is what follows the keyword's word.
    EXPECT_EQ(Statements(std::string("g a\0b c\n", 8)), (S{{"g", "a"}}));
    EXPECT_EQ(StatementViews(std::string("g\0a b\nv 1", 10)), (S{{"g", "b"}, {"v", "1"}}));
}

TEST(ObjText, ContinuationLinesJoin) {
    using S = std::vector<Statement>;
    EXPECT_EQ(Statements("f 1 2 \\\n  3 \\\r\n 4\nv 0 0 0"),
              (S{{"f", "1 2    3   4"}, {"v", "0 0 0"}}));
    // At the end of the file the backslashes go one by one.
    EXPECT_EQ(Statements("g a\\\\\\"), (S{{"g", "a"}}));
    // Material libraries have no continuation lines.
    EXPECT_EQ(Statements("map_Kd a\\\nb", false), (S{{"map_Kd", "a\\"}, {"b", ""}}));
    // A continued line of any length.
    std::string text = "f";
    for (int i = 1; i <= 20000; ++i) text += " " + std::to_string(i) + " \\\n";
    const std::vector<Statement> joined = Statements(text + "\nv 1 2 3\n");
    ASSERT_EQ(joined.size(), 2u);
    std::vector<std::string_view> tokens;
    ObjSplit(joined[0].second, ' ', tokens);
    EXPECT_EQ(tokens.size(), 20000u);
    EXPECT_EQ(joined[1], (Statement{"v", "1 2 3"}));
}

TEST(ObjText, RealsScanAsSscanfDoes) {
    const char* const inputs[] = {
        "1 2 3",
        "1.5e3 -2.25 .5 7",
        "+2 -0 4",
        "0x10 1p3",
        "inf -INF nan",
        "1e999 -1e-999",
        "abc",
        "1,2",
        "1.5abc 2",
        "   ",
        "-",
        "3.",
        ".e1 2",
        "12345678901234567890.5 1e-5",
        "1e5x 2",
        "4 5 6 7 8",
        "1.2.3 4",
        "-.5 5. -",
        "-0 .0 0. 1e",
        "000000000000012.5 123456789012345 1234567890123456",
    };
    for (const char* input : inputs) {
        double expected[4] = {0, 0, 0, 0};
        int count = std::sscanf(input, "%lf%lf%lf%lf", &expected[0], &expected[1], &expected[2],
                                &expected[3]);
        if (count < 0) count = 0;
        double scanned[4] = {0, 0, 0, 0};
        ASSERT_EQ(ObjScanReals(input, scanned, 4), count) << input;
        for (int i = 0; i < count; ++i) {
            if (std::isnan(expected[i])) {
                EXPECT_TRUE(std::isnan(scanned[i])) << input;
            } else {
                EXPECT_EQ(scanned[i], expected[i]) << input << " #" << i;
            }
        }
    }
}

TEST(ObjText, DecimalsOfEveryLengthScanToTheSameDouble) {
    // Short decimals take a quicker way than long ones: both must give strtod's double to the
    // last bit, at the digit count where they part and with the point anywhere.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(next() % 18);
        std::string text = next() % 2 ? "-" : "";
        const int point = static_cast<int>(next() % (digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + next() % 10);
        }
        if (point == digits) text += '.';
        text += next() % 4 ? " 1" : "e-3 1";
        double expected[2] = {0, 0};
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf%lf", &expected[0], &expected[1]), 2) << text;
        double scanned[2] = {0, 0};
        ASSERT_EQ(ObjScanReals(text, scanned, 2), 2) << text;
        EXPECT_EQ(std::memcmp(&scanned[0], &expected[0], sizeof(double)), 0) << text;
    }
}

TEST(ObjText, IntegersScanAsSscanfDoesAndSaturate) {
    for (const char* input : {"12", " -7x", "+3", "0", "1.9", "x1", "", "-", "007", "2147483647"}) {
        int expected = 0;
        const bool scans = std::sscanf(input, "%d", &expected) == 1;
        int scanned = 0;
        EXPECT_EQ(ObjScanInt(input, scanned), scans) << input;
        if (scans) {
            EXPECT_EQ(scanned, expected) << input;
        }
    }
    int value = 0;
    EXPECT_TRUE(ObjScanInt("99999999999999999999", value));
    EXPECT_EQ(value, 2147483647);
    EXPECT_TRUE(ObjScanInt("-99999999999999999999", value));
    EXPECT_EQ(value, -2147483647 - 1);
}

TEST(ObjText, FaceVertexForms) {
    struct Case {
        const char* token;
        bool valid;
        int position, texture, normal;
    };
    const Case cases[] = {
        {"1/2/3", true, 1, 2, 3},   {"4//6", true, 4, 0, 6},        {"7/8", true, 7, 8, 0},
        {"9", true, 9, 0, 0},       {"-1/-2/-3", true, -1, -2, -3}, {"1/x/3", true, 1, 0, 3},
        {"5/6/7/8", true, 5, 6, 7}, {"x", false, 0, 0, 0},          {"0/1/1", false, 0, 1, 1},
        {"", false, 0, 0, 0},       {"/2/3", true, 2, 3, 0},        {"1\t2", true, 1, 0, 0},
        // Long numbers saturate; forms beside the plain ones read as the scan reads them.
        {"123456789/987654321//", true, 123456789, 0, 987654321},
        {"1234567890/-99999999999/3", true, 1234567890, -2147483647 - 1, 3},
        {"99999999999", true, 2147483647, 0, 0},
        {"-0", false, 0, 0, 0},     {"1/", true, 1, 0, 0},          {"1//", true, 1, 0, 0},
        {"+1/+2/+3", true, 1, 2, 3}, {"1//2/3", true, 1, 0, 2},     {"1/2/3/", true, 1, 2, 3},
        {"-/1", false, 0, 1, 0},     {"1/-", true, 1, 0, 0},         {"7 /8", true, 7, 8, 0},
        {"1///2", true, 1, 0, 2},
    };
    for (const Case& c : cases) {
        ObjVertexRef ref;
        EXPECT_EQ(ObjParseVertexRef(c.token, ref), c.valid) << c.token;
        EXPECT_EQ(ref.mPosition, c.position) << c.token;
        EXPECT_EQ(ref.mTexture, c.texture) << c.token;
        EXPECT_EQ(ref.mNormal, c.normal) << c.token;
    }
}

TEST(ObjText, IndexesResolveAgainstWhatWasRead) {
    struct Case {
        int index, count, resolved;
    };
    const Case cases[] = {
        {1, 4, 0},           {4, 4, 3},  {5, 4, -1},
        {0, 4, -1},          {-1, 4, 3}, {-4, 4, 0},
        {-5, 4, -1},         {1, 0, -1}, {-2147483647 - 1, 4, -1},
        {2147483647, 4, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjResolveIndex(c.index, c.count), c.resolved) << c.index << " of " << c.count;
    }
}

TEST(ObjText, WhiteSpaceIsWhatTheCLocaleCallsSo) {
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        EXPECT_EQ(ObjIsSpace(c), std::isspace(code) != 0) << code;
    }
}

TEST(ObjText, WordsAndPieces) {
    std::size_t used = 0;
    EXPECT_EQ(ObjScanWord("  off now", 20, used), "off");
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(ObjScanWord(std::string(30, 'a'), 20, used), std::string(20, 'a'));
    EXPECT_EQ(ObjFirstWord("\t red plastic"), "red");
    std::vector<std::string_view> pieces;
    ObjSplit("  a  b\tc ", ' ', pieces);
    EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "b\tc"}));
    ObjNoCaseLess less;
    EXPECT_TRUE(less("A", "b"));
    EXPECT_FALSE(less("Arm", "arm"));
    EXPECT_FALSE(less("arm", "Arm"));
    EXPECT_TRUE(less("_", "a")) << "names compare in lower case, as the name tables do";
}

}  // namespace
