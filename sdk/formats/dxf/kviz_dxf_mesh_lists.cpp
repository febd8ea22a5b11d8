#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"

#include <cmath>

namespace {

// Points are equal when they differ by at most this on every axis.
constexpr double kTolerance = 1e-6;
// Cells of 1/4096: a power of two, so the scaling is exact, and wide enough that a point is near
// the border of its cell (and has to look at the next one too) only rarely.
constexpr double kCellScale = 4096.0;
// A little more than the tolerance, for the rounding of the border test.
constexpr double kMargin = 1.5 * kTolerance;
// Cell numbers stay within this; points that far out are equal only when they are identical.
constexpr double kCellLimit = 4.0e18;

std::int64_t CellOf(double value) {
    const double cell = std::floor(value * kCellScale);
    if (cell < -kCellLimit) return static_cast<std::int64_t>(-kCellLimit);
    if (cell > kCellLimit) return static_cast<std::int64_t>(kCellLimit);
    return static_cast<std::int64_t>(cell);
}

bool IsFinite(const KVizVec4& point) {
    return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

}  // namespace

std::size_t DxfMeshLists::CellKeyHash::operator()(const CellKey& key) const {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const std::int64_t axis : key.mAxis) {
        hash ^= static_cast<std::uint64_t>(axis) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    }
    return static_cast<std::size_t>(hash);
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

void DxfMeshLists::IndexPending() {
    const int count = GetVertexCount();
    mNext.resize(static_cast<std::size_t>(count), -1);
    for (; mIndexed < count; ++mIndexed) {
        const KVizVec4& point = mVertices[mIndexed];
        // A point with a NaN or an infinity equals no other point.
        if (!IsFinite(point)) continue;
        const CellKey key{{CellOf(point[0]), CellOf(point[1]), CellOf(point[2])}};
        const auto [cell, added] = mCells.try_emplace(key, Cell{mIndexed, mIndexed});
        if (!added) {
            mNext[cell->second.mLast] = mIndexed;
            cell->second.mLast = mIndexed;
        }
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
    CellKey key;
    for (key.mAxis[0] = low[0]; key.mAxis[0] <= high[0]; ++key.mAxis[0]) {
        for (key.mAxis[1] = low[1]; key.mAxis[1] <= high[1]; ++key.mAxis[1]) {
            for (key.mAxis[2] = low[2]; key.mAxis[2] <= high[2]; ++key.mAxis[2]) {
                const auto cell = mCells.find(key);
                if (cell == mCells.end()) continue;
                // A cell's chain runs in list order: its first equal vertex is its earliest.
                for (int i = cell->second.mFirst; i >= 0 && (best < 0 || i < best); i = mNext[i]) {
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
