// Orders of cursor steps: each script of read calls gives the same answers in binary and text
// files, and the answers pinned below. Readers mix lookups by name, by index and by instance,
// interleave fields, step past the last instance or value and go on after a damaged block; a
// cursor that keeps what it found between calls must answer as if it looked everything up again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kviz.h"
#include "scratch_folder.h"

namespace kviz_cursor_orders_test {

// Opens the field and leaves it open, so a caller can add text or a block after the numbers. Each
// call therefore needs a FieldWriteEnd of its own after it.
void Ints(KViz& viz, const char* name, std::initializer_list<int> values) {
    viz.FieldWriteBegin(name);
    for (int v : values) viz.FieldWriteInt(v);
}

// Top level: A (2 values), B (int, text, block of X, X, Y), a, B (no block), C (three doubles),
// B (block of Z holding a block of W).
void WriteScene(KViz& viz) {
    Ints(viz, "A", {1, 2});
    viz.FieldWriteEnd();
    Ints(viz, "B", {10});
    viz.FieldWriteString("b0");
    viz.FieldWriteBlockBegin();
    Ints(viz, "X", {100});
    viz.FieldWriteEnd();
    Ints(viz, "X", {101, 102});
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Y");
    viz.FieldWriteDouble(2.5);
    viz.FieldWriteEnd();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    // Names ignore case, so this is the second instance of A, not a new field: the scripts expect
    // count:a to give 2, and a second begin:A to read 3.
    Ints(viz, "a", {3});
    viz.FieldWriteEnd();
    Ints(viz, "B", {11});
    viz.FieldWriteString("b1");
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("C");
    // Halves are exact in binary and short in decimal, so both file forms can print the same
    // answers.
    for (double d : {0.5, 1.5, 2.5}) viz.FieldWriteDouble(d);
    viz.FieldWriteEnd();
    Ints(viz, "B", {12});
    viz.FieldWriteBlockBegin();
    // Z has a value beside its block, so a script can read the block first and still expect 7 from
    // int once blkend has left it.
    Ints(viz, "Z", {7});
    viz.FieldWriteBlockBegin();
    viz.FieldWriteBegin("W");
    viz.FieldWriteString("deep");
    viz.FieldWriteEnd();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

std::string SceneBytes(bool binary) {
    KViz viz;
    void* block = KMemoryMalloc(256);
    EXPECT_TRUE(viz.CreateOnBuffer(block, 256, binary, false, nullptr));
    WriteScene(viz);
    // What is copied and freed below is the pointer CloseFile gives back, not block, so nothing
    // here relies on the two being the same.
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    // The size is passed because binary bytes may include zeros, which would cut short a string
    // built from the pointer alone. The copy has to be made before the buffer is freed.
    std::string bytes(static_cast<char*>(out), size);
    KMemoryFree(out);
    return bytes;
}

// The binary scene with the record of the first X ending beyond the record of B holding it.
std::string DamagedSceneBytes() {
    std::string bytes = SceneBytes(true);
    // Finds a record by its name: the length byte lies 12 bytes into the record and the letters
    // follow at 13, so a match at i is the start of the record. The match is exact in case, and
    // the loop bound keeps the compared letters inside the bytes. A name not found fails the test
    // and answers 0, so the caller still goes on with a valid offset.
    auto recordOf = [&bytes](const char* name, std::size_t from) {
        const std::size_t length = std::strlen(name);
        for (std::size_t i = from; i + 13 + length <= bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i + 12]) == length &&
                bytes.compare(i + 13, length, name) == 0) {
                return i;
            }
        }
        ADD_FAILURE() << name;
        return std::size_t{0};
    };
    const std::size_t b = recordOf("B", 0);
    // The search starts at the first B, so the X found is the one in its block, with the value
    // 100.
    const std::size_t x = recordOf("X", b);
    std::uint32_t end = 0;
    // The first four bytes of a record hold where it ends. X is given the end of B plus 13: were B
    // to end at 200, X would claim to end at 213. Only these four bytes change, so every other
    // record keeps its place. The copies go through memcpy because a record may start at an
    // unaligned offset.
    std::memcpy(&end, &bytes[b], 4);
    end += 13;
    std::memcpy(&bytes[x], &end, 4);
    return bytes;
}

