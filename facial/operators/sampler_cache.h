#pragma once

#include <cstdint>
#include <vector>

#include "facial/sampler/sampler_grid.h"
#include "platform/halvex/halvex_kinematics.h"
#include "platform/halvex/halvex_math.h"

namespace quillon {

// What an operator instance keeps of its sampler between evaluations: the pose, axes, steps and
// cell offsets of its first evaluation (the grid is never laid out again), and the weights of its
// last evaluation so that the ports of one evaluation share them.
struct SamplerCache {
    Halvex::MATH::CMatrix4 samplerMatrix;
    bool valid = false;
    sampler::Grid grid;
    std::vector<sampler::Vec3> offsets;  // seven per cell, cell by cell
    std::int32_t firstCell = 0;
    // When set, the offsets are those of the listed cells below the cell count (ascending), not
    // of every cell from firstCell: an operator whose ports name a few far cells.
    bool listed = false;
    std::vector<std::int32_t> cells;
    // The sampler transform later evaluations use, set once from samplerMatrix.
    Halvex::MATH::CTransformation samplerTransform;
    // The ClipCount the offsets were laid out for, as read and as clamped.
    std::int64_t requestedCells = -1;
    std::int32_t clampedCells = 0;
    bool warned = false;

    // The last weights and what they were computed from: the poses as read, and the densities.
    struct Weights {
        bool known = false;
        bool composed = false;
        Halvex::MATH::CMatrix4 control, parent;
        sampler::Vec3 densities{};
        std::vector<double> values;
    } last;
};

// Lays the grid out on the first evaluation: the sampler transform from the matrix, the axes from
// its scaling (the densities of the axes found off become 0), the offsets of the cells.
void BuildSamplerGrid(SamplerCache& cache, Halvex::MATH::CTransformation& samplerTransform,
                      const Halvex::MATH::CMatrix4& samplerMatrix, sampler::Vec3& densities, std::int32_t firstCell,
                      std::int32_t cells);

// Lays the offsets out again for another number of cells, on the grid of the first evaluation
// (only the listed cells below that number, when the cache lists its cells).
void ResizeCells(SamplerCache& cache, std::int32_t cells);

// The number of cells laid out (the listed ones below the cell count, when listed).
std::int32_t CellCount(const SamplerCache& cache);

// The control's position in the sampler's unit box; the parent's local pose is composed first when
// asked.
sampler::Vec3 MapControlToSampler(const Halvex::MATH::CTransformation& controlLocal,
                                  const Halvex::MATH::CTransformation& parentLocal, bool compose,
                                  const Halvex::MATH::CTransformation& samplerTransform,
                                  const sampler::AxisFlags& axisOn);

// The weight of cell c of the cache (0 .. CellCount - 1).
double EvaluateCellWeight(const SamplerCache& cache, const sampler::Vec3& v, const sampler::Vec3& densities,
                          std::int32_t c);

// The weights of every cell of the cache for the control's pose (composed with the parent's when
// asked), mapped into the sampler. Worked out again only when a pose or a density changed
// since the last call: the ports of one evaluation share them.
const std::vector<double>& EvaluateCellWeights(SamplerCache& cache, const Halvex::MATH::CTransformation& controlLocal,
                                               const Halvex::MATH::CTransformation& parentLocal, bool compose,
                                               const Halvex::MATH::CTransformation& samplerTransform,
                                               const sampler::Vec3& densities);

}  // namespace quillon
