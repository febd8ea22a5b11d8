#include "core/plug/kplug_connection_list.h"

#include <algorithm>
#include <limits>

int KPlugConnectionList::FindLast(const KPlug* plug) const {
    if (mIndex) {
        const Occurrences* found = mIndex->Find(plug);
        return found ? IndexOfKey(found->lastKey) : -1;
    }
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (GetPlug(i) == plug) return i;
    }
    return -1;
}

int KPlugConnectionList::IndexOfKey(std::uint64_t key) const {
    // Lists built by appending keep their keys evenly spaced: try the spot that spacing predicts
    // before bisecting.
    const int count = GetCount();
    if (count > 0 && key >= KeyAt(0)) {
        const std::uint64_t guess = (key - KeyAt(0)) / kKeySpacing;
        if (guess < static_cast<std::uint64_t>(count) && KeyAt(static_cast<int>(guess)) == key) {
            return static_cast<int>(guess);
        }
    }
    auto first = mEntries.begin() + static_cast<std::ptrdiff_t>(mHead);
    auto found =
        std::lower_bound(first, mEntries.end(), key,
                         [](const Entry& entry, std::uint64_t k) { return entry.key < k; });
    if (found == mEntries.end() || found->key != key) return -1;
    return static_cast<int>(found - first);
}

int KPlugConnectionList::Insert(int index, KPlug* plug, std::uint8_t flags) {
    const int count = GetCount();
    if (index < 0 || index > count) index = count;
    const Entry entry{plug, MakeKey(index), flags};
    PlaceEntry(index, entry);
    if (mIndex) {
        IndexAdd(entry);
    } else if (GetCount() >= kIndexThreshold) {
        BuildIndex();
    }
    return index;
}

void KPlugConnectionList::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    if (mIndex) IndexRemove(index);
    EraseEntry(index);
    if (GetCount() == 0) {
        // The storage stays for the next connections, as a plug tends to be connected again.
        mEntries.clear();
        mHead = 0;
        if (mIndex) mIndex->Clear();
    }
}

void KPlugConnectionList::Clear() {
    std::vector<Entry>().swap(mEntries);
    mHead = 0;
    mIndex.reset();
}

// A key between the neighbours of the insertion point; the keys are spread out again when two
// neighbours leave no room (rare: it takes about twenty insertions at one spot).
std::uint64_t KPlugConnectionList::MakeKey(int index) {
    const int count = GetCount();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint64_t low = index > 0 ? KeyAt(index - 1) : 0;
        if (index == count) {
            if (low <= std::numeric_limits<std::uint64_t>::max() - kKeySpacing) {
                return low + kKeySpacing;
            }
        } else {
            const std::uint64_t high = KeyAt(index);
            if (high - low >= 2) return low + (high - low) / 2;
        }
        Renumber();
    }
    // Unreachable: after renumbering every gap is kKeySpacing wide.
    return 0;
}

void KPlugConnectionList::Renumber() {
    std::uint64_t key = 0;
    for (std::size_t i = mHead; i < mEntries.size(); ++i) {
        key += kKeySpacing;
        mEntries[i].key = key;
    }
    if (mIndex) BuildIndex();
}

void KPlugConnectionList::BuildIndex() {
    mIndex = std::make_unique<Index>(static_cast<std::size_t>(GetCount()));
    for (std::size_t i = mHead; i < mEntries.size(); ++i) IndexAdd(mEntries[i]);
}

void KPlugConnectionList::IndexAdd(const Entry& entry) {
    Occurrences& occurrences = mIndex->FindOrAdd(entry.plug);
    if (occurrences.count == 0 || entry.key > occurrences.lastKey) {
        occurrences.lastKey = entry.key;
    }
    ++occurrences.count;
}

// Called before the entry leaves the list. Only a plug connected more than once, losing its last
// entry, needs a backward scan for the entry that becomes its last.
void KPlugConnectionList::IndexRemove(int index) {
    const Entry& entry = mEntries[mHead + index];
    Occurrences* found = mIndex->Find(entry.plug);
    if (!found) return;
    Occurrences& occurrences = *found;
    if (--occurrences.count == 0) {
        mIndex->Erase(entry.plug);
        return;
    }
    if (entry.key != occurrences.lastKey) return;
    for (int i = index - 1; i >= 0; --i) {
        if (GetPlug(i) == entry.plug) {
            occurrences.lastKey = KeyAt(i);
            return;
        }
    }
}

