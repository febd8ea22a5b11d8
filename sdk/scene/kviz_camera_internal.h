#pragma once
// The older-layer mirror of a camera: "Color" and the camera's 66 properties, built from one
// table. For the SDK's own sources only.
//
// The animatable properties and the frame colour are made with the mirror. The plain settings
// (bools, numbers and enumerations) are listed by slot, their slot being their place in the table,
// and hold their values here until something asks for the property itself: every scene makes seven
// producer cameras, and almost nothing ever looks at their settings one by one.

#include <memory>
#include <vector>

#include "scene/kviz_node_attribute_internal.h"

// The camera's properties in declaration order: identifier, name, kind, data type of the
// animatable ones, enumeration of the enum ones, value after Reset (both colours are greys: one
// value for the three components) and how Reset sets it:
// - Place: in place, without value events;   - Typed: through the typed set, with its events;
// - Lens: through the default-value setter;  - Focal: the focal length of 40 degrees with the
//   film back present before the reset;      - Film: from the film-back preset;
// - Keep: left alone.
#define TREVANE_CAMERA_PROPERTIES(X)                                                               \
    X(Roll, "Roll", Animated, "Roll", None, 0, Lens)                                               \
    X(FieldOfView, "FieldOfView", Animated, "FieldOfView", None, 40, Typed)                        \
    X(FieldOfViewX, "FieldOfViewX", Animated, "FieldOfView", None, 1, Typed)                       \
    X(FieldOfViewY, "FieldOfViewY", Animated, "FieldOfView", None, 1, Typed)                       \
    X(OpticalCenterX, "OpticalCenterX", Animated, "Real", None, 0, Typed)                          \
    X(OpticalCenterY, "OpticalCenterY", Animated, "Real", None, 0, Typed)                          \
    X(BackgroundColor, "BackgroundColor", Animated, "Color", None, 0.63, Typed)                    \
    X(TurnTable, "TurnTable", Animated, "Real", None, 0, Lens)                                     \
    X(DisplayTurnTableIcon, "DisplayTurnTableIcon", Bool, nullptr, None, 1, Place)                 \
    X(MotionBlurIntensity, "Motion Blur Intensity", Animated, "Real", None, 1, Typed)              \
    X(UseMotionBlur, "UseMotionBlur", Bool, nullptr, None, 0, Place)                               \
    X(UseRealTimeMotionBlur, "UseRealTimeMotionBlur", Bool, nullptr, None, 1, Place)               \
    X(ResolutionMode, "ResolutionMode", Enum, nullptr, AspectRatioMode, 0, Place)                  \
    X(ApertureMode, "ApertureMode", Enum, nullptr, ApertureMode, 2, Place)                         \
    X(GateFit, "GateFit", Enum, nullptr, GateFit, 0, Place)                                        \
    X(FocalLength, "FocalLength", Animated, "Real", None, 0, Focal)                                \
    X(CameraFormat, "CameraFormat", Enum, nullptr, Format, 0, Place)                               \
    X(AspectW, "AspectW", Double, nullptr, None, 320, Place)                                       \
    X(AspectH, "AspectH", Double, nullptr, None, 200, Place)                                       \
    X(PixelAspectRatio, "PixelAspectRatio", Double, nullptr, None, 1, Place)                       \
    X(UseFrameColor, "UseFrameColor", Bool, nullptr, None, 0, Place)                               \
    X(FrameColor, "FrameColor", Rgb, nullptr, None, 0.3, Typed)                                    \
    X(ShowName, "ShowName", Bool, nullptr, None, 1, Place)                                         \
    X(ShowGrid, "ShowGrid", Bool, nullptr, None, 1, Place)                                         \
    X(ShowOpticalCenter, "ShowOpticalCenter", Bool, nullptr, None, 0, Place)                       \
    X(ShowAzimut, "ShowAzimut", Bool, nullptr, None, 1, Place)                                     \
    X(ShowTimeCode, "ShowTimeCode", Bool, nullptr, None, 0, Place)                                 \
    X(NearPlane, "NearPlane", Double, nullptr, None, 10, Place)                                    \
    X(FarPlane, "FarPlane", Double, nullptr, None, 4000, Place)                                    \
    X(FilmWidth, "FilmWidth", Double, nullptr, None, 0.816, Film)                                  \
    X(FilmHeight, "FilmHeight", Double, nullptr, None, 0.612, Film)                                \
    X(FilmAspectRatio, "FilmAspectRatio", Double, nullptr, None, 0.816 / 0.612, Film)              \
    X(FilmSqueezeRatio, "FilmSqueezeRatio", Double, nullptr, None, 1, Film)                        \
    X(FilmFormatIndex, "FilmFormatIndex", Enum, nullptr, ApertureFormat, 4, Film)                  \
    X(ViewFrustum, "ViewFrustum", Bool, nullptr, None, 1, Place)                                   \
    X(ViewFrustumNearFarPlane, "ViewFrustumNearFarPlane", Bool, nullptr, None, 0, Place)           \
    X(ViewFrustumBackPlaneMode, "ViewFrustumBackPlaneMode", Enum, nullptr, BackgroundDisplay, 2,   \
      Place)                                                                                       \
    X(BackPlaneDistance, "BackPlaneDistance", Double, nullptr, None, 100, Place)                   \
    X(BackPlaneDistanceMode, "BackPlaneDistanceMode", Enum, nullptr, BackgroundDistance, 0, Place) \
    X(ViewCameraToLookAt, "ViewCameraToLookAt", Bool, nullptr, None, 1, Place)                     \
    X(LockMode, "LockMode", Bool, nullptr, None, 0, Place)                                         \
    X(LockInterestNavigation, "LockInterestNavigation", Bool, nullptr, None, 0, Keep)              \
    X(FitImage, "FitImage", Bool, nullptr, None, 0, Place)                                         \
    X(Crop, "Crop", Bool, nullptr, None, 0, Place)                                                 \
    X(Center, "Center", Bool, nullptr, None, 1, Place)                                             \
    X(KeepRatio, "KeepRatio", Bool, nullptr, None, 1, Place)                                       \
    X(BackgroundMode, "BackgroundMode", Enum, nullptr, BackgroundDrawing, 0, Place)                \
    X(BackgroundAlphaTreshold, "BackgroundAlphaTreshold", Double, nullptr, None, 0.5, Place)       \
    X(ForegroundTransparent, "ForegroundTransparent", Bool, nullptr, None, 1, Place)               \
    X(DisplaySafeArea, "DisplaySafeArea", Bool, nullptr, None, 0, Place)                           \
    X(SafeAreaDisplayStyle, "SafeAreaDisplayStyle", Enum, nullptr, SafeAreaStyle, 1, Place)        \
    X(SafeAreaAspectRatio, "SafeAreaAspectRatio", Double, nullptr, None, 1.33333333333333, Typed)  \
    X(Use2DMagnifierZoom, "Use2DMagnifierZoom", Bool, nullptr, None, 0, Place)                     \
    X(MagnifierZoom2D, "2D Magnifier Zoom", Animated, "Real", None, 100, Typed)                    \
    X(MagnifierX2D, "2D Magnifier X", Animated, "Real", None, 50, Typed)                           \
    X(MagnifierY2D, "2D Magnifier Y", Animated, "Real", None, 50, Typed)                           \
    X(CameraProjectionType, "CameraProjectionType", Enum, nullptr, ProjectionType, 0, Place)       \
    X(UseRealTimeDOFAndAA, "UseRealTimeDOFAndAA", Bool, nullptr, None, 0, Place)                   \
    X(UseDepthOfField, "UseDepthOfField", Bool, nullptr, None, 0, Place)                           \
    X(FocusSource, "FocusSource", Enum, nullptr, FocusDistanceSource, 0, Place)                    \
    X(FocusAngle, "FocusAngle", Double, nullptr, None, 3.5, Place)                                 \
    X(FocusDistance, "FocusDistance", Double, nullptr, None, 200, Place)                           \
    X(UseAntialiasing, "UseAntialiasing", Bool, nullptr, None, 0, Place)                           \
    X(AntialiasingIntensity, "AntialiasingIntensity", Double, nullptr, None, 0.77777, Place)       \
    X(UseAccumulationBuffer, "UseAccumulationBuffer", Bool, nullptr, None, 0, Place)               \
    X(FrameSamplingCount, "FrameSamplingCount", Int, nullptr, None, 7, Place)

