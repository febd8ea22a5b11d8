/*
 * Keeps pairs in arrays ordered by key or by name, links nodes into red-black trees and copies
 * byte-stream values. Both maps share the run helpers: an insertion appends one pair and lets
 * AddRun merge the tail, a plain look-up bisects the runs one by one, and anything that takes or
 * returns a position calls Settle first, so that positions refer to one ascending array. mRuns
 * describes mPairs and has to change with it. The tree half knows no keys: a caller picks the
 * parent and side, and KMapTreeLink does the linking and recolouring.
 */
#include "core/support/ksorted_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/support/kmemory.h"
#include "platform/crt_string.h"

namespace {

// The position of the first of count sorted pairs that is not before the searched one.
template <class Pair, class IsBefore>
int PartitionPoint(const Pair* pairs, int count, IsBefore isBefore) {
    // Returning early keeps std::partition_point off an empty array. When every pair is before the
    // searched one the answer is count, so callers test the position against the end before they
    // read a pair.
    if (count <= 0) return 0;
    return static_cast<int>(std::partition_point(pairs, pairs + count, isBefore) - pairs);
}

// Merges the adjacent sorted runs [first, middle) and [middle, last), the second one newer: on
// equal keys its pairs go first. The newer run is set aside and the merge fills from the back.
template <class Pair, class Less>
void MergeNewerRun(Pair* pairs, int first, int middle, int last, Less less) {
    // The merge writes over [middle, last), so the newer pairs must be copied out first.
    const std::vector<Pair> newer(pairs + middle, pairs + last);
    int older = middle - 1;
    int taken = static_cast<int>(newer.size()) - 1;
    int out = last - 1;
    // Once the newer pairs are used up, the older ones left are already in place. With older 3, 5
    // and newer 5', 7 the slots fill from the back as 7, 5, 5', and 3 stays where it was.
    while (taken >= 0) {
        const Pair& candidate = newer[static_cast<std::size_t>(taken)];
        // An older pair that is equal is placed now, behind the newer one that follows it to the
        // front. Testing for strictly greater instead would reverse the order of equal keys.
        if (older >= first && !less(pairs[older], candidate)) {
            pairs[out--] = pairs[older--];
        } else {
            pairs[out--] = candidate;
            --taken;
        }
    }
}

// The pair just appended at count - 1 becomes a run; then the last two runs merge while the last
// is at least as long as the one before.
template <class Pair, class Less>
void AddRun(KSortedRuns& runs, Pair* pairs, int count, Less less) {
    // The first run has no entry, since it starts at 0. Appending four pairs gives run lengths 1,
    // then 2, then 2 and 1; the fourth makes 2, 1, 1, which collapses to 2, 2 and then to 4.
    if (count > 1) runs.mStarts.push_back(count - 1);
    while (!runs.mStarts.empty()) {
        const int last = runs.mStarts.back();
        const int before = runs.mStarts.size() > 1 ? runs.mStarts[runs.mStarts.size() - 2] : 0;
        if (count - last < last - before) break;
        MergeNewerRun(pairs, before, last, count, less);
        runs.mStarts.pop_back();
    }
}

template <class Pair, class Less>
void MergeAllRuns(KSortedRuns& runs, Pair* pairs, int count, Less less) {
    // From the back: the short runs merge first, so the total work stays O(n).
    while (!runs.mStarts.empty()) {
        // The start is popped before the next one is read, so back() then names the run before.
        // With starts 4 and 6 and seven pairs, [4, 6) merges with [6, 7), then [0, 4) with [4, 7).
        const int last = runs.mStarts.back();
        runs.mStarts.pop_back();
        const int before = runs.mStarts.empty() ? 0 : runs.mStarts.back();
        // [last, count) is one run by now: merge it with the run before.
        MergeNewerRun(pairs, before, last, count, less);
    }
}

// The newest pair whose key equals the searched one, looking through the runs from the newest;
// null when none. matches(pair) tells equality, isBefore(pair) orders.
template <class Pair, class IsBefore, class Matches>
Pair* FindInRuns(const KSortedRuns& runs, Pair* pairs, int count, IsBefore isBefore,
                 Matches matches) {
    int end = count;
    // r counts down from the newest run to 0, the run without an entry in mStarts. The first match
    // ends the search, and it is the same pair that would come first among its equals after a full
    // merge.
    for (std::size_t r = runs.mStarts.size() + 1; r-- > 0;) {
        const int begin = r == 0 ? 0 : runs.mStarts[r - 1];
        const int position = begin + PartitionPoint(pairs + begin, end - begin, isBefore);
        if (position < end && matches(pairs[position])) return &pairs[position];
        end = begin;
    }
    return nullptr;
}

bool KeyLess(std::uintptr_t a, std::uintptr_t b) {
    return static_cast<std::uint64_t>(a) < static_cast<std::uint64_t>(b);
}

}  // namespace

