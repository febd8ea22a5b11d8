#pragma once
// The plain records a scene carries beside its objects: the description of each take
// (KVizTakeRecord) and three settings blocks, time (KVizSceneTimeSettings), light
// (KVizSceneLightSettings) and camera (KVizSceneCameraSettings). They are not scene objects: the
// scene builds one block of each kind with itself, restores their defaults when it is cleared and
// deletes them with itself. Each block is a handle over one private record.

#include <memory>

#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"
#include "core/support/kstring.h"

class KVizCamera;
class KVizNode;
class KVizScene;
class KVizSdkManagerBase;
class KVizThumbnail;

// A start and a stop time, in that order; nothing keeps them ordered.
struct KVizTimeSpan {
    KTime mStart;
    KTime mStop;
};

// The description of one take. Copies share the thumbnail, which no record owns.
class KVizTakeRecord {
public:
    KVizTakeRecord() = default;
    KVizTakeRecord(const KVizTakeRecord&) = default;
    KVizTakeRecord& operator=(const KVizTakeRecord&) = default;

    void SetTakeThumbnail(KVizThumbnail* thumbnail) { mThumbnail = thumbnail; }
    KVizThumbnail* GetTakeThumbnail() const { return mThumbnail; }

    KString mName;
    // The take's name in the scene after reading.
    KString mImportName;
    KString mDescription;
    // Whether the take is wanted: a writer skips a take whose record is not selected.
    bool mSelect = true;
    KVizTimeSpan mLocalTimeSpan;
    KVizTimeSpan mReferenceTimeSpan;
    // Shift of the take's animation on reading.
    KTime mImportOffset;
    // 1: the offset is added as it is; any other value: the offset is where the earliest key of
    // the take lands.
    int mImportOffsetType = 1;

private:
    KVizThumbnail* mThumbnail = nullptr;
};

// One named time marker of the time settings.
struct KVizTimeMarker {
    KString mName;
    KTime mTime;
    bool mLoop = false;
};

// One shadow plane of the light settings.
struct KVizShadowPlane {
    bool mEnable = true;
    KVizVec4 mOrigin;
    KVizVec4 mNormal{0.0, 1.0, 0.0, 0.0};
};

class KVizSceneTimeSettings {
public:
    // Error codes.
    enum EError { eIndexOutOfRange = 0, eErrorCount };

    // Timeline 0 to one second, then the defaults.
    KVizSceneTimeSettings();
    ~KVizSceneTimeSettings();
    KVizSceneTimeSettings(const KVizSceneTimeSettings&) = delete;
    KVizSceneTimeSettings& operator=(const KVizSceneTimeSettings&) = delete;

    // Stored as given; 0 stands for the process-wide mode.
    void SetTimeMode(int mode);
    // A stored 0 reads as the process-wide mode, and 6 when that is 0 too.
    int GetTimeMode() const;
    void SetTimeProtocol(int protocol);
    // A stored 2 (the default protocol) reads as the process-wide protocol, 2 there reading as 1.
    int GetTimeProtocol() const;
    void SetSnapOnFrameMode(int mode);
    int GetSnapOnFrameMode() const;
    void SetTimelineTimeSpan(const KVizTimeSpan& span);
    void GetTimelineTimeSpan(KVizTimeSpan& span) const;

    // Appends a copy.
    void AddTimeMarker(const KVizTimeMarker& marker);
    int GetTimeMarkerCount() const;
    // Valid until the markers are removed; null with error 0 outside 0..count-1.
    KVizTimeMarker* GetTimeMarker(int index);
    // False with error 0, the current index unchanged, outside 0..count-1.
    bool SetCurrentTimeMarker(int index);
    // -1 when none.
    int GetCurrentTimeMarker() const;
    // Also resets the current marker to -1.
    void RemoveAllTimeMarkers();
    // Mode 6, protocol 1, snap 0, no markers; the timeline stays.
    void RestoreDefaultSettings();

    const char* GetLastErrorString() const;
    int GetLastErrorID() const;

private:
    struct Record;
    std::unique_ptr<Record> mRecord;
};

class KVizSceneLightSettings {
public:
    enum EError { eIndexOutOfRange = 0, eErrorCount };

    KVizSceneLightSettings();
    ~KVizSceneLightSettings();
    KVizSceneLightSettings(const KVizSceneLightSettings&) = delete;
    KVizSceneLightSettings& operator=(const KVizSceneLightSettings&) = delete;

