/*
 * Gives each distinct name a number, its index in mNames, with ASCII letter case ignored. Find
 * searches, FindOrAddOther appends what is missing, and both rely on mSlots being either empty or
 * an open-addressed table holding the number of every name. The inline calls in the header come
 * here only when the last name found does not match.
 */
#include "file/kviz_field_names.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Bytes are compared unsigned, so those above 0x7f sort after ASCII, the order SortKey also gives.
int KVizFieldNames::Compare(const char* a, std::size_t aSize, const char* b, std::size_t bSize) {
    const std::size_t n = std::min(aSize, bSize);
    for (std::size_t i = 0; i < n; ++i) {
        const int la = Lower(static_cast<unsigned char>(a[i]));
        const int lb = Lower(static_cast<unsigned char>(b[i]));
        if (la != lb) return la - lb;
    }
    return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
}

// Folds case exactly as Same does; otherwise two spellings of one name would start at different
// slots and get two numbers.
std::size_t KVizFieldNames::Hash(const char* name, std::size_t length) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < length; ++i) {
        h = (h ^ Lower(static_cast<unsigned char>(name[i]))) * 1099511628211ull;
    }
    // The table's mask keeps only low bits, so the high ones are mixed into them.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

std::uint32_t KVizFieldNames::Find(const char* name, std::size_t length) const {
    if (mSlots.empty()) {
        for (std::uint32_t i = 0; i < mNames.size(); ++i) {
            if (Same(i, name, length)) return i;
        }
        return kEmpty;
    }
    // The size is a power of two, and the half-empty table guarantees that the probe ends.
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t s = Hash(name, length) & mask;; s = (s + 1) & mask) {
        const std::uint32_t i = mSlots[s];
        if (i == kEmpty || Same(i, name, length)) return i;
    }
}

void KVizFieldNames::Rehash() {
    // At most half full, so that a search soon meets an empty slot.
    std::size_t size = 16;
    while (size < mNames.size() * 2) size *= 2;
    mSlots.assign(size, kEmpty);
    const std::size_t mask = size - 1;
    for (std::uint32_t i = 0; i < mNames.size(); ++i) {
        std::size_t s = Hash(mNames[i].data(), mNames[i].size()) & mask;
        while (mSlots[s] != kEmpty) s = (s + 1) & mask;
        mSlots[s] = i;
    }
}

std::uint32_t KVizFieldNames::FindOrAddOther(const char* name, std::size_t length, bool inPlace) {
    std::uint32_t i = Find(name, length);
    if (i == kEmpty) {
        i = static_cast<std::uint32_t>(mNames.size());
        if (inPlace) {
            mNames.emplace_back(name, length);
        } else {
            mCopies.push_back(std::make_unique<char[]>(length > 0 ? length : 1));
            std::memcpy(mCopies.back().get(), name, length);
            mNames.emplace_back(mCopies.back().get(), length);
        }
        // The 17th name builds 64 slots; the 33rd, as 66 > 64, doubles them. A table emptied by
        // AddNewInPlace is rebuilt here too.
        if (mNames.size() > kLinearLimit && mNames.size() * 2 > mSlots.size()) {
            Rehash();
        } else if (!mSlots.empty()) {
            const std::size_t mask = mSlots.size() - 1;
            std::size_t s = Hash(name, length) & mask;
            while (mSlots[s] != kEmpty) s = (s + 1) & mask;
            mSlots[s] = i;
        }
    }
    mLast = i;
    // Where the number's name lies: the next record mostly repeats it.
    mLastName = mNames[i].data();
    mLastLength = mNames[i].size();
    return i;
}

void KVizFieldNames::clear() {
    mNames.clear();
    mCopies.clear();
    mSlots.clear();
    // With kNoName as length, IsLast fails before it reads the null mLastName.
    mLast = kEmpty;
    mLastName = nullptr;
    mLastLength = kNoName;
}
