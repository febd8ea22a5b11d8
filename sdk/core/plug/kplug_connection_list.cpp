#include "core/plug/kplug_connection_list.h"

#include <algorithm>
#include <cstring>
#include <new>

// Starts at 1, so that a kept generation of 0 never matches.
std::atomic<std::uint64_t> KPlugConnectionList::sGeneration{1};

int KPlugConnectionList::FindLast(const KPlug* plug, std::uint8_t* flags) const {
    std::size_t place = 0;
    if (!PlaceOfLast(plug, place)) return -1;
    if (flags) *flags = mEntries[place].Flags();
    // Short lists hold no dead entries: an index is a place.
    if (!mEntries.Long()) return static_cast<int>(place);
    const int index = IndexOfPlace(place);
    const LongList& extras = *mEntries.Long();
    extras.foundGeneration = GetGeneration();
    extras.foundIndex = static_cast<std::size_t>(index);
    extras.foundPlace = place;
    return index;
}

namespace {

// Places looked at on either side of a place that the keys' spacing predicts.
constexpr int kNearSteps = 2;

}  // namespace

// Inline: a function the position-independent library exports would stay a call of its own,
// which every look-up of a long list would pay for.
inline bool KPlugConnectionList::PlaceOfKey(std::uint64_t key, std::size_t& place) const {
    // Lists built by appending keep their keys evenly spaced, dead entries included: the places
    // that spacing predicts, counted from the front and from the back, are tried before
    // bisecting, each with a few neighbours (an entry once inserted near either end puts the
    // places past it off the count by one; so does a shift of the live entries over a removal
    // behind the front).
    const std::size_t places = mEntries.size();
    // Keys rise along the places: from a guess, the walk goes the key's way a few places.
    const auto near = [&](std::size_t at) {
        const bool up = mEntries[at].Key() < key;
        for (int step = 0; step <= kNearSteps; ++step) {
            const std::uint64_t found = mEntries[at].Key();
            if (found == key) {
                // As the bisection below: a dead entry is not an answer.
                if (!mEntries[at].Live()) return false;
                place = at;
                return true;
            }
            if ((found < key) != up || (up ? at + 1 == places : at == 0)) return false;
            at = up ? at + 1 : at - 1;
        }
        return false;
    };
    if (places > 0 && key >= mEntries[0].Key() && key <= mEntries[places - 1].Key()) {
        const std::uint64_t fromFront = (key - mEntries[0].Key()) / kKeySpacing;
        const std::uint64_t fromBack = (mEntries[places - 1].Key() - key) / kKeySpacing;
        if (near(fromFront < places ? static_cast<std::size_t>(fromFront) : places - 1))
            return true;
        if (fromBack < places && near(places - 1 - static_cast<std::size_t>(fromBack))) return true;
    }
    auto found =
        std::lower_bound(mEntries.begin(), mEntries.end(), key,
                         [](const Entry& entry, std::uint64_t k) { return entry.Key() < k; });
    if (found == mEntries.end() || found->Key() != key || !found->Live()) return false;
    place = static_cast<std::size_t>(found - mEntries.begin());
    return true;
}

int KPlugConnectionList::IndexOfKey(std::uint64_t key, std::size_t* place) const {
    std::size_t at = 0;
    if (!PlaceOfKey(key, at)) return -1;
    if (place) *place = at;
    return IndexOfPlace(at);
}

inline bool KPlugConnectionList::PlaceOfLast(const KPlug* plug, std::size_t& place) const {
    if (mEntries.Long()) {
        const Occurrences* found = mEntries.Long()->index.Find(plug);
        return found && PlaceOfKey(found->LastKey(), place);
    }
    // Short lists hold no dead entries.
    for (std::size_t at = mEntries.size(); at-- > 0;) {
        if (mEntries[at].plug != plug) continue;
        place = at;
        return true;
    }
    return false;
}

bool KPlugConnectionList::Contains(const KPlug* plug) const {
    std::size_t place = 0;
    return PlaceOfLast(plug, place);
}

bool KPlugConnectionList::RemoveLast(const KPlug* plug) {
    std::size_t place = 0;
    if (!mEntries.Long()) {
        if (!PlaceOfLast(plug, place)) return false;
        RemovePlace(place);
        return true;
    }
    // The plug's record in the map, found to find the place, is the one the removal updates: a
    // hub's list loses every object of a teardown this way, and would look each one up twice.
    Occurrences* found = mEntries.Long()->index.Find(plug);
    if (!found || !PlaceOfKey(found->LastKey(), place)) return false;
    NoteChange();
    IndexRemove(place, *found);
    RemoveLongPlace(place);
    return true;
}

