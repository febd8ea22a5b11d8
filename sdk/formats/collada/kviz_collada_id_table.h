#pragma once
// A table from the ids of a document to values, for the tables that hold an entry per object of
// a large document (geometries, their uses, the objects made from them).
//
// A node-based map costs an allocation per entry, made between the scene's own objects and freed
// one by one at the end of the read: at tens of thousands of entries the look-ups and the frees
// miss the cache on every entry, and the frees leave the allocator many small blocks to merge.
// Here the keys lie one after another in one text, the entries in one array and the hash slots in
// another: a look-up reads a slot, an entry and its key, and the table goes in three frees.
//
// Keys are compared exactly (byte for byte). The first insertion of a key stays; a later one finds
// it. An allocation failure throws std::bad_alloc and leaves the table as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V>
class ColladaIdTable {
public:
    // Room for count entries without growing.
    void Reserve(std::size_t count) {
        if (count > mEntries.size()) mEntries.reserve(count);
        if (SlotsFor(count) > mSlots.size()) Rehash(SlotsFor(count));
    }

    // The value of the key, added with the given value when the key is new; second tells which.
    std::pair<V*, bool> Insert(std::string_view key, const V& value) {
        const std::size_t hash = std::hash<std::string_view>()(key);
        if (V* found = Find(key, hash)) return {found, false};
        // Slots number entries in 32 bits; no document of that many ids fits in memory anyway.
        if (mEntries.size() >= 0xFFFFFFFEu) throw std::bad_alloc();
        // Every allocation comes first: a failure leaves the table unchanged.
        if (mEntries.size() == mEntries.capacity()) mEntries.reserve(mEntries.size() * 2 + 8);
        mKeys.reserve(mKeys.size() + key.size() + 1);
        if (SlotsFor(mEntries.size() + 1) > mSlots.size()) Rehash(SlotsFor(mEntries.size() + 1));
        mEntries.push_back(Entry{mKeys.size(), key.size(), hash, value});
        mKeys.append(key.data(), key.size());
        mKeys.push_back('\0');
        Place(mEntries.size() - 1);
        return {&mEntries.back().mValue, true};
    }

    V* Find(std::string_view key) { return Find(key, std::hash<std::string_view>()(key)); }
    const V* Find(std::string_view key) const {
        return const_cast<ColladaIdTable*>(this)->Find(key);
    }

    std::size_t Size() const { return mEntries.size(); }
    bool Empty() const { return mEntries.empty(); }
    void Clear() {
        mKeys.clear();
        mEntries.clear();
        mSlots.clear();
    }

private:
    struct Entry {
        std::size_t mKey;
        std::size_t mLength;
        std::size_t mHash;
        V mValue;
    };

    // Slots are a power of two, at most half of them used: a probe ends after a few slots.
    static std::size_t SlotsFor(std::size_t count) {
        std::size_t slots = 16;
        while (slots < count * 2) slots *= 2;
        return slots;
    }

    V* Find(std::string_view key, std::size_t hash) {
        if (mSlots.empty()) return nullptr;
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = mSlots[at];
            if (slot == 0) return nullptr;
            Entry& entry = mEntries[slot - 1];
            if (entry.mHash == hash && entry.mLength == key.size() &&
                std::memcmp(mKeys.data() + entry.mKey, key.data(), key.size()) == 0) {
                return &entry.mValue;
            }
        }
    }

    // Slots hold the entry's index plus one; 0 is an empty slot.
    void Place(std::size_t index) {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t at = mEntries[index].mHash & mask;
        while (mSlots[at] != 0) at = (at + 1) & mask;
        mSlots[at] = static_cast<std::uint32_t>(index + 1);
    }

    void Rehash(std::size_t slots) {
        std::vector<std::uint32_t> fresh(slots, 0);
        mSlots.swap(fresh);
        for (std::size_t i = 0; i < mEntries.size(); ++i) Place(i);
    }

    std::string mKeys;
    std::vector<Entry> mEntries;
    std::vector<std::uint32_t> mSlots;
};
