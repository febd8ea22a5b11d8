#pragma once
// KVizConstraintAim: turns a constrained object towards one or more targets, with a chosen up
// direction. Targets are connected to "Aim At Object" and "World Up Object", the constrained
// object to "Constrained Object".

#include "rigging/kviz_constraint.h"

class KVizConstraintAim : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintAim, 13);

    // Values of "WorldUpType".
    enum EAimConstraintWoldUpType {
        eAimAtSceneUp = 0,
        eAimAtObjectUp = 1,
        eAimAtObjectRotationUp = 2,
        eAimAtVector = 3,
        eAimAtNone = 4,
    };

protected:
    KVizConstraintAim(KVizSdkManagerBase* manager, const char* name);
};
