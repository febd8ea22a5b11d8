#include "scene/kviz_nurbs_surface.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsSurface)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsCurve)
