#pragma once
// Optical references. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// The reference of a set of optical markers.
class KVizOpticalReference : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizOpticalReference, KVizNodeAttribute, 14);
};
