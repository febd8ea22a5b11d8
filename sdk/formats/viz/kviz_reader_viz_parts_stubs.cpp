// Placeholders for the look, deformer, surface and rig sections of older files until their
// readers land; each reads nothing.
#include "formats/viz/kviz_reader_viz.h"

bool KVizReaderViz::ReadModelMaterials(KVizGeometry& /*geometry*/) { return true; }
bool KVizReaderViz::ReadModelTextures() { return true; }
void KVizReaderViz::ReadMedia(KVizScene& /*scene*/) {}
void KVizReaderViz::ReadGoboManager(KVizScene& /*scene*/) {}
void KVizReaderViz::ReadCharacters(KVizScene& /*scene*/) {}
bool KVizReaderViz::ReadScenePosesWithCharacters(KVizScene& /*scene*/) { return false; }
bool KVizReaderViz::ReadScenePoses(KVizScene& /*scene*/) { return true; }
