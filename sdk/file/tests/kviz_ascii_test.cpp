// The text form of VIZ files: the lines the container writes, the first line it recognises and
// the parse of hand-written text.
#include <gtest/gtest.h>

#include <string>

#include "core/support/kmemory.h"
#include "file/kviz.h"
#include "scratch_folder.h"

namespace {

std::string WriteText(void (*write)(KViz&), int version = 6100) {
    KViz viz;
    KVizHeaderInfo info;
    info.mFileVersion = version;
    void* block = KMemoryMalloc(64);
    EXPECT_TRUE(viz.CreateOnBuffer(block, 64, false, false, &info));
    write(viz);
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    std::string text(static_cast<char*>(out), size);
    KMemoryFree(out);
    return text;
}

// The written text after the container's own header fields.
std::string Body(const std::string& text) {
    const std::size_t creator = text.rfind("Creator: ");
    return text.substr(text.find('\n', creator) + 1);
}

TEST(KVizAsciiWrite, LinesOfTheTextForm) {
    const std::string text = WriteText([](KViz& viz) {
        viz.FieldWriteBegin("Ints");
        for (int i = 1; i <= 3; ++i) viz.FieldWriteInt(i);
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Texts");
        viz.FieldWriteString("a");
        viz.FieldWriteString("Model::Cube");
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("has blank");
        viz.FieldWriteFloat(1.5f);
        viz.FieldWriteFloat(2.0f);
        viz.FieldWriteFloat(0.0f);
        viz.FieldWriteDouble(0.1);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Child");
        viz.FieldWriteInt64(-5);
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.WriteComment("note");
    });
    EXPECT_EQ(text.substr(0, text.find('\n')), "; VIZ 6.1.0 project file");
    EXPECT_NE(text.find("VIZHeaderExtension:  {\n"), std::string::npos);
    EXPECT_EQ(Body(text),
              "Ints: 1,2,3\n"
              "Texts: \"a\", \"Model::Cube\"\n"
              "\"has blank\": 1.5,2,0,0.1 {\n"
              "    Child: -5\n"
              "}\n"
              ";note\n");
    EXPECT_EQ(WriteText([](KViz&) {}, 5800).substr(0, 24), "; VIZ 5.8.0 project file");
}

TEST(KVizAsciiWrite, LongLinesWrapAtTheWrapIndentation) {
    const std::string text = WriteText([](KViz& viz) {
        viz.FieldWriteBegin("A");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("B");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("C");
        for (int i = 0; i < 60; ++i) viz.FieldWriteInt(1000 + i);
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    });
    // Depth 2: the continued line starts with 2 * 2 + 4 = 8 blanks, then the separator.
    EXPECT_NE(text.find("\n        ,"), std::string::npos) << text;
}

TEST(KVizAsciiWrite, QuotesAndLineEndsCannotInjectFields) {
    ScratchFolder folder;
    const std::string path = folder.Path("inject.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), false, false, nullptr));
        viz.FieldWriteBegin("Name\nEvil: 1");
        viz.FieldWriteString("x\"\nInjected: \"2");
        viz.FieldWriteEnd();
        viz.CloseFile();
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
    EXPECT_FALSE(viz.FieldReadBegin("Injected"));
    EXPECT_FALSE(viz.FieldReadBegin("Evil"));
    ASSERT_TRUE(viz.FieldReadBegin("Name Evil: 1"));
    EXPECT_EQ(viz.FieldReadGetValueCount(), 1);
}

struct FirstLine {
    const char* line;
    std::uint32_t version;  // 0: not a VIZ first line
};

class KVizAsciiFirstLine : public ::testing::TestWithParam<FirstLine> {};

TEST_P(KVizAsciiFirstLine, GivesTheVersion) {
    ScratchFolder folder;
    folder.Write("first.viz", std::string(GetParam().line) + "\nA: 1\n");
    KViz viz;
    const bool opened = viz.OpenFile(folder.Path("first.viz").c_str(), false, true, nullptr);
    if (GetParam().version == 0) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
    } else if (GetParam().version >= 7000) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(viz.GetLastErrorCode(), KViz::eVersionNotSupportedYet);
        const std::string major = std::to_string(GetParam().version / 1000) + ".";
        EXPECT_NE(std::string(viz.GetLastErrorString()).find(" " + major), std::string::npos)
            << viz.GetLastErrorString();
    } else {
        ASSERT_TRUE(opened) << viz.GetLastErrorString();
        EXPECT_EQ(viz.GetVersion(), GetParam().version);
        EXPECT_EQ(viz.FieldReadNamedInt("A", 0), 1);
    }
}

