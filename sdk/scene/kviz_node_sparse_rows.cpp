#include "scene/kviz_node_sparse_rows.h"

#include <algorithm>
#include <cstring>

namespace {
// Room made for the first row: a node that writes its limit bounds writes four rows.
constexpr std::uint64_t kFirstRoom = 4;
}  // namespace

KVizNodeSparseRows::Row& KVizNodeSparseRows::Hold(int row, const Row& initial) {
    assert(row >= 0 && row < kMaxRows);
    if (Row* held = Find(row)) return *held;
    const std::uint64_t count = static_cast<std::uint64_t>(Count());
    const std::uint64_t room = mCells ? mCells[0].mHead.mRoom : 0;
    const std::size_t place = mCells ? static_cast<std::size_t>(Place(row)) : 0;
    if (count == room) {
        // A larger block; the held rows move into it around the new one.
        const std::uint64_t larger = std::max(kFirstRoom, 2 * room);
        std::unique_ptr<Cell[]> cells(new Cell[1 + larger]);
        cells[0].mHead = Head{mCells ? Mask() : 0, larger};
        if (mCells) {
            std::copy(&mCells[1], &mCells[1 + place], &cells[1]);
            std::copy(&mCells[1 + place], &mCells[1 + count], &cells[2 + place]);
        }
        mCells = std::move(cells);
    } else {
        std::copy_backward(&mCells[1 + place], &mCells[1 + count], &mCells[2 + count]);
    }
    mCells[0].mHead.mMask |= Bit(row);
    Cell& cell = mCells[1 + place];
    std::memcpy(cell.mRow, initial, sizeof(Row));
    return cell.mRow;
}
