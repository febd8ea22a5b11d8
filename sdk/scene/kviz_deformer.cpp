/*
 * Builds the objects that describe a geometry's deformation as data, and copies and edits a skin's
 * set of clusters. A skin has no cluster array of its own: its clusters are the KVizCluster
 * sources connected to it, so counting, lookup and removal all go through connections. Channels
 * for a take come from the animatable properties of the internal block.
 */
#include "scene/kviz_deformer.h"

#include "core/plug/kproperty.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer_internal.h"

void KVizCreateBlockChannels(KVizTakeNodeContainer& container, KVizObject_internal* block,
                             KVizTakeNode* takeNode) {
    if (!block) return;
    for (int i = 0; i < block->GetPropertyCount(); ++i) {
        KProperty* property = block->GetPropertyAt(i);
        if (property && property->IsAnimatable()) {
            container.CreatePropertyChannels(property, takeNode);
        }
    }
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizDeformer)

KVizDeformer::KVizDeformer(KVizSdkManagerBase* manager, const char* name)
    : KVizDeformerParts(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSubDeformer)

KVizSubDeformer::KVizSubDeformer(KVizSdkManagerBase* manager, const char* name)
    : KVizDeformerParts(manager, name) {}

// ---- skin ---------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkin)

KVizSkin::KVizSkin(KVizSdkManagerBase* manager, const char* name) : KVizDeformer(manager, name) {
    auto* block = new (std::nothrow) KVizSkin_internal(this);
    SetBlock(block);
    if (block) block->SetName(GetName());
    CreateDefaultTakeNode();
    SyncPropertiesFromInternal();
}

KVizObject* KVizSkin::Clone(int cloneType) {
    if (cloneType != 0 && cloneType != 2) return nullptr;
    KVizSkin* copy = Create(GetSdkManager(), GetName());
    if (!copy) return nullptr;
    copy->mDeformAccuracy = mDeformAccuracy;
    if (cloneType == 0) return copy;
    for (int i = 0; i < GetClusterCount(); ++i) {
        const KVizCluster* source = GetCluster(i);
        KVizCluster* cluster = source ? KVizCluster::Create(copy->GetSdkManager(), "") : nullptr;
        // A cluster that cannot be made is skipped, so with three clusters and one failure the
        // copy has two, and those after the gap move down an index.
        if (!cluster) continue;
        *cluster = *source;
        // Once connected, the new cluster belongs to the copy, since OwnsSource answers true for
        // it.
        copy->ConnectSrcObject(cluster);
    }
    return copy;
}

KString KVizSkin::GetTypeName() const {
    return KString("Skin");
}

KStringList KVizSkin::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Deformer");
    return list;
}

bool KVizSkin::OwnsSource(const KVizObject* source, bool /*recursive*/) const {
    return source->Is(KVizCluster::ClassId);
}

int KVizSkin::GetClusterCount() const {
    return GetSrcObjectCount(KVizCluster::ClassId);
}

KVizCluster* KVizSkin::GetCluster(int index) const {
    // The class filter makes the cast valid, and index counts clusters alone, not other kinds of
    // source.
    return static_cast<KVizCluster*>(GetSrcObject(KVizCluster::ClassId, index));
}

KVizCluster* KVizSkin::RemoveCluster(KVizCluster* cluster) {
    // A cluster of another skin is turned away here, before any disconnection is tried. The
    // cluster itself is not deleted by this method.
    if (!cluster || !IsConnectedSrcObject(cluster)) return nullptr;
    return DisconnectSrcObject(cluster) ? cluster : nullptr;
}
