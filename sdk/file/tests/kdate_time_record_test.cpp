// The local time stamp record.
#include <gtest/gtest.h>

#include "file/kviz_header_info.h"

namespace {

// The C library counts months from 0 and years from 1900, whereas the record holds months from 1
// and the full year. The answer of SetToLocalTime repeats the millisecond stored in the record.
TEST(KDateTimeRecord, FilledFromTheLocalClockAndCleared) {
    KDateTimeRecord record;
    const int millisecond = record.SetToLocalTime();
    EXPECT_EQ(millisecond, record.mMillisecond);
    EXPECT_GE(record.mYear, 2000);
    EXPECT_TRUE(record.mMonth >= 1 && record.mMonth <= 12);
    EXPECT_TRUE(record.mDay >= 1 && record.mDay <= 31);
    EXPECT_TRUE(record.mHour >= 0 && record.mHour <= 23);
    EXPECT_TRUE(record.mMillisecond >= 0 && record.mMillisecond <= 999);
    record.Clear();
    EXPECT_EQ(record.mYear + record.mMonth + record.mDay + record.mHour + record.mMinute +
                  record.mSecond + record.mMillisecond,
              0);
}

}  // namespace
