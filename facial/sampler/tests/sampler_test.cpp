/*
 * Checks the grid arithmetic, the cell weights and the pose blob against literal values and an
 * independent reference. LibraryCell runs the library's chain for one cell, from scale and
 * densities to weight, and ReferenceCell does the same from the definitions, so a disagreement
 * points to one step of that chain. Other tests hold properties instead: weights that sum to 1,
 * zeros beyond the tents' reach, and a failed decode that writes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "facial/sampler/sampler_blob.h"
#include "facial/sampler/sampler_grid.h"
#include "reference_weight.h"

using namespace sampler;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The densities come by value because LayOutGrid zeroes those of axes that are off. Offsets are
// built for the one cell alone, so an index past the grid or below zero can be tried as well.
double LibraryCell(const Vec3& scale, Vec3 n, int cell, const Vec3& control) {
    const Grid grid = LayOutGrid(scale, n);
    const std::vector<Vec3> offsets = GridOffsets(grid, cell, 1);
    return CellWeight(ToUnitBox(control, grid.axisOn), offsets.data(), grid.axisOn, n, grid.step);
}

}  // namespace

TEST(SamplerGrid, CountsStepsAndCellPositions) {
    Vec3 n{0, 0, 0};
    Grid grid = LayOutGrid({1, 1, 1}, n);
    EXPECT_EQ(grid.count, (AxisCounts{2, 2, 2}));
    EXPECT_EQ(grid.step, (Vec3{1, 1, 1}));
    EXPECT_EQ(CellPosition(0, grid.count), (Vec3{-0.5, -0.5, -0.5}));
    // Index 1 differs from index 0 in z only, which pins z as the fastest axis.
    EXPECT_EQ(CellPosition(1, grid.count), (Vec3{-0.5, -0.5, 0.5}));
    EXPECT_EQ(CellPosition(7, grid.count), (Vec3{0.5, 0.5, 0.5}));
    // A cell past the grid goes on along x, unwrapped.
    EXPECT_EQ(CellPosition(9, grid.count), (Vec3{1.5, -0.5, 0.5}));

    n = {1, 1, 1};
    grid = LayOutGrid({1, 1, 1}, n);
    EXPECT_EQ(grid.count, (AxisCounts{3, 3, 3}));
    EXPECT_EQ(grid.step, (Vec3{0.5, 0.5, 0.5}));
    // With three samples per axis, 13 = 1 * 9 + 1 * 3 + 1, so each axis index is 1: the centre.
    EXPECT_EQ(CellPosition(13, grid.count), (Vec3{0, 0, 0}));

    n = {0, 0, 2};
    grid = LayOutGrid({1, 1, 1}, n);
    EXPECT_EQ(grid.count[2], 5);
    const double along[] = {-0.5, -0.25, 0.0, 0.25, 0.5};
    for (int z = 0; z < 5; ++z) EXPECT_EQ(CellPosition(z, grid.count)[2], along[z]);

    // A negative density: one sample, a step of 1.
    n = {-1.5, 0, 0};
    // 2^-1.5 is about 0.35 and truncates to 0, leaving the one sample that is added. The axis
    // still counts as on, unlike one switched off by its scale.
    grid = LayOutGrid({1, 1, 1}, n);
    EXPECT_EQ(grid.count[0], 1);
    EXPECT_EQ(grid.step[0], 1.0);
    EXPECT_EQ(grid.axisOn[0], 1);
}

// The first scale equals the threshold and the third is NaN; neither is greater, so both axes go
// off and lose their density of 3. The middle axis keeps it and gets 2^3 + 1 = 9 samples.
TEST(SamplerGrid, AxisSwitchedOffByScaleNotGreaterThanThreshold) {
    Vec3 n{3, 3, 3};
    const Grid grid = LayOutGrid({0.00111, 0.0011101, kNaN}, n);
    EXPECT_EQ(grid.axisOn, (AxisFlags{0, 1, 0}));
    EXPECT_EQ(n, (Vec3{0, 3, 0}));
    EXPECT_EQ(grid.count, (AxisCounts{1, 9, 1}));
    // Only y has more than one sample, so index 4 of 0 to 8 gives 4/8 - 0.5 = 0.
    EXPECT_EQ(CellPosition(4, grid.count), (Vec3{0, 0, 0}));
    // The clamped -0.5 times a flag of 0 gives negative zero, which compares equal to 0.
    EXPECT_EQ(ToUnitBox({0.3, 0.3, -2}, grid.axisOn), (Vec3{0, 0.3, -0}));
}

// The cap gives 2^30 + 1, which still fits in 32 bits. Negative infinity makes the power 0 and
// leaves one sample; 2.9 gives about 7.46, cut to 7, plus 1.
TEST(SamplerGrid, HugeAndNaNDensitiesKeepCountsInRange) {
    const struct {
        double density;
        std::int32_t count;
    } cases[] = {{30, (1 << 30) + 1},
                 {31, (1 << 30) + 1},
                 {1e300, (1 << 30) + 1},
                 {std::numeric_limits<double>::infinity(), (1 << 30) + 1},
                 {-std::numeric_limits<double>::infinity(), 1},
                 {kNaN, 2},
                 {2.9, 8}};
    for (const auto& c : cases) EXPECT_EQ(SampleCount(c.density, 1), c.count) << c.density;
    // The axis flag multiplies the power away, however large the density.
    EXPECT_EQ(SampleCount(1e300, 0), 1);
    // Two huge axes: the index arithmetic stays in range.
    const AxisCounts huge{(1 << 30) + 1, (1 << 30) + 1, (1 << 30) + 1};
    // The y and z counts multiply to about 2^60, so the division gives x index 0 for both
    // extremes; for the negative one this holds because integer division truncates toward zero.
    EXPECT_EQ(CellPosition(std::numeric_limits<std::int32_t>::max(), huge)[0], -0.5);
    EXPECT_EQ(CellPosition(std::numeric_limits<std::int32_t>::min(), huge)[0], -0.5);
}

TEST(SamplerWeights, MatchTheDefinitionOnATableOfPosesAndDensities) {
    const struct {
        Vec3 scale, n;
        int cell;
        Vec3 control;
    } cases[] = {
        {{1, 1, 1}, {0, 0, 0}, 0, {-0.5, -0.5, -0.5}},  // corner on its own cell
        {{1, 1, 1}, {0, 0, 0}, 7, {0.5, 0.5, 0.5}},
        {{1, 1, 1}, {0, 0, 0}, 7, {0.0, 0.0, 0.0}},    // centre: the middle terms
        {{1, 1, 1}, {0, 0, 0}, 3, {0.0, 0.5, 0.2}},    // middle of an edge
        {{1, 1, 1}, {1, 1, 1}, 13, {0.1, -0.2, 0.05}},
        {{1, 1, 1}, {1, 1, 1}, 26, {3, 4, 5}},         // far outside: clamped to the corner
        {{1, 1, 1}, {2, 1, 0}, 17, {0.25, 0.5, -0.5}},
        {{1, 1, 1}, {2, 2, 2}, 60, {0.26, -0.01, 0.4}},
        {{1, 0.001, 1}, {1, 5, 1}, 4, {0.1, 0.4, -0.3}},  // y off
        {{0, 0, 1}, {0, 0, 0}, 1, {0.2, 0.2, 0.3}},       // z alone
        {{1, 1, 1}, {-1, 0.5, 1}, 2, {0.4, -0.1, 0.0}},   // negative and fractional densities
        {{1, 1, 1}, {kNaN, 1, 0}, 5, {-0.2, 0.0, 0.5}},   // NaN counts as 0 in the terms
        {{1, 1, 1}, {1, 1, 1}, 40, {0.5, 0.5, 0.5}},      // past the grid
        {{1, 1, 1}, {1, 1, 1}, -4, {-0.5, -0.5, -0.5}},   // negative index
    };
    for (const auto& c : cases) {
        // ReferenceCell zeroes densities in place, so it works on a copy and the table entry
        // reaches LibraryCell as written.
        double n[3] = {c.n[0], c.n[1], c.n[2]};
        const double expected = ReferenceCell(c.scale.data(), n, c.cell, c.control.data());
        const double got = LibraryCell(c.scale, c.n, c.cell, c.control);
        // EXPECT_DOUBLE_EQ fails even when both sides are NaN, so that outcome needs its own
        // check.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_DOUBLE_EQ(got, expected) << "cell " << c.cell << " at " << c.control[0] << ","
                                            << c.control[1] << "," << c.control[2];
    }
}

// A control position that is not a number on some axis reaches no tent: every weight is 0 (as in
// the Maya shape mixer), not NaN.
TEST(SamplerWeights, ANaNControlGivesZeroWeights) {
    // Each of a cell's seven products includes a tent from the NaN axis. That tent stays 0, so the
    // border terms add nothing either.
    for (const Vec3& control : {Vec3{kNaN, 0, 0}, Vec3{0.5, 0.5, kNaN}, Vec3{kNaN, kNaN, kNaN}})
        for (int cell = 0; cell < 8; ++cell) EXPECT_EQ(LibraryCell({1, 1, 1}, {0, 0, 0}, cell, control), 0.0) << cell;
}

TEST(SamplerWeights, OneAxisAtDensityZeroGivesEndMiddleAndOppositeWeights) {
    const struct {
        double z, weight;
    } cases[] = {{0.5, 1.0}, {0.0, 0.5}, {-0.5, 0.0}, {0.25, 0.75}};
    // Cell 1 sits at z = 0.5. For a control at 0.25 its own tent gives (0.5 - 0.25) / 0.5 = 0.5,
    // and the middle offset adds 0.5 * 0.5 = 0.25, making 0.75.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LibraryCell({0, 0, 1}, {0, 0, 0}, 1, {0, 0, c.z}), c.weight) << c.z;
    EXPECT_DOUBLE_EQ(LibraryCell({1, 1, 1}, {0, 0, 0}, 0, {-0.5, -0.5, -0.5}), 1.0);
    // The opposite corner is 1 away on each axis against a radius of 0.5, and the middle offsets
    // lie exactly at the radius, where a tent is 0.
    EXPECT_DOUBLE_EQ(LibraryCell({1, 1, 1}, {0, 0, 0}, 7, {-0.5, -0.5, -0.5}), 0.0);
}

TEST(SamplerWeights, PastTheGridTheTentsDoNotReach) {
    // Cell 40 has x index 40 / 9 = 4, hence x = 4/2 - 0.5 = 1.5. That is 1 away from the control,
    // twice the radius of 0.5.
    EXPECT_EQ(LibraryCell({1, 1, 1}, {1, 1, 1}, 40, {0.5, 0.5, 0.5}), 0.0);
}

// The weights of all cells sum to 1 wherever the control is, as long as at most one axis in use is
// sampled at density 0 (two at 0 leave the quarter terms short, by definition).
TEST(SamplerWeights, PartitionOfUnity) {
    const struct {
        Vec3 scale, n;
    } grids[] = {{{1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {2, 1, 3}}, {{1, 1, 1}, {0, 1, 2}}, {{1, 1, 1}, {2, 0, 1}},
                 {{0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {0, 3, 1}}, {{0, 0, 0}, {1, 1, 1}}, {{1, 0.001, 1}, {1, 2, 0}}};
    // The fixed seed repeats the same engine sequence on each run. The range goes past the box on
    // purpose, so that some controls are clamped onto a face.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> inside(-0.7, 0.7);
    for (const auto& g : grids) {
        Vec3 n = g.n;
        // From here on n holds the adjusted densities, and CellWeights must get these rather than
        // g.n: an axis that is off takes the density 0 radius.
        const Grid grid = LayOutGrid(g.scale, n);
        const std::int32_t cells = grid.count[0] * grid.count[1] * grid.count[2];
        const std::vector<Vec3> offsets = GridOffsets(grid, 0, cells);
        for (int trial = 0; trial < 20; ++trial) {
            const Vec3 v = ToUnitBox({inside(random), inside(random), inside(random)}, grid.axisOn);
            std::vector<double> weights;
            CellWeights(v, offsets, grid.axisOn, n, grid.step, weights);
            ASSERT_EQ(weights.size(), static_cast<std::size_t>(cells));
            double sum = 0;
            for (double w : weights) sum += w;
            // The tolerance absorbs rounding over the sum, which runs to 5 * 3 * 9 = 135 cells for
            // the largest grid here.
            EXPECT_NEAR(sum, 1.0, 1e-12) << g.n[0] << g.n[1] << g.n[2] << " at " << v[0] << "," << v[1] << "," << v[2];
        }
    }
}

// Only x changes: its tent at distance 0.25 rises from 0.5 to 0.75, and the terms that need
// density 0 on x drop out. The weight of cell 7 goes from 0.25 to 0.28125.
TEST(SamplerWeights, ChangedDensityAffectsOnlyRadiusAndTerms) {
    Vec3 built{0, 0, 0};
    const Grid grid = LayOutGrid({1, 1, 1}, built);
    const std::vector<Vec3> offsets = GridOffsets(grid, 0, 8);
    const Vec3 v{0.25, 0.0, 0.25};
    // Density 1 read later: the grid stays at two samples, the tent radius becomes the full step.
    const double later = CellWeight(v, &offsets[7 * 7], grid.axisOn, {1, 0, 0}, grid.step);
    const double n[3] = {1, 0, 0}, step[3] = {1, 1, 1}, P[3] = {0.5, 0.5, 0.5};
    const int on[3] = {1, 1, 1};
    EXPECT_DOUBLE_EQ(later, ReferenceWeight(v.data(), P, on, n, step));
    EXPECT_NE(later, CellWeight(v, &offsets[7 * 7], grid.axisOn, built, grid.step));
}

TEST(SamplerBlob, SixteenLittleEndianDoubles) {
    Matrix16 matrix{};
    for (int i = 0; i < 16; ++i) matrix[i] = i == 0 ? 1.0 : i == 15 ? -2.0 : 0.0;
    // 0.1 has no exact binary form, so its low bytes are not zero and a wrong byte order would
    // show. Element 5 starts at byte 5 * 8 = 40.
    matrix[5] = 0.1;
    const MatrixBytes bytes = EncodeMatrix(matrix);
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const unsigned char tenth[8] = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F};
    const unsigned char minusTwo[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8), std::vector<unsigned char>(one, one + 8));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 40, bytes.begin() + 48), std::vector<unsigned char>(tenth, tenth + 8));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 120, bytes.end()), std::vector<unsigned char>(minusTwo, minusTwo + 8));
    Matrix16 back{};
    ASSERT_TRUE(DecodeMatrix(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, matrix);
    Matrix16 untouched{};
    // The 7 is a marker that a refused decode must leave in place.
    untouched[3] = 7;
    for (std::size_t size : {0u, 1u, 127u}) {
        std::vector<unsigned char> other(size, 0x11);
        EXPECT_FALSE(DecodeMatrix(other.data(), other.size(), untouched)) << size;
    }
    EXPECT_EQ(untouched[3], 7.0);
    EXPECT_FALSE(DecodeMatrix(nullptr, 128, untouched));
    // A longer blob: its first 128 bytes are the pose, the rest is not looked at.
    for (std::size_t size : {129u, 256u}) {
        std::vector<unsigned char> longer(bytes.begin(), bytes.end());
        // The filler differs from the pose bytes, so reading the tail into the matrix would break
        // the comparison.
        longer.resize(size, 0x11);
        Matrix16 read{};
        ASSERT_TRUE(DecodeMatrix(longer.data(), longer.size(), read)) << size;
        EXPECT_EQ(read, matrix) << size;
    }
}
