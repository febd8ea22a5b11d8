#pragma once
// Constraints. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/kviz_class_declare.h"

// The base of the constraints.
class KVizConstraint : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraint);

protected:
    KVizConstraint(KVizSdkManager* manager, const char* name);
};

// Aims a node at targets.
class KVizConstraintAim : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintAim);

protected:
    KVizConstraintAim(KVizSdkManager* manager, const char* name);
};

// Makes a node follow a parent.
class KVizConstraintParent : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintParent);

protected:
    KVizConstraintParent(KVizSdkManager* manager, const char* name);
};

// Constrains a position.
class KVizConstraintPosition : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintPosition);

protected:
    KVizConstraintPosition(KVizSdkManager* manager, const char* name);
};

// Constrains a rotation.
class KVizConstraintRotation : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintRotation);

protected:
    KVizConstraintRotation(KVizSdkManager* manager, const char* name);
};

// Constrains a scaling.
class KVizConstraintScale : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintScale);

protected:
    KVizConstraintScale(KVizSdkManager* manager, const char* name);
};

// A single-chain IK solver.
class KVizConstraintSingleChainIK : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintSingleChainIK);

protected:
    KVizConstraintSingleChainIK(KVizSdkManager* manager, const char* name);
};
