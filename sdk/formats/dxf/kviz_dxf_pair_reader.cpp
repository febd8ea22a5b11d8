#include "formats/dxf/kviz_dxf_pair_reader_internal.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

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
    line = SkipBlanks(line);
    std::size_t end = 0;
    if (end < line.size() && (line[end] == '-' || line[end] == '+')) ++end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (!SkipBlanks(line.substr(end)).empty()) return false;
    return ParseLeadingInt(line.substr(0, end), code);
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
    // Keep the unread bytes, at the front of the buffer.
    std::memmove(mBuffer.data(), mBuffer.data() + mPosition, mEnd - mPosition);
    mBufferOffset += static_cast<std::int64_t>(mPosition);
    mEnd -= mPosition;
    mPosition = 0;
    while (mEnd < count && !mFileEnded) {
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

bool DxfPairReader::ReadPair(int& code, std::string& value) {
    if (mDamaged) return false;
    std::string_view line;
    bool ended = false;
    if (!ReadLine(line, ended) || !ended) return false;
    if (!ParseCode(line, code)) {
        mDamaged = true;
        return false;
    }
    if (!ReadLine(line, ended)) return false;
    line = SkipBlanks(line);
    std::size_t word = 0;
    while (word < line.size() && !IsBlank(line[word])) ++word;
    value.assign(line.data(), word);
    return ended;
}

int DxfParseInt(std::string_view word) {
    int value = 0;
    return ParseLeadingInt(word, value) ? value : 0;
}

double DxfParseDouble(std::string_view word) {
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
