#include "core/support/klarge_blocks.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <type_traits>

#include "core/support/kpoison.h"

namespace {

// Size classes from kKeptFrom up to kKeptBytes, each a power of two.
constexpr int kFirstShift = 16;
constexpr int kLastShift = 26;
static_assert(std::size_t{1} << kFirstShift == KLargeBlocks::kKeptFrom, "first class");
static_assert(std::size_t{1} << kLastShift == KLargeBlocks::kKeptBytes, "last class");
constexpr int kClasses = kLastShift - kFirstShift + 1;
// Blocks waiting per class: a scene's hubs are a few, and each table grows through the classes.
constexpr int kWaitingPerClass = 8;

// The class of a kept size, or -1 for a size never kept.
int ClassOf(std::size_t bytes) {
    if (bytes < KLargeBlocks::kKeptFrom || bytes > KLargeBlocks::kKeptBytes) return -1;
    int shift = kFirstShift;
    while ((std::size_t{1} << shift) < bytes) ++shift;
    return shift - kFirstShift;
}

std::size_t ClassBytes(int sizeClass) {
    return std::size_t{1} << (sizeClass + kFirstShift);
}

// Nothing here needs memory, nor is made at run time: a give runs in teardowns, which must not
// allocate, and may run while static objects are destroyed.
struct Waiting {
    std::mutex mutex;
    void* blocks[kClasses][kWaitingPerClass] = {};
    int counts[kClasses] = {};
    std::size_t bytes = 0;
};

static_assert(std::is_trivially_destructible<Waiting>::value, "never torn down");
Waiting gWaiting;

// A fresh mapping of a class's bytes; throws std::bad_alloc when the system refuses it.
void* MapClass(int sizeClass) {
    void* block = mmap(nullptr, ClassBytes(sizeClass), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void UnmapClass(void* block, int sizeClass) noexcept {
    TREVANE_UNPOISON(block, ClassBytes(sizeClass));
    munmap(block, ClassBytes(sizeClass));
}

}  // namespace

std::size_t KLargeBlocks::Usable(std::size_t bytes) noexcept {
    const int sizeClass = ClassOf(bytes);
    return sizeClass < 0 ? bytes : ClassBytes(sizeClass);
}

void* KLargeBlocks::Take(std::size_t bytes) {
    const int sizeClass = ClassOf(bytes);
    if (sizeClass < 0) return ::operator new(bytes);
    Waiting& waiting = gWaiting;
    {
        const std::lock_guard<std::mutex> lock(waiting.mutex);
        if (int& count = waiting.counts[sizeClass]; count > 0) {
            void* block = waiting.blocks[sizeClass][--count];
            waiting.bytes -= ClassBytes(sizeClass);
            TREVANE_UNPOISON(block, ClassBytes(sizeClass));
            return block;
        }
    }
    return MapClass(sizeClass);
}

void KLargeBlocks::Give(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    const int sizeClass = ClassOf(bytes);
    if (sizeClass < 0) {
        ::operator delete(block);
        return;
    }
    Waiting& waiting = gWaiting;
    {
        const std::lock_guard<std::mutex> lock(waiting.mutex);
        int& count = waiting.counts[sizeClass];
        if (count < kWaitingPerClass && waiting.bytes + ClassBytes(sizeClass) <= kKeptBytes) {
            TREVANE_POISON(block, ClassBytes(sizeClass));
            waiting.blocks[sizeClass][count++] = block;
            waiting.bytes += ClassBytes(sizeClass);
            return;
        }
    }
    UnmapClass(block, sizeClass);
}

void KLargeBlocks::Release() noexcept {
    Waiting& waiting = gWaiting;
    const std::lock_guard<std::mutex> lock(waiting.mutex);
    for (int sizeClass = 0; sizeClass < kClasses; ++sizeClass) {
        for (int& count = waiting.counts[sizeClass]; count > 0;) {
            UnmapClass(waiting.blocks[sizeClass][--count], sizeClass);
        }
    }
    waiting.bytes = 0;
}

std::size_t KLargeBlocks::KeptBytes() noexcept {
    Waiting& waiting = gWaiting;
    const std::lock_guard<std::mutex> lock(waiting.mutex);
    return waiting.bytes;
}
