/*
 * Defines the position constraint through the shared channel macro, with "Translation" as its
 * vector name.
 */
#include "rigging/kviz_constraint_position.h"

#include "rigging/kviz_constraint_internal.h"

TREVANE_CONSTRAINT_CHANNEL_IMPLEMENT(KVizConstraintPosition, TREVANE_CONSTRAINT_POSITION_ROWS,
                                     ePosition, "Position From Positions", "Translation");