int KPlugConnectionList::Insert(int index, KPlug* plug, std::uint8_t flags) {
    NoteChange();
    const int count = GetCount();
    if (index < 0 || index > count) index = count;
    // Only an append can skip the dead entries: a key between two neighbours needs them adjacent.
    if (index < count) Compact();
    const Entry entry = Entry::Make(plug, MakeKey(index), flags);
    // A step that cannot have its memory takes the entry out again: a list never holds an entry
    // its map does not know, nor keeps one its caller was told failed.
    std::size_t place = static_cast<std::size_t>(index);
    bool counted = false;
    if (index == count) {
        mEntries.push_back(entry);
        place = mEntries.size() - 1;
        if (mEntries.Dead() > 0 && !DeadArePrefix()) {
            try {
                mEntries.Long()->live.Append(true);
            } catch (...) {
                mEntries.pop_back();
                throw;
            }
            counted = true;
        }
    } else {
        mEntries.insert(place, entry);
    }
    const bool hadIndex = mEntries.Long() != nullptr;
    try {
        if (hadIndex) {
            IndexAdd(entry);
        } else if (GetCount() >= kIndexThreshold) {
            BuildIndex();
        }
    } catch (...) {
        if (!hadIndex) mEntries.SetLong(nullptr);
        if (counted) mEntries.Long()->live.PopBack();
        mEntries.erase(place);
        throw;
    }
    return index;
}

void KPlugConnectionList::Withdraw(int index) {
    if (index < 0 || index >= GetCount()) return;
    NoteChange();
    const std::size_t place = PlaceOf(index);
    if (mEntries.Long()) IndexRemove(place);
    if (place + 1 == mEntries.size()) {
        const bool counted = mEntries.Long() && !DeadArePrefix();
        mEntries.pop_back();
        if (counted) mEntries.Long()->live.PopBack();
    } else {
        // An entry inserted inside the list found it swept of dead entries: no counts to keep.
        mEntries.erase(place);
    }
}

void KPlugConnectionList::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    RemovePlace(PlaceOf(index));
}

bool KPlugConnectionList::RemoveAtIf(int index, const KPlug* plug, std::uint8_t flagMask,
                                     std::uint8_t flagValue) {
    if (index < 0 || index >= GetCount()) return false;
    const std::size_t place = PlaceOf(index);
    const Entry& entry = mEntries[place];
    if (entry.plug != plug || (entry.Flags() & flagMask) != flagValue) return false;
    RemovePlace(place);
    return true;
}

void KPlugConnectionList::RemovePlace(std::size_t place) {
    NoteChange();
    if (!mEntries.Long()) {
        // A short list has no dead entries nor map: closing the hole is all (an object's own
        // lists lose every entry this way when it is destroyed).
        mEntries.erase(place);
        return;
    }
    IndexRemove(place);
    RemoveLongPlace(place);
}

// The entry at the place of a long list, its map already told.
void KPlugConnectionList::RemoveLongPlace(std::size_t place) {
    EraseEntry(place);
    if (GetCount() == 0) {
        // The storage stays for the next connections, as a plug tends to be connected again.
        mEntries.clear();
        mEntries.SetDead(0);
        mEntries.Long()->live.Clear();
        mEntries.Long()->index.Clear();
    }
}

void KPlugConnectionList::Clear() {
    if (GetCount() > 0) NoteChange();
    mEntries.Release();
}

void KPlugConnectionList::Compact() {
    if (mEntries.Dead() == 0) return;
    Entry* kept = std::remove_if(mEntries.begin(), mEntries.end(),
                                 [](const Entry& entry) { return !entry.Live(); });
    mEntries.truncate(static_cast<std::size_t>(kept - mEntries.begin()));
    mEntries.SetDead(0);
    mEntries.Long()->live.Clear();
}

void KPlugConnectionList::DropIndex() {
    if (!mEntries.Long()) return;
    Compact();
    mEntries.SetLong(nullptr);
}

