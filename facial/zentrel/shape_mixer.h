#pragma once

#include "platform/maya/maya_arrays.h"
#include "platform/maya/maya_math.h"
#include "platform/maya/maya_node.h"
#include "platform/maya/maya_object.h"

// One shape of a facial rig: the weight of its grid cell for the control's place in the sampler
// box. The grid is laid out from the node's inputs at each computation.
class zentrelShapeMixer : public MPxNode {
public:
    zentrelShapeMixer();
    ~zentrelShapeMixer() override;

    MStatus compute(const MPlug& plug, MDataBlock& data) override;

    static void* creator();
    static MStatus initialize();

    static MTypeId id;
    static MObject output;
    static MObject scaling;
    static MObject rotation;
    static MObject position;
    static MObject density;
    static MObject shapeIndex;
    static MObject inTransform;
    static MObject inParentTransform;

private:
    MStatus computeOutput(const MPlug& plug, MDataBlock& data);
    // Lays the grid into the sampler box; axes switched off count as density 0 in dens.
    void buildGrid(const double3& scale, const double3& degrees, const double3& place,
                   MIntArray& dens, int cellIndex);
    // The control's translation in the sampler's unit box.
    MVector controlInSampler(const MMatrix& control) const;

    MDoubleArray step;
    MVectorArray offsets;
    int axisOn[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    MTransformationMatrix sampler;
};
