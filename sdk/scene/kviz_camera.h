#pragma once
// KVizCamera: the node attribute of a camera. Its position is the owning node's local translation;
// it holds the up vector and point of interest, the film back, the render format and resolution,
// the near and far planes, background and display options, depth of field, antialiasing and the
// animatable lens values (field of view, focal length, optical centre, roll, turn table,
// background colour). Almost every value is a property of its mirror; the operations that keep
// related values consistent (format, aspect, film back, planes, lens conversions) live here too.
// While attached, the lens values have channels in every take of the node and the default-value
// accessors go through the curves of the node's default take.

#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kstring.h"
#include "scene/kviz_node_attribute.h"

class KFCurve;
class KVizCamera_internal;

// The camera's properties with an accessor pair of their own (Set##Name / Get##Name, values
// written in place): accessor name, value type, property index.
#define TREVANE_CAMERA_PROPERTY_ACCESSORS(X)                                            \
    X(ProjectionType, ECameraProjectionType, CameraProjectionType)                      \
    X(LockMode, bool, LockMode)                                                         \
    X(ApertureMode, ECameraApertureMode, ApertureMode)                                  \
    X(ViewFrustumBackPlaneMode, ECameraBackgroundDisplayMode, ViewFrustumBackPlaneMode) \
    X(BackgroundMode, ECameraBackgroundDrawingMode, BackgroundMode)                     \
    X(ForegroundTransparent, bool, ForegroundTransparent)                               \
    X(BackgroundAlphaTreshold, double, BackgroundAlphaTreshold)                         \
    X(BackPlaneDistance, double, BackPlaneDistance)                                     \
    X(BackPlaneDistanceMode, ECameraBackgroundDistanceMode, BackPlaneDistanceMode)      \
    X(ViewCameraToLookAt, bool, ViewCameraToLookAt)                                     \
    X(ViewFrustumNearFarPlane, bool, ViewFrustumNearFarPlane)                           \
    X(ShowGrid, bool, ShowGrid)                                                         \
    X(ShowAzimut, bool, ShowAzimut)                                                     \
    X(ShowName, bool, ShowName)                                                         \
    X(ShowTimeCode, bool, ShowTimeCode)                                                 \
    X(DisplaySafeArea, bool, DisplaySafeArea)                                           \
    X(SafeAreaDisplayStyle, ECameraSafeAreaStyle, SafeAreaDisplayStyle)                 \
    X(UseFrameColor, bool, UseFrameColor)                                               \
    X(UseAntialiasing, bool, UseAntialiasing)                                           \
    X(AntialiasingIntensity, double, AntialiasingIntensity)                             \
    X(FrameSamplingCount, int, FrameSamplingCount)                                      \
    X(UseAccumulationBuffer, bool, UseAccumulationBuffer)                               \
    X(UseDepthOfField, bool, UseDepthOfField)                                           \
    X(FocusDistanceSource, ECameraFocusDistanceSource, FocusSource)                     \
    X(FocusDistance, double, FocusDistance)                                             \
    X(FocusAngle, double, FocusAngle)

// The properties whose setters keep other values consistent: getter name, value type, index.
#define TREVANE_CAMERA_PROPERTY_GETTERS(X)                     \
    X(Format, ECameraFormat, CameraFormat)                     \
    X(AspectRatioMode, ECameraAspectRatioMode, ResolutionMode) \
    X(AspectWidth, double, AspectW)                            \
    X(AspectHeight, double, AspectH)                           \
    X(PixelRatio, double, PixelAspectRatio)                    \
    X(NearPlane, double, NearPlane)                            \
    X(FarPlane, double, FarPlane)                              \
    X(ApertureFormat, ECameraApertureFormat, FilmFormatIndex)  \
    X(ApertureWidth, double, FilmWidth)                        \
    X(ApertureHeight, double, FilmHeight)                      \
    X(SqueezeRatio, double, FilmSqueezeRatio)

