#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "facial/zentrel/mixer_grid.h"
#include "zentrel_host.h"

namespace {

struct Sampler {
    Eigen::Vector3d scale;
    Eigen::Vector3d degrees;
    Eigen::Vector3d position;
};

// The sampler box's axes in the world, scaled: X rotation first, then Y, then Z.
Eigen::Matrix3d SamplerAxes(const Sampler& s) {
    const Eigen::Vector3d radians = s.degrees * (M_PI / 180.0);
    const Eigen::Matrix3d rotation = (Eigen::AngleAxisd(radians.z(), Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(radians.y(), Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(radians.x(), Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    return rotation * s.scale.asDiagonal();
}

// The weight of a cell, worked out from the grid's definition: the control's translation taken
// into the box as a direction (the box's own position plays no part, as Maya multiplies a vector
// by a matrix's 3x3 part only), tents of one step (half a step at density 0) around the cell, and
// the border terms. A switched-off axis counts as density 0.
double ExpectedWeight(const Sampler& s, const int density[3], int cell, const Eigen::Vector3d& world) {
    bool on[3];
    int den[3], count[3];
    Eigen::Vector3d inverseScale;
    for (int k = 0; k < 3; ++k) {
        on[k] = s.scale[k] > 0.00111;
        const int laid = on[k] ? density[k] : 0;
        count[k] = on[k] && laid >= 0 ? static_cast<int>(std::ldexp(1.0, laid)) + 1 : 1;
        den[k] = laid;
        inverseScale[k] = s.scale[k] != 0.0 ? 1.0 / s.scale[k] : 0.0;
    }
    const Eigen::Matrix3d rotation = SamplerAxes({Eigen::Vector3d::Ones(), s.degrees, s.position});
    Eigen::Vector3d t = inverseScale.asDiagonal() * rotation.transpose() * world;
    for (int k = 0; k < 3; ++k) t[k] = on[k] ? std::clamp(t[k], -0.5, 0.5) : 0.0;

    const long long index[3] = {cell / (static_cast<long long>(count[1]) * count[2]),
                                (cell / count[2]) % count[1], cell % count[2]};
    Eigen::Vector3d p;
    double radius[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = count[k] == 1 ? 0.0 : static_cast<double>(index[k]) / (count[k] - 1) - 0.5;
        const double step = 1.0 / std::max(count[k] - 1, 1);
        radius[k] = den[k] == 0 ? step / 2 : step;
    }
    auto weightAt = [&](const Eigen::Vector3d& centre) {
        double w = 1.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::abs(t[k] - centre[k]);
            w *= d <= radius[k] ? 1.0 - d / radius[k] : 0.0;
        }
        return w;
    };
    double weight = weightAt(p);
    for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        Eigen::Vector3d middle = p;
        middle[j] = 0.0;
        if (den[j] == 0 && on[a] && on[b]) weight += 0.5 * weightAt(middle);
    }
    for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        Eigen::Vector3d alone = Eigen::Vector3d::Zero();
        alone[j] = p[j];
        if (on[a] && on[b] && den[a] == 0 && den[b] == 0 && std::abs(p[j]) == 0.5)
            weight += 0.25 * weightAt(alone);
    }
    return weight;
}

MMatrix Translation(const Eigen::Vector3d& t) {
    MMatrix m;
    for (int k = 0; k < 3; ++k) m(3, k) = t[k];
    return m;
}

// A shape mixer node on the loaded plug-in.
class Mixer {
public:
    Mixer(const Sampler& s, const int density[3], int cell) : node_(MayaHost::Node::Create("zentrelShapeMixer")) {
        EXPECT_TRUE(node_.isValid());
        EXPECT_TRUE(node_.set("scaling", {s.scale.x(), s.scale.y(), s.scale.z()}));
        EXPECT_TRUE(node_.set("rotation", {s.degrees.x(), s.degrees.y(), s.degrees.z()}));
        EXPECT_TRUE(node_.set("position", {s.position.x(), s.position.y(), s.position.z()}));
        EXPECT_TRUE(node_.set("density", {double(density[0]), double(density[1]), double(density[2])}));
        EXPECT_TRUE(node_.set("shapeIndex", {double(cell)}));
    }

    double Weight(const Eigen::Vector3d& control) {
        EXPECT_TRUE(node_.setMatrix("inTransform", Translation(control)));
        MStatus status;
        const double weight = node_.get("output", &status);
        EXPECT_TRUE(status);
        return weight;
    }

    MayaHost::Node& node() { return node_; }

private:
    MayaHost::Node node_;
};

const Sampler kUnitBox{{1, 1, 1}, {0, 0, 0}, {0, 0, 0}};

class ShapeMixer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadZentrel()); }
};

}  // namespace

