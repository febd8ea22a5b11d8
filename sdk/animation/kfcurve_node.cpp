#include "animation/kfcurve_node.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/plug/kdata_type.h"
#include "platform/crt_string.h"

#include "animation/kfcurve_piece_block_internal.h"

namespace {

// Whether two names may be the same but for case. Most children asked for by name differ from the
// others in their first letter, and a plain letter that differs from another other than by case
// tells them apart without comparing whole names letter by letter. A byte outside plain ASCII
// may fold otherwise in some locales: such names are always compared in full.
bool MayEqualIgnoringCase(const char* a, const char* b) {
    const auto x = static_cast<unsigned char>(a[0]);
    const auto y = static_cast<unsigned char>(b[0]);
    if (x == y || x >= 0x80 || y >= 0x80) return true;
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int{c}; };
    return fold(x) == fold(y);
}

bool HasDataTypeNamed(const KFCurveNode& node, const char* typeName) {
    const KDataType* type = node.GetDataType();
    return type && type->GetName() && std::strcmp(type->GetName(), typeName) == 0;
}

// The data type that a one-letter group name stands for, or null.
const char* GroupDataTypeName(const char* segment, std::size_t length) {
    if (length != 1) return nullptr;
    switch (segment[0]) {
        case 'T':
            return "Lcl Translation";
        case 'R':
            return "Lcl Rotation";
        case 'S':
            return "Lcl Scaling";
        default:
            return nullptr;
    }
}

// Whether two ASCII first letters differ, case aside, as the comparison would find. A search
// walks a whole tree of names that mostly differ in their first letter: those are told apart
// here, without a call per letter.
bool FirstLettersDiffer(const char* name, const char* segment) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const unsigned char a = static_cast<unsigned char>(name[0]);
    const unsigned char b = static_cast<unsigned char>(segment[0]);
    return ((a | b) & 0x80) == 0 && lower(a) != lower(b);
}

bool SegmentMatches(const KFCurveNode& node, const char* segment, std::size_t length) {
    const char* name = node.GetName();
    if ((length == 0 || !FirstLettersDiffer(name, segment)) &&
        _strnicmp(name, segment, length) == 0 && name[length] == '\0') {
        return true;
    }
    const char* typeName = GroupDataTypeName(segment, length);
    return typeName && HasDataTypeNamed(node, typeName);
}

// The key of the curve nearest before (or after) the time, by the fractional key index nudged
// off an exact key; false when there is none strictly on that side.
bool NeighbourKeyTime(KFCurve& curve, KTime time, bool before, KTime& keyTime) {
    const double index = curve.FindKeyIndex(time);
    const double nudged = before ? std::floor(index - 0.000001) : std::ceil(index + 0.000001);
    if (nudged < 0.0 || nudged > curve.GetKeyCount() - 1) return false;
    keyTime = curve.GetKeyTime(static_cast<int>(nudged));
    return before ? keyTime < time : keyTime > time;
}

// Keeps the nearer of the best time so far and a candidate on the searched side.
void KeepNearest(bool before, KTime candidate, bool& found, KTime& best) {
    if (!found || (before ? candidate > best : candidate < best)) best = candidate;
    found = true;
}

struct KeySearch {
    KTime mTime;
    bool mBefore;
    bool mWithLayers;
    bool mFound = false;
    KTime mBest;
};

void SearchKeys(const KFCurveNode& node, const char* mask, KeySearch& search, int depth) {
    if (depth > KFCurveNode::kMaxNesting) return;
    KTime keyTime;
    if ((!mask || mask[0]) && node.GetCurve() &&
        NeighbourKeyTime(*node.GetCurve(), search.mTime, search.mBefore, keyTime)) {
        KeepNearest(search.mBefore, keyTime, search.mFound, search.mBest);
    }
    const bool withLayers = search.mWithLayers;
    search.mWithLayers = false;
    for (int i = 0; i < node.GetCount(); ++i) {
        if (mask && !mask[i]) continue;
        SearchKeys(*node.Get(i), mask ? mask + i : nullptr, search, depth + 1);
    }
    search.mWithLayers = withLayers;
    if (withLayers && node.GetNextLayer())
        SearchKeys(*node.GetNextLayer(), mask, search, depth + 1);
}

}  // namespace

// ---- construction and destruction --------------------------------------------------------------

KFCurveNode::NameRecord::NameRecord(const char* name, const char* userName, KDataType* type) {
    if (!name) name = "";
    if (!userName) userName = "";
    const std::size_t length = std::strlen(name);
    void* raw = ::operator new(sizeof(Block) + length + 1);
    char* text = static_cast<char*>(raw) + sizeof(Block);
    std::memcpy(text, name, length + 1);
    mBlock = new (raw) Block;
    mBlock->mUsers.store(1, std::memory_order_relaxed);
    mBlock->mHasApart = false;
    mBlock->mPlaced = false;
    mBlock->mDataType = type;
    if (std::strcmp(userName, name) == 0) return;
    try {
        SetUserName(userName);
    } catch (...) {
        Release(mBlock);
        throw;
    }
}

KFCurveNode::NameRecord::NameRecord(void* at, const char* name, std::size_t length,
                                    KDataType* type) {
    std::memcpy(static_cast<char*>(at) + sizeof(Block), name, length + 1);
    mBlock = new (at) Block;
    mBlock->mUsers.store(1, std::memory_order_relaxed);
    mBlock->mHasApart = false;
    mBlock->mPlaced = true;
    mBlock->mDataType = type;
}

KFCurveNode::NameRecord::NameRecord(const NameRecord& other) noexcept : mBlock(other.mBlock) {
    mBlock->mUsers.fetch_add(1, std::memory_order_relaxed);
}

KFCurveNode::NameRecord& KFCurveNode::NameRecord::operator=(const NameRecord& other) noexcept {
    other.mBlock->mUsers.fetch_add(1, std::memory_order_relaxed);
    Release(mBlock);
    mBlock = other.mBlock;
    return *this;
}

KFCurveNode::NameRecord::~NameRecord() {
    Release(mBlock);
}

