#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The arithmetic of a sampler: a box spanning -0.5 to +0.5 on its three local axes with a regular
// grid of sample points (cells) laid into it, each cell standing for one shape clip. A control's
// position inside the box gives every cell a weight: the product of three tent functions plus fixed
// terms for the axes sampled at density 0. Plain doubles and integers only; the hosts' math types
// stay with the plug-ins.
namespace sampler {

using Vec3 = std::array<double, 3>;
using AxisFlags = std::array<std::int32_t, 3>;
using AxisCounts = std::array<std::int32_t, 3>;

inline constexpr int kOffsetsPerCell = 7;
using CellOffsets = std::array<Vec3, kOffsetsPerCell>;

// An axis whose scale, read back from the stored sampler pose, is not greater than this is off.
inline constexpr double kAxisOffScale = 0.00111;
// Densities above this would make 2^n overflow the 32-bit sample counts.
inline constexpr double kMaxDensity = 30.0;
// How near a cell must lie to a face of the box for the quarter terms.
inline constexpr double kFaceTolerance = 1e-5;

// The grid of one sampler: which axes are in use, the samples along each and their spacing.
struct Grid {
    AxisFlags axisOn{1, 1, 1};
    AxisCounts count{1, 1, 1};
    Vec3 step{1.0, 1.0, 1.0};
};

// Lays the grid out from the sampler's scale and the densities; the density of an axis found off
// becomes 0.
Grid LayOutGrid(const Vec3& scale, Vec3& densities);

// The number of samples on an axis: trunc(2^n) + 1 when the axis is on, 1 when it is off. A NaN
// density counts as 0 and one above kMaxDensity as kMaxDensity.
std::int32_t SampleCount(double density, std::int32_t axisOn);

// The cell's position in the unit box; the index runs z fastest, then y, then x (x not wrapped).
Vec3 CellPosition(std::int32_t cell, const AxisCounts& count);

// The seven offsets of a cell at the given position: the position itself, then with x, y or z set
// to 0, then keeping only x, y or z.
CellOffsets OffsetsOf(const Vec3& position);

// The offsets of cells first .. first + cells - 1, seven per cell, cell by cell.
std::vector<Vec3> GridOffsets(const Grid& grid, std::int32_t first, std::int32_t cells);

// A control translation in the sampler's space brought into the unit box: clamped to -0.5 .. 0.5
// and zeroed on the axes that are off.
Vec3 ToUnitBox(const Vec3& translation, const AxisFlags& axisOn);

// The weight of the cell whose seven offsets start at offsets; neither clamped nor normalised.
double CellWeight(const Vec3& v, const Vec3* offsets, const AxisFlags& axisOn, const Vec3& densities,
                  const Vec3& step);

// The weights of every cell whose offsets the array holds (seven per cell), index = cell.
void CellWeights(const Vec3& v, const std::vector<Vec3>& offsets, const AxisFlags& axisOn,
                 const Vec3& densities, const Vec3& step, std::vector<double>& weights);

}  // namespace sampler
