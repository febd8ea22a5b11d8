/*
 * Defines the scale constraint through the shared channel macro, with "Scaling" as its vector
 * name.
 */
#include "rigging/kviz_constraint_scale.h"

#include "rigging/kviz_constraint_internal.h"

TREVANE_CONSTRAINT_CHANNEL_IMPLEMENT(KVizConstraintScale, TREVANE_CONSTRAINT_SCALE_ROWS, eScale,
                                     "Scale From Scales", "Scaling");
