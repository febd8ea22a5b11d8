/*
 * Keeps a skeleton's values in two places: size, limb length and colour live in the properties of
 * the mirror, while the type and the four set-flags live in the skeleton itself. The type governs
 * the rest: it decides which setters accept a value and whether the mirror's colour is flagged as
 * unused. Once Destruct has dropped the mirror, setters of mirrored values refuse and getters fall
 * back to the defaults.
 */
#include "scene/kviz_skeleton.h"

#include "scene/kviz_null.h"
#include "scene/kviz_skeleton_internal.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

// State flag of "Color" while the colour does not apply (the type is neither Limb nor LimbNode).
constexpr std::uint32_t kColorUnused = 0x10;
// Raised once on "LimbLength" in the mirror's constructor; unlike kColorUnused it does not follow
// the type.
constexpr std::uint32_t kLimbLengthFlag = 0x01;

// The cast relies on the constructor below passing the mirror itself as the owner when it
// initialises the property; the other three accessors rest on the same rule.
double SizeGetter(KPlug* owner) {
    return static_cast<KVizSkeleton_internal*>(owner)->GetSizeValue();
}
void SizeSetter(KPlug* owner, const double& value) {
    static_cast<KVizSkeleton_internal*>(owner)->SetSizeValue(value);
}
double LimbLengthGetter(KPlug* owner) {
    return static_cast<KVizSkeleton_internal*>(owner)->GetLimbLengthValue();
}
void LimbLengthSetter(KPlug* owner, const double& value) {
    static_cast<KVizSkeleton_internal*>(owner)->SetLimbLengthValue(value);
}

bool UsesColor(KVizSkeleton::ESkeletonType type) {
    return type == KVizSkeleton::eLimb || type == KVizSkeleton::eLimbNode;
}

}  // namespace

// The record is looked up on the first call and the reference kept for later ones.
KPlug::TypeInfo& KVizSkeleton_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizSkeleton_internal");
    return record;
}

KVizSkeleton_internal::KVizSkeleton_internal(KVizObject* owner)
    : KVizNodeAttribute_internal(owner) {
    GetTypeRecord();
    mSize.Init("Size", this, &SizeGetter, &SizeSetter);
    AddProperty(&mSize);
    mLimbLength.Init("LimbLength", this, &LimbLengthGetter, &LimbLengthSetter);
    AddProperty(&mLimbLength);
    mLimbLength.ModifyFlag(kLimbLengthFlag, true);
}

// Runs while mSize and mLimbLength still exist, since members are destroyed only after this body.
KVizSkeleton_internal::~KVizSkeleton_internal() {
    CloseEmbedded();
}

KPlug::TypeInfo* KVizSkeleton_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

// Writes the stored value directly, because SizeSetter, the property's registered setter, itself
// ends here.
void KVizSkeleton_internal::SetSizeValue(const double& value) {
    mSize.GetStoredValue() = value;
}
double KVizSkeleton_internal::GetSizeValue() {
    return mSize.GetStoredValue();
}
void KVizSkeleton_internal::SetLimbLengthValue(const double& value) {
    mLimbLength.GetStoredValue() = value;
}
double KVizSkeleton_internal::GetLimbLengthValue() {
    return mLimbLength.GetStoredValue();
}

// ---- skeleton -----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkeleton)

KVizSkeleton::KVizSkeleton(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizSkeleton_internal(this)) {
    Reset();
    SyncPropertiesFromInternal();
}

// Values go straight into the properties: SetLimbLength would refuse for type Root, and SetSize
// would raise its flag.
void KVizSkeleton::Reset() {
    mSkeletonType = eRoot;
    if (mInternal) {
        SetColor(GetLimbNodeColorDefaultValue());
        mInternal->Size().GetStoredValue() = KVizNull::GetSizeDefaultValue();
        mInternal->LimbLength().GetStoredValue() = GetLimbLengthDefaultValue();
        UpdateColorFlag();
    }
    mLimbLengthIsSet = mSizeIsSet = mLimbNodeColorIsSet = mSkeletonTypeIsSet = false;
}

