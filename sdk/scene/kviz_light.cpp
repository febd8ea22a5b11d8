/*
 * Implements a scene light over two stores: a mirror object that holds typed properties, and the
 * animation curves of the node's default take. Plain settings such as the light type and the draw
 * flags go straight to the mirror. Colour, intensity, cone angle and fog are written to both where
 * they exist, and reads prefer the curve. Decay, attenuation and shadow values are instead named
 * properties of the light itself, created in the constructor and set by name. Names are looked up
 * by property index, so kRows must keep the order of the mirror's enum.
 */
#include "scene/kviz_light.h"

#include <new>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "platform/crt_string.h"
#include "scene/kviz_attribute_channels.h"
#include "scene/kviz_attribute_mirror_internal.h"
#include "scene/kviz_light_internal.h"
#include "scene/kviz_node.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

using Mirror = KVizLight_internal;

const char* const kLightTypeNames[] = {"Point Light", "Infinite Light", "Spot Light"};

const char* LightTypeItem(KPlug*, int index, int, KProperty*) {
    return Mirror::GetLightTypeName(index);
}

enum class Kind { eAnimated, eEnum, eBool, eObjectList };

struct PropertyRow {
    const char* mName;
    Kind mKind;
    // Read for animated rows only, so the other rows leave it null.
    const char* mDataType;
};

// In the order of KVizLight_internal::EProperty.
constexpr PropertyRow kRows[Mirror::ePropertyCount] = {
    {"Intensity", Kind::eAnimated, "Intensity"},
    {"Cone angle", Kind::eAnimated, "Cone angle"},
    {"Fog", Kind::eAnimated, "Fog"},
    {"LightType", Kind::eEnum, nullptr},
    {"CastLightOnObject", Kind::eBool, nullptr},
    {"DrawGroundProjection", Kind::eBool, nullptr},
    {"DrawFrontFacingVolumetricLight", Kind::eBool, nullptr},
    {"DrawVolumetricLight", Kind::eBool, nullptr},
    {"GoboProperty", Kind::eObjectList, nullptr},
};

// Plug flags of the gobo list: it takes sources, has no destinations and is not one-way.
constexpr std::uint32_t kAcceptsSources = 0x01;
constexpr std::uint32_t kDestinationsAndOneWay = 0x06;

}  // namespace

KPlug::TypeInfo& KVizLight_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizLight_internal");
    return record;
}

KPlug::TypeInfo* KVizLight_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

const char* KVizLight_internal::GetLightTypeName(int value) {
    return value >= 0 && value < 3 ? kLightTypeNames[value] : nullptr;
}

KVizLight_internal::KVizLight_internal(KVizObject* owner) : KVizNodeAttribute_internal(owner) {
    // Fetches the class record before properties are added, so the lookup is done by the time the
    // gobo list asks for its type id.
    GetTypeRecord();
    try {
        // C++ does not run this class's destructor when its constructor throws, hence the handler.
        AddProperties();
    } catch (...) {
        // The gobo list goes before the mirror's base would close it: closed here first.
        CloseEmbedded();
        throw;
    }
}

void KVizLight_internal::AddProperties() {
    for (int i = 0; i < ePropertyCount; ++i) {
        // The loop index is both the row and the EProperty value, so mProperties can later be read
        // by enum.
        const PropertyRow& row = kRows[i];
        switch (row.mKind) {
            case Kind::eAnimated:
                mProperties[i] = AddAnimatableProperty(*this, row.mName, row.mDataType);
                break;
            case Kind::eEnum:
                // Enum and bool properties are created with mEmbedded, which the destructor later
                // hands to DropEmbeddedProperties; the gobo list is a member instead.
                mProperties[i] = AddEnumProperty(*this, row.mName, &LightTypeItem, mEmbedded);
                break;
            case Kind::eBool:
                mProperties[i] = AddEmbeddedProperty<bool>(*this, row.mName, mEmbedded);
                break;
            case Kind::eObjectList:
                // The list is a member, so it is set up by hand: named and typed before
                // AddProperty attaches it, then given its item type and plug flags.
                mGobo.Init(row.mName, this, nullptr, nullptr);
                mGobo.SetType(eKPropertyObject);
                AddProperty(&mGobo);
                mGobo.SetItemType(1, *GetTypeRecord().mTypeId);
                mGobo.ModifyPlugFlags(kAcceptsSources, true);
                mGobo.ModifyPlugFlags(kDestinationsAndOneWay, false);
                mProperties[i] = &mGobo;
                break;
        }
    }
}

KVizLight_internal::~KVizLight_internal() {
    CloseEmbedded();
    DropEmbeddedProperties(mEmbedded);
}

