#pragma once
// Constraints. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// The base of the constraints.
class KVizConstraint : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraint, 13);

protected:
    KVizConstraint(KVizSdkManagerBase* manager, const char* name);
};

// Aims a node at targets.
class KVizConstraintAim : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintAim, KVizConstraint, 13);
};

// Makes a node follow a parent.
class KVizConstraintParent : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintParent, KVizConstraint, 13);
};

// Constrains a position.
class KVizConstraintPosition : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintPosition, KVizConstraint, 13);
};

// Constrains a rotation.
class KVizConstraintRotation : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintRotation, KVizConstraint, 13);
};

// Constrains a scaling.
class KVizConstraintScale : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintScale, KVizConstraint, 13);
};

// A single-chain IK solver.
class KVizConstraintSingleChainIK : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizConstraintSingleChainIK, KVizConstraint, 13);
};
