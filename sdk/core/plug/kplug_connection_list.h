#pragma once
// One ordered list of a plug's connections (its sources or its destinations): entries of plug and
// connection flag byte, duplicates allowed.
//
// The manager and the scene connect every object to one plug, so the list must not cost a linear
// search per look-up or a shift of the whole list per removal at either end:
// - entries sit in a vector with a free gap at the front, so removing or inserting near either
//   end moves only the shorter side;
// - each entry carries an order key that rises along the list, and once the list is long enough
//   a hash map gives, per plug, the key of its last entry, which a bisection turns into an index.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KPlug;

class KPlugConnectionList {
public:
    KPlugConnectionList() = default;
    KPlugConnectionList(const KPlugConnectionList&) = delete;
    KPlugConnectionList& operator=(const KPlugConnectionList&) = delete;

    int GetCount() const { return static_cast<int>(mEntries.size() - mHead); }
    // Not range-checked.
    KPlug* GetPlug(int index) const { return mEntries[mHead + index].plug; }
    std::uint8_t GetFlags(int index) const { return mEntries[mHead + index].flags; }

    // Index of the last entry holding the plug, or -1.
    int FindLast(const KPlug* plug) const;
    bool Contains(const KPlug* plug) const { return FindLast(plug) >= 0; }

    // Inserts before the entry at index (an index outside 0..count appends); answers the index.
    int Insert(int index, KPlug* plug, std::uint8_t flags);
    // Out-of-range indexes are ignored. The storage is kept.
    void RemoveAt(int index);
    // Empties the list and frees its storage.
    void Clear();

    // Lists at least this long keep the per-plug map.
    static constexpr int kIndexThreshold = 24;

private:
    struct Entry {
        KPlug* plug;
        std::uint64_t key;
        std::uint8_t flags;
    };
    // Per plug: how many entries hold it and the key of the last one.
    struct Occurrences {
        std::uint32_t count;
        std::uint64_t lastKey;
    };
    // Plug -> occurrences in one open-addressed table (linear probing, erasure by shifting the
    // following run back): a list of n plugs costs one block, not n nodes.
    class Index {
    public:
        explicit Index(std::size_t expected);
        // Null when the plug is absent.
        Occurrences* Find(const KPlug* plug);
        // The plug's record, added with a zero count when absent.
        Occurrences& FindOrAdd(const KPlug* plug);
        void Erase(const KPlug* plug);
        void Clear();

    private:
        struct Slot {
            const KPlug* plug;  // null: free
            Occurrences occurrences;
        };
        std::size_t Home(const KPlug* plug) const;
        std::size_t Probe(const KPlug* plug) const;
        void Grow();

        std::vector<Slot> mSlots;  // a power of two, at most half full
        std::size_t mUsed = 0;
    };

    static constexpr std::uint64_t kKeySpacing = std::uint64_t(1) << 20;
    static constexpr std::size_t kInitialCapacity = 2;

    std::uint64_t KeyAt(int index) const { return mEntries[mHead + index].key; }
    int IndexOfKey(std::uint64_t key) const;
    std::uint64_t MakeKey(int index);
    void Renumber();
    void BuildIndex();
    void IndexAdd(const Entry& entry);
    void IndexRemove(int index);
    void PlaceEntry(int index, const Entry& entry);
    void EraseEntry(int index);
    void CompactFront();

    std::vector<Entry> mEntries;
    std::size_t mHead = 0;  // entries before it are unused
    std::unique_ptr<Index> mIndex;
};
