#pragma once
// KNameTable: the positions of a list's entries keyed by the hash of their names, open-addressed
// with linear probing in one block. An object with many named entries pays a few bytes per entry
// for its index, not a heap node and a name copy each. The caller keeps the names: a look-up
// hands each position of the right hash to the caller's test.

#include <cstddef>
#include <cstdint>
#include <vector>

class KNameTable {
public:
    // FNV-1a over the name's bytes, or over its bytes folded to lower case.
    static std::uint32_t Hash(const char* name, bool folded = false);

    void Insert(std::uint32_t hash, int position);
    // Takes out the slot of that hash and position, if there is one.
    void Remove(std::uint32_t hash, int position);
    // Every position above the one removed from the list moves down by one.
    void CloseGapAt(int position);
    void Clear();

    // The lowest position of that hash that the test accepts; -1 when none.
    template <class Accept>
    int FindFirst(std::uint32_t hash, Accept accept) const {
        int first = -1;
        for (std::size_t at = Home(hash); at < kNone && mSlots[at].position != kFree;
             at = (at + 1) & (mSlots.size() - 1)) {
            const Slot& slot = mSlots[at];
            if (slot.hash != hash || slot.position < 0) continue;
            if ((first < 0 || slot.position < first) && accept(slot.position)) {
                first = slot.position;
            }
        }
        return first;
    }

private:
    static constexpr int kFree = -1;
    static constexpr int kRemoved = -2;
    static constexpr std::size_t kNone = ~std::size_t(0);
    struct Slot {
        std::uint32_t hash;
        int position;
    };
    std::size_t Home(std::uint32_t hash) const {
        return mSlots.empty() ? kNone : hash & (mSlots.size() - 1);
    }
    // Doubles the table when live slots fill half of it, else only sweeps the removal marks.
    void Rehash();

    std::vector<Slot> mSlots;  // a power of two in size, or empty
    std::size_t mUsed = 0;     // slots not free: positions and removal marks
};
