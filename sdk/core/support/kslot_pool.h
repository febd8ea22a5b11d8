#pragma once
// KSlotPool: slots for small plain records whose addresses must not move while they live (they
// are handed out as callback data), kept in a few blocks instead of one heap block each. Blocks
// grow with the pool (the first holds kFirstBlock records, each next one as many as all before);
// a freed slot is the next one given out. The blocks go with the pool, not with their records.
#include <cstddef>
#include <new>
#include <type_traits>

template <class T, std::size_t kFirstBlock = 12>
class KSlotPool {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "a slot is reused without running the record's destructor");
    static_assert(kFirstBlock > 0, "a block holds at least one record");

public:
    KSlotPool() = default;
    KSlotPool(const KSlotPool&) = delete;
    KSlotPool& operator=(const KSlotPool&) = delete;
    ~KSlotPool() { Clear(); }

    // A slot holding the value. Throws std::bad_alloc, the pool unchanged, when a block cannot
    // be had.
    T* Make(const T& value) {
        Slot* slot = mFree;
        if (slot) {
            mFree = slot->mNext;
        } else {
            if (mFresh == mFreshEnd) AddBlock();
            slot = mFresh++;
        }
        return ::new (static_cast<void*>(&slot->mValue)) T(value);
    }

    // The slot of a record Make gave out goes back to the pool.
    void Free(T* record) {
        if (!record) return;
        Slot* slot = reinterpret_cast<Slot*>(record);
        slot->mNext = mFree;
        mFree = slot;
    }

    // Every block goes; records still out are gone with them.
    void Clear() {
        while (mBlocks) {
            Block* next = mBlocks->mNext;
            ::operator delete(mBlocks);
            mBlocks = next;
        }
        mFree = mFresh = mFreshEnd = nullptr;
        mCapacity = 0;
    }

    std::size_t Capacity() const { return mCapacity; }

private:
    union Slot {
        T mValue;
        Slot* mNext;
    };
    struct Block {
        Block* mNext;
        Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(Slot) == 0, "slots follow the block header aligned");

    void AddBlock() {
        const std::size_t count = mCapacity == 0 ? kFirstBlock : mCapacity;
        void* raw = ::operator new(sizeof(Block) + count * sizeof(Slot));
        Block* block = ::new (raw) Block{mBlocks};
        mBlocks = block;
        mFresh = block->Slots();
        mFreshEnd = mFresh + count;
        mCapacity += count;
    }

    Block* mBlocks = nullptr;
    Slot* mFree = nullptr;
    Slot* mFresh = nullptr;
    Slot* mFreshEnd = nullptr;
    std::size_t mCapacity = 0;
};
