/*
 * Cuts an OBJ or MTL text stream into physical lines, forms statements from them, and scans
 * numbers and words out of a statement's rest. Lines come out of one block buffer as views where
 * possible; a line that meets the block's end is put together in a string instead. The statement
 * code pulls its lines from the line reader, so a view lasts only until the next read, and a
 * continued statement is copied before more is read. The scans keep no state: they take a view,
 * and several report how many characters they used so that a caller can go on from there.
 */
#include "formats/obj/kviz_obj_text_internal.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// Texts are C strings to the statements: whatever follows a zero byte is not seen.
std::string_view CutAtZero(std::string_view text) {
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

void TrimRightInPlace(std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && ObjIsSpace(text[n - 1])) --n;
    text.resize(n);
}

// Characters strtod may take in a number ("inf", "nan(...)", hexadecimal, exponents).
bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

// A short plain decimal ("-12.375": at most 15 digits, no exponent) at the start of text, which
// most files write: its digits as a whole number are exact in a double, and so is the power of
// ten it is divided by, so the one division rounds as the full conversion does. The characters
// taken, 0 for any other form.
std::size_t ScanShortDecimal(std::string_view text, double& value) {
    // The fraction's digit count indexes this table. It is part of the total, which is checked
    // against 15 before the division, so the index stays within the 16 entries.
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr std::size_t kMostDigits = 15;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    // Past the limit the digits may wrap around: the form is then left to the full scan.
    std::uint64_t digits = 0;
    const auto takeDigits = [&at, end, &digits] {
        const char* const first = at;
        for (; at < end; ++at) {
            // In unsigned arithmetic a character below "0" wraps to a huge value, so the one test
            // against 9 rejects characters on both sides of the digits.
            const unsigned digit = static_cast<unsigned char>(*at) - unsigned('0');
            if (digit > 9) break;
            digits = digits * 10 + digit;
        }
        return static_cast<std::size_t>(at - first);
    };
    std::size_t count = takeDigits();
    std::size_t fraction = 0;
    if (at < end && *at == '.') {
        ++at;
        fraction = takeDigits();
        count += fraction;
    }
    // An exponent or a hexadecimal form goes on past what was taken.
    if (count == 0 || count > kMostDigits ||
        (at < end && (*at == 'e' || *at == 'E' || *at == 'x' || *at == 'X'))) {
        return 0;
    }
    // "-12.375" arrives here with digits 12375 and fraction 3: 12375 / 1000 is 12.375, negated
    // below, and 7 characters are reported as taken.
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return static_cast<std::size_t>(at - begin);
}

// One real at the start of text; the number of characters it took, 0 when none scans. The fast
// conversions serve the plain decimal forms; the C library takes the others (a leading "+",
// hexadecimal, values out of range), so every form "%lf" reads is read alike.
std::size_t ScanReal(std::string_view text, double& value) {
    if (const std::size_t taken = ScanShortDecimal(text, value)) return taken;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The text must not be empty, since its first character is read unchecked; ObjScanReals calls
    // this only with a character left. std::from_chars does not accept a leading "+", so that form
    // goes straight to strtod.
    if (*begin != '+') {
        const std::from_chars_result result = std::from_chars(begin, end, value);
        if (result.ec == std::errc() &&
            !(result.ptr < end && (*result.ptr == 'x' || *result.ptr == 'X'))) {
            return static_cast<std::size_t>(result.ptr - begin);
        }
    }
    std::size_t n = 0;
    while (n < text.size() && IsNumberChar(text[n])) ++n;
    // strtod needs a terminated string and the view has no terminator, so the run of possible
    // number characters is copied. When nothing converts, stop stays at the copy's start and the
    // result is 0.
    const std::string copy(begin, n);
    char* stop = nullptr;
    value = std::strtod(copy.c_str(), &stop);
    return static_cast<std::size_t>(stop - copy.c_str());
}

}  // namespace

// ---- lines
// ----------------------------------------------------------------------------------------

bool ObjLineReader::Fill() {
    // Call this only when the block is used up, because the new data overwrites it along with any
    // view into it. The end is remembered: once a read gives nothing, later calls return false
    // without touching the stream. A short read is not the end by itself.
    if (mAtEnd) return false;
    if (!mBlock) mBlock.reset(new char[kBlockSize]);
    const std::size_t got = mFile ? std::fread(mBlock.get(), 1, kBlockSize, mFile) : 0;
    mPosition = 0;
    mEnd = got;
    mBlockHasReturn = got > 0 && std::memchr(mBlock.get(), '\r', got) != nullptr;
    mBlockHasZero = got > 0 && std::memchr(mBlock.get(), '\0', got) != nullptr;
    // While the first line is still to come the quick way stays shut, because that way does not
    // look for a byte-order mark.
    mQuick = !mFirstLine && !mBlockHasReturn && !mBlockHasZero;
    if (got > 0) return true;
    mAtEnd = true;
    mFailed = mFile && std::ferror(mFile);
    return false;
}

