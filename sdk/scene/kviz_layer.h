#pragma once
// KVizLayer: one layer of a geometry: a pointer to at most one element of each kind, and for each
// of the fifteen texture channels a texture element and a UV element. A layer never owns its
// elements (the SDK manager does): clearing or deleting it frees none, and several layers may
// point to one element.

#include <array>
#include <cstddef>
#include <memory>

#include "core/object/kviz_property_data_type.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_user_data.h"

class KVizSdkManagerBase;

// One texture channel: its code, the name of its property data type, and the VIZ block names of
// its texture and UV elements.
struct KVizLayerChannelInfo {
    int mCode;
    const char* mDataTypeName;
    const KVizPropertyDataType* mDataType;
    const char* mTextureBlockName;
    const char* mUVBlockName;
};

#define TREVANE_LAYER_CHANNEL(Name, Code)                                                   \
    KVizLayerElementUV* Get##Name##UV() const { return UVAt(Code); }                         \
    KVizLayerElementTexture* Get##Name##Textures() const { return TexturesAt(Code); }        \
    void Set##Name##Textures(KVizLayerElementTexture* element) { SetChannelTextures(Code, element); }

class KVizLayer {
public:
    static constexpr int kChannelCount = 15;

    KVizLayer() = default;
    virtual ~KVizLayer() { Clear(); }
    KVizLayer(const KVizLayer&) = delete;
    KVizLayer& operator=(const KVizLayer&) = delete;

    // Every pointer null again; no element is freed.
    void Clear();

    KVizLayerElementNormal* GetNormals() const { return mNormals; }
    void SetNormals(KVizLayerElementNormal* element) { mNormals = element; }
    KVizLayerElementMaterial* GetMaterials() const { return mMaterials; }
    void SetMaterials(KVizLayerElementMaterial* element) { mMaterials = element; }
    KVizLayerElementPolygonGroup* GetPolygonGroups() const { return mPolygonGroups; }
    void SetPolygonGroups(KVizLayerElementPolygonGroup* element) { mPolygonGroups = element; }
    KVizLayerElementVertexColor* GetVertexColors() const { return mVertexColors; }
    void SetVertexColors(KVizLayerElementVertexColor* element) { mVertexColors = element; }
    KVizLayerElementSmoothing* GetSmoothing() const { return mSmoothing; }
    void SetSmoothing(KVizLayerElementSmoothing* element) { mSmoothing = element; }
    KVizLayerElementUserData* GetUserData() const { return mUserData; }
    void SetUserData(KVizLayerElementUserData* element) { mUserData = element; }
    KVizLayerElementVisibility* GetVisibility() const { return mVisibility; }
    void SetVisibility(KVizLayerElementVisibility* element) { mVisibility = element; }

    // Channel 0 or 3: the diffuse channel's; 10..23: that channel's; null otherwise.
    KVizLayerElementUV* GetUVs(int channel = KVizLayerElement::eDiffuseTexture) const;
    // 3 and 10..23; any other code is ignored.
    void SetUVs(KVizLayerElementUV* element, int channel = KVizLayerElement::eDiffuseTexture);
    // 3 and 10..23; null otherwise.
    KVizLayerElementTexture* GetTextures(int channel) const;
    // The channel's setter for 3 and 10..23; any other code is ignored.
    void SetTextures(int channel, KVizLayerElementTexture* element);
    // 1 normals, 2 materials, 3 diffuse textures (UVs with the flag), 4 polygon groups, 5 diffuse
    // UVs, 6 vertex colours, 7 smoothing, 8 user data, 9 visibility, 10..23 the channel's
    // textures (UVs with the flag); null otherwise.
    KVizLayerElement* GetLayerElementOfType(int kind, bool isUV = false) const;

    TREVANE_LAYER_CHANNEL(Emissive, 10)
    TREVANE_LAYER_CHANNEL(EmissiveFactor, 11)
    TREVANE_LAYER_CHANNEL(Ambient, 12)
    TREVANE_LAYER_CHANNEL(AmbientFactor, 13)
    TREVANE_LAYER_CHANNEL(Diffuse, 3)
    TREVANE_LAYER_CHANNEL(DiffuseFactor, 14)
    TREVANE_LAYER_CHANNEL(Specular, 15)
    TREVANE_LAYER_CHANNEL(SpecularFactor, 17)
    TREVANE_LAYER_CHANNEL(Shininess, 18)
    TREVANE_LAYER_CHANNEL(NormalMap, 16)
    TREVANE_LAYER_CHANNEL(Bump, 19)
    TREVANE_LAYER_CHANNEL(Transparent, 20)
    TREVANE_LAYER_CHANNEL(TransparencyFactor, 21)
    TREVANE_LAYER_CHANNEL(Reflection, 22)
    TREVANE_LAYER_CHANNEL(ReflectionFactor, 23)

