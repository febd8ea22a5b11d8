#include "animation/kfcurve_segment_cache.h"

#include <new>

KFCurveSegmentCache::~KFCurveSegmentCache() {
    Free(mTable.load(std::memory_order_relaxed));
}

void KFCurveSegmentCache::Free(Table* table) {
    if (table == nullptr) return;
    delete[] table->mEntries;
    delete table;
}

void KFCurveSegmentCache::Put(int segment, int segmentCount, const Coefficients& coefficients) {
    Table* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr) {
        auto* fresh = new (std::nothrow) Table{segmentCount, nullptr};
        if (fresh == nullptr) return;
        fresh->mEntries = new (std::nothrow) Entry[static_cast<std::size_t>(segmentCount)];
        if (fresh->mEntries == nullptr) {
            delete fresh;
            return;
        }
        // Another evaluation may have installed its table first; that one is kept.
        if (mTable.compare_exchange_strong(table, fresh, std::memory_order_acq_rel)) {
            table = fresh;
        } else {
            Free(fresh);
        }
    }
    if (segment < 0 || segment >= table->mCount) return;
    Entry& entry = table->mEntries[segment];
    entry.mKind.store(static_cast<int>(coefficients.mKind), std::memory_order_relaxed);
    entry.mP1.store(coefficients.mP1, std::memory_order_relaxed);
    entry.mP2.store(coefficients.mP2, std::memory_order_relaxed);
    entry.mInverseSpan.store(coefficients.mInverseSpan, std::memory_order_relaxed);
    entry.mEpoch.store(mEpoch, std::memory_order_release);
}

void KFCurveSegmentCache::Forget(int segmentCount) {
    Table* table = mTable.load(std::memory_order_relaxed);
    if (++mEpoch == 0 || (table != nullptr && table->mCount < segmentCount)) {
        // A wrapped epoch would make entries of long ago look fresh: start over.
        if (mEpoch == 0) mEpoch = 1;
        mTable.store(nullptr, std::memory_order_relaxed);
        Free(table);
    }
}
