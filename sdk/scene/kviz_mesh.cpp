#include "scene/kviz_mesh.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMesh)
