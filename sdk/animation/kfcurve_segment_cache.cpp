#include "animation/kfcurve_segment_cache.h"

#include <new>

KFCurveSegmentCache::~KFCurveSegmentCache() {
    Free(mTable.load(std::memory_order_relaxed));
}

void KFCurveSegmentCache::Free(Table* table) {
    if (table == nullptr) return;
    const int chunks = (table->mCount + kChunkSize - 1) / kChunkSize;
    for (int i = 0; table->mChunks != nullptr && i < chunks; ++i) {
        delete[] table->mChunks[i].load(std::memory_order_relaxed);
    }
    delete[] table->mChunks;
    delete[] table->mSeen;
    delete table;
}

// Concurrent evaluations may install a table or a chunk at the same time; the first one stays.
KFCurveSegmentCache::Table* KFCurveSegmentCache::InstallTable(int segmentCount) {
    auto* fresh = new (std::nothrow) Table{segmentCount, 1, nullptr, nullptr};
    if (fresh == nullptr) return nullptr;
    const auto chunks = static_cast<std::size_t>((segmentCount + kChunkSize - 1) / kChunkSize);
    const auto words = static_cast<std::size_t>((segmentCount + 63) / 64);
    fresh->mChunks = new (std::nothrow) std::atomic<Entry*>[chunks];
    fresh->mSeen = new (std::nothrow) std::atomic<std::uint64_t>[words];
    if (fresh->mChunks == nullptr || fresh->mSeen == nullptr) {
        Free(fresh);
        return nullptr;
    }
    for (std::size_t i = 0; i < chunks; ++i) {
        fresh->mChunks[i].store(nullptr, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < words; ++i) fresh->mSeen[i].store(0, std::memory_order_relaxed);
    Table* expected = nullptr;
    if (mTable.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
    Free(fresh);
    return expected;
}

KFCurveSegmentCache::Entry* KFCurveSegmentCache::InstallChunk(Table& table, int chunk) {
    auto* fresh = new (std::nothrow) Entry[kChunkSize];
    if (fresh == nullptr) return nullptr;
    Entry* expected = nullptr;
    if (table.mChunks[chunk].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        return fresh;
    }
    delete[] fresh;
    return expected;
}

void KFCurveSegmentCache::Put(int segment, int segmentCount, const Coefficients& coefficients) {
    Table* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr) table = InstallTable(segmentCount);
    if (table == nullptr || segment < 0 || segment >= table->mCount) return;
    const std::uint64_t bit = std::uint64_t{1} << (segment % 64);
    if ((table->mSeen[segment / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0) return;
    Entry* chunk = table->mChunks[segment / kChunkSize].load(std::memory_order_acquire);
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
    entry.mEpoch.store(table->mEpoch, std::memory_order_release);
}

void KFCurveSegmentCache::Forget(int segmentCount) {
    Table* table = mTable.load(std::memory_order_relaxed);
    if (table == nullptr) return;
    // A wrapped epoch would make entries of long ago look fresh: start over.
    if (++table->mEpoch == 0 || table->mCount < segmentCount) {
        mTable.store(nullptr, std::memory_order_relaxed);
        Free(table);
    }
}
