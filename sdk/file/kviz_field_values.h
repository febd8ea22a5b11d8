#pragma once
// KVizFieldValues: the values of one record of a VIZ field file (one instance of a field), kept
// as they are in the file and decoded only when read.
//
// A binary instance points at its value list inside the block buffer of its list; offsets,
// built and checked when the list is attached, give each value's payload (its type byte lies just
// before), unless all values have one fixed-size type. A short list keeps them in the instance,
// a byte each; a longer one in a run of the block's table. An ASCII instance holds the value
// texts. The offsets and texts of all the instances of a block live in one table of the block, so
// an instance allocates nothing itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file/kviz_value_table.h"

class KVizFieldValues {
public:
    explicit KVizFieldValues(KVizValueTable* table = nullptr) : mTable(table) {}

    // Attaches a binary value list of count values in length bytes and builds the offset table.
    // False, with nothing attached, when a type byte is unknown or a value reaches past the list.
    // Every record of a file is attached: short little-endian lists (keys, properties, vectors)
    // are walked inline.
    bool SetBinary(std::uint32_t count, std::uint32_t length, const unsigned char* list,
                   bool bigEndian) {
        // Every value takes at least two bytes: a count beyond that is a lie, checked before any
        // room is taken for it.
        if (!mTable || count > length / 2) return false;
        if (bigEndian || count > kShortList) return SetLongBinary(count, length, list, bigEndian);
        if (count != 0) {
            std::uint32_t offsets[kShortList];
            unsigned differ = 0;
            const std::uint64_t end = TakeOffsets<false>(offsets, count, length, list, differ);
            if (end == 0) return false;
            if (differ == 0 && FixedStride(list[0]) != 0 && end == length) {
                // A list of one fixed-size type with nothing after its values needs no offsets.
                mOffsets = nullptr;
                mFirst = Uniform(list[0], FixedStride(list[0]));
            } else if (count <= kNearCount && offsets[count - 1] <= 0xff) {
                // A key or a property: its offsets fit in the instance, a byte each.
                std::uint64_t near = 0;
                for (std::uint32_t i = 0; i < count; ++i) {
                    near |= std::uint64_t{offsets[i]} << (8 * i);
                }
                mNearOffsets = near;
                mFirst = kNear;
            } else {
                std::uint32_t* run = mTable->mOffsets.Take(count);
                std::memcpy(run, offsets, count * sizeof *run);
                mOffsets = run;
                mFirst = 0;
            }
        }
        mList = list;
        mCount = count;
        return true;
    }
    // Attaches a little-endian list of count values laid out as the list of like, a list of as
    // many bytes whose offsets are kept in its instance: the same type, and the same text
    // length, at each of those offsets, so a walk would find the same offsets. Runs of keys and
    // properties are laid out alike; their values are checked without a walk. False, with
    // nothing attached, when the list is laid out otherwise.
    bool SetBinaryLike(const KVizFieldValues& like, std::uint32_t count,
                       const unsigned char* list) {
        if (like.mFirst != kNear || count != like.mCount) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = like.NearOffset(static_cast<int>(i));
            const unsigned char type = list[at - 1];
            if (type != like.mList[at - 1]) return false;
            if ((type == 'S' || type == 'R') &&
                Load<std::uint32_t>(list + at) != Load<std::uint32_t>(like.mList + at)) {
                return false;
            }
        }
        mNearOffsets = like.mNearOffsets;
        mFirst = kNear;
        mList = list;
        mCount = count;
        return true;
    }
    // Whether the offsets of the attached list are kept in the instance.
    bool HasNearOffsets() const { return mList && mFirst == kNear; }
    // How a binary list's values lie in it, apart from where the list itself lies. SetBinary
    // attaches a list from its count, its length and the bytes MarkLayout marks alone: a list
    // holding those of another list is attached alike, without a walk of its values.
    class Layout {
    private:
        friend class KVizFieldValues;
        std::uint64_t mNearOffsets = 0;
        std::uint32_t mFirst = 0;
        std::uint32_t mCount = 0;
    };
    // The layout of the attached binary list (or of no values); false when its offsets lie in
    // the block's table, as they are then the list's own.
    bool GetLayout(Layout& layout) const {
        if (mCount == 0) {
            layout = Layout();
            return true;
        }
        if (!mList || mFirst < kUniform) return false;
        layout.mNearOffsets = mFirst == kNear ? mNearOffsets : 0;
        layout.mFirst = mFirst;
        layout.mCount = mCount;
        return true;
    }
    // Attaches a list found to hold, as many values in as many bytes, the bytes MarkLayout
    // marked in the list whose layout that is: as SetBinary would attach it.
    void SetBinaryAs(const Layout& layout, const unsigned char* list) {
        if (layout.mCount == 0) return;
        if (layout.mFirst == kNear) {
            mNearOffsets = layout.mNearOffsets;
        } else {
            mOffsets = nullptr;
        }
        mFirst = layout.mFirst;
        mList = list;
        mCount = layout.mCount;
    }
    // Sets to 1 the marks of the bytes of the attached binary list that its layout follows
    // from: each value's type byte and each text's or raw value's length (marks is as long as
    // the list).
    void MarkLayout(unsigned char* marks) const;
    // A little-endian binary list of mixed types whose offsets lie in the block's table (a
    // curve's keys): its bytes and the payload offset of each value, the type byte just before,
    // so that a reader can walk a long run of values without a call a value. Every offset was
    // checked to lie within the list when it was attached. False for any other list.
    bool GetMixedRun(const unsigned char*& list, const std::uint32_t*& offsets) const {
        if (!mList || mFirst != 0 || !mOffsets) return false;
        list = mList;
        offsets = mOffsets;
        return true;
    }
    // The double or the 64-bit int whose payload starts there, as GetDouble and GetInt64 read a
    // little-endian value.
    static double DoubleAt(const unsigned char* payload) {
        return TinyToZero<double, std::uint64_t, 52>(Load<std::uint64_t>(payload));
    }
    static std::int64_t Int64At(const unsigned char* payload) {
        return static_cast<std::int64_t>(Load<std::uint64_t>(payload));
    }
    // Appends a copy of a value text; ignored when a binary list is attached. The values of one
    // instance are added together, before another instance of the block gets any.
    void AddAsciiValue(const char* text, std::size_t length);

    int GetValueCount() const { return static_cast<int>(mCount); }
    // The type byte of value i; always 'S' in ASCII and out of range. Readers ask for every
    // value, so the binary paths of the getters are inline.
    char GetValueType(int i) const {
        if (!mList || !InRange(i)) return 'S';
        return static_cast<char>(mList[Offset(i) - 1]);
    }
    char GetChar(int i) const;
    // Binary values in the little-endian order of the files this system writes are read inline,
    // from lists of one fixed-size type (points, indexes, weights) and lists of mixed types
    // alike; everything else through the general conversions below, whose results are the same.
    // Lists of one type come first and without a jump: arrays hold millions of values.
    std::int32_t GetInt(int i) const {
        if (__builtin_expect(IsUniform<'I', 5>(i), 1)) {
            return static_cast<std::int32_t>(Load<std::uint32_t>(UniformAt<5>(i)));
        }
        const unsigned char* p = MixedPayload<'I'>(i);
        return p ? static_cast<std::int32_t>(Load<std::uint32_t>(p)) : IntOf(i);
    }
    std::int64_t GetInt64(int i) const {
        if (__builtin_expect(IsUniform<'L', 9>(i), 1)) {
            return static_cast<std::int64_t>(Load<std::uint64_t>(UniformAt<9>(i)));
        }
        const unsigned char* p = MixedPayload<'L'>(i);
        return p ? static_cast<std::int64_t>(Load<std::uint64_t>(p)) : Int64Of(i);
    }
    float GetFloat(int i) const {
        if (__builtin_expect(IsUniform<'F', 5>(i), 1)) {
            return TinyToZero<float, std::uint32_t, 23>(Load<std::uint32_t>(UniformAt<5>(i)));
        }
        const unsigned char* p = MixedPayload<'F'>(i);
        return p ? TinyToZero<float, std::uint32_t, 23>(Load<std::uint32_t>(p)) : FloatOf(i);
    }
    double GetDouble(int i) const {
        if (__builtin_expect(IsUniform<'D', 9>(i), 1)) {
            return TinyToZero<double, std::uint64_t, 52>(Load<std::uint64_t>(UniformAt<9>(i)));
        }
        const unsigned char* p = MixedPayload<'D'>(i);
        return p ? TinyToZero<double, std::uint64_t, 52>(Load<std::uint64_t>(p)) : DoubleOf(i);
    }
    // A little-endian binary int64 at the position, moving the position on; false, with
    // nothing moved, for any other value.
    bool TakeTicks(std::int64_t& ticks) {
        const int i = mValuePosition;
        const unsigned char* p = IsUniform<'L', 9>(i) ? UniformAt<9>(i) : MixedPayload<'L'>(i);
        if (!p) return false;
        ticks = static_cast<std::int64_t>(Load<std::uint64_t>(p));
        NextPosition();
        return true;
    }
    // A binary text is valid until the next GetString on the same instance; a text of a text
    // file as long as the list. Short little-endian texts (names, letters) are copied inline.
    const char* GetString(int i) {
        const unsigned char* p = MixedPayload<'S'>(i);
        if (p) {
            const std::uint32_t n = Load<std::uint32_t>(p);
            char* out = n <= kShortText ? mTable->mScratch.Room(mScratch, n) : nullptr;
            if (out) {
                const char* text = reinterpret_cast<const char*>(p + 4);
                std::uint32_t at = 0;
                for (; at < n && text[at] != '\0'; ++at) out[at] = text[at];
                if (at == n) {
                    out[n] = '\0';
                    return out;
                }
            }
        }
        return StringOf(i);
    }
    // Text i as GetString gives it, and its length: where a little-endian binary text holds no
    // zero byte, the bytes of the list themselves (not zero-terminated, valid as long as the
    // list), with no copy made; otherwise GetString's text.
    const char* GetStringView(int i, std::size_t& length) {
        if (const unsigned char* p = MixedPayload<'S'>(i)) {
            const std::uint32_t n = Load<std::uint32_t>(p);
            const char* text = reinterpret_cast<const char*>(p + 4);
            if (!std::memchr(text, 0, n)) {
                length = n;
                return text;
            }
        }
        const char* text = GetString(i);
        length = std::strlen(text);
        return text;
    }
    // The raw bytes of an 'R' value and their count; null and 0 otherwise.
    const unsigned char* GetRaw(int i, int& length) const;

    int GetChildPosition() const { return mChildPosition; }
    void SetChildPosition(int position) { mChildPosition = position; }
    // Binary: where the record holding the sub-block ends; the sub-block stays inside it.
    std::uint32_t GetChildEnd() const { return mChildEnd; }
    void SetChildEnd(std::uint32_t end) { mChildEnd = end; }
    int GetValuePosition() const { return mValuePosition; }
    // The position, moved on by one (wrapping rather than overflowing at the largest int).
    int NextPosition() {
        const int i = mValuePosition;
        mValuePosition = static_cast<int>(static_cast<unsigned>(i) + 1u);
        return i;
    }
    void SetValuePosition(int position) { mValuePosition = position; }

