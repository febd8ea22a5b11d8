#pragma once
// The older-layer mirror of a null: "Size" and "Look" beside the attribute's "Color". For the
// SDK's own sources only.

#include <memory>
#include <vector>

#include "scene/kviz_node_attribute_internal.h"

class KVizNull_internal : public KVizNodeAttribute_internal {
public:
    static TypeInfo& GetTypeRecord();
    // The text of a look; null for a value without one.
    static const char* GetLookName(int value);

    explicit KVizNull_internal(KVizObject* owner);
    ~KVizNull_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    double& Size() { return mSize->GetStoredValue(); }
    int& Look() { return mLook->GetStoredValue(); }

private:
    KPropertyTemplate<double>* mSize;
    KPropertyTemplate<int>* mLook;
};
