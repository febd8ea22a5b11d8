/*
 * Round-trip tests for KViz: fields are written in binary, ASCII or encrypted form, to a file or a
 * memory buffer, then opened and read back. Reading is positional, so checks must follow the order
 * of the writes: a value read moves on to the next value, and FieldReadBegin by name moves on to
 * the next instance of that name. WriteSample and CheckSample form one such pair, while KVizMemory
 * wraps the write, close and reopen steps for small cases. A negative last error code means no
 * error here. Failure tests cover misuse of the writer, files that cannot be opened, and folders
 * and sections that must stay untouched.
 */
#include "file/kviz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kviz_memory_field_writer.h"
#include "scratch_folder.h"

namespace {

// Even one second in these ticks, 46186158000, is beyond 32 bits, so a time cut to an int anywhere
// on the way would fail the comparisons.
constexpr std::int64_t kTicksPerSecond = 46186158000LL;

// Encryption is a variant of the binary form rather than a third layout: the tests pass kEncrypted
// as binary plus an encrypt flag.
enum class Form { kBinary, kAscii, kEncrypted };

// The result also becomes part of the generated test names, so each form needs its own text, made
// of characters GoogleTest accepts in a name (letters, digits, underscore).
const char* FormName(Form form) {
    return form == Form::kBinary ? "binary" : form == Form::kAscii ? "ascii" : "encrypted";
}

// Writes every kind of value, nested blocks and repeated names.
void WriteSample(KViz& viz) {
    // CheckSample repeats this sequence value by value, so a change in order, type or count here
    // needs the same change there.
    viz.FieldWriteBegin("Numbers");
    viz.FieldWriteChar('x');
    viz.FieldWriteInt(-123456);
    viz.FieldWriteInt64(-1234567890123LL);
    viz.FieldWriteFloat(1.5f);
    viz.FieldWriteDouble(0.1);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Texts");
    viz.FieldWriteString("plain text");
    // The "::" matters: a binary file stores the two halves the other way round, so this text must
    // be turned back on reading, unlike the plain one above.
    viz.FieldWriteString("Model::Cube");
    viz.FieldWriteString("");
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Time");
    viz.FieldWriteTime(KTime(kTicksPerSecond * 3));
    // A span has no read call of its own in these tests: it comes back as two time values, start
    // then stop, so "Time" holds three values in all.
    viz.FieldWriteTimeSpan(KTime(kTicksPerSecond), KTime(kTicksPerSecond * 2));
    viz.FieldWriteEnd();
    // The loop index goes into both levels, i in "Model" and 10 + i in "Inner", so a reader that
    // mixes up instances gives a wrong number. For i = 2 the pair is 2 and 12.
    for (int i = 0; i < 3; ++i) {
        viz.FieldWriteBegin("Model");
        viz.FieldWriteInt(i);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Inner");
        viz.FieldWriteInt(10 + i);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Deep");
        viz.FieldWriteString("deep text");
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Empty");
        // A block opened and closed with nothing in it must still be told apart from a field that
        // has no block.
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBegin("Last");
    viz.FieldWriteInt(7);
    viz.FieldWriteEnd();
}

// The ASSERT macros return from this helper only, so after a failure the calling test carries on
// with its next statement. The helper needs fresh cursors, as it uses up the "Model" instances.
void CheckSample(KViz& viz, Form form) {
    SCOPED_TRACE(FormName(form));
    ASSERT_TRUE(viz.FieldReadBegin("Numbers"));
    EXPECT_EQ(viz.FieldReadGetValueCount(), 5);
    EXPECT_EQ(viz.FieldReadChar(), 'x');
    EXPECT_EQ(viz.FieldReadInt(), -123456);
    EXPECT_EQ(viz.FieldReadInt64(), -1234567890123LL);
    EXPECT_EQ(viz.FieldReadFloat(), 1.5f);
    EXPECT_EQ(viz.FieldReadDouble(), 0.1);
    EXPECT_EQ(viz.FieldReadGetRemainingValueCount(), 0);
    viz.FieldReadEnd();
    // Written as "Texts"; the lower-case name checks that lookup ignores case.
    ASSERT_TRUE(viz.FieldReadBegin("texts"));
    EXPECT_STREQ(viz.FieldReadString(), "plain text");
    EXPECT_STREQ(viz.FieldReadString(), "Model::Cube");
    EXPECT_STREQ(viz.FieldReadString(), "");
    viz.FieldReadEnd();
    ASSERT_TRUE(viz.FieldReadBegin("Time"));
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond * 3);
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond);
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond * 2);
    viz.FieldReadEnd();
    EXPECT_EQ(viz.FieldReadGetCountOf("Model"), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(viz.FieldReadBegin("Model"));
        EXPECT_EQ(viz.FieldReadInt(), i);
        ASSERT_TRUE(viz.FieldReadIsBlock());
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        EXPECT_EQ(viz.FieldReadGetCount(), 2);
        ASSERT_TRUE(viz.FieldReadBegin("Inner"));
        EXPECT_EQ(viz.FieldReadInt(), 10 + i);
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        EXPECT_STREQ(viz.FieldReadNamedString("Deep", "none"), "deep text");
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
        ASSERT_TRUE(viz.FieldReadBegin("Empty"));
        EXPECT_TRUE(viz.FieldReadIsBlock());
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        EXPECT_EQ(viz.FieldReadGetCount(), 0);
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
    // The loop above took all three instances, so the cursor of this name is at its end and a
    // fourth begin finds nothing.
    EXPECT_FALSE(viz.FieldReadBegin("Model"));
    EXPECT_EQ(viz.FieldReadNamedInt("Last", 0), 7);
    // The failed begin above is an ordinary "no more", not an error, so the code must still be
    // negative.
    EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
}