TEST_F(ShapeMixer, WeightsMatchTheGridDefinitionForManySamplersDensitiesCellsAndControls) {
    const Sampler samplers[] = {
        kUnitBox,
        {{2, 0.5, 1.5}, {30, -45, 60}, {5, -3, 2}},
        {{1, 1, 0.001}, {0, 0, 0}, {0, 0, 0}},       // z switched off
        {{0.00111, 1, 1}, {0, 0, 0}, {0, 0, 0}},     // x switched off: the test is "greater than"
        {{0.0011101, 1, 1}, {0, 0, 0}, {0, 0, 0}},   // x just in use
        {{1, 0, 1}, {0, 90, 0}, {0, 0, 0}},          // y scaled to nothing
        {{0.001, 0.001, 3}, {10, 20, 30}, {0, 0, 0}},  // z alone in use
    };
    const int densities[][3] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}, {0, 1, 0}, {3, 2, 0}, {-1, 0, 1}};
    const double along[] = {-0.7, -0.5, -0.3, 0.0, 0.25, 0.5, 0.6};
    for (const Sampler& sampler : samplers) {
        const Eigen::Matrix3d axes = SamplerAxes(sampler);
        for (const auto& density : densities) {
            int cells = 1;
            for (int k = 0; k < 3; ++k) {
                const bool on = sampler.scale[k] > 0.00111;
                cells *= on && density[k] >= 0 ? (1 << density[k]) + 1 : 1;
            }
            for (const int cell : {0, cells / 2, cells - 1, cells + 2, -1}) {
                SCOPED_TRACE(::testing::Message() << "scale " << sampler.scale.transpose() << ", density "
                                                  << density[0] << " " << density[1] << " " << density[2]
                                                  << ", cell " << cell);
                Mixer mixer(sampler, density, cell);
                for (double x : along)
                    for (double y : along)
                        for (double z : along) {
                            // Points given in the box's own units, placed in the world.
                            const Eigen::Vector3d control = axes * Eigen::Vector3d(x, y, z) + Eigen::Vector3d(x, -z, y);
                            ASSERT_NEAR(mixer.Weight(control), ExpectedWeight(sampler, density, cell, control), 1e-9)
                                << "control " << control.transpose();
                        }
            }
        }
    }
}

TEST_F(ShapeMixer, AtTheCellsOwnCornerTheWeightIsOne) {
    const int density[3] = {0, 0, 0};
    Mixer mixer(kUnitBox, density, 0);
    EXPECT_EQ(mixer.Weight({-0.5, -0.5, -0.5}), 1.0);
    Mixer corner(kUnitBox, density, 7);
    EXPECT_EQ(corner.Weight({0.5, 0.5, 0.5}), 1.0);
    EXPECT_EQ(corner.Weight({-0.5, -0.5, -0.5}), 0.0);
}

TEST_F(ShapeMixer, ASwitchedOffAxisCountsAsDensityZeroAtEveryComputation) {
    const Sampler flat{{1, 1, 0.001}, {0, 0, 0}, {0, 0, 0}};
    const int density[3] = {1, 1, 1};
    Mixer mixer(flat, density, 4);  // the middle of x and y
    const Eigen::Vector3d control(0.1, -0.05, 0.3);
    const double tents = (0.5 - 0.1) / 0.5 * (0.5 - 0.05) / 0.5;  // the z tent is 1 at z = 0
    // z counts as density 0, and W[3] equals W[0] there: the half term of z doubles it by half,
    // whatever the z density attribute says and however often the node computes.
    EXPECT_NEAR(mixer.Weight(control), 1.5 * tents, 1e-12);
    EXPECT_NEAR(mixer.Weight(control), 1.5 * tents, 1e-12);
    ASSERT_TRUE(mixer.node().set("density", {1, 1, 0}));
    EXPECT_NEAR(mixer.Weight(control), 1.5 * tents, 1e-12);
}

