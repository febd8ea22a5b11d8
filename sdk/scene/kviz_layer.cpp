/*
 * Stores and finds the elements of one layer by kind or by texture channel, and copies a whole
 * layer through the manager's element factory. Diffuse pointers sit in the layer itself, while the
 * fourteen other channels share a table that is made on the first non-null store. The store
 * helpers hide that split from the setters and from Copy. Public entry points that take a channel
 * code check it first, because the slot arithmetic beneath them does not.
 */
#include "scene/kviz_layer.h"

#include <typeinfo>

#include "core/object/kviz_sdk_manager_base.h"
#include "scene/kviz_layer_element_factory.h"

namespace {

// The order is the layer's own and not that of the codes: entry 4 is channel 3, and 17 and 18 come
// before 16. Find an entry by its mCode, never by using the code as an index. Copy walks the
// table, so this is also the order in which it creates texture and UV elements.
constexpr KVizLayerChannelInfo kChannels[KVizLayer::kChannelCount] = {
    {10, "Emissive", &DTEmissive, "LayerElementEmissive_Textures", "LayerElementEmissiveUV"},
    {11, "EmissiveFactor", &DTEmissiveFactor, "LayerElementEmissiveFactorTextures",
     "LayerElementEmissiveFactorUV"},
    {12, "Ambient", &DTAmbient, "LayerElementAmbientTextures", "LayerElementAmbientUV"},
    {13, "AmbientFactor", &DTAmbientFactor, "LayerElementAmbientFactorTextures",
     "LayerElementAmbientFactorUV"},
    {3, "Diffuse", &DTDiffuse, "LayerElementTexture", "LayerElementUV"},
    {14, "DiffuseFactor", &DTDiffuseFactor, "LayerElementDiffuseFactorTextures",
     "LayerElementDiffuseFactorUV"},
    {15, "Specular", &DTSpecular, "LayerElementSpecularTextures", "LayerElementSpecularUV"},
    {17, "SpecularFactor", &DTSpecularFactor, "LayerElementSpecularFactorTextures",
     "LayerElementSpecularFactorUV"},
    {18, "Shininess", &DTShininess, "LayerElementShininessTextures", "LayerElementShininessUV"},
    {16, "NormalMap", &DTNormalMap, "LayerElementNormalMapTextures", "LayerElementNormalMapUV"},
    {19, "Bump", &DTBump, "LayerElementBumpTextures", "LayerElementBumpUV"},
    {20, "Transparent", &DTTransparent, "LayerElementTransparentTextures",
     "LayerElementTransparentUV"},
    {21, "TransparencyFactor", &DTTransparencyFactor, "LayerElementTransparencyFactorTextures",
     "LayerElementTransparencyFactorUV"},
    {22, "Reflection", &DTReflection, "LayerElementReflectionTextures",
     "LayerElementReflectionUV"},
    {23, "ReflectionFactor", &DTReflectionFactor, "LayerElementReflectionFactorTextures",
     "LayerElementReflectionFactorUV"},
};

struct KindBlock {
    int mKind;
    const char* mName;
};
// Textures and UVs are left out because their block names depend on the channel; kChannels holds
// those.
constexpr KindBlock kKindBlocks[] = {
    {KVizLayerElement::eNormal, "LayerElementNormal"},
    {KVizLayerElement::eMaterial, "LayerElementMaterial"},
    {KVizLayerElement::ePolygonGroup, "LayerElementPolygonGroup"},
    {KVizLayerElement::eVertexColor, "LayerElementColor"},
    {KVizLayerElement::eSmoothing, "LayerElementSmoothing"},
    {KVizLayerElement::eUserData, "LayerElementUserData"},
    {KVizLayerElement::eVisibility, "LayerElementVisibility"},
};

// A new element of the source's kind holding its copy; null for a null source. ok turns false
// when the element could not be made or filled.
template <class Element, class Make>
Element* CopyElement(const Element* source, Make make, bool& ok) {
    if (!source) return nullptr;
    Element* copy = make();
    // The flag is only ever lowered, so one flag can run through a series of copies. An element
    // that was made but not filled is still returned and stored, and the flag alone tells of it.
    if (!copy || !copy->CopyFrom(*source)) ok = false;
    return copy;
}

}  // namespace