class KVizRoundTrip : public ::testing::TestWithParam<Form> {};

TEST_P(KVizRoundTrip, FileKeepsEveryValueTypeAndNesting) {
    ScratchFolder folder;
    const Form form = GetParam();
    const std::string path = folder.Path("scene.viz");
    {
        KViz viz;
        // Both kBinary and kEncrypted give true for the binary argument; only kEncrypted sets the
        // one after it. The reader is told neither and must find out the form from the file.
        ASSERT_TRUE(
            viz.CreateFile(path.c_str(), form != Form::kAscii, form == Form::kEncrypted, nullptr));
        WriteSample(viz);
        EXPECT_TRUE(viz.CloseFile());
        EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    // Taken before the file is opened, to compare with the bytes after two full reads and a close.
    const std::string written = folder.Read("scene.viz");
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    EXPECT_EQ(viz.IsBinary(), form != Form::kAscii);
    EXPECT_EQ(viz.IsEncrypted(), form == Form::kEncrypted);
    EXPECT_EQ(viz.GetVersion(), 6100u);
    CheckSample(viz, form);
    // The main section's tree is kept: ending and opening again reads the same.
    viz.EndSection();
    // Opening the section must also rewind its cursors: the first CheckSample used up every
    // "Model", and the second one would fail at its first "Model" otherwise.
    ASSERT_TRUE(viz.OpenMainSection());
    CheckSample(viz, form);
    viz.CloseFile();
    EXPECT_EQ(folder.Read("scene.viz"), written) << "reading changed the file";
}

// Each form runs as a test of its own, with FormName supplying the last part of its name.
INSTANTIATE_TEST_SUITE_P(Forms, KVizRoundTrip,
                         ::testing::Values(Form::kBinary, Form::kAscii, Form::kEncrypted),
                         [](const auto& info) { return std::string(FormName(info.param)); });

}  // namespace

