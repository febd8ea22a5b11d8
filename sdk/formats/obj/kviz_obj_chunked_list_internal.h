#pragma once
// ObjChunkedList: a list that only grows at its end, its items kept in chunks of 2^Shift that
// never move, and chunks given back before the list goes once no reader still needs them.
//
// Why: a read gathers the whole file before it builds anything, and then builds group by group in
// an order of its own. Items in chunks cost one allocation per chunk rather than one per group,
// the list never copies itself as it grows, and what is freed while the scene is built goes back
// a chunk at a time instead of as many small blocks between the scene's own.
//
// The rules, kept here: an item's index never changes; Truncate only drops items from the end;
// use counting starts once the list is complete: every reader still to come is counted (CountUse
// between BeginVisit calls, one visit per reader) before the first ReleaseUse, and each reader
// releases with the same ranges it was counted with, in one visit of its own. A chunk whose count
// reaches zero goes; reading an item of a chunk gone is a fault of the caller.
#include <cstddef>
#include <utility>
#include <vector>

template <class T, std::size_t Shift>
class ObjChunkedList {
public:
    static constexpr std::size_t kChunkSize = std::size_t(1) << Shift;

    // Throws std::bad_alloc when there is no room for it, the list unchanged.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (mSize == mRoom) AddChunk();
        std::vector<T>& chunk = mChunks[mSize >> Shift];
        chunk.emplace_back(std::forward<Args>(args)...);
        ++mSize;
        return chunk.back();
    }
    std::size_t size() const { return mSize; }
    T& operator[](std::size_t index) { return mChunks[index >> Shift][index & (kChunkSize - 1)]; }
    const T& operator[](std::size_t index) const {
        return mChunks[index >> Shift][index & (kChunkSize - 1)];
    }
    // Drops the items from size on (the chunks stay, to be filled again).
    void Truncate(std::size_t size) {
        while (mSize > size) {
            --mSize;
            mChunks[mSize >> Shift].pop_back();
        }
    }

    // Starts the counting or the release of one reader.
    void BeginVisit() {
        if (mVisit.size() != mChunks.size()) {
            mVisit.resize(mChunks.size(), 0);
            mUses.resize(mChunks.size(), 0);
        }
        ++mVisits;
        mLastChunk = static_cast<std::size_t>(-1);
    }
    // Counts the reader among the users of each chunk holding an item of [first, last), once per
    // visit.
    void CountUse(std::size_t first, std::size_t last) {
        EachChunkOnce(first, last, [this](std::size_t chunk) { ++mUses[chunk]; });
    }
    // The same for the one item at the index.
    void CountUseOf(std::size_t index) {
        VisitChunkOf(index, [this](std::size_t chunk) { ++mUses[chunk]; });
    }
    // The reader is done with [first, last): the chunks it was the last user of go.
    void ReleaseUse(std::size_t first, std::size_t last) {
        EachChunkOnce(first, last, [this](std::size_t chunk) { Release(chunk); });
    }
    // The same for the one item at the index.
    void ReleaseUseOf(std::size_t index) {
        VisitChunkOf(index, [this](std::size_t chunk) { Release(chunk); });
    }

    // Calls copy(begin, end) for the items of [first, last), a chunk's part at a time.
    template <class Copy>
    void EachPiece(std::size_t first, std::size_t last, Copy copy) const {
        while (first < last) {
            const std::size_t chunkEnd = (first | (kChunkSize - 1)) + 1;
            const std::size_t end = last < chunkEnd ? last : chunkEnd;
            const T* items = mChunks[first >> Shift].data() + (first & (kChunkSize - 1));
            copy(items, items + (end - first));
            first = end;
        }
    }
    // The chunks still held, for a test of what goes when.
    std::size_t ChunksHeld() const {
        std::size_t held = 0;
        for (const std::vector<T>& chunk : mChunks) held += chunk.capacity() != 0;
        return held;
    }

private:
    void AddChunk() {
        std::vector<T> chunk;
        // Room for a whole chunk at once: what is not filled is never written, so it costs no
        // resident memory.
        chunk.reserve(kChunkSize);
        mChunks.push_back(std::move(chunk));
        mRoom += kChunkSize;
    }
    void Release(std::size_t chunk) {
        if (--mUses[chunk] == 0) std::vector<T>().swap(mChunks[chunk]);
    }
    // Most items one reader names in turn lie in the chunk of the one before.
    template <class Visit>
    void VisitChunkOf(std::size_t index, Visit visit) {
        const std::size_t chunk = index >> Shift;
        if (chunk == mLastChunk) return;
        mLastChunk = chunk;
        if (chunk >= mVisit.size() || mVisit[chunk] == mVisits) return;
        mVisit[chunk] = mVisits;
        visit(chunk);
    }
    template <class Visit>
    void EachChunkOnce(std::size_t first, std::size_t last, Visit visit) {
        if (last > mSize) last = mSize;
        if (first >= last) return;
        for (std::size_t chunk = first >> Shift; chunk <= (last - 1) >> Shift; ++chunk) {
            if (chunk >= mVisit.size() || mVisit[chunk] == mVisits) continue;
            mVisit[chunk] = mVisits;
            visit(chunk);
        }
    }

    std::vector<std::vector<T>> mChunks;
    std::size_t mSize = 0;
    // The items the chunks made so far hold, kept rather than worked out for every item added.
    std::size_t mRoom = 0;
    // Per chunk: the readers still to come that use it, and the last visit that met it.
    std::vector<int> mUses;
    std::vector<unsigned> mVisit;
    unsigned mVisits = 0;
    // The chunk VisitChunkOf met last in this visit.
    std::size_t mLastChunk = static_cast<std::size_t>(-1);
};
