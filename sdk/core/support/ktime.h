#pragma once
// KTime: the one time value of the scene SDK, a signed 64-bit count of ticks at 46186158000 ticks
// per second, with the time modes (frame rates, their names and file codes), the conversions to
// and from timecode parts and frames, and the two text protocols (timecode and frame count).
//
// The tick rate is an exact multiple of every integral frame rate in use, so a frame of those
// rates is a whole number of ticks; the two NTSC-derived rates get rounded frame lengths.
#include <cstddef>
#include <cstdint>
#include <string>

class KTime {
public:
    static constexpr std::int64_t kTicksPerSecond = 46186158000LL;
    static constexpr std::int64_t kTicksPerMinute = 2771169480000LL;
    static constexpr std::int64_t kTicksPerHour = 166270168800000LL;
    static constexpr std::int64_t kPlusInfinity = INT64_MAX;
    static constexpr std::int64_t kMinusInfinity = INT64_MIN + 1;

    // Room a text of GetTimeString needs, terminator included.
    static constexpr std::size_t kTimeStringSize = 21;

    // Time modes. 0 stands for the process-wide default mode.
    enum ETimeMode {
        eDefaultMode = 0,
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames30Drop = 7,
        eNtscDrop = 8,
        eNtscFull = 9,
        ePal = 10,
        eFrames24 = 11,
        eFrames1000 = 12,
        eFrames23976 = 13,
        eTimeModeCount = 14
    };

    // Text protocols. eDefaultProtocol stands for the process-wide default protocol.
    enum ETimeProtocol { eTimecode = 0, eFrameCount = 1, eDefaultProtocol = 2 };

    constexpr KTime() = default;
    constexpr explicit KTime(std::int64_t ticks) : mTime(ticks) {}

    constexpr void Set(std::int64_t ticks) { mTime = ticks; }
    constexpr std::int64_t Get() const { return mTime; }

    // Seconds <-> ticks; setting truncates toward zero (and saturates at the 64-bit range, NaN
    // giving 0).
    void SetSeconds(double seconds) {
        const double ticks = seconds * static_cast<double>(kTicksPerSecond);
        if (ticks >= 9223372036854775807.0) {
            mTime = INT64_MAX;
        } else if (ticks <= -9223372036854775808.0) {
            mTime = INT64_MIN;
        } else {
            mTime = ticks == ticks ? static_cast<std::int64_t>(ticks) : 0;
        }
    }
    double GetSeconds() const {
        return static_cast<double>(mTime) / static_cast<double>(kTicksPerSecond);
    }

    // Timecode parts -> ticks. Mode 0 is the default mode; an unknown mode leaves the time as it
    // was. Fields count only in the modes that have them.
    void SetTime(int hours, int minutes, int seconds, int frames = 0, int fields = 0,
                 int mode = eDefaultMode);
    // As SetTime, plus a residual in hundredths of a frame (rounded up to the next tick).
    void SetTimeWithResidual(int hours, int minutes, int seconds, int frames, int fields,
                             int residual, int mode = eDefaultMode);
    // Ticks -> timecode parts. Hours round toward minus infinity, so the other parts are never
    // negative. False, with nothing written, for an unknown mode.
    bool GetTime(std::int64_t& hours, std::int64_t& minutes, std::int64_t& seconds,
                 std::int64_t& frames, std::int64_t& field, std::int64_t& residual,
                 int mode = eDefaultMode) const;
    // cumulative: whole frames from time zero, truncated toward zero; otherwise the frame part of
    // the timecode. 0 for an unknown mode.
    std::int64_t GetFrame(bool cumulative = true, int mode = eDefaultMode) const;
    // Hundredths of a frame left over inside the frame; 0 for an unknown mode.
    std::int64_t GetResidual(int mode = eDefaultMode) const;

    // The time as text, format 1 to 6. The string form never cuts; the bounded form never writes
    // more than size bytes (the text is cut to fit and always terminated when size > 0). The
    // four-argument form writes at most kTimeStringSize bytes and cuts the last character of one
    // family of texts: timecodes (protocol 0) in format 6 of times before -9999 hours
    // (-1662535417831200000 ticks, about 416 days before zero, where the hours take six
    // characters with their sign) whose frame number has three digits, that is frames 100 to 119
    // in mode 1 and 100 to 999 in mode 12. Every other text fits. The readers and writers use the
    // string form.
    std::string GetTimeString(int format, int mode, int protocol) const;
    char* GetTimeString(char* buffer, std::size_t size, int format, int mode, int protocol) const;
    char* GetTimeString(char* buffer, int format, int mode, int protocol) const;

