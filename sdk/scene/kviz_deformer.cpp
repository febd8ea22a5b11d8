#include "scene/kviz_deformer.h"

#include "scene/kviz_cluster.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizDeformer)

KVizDeformer::KVizDeformer(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSubDeformer)

KVizSubDeformer::KVizSubDeformer(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkin)

bool KVizSkin::OwnsSource(const KVizObject* source, bool /*recursive*/) const {
    return source->Is(KVizCluster::ClassId);
}

int KVizSkin::GetClusterCount() const {
    return GetSrcObjectCount(KVizCluster::ClassId);
}

KVizCluster* KVizSkin::GetCluster(int index) const {
    return static_cast<KVizCluster*>(GetSrcObject(KVizCluster::ClassId, index));
}