// ---- KSortedMap -------------------------------------------------------------------------------

KSortedMap::KSortedMap(int blockSize) : mPairs(blockSize, sizeof(Pair)) {}

// First position whose key is not less than the given one; the runs are merged.
int KSortedMap::LowerBound(Key key) {
    return PartitionPoint(Pairs(), GetCount(),
                          [key](const Pair& pair) { return KeyLess(pair.mKey, key); });
}

void KSortedMap::Settle() {
    // Sorting comes first because merging relies on each run being in order; a sort that does
    // happen also leaves a single run, and the merge then has nothing to do.
    Sort();
    MergeAllRuns(mRuns, Pairs(), GetCount(),
                 [](const Pair& a, const Pair& b) { return KeyLess(a.mKey, b.mKey); });
}

bool KSortedMap::Add(Key key, void* value) {
    Sort();
    const Pair pair{key, value};
    // A negative result leaves mRuns untouched, so it still describes the pairs that are there.
    if (mPairs.InsertAt(GetCount(), &pair) < 0) return false;
    AddRun(mRuns, Pairs(), GetCount(),
           [](const Pair& a, const Pair& b) { return KeyLess(a.mKey, b.mKey); });
    return true;
}

void* KSortedMap::Find(Key key, int* index) {
    // A position only has meaning in the merged array, so asking for one pays for Settle. Callers
    // that need just the value should pass no index and let the runs stay as they are.
    if (index) {
        Settle();
        const int position = LowerBound(key);
        const bool found = position < GetCount() && Pairs()[position].mKey == key;
        *index = found ? position : -1;
        return found ? Pairs()[position].mValue : nullptr;
    }
    Sort();
    const Pair* found = FindInRuns(
        mRuns, Pairs(), GetCount(), [key](const Pair& pair) { return KeyLess(pair.mKey, key); },
        [key](const Pair& pair) { return pair.mKey == key; });
    return found ? found->mValue : nullptr;
}

void* KSortedMap::GetAt(int index, Key* key) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Settle();
    if (key) *key = Pairs()[index].mKey;
    return Pairs()[index].mValue;
}

void KSortedMap::Clear() {
    mPairs.Clear();
    mNeedsSorting = false;
    // Starts left over from the old pairs would make the next merge or look-up read beyond the new
    // ones.
    mRuns.Reset();
}

void KSortedMap::Sort() {
    if (!mNeedsSorting) return;
    std::sort(Pairs(), Pairs() + GetCount(),
              [](const Pair& a, const Pair& b) { return KeyLess(a.mKey, b.mKey); });
    mNeedsSorting = false;
    mRuns.Reset();
}

// ---- KSortedNameMap ---------------------------------------------------------------------------

KSortedNameMap::KSortedNameMap(int blockSize) : mPairs(blockSize, sizeof(Pair)) {}

int KSortedNameMap::Compare(const char* a, const char* b) const {
    // strcmp compares as unsigned characters, a shorter prefix first.
    return mCaseSensitive ? std::strcmp(a, b) : _stricmp(a, b);
}

int KSortedNameMap::LowerBound(const char* name) {
    return PartitionPoint(Pairs(), GetCount(),
                          [this, name](const Pair& pair) { return Compare(pair.mName, name) < 0; });
}

void KSortedNameMap::Settle() {
    Sort();
    MergeAllRuns(mRuns, Pairs(), GetCount(),
                 [this](const Pair& a, const Pair& b) { return Compare(a.mName, b.mName) < 0; });
}