void KFCurveNode::NameRecord::Release(Block* block) {
    if (block->mUsers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (block->mHasApart) ::operator delete(block->mApart);
    const bool placed = block->mPlaced;
#ifdef TREVANE_POISONING
    const std::size_t placedSize =
        placed ? PlacedSize(std::strlen(reinterpret_cast<const char*>(block + 1))) : 0;
#else
    // Only the sanitizers need the size.
    const std::size_t placedSize = 0;
#endif
    block->~Block();
    if (placed) {
        ReleasePiece(block, placedSize);
    } else {
        ::operator delete(block);
    }
}

void KFCurveNode::NameRecord::SetUserName(const char* userName) {
    if (!userName) userName = "";
    KDataType* const type = DataType();
    Apart* apart = nullptr;
    if (std::strcmp(userName, Name()) != 0) {
        const std::size_t length = std::strlen(userName);
        apart = static_cast<Apart*>(::operator new(offsetof(Apart, mUserName) + length + 1));
        apart->mDataType = type;
        std::memcpy(reinterpret_cast<char*>(apart) + offsetof(Apart, mUserName), userName,
                    length + 1);
    }
    if (mBlock->mHasApart) ::operator delete(mBlock->mApart);
    mBlock->mHasApart = apart != nullptr;
    if (apart) {
        mBlock->mApart = apart;
    } else {
        mBlock->mDataType = type;
    }
}

// Starts at 1, so that a kept generation of 0 never matches.
std::atomic<std::uint64_t> KFCurveNode::sShapeGeneration{1};

KFCurveNode::KFCurveNode(const char* name, const char* userName, KDataType* type, int layerType,
                         int layerId)
    : mNameRecord(name, userName, type) {
    SetLayerId(layerId);
    SetLayerType(layerType);
}

KFCurveNode::KFCurveNode(const KFCurveNode& source) : mNameRecord(source.mNameRecord) {
    StoreQuaternionInterpolation(source.GetQuaternionInterpolation());
    StoreRotationOrder(source.GetRotationOrder());
    CopyCache(source);
    SetLayerType(source.mLayerType);
}

KFCurveNode::ChildList::iterator KFCurveNode::ChildList::insert(const_iterator at,
                                                                KFCurveNode* child) {
    NoteShapeChange();
    const std::size_t index = static_cast<std::size_t>(at - mData);
    if (mSize == Capacity()) {
        if (Capacity() > (kLent - 1) / 2) throw std::bad_alloc();
        Grow(mSize == 0 ? 3 : mSize * 2);
    }
    std::memmove(mData + index + 1, mData + index, (mSize - index) * sizeof(KFCurveNode*));
    mData[index] = child;
    ++mSize;
    return mData + index;
}

void KFCurveNode::ChildList::Grow(std::uint32_t capacity) {
    auto** data = static_cast<KFCurveNode**>(::operator new(capacity * sizeof(KFCurveNode*)));
    if (mSize > 0) std::memcpy(data, mData, mSize * sizeof(KFCurveNode*));
    if (mData) Free(mData, mCapacity);
    mData = data;
    mCapacity = capacity;
}

void KFCurveNode::ChildList::Reserve(std::size_t count) {
    if (count <= Capacity() - mSize) return;
    if (count > (kLent - 1) - mSize) throw std::bad_alloc();
    Grow(static_cast<std::uint32_t>(mSize + count));
}

KFCurveNode::ChildList::iterator KFCurveNode::ChildList::erase(const_iterator at) {
    NoteShapeChange();
    const std::size_t index = static_cast<std::size_t>(at - mData);
    std::memmove(mData + index, mData + index + 1, (mSize - index - 1) * sizeof(KFCurveNode*));
    --mSize;
    return mData + index;
}

KFCurveNode::Cold& KFCurveNode::MakeCold() {
    if (!mCold) mCold = std::make_unique<Cold>(this);
    return *mCold;
}

void KFCurveNode::CopyCache(const KFCurveNode& source) {
    if (!source.mCold) {
        ForgetCache();
        if (mCold) mCold->mCacheValues.clear();
        return;
    }
    Cold& cold = MakeCold();
    cold.mCacheState = source.mCold->mCacheState;
    cold.mCacheTime = source.mCold->mCacheTime;
    cold.mCacheGeneration = source.mCold->mCacheGeneration;
    cold.mCacheValues = source.mCold->mCacheValues;
}

KFCurveNode::~KFCurveNode() {
    // Clear notes the change of shape.
    KFCurveNode::Clear();
    if (mParent) {
        ChildList& siblings = mParent->mChildren;
        // Children are usually deleted last first, so the search starts at the back.
        auto it = std::find(siblings.rbegin(), siblings.rend(), this);
        if (it != siblings.rend()) siblings.erase(std::next(it).base());
    }
}

KFCurveNode* KFCurveNode::Create(const char* name, KDataType* type, int layerType, int layerId) {
    const bool timeWarp = type && type->GetName() && std::strcmp(type->GetName(), "TimeWarp") == 0;
    return new (std::nothrow)
        KFCurveNode(name, timeWarp ? nullptr : name, type, layerType, layerId);
}

KFCurveNode* KFCurveNode::Duplicate() const {
    return new (std::nothrow) KFCurveNode(*this);
}

// ---- trees made at once ------------------------------------------------------------------------

static_assert(alignof(KFCurveNode) <= 8 && alignof(KFCurve) <= 8 && sizeof(void*) <= 8,
              "the pieces of a tree's block are aligned to 8 bytes");

// Deleting one of these, through any pointer to it, lets its piece go to its block.
struct KFCurveNode::PlacedNode final : KFCurveNode {
    PlacedNode(void* nameAt, const char* name, std::size_t length, KDataType* type, int layerType)
        : KFCurveNode(nameAt, name, length, type, layerType) {}
    static void operator delete(void* piece, std::size_t bytes) noexcept {
        ReleasePiece(piece, bytes);
    }
};

struct KFCurveNode::PlacedCurve final : KFCurve {
    static void operator delete(void* piece, std::size_t bytes) noexcept {
        ReleasePiece(piece, bytes);
    }
};

void KFCurveNode::ReleasePiece(void* piece, std::size_t bytes) noexcept {
    KFCurvePieceBlock::Release(piece, bytes);
}

KFCurveNode::KFCurveNode(void* nameAt, const char* name, std::size_t length, KDataType* type,
                         int layerType)
    : mNameRecord(nameAt, name, length, type) {
    // Without children yet, the type only needs storing.
    mLayerType = layerType;
}

std::size_t KFCurveNode::PlacedBytes(std::size_t nameLength, std::uint32_t children,
                                     bool withCurve) {
    std::size_t bytes = KFCurvePieceBlock::PieceSize(sizeof(PlacedNode)) +
                        KFCurvePieceBlock::PieceSize(NameRecord::PlacedSize(nameLength));
    if (children > 0) bytes += KFCurvePieceBlock::PieceSize(children * sizeof(KFCurveNode*));
    if (withCurve) bytes += KFCurvePieceBlock::PieceSize(sizeof(PlacedCurve));
    return bytes;
}

int KFCurveNode::PlacedPieces(std::uint32_t children, bool withCurve) {
    return 2 + (children > 0 ? 1 : 0) + (withCurve ? 1 : 0);
}

// Each node beside its name, list and curve, in the order a walk of the tree reads them.
KFCurveNode* KFCurveNode::PlaceNode(KFCurvePieceBlock& block, const char* name, std::size_t length,
                                    KDataType* type, int layerType, std::uint32_t children,
                                    bool withCurve, KFCurve** curves, int& curveCount) {
    void* nodeAt = block.Take(sizeof(PlacedNode));
    void* nameAt = block.Take(NameRecord::PlacedSize(length));
    KFCurveNode* node = ::new (nodeAt) PlacedNode(nameAt, name, length, type, layerType);
    if (children > 0) {
        node->mChildren.Lend(
            static_cast<KFCurveNode**>(block.Take(children * sizeof(KFCurveNode*))), children);
    }
    if (withCurve) {
        node->mCurve = ::new (block.Take(sizeof(PlacedCurve))) PlacedCurve();
        if (curves) curves[curveCount++] = node->mCurve;
    }
    return node;
}

namespace {

bool IsTimeWarpType(const KDataType* type) {
    return type && type->GetName() && std::strcmp(type->GetName(), "TimeWarp") == 0;
}

// The first few entries' numbers in place, more on the heap.
template <class T>
class EntryTable {
public:
    explicit EntryTable(int count) : mMore(count > kInPlace ? count : 0) {}
    T& operator[](int index) { return mMore.empty() ? mInPlace[index] : mMore[index]; }

private:
    static constexpr int kInPlace = 32;
    T mInPlace[kInPlace] = {};
    std::vector<T> mMore;
};

}  // namespace

void KFCurveNode::AddTree(const TreeEntry* entries, int count, KFCurve** curves) {
    PlaceTree(this, nullptr, entries, count, curves);
}

KFCurveNode* KFCurveNode::CreateWithTree(const TreeEntry& root, const TreeEntry* entries, int count,
                                         KFCurve** curves) {
    return PlaceTree(nullptr, &root, entries, count < 0 ? 0 : count, curves);
}

KFCurveNode* KFCurveNode::PlaceTree(KFCurveNode* outside, const TreeEntry* root,
                                    const TreeEntry* entries, int count, KFCurve** curves) {
    if (count <= 0 && !root) return nullptr;
    EntryTable<std::uint32_t> children(count);
    std::uint32_t top = 0;
    for (int i = 0; i < count; ++i) {
        const int parent = entries[i].mParent;
        if (parent < -1 || parent >= i) throw std::invalid_argument("not an earlier entry");
        ++(parent < 0 ? top : children[parent]);
    }
    // Room for the top entries: in the block for the root or for an outside node that never had
    // any, else made in the outside node's list first, while nothing is placed.
    const bool lendTop = top > 0 && (root || !outside->mChildren.HasRoom());
    if (!lendTop && outside) outside->mChildren.Reserve(top);
    const auto nameLength = [](const TreeEntry& entry) {
        return entry.mName ? std::strlen(entry.mName) : 0;
    };
    std::size_t bytes = lendTop ? KFCurvePieceBlock::PieceSize(top * sizeof(KFCurveNode*)) : 0;
    int pieces = lendTop ? 1 : 0;
    const auto countNode = [&](const TreeEntry& entry, std::uint32_t childCount) {
        bytes += PlacedBytes(nameLength(entry), childCount, entry.mWithCurve);
        pieces += PlacedPieces(childCount, entry.mWithCurve);
    };
    if (root) countNode(*root, 0);
    for (int i = 0; i < count; ++i) countNode(entries[i], children[i]);
    KFCurvePieceBlock* block = KFCurvePieceBlock::Make(bytes, pieces);

    int curveCount = 0;
    const auto place = [&](const TreeEntry& entry, std::uint32_t childCount) -> KFCurveNode* {
        return PlaceNode(*block, entry.mName ? entry.mName : "", nameLength(entry), entry.mType,
                         entry.mLayerType, childCount, entry.mWithCurve, curves, curveCount);
    };
    KFCurveNode* const made = root ? place(*root, top) : nullptr;
    KFCurveNode* const topParent = root ? made : outside;
    if (lendTop && !root) {
        outside->mChildren.Lend(static_cast<KFCurveNode**>(block->Take(top * sizeof(KFCurveNode*))),
                                top);
    }
    EntryTable<KFCurveNode*> nodes(count);
    for (int i = 0; i < count; ++i) {
        KFCurveNode* node = place(entries[i], children[i]);
        nodes[i] = node;
        const int at = entries[i].mParent;
        KFCurveNode* parent = at < 0 ? topParent : nodes[at];
        parent->mChildren.Append(node);
        if ((parent->mFlags & KFCURVENODE_REFERENCING) == 0) node->mParent = parent;
    }
    NoteShapeChange();
    // A time warp's empty user name is a block of its own.
    try {
        if (root && IsTimeWarpType(root->mType)) made->mNameRecord.SetUserName(nullptr);
        for (int i = 0; i < count; ++i) {
            if (IsTimeWarpType(entries[i].mType)) nodes[i]->mNameRecord.SetUserName(nullptr);
        }
    } catch (...) {
        if (root) {
            delete made;
        } else {
            for (int i = count - 1; i >= 0; --i) {
                if (entries[i].mParent < 0) outside->RemoveAndDelete(nodes[i]);
            }
        }
        throw;
    }
    return made;
}

KFCurveNode::TreeLayout::TreeLayout(const TreeEntry* entries, int count) {
    if (count > kMaxEntries) throw std::length_error("too many entries for a layout");
    for (int i = 0; i < count; ++i) {
        const TreeEntry& entry = entries[i];
        const int parent = entry.mParent;
        if (parent < -1 || parent >= i) throw std::invalid_argument("not an earlier entry");
        const char* name = entry.mName ? entry.mName : "";
        const std::size_t length = std::strlen(name);
        if (length >= kMaxNameBytes - mNameBytes) {
            throw std::length_error("names too long for a layout");
        }
        std::memcpy(mNames + mNameBytes, name, length + 1);
        mEntries[i] = {entry.mType, entry.mLayerType, parent, entry.mWithCurve,
                       IsTimeWarpType(entry.mType), 0, mNameBytes, length};
        mNameBytes += length + 1;
        ++(parent < 0 ? mTop : mEntries[parent].mChildren);
        mCount = i + 1;
    }
    for (int i = 0; i < mCount; ++i) {
        const Entry& entry = mEntries[i];
        mBytes += PlacedBytes(entry.mNameLength, entry.mChildren, entry.mWithCurve);
        mPieces += PlacedPieces(entry.mChildren, entry.mWithCurve);
    }
}

KFCurveNode* KFCurveNode::CreateWithTree(const TreeEntry& root, const TreeLayout& layout,
                                         KFCurve** curves) {
    const char* rootName = root.mName ? root.mName : "";
    const std::size_t rootLength = std::strlen(rootName);
    const std::size_t bytes = layout.mBytes + PlacedBytes(rootLength, layout.mTop, root.mWithCurve);
    const int pieces = layout.mPieces + PlacedPieces(layout.mTop, root.mWithCurve);
    KFCurvePieceBlock* block = KFCurvePieceBlock::Make(bytes, pieces);

    int curveCount = 0;
    KFCurveNode* const made = PlaceNode(*block, rootName, rootLength, root.mType, root.mLayerType,
                                        layout.mTop, root.mWithCurve, curves, curveCount);
    const int count = layout.GetCount();
    EntryTable<KFCurveNode*> nodes(count);
    bool timeWarps = false;
    for (int i = 0; i < count; ++i) {
        const TreeLayout::Entry& entry = layout.mEntries[i];
        KFCurveNode* node = PlaceNode(*block, layout.mNames + entry.mNameAt,
                                      entry.mNameLength, entry.mType, entry.mLayerType,
                                      entry.mChildren, entry.mWithCurve, curves, curveCount);
        nodes[i] = node;
        KFCurveNode* parent = entry.mParent < 0 ? made : nodes[entry.mParent];
        parent->mChildren.Append(node);
        if ((parent->mFlags & KFCURVENODE_REFERENCING) == 0) node->mParent = parent;
        timeWarps = timeWarps || entry.mTimeWarp;
    }
    NoteShapeChange();
    // A time warp's empty user name is a block of its own.
    try {
        if (IsTimeWarpType(root.mType)) made->mNameRecord.SetUserName(nullptr);
        for (int i = 0; timeWarps && i < count; ++i) {
            if (layout.mEntries[i].mTimeWarp) {
                nodes[i]->mNameRecord.SetUserName(nullptr);
            }
        }
    } catch (...) {
        delete made;
        throw;
    }
    return made;
}

void KFCurveNode::Clear() {
    if (!mChildren.empty()) DeleteChildren();
    ClearOwnParts();
}

// Children go before their parent and each child's children before it, last first, as nested
// deletions would take them; the parents whose children are still going wait on a stack of this
// call's own, so a chain of any depth is deleted without a call per level. A node deleted here
// has no children left, and its own Clear only has its own parts to free.
void KFCurveNode::DeleteChildren() {
    // Once for the whole walk: each node deleted notes its own end as well.
    NoteShapeChange();
    // The first parents in place: most trees are a few levels deep.
    KFCurveNode* nearParents[8];
    std::vector<KFCurveNode*> farParents;
    std::size_t depth = 0;
    KFCurveNode* node = this;
    for (;;) {
        if (node->mChildren.empty()) {
            if (node == this) return;
            KFCurveNode* done = node;
            --depth;
            if (depth < std::size(nearParents)) {
                node = nearParents[depth];
            } else {
                node = farParents.back();
                farParents.pop_back();
            }
            delete done;
            continue;
        }
        KFCurveNode* child = node->mChildren.back();
        node->mChildren.DropLast();
        if ((node->mFlags & KFCURVENODE_REFERENCING) != 0) continue;
        if (child->mParent == node) child->mParent = nullptr;
        if (child->mChildren.empty()) {
            delete child;
            continue;
        }
        if (depth < std::size(nearParents)) {
            nearParents[depth] = node;
        } else {
            farParents.push_back(node);
        }
        ++depth;
        node = child;
    }
}

void KFCurveNode::ClearOwnParts() {
    NoteShapeChange();
    delete mCurve;
    mCurve = nullptr;
    // Most nodes never had layers or a time warp, and are their own layer root already.
    if (!mCold) return;
    KFCurveNode* layers = mCold->mNextLayer;
    mCold->mNextLayer = nullptr;
    mCold->mLayerRoot = this;
    DeleteLayerChain(layers);
    KFCurveNode* warp = mCold->mTimeWarp;
    mCold->mTimeWarp = nullptr;
    ReleaseTimeWarp(warp);
}

// Layers are let go one by one, so a long chain never deepens the stack.
void KFCurveNode::DeleteLayerChain(KFCurveNode* first) {
    while (first) {
        KFCurveNode* next = first->GetNextLayer();
        first->LinkNextLayer(nullptr);
        if (first->DropUse()) delete first;
        first = next;
    }
}

void KFCurveNode::ReleaseTimeWarp(KFCurveNode* warp) {
    if (warp && warp->DropUse()) delete warp;
}

// ---- children ----------------------------------------------------------------------------------

int KFCurveNode::Add(KFCurveNode* child) {
    if (!child || child->Reaches(this)) return -1;
    // Listed first: a child whose entry could not be made keeps no parent that does not hold it.
    mChildren.push_back(child);
    if ((mFlags & KFCURVENODE_REFERENCING) == 0) child->mParent = this;
    return static_cast<int>(mChildren.size()) - 1;
}

void KFCurveNode::Remove(int index) {
    KFCurveNode* child = Get(index);
    if (!child) return;
    if ((mFlags & KFCURVENODE_REFERENCING) == 0) child->mParent = nullptr;
    mChildren.erase(mChildren.begin() + index);
}

void KFCurveNode::Delete(int index) {
    KFCurveNode* child = Get(index);
    if (!child) return;
    Remove(index);
    delete child;
}

int KFCurveNode::GetCount() const {
    return static_cast<int>(mChildren.size());
}

KFCurveNode* KFCurveNode::Get(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return mChildren[static_cast<std::size_t>(index)];
}

bool KFCurveNode::IsChild(const KFCurveNode* node, bool recursive) const {
    if (!node) return false;
    for (const KFCurveNode* child : mChildren) {
        if (child == node) return true;
    }
    if (!recursive) return false;
    for (const KFCurveNode* child : mChildren) {
        if (child->IsChild(node, true)) return true;
    }
    return false;
}

KFCurveNode* KFCurveNode::FindByDataType(const KDataType* type) const {
    if (!type) return nullptr;
    for (KFCurveNode* child : mChildren) {
        if (child->GetDataType() == type) return child;
    }
    return nullptr;
}

int KFCurveNode::FindIndex(const KFCurveNode* node) const {
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i] == node) return static_cast<int>(i);
    }
    return -1;
}

