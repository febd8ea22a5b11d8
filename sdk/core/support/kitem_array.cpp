#include "core/support/kitem_array.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/math/kviz_vector.h"
#include "core/support/kitem_array_storage.h"

namespace {

// Blocks needed for the given items: at least one, as the array never sizes itself to nothing.
std::size_t BlocksFor(std::size_t items, int blockSize) {
    const std::size_t size = static_cast<std::size_t>(blockSize);
    const std::size_t blocks = items / size + (items % size != 0 ? 1 : 0);
    return blocks == 0 ? 1 : blocks;
}

// Whether the blocks' items can still be counted with an int.
bool FitsCount(std::size_t blocks, int blockSize) {
    return blocks <= static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(blockSize);
}

}  // namespace

KItemArray::KItemArray(int blockSize, int itemSize)
    : mBlockSize(blockSize < 2 ? 1 : blockSize), mItemSize(itemSize < 0 ? 0 : itemSize) {}

KItemArray::~KItemArray() {
    Clear();
}

KItemArray::KItemArray(KItemArray&& other) noexcept
    : mCount(std::exchange(other.mCount, 0)),
      mBlocks(std::exchange(other.mBlocks, 0)),
      mBlockSize(other.mBlockSize),
      mItemSize(other.mItemSize),
      mBuffer(std::exchange(other.mBuffer, nullptr)),
      mCapacity(std::exchange(other.mCapacity, 0)) {}

