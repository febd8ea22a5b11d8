// A run of values written in one piece gives the bytes the same values written one by one give:
// the same value list, count and length in the record, whatever the kinds of value, and a text
// file takes no run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kviz.h"

namespace kviz_value_run_test {

// The count, value-list length and values of the first record of that name (5 letters) in the
// binary bytes.
std::string RecordValues(const std::string& bytes, const char* name) {
    const std::string marker = std::string(1, '\x05') + name;
    const std::size_t at = bytes.find(marker);
    if (at == std::string::npos || at < 12) return "";
    std::uint32_t length = 0;
    std::memcpy(&length, &bytes[at - 4], 4);
    return bytes.substr(at - 8, 8) + bytes.substr(at + marker.size(), length);
}

// The two records hold the same count, value-list length and values, the first one count values.
void ExpectSameValues(const std::string& bytes, const char* first, const char* second,
                      std::uint32_t count) {
    const std::string values = RecordValues(bytes, first);
    ASSERT_GT(values.size(), 8u);
    EXPECT_EQ(RecordValues(bytes, second), values);
    std::uint32_t held = 0;
    std::memcpy(&held, values.data(), 4);
    EXPECT_EQ(held, count);
}

// The bytes of a file whose fields `write` writes; error says whether one was refused.
template <class Write>
std::string FileBytes(bool binary, Write write, bool& error) {
    KViz viz;
    EXPECT_TRUE(viz.CreateOnBuffer(KMemoryMalloc(64), 64, binary, false, nullptr));
    write(viz);
    error = viz.GetLastErrorCode() >= 0;
    void* block = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&block, &size);
    const std::string bytes(static_cast<const char*>(block), size);
    KMemoryFree(block);
    return bytes;
}

template <class Write>
std::string BinaryFile(Write write, bool& error) {
    return FileBytes(true, write, error);
}

std::string Written(bool binary, bool& runRefused) {
    return FileBytes(
        binary,
        [](KViz& viz) {
            viz.FieldWriteBegin("Alpha");
            viz.FieldWriteTime(KTime(3 * KTime::kTicksPerSecond));
            viz.FieldWriteDouble(-0.1);
            viz.FieldWriteChar('U');
            viz.FieldWriteInt(-7);
            viz.FieldWriteInt64(1LL << 40);
            viz.FieldWriteString("Model::Cube");
            viz.FieldWriteString("a:b::c");
            viz.FieldWriteString("");
            viz.FieldWriteEnd();
            KVizValueRun run = viz.NewValueRun();
            run.Time(KTime(3 * KTime::kTicksPerSecond));
            run.Double(-0.1);
            run.Char('U');
            run.Int(-7);
            run.Int64(1LL << 40);
            run.String("Model::Cube");
            run.String("a:b::c");
            run.String("");
            viz.FieldWriteBegin("Bravo");
            viz.FieldWriteValueRun(run);
            viz.FieldWriteEnd();
        },
        runRefused);
}

TEST(KVizValueRun, ARunWritesTheBytesOfItsValuesWrittenOneByOne) {
    bool refused = true;
    const std::string bytes = Written(true, refused);
    EXPECT_FALSE(refused);
    ExpectSameValues(bytes, "Alpha", "Bravo", 8u);
}

TEST(KVizValueRun, ATextFileTakesNoRun) {
    bool refused = false;
    Written(false, refused);
    EXPECT_TRUE(refused);
}

TEST(KVizValueRun, TheClassSeparatorIsTheFirstDoubleColon) {
    const char* text = "a:b::c::d";
    EXPECT_EQ(KVizValueRun::FindClassSeparator(text, std::strlen(text)), text + 3);
    EXPECT_EQ(KVizValueRun::FindClassSeparator("a:b:", 4), nullptr);
    const char* colons = "::";
    EXPECT_EQ(KVizValueRun::FindClassSeparator(colons, 2), colons);
    EXPECT_EQ(KVizValueRun::FindClassSeparator("", 0), nullptr);
}

// A field begun from a head laid out once holds what the same field written value by value
// holds, the values written after the head counted with it.
TEST(KVizValueRun, AFieldHeadWritesTheBytesOfItsNameAndValues) {
    bool refused = true;
    const std::string bytes = BinaryFile(
        [](KViz& viz) {
            for (int round = 0; round < 2; ++round) {
                viz.FieldWriteBegin("Delta");
                viz.FieldWriteString("Lcl Translation");
                viz.FieldWriteString("Lcl Translation");
                viz.FieldWriteString("A+");
                viz.FieldWriteDouble(1.5);
                viz.FieldWriteInt(-3);
                viz.FieldWriteEnd();
            }
            KVizValueRun texts = viz.NewValueRun();
            for (const char* text : {"Lcl Translation", "Lcl Translation", "A+"})
                texts.String(text);
            const KVizFieldHead head = viz.NewFieldHead("Omega", texts);
            for (int round = 0; round < 2; ++round) {
                viz.FieldWriteBegin(head);
                viz.FieldWriteDouble(1.5);
                viz.FieldWriteInt(-3);
                viz.FieldWriteEnd();
            }
        },
        refused);
    EXPECT_FALSE(refused);
    ExpectSameValues(bytes, "Delta", "Omega", 5u);
}