int KFCurveNode::FindIndex(const char* name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        // The name as written matches at once, without folding each letter; names whose first
        // letters differ (the siblings of most channels looked for) are not compared as written.
        const char* childName = mChildren[i]->GetName();
        const bool same =
            childName[0] == name[0]
                ? std::strcmp(childName, name) == 0 || _stricmp(childName, name) == 0
                : MayEqualIgnoringCase(childName, name) && _stricmp(childName, name) == 0;
        if (same) return static_cast<int>(i);
    }
    return -1;
}

void KFCurveNode::SetParent(KFCurveNode* parent) {
    mParent = parent;
}

KFCurveNode* KFCurveNode::GetParent() const {
    return mParent;
}

int KFCurveNode::AddSorted(KFCurveNode* child) {
    if (!child || child->Reaches(this)) return -1;
    auto at = std::find_if(mChildren.begin(), mChildren.end(), [child](const KFCurveNode* c) {
        return _stricmp(c->GetName(), child->GetName()) >= 0;
    });
    const auto index = at - mChildren.begin();
    mChildren.insert(at, child);
    return static_cast<int>(index);
}

void KFCurveNode::RemoveAndDelete(KFCurveNode* node) {
    if (!node) return;
    // A node that belongs to another parent keeps its link, so that deleting it takes it out of
    // that parent's list instead of leaving a dangling entry there.
    if ((mFlags & KFCURVENODE_REFERENCING) == 0 && node->mParent == this) node->mParent = nullptr;
    const int index = FindIndex(node);
    if (index >= 0) mChildren.erase(mChildren.begin() + index);
    delete node;
}

