/*
 * Keeps a texture's settings partly in its own fields and partly in named properties of a mirror
 * object that the constructor creates. UV swap, material and texture use, wrap and blend modes are
 * written straight into the mirror's stored values; mapping type and planar normal stay in fields
 * and are also translated into one mirror value. Placement goes to the default take's curves and
 * to mirror properties, so both the take and the mirror must exist before Reset runs. Assignment
 * copies the takes first, then the other values. Destruct clears the mirror pointer, which the
 * accessors test before use.
 */
#include "scene/kviz_texture.h"

#include <cctype>
#include <cstring>
#include <string>

#include "animation/kfcurve_node.h"
#include "core/object/kload_time.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kdata_type.h"
#include "scene/kviz_attribute_mirror_internal.h"
#include "scene/kviz_mirror_helpers_internal.h"
#include "scene/kviz_node_attribute_internal.h"
#include "scene/kviz_texture_internal.h"
#include "scene/kviz_video.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

// Indexed by the stored value, so the order has to follow ETextureUse6 and not the public
// ETextureUse: index 3 is "Shadow Map", while the public eShadowMap is 1.
const char* const kTextureUseNames[] = {"Color",      "Spherical Reflection Map",
                                        "Sphere Map", "Shadow Map",
                                        "Light Map",  "Bump Map (NormalMap)"};
const char* const kBlendModeNames[] = {"Translucent", "Additive", "Modulate", "Modulate2"};
// The order follows EUnifiedMappingType, where Z comes before X and Y: 1 is "Z", 2 is "X", 3 is
// "Y".
const char* const kUnifiedMappingNames[] = {"UV",        "Z",           "X",           "Y",
                                            "Spherical", "Cylindrical", "Environment", "Projection",
                                            "Box",       "Face",        "None"};
const char* const kWrapModeNames[] = {"Repeat", "Clamp"};

// The four item functions give the enum properties their display names. They use the index alone
// and ignore the owner and property arguments.
const char* TextureUseItem(KPlug*, int index, int, KProperty*) {
    return KVizTexture_internal::TextureUseName(index);
}
const char* BlendModeItem(KPlug*, int index, int, KProperty*) {
    return KVizTexture_internal::BlendModeName(index);
}
const char* UnifiedMappingItem(KPlug*, int index, int, KProperty*) {
    return KVizTexture_internal::UnifiedMappingName(index);
}
const char* WrapModeItem(KPlug*, int index, int, KProperty*) {
    return KVizTexture_internal::WrapModeName(index);
}

// The pivots read back with a fourth component of 1 and keep theirs when written.
template <KPropertyTemplate<KgeTVector> KVizTexture_internal::*Member>
KgeTVector PivotGetter(KPlug* owner) {
    KgeTVector value = (static_cast<KVizTexture_internal*>(owner)->*Member).GetStoredValue();
    value[3] = 1.0;
    return value;
}
template <KPropertyTemplate<KgeTVector> KVizTexture_internal::*Member>
void PivotSetter(KPlug* owner, const KgeTVector& value) {
    // Taken by reference, so the loop changes the stored vector itself. Writing (5, 6, 7, 9)
    // stores 5, 6 and 7 and drops the 9; the getter still reports 1 as the fourth component.
    KgeTVector& stored = (static_cast<KVizTexture_internal*>(owner)->*Member).GetStoredValue();
    for (int i = 0; i < 3; ++i) stored[i] = value[i];
}

// The pointer to member lets one table serve creating the properties, writing them in SetPlacement
// and copying them in operator=.
struct PlacementRow {
    const char* mName;
    const char* mDataType;
    KProperty* KVizTexture_internal::*mSlot;
};

