/*
 * Lays a grid of cells into a unit box and weighs each cell by how near a control position lies to
 * it. LayOutGrid comes first, since it fixes flags, counts and steps and may zero densities that
 * the weights read later. GridOffsets then expands cells into seven offsets each, ToUnitBox brings
 * the control into the box, and CellWeight combines the two. Nothing is kept between calls; the
 * caller carries the results along.
 */
#include "facial/sampler/sampler_grid.h"

#include <algorithm>
#include <cmath>

namespace sampler {

namespace {

// The weight terms treat a NaN density as a density of 0.
bool IsZero(double density) { return density == 0.0 || std::isnan(density); }

// A NaN distance counts as on the face.
bool OnFace(double component) { return !(std::fabs(std::fabs(component) - 0.5) >= kFaceTolerance); }

// A lone sample sits in the middle, which also avoids a division by zero. With 5 samples, index 1
// gives 1/4 - 0.5 = -0.25.
double AxisPosition(std::int32_t index, std::int32_t count) {
    if (count == 1) return 0.0;
    return static_cast<double>(index) / static_cast<double>(count - 1) - 0.5;
}

// The fixed terms of the axes sampled at density 0: halves of the cell moved to the middle of such
// an axis, quarters of the cell moved to the middle of two of them when it lies on a face of the
// third.
double AddBorderTerms(double weight, const double* W, const Vec3& P, const AxisFlags& on, const Vec3& n) {
    for (int j = 0; j < 3; ++j)
        if (IsZero(n[j])) weight += W[j + 1] * 0.5 * static_cast<double>(on[j]);
    // For a control at (0.5, 0, 0) with all densities 0, the corner cell (0.5, 0.5, 0.5) has only
    // W[4] = 1 here, so it gets 0.25, as do the face's other three corners.
    if (on[1] && on[2] && IsZero(n[1]) && IsZero(n[2]) && OnFace(P[0])) weight += W[4] * 0.25;
    if (IsZero(n[0]) && on[0] && on[2] && IsZero(n[2]) && OnFace(P[1])) weight += W[5] * 0.25;
    if (IsZero(n[0]) && IsZero(n[1]) && on[0] && on[1] && OnFace(P[2])) weight += W[6] * 0.25;
    return weight;
}

}  // namespace

std::int32_t SampleCount(double density, std::int32_t axisOn) {
    const double n = std::isnan(density) ? 0.0 : std::min(density, kMaxDensity);
    const auto samples = static_cast<std::int32_t>(std::trunc(std::pow(2.0, n)));
    return samples * axisOn + 1;
}

Grid LayOutGrid(const Vec3& scale, Vec3& densities) {
    Grid grid;
    for (int k = 0; k < 3; ++k) {
        // Negated so that a NaN scale switches the axis off too.
        if (!(scale[k] > kAxisOffScale)) {
            grid.axisOn[k] = 0;
            densities[k] = 0.0;
        }
        grid.count[k] = SampleCount(densities[k], grid.axisOn[k]);
        // The lower bound of 1 keeps the step finite on an axis with one sample.
        grid.step[k] = 1.0 / static_cast<double>(std::max(grid.count[k] - 1, 1));
    }
    return grid;
}

Vec3 CellPosition(std::int32_t cell, const AxisCounts& count) {
    // The product of two counts may pass 32 bits; the indices are taken in 64.
    const std::int64_t c = cell, cy = count[1], cz = count[2];
    const std::int64_t z = c % cz, y = (c / cz) % cy, x = c / (cz * cy);
    return {AxisPosition(static_cast<std::int32_t>(x), count[0]),
            AxisPosition(static_cast<std::int32_t>(y), count[1]),
            AxisPosition(static_cast<std::int32_t>(z), count[2])};
}

CellOffsets OffsetsOf(const Vec3& P) {
    return {{{P[0], P[1], P[2]},
             {0.0, P[1], P[2]},
             {P[0], 0.0, P[2]},
             {P[0], P[1], 0.0},
             {P[0], 0.0, 0.0},
             {0.0, P[1], 0.0},
             {0.0, 0.0, P[2]}}};
}

std::vector<Vec3> GridOffsets(const Grid& grid, std::int32_t first, std::int32_t cells) {
    std::vector<Vec3> offsets;
    if (cells <= 0) return offsets;
    offsets.reserve(static_cast<std::size_t>(cells) * kOffsetsPerCell);
    for (std::int32_t c = 0; c < cells; ++c) {
        const CellOffsets cell = OffsetsOf(CellPosition(first + c, grid.count));
        offsets.insert(offsets.end(), cell.begin(), cell.end());
    }
    return offsets;
}

Vec3 ToUnitBox(const Vec3& translation, const AxisFlags& axisOn) {
    Vec3 v;
    for (int k = 0; k < 3; ++k)
        v[k] = std::clamp(translation[k], -0.5, 0.5) * static_cast<double>(axisOn[k]);
    return v;
}

double CellWeight(const Vec3& v, const Vec3* offsets, const AxisFlags& axisOn, const Vec3& n, const Vec3& step) {
    double tent[3][kOffsetsPerCell] = {};
    for (int j = 0; j < 3; ++j) {
        // At density 0 the two samples lie a step of 1 apart; the halved radius makes their tents
        // end in the middle, where the border terms take over.
        const double r = IsZero(n[j]) ? step[j] * 0.5 : step[j];
        for (int k = 0; k < kOffsetsPerCell; ++k) {
            const double d = std::fabs(v[j] - offsets[k][j]);
            // A NaN distance fails this test and leaves the tent at 0.
            if (d <= r) tent[j][k] = (r - d) / r;
        }
    }
    double W[kOffsetsPerCell];
    for (int k = 0; k < kOffsetsPerCell; ++k) W[k] = tent[2][k] * tent[1][k] * tent[0][k];
    return AddBorderTerms(W[0], W, offsets[0], axisOn, n);
}

void CellWeights(const Vec3& v, const std::vector<Vec3>& offsets, const AxisFlags& axisOn, const Vec3& n,
                 const Vec3& step, std::vector<double>& weights) {
    const std::size_t cells = offsets.size() / kOffsetsPerCell;
    weights.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) weights[c] = CellWeight(v, &offsets[c * kOffsetsPerCell], axisOn, n, step);
}

}  // namespace sampler