private:
    // A binary list of one fixed-size type needs no offsets: they follow from the index, and
    // mFirst holds kUniform, the type byte times 256 and the bytes per value. A binary list of
    // mixed types has its offsets and mFirst 0 (or kNear). Either way mFirst has kBigEndian added
    // in that byte order. Text files' table entries stay below kUniform.
    static constexpr std::uint32_t kUniform = 0xffff0000u;
    static constexpr std::uint32_t kBigEndian = 0x10u;
    static constexpr std::uint32_t kStrideBits = 0x0fu;
    // mFirst of a little-endian list of mixed types whose offsets are kept in the instance: at
    // most kNearCount values, each starting within 255 bytes.
    static constexpr std::uint32_t kNear = kUniform;
    static constexpr std::uint32_t kNearCount = 8;
    static constexpr std::uint32_t Uniform(unsigned char type, std::uint32_t stride) {
        return kUniform + (std::uint32_t{type} << 8) + stride;
    }

    // Texts up to this long are copied byte by byte rather than through the C library.
    static constexpr std::uint32_t kShortText = 16;

    bool InRange(int i) const { return i >= 0 && static_cast<std::uint32_t>(i) < mCount; }
    bool BigEndian() const { return (mFirst & kBigEndian) != 0; }
    // Whether every value of the list has the type of its first, stride bytes a value.
    static bool AllOfType(const unsigned char* list, std::uint32_t length, std::uint32_t stride);
    // Lists of up to this many values are attached inline.
    static constexpr std::uint32_t kShortList = 16;
    // SetBinary for big-endian lists and long ones, once the count is known to fit.
    bool SetLongBinary(std::uint32_t count, std::uint32_t length, const unsigned char* list,
                       bool bigEndian);
    // Bytes a value of a fixed-size type takes with its type byte; 0 for texts, raw values and
    // unknown types.
    static std::uint32_t FixedStride(unsigned char type) {
        if (type == 'D' || type == 'L') return 9;
        if (type == 'F' || type == 'I') return 5;
        return type == 'C' ? 2 : 0;
    }
    // Checks the values of a list and fills in their offsets; answers where the last value ends,
    // or 0 when a type is unknown or a value reaches past the list. differ is nonzero when the
    // types are not all the first one's. The sizes are branched on rather than looked up: a
    // predicted branch lets the walk run ahead of the loads of the type bytes.
    template <bool BigEndian>
    static std::uint64_t TakeOffsets(std::uint32_t* offsets, std::uint32_t count,
                                     std::uint32_t length, const unsigned char* list,
                                     unsigned& differ) {
        std::uint64_t at = 0;
        const unsigned first = list[0];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (at >= length) return 0;
            const unsigned char type = list[at];
            differ |= type ^ first;
            offsets[i] = static_cast<std::uint32_t>(at + 1);
            // Each size is its own branch, so that it is not turned into a table lookup that the
            // next type byte's load would wait for.
            switch (type) {
                case 'D':
                case 'L':
                    at += 9;
                    break;
                case 'F':
                case 'I':
                    at += 5;
                    break;
                case 'S':
                case 'R': {
                    if (at + 5 > length) return 0;
                    const std::uint32_t n = Load<std::uint32_t>(list + at + 1);
                    at += 5u + std::uint64_t{BigEndian ? Swap32(n) : n};
                    break;
                }
                case 'C':
                    at += 2;
                    break;
                default:
                    return 0;
            }
            if (at > length) return 0;
        }
        return at;
    }
    // TakeOffsets for a long list, which mostly repeats one layout of values (a curve's keys):
    // the same answers, the repeats checked by their type bytes alone.
    template <bool BigEndian>
    static std::uint64_t TakeLayoutOffsets(std::uint32_t* offsets, std::uint32_t count,
                                           std::uint32_t length, const unsigned char* list,
                                           unsigned& differ);
    // Binary only: where the payload of value i starts in the list.
    std::uint32_t Offset(int i) const {
        if (mFirst == kNear) return NearOffset(i);
        return mOffsets ? mOffsets[i] : 1 + static_cast<std::uint32_t>(i) * (mFirst & kStrideBits);
    }
    std::uint32_t NearOffset(int i) const {
        return static_cast<std::uint32_t>(mNearOffsets >> (8 * i)) & 0xffu;
    }
    // Whether value i is in range in a little-endian binary list of that one type (of stride
    // bytes with its type byte). Such a list was checked whole when it was attached: its values
    // need no look at their type byte.
    template <char Type, std::uint32_t Stride>
    bool IsUniform(int i) const {
        // One test, so that the array's values take no jump.
        return (mFirst == Uniform(Type, Stride)) & (static_cast<std::uint32_t>(i) < mCount);
    }
    template <std::uint32_t Stride>
    const unsigned char* UniformAt(int i) const {
        return mList + 1 + std::size_t{static_cast<std::uint32_t>(i)} * Stride;
    }
    // Payload of value i when it has that type in a little-endian binary list of mixed types;
    // null for other types and lists and out of range.
    template <char Type>
    const unsigned char* MixedPayload(int i) const {
        if (static_cast<std::uint32_t>(i) >= mCount) return nullptr;
        const unsigned char* p;
        if (mFirst == kNear) {
            p = mList + NearOffset(i);
        } else if (mFirst == 0 && mOffsets) {
            p = mList + mOffsets[i];
        } else {
            return nullptr;
        }
        return p[-1] == Type ? p : nullptr;
    }
    template <typename Bits>
    static Bits Load(const unsigned char* bytes) {
        Bits v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // The value of those bits, or 0 when it is below the smallest kept (kSmallestFloat,
    // kSmallestDouble): a biased exponent below 2. Zeros keep their sign, as FlushTiny does.
    template <typename Real, typename Bits, int MantissaBits>
    static Real TinyToZero(Bits bits) {
        constexpr Bits kExponent = static_cast<Bits>(~Bits{0} >> (MantissaBits + 1));
        // Without a branch: a branch each value would cost a jump in the loop of an array.
        const bool tiny =
            ((bits >> MantissaBits) & kExponent) < 2 && static_cast<Bits>(bits << 1) != 0;
        bits &= static_cast<Bits>(tiny) - 1;
        Real value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const char* Text(int i) const { return mTable->mTexts.Get(mTable->mEntries[mFirst + i]); }
    // The general conversions: any binary type, either byte order, and the texts of text files.
    // They change nothing (errno included), so that a reader's loop keeps its position and
    // pointers in registers across them.
    [[gnu::pure]] std::int32_t IntOf(int i) const;
    [[gnu::pure]] std::int64_t Int64Of(int i) const;
    [[gnu::pure]] float FloatOf(int i) const;
    [[gnu::pure]] double DoubleOf(int i) const;
    const char* StringOf(int i);
    template <typename Real>
    Real RealOf(int i, Real smallest, Real (*parse)(const char*, char**)) const;
    // Payload of binary value i when its type is one of types; null otherwise.
    const unsigned char* Payload(int i, char type) const { return Payload(i, type, type); }
    const unsigned char* Payload(int i, char type1, char type2) const {
        if (!mList || !InRange(i)) return nullptr;
        const std::uint32_t at = Offset(i);
        const char type = static_cast<char>(mList[at - 1]);
        return type == type1 || type == type2 ? mList + at : nullptr;
    }
    static std::uint32_t Swap32(std::uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
    }
    std::uint32_t Read32(const unsigned char* bytes) const {
        const std::uint32_t v = Load<std::uint32_t>(bytes);
        return BigEndian() ? Swap32(v) : v;
    }
    std::uint64_t Read64(const unsigned char* bytes) const {
        const std::uint64_t v = Load<std::uint64_t>(bytes);
        if (!BigEndian()) return v;
        return (static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32) |
               Swap32(static_cast<std::uint32_t>(v >> 32));
    }
    // Results this close to 0 are read as 0.
    static constexpr double kSmallestDouble = 0x1p-1021;
    static constexpr float kSmallestFloat = 0x1p-125f;
    template <typename Real>
    static Real FlushTiny(Real value, Real limit) {
        return value != 0 && (value < limit && value > -limit) ? Real(0) : value;
    }

    KVizValueTable* mTable;
    const unsigned char* mList = nullptr;
    // Binary lists of mixed types: the payload offset of each value, in the table's runs, or
    // with mFirst kNear a byte each in mNearOffsets, the first value's lowest.
    union {
        const std::uint32_t* mOffsets = nullptr;
        std::uint64_t mNearOffsets;
    };
    // Text files: the first entry of this instance in the table. Binary lists: see kUniform.
    std::uint32_t mFirst = 0;
    std::uint32_t mCount = 0;
    int mChildPosition = 0;
    int mValuePosition = 0;
    std::uint32_t mChildEnd = 0;
    // The instance's area for the texts it hands out (binary values).
    std::uint32_t mScratch = KVizScratchTexts::kNoArea;
};
