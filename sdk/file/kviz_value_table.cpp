#include "file/kviz_value_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

void KVizEntryArray::Grow() {
    if (mPieces.size() == 1 && mRoom < kPiece) {
        // The first piece doubles until it is whole.
        const std::size_t room = std::min(mRoom * 2, kPiece);
        std::unique_ptr<std::uint32_t[]> piece(new std::uint32_t[room]);
        std::copy(mPieces[0].get(), mPieces[0].get() + mSize, piece.get());
        mPieces[0] = std::move(piece);
        mRoom = room;
        return;
    }
    const std::size_t room = mPieces.empty() ? kFirstReserve : kPiece;
    mPieces.emplace_back(new std::uint32_t[room]);
    mRoom += room;
}

void KVizEntryArray::resize(std::size_t size) {
    if (size >= mSize) return;
    mSize = size;
    // Whole pieces beyond the entries kept are given back; the first piece stays as it grew.
    const std::size_t pieces = std::max<std::size_t>((size + kMask) >> kShift, 1);
    if (mPieces.size() > pieces) {
        mPieces.resize(pieces);
        mRoom = pieces == 1 ? std::min(mRoom, kPiece) : pieces << kShift;
    }
}

void KVizOffsetRuns::NewPiece(std::size_t count) {
    // What is left of the last piece stays unused: runs never straddle two pieces.
    std::size_t size = count;
    if (count <= kLargestPiece) {
        mPieceSize = mPieceSize == 0 ? kFirstPiece : std::min(mPieceSize * 2, kLargestPiece);
        while (mPieceSize < count) mPieceSize *= 2;
        size = mPieceSize;
    }
    mPieces.emplace_back(new std::uint32_t[size]);
    mFree = mPieces.back().get();
    mLeft = size;
    mLastSize = size;
}

void KVizOffsetRuns::Reset() {
    // A piece of a long run's own is not kept: the next blocks are mostly small.
    if (!mPieces.empty() && mLastSize <= kLargestPiece) {
        std::swap(mPieces.front(), mPieces.back());
        mPieces.resize(1);
        mFree = mPieces.front().get();
        mLeft = mLastSize;
        return;
    }
    mPieces.clear();
    mPieceSize = 0;
    mLastSize = 0;
    mFree = nullptr;
    mLeft = 0;
}

void KVizTextStore::Reset() {
    if (!mCurrentPiece) {
        mPieces.clear();
        return;
    }
    const std::size_t current = mCurrentHandle >> kOffsetBits;
    std::swap(mPieces.front(), mPieces[current]);
    mPieces.resize(1);
    mCurrentHandle = 0;
    mUsed = 0;
}

long KVizTextStore::NewPiece(std::size_t size) {
    if (mPieces.size() >= kMaxPieces) return -1;
    mPieces.push_back(std::unique_ptr<char[]>(new char[size]));
    return static_cast<long>(mPieces.size()) - 1;
}

bool KVizTextStore::Add(const char* text, std::size_t length, std::uint32_t& handle) {
    char* at = Reserve(length + 1, handle);
    if (!at) return false;
    std::memcpy(at, text, length);
    at[length] = '\0';
    return true;
}

char* KVizTextStore::ReserveInNewPiece(std::size_t bytes, std::uint32_t& handle) {
    if (bytes > kPieceSize / 2) {
        // A long text would waste most of a shared piece: it gets one of its own.
        const long piece = NewPiece(bytes);
        if (piece < 0) return nullptr;
        handle = static_cast<std::uint32_t>(piece) << kOffsetBits;
        return mPieces[static_cast<std::size_t>(piece)].get();
    }
    std::uint32_t size = mCurrentPiece ? mCurrentSize * 2 : kFirstPieceSize;
    while (size < bytes) size *= 2;
    size = std::min(size, kPieceSize);
    const long piece = NewPiece(size);
    if (piece < 0) return nullptr;
    mCurrentPiece = mPieces[static_cast<std::size_t>(piece)].get();
    mCurrentHandle = static_cast<std::uint32_t>(piece) << kOffsetBits;
    mCurrentSize = size;
    mUsed = static_cast<std::uint32_t>(bytes);
    handle = mCurrentHandle;
    return mCurrentPiece;
}