KItemArray& KItemArray::operator=(KItemArray&& other) noexcept {
    if (this != &other) {
        Clear();
        mCount = std::exchange(other.mCount, 0);
        mBlocks = std::exchange(other.mBlocks, 0);
        mBlockSize = other.mBlockSize;
        mItemSize = other.mItemSize;
        mBuffer = std::exchange(other.mBuffer, nullptr);
        mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
}

bool KItemArray::BytesFor(std::size_t items, std::size_t& bytes) const {
    const std::size_t itemSize = static_cast<std::size_t>(mItemSize);
    if (itemSize != 0 && items > SIZE_MAX / itemSize) return false;
    bytes = items * itemSize;
    return true;
}

bool KItemArray::Reserve(std::size_t items) {
    if (items <= mCapacity && mBuffer) return true;
    std::size_t bytes = 0;
    if (!BytesFor(items, bytes)) return false;
    // Doubling keeps appends amortised O(1); fall back to the exact size when that fails.
    std::size_t grown = mCapacity > items / 2 ? mCapacity * 2 : items;
    std::size_t grownBytes = 0;
    if (grown <= static_cast<std::size_t>(INT_MAX) && BytesFor(grown, grownBytes)) {
        // A zero-byte reallocation may free the block and answer null: always ask for one byte.
        if (void* buffer = Regrow(grownBytes ? grownBytes : 1)) {
            Adopt(buffer, grown);
            return true;
        }
    }
    void* buffer = Regrow(bytes ? bytes : 1);
    if (!buffer) return false;
    Adopt(buffer, items);
    return true;
}

void* KItemArray::Regrow(std::size_t bytes) {
    return KItemArrayStorage::Reallocate(mBuffer, mCapacity * static_cast<std::size_t>(mItemSize),
                                         bytes);
}

void KItemArray::Adopt(void* buffer, std::size_t items) {
    const std::size_t itemSize = static_cast<std::size_t>(mItemSize);
    const std::size_t from = mCapacity * itemSize;
    mBuffer = buffer;
    mCapacity = items;
    // The storage may end short of the counted blocks (see the class comment): the bytes it gains
    // read as zero, as the blocks' items beyond the count read once zeroed.
    ZeroBytes(from, items * itemSize);
}

std::size_t KItemArray::HeldEnd(std::size_t blockEnd) const {
    const std::size_t held = mCapacity * static_cast<std::size_t>(mItemSize);
    return held < blockEnd ? held : blockEnd;
}

void KItemArray::ShrinkTo(std::size_t items) {
    std::size_t bytes = 0;
    if (items >= mCapacity || !BytesFor(items, bytes)) return;
    // A failed shrink keeps the larger buffer, which still serves.
    if (void* buffer = Regrow(bytes ? bytes : 1)) {
        mBuffer = buffer;
        mCapacity = items;
    }
}

void KItemArray::ZeroBytes(std::size_t from, std::size_t to) {
    if (mBuffer && from < to) std::memset(static_cast<char*>(mBuffer) + from, 0, to - from);
}

int KItemArray::InsertAtSlow(int index, const void* item) {
    if (index < 0 || mCount == INT_MAX) return -1;
    if (index > mCount) index = mCount;
    const std::size_t count = static_cast<std::size_t>(mCount);
    std::size_t blocks = static_cast<std::size_t>(mBlocks);
    if (count >= blocks * static_cast<std::size_t>(mBlockSize)) {
        blocks = count / static_cast<std::size_t>(mBlockSize) + 1;
        if (!FitsCount(blocks, mBlockSize)) return -1;
    }
    // One at a time, the buffer grows by whole blocks (and geometrically beneath them); an item
    // the buffer already has room for, as after ReserveItems, allocates nothing.
    const std::size_t room =
        count < mCapacity ? count + 1 : blocks * static_cast<std::size_t>(mBlockSize);
    if (!Reserve(room)) return -1;
    char* buffer = static_cast<char*>(mBuffer);
    if (index < mCount) {
        std::memmove(buffer + ItemOffset(index + 1), buffer + ItemOffset(index),
                     ItemOffset(mCount - index));
    }
    if (mItemSize > 0) std::memcpy(buffer + ItemOffset(index), item, ItemOffset(1));
    mBlocks = static_cast<int>(blocks);
    ++mCount;
    return index;
}

void KItemArray::RemoveAt(int index) {
    if (index < 0 || index >= mCount) return;
    char* buffer = static_cast<char*>(mBuffer);
    std::memmove(buffer + ItemOffset(index), buffer + ItemOffset(index + 1),
                 ItemOffset(mCount - index - 1));
    --mCount;
}

void KItemArray::Clear() {
    KItemArrayStorage::Free(mBuffer);
    mBuffer = nullptr;
    mCapacity = 0;
    mBlocks = 0;
    mCount = 0;
}

void KItemArray::Empty() {
    mCount = 0;
}

// The bytes zeroed follow what callers have long relied on: growing into new blocks zeroes from
// the old count to the end of the storage; shrinking zeroes from the new count to the end; growing
// within the blocks already there leaves the bytes between the two counts as they were.
bool KItemArray::Resize(int count) {
    if (count < 0) return false;
    const std::size_t needed = BlocksFor(static_cast<std::size_t>(count), mBlockSize);
    if (!FitsCount(needed, mBlockSize)) return false;
    const std::size_t items = needed * static_cast<std::size_t>(mBlockSize);
    const std::size_t oldBlocks = static_cast<std::size_t>(mBlocks);
    if (!Reserve(items)) return false;
    if (needed < oldBlocks) ShrinkTo(items);
    std::size_t end = 0;
    BytesFor(items, end);
    end = HeldEnd(end);
    if (needed > oldBlocks) {
        ZeroBytes(ItemOffset(mCount), end);
    } else if (count < mCount) {
        ZeroBytes(ItemOffset(count), end);
    }
    mCount = count;
    mBlocks = static_cast<int>(needed);
    return true;
}

bool KItemArray::GrowBlocksBy(int n, std::size_t& end, bool exact) {
    if (n < 0 || n > INT_MAX - mCount) return false;
    const std::size_t total = static_cast<std::size_t>(mCount) + static_cast<std::size_t>(n);
    const std::size_t needed = BlocksFor(total, mBlockSize);
    if (!FitsCount(needed, mBlockSize)) return false;
    const std::size_t items = needed * static_cast<std::size_t>(mBlockSize);
    if (!Reserve(exact ? total : items)) return false;
    if (needed > static_cast<std::size_t>(mBlocks)) mBlocks = static_cast<int>(needed);
    BytesFor(items, end);
    end = HeldEnd(end);
    return true;
}

bool KItemArray::AddMultiple(int n) {
    return AddZeroed(n, false);
}

bool KItemArray::AddZeroed(int n, bool exact) {
    if (n == 0) return true;
    // What the buffer gains as it grows is zeroed as it is taken (Adopt): only the bytes it held
    // already are zeroed here, not the new ones a second time.
    const std::size_t held = mCapacity * static_cast<std::size_t>(mItemSize);
    std::size_t end = 0;
    if (!GrowBlocksBy(n, end, exact)) return false;
    ZeroBytes(ItemOffset(mCount), end < held ? end : held);
    mCount += n;
    return true;
}

bool KItemArray::AppendItems(const void* items, int n) {
    if (n == 0) return true;
    std::size_t end = 0;
    if (!items || !GrowBlocksBy(n, end, false)) return false;
    std::memcpy(static_cast<char*>(mBuffer) + ItemOffset(mCount), items, ItemOffset(n));
    mCount += n;
    // As after AddMultiple, the rest of the blocks reads as zero.
    ZeroBytes(ItemOffset(mCount), end);
    return true;
}

bool KItemArray::ReserveItems(int count) {
    if (count <= 0) return true;
    // Whole blocks, as the appends will count them.
    const std::size_t blocks = BlocksFor(static_cast<std::size_t>(count), mBlockSize);
    return FitsCount(blocks, mBlockSize) && Reserve(blocks * static_cast<std::size_t>(mBlockSize));
}

bool KItemArray::ReserveExactItems(int count) {
    return count <= 0 || Reserve(static_cast<std::size_t>(count));
}

bool KItemArray::SetCount(int count) {
    if (count < 0) return false;
    if (count > mCount) return AddMultiple(count - mCount);
    mCount = count;
    return true;
}

bool KItemArray::SetCountExact(int count) {
    if (count < 0) return false;
    if (count > mCount) return AddZeroed(count - mCount, true);
    mCount = count;
    return true;
}

int KItemArray::AddVec4(const KVizVec4& vector) {
    if (mItemSize != static_cast<int>(sizeof(KVizVec4))) return -1;
    return InsertAt(mCount, &vector);
}

int KItemArray::AddVec2(const KVizVec2& vector) {
    if (mItemSize != static_cast<int>(sizeof(KVizVec2))) return -1;
    return InsertAt(mCount, &vector);
}