    // Replaces every pointer by a new element (made through the manager, empty name) holding a
    // copy of the source's element of the same place. The copied elements point to the same
    // materials and textures. False when the manager makes no elements or one could not be made
    // or filled; the elements copied so far stay.
    bool Copy(const KVizLayer& source, KVizSdkManagerBase* manager);

    // The fifteen texture channels in the layer's order (10, 11, 12, 13, 3, 14, 15, 17, 18, 16,
    // 19, 20, 21, 22, 23).
    static const KVizLayerChannelInfo* GetChannels();
    // Whether a channel other than diffuse ever held UVs or textures (its table was made): if
    // not, GetTextures and GetUVs answer null for every channel but the diffuse one.
    bool HasOtherChannels() const { return mOtherChannels != nullptr; }
    // The channel of that code; null for a code that is not a texture channel.
    static const KVizLayerChannelInfo* GetChannelInfo(int channel);
    static bool IsTextureChannel(int channel) {
        return channel == KVizLayerElement::eDiffuseTexture ||
               (channel >= KVizLayerElement::eEmissiveTexture &&
                channel <= KVizLayerElement::eReflectionFactorTexture);
    }
    // The VIZ block name of the elements of kinds 1, 2, 4, 6, 7, 8 and 9; null otherwise.
    static const char* GetBlockName(int kind);

private:
    // Stores the element and, when not null, gives it the channel's data type.
    void SetChannelTextures(int channel, KVizLayerElementTexture* element);

    KVizLayerElementNormal* mNormals = nullptr;
    KVizLayerElementMaterial* mMaterials = nullptr;
    KVizLayerElementPolygonGroup* mPolygonGroups = nullptr;
    KVizLayerElementVertexColor* mVertexColors = nullptr;
    KVizLayerElementSmoothing* mSmoothing = nullptr;
    KVizLayerElementUserData* mUserData = nullptr;
    KVizLayerElementVisibility* mVisibility = nullptr;
    // The diffuse channel's pointers are the layer's own; those of the fourteen other channels
    // (10 to 23) live in a table made when the first of them is stored (a layer per mesh of a
    // big scene, and most hold only diffuse textures and UVs, if any).
    static constexpr int kOtherChannelCount = kChannelCount - 1;
    struct OtherChannels {
        std::array<KVizLayerElementUV*, kOtherChannelCount> mUVs{};
        std::array<KVizLayerElementTexture*, kOtherChannelCount> mTextures{};
    };
    static constexpr std::size_t OtherSlotOf(int channel) {
        return static_cast<std::size_t>(channel - KVizLayerElement::eEmissiveTexture);
    }
    // A texture channel's pointers; null for a channel with no table yet.
    KVizLayerElementUV* UVAt(int channel) const {
        if (channel == KVizLayerElement::eDiffuseTexture) return mDiffuseUVs;
        return mOtherChannels ? mOtherChannels->mUVs[OtherSlotOf(channel)] : nullptr;
    }
    KVizLayerElementTexture* TexturesAt(int channel) const {
        if (channel == KVizLayerElement::eDiffuseTexture) return mDiffuseTextures;
        return mOtherChannels ? mOtherChannels->mTextures[OtherSlotOf(channel)] : nullptr;
    }
    // Store into a texture channel, making the table for a first element of another channel
    // than diffuse (std::bad_alloc when it cannot be had); storing null makes no table.
    void StoreUVs(int channel, KVizLayerElementUV* element);
    void StoreTextures(int channel, KVizLayerElementTexture* element);
    OtherChannels* TableFor(int channel, bool storesElement);

    KVizLayerElementUV* mDiffuseUVs = nullptr;
    KVizLayerElementTexture* mDiffuseTextures = nullptr;
    std::unique_ptr<OtherChannels> mOtherChannels;
};

#undef TREVANE_LAYER_CHANNEL