const FirstLine kFirstLines[] = {
    {"; VIZ 6.1.0 project file", 6100},
    {"; VIZ 5.8.0 PROJECT FILE", 5800},
    {"; Dededor 2.7 project file", 2001},
    {"; Dededor 4.5 project file", 4050},
    {"; Dededor 2.5 project file", 2500},
    {"; VIZ 7.1.0 project file", 7100},
    // Majors whose version passes the range of int, and majors it cannot hold at all.
    {"; VIZ 3000000.1.0 project file", 3000000100u},
    {"; VIZ 4294966.9.99 project file", 4294966999u},
    {"; VIZ 4294967.0.0 project file", 0},
    {"; VIZ 2147483647.0.0 project file", 0},
    {"# VIZ 6.1.0 project file", 0},
    {"; VIZ 6,1,0 project file", 0},
    {"; VIZ 6.1.0 project files", 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, KVizAsciiFirstLine, ::testing::ValuesIn(kFirstLines));

TEST(KVizAsciiParse, HandWrittenBlocks) {
    ScratchFolder folder;
    folder.Write("hand.viz",
                 "; VIZ 6.1.0 project file\n"
                 "Text: \"brace { inside\", \"and } too\"\n"
                 "   ; an indented comment\n"
                 "Model: \"Model::Cube\", \"Mesh\" {\n"
                 "    Version: 232\n"
                 "    Nested: {\n"
                 "        Deep: 1,2\n"
                 "    }\n"
                 "    After: 5\n"
                 "}\n"
                 "Two words: 3\n"
                 "Stray: 9@ 40@\n");
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("hand.viz").c_str(), false, true, nullptr));
    ASSERT_TRUE(viz.FieldReadBegin("Text"));
    EXPECT_STREQ(viz.FieldReadString(), "brace { inside");
    EXPECT_STREQ(viz.FieldReadString(), "and } too");
    viz.FieldReadEnd();
    ASSERT_TRUE(viz.FieldReadBegin("Model"));
    EXPECT_STREQ(viz.FieldReadString(), "Model::Cube");
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    EXPECT_EQ(viz.FieldReadNamedInt("Version", 0), 232);
    EXPECT_EQ(viz.FieldReadNamedInt("After", 0), 5);
    ASSERT_TRUE(viz.FieldReadBegin("Nested"));
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    ASSERT_TRUE(viz.FieldReadBegin("Deep"));
    EXPECT_EQ(viz.FieldReadGetValueCount(), 2);
    viz.FieldReadBlockEnd();
    viz.FieldReadBlockEnd();
    viz.FieldReadEnd();
    EXPECT_EQ(viz.FieldReadNamedInt("Two words", 0), 3);
    // A '@' in the file is no child marker: it cannot send the parse elsewhere.
    ASSERT_TRUE(viz.FieldReadBegin("Stray"));
    EXPECT_FALSE(viz.FieldReadIsBlock());
    EXPECT_EQ(viz.FieldReadInt(), 9);
}

// One line of half a million blank-separated values (1 MB), then a name holding blanks on the
// same line: every value in order, and the name still found by looking ahead for its ':'.
TEST(KVizAsciiParse, OneLineOfHalfAMillionValues) {
    constexpr int kValues = 524288;
    std::string text = "; VIZ 6.1.0 project file\nBig: ";
    text.reserve(text.size() + 2 * kValues + 32);
    for (int i = 0; i < kValues; ++i) {
        text += static_cast<char>('0' + i % 10);
        text += ' ';
    }
    text += ", 7 x y: 5\nAfter: 3\n";
    ScratchFolder folder;
    folder.Write("big.viz", text);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("big.viz").c_str(), false, true, nullptr));
    ASSERT_TRUE(viz.FieldReadBegin("Big"));
    ASSERT_EQ(viz.FieldReadGetValueCount(), kValues);
    for (int i = 0; i < kValues; ++i) ASSERT_EQ(viz.FieldReadInt(), i % 10) << i;
    viz.FieldReadEnd();
    EXPECT_EQ(viz.FieldReadNamedInt("7 x y", 0), 5);
    EXPECT_EQ(viz.FieldReadNamedInt("After", 0), 3);
    EXPECT_EQ(viz.FieldReadGetCount(), 3);
}

// Quotes pair up differently within a line than across lines: a number and '@' that one line
// holds inside quotes may stand outside them in the block's text. Texts never span lines, so a
// quote left open on its line is damage, and the file is refused rather than misread; never
// may a marker at a position the file names open a sub-block.
TEST(KVizAsciiParse, MarkerTextFromUnpairedQuotesOpensNothing) {
    ScratchFolder folder;
    folder.Write("quotes.viz",
                 "; VIZ 6.1.0 project file\n"
                 "A: \"open 30@\n"
                 "B: close\" 12@\n"
                 "C: 1 {\n"
                 "    D: 2\n"
                 "}\n");
    KViz viz;
    EXPECT_FALSE(viz.OpenFile(folder.Path("quotes.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
}

}  // namespace
