#pragma once
// One ordered list of a plug's connections (its sources or its destinations): entries of plug and
// connection flag byte, duplicates allowed.
//
// The manager and the scene connect every object to one plug, and objects leave in whatever order
// they are destroyed, so the list must not cost a linear search per look-up nor a shift of the
// whole list per removal anywhere:
// - each entry carries an order key that rises along the list, and once the list is long enough
//   a hash map gives, per plug, the key of its last entry, which a bisection turns into a place;
// - a long list marks a removed entry dead instead of closing the hole; a Fenwick tree over the
//   live marks turns an index into a place and back in O(log n) while dead entries exist, and
//   the dead are swept out in one pass once they outnumber the living (O(1) amortised per
//   removal). Removing the last entry drops it, and dead entries that are all at the front need
//   no counts, so removals from either end stay O(1); so does a removal a few entries behind the
//   front, which moves those entries back over it. Insertions other than appends sweep first;
// - a short list keeps its entries in place; its plug makes it with its first connection, as
//   most plugs have none.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/support/klarge_blocks.h"

class KPlug;

class KPlugConnectionList {
public:
    KPlugConnectionList() = default;
    KPlugConnectionList(const KPlugConnectionList&) = delete;
    KPlugConnectionList& operator=(const KPlugConnectionList&) = delete;
    ~KPlugConnectionList() {
        if (GetCount() > 0) NoteChange();
    }

    int GetCount() const { return static_cast<int>(mEntries.size() - mEntries.Dead()); }
    // Not range-checked.
    KPlug* GetPlug(int index) const { return mEntries[PlaceOf(index)].plug; }
    std::uint8_t GetFlags(int index) const { return mEntries[PlaceOf(index)].Flags(); }

    // Calls f(plug, flags) for each entry, in order. A walk by index looks each place up again
    // (a search of the live counts while dead entries sit inside a long list); this one steps
    // over the places once. f must not change this list.
    template <class F>
    void ForEachEntry(F&& f) const {
        for (std::size_t place = 0; place < mEntries.size(); ++place) {
            const Entry& entry = mEntries[place];
            if (entry.Live()) f(entry.plug, entry.Flags());
        }
    }
    // Index of the last entry holding the plug, or -1.
    int FindLast(const KPlug* plug) const { return FindLast(plug, nullptr); }
    // The same, giving the entry's flags too (when found and flags is not null): a long list
    // with dead entries would otherwise find the entry's place a second time.
    int FindLast(const KPlug* plug, std::uint8_t* flags) const;
    // Finds the entry's place only: a long list with dead entries would turn it into an index.
    bool Contains(const KPlug* plug) const;

    // Inserts before the entry at index (an index outside 0..count appends); answers the index.
    int Insert(int index, KPlug* plug, std::uint8_t flags);
    // Takes back the entry the last Insert made at that index, allocating nothing (Insert leaves a
    // list it inserted inside of without dead entries); for undoing a connection half made.
    void Withdraw(int index);
    // Out-of-range indexes are ignored. The storage is kept.
    void RemoveAt(int index);
    // Removes the plug's last entry; false, changing nothing, when it has none. The same as
    // removing at FindLast's answer, without turning the entry's place into an index and back.
    bool RemoveLast(const KPlug* plug);
    // Removes the entry at the index when it holds the plug and its flags masked give the value;
    // false, changing nothing, otherwise (an index outside the list too). A long list with dead
    // entries finds the entry's place once, not once per test.
    bool RemoveAtIf(int index, const KPlug* plug, std::uint8_t flagMask, std::uint8_t flagValue);
    // Sweeps out the entries marked dead, so that indexes map to places directly again.
    void Compact();
    // Sweeps out the dead entries and lets go of the per-plug map, for a list about to be emptied
    // from its end: each removal then drops the last place and nothing else, and a search from
    // the end finds the last entry at once. A later insertion makes the map again when due.
    void DropIndex();
    // Empties the list and frees its storage.
    void Clear();

    // Lists at least this long keep the per-plug map.
    static constexpr int kIndexThreshold = 24;

    // Moves whenever the entries of any list change (or a list holding entries goes), so that an
    // answer read from connections, such as a node's parent, can be kept until it moves.
    static std::uint64_t GetGeneration() { return sGeneration.load(std::memory_order_relaxed); }

private:
    static void NoteChange() { sGeneration.fetch_add(1, std::memory_order_relaxed); }
    static std::atomic<std::uint64_t> sGeneration;

