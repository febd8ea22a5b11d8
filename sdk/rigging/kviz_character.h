#pragma once
// Characters. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "rigging/kviz_constraint.h"

// A character: its links to the nodes of a rig; registered under the constraints.
class KVizCharacter : public KVizConstraint {
    TREVANE_VIZ_CLASS(KVizCharacter, KVizConstraint, 8);
};
