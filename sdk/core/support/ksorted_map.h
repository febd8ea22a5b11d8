#pragma once
// Sorted tables searched by bisection, the red-black insertion fix-up of the registry trees, and
// the byte-stream value that stream properties hold.

#include <cstdint>
#include <vector>

#include "core/support/kitem_array.h"

// How the sorted maps keep insertion cheap: a new pair is appended as a sorted run of its own, and
// runs at the end are merged while the newest is at least as long as the one before it, so the
// run lengths halve along the array and each pair is merged O(log n) times. Look-ups by key
// bisect each run; anything that needs positions first merges every run into one (O(n), once per
// batch of insertions). Among equal keys the newer pair comes first, in every run and in every
// merge, so the merged order is the one that inserting each pair at its place would give.
class KSortedRuns {
public:
    // Start of every run after the first.
    std::vector<int> mStarts;

    bool IsSingle() const { return mStarts.empty(); }
    void Reset() { mStarts.clear(); }
};

// (key, value) pairs in ascending key order. Keys are pointer-sized numbers (object addresses or
// small integers) compared as unsigned 64-bit values; values are opaque pointers that the map
// never owns. Equal keys may occur more than once.
class KSortedMap {
public:
    using Key = std::uintptr_t;

    explicit KSortedMap(int blockSize);
    ~KSortedMap() { Clear(); }
    KSortedMap(const KSortedMap&) = delete;
    KSortedMap& operator=(const KSortedMap&) = delete;
    KSortedMap(KSortedMap&&) noexcept = default;
    KSortedMap& operator=(KSortedMap&&) noexcept = default;

    // Inserts before any equal keys already present. False, with nothing changed, when the pair
    // array cannot grow.
    bool Add(Key key, void* value);
    // The value of a pair with this key and its position, or null and -1. index may be null.
    void* Find(Key key, int* index = nullptr);
    // The value at the position and its key through key (when given); null out of range.
    void* GetAt(int index, Key* key = nullptr);
    // Frees the pairs.
    void Clear();
    void Destroy() { Clear(); }
    void Sort();

    int GetCount() const { return mPairs.GetCount(); }
    int GetBlocks() const { return mPairs.GetBlocks(); }
    int GetBlockSize() const { return mPairs.GetBlockSize(); }

private:
    struct Pair {
        Key mKey;
        void* mValue;
    };
    Pair* Pairs() { return static_cast<Pair*>(mPairs.GetBuffer()); }
    int LowerBound(Key key);
    // Merges every run into one.
    void Settle();

    KItemArray mPairs;
    bool mNeedsSorting = false;
    KSortedRuns mRuns;
};

// The same table keyed by zero-terminated names. The map owns a copy of every name (made with
// KMemoryMalloc) and frees it when the pair goes; values are not owned. Names compare without
// regard to case unless the map is made case-sensitive, then byte-wise as unsigned characters.
class KSortedNameMap {
public:
    explicit KSortedNameMap(int blockSize);
    ~KSortedNameMap() { Clear(); }
    KSortedNameMap(const KSortedNameMap&) = delete;
    KSortedNameMap& operator=(const KSortedNameMap&) = delete;

    // Inserts a copy of the name before any equal names already present. False, with nothing
    // changed, for a null name or when memory cannot be obtained.
    bool Insert(const char* name, void* value);
    // The value of a pair with this name and its position, or null and -1. index may be null.
    void* Find(const char* name, int* index = nullptr);
    // The value at the position and its name through name (when given); null out of range.
    void* GetAt(int index, char** name = nullptr);
    // The address of the value at the position; null out of range.
    void** GetValueRefAt(int index);
    // Frees the name and closes the gap; out of range is ignored.
    void RemoveAt(int index);
    // Removes a pair with this name; a pair whose value is null counts as absent.
    bool Remove(const char* name);
    // Frees every name and the pairs.
    void Clear();
    void Destroy() { Clear(); }
    // Re-sorts when the order is stale (after the comparison changed).
    void Sort();

    bool IsCaseSensitive() const { return mCaseSensitive; }
    // The stored order follows the comparison, so changing it re-sorts at the next look-up.
    void SetCaseSensitive(bool caseSensitive);

    int GetCount() const { return mPairs.GetCount(); }
    int GetBlocks() const { return mPairs.GetBlocks(); }
    int GetBlockSize() const { return mPairs.GetBlockSize(); }

private:
    struct Pair {
        char* mName;
        void* mValue;
    };
    Pair* Pairs() { return static_cast<Pair*>(mPairs.GetBuffer()); }
    int Compare(const char* a, const char* b) const;
    int LowerBound(const char* name);
    void Settle();

    KItemArray mPairs;
    bool mNeedsSorting = false;
    bool mCaseSensitive = false;
    KSortedRuns mRuns;
};

// Node of the registries' red-black trees. The two low bits of the flags word hold the colour
// (0 red, 1 black); the other bits belong to the tree's owner.
struct KMapTreeNode {
    void* mValue = nullptr;
    KMapTreeNode* mParent = nullptr;
    KMapTreeNode* mLeft = nullptr;
    KMapTreeNode* mRight = nullptr;
    std::uint32_t mFlags = 0;
};

struct KMapTree {
    KMapTreeNode* mRoot = nullptr;
    int mCount = 0;
};

inline bool KMapIsBlack(const KMapTreeNode* node) {
    return node && (node->mFlags & 3u) == 1u;
}
inline bool KMapIsRed(const KMapTreeNode* node) {
    return node && (node->mFlags & 3u) == 0u;
}
inline void KMapSetBlack(KMapTreeNode* node) {
    node->mFlags = (node->mFlags & ~3u) | 1u;
}
inline void KMapSetRed(KMapTreeNode* node) {
    node->mFlags &= ~3u;
}

// Restores the red-black properties after the red node has been linked into the tree.
void KMapRebalanceAfterInsert(KMapTree& tree, KMapTreeNode* node);
// Links a new node as the left or right child of parent (or as the root when parent is null),
// colours it red, counts it and rebalances. The caller has found the place by its ordering.
void KMapTreeLink(KMapTree& tree, KMapTreeNode* node, KMapTreeNode* parent, bool asLeftChild);

// A byte-stream value held through a pointer that may be null.
struct KVizStreamValue {
    std::uint64_t mReserved = 0;
    void* mBytes = nullptr;  // KMemoryMalloc'd
    std::uint32_t mCount = 0;

    // Makes holder a copy of source: a null source frees holder's value and leaves it null;
    // otherwise holder's value is created when missing and its bytes replaced by a copy of the
    // source's. False when memory cannot be obtained; holder then keeps a value with no bytes.
    static bool Assign(KVizStreamValue*& holder, const KVizStreamValue* source);
};