// The index of a field among the current block's fields (-1: none of that name).
int IndexOf(KViz& viz, const std::string& name) {
    // Compares spelling exactly, unlike the lookups of the reader, and asks only for the count and
    // the names, so finding an index does not itself go through a lookup by name.
    for (int i = 0; i < viz.FieldReadGetCount(); ++i) {
        if (name == viz.FieldReadGetName(i)) return i;
    }
    return -1;
}

// Runs the steps, one per word ("begin:A" style, arguments after colons), and answers what each
// step gave, separated by spaces.
std::string RunSteps(KViz& viz, const std::string& script) {
    std::istringstream steps(script);
    std::ostringstream out;
    std::string step;
    // Steps are split at white space, so an argument cannot hold a space.
    while (steps >> step) {
        std::vector<std::string> args;
        std::istringstream parts(step);
        // An empty part between two colons is kept: pos::1 gives "pos", "" and "1", which puts the
        // number third, where it is read below, though the step has no name.
        for (std::string part; std::getline(parts, part, ':');) args.push_back(part);
        const std::string& op = args[0];
        // Points into args, so it is good only until this step is done. Steps without a name get
        // the empty string.
        const char* name = args.size() > 1 ? args[1].c_str() : "";
        const int number = args.size() > 2 ? std::stoi(args[2]) : 0;
        if (op == "begin") {
            out << viz.FieldReadBegin(name);
        } else if (op == "inst") {
            out << viz.FieldReadBeginInstance(name, number);
        } else if (op == "at") {
            // A name of the block, or a number given as is (past the fields).
            const int index = args[1][0] == '#' ? std::stoi(args[1].substr(1)) : IndexOf(viz, name);
            // at:#999:0 asks for index 999 as it stands, while a name the block lacks asks for
            // index -1. Either way the step needs its second part.
            out << viz.FieldReadBeginAt(index, number);
        } else if (op == "end") {
            viz.FieldReadEnd();
            // Steps that return nothing answer with a dot, so that answers and steps can be
            // matched one to one.
            out << '.';
        } else if (op == "reset") {
            viz.FieldReadResetCursor();
            out << '.';
        } else if (op == "int") {
            out << viz.FieldReadInt();
        } else if (op == "i64") {
            out << viz.FieldReadInt64();
        } else if (op == "dbl") {
            out << viz.FieldReadDouble();
        } else if (op == "flt") {
            out << viz.FieldReadFloat();
        } else if (op == "str") {
            out << '"' << viz.FieldReadString() << '"';
        } else if (op == "time") {
            out << viz.FieldReadTime().Get();
        } else if (op == "n") {
            out << viz.FieldReadGetValueCount();
        } else if (op == "left") {
            out << viz.FieldReadGetRemainingValueCount();
        } else if (op == "count") {
            out << viz.FieldReadGetCountOf(name);
        } else if (op == "isblk") {
            out << viz.FieldReadIsBlock();
        } else if (op == "blk") {
            out << viz.FieldReadBlockBegin();
        } else if (op == "blkend") {
            viz.FieldReadBlockEnd();
            out << '.';
        } else if (op == "named") {
            // The default of -1 tells a missing instance from a value of 0, which a plain int step
            // cannot do.
            out << viz.FieldReadNamedInt(name, -1);
        } else if (op == "pos") {
            KVizFieldValues* values = viz.FieldReadGetValues();
            // The position is set through the values object rather than by reading, so it may lie
            // before the first value or past the last.
            if (values) values->SetValuePosition(number);
            out << (values ? "p" : "null");
        } else if (op == "err") {
            out << viz.GetLastErrorCode();
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
        out << ' ';
    }
    std::string trace = out.str();
    // Drops the space after the last answer, since the pinned texts have none. An empty script
    // leaves nothing to drop.
    if (!trace.empty()) trace.pop_back();
    return trace;
}

// One case: a label shown when it fails, the steps, and one answer expected for each step, in the
// same order.
struct Script {
    const char* what;
    const char* steps;
    const char* expected;
};

// It is end that moves a field to its next instance; begin alone starts the same one again, so
// begin:A int begin:A int reads 1 twice. Every read moves the position, even one that finds
// nothing: with the three values of C, pos::-3 and then dbl gives 0 and moves to -2, leaving 3 -
// (-2) = 5. From 2147483647 a read wraps to the smallest int, and the count left is then held at
// 2147483647.
const Script kScripts[] = {
    {"one instance after another, then past the last",
     "begin:A int int int end begin:A int end begin:A int end begin:A int",
     "1 1 2 0 . 1 3 . 0 0 . 0 0"},
    {"a failed begin leaves the field read before current",
     "begin:A int begin:Missing int n left end begin:A int",
     "1 1 0 2 2 0 . 1 3"},
    {"names the block lacks, asked between the instances of a field, move no cursor: some "
     "begin as a field's name does, or are a letter longer or shorter",
     "begin:A int end begin:Missing int begin:Ab int begin:Z begin:AA begin:A int end begin:Bb "
     "begin:C dbl begin:Ca begin:c dbl",
     "1 1 . 0 3 0 0 0 0 1 3 . 0 1 0.5 0 1 0.5"},
    {"interleaved fields keep their own instances",
     "begin:A int begin:B int str end begin:A int end begin:B int str end begin:A int",
     "1 1 1 10 \"b0\" . 1 1 . 1 11 \"b1\" . 1 3"},
    {"by instance, out of order and past the end",
     "inst:B:2 int inst:B:0 int inst:B:3 int inst:B:-1 int inst:A:1 int end begin:A int",
     "1 12 1 10 0 0 0 0 1 3 . 0 0"},
    {"by index: a failed instance still makes the field current",
     "at:C:0 dbl dbl at:A:5 int n at:#999:0 int at:C:0 dbl",
     "1 0.5 1.5 0 1 2 0 2 1 0.5"},
    {"values past the end and positions handed back",
     "begin:C dbl dbl dbl dbl left n pos::1 dbl left pos::7 dbl left pos::-3 dbl left",
     "1 0.5 1.5 2.5 0 0 3 p 1.5 1 p 0 0 p 0 5"},
    {"a position handed back at the largest int wraps rather than overflowing, and what is "
     "left after a negative position is counted from it, at most the largest int",
     "begin:C pos::2147483647 dbl left dbl left",
     "1 p 0 2147483647 0 2147483647"},
    {"a begin rewinds the values of the same instance",
     "begin:A int begin:A int int int",
     "1 1 1 1 2 0"},
    {"names ignore the letter case and counts stay",
     "count:a count:B count:c begin:a int end begin:A int count:A",
     "2 3 1 1 1 . 1 3 2"},
    {"blocks entered, left and entered again",
     "begin:B isblk blk begin:X int end begin:X int int begin:Y dbl blkend int str end "
     "begin:B isblk blk int end begin:B isblk blk begin:Z blk begin:W str end begin:W str "
     "blkend int blkend end",
     "1 1 1 1 100 . 1 101 102 1 2.5 . 10 \"b0\" . 1 0 0 11 . 1 1 1 1 1 1 \"deep\" . 0 \"\" . "
     "7 . ."},
    {"leaving a block puts back the instance of its field",
     "begin:B blk begin:X end blkend int str blk begin:X int blkend end",
     "1 1 1 . . 10 \"b0\" 1 1 100 . ."},
    {"reset rewinds every field of the block, not the values read",
     "begin:A end begin:A end begin:B end reset begin:A int begin:B int reset int",
     "1 . 1 . 1 . . 1 1 1 10 . 2"},
    {"reset inside a block rewinds only that block",
     "begin:B blk begin:X end reset begin:X int blkend int",
     "1 1 1 . . 1 100 . 10"},
    {"leaving the top level does nothing",
     "blkend begin:A int blkend int",
     ". 1 1 . 2"},
    {"named reads step instances",
     "named:A named:A named:A begin:A int",
     "1 3 -1 0 0"},
    {"text of a value of another kind",
     "begin:B i64 str dbl flt int",
     "1 10 \"b0\" 0 0 0"},
};

// The parameter is true for the binary form and false for text.
class KVizCursorOrders : public ::testing::TestWithParam<bool> {};

TEST_P(KVizCursorOrders, ScriptsGiveThePinnedAnswers) {
    ScratchFolder folder;
    folder.Write("scene.viz", SceneBytes(GetParam()));
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.what);
        // A new reader for each script, so no cursor carries over and the scripts can stand in any
        // order.
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("scene.viz").c_str(), false, true, nullptr))
            << viz.GetLastErrorString();
        EXPECT_EQ(RunSteps(viz, script.steps), script.expected) << script.steps;
        // Below zero means no error. Zero will not do as the test, as it is the code the damaged
        // block gives further down. Missing names and reads past the end must not count as errors.
        EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
}

