/*
 * Keeps computed coefficients per curve segment, in a table of lazily allocated chunks that
 * threads may fill at the same time without a lock. Put creates the table on first use, only marks
 * a segment the first time it is offered, and stores its coefficients from the second time on.
 * Each entry carries the table's epoch at the time of storing, so Forget can outdate all entries
 * by raising one number. Forget and the destructor free memory directly and need the cache to
 * themselves.
 */
#include "animation/kfcurve_segment_cache.h"

#include <new>

#include "core/support/kmemory.h"

namespace {

// The bytes of a table's arrays, after its header.
std::size_t ArrayBytes(int words, int chunks) {
    // The seen words come first and the chunk pointers after them, in the same allocation as the
    // header.
    return sizeof(std::uint64_t) * static_cast<std::size_t>(words) +
           sizeof(void*) * static_cast<std::size_t>(chunks);
}

}  // namespace

KFCurveSegmentCache::~KFCurveSegmentCache() {
    Free(mTable.load(std::memory_order_relaxed));
}

void KFCurveSegmentCache::Free(Table* table) {
    if (table == nullptr) return;
    for (int i = 0; i < Table::ChunkCount(table->mCount); ++i) {
        // Entries hold only atomics of plain values: nothing to destroy.
        KMemoryFree(table->Chunks()[i].load(std::memory_order_relaxed));
    }
    KMemoryFree(table);
}

// Concurrent evaluations may install a table or a chunk at the same time; the first one stays.
KFCurveSegmentCache::Table* KFCurveSegmentCache::InstallTable(int segmentCount) {
    if (segmentCount <= 0) return nullptr;
    const int words = Table::WordCount(segmentCount);
    const int chunks = Table::ChunkCount(segmentCount);
    void* block = KMemoryMalloc(sizeof(Table) + ArrayBytes(words, chunks));
    if (block == nullptr) return nullptr;
    // Epochs start at 1, and Forget drops a table whose epoch wraps to 0, so 0 is never a live
    // table's epoch.
    auto* fresh = new (block) Table{segmentCount, 1};
    for (int i = 0; i < words; ++i) new (fresh->Seen() + i) std::atomic<std::uint64_t>(0);
    for (int i = 0; i < chunks; ++i) new (fresh->Chunks() + i) std::atomic<Entry*>(nullptr);
    Table* expected = nullptr;
    if (mTable.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
    // Another thread's table won: the failed exchange has put it in expected, and this one was
    // never visible to others.
    Free(fresh);
    return expected;
}

KFCurveSegmentCache::Entry* KFCurveSegmentCache::InstallChunk(Table& table, int chunk) {
    const int length = table.ChunkLength(chunk);
    void* block = KMemoryMalloc(sizeof(Entry) * static_cast<std::size_t>(length));
    if (block == nullptr) return nullptr;
    auto* fresh = static_cast<Entry*>(block);
    for (int i = 0; i < length; ++i) new (fresh + i) Entry();
    Entry* expected = nullptr;
    if (table.Chunks()[chunk].compare_exchange_strong(expected, fresh,
                                                      std::memory_order_acq_rel)) {
        return fresh;
    }
    KMemoryFree(fresh);
    return expected;
}

void KFCurveSegmentCache::Put(int segment, int segmentCount, const Coefficients& coefficients) {
    Table* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr) table = InstallTable(segmentCount);
    // The bound is the table's own count, which may differ from segmentCount if the table was made
    // earlier.
    if (table == nullptr || segment < 0 || segment >= table->mCount) return;
    const std::uint64_t bit = std::uint64_t{1} << (segment % 64);
    // fetch_or returns the word as it was before: segment 70 tests bit 6 of word 1, and a clear
    // bit means first sight, so no chunk is allocated yet.
    if ((table->Seen()[segment / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0) return;
    Entry* chunk = table->Chunks()[segment / kChunkSize].load(std::memory_order_acquire);
    if (chunk == nullptr) chunk = InstallChunk(*table, segment / kChunkSize);
    if (chunk == nullptr) return;
    Entry& entry = chunk[segment % kChunkSize];
    entry.mKind.store(static_cast<int>(coefficients.mKind), std::memory_order_relaxed);
    entry.mStart.store(coefficients.mStart, std::memory_order_relaxed);
    entry.mStop.store(coefficients.mStop, std::memory_order_relaxed);
    entry.mInverseSpan.store(coefficients.mInverseSpan, std::memory_order_relaxed);
    entry.mV0.store(coefficients.mV0, std::memory_order_relaxed);
    entry.mP1.store(coefficients.mP1, std::memory_order_relaxed);
    entry.mP2.store(coefficients.mP2, std::memory_order_relaxed);
    entry.mV3.store(coefficients.mV3, std::memory_order_relaxed);
    // Written last with release order, so that a thread acquiring this epoch also sees the fields
    // stored above.
    entry.mEpoch.store(table->mEpoch, std::memory_order_release);
}

// A table that is still large enough keeps its chunks and seen bits, so a segment marked earlier
// is stored again at its next Put.
void KFCurveSegmentCache::Forget(int segmentCount) {
    Table* table = mTable.load(std::memory_order_relaxed);
    if (table == nullptr) return;
    // A wrapped epoch would make entries of long ago look fresh: start over.
    if (++table->mEpoch == 0 || table->mCount < segmentCount) {
        mTable.store(nullptr, std::memory_order_relaxed);
        Free(table);
    }
}

std::size_t KFCurveSegmentCache::HeldBytes() const {
    const Table* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr) return 0;
    const int chunks = Table::ChunkCount(table->mCount);
    std::size_t bytes =
        sizeof(Table) + ArrayBytes(Table::WordCount(table->mCount), chunks);
    for (int i = 0; i < chunks; ++i) {
        // The pointer is only compared with null, never followed, so relaxed order is enough.
        if (table->Chunks()[i].load(std::memory_order_relaxed) != nullptr) {
            bytes += sizeof(Entry) * static_cast<std::size_t>(table->ChunkLength(i));
        }
    }
    return bytes;
}