// ---- identity ----------------------------------------------------------------------------------

void KFCurveNode::SetUserName(const char* userName) {
    mNameRecord.SetUserName(userName);
}

void KFCurveNode::SetNameRecord(const KFCurveNode& other) {
    NoteShapeChange();
    mNameRecord = other.mNameRecord;
}

// ---- look-up -----------------------------------------------------------------------------------

// Depth first, each child tested before its own subtree, as deep as the tree goes: the walk keeps
// its own stack rather than the call stack.
KFCurveNode* KFCurveNode::FindSegment(const char* segment) const {
    const char* slash = std::strchr(segment, '/');
    const std::size_t length =
        slash ? static_cast<std::size_t>(slash - segment) : std::strlen(segment);
    if (KFCurveNode* found = nullptr; QuickFindSegment(segment, length, found)) return found;
    std::vector<std::pair<const KFCurveNode*, std::size_t>> stack{{this, 0}};
    std::unordered_set<const KFCurveNode*> seen{this};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->mChildren.size()) {
            stack.pop_back();
            continue;
        }
        KFCurveNode* child = node->mChildren[next++];
        if (SegmentMatches(*child, segment, length)) return child;
        if (seen.insert(child).second) stack.emplace_back(child, 0);
    }
    return nullptr;
}

// Depth first through the nodes below root, in memory of its own, for trees of the usual size:
// visit(child) answers true to stop there. A node reached twice is only visited again. False when
// the walk gives up, on a tree deeper than kDepth or of more than maxNodes nodes (or holding a
// cycle): the caller's full walk settles those.
template <int kDepth, class Visit>
bool KFCurveNode::WalkSmallTree(const KFCurveNode& root, int maxNodes, Visit visit) {
    struct Open {
        const KFCurveNode* node;
        std::size_t next;
    } stack[kDepth];
    int depth = 0, nodes = 0;
    stack[depth++] = {&root, 0};
    while (depth > 0) {
        Open& top = stack[depth - 1];
        if (top.next >= top.node->mChildren.size()) {
            --depth;
            continue;
        }
        if (++nodes > maxNodes) return false;
        KFCurveNode* child = top.node->mChildren[top.next++];
        if (visit(*child)) return true;
        if (child->mChildren.empty()) continue;
        if (depth == kDepth) return false;
        stack[depth++] = {child, 0};
    }
    return true;
}

