#pragma once
// The older-layer mirror of the take-node containers; for the SDK's own sources only.

#include "core/object/kload_time.h"
#include "core/object/kviz_object_internal.h"

// The older-layer mirror of a take-node container, base of the subclasses' mirrors.
class KVizTakeNodeContainer_internal : public KVizObject_internal {
public:
    // The load sequence's record, "KVizTakeNodeContainer_internal".
    static int& sTypeId;
    static TypeInfo& sTypeInfo;
    static int RegisterClassTypeInfo();

    explicit KVizTakeNodeContainer_internal(KVizObject* owner);
    ~KVizTakeNodeContainer_internal() override;
    TypeInfo* GetClassTypeInfo() const override;
};