class KVizCamera : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizCamera, 14);

    enum ECameraAspectRatioMode {
        eWINDOW_SIZE = 0,
        eFIXED_RATIO = 1,
        eFIXED_RESOLUTION = 2,
        eFIXED_WIDTH = 3,
        eFIXED_HEIGHT = 4
    };
    enum ECameraApertureMode { eHORIZONTAL_AND_VERTICAL = 0, eHORIZONTAL = 1, eVERTICAL = 2 };
    // 0 and 2 share the text "Horizontal Fit".
    enum ECameraGateFit {
        eNO_FIT = 0,
        eVERTICAL_FIT = 1,
        eHORIZONTAL_FIT = 2,
        eFILL_FIT = 3,
        eOVERSCAN_FIT = 4,
        eSTRETCH_FIT = 5
    };
    enum ECameraFormat {
        eCUSTOM_FORMAT = 0,
        eD1_NTSC = 1,
        eNTSC = 2,
        ePAL = 3,
        eD1_PAL = 4,
        eHD = 5,
        e640x480 = 6,
        e320x200 = 7,
        e320x240 = 8,
        e128x128 = 9,
        eFULL_SCREEN = 10
    };
    enum ECameraApertureFormat {
        eCUSTOM_APERTURE_FORMAT = 0,
        e16MM_THEATRICAL = 1,
        eSUPER_16MM = 2,
        e35MM_ACADEMY = 3,
        e35MM_TV_PROJECTION = 4,
        e35MM_FULL_APERTURE = 5,
        e35MM_185_PROJECTION = 6,
        e35MM_ANAMORPHIC = 7,
        e70MM_PROJECTION = 8,
        eVISTAVISION = 9,
        eDYNAVISION = 10,
        eIMAX = 11
    };
    enum ECameraBackgroundDisplayMode { eDISABLED = 0, eALWAYS = 1, eWHEN_MEDIA = 2 };
    enum ECameraBackgroundDistanceMode { eRELATIVE_TO_INTEREST = 0, eRELATIVE_TO_CAMERA = 1 };
    enum ECameraBackgroundDrawingMode {
        eBACKGROUND = 0,
        eFOREGROUND = 1,
        eBACKGROUND_AND_FOREGROUND = 2
    };
    enum ECameraSafeAreaStyle { eROUND = 0, eSQUARE = 1 };
    enum ECameraProjectionType { ePERSPECTIVE = 0, eORTHOGONAL = 1, eORTHOGRAPHIC = 1 };
    enum ECameraFocusDistanceSource { eCAMERA_INTEREST = 0, eSPECIFIC_DISTANCE = 1 };
    // Bits of SetBackgroundDisplayMode.
    enum EBackgroundDisplayBit { eFIT = 1, eCENTER = 2, eKEEP_RATIO = 4, eCROP = 8 };

    // ---- position, orientation ----
    // The owning node's local translation; nothing (zero) while detached.
    void SetPosition(const KVizVec4& position);
    KVizVec4 GetPosition() const;
    void SetUpVector(const KVizVec4& vector) { mUpVector = vector; }
    KVizVec4 GetUpVector() const { return mUpVector; }
    void SetInterestPosition(const KVizVec4& position) { mInterestPosition = position; }
    KVizVec4 GetInterestPosition() const { return mInterestPosition; }
    double GetRoll() const;
    double GetTurnTable() const;

    // ---- properties written in place ----
#define TREVANE_CAMERA_DECLARE_ACCESSORS(Name, Type, Index) \
    void Set##Name(Type value);                             \
    Type Get##Name() const;
    TREVANE_CAMERA_PROPERTY_ACCESSORS(TREVANE_CAMERA_DECLARE_ACCESSORS)
#undef TREVANE_CAMERA_DECLARE_ACCESSORS
#define TREVANE_CAMERA_DECLARE_GETTER(Name, Type, Index) Type Get##Name() const;
    TREVANE_CAMERA_PROPERTY_GETTERS(TREVANE_CAMERA_DECLARE_GETTER)
