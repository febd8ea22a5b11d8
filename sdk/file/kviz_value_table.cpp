#include "file/kviz_value_table.h"

#include <cstring>

void KVizEntryArray::push_back(std::uint32_t value) {
    if ((mSize >> kShift) == mPieces.size()) {
        mPieces.push_back(std::make_unique<std::uint32_t[]>(kMask + 1));
    }
    mPieces[mSize >> kShift][mSize & kMask] = value;
    ++mSize;
}

void KVizEntryArray::resize(std::size_t size) {
    if (size >= mSize) return;
    mSize = size;
    mPieces.resize((size + kMask) >> kShift);
}

long KVizTextStore::NewPiece(std::size_t size) {
    if (mPieces.size() >= kMaxPieces) return -1;
    mPieces.push_back(std::unique_ptr<char[]>(new char[size]));
    return static_cast<long>(mPieces.size()) - 1;
}

bool KVizTextStore::Add(const char* text, std::size_t length, std::uint32_t& handle) {
    const std::size_t bytes = length + 1;
    long piece;
    std::uint32_t offset;
    if (bytes > kPieceSize / 2) {
        // A long text would waste most of a shared piece: it gets one of its own.
        if ((piece = NewPiece(bytes)) < 0) return false;
        offset = 0;
    } else {
        if (mCurrent < 0 || mUsed + bytes > kPieceSize) {
            if ((mCurrent = NewPiece(kPieceSize)) < 0) return false;
            mUsed = 0;
        }
        piece = mCurrent;
        offset = mUsed;
        mUsed += static_cast<std::uint32_t>(bytes);
    }
    char* at = mPieces[static_cast<std::size_t>(piece)].get() + offset;
    std::memcpy(at, text, length);
    at[length] = '\0';
    handle = (static_cast<std::uint32_t>(piece) << kOffsetBits) | offset;
    return true;
}
