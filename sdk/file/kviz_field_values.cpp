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

// Results this close to 0 are read as 0.
constexpr double kSmallestDouble = 0x1p-1021;
constexpr double kSmallestFloat = 0x1p-125;

double FlushTiny(double value, double limit) {
    return value != 0.0 && std::fabs(value) < limit ? 0.0 : value;
}

}  // namespace

bool KVizFieldValues::SetBinary(std::uint32_t count, std::uint32_t length,
                                const unsigned char* list, bool bigEndian) {
    // Every value takes at least two bytes: a count beyond that is a lie, checked before the
    // table grows by it.
    if (!mTable || count > length / 2) return false;
    mTable->mBigEndian = bigEndian;
    if (SetUniform(count, length, list)) return true;
    KVizEntryArray& entries = mTable->mEntries;
    const std::size_t first = entries.size();
    if (first + count >= kUniform) return false;
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int fixed = sum < length ? FixedPayloadSize(list[sum]) : -1;
        std::uint64_t size = 1 + static_cast<std::uint64_t>(fixed);
        if (fixed == 4 && (list[sum] == 'S' || list[sum] == 'R') && sum + 5 <= length) {
            std::uint32_t n;
            std::memcpy(&n, list + sum + 1, 4);
            size += bigEndian ? Swap32(n) : n;
        }
        if (fixed < 0 || sum + size > length) {
            entries.resize(first);
            return false;
        }
        entries.push_back(static_cast<std::uint32_t>(sum + 1));
        sum += size;
    }
    mList = list;
    mFirst = static_cast<std::uint32_t>(first);
    mCount = count;
    return true;
}

bool KVizFieldValues::SetUniform(std::uint32_t count, std::uint32_t length,
                                 const unsigned char* list) {
    // Arrays (points, indexes, weights) hold millions of values of one fixed-size type: their
    // offsets follow from the index, and an offset table would cost as much as the values.
    if (count < 2 || length == 0) return false;
    const int fixed = FixedPayloadSize(list[0]);
    if (fixed < 0 || list[0] == 'S' || list[0] == 'R') return false;
    const std::uint32_t stride = 1 + static_cast<std::uint32_t>(fixed);
    if (static_cast<std::uint64_t>(count) * stride != length) return false;
    for (std::uint64_t at = stride; at < length; at += stride) {
        if (list[at] != list[0]) return false;
    }
    mList = list;
    mFirst = kUniform + stride;
    mCount = count;
    return true;
}

void KVizFieldValues::AddAsciiValue(const char* text, std::size_t length) {
    if (mList || !mTable || mTable->mEntries.size() >= kUniform) return;
    std::uint32_t handle;
    if (!mTable->mTexts.Add(text, length, handle)) return;
    if (mCount == 0) mFirst = static_cast<std::uint32_t>(mTable->mEntries.size());
    mTable->mEntries.push_back(handle);
    ++mCount;
}

int KVizFieldValues::GetValueCount() const {
    return static_cast<int>(mCount);
}

char KVizFieldValues::GetValueType(int i) const {
    if (!mList || !InRange(i)) return 'S';
    return static_cast<char>(mList[Offset(i) - 1]);
}

std::uint32_t KVizFieldValues::Read32(const unsigned char* bytes) const {
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return mTable->mBigEndian ? Swap32(v) : v;
}

std::uint64_t KVizFieldValues::Read64(const unsigned char* bytes) const {
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    if (!mTable->mBigEndian) return v;
    return (static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32) |
           Swap32(static_cast<std::uint32_t>(v >> 32));
}

const unsigned char* KVizFieldValues::Payload(int i, char type) const {
    return Payload(i, type, type);
}

const unsigned char* KVizFieldValues::Payload(int i, char type1, char type2) const {
    if (!mList || !InRange(i)) return nullptr;
    const std::uint32_t at = Offset(i);
    const char type = static_cast<char>(mList[at - 1]);
    return type == type1 || type == type2 ? mList + at : nullptr;
}

char KVizFieldValues::GetChar(int i) const {
    if (!mList) return InRange(i) ? Text(i)[0] : 0;
    const unsigned char* p = Payload(i, 'C');
    return p ? static_cast<char>(*p) : 0;
}

// Integers read their own type; a char or the other integer width is converted, everything
// else gives 0 rather than reinterpreting bytes of another type.
std::int32_t KVizFieldValues::GetInt(int i) const {
    if (!mList) return InRange(i) ? std::atoi(Text(i)) : 0;
    switch (GetValueType(i)) {
        case 'I':
            return static_cast<std::int32_t>(Read32(mList + Offset(i)));
        case 'C':
            return static_cast<signed char>(mList[Offset(i)]);
        case 'L':
            return static_cast<std::int32_t>(Read64(mList + Offset(i)));
        default:
            return 0;
    }
}

std::int64_t KVizFieldValues::GetInt64(int i) const {
    if (!mList) return InRange(i) ? std::strtoll(Text(i), nullptr, 10) : 0;
    switch (GetValueType(i)) {
        case 'L':
            return static_cast<std::int64_t>(Read64(mList + Offset(i)));
        case 'C':
            return static_cast<signed char>(mList[Offset(i)]);
        case 'I':
            return static_cast<std::int32_t>(Read32(mList + Offset(i)));
        default:
            return 0;
    }
}

double KVizFieldValues::GetDouble(int i) const {
    double value = 0.0;
    if (!mList) {
        if (InRange(i)) value = std::strtod(Text(i), nullptr);
    } else if (const unsigned char* p = Payload(i, 'D', 'F')) {
        if (p[-1] == 'D') {
            const std::uint64_t bits = Read64(p);
            std::memcpy(&value, &bits, 8);
        } else {
            const std::uint32_t bits = Read32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            value = f;
        }
    }
    return FlushTiny(value, kSmallestDouble);
}

float KVizFieldValues::GetFloat(int i) const {
    float value = 0.0f;
    if (!mList) {
        if (InRange(i)) value = std::strtof(Text(i), nullptr);
    } else if (const unsigned char* p = Payload(i, 'D', 'F')) {
        if (p[-1] == 'F') {
            const std::uint32_t bits = Read32(p);
            std::memcpy(&value, &bits, 4);
        } else {
            const std::uint64_t bits = Read64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            value = static_cast<float>(d);
        }
    }
    return static_cast<float>(FlushTiny(value, kSmallestFloat));
}

const char* KVizFieldValues::GetString(int i) {
    if (!mList) return InRange(i) ? Text(i) : "";
    const unsigned char* p = Payload(i, 'S');
    if (!p) return "";
    const std::uint32_t n = Read32(p);
    const char* text = reinterpret_cast<const char*>(p + 4);
    // The instance's own area: its text stays while other instances hand out theirs.
    char* out = mTable->mScratch.Room(mScratch, n);
    if (!out) return "";
    // Class::Name is stored as Name, 0x00, 0x01, Class: as long as the text it stands for.
    const void* zero = std::memchr(text, 0, n);
    const std::size_t at =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : n;
    if (zero && at + 1 < n && text[at + 1] == '\x01') {
        const std::size_t classLength = n - at - 2;
        std::memcpy(out, text + at + 2, classLength);
        std::memcpy(out + classLength, "::", 2);
        std::memcpy(out + classLength + 2, text, at);
    } else {
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
    return out;
}

const unsigned char* KVizFieldValues::GetRaw(int i, int& length) const {
    length = 0;
    const unsigned char* p = Payload(i, 'R');
    if (!p) return nullptr;
    const std::uint32_t n = Read32(p);
    if (n == 0) return nullptr;
    length = static_cast<int>(n);
    return p + 4;
}
