#include "core/support/kname_table.h"

#include <cctype>

std::uint32_t KNameTable::Hash(const char* name, bool folded) {
    std::uint32_t hash = 2166136261u;
    for (; *name; ++name) {
        const auto byte = static_cast<unsigned char>(*name);
        hash =
            (hash ^ (folded ? static_cast<unsigned char>(std::tolower(byte)) : byte)) * 16777619u;
    }
    return hash;
}

void KNameTable::Place(std::uint32_t hash, int position) {
    std::size_t at = hash & (mSlots.size() - 1);
    while (IsLive(mSlots[at])) at = (at + 1) & (mSlots.size() - 1);
    if (mSlots[at] == kFree) ++mUsed;
    mSlots[at] = SlotOf(hash, position);
}

void KNameTable::Remove(std::uint32_t hash, int position) {
    const std::uint32_t wanted = SlotOf(hash, position);
    for (std::size_t at = Home(hash); at < kNone && mSlots[at] != kFree;
         at = (at + 1) & (mSlots.size() - 1)) {
        if (mSlots[at] == wanted) {
            mSlots[at] = kRemoved;
            return;
        }
    }
}

void KNameTable::RemoveFromList(std::uint32_t hash, int position) {
    if (position < 0 || position >= mCovered) return;
    Remove(hash, position);
    if (position + 1 < mCovered) CloseGapAt(position);
    --mCovered;
}

void KNameTable::CloseGapAt(int position) {
    for (std::uint32_t& slot : mSlots) {
        if (IsLive(slot) && PositionOf(slot) > position) slot -= 1u << 8;
    }
}

void KNameTable::Clear() {
    mSlots.clear();
    mUsed = 0;
    mCovered = 0;
}

std::vector<std::uint32_t> KNameTable::Regrow() {
    std::size_t live = 0;
    for (const std::uint32_t slot : mSlots) live += IsLive(slot) ? 1 : 0;
    std::size_t size = 8;
    while (size * 3 < (live + 1) * 5) size *= 2;
    std::vector<std::uint32_t> old(size, kFree);
    old.swap(mSlots);
    mUsed = 0;
    return old;
}
