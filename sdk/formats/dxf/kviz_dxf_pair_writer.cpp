/*
 * Builds each pair in memory as a code line and then a value line and passes the text on in large
 * blocks, so a last Flush is needed after the final pair.
 */
#include "formats/dxf/kviz_dxf_pair_writer_internal.h"

#include <charconv>

void DxfPairWriter::Code(int code) {
    char text[16];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, code);
    // Code 8 becomes "  8"; 1071 is already wider and gets no blank.
    for (std::ptrdiff_t width = result.ptr - text; width < 3; ++width) mBuffer.push_back(' ');
    mBuffer.append(text, result.ptr);
    LineWritten();
}

void DxfPairWriter::Text(int code, std::string_view value) {
    Code(code);
    mBuffer.append(value);
    LineWritten();
}

void DxfPairWriter::Number(int code, const char* blanks, long long value) {
    Code(code);
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    mBuffer.append(blanks);
    mBuffer.append(text, result.ptr);
    LineWritten();
}

void DxfPairWriter::Real(int code, double value) {
    Code(code);
    // The longest fixed form of a double: 309 digits, a sign, a point and six decimals.
    char text[330];
    // Unlike printf, to_chars ignores the C locale, so the point is always '.': 2.5 gives
    // "2.500000".
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    mBuffer.append(text, result.ptr);
    LineWritten();
}

bool DxfPairWriter::Flush() {
    if (!mBuffer.empty() && mStream && !mFailed &&
        std::fwrite(mBuffer.data(), 1, mBuffer.size(), mStream) != mBuffer.size()) {
        mFailed = true;
    }
    // Emptied after a failure too, so that later pairs do not pile up in memory.
    mBuffer.clear();
    return !mFailed;
}
