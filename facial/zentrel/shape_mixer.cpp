/*
 * Computes, as a Maya dependency node, how strongly one cell of a sampler box's grid weighs for a
 * control's position. Registration runs initialize, which creates the attributes, adds them and
 * ties the inputs to the output. When Maya asks for the output, compute hands over to
 * computeOutput, which reads the inputs, has buildGrid set the sampler matrix, axis flags, steps
 * and cell offsets, then has controlInSampler bring the control into the unit box. Those members
 * are scratch state of one computation, so buildGrid has to run before controlInSampler and
 * CellWeight read them.
 */
#include "facial/zentrel/shape_mixer.h"
#include "facial/zentrel/maya_callback_guard.h"

#include <algorithm>
#include <iostream>

#include "facial/zentrel/mixer_grid.h"
#include "platform/maya/maya_attribute.h"

// Maya binary scenes store this id to find the node's type, so changing it would cut saved scenes
// off from the node.
MTypeId zentrelShapeMixer::id(0x1000012);
MObject zentrelShapeMixer::output;
MObject zentrelShapeMixer::scaling;
MObject zentrelShapeMixer::rotation;
MObject zentrelShapeMixer::position;
MObject zentrelShapeMixer::density;
MObject zentrelShapeMixer::shapeIndex;
MObject zentrelShapeMixer::inTransform;
MObject zentrelShapeMixer::inParentTransform;

namespace {

// Below this scale an axis of the sampler box counts as switched off.
constexpr double kSmallestScale = 0.00111;
constexpr double kRadiansPerDegree = 0.0174532925199433;

struct NumericSpec {
    MObject* attribute;
    const char* longName;
    const char* shortName;
    MFnNumericData::Type type;
    bool storable;
};

const NumericSpec kNumeric[] = {
    {&zentrelShapeMixer::output, "output", "out", MFnNumericData::kDouble, false},
    {&zentrelShapeMixer::scaling, "scaling", "scl", MFnNumericData::k3Double, true},
    {&zentrelShapeMixer::rotation, "rotation", "rot", MFnNumericData::k3Double, true},
    {&zentrelShapeMixer::position, "position", "pos", MFnNumericData::k3Double, true},
    {&zentrelShapeMixer::density, "density", "den", MFnNumericData::k3Int, true},
    {&zentrelShapeMixer::shapeIndex, "shapeIndex", "idx", MFnNumericData::kInt, true},
};

struct MatrixSpec {
    MObject* attribute;
    const char* longName;
    const char* shortName;
};

const MatrixSpec kMatrices[] = {
    {&zentrelShapeMixer::inTransform, "inTransform", "inxform"},
    {&zentrelShapeMixer::inParentTransform, "inParentTransform", "inpxform"},
};

// The order the attributes are added in, which is not the order of creation: shapeIndex is created
// before the matrices but added after them.
const MObject* const kAddOrder[] = {
    &zentrelShapeMixer::output,      &zentrelShapeMixer::scaling,
    &zentrelShapeMixer::rotation,    &zentrelShapeMixer::position,
    &zentrelShapeMixer::density,     &zentrelShapeMixer::inTransform,
    &zentrelShapeMixer::inParentTransform, &zentrelShapeMixer::shapeIndex,
};

void CreateAttributes() {
    MFnNumericAttribute numeric;
    for (const NumericSpec& spec : kNumeric) {
        *spec.attribute = numeric.create(spec.longName, spec.shortName, spec.type, 0.0);
        numeric.setWritable(true);
        numeric.setStorable(spec.storable);
    }
    MFnMatrixAttribute matrix;
    for (const MatrixSpec& spec : kMatrices) {
        *spec.attribute = matrix.create(spec.longName, spec.shortName, MFnMatrixAttribute::kDouble);
        matrix.setStorable(true);
    }
}

}  // namespace

// buildGrid writes step by index without setting its length, so the three entries must exist from
// the start.
zentrelShapeMixer::zentrelShapeMixer() : step(3, 0.0), offsets(7) {}

zentrelShapeMixer::~zentrelShapeMixer() = default;

void* zentrelShapeMixer::creator() {
    return zentrel::CreateOrNothing<zentrelShapeMixer>("zentrelShapeMixer");
}

MStatus zentrelShapeMixer::initialize() {
    CreateAttributes();
    // An attribute has to be added before attributeAffects can name it, so this loop finishes
    // first.
    for (const MObject* attribute : kAddOrder) {
        const MStatus status = addAttribute(*attribute);
        if (!status) {
            status.perror("addAttribute");
            return status;
        }
    }
    // Every input the weight is worked out from marks it for computing again, the sampler box's
    // pose, the densities and the cell as much as the control.
    for (const MObject* cause : {&inTransform, &inParentTransform, &scaling, &rotation, &position,
                                 &density, &shapeIndex}) {
        const MStatus status = attributeAffects(*cause, output);
        if (!status) {
            status.perror("attributeAffects");
            return status;
        }
    }
    return MStatus::kSuccess;
}

