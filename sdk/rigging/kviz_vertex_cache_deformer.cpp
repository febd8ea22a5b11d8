/*
 * Implements a deformer whose own state is two properties, looked up by name on each access, and a
 * connected cache object. The constructor creates both properties, so the accessors find them from
 * then on. Clone goes through the same accessors and then lets two copy calls carry the rest over.
 */
#include "rigging/kviz_vertex_cache_deformer.h"

#include "rigging/kviz_cache.h"
#include "scene/kviz_deformer_internal.h"

namespace {

const char kChannelName[] = "ChannelName";
const char kActive[] = "Active";

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVertexCacheDeformer)

KVizVertexCacheDeformer::KVizVertexCacheDeformer(KVizSdkManagerBase* manager, const char* name)
    : KVizDeformer(manager, name) {
    SetBlock(new (std::nothrow) KVizVertexCacheDeformer_internal(this));
    KVizProperty::Create(this, kChannelName, DTKString, "");
    KVizProperty::Create(this, kActive, DTBool, "");
    // Has to follow the creation of "Active": SetActive looks the property up by name and writes
    // nothing when it is not there.
    SetActive(true);
}

KVizObject* KVizVertexCacheDeformer::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizVertexCacheDeformer* copy = Create(GetSdkManager(), GetName());
    if (!copy) return nullptr;
    copy->SetActive(GetActive());
    copy->SetChannelName(GetChannelName().Buffer());
    // Without a cache here GetCache gives null and SetCache returns at once, so the copy simply
    // stays without one.
    copy->SetCache(GetCache());
    copy->CopyFrom(*this);
    copy->CopyDeformerState(*this);
    return copy;
}

KString KVizVertexCacheDeformer::GetTypeName() const {
    return KString("VertexCacheDeformer");
}

KStringList KVizVertexCacheDeformer::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Deformer");
    return list;
}

void KVizVertexCacheDeformer::SetCache(KVizCache* cache) {
    if (!cache) return;
    // Each pass asks for source 0 afresh, because the previous one has just been removed. A
    // refused disconnect has to end the loop, which would otherwise meet the same object for ever.
    while (KVizObject* current = GetSrcObject(KVizCache::ClassId, 0)) {
        if (!DisconnectSrcObject(current)) break;
    }
    ConnectSrcObject(cache);
}

KVizCache* KVizVertexCacheDeformer::GetCache() const {
    return static_cast<KVizCache*>(GetSrcObject(KVizCache::ClassId, 0));
}

void KVizVertexCacheDeformer::SetChannelName(const char* name) {
    KVizProperty property = FindProperty(kChannelName);
    if (!property.IsValid()) return;
    // Null is stored as the empty text. The local has to outlive the call below, which takes its
    // address.
    const KString text(name ? name : "");
    property.Set(&text, eVizValueString);
}

KString KVizVertexCacheDeformer::GetChannelName() const {
    KVizProperty property = FindProperty(kChannelName);
    return property.IsValid() ? property.GetString() : KString();
}

void KVizVertexCacheDeformer::SetActive(bool active) {
    KVizProperty property = FindProperty(kActive);
    if (property.IsValid()) property.SetBool(active);
}

bool KVizVertexCacheDeformer::GetActive() const {
    KVizProperty property = FindProperty(kActive);
    return property.IsValid() && property.GetBool();
}
