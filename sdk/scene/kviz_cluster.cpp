#include "scene/kviz_cluster.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCluster)

KVizCluster::KVizCluster(KVizSdkManager* manager, const char* name)
    : KVizSubDeformer(manager, name) {}