// Short lists close the hole at once. Long ones (those with the per-plug map) drop a last entry,
// count a first one dead without more ado, and otherwise mark the entry dead in the live counts;
// the dead are swept once they outnumber the living, so n removals in any order cost O(n log n),
// and O(n) from either end.
void KPlugConnectionList::EraseEntry(std::size_t place) {
    if (!mEntries.Long()) {
        mEntries.erase(place);
        return;
    }
    mEntries[place].Kill();
    if (place + 1 == mEntries.size()) {
        DropLastPlaces();
        return;
    }
    if (CanShiftFrontOver(place)) {
        // A removal just behind the front (an object destroyed along with the one before it)
        // moves the few live entries before it one place on, so that the dead stay a prefix:
        // the live counts would cost a pass over the whole list to build.
        ShiftFrontOver(place);
    } else if (mEntries.Dead() > 0 || place > 0) {
        if (DeadArePrefix() && place != mEntries.Dead()) {
            mEntries.Long()->live.Build(mEntries.size());
            if (mEntries.Long()->live.IsEmpty()) {
                // No room for the counts: a removal runs in teardowns too, which must not need
                // memory. The dead (this entry with them) are swept out at once instead.
                mEntries.SetDead(mEntries.Dead() + 1);
                Compact();
                return;
            }
            for (std::size_t i = 0; i < mEntries.Dead(); ++i) mEntries.Long()->live.Kill(i);
        }
        if (!DeadArePrefix()) mEntries.Long()->live.Kill(place);
    }
    mEntries.SetDead(mEntries.Dead() + 1);
    if (static_cast<std::size_t>(mEntries.Dead()) * 2 > mEntries.size()) Compact();
}

bool KPlugConnectionList::CanShiftFrontOver(std::size_t place) const {
    const std::size_t front = mEntries.Dead();
    // The front entry's key must leave room below it (keys start above 0 but may be made so).
    return DeadArePrefix() && place > front && place - front <= kShiftedRun &&
           mEntries[front].Key() > 0;
}

// The live entries from the front up to the place move one place on, over the entry killed there;
// the front place is left dead, keyed below the entry that held it, so that keys keep rising.
void KPlugConnectionList::ShiftFrontOver(std::size_t place) {
    const std::size_t front = mEntries.Dead();
    Entry* first = &mEntries[front];
    const std::uint64_t frontKey = first->Key();
    std::memmove(static_cast<void*>(first + 1), static_cast<const void*>(first),
                 (place - front) * sizeof(Entry));
    first->Kill();
    first->SetKey(frontKey - 1);
}

// The last place and the dead ones it leaves at the end go.
void KPlugConnectionList::DropLastPlaces() {
    const bool counted = !DeadArePrefix();
    mEntries.pop_back();
    if (counted) mEntries.Long()->live.PopBack();
    while (!mEntries.empty() && !mEntries.back().Live()) {
        mEntries.pop_back();
        if (counted) mEntries.Long()->live.PopBack();
        mEntries.SetDead(mEntries.Dead() - 1);
    }
    if (mEntries.Dead() == 0) mEntries.Long()->live.Clear();
}

// A key between the neighbours of the insertion point; the keys are spread out again when two
// neighbours leave no room (rare: it takes about twenty insertions at one spot). An append keys
// after the last place, dead or not, so keys keep rising along the places.
std::uint64_t KPlugConnectionList::MakeKey(int index) {
    const int count = GetCount();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (index == count) {
            const std::uint64_t low = mEntries.empty() ? 0 : mEntries.back().Key();
            if (low <= kMaxKey - kKeySpacing) {
                return low + kKeySpacing;
            }
        } else {
            const std::uint64_t low = index > 0 ? KeyAt(index - 1) : 0;
            const std::uint64_t high = KeyAt(index);
            if (high - low >= 2) return low + (high - low) / 2;
        }
        Compact();
        Renumber();
    }
    // Unreachable: after renumbering every gap is kKeySpacing wide.
    return 0;
}

void KPlugConnectionList::Renumber() {
    std::uint64_t key = 0;
    for (Entry& entry : mEntries) {
        key += kKeySpacing;
        entry.SetKey(key);
    }
    if (mEntries.Long()) BuildIndex();
}

void KPlugConnectionList::BuildIndex() {
    // Only ever called without dead entries, so the live counts have nothing to keep.
    Index fresh(static_cast<std::size_t>(GetCount()));
    if (mEntries.Long()) {
        mEntries.Long()->index = std::move(fresh);
    } else {
        mEntries.SetLong(new LongList{std::move(fresh), {}});
    }
    for (const Entry& entry : mEntries) {
        if (entry.Live()) IndexAdd(entry);
    }
}

void KPlugConnectionList::IndexAdd(const Entry& entry) {
    Occurrences& occurrences = mEntries.Long()->index.FindOrAdd(entry.plug);
    if (occurrences.Count() == 0 || entry.Key() > occurrences.LastKey()) {
        occurrences.SetLastKey(entry.Key());
    }
    occurrences.AddOne();
}

