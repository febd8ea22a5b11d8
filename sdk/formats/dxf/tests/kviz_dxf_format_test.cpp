// The DXF text as the reader takes it (line ends, long lines, value words, the end of the file,
// offsets) and the two colour-number conversions.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/dxf/kviz_dxf_colors.h"
#include "formats/dxf/kviz_dxf_pair_reader_internal.h"
#include "formats/dxf/tests/kviz_dxf_test_support.h"

using namespace dxf_test;

namespace {

struct ReadPairs {
    std::vector<Pair> mPairs;
    bool mEndedWell = false;
    bool mLineCut = false;
};

class DxfPairReaderTest : public DxfTest {
protected:
    ReadPairs ReadAll(const std::string& text) {
        ReadPairs result;
        std::FILE* file = std::fopen(WriteFile("pairs.dxf", text).c_str(), "rb");
        DxfPairReader reader(file);
        int code = 0;
        std::string_view value;
        while (reader.ReadPair(code, value)) {
            result.mPairs.emplace_back(code, std::string(value));
            if (reader.TakeCutLine()) result.mLineCut = true;
            if (value == "EOF") result.mEndedWell = true;
        }
        std::fclose(file);
        return result;
    }
};

}  // namespace

TEST_F(DxfPairReaderTest, LineEndsBlanksAndWords) {
    const Pairs expected = {{0, "SECTION"}, {2, "HEADER"}, {70, "12"}, {0, "EOF"}};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string e = end;
        const std::string text = "  0" + e + "SECTION" + e + "2" + e + "  HEADER extra words" + e +
                                 " 70" + e + "\t12\t" + e + "0" + e + "EOF" + e;
        EXPECT_EQ(ReadAll(text).mPairs, expected) << (e == "\r" ? "CR" : e == "\n" ? "LF" : "CRLF");
    }
    // An empty value line gives an empty value; a code beyond an int is clamped.
    EXPECT_EQ(ReadAll("999999999999\n\n-5\nB\n").mPairs,
              (std::vector<Pair>{{2147483647, ""}, {-5, "B"}}));
    // A code line that is not an integer between blanks is damage: no pair is read from it on.
    struct Case {
        const char* mCodeLine;
        bool mRead;
    } const cases[] = {{" 10 ", true}, {"+10", true}, {"\t10", true}, {"x", false},
                       {"", false},    {"10abc", false}, {"1 0", false}, {"-", false}};
    for (const Case& c : cases) {
        const ReadPairs pairs = ReadAll("0\nA\n" + std::string(c.mCodeLine) + "\n1.5\n0\nEOF\n");
        EXPECT_EQ(pairs.mPairs.size(), c.mRead ? 3u : 1u) << '"' << c.mCodeLine << '"';
        EXPECT_EQ(pairs.mEndedWell, c.mRead) << '"' << c.mCodeLine << '"';
    }
}

TEST_F(DxfPairReaderTest, TheLastLineMustEndAndLongLinesAreCut) {
    EXPECT_FALSE(ReadAll("0\nSECTION\n0\nEOF").mEndedWell);
    EXPECT_TRUE(ReadAll("0\nSECTION\n0\nEOF\n").mEndedWell);
    // Lines of 1300 characters and of a million: 1239 are kept, the rest passed over, so the
    // pairs after them keep their order.
    for (const std::size_t length : {std::size_t{1300}, std::size_t{1000000}}) {
        SCOPED_TRACE(length);
        for (const char* end : {"\n", "\r\n", "\r"}) {
            const ReadPairs pairs =
                ReadAll("1\n" + std::string(length, 'x') + end + "0\nEOF\n");
            ASSERT_EQ(pairs.mPairs.size(), 2u);
            EXPECT_EQ(pairs.mPairs[0], Pair(1, std::string(1239, 'x')));
            EXPECT_EQ(pairs.mPairs[1], Pair(0, "EOF"));
            EXPECT_TRUE(pairs.mEndedWell);
        }
    }
    // A "\r\n" of which only the "\r" fits in the longest line is still one line end.
    const ReadPairs split = ReadAll("1\n" + std::string(1238, 'y') + "\r\n0\nEOF\n");
    ASSERT_EQ(split.mPairs.size(), 2u);
    EXPECT_EQ(split.mPairs[0].second, std::string(1238, 'y'));
    EXPECT_EQ(split.mPairs[1], Pair(0, "EOF"));
    EXPECT_TRUE(split.mEndedWell);
}