// Codes 10 to 23 make 23 - 10 + 1 = 14 channels, and diffuse, whose code lies outside that range,
// makes 15.
static_assert(KVizLayer::kChannelCount ==
                  KVizLayerElement::eReflectionFactorTexture - KVizLayerElement::eEmissiveTexture + 2,
              "one pointer slot per texture channel");

void KVizLayer::Clear() {
    mNormals = nullptr;
    mMaterials = nullptr;
    mPolygonGroups = nullptr;
    mVertexColors = nullptr;
    mSmoothing = nullptr;
    mUserData = nullptr;
    mVisibility = nullptr;
    mDiffuseUVs = nullptr;
    mDiffuseTextures = nullptr;
    // Unlike the elements, the table belongs to the layer and is freed here, so HasOtherChannels
    // answers false again.
    mOtherChannels.reset();
}

// Null means there is nothing to store into: either the channel is diffuse, or null is being
// stored while no table exists. In the second case the callers can do nothing, since the slot
// already reads as null.
KVizLayer::OtherChannels* KVizLayer::TableFor(int channel, bool storesElement) {
    if (channel == KVizLayerElement::eDiffuseTexture) return nullptr;
    if (!mOtherChannels && storesElement) mOtherChannels = std::make_unique<OtherChannels>();
    return mOtherChannels.get();
}

void KVizLayer::StoreUVs(int channel, KVizLayerElementUV* element) {
    if (channel == KVizLayerElement::eDiffuseTexture) {
        mDiffuseUVs = element;
    } else if (OtherChannels* table = TableFor(channel, element != nullptr)) {
        // Slots count from the first code after the gap: channel 10 uses slot 0 and channel 17
        // uses slot 7.
        table->mUVs[OtherSlotOf(channel)] = element;
    }
}

void KVizLayer::StoreTextures(int channel, KVizLayerElementTexture* element) {
    if (channel == KVizLayerElement::eDiffuseTexture) {
        mDiffuseTextures = element;
    } else if (OtherChannels* table = TableFor(channel, element != nullptr)) {
        table->mTextures[OtherSlotOf(channel)] = element;
    }
}

const KVizLayerChannelInfo* KVizLayer::GetChannels() {
    return kChannels;
}

const KVizLayerChannelInfo* KVizLayer::GetChannelInfo(int channel) {
    for (const KVizLayerChannelInfo& info : kChannels) {
        if (info.mCode == channel) return &info;
    }
    return nullptr;
}

const char* KVizLayer::GetBlockName(int kind) {
    for (const KindBlock& block : kKindBlocks) {
        if (block.mKind == kind) return block.mName;
    }
    return nullptr;
}

KVizLayerElementUV* KVizLayer::GetUVs(int channel) const {
    // Code 0 stands for diffuse in this getter alone; SetUVs, GetTextures and SetTextures treat it
    // as no channel.
    if (channel == 0) channel = KVizLayerElement::eDiffuseTexture;
    return IsTextureChannel(channel) ? UVAt(channel) : nullptr;
}

void KVizLayer::SetUVs(KVizLayerElementUV* element, int channel) {
    if (IsTextureChannel(channel)) StoreUVs(channel, element);
}

KVizLayerElementTexture* KVizLayer::GetTextures(int channel) const {
    return IsTextureChannel(channel) ? TexturesAt(channel) : nullptr;
}

void KVizLayer::SetTextures(int channel, KVizLayerElementTexture* element) {
    if (IsTextureChannel(channel)) SetChannelTextures(channel, element);
}

void KVizLayer::SetChannelTextures(int channel, KVizLayerElementTexture* element) {
    StoreTextures(channel, element);
    // GetChannelInfo cannot answer null here: SetTextures has checked the code, and the named
    // setters pass fixed codes from the table.
    if (element) element->SetChannelDataType(*GetChannelInfo(channel)->mDataType);
}

