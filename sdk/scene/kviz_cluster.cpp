#include "scene/kviz_cluster.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCluster)