#undef TREVANE_CAMERA_DECLARE_GETTER

    // Bits eFIT "FitImage", eCENTER "Center", eKEEP_RATIO "KeepRatio", eCROP "Crop".
    void SetBackgroundDisplayMode(int mode);
    int GetBackgroundDisplayMode() const;
    // All four components.
    void SetFrameColor(const KVizColorRGBA& color);
    KVizColorRGBA GetFrameColor() const;
    // Mode 0 turns "UseRealTimeDOFAndAA" on, 1 off, other modes change nothing; the getter
    // answers 1 while it is off and 0 while it is on.
    void SetUseOverSamplingTime(int mode);
    int GetUseOverSamplingTime() const;

    // ---- plain fields ----
    // Texts answer null when empty.
    void SetBackgroundFileName(const char* name) {
        mBackgroundFileName = name ? name : "";
    }
    const char* GetBackgroundFileName() const;
    void SetBackgroundMediaName(const char* name) {
        mBackgroundMediaName = name ? name : "";
    }
    const char* GetBackgroundMediaName() const;
    void SetShowInfoOnMoving(bool show) {
        mShowInfoOnMoving = show;
    }
    bool GetShowInfoOnMoving() const {
        return mShowInfoOnMoving;
    }
    void SetDisplaySafeAreaOnRender(bool show) {
        mDisplaySafeAreaOnRender = show;
    }
    bool GetDisplaySafeAreaOnRender() const {
        return mDisplaySafeAreaOnRender;
    }
    void SetShowAudio(bool show) {
        mShowAudio = show;
    }
    bool GetShowAudio() const {
        return mShowAudio;
    }
    void SetAudioColor(const KVizColorRGBA& color) {
        mAudioColor = color;
    }
    KVizColorRGBA GetAudioColor() const {
        return mAudioColor;
    }
    void SetOrthoZoom(const double& zoom) {
        mOrthoZoom = zoom;
    }
    double GetOrthoZoom() const {
        return mOrthoZoom;
    }
    void SetAntialiasingOption(int option) {
        mAntialiasingOption = option;
    }
    int GetAntialiasingOption() const {
        return mAntialiasingOption;
    }
    void SetOverSamplingOption(int option) {
        mOverSamplingOption = option;
    }
    int GetOverSamplingOption() const {
        return mOverSamplingOption;
    }

    // True at once when the object already is a source of the camera; otherwise whether
    // connecting it as a source succeeded.
    bool ConnectBackgroundTexture(KVizObject* object);

    // ---- render format and resolution ----
    // A format of the render-format table sets a fixed resolution and its pixel ratio, then
    // re-derives the aspect for the mode the camera was in; any other value only sets Custom.
    void SetFormat(ECameraFormat format);
    // Stores the aspect by mode (with each mode's minimums), makes the format Custom and the mode
    // current.
    void SetAspect(ECameraAspectRatioMode mode, double width, double height);
    // Nothing for the current value; otherwise clamped to [0.05, 20] and the format made Custom.
    void SetPixelRatio(double ratio);
    // The screen ratio over width / height; a zero width or height counts as 1.
    static double ComputePixelRatio(unsigned width, unsigned height, double screenRatio);

    // ---- planes ----
    // Clamped to [0.001, 600000]; the near plane pushes the far one out to at least its value, the
    // far plane pulls the near one in to at most its value.
    void SetNearPlane(double distance);
    void SetFarPlane(double distance);

    // ---- film back ----
    // A preset of the film-back table sets the film size and squeeze; any other value only makes
    // the format Custom. "FilmAspectRatio" follows in both cases.
    void SetApertureFormat(ECameraApertureFormat format);
    // Nothing for the current value; otherwise at least 0.0001 and the film back becomes Custom.
    void SetApertureWidth(double width);
    void SetApertureHeight(double height);
    void SetSqueezeRatio(double ratio);

    // ---- lens ----
    // Degrees for a focal length in millimetres with the current film back; 0 for 0.
    double ComputeFieldOfView(double focalLength) const;
    // Millimetres for an angle in degrees with the current film back; 0 for 0.
    double ComputeFocalLength(double angle) const;

    // ---- default values: the default take's curves while attached, else the properties ----
    double GetDefaultFieldOfView() const;
    double GetDefaultFieldOfViewX() const;
    double GetDefaultFieldOfViewY() const;
    double GetDefaultOpticalCenterX() const;
    double GetDefaultOpticalCenterY() const;
    double GetDefaultFocalLength() const;
    double GetFocalLength() const {
        return GetDefaultFocalLength();
    }
    // Alpha 1.
    KVizColorRGBA GetDefaultBackgroundColor() const;
    // Clamped to [1, 179].
    void SetDefaultFieldOfView(double angle);
    void SetDefaultFieldOfViewX(double angle);
    void SetDefaultFieldOfViewY(double angle);
    void SetDefaultOpticalCenterX(double value);
    void SetDefaultOpticalCenterY(double value);
    void SetDefaultFocalLength(double value);
    void SetDefaultRoll(double value);
    void SetDefaultTurnTable(double value);
    void SetFocalLength(double value) {
        SetDefaultFocalLength(value);
    }
    void SetRoll(double value) {
        SetDefaultRoll(value);
    }
    void SetTurnTable(double value) {
        SetDefaultTurnTable(value);
    }
    void SetDefaultBackgroundColor(const KVizColorRGBA& color);

    // ---- reset and copy ----
    void Reset();
    // The camera settings of the other camera (not the field of view, optical centre and focal
    // length, nor the display-only properties without an accessor).
    KVizCamera& Copy(const KVizCamera& other);
    KVizCamera& CopyFrom(const KVizCamera& other) {
        return Copy(other);
    }

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new unnamed camera copied from this one; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    // What every attribute gives the take, handing over only the properties whose names find a
    // channel there: the others would get a handle (and a plain setting its property) for
    // nothing.
    void AddPropertyCurvesToTake(KVizTakeNode* takeNode) override;
    int GetAttributeType() const override {
        return eCamera;
    }
    void RemoveTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizCamera(KVizSdkManagerBase* manager, const char* name);

private:
    // The curve of the channel in the owning node's default take; null while detached or when
    // the take or the channel is missing.
    KFCurve* DefaultCurve(const char* channel, const char* component = nullptr) const;
    double GetDefaultLens(int property) const;
    void SetDefaultLens(int property, double value);
    void SetFilmSize(int property, double value);

    KVizCamera_internal* mInternal = nullptr;
    KVizVec4 mUpVector;
    KVizVec4 mInterestPosition;
    KString mBackgroundFileName;
    KString mBackgroundMediaName;
    double mOrthoZoom = 1.0;
    bool mShowInfoOnMoving = true;
    bool mDisplaySafeAreaOnRender = false;
    bool mShowAudio = false;
    KVizColorRGBA mAudioColor{0.0, 1.0, 0.0, 1.0};
    int mAntialiasingOption = 0;
    int mOverSamplingOption = 1;
};
