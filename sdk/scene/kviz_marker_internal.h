#pragma once
// The older-layer mirror of a marker: "Look", "Size", "ShowLabel" and "IKPivot" beside the
// attribute's "Color". For the SDK's own sources only.

#include <memory>
#include <vector>

#include "scene/kviz_node_attribute_internal.h"

class KVizMarker_internal : public KVizNodeAttribute_internal {
public:
    static TypeInfo& GetTypeRecord();
    static const char* GetLookName(int value);

    explicit KVizMarker_internal(KVizObject* owner);
    ~KVizMarker_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    int& Look() { return mLook->GetStoredValue(); }
    double& Size() { return mSize->GetStoredValue(); }
    bool& ShowLabel() { return mShowLabel->GetStoredValue(); }
    KgeTVector& IKPivot() { return mIKPivot->GetStoredValue(); }

private:
    KPropertyTemplate<int>* mLook;
    KPropertyTemplate<double>* mSize;
    KPropertyTemplate<bool>* mShowLabel;
    KPropertyTemplate<KgeTVector>* mIKPivot;
};
