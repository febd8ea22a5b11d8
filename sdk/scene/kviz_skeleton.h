#pragma once
// KVizSkeleton: the node attribute of a bone-chain element (root, limb, limb node, effector) with
// its size, the length of a limb and the colour of limbs and limb nodes. Each value keeps a flag
// telling whether it was set since the last reset.

#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

class KVizSkeleton_internal;

class KVizSkeleton : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizSkeleton, 14);

    enum ESkeletonType { eRoot = 0, eLimb = 1, eLimbNode = 2, eEffector = 3 };

    // Type Root, colour 0.8, 0.8, 0.8, size 100, limb length 1, no value set.
    void Reset();

    void SetSkeletonType(ESkeletonType type);
    ESkeletonType GetSkeletonType() const { return mSkeletonType; }
    bool GetSkeletonTypeIsSet() const { return mSkeletonTypeIsSet; }

    // Limbs only: false, nothing changed, for the other types.
    bool SetLimbLength(double length);
    double GetLimbLength() const;
    bool GetLimbLengthIsSet() const { return mLimbLengthIsSet; }
    static double GetLimbLengthDefaultValue() { return 1.0; }

    bool SetSize(double size);
    double GetSize() const;
    bool GetSizeIsSet() const { return mSizeIsSet; }

    // Limbs and limb nodes only; alpha is not stored.
    bool SetLimbNodeColor(const KVizColorRGBA& color);
    // Alpha 1.
    KVizColorRGBA GetLimbNodeColor() const;
    bool GetLimbNodeColorIsSet() const { return mLimbNodeColorIsSet; }
    static KVizColorRGBA GetLimbNodeColorDefaultValue() {
        return KVizColorRGBA(0.8, 0.8, 0.8, 1.0);
    }

    // Reset, then the other's values through the setters, then its four set-flags as they are.
    KVizSkeleton& Copy(const KVizSkeleton& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new unnamed skeleton copied from this one; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eSkeleton; }

protected:
    KVizSkeleton(KVizSdkManagerBase* manager, const char* name);
    bool AddsNoChannels() const override { return true; }

private:
    void UpdateColorFlag();

    KVizSkeleton_internal* mInternal = nullptr;
    ESkeletonType mSkeletonType = eRoot;
    bool mLimbLengthIsSet = false;
    bool mSizeIsSet = false;
    bool mLimbNodeColorIsSet = false;
    bool mSkeletonTypeIsSet = false;
};
