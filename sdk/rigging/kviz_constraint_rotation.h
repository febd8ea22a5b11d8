#pragma once
// KVizConstraintRotation: passes a rotation from the objects connected to "Source" to the one
// connected to "Constrained Object", with an offset vector "Rotation" and switches per axis.

#include "rigging/kviz_constraint.h"

class KVizConstraintRotation : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintRotation, 13);

protected:
    KVizConstraintRotation(KVizSdkManagerBase* manager, const char* name);
};