// A pair followed by more of the file (taken from the buffer in one step) reads as it does at
// the end of the file (line by line), whatever its lines: blanks, signs, line ends, long lines,
// numbers and what is none.
TEST_F(DxfPairReaderTest, PairsReadTheSameWithMoreOfTheFileAfterThem) {
    std::string padding;
    while (padding.size() < 8000) padding += "999\nfiller\n";
    const std::string cases[] = {
        "0\nSECTION\n", "  0\nSECTION\n", " 10 \n1.5\n", "+10\n2\n", "\t10\n3\n",
        "10\n  4.5  \n", "2\n  NAME more words\n", "1\n\n", "999999999999\nX\n", "10\n1e3\n",
        "10\n1_000\n", "10\n-.5\n", "70\n1.5\n", "70\n-3\n", "10\nabc\n", "70\n1.5.5\n",
        "x\nA\n", "\nA\n", "10abc\n1\n", "0\r\nCRLF\r\n", "0\rCR\r", "0\nLF\r\n",
        "1\n" + std::string(1238, 'y') + "\n", "1\n" + std::string(1239, 'y') + "\n",
        "1\n" + std::string(1300, 'z') + "\n", std::string(1240, '1') + "\n5\n",
        "10\n" + std::string(1237, '1') + "\n"};
    for (const std::string& pair : cases) {
        SCOPED_TRACE(pair.substr(0, 40));
        const ReadPairs alone = ReadAll(pair + "0\nEOF\n");
        ReadPairs followed = ReadAll(pair + padding + "0\nEOF\n");
        auto& pairs = followed.mPairs;
        pairs.erase(std::remove(pairs.begin(), pairs.end(), Pair(999, "filler")), pairs.end());
        EXPECT_EQ(pairs, alone.mPairs);
        EXPECT_EQ(followed.mEndedWell, alone.mEndedWell);
        EXPECT_EQ(followed.mLineCut, alone.mLineCut);
    }
}

TEST_F(DxfPairReaderTest, OffsetsLeadBackToAPair) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "10\n" + std::to_string(i) + "\n";
    std::FILE* file = std::fopen(WriteFile("long.dxf", text).c_str(), "rb");
    DxfPairReader reader(file);
    int code = 0;
    std::string_view value;
    std::int64_t offsets[3] = {};
    for (int i = 0; i < 15000; ++i) {
        if (i == 10) offsets[0] = reader.Tell();
        if (i == 14999) offsets[1] = reader.Tell();
        ASSERT_TRUE(reader.ReadPair(code, value));
    }
    offsets[2] = reader.Tell();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(reader.Seek(offsets[k]));
        ASSERT_TRUE(reader.ReadPair(code, value));
        EXPECT_EQ(value, std::to_string(k == 0 ? 10 : k == 1 ? 14999 : 15000));
    }
    std::fclose(file);
    EXPECT_EQ(DxfParseInt("12abc"), 12);
    EXPECT_EQ(DxfParseInt("abc"), 0);
    EXPECT_EQ(DxfParseDouble("+1.5e2"), 150.0);
    EXPECT_EQ(DxfParseDouble("-.25"), -0.25);
    EXPECT_EQ(DxfParseDouble("-0.25"), -0.25);
    EXPECT_EQ(DxfParseDouble("x"), 0.0);
}

// The number the pair reader gives with a number's pair is what DxfParseDouble makes of its
// word, bit for bit, whichever way it was found; a line that is no number fails the read.
TEST_F(DxfPairReaderTest, NumbersAreTheirWordsValues) {
    const char* const lines[] = {
        "0",
        "-0",
        "1",
        "-1",
        "1.",
        ".5",
        "-.5",
        "0.1",
        "0.7",
        "1.5",
        "148.5",
        "-2.25",
        "123456789012345",
        "1234567890123456",
        "12345678901234567890123",
        "0.30000000000000004",
        "3.141592653589793",
        "0.000000000000000000001",
        "1e3",
        "-1.5E-3",
        "1_000",
        " 2.5 ",
        "+4",
        "inf",
        "-nan",
        "9007199254740993",
        "1.7976931348623157e308",
        "1e400",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        for (const int code : {10, 40, 70}) {
            std::FILE* file = std::fopen(
                WriteFile("number.dxf", std::to_string(code) + "\n" + line + "\n").c_str(), "rb");
            DxfPairReader reader(file);
            int read = 0;
            std::string_view value;
            const bool integerCode = code == 70;
            const bool finite =
                std::string(line).find("n") == std::string::npos && std::string(line) != "1e400";
            if (integerCode && !finite) {
                EXPECT_FALSE(reader.ReadPair(read, value));
                std::fclose(file);
                continue;
            }
            ASSERT_TRUE(reader.ReadPair(read, value));
            std::fclose(file);
            const double expected = DxfParseDouble(value);
            const double* number = reader.GetNumber();
            if (!number) continue;
            EXPECT_EQ(std::memcmp(number, &expected, sizeof expected), 0)
                << *number << " " << expected;
        }
    }
    for (const char* broken : {".", "-", "1.2.3", "--1", "1-", "1 2"}) {
        std::FILE* file =
            std::fopen(WriteFile("broken.dxf", std::string("10\n") + broken + "\n").c_str(), "rb");
        DxfPairReader reader(file);
        int code = 0;
        std::string_view value;
        EXPECT_FALSE(reader.ReadPair(code, value)) << broken;
        std::fclose(file);
    }
}