    // Keys take the high bits of a word whose low ones hold the flag byte and the live mark: an
    // entry is two words, as the long lists of a scene's hubs hold one per object.
    static constexpr int kKeyShift = 9;
    static constexpr std::uint64_t kMaxKey = (std::uint64_t(1) << (64 - kKeyShift)) - 1;
    struct Entry {
        KPlug* plug;
        std::uint64_t word;

        static Entry Make(KPlug* plug, std::uint64_t key, std::uint8_t flags) {
            return Entry{plug, key << kKeyShift | std::uint64_t(flags) << 1 | 1u};
        }
        std::uint64_t Key() const { return word >> kKeyShift; }
        std::uint8_t Flags() const { return static_cast<std::uint8_t>(word >> 1); }
        bool Live() const { return (word & 1u) != 0; }
        void Kill() { word &= ~std::uint64_t(1); }
        void SetKey(std::uint64_t key) {
            word = key << kKeyShift | (word & ((std::uint64_t(1) << kKeyShift) - 1));
        }
    };
    // Per plug: how many entries hold it and the key of the last one, in one word (the key high,
    // the count in the low bits). A count that reaches its ceiling stays there: the plug's last
    // entry leaving then looks back along the list for another one.
    struct Occurrences {
        static constexpr std::uint64_t kCountMask = (std::uint64_t(1) << kKeyShift) - 1;
        std::uint64_t word;

        std::uint64_t LastKey() const { return word >> kKeyShift; }
        void SetLastKey(std::uint64_t key) { word = key << kKeyShift | (word & kCountMask); }
        std::uint64_t Count() const { return word & kCountMask; }
        bool Saturated() const { return Count() == kCountMask; }
        void AddOne() {
            if (!Saturated()) ++word;
        }
        // Answers whether the plug may have other entries.
        bool DropOne() {
            if (!Saturated()) --word;
            return Count() > 0;
        }
    };
    // Plug -> occurrences in one open-addressed table (linear probing): a list of n plugs costs
    // one block, not n nodes. A plug whose last entry leaves keeps its slot, with no entries,
    // until the table is next made again (a hub emptied by a teardown would otherwise shift a
    // run of slots back at every removal); the rebuild leaves such slots out.
    class Index {
    public:
        explicit Index(std::size_t expected);
        // Null when the plug has no entries.
        Occurrences* Find(const KPlug* plug);
        // The plug's record, added with a zero count when absent.
        Occurrences& FindOrAdd(const KPlug* plug);
        // The plug has no entries left.
        void Erase(const KPlug* plug);
        void Clear();

    private:
        struct Slot {
            const KPlug* plug;  // null: free
            Occurrences occurrences;
        };
        // Inline, as the other hot steps below: the library is built position-independent, and
        // a function it exports would otherwise stay a call of its own, every connection paying
        // for it.
        inline std::size_t Home(const KPlug* plug) const;
        inline std::size_t Probe(const KPlug* plug) const;
        void Grow();

        // A power of two, at most three quarters full; a hub's table is megabytes, kept for the
        // next read's hubs once freed.
        KLargeArray<Slot> mSlots;
        std::size_t mUsed = 0;  // slots holding a plug, with entries or without
        // The slot the last probe ended at: a removal finds its plug, then finds it again to
        // update it and once more to erase it. A slot holding the plug is the plug's slot.
        mutable std::size_t mLastSlot = 0;
    };

    static constexpr std::uint64_t kKeySpacing = std::uint64_t(1) << 20;

    // Counts of live entries over the places, as a Fenwick tree (1-based); kept only while some
    // entry is dead.
    class LiveTree {
    public:
        // Every one of the places live.
        void Build(std::size_t places);
        // The storage stays: a long list that loses entries out of order builds the counts again
        // and again, and handing a block that large back to the heap is costly each time.
        void Clear() { mSums.clear(); }
        bool IsEmpty() const { return mSums.empty(); }
        // Drops the last place.
        void PopBack() { mSums.pop_back(); }
        // A new last place.
        void Append(bool live);
        void Kill(std::size_t place);
        // Live places before the place.
        std::size_t CountBefore(std::size_t place) const;
        // The place of the live entry with that index.
        std::size_t Select(std::size_t index) const;

    private:
        std::vector<std::int32_t> mSums;  // mSums[0] unused
    };

