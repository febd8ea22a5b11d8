/*
 * Provides Windows-style calls for temporary folders, files, local time, the computer name, text
 * comparison and number formatting on top of POSIX and the C library. Most functions stand alone;
 * TempFolder serves both folder functions, and FormatDigits both integer formatters. The only
 * state kept between calls is the fixed local time, which PlatformFixLocalTime sets and
 * GetLocalTime reads.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/computer_name.h"
#include "platform/crt_file.h"
#include "platform/crt_string.h"
#include "platform/local_time.h"
#include "platform/temp_folder.h"

namespace {

// The first variable that is set and not empty wins. The result ends in a slash, so callers can
// append a name directly.
std::string TempFolder() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string folder(value);
            if (folder.back() != '/') folder += '/';
            return folder;
        }
    }
    return "/tmp/";
}

template <typename Unsigned>
int FormatDigits(Unsigned value, bool negative, char* buffer, std::size_t size, int radix) {
    if (!buffer || size == 0) return EINVAL;
    buffer[0] = '\0';
    if (radix < 2 || radix > 36) return EINVAL;
    // The longest result, 64 binary digits, fits with room for a sign.
    char digits[72];
    std::size_t n = 0;
    // Digits come out lowest first and are reversed below: -12 is gathered as "21-". The loop runs
    // at least once so that zero gives "0".
    do {
        const unsigned digit = static_cast<unsigned>(value % static_cast<Unsigned>(radix));
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= static_cast<Unsigned>(radix);
    } while (value != 0);
    if (negative) digits[n++] = '-';
    // The terminator counts too, so "-12" needs 4 bytes. On this failure the buffer holds an empty
    // string.
    if (n + 1 > size) return ERANGE;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = '\0';
    return 0;
}

}  // namespace

DWORD GetTempPathA(DWORD size, char* buffer) {
    const std::string folder = TempFolder();
    // The size needed includes the terminator, while success returns the length without it: for
    // "/tmp/" that is 6 against 5.
    if (!buffer || folder.size() + 1 > size) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

std::string PlatformMakePrivateFolder(const char* prefix) {
    std::string pattern = TempFolder() + (prefix ? prefix : "") + "XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern is then the new folder's
    // path, without a trailing slash. A failure gives an empty string.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

int _fileno(std::FILE* stream) {
    return stream ? fileno(stream) : -1;
}

int _chsize(int descriptor, long size) {
    if (descriptor < 0 || size < 0) return -1;
    return ftruncate(descriptor, size) == 0 ? 0 : -1;
}

namespace {
bool gLocalTimeFixed = false;
SYSTEMTIME gFixedLocalTime{};
}  // namespace

void PlatformFixLocalTime(const SYSTEMTIME* time) {
    // Null returns GetLocalTime to the system clock.
    gLocalTimeFixed = time != nullptr;
    if (time) gFixedLocalTime = *time;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (gLocalTimeFixed) {
        *time = gFixedLocalTime;
        return;
    }
    using namespace std::chrono;
    // The seconds and the milliseconds come from this one reading, so they belong to the same
    // moment.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds =
        static_cast<WORD>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) std::strcpy(name, "localhost");
    const std::size_t length = std::strlen(name);
    if (!size) return FALSE;
    // On entry *size is the buffer's capacity. On failure it becomes the size needed with the
    // terminator, on success the length without it: 10 or 9 for "localhost".
    if (!buffer || length + 1 > *size) {
        *size = static_cast<DWORD>(length + 1);
        return FALSE;
    }
    std::memcpy(buffer, name, length + 1);
    *size = static_cast<DWORD>(length);
    return TRUE;
}

int _stricmp(const char* a, const char* b) {
    // The largest count there is leaves the terminator to end the comparison.
    return _strnicmp(a, b, static_cast<std::size_t>(-1));
}

int _strnicmp(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

int _i64toa_s(std::int64_t value, char* buffer, std::size_t size, int radix) {
    // Only radix 10 shows a sign; other radixes print the two's complement bits, so -1 in radix 16
    // is sixteen f's.
    const bool negative = value < 0 && radix == 10;
    // Negate in unsigned arithmetic so the most negative value does not overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return FormatDigits<std::uint64_t>(magnitude, negative, buffer, size, radix);
}

int _ui64toa_s(std::uint64_t value, char* buffer, std::size_t size, int radix) {
    return FormatDigits<std::uint64_t>(value, false, buffer, size, radix);
}

int AtoiSaturated(const char* text) {
    // strtoll already clamps to the long long range, and the checks below narrow that to int:
    // "3000000000" gives 2147483647. Text without a leading number gives 0.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