bool KVizLight_internal::GetBool(int property) const {
    // The cast is unchecked, so the index must be that of a row of bool kind.
    return static_cast<KPropertyTemplate<bool>*>(mProperties[property])->GetStoredValue();
}

void KVizLight_internal::SetBool(int property, bool value) {
    static_cast<KPropertyTemplate<bool>*>(mProperties[property])->GetStoredValue() = value;
}

int KVizLight_internal::GetLightType() const {
    return static_cast<KPropertyTemplate<int>*>(mProperties[eLightType])->GetStoredValue();
}

void KVizLight_internal::SetLightType(int value) {
    static_cast<KPropertyTemplate<int>*>(mProperties[eLightType])->GetStoredValue() = value;
}

// ---- light: identity ----------------------------------------------------------------------------

namespace {

// The decay, attenuation and shadow properties with their first values.
struct TypedRow {
    const char* mName;
    const KVizPropertyDataType* mType;
    int mValueType;
    // Only the colour row uses all four numbers; the other value types read just the first.
    double mValue[4];
};
// The table serves twice: the constructor creates a property per row, and InitShadowProperties
// then writes the values.
const TypedRow kTypedRows[] = {
    {"DecayType", &DTEnum, eVizValueEnum, {0}},
    {"DecayStart", &DTNumber, eVizValueDouble, {1.0}},
    {"EnableNearAttenuation", &DTBool, eVizValueBool, {0}},
    {"NearAttenuationStart", &DTNumber, eVizValueDouble, {0}},
    {"NearAttenuationEnd", &DTNumber, eVizValueDouble, {0}},
    {"EnableFarAttenuation", &DTBool, eVizValueBool, {0}},
    {"FarAttenuationStart", &DTNumber, eVizValueDouble, {0}},
    {"FarAttenuationEnd", &DTNumber, eVizValueDouble, {0}},
    {"CastShadows", &DTBool, eVizValueBool, {0}},
    {"ShadowColor", &DTColorAndAlpha, eVizValueDouble4, {0, 0, 0, 1}},
};

// Writes the value, given as doubles, with the value type of the row.
void SetTyped(KVizProperty property, int valueType, const double* value) {
    // An invalid property is skipped silently, so callers can pass the result of FindProperty
    // unchecked.
    if (!property.IsValid()) return;
    switch (valueType) {
        case eVizValueEnum: {
            const int number = static_cast<int>(value[0]);
            property.Set(&number, eVizValueEnum);
            break;
        }
        case eVizValueBool:
            property.SetBool(value[0] != 0.0);
            break;
        case eVizValueDouble4:
            property.Set(value, eVizValueDouble4);
            break;
        default:
            property.SetDouble(value[0]);
            break;
    }
}

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLight)

KVizLight::KVizLight(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizLight_internal(this)) {
    SetCastLightOnObject(true);
    SetLightType(ePOINT);
    SetDefaultColor(KVizColorRGBA(1.0, 1.0, 1.0, 1.0));
    // 100, 45 and 50 equal the defaults in kChannels, so a new light and a new take curve are
    // given the same values.
    SetDefaultIntensity(100.0);
    SetDefaultConeAngle(45.0);
    SetDefaultFog(50.0);
    SetDrawGroundProjection(true);
    SetDrawVolumetricLight(true);
    SetDrawFrontFacingVolumetricLight(false);
    mFileName = "";
    SyncPropertiesFromInternal();
    // A light short of one of its properties would be written short of it: no light instead.
    for (const TypedRow& row : kTypedRows)
        if (!KVizProperty::Create(this, row.mName, *row.mType, "").IsValid()) throw std::bad_alloc();
    // Runs after the loop because SetTyped can only write properties that exist.
    InitShadowProperties();
}

void KVizLight::Destruct(bool recursive, bool dependents) {
    // The base goes first, while GetInternalObjectImpl can still return the mirror; once the
    // pointer is null, setters skip the mirror and getters fall back.
    KVizNodeAttribute::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizLight::Clone(int cloneType) {
    // Only clone type 2 makes a copy; other types give null, as does a failed Create.
    if (cloneType != 2) return nullptr;
    KVizLight* copy = Create(GetSdkManager(), "");
    if (copy) copy->Copy(*this);
    return copy;
}

KVizObject_internal* KVizLight::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizLight::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizLight::GetTypeName() const {
    return KString("Light");
}

KStringList KVizLight::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Light");
    return list;
}

// ---- light: values ------------------------------------------------------------------------------