// Values written one by one go straight into the gathered bytes until they pass the limit at
// which they reach the stream: across it, a long field holds what the same values in a run hold.
TEST(KVizValueRun, ValuesAcrossTheGatheredLimitWriteWhatARunWrites) {
    constexpr int kValues = 300000;  // about 2.7 MB, past the limit more than once
    auto value = [](int i) { return i * 0.25 - 7.0; };
    bool refused = true;
    const std::string bytes = BinaryFile(
        [&](KViz& viz) {
            viz.FieldWriteBegin("Kilos");
            for (int i = 0; i < kValues; ++i) {
                viz.FieldWriteDouble(value(i));
                if (i % 1000 == 0) viz.FieldWriteChar('k');
                if (i % 997 == 0) viz.FieldWriteInt(i);
                if (i % 991 == 0) viz.FieldWriteInt64(-i);
            }
            viz.FieldWriteEnd();
            KVizValueRun run = viz.NewValueRun();
            for (int i = 0; i < kValues; ++i) {
                run.Double(value(i));
                if (i % 1000 == 0) run.Char('k');
                if (i % 997 == 0) run.Int(i);
                if (i % 991 == 0) run.Int64(-i);
            }
            viz.FieldWriteBegin("Metre");
            viz.FieldWriteValueRun(run);
            viz.FieldWriteEnd();
        },
        refused);
    EXPECT_FALSE(refused);
    const std::string kilos = RecordValues(bytes, "Kilos");
    ASSERT_GT(kilos.size(), 9u * kValues);
    EXPECT_TRUE(RecordValues(bytes, "Metre") == kilos);
}

// Values laid out through a cursor go among the gathered bytes when they have room, through the
// reused run otherwise (the room still small, a piece larger than half the limit), and across
// the limit the gathered bytes reach the stream first: in every case a field holds what the same
// values in a run hold.
TEST(KVizValueRun, ValuesLaidInPlaceHoldWhatARunHolds) {
    // Sizes of the fields in values: none, a few, many, one of 1.2 million bytes, and a hundred
    // of up to 225000 bytes, so that the room is full before many of them.
    std::vector<int> sizes = {0, 1, 7, 300, 5000, 40000, 3, 133333, 60000, 2, 90000, 11};
    for (int field = 1; field <= 100; ++field) sizes.push_back(field * 7919 % 25000);
    auto put = [](auto& to, int field, int i) {
        switch ((field + i) % 4) {
            case 0: return to.Char(static_cast<char>('a' + i % 26));
            case 1: return to.Double(i * 0.125 - field);
            case 2: return to.Int64(-static_cast<std::int64_t>(i) * 1539538600LL);
            default: return to.Time(KTime(i * 3LL));
        }
    };
    auto read = [](KViz& viz) {
        std::string values;
        while (viz.FieldReadGetRemainingValueCount() > 0) {
            const char type = viz.FieldReadGetValueType();
            values += type;
            if (type == 'C') {
                values += viz.FieldReadChar();
            } else if (type == 'D') {
                char text[32];
                std::snprintf(text, sizeof text, "%a", viz.FieldReadDouble());
                values += text;
            } else if (type == 'I') {
                values += std::to_string(viz.FieldReadInt());
            } else {
                values += std::to_string(viz.FieldReadInt64());
            }
        }
        return values;
    };
    KViz viz;
    ASSERT_TRUE(viz.CreateOnBuffer(KMemoryMalloc(64), 64, true, false, nullptr));
    for (int round = 0; round < 3; ++round) {
        for (int field = 0; field < static_cast<int>(sizes.size()); ++field) {
            viz.FieldWriteBegin("Laid");
            viz.FieldWriteInt(field);
            KVizValueRun::Cursor cursor = viz.FieldOpenValues(sizes[field] * 9u);
            for (int i = 0; i < sizes[field]; ++i) put(cursor, field, i);
            viz.FieldWriteValues(cursor);
            viz.FieldWriteEnd();
            KVizValueRun run = viz.NewValueRun();
            run.Int(field);
            for (int i = 0; i < sizes[field]; ++i) put(run, field, i);
            viz.FieldWriteBegin("Whole");
            viz.FieldWriteValueRun(run);
            viz.FieldWriteEnd();
        }
    }
    ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    void* block = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&block, &size);
    const std::string path = testing::TempDir() + "kviz_value_run_laid.viz";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(std::fwrite(block, 1, size, file), size);
    std::fclose(file);
    KMemoryFree(block);
    KViz reader;
    ASSERT_TRUE(reader.OpenFileDirect(path.c_str(), false, true, nullptr))
        << reader.GetLastErrorString();
    const int count = reader.FieldReadGetCountOf("Laid");
    ASSERT_EQ(count, 3 * static_cast<int>(sizes.size()));
    ASSERT_EQ(reader.FieldReadGetCountOf("Whole"), count);
    for (int k = 0; k < count; ++k) {
        ASSERT_TRUE(reader.FieldReadBeginInstance("Laid", k));
        const std::string laid = read(reader);
        reader.FieldReadEnd();
        ASSERT_TRUE(reader.FieldReadBeginInstance("Whole", k));
        EXPECT_EQ(read(reader), laid) << k;
        reader.FieldReadEnd();
    }
    reader.CloseFile();
    std::remove(path.c_str());
}

}  // namespace kviz_value_run_test