void KPlugConnectionList::PlaceEntry(int index, const Entry& entry) {
    // A scene object has two destinations (its manager's list and its owner) from the start:
    // room for both at once spares a reallocation per object.
    if (mEntries.capacity() == 0) mEntries.reserve(kInitialCapacity);
    const int count = GetCount();
    if (index == count) {
        if (mHead > 0 && mHead >= static_cast<std::size_t>(count)) CompactFront();
        mEntries.push_back(entry);
        return;
    }
    if (mHead > 0 && index <= count / 2) {
        // Slide the front part one place into the gap.
        auto first = mEntries.begin() + static_cast<std::ptrdiff_t>(mHead);
        std::move(first, first + index, first - 1);
        --mHead;
        mEntries[mHead + static_cast<std::size_t>(index)] = entry;
        return;
    }
    mEntries.insert(mEntries.begin() + static_cast<std::ptrdiff_t>(mHead) + index, entry);
}

void KPlugConnectionList::EraseEntry(int index) {
    const int count = GetCount();
    auto first = mEntries.begin() + static_cast<std::ptrdiff_t>(mHead);
    if (index < count / 2) {
        // Slide the front part one place towards the end and widen the gap.
        std::move_backward(first, first + index, first + index + 1);
        ++mHead;
    } else {
        mEntries.erase(first + index);
    }
}

void KPlugConnectionList::CompactFront() {
    mEntries.erase(mEntries.begin(), mEntries.begin() + static_cast<std::ptrdiff_t>(mHead));
    mHead = 0;
}

// ---------------------------------------------------------------- per-plug index

KPlugConnectionList::Index::Index(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    mSlots.assign(capacity, Slot{nullptr, {0, 0}});
}

std::size_t KPlugConnectionList::Index::Home(const KPlug* plug) const {
    // Fibonacci hashing: the high bits of the product mix every bit of the address.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(plug));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (mSlots.size() - 1);
}

// The slot holding the plug, or the free slot that ends its run.
std::size_t KPlugConnectionList::Index::Probe(const KPlug* plug) const {
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = Home(plug);
    while (mSlots[i].plug && mSlots[i].plug != plug) i = (i + 1) & mask;
    return i;
}

KPlugConnectionList::Occurrences* KPlugConnectionList::Index::Find(const KPlug* plug) {
    Slot& slot = mSlots[Probe(plug)];
    return slot.plug ? &slot.occurrences : nullptr;
}

KPlugConnectionList::Occurrences& KPlugConnectionList::Index::FindOrAdd(const KPlug* plug) {
    std::size_t i = Probe(plug);
    if (!mSlots[i].plug) {
        if ((mUsed + 1) * 2 > mSlots.size()) {
            Grow();
            i = Probe(plug);
        }
        mSlots[i] = Slot{plug, {0, 0}};
        ++mUsed;
    }
    return mSlots[i].occurrences;
}

void KPlugConnectionList::Index::Erase(const KPlug* plug) {
    const std::size_t mask = mSlots.size() - 1;
    std::size_t hole = Probe(plug);
    if (!mSlots[hole].plug) return;
    mSlots[hole].plug = nullptr;
    --mUsed;
    // Move back every later slot of the run whose home does not lie between the hole and it.
    for (std::size_t i = (hole + 1) & mask; mSlots[i].plug; i = (i + 1) & mask) {
        const std::size_t home = Home(mSlots[i].plug);
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays) continue;
        mSlots[hole] = mSlots[i];
        mSlots[i].plug = nullptr;
        hole = i;
    }
}

void KPlugConnectionList::Index::Clear() {
    if (mUsed == 0) return;
    for (Slot& slot : mSlots) slot.plug = nullptr;
    mUsed = 0;
}

void KPlugConnectionList::Index::Grow() {
    std::vector<Slot> old(mSlots.size() * 2, Slot{nullptr, {0, 0}});
    old.swap(mSlots);
    for (const Slot& slot : old) {
        if (slot.plug) mSlots[Probe(slot.plug)] = slot;
    }
}
