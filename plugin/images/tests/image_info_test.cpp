/*
 * Checks how the text printed by imginfo is turned into an ImageDescription, without running a
 * tool or touching a file. Most reports are one good report with a single line swapped, so a
 * refusal can be put down to that line; the rest are written out whole. One test compares the
 * values read, the other only whether the report is accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/images/image_info.h"

namespace image_info_test {

const std::string kReport =
    "Image format: TGA\nImage width: 64\nImage height: 32\nImage channels: 4\nSample bits: 8\n"
    "Pixel type: RGBA\nPixel order: top-left\nCompression type: none\n";

// Swaps the first occurrence of the text and leaves its newline, so an empty replacement leaves a
// blank line and the later lines keep their places. Text that is not found gives the good report
// back unchanged, so a misspelt line in a case expected to be usable would pass without testing
// anything.
std::string Replaced(const std::string& line, const std::string& with) {
    std::string text = kReport;
    const std::size_t at = text.find(line);
    return at == std::string::npos ? text : text.replace(at, line.size(), with);
}

TEST(ImageDescription, ReadsTheValuesOfTheReport) {
    ImageDescription description;
    ASSERT_TRUE(ParseImageDescription(kReport, description));
    EXPECT_EQ(description.format, "TGA");
    EXPECT_EQ(description.width, 64);
    EXPECT_EQ(description.height, 32);
    EXPECT_EQ(description.channels, 4);
    // The 8 comes from the "Sample bits: 8" line, the fourth number in the report after 64, 32 and
    // 4.
    EXPECT_EQ(description.fourth, 8);
    EXPECT_EQ(description.pixelType, "RGBA");
    EXPECT_EQ(description.colorSpace, 0);
    EXPECT_EQ(description.compression, "none");

    // The description filled above is used again, so this parse has to replace the colorSpace of 0
    // left in it.
    ASSERT_TRUE(ParseImageDescription(Replaced("Pixel type: RGBA", "Pixel type: YUV"), description));
    EXPECT_EQ(description.colorSpace, 1);
}

TEST(ImageDescription, UsableOnlyWhenComplete) {
    // The fifth line is held to less than the others: it may be blank or read "x y 8", while a
    // blank line in place of the channel count makes the report unusable.
    struct Case {
        std::string report;
        bool usable;
    } const cases[] = {
        {Replaced("Pixel type: RGBA", "Pixel type: GRAY"), true},
        {Replaced("Pixel type: RGBA", "Pixel type: CMAP"), true},
        {Replaced("Pixel type: RGBA", "Pixel type: RGB"), true},
        {Replaced("Pixel type: RGBA", "Pixel type: BGR"), false},
        {Replaced("Pixel type: RGBA", "Pixel type: rgba"), false},
        {Replaced("Pixel type: RGBA", "Pixel type:"), false},
        // A compressed TIFF is not usable; any other compressed format is.
        {Replaced("Image format: TGA", "Image format: TIFF"), true},
        {Replaced("Compression type: none", "Compression type: deflate"), true},
        {"Image format: TIFF\nImage width: 64\nImage height: 32\nImage channels: 3\nSample bits: 8\n"
         "Pixel type: RGB\nPixel order: top-left\nCompression type: lzw\n",
         false},
        {"Image format: TIFF\nImage width: 64\nImage height: 32\nImage channels: 3\n\nPixel type: RGB\n", true},
        // Sizes that no picture has, or that the plug-in would not hold.
        {Replaced("Image width: 64", "Image width: 0"), false},
        {Replaced("Image width: 64", "Image width: -64"), false},
        {Replaced("Image height: 32", "Image height: 99999"), false},
        {Replaced("Image height: 32", "Image height: 99999999999999999999"), false},
        {Replaced("Image width: 64", "Image width: 64px"), false},
        {Replaced("Image channels: 4", "Image channels: 5"), false},
        {Replaced("Image channels: 4", ""), false},
        // Words and lines out of place or out of bounds.
        {Replaced("Image width: 64", "Width: 64"), false},
        {Replaced("Image width: 64", "Image width: " + std::string(300, '6')), false},
        {Replaced("Image format: TGA", "Image format: " + std::string(300, 'T')), true},
        {Replaced("Pixel type: RGBA", std::string("Pixel type: RGB\x01")), false},
        {"Image width: 64\nImage height: 32\n", false},
        {"", false},
        {std::string(5000, '\xff'), false},
        {"Image format: TGA\r\nImage width: 64\r\nImage height: 32\r\nImage channels: 3\r\nx y 8\r\n"
         "Pixel type: RGB\r\n",
         true},
    };
    for (const Case& c : cases) {
        // A new description for each case keeps values of an earlier report from hiding a missing
        // one.
        ImageDescription description;
        // The cut keeps the 5000-byte case from flooding the failure message.
        EXPECT_EQ(ParseImageDescription(c.report, description), c.usable) << c.report.substr(0, 300);
    }
}

}  // namespace image_info_test
