#include "file/kviz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kviz_memory_field_writer.h"
#include "scratch_folder.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 46186158000LL;

enum class Form { kBinary, kAscii, kEncrypted };

const char* FormName(Form form) {
    return form == Form::kBinary ? "binary" : form == Form::kAscii ? "ascii" : "encrypted";
}

// Writes every kind of value, nested blocks and repeated names.
void WriteSample(KViz& viz) {
    viz.FieldWriteBegin("Numbers");
    viz.FieldWriteChar('x');
    viz.FieldWriteInt(-123456);
    viz.FieldWriteInt64(-1234567890123LL);
    viz.FieldWriteFloat(1.5f);
    viz.FieldWriteDouble(0.1);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Texts");
    viz.FieldWriteString("plain text");
    viz.FieldWriteString("Model::Cube");
    viz.FieldWriteString("");
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Time");
    viz.FieldWriteTime(KTime(kTicksPerSecond * 3));
    viz.FieldWriteTimeSpan(KTime(kTicksPerSecond), KTime(kTicksPerSecond * 2));
    viz.FieldWriteEnd();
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
    EXPECT_FALSE(viz.FieldReadBegin("Model"));
    EXPECT_EQ(viz.FieldReadNamedInt("Last", 0), 7);
    EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
}

class KVizRoundTrip : public ::testing::TestWithParam<Form> {};

TEST_P(KVizRoundTrip, FileKeepsEveryValueTypeAndNesting) {
    ScratchFolder folder;
    const Form form = GetParam();
    const std::string path = folder.Path("scene.viz");
    {
        KViz viz;
        ASSERT_TRUE(
            viz.CreateFile(path.c_str(), form != Form::kAscii, form == Form::kEncrypted, nullptr));
        WriteSample(viz);
        EXPECT_TRUE(viz.CloseFile());
        EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    const std::string written = folder.Read("scene.viz");
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    EXPECT_EQ(viz.IsBinary(), form != Form::kAscii);
    EXPECT_EQ(viz.IsEncrypted(), form == Form::kEncrypted);
    EXPECT_EQ(viz.GetVersion(), 6100u);
    CheckSample(viz, form);
    // The main section's tree is kept: ending and opening again reads the same.
    viz.EndSection();
    ASSERT_TRUE(viz.OpenMainSection());
    CheckSample(viz, form);
    viz.CloseFile();
    EXPECT_EQ(folder.Read("scene.viz"), written) << "reading changed the file";
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizRoundTrip,
                         ::testing::Values(Form::kBinary, Form::kAscii, Form::kEncrypted),
                         [](const auto& info) { return std::string(FormName(info.param)); });

}  // namespace
