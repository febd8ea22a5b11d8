// How the container reads a text file: once, whatever the number of its blocks and lines, with
// every line end the text form knows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "file/kviz.h"
#include "scratch_folder.h"

namespace kviz_ascii_reads_test {

// The read calls the process made so far; -1 when the system does not tell.
long long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "syscr:") return value;
    }
    return -1;
}

// `blocks` models, each a block holding a value and a nested block of two values.
std::string ModelsText(int blocks) {
    std::string text = "; VIZ 6.1.0 project file\n";
    for (int i = 0; i < blocks; ++i) {
        const std::string n = std::to_string(i);
        text += "Model: \"Model::m" + n + "\" {\n    Version: " + n +
                "\n    Inner: {\n        Pair: " + n + ",1\n    }\n}\n";
    }
    return text;
}

// Sum of every value of every block, read through the cursors.
long long SumOfModels(KViz& viz) {
    long long sum = 0;
    while (viz.FieldReadBegin("Model")) {
        if (viz.FieldReadBlockBegin()) {
            sum += viz.FieldReadNamedInt("Version", 0);
            if (viz.FieldReadBegin("Inner") && viz.FieldReadBlockBegin()) {
                if (viz.FieldReadBegin("Pair")) {
                    sum += viz.FieldReadInt();
                    sum += viz.FieldReadInt();
                    viz.FieldReadEnd();
                }
                viz.FieldReadBlockEnd();
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    return sum;
}

// The file is read into memory once: the number of reads does not grow with the blocks (it did
// by one or more per line).
TEST(KVizAsciiReads, AFileOfManyBlocksIsReadOnce) {
    ScratchFolder folder;
    for (const int blocks : {3000, 30000}) {
        SCOPED_TRACE(blocks);
        const std::string path = folder.Path("models" + std::to_string(blocks) + ".viz");
        folder.Write(path.substr(path.rfind('/') + 1), ModelsText(blocks));
        const long long before = ReadCalls();
        if (before < 0) GTEST_SKIP() << "no read count from the system";
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
        const long long n = blocks;
        EXPECT_EQ(SumOfModels(viz), n * (n - 1) + n);
        EXPECT_TRUE(viz.CloseFile());
        EXPECT_LT(ReadCalls() - before, 40);
    }
}

// "\r\n", a lone "\r" and "\n" all end a line; zero bytes may pad the end of the text.
TEST(KVizAsciiReads, EveryLineEndAndAZeroByte) {
    ScratchFolder folder;
    const std::string text = std::string("; VIZ 6.1.0 project file\r\n") +
                             "A: 1\rB: 2\r\nC: {\r    D: 4\r\n}\nE: 5\n" + std::string(3, '\0');
    folder.Write("ends.viz", text);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("ends.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.FieldReadNamedInt("A", 0), 1);
    EXPECT_EQ(viz.FieldReadNamedInt("B", 0), 2);
    ASSERT_TRUE(viz.FieldReadBegin("C"));
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    EXPECT_EQ(viz.FieldReadNamedInt("D", 0), 4);
    viz.FieldReadBlockEnd();
    viz.FieldReadEnd();
    EXPECT_EQ(viz.FieldReadNamedInt("E", 0), 5);
}

// A zero byte with text after it, at the start of a line or within one, at the top level or in a
// block, is damage: taken as the end of the text it would drop the rest of the file unnoticed.
TEST(KVizAsciiReads, AZeroByteBeforeMoreTextIsDamage) {
    const std::string zero(1, '\0');
    const char* const cases[] = {"A: 1\n@F: 6\n", "A: 1@\nF: 6\n", "A: 1\nC: {\n    D:@ 4\n}\n",
                                 "A: 1\nF: 6\n@\n\n@G: 7\n"};
    for (const char* body : cases) {
        std::string text = std::string("; VIZ 6.1.0 project file\n") + body;
        for (char& c : text) {
            if (c == '@') c = '\0';
        }
        ScratchFolder folder;
        folder.Write("zero.viz", text);
        KViz viz;
        bool read = viz.OpenFile(folder.Path("zero.viz").c_str(), false, true, nullptr);
        if (read && viz.FieldReadBegin("C")) read = viz.FieldReadBlockBegin();
        EXPECT_FALSE(read) << body;
        EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted) << body;
    }
}

}  // namespace kviz_ascii_reads_test