namespace {

// A binary or ASCII file in memory, written by a function and opened for reading.
class KVizMemory {
public:
    // The writer function is called once, inside the constructor, so a lambda may capture the
    // caller's locals by reference. It must leave its fields closed, since the file is closed
    // right after it.
    template <typename Write>
    KVizMemory(bool binary, Write write) {
        KViz viz;
        void* block = KMemoryMalloc(256);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(viz.CreateOnBuffer(block, 256, binary, false, nullptr));
        write(viz);
        void* out = nullptr;
        std::uint32_t size = 0;
        // The finished bytes are taken from the pointer and size returned here, not from the block
        // passed in; 256 is only a starting size, and some callers write a 300-character text.
        viz.CloseFile(&out, &size);
        // The explicit size is needed because a binary file contains zero bytes, at which a plain
        // C string copy would stop. The copy has to come before the buffer is freed.
        mBytes.assign(static_cast<char*>(out), size);
        KMemoryFree(out);
        mFolder.Write("memory.viz", mBytes);
    }
    // Can be called with any number of KViz objects, as the file stays in mFolder, which lives as
    // long as this object.
    bool Open(KViz& viz) {
        return viz.OpenFile(mFolder.Path("memory.viz").c_str(), false, true, nullptr);
    }
    const std::string& Bytes() const { return mBytes; }

private:
    ScratchFolder mFolder;
    std::string mBytes;
};

// Writes a field with exactly one int, the shape FieldReadNamedInt reads back in a single call.
void WriteField(KViz& viz, const char* name, int value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteInt(value);
    viz.FieldWriteEnd();
}

// The parameter is true for a binary file and false for ASCII; the cursor rules must be the same
// in both.
class KVizCursors : public ::testing::TestWithParam<bool> {};

// The three spellings of "Model" are spread between other fields, so the test can tell file order,
// kept among instances of one name, from sorted order, used among the names. The expected list has
// Count before Model before Version, though Version was written first.
TEST_P(KVizCursors, InstancesInFileOrderNamesSortedCaseIgnored) {
    KVizMemory file(GetParam(), [](KViz& viz) {
        WriteField(viz, "Version", 1);
        WriteField(viz, "Model", 10);
        WriteField(viz, "Count", 2);
        WriteField(viz, "model", 11);
        WriteField(viz, "MODEL", 12);
    });
    KViz viz;
    ASSERT_TRUE(file.Open(viz)) << viz.GetLastErrorString();
    // Header fields come first in sorted order too; ours follow their own order.
    std::vector<std::string> names;
    for (int i = 0; i < viz.FieldReadGetCount(); ++i) names.push_back(viz.FieldReadGetName(i));
    const auto count = std::find(names.begin(), names.end(), "Count");
    // Without this check a missing "Count" would give the end position, and the comparisons would
    // report a confusing order failure instead.
    ASSERT_NE(count, names.end());
    EXPECT_LT(count - names.begin(),
              std::find(names.begin(), names.end(), "Model") - names.begin());
    // Also catches a missing "Model": its position would then equal the list's size, which is not
    // less than any other position.
    EXPECT_LT(std::find(names.begin(), names.end(), "Model") - names.begin(),
              std::find(names.begin(), names.end(), "Version") - names.begin());
    EXPECT_EQ(viz.FieldReadGetCountOf("Model"), 3);
    // The spelling used for the lookup matches none of the written ones, yet all three instances
    // must come, in the order they were written.
    for (int expected : {10, 11, 12}) {
        ASSERT_TRUE(viz.FieldReadBegin("mOdEl"));
        EXPECT_EQ(viz.FieldReadInt(), expected);
        viz.FieldReadEnd();
    }
    EXPECT_FALSE(viz.FieldReadBegin("Model"));
    // Rewinds the exhausted cursor, so the next lookup by name starts again at the first instance,
    // 10.
    viz.FieldReadResetCursor();
    // A named read takes an instance just as FieldReadBegin does, which is why the same call gives
    // 10 and then 11.
    EXPECT_EQ(viz.FieldReadNamedInt("Model", 0), 10);
    EXPECT_EQ(viz.FieldReadNamedInt("Model", 0), 11);
    // Instances are counted from 0, so index 2 is the third one, with value 12, and index 3 is
    // already past the end.
    ASSERT_TRUE(viz.FieldReadBeginInstance("Model", 2));
    EXPECT_EQ(viz.FieldReadInt(), 12);
    EXPECT_FALSE(viz.FieldReadBeginInstance("Model", 3));
    // The fallback 7 differs from every value written and from 0, so it can only come from the
    // call's own argument.
    EXPECT_EQ(viz.FieldReadNamedInt("Missing", 7), 7);
    EXPECT_STREQ(viz.FieldReadNamedString("Missing", "dflt"), "dflt");
    // No sub-block: nothing entered, the list stays.
    ASSERT_TRUE(viz.FieldReadBegin("Version"));
    EXPECT_FALSE(viz.FieldReadBlockBegin());
    EXPECT_EQ(viz.FieldReadGetCountOf("Count"), 1);
    EXPECT_LT(viz.GetLastErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizCursors, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

// Seven values are written and seven reads follow. Each read takes one value even when the type
// does not fit, otherwise one mismatch would shift all later checks.
TEST(KVizValues, BinaryConversionsAndTypeChecks) {
    KVizMemory file(true, [](KViz& viz) {
        viz.FieldWriteBegin("V");
        viz.FieldWriteFloat(0.25f);
        viz.FieldWriteDouble(0.5);
        viz.FieldWriteInt(3);
        viz.FieldWriteDouble(1e-310);
        viz.FieldWriteChar('q');
        viz.FieldWriteInt64(46186158000LL);
        viz.FieldWriteDouble(1.0);
        viz.FieldWriteEnd();
    });
    KViz viz;
    ASSERT_TRUE(file.Open(viz));
    ASSERT_TRUE(viz.FieldReadBegin("V"));
    // Asking for the type does not move on: the next read still gets this same value, 0.25.
    EXPECT_EQ(viz.FieldReadGetValueType(), 'F');
    EXPECT_EQ(viz.FieldReadDouble(), 0.25);   // widened
    EXPECT_EQ(viz.FieldReadFloat(), 0.5f);    // narrowed
    EXPECT_STREQ(viz.FieldReadString(), "");  // an int is no text
    EXPECT_EQ(viz.FieldReadDouble(), 0.0);    // below the smallest kept double
    // A one-byte value never yields more bytes than it has.
    EXPECT_EQ(viz.FieldReadDouble(), 0.0);
    // The int64 is taken as a tick count as it is, while the double that follows is taken as
    // seconds: 1.0 becomes 46186158000 ticks. Both reads therefore expect the same result.
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond);
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond);
    // Past the last value the type is 'S' and an int reads as 0, so a caller must use the counts
    // to see the end, not the type.
    EXPECT_EQ(viz.FieldReadGetValueType(), 'S');  // past the end
    EXPECT_EQ(viz.FieldReadInt(), 0);
    EXPECT_EQ(viz.FieldReadGetRemainingValueCount(), 0);
}

// Lists of one type are read without an offset table, short lists keep their offsets in the
// instance while they fit, long ones in the block's table; whichever way a list is kept, a list
// that only starts with one type, or whose last value differs, must still give every value its
// own type.
TEST(KVizValues, ListsOfOneTypeAndListsWithAStrayValue) {
    // One list to write: doubles throughout, except for an int at index strayAt if that is not
    // negative. In {8, 7}, seven doubles are followed by one int.
    struct Case {
        int count;
        int strayAt;  // -1: every value a double
    };
    const Case cases[] = {{1, -1},  {1, 0},   {3, -1},   {3, 2},    {8, -1},     {8, 0},
                          {8, 7},   {9, 8},   {16, -1},  {16, 15},  {17, -1},    {17, 16},
                          {1000, -1}, {1000, 0}, {1000, 500}, {1000, 999}};
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " values, stray at " << c.strayAt);
        const std::string path = folder.Path("lists.viz");
        // The double below the smallest kept reads as 0 in every kind of list.
        auto valueAt = [](int i) { return i == 1 ? 1e-310 : i * 0.25; };
        {
            KViz viz;
            ASSERT_TRUE(viz.CreateFile(path.c_str(), true, false, nullptr));
            viz.FieldWriteBegin("List");
            for (int i = 0; i < c.count; ++i) {
                if (i == c.strayAt) {
                    viz.FieldWriteInt(7);
                } else {
                    viz.FieldWriteDouble(valueAt(i));
                }
            }
            viz.FieldWriteEnd();
            viz.CloseFile();
        }
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
        ASSERT_TRUE(viz.FieldReadBegin("List"));
        ASSERT_EQ(viz.FieldReadGetValueCount(), c.count);
        for (int i = 0; i < c.count; ++i) {
            // The type has to be asked for before the read, which moves on to the next value.
            const char type = viz.FieldReadGetValueType();
            if (i == c.strayAt) {
                EXPECT_EQ(type, 'I');
                EXPECT_EQ(viz.FieldReadInt(), 7);
            } else {
                EXPECT_EQ(type, 'D');
                // ASSERT stops at the first wrong value; a wrong offset would otherwise report up
                // to 1000 failures for one cause.
                ASSERT_EQ(viz.FieldReadDouble(), i == 1 ? 0.0 : valueAt(i)) << i;
            }
        }
        EXPECT_EQ(viz.FieldReadGetValueType(), 'S');  // past the end
        viz.FieldReadEnd();
        viz.CloseFile();
        // All cases use the same file name, so the file is removed to let no case read what an
        // earlier one wrote. It is closed first, since some platforms refuse to remove an open
        // file.
        std::filesystem::remove(path);
    }
}

