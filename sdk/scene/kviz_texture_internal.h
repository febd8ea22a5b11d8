#pragma once
// The older-layer mirror of a texture: the four animatable placement properties and the texture's
// use, blend, mapping, UV-swap, wrap and pivot properties, with the clip list. For the SDK's own
// sources only.

#include "animation/kviz_take_node_container_internal.h"
#include "core/plug/kproperty_list.h"
#include "core/plug/kproperty_template.h"

class KVizTexture;

class KVizTexture_internal : public KVizTakeNodeContainer_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizTexture_internal(KVizTexture* texture);
    ~KVizTexture_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // Value names of the four enumerations; null outside their lists.
    static const char* TextureUseName(int value);
    static const char* BlendModeName(int value);
    static const char* UnifiedMappingName(int value);
    static const char* WrapModeName(int value);

    // The animatable placement properties; null only when they could not be made.
    KProperty* mTranslation = nullptr;
    KProperty* mRotation = nullptr;
    KProperty* mScaling = nullptr;
    KProperty* mAlpha = nullptr;

    KPropertyTemplate<int> mTextureTypeUse;
    KPropertyTemplate<int> mBlendMode;
    KPropertyTemplate<bool> mUseMaterial;
    KPropertyTemplate<bool> mUseMipMap;
    KPropertyTemplate<int> mMappingType;
    KPropertyTemplate<bool> mUVSwap;
    KPropertyTemplate<int> mWrapModeU;
    KPropertyTemplate<int> mWrapModeV;
    KPropertyTemplate<KgeTVector> mRotationPivot;
    KPropertyTemplate<KgeTVector> mScalingPivot;
    // No operation of the texture reads or writes it.
    KPropertyObjectList mVideoList;

private:
    void CreatePlacementProperties();
    void RegisterProperties();
};