class KVizCamera_internal : public KVizNodeAttribute_internal {
public:
    enum EProperty {
#define TREVANE_CAMERA_PROPERTY_ID(Id, Name, Kind, DataType, Enumeration, Reset, Rule) e##Id,
        TREVANE_CAMERA_PROPERTIES(TREVANE_CAMERA_PROPERTY_ID)
#undef TREVANE_CAMERA_PROPERTY_ID
            ePropertyCount
    };
    enum EKind { eAnimated, eBool, eDouble, eInt, eEnum, eRgb };
    enum EEnumeration {
        eEnumNone,
        eEnumAspectRatioMode,
        eEnumApertureMode,
        eEnumGateFit,
        eEnumFormat,
        eEnumApertureFormat,
        eEnumBackgroundDisplay,
        eEnumBackgroundDistance,
        eEnumBackgroundDrawing,
        eEnumSafeAreaStyle,
        eEnumProjectionType,
        eEnumFocusDistanceSource,
        eEnumerationCount
    };
    enum EResetRule { ePlace, eTyped, eLens, eFocal, eFilm, eKeep };

    struct Row {
        const char* mName;
        EKind mKind;
        const char* mDataType;
        EEnumeration mEnumeration;
        double mReset;
        EResetRule mRule;
    };
    static const Row& GetRow(int property);
    // Whether the property is listed by its slot and made on first need (see above).
    static bool IsMadeOnNeed(int property);
    // The text of a value of the enumeration; null for a value without one.
    static const char* GetEnumName(EEnumeration enumeration, int value);

