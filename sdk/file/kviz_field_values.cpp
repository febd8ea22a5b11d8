#include "file/kviz_field_values.h"

#include <cerrno>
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

}  // namespace

bool KVizFieldValues::SetBinary(std::uint32_t count, std::uint32_t length,
                                const unsigned char* list, bool bigEndian) {
    // Every value takes at least two bytes: a count beyond that is a lie, checked before any room
    // is taken for it.
    if (!mTable || count > length / 2) return false;
    mTable->mBigEndian = bigEndian;
    if (count == 0 || SetUniform(count, length, list, bigEndian)) {
        mList = list;
        mCount = count;
        return true;
    }
    std::uint32_t* offsets = mTable->mOffsets.Take(count);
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
            mTable->mOffsets.GiveBack(count);
            return false;
        }
        offsets[i] = static_cast<std::uint32_t>(sum + 1);
        sum += size;
    }
    mList = list;
    mOffsets = offsets;
    mCount = count;
    return true;
}

bool KVizFieldValues::SetUniform(std::uint32_t count, std::uint32_t length,
                                 const unsigned char* list, bool bigEndian) {
    // Arrays (points, indexes, weights) hold millions of values of one fixed-size type: their
    // offsets follow from the index, and an offset table would cost as much as the values.
    if (count == 0 || length == 0) return false;
    const int fixed = FixedPayloadSize(list[0]);
    if (fixed < 0 || list[0] == 'S' || list[0] == 'R') return false;
    const std::uint32_t stride = 1 + static_cast<std::uint32_t>(fixed);
    if (static_cast<std::uint64_t>(count) * stride != length) return false;
    // Eight type bytes a step, compared without a branch each: the check walks every value of
    // every array read.
    const unsigned type = list[0];
    std::uint64_t at = stride;
    for (; at + 7 * stride < length; at += 8 * stride) {
        const unsigned char* p = list + at;
        const unsigned differ = (p[0] ^ type) | (p[stride] ^ type) | (p[2 * stride] ^ type) |
                                (p[3 * stride] ^ type) | (p[4 * stride] ^ type) |
                                (p[5 * stride] ^ type) | (p[6 * stride] ^ type) |
                                (p[7 * stride] ^ type);
        if (differ != 0) return false;
    }
    for (; at < length; at += stride) {
        if (list[at] != type) return false;
    }
    mFirst = kUniform + stride + (bigEndian ? kBigEndian : 0);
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

char KVizFieldValues::GetChar(int i) const {
    if (!mList) return InRange(i) ? Text(i)[0] : 0;
    const unsigned char* p = Payload(i, 'C');
    return p ? static_cast<char>(*p) : 0;
}

namespace {

// The conversion of a text, leaving errno as it was: the getters are declared free of effects.
template <typename Convert>
auto KeepingErrno(Convert convert) {
    const int saved = errno;
    const auto value = convert();
    errno = saved;
    return value;
}

}  // namespace

// Integers read their own type; a char or the other integer width is converted, everything
// else gives 0 rather than reinterpreting bytes of another type.
std::int32_t KVizFieldValues::IntOf(int i) const {
    if (!mList) {
        return InRange(i) ? KeepingErrno([&] { return std::atoi(Text(i)); }) : 0;
    }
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

std::int64_t KVizFieldValues::Int64Of(int i) const {
    if (!mList) {
        return InRange(i) ? KeepingErrno([&] { return std::strtoll(Text(i), nullptr, 10); }) : 0;
    }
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

float KVizFieldValues::FloatOf(int i) const {
    if (!mList) {
        if (!InRange(i)) return 0.0f;
        return FlushTiny(KeepingErrno([&] { return std::strtof(Text(i), nullptr); }),
                         kSmallestFloat);
    }
    float value = 0.0f;
    if (const unsigned char* p = Payload(i, 'D', 'F')) {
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
    return FlushTiny(value, kSmallestFloat);
}

double KVizFieldValues::DoubleOf(int i) const {
    if (!mList) {
        if (!InRange(i)) return 0.0;
        return FlushTiny(KeepingErrno([&] { return std::strtod(Text(i), nullptr); }),
                         kSmallestDouble);
    }
    double value = 0.0;
    if (const unsigned char* p = Payload(i, 'D', 'F')) {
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