// Called before the entry leaves the list. Only a plug connected more than once, losing its last
// entry, needs a backward scan for the entry that becomes its last (a plug whose count is at its
// ceiling scans whenever its last entry leaves, and goes when none is left).
void KPlugConnectionList::IndexRemove(std::size_t place) {
    if (Occurrences* found = mEntries.Long()->index.Find(mEntries[place].plug)) {
        IndexRemove(place, *found);
    }
}

// The same, given the entry's plug's record.
void KPlugConnectionList::IndexRemove(std::size_t place, Occurrences& occurrences) {
    const Entry& entry = mEntries[place];
    // A plug's last entry leaving leaves its slot without entries.
    if (!occurrences.DropOne()) return;
    if (entry.Key() != occurrences.LastKey()) return;
    for (std::size_t i = place; i-- > 0;) {
        if (mEntries[i].Live() && mEntries[i].plug == entry.plug) {
            occurrences.SetLastKey(mEntries[i].Key());
            return;
        }
    }
    mEntries.Long()->index.Erase(entry.plug);
}

// ---------------------------------------------------------------- storage

void KPlugConnectionList::Store::Reserve(std::size_t places) {
    if (places <= mCapacity) return;
    const std::size_t grown = std::max(places, static_cast<std::size_t>(mCapacity) * 2);
    // A hub's list takes its block where a block that large is kept for the next read's hubs,
    // and uses all of it.
    auto* block = static_cast<Entry*>(KLargeBlocks::Take(grown * sizeof(Entry)));
    std::memcpy(static_cast<void*>(block), static_cast<const void*>(Data()),
                mSize * sizeof(Entry));
    ReleaseHeap();
    mData = block;
    const std::size_t usable = KLargeBlocks::Usable(grown * sizeof(Entry)) / sizeof(Entry);
    mCapacity = static_cast<std::uint32_t>(usable);
}

void KPlugConnectionList::Store::push_back(const Entry& entry) {
    // Most appends find room: the call to grow is made only when there is none.
    if (mSize == mCapacity) Reserve(size() + 1);
    Data()[mSize++] = entry;
}

void KPlugConnectionList::Store::insert(std::size_t place, const Entry& entry) {
    Reserve(size() + 1);
    Entry* at = Data() + place;
    std::memmove(static_cast<void*>(at + 1), static_cast<const void*>(at),
                 (mSize - place) * sizeof(Entry));
    *at = entry;
    ++mSize;
}

void KPlugConnectionList::Store::erase(std::size_t place) {
    // Lists are mostly emptied from their end.
    if (place + 1 == mSize) {
        --mSize;
        return;
    }
    Entry* at = Data() + place;
    const std::size_t moved = mSize - place - 1;
    if (moved <= 2) {
        // An object's own lists hold a few entries, and lose each of them when it is destroyed:
        // one or two move without a call.
        at[0] = at[1];
        if (moved == 2) at[1] = at[2];
    } else {
        std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1),
                     moved * sizeof(Entry));
    }
    --mSize;
}

void KPlugConnectionList::Store::ReleaseHeap() noexcept {
    if (Entry* heap = Heap()) KLargeBlocks::Give(heap, mCapacity * sizeof(Entry));
}

void KPlugConnectionList::Store::SetLong(LongList* extras) {
    delete mLong;
    mLong = extras;
}

void KPlugConnectionList::Store::Release() {
    // Most lists are short and never had the extras: nothing to hand back then.
    if (mLong) {
        delete mLong;
        mLong = nullptr;
    }
    ReleaseHeap();
    mData = mInPlace;
    mSize = 0;
    mDead = 0;
    mCapacity = kInPlace;
}

// ---------------------------------------------------------------- live-entry counts

// Without room for the counts they stay empty: the caller sweeps the dead entries out instead.
void KPlugConnectionList::LiveTree::Build(std::size_t places) {
    try {
        mSums.assign(places + 1, 0);
    } catch (const std::bad_alloc&) {
        mSums.clear();
        return;
    }
    // Node i sums the places (i - lowbit(i), i], all live.
    for (std::size_t i = 1; i <= places; ++i) mSums[i] = static_cast<std::int32_t>(i & (~i + 1));
}

void KPlugConnectionList::LiveTree::Append(bool live) {
    const std::size_t node = mSums.size();
    const std::size_t low = node & (~node + 1);
    // The new node covers the places (node - low, node]: the earlier ones are already counted.
    const std::size_t covered = CountBefore(node - 1) - CountBefore(node - low);
    mSums.push_back(static_cast<std::int32_t>(covered + (live ? 1 : 0)));
}

