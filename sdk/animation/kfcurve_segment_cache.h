#pragma once
// KFCurveSegmentCache: what evaluating one segment of a curve (the span between two keys) needs,
// computed on the first evaluation inside the segment and kept until the curve is edited, so
// that successive evaluations skip the tangent rules and the divisions behind them.
//
// Edits of the curve are not concurrent with its evaluation; evaluations may run concurrently
// with one another (each with its own cursor), so entries are filled and read through relaxed
// atomics published by their epoch, and the table is installed once with a compare-exchange.
#include <atomic>
#include <cstdint>

class KFCurveSegmentCache {
public:
    // How the value inside a segment is formed from the entry.
    enum class Kind : int {
        kGeneric = 0,   // through the full segment rules (weighted and unknown segments)
        kConstant = 1,  // mP1 throughout
        kLinear = 2,    // straight from the key value to the next one
        kCubic = 3      // Bezier with inner control values mP1, mP2
    };

    struct Entry {
        std::atomic<std::uint32_t> mEpoch{0};
        std::atomic<int> mKind{0};
        std::atomic<float> mP1{0.0f};
        std::atomic<float> mP2{0.0f};
        // 1 / ticks between the two keys.
        std::atomic<double> mInverseSpan{0.0};
    };

    // What a filled entry holds, as plain values.
    struct Coefficients {
        Kind mKind;
        float mP1;
        float mP2;
        double mInverseSpan;
    };

    KFCurveSegmentCache() = default;
    ~KFCurveSegmentCache();
    KFCurveSegmentCache(const KFCurveSegmentCache&) = delete;
    KFCurveSegmentCache& operator=(const KFCurveSegmentCache&) = delete;

    // The filled coefficients of segment index, or false when they have to be computed.
    bool Get(int segment, Coefficients& out) const {
        const Table* table = mTable.load(std::memory_order_acquire);
        if (table == nullptr || segment >= table->mCount) return false;
        const Entry& entry = table->mEntries[segment];
        if (entry.mEpoch.load(std::memory_order_acquire) != mEpoch) return false;
        out.mKind = static_cast<Kind>(entry.mKind.load(std::memory_order_relaxed));
        out.mP1 = entry.mP1.load(std::memory_order_relaxed);
        out.mP2 = entry.mP2.load(std::memory_order_relaxed);
        out.mInverseSpan = entry.mInverseSpan.load(std::memory_order_relaxed);
        return true;
    }
    // Keeps the coefficients of a segment of a curve with segmentCount segments (nothing when
    // no table can be had).
    void Put(int segment, int segmentCount, const Coefficients& coefficients);
    // Every entry becomes stale; a table too small for segmentCount segments is dropped.
    void Forget(int segmentCount);

private:
    struct Table {
        int mCount;
        Entry* mEntries;
    };
    static void Free(Table* table);

    std::atomic<Table*> mTable{nullptr};
    std::uint32_t mEpoch = 1;
};