void KVizLight::SetLightType(ELightType type) {
    if (mInternal) mInternal->SetLightType(type);
}
KVizLight::ELightType KVizLight::GetLightType() const {
    // Without a mirror the light reports a point light, and the bool getters below report false.
    return mInternal ? static_cast<ELightType>(mInternal->GetLightType()) : ePOINT;
}
void KVizLight::SetCastLightOnObject(bool cast) {
    if (mInternal) mInternal->SetBool(Mirror::eCastLightOnObject, cast);
}
bool KVizLight::GetCastLightOnObject() const {
    return mInternal && mInternal->GetBool(Mirror::eCastLightOnObject);
}
void KVizLight::SetDrawGroundProjection(bool draw) {
    if (mInternal) mInternal->SetBool(Mirror::eDrawGroundProjection, draw);
}
bool KVizLight::GetDrawGroundProjection() const {
    return mInternal && mInternal->GetBool(Mirror::eDrawGroundProjection);
}
void KVizLight::SetDrawVolumetricLight(bool draw) {
    if (mInternal) mInternal->SetBool(Mirror::eDrawVolumetricLight, draw);
}
bool KVizLight::GetDrawVolumetricLight() const {
    return mInternal && mInternal->GetBool(Mirror::eDrawVolumetricLight);
}
void KVizLight::SetDrawFrontFacingVolumetricLight(bool draw) {
    if (mInternal) mInternal->SetBool(Mirror::eDrawFrontFacingVolumetricLight, draw);
}
bool KVizLight::GetDrawFrontFacingVolumetricLight() const {
    return mInternal && mInternal->GetBool(Mirror::eDrawFrontFacingVolumetricLight);
}

bool KVizLight::SetFileName(const char* name) {
    // Null and an empty string are stored alike, and GetFileName gives null for both.
    mFileName = name ? name : "";
    return true;
}

const char* KVizLight::GetFileName() const {
    return mFileName.IsEmpty() ? nullptr : mFileName.Buffer();
}

// ---- light: default values ----------------------------------------------------------------------

namespace {

// Channel names by colour index: X is red, Y is green and Z is blue.
const char* const kComponents[3] = {"X", "Y", "Z"};

}  // namespace

KFCurve* KVizLight::DefaultCurve(const char* channel, const char* component) const {
    return KVizDefaultTakeCurve(GetNode(), channel, component);
}

double KVizLight::GetDefaultValue(int property) const {
    // The curve wins over the mirror, and 0 is the answer when neither exists. The index must name
    // a kRows entry.
    if (const KFCurve* curve = DefaultCurve(kRows[property].mName)) return curve->GetDefaultValue();
    KProperty* target = mInternal ? mInternal->GetProperty(property) : nullptr;
    return target ? target->GetAsDouble() : 0.0;
}

void KVizLight::SetDefaultValue(int property, double value) {
    // Curve and mirror are both written, so a read agrees whichever it finds, up to rounding. The
    // curve is given a float, so 0.1 becomes about 0.1000000015 there, while the mirror is given
    // the double.
    if (KFCurve* curve = DefaultCurve(kRows[property].mName))
        curve->SetDefaultValue(static_cast<float>(value));
    if (KProperty* target = mInternal ? mInternal->GetProperty(property) : nullptr)
        target->SetAsDouble(value);
}

KVizColorRGBA& KVizLight::GetDefaultColor(KVizColorRGBA& color) const {
    double rgb[3] = {};
    // The X curve alone decides the source: with it, the components come from curves and a missing
    // Y or Z stays 0; without it, all three come from the mirror.
    const bool attached = DefaultCurve("Color", "X") != nullptr;
    if (!attached && mInternal) {
        // Room for any value the property may hand out.
        double values[16] = {};
        mInternal->GetColorProperty().GetAsDoubles(values);
        for (int i = 0; i < 3; ++i) rgb[i] = values[i];
    }
    for (int i = 0; attached && i < 3; ++i) {
        if (const KFCurve* curve = DefaultCurve("Color", kComponents[i]))
            rgb[i] = curve->GetDefaultValue();
    }
    // Only three components are looked up, so the alpha the caller passed in is kept.
    color.Set(rgb[0], rgb[1], rgb[2], color.GetAlpha());
    return color;
}

double KVizLight::GetDefaultIntensity() const {
    return GetDefaultValue(Mirror::eIntensity);
}
double KVizLight::GetDefaultConeAngle() const {
    return GetDefaultValue(Mirror::eConeAngle);
}
double KVizLight::GetDefaultFog() const {
    return GetDefaultValue(Mirror::eFog);
}

void KVizLight::SetDefaultColor(const KVizColorRGBA& color) {
    for (int i = 0; i < 3; ++i) {
        if (KFCurve* curve = DefaultCurve("Color", kComponents[i]))
            curve->SetDefaultValue(static_cast<float>(color.Get(i)));
    }
    if (!mInternal) return;
    KgeRGBVector value = mInternal->GetColorProperty().GetStoredValue();
    for (int i = 0; i < 3; ++i) value[i] = color.Get(i);
    mInternal->GetColorProperty().SetValue(value);
}

