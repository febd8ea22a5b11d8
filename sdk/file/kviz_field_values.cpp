#include "file/kviz_field_values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool KVizFieldValues::SetLongBinary(std::uint32_t count, std::uint32_t length,
                                    const unsigned char* list, bool bigEndian) {
    const std::uint32_t order = bigEndian ? kBigEndian : 0;
    if (count != 0) {
        // Arrays (points, indexes, weights) hold millions of values of one fixed-size type:
        // their offsets follow from the index, and offsets would cost as much as the values.
        const std::uint32_t stride = FixedStride(list[0]);
        if (stride != 0 && std::uint64_t{count} * stride == length &&
            AllOfType(list, length, stride)) {
            mOffsets = nullptr;
            mFirst = Uniform(list[0], stride) + order;
        } else {
            std::uint32_t* offsets = mTable->mOffsets.Take(count);
            unsigned differ = 0;
            const std::uint64_t end =
                bigEndian ? TakeOffsets<true>(offsets, count, length, list, differ)
                          : TakeOffsets<false>(offsets, count, length, list, differ);
            if (end == 0) {
                mTable->mOffsets.GiveBack(count);
                return false;
            }
            mOffsets = offsets;
            mFirst = order;
        }
    }
    mList = list;
    mCount = count;
    return true;
}

bool KVizFieldValues::AllOfType(const unsigned char* list, std::uint32_t length,
                                std::uint32_t stride) {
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

// Reals read either width, converted; everything else gives 0.
template <typename Real>
Real KVizFieldValues::RealOf(int i, Real smallest, Real (*parse)(const char*, char**)) const {
    if (!mList) {
        if (!InRange(i)) return Real(0);
        return FlushTiny(KeepingErrno([&] { return parse(Text(i), nullptr); }), smallest);
    }
    Real value = 0;
    if (const unsigned char* p = Payload(i, 'D', 'F')) {
        if (p[-1] == 'F') {
            const std::uint32_t bits = Read32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            value = static_cast<Real>(f);
        } else {
            const std::uint64_t bits = Read64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            value = static_cast<Real>(d);
        }
    }
    return FlushTiny(value, smallest);
}

float KVizFieldValues::FloatOf(int i) const {
    return RealOf<float>(i, kSmallestFloat, std::strtof);
}

double KVizFieldValues::DoubleOf(int i) const {
    return RealOf<double>(i, kSmallestDouble, std::strtod);
}

const char* KVizFieldValues::StringOf(int i) {
    if (!mList) return InRange(i) ? Text(i) : "";
    const unsigned char* p = Payload(i, 'S');
    if (!p) return "";
    const std::uint32_t n = Read32(p);
    const char* text = reinterpret_cast<const char*>(p + 4);
    // The instance's own area: its text stays while other instances hand out theirs.
    char* out = mTable->mScratch.Room(mScratch, n);
    if (!out) return "";
    // Most texts are short (names, letters): copied and searched for a zero in one pass.
    std::size_t at = 0;
    if (n <= kShortText) {
        for (; at < n && text[at] != '\0'; ++at) out[at] = text[at];
        if (at == n) {
            out[n] = '\0';
            return out;
        }
    } else {
        const void* zero = std::memchr(text, 0, n);
        at = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : n;
    }
    // Class::Name is stored as Name, 0x00, 0x01, Class: as long as the text it stands for.
    if (at + 1 < n && text[at + 1] == '\x01') {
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
