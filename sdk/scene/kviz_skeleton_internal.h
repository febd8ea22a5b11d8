#pragma once
// The older-layer mirror of a skeleton: "Color" with "Size" and "LimbLength". For the SDK's own
// sources only.

#include "scene/kviz_node_attribute_internal.h"

class KVizSkeleton_internal : public KVizNodeAttribute_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizSkeleton_internal(KVizObject* owner);
    ~KVizSkeleton_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    virtual void SetSizeValue(const double& value);
    virtual double GetSizeValue();
    virtual void SetLimbLengthValue(const double& value);
    virtual double GetLimbLengthValue();

    KPropertyTemplate<double>& Size() { return mSize; }
    KPropertyTemplate<double>& LimbLength() { return mLimbLength; }

private:
    KPropertyTemplate<double> mSize;
    KPropertyTemplate<double> mLimbLength;
};