TEST_P(KVizCursorOrders, ClosingAndOpeningTheSectionRewinds) {
    ScratchFolder folder;
    folder.Write("scene.viz", SceneBytes(GetParam()));
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("scene.viz").c_str(), false, true, nullptr));
    // Leaves A past its first instance and the reader inside the block of B, so that there is
    // something to rewind.
    EXPECT_EQ(RunSteps(viz, "begin:A end begin:B blk begin:X int"), "1 . 1 1 1 100");
    viz.EndSection();
    // No section: nothing to read, nothing found.
    EXPECT_EQ(RunSteps(viz, "int str n begin:A end blk blkend reset"), "0 \"\" 0 0 . 0 . .");
    ASSERT_TRUE(viz.OpenMainSection());
    // The first int comes before any begin and gives 1, the first value of A, where B would have
    // given 10. The begin:A after it reads 1 and not 3, so the instance is rewound too.
    EXPECT_EQ(RunSteps(viz, "int begin:A int begin:B int blk begin:X int"), "1 1 1 1 10 1 1 100");
    viz.CloseFile();
    // After the file is closed, the same object must still answer reads, with zeros.
    EXPECT_EQ(RunSteps(viz, "int begin:A n"), "0 0 0");
}

// The prefix makes this suite Forms/KVizCursorOrders, which keeps it apart from the plain tests
// below that use the same name.
INSTANTIATE_TEST_SUITE_P(Forms, KVizCursorOrders, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

// Reading a value changes nothing but the position: not even errno, which the text conversions
// would set for a number out of range.
TEST(KVizCursorOrders, ValueReadsLeaveErrnoAlone) {
    KViz writer;
    void* block = KMemoryMalloc(256);
    // Written as text, since only there do reads have to convert numbers from letters.
    ASSERT_TRUE(writer.CreateOnBuffer(block, 256, false, false, nullptr));
    writer.FieldWriteBegin("Huge");
    // One value for each of the four reads below, as each read moves on to the next. The number is
    // too large for a double as well as for a float.
    for (int i = 0; i < 4; ++i) writer.FieldWriteString("1e999999");
    writer.FieldWriteEnd();
    void* out = nullptr;
    std::uint32_t size = 0;
    writer.CloseFile(&out, &size);
    ScratchFolder folder;
    folder.Write("huge.viz", std::string(static_cast<char*>(out), size));
    KMemoryFree(out);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("huge.viz").c_str(), false, true, nullptr));
    ASSERT_TRUE(viz.FieldReadBegin("Huge"));
    // Cleared only after opening and begin, which may set errno themselves; from here on only the
    // value reads can.
    errno = 0;
    EXPECT_EQ(viz.FieldReadDouble(), HUGE_VAL);
    EXPECT_EQ(viz.FieldReadFloat(), HUGE_VALF);
    // The results of the integer reads are not pinned; these calls are here for what they might do
    // to errno.
    viz.FieldReadInt64();
    viz.FieldReadInt();
    EXPECT_EQ(errno, 0);
}

