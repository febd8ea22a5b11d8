#include "file/kviz_value_table.h"

#include <algorithm>
#include <cstdint>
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
        if (mCurrent < 0 || mUsed + bytes > mCurrentSize) {
            std::uint32_t size = mCurrent < 0 ? kFirstPieceSize : mCurrentSize * 2;
            while (size < bytes) size *= 2;
            size = std::min(size, kPieceSize);
            if ((mCurrent = NewPiece(size)) < 0) return false;
            mCurrentSize = size;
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

const char* KVizScratchTexts::Keep(std::uint32_t& area, const std::string& text) {
    if (area != kNoArea) {
        char* at = mStore.GetWritable(area);
        std::uint32_t capacity;
        std::memcpy(&capacity, at, 4);
        if (text.size() < capacity) {
            std::memcpy(at + 4, text.data(), text.size());
            at[4 + text.size()] = '\0';
            return at + 4;
        }
    }
    // Room for a little growth, so that texts of similar length share one area.
    const std::size_t capacity = (text.size() + 8) & ~std::size_t{7};
    if (capacity > UINT32_MAX - 4) return "";
    const std::uint32_t stored = static_cast<std::uint32_t>(capacity);
    mNew.assign(reinterpret_cast<const char*>(&stored), 4);
    mNew += text;
    mNew.resize(4 + capacity - 1, '\0');
    std::uint32_t handle;
    if (!mStore.Add(mNew.data(), mNew.size(), handle)) return "";
    area = handle;
    return mStore.Get(handle) + 4;
}
