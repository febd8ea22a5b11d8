#pragma once
// KVizFieldValues: the values of one record of a VIZ field file (one instance of a field), kept
// as they are in the file and decoded only when read.
//
// A binary instance points at its value list inside the block buffer of its list; an offset
// table, built and checked when the list is attached, gives each value's payload (its type byte
// lies just before). An ASCII instance holds the value texts. The offsets and texts of all the
// instances of a block live in one table of the block, so an instance allocates nothing itself;
// the block's instances share its byte order, kept in the table too.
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
    bool SetBinary(std::uint32_t count, std::uint32_t length, const unsigned char* list,
                   bool bigEndian);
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
    std::int32_t GetInt(int i) const {
        if (!mList) return AsciiInt(i);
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
    std::int64_t GetInt64(int i) const {
        if (!mList) return AsciiInt64(i);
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
    float GetFloat(int i) const {
        if (!mList) return AsciiFloat(i);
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
    double GetDouble(int i) const {
        if (!mList) return AsciiDouble(i);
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
    // A binary text is valid until the next GetString on the same instance; a text of a text
    // file as long as the list.
    const char* GetString(int i);
    // The raw bytes of an 'R' value and their count; null and 0 otherwise.
    const unsigned char* GetRaw(int i, int& length) const;

    int GetChildPosition() const { return mChildPosition; }
    void SetChildPosition(int position) { mChildPosition = position; }
    // Binary: where the record holding the sub-block ends; the sub-block stays inside it.
    std::uint32_t GetChildEnd() const { return mChildEnd; }
    void SetChildEnd(std::uint32_t end) { mChildEnd = end; }
    int GetValuePosition() const { return mValuePosition; }
    void SetValuePosition(int position) { mValuePosition = position; }

private:
    // A list of one fixed-size type needs no offset table: its offsets follow from the index,
    // and mFirst holds kUniform plus the bytes per value. Table entries stay below kUniform.
    static constexpr std::uint32_t kUniform = 0xfffffff0u;

    bool InRange(int i) const { return i >= 0 && static_cast<std::uint32_t>(i) < mCount; }
    // Attaches a list whose values all have one fixed-size type, without an offset table.
    bool SetUniform(std::uint32_t count, std::uint32_t length, const unsigned char* list);
    std::uint32_t Offset(int i) const {
        return mFirst >= kUniform ? 1 + static_cast<std::uint32_t>(i) * (mFirst - kUniform)
                                  : mTable->mEntries[mFirst + i];
    }
    const char* Text(int i) const { return mTable->mTexts.Get(mTable->mEntries[mFirst + i]); }
    // The values of a text file, converted from their texts.
    std::int32_t AsciiInt(int i) const;
    std::int64_t AsciiInt64(int i) const;
    float AsciiFloat(int i) const;
    double AsciiDouble(int i) const;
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
        std::uint32_t v;
        std::memcpy(&v, bytes, 4);
        return mTable->mBigEndian ? Swap32(v) : v;
    }
    std::uint64_t Read64(const unsigned char* bytes) const {
        std::uint64_t v;
        std::memcpy(&v, bytes, 8);
        if (!mTable->mBigEndian) return v;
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
    std::uint32_t mFirst = 0;  // first entry of this instance in the table, or kUniform
    std::uint32_t mCount = 0;
    int mChildPosition = 0;
    int mValuePosition = 0;
    std::uint32_t mChildEnd = 0;
    // The instance's area for the texts it hands out (binary values).
    std::uint32_t mScratch = KVizScratchTexts::kNoArea;
};
