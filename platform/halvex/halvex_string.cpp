/*
 * Converts the wide text of a CString to and from byte strings, in two independent pairs. The
 * 8-bit pair goes character by character and loses whatever lies outside ASCII on the way out. The
 * UTF-8 pair first tries a straight copy for pure ASCII, then decodes or encodes by hand, putting
 * U+FFFD in place of what it rejects. No conversion reports an error: bad input shows only as a
 * replacement character.
 */
#include "platform/halvex/halvex_string.h"

#include <algorithm>

namespace Halvex {

std::string CString::GetAsciiString() const {
    std::string out;
    out.reserve(text_.size());
    // The lower bound matters where wchar_t is signed: a negative value would otherwise pass as
    // ASCII.
    for (wchar_t c : text_) out += (c >= 0 && c < 128) ? static_cast<char>(c) : '?';
    return out;
}

// Not the inverse of GetAsciiString: byte 0xE9 comes in as character 0xE9, yet goes out again as
// '?'. The step through unsigned char keeps such a byte from being sign-extended.
void CString::PutAsciiString(const std::string& text) {
    text_.clear();
    for (char c : text) text_ += static_cast<wchar_t>(static_cast<unsigned char>(c));
}

CString CString::FromUtf8(const std::string& text) {
    // Plain ASCII, as nearly every name and message is, is its own code points: copied at once.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return CString(std::wstring(text.begin(), text.end()));
    // Never more characters than bytes: room for them all at once, not grown one at a time.
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
        // follows. A stray continuation byte matches no pattern and gives -1.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1f) : extra == 2 ? (lead & 0x0f) : (lead & 0x07);
        // Testing extra first keeps -1 from being cast to a huge size; the second test rejects a
        // sequence cut off by the end of the text.
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 2) valid = false;
            // Each continuation byte adds six bits. For C3 A9: 0xC3 & 0x1f is 3, then (3 << 6) |
            // 0x29 is 0xE9.
            code = (code << 6) | (next & 0x3f);
        }
        if (!valid || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            out += static_cast<wchar_t>(0xfffd);
            // Only the lead byte is skipped, so decoding resumes at the very next byte and a valid
            // character after a broken one isn't lost. A text ending in E2 82 gives two
            // replacement characters.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return CString(std::move(out));
}

std::string CString::ToUtf8() const {
    if (std::all_of(text_.begin(), text_.end(), [](wchar_t c) { return c >= 0 && c < 0x80; }))
        return std::string(text_.begin(), text_.end());
    std::string out;
    for (wchar_t wc : text_) {
        auto c = static_cast<char32_t>(wc);
        // Surrogates and values beyond Unicode have no UTF-8 form. The replacement then takes the
        // three-byte branch and comes out as EF BF BD.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

}  // namespace Halvex