void KPlugConnectionList::LiveTree::Kill(std::size_t place) {
    for (std::size_t i = place + 1; i < mSums.size(); i += i & (~i + 1)) --mSums[i];
}

std::size_t KPlugConnectionList::LiveTree::CountBefore(std::size_t place) const {
    std::size_t sum = 0;
    for (std::size_t i = place; i > 0; i -= i & (~i + 1)) sum += static_cast<std::size_t>(mSums[i]);
    return sum;
}

std::size_t KPlugConnectionList::LiveTree::Select(std::size_t index) const {
    const std::size_t places = mSums.size() - 1;
    std::size_t step = 1;
    while (step * 2 <= places) step *= 2;
    std::size_t node = 0;
    std::size_t remaining = index + 1;
    for (; step > 0; step /= 2) {
        const std::size_t next = node + step;
        if (next <= places && static_cast<std::size_t>(mSums[next]) < remaining) {
            node = next;
            remaining -= static_cast<std::size_t>(mSums[next]);
        }
    }
    return node;  // the 1-based node after it is the place sought
}

// ---------------------------------------------------------------- per-plug index

KPlugConnectionList::Index::Index(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity * 3 < expected * 4) capacity *= 2;
    mSlots = KLargeArray<Slot>(capacity, Slot{nullptr, {0}});
}

std::size_t KPlugConnectionList::Index::Home(const KPlug* plug) const {
    // The high bits of the address folded into the low ones between two Fibonacci products,
    // then the top bits: a single product's middle bits cluster for the addresses of objects
    // laid out at some steps (blocks of one size taken from two parts of the heap in turn made
    // runs of hundreds of slots), which the second round spreads as well as random ones.
    constexpr std::uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;
    std::uint64_t bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(plug));
    bits *= kFibonacci;
    bits ^= bits >> 29;
    bits *= kFibonacci;
    const int shift = 64 - __builtin_ctzll(static_cast<unsigned long long>(mSlots.size()));
    return static_cast<std::size_t>(bits >> shift);
}

// The slot holding the plug, or the free slot that ends its run.
std::size_t KPlugConnectionList::Index::Probe(const KPlug* plug) const {
    if (mLastSlot < mSlots.size() && mSlots[mLastSlot].plug == plug && plug) return mLastSlot;
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = Home(plug);
    while (mSlots[i].plug && mSlots[i].plug != plug) i = (i + 1) & mask;
    mLastSlot = i;
    return i;
}

KPlugConnectionList::Occurrences* KPlugConnectionList::Index::Find(const KPlug* plug) {
    Slot& slot = mSlots[Probe(plug)];
    return slot.plug && slot.occurrences.Count() > 0 ? &slot.occurrences : nullptr;
}

KPlugConnectionList::Occurrences& KPlugConnectionList::Index::FindOrAdd(const KPlug* plug) {
    std::size_t i = Probe(plug);
    if (!mSlots[i].plug) {
        // Linear probing stays short up to three quarters full, and a hub's table of one slot
        // per object is the larger part of its list.
        if ((mUsed + 1) * 4 > mSlots.size() * 3) {
            Grow();
            i = Probe(plug);
        }
        mSlots[i] = Slot{plug, {0}};
        ++mUsed;
    }
    return mSlots[i].occurrences;
}

void KPlugConnectionList::Index::Erase(const KPlug* plug) {
    Slot& slot = mSlots[Probe(plug)];
    if (slot.plug) slot.occurrences = Occurrences{0};
}

void KPlugConnectionList::Index::Clear() {
    if (mUsed == 0) return;
    for (Slot& slot : mSlots) slot.plug = nullptr;
    mUsed = 0;
}

void KPlugConnectionList::Index::Grow() {
    // Slots left without entries go with the rebuild; the table doubles only when the plugs
    // that still have entries need the room.
    std::size_t held = 0;
    for (const Slot& slot : mSlots) {
        if (slot.plug && slot.occurrences.Count() > 0) ++held;
    }
    const std::size_t size = mSlots.size();
    const std::size_t capacity = (held + 1) * 2 > size ? size * 2 : size;
    KLargeArray<Slot> old(capacity, Slot{nullptr, {0}});
    old.swap(mSlots);
    // The plugs moved are all different: each takes the first free slot from its home, with no
    // look for itself on the way. A hub's table is rebuilt several times as its list grows.
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (!slot.plug || slot.occurrences.Count() == 0) continue;
        std::size_t i = Home(slot.plug);
        while (mSlots[i].plug) i = (i + 1) & mask;
        mSlots[i] = slot;
    }
    mUsed = held;
}