// The first three rows must stay in EPlacement order, because SetPlacement indexes the table by
// channel: eScaling is 2 and picks mScaling. Alpha has no channel number and comes last; its
// accessors use mAlpha directly.
const PlacementRow kPlacementRows[] = {
    {"Translation", "Vector", &KVizTexture_internal::mTranslation},
    {"Rotation", "Vector", &KVizTexture_internal::mRotation},
    {"Scaling", "Vector", &KVizTexture_internal::mScaling},
    {"Texture alpha", "Number", &KVizTexture_internal::mAlpha},
};

}  // namespace

KPlug::TypeInfo& KVizTexture_internal::GetTypeRecord() {
    // The static reference is bound on the first call, and later calls return the same record.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizTexture_internal");
    return record;
}

KVizTexture_internal::KVizTexture_internal(KVizTexture* texture)
    : KVizTakeNodeContainer_internal(texture) {
    GetTypeRecord();
    CreatePlacementProperties();
    RegisterProperties();
}

void KVizTexture_internal::CreatePlacementProperties() {
    for (const PlacementRow& row : kPlacementRows) {
        // The slot keeps whatever pointer comes back; code that uses the slots checks it for null
        // first.
        this->*row.mSlot = AddAnimatableProperty(*this, row.mName, row.mDataType);
    }
}

void KVizTexture_internal::RegisterProperties() {
    using M = KVizTexture_internal;
    KBindStoredEnum<&M::mTextureTypeUse>(this, "TextureTypeUse", &TextureUseItem);
    KBindStoredEnum<&M::mBlendMode>(this, "CurrentTextureBlendMode", &BlendModeItem);
    KBindStoredProperty<&M::mUseMaterial>(this, "UseMaterial");
    KBindStoredProperty<&M::mUseMipMap>(this, "UseMipMap");
    KBindStoredEnum<&M::mMappingType>(this, "CurrentMappingType", &UnifiedMappingItem);
    KBindStoredProperty<&M::mUVSwap>(this, "UVSwap");
    KBindStoredEnum<&M::mWrapModeU>(this, "WrapModeU", &WrapModeItem);
    KBindStoredEnum<&M::mWrapModeV>(this, "WrapModeV", &WrapModeItem);
    mRotationPivot.Init("TextureRotationPivot", this, &PivotGetter<&M::mRotationPivot>,
                        &PivotSetter<&M::mRotationPivot>);
    AddProperty(&mRotationPivot);
    mScalingPivot.Init("TextureScalingPivot", this, &PivotGetter<&M::mScalingPivot>,
                       &PivotSetter<&M::mScalingPivot>);
    AddProperty(&mScalingPivot);
    // Accepts sources of the texture mirror's class; neither destinations nor one-way.
    mVideoList.Init("VideoProperty", this, nullptr, nullptr);
    mVideoList.SetType(eKPropertyObject);
    mVideoList.SetItemType(1, *GetTypeRecord().mTypeId);
    mVideoList.ModifyPlugFlags(0x01, true);
    mVideoList.ModifyPlugFlags(0x06, false);
    AddProperty(&mVideoList);
}

