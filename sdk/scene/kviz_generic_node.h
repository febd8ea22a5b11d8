#pragma once
// Nodes of a kind the SDK does not model. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// An animatable object that only carries properties.
class KVizGenericNode : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizGenericNode, 10);

protected:
    KVizGenericNode(KVizSdkManagerBase* manager, const char* name);
};
