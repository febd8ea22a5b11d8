/*
 * Sends raw allocations through four replaceable function pointers and keeps pools that reuse
 * freed blocks by size class. A pool allocation rounds the request up to a class, takes a waiting
 * block of that class or a new one from the caller's allocator, and writes a header just before
 * the user area. Freeing reads that header to find the raw block and its class, then queues the
 * block or returns it to the allocator. InitPools must have made the registry before Create can
 * succeed, and ReleasePools deletes the pools still registered. Each pool guards its lists and
 * counters with its own lock.
 */
#include "core/support/kmemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/support/kitem_array.h"
#include "platform/critical_section.h"

namespace {

// Constant-initialised, so the hooks are usable before any dynamic initialiser of the library.
KMemoryHooks gHooks = {::malloc, ::calloc, ::realloc, ::free};

// Every pool created since start-up, and the pool its clients share.
KItemArray* gPools = nullptr;
// Not an owning pointer; the destructor of the pool it points to resets it to null.
KMemoryReusePool* gDefaultPool = nullptr;

int ClampShift(int shift, int largest) {
    return shift < 0 ? 0 : (shift > largest ? largest : shift);
}

// Size classes: the mask is 32 bits wide. Alignment: the gap before the header must fit its
// one-byte offset field.
constexpr int kLargestSizeShift = 31;
// A shift of 8 aligns to 256 bytes, so the widest gap is 255, the largest value one byte holds.
constexpr int kLargestAlignmentShift = 8;

KMemoryReusePool* PoolAt(const KItemArray& pools, int index) {
    KMemoryReusePool* pool = nullptr;
    std::memcpy(&pool, pools.GetItem(index), sizeof(pool));
    return pool;
}

// A waiting block carries the link to the next one in its own first bytes, so the free lists need
// no storage beyond the bucket heads.
void* ReadNextFree(void* raw) {
    void* next = nullptr;
    std::memcpy(&next, raw, sizeof(next));
    return next;
}

void WriteNextFree(void* raw, void* next) {
    std::memcpy(raw, &next, sizeof(next));
}

// The header in front of a user area: its size class and the gap before the header.
struct BlockHeader {
    std::uint64_t mSize;
    std::uint8_t mOffset;
};

// Must match the layout WriteHeader produces: the class size in the first eight bytes, the gap in
// byte 8.
BlockHeader ReadHeader(const void* user) {
    const auto* header = static_cast<const unsigned char*>(user) - KMemoryReusePool::kHeaderSize;
    BlockHeader result{};
    std::memcpy(&result.mSize, header, sizeof(result.mSize));
    result.mOffset = header[8];
    return result;
}

}  // namespace

KMemoryHooks KMemoryGetDefaultHooks() {
    return {::malloc, ::calloc, ::realloc, ::free};
}

KMemoryHooks KMemoryGetHooks() {
    return gHooks;
}

KMemoryHooks KMemorySetHooks(const KMemoryHooks& hooks) {
    const KMemoryHooks previous = gHooks;
    const KMemoryHooks defaults = KMemoryGetDefaultHooks();
    // A null member selects the C library's function, not the hook in force, so a table of nulls
    // restores the defaults. Blocks already handed out will be freed through whichever hooks are
    // set at that moment.
    gHooks.mAllocate = hooks.mAllocate ? hooks.mAllocate : defaults.mAllocate;
    gHooks.mZeroAllocate = hooks.mZeroAllocate ? hooks.mZeroAllocate : defaults.mZeroAllocate;
    gHooks.mReallocate = hooks.mReallocate ? hooks.mReallocate : defaults.mReallocate;
    gHooks.mFree = hooks.mFree ? hooks.mFree : defaults.mFree;
    return previous;
}

void* KMemoryMalloc(std::size_t size) {
    return gHooks.mAllocate(size);
}

void* KMemoryCalloc(std::size_t count, std::size_t size) {
    return gHooks.mZeroAllocate(count, size);
}

void* KMemoryRealloc(void* pointer, std::size_t size) {
    // A null pointer is passed on, so a replacement hook must treat it as a fresh allocation, as
    // realloc does.
    return gHooks.mReallocate(pointer, size);
}

void KMemoryFree(void* pointer) {
    // Null stops here, so a replacement free hook is never called with it from this function.
    if (pointer) gHooks.mFree(pointer);
}

// Four bits give 0xF; zero or a negative count gives 0. Past 32 the bit rotates round to places
// already set, so the mask stays all ones.
std::int32_t KMemoryLowBitMask(int bits) {
    std::uint32_t mask = 0;
    std::uint32_t bit = 1;
    for (int i = 0; i < bits; ++i) {
        mask |= bit;
        bit = (bit << 1) | (bit >> 31);
    }
    return static_cast<std::int32_t>(mask);
}

