// A run of values written in one piece gives the bytes the same values written one by one give:
// the same value list, count and length in the record, whatever the kinds of value, and a text
// file takes no run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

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

std::string Written(bool binary, bool& runRefused) {
    KViz viz;
    EXPECT_TRUE(viz.CreateOnBuffer(KMemoryMalloc(64), 64, binary, false, nullptr));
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
    runRefused = viz.GetLastErrorCode() >= 0;
    void* block = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&block, &size);
    const std::string bytes(static_cast<const char*>(block), size);
    KMemoryFree(block);
    return bytes;
}

TEST(KVizValueRun, ARunWritesTheBytesOfItsValuesWrittenOneByOne) {
    bool refused = true;
    const std::string bytes = Written(true, refused);
    EXPECT_FALSE(refused);
    const std::string alpha = RecordValues(bytes, "Alpha");
    ASSERT_GT(alpha.size(), 8u);
    EXPECT_EQ(RecordValues(bytes, "Bravo"), alpha);
    std::uint32_t count = 0;
    std::memcpy(&count, alpha.data(), 4);
    EXPECT_EQ(count, 8u);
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

}  // namespace kviz_value_run_test
