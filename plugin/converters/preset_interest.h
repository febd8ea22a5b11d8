#pragma once

// The interest a host preset makes with a camera or a spot light, given to the node's look-at
// target: the file's target then comes back as the object's own interest (of the host's interest
// type) rather than as a plain null aimed at by a constraint of its own.
#include "platform/halvex/halvex_host.h"

class PluginNode;

// The look-at target of the node that a preset's interest can stand for: one that has no host
// object yet, sits beside the node (a preset makes its interest beside the object) and would
// otherwise become a host null (no attribute, a null or a marker, outside any name space); null
// when there is none.
PluginNode* AdoptableLookAtTarget(PluginNode* node);

// Names the interest after the target, binds the target to it (as an object the import made) and
// gives it the target's visibility.
void AdoptInterest(PluginNode* target, Halvex::X3DObject interest);