void KVizSkeleton::UpdateColorFlag() {
    if (mInternal)
        mInternal->GetColorProperty().ModifyFlag(kColorUnused, !UsesColor(mSkeletonType));
}

// A change of type leaves the stored values alone. A limb of length 5 turned into a root still
// reads 5, but SetLimbLength now returns false.
void KVizSkeleton::SetSkeletonType(ESkeletonType type) {
    mSkeletonType = type;
    mSkeletonTypeIsSet = true;
    UpdateColorFlag();
}

bool KVizSkeleton::SetLimbLength(double length) {
    if (mSkeletonType != eLimb || !mInternal) return false;
    mInternal->LimbLength().GetStoredValue() = length;
    mLimbLengthIsSet = true;
    return true;
}

double KVizSkeleton::GetLimbLength() const {
    return mInternal ? mInternal->LimbLength().GetStoredValue() : GetLimbLengthDefaultValue();
}

bool KVizSkeleton::SetSize(double size) {
    if (!mInternal) return false;
    mInternal->Size().GetStoredValue() = size;
    mSizeIsSet = true;
    return true;
}

double KVizSkeleton::GetSize() const {
    return mInternal ? mInternal->Size().GetStoredValue() : KVizNull::GetSizeDefaultValue();
}

bool KVizSkeleton::SetLimbNodeColor(const KVizColorRGBA& color) {
    if (!UsesColor(mSkeletonType) || !mInternal) return false;
    SetColor(color);
    mLimbNodeColorIsSet = true;
    return true;
}

KVizColorRGBA KVizSkeleton::GetLimbNodeColor() const {
    if (!mInternal) return GetLimbNodeColorDefaultValue();
    const KgeRGBVector& value = mInternal->GetColorProperty().GetStoredValue();
    return KVizColorRGBA(value[0], value[1], value[2], 1.0);
}

// Copying onto itself must stop here, as Reset would wipe the source before it is read.
KVizSkeleton& KVizSkeleton::Copy(const KVizSkeleton& other) {
    if (&other == this) return *this;
    Reset();
    // The type has to come before length and colour, whose setters check it and would still see
    // Root from the Reset.
    SetSkeletonType(other.GetSkeletonType());
    SetSize(other.GetSize());
    if (other.GetSkeletonType() == eLimb) SetLimbLength(other.GetLimbLength());
    if (UsesColor(other.GetSkeletonType())) SetLimbNodeColor(other.GetLimbNodeColor());
    // The setters above raised flags of their own, so the source's flags go in last. A source
    // whose size was never set gives a copy with the same size and mSizeIsSet false again.
    mLimbLengthIsSet = other.mLimbLengthIsSet;
    mSizeIsSet = other.mSizeIsSet;
    mLimbNodeColorIsSet = other.mLimbNodeColorIsSet;
    mSkeletonTypeIsSet = other.mSkeletonTypeIsSet;
    return *this;
}

// The mirror pointer outlives the base's work and is then cleared without a delete here; later
// calls rely on the null checks.
void KVizSkeleton::Destruct(bool recursive, bool dependents) {
    KVizNodeAttribute::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizSkeleton::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizSkeleton* copy = Create(GetSdkManager(), "");
    if (copy) copy->Copy(*this);
    return copy;
}

KVizObject_internal* KVizSkeleton::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizSkeleton::GetInternalObjectImpl() const {
    return mInternal;
}

// An effector shares the name of a root; a value outside the enumeration gives an empty string.
KString KVizSkeleton::GetTypeName() const {
    switch (mSkeletonType) {
        case eRoot:
        case eEffector:
            return KString("Root");
        case eLimb:
            return KString("Limb");
        case eLimbNode:
            return KString("LimbNode");
    }
    return KString();
}

KStringList KVizSkeleton::GetTypeNameList() const {
    KStringList list;
    switch (mSkeletonType) {
        case eRoot:
        case eEffector:
            list.AddWhole("Null");
            list.AddWhole("Skeleton");
            list.AddWhole("Root");
            break;
        case eLimb:
        case eLimbNode:
            list.AddWhole("Skeleton");
            break;
    }
    return list;
}
