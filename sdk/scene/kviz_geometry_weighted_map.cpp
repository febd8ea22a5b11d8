#include "scene/kviz_geometry_weighted_map.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryWeightedMap)
