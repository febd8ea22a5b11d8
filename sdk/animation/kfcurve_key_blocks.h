#pragma once
// KFCurveKeyBlocks: where a curve's key records live. It is a layout of its own so that the curve
// holds its keys as a plain member and only this type knows how the memory is laid out.
//
// The rules of the layout, kept here and nowhere else:
// - Records live in blocks of kKeysPerBlock, found through a table of block pointers; a block
//   never moves, so growing the store never moves a record.
// - An empty store is one null pointer. A store with keys keeps its book-keeping (table size,
//   last block, the storage made at once) in a head right before the table, in the table's own
//   allocation: a curve with keys pays for nothing but that pointer.
// - Storage made at once (MakeAtOnce) puts the head, a table of just its blocks and the blocks in
//   one allocation. Blocks added later, and a table grown out of it, are allocated apart and
//   released apart; the pieces inside the storage go only with it.
// - While the SDK allocates with the C library's functions, blocks come from KFCurveBlockPool
//   instead: the first storage is then a head and table alone, and every block goes back to the
//   pool. The head says which way the store went, and the store keeps to it until released.
// - Every failure to allocate leaves the store as it was and answers false.
#include <climits>
#include <cstddef>

#include "animation/kfcurve_key.h"

class KFCurveKeyBlocks {
public:
    static constexpr int kKeysPerBlock = 25;
    static constexpr std::size_t kBlockBytes = kKeysPerBlock * sizeof(KFCurveKeyRecord);
    // A growing block table grows by this many keys' worth of pointers at least; the table of
    // storage made at once holds just its blocks.
    static constexpr int kCapacityStep = 800;
    // The most keys a store can hold: the largest block table whose key capacity an int counts.
    static constexpr int kMaxKeyCount =
        INT_MAX / kKeysPerBlock / (kCapacityStep / kKeysPerBlock) * kCapacityStep;

    KFCurveKeyBlocks() = default;
    ~KFCurveKeyBlocks() { Release(); }
    KFCurveKeyBlocks(const KFCurveKeyBlocks&) = delete;
    KFCurveKeyBlocks& operator=(const KFCurveKeyBlocks&) = delete;

    bool Empty() const { return mTable == nullptr; }
    KFCurveKeyRecord& At(int index) { return mTable[index / kKeysPerBlock][index % kKeysPerBlock]; }
    const KFCurveKeyRecord& At(int index) const {
        return mTable[index / kKeysPerBlock][index % kKeysPerBlock];
    }
    // The block holding records block * kKeysPerBlock onwards; block below BlockCount().
    KFCurveKeyRecord* Block(int block) const { return mTable[block]; }
    // The address of the table entry of a block, for callers that fetch it ahead of a read.
    const void* EntryAddress(int block) const { return &mTable[block]; }
    // Blocks allocated, and the keys they hold.
    int BlockCount() const { return mTable != nullptr ? Head().mLastBlock + 1 : 0; }
    int Reserved() const { return BlockCount() * kKeysPerBlock; }
    // Keys the table can point at before it must grow.
    int Capacity() const { return mTable != nullptr ? Head().mSize * kKeysPerBlock : 0; }

    // Room for count records (default-made where new); false, leaving the store as it was in
    // what it holds, when count exceeds kMaxKeyCount or memory runs short.
    bool Reserve(int count);
    // Reserve for an empty store whose caller writes every record below count before anything
    // reads it (a curve filling the keys it reads from a file): those records are left unmade,
    // so that they are not written twice. The records from count on are made here. A caller
    // that stops short makes the records it did not write with Make before it lets the store
    // go. A store that is not empty is reserved as by Reserve.
    bool ReserveUnmade(int count);
    // Default-makes the records from first up to last (excluded), all below Reserved().
    void Make(int first, int last);
    // Gives every allocation back; the store is empty after.
    void Release();

private:
    struct TableHead {
        // The table's size in pointers and the last block allocated.
        int mSize;
        int mLastBlock;
        // Where the table and blocks made at once live, null when none were.
        char* mStorage;
        std::size_t mStorageBytes;
        // Whether the blocks came from KFCurveBlockPool.
        bool mPooled;
    };
    TableHead& Head() { return reinterpret_cast<TableHead*>(mTable)[-1]; }
    const TableHead& Head() const { return reinterpret_cast<const TableHead*>(mTable)[-1]; }
    // The bytes of a head and a table of size pointers after it.
    static std::size_t TableBytes(int size);
    // The first storage of an empty store: head, table and blocks in one allocation. The
    // records below unmade are left for the caller to write (ReserveUnmade), as in the two below.
    bool MakeAtOnce(int count, int unmade);
    // The first storage of an empty store whose blocks come from the pool.
    bool MakePooled(int count, int unmade);
    // Blocks from mLastBlock + 1 to lastNeeded, made and entered in the table.
    bool AddBlocks(int lastNeeded, int unmade = 0);
    bool GrowTable(int count);
    // False for the pieces that lie in the storage made at once, which go only with it.
    bool IsApartFromStorage(const void* piece) const;

    KFCurveKeyRecord** mTable = nullptr;
};
