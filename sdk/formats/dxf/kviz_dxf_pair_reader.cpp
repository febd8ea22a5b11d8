#include "formats/dxf/kviz_dxf_pair_reader_internal.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
// A pair of two full lines and their line ends, kept in the buffer as it is filled.
constexpr std::size_t kKeptPairBytes = 2 * (DxfPairReader::kLineCapacity + 1);

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return text.substr(i);
}

// The decimal integer at the start of the text, after blanks and a sign; false when there is
// none.
bool ParseLeadingInt(std::string_view text, int& out) {
    text = SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (value <= INT_MAX) value = value * 10 + (text[digits] - '0');
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    out = static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
    return true;
}

// A group code line: an integer and nothing else but blanks. Other programs refuse a drawing with
// any other code line, which is damage (a line lost or broken) rather than a code.
bool ParseCode(std::string_view line, int& code) {
    // Nearly every code line is a few digits alone.
    if (!line.empty() && line.size() <= 4) {
        int value = 0;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            value = value * 10 + (line[digits++] - '0');
        if (digits == line.size()) {
            code = value;
            return true;
        }
    }
    line = SkipBlanks(line);
    std::size_t end = 0;
    if (end < line.size() && (line[end] == '-' || line[end] == '+')) ++end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (!SkipBlanks(line.substr(end)).empty()) return false;
    return ParseLeadingInt(line.substr(0, end), code);
}

// How other programs take the value of a group code: a real, an integer or a text. Those that
// read a value as a number refuse a drawing whose value is none.
enum class ValueKind { eText, eReal, eInteger };

struct CodeRange {
    int mFirst;
    int mLast;
    ValueKind mKind;
};

constexpr CodeRange kNumberCodes[] = {
    {10, 59, ValueKind::eReal},        {60, 79, ValueKind::eInteger},
    {90, 99, ValueKind::eInteger},     {110, 149, ValueKind::eReal},
    {160, 179, ValueKind::eInteger},   {210, 239, ValueKind::eReal},
    {270, 299, ValueKind::eInteger},   {370, 389, ValueKind::eInteger},
    {400, 409, ValueKind::eInteger},   {420, 459, ValueKind::eInteger},
    {460, 469, ValueKind::eReal},      {1010, 1059, ValueKind::eReal},
    {1060, 1071, ValueKind::eInteger},
};

// The kind of every code up to the last of a number, found by one look-up per pair.
constexpr int kLastNumberCode = 1071;

struct CodeKinds {
    ValueKind mKinds[kLastNumberCode + 1] = {};

    constexpr CodeKinds() {
        for (const CodeRange& range : kNumberCodes) {
            for (int code = range.mFirst; code <= range.mLast; ++code) mKinds[code] = range.mKind;
        }
    }
};
constexpr CodeKinds kCodeKinds;

