#include "scene/kviz_geometry.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLayerContainer)

KVizLayerContainer::KVizLayerContainer(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryBase)

KVizGeometryBase::KVizGeometryBase(KVizSdkManager* manager, const char* name)
    : KVizLayerContainer(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometry)

KVizGeometry::KVizGeometry(KVizSdkManager* manager, const char* name)
    : KVizGeometryBase(manager, name) {}