// The same walk over a tree of the usual size (it does not match a node reached twice then
// either). False, found untouched, when the small walk gives up.
bool KFCurveNode::QuickFindSegment(const char* segment, std::size_t length,
                                   KFCurveNode*& found) const {
    KFCurveNode* match = nullptr;
    const bool settled = WalkSmallTree<8>(*this, 128, [&](KFCurveNode& child) {
        if (!SegmentMatches(child, segment, length)) return false;
        match = &child;
        return true;
    });
    if (settled) found = match;
    return settled;
}

KFCurveNode* KFCurveNode::Find(const char* path) const {
    if (!path) return nullptr;
    const KFCurveNode* node = this;
    KFCurveNode* match = nullptr;
    for (const char* segment = path;;) {
        match = node->FindSegment(segment);
        if (!match) return nullptr;
        const char* slash = std::strchr(segment, '/');
        // A trailing slash leaves nothing more to look for.
        if (!slash || slash[1] == '\0') return match;
        segment = slash + 1;
        node = match;
    }
}

unsigned KFCurveNode::NameFilter::Slot(const char* text, std::size_t length) {
    // Folded as the comparison folds; an empty text's slot is that of its zero.
    const unsigned first =
        static_cast<unsigned>(std::tolower(static_cast<unsigned char>(length ? text[0] : '\0')));
    return ((first & 31u) << 3) | static_cast<unsigned>(length & 7u);
}

KFCurveNode::NameFilter::NameFilter(const KFCurveNode& root) {
    // Every node below the root, in the walk QuickFindSegment makes; a tree it gives up on may
    // find anything.
    mAll = !WalkSmallTree<16>(root, 512, [this](const KFCurveNode& child) {
        const char* name = child.GetName();
        const unsigned slot = Slot(name, std::strlen(name));
        mSlots[slot >> 6] |= std::uint64_t{1} << (slot & 63u);
        return false;
    });
}

bool KFCurveNode::NameFilter::MayFind(const char* path) const {
    if (mAll || !path) return true;
    const char* slash = std::strchr(path, '/');
    const std::size_t length = slash ? static_cast<std::size_t>(slash - path) : std::strlen(path);
    // "T", "R" and "S" also find nodes by their data type.
    if (length == 1) return true;
    const unsigned slot = Slot(path, length);
    return ((mSlots[slot >> 6] >> (slot & 63u)) & 1u) != 0;
}