TEST_F(ShapeMixer, ASingleAxisAtDensityZeroFallsToNothingAtTheMiddle) {
    const Sampler line{{0.001, 1, 0.001}, {0, 0, 0}, {0, 0, 0}};
    const int density[3] = {0, 0, 0};
    Mixer mixer(line, density, 0);  // y = -0.5
    const std::pair<double, double> table[] = {{-0.9, 1.0}, {-0.5, 1.0}, {-0.25, 0.5}, {-0.125, 0.25},
                                               {0.0, 0.0},  {0.25, 0.0}, {0.5, 0.0}};
    for (const auto& [y, weight] : table) EXPECT_DOUBLE_EQ(mixer.Weight({0.3, y, -0.2}), weight) << y;
}

TEST_F(ShapeMixer, EveryInputChangeIsWeighedAsANewNodeWouldWeighIt) {
    const int density[3] = {1, 1, 1};
    const Eigen::Vector3d control(0.1, 0.2, -0.15);
    struct Edit {
        const char* attribute;
        std::vector<double> values;
    };
    // Each edit in turn on one node, which must then agree with a node made with the inputs as
    // they stand, at the control and at the box's two far corners.
    const Edit edits[] = {{"shapeIndex", {26}}, {"scaling", {3, 0.001, 2}}, {"rotation", {90, 0, 0}},
                          {"position", {1, 1, 1}}, {"density", {0, 1, 2}}, {"shapeIndex", {3}},
                          {"scaling", {1, 2, 1}}, {"density", {2, 0, 1}}};
    Sampler now = kUnitBox;
    int dens[3] = {density[0], density[1], density[2]};
    int cell = 13;  // the centre
    Mixer mixer(now, density, cell);
    EXPECT_NEAR(mixer.Weight(control), ExpectedWeight(kUnitBox, density, 13, control), 1e-12);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.attribute);
        ASSERT_TRUE(mixer.node().set(edit.attribute, edit.values));
        const std::string name = edit.attribute;
        Eigen::Vector3d* vector = name == "scaling" ? &now.scale : name == "rotation" ? &now.degrees
                                 : name == "position" ? &now.position : nullptr;
        if (vector) *vector = {edit.values[0], edit.values[1], edit.values[2]};
        if (name == "density")
            for (int k = 0; k < 3; ++k) dens[k] = static_cast<int>(edit.values[k]);
        if (name == "shapeIndex") cell = static_cast<int>(edit.values[0]);
        Mixer fresh(now, dens, cell);
        const Eigen::Matrix3d axes = SamplerAxes(now);
        for (const Eigen::Vector3d& at : {control, Eigen::Vector3d(axes * Eigen::Vector3d(-0.5, -0.5, -0.5)),
                                          Eigen::Vector3d(axes * Eigen::Vector3d(0.5, 0.5, 0.5))})
            EXPECT_EQ(mixer.Weight(at), fresh.Weight(at)) << at.transpose();
    }
    // The cell of the last shapeIndex edit before scaling and density moved it: with density 1
    // everywhere, cell 26 is the far corner, weighing 1 there and 0 at the near one.
    Mixer corner(kUnitBox, density, 13);
    ASSERT_TRUE(corner.node().set("shapeIndex", {26}));
    EXPECT_EQ(corner.Weight({0.5, 0.5, 0.5}), 1.0);
    EXPECT_EQ(corner.Weight({-0.5, -0.5, -0.5}), 0.0);
}

