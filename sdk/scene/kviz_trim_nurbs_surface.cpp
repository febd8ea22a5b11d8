#include "scene/kviz_trim_nurbs_surface.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTrimNurbsSurface)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizBoundary)
