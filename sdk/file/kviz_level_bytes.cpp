/*
 * Keeps parts of a stream in memory, either as one refillable run or as pieces packed end to end
 * that a binary search maps back to their stream positions.
 */
#include "file/kviz_level_bytes.h"

#include <algorithm>

#include "file/kchained_file.h"

bool KVizByteWindow::Fill(KChainedFile& stream, std::uint32_t start, std::uint32_t count,
                          std::uint32_t want, std::uint32_t limit) {
    // A limit at or before start gives 0 instead of wrapping around.
    const std::uint32_t available = limit > start ? limit - start : 0;
    const std::uint32_t size = std::min(std::max(count, want), available);
    if (mRoom < size || !mBytes.get()) {
        // Both are cleared before allocating, so a throw leaves a window that claims no bytes.
        mSize = 0;
        mRoom = 0;
        mBytes.Allocate(size);
        mRoom = size;
    }
    mBase = start;
    mSize = static_cast<std::uint32_t>(stream.ReadAt(static_cast<int>(start), mBytes.get(), size));
    return Holds(start, count);
}

void KVizByteWindow::Reset() {
    mBytes.reset();
    mRoom = 0;
    mBase = 0;
    mSize = 0;
}

unsigned char* KVizLevelBytes::Add(std::uint32_t from, std::uint32_t length, bool gap) {
    const std::size_t at = mBytes.size();
    mPieces.push_back({static_cast<std::uint32_t>(at), from});
    mBytes.resize(at + length + (gap ? 1 : 0));
    return mBytes.data() + at;
}

std::uint32_t KVizLevelBytes::StreamPositionOf(std::uint32_t place) const {
    // Finds the first piece beginning after place; the one before it contains place. With pieces
    // at 0 from 100 and at 40 from 900, place 45 gives 905.
    auto after = std::upper_bound(mPieces.begin(), mPieces.end(), place,
                                  [](std::uint32_t p, const Piece& piece) { return p < piece.at; });
    if (after == mPieces.begin()) return place;
    --after;
    return after->from + (place - after->at);
}

void KVizLevelBytes::Clear() {
    mBytes.clear();
    mPieces.clear();
}
