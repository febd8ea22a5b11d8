#include "core/support/kitem_array_storage.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/support/kmemory.h"

namespace {

std::atomic<const KItemArrayStorage::Source*> gSource{nullptr};
thread_local int gTaking = 0;

}  // namespace

void KItemArrayStorage::Install(const Source& source) noexcept {
    if (!source.take || !source.give || !source.holds) return;
    static std::mutex mutex;
    static Source installed;
    const std::lock_guard<std::mutex> hold(mutex);
    if (gSource.load(std::memory_order_acquire) != nullptr) return;
    installed = source;
    gSource.store(&installed, std::memory_order_release);
}

KItemArrayStorage::Taking::Taking() noexcept {
    ++gTaking;
}

KItemArrayStorage::Taking::~Taking() {
    --gTaking;
}

void* KItemArrayStorage::Reallocate(void* block, std::size_t held, std::size_t bytes) noexcept {
    const Source* source = gSource.load(std::memory_order_acquire);
    if (source == nullptr) return KMemoryRealloc(block, bytes);
    const bool sourced = block != nullptr && source->holds(block);
    void* fresh = gTaking > 0 ? source->take(bytes) : nullptr;
    if (fresh == nullptr) {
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
