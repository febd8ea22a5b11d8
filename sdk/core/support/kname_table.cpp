/*
 * Maps name hashes to list positions by linear probing over packed slots. Removing an entry leaves
 * a mark in its slot and widens a gap of departed positions, so the later slots stay untouched
 * until a removal that doesn't adjoin the gap, or new coverage, closes it. Regrowing hands back
 * the old slots, which the header's Grow places again under freshly asked hashes.
 */
#include "core/support/kname_table.h"

#include <cctype>

namespace {

constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

std::uint32_t FnvStep(std::uint32_t hash, unsigned char byte) {
    return (hash ^ byte) * kFnvPrime;
}

}  // namespace

std::uint32_t KNameTable::Hash(const char* name, bool folded) {
    std::uint32_t hash = kFnvBasis;
    for (; *name; ++name) {
        // std::tolower is undefined for negative values, so the byte is made unsigned first.
        const auto byte = static_cast<unsigned char>(*name);
        hash = FnvStep(hash, folded ? static_cast<unsigned char>(std::tolower(byte)) : byte);
    }
    return hash;
}

std::uint32_t KNameTable::HashAsciiFolded(std::string_view name) {
    std::uint32_t hash = kFnvBasis;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool upper = byte >= 'A' && byte <= 'Z';
        hash = FnvStep(hash, upper ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte);
    }
    return hash;
}

void KNameTable::Place(std::uint32_t hash, int position) {
    std::size_t at = hash & (mSlots.size() - 1);
    while (IsLive(mSlots[at])) at = (at + 1) & (mSlots.size() - 1);
    // A reused removal mark was already counted in mUsed.
    if (mSlots[at] == kFree) ++mUsed;
    mSlots[at] = SlotOf(hash, position);
}

void KNameTable::Remove(std::uint32_t hash, int position) {
    const std::uint32_t wanted = SlotOf(hash, position);
    for (std::size_t at = Home(hash); at < kNone && mSlots[at] != kFree;
         at = (at + 1) & (mSlots.size() - 1)) {
        if (mSlots[at] == wanted) {
            // Marked, not freed: a free slot would end the probe before entries placed further
            // along.
            mSlots[at] = kRemoved;
            return;
        }
    }
}

void KNameTable::RemoveFromList(std::uint32_t hash, int position) {
    if (position < 0 || position >= mCovered) return;
    const int slotPosition = SlotPosition(position);
    Remove(hash, slotPosition);
    --mCovered;
    if (mGapLength == 0) {
        mGapStart = slotPosition;
        mGapLength = 1;
    } else if (slotPosition == mGapStart - 1) {
        mGapStart = slotPosition;
        ++mGapLength;
    } else if (slotPosition == mGapStart + mGapLength) {
        ++mGapLength;
    } else {
        CloseGap();
        // With the old gap closed, slot and list positions agree again; slotPosition would still
        // include its length.
        mGapStart = position;
        mGapLength = 1;
    }
    // A gap at the end has nothing above it to move.
    if (mGapStart >= mCovered) mGapLength = 0;
}

void KNameTable::CloseGap() {
    if (mGapLength == 0) return;
    const int above = mGapStart + mGapLength;
    // Positions sit above the 8-bit tag, so subtracting this lowers them and keeps the tag.
    const std::uint32_t shift = static_cast<std::uint32_t>(mGapLength) << 8;
    for (std::uint32_t& slot : mSlots) {
        if (IsLive(slot) && PositionOf(slot) >= above) slot -= shift;
    }
    mGapLength = 0;
}

void KNameTable::Clear() {
    mSlots.clear();
    mUsed = 0;
    mCovered = 0;
    mGapLength = 0;
}

std::vector<std::uint32_t> KNameTable::Regrow(std::size_t adding) {
    std::size_t live = 0;
    for (const std::uint32_t slot : mSlots) live += IsLive(slot) ? 1 : 0;
    std::size_t size = 8;
    // With 3 live slots and 3 marks in 8, adding one gives 24 < 20, false: the size stays 8 and
    // only the marks go.
    if (adding <= 1) {
        while (size * 3 < (live + 1) * 5) size *= 2;
    } else {
        while (size * 3 < (live + adding) * 4) size *= 2;
    }
    std::vector<std::uint32_t> old(size, kFree);
    old.swap(mSlots);
    mUsed = 0;
    return old;
}
