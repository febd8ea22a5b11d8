#include "rigging/kviz_constraint.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraint)

KVizConstraint::KVizConstraint(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintAim)

KVizConstraintAim::KVizConstraintAim(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintParent)

KVizConstraintParent::KVizConstraintParent(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintPosition)

KVizConstraintPosition::KVizConstraintPosition(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintRotation)

KVizConstraintRotation::KVizConstraintRotation(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintScale)

KVizConstraintScale::KVizConstraintScale(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintSingleChainIK)

KVizConstraintSingleChainIK::KVizConstraintSingleChainIK(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}
