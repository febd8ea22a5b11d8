#pragma once
// Surface materials. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// The base of the surface materials.
class KVizSurfaceMaterial : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizSurfaceMaterial, 3);

protected:
    KVizSurfaceMaterial(KVizSdkManagerBase* manager, const char* name);
};

// A Lambert material.
class KVizSurfaceLambert : public KVizSurfaceMaterial {
    TREVANE_VIZ_CLASS(KVizSurfaceLambert, KVizSurfaceMaterial, 3);
};

// A Phong material; registered under the material base, not under Lambert.
class KVizSurfacePhong : public KVizSurfaceMaterial {
    TREVANE_VIZ_CLASS(KVizSurfacePhong, KVizSurfaceMaterial, 3);
};
