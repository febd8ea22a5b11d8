#include "file/kviz_field_values.h"

#include <algorithm>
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
                bigEndian ? TakeLayoutOffsets<true>(offsets, count, length, list, differ)
                          : TakeLayoutOffsets<false>(offsets, count, length, list, differ);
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

void KVizFieldValues::MarkLayout(unsigned char* marks) const {
    if (!mList) return;
    for (std::uint32_t i = 0; i < mCount; ++i) {
        const std::uint32_t at = Offset(static_cast<int>(i));
        marks[at - 1] = 1;
        const unsigned char type = mList[at - 1];
        if (type == 'S' || type == 'R') std::memset(marks + at, 1, 4);
    }
}

namespace {

// A layout: the values of a list from one value of the list's first type up to the next, when
// they are few and all of fixed size. Each value's type byte lies at a fixed place from the
// layout's start, so a repeat of it is known by those bytes alone, compared sixteen at a time
// under a mask (the payloads between them may be anything).
class RepeatedLayout {
public:
    static constexpr std::uint32_t kMostValues = 32;

    bool Known() const { return mCount != 0; }
    void Forget() { mCount = 0; }
    std::uint32_t Count() const { return mCount; }
    std::uint32_t Bytes() const { return mBytes; }
    // The bytes a check reads from a run's start: whole pairs of words, never beyond the list.
    std::uint64_t Span() const { return std::uint64_t{mPairs} * 16; }
    unsigned Differ() const { return mDiffer; }

    // The run of count values whose type bytes lie at places from its start, bytes long.
    void Learn(const unsigned char* run, const std::uint32_t* places, std::uint32_t count,
               std::uint32_t bytes, unsigned first) {
        mCount = count;
        mBytes = bytes;
        mPairs = (bytes + 15) / 16;
        mQuads = (count + 3) / 4;
        mDiffer = 0;
        // Only the pairs and fours a check reads are set, once per layout learnt: a curve's
        // list learns one, and clearing the whole layout each time cost more than its checks.
        std::memset(mMask, 0, std::size_t{mPairs} * 16);
        std::memset(mExpect, 0, std::size_t{mPairs} * 16);
        std::memset(mPlaces, 0, std::size_t{mQuads} * 16);
        for (std::uint32_t j = 0; j < count; ++j) {
            mPlaces[j] = places[j] + 1;
            mMask[places[j]] = 0xff;
            mExpect[places[j]] = run[places[j]];
            mDiffer |= run[places[j]] ^ first;
        }
    }
    // The repeats of the layout one after another from at, at most most of them and none
    // reaching past length (Span() bytes are read of each): their offsets go to offsets, which
    // has room for room of them, and the answer is how many there were. A curve's keys are one
    // repeat each, so the common widths of a layout and counts of its values are checked by a
    // loop the compiler lays out whole.
    std::uint32_t TakeRepeats(const unsigned char* list, std::uint64_t at, std::uint64_t length,
                              std::uint32_t most, std::uint32_t room,
                              std::uint32_t* offsets) const {
        switch (mPairs) {
            case 1: return TakeOfWidth<1>(list, at, length, most, room, offsets);
            case 2: return TakeOfWidth<2>(list, at, length, most, room, offsets);
            case 3: return TakeOfWidth<3>(list, at, length, most, room, offsets);
            case 4: return TakeOfWidth<4>(list, at, length, most, room, offsets);
            default: return Take<0, 0>(list, at, length, most, room, offsets);
        }
    }

private:
    // Sixteen bytes as two words, and four offsets: each handled whole where the machine can.
    typedef std::uint64_t Pair __attribute__((vector_size(16)));
    typedef std::uint32_t Quad __attribute__((vector_size(16)));
    static constexpr std::uint32_t kMostPairs = (kMostValues * 9 + 15) / 16;
    static constexpr std::uint32_t kMostQuads = kMostValues / 4;

    template <std::uint32_t Pairs>
    std::uint32_t TakeOfWidth(const unsigned char* list, std::uint64_t at, std::uint64_t length,
                              std::uint32_t most, std::uint32_t room,
                              std::uint32_t* offsets) const {
        switch (mQuads) {
            case 1: return Take<Pairs, 1>(list, at, length, most, room, offsets);
            case 2: return Take<Pairs, 2>(list, at, length, most, room, offsets);
            case 3: return Take<Pairs, 3>(list, at, length, most, room, offsets);
            case 4: return Take<Pairs, 4>(list, at, length, most, room, offsets);
            default: return Take<Pairs, 0>(list, at, length, most, room, offsets);
        }
    }

