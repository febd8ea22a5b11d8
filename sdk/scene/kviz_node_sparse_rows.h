#pragma once
// KVizNodeSparseRows: up to 64 rows of three doubles, of which only the rows written are kept.
//
// The layout: one pointer, null while no row is held. The block it points to starts with a head
// cell (the mask of the rows held and the number of row cells the block has room for); the held
// rows follow it in row order, so that a row's place is the number of held rows before it. A node
// writes a few of its many transform values (most often its limit bounds only), and a full table
// of them for every node cost more than the rest of the node's values.
//
// Row numbers are the caller's own constants: they are checked only by assertions.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

class KVizNodeSparseRows {
public:
    static constexpr int kMaxRows = 64;
    using Row = double[3];

    KVizNodeSparseRows() = default;
    KVizNodeSparseRows(const KVizNodeSparseRows&) = delete;
    KVizNodeSparseRows& operator=(const KVizNodeSparseRows&) = delete;

    // The row as held; null when it is not.
    const Row* Find(int row) const noexcept {
        assert(row >= 0 && row < kMaxRows);
        if (!mCells || !(Mask() & Bit(row))) return nullptr;
        return &mCells[1 + Place(row)].mRow;
    }
    Row* Find(int row) noexcept {
        return const_cast<Row*>(static_cast<const KVizNodeSparseRows&>(*this).Find(row));
    }

    // The row, held from now on: a row not held yet starts as initial. Throws std::bad_alloc
    // when room cannot be had, holding what it held before.
    Row& Hold(int row, const Row& initial);

    bool Empty() const noexcept { return !mCells; }
    // How many rows are held.
    int Count() const noexcept {
        return mCells ? Place(kMaxRows - 1) + static_cast<int>(Mask() >> (kMaxRows - 1)) : 0;
    }

private:
    struct Head {
        std::uint64_t mMask;
        std::uint64_t mRoom;
    };
    union Cell {
        Head mHead;
        Row mRow;
    };
    static_assert(sizeof(Head) <= sizeof(Row), "the head takes one row's cell");

    static std::uint64_t Bit(int row) { return std::uint64_t{1} << row; }
    std::uint64_t Mask() const noexcept { return mCells[0].mHead.mMask; }
    // The held rows before the row: a few at most, so counted bit by bit (no instruction for it
    // is assumed).
    int Place(int row) const noexcept {
        int place = 0;
        for (std::uint64_t before = Mask() & (Bit(row) - 1); before != 0; before &= before - 1)
            ++place;
        return place;
    }

    std::unique_ptr<Cell[]> mCells;
};