// A run of records mostly repeats one layout, and a record laid out like the one before takes
// its offsets; each record below differs from the one before in one way (a text's length, a type
// of the same size, the count, the length) and must still read its own values.
TEST(KVizValues, RecordsLaidOutLikeTheOneBeforeAndRecordsThatOnlyLookSo) {
    // One value of a record, with its type code deciding which member counts: number for 'F', 'I'
    // and 'D', text for the others.
    struct Value {
        char type;  // 'F', 'I', 'S', 'D', 'R', 'C'
        double number;
        const char* text;  // of 'S' and 'R'; 'C' takes its first letter
    };
    // The table below keeps only a pointer to these characters, so this string must outlive it and
    // stay unchanged.
    const std::string longText(300, 'x');
    // Order matters, as each record is judged against the one before. "ab","c" then "a","bc" have
    // the same three characters split differently. The two records with raw values carry equal
    // payloads, 4 + 8 = 12 and 11 + 1 = 12 bytes, and the fifth raw byte is a 'D', just where the
    // earlier record has its type code. Inserting or sorting records breaks such pairs.
    const std::vector<std::vector<Value>> records = {
        {{'S', 0, "a"}, {'F', 1, nullptr}},
        {{'S', 0, "b"}, {'F', 2, nullptr}},
        {{'S', 0, "cc"}, {'F', 3, nullptr}},
        {{'S', 0, "d"}, {'I', 4, nullptr}},
        {{'S', 0, "e"}, {'F', 5, nullptr}},
        {{'S', 0, "ab"}, {'S', 0, "c"}},
        {{'S', 0, "a"}, {'S', 0, "bc"}},
        {{'S', 0, "a"}, {'S', 0, "bc"}, {'D', 6, nullptr}},
        {},
        {{'S', 0, "a"}, {'S', 0, "bc"}},
        {{'F', 10, nullptr}, {'S', 0, "abcd"}},
        {{'D', 11, nullptr}, {'S', 0, ""}},
        // As long and with a 'D' where the one before has its double: only the raw value's
        // length tells them apart.
        {{'R', 0, "abcd"}, {'D', 12, nullptr}},
        {{'R', 0, "wxyzDwxyzwx"}, {'C', 0, "q"}},
        {{'S', 0, longText.c_str()}, {'F', 7, nullptr}},
        {{'S', 0, "f"}, {'F', 8, nullptr}},
        {{'D', 1, nullptr}, {'D', 2, nullptr}, {'D', 3, nullptr}, {'D', 4, nullptr},
         {'D', 5, nullptr}, {'D', 6, nullptr}, {'D', 7, nullptr}, {'D', 8, nullptr},
         {'I', 9, nullptr}},
        {{'S', 0, "g"}, {'F', 9, nullptr}},
    };
    KVizMemory file(true, [&](KViz& viz) {
        for (const auto& record : records) {
            // All records share one name, so they are instances of it and come back in the order
            // of the table.
            viz.FieldWriteBegin("Key");
            for (const Value& v : record) {
                if (v.type == 'F') viz.FieldWriteFloat(static_cast<float>(v.number));
                if (v.type == 'I') viz.FieldWriteInt(static_cast<int>(v.number));
                if (v.type == 'D') viz.FieldWriteDouble(v.number);
                if (v.type == 'S') viz.FieldWriteString(v.text);
                if (v.type == 'R') viz.FieldWriteRaw(v.text, std::strlen(v.text));
                if (v.type == 'C') viz.FieldWriteChar(v.text[0]);
            }
            viz.FieldWriteEnd();
        }
    });
    KViz viz;
    ASSERT_TRUE(file.Open(viz));
    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(::testing::Message() << "record " << r);
        ASSERT_TRUE(viz.FieldReadBegin("Key"));
        // Covers the record without values too: it must be found as an instance with a count of 0,
        // not skipped.
        ASSERT_EQ(viz.FieldReadGetValueCount(), static_cast<int>(records[r].size()));
        for (const Value& v : records[r]) {
            ASSERT_EQ(viz.FieldReadGetValueType(), v.type);
            if (v.type == 'S') {
                EXPECT_STREQ(viz.FieldReadString(), v.text);
            } else if (v.type == 'R') {
                int length = 0;
                const void* raw = viz.FieldReadRaw(length);
                // Must hold before the memcmp below, which would otherwise read past a raw value
                // that came back too short.
                ASSERT_EQ(length, static_cast<int>(std::strlen(v.text)));
                EXPECT_EQ(std::memcmp(raw, v.text, std::strlen(v.text)), 0);
            } else if (v.type == 'C') {
                EXPECT_EQ(viz.FieldReadChar(), v.text[0]);
            } else if (v.type == 'I') {
                EXPECT_EQ(viz.FieldReadInt(), static_cast<int>(v.number));
            } else {
                // Serves both 'F' and 'D'. The floats are small whole numbers, so widening them to
                // double is exact and == is enough.
                EXPECT_EQ(viz.FieldReadDouble(), v.number);
            }
        }
        viz.FieldReadEnd();
    }
    EXPECT_FALSE(viz.FieldReadBegin("Key"));
}

