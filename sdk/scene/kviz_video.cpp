/*
 * Keeps a media clip's file names, flags and playback values in a mirror object and passes new
 * names on to what uses the clip. The mirror exposes the clip values as named properties; the path
 * text is held apart, in a buffer behind the "Path" property. SetFileName and SetRelativeFileName
 * store first and then tell the first texture, while OnConnectionEvent hands the current names to
 * a texture or light just connected. Destruct sets the mirror pointer to null, which is why the
 * accessors test it.
 */
#include "scene/kviz_video.h"

#include <cstring>

#include "core/object/kload_time.h"
#include "core/support/kmemory.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mirror_helpers_internal.h"
#include "scene/kviz_node_attribute_internal.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video_internal.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

// Files carry the names this way round: "InterlaceMode" with the access names and "AccessMode"
// with the interlace names.
const char* const kInterlaceValueNames[] = {"Disk", "Memory", "Disk Async"};
// The position in a list is the stored value, so reordering entries changes what a value means: 1
// reads as "Memory" for "InterlaceMode" and as "Fields" for "AccessMode".
const char* const kAccessValueNames[] = {"None",
                                         "Fields",
                                         "Half Frame Even",
                                         "Half Frame Odd",
                                         "Full Frame Even",
                                         "Full Frame Odd",
                                         "Full Frame Even/Odd",
                                         "Full Frame Odd/Even"};

const char* InterlaceItem(KPlug*, int index, int, KProperty*) {
    return KVizVideo_internal::InterlaceValueName(index);
}
const char* AccessItem(KPlug*, int index, int, KProperty*) {
    return KVizVideo_internal::AccessValueName(index);
}

KString PathGetter(KPlug* owner) {
    const char* path = static_cast<KVizVideo_internal*>(owner)->GetPath();
    // An unset path reads as empty through the property, whereas GetPath keeps the two apart by
    // returning null.
    return KString(path ? path : "");
}
void PathSetter(KPlug* owner, const KString& value) {
    // A write to the "Path" property ends in the mirror's buffer; telling a texture is left to
    // KVizVideo::SetFileName.
    static_cast<KVizVideo_internal*>(owner)->SetPath(value.Buffer());
}

}  // namespace

KPlug::TypeInfo& KVizVideo_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizVideo_internal");
    return record;
}

KVizVideo_internal::KVizVideo_internal(KVizVideo* video)
    : KVizTakeNodeContainer_internal(video), mVideo(video) {
    GetTypeRecord();
    RegisterProperties();
    mPlaySpeed.GetStoredValue() = 1.0;
}

void KVizVideo_internal::RegisterProperties() {
    using M = KVizVideo_internal;
    KBindStoredProperty<&M::mFrameRate>(this, "FrameRate");
    KBindStoredProperty<&M::mLastFrame>(this, "LastFrame");
    KBindStoredProperty<&M::mWidth>(this, "Width");
    KBindStoredProperty<&M::mHeight>(this, "Height");
    // The text lives in mPath rather than in the property, so this one is bound through a getter
    // and a setter and added by hand.
    mPathProperty.Init("Path", this, &PathGetter, &PathSetter);
    AddProperty(&mPathProperty);
    KBindStoredProperty<&M::mStartFrame>(this, "StartFrame");
    KBindStoredProperty<&M::mStopFrame>(this, "StopFrame");
    KBindStoredProperty<&M::mPlaySpeed>(this, "PlaySpeed");
    KBindStoredProperty<&M::mOffset>(this, "Offset");
    KBindStoredEnum<&M::mInterlaceMode>(this, "InterlaceMode", &InterlaceItem);
    KBindStoredProperty<&M::mFreeRunning>(this, "FreeRunning");
    KBindStoredProperty<&M::mLoop>(this, "Loop");
    KBindStoredEnum<&M::mAccessMode>(this, "AccessMode", &AccessItem);
}

KVizVideo_internal::~KVizVideo_internal() {
    // A mirror already closed is not closed twice. Inside a destructor the call to Close reaches
    // this class's version, and the FreePath at the end also catches a path set after closing.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
    FreePath();
}

KPlug::TypeInfo* KVizVideo_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

void KVizVideo_internal::Close() {
    FreePath();
    KVizTakeNodeContainer_internal::Close();
}

const char* KVizVideo_internal::InterlaceValueName(int value) {
    return KEnumValueName(kInterlaceValueNames, value);
}

const char* KVizVideo_internal::AccessValueName(int value) {
    return KEnumValueName(kAccessValueNames, value);
}

void KVizVideo_internal::FreePath() {
    KMemoryFree(mPath);
    // Null marks the path as unset for GetPath and makes SetPath allocate afresh instead of
    // growing a freed block.
    mPath = nullptr;
}

// Growth is judged by the length of the current text, not by the size of the block. After
// "ab.png", setting "b.png" moves 6 bytes, terminator included, within the same block; going back
// to "ab.png" then asks for 7 bytes again.
bool KVizVideo_internal::SetPath(const char* text) {
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    if (!mPath) {
        mPath = static_cast<char*>(KMemoryMalloc(length + 1));
        if (!mPath) return false;
    } else if (length > std::strlen(mPath)) {
        // A longer text cannot lie inside the buffer, so the old block may move.
        auto* grown = static_cast<char*>(KMemoryRealloc(mPath, length + 1));
        // Leaving mPath alone until the result is known keeps the old text when memory runs out.
        if (!grown) return false;
        mPath = grown;
    }
    // A shorter text may be a tail of the stored one.
    std::memmove(mPath, text, length + 1);
    return true;
}