    // Pairs and Quads: the layout's pairs of words and fours of offsets when known here, 0 for
    // any other count (mPairs, mQuads).
    template <std::uint32_t Pairs, std::uint32_t Quads>
    std::uint32_t Take(const unsigned char* list, std::uint64_t at, std::uint64_t length,
                       std::uint32_t most, std::uint32_t room, std::uint32_t* offsets) const {
        const std::uint32_t pairs = Pairs != 0 ? Pairs : mPairs;
        const std::uint32_t quads = Quads != 0 ? Quads : mQuads;
        // Copies of the layout the stores of offsets cannot reach, so that they stay in
        // registers from one repeat to the next.
        const std::uint32_t count = mCount;
        const std::uint32_t bytes = mBytes;
        const std::uint64_t span = std::uint64_t{pairs} * 16;
        if (at + span > length) return 0;
        // The repeats whose checks stay within the list, counted once rather than tested each.
        const std::uint32_t last = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(most, (length - at - span) / bytes + 1));
        Pair mask[kMostPairs], expect[kMostPairs];
        std::memcpy(mask, mMask, pairs * sizeof mask[0]);
        std::memcpy(expect, mExpect, pairs * sizeof expect[0]);
        // The offsets of the next repeat, four at a time, each step a layout's bytes on.
        Quad next[kMostQuads];
        std::memcpy(next, mPlaces, quads * sizeof next[0]);
        const std::uint32_t first = static_cast<std::uint32_t>(at);
        const Quad step = {bytes, bytes, bytes, bytes};
        for (std::uint32_t q = 0; q < quads; ++q) next[q] += Quad{first, first, first, first};
        // The offsets of a repeat are stored four at a time, the last four reaching up to three
        // beyond its own, which the next repeat overwrites: only while the room holds them.
        const std::uint32_t reach = quads * 4;
        const std::uint32_t whole =
            room >= reach ? std::min(last, (room - reach) / count + 1) : 0;
        auto mismatch = [&](const unsigned char* run) {
            Pair differ = {0, 0};
            for (std::uint32_t w = 0; w < pairs; ++w) {
                Pair word;
                std::memcpy(&word, run + 16 * w, 16);
                differ |= (word & mask[w]) ^ expect[w];
            }
            return differ;
        };
        auto store = [&](std::uint32_t* to) {
            for (std::uint32_t q = 0; q < quads; ++q) {
                const Quad four = next[q];
                std::memcpy(to + 4 * q, &four, sizeof four);
                next[q] = four + step;
            }
        };
        std::uint32_t taken = 0;
        // Two repeats a step, one test for both: the keys of a curve mostly all repeat.
        for (; taken + 2 <= whole; taken += 2) {
            const unsigned char* run = list + at;
            const Pair differ = mismatch(run) | mismatch(run + bytes);
            if ((differ[0] | differ[1]) != 0) break;
            store(offsets);
            store(offsets + count);
            offsets += 2 * count;
            at += 2 * std::uint64_t{bytes};
        }
        for (; taken < last; ++taken) {
            const Pair differ = mismatch(list + at);
            if ((differ[0] | differ[1]) != 0) break;
            if (taken < whole) {
                store(offsets);
            } else {
                const std::uint32_t start = static_cast<std::uint32_t>(at);
                for (std::uint32_t j = 0; j < count; ++j) offsets[j] = start + mPlaces[j];
            }
            offsets += count;
            at += bytes;
        }
        return taken;
    }
    std::uint32_t mCount = 0;  // 0: none known
    std::uint32_t mBytes = 0;
    std::uint32_t mPairs = 0;
    std::uint32_t mQuads = 0;
    unsigned mDiffer = 0;  // the types' bits apart from the list's first type
    // Set by Learn as far as a check of the layout reads them: each payload's place, zeros after
    // the last up to a whole four; the type bytes' mask and their values, up to a whole pair.
    std::uint32_t mPlaces[kMostQuads * 4];
    unsigned char mMask[kMostPairs * 16];
    unsigned char mExpect[kMostPairs * 16];
};

}  // namespace

template <bool BigEndian>
std::uint64_t KVizFieldValues::TakeLayoutOffsets(std::uint32_t* offsets, std::uint32_t count,
                                                 std::uint32_t length, const unsigned char* list,
                                                 unsigned& differ) {
    const unsigned first = list[0];
    RepeatedLayout layout;
    std::uint64_t at = 0;
    // The run being walked: its first value, where it starts, and whether its values are all
    // of fixed size.
    std::uint32_t runFirst = 0;
    std::uint64_t runAt = 0;
    bool runFixed = true;
    for (std::uint32_t i = 0; i < count;) {
        if (layout.Known() && count - i >= layout.Count() && at + layout.Span() <= length) {
            // The walk would find these very offsets: every type is of fixed size, and each
            // run ends within the list.
            const std::uint32_t repeats =
                layout.TakeRepeats(list, at, length, (count - i) / layout.Count(), count - i,
                                   offsets + i);
            if (repeats != 0) {
                differ |= layout.Differ();
                i += repeats * layout.Count();
                at += std::uint64_t{repeats} * layout.Bytes();
                runFirst = i;
                runAt = at;
                runFixed = true;
                continue;
            }
            layout.Forget();
        }
        if (at >= length) return 0;
        const unsigned char type = list[at];
        if (type == first && i > runFirst) {
            // A run ends: its layout is the one to look for next.
            const std::uint32_t values = i - runFirst;
            if (runFixed && values <= RepeatedLayout::kMostValues) {
                std::uint32_t places[RepeatedLayout::kMostValues];
                for (std::uint32_t j = 0; j < values; ++j) {
                    places[j] = static_cast<std::uint32_t>(offsets[runFirst + j] - 1 - runAt);
                }
                layout.Learn(list + runAt, places, values, static_cast<std::uint32_t>(at - runAt),
                             first);
            }
            runFirst = i;
            runAt = at;
            runFixed = true;
            if (layout.Known()) continue;
        }
        differ |= type ^ first;
        offsets[i] = static_cast<std::uint32_t>(at + 1);
        switch (type) {
            case 'D':
            case 'L': at += 9; break;
            case 'F':
            case 'I': at += 5; break;
            case 'C': at += 2; break;
            case 'S':
            case 'R': {
                if (at + 5 > length) return 0;
                const std::uint32_t n = Load<std::uint32_t>(list + at + 1);
                at += 5u + std::uint64_t{BigEndian ? Swap32(n) : n};
                runFixed = false;
                break;
            }
            default: return 0;
        }
        if (at > length) return 0;
        ++i;
    }
    return at;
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
