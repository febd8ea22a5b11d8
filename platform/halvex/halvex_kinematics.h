#pragma once

#include "platform/halvex/halvex_math.h"
#include "platform/halvex/halvex_object.h"

namespace Halvex {

// A pose of an object: its local one (the "kine.local" property, relative to its parent) or its
// global one (relative to the scene).
class KinematicState : public HXObject {
public:
    KinematicState() = default;
    KinematicState(const CRef& ref);
    MATH::CTransformation GetTransform(double time = kCurrentTime) const;
};

class Kinematics : public HXObject {
public:
    Kinematics() = default;
    Kinematics(const CRef& ref);
    KinematicState GetLocal() const;
    KinematicState GetGlobal() const;
};

// The local transform a "kine.local" property's parameters describe: scaling, then rotation about
// x, y and z (degrees), then translation.
MATH::CTransformation LocalTransformOf(const Property& local);

}  // namespace Halvex
