#pragma once
// The scene-graph node. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// A node of the scene graph, with its transform, attributes and children.
class KVizNode : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizNode, 1);
    // A node owns its attributes, constraints and deformers, and its child nodes when recursive.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

protected:
    KVizNode(KVizSdkManagerBase* manager, const char* name);
};
