#pragma once

// Kinematics of 3D objects: local, global and static states and constraints.
//
// The local state holds "posx", "posy", "posz", "rotx", "roty", "rotz" (degrees), "sclx", "scly",
// "sclz", "rotorder" (0 XYZ .. 5 ZYX), the pivot parameters "pposx".."psclz" and the limits
// ("posxminactive", "posxminlimit", ... "rotzmaxlimit"). The local matrix is scaling x rotation in
// the rotation order x translation; the global one is local x the parent's global. Pivots are
// carried as values and do not move the object.
#include "platform/halvex/halvex_scene.h"

namespace Halvex {

class KinematicState : public ProjectItem {
public:
    KinematicState() = default;
    KinematicState(const CRef& ref);
    MATH::CTransformation GetTransform(double time = kCurrentTime) const;
    CStatus PutTransform(const MATH::CTransformation& transform, double time = kCurrentTime);
};

// The pose an object keeps for deformation (the bind pose); only objects that have one.
class StaticKinematicState : public ProjectItem {
public:
    StaticKinematicState() = default;
    StaticKinematicState(const CRef& ref);
    MATH::CTransformation GetTransform(double time = 0.0) const;
    CStatus PutTransform(const MATH::CTransformation& transform, double time = 0.0);
};

// A constraint: "Direction Cns" (type hxDirCnsType, parameters "dirx", "diry", "dirz", "upx",
// "upy", "upz", "upvct_active", "roll"), "Position Cns", "Orientation Cns", ...
class Constraint : public ProjectItem {
public:
    Constraint() = default;
    Constraint(const CRef& ref);
    CRefArray GetConstraining() const;
    X3DObject GetConstrained() const;
    X3DObject GetUpVectorReference() const;
    CStatus PutUpVectorReference(const CRef& object);
};

class Kinematics : public Property {
public:
    Kinematics() = default;
    Kinematics(const CRef& ref);
    KinematicState GetLocal() const;
    KinematicState GetGlobal() const;
    CRefArray GetConstraints() const;
    // Presets "Direction", "Position", "Orientation", "Pose", "Scaling"; the constraining objects
    // are a reference or a reference array.
    Constraint AddConstraint(const CString& preset, const CValue& constraining, bool compensation = false);
};

}  // namespace Halvex
