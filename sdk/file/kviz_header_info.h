#pragma once
// KVizHeaderInfo: the header record that VIZ readers and writers hand to the field-file container
// when a file is created and get back filled when one is opened.
#include <cstdint>

#include "core/support/kstring.h"

// A local date and time, to the millisecond.
struct KDateTimeRecord {
    int mYear = 0, mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0, mMillisecond = 0;
    void Clear() { *this = KDateTimeRecord(); }
    // The seven fields from the system's local time; answers the millisecond.
    int SetToLocalTime();
};

struct KVizHeaderInfo {
    bool mHasResolution = false;
    KString mCameraName;
    KString mResolutionMode;
    double mResolutionW = 0.0;
    double mResolutionH = 0.0;
    bool mHasTimeStamp = false;
    KDateTimeRecord mTimeStamp;
    KString mCreator;
    // Requested when writing; see KVizFixWriteVersion.
    int mFileVersion = 6100;
    bool mFlagPLE = false;
};

// Any version other than the two written ones (6100, 5800) becomes 6100.
void KVizFixWriteVersion(KVizHeaderInfo& info);
// major = version / 1000, minor = (version mod 1000) / 100, revision = version mod 100.
void KVizSplitVersion(std::uint32_t version, int& major, int& minor, int& revision);
