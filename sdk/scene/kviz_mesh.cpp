#include "scene/kviz_mesh.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMesh)

KVizMesh::KVizMesh(KVizSdkManager* manager, const char* name) : KVizGeometry(manager, name) {}
