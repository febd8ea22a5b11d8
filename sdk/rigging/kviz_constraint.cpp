#include "rigging/kviz_constraint.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraint)

KVizConstraint::KVizConstraint(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintAim)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintParent)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintPosition)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintRotation)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintScale)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintSingleChainIK)