// There is one bucket per class step: a maxSize of 1024 with a sizeShift of 4 gives 64 buckets of
// 16-byte steps. Both shifts are clamped, so later shifts by them stay within the width of their
// operands.
KMemoryReusePool::KMemoryReusePool(std::uint64_t maxSize, int sizeShift, int alignmentShift,
                                   std::uint64_t byteLimit)
    : mLock(std::make_unique<CRITICAL_SECTION>()),
      mMaxSize(maxSize),
      mBucketCount(maxSize >> ClampShift(sizeShift, kLargestSizeShift)),
      mSizeShift(ClampShift(sizeShift, kLargestSizeShift)),
      mSizeMask(KMemoryLowBitMask(ClampShift(sizeShift, kLargestSizeShift))),
      mAlignmentShift(ClampShift(alignmentShift, kLargestAlignmentShift)),
      mByteLimit(byteLimit) {
    InitializeCriticalSection(mLock.get());
    // Without a bucket table the pool still works, passing every block through to its allocator.
    if (mBucketCount > 0 &&
        mBucketCount <= std::numeric_limits<std::size_t>::max() / sizeof(void*)) {
        mBuckets = static_cast<void**>(KMemoryMalloc(mBucketCount * sizeof(void*)));
        if (mBuckets) std::memset(mBuckets, 0, mBucketCount * sizeof(void*));
    }
}

KMemoryReusePool::~KMemoryReusePool() {
    // Has to come first, since it walks the bucket table and takes the lock, both of which are
    // released below.
    Purge();
    KMemoryFree(mBuckets);
    mBuckets = nullptr;
    DeleteCriticalSection(mLock.get());
    if (gDefaultPool == this) gDefaultPool = nullptr;
    // A pool destroyed on its own must not stay behind in the registry as a dangling entry.
    if (gPools) {
        // Walks from the end because RemoveAt moves later entries down one place, which would make
        // a forward walk skip one.
        for (int i = gPools->GetCount() - 1; i >= 0; --i) {
            if (PoolAt(*gPools, i) == this) gPools->RemoveAt(i);
        }
    }
}

KMemoryReusePool* KMemoryReusePool::Create(std::uint64_t maxSize, int sizeShift, int alignmentShift,
                                           std::uint64_t byteLimit) {
    if (!gPools) return nullptr;
    auto* pool = new (std::nothrow) KMemoryReusePool(maxSize, sizeShift, alignmentShift, byteLimit);
    if (!pool) return nullptr;
    // The registry's items are the pointers themselves, hence the address of pool. A pool that
    // could not be registered is deleted, as ReleasePools would never reach it.
    if (gPools->InsertAt(gPools->GetCount(), &pool) < 0) {
        delete pool;
        return nullptr;
    }
    return pool;
}

// Adds room for the header and the widest alignment gap, then rounds up to a whole class step.
// With a sizeShift of 4, a total of 100 gives index 6, the remainder raises it to 7, and the class
// is 112 bytes. Zero means the size cannot be expressed, which Allocate turns into null.
std::uint64_t KMemoryReusePool::GetClassSize(std::size_t size) const {
    const std::uint64_t allowance = (std::uint64_t{1} << mAlignmentShift) - 1 + kHeaderSize;
    if (size > std::numeric_limits<std::uint64_t>::max() - allowance) return 0;
    const std::uint64_t needed = size + allowance;
    std::uint64_t index = needed >> mSizeShift;
    if (needed & static_cast<std::uint32_t>(mSizeMask)) ++index;
    if (index > (std::numeric_limits<std::uint64_t>::max() >> mSizeShift)) return 0;
    const std::uint64_t classSize = index << mSizeShift;
    if (classSize > std::numeric_limits<std::size_t>::max()) return 0;
    return classSize;
}

// The lower bound ensures a waiting block is long enough for its link. With mMaxSize 100 and a
// shift of 4 there are six buckets, so class 96, at index 6, is not pooled.
bool KMemoryReusePool::IsPooledClass(std::uint64_t classSize) const {
    // The bucket-count test matters only for a maximum size that is not a multiple of the class
    // granularity, whose last class would otherwise index past the table.
    return mBuckets && classSize >= kHeaderSize && classSize < mMaxSize &&
           (classSize >> mSizeShift) < mBucketCount;
}

// Needed on reuse too, because the free-list link may have overwritten the old header.
void* KMemoryReusePool::WriteHeader(void* raw, std::uint64_t classSize) const {
    const std::uintptr_t alignment = std::uintptr_t{1} << mAlignmentShift;
    const std::uintptr_t afterHeader = reinterpret_cast<std::uintptr_t>(raw) + kHeaderSize;
    // The outer remainder turns a full step into none: with alignment 16, an address 8 past a
    // boundary gets a gap of 8, and one on a boundary gets 0, not 16.
    const std::uintptr_t gap = (alignment - afterHeader % alignment) % alignment;
    auto* header = static_cast<unsigned char*>(raw) + gap;
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header, &classSize, sizeof(classSize));
    header[8] = static_cast<unsigned char>(gap);
    return header + kHeaderSize;
}

