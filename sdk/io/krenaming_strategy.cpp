/*
 * Finds repeated names through a hash table with linear probing and numbers the repeats. Rename
 * asks Find for the name's count; a new name is left alone, a known one has its count raised and
 * appended. Slots hold offsets into one byte string, so growing either store leaves them valid.
 */
#include "io/krenaming_strategy.h"

#include <functional>
#include <limits>
#include <new>

// ---- name table ---------------------------------------------------------------------------------

std::size_t KNameRepeats::Probe(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = mSlots.size() - 1;
    // Ends only because a free slot exists, which the half-full limit ensures. With 16 slots, hash
    // 35 starts at slot 3, and slot 15 is followed by 0.
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        const Slot& slot = mSlots[at];
        if (!slot.used || (slot.hash == hash && NameOf(slot) == name)) return at;
    }
}

// Takes a power of two above the number of names. The stored names are all different, so the first
// free slot will do without comparing bytes.
void KNameRepeats::Rebuild(std::size_t slots) {
    KLargeArray<Slot> grown(slots, Slot{});
    const std::size_t mask = slots - 1;
    for (const Slot& slot : mSlots) {
        if (!slot.used) continue;
        std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
        while (grown[at].used) at = (at + 1) & mask;
        grown[at] = slot;
    }
    mSlots.swap(grown);
}

void KNameRepeats::Reserve(std::size_t names) {
    // Keeps 2 * names and the doubling below from overflowing. For 20 names an empty table goes
    // 16, 32, 64.
    if (names > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
    std::size_t slots = mSlots.empty() ? 16 : mSlots.size();
    while (slots < 2 * names) slots *= 2;
    if (slots != mSlots.size()) Rebuild(slots);
}

int& KNameRepeats::Find(std::string_view name, bool& added) {
    if (mSlots.empty()) Rebuild(16);
    const std::uint64_t hash = std::hash<std::string_view>()(name);
    std::size_t at = Probe(name, hash);
    added = !mSlots[at].used;
    if (added) {
        if (mBytes.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::bad_alloc();
        }
        // Both may throw: the table grows first and the bytes after, so that a failure leaves
        // the names as they were.
        if (2 * (mUsed + 1) > mSlots.size()) {
            // The ninth name in 16 slots comes here, as 18 > 16. The mask changes, so the slot
            // found before is no longer the right one.
            Rebuild(2 * mSlots.size());
            at = Probe(name, hash);
        }
        const auto offset = static_cast<std::uint32_t>(mBytes.size());
        mBytes.append(name);
        Slot& slot = mSlots[at];
        slot.hash = hash;
        slot.offset = offset;
        slot.length = static_cast<std::uint32_t>(name.size());
        slot.repeats = 0;
        slot.used = true;
        ++mUsed;
    }
    mLast = at;
    return mSlots[at].repeats;
}

void KNameRepeats::Clear() {
    mSlots = KLargeArray<Slot>();
    mBytes.clear();
    mUsed = 0;
    mLast = 0;
}

// ---- numbering ----------------------------------------------------------------------------------

void KNumberRenamingStrategy::Clear() {
    mRepeats.Clear();
}

bool KNumberRenamingStrategy::Rename(KVizObjectName& name) {
    bool added = false;
    int& repeats = mRepeats.Find(name.GetCurrentName(), added);
    if (added) return false;
    const int number = ++repeats;
    // The recorded names run together without terminators, hence the std::string copy before
    // c_str().
    const std::string_view first = mRepeats.LastName();
    name.SetCurrentName((KString(std::string(first).c_str()) + number).Buffer());
    return true;
}

KRenamingStrategy* KNumberRenamingStrategy::Clone() {
    return new KNumberRenamingStrategy;
}
