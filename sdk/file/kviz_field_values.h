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

    int GetValueCount() const;
    // The type byte of value i; always 'S' in ASCII and out of range.
    char GetValueType(int i) const;
    char GetChar(int i) const;
    std::int32_t GetInt(int i) const;
    std::int64_t GetInt64(int i) const;
    float GetFloat(int i) const;
    double GetDouble(int i) const;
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
    // Payload of binary value i when its type is one of types; null otherwise.
    const unsigned char* Payload(int i, char type) const;
    const unsigned char* Payload(int i, char type1, char type2) const;
    std::uint32_t Read32(const unsigned char* bytes) const;
    std::uint64_t Read64(const unsigned char* bytes) const;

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
