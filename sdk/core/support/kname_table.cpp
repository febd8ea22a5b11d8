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

void KNameTable::Insert(std::uint32_t hash, int position) {
    if ((mUsed + 1) * 4 > mSlots.size() * 3) Rehash();
    std::size_t at = hash & (mSlots.size() - 1);
    while (mSlots[at].position >= 0) at = (at + 1) & (mSlots.size() - 1);
    if (mSlots[at].position == kFree) ++mUsed;
    mSlots[at] = {hash, position};
}

void KNameTable::Remove(std::uint32_t hash, int position) {
    for (std::size_t at = Home(hash); at < kNone && mSlots[at].position != kFree;
         at = (at + 1) & (mSlots.size() - 1)) {
        if (mSlots[at].hash == hash && mSlots[at].position == position) {
            mSlots[at].position = kRemoved;
            return;
        }
    }
}

void KNameTable::CloseGapAt(int position) {
    for (Slot& slot : mSlots) {
        if (slot.position > position) --slot.position;
    }
}

void KNameTable::Clear() {
    mSlots.clear();
    mUsed = 0;
}

void KNameTable::Rehash() {
    std::vector<Slot> old;
    old.swap(mSlots);
    std::size_t live = 0;
    for (const Slot& slot : old) live += slot.position >= 0 ? 1 : 0;
    std::size_t size = 8;
    while (size < (live + 1) * 2) size *= 2;
    mSlots.assign(size, Slot{0, kFree});
    mUsed = 0;
    for (const Slot& slot : old) {
        if (slot.position >= 0) Insert(slot.hash, slot.position);
    }
}