// Three writes but two values: the ASCII form leaves the raw value out, and the double moves up to
// second place. The int is reported as 'S' because it is held as text, yet FieldReadInt still
// turns it into 5.
TEST(KVizValues, AsciiValuesAreTextsAndRawIsBinaryOnly) {
    KVizMemory file(false, [](KViz& viz) {
        viz.FieldWriteBegin("V");
        viz.FieldWriteInt(5);
        viz.FieldWriteRaw("abc", 3);
        viz.FieldWriteDouble(2.5);
        viz.FieldWriteEnd();
    });
    KViz viz;
    ASSERT_TRUE(file.Open(viz));
    ASSERT_TRUE(viz.FieldReadBegin("V"));
    EXPECT_EQ(viz.FieldReadGetValueCount(), 2);
    EXPECT_EQ(viz.FieldReadGetValueType(), 'S');
    EXPECT_EQ(viz.FieldReadInt(), 5);
    EXPECT_STREQ(viz.FieldReadString(), "2.5");
}

// A text handed out stays valid until the next text read from the same instance, whatever other
// instances hand out meanwhile; the instance's own next text may be shorter or longer.
TEST(KVizValues, TextStaysValidUntilTheNextReadOfItsInstance) {
    const std::string longText(300, 'x');
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        KVizMemory file(binary, [&](KViz& viz) {
            viz.FieldWriteBegin("A");
            viz.FieldWriteString("alpha");
            viz.FieldWriteString(longText.c_str());
            viz.FieldWriteString("al");
            viz.FieldWriteEnd();
            viz.FieldWriteBegin("B");
            viz.FieldWriteString("Model::beta");
            viz.FieldWriteEnd();
            viz.FieldWriteBegin("Sub");
            viz.FieldWriteBlockBegin();
            viz.FieldWriteBegin("C");
            viz.FieldWriteString("Texture::gamma");
            viz.FieldWriteEnd();
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        });
        KViz viz;
        ASSERT_TRUE(file.Open(viz));
        ASSERT_TRUE(viz.FieldReadBegin("A"));
        // The pointer is kept, not the text, and is compared only after two other instances have
        // handed out theirs. Ending the field must not invalidate it either.
        const char* alpha = viz.FieldReadString();
        viz.FieldReadEnd();
        const char* beta = viz.FieldReadNamedString("B", "");
        ASSERT_TRUE(viz.FieldReadBegin("Sub"));
        ASSERT_TRUE(viz.FieldReadBlockBegin());
        // This instance is in a nested block, so its text must not displace those of the outer
        // level.
        const char* gamma = viz.FieldReadNamedString("C", "");
        EXPECT_STREQ(alpha, "alpha");
        EXPECT_STREQ(beta, "Model::beta");
        EXPECT_STREQ(gamma, "Texture::gamma");
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
        EXPECT_STREQ(beta, "Model::beta");

        // The same instance again: longer, then shorter texts.
        ASSERT_TRUE(viz.FieldReadBeginInstance("A", 0));
        EXPECT_STREQ(viz.FieldReadString(), "alpha");
        // Comparing with a std::string checks the characters; two plain pointers in EXPECT_EQ
        // would be compared by address.
        EXPECT_EQ(viz.FieldReadString(), longText);
        EXPECT_STREQ(viz.FieldReadString(), "al");
        EXPECT_STREQ(beta, "Model::beta");
    }
}

