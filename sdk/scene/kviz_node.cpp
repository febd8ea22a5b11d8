#include "scene/kviz_node.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNode)

KVizNode::KVizNode(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}