void KVizLight::SetDefaultIntensity(double intensity) {
    SetDefaultValue(Mirror::eIntensity, intensity);
}
void KVizLight::SetDefaultConeAngle(double angle) {
    SetDefaultValue(Mirror::eConeAngle, angle);
}
void KVizLight::SetDefaultFog(double fog) {
    SetDefaultValue(Mirror::eFog, fog);
}

// ---- light: decay, attenuation and shadows ------------------------------------------------------

void KVizLight::InitShadowProperties() {
    // Writes the table's values over whatever the properties hold, so a later call puts them back
    // to their first values: decay start 1, shadow colour 0, 0, 0, 1 and the rest 0 or false.
    for (const TypedRow& row : kTypedRows)
        SetTyped(FindProperty(row.mName), row.mValueType, row.mValue);
}

void KVizLight::SetDecayType(int type) {
    // SetTyped takes doubles, so the int is widened here and cast back there; a double holds a
    // 32-bit int exactly.
    const double value = type;
    SetTyped(FindProperty("DecayType"), eVizValueEnum, &value);
}

void KVizLight::SetDecayStart(double start) {
    SetTyped(FindProperty("DecayStart"), eVizValueDouble, &start);
}

void KVizLight::SetCastShadows(bool cast) {
    const double value = cast ? 1.0 : 0.0;
    SetTyped(FindProperty("CastShadows"), eVizValueBool, &value);
}

void KVizLight::SetShadowColor(const KVizColorRGBA& color) {
    const double value[4] = {color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha()};
    SetTyped(FindProperty("ShadowColor"), eVizValueDouble4, value);
}

// ---- light: channels ----------------------------------------------------------------------------

namespace {

struct Channel {
    Mirror::EProperty mProperty;
    float mDefault;
    float mColor[3];
};
constexpr Channel kChannels[] = {
    {Mirror::eIntensity, 100.0f, {0.97f, 0.91f, 0.11f}},
    {Mirror::eConeAngle, 45.0f, {0.82f, 0.1f, 0.71f}},
    {Mirror::eFog, 50.0f, {0.82f, 0.38f, 0.1f}},
};
constexpr float kComponentColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// Makes one curve per colour component under a Color child and one per kChannels row directly
// under the root. Does nothing without a curve node or a mirror.
void KVizLight::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root || !mInternal) return;
    // Only the take named Default, in any letter case, is linked to the node; other takes pass
    // null.
    KVizNode* link = _stricmp(takeNode->GetName(), "Default") == 0 ? GetNode() : nullptr;
    KFCurveNode* color = root->FindOrCreateChild("Color", false);
    if (!color) throw std::bad_alloc();
    for (int i = 0; i < 3; ++i) {
        // The index i picks both the channel name and the component of the colour property; 1.0
        // matches the white set in the constructor.
        KVizMakeChannelCurve(color, kComponents[i], link, &mInternal->GetColorProperty(), i, 1.0,
                             kComponentColors[i]);
    }
    for (const Channel& spec : kChannels) {
        KVizMakeChannelCurve(root, kRows[spec.mProperty].mName, link,
                             mInternal->GetProperty(spec.mProperty), 0, spec.mDefault, spec.mColor);
    }
}

void KVizLight::RemoveTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    // The component channels were made below Color, so only the parent is looked up.
    if (KFCurveNode* color = KVizFindChildChannel(root, "Color")) root->RemoveAndDelete(color);
    for (const Channel& spec : kChannels) {
        // Uses the same kRows names as the creation, so a renamed row stays in step; a channel
        // that is absent is passed over.
        if (KFCurveNode* channel = KVizFindChildChannel(root, kRows[spec.mProperty].mName))
            root->RemoveAndDelete(channel);
    }
}

// ---- light: copy --------------------------------------------------------------------------------

KVizLight& KVizLight::Copy(const KVizLight& other) {
    if (&other == this) return *this;
    // The type and the flags go through getters and setters, so a source without a mirror copies
    // as a point light with its flags false.
    SetLightType(other.GetLightType());
    SetCastLightOnObject(other.GetCastLightOnObject());
    SetFileName(other.mFileName.Buffer());
    SetDrawGroundProjection(other.GetDrawGroundProjection());
    SetDrawVolumetricLight(other.GetDrawVolumetricLight());
    SetDrawFrontFacingVolumetricLight(other.GetDrawFrontFacingVolumetricLight());
    return *this;
}
