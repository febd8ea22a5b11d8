#include "scene/kviz_nurbs_surface.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsSurface)

KVizNurbsSurface::KVizNurbsSurface(KVizSdkManager* manager, const char* name)
    : KVizGeometry(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsCurve)

KVizNurbsCurve::KVizNurbsCurve(KVizSdkManager* manager, const char* name)
    : KVizGeometry(manager, name) {}
