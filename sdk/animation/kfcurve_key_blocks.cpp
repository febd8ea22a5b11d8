// Allocation and release of a curve's key blocks.
#include "animation/kfcurve_key_blocks.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "animation/kfcurve_block_pool_internal.h"
#include "core/support/kmemory.h"

static_assert(sizeof(KFCurveKeyRecord) * KFCurveKeyBlocks::kKeysPerBlock <=
                  KFCurveKeyBlocks::kBlockBytes,
              "a key block must hold its records");
static_assert(KFCurveKeyBlocks::kBlockBytes == KFCurveBlockPool::kBlockBytes,
              "the pool's blocks are key blocks");

namespace {

// For non-negative values; the sum is taken in 64 bits so that counts near INT_MAX round up
// without overflowing.
int CeilDivide(int value, int divisor) {
    return static_cast<int>((static_cast<std::int64_t>(value) + divisor - 1) / divisor);
}

constexpr int kStepPointers = KFCurveKeyBlocks::kCapacityStep / KFCurveKeyBlocks::kKeysPerBlock;
// The largest block table: kMaxKeyCount keys' worth of pointers.
constexpr int kMaxBlockTableSize =
    KFCurveKeyBlocks::kMaxKeyCount / KFCurveKeyBlocks::kKeysPerBlock;
static_assert(KFCurveKeyBlocks::kMaxKeyCount % KFCurveKeyBlocks::kCapacityStep == 0 &&
                  kMaxBlockTableSize % kStepPointers == 0,
              "the largest table is a whole number of growth steps");

// Makes the records of the store's block number block, all but those among the store's first
// unmade records, which its caller writes itself.
void MakeRecords(KFCurveKeyRecord* records, int block = 0, int unmade = 0) {
    constexpr int kPerBlock = KFCurveKeyBlocks::kKeysPerBlock;
    for (int i = std::max(0, unmade - block * kPerBlock); i < kPerBlock; ++i) {
        new (records + i) KFCurveKeyRecord();
    }
}

}  // namespace

std::size_t KFCurveKeyBlocks::TableBytes(int size) {
    // A table lies right after its head, and the storage made at once lays its blocks right
    // after its table and after each other.
    static_assert(sizeof(TableHead) % alignof(KFCurveKeyRecord*) == 0 &&
                      sizeof(KFCurveKeyRecord*) % alignof(KFCurveKeyRecord) == 0 &&
                      kBlockBytes % alignof(KFCurveKeyRecord) == 0,
                  "a table and its blocks keep their alignment");
    return sizeof(TableHead) + static_cast<std::size_t>(size) * sizeof(KFCurveKeyRecord*);
}

bool KFCurveKeyBlocks::IsApartFromStorage(const void* piece) const {
    if (mTable == nullptr || Head().mStorage == nullptr) return true;
    const auto at = reinterpret_cast<std::uintptr_t>(piece);
    const auto start = reinterpret_cast<std::uintptr_t>(Head().mStorage);
    return at < start || at - start >= Head().mStorageBytes;
}

bool KFCurveKeyBlocks::GrowTable(int count) {
    // The table grows geometrically (in whole steps of kCapacityStep keys) so that filling a
    // curve key by key copies the table O(log n) times, not once per step.
    const int needed = CeilDivide(count, kCapacityStep) * kStepPointers;
    const int oldSize = mTable != nullptr ? Head().mSize : 0;
    const int geometric = CeilDivide(oldSize + oldSize / 2, kStepPointers) * kStepPointers;
    const int size = std::max(needed, std::min(geometric, kMaxBlockTableSize));
    // Zero-filled: the entries past the last block stay empty until blocks are added.
    auto* raw = static_cast<char*>(KMemoryCalloc(1, TableBytes(size)));
    if (raw == nullptr) return false;
    auto* head = new (raw) TableHead{size, -1, nullptr, 0, false};
    auto** table = reinterpret_cast<KFCurveKeyRecord**>(head + 1);
    if (mTable != nullptr) {
        const TableHead old = Head();
        std::copy(mTable, mTable + old.mLastBlock + 1, table);
        if (IsApartFromStorage(mTable)) KMemoryFree(&Head());
        head->mLastBlock = old.mLastBlock;
        head->mStorage = old.mStorage;
        head->mStorageBytes = old.mStorageBytes;
        head->mPooled = old.mPooled;
    }
    mTable = table;
    return true;
}

