#pragma once
// KVizVertexCacheDeformer: a deformer that plays one channel of a vertex cache (KVizCache) on the
// geometry it is attached to. It carries names and settings only; nothing here reads a cache.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_deformer.h"

class KVizCache;

class KVizVertexCacheDeformer : public KVizDeformer {
    TREVANE_VIZ_CLASS_DECLARE(KVizVertexCacheDeformer, 18);

    int GetDeformerType() const override { return eVertexCache; }

    // ---- KVizObject operations ----
    // Type 2: a new deformer of the same name with this one's "Active", "ChannelName", cache (the
    // same object, then shared), takes, error status and multi-layer flag; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;

    // Disconnects every cache source, then connects this one; nothing for null.
    void SetCache(KVizCache* cache);
    // The first cache source; null when none.
    KVizCache* GetCache() const;

    // "ChannelName" and "Active": the setters write nothing and the getters answer the empty
    // text and false when the property is missing.
    void SetChannelName(const char* name);
    KString GetChannelName() const;
    void SetActive(bool active);
    bool GetActive() const;

protected:
    KVizVertexCacheDeformer(KVizSdkManagerBase* manager, const char* name);
};
