#include "file/kviz_field_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes a value of a type occupies after its type byte, or -1 for an unknown type; texts and raw
// values add their length to the 4 of the length field.
int FixedPayloadSize(unsigned char type) {
    switch (type) {
        case 'C':
            return 1;
        case 'I':
        case 'F':
            return 4;
        case 'L':
        case 'D':
            return 8;
        case 'S':
        case 'R':
            return 4;
        default:
            return -1;
    }
}

std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

double FlushTiny(double value, double limit) {
    return value != 0.0 && std::fabs(value) < limit ? 0.0 : value;
}

}  // namespace

bool KVizFieldValues::SetBinary(std::uint32_t count, std::uint32_t length,
                                const unsigned char* list, bool bigEndian) {
    // Every value takes at least two bytes: a count beyond that is a lie, checked before the
    // table is sized from it.
    if (count > length / 2) return false;
    mList = list;
    mLength = length;
    mBigEndian = bigEndian;
    mOffsets.clear();
    mOffsets.reserve(count);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sum + 1 > length) return mOffsets.clear(), mList = nullptr, false;
        const int fixed = FixedPayloadSize(list[sum]);
        std::uint64_t size = fixed < 0 ? 0 : 1 + static_cast<std::uint64_t>(fixed);
        if (fixed >= 0 && sum + size <= length && (list[sum] == 'S' || list[sum] == 'R')) {
            size += Read32(list + sum + 1);
        }
        if (fixed < 0 || sum + size > length) return mOffsets.clear(), mList = nullptr, false;
        mOffsets.push_back(static_cast<std::uint32_t>(sum + 1));
        sum += size;
    }
    return true;
}

void KVizFieldValues::AddAsciiValue(const char* text, std::size_t length) {
    if (mList) return;
    mTexts.emplace_back(text, length);
}

int KVizFieldValues::GetValueCount() const {
    return mList ? static_cast<int>(mOffsets.size()) : static_cast<int>(mTexts.size());
}

char KVizFieldValues::GetValueType(int i) const {
    if (!mList || !InRange(i)) return 'S';
    return static_cast<char>(mList[mOffsets[i] - 1]);
}

std::uint32_t KVizFieldValues::Read32(const unsigned char* bytes) const {
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return mBigEndian ? Swap32(v) : v;
}

std::uint64_t KVizFieldValues::Read64(const unsigned char* bytes) const {
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    if (!mBigEndian) return v;
    return (static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32) |
           Swap32(static_cast<std::uint32_t>(v >> 32));
}

const unsigned char* KVizFieldValues::Payload(int i, const char* types) const {
    if (!mList || !InRange(i)) return nullptr;
    const char type = static_cast<char>(mList[mOffsets[i] - 1]);
    return std::strchr(types, type) ? mList + mOffsets[i] : nullptr;
}

char KVizFieldValues::GetChar(int i) const {
    if (!mList) return InRange(i) && !mTexts[i].empty() ? mTexts[i][0] : 0;
    const unsigned char* p = Payload(i, "C");
    return p ? static_cast<char>(*p) : 0;
}

// Integers read their own type; a char or the other integer width is converted, everything
// else gives 0 rather than reinterpreting bytes of another type.
std::int32_t KVizFieldValues::GetInt(int i) const {
    if (!mList) return InRange(i) ? std::atoi(mTexts[i].c_str()) : 0;
    const unsigned char* p = Payload(i, "ICL");
    if (!p) return 0;
    switch (GetValueType(i)) {
        case 'I':
            return static_cast<std::int32_t>(Read32(p));
        case 'C':
            return static_cast<signed char>(*p);
        default:
            return static_cast<std::int32_t>(Read64(p));
    }
}

std::int64_t KVizFieldValues::GetInt64(int i) const {
    if (!mList) return InRange(i) ? std::strtoll(mTexts[i].c_str(), nullptr, 10) : 0;
    const unsigned char* p = Payload(i, "ICL");
    if (!p) return 0;
    switch (GetValueType(i)) {
        case 'L':
            return static_cast<std::int64_t>(Read64(p));
        case 'C':
            return static_cast<signed char>(*p);
        default:
            return static_cast<std::int32_t>(Read32(p));
    }
}

double KVizFieldValues::GetDouble(int i) const {
    double value = 0.0;
    if (!mList) {
        if (InRange(i)) value = std::strtod(mTexts[i].c_str(), nullptr);
    } else if (const unsigned char* p = Payload(i, "DF")) {
        if (GetValueType(i) == 'D') {
            const std::uint64_t bits = Read64(p);
            std::memcpy(&value, &bits, 8);
        } else {
            const std::uint32_t bits = Read32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            value = f;
        }
    }
    return FlushTiny(value, std::ldexp(1.0, -1021));
}

float KVizFieldValues::GetFloat(int i) const {
    float value = 0.0f;
    if (!mList) {
        if (InRange(i)) value = std::strtof(mTexts[i].c_str(), nullptr);
    } else if (const unsigned char* p = Payload(i, "DF")) {
        if (GetValueType(i) == 'F') {
            const std::uint32_t bits = Read32(p);
            std::memcpy(&value, &bits, 4);
        } else {
            const std::uint64_t bits = Read64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            value = static_cast<float>(d);
        }
    }
    return static_cast<float>(FlushTiny(value, std::ldexp(1.0, -125)));
}

const char* KVizFieldValues::GetString(int i) {
    mScratch.clear();
    if (!mList) return InRange(i) ? mTexts[i].c_str() : "";
    const unsigned char* p = Payload(i, "S");
    if (!p) return "";
    const std::uint32_t n = Read32(p);
    const char* text = reinterpret_cast<const char*>(p + 4);
    // Class::Name is stored as Name, 0x00, 0x01, Class.
    const void* zero = std::memchr(text, 0, n);
    const std::size_t at = zero ? static_cast<const char*>(zero) - text : n;
    if (zero && at + 1 < n && text[at + 1] == '\x01') {
        mScratch.assign(text + at + 2, n - at - 2);
        mScratch += "::";
        mScratch.append(text, at);
    } else {
        mScratch.assign(text, n);
    }
    return mScratch.c_str();
}

const unsigned char* KVizFieldValues::GetRaw(int i, int& length) const {
    length = 0;
    const unsigned char* p = Payload(i, "R");
    if (!p) return nullptr;
    const std::uint32_t n = Read32(p);
    if (n == 0) return nullptr;
    length = static_cast<int>(n);
    return p + 4;
}
