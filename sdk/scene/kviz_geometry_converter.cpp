#include "scene/kviz_geometry_converter.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryConverter)

KVizGeometryConverter::KVizGeometryConverter(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
