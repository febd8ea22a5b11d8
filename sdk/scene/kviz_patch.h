#pragma once
// Patches. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// A patch surface.
class KVizPatch : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizPatch, KVizGeometry, 14);
};
