#include "core/support/ksorted_map.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/support/kmemory.h"
#include "platform/crt_string.h"

namespace {

// The position of the first of count sorted pairs that is not before the searched one.
template <class Pair, class IsBefore>
int PartitionPoint(const Pair* pairs, int count, IsBefore isBefore) {
    if (count <= 0) return 0;
    return static_cast<int>(std::partition_point(pairs, pairs + count, isBefore) - pairs);
}

}  // namespace

// ---- KSortedMap -------------------------------------------------------------------------------

KSortedMap::KSortedMap(int blockSize) : mPairs(blockSize, sizeof(Pair)) {}

// First position whose key is not less than the given one.
int KSortedMap::LowerBound(Key key) {
    return PartitionPoint(Pairs(), GetCount(), [key](const Pair& pair) {
        return static_cast<std::uint64_t>(pair.mKey) < static_cast<std::uint64_t>(key);
    });
}

bool KSortedMap::Add(Key key, void* value) {
    Sort();
    const Pair pair{key, value};
    return mPairs.InsertAt(LowerBound(key), &pair) >= 0;
}

void* KSortedMap::Find(Key key, int* index) {
    Sort();
    const int position = LowerBound(key);
    const bool found = position < GetCount() && Pairs()[position].mKey == key;
    if (index) *index = found ? position : -1;
    return found ? Pairs()[position].mValue : nullptr;
}

void* KSortedMap::GetAt(int index, Key* key) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Sort();
    if (key) *key = Pairs()[index].mKey;
    return Pairs()[index].mValue;
}

void KSortedMap::Clear() {
    mPairs.Clear();
    mNeedsSorting = false;
}

void KSortedMap::Sort() {
    if (!mNeedsSorting) return;
    std::sort(Pairs(), Pairs() + GetCount(), [](const Pair& a, const Pair& b) {
        return static_cast<std::uint64_t>(a.mKey) < static_cast<std::uint64_t>(b.mKey);
    });
    mNeedsSorting = false;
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

bool KSortedNameMap::Insert(const char* name, void* value) {
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(KMemoryMalloc(length + 1));
    if (!copy) return false;
    std::memcpy(copy, name, length + 1);
    Sort();
    const Pair pair{copy, value};
    if (mPairs.InsertAt(LowerBound(copy), &pair) < 0) {
        KMemoryFree(copy);
        return false;
    }
    return true;
}

void* KSortedNameMap::Find(const char* name, int* index) {
    Sort();
    const int position = name ? LowerBound(name) : GetCount();
    const bool found = position < GetCount() && Compare(Pairs()[position].mName, name) == 0;
    if (index) *index = found ? position : -1;
    return found ? Pairs()[position].mValue : nullptr;
}

void* KSortedNameMap::GetAt(int index, char** name) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Sort();
    if (name) *name = Pairs()[index].mName;
    return Pairs()[index].mValue;
}

void** KSortedNameMap::GetValueRefAt(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    Sort();
    return &Pairs()[index].mValue;
}

void KSortedNameMap::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    Sort();
    KMemoryFree(Pairs()[index].mName);
    mPairs.RemoveAt(index);
}

bool KSortedNameMap::Remove(const char* name) {
    int index = -1;
    if (!Find(name, &index)) return false;
    RemoveAt(index);
    return true;
}

void KSortedNameMap::Clear() {
    for (int i = 0; i < GetCount(); ++i) KMemoryFree(Pairs()[i].mName);
    mPairs.Clear();
    mNeedsSorting = false;
}

void KSortedNameMap::Sort() {
    if (!mNeedsSorting) return;
    std::sort(Pairs(), Pairs() + GetCount(),
              [this](const Pair& a, const Pair& b) { return Compare(a.mName, b.mName) < 0; });
    mNeedsSorting = false;
}

void KSortedNameMap::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == mCaseSensitive) return;
    mCaseSensitive = caseSensitive;
    if (GetCount() > 1) mNeedsSorting = true;
}

// ---- Red-black trees --------------------------------------------------------------------------

namespace {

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
    KMapTreeNode* pivot = node->mRight;
    node->mRight = pivot->mLeft;
    if (pivot->mLeft) pivot->mLeft->mParent = node;
    pivot->mParent = node->mParent;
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
    while (node->mParent && KMapIsRed(node->mParent)) {
        KMapTreeNode* parent = node->mParent;
        KMapTreeNode* grandparent = parent->mParent;
        if (!grandparent) break;  // a red root: recoloured below
        const bool parentIsLeft = parent == grandparent->mLeft;
        KMapTreeNode* uncle = parentIsLeft ? grandparent->mRight : grandparent->mLeft;
        if (KMapIsRed(uncle)) {
            KMapSetBlack(parent);
            KMapSetBlack(uncle);
            KMapSetRed(grandparent);
            node = grandparent;
            continue;
        }
        if (parentIsLeft && node == parent->mRight) {
            RotateLeft(tree, parent);
            node = parent;
        } else if (!parentIsLeft && node == parent->mLeft) {
            RotateRight(tree, parent);
            node = parent;
        }
        KMapSetBlack(node->mParent);
        KMapSetRed(grandparent);
        if (parentIsLeft) {
            RotateRight(tree, grandparent);
        } else {
            RotateLeft(tree, grandparent);
        }
    }
    KMapSetBlack(tree.mRoot);
}

void KMapTreeLink(KMapTree& tree, KMapTreeNode* node, KMapTreeNode* parent, bool asLeftChild) {
    node->mParent = parent;
    node->mLeft = nullptr;
    node->mRight = nullptr;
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
        if (holder) KMemoryFree(holder->mBytes);
        delete holder;
        holder = nullptr;
        return true;
    }
    if (!holder) {
        holder = new (std::nothrow) KVizStreamValue;
        if (!holder) return false;
    } else {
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
