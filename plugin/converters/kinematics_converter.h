#pragma once

// The kinematics of one host object: local transform values, global and static matrices,
// rotation order, pivots. Matrices cross as 16 doubles row by row (rows 0-2 the axes, row 3 the
// translation). Values are read and written at the current time, the static state at time 0.
#include "platform/halvex/halvex_host.h"

class KinematicsConverter {
public:
    explicit KinematicsConverter(const Halvex::SceneItem& item);

    bool HasStaticKinematicState() const;
    // Zeros when the host yields nothing.
    void GetLocalTranslation(double out[3]) const;
    // Degrees.
    void GetLocalRotation(double out[3]) const;
    void GetLocalScaling(double out[3]) const;
    void GetGlobalMatrix(double out[16], bool useStatic) const;
    void SetGlobalMatrix(const double values[16], bool useStatic);
    int GetRotationOrder() const;
    void SetRotationOrder(unsigned order);

    const Halvex::X3DObject& Object() const { return mItem; }
    const Halvex::Kinematics& GetKinematics() const { return mKinematics; }

private:
    Halvex::MATH::CTransformation LocalTransform() const;

    Halvex::X3DObject mItem;
    Halvex::Kinematics mKinematics;
};

// The nine pivot values "pposx".."psclz" of the local state; untouched for an invalid reference.
void ExportPivots(const Halvex::CRef& object, double out[9]);