    // Parses a text of either protocol. The text is read, never written. A null or empty text,
    // or one longer than 18 characters, leaves the time unchanged. Numbers beyond the int range
    // (a residual, with the fraction added to it, included) are held at the range's nearest end.
    void SetTimeString(const char* text, int mode = eDefaultMode, int protocol = eDefaultProtocol);

    // Time-mode table.
    static double GetFrameRate(int mode);
    static int GetTimeModeFromFrameRate(double rate, double tolerance = 0.0001);
    static const char* GetTimeModeName(int mode);
    static int ConvertTimeModeNameToMode(const char* name);
    static int ConvertModeToFrameRateCode(int mode);
    static int ConvertFrameRateCodeToMode(int code);
    static int GetGlobalTimeMode();
    static int GetGlobalTimeProtocol();

    // Arithmetic wraps like the underlying 64-bit integer: an infinity is not saturated, callers
    // test for the infinities before they shift or scale.
    static KTime Add(const KTime& a, const KTime& b) {
        return KTime(static_cast<std::int64_t>(static_cast<std::uint64_t>(a.mTime) +
                                               static_cast<std::uint64_t>(b.mTime)));
    }
    static KTime Subtract(const KTime& a, const KTime& b) {
        return KTime(static_cast<std::int64_t>(static_cast<std::uint64_t>(a.mTime) -
                                               static_cast<std::uint64_t>(b.mTime)));
    }

    // Magnitude with the smallest 64-bit value read as the largest.
    static std::int64_t AbsTicks(std::int64_t ticks);

    friend constexpr bool operator==(KTime a, KTime b) { return a.mTime == b.mTime; }
    friend constexpr bool operator!=(KTime a, KTime b) { return a.mTime != b.mTime; }
    friend constexpr bool operator<(KTime a, KTime b) { return a.mTime < b.mTime; }
    friend constexpr bool operator<=(KTime a, KTime b) { return a.mTime <= b.mTime; }
    friend constexpr bool operator>(KTime a, KTime b) { return a.mTime > b.mTime; }
    friend constexpr bool operator>=(KTime a, KTime b) { return a.mTime >= b.mTime; }

    friend KTime operator+(KTime a, KTime b) { return Add(a, b); }
    friend KTime operator-(KTime a, KTime b) { return Subtract(a, b); }
    friend KTime operator-(KTime a) { return Subtract(KTime(), a); }
    friend KTime operator*(KTime a, int factor) { return a * static_cast<std::int64_t>(factor); }
    friend KTime operator*(KTime a, std::int64_t factor);
    // Quotient truncated toward zero, as a count held in a KTime. A zero divisor gives 0.
    friend KTime operator/(KTime a, KTime b);
    KTime& operator+=(KTime other) { return *this = *this + other; }
    KTime& operator-=(KTime other) { return *this = *this - other; }

private:
    std::int64_t mTime = 0;
};

inline constexpr KTime KTIME_PLUS_INFINITY{KTime::kPlusInfinity};
inline constexpr KTime KTIME_MINUS_INFINITY{KTime::kMinusInfinity};
inline constexpr KTime KTIME_ZERO{0};
inline constexpr KTime KTIME_ONE_SECOND{KTime::kTicksPerSecond};
inline constexpr KTime KTIME_ONE_MINUTE{KTime::kTicksPerMinute};
inline constexpr KTime KTIME_ONE_HOUR{KTime::kTicksPerHour};

// One row of the static time-mode table.
struct KTimeModeInfo {
    double mFrameRate;
    const char* mShortName;
    int mMode;
    // The number VIZ files store in their "TimeMode" field.
    int mFileCode;
    const char* mLongName;
    // Whether reading mFileCode yields this row's mode.
    bool mMapsBack;

    // The rows in table order.
    static const KTimeModeInfo* GetTable();
    static int GetTableSize();
    // The row of a mode (0 = the default mode), or null when the mode has no row.
    static const KTimeModeInfo* Find(int mode);
};
