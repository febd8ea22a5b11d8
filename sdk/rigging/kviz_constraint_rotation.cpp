/*
 * Defines the rotation constraint through the shared channel macro, with "Rotation" as its vector
 * name.
 */
#include "rigging/kviz_constraint_rotation.h"

#include "rigging/kviz_constraint_internal.h"

TREVANE_CONSTRAINT_CHANNEL_IMPLEMENT(KVizConstraintRotation, TREVANE_CONSTRAINT_ROTATION_ROWS,
                                     eRotation, "Rotation From Rotations", "Rotation");
