/*
 * Keeps a sampler's grid and its last weights for one operator instance, and turns a control pose
 * into weights on that grid. BuildSamplerGrid has to come first: it fixes the transform and the
 * grid that ResizeCells lays cell offsets out on and that the evaluations read. A pose is mapped
 * into the sampler's space, clamped to its box and handed to the sampler functions along with
 * those offsets.
 */
#include "facial/operators/sampler_cache.h"

#include <cstring>

namespace quillon {

using namespace Halvex;

namespace {

// Compares bit patterns, not values: 0.0 and -0.0 count as different, which costs one more
// calculation, and a NaN with unchanged bits counts as the same.
bool Same(const sampler::Vec3& a, const sampler::Vec3& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

bool Same(const MATH::CMatrix4& a, const MATH::CMatrix4& b) {
    return std::memcmp(a.Data(), b.Data(), 16 * sizeof(double)) == 0;
}

}  // namespace

void BuildSamplerGrid(SamplerCache& cache, MATH::CTransformation& samplerTransform, const MATH::CMatrix4& samplerMatrix,
                      sampler::Vec3& densities, std::int32_t firstCell, std::int32_t cells) {
    cache.valid = true;
    samplerTransform.SetMatrix4(samplerMatrix);
    cache.samplerMatrix = samplerTransform.GetMatrix4();
    cache.samplerTransform.SetMatrix4(cache.samplerMatrix);
    const MATH::CVector3 s = samplerTransform.GetScaling();
    cache.grid = sampler::LayOutGrid({s[0], s[1], s[2]}, densities);
    cache.firstCell = firstCell;
    ResizeCells(cache, cells);
}

void ResizeCells(SamplerCache& cache, std::int32_t cells) {
    if (cache.listed) {
        cache.offsets.clear();
        for (const std::int32_t c : cache.cells) {
            // The list is ascending, so the first cell at or past the count ends it: cells 3 and
            // 700 with a count of 500 lay out only cell 3.
            if (c >= cells) break;
            const sampler::CellOffsets seven = sampler::OffsetsOf(sampler::CellPosition(c, cache.grid.count));
            cache.offsets.insert(cache.offsets.end(), seven.begin(), seven.end());
        }
    } else {
        cache.offsets = sampler::GridOffsets(cache.grid, cache.firstCell, cells);
    }
    // The stored weights match the old offsets in number and order, so they must not be served
    // again.
    cache.last.known = false;
}

std::int32_t CellCount(const SamplerCache& cache) {
    return static_cast<std::int32_t>(cache.offsets.size() / sampler::kOffsetsPerCell);
}

sampler::Vec3 MapControlToSampler(const MATH::CTransformation& controlLocal, const MATH::CTransformation& parentLocal,
                                  bool compose, const MATH::CTransformation& samplerTransform,
                                  const sampler::AxisFlags& axisOn) {
    const MATH::CTransformation control =
        compose ? MATH::MapObjectPoseToWorldSpace(parentLocal, controlLocal) : controlLocal;
    const MATH::CTransformation relative = MATH::MapWorldPoseToObjectSpace(samplerTransform, control);
    MATH::CVector3 v = relative.GetTranslation();
    // A control outside the sampler is held at its border; a coordinate of 0.8 becomes 0.5.
    v.ClampInPlace(-0.5, 0.5);
    return sampler::ToUnitBox({v[0], v[1], v[2]}, axisOn);
}

double EvaluateCellWeight(const SamplerCache& cache, const sampler::Vec3& v, const sampler::Vec3& densities,
                          std::int32_t c) {
    if (c < 0 || c >= CellCount(cache)) return 0.0;
    return sampler::CellWeight(v, &cache.offsets[static_cast<std::size_t>(c) * sampler::kOffsetsPerCell],
                               cache.grid.axisOn, densities, cache.grid.step);
}

const std::vector<double>& EvaluateCellWeights(SamplerCache& cache, const MATH::CTransformation& controlLocal,
                                               const MATH::CTransformation& parentLocal, bool compose,
                                               const MATH::CTransformation& samplerTransform,
                                               const sampler::Vec3& densities) {
    SamplerCache::Weights& last = cache.last;
    const MATH::CMatrix4 control = controlLocal.GetMatrix4();
    // Without composing, the parent does not affect the result, so a default matrix stands in and
    // parent moves cause no recalculation.
    const MATH::CMatrix4 parent = compose ? parentLocal.GetMatrix4() : MATH::CMatrix4();
    // The sampler transform is not among the things compared, since it comes from the one layout
    // of the grid.
    if (last.known && last.composed == compose && Same(last.control, control) && Same(last.parent, parent) &&
        Same(last.densities, densities))
        return last.values;
    const sampler::Vec3 v =
        MapControlToSampler(controlLocal, parentLocal, compose, samplerTransform, cache.grid.axisOn);
    sampler::CellWeights(v, cache.offsets, cache.grid.axisOn, densities, cache.grid.step, last.values);
    last.known = true;
    last.composed = compose;
    last.control = control;
    last.parent = parent;
    last.densities = densities;
    return last.values;
}

}  // namespace quillon
