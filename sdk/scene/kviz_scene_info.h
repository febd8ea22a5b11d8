#pragma once
// The document information of a scene file (KVizSceneInfo: six texts and an optional thumbnail)
// and the small square preview picture of a scene or a take (KVizThumbnail). Neither the scene
// information nor a take record owns the thumbnail it points at; both belong to their manager.

#include <vector>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kstring.h"

class KVizThumbnail;

class KVizSceneInfo : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizSceneInfo, 0);

    // The six texts and the thumbnail pointer (both then refer to the same thumbnail).
    KVizSceneInfo& operator=(const KVizSceneInfo& other);

    void SetSceneThumbnail(KVizThumbnail* thumbnail) { mThumbnail = thumbnail; }
    KVizThumbnail* GetSceneThumbnail() const { return mThumbnail; }
    // Empty texts, no thumbnail; the thumbnail object itself stays.
    void Clear();

    KString mTitle;
    KString mSubject;
    KString mAuthor;
    KString mKeywords;
    KString mRevision;
    KString mComment;

protected:
    KVizSceneInfo(KVizSdkManagerBase* manager, const char* name);

private:
    KVizThumbnail* mThumbnail = nullptr;
};

// A square picture of 64 or 128 pixels a side in RGB or RGBA bytes. The pixel buffer always holds
// exactly GetSizeInBytes bytes for the current format and size: the size allocates it, and a new
// format that needs another byte count allocates it again.
class KVizThumbnail : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizThumbnail, 0);

    enum EDataFormat { eRGB_24 = 0, eRGBA_32 = 1 };
    enum ESize { eNotSet = 0, e64x64 = 64, e128x128 = 128 };

    // 0 RGB; any other value RGBA. The buffer is allocated again (uninitialised) when the byte
    // count changes.
    void SetDataFormat(int format);
    int GetDataFormat() const { return mFormat; }
    // A new uninitialised buffer of GetSizeInBytes bytes; none for a size other than 64 or 128.
    void SetSize(int size);
    int GetSize() const { return mSize; }
    // 64: 12288 RGB, 16384 RGBA; 128: 49152 and 65536; 0 for any other size.
    int GetSizeInBytes() const;
    // Null when there are no pixels.
    unsigned char* GetThumbnailImage();
    const unsigned char* GetThumbnailImage() const;
    // Copies at most the buffer's byte count from the data (a file's image bytes) and answers
    // how many bytes were copied.
    int CopyImageData(const void* data, int byteCount);

protected:
    KVizThumbnail(KVizSdkManagerBase* manager, const char* name);

private:
    void AllocatePixels();

    int mFormat = eRGB_24;
    int mSize = eNotSet;
    std::vector<unsigned char> mPixels;
};
