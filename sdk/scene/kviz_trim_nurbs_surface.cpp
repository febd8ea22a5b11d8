#include "scene/kviz_trim_nurbs_surface.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTrimNurbsSurface)

KVizTrimNurbsSurface::KVizTrimNurbsSurface(KVizSdkManager* manager, const char* name)
    : KVizGeometry(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizBoundary)

KVizBoundary::KVizBoundary(KVizSdkManager* manager, const char* name)
    : KVizGeometry(manager, name) {}