// A damaged sub-block stays current after its error: reads there find nothing, and leaving it
// gives back the block around it with its cursors where they were.
TEST(KVizCursorOrders, ReadsAfterADamagedBlock) {
    // A blk that answers 0 here has still entered the block, so it needs its blkend: in the second
    // script str gives "b0" only after it. Only the first B is damaged, so the block of instance 2
    // opens and reads 7.
    const Script scripts[] = {
        {"inside the damaged block", "begin:B blk err begin:X int n isblk blk int",
         "1 0 0 0 0 0 0 0 0"},
        {"back outside it", "begin:B int blk blkend str end begin:B int begin:A int",
         "1 10 0 . \"b0\" . 1 11 1 1"},
        {"a block of another instance after it", "inst:B:0 blk blkend inst:B:2 blk begin:Z int",
         "1 0 . 1 1 1 7"},
    };
    ScratchFolder folder;
    folder.Write("damaged.viz", DamagedSceneBytes());
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        KViz viz;
        // Opening has to succeed in spite of the damage, which shows only when a script enters the
        // block.
        ASSERT_TRUE(viz.OpenFile(folder.Path("damaged.viz").c_str(), false, true, nullptr));
        EXPECT_EQ(RunSteps(viz, script.steps), script.expected) << script.steps;
    }
}

}  // namespace kviz_cursor_orders_test
