#pragma once
// KFCurveSegmentCache: what evaluating one segment of a curve (the span between two keys) needs,
// computed on the first evaluation inside the segment and kept until the curve is edited, so
// that successive evaluations skip the tangent rules and the divisions behind them.
//
// Edits of the curve are not concurrent with its evaluation; evaluations may run concurrently
// with one another (each with its own cursor), so entries are filled and read through relaxed
// atomics published by their epoch, and the table is installed once with a compare-exchange.
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

class KFCurveSegmentCache {
public:
    // How the value inside a segment is formed from the entry.
    enum class Kind : int {
        kGeneric = 0,   // through the full segment rules (weighted and unknown segments)
        kConstant = 1,  // mP1 throughout
        kLinear = 2,    // straight from the key value to the next one
        kCubic = 3,     // Bezier with inner control values mP1, mP2
        kCubicWide = 4  // the same in double, from the segment's fraction in double
    };

    struct Entry {
        std::atomic<std::uint32_t> mEpoch{0};
        std::atomic<int> mKind{0};
        std::atomic<std::int64_t> mStart{0};
        std::atomic<std::int64_t> mStop{0};
        std::atomic<double> mInverseSpan{0.0};
        std::atomic<float> mV0{0.0f};
        std::atomic<float> mP1{0.0f};
        std::atomic<float> mP2{0.0f};
        std::atomic<float> mV3{0.0f};
    };

    // What a filled entry holds, as plain values: the key times and values at both ends, the
    // inner control values (or the held value of a constant segment in mP1) and 1 / ticks
    // between the keys.
    struct Coefficients {
        Kind mKind;
        std::int64_t mStart;
        std::int64_t mStop;
        double mInverseSpan;
        float mV0;
        float mP1;
        float mP2;
        float mV3;
    };

    KFCurveSegmentCache() = default;
    ~KFCurveSegmentCache();
    KFCurveSegmentCache(const KFCurveSegmentCache&) = delete;
    KFCurveSegmentCache& operator=(const KFCurveSegmentCache&) = delete;

    // The filled coefficients of segment index, or false when they have to be computed.
    bool Get(int segment, Coefficients& out) const {
        return Find(segment, INT64_MIN, INT64_MAX, out);
    }
    // The same for a segment that holds the time strictly between its keys; false otherwise.
    bool GetHolding(int segment, std::int64_t ticks, Coefficients& out) const {
        return ticks != INT64_MIN && ticks != INT64_MAX && Find(segment, ticks, ticks, out);
    }
    // Keeps the coefficients of a segment of a curve with segmentCount segments from the
    // segment's second evaluation on: a segment evaluated once, as in a single sweep over a long
    // curve, costs no entry. Nothing is kept when the memory cannot be had.
    void Put(int segment, int segmentCount, const Coefficients& coefficients);
    // Every entry becomes stale; a table too small for segmentCount segments is dropped.
    void Forget(int segmentCount);
    // The heap bytes the cache holds (as requested of the allocator).
    std::size_t HeldBytes() const;
    // Where looking up the segment reads: the table, then the segment's entry when its chunk
    // exists. Up to two addresses into out; the count.
    int LookupAddresses(int segment, const void** out) const {
        const Table* table = mTable.load(std::memory_order_relaxed);
        if (table == nullptr) return 0;
        out[0] = table;
        if (segment < 0 || segment >= table->mCount) return 1;
        const Entry* chunk = table->Chunks()[segment / kChunkSize].load(std::memory_order_relaxed);
        if (chunk == nullptr) return 1;
        out[1] = chunk + segment % kChunkSize;
        return 2;
    }

private:
    // A filled entry whose first key is before after and whose second key is after before.
    bool Find(int segment, std::int64_t after, std::int64_t before, Coefficients& out) const {
        const Table* table = mTable.load(std::memory_order_acquire);
        if (table == nullptr || segment < 0 || segment >= table->mCount) return false;
        const Entry* chunk = table->Chunks()[segment / kChunkSize].load(std::memory_order_acquire);
        if (chunk == nullptr) return false;
        const Entry& entry = chunk[segment % kChunkSize];
        if (entry.mEpoch.load(std::memory_order_acquire) != table->mEpoch) return false;
        out.mStart = entry.mStart.load(std::memory_order_relaxed);
        if (after != INT64_MIN && !(out.mStart < after)) return false;
        out.mStop = entry.mStop.load(std::memory_order_relaxed);
        if (before != INT64_MAX && !(before < out.mStop)) return false;
        out.mKind = static_cast<Kind>(entry.mKind.load(std::memory_order_relaxed));
        out.mInverseSpan = entry.mInverseSpan.load(std::memory_order_relaxed);
        out.mV0 = entry.mV0.load(std::memory_order_relaxed);
        out.mP1 = entry.mP1.load(std::memory_order_relaxed);
        out.mP2 = entry.mP2.load(std::memory_order_relaxed);
        out.mV3 = entry.mV3.load(std::memory_order_relaxed);
        return true;
    }

    // Entries come in chunks allocated when a segment of theirs is first evaluated again, so that
    // a long curve evaluated in one place holds few of them. A chunk holds at most kChunkSize
    // entries and no more than the curve has segments from its start on: a curve of one
    // segment keeps one entry.
    static constexpr int kChunkSize = 256;
    // The table is one block: this header, one bit per segment (set by its first evaluation),
    // then one pointer per chunk.
    struct Table {
        int mCount;
        // Entries of another epoch are stale. Only edits of the curve, which are not concurrent
        // with its evaluation, move it.
        std::uint32_t mEpoch;

        static int ChunkCount(int count) { return (count + kChunkSize - 1) / kChunkSize; }
        static int WordCount(int count) { return (count + 63) / 64; }
        std::atomic<std::uint64_t>* Seen() {
            return reinterpret_cast<std::atomic<std::uint64_t>*>(this + 1);
        }
        std::atomic<Entry*>* Chunks() {
            return reinterpret_cast<std::atomic<Entry*>*>(Seen() + WordCount(mCount));
        }
        const std::atomic<Entry*>* Chunks() const { return const_cast<Table*>(this)->Chunks(); }
        int ChunkLength(int chunk) const {
            const int rest = mCount - chunk * kChunkSize;
            return rest < kChunkSize ? rest : kChunkSize;
        }
    };
    static_assert(sizeof(Table) % alignof(std::atomic<std::uint64_t>) == 0 &&
                      alignof(std::atomic<Entry*>) <= alignof(std::atomic<std::uint64_t>),
                  "the table's arrays follow its header unpadded");
    Table* InstallTable(int segmentCount);
    Entry* InstallChunk(Table& table, int chunk);
    static void Free(Table* table);

    std::atomic<Table*> mTable{nullptr};
};