TEST_F(ShapeMixer, BorderCellsGetTheirQuarterTerms) {
    // Density 1 on x, 0 on y and z: the cells at the ends of x lie exactly on the border.
    const int density[3] = {1, 0, 0};
    for (const int cell : {0, 4, 8, 3, 11}) {
        SCOPED_TRACE(cell);
        Mixer mixer(kUnitBox, density, cell);
        for (const Eigen::Vector3d& control : {Eigen::Vector3d(-0.5, 0, 0), Eigen::Vector3d(0.5, 0, 0),
                                               Eigen::Vector3d(-0.4, 0.1, -0.1), Eigen::Vector3d(0, 0, 0)})
            EXPECT_NEAR(mixer.Weight(control), ExpectedWeight(kUnitBox, density, cell, control), 1e-12);
    }
    // The first cell with the control on the x axis at its end: W[0] is 0 (y and z tents of half a
    // step do not reach 0 from -0.5), the half terms of y and z are 0 too, and the quarter term of
    // offset 4 = (-0.5, 0, 0) gives 0.25.
    Mixer mixer(kUnitBox, density, 0);
    EXPECT_DOUBLE_EQ(mixer.Weight({-0.5, 0, 0}), 0.25);
}

TEST_F(ShapeMixer, OnlyTheOutputPlugIsComputed) {
    const int density[3] = {0, 0, 0};
    Mixer mixer(kUnitBox, density, 0);
    for (const char* plug : {"scaling", "inTransform", "shapeIndex"})
        EXPECT_EQ(mixer.node().compute(plug), MStatus::kInvalidParameter) << plug;
    EXPECT_TRUE(mixer.node().isDirty("output"));
    EXPECT_EQ(mixer.node().compute("output"), MStatus::kSuccess);
    EXPECT_FALSE(mixer.node().isDirty("output"));
}

TEST_F(ShapeMixer, AFailedReadIsReportedAndTheComputationGoesOn) {
    const int density[3] = {0, 0, 0};
    for (const char* failing : {"scaling", "inParentTransform"}) {
        Mixer mixer(kUnitBox, density, 0);
        mixer.node().failReads(failing);
        testing::internal::CaptureStderr();
        MStatus status;
        ASSERT_TRUE(mixer.node().setMatrix("inTransform", Translation({-0.5, -0.5, -0.5})));
        const double weight = mixer.node().get("output", &status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR getting data\n") << failing;
        EXPECT_TRUE(status);
        // A scaling that cannot be read reads as 0: every axis is off, and the one cell is the
        // middle of the box, reached from anywhere with weight 1.
        EXPECT_EQ(weight, 1.0) << failing;
    }
}

TEST_F(ShapeMixer, OutsideValuesNeitherCrashNorOverflow) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const int huge[3] = {40, 2147483647, -2147483647 - 1};
    for (const int cell : {0, 2147483647, -2147483647 - 1}) {
        Mixer mixer(kUnitBox, huge, cell);
        for (const Eigen::Vector3d& control : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(inf, -inf, nan)}) {
            const double weight = mixer.Weight(control);
            EXPECT_TRUE(std::isfinite(weight));
            EXPECT_GE(weight, 0.0);
        }
    }
    const Sampler broken{{nan, inf, 1}, {nan, 0, inf}, {0, 0, 0}};
    const int density[3] = {0, 0, 0};
    Mixer mixer(broken, density, 1);
    EXPECT_FALSE(std::isinf(mixer.Weight({0, 0, 0.5})));
    // A control that is not a number reaches no tent, as in the Halvex operators.
    Mixer plain(kUnitBox, density, 0);
    EXPECT_EQ(plain.Weight({nan, -0.5, -0.5}), 0.0);
    // Whole numbers only reach an integer attribute.
    for (const std::vector<double>& values : {std::vector<double>{0.5}, {1e10}, {nan}})
        EXPECT_EQ(mixer.node().set("shapeIndex", values), MStatus::kInvalidParameter);
}

// Densities past 30 count as 30, as in the Halvex operators: 2^31 and more samples would not fit
// the sample counts, and the two plug-ins lay out the same grid for the same density.
TEST(ZentrelMixerGrid, DensitiesPastThirtyCountAsThirty) {
    const struct {
        int density, axisOn, count;
    } cases[] = {{30, 1, (1 << 30) + 1}, {31, 1, (1 << 30) + 1},  {40, 1, (1 << 30) + 1},
                 {2147483647, 1, (1 << 30) + 1}, {-2147483647 - 1, 1, 1}, {-3, 1, 1},
                 {3, 1, 9},                    {40, 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(zentrel::SampleCount(c.density, c.axisOn), c.count) << c.density;
}