bool KSortedNameMap::Insert(const char* name, void* value) {
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    // The copy is made before the array is touched, so a failed allocation changes nothing. From a
    // successful append on, the pair owns it.
    auto* copy = static_cast<char*>(KMemoryMalloc(length + 1));
    if (!copy) return false;
    std::memcpy(copy, name, length + 1);
    // After a change of case sensitivity the stored runs may be out of order under the new
    // comparison; they must be sorted before AddRun merges the new pair into them.
    Sort();
    const Pair pair{copy, value};
    if (mPairs.InsertAt(GetCount(), &pair) < 0) {
        KMemoryFree(copy);
        return false;
    }
    AddRun(mRuns, Pairs(), GetCount(),
           [this](const Pair& a, const Pair& b) { return Compare(a.mName, b.mName) < 0; });
    return true;
}

void* KSortedNameMap::Find(const char* name, int* index) {
    if (!name) {
        if (index) *index = -1;
        return nullptr;
    }
    if (index) {
        Settle();
        const int position = LowerBound(name);
        const bool found = position < GetCount() && Compare(Pairs()[position].mName, name) == 0;
        *index = found ? position : -1;
        return found ? Pairs()[position].mValue : nullptr;
    }
    Sort();
    const Pair* found = FindInRuns(
        mRuns, Pairs(), GetCount(),
        [this, name](const Pair& pair) { return Compare(pair.mName, name) < 0; },
        [this, name](const Pair& pair) { return Compare(pair.mName, name) == 0; });
    return found ? found->mValue : nullptr;
}

void* KSortedNameMap::GetAt(int index, char** name) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Settle();
    if (name) *name = Pairs()[index].mName;
    return Pairs()[index].mValue;
}

void** KSortedNameMap::GetValueRefAt(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Settle();
    // The address points into the pair array, so it stands for this value only until pairs are
    // inserted, removed or reordered.
    return &Pairs()[index].mValue;
}

void KSortedNameMap::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    // With a single run there are no starts in mRuns that closing the gap could make wrong.
    Settle();
    KMemoryFree(Pairs()[index].mName);
    mPairs.RemoveAt(index);
}

bool KSortedNameMap::Remove(const char* name) {
    int index = -1;
    // Passing an index makes Find settle the map, so the position still holds when RemoveAt uses
    // it.
    if (!Find(name, &index)) return false;
    RemoveAt(index);
    return true;
}

void KSortedNameMap::Clear() {
    for (int i = 0; i < GetCount(); ++i) KMemoryFree(Pairs()[i].mName);
    mPairs.Clear();
    mNeedsSorting = false;
    mRuns.Reset();
}

void KSortedNameMap::Sort() {
    if (!mNeedsSorting) return;
    std::sort(Pairs(), Pairs() + GetCount(),
              [this](const Pair& a, const Pair& b) { return Compare(a.mName, b.mName) < 0; });
    mNeedsSorting = false;
    mRuns.Reset();
}

void KSortedNameMap::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == mCaseSensitive) return;
    mCaseSensitive = caseSensitive;
    // The work is left to the next Sort, so switching back and forth costs one sort at most. Fewer
    // than two pairs are in order under either comparison.
    if (GetCount() > 1) mNeedsSorting = true;
}

// ---- Red-black trees --------------------------------------------------------------------------

namespace {

// Sets only the downward link; the caller updates the parent pointer of the node that moves up.
void ReplaceChild(KMapTree& tree, KMapTreeNode* parent, KMapTreeNode* from, KMapTreeNode* to) {
    if (!parent) {
        tree.mRoot = to;
    } else if (parent->mLeft == from) {
        parent->mLeft = to;
    } else {
        parent->mRight = to;
    }
}

void RotateLeft(KMapTree& tree, KMapTreeNode* node) {
    // The right child must exist. It takes node's place, and its left subtree, whose keys lie
    // between the two, becomes node's right one, so the ordering is kept.
    KMapTreeNode* pivot = node->mRight;
    node->mRight = pivot->mLeft;
    if (pivot->mLeft) pivot->mLeft->mParent = node;
    pivot->mParent = node->mParent;
    // Has to run while node's parent pointer still names the old parent.
    ReplaceChild(tree, node->mParent, node, pivot);
    pivot->mLeft = node;
    node->mParent = pivot;
}

void RotateRight(KMapTree& tree, KMapTreeNode* node) {
    KMapTreeNode* pivot = node->mLeft;
    node->mLeft = pivot->mRight;
    if (pivot->mRight) pivot->mRight->mParent = node;
    pivot->mParent = node->mParent;
    ReplaceChild(tree, node->mParent, node, pivot);
    pivot->mRight = node;
    node->mParent = pivot;
}

}  // namespace