TEST(KVizErrors, WritesStopAfterTheFirstError) {
    KViz viz;
    void* block = KMemoryMalloc(64);
    ASSERT_TRUE(viz.CreateOnBuffer(block, 64, true, false, nullptr));
    // No field has been begun, so this value has nowhere to go, and it becomes the first error.
    viz.FieldWriteInt(1);
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eInvalidData);
    EXPECT_STREQ(viz.GetLastErrorString(), "Write field error : Field not opened");
    std::uint32_t before = 0;
    viz.GetMemoryBuffer(before);
    const int position = viz.GetOpenMode();
    // A begin would normally be valid here. After an error it must do nothing, and the message
    // must remain that of the first mistake.
    viz.FieldWriteBegin("Ignored");
    viz.FieldWriteString("ignored");
    EXPECT_EQ(viz.GetOpenMode(), position);
    EXPECT_STREQ(viz.GetLastErrorString(), "Write field error : Field not opened");
    void* out = nullptr;
    std::uint32_t size = 0;
    // Closing hands out the buffer even after an error, which the test needs both to search the
    // bytes and to free them.
    viz.CloseFile(&out, &size);
    EXPECT_EQ(std::string(static_cast<char*>(out), size).find("Ignored"), std::string::npos);
    KMemoryFree(out);
}

TEST(KVizErrors, BeginWhileOpenAndNullTexts) {
    // Each entry pairs one misuse with its message. The lambdas capture nothing, so they convert
    // to plain function pointers and must get everything through the KViz argument.
    const struct {
        const char* expected;
        void (*write)(KViz&);
    } cases[] = {
        {"Begin Field error last field not closed",
         [](KViz& v) {
             v.FieldWriteBegin("A");
             v.FieldWriteBegin("B");
         }},
        {"Write field error : NULL value",
         [](KViz& v) {
             v.FieldWriteBegin("A");
             v.FieldWriteString(nullptr);
         }},
        {"Write field error : NULL value",
         [](KViz& v) {
             v.FieldWriteBegin("A");
             v.FieldWriteRaw(nullptr, 4);
         }},
    };
    for (const auto& c : cases) {
        KViz viz;
        void* block = KMemoryMalloc(64);
        ASSERT_TRUE(viz.CreateOnBuffer(block, 64, true, false, nullptr));
        c.write(viz);
        EXPECT_EQ(viz.GetLastErrorCode(), KViz::eInvalidData);
        EXPECT_STREQ(viz.GetLastErrorString(), c.expected);
        void* out = nullptr;
        std::uint32_t size = 0;
        // Called only to get the buffer back for freeing; the field the case left open does not
        // prevent that.
        viz.CloseFile(&out, &size);
        KMemoryFree(out);
    }
}

