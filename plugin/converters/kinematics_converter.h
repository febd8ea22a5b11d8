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
    // The object's own angles (degrees), in its rotation order; GetLocalRotation gives the XYZ
    // angles of the same rotation.
    void GetLocalAngles(double out[3]) const;
    // The translation, the object's own angles and the scaling, from one read of the local
    // transform.
    void GetLocalValues(double translation[3], double rotation[3], double scaling[3]) const;
    // The nine pivot values "pposx".."psclz" of the local state, as ExportPivots reads them of
    // the item.
    void GetPivots(double out[9]) const;
    void GetGlobalMatrix(double out[16], bool useStatic) const;
    void SetGlobalMatrix(const double values[16], bool useStatic);
    int GetRotationOrder() const;
    void SetRotationOrder(unsigned order);

    // Limits of one axis ('x', 'y', 'z' in either case; any other code selects none) of the local
    // kinematic state (kinematics_limits.cpp). Export reads the min and max switches and, where
    // on, their values; minimum and maximum start at -100 and 100 for positions, -360 and 360 for
    // rotations (degrees). Import writes a switch only when it differs, a value only when on.
    void ExportPositionLimits(char axis, bool& minActive, bool& maxActive, double& minimum, double& maximum) const;
    void ExportRotationLimits(char axis, bool& minActive, bool& maxActive, double& minimum, double& maximum) const;
    void ImportPositionLimits(char axis, bool minActive, bool maxActive, double minimum, double maximum);
    void ImportRotationLimits(char axis, bool minActive, bool maxActive, double minimum, double maximum);

    // The object's constraint named "Direction Cns"; an empty handle when it has none.
    Halvex::Constraint FindDirectionConstraint() const;
    // The direction constraint towards target (reused when one exists, else added from the
    // "Direction" preset), aiming along direction; up is put only when its components are not
    // all equal, upReference only when valid; the up vector is switched on. The constraint is
    // returned.
    Halvex::Constraint AddDirectionConstraint(const Halvex::CRef& target, const double direction[3],
                                              const Halvex::CRef& upReference, const double up[3]);

    // The local kinematic state the reads above use.
    const Halvex::KinematicState& GetLocal() const { return Local(); }
    const Halvex::X3DObject& Object() const { return mItem; }
    const Halvex::Kinematics& GetKinematics() const { return mKinematics; }

private:
    Halvex::MATH::CTransformation LocalTransform() const;
    // The local kinematic state, fetched at the first read and kept while only reads follow (a
    // node's limits alone read it a dozen times); a write may change what the object holds, so
    // every write lets it go.
    const Halvex::KinematicState& Local() const;
    void ForgetLocal() { mLocalFetched = false; }

    Halvex::X3DObject mItem;
    Halvex::Kinematics mKinematics;
    mutable Halvex::KinematicState mLocal;
    mutable bool mLocalFetched = false;
};

// The nine pivot values "pposx".."psclz" of the local state; untouched for an invalid reference.
void ExportPivots(const Halvex::CRef& object, double out[9]);