bool ObjLineReader::ReadLine(std::string& line) {
    if (!ReadPhysicalLine(line)) return false;
    if (mFirstLine) {
        mFirstLine = false;
        static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (std::string_view(line).substr(0, kByteOrderMark.size()) == kByteOrderMark)
            line.erase(0, kByteOrderMark.size());
    }
    return true;
}

bool ObjLineReader::ReadLineInGeneral(std::string_view& line) {
    // This holds for a line taken inside the current block. A joined line may draw on later blocks
    // with flags of their own, so the answer for it is set to true below.
    mLineMayHoldZero = mBlockHasZero;
    if (!TakeLineInBlock(line)) {
        if (!ReadPhysicalLine(mJoined)) return false;
        line = mJoined;
        mLineMayHoldZero = true;
    }
    if (mFirstLine) {
        mFirstLine = false;
        // Fill left this false because the first line was pending, so it is worked out again here;
        // otherwise the rest of the first block would miss the quick way.
        mQuick = !mBlockHasReturn && !mBlockHasZero;
        DropByteOrderMark(line);
    }
    return true;
}

void ObjLineReader::DropByteOrderMark(std::string_view& line) {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // substr shortens its count to what the line holds, so a line under three bytes is compared
    // without reading past its end.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
}

bool ObjLineReader::TakeLineInBlock(std::string_view& line) {
    if (mAfterCarriageReturn || mPosition >= mEnd) return false;
    const char* data = mBlock.get();
    const char* begin = data + mPosition;
    const char* end = data + mEnd;
    const void* feed = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    const char* stop = feed ? static_cast<const char*>(feed) : end;
    if (mBlockHasReturn) {
        // The search stops at the "\n" already found, so the earlier of the two line ends wins:
        // "a\rb\n" gives "a" and then "b".
        if (const void* ret = std::memchr(begin, '\r', static_cast<std::size_t>(stop - begin)))
            stop = static_cast<const char*>(ret);
    }
    // A line that the block does not end may go on in the next one.
    if (stop == end) return false;
    line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
    PassLineEnd(stop);
    return true;
}

void ObjLineReader::PassLineEnd(const char* stop) {
    const char* data = mBlock.get();
    // stop must point at a line end inside the block, not at the block's end, as it is read and
    // stepped over here.
    mPosition = static_cast<std::size_t>(stop - data) + 1;
    if (*stop != '\r') return;
    // "\r\n" is one line end, even when the block ends between the two.
    if (mPosition < mEnd) {
        if (data[mPosition] == '\n') ++mPosition;
    } else {
        mAfterCarriageReturn = true;
    }
}

bool ObjLineReader::ReadPhysicalLine(std::string& line) {
    line.clear();
    if (mAfterCarriageReturn) {
        mAfterCarriageReturn = false;
        // The flag is set only when the "\r" was the block's last byte, so a new block is needed
        // to see whether "\n" follows. If the file ends there, no extra empty line is reported.
        if (mPosition == mEnd && !Fill()) return false;
        if (mBlock[mPosition] == '\n') ++mPosition;
    }
    bool any = false;
    for (;;) {
        // At the end of the file an unfinished line still counts: "abc" without a line end is
        // returned with true, and the next call returns false. After "abc\n" nothing is pending,
        // so no empty line follows.
        if (mPosition == mEnd && !Fill()) return any;
        const char* data = mBlock.get();
        const char* begin = data + mPosition;
        const std::size_t length = mEnd - mPosition;
        const void* feed = std::memchr(begin, '\n', length);
        const char* stop = feed ? static_cast<const char*>(feed) : begin + length;
        if (const void* ret = std::memchr(begin, '\r', static_cast<std::size_t>(stop - begin))) {
            stop = static_cast<const char*>(ret);
        }
        line.append(begin, stop);
        any = true;
        if (stop == data + mEnd) {
            mPosition = mEnd;
            continue;
        }
        PassLineEnd(stop);
        return true;
    }
}

// ---- statements
// -----------------------------------------------------------------------------------