KFCurveNode* KFCurveNode::FindByDataTypeRecursive(const KDataType* type) const {
    return type ? FindByDataTypeRecursive(type, 0) : nullptr;
}

KFCurveNode* KFCurveNode::FindByDataTypeRecursive(const KDataType* type, int depth) const {
    if (depth > kMaxNesting) return nullptr;
    for (KFCurveNode* child : mChildren) {
        if (child->GetDataType() == type) return child;
        if (KFCurveNode* found = child->FindByDataTypeRecursive(type, depth + 1)) return found;
    }
    return nullptr;
}

KFCurveNode* KFCurveNode::FindOrCreateChild(const char* name, bool withCurve) {
    KFCurveNode* child = Get(FindIndex(name));
    if (!child) {
        std::unique_ptr<KFCurveNode> made(new (std::nothrow) KFCurveNode(name, name, nullptr, 0, 0));
        if (!made || Add(made.get()) < 0) return nullptr;
        child = made.release();
    }
    if (withCurve && !child->mCurve) {
        NoteShapeChange();
        child->mCurve = KFCurve::Create();
    }
    return child;
}

bool KFCurveNode::FindTransformChannels(KFCurve* t[3], KFCurve* r[3], KFCurve* s[3]) const {
    static const char* const kGroups[3] = {"T", "R", "S"};
    static const char* const kGroupTypes[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    static const char* const kComponents[3] = {"X", "Y", "Z"};
    KFCurve** const outputs[3] = {t, r, s};
    for (int g = 0; g < 3; ++g) {
        const KFCurveNode* group = Find(kGroups[g]);
        if (!group) group = FindByDataTypeRecursive(KDataType::Find(kGroupTypes[g]));
        if (!group) return false;
        for (int c = 0; c < 3; ++c) {
            const KFCurveNode* component = group->Find(kComponents[c]);
            if (!component || !component->GetCurve()) return false;
            outputs[g][c] = component->GetCurve();
        }
    }
    return true;
}

// ---- curves ------------------------------------------------------------------------------------

KFCurve* KFCurveNode::SetCurve(KFCurve* curve, bool deleteOld) {
    if (curve == mCurve) return nullptr;
    NoteShapeChange();
    KFCurve* previous = mCurve;
    if (deleteOld && previous) {
        delete previous;
        previous = nullptr;
    }
    mCurve = curve;
    return previous;
}

void KFCurveNode::CreateCurves() {
    if (mChildren.empty() && !mCurve) {
        NoteShapeChange();
        mCurve = KFCurve::Create();
    }
    for (KFCurveNode* child : mChildren) child->CreateCurves();
}

double* KFCurveNode::GetDefaultValues(double* out) const {
    if (mCurve) *out++ = mCurve->GetDefaultValue();
    for (const KFCurveNode* child : mChildren) out = child->GetDefaultValues(out);
    return out;
}

// ---- layers ------------------------------------------------------------------------------------

// Whether target can be reached from this node through children, layers and time warps, at any
// depth; each node is visited once.
bool KFCurveNode::Reaches(const KFCurveNode* target) const {
    // Most trees asked are a few nodes (a new leaf, a channel with its components): a walk of
    // a few steps that needs no memory settles them; a shared node is then merely looked at
    // twice. A tree it cannot finish (a large one, or a cycle) goes to the walk below.
    constexpr int kQuickSteps = 32;
    const KFCurveNode* quick[kQuickSteps + 3];
    int waiting = 0, steps = 0;
    quick[waiting++] = this;
    while (waiting > 0 && steps++ < kQuickSteps) {
        const KFCurveNode* node = quick[--waiting];
        if (node == target) return true;
        if (!node) continue;
        if (waiting + node->mChildren.size() + 2 > static_cast<std::size_t>(kQuickSteps)) {
            waiting = -1;
            break;
        }
        for (const KFCurveNode* child : node->mChildren) quick[waiting++] = child;
        if (const KFCurveNode* warp = node->GetTimeWarp()) quick[waiting++] = warp;
        if (const KFCurveNode* layer = node->GetNextLayer()) quick[waiting++] = layer;
    }
    if (waiting == 0) return false;
    std::vector<const KFCurveNode*> pending{this};
    std::unordered_set<const KFCurveNode*> seen{this};
    auto visit = [&](const KFCurveNode* node) {
        if (node && seen.insert(node).second) pending.push_back(node);
    };
    while (!pending.empty()) {
        const KFCurveNode* node = pending.back();
        pending.pop_back();
        if (node == target) return true;
        for (const KFCurveNode* child : node->mChildren) visit(child);
        visit(node->GetTimeWarp());
        visit(node->GetNextLayer());
    }
    return false;
}

bool KFCurveNode::NestsDeeperThan(int limit) const {
    std::vector<std::pair<const KFCurveNode*, int>> pending{{this, 0}};
    std::unordered_set<const KFCurveNode*> seen{this};
    while (!pending.empty()) {
        const KFCurveNode* node = pending.back().first;
        const int depth = pending.back().second;
        pending.pop_back();
        if (depth > limit) return true;
        auto visit = [&](const KFCurveNode* next) {
            if (next && seen.insert(next).second) pending.emplace_back(next, depth + 1);
        };
        for (const KFCurveNode* child : node->mChildren) visit(child);
        visit(node->GetTimeWarp());
        visit(node->GetNextLayer());
    }
    return false;
}

void KFCurveNode::SetNextLayer(KFCurveNode* layer, bool deleteOld) {
    if (layer == GetNextLayer()) return;
    // A layer is evaluated with its node: one nested too deep to be evaluated is refused.
    if (layer && (layer->Reaches(this) || layer->NestsDeeperThan(kMaxNesting))) return;
    KFCurveNode* old = GetNextLayer();
    LinkNextLayer(layer);
    if (!deleteOld || !old) return;
    // The new layer may come from the chain being deleted: it is cut out of it first.
    for (KFCurveNode* node = old; node && layer; node = node->GetNextLayer()) {
        if (node->GetNextLayer() == layer) {
            node->LinkNextLayer(nullptr);
            break;
        }
    }
    DeleteLayerChain(old);
}

KFCurveNode* KFCurveNode::FindLayer(int layerId) const {
    for (const KFCurveNode* node = this; node; node = node->GetNextLayer()) {
        if (node->GetLayerId() == layerId) return const_cast<KFCurveNode*>(node);
        if (node->GetLayerId() > layerId) return nullptr;
    }
    return nullptr;
}

KFCurveNode* KFCurveNode::MakeLayer(int layerId) const {
    KFCurveNode* layer = Clone(false, false, true, layerId);
    if (!layer) return nullptr;
    std::vector<double> neutral(std::max<std::size_t>(mChildren.size(), 4), 0.0);
    const int count = static_cast<int>(GetLayerDefaults(neutral.data()) - neutral.data());
    if (mCurve && layer->mCurve) {
        if (count > 0) layer->mCurve->SetDefaultValue(static_cast<float>(neutral[0]));
        layer->mCurve->SetColor(mCurve->GetColor());
    }
    for (int i = 0; i < GetCount(); ++i) {
        const KFCurve* source = mChildren[static_cast<std::size_t>(i)]->mCurve;
        KFCurveNode* target = layer->Get(i);
        if (!source || !target || !target->mCurve) continue;
        if (i < count) target->mCurve->SetDefaultValue(static_cast<float>(neutral[i]));
        target->mCurve->SetColor(source->GetColor());
    }
    return layer;
}

KFCurveNode* KFCurveNode::CreateLayer(int layerId, bool deleteOld) {
    if (!IsLayeringAllowed()) return nullptr;
    KFCurveNode* layer = MakeLayer(layerId);
    if (!layer) return nullptr;
    SetNextLayer(layer, deleteOld);
    // A tree nested too deep to be evaluated refuses the layer made from it.
    if (GetNextLayer() == layer) return layer;
    delete layer;
    return nullptr;
}

void KFCurveNode::AddLayer(int layerId) {
    if (!IsLayeringAllowed() || GetLayerId() == layerId) return;
    if (!GetNextLayer()) {
        if (layerId != 0) CreateLayer(layerId, true);
        return;
    }
    KFCurveNode* before = this;
    if (GetLayerId() < layerId) {
        while (before->GetNextLayer() && before->GetNextLayer()->GetLayerId() < layerId) {
            before = before->GetNextLayer();
        }
    }
    KFCurveNode* after = before->GetNextLayer();
    if (after && after->GetLayerId() == layerId) return;
    KFCurveNode* layer = MakeLayer(layerId);
    if (!layer) return;
    layer->LinkNextLayer(after);
    before->LinkNextLayer(layer);
}

void KFCurveNode::CopyLayers(KFCurveNode& source, bool takeCurves) {
    if (&source == this) return;
    KFCurveNode* previous = this;
    for (KFCurveNode* from = source.GetNextLayer(); from; from = from->GetNextLayer()) {
        KFCurveNode* mine = previous->GetNextLayer();
        // Layers here that the source lacks (ids below the source's next one) go.
        while (mine && mine->GetLayerId() < from->GetLayerId()) {
            previous->LinkNextLayer(mine->GetNextLayer());
            mine->LinkNextLayer(nullptr);
            DeleteLayerChain(mine);
            mine = previous->GetNextLayer();
        }
        if (!mine || mine->GetLayerId() > from->GetLayerId()) {
            KFCurveNode* created = MakeLayer(from->GetLayerId());
            if (!created) return;
            created->LinkNextLayer(mine);
            previous->LinkNextLayer(created);
            mine = created;
        }
        mine->CopyNode(*from, takeCurves);
        previous = mine;
    }
    KFCurveNode* rest = previous->GetNextLayer();
    previous->LinkNextLayer(nullptr);
    DeleteLayerChain(rest);
}

void KFCurveNode::SetLayerType(int type, KFCurveNode* layerRoot) {
    if (type == mLayerType) return;
    NoteShapeChange();
    const int count = GetCount();
    const int needed = type == KFCURVENODE_LAYER_EULER        ? 3
                       : type == KFCURVENODE_LAYER_QUATERNION ? 4
                                                              : count;
    if (needed != count) {
        if (count == 3 && type == KFCURVENODE_LAYER_QUATERNION) {
            KFCurveNode* w = Create("W", KDataType::Find("Number"), 0, GetLayerId());
            if (w) {
                Add(w);
                w->mCurve = KFCurve::Create();
                if (layerRoot) w->SetLayerRoot(layerRoot);
            }
        } else if (count == 4 && type == KFCURVENODE_LAYER_EULER &&
                   mLayerType == KFCURVENODE_LAYER_QUATERNION) {
            Delete(3);
        }
    }
    mLayerType = type;
}

double* KFCurveNode::GetLayerDefaults(double* out) const {
    if (mLayerType == KFCURVENODE_LAYER_QUATERNION) {
        for (double v : {0.0, 0.0, 0.0, 1.0}) *out++ = v;
        return out;
    }
    if (mLayerType < KFCURVENODE_LAYER_PLAIN || mLayerType > KFCURVENODE_LAYER_SCALING) return out;
    const double neutral = mLayerType == KFCURVENODE_LAYER_SCALING ? 1.0 : 0.0;
    const int count = mChildren.empty() ? (mCurve ? 1 : 0) : GetCount();
    return std::fill_n(out, count, neutral);
}

void KFCurveNode::SetQuaternionInterpolation(bool on) {
    for (KFCurveNode* node = this; node; node = node->GetNextLayer()) {
        node->StoreQuaternionInterpolation(on);
    }
    if (GetLayerRoot()) GetLayerRoot()->ClearEvaluationCache(0, true);
}

void KFCurveNode::SetRotationOrder(int order) {
    for (KFCurveNode* node = this; node; node = node->GetNextLayer())
        node->StoreRotationOrder(order);
}

// ---- time warp ---------------------------------------------------------------------------------

bool KFCurveNode::SetTimeWarp(KFCurveNode* warp) {
    if (warp == GetTimeWarp()) return true;
    if (warp && (warp->Reaches(this) || warp->NestsDeeperThan(kMaxNesting))) return false;
    KFCurveNode* old = GetTimeWarp();
    LinkTimeWarp(warp);
    if (warp) ++warp->MakeCold().mUseCount;
    ReleaseTimeWarp(old);
    return true;
}

// ---- cloning and copying -----------------------------------------------------------------------

KFCurveNode* KFCurveNode::Clone(bool keepIdentity, bool copyCurves, bool emptyCurves,
                                int layerId) const {
    if (!keepIdentity && layerId == -1) layerId = GetLayerId();
    // A copy short of one of its nodes is no copy: nothing is returned then.
    std::unique_ptr<KFCurveNode> clone(CloneAlone(keepIdentity, copyCurves, emptyCurves, layerId));
    if (!clone) return nullptr;
    // Each copy joins its parent's copy before it gets children of its own, so that adding it
    // has no sub-tree to search; the nodes whose children are still to copy wait on a stack.
    struct Open {
        const KFCurveNode* source;
        KFCurveNode* copy;
        std::size_t next;
    };
    std::vector<Open> open{{this, clone.get(), 0}};
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next >= top.source->mChildren.size()) {
            open.pop_back();
            continue;
        }
        const KFCurveNode* child = top.source->mChildren[top.next++];
        KFCurveNode* parent = top.copy;
        std::unique_ptr<KFCurveNode> copy(child->CloneAlone(keepIdentity, copyCurves, emptyCurves, layerId));
        if (!copy || parent->Add(copy.get()) < 0) return nullptr;
        open.push_back({child, copy.release(), 0});
    }
    return clone.release();
}

