#pragma once
// The older-layer mirror of a video clip: the thirteen clip properties, each bound to a value of
// the mirror, and the clip's plain values (mip maps, original format and file name, the path text
// behind "Path", the relative file name). For the SDK's own sources only.

#include "animation/kviz_take_node_container_internal.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"

class KVizVideo;

class KVizVideo_internal : public KVizTakeNodeContainer_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizVideo_internal(KVizVideo* video);
    ~KVizVideo_internal() override;
    TypeInfo* GetClassTypeInfo() const override;
    // Frees the path text, then closes the mirror.
    void Close() override;

    // Value names of the two enumerations; null outside their lists. "InterlaceMode" names its
    // values with the first, "AccessMode" with the second, as files expect.
    static const char* InterlaceValueName(int value);
    static const char* AccessValueName(int value);

    // The path text; null until one is set.
    const char* GetPath() const { return mPath; }
    // Copies the text (null is taken as empty) into the path buffer, which grows only for a
    // longer text. False, the path unchanged, when memory runs out.
    bool SetPath(const char* text);

    // The clip values of the other mirror, its plain values and its path.
    void CopyValuesFrom(KVizVideo_internal& other);

    KVizVideo* GetVideo() const { return mVideo; }

    KPropertyTemplate<double> mFrameRate;
    KPropertyTemplate<int> mLastFrame;
    KPropertyTemplate<int> mWidth;
    KPropertyTemplate<int> mHeight;
    KPropertyTemplate<KString> mPathProperty;
    KPropertyTemplate<int> mStartFrame;
    KPropertyTemplate<int> mStopFrame;
    KPropertyTemplate<double> mPlaySpeed;
    KPropertyTemplate<KTime> mOffset;
    KPropertyTemplate<int> mInterlaceMode;
    KPropertyTemplate<bool> mFreeRunning;
    KPropertyTemplate<bool> mLoop;
    KPropertyTemplate<int> mAccessMode;

    KVizVideo* mVideo;
    bool mUseMipMap = false;
    bool mOriginalFormat = true;
    KString mOriginalFilename;
    KString mRelativeFilename;

private:
    void FreePath();
    void RegisterProperties();

    // Allocated through the SDK's allocation hooks; freed when the mirror closes.
    char* mPath = nullptr;
};
