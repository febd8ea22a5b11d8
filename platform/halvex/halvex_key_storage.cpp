#include "platform/halvex/halvex_key_storage.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

// Under the address sanitizer every key array stays on the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
#define HALVEX_KEY_STORAGE_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVEX_KEY_STORAGE_ON_HEAP 1
#endif
#endif

namespace Halvex::detail {

namespace {

#ifdef HALVEX_KEY_STORAGE_ON_HEAP
constexpr bool kLargeBlocksOfTheirOwn = false;
#else
constexpr bool kLargeBlocksOfTheirOwn = true;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Released blocks kept for the next curves, and how much they may hold together.
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{512} << 20;

std::size_t WholeHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// bytes: whole huge pages. The mapping starts on a huge-page border so that the system can back
// it with huge pages from the first touch.
void* MapAligned(std::size_t bytes) {
    const std::size_t span = bytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

struct Block {
    void* address;
    std::size_t bytes;
};

// The large blocks handed out (with their mapped sizes) and the released ones kept, oldest first.
class LargeBlocks {
public:
    void* Take(std::size_t bytes) {
        const std::size_t mapped = WholeHugePages(bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        // The smallest kept block that fits, unless it is more than twice as large as needed.
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->bytes >= mapped && it->bytes <= 2 * mapped && (best == kept_.end() || it->bytes < best->bytes)) best = it;
        Block block{nullptr, mapped};
        if (best != kept_.end()) {
            block = *best;
            keptBytes_ -= block.bytes;
            kept_.erase(best);
        } else {
            block.address = MapAligned(mapped);
            if (!block.address) throw std::bad_alloc();
        }
        live_.emplace(block.address, block.bytes);
        return block.address;
    }

    void Give(void* address) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(address);
        if (found == live_.end()) return;
        const Block block{address, found->second};
        live_.erase(found);
        if (block.bytes > kKeptBytes) {
            munmap(block.address, block.bytes);
            return;
        }
        while (!kept_.empty() && (kept_.size() >= kKeptBlocks || keptBytes_ + block.bytes > kKeptBytes)) {
            munmap(kept_.front().address, kept_.front().bytes);
            keptBytes_ -= kept_.front().bytes;
            kept_.erase(kept_.begin());
        }
        kept_.push_back(block);
        keptBytes_ += block.bytes;
    }

private:
    std::mutex mutex_;
    std::unordered_map<void*, std::size_t> live_;
    std::vector<Block> kept_;
    std::size_t keptBytes_ = 0;
};

// Curves may outlive every other static of the process: the blocks' book is never destroyed.
LargeBlocks& Blocks() {
    static LargeBlocks* blocks = new LargeBlocks;
    return *blocks;
}

}  // namespace

void* AllocateKeyStorage(std::size_t bytes) {
    if (kLargeBlocksOfTheirOwn && bytes >= kHugePage) return Blocks().Take(bytes);
    return ::operator new(bytes);
}

void ReleaseKeyStorage(void* block, std::size_t bytes) noexcept {
    if (kLargeBlocksOfTheirOwn && bytes >= kHugePage) return Blocks().Give(block);
    ::operator delete(block);
}

}  // namespace Halvex::detail