KVizLayerElement* KVizLayer::GetLayerElementOfType(int kind, bool isUV) const {
    switch (kind) {
        case KVizLayerElement::eNormal:
            return mNormals;
        case KVizLayerElement::eMaterial:
            return mMaterials;
        case KVizLayerElement::ePolygonGroup:
            return mPolygonGroups;
        case KVizLayerElement::eUV:
            return GetUVs(KVizLayerElement::eDiffuseTexture);
        case KVizLayerElement::eVertexColor:
            return mVertexColors;
        case KVizLayerElement::eSmoothing:
            return mSmoothing;
        case KVizLayerElement::eUserData:
            return mUserData;
        case KVizLayerElement::eVisibility:
            return mVisibility;
        default:
            break;
    }
    // Kind 3 and kinds 10 to 23 pass this test. The flag matters for them alone: kind 1 gives the
    // normals with or without it, and kind 5 the diffuse UVs.
    if (!IsTextureChannel(kind)) return nullptr;
    if (isUV) return GetUVs(kind);
    return GetTextures(kind);
}

bool KVizLayer::Copy(const KVizLayer& source, KVizSdkManagerBase* manager) {
    if (&source == this) return true;
    // The old pointers go before the factory is looked up, so a manager that makes no elements
    // leaves this layer empty.
    Clear();
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(manager);
    if (!factory) return false;
    // A failure from here on does not stop the copy: the remaining elements are still tried, and
    // the result tells whether all of them succeeded.
    bool ok = true;
    mNormals = CopyElement(
        source.mNormals, [&] { return factory->CreateLayerElementNormal(""); }, ok);
    mMaterials = CopyElement(
        source.mMaterials, [&] { return factory->CreateLayerElementMaterial(""); }, ok);
    mPolygonGroups = CopyElement(
        source.mPolygonGroups, [&] { return factory->CreateLayerElementPolygonGroup(""); }, ok);
    auto makeUV = [&] { return factory->CreateLayerElementUV(""); };
    mDiffuseUVs = CopyElement(source.mDiffuseUVs, makeUV, ok);
    mVertexColors = CopyElement(
        source.mVertexColors, [&] { return factory->CreateLayerElementVertexColor(""); }, ok);
    mSmoothing = CopyElement(
        source.mSmoothing, [&] { return factory->CreateLayerElementSmoothing(""); }, ok);
    mVisibility = CopyElement(
        source.mVisibility, [&] { return factory->CreateLayerElementVisibility(""); }, ok);
    if (source.mUserData) {
        // The user-data copy takes columns, id and index array, not the modes or the name.
        mUserData = factory->CopyLayerElementUserData("", source.mUserData);
        if (!mUserData) ok = false;
    }
    // Diffuse textures are part of this pass, though the diffuse UVs were copied above. A null
    // copy makes no table, so a source with nothing but diffuse elements gives a layer without
    // one. StoreTextures does not set the channel's data type as the public setters do.
    for (const KVizLayerChannelInfo& info : kChannels) {
        StoreTextures(info.mCode, CopyElement(source.TexturesAt(info.mCode), [&] {
                          return factory->CreateLayerElementTexture("");
                      }, ok));
    }
    for (const KVizLayerChannelInfo& info : kChannels) {
        // The diffuse UVs already have their copy; another one would replace it in the layer and
        // leave the first with the manager, unused by this layer.
        if (info.mCode == KVizLayerElement::eDiffuseTexture) continue;
        StoreUVs(info.mCode, CopyElement(source.UVAt(info.mCode), makeUV, ok));
    }
    return ok;
}

KVizLayerElementFactory* KVizGetLayerElementFactory(KVizSdkManagerBase* manager) {
    // The cross cast walks the class hierarchy, and every mesh a pass builds asks for it. Its
    // answer depends only on the object and its class: a manager made later at the same address
    // is either of the same class, with its factory at the same address, or missed.
    struct LastAnswer {
        const KVizSdkManagerBase* manager = nullptr;
        const std::type_info* type = nullptr;
        KVizLayerElementFactory* factory = nullptr;
    };
    // One answer for each thread, so reading and replacing it needs no lock.
    static thread_local LastAnswer last;
    if (!manager) return nullptr;
    // The null test must come first, because typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    const std::type_info* type = &typeid(*manager);
    // A null factory is remembered as well, so a manager that makes no elements is not cast again
    // on each call.
    if (last.manager != manager || last.type != type) {
        last = {manager, type, dynamic_cast<KVizLayerElementFactory*>(manager)};
    }
    return last.factory;
}
