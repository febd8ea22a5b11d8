#include "scene/kviz_shape.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizShape)

KVizShape::KVizShape(KVizSdkManager* manager, const char* name) : KVizGeometryBase(manager, name) {}