bool KFCurveKeyBlocks::MakeAtOnce(int count, int unmade) {
    const int blocks = (count - 1) / kKeysPerBlock + 1;
    // A table of just these blocks: most such curves never grow, and one that does moves to a
    // table of its own (GrowTable), as a full one would.
    const std::size_t tableBytes = TableBytes(blocks);
    if (static_cast<std::size_t>(blocks) > (SIZE_MAX - tableBytes) / kBlockBytes) return false;
    const std::size_t bytes = tableBytes + static_cast<std::size_t>(blocks) * kBlockBytes;
    // Not zero-filled: the records are made below and every table entry is set.
    auto* storage = static_cast<char*>(KMemoryMalloc(bytes));
    if (storage == nullptr) return false;
    auto* head = new (storage) TableHead{blocks, blocks - 1, storage, bytes, false};
    mTable = reinterpret_cast<KFCurveKeyRecord**>(head + 1);
    for (int block = 0; block < blocks; ++block) {
        auto* records =
            reinterpret_cast<KFCurveKeyRecord*>(storage + tableBytes + block * kBlockBytes);
        MakeRecords(records, block, unmade);
        mTable[block] = records;
    }
    return true;
}

bool KFCurveKeyBlocks::MakePooled(int count, int unmade) {
    const int blocks = (count - 1) / kKeysPerBlock + 1;
    // Not zero-filled: the table holds just these blocks, and AddBlocks fills every entry or
    // the table goes.
    auto* raw = static_cast<char*>(KMemoryMalloc(TableBytes(blocks)));
    if (raw == nullptr) return false;
    auto* head = new (raw) TableHead{blocks, -1, nullptr, 0, true};
    mTable = reinterpret_cast<KFCurveKeyRecord**>(head + 1);
    if (AddBlocks(blocks - 1, unmade)) return true;
    KMemoryFree(raw);
    mTable = nullptr;
    return false;
}

bool KFCurveKeyBlocks::AddBlocks(int lastNeeded, int unmade) {
    TableHead& head = Head();
    if (head.mPooled) {
        // Taken in one go: all or none.
        if (!KFCurveBlockPool::Take(lastNeeded - head.mLastBlock,
                                    reinterpret_cast<void**>(mTable + head.mLastBlock + 1)))
            return false;
        while (head.mLastBlock < lastNeeded) {
            ++head.mLastBlock;
            MakeRecords(mTable[head.mLastBlock], head.mLastBlock, unmade);
        }
        return true;
    }
    while (head.mLastBlock < lastNeeded) {
        void* raw = KMemoryCalloc(1, kBlockBytes);
        if (raw == nullptr) return false;
        auto* records = static_cast<KFCurveKeyRecord*>(raw);
        MakeRecords(records, head.mLastBlock + 1, unmade);
        mTable[++head.mLastBlock] = records;
    }
    return true;
}

bool KFCurveKeyBlocks::Reserve(int count) {
    if (count <= 0) return true;
    if (count > kMaxKeyCount) return false;
    if (mTable == nullptr) {
        return KFCurveBlockPool::Serves() ? MakePooled(count, 0) : MakeAtOnce(count, 0);
    }
    if (Capacity() < count && !GrowTable(count)) return false;
    return AddBlocks((count - 1) / kKeysPerBlock);
}

bool KFCurveKeyBlocks::ReserveUnmade(int count) {
    if (mTable != nullptr || count <= 0 || count > kMaxKeyCount) return Reserve(count);
    return KFCurveBlockPool::Serves() ? MakePooled(count, count) : MakeAtOnce(count, count);
}

void KFCurveKeyBlocks::Make(int first, int last) {
    for (int i = first; i < last; ++i) new (&At(i)) KFCurveKeyRecord();
}

void KFCurveKeyBlocks::Release() {
    if (mTable == nullptr) return;
    const TableHead head = Head();
    if (head.mPooled) {
        // A pooled store never had storage made at once: its table is always a block apart.
        KFCurveBlockPool::Give(head.mLastBlock + 1, reinterpret_cast<void* const*>(mTable));
        KMemoryFree(&Head());
        mTable = nullptr;
        return;
    }
    // Blocks added after the storage made at once were allocated on their own, and so is a
    // table grown out of it.
    for (int block = 0; block <= head.mLastBlock; ++block) {
        if (IsApartFromStorage(mTable[block])) KMemoryFree(mTable[block]);
    }
    if (IsApartFromStorage(mTable)) KMemoryFree(&Head());
    KMemoryFree(head.mStorage);
    mTable = nullptr;
}
