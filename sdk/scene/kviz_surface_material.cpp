#include "scene/kviz_surface_material.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceMaterial)

KVizSurfaceMaterial::KVizSurfaceMaterial(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceLambert)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfacePhong)