void* KMemoryReusePool::Allocate(IXAlloc& allocator, std::size_t size) {
    const std::uint64_t classSize = GetClassSize(size);
    if (classSize == 0) return nullptr;
    if (IsPooledClass(classSize)) {
        KCriticalSectionLock lock(*mLock);
        void*& head = mBuckets[classSize >> mSizeShift];
        if (head) {
            void* raw = head;
            head = ReadNextFree(raw);
            // The counters are left alone, since a waiting block is still counted as held.
            return WriteHeader(raw, classSize);
        }
    }
    // Called with the lock released, so other threads can use the pool meanwhile.
    void* raw = allocator.Allocate(static_cast<std::size_t>(classSize));
    if (!raw) return nullptr;
    {
        KCriticalSectionLock lock(*mLock);
        mBytesHeld += classSize;
        ++mBlocksHeld;
    }
    return WriteHeader(raw, classSize);
}

void KMemoryReusePool::Free(IXAlloc& allocator, void* pointer) {
    if (!pointer) return;
    // Copied out now, because the link or the allocator may overwrite the block before the size is
    // used.
    const BlockHeader header = ReadHeader(pointer);
    void* raw = static_cast<unsigned char*>(pointer) - kHeaderSize - header.mOffset;
    {
        KCriticalSectionLock lock(*mLock);
        // A limit of 0 means no limit. The bytes held include blocks in use and the one being
        // freed, so once the total exceeds the limit, freed blocks go back to the allocator until
        // it no longer does.
        if (IsPooledClass(header.mSize) && (mByteLimit == 0 || mBytesHeld <= mByteLimit)) {
            void*& head = mBuckets[header.mSize >> mSizeShift];
            WriteNextFree(raw, head);
            head = raw;
            return;
        }
    }
    allocator.Free(raw);
    KCriticalSectionLock lock(*mLock);
    mBytesHeld -= header.mSize;
    --mBlocksHeld;
}

// Moves the contents to a new block even when the old one has room. If that allocation fails, the
// answer is null and the old block stays valid.
void* KMemoryReusePool::Reallocate(IXAlloc& allocator, void* pointer, std::size_t size) {
    void* fresh = Allocate(allocator, size);
    if (!fresh || !pointer) return fresh;
    const BlockHeader header = ReadHeader(pointer);
    // The requested size is not recorded, so this is the block's whole room after its header, an
    // upper bound on what the caller stored.
    const std::uint64_t usable = header.mSize - kHeaderSize - header.mOffset;
    std::memcpy(fresh, pointer, static_cast<std::size_t>(usable < size ? usable : size));
    Free(allocator, pointer);
    return fresh;
}

void KMemoryReusePool::Purge() {
    KCriticalSectionLock lock(*mLock);
    if (!mBuckets) return;
    std::uint64_t bytes = 0;
    std::uint64_t blocks = 0;
    for (std::uint64_t i = 0; i < mBucketCount; ++i) {
        // The first raw bytes of a waiting block hold the link, so its size comes from the class.
        const std::uint64_t classSize = i << mSizeShift;
        for (void* raw = mBuckets[i]; raw;) {
            // Read before the block is released, since the link lies inside it.
            void* next = ReadNextFree(raw);
            KMemoryFree(raw);
            bytes += classSize;
            ++blocks;
            raw = next;
        }
        mBuckets[i] = nullptr;
    }
    // Blocks still in use stay counted: only what was released here leaves the counters.
    mBytesHeld -= bytes;
    mBlocksHeld -= blocks;
}

std::uint64_t KMemoryReusePool::GetBytesHeld() const {
    KCriticalSectionLock lock(*mLock);
    return mBytesHeld;
}

std::uint64_t KMemoryReusePool::GetBlocksHeld() const {
    KCriticalSectionLock lock(*mLock);
    return mBlocksHeld;
}

void KMemoryReusePool::PurgeAll() {
    if (!gPools) return;
    for (int i = 0; i < gPools->GetCount(); ++i) PoolAt(*gPools, i)->Purge();
}

void KMemoryReusePool::InitPools() {
    // Repeated calls keep the existing registry. If the allocation fails it stays null, and Create
    // goes on answering null.
    if (!gPools) gPools = new (std::nothrow) KItemArray(16, sizeof(KMemoryReusePool*));
}

void KMemoryReusePool::ReleasePools() {
    if (!gPools) return;
    PurgeAll();
    // Detached first, so that the pools' destructors find no registry to unlink themselves from.
    std::unique_ptr<KItemArray> pools(gPools);
    gPools = nullptr;
    // Pointers to registered pools are invalid after this; the default is cleared too if it was
    // one of them.
    for (int i = 0; i < pools->GetCount(); ++i) delete PoolAt(*pools, i);
}

KMemoryReusePool* KMemoryReusePool::GetDefault() {
    return gDefaultPool;
}

// Takes no ownership and does not register the pool; null leaves no default.
void KMemoryReusePool::SetDefault(KMemoryReusePool* pool) {
    gDefaultPool = pool;
}
