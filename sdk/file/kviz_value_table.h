#pragma once
// KVizValueTable: where the instances of one parsed block keep their values: binary payload
// offsets, or the texts of a text file's values.
//
// A block can hold tens of millions of values. Both stores grow in fixed pieces, never by
// copying what they hold into a doubled buffer, so a parse needs no more than what it keeps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// 32-bit entries in pieces of 64 Ki. Most blocks hold a few entries: the first piece grows with
// them, and only a block that outgrows it gets whole pieces, which are filled, never zeroed.
class KVizEntryArray {
public:
    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::uint32_t operator[](std::size_t i) const { return mPieces[i >> kShift][i & kMask]; }
    // Every value of a parsed list adds one: the common case is a store.
    void push_back(std::uint32_t value) {
        if (mSize == mRoom) Grow();
        mPieces[mSize >> kShift][mSize & kMask] = value;
        ++mSize;
    }
    // Forgets every entry from size on.
    void resize(std::size_t size);
    void clear() { resize(0); }

private:
    static constexpr unsigned kShift = 16;
    static constexpr std::size_t kPiece = std::size_t{1} << kShift;
    static constexpr std::size_t kMask = kPiece - 1;
    static constexpr std::size_t kFirstReserve = 64;
    // Room for at least one more entry.
    void Grow();

    std::vector<std::unique_ptr<std::uint32_t[]>> mPieces;
    std::size_t mSize = 0;
    std::size_t mRoom = 0;  // entries the pieces hold
};

// Runs of 32-bit entries that never move once taken, so that each binary value list of mixed
// types keeps a pointer to its own run of payload offsets. The pieces double from 64 entries to
// 64 Ki, so that a small block keeps little; a run longer than a piece gets a piece of its own.
class KVizOffsetRuns {
public:
    // Room for count entries in one run, left unfilled.
    std::uint32_t* Take(std::size_t count) {
        if (count > mLeft) NewPiece(count);
        std::uint32_t* run = mFree;
        mFree += count;
        mLeft -= count;
        return run;
    }
    // Gives back the run just taken (a list that failed its checks).
    void GiveBack(std::size_t count) {
        mFree -= count;
        mLeft += count;
    }
    // Forgets every run, keeping the last piece made for the next runs when it is a shared one.
    void Reset();

private:
    static constexpr std::size_t kFirstPiece = 64;
    static constexpr std::size_t kLargestPiece = std::size_t{1} << 16;
    void NewPiece(std::size_t count);

    std::vector<std::unique_ptr<std::uint32_t[]>> mPieces;
    std::size_t mPieceSize = 0;  // entries of the last shared piece made
    std::size_t mLastSize = 0;   // entries of the last piece made
    std::uint32_t* mFree = nullptr;
    std::size_t mLeft = 0;
};

// Zero-terminated texts in pieces that double from 4 KiB to 512 KiB, so that a small block keeps
// little; a text longer than half a piece gets a piece of its own. A text is named by a handle
// (piece number and offset) and never moves.
class KVizTextStore {
public:
    // The handle of a copy of the text; false when the store is full (4 GiB of texts, more
    // than any file holds).
    bool Add(const char* text, std::size_t length, std::uint32_t& handle);
    // Room for bytes bytes and its handle; null when the store is full. Every text a binary
    // value hands out first takes room: what fits in the current piece is taken inline.
    char* Reserve(std::size_t bytes, std::uint32_t& handle) {
        if (bytes <= kPieceSize / 2 && bytes <= mCurrentSize - mUsed) {
            handle = mCurrentHandle + mUsed;
            char* at = mCurrentPiece + mUsed;
            mUsed += static_cast<std::uint32_t>(bytes);
            return at;
        }
        return ReserveInNewPiece(bytes, handle);
    }
    const char* Get(std::uint32_t handle) const {
        return mPieces[handle >> kOffsetBits].get() + (handle & kOffsetMask);
    }
    char* GetWritable(std::uint32_t handle) {
        return mPieces[handle >> kOffsetBits].get() + (handle & kOffsetMask);
    }
    // Forgets every text, keeping the piece short texts went to for the next ones.
    void Reset();

private:
    static constexpr unsigned kOffsetBits = 19;
    static constexpr std::uint32_t kPieceSize = std::uint32_t{1} << kOffsetBits;
    static constexpr std::uint32_t kOffsetMask = kPieceSize - 1;
    static constexpr std::size_t kMaxPieces = std::size_t{1} << (32 - kOffsetBits);
    static constexpr std::uint32_t kFirstPieceSize = 4096;
    // Makes a piece of at least size bytes; its number, or -1 when the store is full.
    long NewPiece(std::size_t size);
    // Room in a piece of its own for a long text, else in a new current piece.
    char* ReserveInNewPiece(std::size_t bytes, std::uint32_t& handle);

    std::vector<std::unique_ptr<char[]>> mPieces;
    char* mCurrentPiece = nullptr;      // the piece short texts are added to
    std::uint32_t mCurrentHandle = 0;   // the handle of its first byte
    std::uint32_t mCurrentSize = 0;
    std::uint32_t mUsed = 0;            // bytes used in it
};

// The texts that binary values hand out, zero-terminated: each instance keeps one area of its
// own, so a text it returned stays valid while other instances return theirs. An area is reused
// while the next text of its instance fits, so reading one instance again and again does not
// grow the store.
class KVizScratchTexts {
public:
    static constexpr std::uint32_t kNoArea = 0xffffffffu;  // never a handle of an area

    // Forgets every area (no instance may name one any more).
    void Reset() { mStore.Reset(); }

    // Room for a text of length bytes and its zero: the area named by area, or a new one when
    // there is none or the text does not fit (area then names the new one); null when the store
    // is full.
    char* Room(std::uint32_t& area, std::size_t length) {
        if (area != kNoArea) {
            char* at = mStore.GetWritable(area);
            std::uint32_t capacity;
            std::memcpy(&capacity, at, 4);
            if (length < capacity) return at + 4;
        }
        return NewArea(area, length);
    }

private:
    char* NewArea(std::uint32_t& area, std::size_t length) {
        // Room for a little growth, so that texts of similar length share one area.
        const std::size_t capacity = (length + 4) & ~std::size_t{3};
        if (capacity > UINT32_MAX - 4) return nullptr;
        std::uint32_t handle;
        char* at = mStore.Reserve(4 + capacity, handle);
        if (!at) return nullptr;
        const std::uint32_t stored = static_cast<std::uint32_t>(capacity);
        std::memcpy(at, &stored, 4);
        area = handle;
        return at + 4;
    }

    KVizTextStore mStore;  // each area: its 32-bit capacity, then room for a text and its zero
};

struct KVizValueTable {
    // Forgets what the instances of a block kept, keeping some room for the next block's.
    void Reset() {
        mEntries.clear();
        mOffsets.Reset();
        mTexts.Reset();
        mScratch.Reset();
    }
    // Text files: the handles of the value texts, instance by instance.
    KVizEntryArray mEntries;
    // Binary files: the payload offsets of lists of mixed types.
    KVizOffsetRuns mOffsets;
    KVizTextStore mTexts;
    KVizScratchTexts mScratch;
};
