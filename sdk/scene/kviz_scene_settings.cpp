/*
 * Stores a scene's time, light and camera settings, each class keeping its state in a Record
 * reached through mRecord. The constructors finish with RestoreDefaultSettings, which therefore
 * decides the starting values of the fields it writes. A marker or shadow plane index out of
 * range, or a refused default camera name, is reported by a null or false result and an id in the
 * record's KErrorState. The camera settings also create seven hidden nodes through the manager,
 * each carrying one producer camera, and destroy them again in the destructor. The scene pointer
 * serves only to look up camera names.
 */
#include "scene/kviz_scene_settings.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/support/kerror_state.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_weak_object.h"

namespace {

// Each table goes to a KErrorState together with its class's eErrorCount, so a new error id needs
// a text here too.
const char* const kIndexErrors[] = {"Index out of range."};
const char* const kCameraErrors[] = {"Null parameter.", "Unknown camera name."};

}  // namespace

// ---- time settings ------------------------------------------------------------------------------

struct KVizSceneTimeSettings::Record {
    int mTimeMode = KTime::eFrames30;
    int mTimeProtocol = KTime::eFrameCount;
    int mSnapOnFrames = 0;
    // Markers are allocated one by one, so a pointer from GetTimeMarker survives later
    // AddTimeMarker calls even when the vector grows; RemoveAllTimeMarkers ends its life.
    std::vector<std::unique_ptr<KVizTimeMarker>> mMarkers;
    // -1 means no current marker; otherwise it is an index into mMarkers.
    int mCurrentMarker = -1;
    KVizTimeSpan mTimeline{KTime(0), KTIME_ONE_SECOND};
    KErrorState mError{kIndexErrors, eErrorCount};
};

KVizSceneTimeSettings::KVizSceneTimeSettings() : mRecord(new Record) {
    RestoreDefaultSettings();
}

KVizSceneTimeSettings::~KVizSceneTimeSettings() {
    RemoveAllTimeMarkers();
}

void KVizSceneTimeSettings::SetTimeMode(int mode) {
    mRecord->mTimeMode = mode;
}

// Never answers eDefaultMode: a stored default is resolved through the global mode at each call,
// so a later change of the global mode shows here. If the global mode is itself the default, the
// answer is eFrames30.
int KVizSceneTimeSettings::GetTimeMode() const {
    if (mRecord->mTimeMode != KTime::eDefaultMode) return mRecord->mTimeMode;
    const int global = KTime::GetGlobalTimeMode();
    return global != KTime::eDefaultMode ? global : KTime::eFrames30;
}

void KVizSceneTimeSettings::SetTimeProtocol(int protocol) {
    mRecord->mTimeProtocol = protocol;
}

// Resolved in the same way as the time mode, ending at eFrameCount.
int KVizSceneTimeSettings::GetTimeProtocol() const {
    if (mRecord->mTimeProtocol != KTime::eDefaultProtocol) return mRecord->mTimeProtocol;
    const int global = KTime::GetGlobalTimeProtocol();
    return global != KTime::eDefaultProtocol ? global : KTime::eFrameCount;
}

void KVizSceneTimeSettings::SetSnapOnFrameMode(int mode) {
    mRecord->mSnapOnFrames = mode;
}

int KVizSceneTimeSettings::GetSnapOnFrameMode() const {
    return mRecord->mSnapOnFrames;
}

void KVizSceneTimeSettings::SetTimelineTimeSpan(const KVizTimeSpan& span) {
    mRecord->mTimeline = span;
}

void KVizSceneTimeSettings::GetTimelineTimeSpan(KVizTimeSpan& span) const {
    span = mRecord->mTimeline;
}

void KVizSceneTimeSettings::AddTimeMarker(const KVizTimeMarker& marker) {
    mRecord->mMarkers.push_back(std::make_unique<KVizTimeMarker>(marker));
}

int KVizSceneTimeSettings::GetTimeMarkerCount() const {
    return static_cast<int>(mRecord->mMarkers.size());
}

KVizTimeMarker* KVizSceneTimeSettings::GetTimeMarker(int index) {
    if (index < 0 || index >= GetTimeMarkerCount()) {
        mRecord->mError.SetLastError(eIndexOutOfRange);
        return nullptr;
    }
    return mRecord->mMarkers[static_cast<std::size_t>(index)].get();
}

