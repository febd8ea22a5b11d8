#pragma once
// KVizFieldNames: while a block is parsed, the number of each field name met so far (in the
// order they were first met), letter case ignored.
//
// Files repeat one name many times in a row (keys, vertices), so the last name found is tried
// first; a block of a few names is searched in a line, a block of many through a hash table, so
// that a block of a million distinct names costs no more per record than one of ten.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVizFieldNames {
public:
    KVizFieldNames() = default;
    KVizFieldNames(const KVizFieldNames&) = delete;
    KVizFieldNames& operator=(const KVizFieldNames&) = delete;
    // The number of the name, added when it is new. Every record of a block asks: the last name
    // found is tried inline, spelt as it was (another spelling finds it through the search).
    std::uint32_t FindOrAdd(const char* name, std::size_t length) {
        if (IsLast(name, length)) return mLast;
        return FindOrAddOther(name, length, false);
    }
    // FindOrAdd for a name whose bytes stay where they are until clear() (a binary block's own
    // bytes): a new name is kept where it lies rather than copied, as a block has a few names
    // and is parsed once.
    std::uint32_t FindOrAddInPlace(const char* name, std::size_t length) {
        if (IsLast(name, length)) return mLast;
        return FindOrAddOther(name, length, true);
    }
    // Numbers a name the caller knows to be none of those numbered yet (letter case ignored),
    // kept where it lies as FindOrAddInPlace keeps it: a block whose records repeat the names of
    // one already parsed needs no search. Its names are not looked up while it is parsed, so
    // the table is left to be built again by the next FindOrAdd that needs it (a search without
    // it walks the names in a line).
    std::uint32_t AddNewInPlace(const char* name, std::size_t length) {
        mNames.emplace_back(name, length);
        if (!mSlots.empty()) mSlots.clear();
        return static_cast<std::uint32_t>(mNames.size() - 1);
    }
    std::size_t size() const { return mNames.size(); }
    std::string_view NameAt(std::size_t i) const { return mNames[i]; }
    // A copy of the name of number i, once the block's names are all met.
    std::string TakeNameAt(std::size_t i) const { return std::string(mNames[i]); }
    void clear();

    // Letter case ignored: negative, zero or positive as a is before, the same as or after b.
    static int Compare(const char* a, std::size_t aSize, const char* b, std::size_t bSize);
    // Whether two names of that length are the same, letter case ignored. Names are mostly
    // asked for as the file spells them: the bytes are compared a word at a time first.
    static bool Equal(const char* a, const char* b, std::size_t length) {
        if (SameBytes(a, b, length)) return true;
        for (std::size_t i = 0; i < length; ++i) {
            if (!SameLetter(a[i], b[i])) return false;
        }
        return true;
    }
    // Whether the bytes of two names of that length are the same, letter case counted.
    // Most names are a few letters long: the last bytes are compared as one word that may
    // overlap the words before it, rather than one by one.
    static bool SameBytes(const char* a, const char* b, std::size_t length) {
        if (length >= 8) {
            for (std::size_t i = 0; i + 8 < length; i += 8) {
                if (Word<std::uint64_t>(a + i) != Word<std::uint64_t>(b + i)) return false;
            }
            return Word<std::uint64_t>(a + length - 8) == Word<std::uint64_t>(b + length - 8);
        }
        if (length >= 4) {
            return Word<std::uint32_t>(a) == Word<std::uint32_t>(b) &&
                   Word<std::uint32_t>(a + length - 4) == Word<std::uint32_t>(b + length - 4);
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    // The first eight letters of a name, case ignored, as a number whose order is that of
    // Compare wherever two names' numbers differ (a name's end counts as a zero byte, and
    // Compare puts a name before those it begins): a block's fields are sorted on these, and
    // only names whose numbers tie are compared letter by letter.
    static std::uint64_t SortKey(const char* name, std::size_t length) {
        // The first eight letters as a word, the missing ones zero, folded all at once.
        std::uint64_t bytes = 0;
        if (length >= 8) {
            std::memcpy(&bytes, name, 8);
        } else {
            unsigned char first[8] = {};
            for (std::size_t i = 0; i < length; ++i) first[i] = static_cast<unsigned char>(name[i]);
            std::memcpy(&bytes, first, 8);
        }
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = kOnes * 0x80;
        // Per byte, without carries between bytes: the top bit of low7 + (0x80 - c) is set where
        // the low seven bits reach c; a byte with its own top bit set is no letter.
        const std::uint64_t low7 = bytes & ~kHigh;
        const std::uint64_t fromA = low7 + kOnes * (0x80 - 'A');
        const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'Z' - 1);
        const std::uint64_t capitals = fromA & ~pastZ & ~bytes & kHigh;
        bytes |= capitals >> 2;  // 0x80 >> 2: the bit between a capital and its small letter
        return FirstLetterHighest(bytes);
    }
    // One bit of 64 for a name, drawn from its first two letters with case ignored (a missing
    // letter counts as a zero byte). A block keeps the bits of its names: readers ask for many
    // names a block does not hold, and most of those are then known absent at once, without
    // the name's length or a look at the fields.
    static std::uint64_t PresenceBit(const char* name, std::size_t length) {
        return PresenceBitOf(length > 0 ? name[0] : '\0', length > 1 ? name[1] : '\0');
    }
    // PresenceBit of a zero-terminated name.
    static std::uint64_t PresenceBit(const char* name) {
        return PresenceBitOf(name[0], name[0] != '\0' ? name[1] : '\0');
    }
    // Whether two bytes are the same letter, case ignored. Mostly spelt the same way: the case is
    // looked at only when the bytes differ.
    static bool SameLetter(char a, char b) {
        return a == b || Lower(static_cast<unsigned char>(a)) == Lower(static_cast<unsigned char>(b));
    }
    static unsigned char Lower(unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    }

private:
    // The bytes of a word loaded from memory, reordered so that the one at the lowest address is
    // the most significant.
    static std::uint64_t FirstLetterHighest(std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return word;
#else
        return __builtin_bswap64(word);
#endif
    }
    template <class T>
    static T Word(const char* bytes) {
        T word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::uint64_t PresenceBitOf(char first, char second) {
        const unsigned mix = Lower(static_cast<unsigned char>(first)) * 9u +
                             Lower(static_cast<unsigned char>(second));
        return std::uint64_t{1} << (mix & 63u);
    }
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    // Most blocks hold fewer names than this: they are searched in a line, with no table.
    static constexpr std::size_t kLinearLimit = 16;
    bool IsLast(const char* name, std::size_t length) const {
        return length == mLastLength && SameBytes(mLastName, name, length);
    }

    std::uint32_t Find(const char* name, std::size_t length) const;
    bool Same(std::uint32_t i, const char* name, std::size_t length) const {
        const std::string_view known = mNames[i];
        return known.size() == length && Equal(known.data(), name, length);
    }
    // FindOrAdd for a name other than the last one found.
    std::uint32_t FindOrAddOther(const char* name, std::size_t length, bool inPlace);
    static std::size_t Hash(const char* name, std::size_t length);
    void Rehash();

    // Each name where it lies (FindOrAddInPlace) or in a copy of its own, which never moves.
    std::vector<std::string_view> mNames;
    std::vector<std::unique_ptr<char[]>> mCopies;
    std::vector<std::uint32_t> mSlots;  // empty while the names are few
    std::uint32_t mLast = kEmpty;
    // The last name found, where mNames sees it (so the names are neither copied nor moved);
    // no name is kNoName long.
    static constexpr std::size_t kNoName = ~std::size_t{0};
    const char* mLastName = nullptr;
    std::size_t mLastLength = kNoName;
};
