#pragma once
// KVizConstraintPosition: passes a position from the objects connected to "Source" to the one
// connected to "Constrained Object", with an offset vector "Translation" and switches per axis.

#include "rigging/kviz_constraint.h"

class KVizConstraintPosition : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintPosition, 13);

protected:
    KVizConstraintPosition(KVizSdkManagerBase* manager, const char* name);
};
