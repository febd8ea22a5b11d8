#pragma once
// Cameras. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// A camera.
class KVizCamera : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizCamera, KVizNodeAttribute, 14);
};