    static TypeInfo& GetTypeRecord();

    explicit KVizCamera_internal(KVizObject* owner);
    ~KVizCamera_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // Null for a plain setting still to be made: for the properties made with the mirror.
    KProperty* GetProperty(int property) const {
        return mProperties[property];
    }

    // Values by kind: bools, ints and enums, doubles (animatable ones through their value
    // access), and the three colour components. Setters write in place unless typed is asked
    // (or the property is animatable), in which case the property's value events are raised.
    bool GetBool(int property) const;
    void SetBool(int property, bool value);
    int GetInt(int property) const;
    void SetInt(int property, int value);
    double GetDouble(int property) const;
    void SetDouble(int property, double value, bool typed = false);
    void GetColor(int property, double rgb[3]) const;
    void SetColor(int property, const double rgb[3], bool typed);
    // The value cell of a made template property, for the kinds stored in place.
    template <class T>
    T& Stored(int property) const;

    // The plain settings' entries: made as the mirror would have made them with itself, holding
    // the value kept so far; read and written without making them.
    KProperty* MakeDeferredProperty(int slot) override;
    const char* GetDeferredPropertyName(int slot) const override;
    bool ReadDeferredProperty(int slot, DeferredReader read, void* context) const override;
    bool ReadDeferredNumbers(int slot, double (&values)[4], int& type) const override;
    bool WriteDeferredProperty(int slot, const double (&values)[4]) override;

private:
    void AddProperties();
    // Whether the slot is a plain setting not made yet.
    bool IsUnmade(int property) const {
        return IsMadeOnNeed(property) && !mProperties[property];
    }

    KProperty* mProperties[ePropertyCount] = {};
    // The values of the plain settings still to be made, as their made property would hold them
    // (a bool as 0 or 1, an integer or enumeration as its whole number); a made one holds its own.
    double mUnmade[ePropertyCount] = {};
};
