#pragma once
// KNameTable: the positions of a list's entries keyed by the hash of their names, open-addressed
// with linear probing in one block of four-byte slots. An object with many named entries pays a
// few bytes per entry for its index, not a heap node and a name copy each. The caller keeps the
// names: a look-up hands each position whose hash tag matches to the caller's test. The table
// covers the list's first positions [0, Covered()) and is brought up to its end when it is used,
// so entries appended in between cost nothing until then.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class KNameTable {
public:
    // Positions the table can hold: a longer list is scanned instead.
    static constexpr int kMaxPositions = (1 << 24) - 1;

    // FNV-1a over the name's bytes, or over its bytes folded to lower case as the C library's
    // locale folds them (for names compared so).
    static std::uint32_t Hash(const char* name, bool folded = false);
    // FNV-1a over the bytes with only A-Z folded to lower case, whatever the locale: for names
    // compared without regard to ASCII case (a locale may fold "I" to another letter, or not at
    // all).
    static std::uint32_t HashAsciiFolded(std::string_view name);

    int Covered() const { return mCovered; }
    // Covers the positions up to count (below kMaxPositions); hashOf(position) gives the hash of
    // the name at a position. The table keeps only a tag of each hash: when it grows, it asks
    // hashOf again for every position it holds.
    template <class HashOf>
    void CoverUpTo(int count, HashOf hashOf) {
        if (mCovered < count) {
            CloseGap();
            // Grown once for the whole stretch, not step by step with every position asked again.
            Grow(static_cast<std::size_t>(count - mCovered), hashOf);
        }
        for (; mCovered < count; ++mCovered) Insert(hashOf(mCovered), mCovered, hashOf);
    }
    // The entry at the position, of that name hash, leaves the list: the table forgets it when
    // covered, and every later position moves down by one. A run of neighbouring entries leaving
    // one after the other (a list emptied from its middle or its front) moves the later
    // positions once, not once per entry.
    void RemoveFromList(std::uint32_t hash, int position);
    // Covers nothing.
    void Clear();

    // The lowest position of that hash that the test accepts; -1 when none.
    template <class Accept>
    int FindFirst(std::uint32_t hash, Accept accept) const {
        int first = -1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = Home(hash); at < kNone && mSlots[at] != kFree;
             at = (at + 1) & (mSlots.size() - 1)) {
            const std::uint32_t slot = mSlots[at];
            if (slot == kRemoved || (slot & kTagMask) != tag) continue;
            const int position = ListPosition(PositionOf(slot));
            if ((first < 0 || position < first) && accept(position)) first = position;
        }
        return first;
    }

private:
    template <class HashOf>
    void Insert(std::uint32_t hash, int position, HashOf hashOf) {
        Grow(1, hashOf);
        Place(hash, position);
    }
    // Room for that many more positions, the table never more than three quarters full.
    template <class HashOf>
    void Grow(std::size_t adding, HashOf hashOf) {
        if ((mUsed + adding) * 4 <= mSlots.size() * 3) return;
        for (const std::uint32_t slot : Regrow(adding)) {
            if (IsLive(slot)) Place(hashOf(PositionOf(slot)), PositionOf(slot));
        }
    }
    // Takes out the slot of that hash and position, if there is one.
    void Remove(std::uint32_t hash, int position);
    // The slots above the gap are moved down by its length.
    void CloseGap();
    // The slot position of a list position, and back; no live slot lies inside the gap.
    int SlotPosition(int position) const {
        return position < mGapStart ? position : position + mGapLength;
    }
    int ListPosition(int slotPosition) const {
        return slotPosition < mGapStart ? slotPosition : slotPosition - mGapLength;
    }

    // A slot is free, a removal mark, or (position + 1) above an 8-bit tag from the hash.
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kRemoved = 1;
    static constexpr std::uint32_t kTagMask = 0xFF;
    static constexpr std::size_t kNone = ~std::size_t(0);
    static std::uint32_t Tag(std::uint32_t hash) { return hash >> 24; }
    static std::uint32_t SlotOf(std::uint32_t hash, int position) {
        return (static_cast<std::uint32_t>(position + 1) << 8) | Tag(hash);
    }
    static int PositionOf(std::uint32_t slot) { return static_cast<int>(slot >> 8) - 1; }
    static bool IsLive(std::uint32_t slot) { return slot > kRemoved; }
    std::size_t Home(std::uint32_t hash) const {
        return mSlots.empty() ? kNone : hash & (mSlots.size() - 1);
    }
    // An empty table of the size that holds the live slots and the ones being added: at most 60%
    // full when one is added, at most 75% when more are (the removal marks are swept); answers the
    // old slots.
    std::vector<std::uint32_t> Regrow(std::size_t adding);
    void Place(std::uint32_t hash, int position);

    std::vector<std::uint32_t> mSlots;  // a power of two in size, or empty
    std::size_t mUsed = 0;              // slots not free: positions and removal marks
    int mCovered = 0;
    // Slot positions [mGapStart, mGapStart + mGapLength) left the list; the slots above them hold
    // their list position plus mGapLength until the gap is closed.
    int mGapStart = 0;
    int mGapLength = 0;
};
