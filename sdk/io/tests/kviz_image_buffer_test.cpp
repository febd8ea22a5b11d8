/*
 * Checks how the image buffer records a size and pixel layout and when it allocates memory for
 * them. Init stores whatever it is given and then decides on validity and allocation as two
 * separate results, so the tests compare both after each call. A later Init replaces the block of
 * an earlier one or gives it up.
 */
#include "io/kviz_image_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// The defaults already name RGB with three channels, yet the image is not valid until Init has
// run.
TEST(KVizImageBuffer, StartsEmptyKeepingItsOriginalFormat) {
    KVizImageBuffer image;
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetColorSpace(), KVizImageBuffer::eRGB);
    EXPECT_EQ(image.GetChannels(), 3);
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_TRUE(image.GetFileName().IsEmpty());
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.IsAllocated());

    image.SetOriginalFormat(false);
    image.SetFileName("c:/maps/wood.jpg");
    EXPECT_FALSE(image.GetOriginalFormat());
    EXPECT_STREQ(image.GetFileName().Buffer(), "c:/maps/wood.jpg");
}

TEST(KVizImageBuffer, InitAllocatesOnlyForAnAcceptableImage) {
    // The byte count is width x height x channels: 4 x 2 x 3 = 24 and 4 x 2 x 4 = 32. A refused
    // row has no bytes.
    const struct {
        int mWidth, mHeight;
        bool mAllocate;
        int mColorSpace;
        std::int8_t mChannels;
        bool mValid;
        std::size_t mBytes;
    } cases[] = {
        {0, 10, false, 0, 3, true, 0},  // without allocation anything goes
        {0, 10, true, 0, 3, false, 0},
        {4, 2, true, 1, 3, true, 24},
        {4, 2, true, 0, 4, true, 32},
        {4, 0, true, 0, 3, false, 0},
        {-4, 2, true, 0, 3, false, 0},
        {4, 2, true, 2, 3, false, 0},  // colour space neither RGB nor YCbCr
        {4, 2, true, 0, 0, false, 0},
        {4, 2, true, 0, -1, false, 0},  // channels are signed
        {4, 2, false, 7, -1, true, 0},
        {INT_MAX, INT_MAX, true, 0, 127, false, 0},  // more bytes than memory can address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight) + " x " +
                     std::to_string(c.mChannels) + ", colour space " +
                     std::to_string(c.mColorSpace));
        KVizImageBuffer image;
        image.Init(c.mWidth, c.mHeight, c.mAllocate, c.mColorSpace, c.mChannels);
        // The arguments are kept even when Init refuses them, so the getters alone do not show
        // that pixels exist.
        EXPECT_EQ(image.GetWidth(), c.mWidth);
        EXPECT_EQ(image.GetHeight(), c.mHeight);
        EXPECT_EQ(image.GetColorSpace(), c.mColorSpace);
        EXPECT_EQ(image.GetChannels(), c.mChannels);
        EXPECT_EQ(image.IsValid(), c.mValid);
        EXPECT_EQ(image.GetPixelBytes(), c.mBytes);
        // Validity and allocation differ: the row 4 x 2 without allocation is valid but has no
        // block.
        EXPECT_EQ(image.IsAllocated(), c.mBytes != 0);
        EXPECT_EQ(image.GetPixels() != nullptr, c.mBytes != 0);
    }
}

TEST(KVizImageBuffer, InitAgainReplacesTheBlock) {
    KVizImageBuffer image;
    image.Init(8, 8, true, KVizImageBuffer::eRGB, 4);
    image.Init(2, 3, true, KVizImageBuffer::eYCbCr, 3);
    // 2 x 3 x 3 = 18, down from 8 x 8 x 4 = 256, so the size follows the second call.
    EXPECT_EQ(image.GetPixelBytes(), 18u);
    ASSERT_NE(image.GetPixels(), nullptr);
    image.GetPixels()[17] = 1;  // the whole new block is there
    // Emptied the way the texture conversion does it.
    image.Init(0, 0, false, KVizImageBuffer::eRGB, 4);
    EXPECT_TRUE(image.IsValid());
    EXPECT_FALSE(image.IsAllocated());
    EXPECT_EQ(image.GetPixels(), nullptr);
}

}  // namespace