// A refused index leaves the current marker as it was. -1 is refused as well, so a selection is
// cleared through RemoveAllTimeMarkers and not from here.
bool KVizSceneTimeSettings::SetCurrentTimeMarker(int index) {
    if (index < 0 || index >= GetTimeMarkerCount()) {
        mRecord->mError.SetLastError(eIndexOutOfRange);
        return false;
    }
    mRecord->mCurrentMarker = index;
    return true;
}

int KVizSceneTimeSettings::GetCurrentTimeMarker() const {
    return mRecord->mCurrentMarker;
}

// Popping from the back destroys the markers from last to first. The current index is reset along
// with them, as it would otherwise name a marker that no longer exists.
void KVizSceneTimeSettings::RemoveAllTimeMarkers() {
    while (!mRecord->mMarkers.empty()) mRecord->mMarkers.pop_back();
    mRecord->mCurrentMarker = -1;
}

void KVizSceneTimeSettings::RestoreDefaultSettings() {
    mRecord->mTimeMode = KTime::eFrames30;
    mRecord->mTimeProtocol = KTime::eFrameCount;
    mRecord->mSnapOnFrames = 0;
    RemoveAllTimeMarkers();
}

// Successful calls do not reset the error state, so judge a call by its null or false result first
// and read the error only after a failure.
const char* KVizSceneTimeSettings::GetLastErrorString() const {
    return mRecord->mError.GetLastErrorString();
}

int KVizSceneTimeSettings::GetLastErrorID() const {
    return mRecord->mError.GetLastErrorID();
}

// ---- light settings -----------------------------------------------------------------------------

struct KVizSceneLightSettings::Record {
    KVizColorRGBA mAmbientColor;
    bool mFogEnable = false;
    KVizColorRGBA mFogColor;
    int mFogMode = 0;
    double mFogStart = 0.0;
    double mFogEnd = 0.0;
    double mFogDensity = 0.0;
    bool mShadowEnable = false;
    double mShadowIntensity = 0.0;
    std::vector<KVizShadowPlane> mShadowPlanes;
    KErrorState mError{kIndexErrors, eErrorCount};
};

KVizSceneLightSettings::KVizSceneLightSettings() : mRecord(new Record) {
    RestoreDefaultSettings();
}

KVizSceneLightSettings::~KVizSceneLightSettings() = default;

void KVizSceneLightSettings::SetAmbientColor(const KVizColorRGBA& color) {
    mRecord->mAmbientColor = color;
}

KVizColorRGBA KVizSceneLightSettings::GetAmbientColor() const {
    return mRecord->mAmbientColor;
}

void KVizSceneLightSettings::SetFogEnable(bool enable) {
    mRecord->mFogEnable = enable;
}

bool KVizSceneLightSettings::GetFogEnable() const {
    return mRecord->mFogEnable;
}

void KVizSceneLightSettings::SetFogColor(const KVizColorRGBA& color) {
    mRecord->mFogColor = color;
}

KVizColorRGBA KVizSceneLightSettings::GetFogColor() const {
    return mRecord->mFogColor;
}

void KVizSceneLightSettings::SetFogMode(int mode) {
    mRecord->mFogMode = mode;
}

int KVizSceneLightSettings::GetFogMode() const {
    return mRecord->mFogMode;
}

void KVizSceneLightSettings::SetFogDensity(double density) {
    mRecord->mFogDensity = density;
}

double KVizSceneLightSettings::GetFogDensity() const {
    return mRecord->mFogDensity;
}

// Keeps 0 <= start <= end. With the default end of 1000, a start of 2000 becomes 1000 and a start
// of -5 becomes 0. Because each setter clamps against the other's current value, the order of
// calls matters: to move the range to 2000-3000, set the end first, or the start sticks at 1000.
// To move it below the current start, set the start first.
void KVizSceneLightSettings::SetFogStart(double start) {
    if (start > mRecord->mFogEnd) {
        mRecord->mFogStart = mRecord->mFogEnd;
    } else {
        mRecord->mFogStart = start < 0.0 ? 0.0 : start;
    }
}

double KVizSceneLightSettings::GetFogStart() const {
    return mRecord->mFogStart;
}