KFCurveNode* KFCurveNode::CloneAlone(bool keepIdentity, bool copyCurves, bool emptyCurves,
                                     int layerId) const {
    KFCurveNode* clone = nullptr;
    if (keepIdentity) {
        clone = Duplicate();
    } else {
        clone = new (std::nothrow)
            KFCurveNode(GetName(), GetUserName(), GetDataType(), mLayerType, layerId);
        if (clone) {
            clone->SetQuaternionInterpolation(GetQuaternionInterpolation());
            clone->SetRotationOrder(GetRotationOrder());
            clone->mFlags |= mFlags & KFCURVENODE_CLONED_BIT;
            if (layerId != 0) clone->SetLayerRoot(GetLayerRoot());
        }
    }
    if (!clone) return nullptr;
    if (copyCurves && mCurve) {
        clone->mCurve = mCurve->Copy();
    } else if (emptyCurves && mCurve) {
        clone->mCurve = KFCurve::Create();
    }
    // A copy without the curve it should hold would be a different animation.
    if ((copyCurves || emptyCurves) && mCurve && !clone->mCurve) {
        delete clone;
        return nullptr;
    }
    return clone;
}

void KFCurveNode::CopyCurveFrom(KFCurveNode& source, bool takeCurves) {
    if (!source.mCurve || source.mCurve == mCurve) return;
    NoteShapeChange();
    if (takeCurves) {
        delete mCurve;
        mCurve = source.mCurve;
        source.mCurve = nullptr;
    } else if (mCurve) {
        mCurve->CopyFrom(*source.mCurve, true);
    } else {
        mCurve = source.mCurve->Copy();
    }
}

