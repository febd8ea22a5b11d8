#pragma once
// Null and marker attributes. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// A node attribute without geometry.
class KVizNull : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizNull, KVizNodeAttribute, 14);
};

// A marker (effector, IK effector, optical marker).
class KVizMarker : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizMarker, KVizNodeAttribute, 14);
};
