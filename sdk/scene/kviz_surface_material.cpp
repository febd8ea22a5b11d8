#include "scene/kviz_surface_material.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceMaterial)

KVizSurfaceMaterial::KVizSurfaceMaterial(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceLambert)

KVizSurfaceLambert::KVizSurfaceLambert(KVizSdkManager* manager, const char* name)
    : KVizSurfaceMaterial(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfacePhong)

KVizSurfacePhong::KVizSurfacePhong(KVizSdkManager* manager, const char* name)
    : KVizSurfaceMaterial(manager, name) {}