void KFCurveNode::CopyNode(KFCurveNode& source, bool takeCurves) {
    CopyCache(source);
    CopyCurveFrom(source, takeCurves);
    SetLayerType(source.mLayerType);
    const int shared = std::min(GetCount(), source.GetCount());
    for (int i = 0; i < shared; ++i) {
        mChildren[static_cast<std::size_t>(i)]->CopyFrom(
            *source.mChildren[static_cast<std::size_t>(i)], takeCurves);
    }
}

void KFCurveNode::CopyFrom(KFCurveNode& source, bool takeCurves) {
    if (&source == this) return;
    CopyNode(source, takeCurves);
    CopyLayers(source, takeCurves);
}

// ---- key times ---------------------------------------------------------------------------------

// Over the sub-tree of each layer, the children's own layers left out; the nodes still to count
// wait on a stack rather than in nested calls.
int KFCurveNode::KeyGetCount(bool withLayers) const {
    int count = 0;
    std::vector<const KFCurveNode*> pending;
    for (const KFCurveNode* layer = this; layer; layer = withLayers ? layer->GetNextLayer() : nullptr) {
        pending.push_back(layer);
        while (!pending.empty()) {
            const KFCurveNode* node = pending.back();
            pending.pop_back();
            if (node->mCurve) count += node->mCurve->GetKeyCount();
            pending.insert(pending.end(), node->mChildren.begin(), node->mChildren.end());
        }
    }
    return count;
}

KTime KFCurveNode::GetPreviousKeyTime(KTime time, const char* mask) const {
    KeySearch search{time, true, false, false, KTime()};
    SearchKeys(*this, mask, search, 0);
    return search.mFound ? search.mBest : time;
}

KTime KFCurveNode::GetNextKeyTime(KTime time, const char* mask, bool withLayers) const {
    KeySearch search{time, false, withLayers, false, KTime()};
    SearchKeys(*this, mask, search, 0);
    return search.mFound ? search.mBest : time;
}

bool KFCurveNode::GatherKeyRange(KTime& start, KTime& stop, int depth) const {
    if (depth > kMaxNesting) return false;
    bool seen = false;
    if (mCurve && mCurve->GetKeyCount() > 0) {
        start = std::min(start, mCurve->GetKeyTime(0));
        stop = std::max(stop, mCurve->GetKeyTime(mCurve->GetKeyCount() - 1));
        seen = true;
    }
    for (const KFCurveNode* child : mChildren) {
        seen = child->GatherKeyRange(start, stop, depth + 1) || seen;
    }
    if (GetNextLayer()) seen = GetNextLayer()->GatherKeyRange(start, stop, depth + 1) || seen;
    return seen;
}

bool KFCurveNode::GetKeyTimeRange(KTime& start, KTime& stop) const {
    return GatherKeyRange(start, stop, 0);
}

bool KFCurveNode::GetAnimationInterval(KTime& start, KTime& stop) const {
    KTime first = KTIME_PLUS_INFINITY;
    KTime last = KTIME_MINUS_INFINITY;
    if (!GetKeyTimeRange(first, last)) return false;
    start = std::min(start, first);
    stop = std::max(stop, last);
    return true;
}

bool KFCurveNode::KeysAllHaveInterpolation(int mask, bool withLayers) const {
    int seen = 0;
    return AllKeysMatch(mask, withLayers, seen, 0) && seen > 0;
}

bool KFCurveNode::AllKeysMatch(int mask, bool withLayers, int& seen, int depth) const {
    if (depth > kMaxNesting) return false;
    if (withLayers && GetNextLayer() &&
        !GetNextLayer()->AllKeysMatch(mask, true, seen, depth + 1)) {
        return false;
    }
    if (mCurve) {
        const int count = mCurve->GetKeyCount();
        for (int i = 0; i < count; ++i) {
            if ((mCurve->GetKeyInterpolation(i) & mask) == 0) return false;
        }
        seen += count;
    }
    for (const KFCurveNode* child : mChildren) {
        if (!child->AllKeysMatch(mask, withLayers, seen, depth + 1)) return false;
    }
    return true;
}
