/*
 * Keeps a scene's descriptive texts with a pointer to its preview picture, and manages the pixel
 * buffer of such pictures. In KVizThumbnail the format and the size together determine the byte
 * count, and a change to it goes through AllocatePixels. Set both before CopyImageData, because a
 * reallocation discards the pixels.
 */
#include "scene/kviz_scene_info.h"

#include <algorithm>
#include <cstring>

// ---- scene information --------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSceneInfo)

KVizSceneInfo::KVizSceneInfo(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name) {}

// The KVizObject base is not assigned, so the target remains the same object under its manager and
// only the document fields change.
KVizSceneInfo& KVizSceneInfo::operator=(const KVizSceneInfo& other) {
    if (&other == this) return *this;
    mTitle = other.mTitle;
    mSubject = other.mSubject;
    mAuthor = other.mAuthor;
    mKeywords = other.mKeywords;
    mRevision = other.mRevision;
    mComment = other.mComment;
    mThumbnail = other.mThumbnail;
    return *this;
}

void KVizSceneInfo::Clear() {
    mTitle = mSubject = mAuthor = mKeywords = mRevision = mComment = KString();
    mThumbnail = nullptr;
}

// ---- thumbnail ----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizThumbnail)

KVizThumbnail::KVizThumbnail(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name) {}

// The size is checked before it is multiplied, so an arbitrary value stored by SetSize gives 0 and
// can't overflow the product.
int KVizThumbnail::GetSizeInBytes() const {
    const int bytesPerPixel = mFormat == eRGB_24 ? 3 : 4;
    if (mSize != e64x64 && mSize != e128x128) return 0;
    return mSize * mSize * bytesPerPixel;
}

void KVizThumbnail::AllocatePixels() {
    // Swapping with an empty vector releases the old memory first, so the old and new buffers
    // never exist together; resize then zero-fills the new bytes.
    std::vector<unsigned char>().swap(mPixels);
    mPixels.resize(static_cast<std::size_t>(GetSizeInBytes()));
}

void KVizThumbnail::SetDataFormat(int format) {
    const int before = GetSizeInBytes();
    mFormat = format;
    // Going from format 1 to 2 keeps the pixels, since both count 4 bytes; with no valid size both
    // counts are 0.
    if (GetSizeInBytes() != before) AllocatePixels();
}

void KVizThumbnail::SetSize(int size) {
    mSize = size;
    AllocatePixels();
}

unsigned char* KVizThumbnail::GetThumbnailImage() {
    return mPixels.empty() ? nullptr : mPixels.data();
}

const unsigned char* KVizThumbnail::GetThumbnailImage() const {
    return mPixels.empty() ? nullptr : mPixels.data();
}

int KVizThumbnail::CopyImageData(const void* data, int byteCount) {
    if (!data || byteCount <= 0 || mPixels.empty()) return 0;
    // A 64 pixel RGB buffer given 16384 bytes takes the first 12288; given 100, it leaves the rest
    // unchanged.
    const std::size_t count = std::min(mPixels.size(), static_cast<std::size_t>(byteCount));
    std::memcpy(mPixels.data(), data, count);
    return static_cast<int>(count);
}
