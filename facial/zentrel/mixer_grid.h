#pragma once

#include "platform/maya/maya_arrays.h"
#include "platform/maya/maya_math.h"

// The grid arithmetic of the shape mixer: the samples along each axis of the sampler box, where a
// cell lies in it and the tent weights that turn a control position into the cell's weight.
namespace zentrel {

// Densities above this would make 2^n overflow the 32-bit sample counts; they count as this, as
// they do in the Halvex operators.
constexpr int kMaxDensity = 30;

// Samples along one axis: 2 to the density (single precision, truncated) on an axis in use, plus
// one; a density above kMaxDensity counts as kMaxDensity.
int SampleCount(int density, int axisOn);

// The cell's place in the unit box; z varies fastest and x is not wrapped.
MVector CellPosition(int cellIndex, const int count[3]);

// The seven offsets of a cell: its position, then with one axis, then with two axes moved to the
// middle.
void CellOffsets(const MVector& position, MVectorArray& offsets);

// The weight of a cell for a control position in the unit box.
double CellWeight(const MVector& control, const MVectorArray& offsets, const int axisOn[3],
                  const int density[3], const MDoubleArray& step);

}  // namespace zentrel
