// A text read without a copy (FieldReadStringView) is the text FieldReadString gives, in every
// form of file and for every kind of value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/kviz.h"
#include "scratch_folder.h"

namespace kviz_text_view_test {

class KVizTextViews : public ::testing::TestWithParam<bool> {};

TEST_P(KVizTextViews, ViewsGiveTheTextsReadsGive) {
    const std::vector<std::string> texts = {
        "", "A", "Lcl Translation", "exactly sixteen!",
        "a text well beyond the short ones, 42 long",
        "Model::Cube",  // a binary file stores it as "Cube", 0, 1, "Model"
        "::", "Geometry::", "x::y::z"};
    ScratchFolder folder;
    const std::string path = folder.Path("texts.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), GetParam(), false, nullptr));
        // Two instances alike: one read by copy, the other by view.
        for (int instance = 0; instance < 2; ++instance) {
            viz.FieldWriteBegin("Texts");
            for (const std::string& text : texts) viz.FieldWriteString(text.c_str());
            viz.FieldWriteInt(7);
            viz.FieldWriteDouble(2.5);
            viz.FieldWriteEnd();
        }
        ASSERT_TRUE(viz.CloseFile());
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    const std::size_t values = texts.size() + 2;
    std::vector<std::string> read, viewed;
    ASSERT_TRUE(viz.FieldReadBegin("Texts"));
    for (std::size_t i = 0; i < values; ++i) read.emplace_back(viz.FieldReadString());
    viz.FieldReadEnd();
    ASSERT_TRUE(viz.FieldReadBegin("Texts"));
    for (std::size_t i = 0; i < values; ++i) {
        std::size_t length = 99;
        const char* text = viz.FieldReadStringView(length);
        viewed.emplace_back(text, length);
    }
    // Past the last value, as FieldReadString gives "".
    std::size_t length = 99;
    viz.FieldReadStringView(length);
    EXPECT_EQ(length, 0u);
    viz.FieldReadEnd();
    EXPECT_EQ(viewed, read);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read[i], texts[i]);
    // Without a current field.
    EXPECT_FALSE(viz.FieldReadBegin("Texts"));
    length = 99;
    EXPECT_STREQ(viz.FieldReadStringView(length), "");
    EXPECT_EQ(length, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, KVizTextViews, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

}  // namespace kviz_text_view_test
