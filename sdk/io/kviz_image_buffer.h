#pragma once
// The picture record through which the readers, the writers, the image converter and the texture
// conversion exchange an embedded image: its size, colour space and 8-bit pixels.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/support/kstring.h"

class KVizImageBuffer {
public:
    enum { eRGB = 0, eYCbCr = 1 };

    KVizImageBuffer();
    ~KVizImageBuffer();
    KVizImageBuffer(const KVizImageBuffer&) = delete;
    KVizImageBuffer& operator=(const KVizImageBuffer&) = delete;

    // Stores the size, colour space and channels. The record is valid when the size is positive,
    // the colour space is RGB or YCbCr and there is at least one channel, or whenever no
    // allocation is asked. With allocation, a valid record receives a block of
    // width x height x channels bytes (not cleared: the caller fills it); a block that cannot be
    // had leaves the record invalid. A block held from an earlier call is released first.
    void Init(int width, int height, bool allocate, int colorSpace, std::int8_t channels);

    // The media file keeps its own format (true) or travels converted to TIFF (false).
    void SetOriginalFormat(bool originalFormat) { mOriginalFormat = originalFormat; }
    bool GetOriginalFormat() const { return mOriginalFormat; }
    // The plug-in's name for the same flag.
    void SetUseOriginalPath(bool originalFormat) { SetOriginalFormat(originalFormat); }
    void SetFileName(KString fileName);
    KString GetFileName() const { return mFileName; }

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetColorSpace() const { return mColorSpace; }
    int GetChannels() const { return mChannels; }
    // Rows top to bottom, pixels left to right, channels interleaved; null without a block.
    std::uint8_t* GetPixels() { return mPixels.get(); }
    const std::uint8_t* GetPixels() const { return mPixels.get(); }
    // Bytes of the block: width x height x channels, 0 without a block.
    std::size_t GetPixelBytes() const { return mPixels ? mPixelBytes : 0; }
    bool IsValid() const { return mValid; }
    // A block is held.
    bool IsAllocated() const { return mAllocated; }

private:
    struct Release {
        void operator()(std::uint8_t* pixels) const;
    };

    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mColorSpace = eRGB;
    std::int32_t mChannels = 3;
    std::unique_ptr<std::uint8_t, Release> mPixels;
    std::size_t mPixelBytes = 0;
    bool mOriginalFormat = true;
    KString mFileName;
    bool mValid = false;
    bool mAllocated = false;
};
