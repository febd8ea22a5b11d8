#include "scene/kviz_generic_node.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGenericNode)

KVizGenericNode::KVizGenericNode(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}