void KVizSceneLightSettings::SetFogEnd(double end) {
    // An end below the start is raised to it: with the default start of 0.3, an end of 0.1 becomes
    // 0.3.
    mRecord->mFogEnd = end > mRecord->mFogStart ? end : mRecord->mFogStart;
}

double KVizSceneLightSettings::GetFogEnd() const {
    return mRecord->mFogEnd;
}

void KVizSceneLightSettings::SetShadowEnable(bool enable) {
    mRecord->mShadowEnable = enable;
}

bool KVizSceneLightSettings::GetShadowEnable() const {
    return mRecord->mShadowEnable;
}

void KVizSceneLightSettings::SetShadowIntensity(double intensity) {
    // Limited to 0 through 300, so 350 is stored as 300 and -1 as 0.
    mRecord->mShadowIntensity = intensity < 0.0 ? 0.0 : intensity > 300.0 ? 300.0 : intensity;
}

double KVizSceneLightSettings::GetShadowIntensity() const {
    return mRecord->mShadowIntensity;
}

int KVizSceneLightSettings::AddShadowPlane(const KVizShadowPlane& plane) {
    mRecord->mShadowPlanes.push_back(plane);
    // The new plane is last, so its index is the count less one: the first plane added gets 0.
    return GetShadowPlaneCount() - 1;
}

int KVizSceneLightSettings::GetShadowPlaneCount() const {
    return static_cast<int>(mRecord->mShadowPlanes.size());
}

KVizShadowPlane* KVizSceneLightSettings::GetShadowPlane(int index) {
    if (index < 0 || index >= GetShadowPlaneCount()) {
        mRecord->mError.SetLastError(eIndexOutOfRange);
        return nullptr;
    }
    // The planes lie directly in the vector, so this pointer is good only until the next
    // AddShadowPlane, which may move them, or RemoveAllShadowPlanes. Fetch it again after either
    // call.
    return &mRecord->mShadowPlanes[static_cast<std::size_t>(index)];
}

void KVizSceneLightSettings::RemoveAllShadowPlanes() {
    mRecord->mShadowPlanes.clear();
}

void KVizSceneLightSettings::RestoreDefaultSettings() {
    // The fields are written directly and not through the setters. On a new record the fog end is
    // still 0, and SetFogStart(0.3) would be clamped to 0.
    Record& record = *mRecord;
    record.mAmbientColor = KVizColorRGBA(0.4, 0.4, 0.4, 0.0);
    record.mFogEnable = false;
    record.mFogColor = KVizColorRGBA(1.0, 1.0, 1.0, 0.0);
    record.mFogMode = 0;
    record.mFogStart = 0.3;
    record.mFogEnd = 1000.0;
    record.mFogDensity = 0.002;
    record.mShadowEnable = false;
    record.mShadowIntensity = 0.0;
    RemoveAllShadowPlanes();
}

const char* KVizSceneLightSettings::GetLastErrorString() const {
    return mRecord->mError.GetLastErrorString();
}

int KVizSceneLightSettings::GetLastErrorID() const {
    return mRecord->mError.GetLastErrorID();
}

// ---- camera settings ----------------------------------------------------------------------------