    // While the dead entries are the first places (removals from the front) they need no counts.
    bool DeadArePrefix() const { return mEntries.Long()->live.IsEmpty(); }
    std::size_t PlaceOf(int index) const {
        const auto i = static_cast<std::size_t>(index);
        if (mEntries.Dead() == 0) return i;
        if (DeadArePrefix()) return i + mEntries.Dead();
        const LongList& extras = *mEntries.Long();
        if (extras.foundGeneration == GetGeneration() && extras.foundIndex == i) {
            return extras.foundPlace;
        }
        return extras.live.Select(i);
    }
    int IndexOfPlace(std::size_t place) const {
        if (mEntries.Dead() == 0) return static_cast<int>(place);
        return static_cast<int>(DeadArePrefix() ? place - mEntries.Dead()
                                                : mEntries.Long()->live.CountBefore(place));
    }
    std::uint64_t KeyAt(int index) const { return mEntries[PlaceOf(index)].Key(); }
    // The index of the live entry with the key, or -1; its place too when place is not null.
    int IndexOfKey(std::uint64_t key, std::size_t* place = nullptr) const;
    // The place of that entry; false when IndexOfKey would answer -1.
    inline bool PlaceOfKey(std::uint64_t key, std::size_t& place) const;
    // The place of the plug's last entry; false when it has none.
    inline bool PlaceOfLast(const KPlug* plug, std::size_t& place) const;
    inline std::uint64_t MakeKey(int index);
    void Renumber();
    void BuildIndex();
    inline void IndexAdd(const Entry& entry);
    void IndexRemove(std::size_t place);
    void IndexRemove(std::size_t place, Occurrences& occurrences);
    void EraseEntry(std::size_t place);
    // At most this many live entries move to keep the dead entries a prefix.
    static constexpr std::size_t kShiftedRun = 8;
    bool CanShiftFrontOver(std::size_t place) const;
    void ShiftFrontOver(std::size_t place);
    // Takes the live entry at the place out of the list.
    void RemovePlace(std::size_t place);
    void RemoveLongPlace(std::size_t place);
    void DropLastPlaces();

    // What only long lists carry, in one block: the per-plug map and, while entries are dead,
    // their live counts.
    struct LongList {
        Index index;
        LiveTree live;
        // The place of the entry the last search found, while no list has changed since: a
        // disconnection finds the entry, then removes it by index, and the index would otherwise
        // be counted back to a place through the live counts.
        mutable std::uint64_t foundGeneration = 0;
        mutable std::size_t foundIndex = 0;
        mutable std::size_t foundPlace = 0;
    };

    // The entries in list order (dead ones included), with the dead count and the long-list
    // extras. The first few entries live in the store itself, which a plug makes with its first
    // connection: an object of a scene (three destinations, a few sources) needs no block beyond
    // it. Longer lists move to one heap block.
    class Store {
    public:
        Store() = default;
        ~Store() { Release(); }
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;

        std::size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        Entry* begin() const { return Data(); }
        Entry* end() const { return Data() + mSize; }
        Entry& operator[](std::size_t place) const { return Data()[place]; }
        Entry& back() const { return Data()[mSize - 1]; }
        inline void push_back(const Entry& entry);
        void pop_back() { --mSize; }
        void insert(std::size_t place, const Entry& entry);
        void erase(std::size_t place);
        // Keeps the first places only.
        void truncate(std::size_t places) { mSize = static_cast<std::uint32_t>(places); }
        // No entries; the storage stays.
        void clear() { truncate(0); }
        // Frees the heap block and the extras.
        void Release();

        std::uint32_t Dead() const { return mDead; }
        void SetDead(std::uint32_t dead) { mDead = dead; }
        LongList* Long() const { return mLong; }
        // Takes the extras over (null drops them).
        void SetLong(LongList* extras);

    private:
        static constexpr std::uint32_t kInPlace = 3;
        Entry* Data() const { return mData; }
        // The heap block, or null while the entries are in place.
        Entry* Heap() const { return mData == mInPlace ? nullptr : mData; }
        void Reserve(std::size_t places);
        // Gives the heap block back, if any; the fields are the caller's to reset.
        void ReleaseHeap() noexcept;

        std::uint32_t mSize = 0;
        std::uint32_t mCapacity = kInPlace;
        std::uint32_t mDead = 0;
        LongList* mLong = nullptr;
        Entry mInPlace[kInPlace] = {};
        // The entries: in place, or the heap block. The list never moves (its plug holds it in
        // a block of its own), so the pointer stays right.
        Entry* mData = mInPlace;
    };

    Store mEntries;
};
