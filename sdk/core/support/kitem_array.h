#pragma once
// The growable array of fixed-size plain items beneath every typed array of the SDK.

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

class KVizVec2;
class KVizVec4;

// Items are raw bytes to the array: it copies them in and out and never constructs, copies or
// destroys what they are or point to. The array counts its storage in blocks of block-size items
// (blocks grow one at a time as items are appended); beneath that, the buffer itself grows
// geometrically so that appending n items costs O(n). SetCountExact alone holds no more than the
// count (a scene of many small meshes would otherwise carry a partly empty block per array):
// the items past the count are then no one's to read until counted, and every byte the buffer
// gains inside the blocks reads as zero. Every operation that must grow the buffer
// and cannot (memory exhausted, or sizes beyond what an int count and size_t bytes can hold)
// reports failure and leaves the array as it was.
class KItemArray {
public:
    // A block size below 2 gives blocks of one item.
    KItemArray(int blockSize, int itemSize);
    ~KItemArray();
    KItemArray(const KItemArray&) = delete;
    KItemArray& operator=(const KItemArray&) = delete;
    KItemArray(KItemArray&& other) noexcept;
    KItemArray& operator=(KItemArray&& other) noexcept;

    // Copies one item into place index (an index above the count appends) and answers that
    // index; -1, with nothing changed, for a negative index or when the array cannot grow.
    int InsertAt(int index, const void* item) {
        if (index < mCount || !MakeRoomInBlocks()) return InsertAtSlow(index, item);
        CopyItem(AppendWithinBlocks(), item);
        return mCount - 1;
    }
    // Moves the items after index down one place; the storage stays. Out-of-range is ignored.
    void RemoveAt(int index);
    // Frees the storage: no buffer, no blocks, no items. Block and item size are kept.
    void Clear();
    // No items; the storage stays.
    void Empty();
    // count items in just enough blocks (at least one); see the .cpp for which bytes are zeroed.
    bool Resize(int count);
    // n more items, all zero.
    bool AddMultiple(int n);
    // Grows with zeroed items, or drops the count without touching storage.
    bool SetCount(int count);
    // SetCount for a count known at once: growing, the buffer is made to hold that count, not
    // the whole last block (the blocks are counted as always).
    bool SetCountExact(int count);
    // AddMultiple (n) with copies of the n items read from items in place of the zeros, written
    // once; false, with nothing changed, when the array cannot grow.
    bool AppendItems(const void* items, int n);
    // Makes the storage hold count items, so that appends up to that count allocate nothing.
    // Items, count and blocks stay as they are; false when the storage cannot grow.
    bool ReserveItems(int count);
    // ReserveItems for a count known at once: the storage is made to hold that count, not the
    // whole last block, when it holds nothing yet (it grows geometrically otherwise).
    bool ReserveExactItems(int count);

    // Append a copy of the vector; its index, or -1 when the array cannot grow.
    int AddVec4(const KVizVec4& vector);
    int AddVec2(const KVizVec2& vector);

