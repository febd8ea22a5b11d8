#include "scene/kviz_node_attribute.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNodeAttribute)