// One KViz goes through all the attempts, so the test also shows that a failed open does not block
// the next one.
TEST(KVizErrors, OpeningFailures) {
    ScratchFolder folder;
    folder.Write("text.viz", "just some text\nnot a scene\n");
    KViz viz;
    EXPECT_FALSE(viz.OpenFile(folder.Path("text.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
    // The direct open accepts the same file the normal open refused: without a recognised header
    // it counts as ASCII with version 1000.
    ASSERT_TRUE(viz.OpenFileDirect(folder.Path("text.viz").c_str(), false, true, nullptr));
    EXPECT_FALSE(viz.IsBinary());
    EXPECT_EQ(viz.GetVersion(), 1000u);
    viz.EndSection();
    EXPECT_FALSE(viz.OpenSection(1));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eSectionDoesNotExist);
    EXPECT_FALSE(viz.BeginExtraSection(false));  // text file
    EXPECT_FALSE(viz.OpenFile(folder.Path("missing.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileNotOpened);

    // The first line says 7.1.0 but the field says 7000. The expected message names 7.0.0, so the
    // version is taken from the VIZVersion field and not from the leading comment.
    folder.Write("future.viz",
                 "; VIZ 7.1.0 project file\nVIZHeaderExtension:  {\n"
                 "    VIZVersion: 7000\n}\n");
    EXPECT_FALSE(viz.OpenFile(folder.Path("future.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eVersionNotSupportedYet);
    EXPECT_STREQ(viz.GetLastErrorString(),
                 "VIZ file version 7.0.0 is not supported in this product");
}

TEST(KVizFiles, NamesAndDataFolders) {
    ScratchFolder folder;
    // ".viz" is added when there is no extension, "scene.tmp" keeps its own, and for "scene.obj"
    // the ending is appended instead of replacing ".obj".
    const struct {
        const char* given;
        const char* written;
    } names[] = {
        {"scene", "scene.viz"}, {"scene.tmp", "scene.tmp"}, {"scene.obj", "scene.obj.viz"}};
    for (const auto& name : names) {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(folder.Path(name.given).c_str(), true, false, nullptr));
        viz.CloseFile();
        EXPECT_TRUE(std::filesystem::exists(folder.Path(name.written))) << name.written;
    }
    // A data folder this system made is replaced; reading prefers it while it exists.
    std::filesystem::create_directory(folder.Path("data.vzd"));
    {
        KViz viz;
        ASSERT_TRUE(
            viz.CreateFile(folder.Path("data.vzd/Project.bin").c_str(), true, false, nullptr));
        WriteField(viz, "InFolder", 1);
        viz.CloseFile();
        // CreateFile appended ".viz" to "Project.bin", as it does for "scene.obj", so the file
        // gets the name wanted in the folder only by this rename, after it is closed.
        std::filesystem::rename(folder.Path("data.vzd/Project.bin.viz"),
                                folder.Path("data.vzd/Project.bin"));
    }
    {
        KViz viz;
        // No file data.viz exists at this point; the content comes from data.vzd. The base name
        // "Project" below confirms which file was opened. This must run before the next block,
        // which removes the folder.
        ASSERT_TRUE(viz.OpenFile(folder.Path("data.viz").c_str(), false, true, nullptr));
        EXPECT_EQ(viz.FieldReadNamedInt("InFolder", 0), 1);
        EXPECT_STREQ(viz.GetFileName().Buffer(), "Project");
    }
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(folder.Path("data.viz").c_str(), true, false, nullptr));
        viz.CloseFile();
        EXPECT_FALSE(std::filesystem::exists(folder.Path("data.vzd")));
    }
    // A folder of the same name that this system did not make stops the create.
    std::filesystem::create_directories(folder.Path("other.vzd/keep"));
    folder.Write("other.vzd/notes.txt", "mine");
    KViz viz;
    // The create must fail without deleting anything, as the folder holds a subfolder and a file
    // of the user's own.
    EXPECT_FALSE(viz.CreateFile(folder.Path("other.viz").c_str(), true, false, nullptr));
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileNotCreated);
    EXPECT_EQ(folder.Read("other.vzd/notes.txt"), "mine");
}

TEST(KVizSections, ExtraSectionsInFileOrder) {
    ScratchFolder folder;
    const std::string path = folder.Path("sections.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), true, false, nullptr));
        WriteField(viz, "Main", 0);
        // The main section has to be ended before an extra one can begin, and each extra one
        // before the next.
        viz.EndSection();
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(viz.BeginExtraSection(false));
            WriteField(viz, "Extra", i);
            viz.EndSection();
        }
        viz.CloseFile();
    }
    const std::string written = folder.Read("sections.viz");
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, false, nullptr));
    EXPECT_EQ(viz.GetExtraSectionCount(), 2);
    EXPECT_FALSE(viz.BeginExtraSection(false)) << "a file opened for reading stays unchanged";
    for (int i = 1; i <= 2; ++i) {
        // Extra sections are counted from 0 here, so the one holding the value 1 has index 0.
        ASSERT_TRUE(viz.OpenExtraSection(i - 1));
        EXPECT_EQ(viz.FieldReadNamedInt("Extra", 0), i);
        // A section sees its own fields only; those of the main section must not show through.
        EXPECT_FALSE(viz.FieldReadBegin("Main"));
        viz.EndSection();
    }
    ASSERT_TRUE(viz.OpenMainSection());
    // The written value is 0, so the fallback is -1 to tell a value that was read from a field
    // that was not found.
    EXPECT_EQ(viz.FieldReadNamedInt("Main", -1), 0);
    // This index runs over all sections with the main one at 0: with two extra sections, 2 is the
    // last valid index and 3 gives version 0.
    EXPECT_EQ(viz.GetSectionVersion(2), 6100u);
    EXPECT_EQ(viz.GetSectionVersion(3), 0u);
    viz.CloseFile();
    // Covers the refused BeginExtraSection as well as the reads: neither may alter a byte.
    EXPECT_EQ(folder.Read("sections.viz"), written);

    // Opened for writing, the last extra section can be replaced.
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, false, nullptr, true));
    // With true the new section takes the place of the last one, so the count stays 2 and index 1
    // holds "Replaced" instead of "Extra".
    ASSERT_TRUE(viz.BeginExtraSection(true));
    WriteField(viz, "Replaced", 3);
    // The section is still open here, and closing the file must finish it, as the reopened file
    // shows.
    viz.CloseFile();
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, false, nullptr));
    ASSERT_EQ(viz.GetExtraSectionCount(), 2);
    ASSERT_TRUE(viz.OpenExtraSection(1));
    EXPECT_EQ(viz.FieldReadNamedInt("Replaced", 0), 3);
    EXPECT_FALSE(viz.FieldReadBegin("Extra"));
}

