#include "facial/zentrel/mixer_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zentrel {

namespace {

// 2 to an integer power by repeated squaring, in single precision; a negative power gives the
// reciprocal.
float PowerOfTwo(int exponent) {
    std::uint32_t n = exponent < 0 ? 0u - static_cast<std::uint32_t>(exponent)
                                   : static_cast<std::uint32_t>(exponent);
    float base = 2.0f, result = 1.0f;
    while (n) {
        if (n & 1u) result *= base;
        n >>= 1;
        if (n) base *= base;
    }
    return exponent < 0 ? 1.0f / result : result;
}

double AxisPosition(std::int64_t index, int count) {
    return count == 1 ? 0.0 : static_cast<double>(index) / (count - 1.0) - 0.5;
}

// Which offsets keep which components: offset j + 1 moves axis j to the middle, offsets 4 to 6
// keep x, y or z alone.
constexpr bool kKeeps[7][3] = {{true, true, true},  {false, true, true}, {true, false, true},
                               {true, true, false}, {true, false, false}, {false, true, false},
                               {false, false, true}};

}  // namespace

int SampleCount(int density, int axisOn) {
    const float power = PowerOfTwo(std::min(density, kMaxDensity));
    return static_cast<int>(power) * axisOn + 1;
}

MVector CellPosition(int cellIndex, const int count[3]) {
    const std::int64_t cz = count[2], cy = count[1];
    const std::int64_t z = cellIndex % cz;
    const std::int64_t y = (cellIndex / cz) % cy;
    const std::int64_t x = cellIndex / (cz * cy);
    return MVector(AxisPosition(x, count[0]), AxisPosition(y, count[1]), AxisPosition(z, count[2]));
}

void CellOffsets(const MVector& position, MVectorArray& offsets) {
    offsets.setLength(7);
    for (unsigned k = 0; k < 7; ++k)
        for (unsigned j = 0; j < 3; ++j) offsets[k][j] = kKeeps[k][j] ? position[j] : 0.0;
}

double CellWeight(const MVector& control, const MVectorArray& offsets, const int axisOn[3],
                  const int density[3], const MDoubleArray& step) {
    double tent[21] = {};
    for (unsigned k = 0; k < 7; ++k)
        for (unsigned j = 0; j < 3; ++j) {
            const double d = std::fabs(control[j] - offsets[k][j]);
            const double r = density[j] != 0 ? step[j] : step[j] * 0.5;
            if (r >= d) tent[7 * j + k] = (r - d) / r;
        }
    double w[7];
    for (unsigned k = 0; k < 7; ++k) w[k] = tent[k] * tent[7 + k] * tent[14 + k];

    double weight = w[0];
    // Half terms: the cell's neighbour across the middle of an axis of density 0, when the two
    // other axes are in use.
    for (unsigned j = 0; j < 3; ++j) {
        const unsigned a = (j + 1) % 3, b = (j + 2) % 3;
        if (density[j] == 0 && axisOn[a] && axisOn[b]) weight += 0.5 * w[j + 1];
    }
    // Quarter terms: a cell on the grid's border along one axis, the two other axes at density 0.
    const MVector& p = offsets[0];
    for (unsigned j = 0; j < 3; ++j) {
        const unsigned a = (j + 1) % 3, b = (j + 2) % 3;
        const bool othersAtZero = density[a] == 0 && density[b] == 0 && axisOn[a] && axisOn[b];
        if (othersAtZero && std::fabs(p[j]) == 0.5) weight += 0.25 * w[4 + j];
    }
    return weight;
}

}  // namespace zentrel
