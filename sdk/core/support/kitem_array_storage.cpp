/*
 * Picks, for each request, between the allocation hooks and one process-wide source of storage.
 * Requests for storage consult the thread's scope state first: outside a scope, or while the
 * scope's allowance lasts, the source is passed over. Releases ignore that state and ask the
 * source whether it holds the address, so a block can be given back after its scope has closed.
 */
#include "core/support/kitem_array_storage.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "core/support/kmemory.h"

namespace {

std::atomic<const KItemArrayStorage::Source*> gSource{nullptr};
thread_local int gTaking = 0;
// Bytes the running scope's arrays still take from the hooks before the source is asked.
thread_local std::size_t gHeapFirst = 0;

// Whether a buffer of bytes grown now asks the source; one that does not, inside a scope, spends
// its bytes of the scope's allowance.
bool AsksSource(std::size_t bytes) {
    if (gTaking == 0) return false;
    if (gHeapFirst == 0) return true;
    // The subtraction stops at zero, so the request that crosses the allowance is still refused
    // here: with 100 bytes left, a request of 300 answers false and the next one true.
    gHeapFirst -= bytes < gHeapFirst ? bytes : gHeapFirst;
    return false;
}

}  // namespace

void KItemArrayStorage::Install(const Source& source) noexcept {
    if (!source.take || !source.give || !source.holds) return;
    static std::mutex mutex;
    static Source installed;
    const std::lock_guard<std::mutex> hold(mutex);
    if (gSource.load(std::memory_order_acquire) != nullptr) return;
    // Filled in before the release store below publishes its address, so a thread that loads the
    // pointer with acquire sees all three functions.
    installed = source;
    gSource.store(&installed, std::memory_order_release);
}

KItemArrayStorage::Taking::Taking(std::size_t heapFirst) noexcept : mOuterHeapFirst(gHeapFirst) {
    gHeapFirst = heapFirst;
    ++gTaking;
}

KItemArrayStorage::Taking::~Taking() {
    --gTaking;
    gHeapFirst = mOuterHeapFirst;
}

void* KItemArrayStorage::Reallocate(void* block, std::size_t held, std::size_t bytes) noexcept {
    const Source* source = gSource.load(std::memory_order_acquire);
    if (source == nullptr) return KMemoryRealloc(block, bytes);
    const bool sourced = block != nullptr && source->holds(block);
    void* fresh = AsksSource(bytes) ? source->take(bytes) : nullptr;
    if (fresh == nullptr) {
        // The hooks can resize only their own block; one held by the source must be copied into
        // fresh storage instead.
        if (!sourced) return KMemoryRealloc(block, bytes);
        fresh = KMemoryMalloc(bytes);
        if (fresh == nullptr) return nullptr;
    }
    if (block != nullptr) {
        std::memcpy(fresh, block, held < bytes ? held : bytes);
        if (sourced)
            source->give(block);
        else
            KMemoryFree(block);
    }
    return fresh;
}

void KItemArrayStorage::Free(void* block) noexcept {
    if (block == nullptr) return;
    const Source* source = gSource.load(std::memory_order_acquire);
    if (source != nullptr && source->holds(block))
        source->give(block);
    else
        KMemoryFree(block);
}

void* KItemArrayStorage::TakeObject(std::size_t bytes) noexcept {
    const Source* source = gSource.load(std::memory_order_acquire);
    // Null sends the caller to operator new, which is why GiveObject falls back to operator delete
    // and not to KMemoryFree.
    return source != nullptr && AsksSource(bytes) ? source->take(bytes) : nullptr;
}

void KItemArrayStorage::GiveObject(void* block) noexcept {
    if (block == nullptr) return;
    const Source* source = gSource.load(std::memory_order_acquire);
    if (source != nullptr && source->holds(block))
        source->give(block);
    else
        ::operator delete(block);
}