TEST(KVizMemoryFieldWriter, WritesASmallBinaryFile) {
    KVizMemoryFieldWriter* writer = nullptr;
    KVizMemoryFieldWriter::Create(&writer);
    ASSERT_NE(writer, nullptr);
    // The calls go in a fixed order: Create, Begin, the field writes, End, then Free. The buffer
    // and its size are read between End and Free.
    ASSERT_TRUE(KVizMemoryFieldWriter::Begin(writer));
    writer->FieldWriteBegin("Block");
    writer->FieldWriteBlockBegin();
    writer->FieldWriteBegin("Value");
    writer->FieldWriteDouble(4.5);
    writer->FieldWriteTime(KTime(kTicksPerSecond));
    writer->FieldWriteEnd();
    writer->FieldWriteBlockEnd();
    writer->FieldWriteEnd();
    ASSERT_TRUE(KVizMemoryFieldWriter::End(writer));
    EXPECT_EQ(writer->mViz, nullptr);
    ScratchFolder folder;
    // The bytes are copied to disk while the writer still exists, because Free takes the address
    // of the pointer and releases what it refers to, leaving it null.
    folder.Write("copy.viz", std::string(static_cast<char*>(writer->mBuffer), writer->mSize));
    KVizMemoryFieldWriter::Free(&writer);
    EXPECT_EQ(writer, nullptr);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("copy.viz").c_str(), false, true, nullptr));
    ASSERT_TRUE(viz.FieldReadBegin("Block"));
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    ASSERT_TRUE(viz.FieldReadBegin("Value"));
    EXPECT_EQ(viz.FieldReadDouble(), 4.5);
    EXPECT_EQ(viz.FieldReadTime().Get(), kTicksPerSecond);
}

}  // namespace

namespace {

// Records far larger than the container's write buffer: their headers are patched on the stream
// after the buffer has moved on.
class KVizLargeRecords : public ::testing::TestWithParam<bool> {};

// The parameter turns encryption on; the file is binary in both runs. "Array" lies inside "Outer",
// so two nested records exceed the write buffer at once.
TEST_P(KVizLargeRecords, RoundTrip) {
    ScratchFolder folder;
    const std::string path = folder.Path("large.viz");
    const int count = 300000;
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), true, GetParam(), nullptr));
        viz.FieldWriteBegin("Outer");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Array");
        // 300000 doubles of 8 bytes make at least 2400000 bytes of values. Multiples of 0.5 are
        // exact, so they can be compared with == on reading.
        for (int i = 0; i < count; ++i) viz.FieldWriteDouble(i * 0.5);
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        // A field after the large record is found only if the record's end was stored correctly.
        WriteField(viz, "After", 9);
        viz.CloseFile();
        // The field writes are not checked one by one; an error sticks once it is set, so a single
        // look after closing covers them all.
        ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    ASSERT_TRUE(viz.FieldReadBegin("Outer"));
    ASSERT_TRUE(viz.FieldReadBlockBegin());
    ASSERT_TRUE(viz.FieldReadBegin("Array"));
    ASSERT_EQ(viz.FieldReadGetValueCount(), count);
    // Collects the result in one flag, so that a fault gives one failure instead of hundreds of
    // thousands.
    bool same = true;
    for (int i = 0; i < count; ++i) same = same && viz.FieldReadDouble() == i * 0.5;
    EXPECT_TRUE(same);
    viz.FieldReadBlockEnd();
    viz.FieldReadEnd();
    EXPECT_EQ(viz.FieldReadNamedInt("After", 0), 9);
}

// Value tables grow in pieces: mixed values past a piece's end and a text longer than a piece
// must come back whole and in order.
TEST(KVizLargeRecords, MixedValuesAndLongTextsInBothForms) {
    const int count = 70000;
    const std::string longText(600000, 'x');
    ScratchFolder folder;
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string path = folder.Path(binary ? "mixed.viz" : "mixed.txt.viz");
        {
            KViz viz;
            ASSERT_TRUE(viz.CreateFile(path.c_str(), binary, false, nullptr));
            viz.FieldWriteBegin("Mixed");
            for (int i = 0; i < count; ++i) {
                if (i % 2) {
                    viz.FieldWriteString(std::to_string(i).c_str());
                } else {
                    viz.FieldWriteInt(i);
                }
                // count / 2 is 35000, an even index, so the order there is the int 35000, the long
                // text, then "35001". This extra value is why the reader expects count + 1 values.
                if (i == count / 2) viz.FieldWriteString(longText.c_str());
            }
            viz.FieldWriteEnd();
            viz.CloseFile();
        }
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
        ASSERT_TRUE(viz.FieldReadBegin("Mixed"));
        ASSERT_EQ(viz.FieldReadGetValueCount(), count + 1);
        bool same = true;
        // Stops at the first mismatch, because later reads could be out of step and would say
        // nothing more.
        for (int i = 0; i < count && same; ++i) {
            same = i % 2 ? std::string(viz.FieldReadString()) == std::to_string(i)
                         : viz.FieldReadInt() == i;
            if (i == count / 2) same = same && viz.FieldReadString() == longText;
        }
        EXPECT_TRUE(same);
        viz.FieldReadEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizLargeRecords, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "encrypted" : "binary"; });

}  // namespace