// A file whose reads are counted: the bytes it gave, whatever seeks came between.
struct CountedFile {
    std::FILE* mFile = nullptr;
    long long mBytes = 0;

    static ssize_t Read(void* cookie, char* buffer, std::size_t size) {
        auto* self = static_cast<CountedFile*>(cookie);
        const std::size_t got = std::fread(buffer, 1, size, self->mFile);
        self->mBytes += static_cast<long long>(got);
        return static_cast<ssize_t>(got);
    }
    static int Seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<CountedFile*>(cookie);
        if (std::fseek(self->mFile, static_cast<long>(*offset), whence) != 0) return -1;
        *offset = std::ftell(self->mFile);
        return 0;
    }
};

// Coming back to the start of the pair just read finds it in the buffer, also where reading it
// refilled the buffer: a drawing read pair by pair, each one looked at twice, reads its file once.
TEST_F(DxfPairReaderTest, TheLastPairStaysInTheBufferAsItIsRefilled) {
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "10\n" + std::to_string(i % 1000) + ".25\n";
    CountedFile counted;
    counted.mFile = std::fopen(WriteFile("refill.dxf", text).c_str(), "rb");
    ASSERT_NE(counted.mFile, nullptr);
    cookie_io_functions_t functions = {};
    functions.read = &CountedFile::Read;
    functions.seek = &CountedFile::Seek;
    std::FILE* file = fopencookie(&counted, "rb", functions);
    ASSERT_NE(file, nullptr);
    {
        DxfPairReader reader(file);
        int code = 0;
        std::string_view view;
        std::string_view again;
        for (int i = 0; i < 40000; ++i) {
            const std::int64_t start = reader.Tell();
            ASSERT_TRUE(reader.ReadPair(code, view));
            const std::string value(view);
            ASSERT_TRUE(reader.Seek(start));
            ASSERT_TRUE(reader.ReadPair(code, again));
            ASSERT_EQ(again, value) << i;
        }
    }
    std::fclose(file);
    std::fclose(counted.mFile);
    EXPECT_EQ(counted.mBytes, static_cast<long long>(text.size()));
}

struct NumberToColor {
    int mNumber;
    double mRgb[3];
};

TEST(KVizDxfColors, NumberToColor) {
    const NumberToColor cases[] = {
        {1, {1, 0, 0}},       {7, {1, 1, 1}},          {8, {0.502, 0.502, 0.502}},
        {11, {1, 0.5, 0.5}},  {12, {0.65, 0, 0}},      {30, {1, 0.5, 0}},
        {130, {0, 1, 1}},     {171, {0.5, 0.5, 1}},    {250, {0.33, 0.33, 0.33}},
        {255, {1, 1, 1}},
    };
    for (const NumberToColor& c : cases) {
        double rgb[3] = {-1, -1, -1};
        ASSERT_TRUE(KVizDxfColorIndexToRgb(c.mNumber, rgb[0], rgb[1], rgb[2])) << c.mNumber;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.mRgb[i], 1e-12) << c.mNumber << " " << i;
    }
    for (const int none : {0, -1, 256, -2147483647 - 1}) {
        double r = 7;
        double g = 7;
        double b = 7;
        EXPECT_FALSE(KVizDxfColorIndexToRgb(none, r, g, b));
        EXPECT_EQ(r + g + b, 21);
    }
}

struct ColorToNumber {
    double mRgb[3];
    int mNumber;
};

TEST(KVizDxfColors, ColorToNumber) {
    const ColorToNumber cases[] = {
        {{1, 0, 0}, 1},         {{0, 1, 1}, 4},         {{1, 1, 1}, 7},
        {{0.502, 0.502, 0.502}, 8}, {{0, 0, 0}, 250},   {{0.5, 0.5, 0.5}, 251},
        {{0.95, 0.95, 0.9}, 255},   {{1, 0.5, 0}, 30},  {{0, 0, 0.5}, 174},
        // Equal channels rank red before green before blue.
        {{0, 0.9, 0.9}, 130},   {{0.3, 0.2, 0.2}, 17},
        {{0.9, 0.1, 0.3}, 240}, {{0.1, 0.7, 0.05}, 92},
    };
    for (const ColorToNumber& c : cases) {
        EXPECT_EQ(KVizDxfRgbToColorIndex(c.mRgb[0], c.mRgb[1], c.mRgb[2]), c.mNumber)
            << c.mRgb[0] << " " << c.mRgb[1] << " " << c.mRgb[2];
    }
    // Every palette colour gives a number of the palette back.
    for (int n = 1; n <= 255; ++n) {
        double r = 0;
        double g = 0;
        double b = 0;
        KVizDxfColorIndexToRgb(n, r, g, b);
        const int back = KVizDxfRgbToColorIndex(r, g, b);
        EXPECT_TRUE(back >= 1 && back <= 255) << n;
    }
}
