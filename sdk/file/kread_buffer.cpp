/*
 * Provides uninitialised bytes from one of two sources and frees them by the matching route.
 * Allocate serves requests under 8 MiB with new[] and larger ones with an anonymous mapping
 * aligned to 2 MiB. mMapped records which it was, and reset goes by it, so both fields must change
 * together, as they do in the moves.
 */
#include "file/kread_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a plain block costs few faults, and the heap may reuse it.
constexpr std::size_t kSmallestMapped = std::size_t{8} << 20;

// A mapping of size bytes (a multiple of kHugePage) aligned to kHugePage; null when refused.
void* MapAligned(std::size_t size) {
    // The extra huge page guarantees room for an aligned start: a mapping at 3 MiB is used from 4
    // MiB on, and the 1 MiB before it and the 1 MiB behind it are given back.
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + kHugePage;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

KReadBuffer::KReadBuffer(KReadBuffer&& other) noexcept
    : mBytes(std::exchange(other.mBytes, nullptr)), mMapped(std::exchange(other.mMapped, 0)) {}

KReadBuffer& KReadBuffer::operator=(KReadBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        mBytes = std::exchange(other.mBytes, nullptr);
        mMapped = std::exchange(other.mMapped, 0);
    }
    return *this;
}

unsigned char* KReadBuffer::Allocate(std::size_t size) {
    reset();
    if (size < kSmallestMapped) {
        mBytes = new unsigned char[size > 0 ? size : 1];
        return mBytes;
    }
    // Leaves space for the rounding below and for MapAligned's extra page, so neither sum wraps.
    if (size > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t mapped = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* bytes = MapAligned(mapped);
    if (!bytes) throw std::bad_alloc();
    mBytes = static_cast<unsigned char*>(bytes);
    mMapped = mapped;
    return mBytes;
}

void KReadBuffer::reset() noexcept {
    if (mMapped) {
        munmap(mBytes, mMapped);
    } else {
        delete[] mBytes;
    }
    mBytes = nullptr;
    mMapped = 0;
}
