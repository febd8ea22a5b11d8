#pragma once
// Raw memory of the scene SDK: four process-wide allocation hooks that every SDK allocation goes
// through, and size-bucketed pools that keep freed blocks for reuse.

#include <cstddef>
#include <cstdint>
#include <memory>

struct CRITICAL_SECTION;

// The replaceable allocator of the whole SDK. The hooks start out as the C library's malloc,
// calloc, realloc and free and are meant to be replaced, if at all, before anything allocates.
struct KMemoryHooks {
    void* (*mAllocate)(std::size_t size);
    void* (*mZeroAllocate)(std::size_t count, std::size_t size);
    void* (*mReallocate)(void* pointer, std::size_t size);
    void (*mFree)(void* pointer);
};

// The C library's functions, which the hooks hold from load time on.
KMemoryHooks KMemoryGetDefaultHooks();
KMemoryHooks KMemoryGetHooks();
// Installs all four hooks at once; a null entry falls back to the C library's function, so the
// hooks are never left unusable. Answers the hooks that were installed before.
KMemoryHooks KMemorySetHooks(const KMemoryHooks& hooks);

void* KMemoryMalloc(std::size_t size);
void* KMemoryCalloc(std::size_t count, std::size_t size);
void* KMemoryRealloc(void* pointer, std::size_t size);
// Ignores null.
void KMemoryFree(void* pointer);

// A mask of the given number of low bits (2 gives 3, 0 gives 0).
std::int32_t KMemoryLowBitMask(int bits);

// A pool of blocks sorted by size class. Freed blocks below the maximum size wait in a free list
// per class and are handed out again for the next request of the same class; larger blocks, and
// blocks freed while the pool holds more than its byte limit, go straight back to the allocator.
class KMemoryReusePool {
public:
    // What a pool draws its blocks from.
    class IXAlloc {
    public:
        virtual ~IXAlloc() = default;
        virtual void* Allocate(std::size_t size) = 0;
        virtual void* Reallocate(void* pointer, std::size_t size) = 0;
        virtual void Free(void* pointer) = 0;
    };

    // The allocation hooks as a pool allocator; stateless, built on the stack for each call.
    class KXAllocStd : public IXAlloc {
    public:
        void* Allocate(std::size_t size) override { return KMemoryMalloc(size); }
        void* Reallocate(void* pointer, std::size_t size) override {
            return KMemoryRealloc(pointer, size);
        }
        void Free(void* pointer) override { KMemoryFree(pointer); }
    };

    // Size of the header in front of every user area.
    static constexpr std::size_t kHeaderSize = 16;

    KMemoryReusePool(std::uint64_t maxSize, int sizeShift, int alignmentShift,
                     std::uint64_t byteLimit);
    ~KMemoryReusePool();
    KMemoryReusePool(const KMemoryReusePool&) = delete;
    KMemoryReusePool& operator=(const KMemoryReusePool&) = delete;

    // A registered pool, or null when the pool registry does not exist.
    static KMemoryReusePool* Create(std::uint64_t maxSize, int sizeShift, int alignmentShift,
                                    std::uint64_t byteLimit);

    // A user area of at least size bytes, or null.
    void* Allocate(IXAlloc& allocator, std::size_t size);
    // Gives back a user area of this pool; null is ignored.
    void Free(IXAlloc& allocator, void* pointer);
    // A new area of size bytes holding the old contents up to the smaller size; the old area is
    // given back. On failure null is answered and the old area is left as it was.
    void* Reallocate(IXAlloc& allocator, void* pointer, std::size_t size);
    // Releases every block waiting in the free lists.
    void Purge();

    static void PurgeAll();
    static void InitPools();
    static void ReleasePools();
    static KMemoryReusePool* GetDefault();
    static void SetDefault(KMemoryReusePool* pool);

    std::uint64_t GetMaxSize() const { return mMaxSize; }
    std::uint64_t GetBucketCount() const { return mBucketCount; }
    int GetSizeShift() const { return mSizeShift; }
    int GetAlignmentShift() const { return mAlignmentShift; }
    std::uint64_t GetByteLimit() const { return mByteLimit; }
    std::uint64_t GetBytesHeld() const;
    std::uint64_t GetBlocksHeld() const;
    // The size class (header and alignment allowance included) a request of size bytes falls in;
    // 0 when the request is too large to be served at all.
    std::uint64_t GetClassSize(std::size_t size) const;

private:
    bool IsPooledClass(std::uint64_t classSize) const;
    void* WriteHeader(void* raw, std::uint64_t classSize) const;

    std::unique_ptr<CRITICAL_SECTION> mLock;
    void** mBuckets = nullptr;
    std::uint64_t mMaxSize;
    std::uint64_t mBucketCount;
    int mSizeShift;
    std::int32_t mSizeMask;
    int mAlignmentShift;
    std::uint64_t mByteLimit;
    std::uint64_t mBytesHeld = 0;
    std::uint64_t mBlocksHeld = 0;
};