KVizTexture_internal::~KVizTexture_internal() {
    // A mirror that was closed earlier skips both steps, so it is not closed a second time here.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KVizTexture_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

const char* KVizTexture_internal::TextureUseName(int value) {
    return KEnumValueName(kTextureUseNames, value);
}
const char* KVizTexture_internal::BlendModeName(int value) {
    return KEnumValueName(kBlendModeNames, value);
}
const char* KVizTexture_internal::UnifiedMappingName(int value) {
    return KEnumValueName(kUnifiedMappingNames, value);
}
const char* KVizTexture_internal::WrapModeName(int value) {
    return KEnumValueName(kWrapModeNames, value);
}

// ---- texture ------------------------------------------------------------------------------------

namespace {

const char* const kDefaultTypeText = "TextureVideoClip";
// Indexed by EPlacement. CreateTakeNodeCurves names the nodes from this table and SetPlacement and
// GetPlacement look the curves up by the same names, so a changed entry applies to both sides.
const char* const kPlacementChannels[3] = {"Translation", "Rotation", "Scaling"};
const char* const kComponents[3] = {"X", "Y", "Z"};
constexpr float kComponentColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr float kAlphaColor[3] = {0.75f, 0, 0};

// Public texture uses and the values of "TextureTypeUse" map onto each other by the same swap of
// 1 with 3 and 2 with 4; anything unknown is 0 either way.
constexpr int kTextureUseSwap[6] = {0, 3, 4, 1, 2, 5};

// The swap is its own inverse, so the setter and the getter share this function: eLightMap (2) is
// stored as 4, and 4 reads back as 2. The range test comes first to keep the index inside the
// table.
int SwapTextureUse(int value) {
    return value >= 0 && value < 6 ? kTextureUseSwap[value] : 0;
}

// "CurrentMappingType" of each public mapping type; -1 for planar, which goes by its normal.
constexpr int kUnifiedByMapping[8] = {
    KVizTexture::eUnifiedNone,      -1,
    KVizTexture::eUnifiedSpherical, KVizTexture::eUnifiedCylindrical,
    KVizTexture::eUnifiedBox,       KVizTexture::eUnifiedFace,
    KVizTexture::eUnifiedUV,        KVizTexture::eUnifiedEnvironment};

// Attaches the curve to the node before setting its color and default value. When no curve can be
// created the node is left without one and null is returned.
KFCurve* NewCurve(KFCurveNode* node, const float* color, float defaultValue) {
    KFCurve* curve = KFCurve::Create();
    if (!curve) return nullptr;
    node->SetCurve(curve);
    curve->SetColor(color);
    curve->SetDefaultValue(defaultValue);
    return curve;
}

// The name without its trailing run of digits and white space.
std::string NameStem(const char* name) {
    // A null name counts as empty. "Wood 12" gives "Wood", "Wood2b" stays whole because the run
    // must be at the end, and a name made only of digits gives an empty stem.
    std::string stem = name ? name : "";
    while (!stem.empty()) {
        // The cast matters for non-ASCII names: passing a negative char to isdigit or isspace is
        // undefined behavior.
        const auto last = static_cast<unsigned char>(stem.back());
        if (!std::isdigit(last) && !std::isspace(last)) break;
        stem.pop_back();
    }
    return stem;
}

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTexture)

KVizTexture::KVizTexture(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizTextureTakeNodeErrorState()),
      mTypeText(kDefaultTypeText),
      mInternal(new KVizTexture_internal(this)) {
    // Comes before Reset, whose placement setters write curve defaults into the default take and
    // skip that half when there is no take.
    CreateDefaultTakeNode();
    Reset();
    SyncPropertiesFromInternal();
}

KVizTexture::~KVizTexture() = default;

// The file name, relative file name, media name, "UseMipMap" and the pivots are not touched, so a
// reset texture still refers to the same image.
void KVizTexture::Reset() {
    mAlphaSource = eNone;
    SetCropping(0, 0, 0, 0);
    SetTranslation(0.0, 0.0, 0.0);
    SetRotation(0.0, 0.0, 0.0);
    SetScale(1.0, 1.0, 1.0);
    SetDefaultAlpha(1.0);
    // Stored directly: "CurrentMappingType" keeps its "UV".
    mMappingType = eUV;
    mPlanarMappingNormal = ePlanarNormalX;
    if (mInternal) {
        mInternal->mUseMaterial.GetStoredValue() = false;
        mInternal->mUVSwap.GetStoredValue() = false;
        // Written directly without the swap, so the constant has to come from ETextureUse6. Its 0
        // reads back as eStandard.
        mInternal->mTextureTypeUse.GetStoredValue() = eUse6Color;
        mInternal->mBlendMode.GetStoredValue() = eAdditive;
        mInternal->mWrapModeU.GetStoredValue() = eRepeat;
        mInternal->mWrapModeV.GetStoredValue() = eRepeat;
    }
    mTypeText = kDefaultTypeText;
    mModelUVScaling = KVizVec2(1.0, 1.0);
    mModelUVTranslation = KVizVec2(0.0, 0.0);
}

KVizTexture& KVizTexture::operator=(const KVizTexture& other) {
    if (&other == this) return *this;
    CopyFrom(other);
    // The copied curves carry the other's placement; its properties follow them, so that the
    // default alpha, read from its property, matches the copied alpha curve.
    if (mInternal && other.mInternal) {
        // Runs over all four rows, alpha included. A row is skipped when either side lacks the
        // property or the source value can't be read, which leaves the old value in place.
        for (const PlacementRow& row : kPlacementRows) {
            KProperty* from = other.mInternal->*row.mSlot;
            KProperty* to = mInternal->*row.mSlot;
            double values[4] = {0.0, 0.0, 0.0, 1.0};
            if (from && to && from->GetAsDoubles(values)) to->SetAsDoubles(values);
        }
    }
    // An empty name is refused by SetFileName, so this texture then keeps the file name it had. A
    // clip connected to this texture is given the new name as well.
    SetFileName(other.GetFileName());
    mMediaName = other.mMediaName;
    SetSwapUV(other.GetSwapUV());
    SetAlphaSource(other.GetAlphaSource());
    // The field holds left, top, right, bottom while the parameters run left, right, top, bottom,
    // hence the index order 0, 2, 1, 3.
    SetCropping(other.mCropping[0], other.mCropping[2], other.mCropping[1], other.mCropping[3]);
    // For a planar mapping this first translates this texture's old normal, and the next call puts
    // it right. With an old normal of X and a source on Z, "CurrentMappingType" goes to 2 and then
    // to 1.
    SetMappingType(other.GetMappingType());
    SetPlanarMappingNormal(other.GetPlanarMappingNormal());
    SetMaterialUse(other.GetMaterialUse());
    SetTextureUse(other.GetTextureUse());
    SetBlendMode(other.GetBlendMode());
    SetWrapMode(other.GetWrapModeU(), other.GetWrapModeV());
    mTypeText = other.mTypeText;
    mModelUVScaling = other.mModelUVScaling;
    mModelUVTranslation = other.mModelUVTranslation;
    return *this;
}

// ---- file names ---------------------------------------------------------------------------------

bool KVizTexture::SetFileName(const char* name) {
    if (!name || !*name) return false;
    mFileName = KString(name);
    // Looks at source 0 of the clip class only. With no clip connected the name is still stored
    // and the result is still true.
    if (auto* video = dynamic_cast<KVizVideo*>(GetSrcObject(KVizVideo::ClassId, 0))) {
        const char* current = video->GetFileName();
        if (!current || std::strcmp(current, mFileName.Buffer()) != 0) {
            video->SetFileName(mFileName.Buffer());
        }
    }
    return true;
}

bool KVizTexture::SetRelativeFileName(const char* name) {
    if (!name || !*name) return false;
    mRelativeFileName = KString(name);
    if (auto* video = dynamic_cast<KVizVideo*>(GetSrcObject(KVizVideo::ClassId, 0))) {
        if (std::strcmp(video->GetRelativeFileName(), mRelativeFileName.Buffer()) != 0) {
            video->SetRelativeFileName(mRelativeFileName.Buffer());
        }
    }
    return true;
}

void KVizTexture::SetMediaName(const char* name) {
    // Unlike the two file name setters, null or empty text is accepted here and clears the name.
    mMediaName = KString(name ? name : "");
}

// ---- settings -----------------------------------------------------------------------------------

void KVizTexture::SetCropping(int a, int b, int c, int d) {
    // The middle two arguments trade places: SetCropping(10, 200, 20, 100) stores {10, 20, 200,
    // 100}, which is left, top, right, bottom. The values are not checked for order or range.
    mCropping[0] = a;
    mCropping[1] = c;
    mCropping[2] = b;
    mCropping[3] = d;
}

void KVizTexture::SetUnifiedMapping(EUnifiedMappingType type) {
    if (mInternal) mInternal->mMappingType.GetStoredValue() = type;
}

void KVizTexture::SetPlanarUnifiedMapping(int normal) {
    // The two numberings differ, so a cast would pick the wrong axis: normals X, Y, Z are 0, 1, 2,
    // but their unified values are 2, 3, 1.
    switch (normal) {
        case ePlanarNormalX:
            SetUnifiedMapping(eUnifiedX);
            break;
        case ePlanarNormalY:
            SetUnifiedMapping(eUnifiedY);
            break;
        case ePlanarNormalZ:
            SetUnifiedMapping(eUnifiedZ);
            break;
        default:
            break;
    }
}

void KVizTexture::SetMappingType(EMappingType type) {
    mMappingType = type;
    // Planar has to return before the table lookup, since its table entry is -1 and not a mapping
    // value.
    if (type == ePlanar) {
        SetPlanarUnifiedMapping(mPlanarMappingNormal);
        return;
    }
    // The enumeration accepts any int, so the range is tested before indexing. eBox (4) becomes 8;
    // a value of 42 becomes eUnifiedNone, although GetMappingType still reports 42.
    const bool known = type >= eNull && type <= eEnvironment;
    SetUnifiedMapping(known ? static_cast<EUnifiedMappingType>(kUnifiedByMapping[type])
                            : eUnifiedNone);
}

void KVizTexture::SetPlanarMappingNormal(EPlanarMappingNormal normal) {
    mPlanarMappingNormal = normal;
    // With another mapping type the normal is only remembered, and a later SetMappingType(ePlanar)
    // picks it up.
    if (mMappingType == ePlanar) SetPlanarUnifiedMapping(normal);
}

void KVizTexture::SetSwapUV(bool swap) {
    if (mInternal) mInternal->mUVSwap.GetStoredValue() = swap;
}

bool KVizTexture::GetSwapUV() const {
    return mInternal && mInternal->mUVSwap.GetStoredValue();
}

void KVizTexture::SetMaterialUse(EMaterialUse use) {
    // Reduces the enumeration to a bool, so a value of 7 is stored as false and reads back as
    // eDefaultMaterial.
    if (mInternal) mInternal->mUseMaterial.GetStoredValue() = use == eModelMaterial;
}

KVizTexture::EMaterialUse KVizTexture::GetMaterialUse() const {
    const bool model = mInternal && mInternal->mUseMaterial.GetStoredValue();
    return model ? eModelMaterial : eDefaultMaterial;
}

void KVizTexture::SetTextureUse(ETextureUse use) {
    // A use outside 0 to 5 is stored as 0 and so reads back as eStandard.
    if (mInternal) mInternal->mTextureTypeUse.GetStoredValue() = SwapTextureUse(use);
}

KVizTexture::ETextureUse KVizTexture::GetTextureUse() const {
    const int stored = mInternal ? mInternal->mTextureTypeUse.GetStoredValue() : 0;
    return static_cast<ETextureUse>(SwapTextureUse(stored));
}

void KVizTexture::SetWrapMode(EWrapMode u, EWrapMode v) {
    if (!mInternal) return;
    mInternal->mWrapModeU.GetStoredValue() = u;
    mInternal->mWrapModeV.GetStoredValue() = v;
}

KVizTexture::EWrapMode KVizTexture::GetWrapModeU() const {
    // Without a mirror the answer is 0, which is eRepeat.
    return static_cast<EWrapMode>(mInternal ? mInternal->mWrapModeU.GetStoredValue() : 0);
}

KVizTexture::EWrapMode KVizTexture::GetWrapModeV() const {
    return static_cast<EWrapMode>(mInternal ? mInternal->mWrapModeV.GetStoredValue() : 0);
}

void KVizTexture::SetBlendMode(EBlendMode mode) {
    if (mInternal) mInternal->mBlendMode.GetStoredValue() = mode;
}

KVizTexture::EBlendMode KVizTexture::GetBlendMode() const {
    // The fallback without a mirror is eAdditive, the same mode Reset stores.
    return static_cast<EBlendMode>(mInternal ? mInternal->mBlendMode.GetValue() : eAdditive);
}

// ---- placement ----------------------------------------------------------------------------------

void KVizTexture::SetPlacement(EPlacement channel, double x, double y, double z) {
    const double values[3] = {x, y, z};
    // The curve half and the property half are independent: a missing take or curve does not stop
    // the property from being written, nor the other way round.
    if (KVizTakeNode* take = GetDefaultTakeNode()) {
        for (int i = 0; i < 3; ++i) {
            KFCurve* curve =
                take->GetChannelCurve(nullptr, kPlacementChannels[channel], kComponents[i]);
            // Curves hold single precision, so a translation of 0.1 reads back through
            // GetTranslation as roughly 0.1000000015.
            if (curve) curve->SetDefaultValue(static_cast<float>(values[i]));
        }
    }
    KProperty* property = mInternal ? mInternal->*kPlacementRows[channel].mSlot : nullptr;
    if (!property) return;
    double stored[4] = {0.0, 0.0, 0.0, 1.0};
    // Reads the current value first so that the fourth component survives; the loop then replaces
    // just the first three.
    property->GetAsDoubles(stored);
    for (int i = 0; i < 3; ++i) stored[i] = values[i];
    property->SetAsDoubles(stored);
}

KVizVec4 KVizTexture::GetPlacement(EPlacement channel) const {
    KVizVec4 value;
    KVizTakeNode* take = GetDefaultTakeNode();
    if (!take) return value;
    // Fills three components. The fourth, and any component whose curve is missing, keeps what a
    // default-constructed KVizVec4 holds.
    for (int i = 0; i < 3; ++i) {
        const KFCurve* curve =
            take->GetChannelCurve(nullptr, kPlacementChannels[channel], kComponents[i]);
        if (curve) value[i] = curve->GetDefaultValue();
    }
    return value;
}

void KVizTexture::SetTranslation(double x, double y, double z) {
    SetPlacement(eTranslation, x, y, z);
}
void KVizTexture::SetRotation(double x, double y, double z) {
    SetPlacement(eRotation, x, y, z);
}
void KVizTexture::SetScale(double x, double y, double z) {
    SetPlacement(eScaling, x, y, z);
}
KVizVec4 KVizTexture::GetTranslation() const {
    return GetPlacement(eTranslation);
}
KVizVec4 KVizTexture::GetRotation() const {
    return GetPlacement(eRotation);
}
KVizVec4 KVizTexture::GetScale() const {
    return GetPlacement(eScaling);
}

void KVizTexture::SetDefaultAlpha(double alpha) {
    if (KVizTakeNode* take = GetDefaultTakeNode()) {
        if (KFCurve* curve = take->GetTextureAlphaCurve()) {
            curve->SetDefaultValue(static_cast<float>(alpha));
        }
    }
    // The property gets the full double, and GetDefaultAlpha reads it from there, so alpha is not
    // rounded the way the curve value above is.
    if (mInternal && mInternal->mAlpha) mInternal->mAlpha->SetAsDouble(alpha);
}

double KVizTexture::GetDefaultAlpha() const {
    // Changing the alpha curve's default directly does not show up here. Without a mirror or alpha
    // property the texture counts as opaque.
    return mInternal && mInternal->mAlpha ? mInternal->mAlpha->GetAsDouble() : 1.0;
}

// ---- comparison ---------------------------------------------------------------------------------

bool KVizTexture::IsEquivalentTo(const KVizTexture& other) const {
    // A texture without a mirror is equivalent to nothing, not even to itself.
    if (!mInternal || !other.mInternal) return false;
    // "Brick 1" and "Brick 27" pass this test, so numbered duplicates of one texture can match.
    if (NameStem(GetName()) != NameStem(other.GetName())) return false;
    const KVizVec4 t = GetTranslation(), ot = other.GetTranslation();
    const KVizVec4 r = GetRotation(), orr = other.GetRotation();
    const KVizVec4 s = GetScale(), os = other.GetScale();
    // Comparisons are exact, without a tolerance. The z parts of translation and scaling are left
    // out, while rotation below is compared on all three axes.
    if (!(t[0] == ot[0] && t[1] == ot[1])) return false;
    if (!(r[0] == orr[0] && r[1] == orr[1] && r[2] == orr[2])) return false;
    if (!(s[0] == os[0] && s[1] == os[1])) return false;
    if (!(GetDefaultAlpha() == other.GetDefaultAlpha())) return false;
    // Comparing bytes is the same as comparing the four ints, since an int array has no padding
    // between its elements.
    if (std::memcmp(mCropping, other.mCropping, sizeof mCropping) != 0) return false;
    if (mAlphaSource != other.mAlphaSource || mMappingType != other.mMappingType ||
        mPlanarMappingNormal != other.mPlanarMappingNormal) {
        return false;
    }
    // Blend mode, wrap modes and the relative file name take no part: two textures that differ
    // just in eRepeat against eClamp are equivalent. Code that merges equivalent textures has to
    // check those values itself.
    return GetMaterialUse() == other.GetMaterialUse() && GetTextureUse() == other.GetTextureUse() &&
           GetSwapUV() == other.GetSwapUV() && mFileName == other.mFileName &&
           mMediaName == other.mMediaName && mTypeText == other.mTypeText &&
           mModelUVScaling == other.mModelUVScaling &&
           mModelUVTranslation == other.mModelUVTranslation;
}

// ---- KVizObject operations ----------------------------------------------------------------------

void KVizTexture::Destruct(bool recursive, bool dependents) {
    // Layer elements name it by its address: the manager clears them once the destruction ends.
    if (KVizSdkManagerBase* manager = GetSdkManager()) {
        manager->NoteDestroyedReferent(static_cast<const KVizTexture*>(this));
    }
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    // Cleared after the base call, during which GetInternalPlugImpl still returns the mirror. From
    // here on the mirror setters do nothing and their getters return fallback values.
    mInternal = nullptr;
}

KVizObject* KVizTexture::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizTexture* copy = Create(GetSdkManager(), GetName());
    // The copy receives what operator= carries over; its relative file name, "UseMipMap" and
    // pivots stay as the constructor left them.
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizTexture::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizTexture::GetInternalObjectImpl() const {
    return mInternal;
}

void KVizTexture::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    // Builds one group node per channel with three component nodes below it. A node that can't be
    // created is skipped and the rest are still built, which is why the placement code checks each
    // curve for null.
    for (int channel = eTranslation; channel <= eScaling; ++channel) {
        const char* name = kPlacementChannels[channel];
        // Layer types 1, 2, 3: added, composed as rotations, multiplied.
        KFCurveNode* group = KFCurveNode::Create(name, KDataType::Find(name), channel + 1, 0);
        if (!group) continue;
        // Scaling starts at 1 and the other two at 0, so a new take leaves the texture where it
        // is.
        const float defaultValue = channel == eScaling ? 1.0f : 0.0f;
        for (int i = 0; i < 3; ++i) {
            KFCurveNode* component = KFCurveNode::Create(kComponents[i], nullptr, 0, 0);
            if (!component) continue;
            // The curve belongs to the component node; the group node gets no curve of its own
            // here.
            NewCurve(component, kComponentColors[i], defaultValue);
            group->Add(component);
        }
        root->Add(group);
    }
    // Alpha is a single number, so its curve sits on the node itself with no X, Y, Z level below.
    // It starts at 1, matching the alpha that Reset sets.
    if (KFCurveNode* alpha = KFCurveNode::Create("Alpha", KDataType::Find("Number"), 1, 0)) {
        NewCurve(alpha, kAlphaColor, 1.0f);
        root->Add(alpha);
    }
}
