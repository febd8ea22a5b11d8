#include "formats/viz/kviz_reader_viz.h"

#include "file/iviz_object.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

bool KVizReaderViz::ReadModels(KVizScene& /*scene*/) { return true; }
bool KVizReaderViz::ReadModel(KVizNode& /*node*/) { return true; }
bool KVizReaderViz::ReadModelAttribute(KVizNode& /*node*/) { return true; }
void KVizReaderViz::ReadModelLimits(KVizNode& /*node*/) {}
void KVizReaderViz::ReadModelPivots(KVizNode& /*node*/) {}
void KVizReaderViz::ApplyDefaultChannelValues(KVizNode& /*node*/) {}
bool KVizReaderViz::ReadProperties(KVizObject& /*object*/) { return true; }
bool KVizReaderViz::ReadUserProperties(KVizNode& /*node*/) { return true; }
bool KVizReaderViz::ReadMesh(KVizMesh& /*mesh*/) { return true; }
