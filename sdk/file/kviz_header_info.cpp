/*
 * Takes a date record from a single reading of the local clock, limits a requested file version to
 * the written ones, and splits version numbers by decimal digits.
 */
#include "file/kviz_header_info.h"

#include "platform/local_time.h"

int KDateTimeRecord::SetToLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    mYear = now.wYear;
    mMonth = now.wMonth;
    mDay = now.wDay;
    mHour = now.wHour;
    mMinute = now.wMinute;
    mSecond = now.wSecond;
    mMillisecond = now.wMilliseconds;
    return mMillisecond;
}

void KVizFixWriteVersion(KVizHeaderInfo& info) {
    if (info.mFileVersion != 6100 && info.mFileVersion != 5800) info.mFileVersion = 6100;
}

// Version 6100 gives 6, 1, 0 and 7345 gives 7, 3, 45.
void KVizSplitVersion(std::uint32_t version, int& major, int& minor, int& revision) {
    major = static_cast<int>(version / 1000);
    minor = static_cast<int>((version % 1000) / 100);
    revision = static_cast<int>(version % 100);
}
