#pragma once
// KVizConstraintScale: passes a scaling from the objects connected to "Source" to the one
// connected to "Constrained Object", with an offset vector "Scaling" and switches per axis.

#include "rigging/kviz_constraint.h"

class KVizConstraintScale : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintScale, 13);

protected:
    KVizConstraintScale(KVizSdkManagerBase* manager, const char* name);
};
