#include "io/kviz_image_buffer.h"

#include <limits>
#include <utility>

#include "core/support/kmemory.h"

void KVizImageBuffer::Release::operator()(std::uint8_t* pixels) const {
    KMemoryFree(pixels);
}

KVizImageBuffer::KVizImageBuffer() = default;

KVizImageBuffer::~KVizImageBuffer() = default;

void KVizImageBuffer::Init(int width, int height, bool allocate, int colorSpace,
                           std::int8_t channels) {
    mPixels.reset();
    mPixelBytes = 0;
    mWidth = width;
    mHeight = height;
    mColorSpace = colorSpace;
    mChannels = channels;
    const bool acceptable =
        width > 0 && height > 0 && (colorSpace == eRGB || colorSpace == eYCbCr) && channels >= 1;
    mValid = acceptable || !allocate;
    if (mValid && allocate) {
        // Each factor is positive and below 2^31; the product is checked before it sizes memory.
        const std::size_t row =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
        const std::size_t rows = static_cast<std::size_t>(height);
        if (row <= std::numeric_limits<std::size_t>::max() / rows) {
            mPixelBytes = row * rows;
            mPixels.reset(static_cast<std::uint8_t*>(KMemoryMalloc(mPixelBytes)));
        }
        if (!mPixels) {
            mPixelBytes = 0;
            mValid = false;
        }
    }
    // Only a block actually held counts, so that nobody writes pixels that are not there.
    mAllocated = mPixels != nullptr;
}

void KVizImageBuffer::SetFileName(KString fileName) {
    mFileName = std::move(fileName);
}
