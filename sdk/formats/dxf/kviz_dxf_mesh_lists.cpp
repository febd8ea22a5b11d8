#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"

#include <cmath>

namespace {

// Points are equal when they differ by at most this on every axis.
constexpr double kTolerance = 1e-6;
// Cells of 1/1000, wide enough that a point is near the border of its cell (and has to look at
// the next one too) only rarely. The grid is shifted by an odd amount, so that the round numbers
// drawings are full of lie inside cells, not on their borders.
constexpr double kCellScale = 1000.0;
constexpr double kCellShift = 0.1234567891;
// A little more than the tolerance, for the rounding of the border test.
constexpr double kMargin = 2.0 * kTolerance;
// Cell numbers stay within this; points that far out are equal only when they are identical.
constexpr double kCellLimit = 4.0e18;

std::int64_t CellOf(double value) {
    const double cell = std::floor((value + kCellShift) * kCellScale);
    if (cell < -kCellLimit) return static_cast<std::int64_t>(-kCellLimit);
    if (cell > kCellLimit) return static_cast<std::int64_t>(kCellLimit);
    return static_cast<std::int64_t>(cell);
}

bool IsFinite(const KVizVec4& point) {
    return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

}  // namespace

namespace {

std::size_t HashOf(const std::int64_t (&key)[3]) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
    for (const std::int64_t axis : key) {
        hash = (hash ^ static_cast<std::uint64_t>(axis)) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    }
    return static_cast<std::size_t>(hash);
}

bool SameKey(const std::int64_t (&a)[3], const std::int64_t (&b)[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

const DxfMeshLists::Cell* DxfMeshLists::FindCell(const std::int64_t (&key)[3]) const {
    if (mCells.empty()) return nullptr;
    const std::size_t mask = mCells.size() - 1;
    for (std::size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
        const Cell& cell = mCells[slot];
        if (cell.mFirst < 0) return nullptr;
        if (SameKey(cell.mKey, key)) return &cell;
    }
}

DxfMeshLists::Cell& DxfMeshLists::AddToCell(const std::int64_t (&key)[3]) {
    // At most half the slots in use, so that probes stay short and one is always empty.
    if (2 * (mUsedCells + 1) > mCells.size()) GrowCells();
    const std::size_t mask = mCells.size() - 1;
    for (std::size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
        Cell& cell = mCells[slot];
        if (cell.mFirst < 0) {
            ++mUsedCells;
            cell.mKey[0] = key[0];
            cell.mKey[1] = key[1];
            cell.mKey[2] = key[2];
            return cell;
        }
        if (SameKey(cell.mKey, key)) return cell;
    }
}

void DxfMeshLists::GrowCells() {
    std::vector<Cell> old(mCells.empty() ? 64 : 2 * mCells.size());
    old.swap(mCells);
    const std::size_t mask = mCells.size() - 1;
    for (const Cell& cell : old) {
        if (cell.mFirst < 0) continue;
        std::size_t slot = HashOf(cell.mKey) & mask;
        while (mCells[slot].mFirst >= 0) slot = (slot + 1) & mask;
        mCells[slot] = cell;
    }
}

int DxfMeshLists::AddVertex(const KVizVec4& point) {
    mVertices.push_back(point);
    return static_cast<int>(mVertices.size()) - 1;
}

int DxfMeshLists::WeldVertex(const KVizVec4& point) {
    IndexPending();
    const int found = FindEqual(point);
    return found >= 0 ? found : AddVertex(point);
}

void DxfMeshLists::AddFace(int colorNumber, const int* indexes, int count) {
    mFaces.push_back(count);
    mFaces.push_back(colorNumber);
    mFaces.insert(mFaces.end(), indexes, indexes + count);
    ++mFaceCount;
}

void DxfMeshLists::Clear() {
    mVertices.clear();
    mFaces.clear();
    mFaceCount = 0;
    mHasColor = false;
    mCells.clear();
    mUsedCells = 0;
    mNext.clear();
    mIndexed = 0;
}

void DxfMeshLists::AssignCompact(const DxfMeshLists& other) {
    *this = DxfMeshLists();
    mVertices.assign(other.mVertices.begin(), other.mVertices.end());
    mFaces.assign(other.mFaces.begin(), other.mFaces.end());
    mFaceCount = other.mFaceCount;
    mHasColor = other.mHasColor;
}

void DxfMeshLists::IndexPending() {
    const int count = GetVertexCount();
    mNext.resize(static_cast<std::size_t>(count), -1);
    for (; mIndexed < count; ++mIndexed) {
        const KVizVec4& point = mVertices[mIndexed];
        // A point with a NaN or an infinity equals no other point.
        if (!IsFinite(point)) continue;
        const std::int64_t key[3] = {CellOf(point[0]), CellOf(point[1]), CellOf(point[2])};
        Cell& cell = AddToCell(key);
        if (cell.mFirst < 0) {
            cell.mFirst = mIndexed;
        } else {
            mNext[cell.mLast] = mIndexed;
        }
        cell.mLast = mIndexed;
    }
}

int DxfMeshLists::FindEqual(const KVizVec4& point) const {
    if (!IsFinite(point)) return -1;
    std::int64_t low[3];
    std::int64_t high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = CellOf(point[axis] - kMargin);
        high[axis] = CellOf(point[axis] + kMargin);
    }
    int best = -1;
    std::int64_t key[3];
    for (key[0] = low[0]; key[0] <= high[0]; ++key[0]) {
        for (key[1] = low[1]; key[1] <= high[1]; ++key[1]) {
            for (key[2] = low[2]; key[2] <= high[2]; ++key[2]) {
                const Cell* cell = FindCell(key);
                if (!cell) continue;
                // A cell's chain runs in list order: its first equal vertex is its earliest.
                for (int i = cell->mFirst; i >= 0 && (best < 0 || i < best); i = mNext[i]) {
                    if (mVertices[i] == point) {
                        best = i;
                        break;
                    }
                }
            }
        }
    }
    return best;
}
