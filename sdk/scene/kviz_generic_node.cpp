#include "scene/kviz_generic_node.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGenericNode)

KVizGenericNode::KVizGenericNode(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}