MStatus zentrelShapeMixer::compute(const MPlug& plug, MDataBlock& data) {
    return zentrel::GuardCallback("zentrelShapeMixer", [&] { return computeOutput(plug, data); });
}

MStatus zentrelShapeMixer::computeOutput(const MPlug& plug, MDataBlock& data) {
    if (plug != output) return MStatus::kInvalidParameter;

    bool readFailed = false;
    auto read = [&](const MObject& attribute) {
        MStatus status;
        MDataHandle handle = data.inputValue(attribute, &status);
        readFailed = readFailed || !status;
        return handle;
    };
    MDataHandle scaleHandle = read(scaling), rotationHandle = read(rotation),
                positionHandle = read(position), densityHandle = read(density),
                indexHandle = read(shapeIndex), controlHandle = read(inTransform);
    read(inParentTransform);
    if (readFailed) std::cerr << "ERROR getting data" << std::endl;

    const int3& densities = densityHandle.asInt3();
    // A copy, because buildGrid sets the density of a switched-off axis to 0 and CellWeight must
    // see that changed value, not the attribute's.
    MIntArray dens(3);
    for (unsigned k = 0; k < 3; ++k) dens[k] = densities[k];
    const int cellIndex = indexHandle.asLong();
    // The grid is laid out anew from the inputs as they are now: a grid kept from an earlier
    // computation would weigh a cell the attributes no longer name.
    buildGrid(scaleHandle.asDouble3(), rotationHandle.asDouble3(), positionHandle.asDouble3(), dens,
              cellIndex);

    const int tentDensity[3] = {dens[0], dens[1], dens[2]};
    // Scale (1, 0.001, 0.001) and densities (1, 0, 0), unrotated and at the origin, give counts
    // (3, 1, 1). Cell 1 lies at x 0 and step[0] is 0.5, so a control at x 0.25 weighs (0.5 - 0.25)
    // / 0.5 = 0.5.
    const double weight = zentrel::CellWeight(controlInSampler(controlHandle.asMatrix()), offsets,
                                              axisOn, tentDensity, step);
    data.outputValue(output).set(weight);
    data.setClean(plug);
    return MStatus::kSuccess;
}

void zentrelShapeMixer::buildGrid(const double3& scale, const double3& degrees,
                                  const double3& place, MIntArray& dens, int cellIndex) {
    const double radians[3] = {degrees[0] * kRadiansPerDegree, degrees[1] * kRadiansPerDegree,
                               degrees[2] * kRadiansPerDegree};
    // Scaling is added to what the matrix holds: start from the identity each time.
    sampler = MTransformationMatrix();
    sampler.setTranslation(MVector(place[0], place[1], place[2]), MSpace::kWorld);
    sampler.setRotation(radians, MTransformationMatrix::kXYZ);
    sampler.addScale(scale, MSpace::kWorld);
    for (unsigned k = 0; k < 3; ++k) {
        // The test is strict, so a scale of exactly 0.00111 is off, and so are zero and negative
        // scales.
        axisOn[k] = scale[k] > kSmallestScale ? 1 : 0;
        if (!axisOn[k]) dens[k] = 0;
    }
    for (unsigned k = 0; k < 3; ++k) {
        count[k] = zentrel::SampleCount(dens[k], axisOn[k]);
        // Density 1 on an axis in use gives 3 samples and a step of 0.5; an axis switched off has
        // 1 sample, and the max turns its divisor of 0 into 1.
        step[k] = 1.0 / std::max(count[k] - 1, 1);
    }
    zentrel::CellOffsets(zentrel::CellPosition(cellIndex, count), offsets);
}

MVector zentrelShapeMixer::controlInSampler(const MMatrix& control) const {
    MVector t = MTransformationMatrix(control).getTranslation(MSpace::kWorld);
    t *= sampler.asMatrixInverse();
    for (unsigned k = 0; k < 3; ++k) {
        if (t[k] > 0.5) t[k] = 0.5;
        if (t[k] < -0.5) t[k] = -0.5;
        // A switched-off axis has its cells at 0.0, so putting the control there too makes the
        // distance 0 and the tent 1: the axis leaves the product in CellWeight as it is.
        if (!axisOn[k]) t[k] = 0.0;
    }
    return t;
}
