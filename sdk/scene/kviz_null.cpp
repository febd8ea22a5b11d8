/*
 * Keeps a null's look and size as embedded properties of a mirror object, which the public class
 * reads and writes. The flag that tells an explicitly set size from the default lives in the
 * public object alone, so copying has to carry it separately. Destruct lets go of the mirror; from
 * then on the getters answer the defaults and new values are not kept.
 */
#include "scene/kviz_null.h"

#include "scene/kviz_attribute_mirror_internal.h"
#include "scene/kviz_null_internal.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

const char* const kLookNames[] = {"None", "Cross"};

const char* LookItem(KPlug*, int index, int, KProperty*) {
    return KVizNull_internal::GetLookName(index);
}

}  // namespace

KPlug::TypeInfo& KVizNull_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizNull_internal");
    return record;
}

KPlug::TypeInfo* KVizNull_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

const char* KVizNull_internal::GetLookName(int value) {
    // The bound 2 is the length of kLookNames and must grow with it; -1 or 2 gives null.
    return value >= 0 && value < 2 ? kLookNames[value] : nullptr;
}

KVizNull_internal::KVizNull_internal(KVizObject* owner)
    : KVizNodeAttribute_internal(owner),
      mSize(AddEmbeddedProperty<double>(*this, "Size", mEmbedded)),
      mLook(AddEnumProperty(*this, "Look", &LookItem, mEmbedded)) {
    GetTypeRecord();
    Size() = KVizNull::GetSizeDefaultValue();
    Look() = KVizNull::eCROSS;
}

KVizNull_internal::~KVizNull_internal() {
    CloseEmbedded();
    DropEmbeddedProperties(mEmbedded);
}

// ---- null ---------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNull)

KVizNull::KVizNull(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizNull_internal(this)) {
    Reset();
    SyncPropertiesFromInternal();
}

void KVizNull::Reset() {
    if (mInternal) {
        mInternal->Size() = GetSizeDefaultValue();
        mInternal->Look() = eCROSS;
    }
    mSizeSet = false;
}

void KVizNull::SetLook(int look) {
    if (mInternal) mInternal->Look() = look;
}

int KVizNull::GetLook() const {
    return mInternal ? mInternal->Look() : eCROSS;
}

void KVizNull::SetSize(double size) {
    if (mInternal) mInternal->Size() = size;
    // Raised even when the size equals the default: SetSize(100.0) on a fresh null makes IsSizeSet
    // true.
    mSizeSet = true;
}

double KVizNull::GetSize() const {
    return mInternal ? mInternal->Size() : GetSizeDefaultValue();
}

KVizNull& KVizNull::CopyFrom(const KVizNull& other) {
    if (&other == this) return *this;
    Reset();
    SetLook(other.GetLook());
    SetSize(other.GetSize());
    // SetSize above has just raised the flag, so the source's own comes last; otherwise the copy
    // of a null whose size was never set would report it as set.
    mSizeSet = other.mSizeSet;
    return *this;
}

void KVizNull::Destruct(bool recursive, bool dependents) {
    // Runs before the pointer is cleared, so GetInternalPlugImpl and GetInternalObjectImpl still
    // answer the mirror during the base teardown.
    KVizNodeAttribute::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizNull::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizNull* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KVizObject_internal* KVizNull::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizNull::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizNull::GetTypeName() const {
    return KString("Null");
}

KStringList KVizNull::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Null");
    return list;
}