ValueKind KindOf(int code) {
    return code >= 0 && code <= kLastNumberCode ? kCodeKinds.mKinds[code] : ValueKind::eText;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, single underscores allowed between two of them ("1_000"), from the start of the text;
// the count of characters taken, 0 when there is no digit.
std::size_t DigitRun(std::string_view text) {
    std::size_t at = 0;
    if (at == text.size() || !IsDigit(text[at])) return 0;
    while (at < text.size()) {
        if (IsDigit(text[at])) {
            ++at;
        } else if (text[at] == '_' && at + 1 < text.size() && IsDigit(text[at + 1])) {
            at += 2;
        } else {
            break;
        }
    }
    return at;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a')
                                                        : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    text = SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view WithoutSign(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return text;
}

// The words a real value may be: "1", "1.", ".5", "1.5e-3", "inf", "nan", with a sign and
// blanks around.
bool IsRealText(std::string_view text, bool finiteOnly) {
    text = WithoutSign(Trimmed(text));
    if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity") ||
        EqualsIgnoringCase(text, "nan")) {
        return !finiteOnly;
    }
    const std::size_t whole = DigitRun(text);
    text.remove_prefix(whole);
    std::size_t fraction = 0;
    if (!text.empty() && text[0] == '.') {
        text.remove_prefix(1);
        fraction = DigitRun(text);
        text.remove_prefix(fraction);
    }
    if (whole == 0 && fraction == 0) return false;
    if (!text.empty() && (text[0] == 'e' || text[0] == 'E')) {
        text = WithoutSign(text.substr(1));
        const std::size_t exponent = DigitRun(text);
        if (exponent == 0) return false;
        text.remove_prefix(exponent);
    }
    return text.empty();
}

bool IsIntegerText(std::string_view text) {
    text = WithoutSign(Trimmed(text));
    return !text.empty() && DigitRun(text) == text.size();
}

// Whether a value line is what its group code needs: an integer may also be written as a finite
// real, as some programs write them.
bool IsValueOfKind(std::string_view line, ValueKind kind) {
    switch (kind) {
        case ValueKind::eReal:
            return IsRealText(line, false);
        case ValueKind::eInteger:
            return IsIntegerText(line) ||
                   (IsRealText(line, true) && std::isfinite(DxfParseDouble(line)));
        default:
            return true;
    }
}

// 10^0 .. 10^22: every one a double exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A value line that is a plain decimal, as nearly every number of a drawing is: a '-' or not,
// then digits with at most one '.' among or around them, and nothing else. False for any other
// line, which the general test weighs. The value is the nearest double, as from_chars gives it:
// with at most 15 digits both the digits and the power of ten are doubles exactly, and one
// division rounds once.
bool ParsePlainDecimal(std::string_view line, double& value) {
    std::size_t at = line.size() > 0 && line[0] == '-' ? 1 : 0;
    std::uint64_t digitsValue = 0;
    int digits = 0;
    int fraction = 0;
    bool point = false;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (IsDigit(c)) {
            // More digits than an integer of 64 bits holds: the general way.
            if (digits == 19) return false;
            digitsValue = digitsValue * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            fraction += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    if (digits <= 15) {
        const double magnitude = static_cast<double>(digitsValue) / kPowersOfTen[fraction];
        value = line[0] == '-' ? -magnitude : magnitude;
    } else {
        value = DxfParseDouble(line);
    }
    return true;
}

std::string WithoutUnderscores(std::string_view word) {
    std::string digits;
    digits.reserve(word.size());
    for (const char c : word) {
        if (c != '_') digits += c;
    }
    return digits;
}

}  // namespace

DxfPairReader::DxfPairReader(std::FILE* file) : mFile(file), mBuffer(kBufferSize) {
    if (!mFile) return;
    mBufferOffset = std::ftell(mFile);
    if (mBufferOffset < 0) mBufferOffset = 0;
}

bool DxfPairReader::Seek(std::int64_t offset) {
    if (offset >= mBufferOffset && offset <= mBufferOffset + static_cast<std::int64_t>(mEnd)) {
        mPosition = static_cast<std::size_t>(offset - mBufferOffset);
        return true;
    }
    if (!mFile || offset < 0 || std::fseek(mFile, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    mBufferOffset = offset;
    mPosition = mEnd = 0;
    mFileEnded = false;
    return true;
}

void DxfPairReader::Fill(std::size_t count) {
    if (mEnd - mPosition >= count || mFileEnded || !mFile) return;
    // Keep the unread bytes, at the front of the buffer, and the pair being read before them
    // when it is short: the reader often comes back to the start of the pair it just read, and
    // that is then no seek in the file. A long one (a line cut) is let go, so that the buffer
    // always has room.
    std::size_t keep = mPosition;
    const std::int64_t pairStart = mPairStart - mBufferOffset;
    if (pairStart >= 0 && static_cast<std::size_t>(pairStart) < mPosition &&
        mPosition - static_cast<std::size_t>(pairStart) <= kKeptPairBytes) {
        keep = static_cast<std::size_t>(pairStart);
    }
    std::memmove(mBuffer.data(), mBuffer.data() + keep, mEnd - keep);
    mBufferOffset += static_cast<std::int64_t>(keep);
    mEnd -= keep;
    mPosition -= keep;
    while (mEnd - mPosition < count && !mFileEnded) {
        const std::size_t got = std::fread(mBuffer.data() + mEnd, 1, mBuffer.size() - mEnd, mFile);
        mEnd += got;
        if (got == 0) mFileEnded = true;
    }
}

bool DxfPairReader::ReadLine(std::string_view& line, bool& ended) {
    // The longest line, and the "\n" after a "\r" that ends it.
    constexpr std::size_t kLongest = kLineCapacity - 1;
    if (mEnd - mPosition <= kLongest) Fill(kLongest + 1);
    const char* start = mBuffer.data() + mPosition;
    const std::size_t available = mEnd - mPosition;
    if (available == 0) return false;
    const std::size_t limit = available < kLongest ? available : kLongest;
    std::size_t length = 0;
    while (length < limit && start[length] != '\n' && start[length] != '\r') ++length;
    line = std::string_view(start, length);
    std::size_t taken = length;
    ended = true;
    if (length < limit) {
        // A line end; "\r\n" counts as one, also when the "\n" lies past the longest line:
        // taken as a line of its own, it would be an empty group code.
        taken += 1;
        if (start[length] == '\r' && taken < available && start[taken] == '\n') {
            taken += 1;
        }
    } else if (length < kLongest) {
        // The file ends inside the line.
        ended = false;
    } else {
        // Passing over the rest moves the buffer: the line is kept apart first.
        mCutText.assign(start, length);
        line = mCutText;
        mPosition += taken;
        mCutLine = true;
        SkipRestOfLine();
        return true;
    }
    mPosition += taken;
    return true;
}

bool DxfPairReader::TakeShortPair(std::string_view& codeLine, std::string_view& valueLine) {
    constexpr std::size_t kLongest = kLineCapacity - 1;
    constexpr std::size_t kTwoLines = 2 * (kLongest + 1);
    if (mEnd - mPosition < kTwoLines) Fill(kTwoLines);
    if (mEnd - mPosition < kTwoLines) return false;
    const char* const first = mBuffer.data() + mPosition;
    // Each line up to its "\n", shorter than the longest; anything else is ReadLine's.
    const auto lineEnd = [](const char* at) -> const char* {
        const char* const stop = at + kLongest;
        while (at < stop && *at != '\n' && *at != '\r') ++at;
        return at < stop && *at == '\n' ? at : nullptr;
    };
    const char* const codeEnd = lineEnd(first);
    if (!codeEnd) return false;
    const char* const value = codeEnd + 1;
    const char* const valueEnd = lineEnd(value);
    if (!valueEnd) return false;
    codeLine = std::string_view(first, static_cast<std::size_t>(codeEnd - first));
    valueLine = std::string_view(value, static_cast<std::size_t>(valueEnd - value));
    mPosition += static_cast<std::size_t>(valueEnd + 1 - first);
    return true;
}

void DxfPairReader::SkipRestOfLine() {
    while (true) {
        if (mPosition == mEnd) Fill(1);
        if (mPosition == mEnd) return;
        const char c = mBuffer[mPosition++];
        if (c == '\n') return;
        if (c == '\r') {
            if (mPosition == mEnd) Fill(1);
            if (mPosition < mEnd && mBuffer[mPosition] == '\n') ++mPosition;
            return;
        }
    }
}

bool DxfPairReader::ReadPair(int& code, std::string_view& value) {
    value = std::string_view();
    mHasNumber = false;
    if (mDamaged) return false;
    std::string_view codeLine;
    std::string_view line;
    bool ended = true;
    const std::int64_t codeOffset = Tell();
    std::int64_t valueOffset = 0;
    mPairStart = codeOffset;
    if (TakeShortPair(codeLine, line)) {
        valueOffset = codeOffset + (line.data() - codeLine.data());
        if (!ParseCode(codeLine, code)) {
            MarkDamaged(eCodeNotANumber, codeOffset);
            return false;
        }
    } else {
        if (!ReadLine(codeLine, ended) || !ended) return false;
        if (!ParseCode(codeLine, code)) {
            MarkDamaged(eCodeNotANumber, codeOffset);
            return false;
        }
        valueOffset = Tell();
        if (!ReadLine(line, ended)) return false;
    }
    const ValueKind kind = KindOf(code);
    if (kind != ValueKind::eText && ParsePlainDecimal(line, mNumber)) {
        if (!ended) return false;
        mHasNumber = true;
        value = line;
        return true;
    }
    if (!IsValueOfKind(line, kind)) {
        // A number lost or broken: read as 0 it would move a point or a block, unseen.
        mDamageCode = code;
        MarkDamaged(eValueNotANumber, valueOffset);
        return false;
    }
    if (!ended) return false;
    line = SkipBlanks(line);
    std::size_t word = 0;
    while (word < line.size() && !IsBlank(line[word])) ++word;
    value = line.substr(0, word);
    return true;
}

void DxfPairReader::MarkDamaged(EDamage damage, std::int64_t offset) {
    if (mDamaged) return;
    mDamaged = true;
    mDamage = damage;
    mDamageOffset = offset;
}

std::int64_t DxfPairReader::LineAt(std::int64_t offset) {
    if (!mFile || std::fseek(mFile, 0, SEEK_SET) != 0) return 0;
    // Line ends as the lines are read: "\n", "\r\n" and a lone "\r" each end one line.
    std::int64_t line = 1;
    std::int64_t at = 0;
    char previous = 0;
    std::vector<char> chunk(kBufferSize);
    while (at < offset) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), mFile);
        if (got == 0) break;
        for (std::size_t i = 0; i < got && at < offset; ++i, ++at) {
            const char c = chunk[i];
            if (c == '\r' || (c == '\n' && previous != '\r')) ++line;
            previous = c;
        }
    }
    // The buffer stays as it was: the file goes back to where it left the buffer.
    std::fseek(mFile, static_cast<long>(mBufferOffset + static_cast<std::int64_t>(mEnd)), SEEK_SET);
    return line;
}

int DxfParseInt(std::string_view word) {
    // "1_000" as 1000; "1e3" or "2.5" as the whole part of the real.
    if (!IsIntegerText(word) && IsRealText(word, true)) {
        const double real = DxfParseDouble(word);
        if (real <= static_cast<double>(INT_MIN)) return INT_MIN;
        if (real >= static_cast<double>(INT_MAX)) return INT_MAX;
        return static_cast<int>(real);
    }
    const std::string digits = WithoutUnderscores(word);
    int value = 0;
    return ParseLeadingInt(digits, value) ? value : 0;
}

double DxfParseDouble(std::string_view text) {
    // Most values have no underscore: they are read where they lie, without a copy.
    const std::string_view trimmed = Trimmed(text);
    const bool grouped = trimmed.find('_') != std::string_view::npos;
    const std::string digits = grouped ? WithoutUnderscores(trimmed) : std::string();
    std::string_view word = grouped ? std::string_view(digits) : trimmed;
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec == std::errc()) return value;
    if (result.ec != std::errc::result_out_of_range) return 0.0;
    // Beyond a double: an infinity, or zero for a number too small, as the C library gives.
    const std::string copy(word);
    return std::strtod(copy.c_str(), nullptr);
}
