#pragma once
// The camera switcher. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// Switches between the cameras of a scene by index.
class KVizCameraSwitcher : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizCameraSwitcher, KVizNodeAttribute, 14);
};
