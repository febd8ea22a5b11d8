/*
 * Keeps a cache's relative name, absolute name and type as properties of the object, and its error
 * status in a KVizCache_internal mirror. The KVizCache constructor makes the mirror first and then
 * the three properties; the setters and the getter find those properties again by name on each
 * call and skip one that is missing. Destruct lets the base class finish before it drops the
 * mirror pointer, after which GetError returns null.
 */
#include "rigging/kviz_cache.h"

#include "core/plug/kplug.h"
#include "rigging/kviz_cache_internal.h"
#include "scene/kviz_node_attribute_internal.h"

namespace {

// Indexed by KVizCache::EError, so a text's position must equal its code: entry 7 belongs to
// eFileNotFound. The mirror's constructor passes eErrorCount as the length, so table and enum must
// grow together.
const char* const kErrorTexts[] = {
    "Point cache data is not supported on this architecture",
    "Invalid absolute path",
    "Invalid sampling rate",
    "Invalid/unspecified cache format",
    "Unsupported file version",
    "Conversion from PC2 to MC failed",
    "Conversion from MC to PC2 failed",
    "Cache file not found",
    "Cache file not opened",
    "Cache file could not be created",
    "Invalid open flag",
    "Error writing sample data",
    "Error reading sample data",
};

const char kCacheFileName[] = "CacheFileName";
const char kCacheAbsoluteFileName[] = "CacheAbsoluteFileName";
const char kCacheFileType[] = "CacheFileType";

// Null text is stored as an empty string, so passing null to SetCacheFileName clears that name
// instead of leaving the old one.
void SetText(KVizProperty property, const char* text) {
    if (!property.IsValid()) return;
    const KString value(text ? text : "");
    property.Set(&value, eVizValueString);
}

}  // namespace

// ---- mirror -------------------------------------------------------------------------------------

KPlug::TypeInfo& KVizCache_internal::GetTypeRecord() {
    // The lookup runs once, on the first call; later calls reuse the same reference.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizCache_internal");
    return record;
}

KPlug::TypeInfo* KVizCache_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

KVizCache_internal::KVizCache_internal(KVizObject* owner)
    : KVizObject_internal(owner), mError(kErrorTexts, KVizCache::eErrorCount) {
    // Makes sure the type record has been looked up by the time a mirror exists.
    GetTypeRecord();
}

KVizCache_internal::~KVizCache_internal() = default;

void KVizCache_internal::Close() {
    mFirst.reset();
    mSecond.reset();
    KVizObject_internal::Close();
}

// ---- cache --------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCache)

KVizCache::KVizCache(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mInternal(new (std::nothrow) KVizCache_internal(this)) {
    KVizProperty::Create(this, kCacheFileName, DTKString, "");
    KVizProperty::Create(this, kCacheAbsoluteFileName, DTKString, "");
    KVizProperty::Create(this, kCacheFileType, DTEnum, "");
    SetCacheFileType(0);
}

KVizCache::~KVizCache() = default;

void KVizCache::Destruct(bool recursive, bool dependents) {
    KVizObject::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizCache::Clone(int /*cloneType*/) {
    return Create(GetSdkManager(), GetName());
}

KVizObject_internal* KVizCache::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizCache::GetInternalObjectImpl() const {
    return mInternal;
}

void KVizCache::SetCacheFileName(const char* relativeName, const char* absoluteName) {
    SetText(FindProperty(kCacheFileName), relativeName);
    SetText(FindProperty(kCacheAbsoluteFileName), absoluteName);
}

void KVizCache::GetCacheFileName(KString& relativeName, KString& absoluteName) const {
    relativeName = KString();
    absoluteName = KString();
    const KVizProperty relative = FindProperty(kCacheFileName);
    if (relative.IsValid()) relativeName = relative.GetString();
    const KVizProperty absolute = FindProperty(kCacheAbsoluteFileName);
    if (absolute.IsValid()) absoluteName = absolute.GetString();
}

void KVizCache::SetCacheFileType(int type) {
    KVizProperty property = FindProperty(kCacheFileType);
    if (property.IsValid()) property.SetInt(type);
}

KErrorState* KVizCache::GetError() const {
    // Also null when the nothrow allocation in the constructor failed, so callers must check the
    // result.
    return mInternal ? &mInternal->GetError() : nullptr;
}
