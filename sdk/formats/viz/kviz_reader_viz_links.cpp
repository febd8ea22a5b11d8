#include "formats/viz/kviz_reader_viz.h"

#include "file/iviz_object.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

bool KVizReaderViz::ResolveOldFormatLinks(KVizNode& /*root*/) { return true; }
bool KVizReaderViz::ResolveChildren(KVizNode& /*root*/) { return true; }
bool KVizReaderViz::ResolveClusterLinks(KVizNode& /*root*/, KVizNode& /*node*/) { return true; }
bool KVizReaderViz::ResolveLookAtTargets(KVizNode& /*root*/) { return true; }
bool KVizReaderViz::ResolveUpVectorTargets(KVizNode& /*root*/) { return true; }
bool KVizReaderViz::ResolveCameraBackgrounds(KVizScene& /*scene*/) { return true; }
void KVizReaderViz::MergeDuplicateTextures(KVizScene& /*scene*/) {}
void KVizReaderViz::MergeDuplicateMaterials(KVizScene& /*scene*/) {}
void KVizReaderViz::ReadOldGlobalSettings(KVizScene& /*scene*/) {}
void KVizReaderViz::AddCameraBackground(const KString& /*mediaName*/, KVizCamera& /*camera*/) {}
void KVizReaderViz::ReadGenericPersistenceSceneInfo() {}