    int GetCount() const { return mCount; }
    int GetBlocks() const { return mBlocks; }
    int GetBlockSize() const { return mBlockSize; }
    // Takes effect at the next growth; a size below 2 gives blocks of one item.
    void SetBlockSize(int blockSize) { mBlockSize = blockSize < 2 ? 1 : blockSize; }
    int GetItemSize() const { return mItemSize; }
    // Null while nothing is allocated. Item i lives at buffer + i * item size.
    void* GetBuffer() { return mBuffer; }
    const void* GetBuffer() const { return mBuffer; }
    // Not range-checked, as every reader of the array expects.
    void* GetItem(int index) { return static_cast<char*>(mBuffer) + ItemOffset(index); }
    const void* GetItem(int index) const {
        return static_cast<const char*>(mBuffer) + ItemOffset(index);
    }

protected:
    // An append fits the buffer already held: no growth, no division. An append that fills the
    // last counted block exactly and finds room for its item in the buffer counts the next block
    // here, as the slow path would, so that a block size of 16 does not send every sixteenth
    // append down it, nor the first append into room reserved exactly (shorter than a block, as
    // a small mesh's arrays are). The slow path keeps the case where the next block's items
    // could no longer be counted with an int.
    bool MakeRoomInBlocks() {
        const auto count = static_cast<std::size_t>(mCount);
        const auto blockSize = static_cast<std::size_t>(mBlockSize);
        const std::size_t end = static_cast<std::size_t>(mBlocks) * blockSize;
        if (count < end) return count < mCapacity;
        if (count != end || count >= mCapacity) return false;
        if (mCapacity < end + blockSize && end + blockSize > static_cast<std::size_t>(INT_MAX)) {
            return false;
        }
        ++mBlocks;
        return true;
    }
    // Counts one more item and answers its place; only when MakeRoomInBlocks.
    void* AppendWithinBlocks() { return static_cast<char*>(mBuffer) + ItemOffset(mCount++); }

private:
    // The usual item sizes get a copy of a size known to the compiler, which a run-time size
    // would turn into a library call per item. Inlined where the item's type is known, g++ would
    // warn of the branches for the other sizes, which that caller never takes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    void CopyItem(void* to, const void* from) const {
        // Tested one by one, the likeliest first: cheaper than a jump table per item.
        if (mItemSize == 8) {
            std::memcpy(to, from, 8);
        } else if (mItemSize == 4) {
            std::memcpy(to, from, 4);
        } else if (mItemSize == 16) {
            std::memcpy(to, from, 16);
        } else if (mItemSize == 12) {
            std::memcpy(to, from, 12);
        } else if (mItemSize == 24) {
            std::memcpy(to, from, 24);
        } else if (mItemSize == 32) {
            std::memcpy(to, from, 32);
        } else {
            std::memcpy(to, from, static_cast<std::size_t>(mItemSize));
        }
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    std::size_t ItemOffset(int index) const {
        return static_cast<std::size_t>(index) * static_cast<std::size_t>(mItemSize);
    }
    int InsertAtSlow(int index, const void* item);
    // Bytes of the given item count, or false when they cannot be expressed.
    bool BytesFor(std::size_t items, std::size_t& bytes) const;
    // Makes the physical buffer hold at least the given items, growing it geometrically.
    bool Reserve(std::size_t items);
    // Counts and holds the blocks for n more items (the count itself unchanged) and gives the
    // byte end of those blocks, cut to what the buffer holds; false, with nothing changed, when
    // they cannot be had.
    // exact: the buffer grows to the new count only, not to the blocks' end.
    bool GrowBlocksBy(int n, std::size_t& end, bool exact);
    bool AddZeroed(int n, bool exact);
    // The buffer reallocated to bytes (see KItemArrayStorage), or null with the buffer unchanged.
    void* Regrow(std::size_t bytes);
    // Sets the physical buffer to exactly the given items (used when blocks are given up).
    void ShrinkTo(std::size_t items);
    // Takes the reallocated buffer of the given items, zeroing the bytes it gained.
    void Adopt(void* buffer, std::size_t items);
    // The byte end of the blocks, cut to what the buffer holds.
    std::size_t HeldEnd(std::size_t blockEnd) const;
    void ZeroBytes(std::size_t from, std::size_t to);

    int mCount = 0;
    int mBlocks = 0;
    int mBlockSize;
    int mItemSize;
    void* mBuffer = nullptr;
    std::size_t mCapacity = 0;  // items the buffer physically holds
};

// The release step of arrays that own polymorphic items and empty themselves from the last item
// to the first: a non-null item is destroyed through its own Destroy. Always answers true.
template <class T>
bool KArrayReleaseItem(KItemArray& /*array*/, T* item) {
    if (item) item->Destroy(false);
    return true;
}

// A typed view over a KItemArray of trivially copyable items.
template <class T>
class KArrayTemplate : public KItemArray {
    static_assert(std::is_trivially_copyable<T>::value, "items are copied byte-wise");

public:
    explicit KArrayTemplate(int blockSize = 16) : KItemArray(blockSize, sizeof(T)) {}

    // Its index, or -1 when the array cannot grow. The item may be one of this array's own: it is
    // copied aside before the buffer grows or shifts under it (an append within the blocks moves
    // nothing).
    int Add(const T& item) {
        if (!MakeRoomInBlocks()) return InsertAt(GetCount(), item);
        *static_cast<T*>(AppendWithinBlocks()) = item;
        return GetCount() - 1;
    }
    int InsertAt(int index, const T& item) {
        const T copy = item;
        return KItemArray::InsertAt(index, &copy);
    }
    using KItemArray::InsertAt;
    // Not range-checked.
    T& operator[](int index) { return GetArray()[index]; }
    const T& operator[](int index) const { return GetArray()[index]; }
    T GetAt(int index) const { return GetArray()[index]; }
    void SetAt(int index, const T& item) { GetArray()[index] = item; }
    // The index of the first item equal to the given one, or -1.
    int Find(const T& item) const {
        for (int i = 0; i < GetCount(); ++i) {
            if (GetArray()[i] == item) return i;
        }
        return -1;
    }
    T* GetArray() { return static_cast<T*>(GetBuffer()); }
    const T* GetArray() const { return static_cast<const T*>(GetBuffer()); }
};
