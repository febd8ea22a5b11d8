#pragma once
// The base of everything a node can carry. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// What a node is (camera, light, mesh...): the base of the node attributes.
class KVizNodeAttribute : public KVizObject {
    TREVANE_VIZ_CLASS(KVizNodeAttribute, KVizObject, 14);
};