namespace {

// Indexed by EProducer, as is kProducerDefaults, so both tables must keep the same row order.
// SetDefaultCamera and CopyProducerCamera compare against these exact texts, which are also the
// node names.
const char* const kProducerNames[KVizSceneCameraSettings::eProducerCount] = {
    "Producer Perspective", "Producer Top",   "Producer Bottom", "Producer Front",
    "Producer Back",        "Producer Right", "Producer Left"};

// The order in which a copied camera's name is matched against the producers.
const KVizSceneCameraSettings::EProducer kCopyOrder[KVizSceneCameraSettings::eProducerCount] = {
    KVizSceneCameraSettings::ePerspective, KVizSceneCameraSettings::eTop,
    KVizSceneCameraSettings::eFront,       KVizSceneCameraSettings::eBack,
    KVizSceneCameraSettings::eRight,       KVizSceneCameraSettings::eLeft,
    KVizSceneCameraSettings::eBottom};

struct ProducerDefaults {
    KVizCamera::ECameraProjectionType mProjection;
    double mNear;
    double mFar;
    KVizVec4 mPosition;
    KVizVec4 mUp;
};

// Top and bottom stand on the Y axis, where an up vector along Y would be parallel to a view down
// that axis; they use -Z instead. The other views keep Y up.
const ProducerDefaults kProducerDefaults[KVizSceneCameraSettings::eProducerCount] = {
    {KVizCamera::ePERSPECTIVE, 10.0, 4000.0, {0.0, 71.3, 287.5, 1.0}, {0.0, 1.0, 0.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {0.0, 4000.0, 0.0, 1.0}, {0.0, 0.0, -1.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {0.0, -4000.0, 0.0, 1.0}, {0.0, 0.0, -1.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {0.0, 0.0, 4000.0, 1.0}, {0.0, 1.0, 0.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {0.0, 0.0, -4000.0, 1.0}, {0.0, 1.0, 0.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {4000.0, 0.0, 0.0, 1.0}, {0.0, 1.0, 0.0, 1.0}},
    {KVizCamera::eORTHOGONAL, 1.0, 30000.0, {-4000.0, 0.0, 0.0, 1.0}, {0.0, 1.0, 0.0, 1.0}},
};

constexpr double kDefaultFieldOfView = 40.0;

void ApplyProducerDefaults(KVizCamera* camera, const ProducerDefaults& values) {
    // Reset comes first, as it would otherwise undo the values set below. The focal length is then
    // computed by the camera from the same 40 degree field of view, which keeps the two defaults
    // in agreement.
    camera->Reset();
    camera->SetDefaultFieldOfView(kDefaultFieldOfView);
    camera->SetDefaultFocalLength(camera->ComputeFocalLength(kDefaultFieldOfView));
    camera->SetProjectionType(values.mProjection);
    camera->SetNearPlane(values.mNear);
    camera->SetFarPlane(values.mFar);
    camera->SetPosition(values.mPosition);
    camera->SetUpVector(values.mUp);
}

}  // namespace

struct KVizSceneCameraSettings::Record {
    KVizSdkManagerBase* mManager = nullptr;
    KVizScene* mScene = nullptr;
    KString mDefaultCamera;
    int mDefaultViewingMode = 0;
    // Nodes and cameras are held weakly and may be gone before these settings are, so each use of
    // Get checks for null.
    KVizWeakObject<KVizCamera> mCameras[eProducerCount];
    KVizWeakObject<KVizNode> mNodes[eProducerCount];
    KErrorState mError{kCameraErrors, eErrorCount};
};

namespace {

// Destroys the producer nodes and forgets the cameras (a camera goes with its node). Nothing
// leaves: this runs in a destructor and while a failed construction unwinds.
template <class Record>
void ReleaseProducers(Record& record) noexcept {
    for (int i = 0; i < KVizSceneCameraSettings::eProducerCount; ++i) {
        try {
            if (KVizNode* node = record.mNodes[i].Get()) node->Destroy(false, false);
        } catch (...) {
            // Disconnecting takes memory: a node that cannot go now stays with the manager, whose
            // teardown destroys it.
        }
        // Both references are dropped even when Destroy threw, so a second release finds nothing
        // to do.
        record.mNodes[i].Reset();
        record.mCameras[i].Reset();
    }
}

}  // namespace

KVizSceneCameraSettings::KVizSceneCameraSettings(KVizSdkManagerBase* manager, KVizScene* scene)
    : mRecord(new Record) {
    mRecord->mManager = manager;
    mRecord->mScene = scene;
    // The destructor does not run for an object whose constructor throws, so the producers made so
    // far have to be released here before the exception goes on.
    try {
        MakeProducers();
    } catch (...) {
        ReleaseProducers(*mRecord);
        throw;
    }
    RestoreDefaultSettings();
}

// The pointer is used by SetDefaultCamera alone. While it is null, only the switcher and the
// producer names are accepted there.
void KVizSceneCameraSettings::SetScene(KVizScene* scene) noexcept {
    mRecord->mScene = scene;
}

// A scene short of one of its producer cameras would be written without it: not made.
void KVizSceneCameraSettings::MakeProducers() {
    KVizSdkManagerBase* manager = mRecord->mManager;
    KVizCamera* cameras[eProducerCount] = {};
    // All cameras are made before the first node, so the second loop can attach cameras[i] without
    // checking it again.
    for (int i = 0; i < eProducerCount; ++i) {
        cameras[i] = KVizCamera::Create(manager, "");
        mRecord->mCameras[i].Reset(cameras[i]);
        if (!cameras[i]) throw std::bad_alloc();
    }
    for (int i = 0; i < eProducerCount; ++i) {
        KVizNode* node = KVizNode::Create(manager, kProducerNames[i]);
        // Recorded before the attribute is set, so that ReleaseProducers can find the node if a
        // later step throws.
        mRecord->mNodes[i].Reset(node);
        if (!node) throw std::bad_alloc();
        node->SetNodeAttribute(cameras[i]);
        node->SetVisibility(false);
    }
}

KVizSceneCameraSettings::~KVizSceneCameraSettings() { ReleaseProducers(*mRecord); }

const char* KVizSceneCameraSettings::GetProducerName(int which) {
    return which >= 0 && which < eProducerCount ? kProducerNames[which] : nullptr;
}

KVizCamera* KVizSceneCameraSettings::GetProducerCamera(EProducer which) const {
    // The range check also covers an integer cast to EProducer; such a value gives null and sets
    // no error.
    return which >= 0 && which < eProducerCount ? mRecord->mCameras[which].Get() : nullptr;
}

KVizNode* KVizSceneCameraSettings::GetProducerNode(EProducer which) const {
    return which >= 0 && which < eProducerCount ? mRecord->mNodes[which].Get() : nullptr;
}

// The fixed names are tried first and need no scene; any other name must belong to a node
// connected to the scene. The comparison is case-sensitive, so "Producer Top" always passes, while
// "producer top" needs a node found under that name. A refused name leaves the previous default in
// place.
bool KVizSceneCameraSettings::SetDefaultCamera(const char* name) {
    if (!name) {
        mRecord->mError.SetLastError(eNullParameter);
        return false;
    }
    bool known = std::strcmp(name, "Camera Switcher") == 0;
    for (const char* producer : kProducerNames) known = known || std::strcmp(name, producer) == 0;
    if (!known && mRecord->mScene) {
        known = mRecord->mScene->FindSrcObject(KVizNode::ClassId, name) != nullptr;
    }
    if (!known) {
        mRecord->mError.SetLastError(eUnknownCameraName);
        return false;
    }
    mRecord->mDefaultCamera = name;
    return true;
}

// Hands out the record's own text and not a copy, so don't keep the pointer across
// SetDefaultCamera or RestoreDefaultSettings.
const char* KVizSceneCameraSettings::GetDefaultCamera() const {
    return mRecord->mDefaultCamera.Buffer();
}

void KVizSceneCameraSettings::SetDefaultViewingMode(int mode) {
    mRecord->mDefaultViewingMode = mode;
}

int KVizSceneCameraSettings::GetDefaultViewingMode() const {
    return mRecord->mDefaultViewingMode;
}

// The result says whether the name is a producer's, not whether anything was copied: it is also
// true when that producer is gone or is the given camera itself. An empty name or a null camera
// gives false.
bool KVizSceneCameraSettings::CopyProducerCamera(KString name, const KVizCamera* camera) {
    if (name.IsEmpty() || !camera) return false;
    for (EProducer which : kCopyOrder) {
        if (name != KString(kProducerNames[which])) continue;
        KVizCamera* producer = GetProducerCamera(which);
        if (producer && producer != camera) producer->CopyFrom(*camera);
        return true;
    }
    return false;
}

// Also discards whatever CopyProducerCamera brought in, since each camera still alive is reset and
// given its table row again. The nodes are left alone.
void KVizSceneCameraSettings::RestoreDefaultSettings() {
    mRecord->mDefaultCamera = kProducerNames[ePerspective];
    mRecord->mDefaultViewingMode = 0;
    for (int i = 0; i < eProducerCount; ++i) {
        if (KVizCamera* camera = mRecord->mCameras[i].Get()) {
            ApplyProducerDefaults(camera, kProducerDefaults[i]);
        }
    }
}

const char* KVizSceneCameraSettings::GetLastErrorString() const {
    return mRecord->mError.GetLastErrorString();
}

int KVizSceneCameraSettings::GetLastErrorID() const {
    return mRecord->mError.GetLastErrorID();
}
