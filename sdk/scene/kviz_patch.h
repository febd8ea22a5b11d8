#pragma once
// Patches. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// A patch surface.
class KVizPatch : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizPatch);

protected:
    KVizPatch(KVizSdkManager* manager, const char* name);
};
