#include "scene/kviz_node_attribute.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNodeAttribute)

KVizNodeAttribute::KVizNodeAttribute(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
