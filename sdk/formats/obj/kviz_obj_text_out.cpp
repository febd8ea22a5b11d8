/*
 * Numbers are formatted straight into the buffer without the locale, and every append ends in
 * Written, which calls Flush once the buffer has reached its flush size.
 */
#include "formats/obj/kviz_obj_text_out_internal.h"

#include <charconv>

ObjTextOut& ObjTextOut::Real(double value) {
    // The longest fixed form of a double: 309 digits, a sign, a point and six decimals.
    char text[330];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    mBuffer.append(text, result.ptr);
    return Written();
}

ObjTextOut& ObjTextOut::Integer(long long value) {
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    mBuffer.append(text, result.ptr);
    return Written();
}

bool ObjTextOut::Flush() {
    if (!mBuffer.empty() && mStream && !mFailed &&
        std::fwrite(mBuffer.data(), 1, mBuffer.size(), mStream) != mBuffer.size()) {
        mFailed = true;
    }
    // Cleared even without a stream or after a failure, so dropped text cannot pile up.
    mBuffer.clear();
    return !mFailed;
}
