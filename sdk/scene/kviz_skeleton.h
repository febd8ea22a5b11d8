#pragma once
// Skeleton elements. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// A skeleton element (root, limb, limb node, effector).
class KVizSkeleton : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizSkeleton, KVizNodeAttribute, 14);
};