void KMapRebalanceAfterInsert(KMapTree& tree, KMapTreeNode* node) {
    // Only a red node under a red parent can be wrong here. Linking 1, 2, 3 in ascending order
    // puts red 3 under red 2 with no uncle: rotating 1 to the left leaves black 2 above red 1 and
    // red 3.
    while (node->mParent && KMapIsRed(node->mParent)) {
        KMapTreeNode* parent = node->mParent;
        KMapTreeNode* grandparent = parent->mParent;
        if (!grandparent) break;  // a red root: recoloured below
        const bool parentIsLeft = parent == grandparent->mLeft;
        KMapTreeNode* uncle = parentIsLeft ? grandparent->mRight : grandparent->mLeft;
        // With a red uncle, recolouring is enough locally, but the grandparent is now red and may
        // clash with its own parent, so the check moves two levels up.
        if (KMapIsRed(uncle)) {
            KMapSetBlack(parent);
            KMapSetBlack(uncle);
            KMapSetRed(grandparent);
            node = grandparent;
            continue;
        }
        // An inner grandchild is first rotated to the outside, because the rotation of the
        // grandparent below only mends a straight line of two red nodes.
        if (parentIsLeft && node == parent->mRight) {
            RotateLeft(tree, parent);
            node = parent;
        } else if (!parentIsLeft && node == parent->mLeft) {
            RotateRight(tree, parent);
            node = parent;
        }
        // Read through node again, since after the rotation above the upper node of the red pair
        // is no longer parent.
        KMapSetBlack(node->mParent);
        KMapSetRed(grandparent);
        if (parentIsLeft) {
            RotateRight(tree, grandparent);
        } else {
            RotateLeft(tree, grandparent);
        }
    }
    // The recolouring may have reached the root. Blackening it adds one black node to every path
    // alike, so the paths stay balanced.
    KMapSetBlack(tree.mRoot);
}

void KMapTreeLink(KMapTree& tree, KMapTreeNode* node, KMapTreeNode* parent, bool asLeftChild) {
    // The slot under parent must be free, as its link is overwritten. The new node starts as a
    // leaf because the rotations follow these links.
    node->mParent = parent;
    node->mLeft = nullptr;
    node->mRight = nullptr;
    // A red leaf leaves the number of black nodes on each path unchanged, so the only rule it can
    // break is the one against two reds in a row.
    KMapSetRed(node);
    if (!parent) {
        tree.mRoot = node;
    } else if (asLeftChild) {
        parent->mLeft = node;
    } else {
        parent->mRight = node;
    }
    ++tree.mCount;
    KMapRebalanceAfterInsert(tree, node);
}

// ---- KVizStreamValue --------------------------------------------------------------------------

bool KVizStreamValue::Assign(KVizStreamValue*& holder, const KVizStreamValue* source) {
    // Assigning a value to itself would free the bytes it is about to copy.
    if (holder == source) return true;
    if (!source) {
        // The struct has no destructor, so deleting it would not release its bytes.
        if (holder) KMemoryFree(holder->mBytes);
        delete holder;
        holder = nullptr;
        return true;
    }
    if (!holder) {
        holder = new (std::nothrow) KVizStreamValue;
        if (!holder) return false;
    } else {
        // Pointer and count are cleared together, so if the allocation below fails the holder does
        // not refer to freed bytes.
        KMemoryFree(holder->mBytes);
        holder->mBytes = nullptr;
        holder->mCount = 0;
    }
    if (source->mCount == 0 || !source->mBytes) return true;
    void* bytes = KMemoryMalloc(source->mCount);
    if (!bytes) return false;
    std::memcpy(bytes, source->mBytes, source->mCount);
    holder->mBytes = bytes;
    holder->mCount = source->mCount;
    return true;
}