void KVizVideo_internal::CopyValuesFrom(KVizVideo_internal& other) {
    if (&other == this) return;
    using M = KVizVideo_internal;
    // mPathProperty is not in the list because its text is in mPath; SetPath below copies that
    // into this mirror's own buffer, so the two mirrors do not share one block.
    KCopyStoredValues(*this, other, &M::mFrameRate, &M::mLastFrame, &M::mWidth, &M::mHeight,
                      &M::mStartFrame, &M::mStopFrame, &M::mPlaySpeed, &M::mOffset,
                      &M::mInterlaceMode, &M::mFreeRunning, &M::mLoop, &M::mAccessMode);
    mUseMipMap = other.mUseMipMap;
    mOriginalFormat = other.mOriginalFormat;
    mOriginalFilename = other.mOriginalFilename;
    mRelativeFilename = other.mRelativeFilename;
    if (other.mPath) {
        SetPath(other.mPath);
    } else {
        // SetPath with null would store an empty text, so an unset path is carried over by
        // freeing.
        FreePath();
    }
}

// ---- video --------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVideo)

KVizVideo::KVizVideo(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizVideoTakeNodeErrorState()),
      mInternal(new KVizVideo_internal(this)) {
    CreateDefaultTakeNode();
    Reset();
    SyncPropertiesFromInternal();
}

KVizVideo::~KVizVideo() = default;

// The path, the relative name and the clip properties keep their values; only the two flags and
// the original file name go back to their defaults.
void KVizVideo::Reset() {
    if (!mInternal) return;
    mInternal->mUseMipMap = false;
    mInternal->mOriginalFormat = true;
    mInternal->mOriginalFilename.Clear();
}

const char* KVizVideo::GetFileName() const {
    // The pointer leads into the mirror's buffer, so a later SetFileName can change or move the
    // text behind it.
    return mInternal ? mInternal->GetPath() : nullptr;
}

bool KVizVideo::SetFileName(const char* name) {
    if (!name || !*name || !mInternal) return false;
    const char* current = mInternal->GetPath();
    // Stopping here on the name already held is what ends the exchange with the texture.
    if (current && std::strcmp(current, name) == 0) return true;
    // Storing comes before telling the texture, so a call back from it with this name stops at the
    // comparison above. If memory runs out, the texture is not told.
    if (!mInternal->SetPath(name)) return false;
    if (auto* texture = dynamic_cast<KVizTexture*>(GetDstObject(KVizTexture::ClassId, 0))) {
        texture->SetFileName(mInternal->GetPath());
    }
    return true;
}

const char* KVizVideo::GetRelativeFileName() const {
    return mInternal ? mInternal->mRelativeFilename.Buffer() : "";
}

bool KVizVideo::SetRelativeFileName(const char* name) {
    if (!name || !*name || !mInternal) return false;
    if (mInternal->mRelativeFilename == name) return true;
    // Stored before the texture is told, as in SetFileName, so that a call back with the same name
    // ends at the comparison above.
    mInternal->mRelativeFilename = KString(name);
    if (auto* texture = dynamic_cast<KVizTexture*>(GetDstObject(KVizTexture::ClassId, 0))) {
        texture->SetRelativeFileName(mInternal->mRelativeFilename.Buffer());
    }
    return true;
}

void KVizVideo::SetUseMipMap(bool use) {
    if (mInternal) mInternal->mUseMipMap = use;
}

bool KVizVideo::GetUseMipMap() const {
    return mInternal && mInternal->mUseMipMap;
}

void KVizVideo::SetOriginalFormat(bool original) {
    if (mInternal) mInternal->mOriginalFormat = original;
}

bool KVizVideo::GetOriginalFormat() const {
    // Without a mirror the answer is the default that Reset sets.
    return mInternal ? mInternal->mOriginalFormat : true;
}

void KVizVideo::SetOriginalFilename(const char* name) {
    if (mInternal) mInternal->mOriginalFilename = KString(name ? name : "");
}

const char* KVizVideo::GetOriginalFilename() const {
    return mInternal ? mInternal->mOriginalFilename.Buffer() : "";
}

bool KVizVideo::OnConnectionEvent(const ConnectionEvent& event) {
    // The clip has to be the source of the connection; one in which it is the destination hands
    // over no names.
    if (event.mType == eVizAfterAddDst && event.mSrc == this) {
        if (auto* texture = dynamic_cast<KVizTexture*>(event.mDst)) {
            texture->SetFileName(GetFileName());
            texture->SetRelativeFileName(GetRelativeFileName());
            texture->SetMediaName(GetName());
        } else if (auto* light = dynamic_cast<KVizLight*>(event.mDst)) {
            light->SetFileName(GetFileName());
        }
    }
    return KVizTakeNodeContainer::OnConnectionEvent(event);
}

void KVizVideo::Destruct(bool recursive, bool dependents) {
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizVideo::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizVideo* copy = Create(GetSdkManager(), GetName());
    if (!copy) return nullptr;
    // The file names follow through CopyValuesFrom, which writes to the copy's mirror directly and
    // so tells no texture.
    copy->CopyFrom(*this);
    // The copy keeps its own mirror and takes over the values only.
    if (copy->mInternal && mInternal) copy->mInternal->CopyValuesFrom(*mInternal);
    return copy;
}

KVizObject_internal* KVizVideo::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizVideo::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizVideo::GetTypeName() const {
    return KString("Clip");
}

KStringList KVizVideo::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Clip");
    return list;
}

void KVizVideo::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    // The channels come from the mirror's properties, so a plain value such as mUseMipMap, which
    // RegisterProperties does not bind, gets none.
    KCreateMirrorPropertyChannels(*this, mInternal, takeNode);
}
