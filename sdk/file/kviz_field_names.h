#pragma once
// KVizFieldNames: while a block is parsed, the number of each field name met so far (in the
// order they were first met), letter case ignored.
//
// Files repeat one name many times in a row (keys, vertices), so the last name found is tried
// first; a block of a few names is searched in a line, a block of many through a hash table, so
// that a block of a million distinct names costs no more per record than one of ten.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KVizFieldNames {
public:
    KVizFieldNames() = default;
    KVizFieldNames(const KVizFieldNames&) = delete;
    KVizFieldNames& operator=(const KVizFieldNames&) = delete;
    // The number of the name, added when it is new. Every record of a block asks: the last name
    // found is tried inline, spelt as it was (another spelling finds it through the search).
    std::uint32_t FindOrAdd(const char* name, std::size_t length) {
        if (length == mLastLength) {
            std::size_t i = 0;
            while (i < length && mLastName[i] == name[i]) ++i;
            if (i == length) return mLast;
        }
        return FindOrAddOther(name, length);
    }
    std::size_t size() const { return mNames.size(); }
    const std::string& NameAt(std::size_t i) const { return mNames[i]; }
    // Hands the name of number i over, once the block's names are all met: nothing is looked up
    // again until clear(), which keeps the room of the list for the next block.
    std::string TakeNameAt(std::size_t i) { return std::move(mNames[i]); }
    void clear();

    // Letter case ignored: negative, zero or positive as a is before, the same as or after b.
    static int Compare(const char* a, std::size_t aSize, const char* b, std::size_t bSize);
    // Whether two names of that length are the same, letter case ignored.
    static bool Equal(const char* a, const char* b, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (!SameLetter(a[i], b[i])) return false;
        }
        return true;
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
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    static constexpr std::size_t kLinearLimit = 8;

    std::uint32_t Find(const char* name, std::size_t length) const;
    bool Same(std::uint32_t i, const char* name, std::size_t length) const {
        const std::string& known = mNames[i];
        return known.size() == length && Equal(known.data(), name, length);
    }
    // FindOrAdd for a name other than the last one found.
    std::uint32_t FindOrAddOther(const char* name, std::size_t length);
    static std::size_t Hash(const char* name, std::size_t length);
    void Rehash();

    std::vector<std::string> mNames;
    std::vector<std::uint32_t> mSlots;  // empty while the names are few
    std::uint32_t mLast = kEmpty;
    // The last name found, where mNames keeps it (so the names are neither copied nor moved);
    // no name is kNoName long.
    static constexpr std::size_t kNoName = ~std::size_t{0};
    const char* mLastName = nullptr;
    std::size_t mLastLength = kNoName;
};
