/*
 * Checks KTime and its mode table against expected values written out by hand: timecode parts to
 * ticks and back, seconds, wrapping arithmetic, and the written and parsed texts of both
 * protocols. Most tests run a table of rows through one call, with SCOPED_TRACE naming the failing
 * row, while the round-trip tests feed one conversion's output into its inverse. Times are signed
 * tick counts, and modes and protocols are passed as plain integers. Negative times carry their
 * sign in the hours alone, so one frame before zero is hour -1, 59:59 and the last frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/support/ktime.h"

namespace {

// Frame lengths per mode written out independently of the code's tables.
constexpr std::int64_t kFrame30 = 1539538600;
// Thirty of these frames are 46232350020 ticks, longer than the 46186158000 ticks of a real
// second, so a timecode second in the NTSC modes is not kTicksPerSecond.
constexpr std::int64_t kFrameNtsc = 1541078334;
constexpr std::int64_t kFrame23976 = 1926349600;

KTime Ticks(std::int64_t ticks) {
    return KTime(ticks);
}

// Starts from -42 so that a SetTime call which changes nothing gives a value that no row of the
// table expects.
KTime FromTimecode(int h, int m, int s, int f, int fields, int mode) {
    KTime t(-42);
    t.SetTime(h, m, s, f, fields, mode);
    return t;
}

// One row: the parts handed to SetTime and the exact tick count they must give. Minutes, seconds
// and frames stay positive even where the hour is negative.
struct TimecodeCase {
    int mode;
    int h, m, s, f, fields;
    std::int64_t ticks;
};

// Timecode parts -> ticks for every mode, including the two skipped drop-frame labels and
// negative hours.
TEST(KTimeConversion, TimecodeToTicksForEveryMode) {
    const std::int64_t second = KTime::kTicksPerSecond;
    // In mode 7 two labels are dropped each minute except each tenth one. So 0:01:01.00 is 61 * 30
    // - 2 = 1828 frames, 0:02:00.02 is 3602 - 4 = 3598, and ten minutes are 18000 - 18 = 17982.
    // Mode 13 drops labels the same way at 24 per second, which makes ten minutes 14400 - 18 =
    // 14382. The row with hour -1 adds 59:59.29 to minus one hour and lands one frame before zero.
    const std::vector<TimecodeCase> cases = {
        {1, 0, 0, 1, 0, 0, second},
        {1, 0, 0, 0, 7, 0, 7 * 384884650LL},
        {2, 0, 0, 1, 3, 0, second + 3 * 461861580LL},
        {3, 0, 1, 0, 0, 0, 60 * second},
        {4, 1, 0, 0, 0, 0, KTime::kTicksPerHour},
        {5, 0, 0, 2, 47, 0, 2 * second + 47 * 962211625LL},
        {6, 0, 0, 1, 0, 0, second},
        {6, 0, 0, 0, 1, 0, kFrame30},
        {6, 0, 0, 0, 1, 1, kFrame30 + kFrame30 / 2},
        {6, -1, 59, 59, 29, 0, -kFrame30},
        {7, 0, 1, 0, 0, 0, 1800 * kFrame30},
        {7, 0, 1, 0, 1, 0, 1800 * kFrame30},  // labels 00 and 01 do not exist here
        {7, 0, 1, 0, 2, 0, 1800 * kFrame30},
        {7, 0, 1, 1, 0, 0, 1828 * kFrame30},
        {7, 0, 2, 0, 2, 0, 3598 * kFrame30},
        {7, 0, 10, 0, 0, 0, 17982 * kFrame30},
        {7, 0, 10, 0, 0, 1, 17982 * kFrame30 + kFrame30 / 2},
        {7, 1, 0, 0, 0, 0, 6 * 17982 * kFrame30},
        {8, 0, 10, 0, 0, 0, 17982 * kFrameNtsc},
        {8, 0, 9, 59, 29, 0, 17981 * kFrameNtsc},
        {9, 0, 0, 1, 0, 0, 30 * kFrameNtsc},
        {9, 0, 0, 0, 0, 1, kFrameNtsc / 2},
        {10, 0, 0, 1, 1, 1, second + 1847446320LL + 923723160LL},
        {11, 0, 0, 0, 24, 0, second},
        {11, 0, 0, 0, 1, 1, 1924423250LL},  // no fields at 24 fps
        {12, 0, 0, 0, 1000, 0, second},
        {12, 0, 0, 1, 1, 0, second + 46186158LL},
        {13, 0, 1, 0, 2, 0, 1440 * kFrame23976},
        {13, 0, 10, 0, 0, 0, 14382 * kFrame23976},
        {13, 0, 0, 1, 0, 0, 24 * kFrame23976},
        {0, 0, 0, 0, 1, 0, kFrame30},  // default mode is 30 fps
    };
    for (const TimecodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.h << ":" << c.m << ":"
                                        << c.s << "." << c.f << "/" << c.fields);
        EXPECT_EQ(FromTimecode(c.h, c.m, c.s, c.f, c.fields, c.mode).Get(), c.ticks);
    }
}

// Modes outside the known range, here 14 and -3, must make the setters do nothing and GetTime
// return false without touching its outputs.
TEST(KTimeConversion, UnknownModeLeavesTheTimeAlone) {
    KTime t(1234);
    t.SetTime(1, 2, 3, 4, 0, 14);
    t.SetTimeWithResidual(1, 2, 3, 4, 0, 50, -3);
    EXPECT_EQ(t.Get(), 1234);
    // Six sevens add up to 42, so the single sum below shows whether GetTime wrote to an output.
    std::int64_t h = 7, m = 7, s = 7, f = 7, field = 7, r = 7;
    EXPECT_FALSE(t.GetTime(h, m, s, f, field, r, 14));
    EXPECT_EQ(h + m + s + f + field + r, 42);
    // These getters have no way to report failure, so an unknown mode reads as 0, the same answer
    // as a real frame 0.
    EXPECT_EQ(t.GetFrame(true, 14), 0);
    EXPECT_EQ(t.GetResidual(14), 0);
}

// One row: a tick count and the parts GetTime must split it into. The residual is the position
// inside the frame in hundredths, and the field is 0 or 1.
struct DecomposeCase {
    std::int64_t ticks;
    int mode;
    std::int64_t h, m, s, f, field, residual;
};

TEST(KTimeConversion, TicksToTimecode) {
    // Parts round down, not toward zero. One tick before zero lies in frame 29 of the second
    // before, at residual 99 and so in its second field. A quarter frame before zero is three
    // quarters through that same frame, hence 75. The mode 1 row is half a frame in but keeps
    // field 0, unlike the mode 9 row.
    const std::vector<DecomposeCase> cases = {
        {-1, 6, -1, 59, 59, 29, 1, 99},
        {-kFrame30, 6, -1, 59, 59, 29, 0, 0},
        {-kFrame30 / 4, 6, -1, 59, 59, 29, 1, 75},
        {1800 * kFrame30, 7, 0, 1, 0, 2, 0, 0},
        {17982 * kFrameNtsc, 8, 0, 10, 0, 0, 0, 0},
        {17981 * kFrameNtsc, 8, 0, 9, 59, 29, 0, 0},
        {1440 * kFrame23976, 13, 0, 1, 0, 2, 0, 0},
        {30 * kFrameNtsc + kFrameNtsc / 2, 9, 0, 0, 1, 0, 1, 50},
        {KTime::kTicksPerHour * 3 + 5 * 384884650LL + 384884650LL / 2, 1, 3, 0, 0, 5, 0, 50},
        {-KTime::kTicksPerHour, 11, -1, 0, 0, 0, 0, 0},
    };
    for (const DecomposeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " in mode " << c.mode);
        std::int64_t h, m, s, f, field, r;
        ASSERT_TRUE(Ticks(c.ticks).GetTime(h, m, s, f, field, r, c.mode));
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(r, c.residual);
        // GetFrame(false) gives the frame label within the second and must agree with GetTime.
        // Passing true asks for the count since zero instead.
        EXPECT_EQ(Ticks(c.ticks).GetFrame(false, c.mode), c.f);
        EXPECT_EQ(Ticks(c.ticks).GetResidual(c.mode), c.residual);
    }
}

// Whole frames written as timecode and read back, across minute and hour borders, for every
// mode and both signs.
TEST(KTimeConversion, WholeFramesRoundTripThroughTimecodeInEveryMode) {
    // The numbers sit on label borders. For 30 fps drop-frame, 1800 opens minute one, 3598 minute
    // two, 17982 minute ten, and 107892 = 6 * 17982 the first full hour. At 24 fps, 86399 is the
    // last frame of an hour.
    const std::vector<std::int64_t> frames = {0,     1,     2,      29,     1799,   1800,
                                              1801,  1802,  3597,   3598,   17981,  17982,
                                              17983, 86399, 107891, 107892, 107893, 1234567};
    for (int mode = 1; mode <= 13; ++mode) {
        // Frame 1 at second 0 gives the length of one frame in this mode, so multiplying it by n
        // reaches frame n without using timecode labels.
        KTime unit;
        unit.SetTime(0, 0, 0, 1, 0, mode);
        for (std::int64_t n : frames) {
            for (int sign : {1, -1}) {
                const KTime time = unit * (sign * n);
                std::int64_t h, m, s, f, field, r;
                ASSERT_TRUE(time.GetTime(h, m, s, f, field, r, mode));
                SCOPED_TRACE(testing::Message() << "mode " << mode << " frame " << sign * n);
                // Minutes stay within 0 to 59 for negative times too, because the hour alone
                // carries the sign.
                EXPECT_GE(m, 0);
                EXPECT_LT(m, 60);
                EXPECT_EQ(r, 0);
                EXPECT_EQ(FromTimecode(static_cast<int>(h), static_cast<int>(m),
                                       static_cast<int>(s), static_cast<int>(f), 0, mode),
                          time);
                // The total count ignores dropped labels: frame 1800 in mode 7 has the label
                // 0:01:00.02 but still counts as 1800.
                EXPECT_EQ(time.GetFrame(true, mode), sign * n);
            }
        }
    }
}

TEST(KTimeConversion, SecondsAndResidual) {
    KTime t;
    t.SetSeconds(1.5);
    EXPECT_EQ(t.Get(), 69279237000);
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 1.5);
    t.SetSeconds(-1e-11);  // truncated toward zero
    EXPECT_EQ(t.Get(), 0);
    // Doubles beyond the 64-bit range saturate at the nearest end, and NaN becomes 0, because
    // converting such values to an integer directly is undefined in C++.
    t.SetSeconds(1e300);
    EXPECT_EQ(t.Get(), INT64_MAX);
    t.SetSeconds(-1e300);
    EXPECT_EQ(t.Get(), INT64_MIN);
    t.SetSeconds(std::nan(""));
    EXPECT_EQ(t.Get(), 0);
    t.SetTimeWithResidual(0, 0, 0, 2, 0, 1, 8);  // a hundredth of an NTSC frame rounds up
    EXPECT_EQ(t.Get(), 2 * kFrameNtsc + 15410784);
    // The sixth argument is the residual in hundredths of a frame, so 50 adds half a frame to
    // frame 2.
    t.SetTimeWithResidual(0, 0, 0, 2, 0, 50, 6);
    EXPECT_EQ(t.Get(), 2 * kFrame30 + kFrame30 / 2);
}

// Sums and differences wrap around in 64 bits instead of saturating, and quotients drop their
// fraction toward zero.
TEST(KTimeArithmetic, WrapsAndTruncates) {
    EXPECT_EQ((KTIME_PLUS_INFINITY + Ticks(1)).Get(), INT64_MIN);
    // Minus infinity is INT64_MIN + 1, not INT64_MIN, so taking 2 away steps once past the lowest
    // value and wraps to the highest.
    EXPECT_EQ((KTIME_MINUS_INFINITY - Ticks(2)).Get(), INT64_MAX);
    EXPECT_EQ((Ticks(-7) / Ticks(2)).Get(), -3);
    // Division by zero answers 0, and INT64_MIN / -1, whose true result does not fit, answers
    // INT64_MIN. Both would be undefined as plain integer divisions.
    EXPECT_EQ((Ticks(7) / Ticks(0)).Get(), 0);
    EXPECT_EQ((Ticks(INT64_MIN) / Ticks(-1)).Get(), INT64_MIN);
    EXPECT_EQ((Ticks(3) * 4).Get(), 12);
    EXPECT_EQ((Ticks(3) * std::int64_t{-5}).Get(), -15);
    EXPECT_EQ(KTime::Subtract(Ticks(10), Ticks(4)).Get(), 6);
    EXPECT_EQ(KTime::Add(Ticks(10), Ticks(4)).Get(), 14);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it is clamped.
    EXPECT_EQ(KTime::AbsTicks(INT64_MIN), INT64_MAX);
    EXPECT_LT(KTIME_MINUS_INFINITY, KTIME_ZERO);
    EXPECT_EQ(KTIME_ONE_HOUR.Get(), 60 * KTIME_ONE_MINUTE.Get());
}

// One row: a time, the format, mode and protocol to write it with, and the exact text. Protocol 0
// writes timecode and 1 a frame count.
struct TextCase {
    std::int64_t ticks;
    int format;
    int mode;
    int protocol;
    const char* text;
};

TEST(KTimeText, FormatsInBothProtocols) {
    const std::int64_t hms = (3723 * 30 + 4) * kFrame30;  // 1:02:03 frame 4
    // Timecode formats 1 to 4 add hours, minutes, seconds and frames in turn, 5 marks a part frame
    // with a star, and 6 writes the residual in brackets. Frame counts are cut toward zero while
    // the residual counts up from the frame below, so a quarter frame before zero reads "- 0
    // (75)". The sign stands apart there because a zero count cannot carry it. An unknown format
    // or mode leaves at most a "-" in timecode.
    const std::vector<TextCase> cases = {
        {hms, 1, 6, 0, "001"},
        {hms, 2, 6, 0, "001:02"},
        {hms, 3, 6, 0, "001:02:03"},
        {hms, 4, 6, 0, "001:02:03.04"},
        {hms, 5, 6, 0, "001:02:03.04"},
        {hms, 6, 6, 0, "001:02:03.04 (00)"},
        {hms + kFrame30 / 2, 5, 6, 0, "001:02:03.04*"},
        {hms + kFrame30 / 2, 6, 6, 0, "001:02:03.04 (50)"},
        {-1, 4, 6, 0, "-01:59:59.29"},
        {-1, 5, 6, 0, "-01:59:59.29*"},
        {-1, 6, 6, 0, "-01:59:59.29 (99)"},
        {-kFrame30, 5, 0, 0, "-01:59:59.29"},
        {INT64_MAX, 5, 6, 0, "---:--:--.--"},
        {INT64_MAX, 6, 6, 0, "---:--:--.-- (--)"},
        {KTime::kMinusInfinity, 5, 6, 0, "- ---:--:--.--"},
        {INT64_MIN, 6, 6, 0, "- ---:--:--.-- (--)"},
        {17982 * kFrameNtsc, 4, 8, 0, "000:10:00.00"},
        {1800 * kFrame30, 4, 7, 0, "000:01:00.02"},
        {hms, 7, 6, 0, ""},
        {-5, 7, 6, 0, "-"},
        {hms, 4, 14, 0, ""},
        {-5, 4, 14, 0, "-"},
        {3 * kFrame30, 5, 6, 1, "3"},
        {3 * kFrame30 + kFrame30 / 2, 5, 6, 1, "3*"},
        {3 * kFrame30 + kFrame30 / 2, 6, 6, 1, "3 (50)"},
        {3 * kFrame30, 1, 6, 1, "3"},
        {-3 * kFrame30, 5, 6, 1, "-3"},
        {-3 * kFrame30, 4, 6, 1, "- 3"},
        {-kFrame30 / 4, 5, 6, 1, "- 0*"},
        {-kFrame30 / 4, 6, 6, 1, "- 0 (75)"},
        {INT64_MAX, 5, 6, 1, "  ---"},
        {INT64_MAX, 6, 6, 1, "  --- (--)"},
        {INT64_MAX, 2, 6, 1, "---"},
        {KTime::kMinusInfinity, 5, 6, 1, "- ---"},
        {KTime::kMinusInfinity, 6, 6, 1, "- --- (--)"},
        {KTime::kMinusInfinity, 3, 6, 1, "---"},
        {7 * kFrame30, 5, 6, 2, "7"},  // default protocol counts frames
        {7 * kFrame30, 5, 14, 1, "0"},
        {7 * kFrame30, 5, 6, 3, ""},
        {1000 * 46186158LL, 5, 12, 1, "1000"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " format " << c.format << " mode " << c.mode
                                        << " protocol " << c.protocol);
        EXPECT_EQ(Ticks(c.ticks).GetTimeString(c.format, c.mode, c.protocol), c.text);
        char buffer[KTime::kTimeStringSize];
        // Filling with 'x' removes stray zero bytes, so the comparison below holds only if the
        // call writes its own terminator.
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_STREQ(Ticks(c.ticks).GetTimeString(buffer, c.format, c.mode, c.protocol), c.text);
    }
}

TEST(KTimeText, BoundedFormNeverWritesPastItsSize) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    const KTime t((3723 * 30 + 4) * kFrame30);
    // A size of 5 leaves room for four characters and the terminator, so byte 5 must keep its
    // fill.
    EXPECT_STREQ(t.GetTimeString(buffer, 5, 4, 6, 0), "001:");
    EXPECT_EQ(buffer[5], 'x');
    buffer[0] = 'y';
    // With size 0 there is no room even for a terminator. The call returns the buffer and writes
    // nothing, which the 'y' shows.
    EXPECT_EQ(t.GetTimeString(buffer, 0, 4, 6, 0), buffer);
    EXPECT_EQ(buffer[0], 'y');
    // The four-argument form stays inside kTimeStringSize bytes even for the texts that are one
    // character longer than that allows: negative timecodes past 9999 hours with three-digit
    // frames (mode 12 near minus infinity, modes 1 and 12 one tick before -9999 hours).
    const std::int64_t pastNineThousandHours = -9999 * KTime::kTicksPerHour - 1;
    // One tick before -9999 hours the hour rounds down to -10000, six characters wide, and the
    // frame is the last of its second, which has three digits in modes 1 and 12.
    for (std::int64_t ticks :
         {INT64_MAX, INT64_MIN, KTime::kMinusInfinity + 1, INT64_MAX - 1, pastNineThousandHours}) {
        for (int format = 1; format <= 6; ++format) {
            for (int protocol = 0; protocol <= 1; ++protocol) {
                for (int mode = 1; mode <= 13; ++mode) {
                    // The eight spare bytes hold the fill, so a write just past the allowed size
                    // shows up in the check without leaving the array.
                    char guarded[KTime::kTimeStringSize + 8];
                    std::memset(guarded, 'x', sizeof(guarded));
                    const std::string full = KTime(ticks).GetTimeString(format, mode, protocol);
                    KTime(ticks).GetTimeString(guarded, format, mode, protocol);
                    EXPECT_EQ(guarded[KTime::kTimeStringSize], 'x');
                    // The string form is not cut, so it serves as the reference: the buffer must
                    // hold its first kTimeStringSize - 1 characters.
                    EXPECT_EQ(std::string(guarded), full.substr(0, KTime::kTimeStringSize - 1));
                    // Names the one combination whose full text may reach the limit. For the
                    // others the text must fit whole, so a change that widens a format fails here.
                    const bool cut = ticks < -9999 * KTime::kTicksPerHour && protocol == 0 &&
                                     format == 6 && (mode == 1 || mode == 12);
                    if (!cut) {
                        EXPECT_LT(full.size(), KTime::kTimeStringSize);
                    }
                }
            }
        }
    }
}

// One row: a text, the mode and protocol to read it with, and the resulting ticks.
struct ParseCase {
    const char* text;
    int mode;
    int protocol;
    std::int64_t ticks;
};

TEST(KTimeText, ParsesBothProtocols) {
    // Stands for rejected input: the time starts at this value and must still hold it afterwards.
    const std::int64_t unchanged = -42;
    // Timecode fills from the seconds outward, so "5" is five seconds and "3.4" three seconds and
    // four frames. A further ".5" is a decimal fraction, half a frame. In frame counts "-11.25"
    // and "- 11 (75)" give the same time, since a bracketed residual on a negative count runs up
    // from the frame below. Eighteen characters are read and nineteen refused. A bare "-0" is
    // plain zero, and a trailing star adds nothing.
    const std::vector<ParseCase> cases = {
        {"001:02:03.04", 6, 0, (3723 * 30 + 4) * kFrame30},
        {"5", 6, 0, 5 * KTime::kTicksPerSecond},
        {"3.4", 6, 0, (3 * 30 + 4) * kFrame30},
        {".4", 6, 0, 4 * kFrame30},
        {"1:2:3.4.5", 6, 0, (3723 * 30 + 4) * kFrame30 + kFrame30 / 2},
        {"1:2:3.4.25", 6, 0, (3723 * 30 + 4) * kFrame30 + kFrame30 / 4},
        {"-01:59:59.29", 6, 0, -kFrame30},
        {"00:00:01.00 (50)", 6, 0, 30 * kFrame30 + kFrame30 / 2},
        {"000:01:00.02", 7, 0, 1800 * kFrame30},
        {"000:10:00.00", 8, 0, 17982 * kFrameNtsc},
        {"12", 6, 1, 12 * kFrame30},
        {"12 (50)", 6, 1, 12 * kFrame30 + kFrame30 / 2},
        {"12.5", 6, 1, 12 * kFrame30 + kFrame30 / 2},
        {"12.05", 6, 1, 12 * kFrame30 + kFrame30 / 20},
        {"12.125", 6, 1, 12 * kFrame30 + (12 * kFrame30 + 99) / 100},  // 125 reads as 12
        {"  -7", 6, 1, -7 * kFrame30},
        {"-0 (75)", 6, 1, -(kFrame30 / 4 - 1)},
        {"- 7", 6, 1, -7 * kFrame30},
        {"- 11 (75)", 6, 1, -11 * kFrame30 - (kFrame30 / 4 - 1)},
        {"- 11*", 6, 1, -11 * kFrame30},
        {"-11.25", 6, 1, -11 * kFrame30 - (kFrame30 / 4 - 1)},
        {"-0.25", 6, 1, -(kFrame30 / 4 - 1)},
        {"-0", 6, 1, 0},
        {"- 0", 6, 1, 0},
        {"- -7", 6, 1, unchanged},
        {"- ---", 6, 1, unchanged},
        {".5", 6, 1, kFrame30 / 2},
        {"12", 0, 2, 12 * kFrame30},
        {"24", 11, 1, KTime::kTicksPerSecond},
        {"abc", 6, 1, unchanged},
        {"", 6, 1, unchanged},
        {"", 6, 0, unchanged},
        {"0123456789012345678", 6, 1, unchanged},  // 19 characters
        {"000000000000000012", 6, 1, 12 * kFrame30},
        {"12", 14, 1, unchanged},
        {"12", 6, 5, unchanged},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << '"' << c.text << "\" mode " << c.mode << " protocol " << c.protocol);
        KTime t(unchanged);
        t.SetTimeString(c.text, c.mode, c.protocol);
        EXPECT_EQ(t.Get(), c.ticks);
    }
    // A null text is accepted and leaves the time as it was.
    KTime t(unchanged);
    t.SetTimeString(nullptr, 6, 1);
    EXPECT_EQ(t.Get(), unchanged);
}

// Uses one text per protocol, each with separators to split at, so a parser that cut the caller's
// text in place would show.
TEST(KTimeText, ParsingReadsOnlyTheCallersText) {
    const char text[] = "12 (50)";
    KTime t;
    t.SetTimeString(text, 6, 1);
    EXPECT_STREQ(text, "12 (50)");
    const char dotted[] = "00:01.02.5";
    t.SetTimeString(dotted, 6, 0);
    EXPECT_STREQ(dotted, "00:01.02.5");
}

// What a text protocol writes, it reads back: frame counts with hundredths and timecodes with
// their residual, in every mode.
TEST(KTimeText, WrittenTextsReadBack) {
    for (int mode = 1; mode <= 13; ++mode) {
        KTime unit;
        unit.SetTime(0, 0, 0, 1, 0, mode);
        for (std::int64_t n : {0, 1, 29, 1799, 1800, 17982, 107893, 2000000}) {
            for (std::int64_t hundredths : {0, 25, 50, 75}) {
                // A hundredth is a whole number of ticks only if the frame length divides by 100.
                // Elsewhere, as with 1541078334, the written residual would lose ticks and exact
                // equality could not hold, so just whole frames are tried.
                if (unit.Get() % 100 != 0 && hundredths != 0) continue;
                const KTime time(n * unit.Get() + hundredths * (unit.Get() / 100));
                SCOPED_TRACE(testing::Message() << "mode " << mode << " ticks " << time.Get());
                for (int protocol = 0; protocol <= 1; ++protocol) {
                    const std::string text = time.GetTimeString(6, mode, protocol);
                    KTime back;
                    back.SetTimeString(text.c_str(), mode, protocol);
                    EXPECT_EQ(back, time) << text;
                }
            }
        }
    }
}

// Every frame-count text, negative times included, reads back to the time it gives: formats 1
// to 5 keep the frame count, format 6 the time to the hundredth of a frame, so that writing the
// read time again gives the same text. Only the longest negative texts of mode 12 (twelve-digit
// counts with hundredths, 19 characters) are beyond what the parser reads.
TEST(KTimeText, FrameCountTextsOfEveryTimeReadBack) {
    // The fixed seed makes each run draw the same times.
    std::mt19937_64 random(3101);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the number of digits first spreads the times over all sizes. Drawing plain
        // 63-bit values would leave almost nothing near zero, where the sign and single frames
        // matter.
        const int digits = 1 + static_cast<int>(random() % 19);
        std::int64_t magnitude = static_cast<std::int64_t>(random() >> 1);
        for (int d = digits; d < 19; ++d) magnitude /= 10;
        const KTime time(i % 2 == 0 ? -magnitude : magnitude);
        // Infinities are written as dashes, which the parser refuses, so they cannot read back.
        if (time.Get() == KTime::kPlusInfinity || time.Get() <= KTime::kMinusInfinity) continue;
        for (int mode = 1; mode <= 13; ++mode) {
            for (int format = 1; format <= 6; ++format) {
                const std::string text = time.GetTimeString(format, mode, KTime::eFrameCount);
                SCOPED_TRACE(testing::Message() << '"' << text << "\" mode " << mode << " format "
                                                << format << " ticks " << time.Get());
                if (text.size() > 18) {
                    EXPECT_TRUE(mode == 12 && format == 6 && time.Get() < 0);
                    continue;
                }
                // Starts at plus infinity, far from the times drawn, so a text the parser refuses
                // fails the checks instead of passing by chance.
                KTime back(KTime::kPlusInfinity);
                back.SetTimeString(text.c_str(), mode, KTime::eFrameCount);
                if (format != 6) {
                    // Formats 1 to 5 drop the position inside the frame, so just the total count
                    // can be compared.
                    ASSERT_EQ(back.GetFrame(true, mode), time.GetFrame(true, mode));
                    continue;
                }
                KTime unit;
                unit.SetTime(0, 0, 0, 1, 0, mode);
                // The text keeps whole hundredths, so up to one hundredth of a frame is lost, with
                // two ticks more for rounding. In mode 6 that is 15395386 + 2 ticks.
                ASSERT_LE(std::abs(back.Get() - time.Get()), unit.Get() / 100 + 2);
                ASSERT_EQ(back.GetTimeString(format, mode, KTime::eFrameCount), text);
            }
        }
    }
}

TEST(KTimeModeTable, LookupsAndFallbacks) {
    // Mode 12 has no name and reports the fallback rate of 30, though its frames are a thousandth
    // of a second long.
    EXPECT_EQ(KTimeModeInfo::GetTableSize(), 12);
    EXPECT_DOUBLE_EQ(KTime::GetFrameRate(12), 30.0);
    EXPECT_DOUBLE_EQ(KTime::GetFrameRate(0), 30.0);
    EXPECT_DOUBLE_EQ(KTime::GetFrameRate(8), 29.97002617);
    EXPECT_DOUBLE_EQ(KTime::GetFrameRate(13), 23.976);
    // The second argument is the tolerance: 29.97 differs from the stored 29.97002617 by about
    // 0.00003. Mode 8 is the answer here, not 9. A rate that matches nothing gives 0.
    EXPECT_EQ(KTime::GetTimeModeFromFrameRate(29.97, 0.001), 8);
    EXPECT_EQ(KTime::GetTimeModeFromFrameRate(30.0, 0.0001), 6);
    EXPECT_EQ(KTime::GetTimeModeFromFrameRate(24.0, 0.0001), 11);
    EXPECT_EQ(KTime::GetTimeModeFromFrameRate(23.976, 0.0001), 13);
    EXPECT_EQ(KTime::GetTimeModeFromFrameRate(1000.0, 0.5), 0);
    EXPECT_STREQ(KTime::GetTimeModeName(13), "23.976");
    EXPECT_STREQ(KTime::GetTimeModeName(8), "29.97 drop");
    EXPECT_STREQ(KTime::GetTimeModeName(12), "");
    EXPECT_STREQ(KTime::GetTimeModeName(0), "30");
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode("PAL"), 10);
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode("NTSC Drop"), 8);
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode("29.97 full"), 9);
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode("30 Drop"), 7);
    // Names are case-sensitive, and an unknown or null name falls back to mode 6.
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode("pal"), 6);
    EXPECT_EQ(KTime::ConvertTimeModeNameToMode(nullptr), 6);
    EXPECT_EQ(KTime::ConvertModeToFrameRateCode(13), 10);
    EXPECT_EQ(KTime::ConvertModeToFrameRateCode(12), 3);
    EXPECT_EQ(KTime::ConvertFrameRateCodeToMode(3), 6);
    // File codes are numbered apart from modes: code 10 is what mode 13 is stored as, yet it reads
    // back as mode 7.
    EXPECT_EQ(KTime::ConvertFrameRateCodeToMode(10), 7);
    EXPECT_EQ(KTime::ConvertFrameRateCodeToMode(99), 6);
    // The rows above that use mode 0 or protocol 2 expect these same settings, 30 fps and frame
    // counts.
    EXPECT_EQ(KTime::GetGlobalTimeMode(), 6);
    EXPECT_EQ(KTime::GetGlobalTimeProtocol(), 1);
}

TEST(KTimeModeTable, FileCodesMapBackExceptSharedOnes) {
    for (int mode = 1; mode <= 13; ++mode) {
        const int back = KTime::ConvertFrameRateCodeToMode(KTime::ConvertModeToFrameRateCode(mode));
        // Several modes share a file code, and reading gives one mode per code: 5 and 12 come back
        // as 6, and 13 as 7.
        const int expected = mode == 5 || mode == 12 ? 6 : mode == 13 ? 7 : mode;
        EXPECT_EQ(back, expected) << "mode " << mode;
        // Modes without a table entry have no name to look up, so the name round trip is skipped
        // for them.
        if (KTimeModeInfo::Find(mode) != nullptr) {
            EXPECT_EQ(KTime::ConvertTimeModeNameToMode(KTime::GetTimeModeName(mode)), mode);
        }
    }
}

}  // namespace
