#pragma once
// The older-layer mirror of a vertex cache: the cache's error status and the two reader/writer
// objects a cache file would need. Nothing in the SDK makes those objects; closing the mirror
// deletes them when present. For the SDK's own sources only.

#include <memory>

#include "core/object/kviz_object_internal.h"
#include "core/support/kerror_state.h"

// A reader or writer of cache files, owned by the cache's mirror.
class KVizCacheFileAccess {
public:
    virtual ~KVizCacheFileAccess() = default;
};

class KVizCache_internal : public KVizObject_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizCache_internal(KVizObject* owner);
    ~KVizCache_internal() override;
    TypeInfo* GetClassTypeInfo() const override;
    // Deletes the owned objects, then closes the mirror.
    void Close() override;

    KErrorState& GetError() { return mError; }

private:
    KErrorState mError;
    std::unique_ptr<KVizCacheFileAccess> mFirst;
    std::unique_ptr<KVizCacheFileAccess> mSecond;
};