    void SetAmbientColor(const KVizColorRGBA& color);
    KVizColorRGBA GetAmbientColor() const;
    void SetFogEnable(bool enable);
    bool GetFogEnable() const;
    void SetFogColor(const KVizColorRGBA& color);
    KVizColorRGBA GetFogColor() const;
    // A code stored and written unchanged.
    void SetFogMode(int mode);
    int GetFogMode() const;
    void SetFogDensity(double density);
    double GetFogDensity() const;
    // At most the fog end, at least 0.
    void SetFogStart(double start);
    double GetFogStart() const;
    // At least the fog start.
    void SetFogEnd(double end);
    double GetFogEnd() const;
    void SetShadowEnable(bool enable);
    bool GetShadowEnable() const;
    // Kept within 0 to 300.
    void SetShadowIntensity(double intensity);
    double GetShadowIntensity() const;
    // Appends a copy; its index.
    int AddShadowPlane(const KVizShadowPlane& plane);
    int GetShadowPlaneCount() const;
    // Valid until the planes change; null with error 0 outside 0..count-1.
    KVizShadowPlane* GetShadowPlane(int index);
    void RemoveAllShadowPlanes();
    // Ambient 0.4 grey with alpha 0, fog off, white with alpha 0, mode 0, from 0.3 to 1000,
    // density 0.002, shadows off at intensity 0, no planes; stored without the setters' limits.
    void RestoreDefaultSettings();

    const char* GetLastErrorString() const;
    int GetLastErrorID() const;

private:
    struct Record;
    std::unique_ptr<Record> mRecord;
};

// The default camera of a scene and the seven producer cameras (Perspective, Top, Bottom, Front,
// Back, Right, Left), each the attribute of an invisible node of its own ("Producer Perspective",
// ...) that belongs to the settings, not to the scene graph.
class KVizSceneCameraSettings {
public:
    enum EError { eNullParameter = 0, eUnknownCameraName = 1, eErrorCount };
    enum EProducer { ePerspective, eTop, eBottom, eFront, eBack, eRight, eLeft, eProducerCount };

    // Makes the seven cameras and their nodes through the manager, then the defaults.
    KVizSceneCameraSettings(KVizSdkManagerBase* manager, KVizScene* scene);
    // Destroys the seven nodes, and their cameras with them.
    ~KVizSceneCameraSettings();
    KVizSceneCameraSettings(const KVizSceneCameraSettings&) = delete;
    KVizSceneCameraSettings& operator=(const KVizSceneCameraSettings&) = delete;

    // A producer name, "Camera Switcher" or the exact name of a node of the scene; otherwise
    // false with error 1 (error 0 for null) and the name kept.
    bool SetDefaultCamera(const char* name);
    const char* GetDefaultCamera() const;
    void SetDefaultViewingMode(int mode);
    int GetDefaultViewingMode() const;

    // Null once the camera, or its node, has been destroyed elsewhere.
    KVizCamera* GetProducerCamera(EProducer which) const;
    KVizNode* GetProducerNode(EProducer which) const;
    KVizCamera* GetProducerPerspectiveCamera() const { return GetProducerCamera(ePerspective); }
    KVizCamera* GetProducerTopCamera() const { return GetProducerCamera(eTop); }
    KVizCamera* GetProducerBottomCamera() const { return GetProducerCamera(eBottom); }
    KVizCamera* GetProducerFrontCamera() const { return GetProducerCamera(eFront); }
    KVizCamera* GetProducerBackCamera() const { return GetProducerCamera(eBack); }
    KVizCamera* GetProducerRightCamera() const { return GetProducerCamera(eRight); }
    KVizCamera* GetProducerLeftCamera() const { return GetProducerCamera(eLeft); }
    KVizNode* GetProducerPerspectiveNode() const { return GetProducerNode(ePerspective); }
    KVizNode* GetProducerTopNode() const { return GetProducerNode(eTop); }
    KVizNode* GetProducerBottomNode() const { return GetProducerNode(eBottom); }
    KVizNode* GetProducerFrontNode() const { return GetProducerNode(eFront); }
    KVizNode* GetProducerBackNode() const { return GetProducerNode(eBack); }
    KVizNode* GetProducerRightNode() const { return GetProducerNode(eRight); }
    KVizNode* GetProducerLeftNode() const { return GetProducerNode(eLeft); }

    // When the name is a producer name, that producer camera takes the settings of the camera;
    // false for an empty name, a null camera or any other name.
    bool CopyProducerCamera(KString name, const KVizCamera* camera);
    // Default camera "Producer Perspective", viewing mode 0, and every producer camera back to
    // its place, lens and planes.
    void RestoreDefaultSettings();

    const char* GetLastErrorString() const;
    int GetLastErrorID() const;

    // "Producer Perspective" ... "Producer Left"; null out of range.
    static const char* GetProducerName(int which);
    // The scene whose nodes SetDefaultCamera accepts, once the settings pass to another scene.
    void SetScene(KVizScene* scene) noexcept;

private:
    struct Record;
    void MakeProducers();
    std::unique_ptr<Record> mRecord;
};