bool ObjStatementReader::Next(std::string& keyword, std::string& rest) {
    std::string_view keywordView;
    std::string_view restView;
    const bool more = Next(keywordView, restView);
    keyword.assign(keywordView);
    rest.assign(restView);
    return more;
}

void ObjStatementReader::CutLineAtZero(std::string_view line, const char* restBegin,
                                       std::string_view& keyword, const char*& restEnd) {
    if (line.find('\0') == std::string_view::npos) return;
    // Keyword and rest are cut separately: a zero byte inside the keyword shortens the keyword but
    // leaves the rest as it was. Split trims the rest after this call, so blanks before the zero
    // go as well.
    keyword = CutAtZero(keyword);
    restEnd = restBegin +
              CutAtZero(std::string_view(restBegin, static_cast<std::size_t>(restEnd - restBegin)))
                  .size();
}

void ObjStatementReader::Continue(std::string_view& keyword, std::string_view& rest) {
    // The next line's read may overwrite what the views show.
    mKeyword.assign(keyword);
    mRest.assign(rest);
    std::string_view line;
    // With "1 2 \" followed by "3 4" the backslash becomes a blank, which keeps the numbers apart,
    // and the rest ends as "1 2  3 4". Each pass removes one backslash even when no line is left
    // to read, so the loop ends at the end of the file.
    while (!mRest.empty() && mRest.back() == '\\') {
        mRest.back() = ' ';
        if (mLines.ReadLine(line)) mRest.append(CutAtZero(line));
        TrimRightInPlace(mRest);
    }
    keyword = mKeyword;
    rest = mRest;
}

// ---- scans
// ----------------------------------------------------------------------------------------

std::string_view ObjTrim(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && ObjIsSpace(text[first])) ++first;
    return ObjTrimRight(text.substr(first));
}

std::string_view ObjTrimRight(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && ObjIsSpace(text[n - 1])) --n;
    return text.substr(0, n);
}

int ObjScanReals(std::string_view text, double* out, int max) {
    const char* at = text.data();
    const char* const end = at + text.size();
    int count = 0;
    while (count < max) {
        while (at < end && ObjIsSpace(*at)) ++at;
        if (at == end) break;
        double value = 0.0;
        const std::size_t used =
            ScanReal(std::string_view(at, static_cast<std::size_t>(end - at)), value);
        // White space between numbers is not required: "1-2" gives 1 and then -2. Elements of out
        // past the returned count are left as they were.
        if (used == 0) break;
        out[count++] = value;
        at += used;
    }
    return count;
}

std::size_t ObjScanIntPrefix(std::string_view text, int& out) {
    std::size_t i = 0;
    while (i < text.size() && ObjIsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Growth stops once the value passes 2147483648, so it cannot overflow a long long however
        // many digits follow, and those digits are still consumed. The limit is one above INT_MAX
        // so that "-2147483648" comes out exact.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
    }
    if (i == digits) return 0;
    if (negative) value = -value;
    out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    // For "7/3" this returns 1 with out set to 7, so the caller can carry on at the "/".
    return i;
}

std::string_view ObjScanWord(std::string_view text, std::size_t max, std::size_t& used) {
    std::size_t first = 0;
    while (first < text.size() && ObjIsSpace(text[first])) ++first;
    std::size_t last = first;
    while (last < text.size() && last - first < max && !ObjIsSpace(text[last])) ++last;
    // With max 4, "  abcdef" gives "abcd" and used 6; the "ef" left over starts at that offset.
    used = last;
    return text.substr(first, last - first);
}

std::string_view ObjFirstWord(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && ObjIsSpace(text[first])) ++first;
    std::size_t last = first;
    while (last < text.size() && !ObjIsSpace(text[last])) ++last;
    return text.substr(first, last - first);
}

void ObjSplit(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
    pieces.clear();
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && text[position] == separator) ++position;
        const std::size_t start = position;
        while (position < text.size() && text[position] != separator) ++position;
        // Empty pieces leave no trace: "1//3" split at "/" gives "1" and "3", with nothing to show
        // the gap between them. The pieces are views into text and must not outlive it.
        if (position > start) pieces.push_back(text.substr(start, position - start));
    }
}

bool ObjNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Names mostly share their first letters: equal bytes need no case folding.
        if (a[i] == b[i]) continue;
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        // Folding to lower case puts "_" before the letters, and the unsigned bytes put codes
        // above 127 after ASCII. Names differing only in case, such as "Wood" and "wood", are less
        // in neither direction, so an ordered table treats them as one key.
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}
