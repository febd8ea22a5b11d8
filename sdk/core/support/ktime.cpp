/*
 * Converts a signed 64-bit tick count to and from hours, minutes, seconds, frames and fields, and
 * to and from text, at a set of frame rates. Setting a time goes through EncodeTime and splitting
 * one through DecomposeTime, both driven by the kModeTicks row that FindModeTicks picks; the
 * timecode and frame-count texts are built on these. Negative times are split with floored hours,
 * so the smaller parts and the residual count forward, and the frame-count writer and parser have
 * to agree on that. kTimeModeTable serves lookups of rate, name and file code and takes no part in
 * tick arithmetic.
 */
#include "core/support/ktime.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/crt_string.h"

namespace {

constexpr int kGlobalTimeMode = KTime::eFrames30;
constexpr int kGlobalTimeProtocol = KTime::eFrameCount;

// Two file codes occur twice: 3 for 48 and 30 fps, 10 for 30 Drop and 23.976. The last column
// marks the row a code converts back to, so at most one row per code may have it set.
constexpr KTimeModeInfo kTimeModeTable[] = {
    {120.0, "120", KTime::eFrames120, 8, "120 fps", true},
    {100.0, "100", KTime::eFrames100, 7, "100 fps", true},
    {60.0, "60", KTime::eFrames60, 6, "60 fps", true},
    {50.0, "50", KTime::eFrames50, 5, "50 fps", true},
    {48.0, "48", KTime::eFrames48, 3, "48 fps", false},
    {30.0, "30", KTime::eFrames30, 3, "30 fps", true},
    {29.97002617, "29.97 drop", KTime::eNtscDrop, 4, "NTSC Drop", true},
    {29.97002617, "29.97 full", KTime::eNtscFull, 9, "NTSC Full", true},
    {25.0, "25", KTime::ePal, 2, "PAL", true},
    {24.0, "24", KTime::eFrames24, 1, "24 fps", true},
    {30.0, "30 Drop", KTime::eFrames30Drop, 10, "30 Drop", true},
    {23.976, "23.976", KTime::eFrames23976, 10, "23.976 fps", false},
};
constexpr int kTimeModeTableSize = sizeof(kTimeModeTable) / sizeof(kTimeModeTable[0]);

// How frames are counted in a mode: plain frames, frames made of two fields, or drop-frame
// timecode (two labels skipped at the start of every minute but every tenth).
enum class Counting { kPlain, kFields, kDrop };

// Ticks per frame and per field, and the frames in one labelled second. A mode that counts plain
// frames has a field length of 0, so nothing may divide by mField before checking mCounting. In
// the other modes a frame is exactly two fields.
struct ModeTicks {
    std::int64_t mFrame;
    std::int64_t mField;
    std::int64_t mFramesPerSecond;
    Counting mCounting;
};

// Indexed directly by mode value, so the rows must stay in the order of the mode enumerators.
// Frame ticks times frames per second give 46186158000 for the whole-number rates; the 29.97 and
// 23.976 rows give slightly more, because their labelled second of 30 or 24 frames lasts longer
// than a real one.
constexpr ModeTicks kModeTicks[KTime::eTimeModeCount] = {
    {0, 0, 0, Counting::kPlain},  // the default mode is resolved before use
    {384884650, 0, 120, Counting::kPlain},
    {461861580, 0, 100, Counting::kPlain},
    {769769300, 0, 60, Counting::kPlain},
    {923723160, 0, 50, Counting::kPlain},
    {962211625, 0, 48, Counting::kPlain},
    {1539538600, 769769300, 30, Counting::kFields},
    {1539538600, 769769300, 30, Counting::kDrop},
    {1541078334, 770539167, 30, Counting::kDrop},
    {1541078334, 770539167, 30, Counting::kFields},
    {1847446320, 923723160, 25, Counting::kFields},
    {1924423250, 0, 24, Counting::kPlain},
    {46186158, 0, 1000, Counting::kPlain},
    {1926349600, 963174800, 24, Counting::kDrop},
};

int ResolveMode(int mode) {
    return mode == KTime::eDefaultMode ? kGlobalTimeMode : mode;
}

// Null for a mode outside the table, which callers treat as "leave the time alone" or as an empty
// answer. The default mode is swapped first, so the zero row is not handed out for it.
const ModeTicks* FindModeTicks(int mode) {
    mode = ResolveMode(mode);
    if (mode < KTime::eFrames120 || mode > KTime::eFrames23976) return nullptr;
    return &kModeTicks[mode];
}

// Arithmetic on ticks wraps instead of overflowing, like the machine integers the values are.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
    // Signed overflow is undefined in C++ while unsigned arithmetic wraps modulo 2^64, hence the
    // casts there and back.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Quotient rounded toward minus infinity; the remainder is then in [0, divisor).
void FloorDivide(std::int64_t value, std::int64_t divisor, std::int64_t& quotient,
                 std::int64_t& remainder) {
    // C++ division truncates toward zero, so -1 divided by 10 first gives 0 and -1; the correction
    // turns that into -1 and 9. The divisor must be positive.
    quotient = value / divisor;
    remainder = value % divisor;
    if (remainder < 0) {
        --quotient;
        remainder += divisor;
    }
}

// Drop-frame timecode -> ticks.
std::int64_t EncodeDropFrame(const ModeTicks& mt, std::int64_t hours, std::int64_t minutes,
                             std::int64_t seconds, std::int64_t frames, std::int64_t fields) {
    const std::int64_t n = mt.mFramesPerSecond;
    // Fields in ten minutes: nine of the ten minutes skip two labels, 18 frames in all. At 30
    // frames this is (18000 - 18) * 2 = 35964. Minutes of 60 or more need no normalising, as 75
    // simply becomes seven blocks and five minutes.
    const std::int64_t blockFields = (n * 600 - 18) * 2;
    const std::int64_t u = minutes % 10;
    const std::int64_t t = minutes / 10;
    std::int64_t block = WrapAdd(WrapMul(WrapAdd(6 * hours, t), blockFields), fields);
    block = WrapMul(block, mt.mField);
    std::int64_t count;
    if (u == 0) {
        count = WrapAdd(WrapMul(seconds, n), frames);
    } else {
        // The block's first minute is full and the ones after it are two frames short. At 30
        // frames, 00:01:01.00 gives 1800 + 30 - 2 = 1828, one frame after 00:01:00.29 at 1827.
        count = n * 60 + (u - 1) * (n * 60 - 2);
        if (seconds >= 1) {
            count = WrapAdd(count, WrapAdd(WrapMul(seconds, n), frames - 2));
        } else {
            // Labels 0 and 1 do not exist in the first second of such a minute; they land on the
            // minute's first frame, the one labelled 2, instead of running back into the minute
            // before.
            count += frames > 2 ? frames - 2 : 0;
        }
    }
    return WrapAdd(block, WrapMul(count, mt.mFrame));
}

std::int64_t EncodeTime(const ModeTicks& mt, std::int64_t hours, std::int64_t minutes,
                        std::int64_t seconds, std::int64_t frames, std::int64_t fields) {
    if (mt.mCounting == Counting::kDrop) {
        return EncodeDropFrame(mt, hours, minutes, seconds, frames, fields);
    }
    // The parts are not range-checked; excess simply carries, so 90 seconds equal one minute and
    // 30 seconds.
    const std::int64_t g = WrapAdd(WrapAdd(WrapMul(hours, 3600), WrapMul(minutes, 60)), seconds);
    const std::int64_t frameCount = WrapAdd(WrapMul(g, mt.mFramesPerSecond), frames);
    if (mt.mCounting == Counting::kFields) {
        // Counting in fields keeps the half-frame step exact: at 30 fps, 1 second, 5 frames and 1
        // field make 71 fields.
        return WrapMul(WrapAdd(WrapMul(frameCount, 2), fields), mt.mField);
    }
    return WrapMul(frameCount, mt.mFrame);
}

struct TimeParts {
    std::int64_t mHours = 0;
    std::int64_t mMinutes = 0;
    std::int64_t mSeconds = 0;
    std::int64_t mFrames = 0;
    std::int64_t mField = 0;
    std::int64_t mResidual = 0;
};

// Hours take the sign and every smaller part is zero or positive. One frame before zero at 30 fps
// is therefore hour -1, 59 minutes, 59 seconds, frame 29. The residual is the hundredths of a
// frame past that frame, from 0 to 99.
TimeParts DecomposeTime(const ModeTicks& mt, std::int64_t ticks) {
    TimeParts parts;
    const std::int64_t frame = mt.mFrame;
    const std::int64_t second = mt.mFramesPerSecond * frame;
    const std::int64_t minute = 60 * second;
    std::int64_t rest = 0;
    if (mt.mCounting != Counting::kDrop) {
        FloorDivide(ticks, 60 * minute, parts.mHours, rest);
        parts.mMinutes = rest / minute;
        rest %= minute;
    } else {
        // A ten-minute block holds one full minute and nine minutes short of two frames.
        const std::int64_t shortMinute = minute - 2 * frame;
        const std::int64_t block = minute + 9 * shortMinute;
        FloorDivide(ticks, 6 * block, parts.mHours, rest);
        const std::int64_t blocks = rest / block;
        rest %= block;
        // Puts the skipped labels back so that plain division works below. At 30 frames per
        // second, 1800 frames into a block, (1800 - 2) / 1798 = 1 adds two frames, and 1802 reads
        // as minute 1, frame 2. At 1799 the quotient is still 0. The first two frames of a block
        // make the numerator negative, which truncates to 0 as needed.
        rest += 2 * frame * ((rest - 2 * frame) / shortMinute);
        parts.mMinutes = blocks * 10 + rest / minute;
        rest %= minute;
    }
    parts.mSeconds = rest / second;
    rest %= second;
    parts.mFrames = rest / frame;
    rest %= frame;
    if (mt.mCounting != Counting::kPlain) {
        parts.mField = rest / mt.mField;
        // A field is worth 50 hundredths; the ticks past it are measured against the whole frame,
        // which adds at most 49.
        parts.mResidual = parts.mField * 50 + ((rest - parts.mField * mt.mField) * 100) / frame;
    } else {
        parts.mResidual = (rest * 100) / frame;
    }
    return parts;
}

// strtok over a caller-held cursor: skips leading delimiters, terminates the token in place and
// leaves the cursor behind it. Null when no token is left.
char* NextToken(char*& cursor, const char* delimiters) {
    if (cursor == nullptr) return nullptr;
    cursor += std::strspn(cursor, delimiters);
    if (*cursor == '\0') return nullptr;
    char* token = cursor;
    cursor += std::strcspn(cursor, delimiters);
    // Steps over the terminator just written, so the next call starts behind it. At the end of the
    // text the cursor stays on the final NUL and the next call answers null.
    if (*cursor != '\0') *cursor++ = '\0';
    return token;
}

// 0 for a missing token.
int ReadInt(const char* text) {
    return text == nullptr ? 0 : AtoiSaturated(text);
}

// The residual a text gives in parentheses may already sit at the end of the int range; the
// fraction added to it must not overflow.
int SaturatedSum(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

// A sub-frame fraction written after a dot: scaled into -99..99 hundredths, and read as tenths
// when it is a single digit.
int ReadFraction(const char* token) {
    int value = ReadInt(token);
    while (value < -99 || value > 99) value /= 10;
    // The test is on the written length, not the value: "5" means 50 hundredths but "05" means 5.
    // Longer digits were cut above, so "1234" ends as 12.
    if (token != nullptr && std::strlen(token) == 1) value *= 10;
    return value;
}

// Longest text the parser accepts; anything longer leaves the time alone.
constexpr std::size_t kMaxParsedLength = 18;

std::size_t BoundedLength(const char* text) {
    // Stops one past the limit, so an overlong text is recognised without being scanned to its
    // end.
    std::size_t length = 0;
    while (length <= kMaxParsedLength && text[length] != '\0') ++length;
    return length;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

std::string TimecodeText(const KTime& time, int format, int mode) {
    std::int64_t h, m, s, f, field, r;
    // The parts are uninitialised until GetTime succeeds, so an unknown mode has to leave here.
    if (!time.GetTime(h, m, s, f, field, r, mode)) return std::string();
    const std::int64_t ticks = time.Get();
    switch (format) {
        case 1:
            return Format("%03" PRId64, h);
        case 2:
            return Format("%03" PRId64 ":%02" PRId64, h, m);
        case 3:
            return Format("%03" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, s);
        case 4:
            return Format("%03" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64, h, m, s, f);
        case 5:
            if (ticks == KTime::kPlusInfinity) return "---:--:--.--";
            if (ticks <= KTime::kMinusInfinity) return "- ---:--:--.--";
            // The asterisk marks a time at least a hundredth of a frame past the frame shown.
            return Format("%03" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64 "%s", h, m, s, f,
                          r != 0 ? "*" : "");
        case 6:
            if (ticks == KTime::kPlusInfinity) return "---:--:--.-- (--)";
            if (ticks <= KTime::kMinusInfinity) return "- ---:--:--.-- (--)";
            return Format("%03" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64 " (%02" PRId64 ")",
                          h, m, s, f, r);
        default:
            return std::string();
    }
}

std::string FrameCountText(const KTime& time, int format, int mode) {
    const std::int64_t ticks = time.Get();
    const bool negative = ticks < 0;
    const bool plusInfinite = ticks == KTime::kPlusInfinity;
    const bool minusInfinite = ticks <= KTime::kMinusInfinity;
    // The count truncates toward zero while the residual counts forward from the frame below. At
    // -1.25 frames they are -1 and 75, written "- 1 (75)" in format 6, which SignedResidual turns
    // back into -1 and -25 hundredths.
    const std::int64_t n = time.GetFrame(true, mode);
    const std::int64_t r = time.GetResidual(mode);
    const std::int64_t absN = KTime::AbsTicks(n);
    switch (format) {
        case 1:
        case 2:
        case 3:
        case 4:
            if (plusInfinite || minusInfinite) return "---";
            // The sign comes from the ticks, not from n: half a frame before zero has n = 0 and
            // would otherwise lose its minus.
            return negative ? Format("- %" PRId64, absN) : Format("%" PRId64, n);
        case 5:
            if (plusInfinite) return "  ---";
            if (minusInfinite) return "- ---";
            if (r != 0)
                return negative ? Format("- %" PRId64 "*", absN) : Format("%" PRId64 "*", n);
            return negative ? Format("-%" PRId64, absN) : Format("%" PRId64, n);
        case 6: {
            if (plusInfinite) return "  --- (--)";
            if (minusInfinite) return "- --- (--)";
            if (!negative) return Format("%" PRId64 " (%02" PRId64 ")", n, r);
            // The hundredths count forward from the frame before; less than a hundredth past
            // that frame, the text is that frame's own, so that it reads back to it and not to a
            // frame later.
            const ModeTicks* mt = FindModeTicks(mode);
            // At -1.995 frames n is -1 and the residual 0, so adding one writes "- 2 (00)". A time
            // exactly on a frame has nothing to correct.
            const bool offFrame = mt != nullptr && ticks % mt->mFrame != 0;
            return Format("- %" PRId64 " (%02" PRId64 ")", r == 0 && offFrame ? absN + 1 : absN, r);
        }
        default:
            return std::string();
    }
}

}  // namespace

// --- timecode -------------------------------------------------------------------------------

void KTime::SetTime(int hours, int minutes, int seconds, int frames, int fields, int mode) {
    // An unknown mode leaves the time as it was.
    const ModeTicks* mt = FindModeTicks(mode);
    if (mt == nullptr) return;
    if (mt->mCounting == Counting::kPlain) fields = 0;
    mTime = EncodeTime(*mt, hours, minutes, seconds, frames, fields);
}

void KTime::SetTimeWithResidual(int hours, int minutes, int seconds, int frames, int fields,
                                int residual, int mode) {
    if (residual == 0) {
        SetTime(hours, minutes, seconds, frames, fields, mode);
        return;
    }
    // SetTime ignores an unknown mode, and the addition below must not then run on the old time.
    if (FindModeTicks(mode) == nullptr) return;
    KTime residualFrames;
    // Encodes the hundredths as if they were whole frames, to be divided by 100 below. With
    // minutes at 0 a drop-frame mode skips no labels, so the count is exact there too.
    residualFrames.SetTime(0, 0, 0, residual, 0, mode);
    SetTime(hours, minutes, seconds, frames, fields, mode);
    // A positive residual is rounded up to a whole tick so that it reads back unchanged. At 24 fps
    // one hundredth is 19244232.5 ticks: 19244233 decomposes to 1 again, 19244232 would read as 0.
    mTime = WrapAdd(mTime, WrapAdd(residualFrames.mTime, 99) / 100);
}

bool KTime::GetTime(std::int64_t& hours, std::int64_t& minutes, std::int64_t& seconds,
                    std::int64_t& frames, std::int64_t& field, std::int64_t& residual,
                    int mode) const {
    // On failure none of the outputs is written.
    const ModeTicks* mt = FindModeTicks(mode);
    if (mt == nullptr) return false;
    const TimeParts parts = DecomposeTime(*mt, mTime);
    hours = parts.mHours;
    minutes = parts.mMinutes;
    seconds = parts.mSeconds;
    frames = parts.mFrames;
    field = parts.mField;
    residual = parts.mResidual;
    return true;
}

std::int64_t KTime::GetFrame(bool cumulative, int mode) const {
    const ModeTicks* mt = FindModeTicks(mode);
    if (mt == nullptr) return 0;
    // Truncates toward zero, unlike the floored split below. At 30 fps, -1.5 frames give -1 here,
    // while the frame within the second is 28.
    if (cumulative) return mTime / mt->mFrame;
    return DecomposeTime(*mt, mTime).mFrames;
}

std::int64_t KTime::GetResidual(int mode) const {
    const ModeTicks* mt = FindModeTicks(mode);
    if (mt == nullptr) return 0;
    return DecomposeTime(*mt, mTime).mResidual;
}

// --- text -----------------------------------------------------------------------------------

std::string KTime::GetTimeString(int format, int mode, int protocol) const {
    if (protocol == eDefaultProtocol) protocol = kGlobalTimeProtocol;
    if (protocol == eFrameCount) return FrameCountText(*this, format, mode);
    if (protocol != eTimecode) return std::string();
    std::string text = TimecodeText(*this, format, mode);
    // Floored hours already put a "-" in front of a formatted negative time. An empty text, from
    // an unknown mode or format, becomes a lone "-".
    if (mTime < 0) {
        if (text.empty()) {
            text = "-";
        } else {
            text[0] = '-';
        }
    }
    return text;
}

char* KTime::GetTimeString(char* buffer, std::size_t size, int format, int mode,
                           int protocol) const {
    // With no room even for the terminator nothing is written.
    if (buffer == nullptr || size == 0) return buffer;
    const std::string text = GetTimeString(format, mode, protocol);
    // Cuts the text to leave room for the terminator, so the buffer always ends up terminated.
    const std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

// The buffer must hold at least kTimeStringSize characters, since its real size is not known here.
char* KTime::GetTimeString(char* buffer, int format, int mode, int protocol) const {
    return GetTimeString(buffer, kTimeStringSize, format, mode, protocol);
}

namespace {

// Timecode text: [[hours:]minutes:]seconds[.frames[.hundredths]] with an optional "(residual)".
void ParseTimecode(KTime& time, const char* text, std::size_t length, int mode) {
    // The caller guarantees length <= kMaxParsedLength. The zeroed spare room keeps the copy
    // terminated even after the closing dot is written at its end.
    char copy[kMaxParsedLength + 8] = {};
    std::memcpy(copy, text, length);
    int residual = 0;
    if (char* paren = std::strchr(copy, '(')) {
        char* cursor = paren;
        residual = ReadInt(NextToken(cursor, "()"));
        *paren = '\0';
    }
    // The closing dot goes where the whole text ended, so that a text without a dot still has
    // one; the characters a cut removed are counted too.
    copy[length] = '.';
    int colons = 0;
    int dots = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (copy[i] == ':' || copy[i] == ';') {
            ++colons;
        } else if (copy[i] == '.') {
            ++dots;
            copy[i] = ':';
        }
    }
    char* cursor = copy;
    auto next = [&cursor]() { return NextToken(cursor, ":;"); };
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    // The separator counts tell which leading parts are present, and the tokens are then taken
    // from left to right. "1:02:03.04" has two colons and, with the closing dot, two dots: hour 1,
    // minute 2, second 3, frame 4. "1:30" has one of each and is minute 1, second 30.
    if (colons >= 2) hours = ReadInt(next());
    if (colons >= 1) minutes = ReadInt(next());
    // A text such as ".05" has no seconds, and NextToken skips its leading separator; without this
    // exception the 5 would be taken as seconds instead of frames.
    if (dots >= 1 && !(text[0] == '.' && colons == 0)) seconds = ReadInt(next());
    if (dots >= 2) frames = ReadInt(next());
    if (dots >= 3) {
        const char* fraction = next();
        // A parenthesised residual and a written fraction add up.
        if (fraction != nullptr) residual = SaturatedSum(residual, ReadFraction(fraction));
    }
    time.SetTimeWithResidual(hours, minutes, seconds, frames, 0, residual, mode);
}

// The signed frame count a frame-count text begins with: white space, an optional sign (the
// written form of a negative time has a blank between its "-" and the digits), then the digits.
// False when there are no digits.
bool ReadFrameCount(const char* text, bool& negative, std::int64_t& count) {
    auto skipSpace = [](const char* p) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        return p;
    };
    const char* p = skipSpace(text);
    negative = *p == '-';
    if (negative) p = skipSpace(p + 1);
    // A plus is accepted only without a minus, so "-+5" fails the digit test below. That test also
    // keeps strtoll from accepting a second sign or more blanks of its own.
    if (*p == '+' && !negative) ++p;
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE would make a true LLONG_MAX look like
    // an overflow.
    errno = 0;
    const long long magnitude = std::strtoll(p, &end, 10);
    // A magnitude past the range is held at its end, as strtoll holds a signed text.
    count =
        negative ? (magnitude == LLONG_MAX && errno == ERANGE ? LLONG_MIN : -magnitude) : magnitude;
    return true;
}

// The residual of a negative text as ticks to add to its frame count. The written form
// "- n (r)" counts r hundredths forward from the frame before -n, as the decomposition of the
// time does, so it lies r - 100 hundredths from -n; a dot form "-n.f" is a plain negative
// decimal. A zero residual adds nothing whatever the sign.
int SignedResidual(int residual, bool negative, bool dotForm) {
    if (!negative || residual == 0) return residual;
    // "-1.5" arrives as 50 and leaves as -50, half a frame further below zero. INT_MIN has no
    // positive counterpart in an int, hence the special case.
    if (dotForm) return residual == INT_MIN ? INT_MAX : -residual;
    return residual > 0 ? residual - 100 : residual;
}

// Frame-count text: frames with an optional "(hundredths)" or ".fraction".
void ParseFrameCount(KTime& time, const char* text, std::size_t length, int mode) {
    KTime unitTime;
    // Encoding a single frame at minute 0 yields the ticks per frame of the mode, drop-frame modes
    // included.
    unitTime.SetTime(0, 0, 0, 1, 0, mode);
    const std::int64_t unit = unitTime.Get();
    char copy[kMaxParsedLength + 8] = {};
    std::memcpy(copy, text, length);

    int residual = 0;
    std::int64_t ticks = 0;
    // A parenthesis takes precedence over a dot: in "1.5 (20)" the residual is 20, and reading the
    // count stops at the dot.
    char* mark = std::strchr(copy, '(');
    bool dotForm = false;
    if (mark == nullptr) {
        mark = std::strchr(copy, '.');
        dotForm = mark != nullptr;
    }
    bool startsWithMark = false;
    if (mark != nullptr) {
        // A text that starts with the mark has no count: ".5" is half a frame from zero. Any other
        // text must begin with a number.
        startsWithMark = mark == copy;
        char* cursor = mark;
        const char* token = NextToken(cursor, "().");
        residual = dotForm ? (token != nullptr ? ReadFraction(token) : 0) : ReadInt(token);
        *mark = '\0';
    }
    if (!startsWithMark) {
        bool negative = false;
        std::int64_t count = 0;
        // Nothing has been stored yet, so a text without digits leaves the time unchanged.
        if (!ReadFrameCount(copy, negative, count)) return;
        ticks = WrapMul(count, unit);
        residual = SignedResidual(residual, negative, dotForm);
    }
    // Same rounding up as in SetTimeWithResidual. "12.5" at 30 fps gives 18474463200 + 769769300 =
    // 19244232500 ticks.
    ticks = WrapAdd(ticks, WrapAdd(WrapMul(residual, unit), 99) / 100);
    time.Set(ticks);
}

}  // namespace

// There is no failure report: a null, empty or overlong text, an unknown mode or an unknown
// protocol leaves the time as it was.
void KTime::SetTimeString(const char* text, int mode, int protocol) {
    if (text == nullptr) return;
    const std::size_t length = BoundedLength(text);
    // A full timecode such as "001:02:03.04 (50)" has 17 characters and still fits the limit.
    if (length == 0 || length > kMaxParsedLength) return;
    if (protocol == eDefaultProtocol) protocol = kGlobalTimeProtocol;
    mode = ResolveMode(mode);
    if (FindModeTicks(mode) == nullptr) return;
    if (protocol == eTimecode) {
        ParseTimecode(*this, text, length, mode);
    } else if (protocol == eFrameCount) {
        ParseFrameCount(*this, text, length, mode);
    }
}

// --- time-mode table ------------------------------------------------------------------------

const KTimeModeInfo* KTimeModeInfo::GetTable() {
    return kTimeModeTable;
}

int KTimeModeInfo::GetTableSize() {
    return kTimeModeTableSize;
}

// Null when no row has the mode. That is possible even for a mode with tick data: the row of 1000
// frames per second in kModeTicks has no counterpart in this table, and the callers below then
// answer their fallbacks.
const KTimeModeInfo* KTimeModeInfo::Find(int mode) {
    mode = ResolveMode(mode);
    for (const KTimeModeInfo& row : kTimeModeTable) {
        if (row.mMode == mode) return &row;
    }
    return nullptr;
}

double KTime::GetFrameRate(int mode) {
    const KTimeModeInfo* row = KTimeModeInfo::Find(mode);
    return row != nullptr ? row->mFrameRate : 30.0;
}

int KTime::GetTimeModeFromFrameRate(double rate, double tolerance) {
    // The lowest mode value within tolerance wins, not the nearest rate. 24 and 23.976 are only
    // 0.024 apart, so a tolerance of 0.03 no longer tells them apart.
    for (int mode = eFrames120; mode <= eFrames23976; ++mode) {
        const double r = GetFrameRate(mode);
        if (r - tolerance <= rate && rate <= r + tolerance) return mode;
    }
    return eDefaultMode;
}

const char* KTime::GetTimeModeName(int mode) {
    const KTimeModeInfo* row = KTimeModeInfo::Find(mode);
    return row != nullptr ? row->mShortName : "";
}

// Either name of a row matches, by exact and case-sensitive comparison; null or an unknown name
// answers the 30 fps mode.
int KTime::ConvertTimeModeNameToMode(const char* name) {
    if (name != nullptr) {
        for (const KTimeModeInfo& row : kTimeModeTable) {
            if (std::strcmp(row.mShortName, name) == 0 || std::strcmp(row.mLongName, name) == 0) {
                return row.mMode;
            }
        }
    }
    return eFrames30;
}

int KTime::ConvertModeToFrameRateCode(int mode) {
    const KTimeModeInfo* row = KTimeModeInfo::Find(mode);
    // The fallback 3 is the code of the 30 fps row.
    return row != nullptr ? row->mFileCode : 3;
}

int KTime::ConvertFrameRateCodeToMode(int code) {
    for (const KTimeModeInfo& row : kTimeModeTable) {
        // Without the mMapsBack test code 3 would find the 48 fps row, which comes first. Going
        // through a code is thus lossy: 48 fps returns as 30, and 23.976 as 30 Drop.
        if (row.mFileCode == code && row.mMapsBack) return row.mMode;
    }
    return eFrames30;
}

int KTime::GetGlobalTimeMode() {
    return kGlobalTimeMode;
}

int KTime::GetGlobalTimeProtocol() {
    return kGlobalTimeProtocol;
}

// --- arithmetic -----------------------------------------------------------------------------

std::int64_t KTime::AbsTicks(std::int64_t ticks) {
    // The magnitude of INT64_MIN does not fit, so it is held one short, at the largest value.
    if (ticks == INT64_MIN) return INT64_MAX;
    return ticks < 0 ? -ticks : ticks;
}

KTime operator*(KTime a, std::int64_t factor) {
    return KTime(WrapMul(a.mTime, factor));
}

// The quotient is a plain ratio truncated toward zero, carried in a KTime; dividing by zero
// answers 0.
KTime operator/(KTime a, KTime b) {
    if (b.mTime == 0) return KTime(0);
    // INT64_MIN / -1 overflows, which is undefined and traps on some processors; the wrapping
    // product gives INT64_MIN instead.
    if (b.mTime == -1) return KTime(WrapMul(a.mTime, -1));
    return KTime(a.mTime / b.mTime);
}
