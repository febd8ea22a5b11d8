// The objects of a scene's look and rig: poses, materials, deformers, videos, textures, caches,
// control-set plugs and constraints, in the order the objects section holds them.
#include "formats/viz/kviz_writer_viz6.h"

void KVizWriterViz6::WriteObjectsOfRigAndLook(KVizScene& /*scene*/) {}
