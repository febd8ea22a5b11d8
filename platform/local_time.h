#pragma once
// The local wall-clock time, split into fields.
#include "platform/win32_types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);

// Fixes the time GetLocalTime answers, so that files stamped with their creation time can be
// compared byte for byte; null gives the system's clock back.
void PlatformFixLocalTime(const SYSTEMTIME* time);
