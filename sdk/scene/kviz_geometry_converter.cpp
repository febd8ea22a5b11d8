#include "scene/kviz_geometry_converter.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryConverter)
