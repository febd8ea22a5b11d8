// Cameras: the properties of a new camera, render formats, film backs, planes, the lens
// conversions against their own formula, channels per take, reset, copy and clone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_camera.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Each camera is made in the fixture's manager. Older and Value read a property through the
// internal object, so a test can set what the camera's own methods wrote against what the property
// layer holds.
class KVizCameraTest : public KVizSceneTest {
protected:
    KVizCamera* NewCamera(const char* name = "camera") {
        KVizCamera* camera = KVizCamera::Create(mManager.get(), name);
        EXPECT_NE(camera, nullptr);
        return camera;
    }
    // The camera attached to a node that has a "Default" take and a second one.
    KVizCamera* AttachedCamera(KVizNode*& node) {
        node = Node("cameraNode");
        EXPECT_NE(node->CreateTakeNode("Take 001"), nullptr);
        KVizCamera* camera = NewCamera();
        EXPECT_TRUE(node->ConnectSrcObject(camera));
        EXPECT_EQ(camera->GetNode(), node);
        return camera;
    }
    static KProperty* Older(KVizCamera* camera, const char* name) {
        // The lookup may itself make the property: plain settings get theirs on first need,
        // starting from the value the camera holds at that time.
        return camera->GetInternalObjectImpl()->FindProperty(name);
    }
    static double Value(KVizCamera* camera, const char* name) {
        KProperty* property = Older(camera, name);
        // A missing property gives NaN, which equals nothing, so an EXPECT_EQ on the result fails
        // and the test does not crash on a null pointer.
        return property ? property->GetAsDouble() : std::nan("");
    }
};

// ---- the properties of a new camera
// --------------------------------------------------------------

enum class Kind { kBool, kDouble, kInt, kEnum, kColor, kAnimated };

// One row of expected state. Rows with one value fill mValue[0] and leave the rest 0; only colour
// rows use all three.
struct PropertyCase {
    const char* mName;
    Kind mKind;
    double mValue[3];
};

// Every property in declaration order with its value on a new camera.
const PropertyCase kNewCamera[] = {
    {"Roll", Kind::kAnimated, {0}},
    {"FieldOfView", Kind::kAnimated, {40}},
    {"FieldOfViewX", Kind::kAnimated, {1}},
    {"FieldOfViewY", Kind::kAnimated, {1}},
    {"OpticalCenterX", Kind::kAnimated, {0}},
    {"OpticalCenterY", Kind::kAnimated, {0}},
    {"BackgroundColor", Kind::kColor, {0.63, 0.63, 0.63}},
    {"TurnTable", Kind::kAnimated, {0}},
    {"DisplayTurnTableIcon", Kind::kBool, {1}},
    {"Motion Blur Intensity", Kind::kAnimated, {1}},
    {"UseMotionBlur", Kind::kBool, {0}},
    {"UseRealTimeMotionBlur", Kind::kBool, {1}},
    {"ResolutionMode", Kind::kEnum, {0}},
    {"ApertureMode", Kind::kEnum, {2}},
    {"GateFit", Kind::kEnum, {0}},
    {"FocalLength", Kind::kAnimated, {0}},
    {"CameraFormat", Kind::kEnum, {0}},
    {"AspectW", Kind::kDouble, {320}},
    {"AspectH", Kind::kDouble, {200}},
    {"PixelAspectRatio", Kind::kDouble, {1}},
    {"UseFrameColor", Kind::kBool, {0}},
    {"FrameColor", Kind::kColor, {0.3, 0.3, 0.3}},
    {"ShowName", Kind::kBool, {1}},
    {"ShowGrid", Kind::kBool, {1}},
    {"ShowOpticalCenter", Kind::kBool, {0}},
    {"ShowAzimut", Kind::kBool, {1}},
    {"ShowTimeCode", Kind::kBool, {0}},
    {"NearPlane", Kind::kDouble, {10}},
    {"FarPlane", Kind::kDouble, {4000}},
    {"FilmWidth", Kind::kDouble, {0.816}},
    {"FilmHeight", Kind::kDouble, {0.612}},
    {"FilmAspectRatio", Kind::kDouble, {0.816 / 0.612}},
    {"FilmSqueezeRatio", Kind::kDouble, {1}},
    {"FilmFormatIndex", Kind::kEnum, {4}},
    {"ViewFrustum", Kind::kBool, {1}},
    {"ViewFrustumNearFarPlane", Kind::kBool, {0}},
    {"ViewFrustumBackPlaneMode", Kind::kEnum, {2}},
    {"BackPlaneDistance", Kind::kDouble, {100}},
    {"BackPlaneDistanceMode", Kind::kEnum, {0}},
    {"ViewCameraToLookAt", Kind::kBool, {1}},
    {"LockMode", Kind::kBool, {0}},
    {"LockInterestNavigation", Kind::kBool, {0}},
    {"FitImage", Kind::kBool, {0}},
    {"Crop", Kind::kBool, {0}},
    {"Center", Kind::kBool, {1}},
    {"KeepRatio", Kind::kBool, {1}},
    {"BackgroundMode", Kind::kEnum, {0}},
    {"BackgroundAlphaTreshold", Kind::kDouble, {0.5}},
    {"ForegroundTransparent", Kind::kBool, {1}},
    {"DisplaySafeArea", Kind::kBool, {0}},
    {"SafeAreaDisplayStyle", Kind::kEnum, {1}},
    {"SafeAreaAspectRatio", Kind::kDouble, {1.33333333333333}},
    {"Use2DMagnifierZoom", Kind::kBool, {0}},
    {"2D Magnifier Zoom", Kind::kAnimated, {100}},
    {"2D Magnifier X", Kind::kAnimated, {50}},
    {"2D Magnifier Y", Kind::kAnimated, {50}},
    {"CameraProjectionType", Kind::kEnum, {0}},
    {"UseRealTimeDOFAndAA", Kind::kBool, {0}},
    {"UseDepthOfField", Kind::kBool, {0}},
    {"FocusSource", Kind::kEnum, {0}},
    {"FocusAngle", Kind::kDouble, {3.5}},
    {"FocusDistance", Kind::kDouble, {200}},
    {"UseAntialiasing", Kind::kBool, {0}},
    {"AntialiasingIntensity", Kind::kDouble, {0.77777}},
    {"UseAccumulationBuffer", Kind::kBool, {0}},
    {"FrameSamplingCount", Kind::kInt, {7}},
};

// kDouble and kAnimated share a type code, so the type alone cannot tell a plain setting from a
// channel; the caller checks IsAnimatable for that. The -1 is reached only by a value outside the
// enum.
int TypeCodeOf(Kind kind) {
    switch (kind) {
        case Kind::kBool:
            return eKPropertyBool;
        case Kind::kDouble:
            return eKPropertyDouble;
        case Kind::kInt:
            return eKPropertyInt;
        case Kind::kEnum:
            return eKPropertyEnum;
        case Kind::kColor:
            return eKPropertyColorRGB;
        case Kind::kAnimated:
            return eKPropertyDouble;
    }
    return -1;
}

TEST_F(KVizCameraTest, NewCameraHasEveryPropertyInOrderWithItsValue) {
    KVizCamera* camera = NewCamera();
    KObject* mirror = camera->GetInternalObjectImpl();
    constexpr int kCount = static_cast<int>(sizeof(kNewCamera) / sizeof(kNewCamera[0]));
    static_assert(kCount == 66, "one row per camera property");
    // The extra one is "Color" at position 0, which comes from the attribute base, so row i of the
    // table is property i + 1 and the total is 67.
    ASSERT_EQ(mirror->GetPropertyCount(), kCount + 1);
    EXPECT_STREQ(mirror->GetPropertyAt(0)->GetName(), "Color");
    for (int i = 0; i < kCount; ++i) {
        const PropertyCase& row = kNewCamera[i];
        SCOPED_TRACE(row.mName);
        KProperty* property = mirror->GetPropertyAt(i + 1);
        ASSERT_NE(property, nullptr);
        EXPECT_STREQ(property->GetName(), row.mName);
        EXPECT_EQ(property->GetType(), TypeCodeOf(row.mKind));
        // BackgroundColor can be animated while FrameColor, also kColor, cannot, so the kind alone
        // does not decide it.
        const bool animatable =
            row.mKind == Kind::kAnimated || std::string(row.mName) == "BackgroundColor";
        EXPECT_EQ(property->IsAnimatable(), animatable);
        double values[16] = {};
        ASSERT_TRUE(property->GetAsDoubles(values));
        const int components = row.mKind == Kind::kColor ? 3 : 1;
        for (int c = 0; c < components; ++c) EXPECT_NEAR(values[c], row.mValue[c], 1e-12);
        // The newer layer sees the same value.
        KVizProperty wrapped = camera->FindProperty(row.mName);
        ASSERT_TRUE(wrapped.IsValid());
        if (components == 1) {
            EXPECT_NEAR(wrapped.GetDouble(), row.mValue[0], 1e-12);
        }
    }
}

TEST_F(KVizCameraTest, NewCameraAnswersItsIdentityAndPlainFields) {
    KVizCamera* camera = NewCamera();
    EXPECT_EQ(camera->GetAttributeType(), 7);
    EXPECT_EQ(camera->GetObjectTypeCode(), 14);
    EXPECT_STREQ(camera->GetTypeName().Buffer(), "Camera");
    ASSERT_EQ(camera->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(camera->GetTypeNameList().GetStringAt(0), "Camera");
    EXPECT_TRUE(camera->GetUpVector() == KVizVec4(0, 1, 0, 1));
    // The fourth component is checked by itself, so the result does not depend on whether
    // operator== looks at it.
    EXPECT_EQ(camera->GetUpVector()[3], 1.0);
    EXPECT_EQ(camera->GetInterestPosition()[3], 1.0);
    EXPECT_EQ(camera->GetBackgroundFileName(), nullptr);
    EXPECT_EQ(camera->GetBackgroundMediaName(), nullptr);
    EXPECT_EQ(camera->GetOrthoZoom(), 1.0);
    EXPECT_TRUE(camera->GetShowInfoOnMoving());
    EXPECT_FALSE(camera->GetDisplaySafeAreaOnRender());
    EXPECT_FALSE(camera->GetShowAudio());
    const KVizColorRGBA audio = camera->GetAudioColor();
    EXPECT_EQ(audio.GetRed(), 0.0);
    EXPECT_EQ(audio.GetGreen(), 1.0);
    EXPECT_EQ(audio.GetBlue(), 0.0);
    EXPECT_EQ(camera->GetAntialiasingOption(), 0);
    EXPECT_EQ(camera->GetOverSamplingOption(), 1);
    // A new camera holds 0 here although its field of view is 40; Reset works out the matching
    // focal length.
    EXPECT_EQ(camera->GetFocalLength(), 0.0);
    // Detached: no position of its own.
    EXPECT_TRUE(camera->GetPosition() == KVizVec4());
    // "Color" of the attribute base keeps its grey.
    double color[16] = {};
    Older(camera, "Color")->GetAsDoubles(color);
    EXPECT_EQ(color[0], 0.8);
}

// mText is what GetEnumItem must answer for mValue. Null rows cover values past the end, below
// zero and in a gap: CameraFormat has texts for 8 and 10 but none for 9.
struct EnumCase {
    const char* mProperty;
    int mValue;
    const char* mText;  // null: no text
};

const EnumCase kEnumTexts[] = {
    {"ResolutionMode", 0, "Window Size"},
    {"ResolutionMode", 4, "Fixed Height Resolution"},
    {"ResolutionMode", 5, nullptr},
    {"ApertureMode", 0, "Horizontal & Vertical"},
    {"ApertureMode", 2, "Vertical"},
    {"GateFit", 0, "Horizontal Fit"},
    {"GateFit", 1, "Vertical Fit"},
    {"GateFit", 2, "Horizontal Fit"},
    {"GateFit", 5, "Stretch Fit"},
    {"CameraFormat", 5, "HD"},
    {"CameraFormat", 8, "320x240"},
    {"CameraFormat", 9, nullptr},
    {"CameraFormat", 10, "Full Screen"},
    {"CameraFormat", 11, nullptr},
    {"CameraFormat", -1, nullptr},
    {"FilmFormatIndex", 6, "35mm 1.85 Projection"},
    {"FilmFormatIndex", 11, "Imax"},
    {"FilmFormatIndex", 12, nullptr},
    {"ViewFrustumBackPlaneMode", 2, "When Media"},
    {"BackPlaneDistanceMode", 1, "Relative to Camera"},
    {"BackgroundMode", 2, "Background & Forground"},
    {"SafeAreaDisplayStyle", 0, "Round Safe Area"},
    {"CameraProjectionType", 1, "Orthographic"},
    {"FocusSource", 1, "Specific Distance"},
};

TEST_F(KVizCameraTest, EnumPropertiesNameTheirValues) {
    KVizCamera* camera = NewCamera();
    for (const EnumCase& row : kEnumTexts) {
        SCOPED_TRACE(std::string(row.mProperty) + " " + std::to_string(row.mValue));
        KProperty* property = Older(camera, row.mProperty);
        ASSERT_NE(property, nullptr);
        EXPECT_TRUE(property->HasInfoFlag(kPropertyEnumCallback));
        const char* text = property->GetEnumItem(row.mValue);
        if (row.mText) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, row.mText);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
}

// ---- render formats
// ------------------------------------------------------------------------------

struct FormatCase {
    // mScreenRatio is the width to height of the picture on screen, not of the pixel grid: 720 x
    // 486 pixels are about 1.48 to 1, yet the screen ratio is about 1.3333. The pixel ratio makes
    // up the difference.
    KVizCamera::ECameraFormat mFormat;
    double mWidth;
    double mHeight;
    double mScreenRatio;
};

const FormatCase kFormats[] = {
    {KVizCamera::eD1_NTSC, 720, 486, 1.3333333333},
    {KVizCamera::eNTSC, 640, 480, 1.3333333333},
    {KVizCamera::ePAL, 570, 486, 1.3333333333},
    {KVizCamera::eD1_PAL, 720, 576, 1.3333333333},
    {KVizCamera::eHD, 1920, 1080, 1.7777777777},
    {KVizCamera::e640x480, 640, 480, 1.3333333333},
    {KVizCamera::e320x200, 320, 200, 1.3333333333},
    {KVizCamera::e320x240, 320, 240, 1.3333333333},
    {KVizCamera::eFULL_SCREEN, 1280, 1024, 1.3333333333},
};

TEST_F(KVizCameraTest, EachRenderFormatSetsItsResolutionForEveryAspectMode) {
    KVizCamera* camera = NewCamera();
    for (const FormatCase& format : kFormats) {
        // Modes run from window size (0) to fixed height (4). What SetFormat stores depends on the
        // mode already set, so each format is tried from all five, and the 100 x 100 aspect must
        // be replaced in each.
        for (int mode = 0; mode <= 4; ++mode) {
            SCOPED_TRACE(std::to_string(format.mFormat) + " in mode " + std::to_string(mode));
            camera->SetAspect(static_cast<KVizCamera::ECameraAspectRatioMode>(mode), 100, 100);
            camera->SetFormat(format.mFormat);
            // Screen ratio times height over width: for 720 x 486 it is 1.3333 * 486 / 720 = 0.9,
            // for 1920 x 1080 about 1.
            const double ratio = format.mScreenRatio * format.mHeight / format.mWidth;
            EXPECT_NEAR(camera->GetPixelRatio(), ratio, 1e-12);
            EXPECT_EQ(camera->GetFormat(), format.mFormat);
            double w = format.mWidth, h = format.mHeight;
            // Modes 0 and 2 both end in fixed resolution with the full pixel size; the other three
            // keep their mode and store at least one side as a ratio.
            int expectedMode = KVizCamera::eFIXED_RESOLUTION;
            if (mode == KVizCamera::eFIXED_RATIO) {
                // Width over height times the pixel ratio gives the screen ratio back: 720 / 486 *
                // 0.9 is 1.3333, against a height of 1.
                w = format.mWidth / format.mHeight * ratio;
                h = 1.0;
                expectedMode = mode;
            } else if (mode == KVizCamera::eFIXED_WIDTH) {
                // Only the height becomes a ratio, 486 / 720 = 0.675; the width stays 720 pixels.
                // Fixed height is the mirror case, with a width of 720 / 486, about 1.4815.
                h = format.mHeight / format.mWidth;
                expectedMode = mode;
            } else if (mode == KVizCamera::eFIXED_HEIGHT) {
                w = format.mWidth / format.mHeight;
                expectedMode = mode;
            }
            EXPECT_NEAR(camera->GetAspectWidth(), w, 1e-9);
            EXPECT_NEAR(camera->GetAspectHeight(), h, 1e-9);
            EXPECT_EQ(camera->GetAspectRatioMode(), expectedMode);
        }
    }
}

TEST_F(KVizCameraTest, FormatsOutsideTheTableOnlyMakeTheFormatCustom) {
    KVizCamera* camera = NewCamera();
    // None of these has a row in the table above; 9 lies in the gap before Full Screen (10) and 11
    // just after it.
    for (int value : {0, 9, 11, -3}) {
        // HD is set again each round; otherwise the second value would find the format custom
        // already and the check would prove nothing.
        camera->SetFormat(KVizCamera::eHD);
        camera->SetFormat(static_cast<KVizCamera::ECameraFormat>(value));
        EXPECT_EQ(camera->GetFormat(), KVizCamera::eCUSTOM_FORMAT);
        EXPECT_EQ(camera->GetAspectWidth(), 1920);
        EXPECT_EQ(camera->GetAspectHeight(), 1080);
        EXPECT_EQ(camera->GetAspectRatioMode(), KVizCamera::eFIXED_RESOLUTION);
    }
}

TEST_F(KVizCameraTest, AspectModesKeepTheirMinimums) {
    KVizCamera* camera = NewCamera();
    // Each row gives a mode, the aspect asked for and the aspect stored. Mode 0 stores even
    // negatives as given. Mode 1 fixes the height at 1 and holds the width to at least 0.001. Mode
    // 2 holds both to at least 1. Modes 3 and 4 hold the fixed side to at least 1 and the other
    // side, a ratio, to at least 0.001.
    struct Case {
        int mode;
        double w, h, expectW, expectH;
    } cases[] = {
        {0, -5, -6, -5, -6},   {1, 0, 7, 0.001, 1},   {2, 0.5, 0.2, 1, 1},
        {3, 0.5, 0, 1, 0.001}, {4, 0, 0.5, 0.001, 1}, {2, 640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        // Starting from HD makes the custom format below a result of SetAspect and not a leftover
        // of the row before.
        camera->SetFormat(KVizCamera::eHD);
        camera->SetAspect(static_cast<KVizCamera::ECameraAspectRatioMode>(c.mode), c.w, c.h);
        EXPECT_EQ(camera->GetAspectWidth(), c.expectW) << c.mode;
        EXPECT_EQ(camera->GetAspectHeight(), c.expectH) << c.mode;
        EXPECT_EQ(camera->GetAspectRatioMode(), c.mode);
        EXPECT_EQ(camera->GetFormat(), KVizCamera::eCUSTOM_FORMAT);
    }
    // An unknown mode keeps the aspect but still becomes the mode.
    camera->SetAspect(static_cast<KVizCamera::ECameraAspectRatioMode>(7), 1, 2);
    EXPECT_EQ(camera->GetAspectWidth(), 640);
}

TEST_F(KVizCameraTest, PixelRatioIsClampedAndTheSameValueChangesNothing) {
    KVizCamera* camera = NewCamera();
    camera->SetFormat(KVizCamera::eHD);
    // The ratio that HD set goes back in unchanged, so nothing happens; a setter that marked the
    // format custom without comparing would lose HD here.
    camera->SetPixelRatio(camera->GetPixelRatio());
    EXPECT_EQ(camera->GetFormat(), KVizCamera::eHD);
    camera->SetPixelRatio(100);
    // The pixel ratio is held between 0.05 and 20: 100 becomes 20, and 0 below becomes 0.05. A
    // real change also makes the format custom.
    EXPECT_EQ(camera->GetPixelRatio(), 20);
    EXPECT_EQ(camera->GetFormat(), KVizCamera::eCUSTOM_FORMAT);
    camera->SetPixelRatio(0);
    EXPECT_EQ(camera->GetPixelRatio(), 0.05);
    camera->SetPixelRatio(std::nan(""));
    EXPECT_TRUE(std::isfinite(camera->GetPixelRatio()));
    // A size of 0 acts as 1: 1.5 * 1 / 1 is 1.5, and with width 200 it is 1.5 * 1 / 200.
    EXPECT_EQ(KVizCamera::ComputePixelRatio(0, 0, 1.5), 1.5);
    EXPECT_EQ(KVizCamera::ComputePixelRatio(200, 0, 1.5), 1.5 / 200);
}

// ---- planes and film backs
// -----------------------------------------------------------------------

TEST_F(KVizCameraTest, PlanesAreClampedAndKeptInOrder) {
    KVizCamera* camera = NewCamera();
    // A new camera has near 10 and far 4000. Moving near past far drags far along, so that near
    // does not end up beyond it.
    camera->SetNearPlane(5000);
    EXPECT_EQ(camera->GetNearPlane(), 5000);
    EXPECT_EQ(camera->GetFarPlane(), 5000);
    camera->SetFarPlane(0);
    // 0 is raised to the 0.001 minimum, and near, still 5000, is pulled down with it.
    EXPECT_EQ(camera->GetFarPlane(), 0.001);
    EXPECT_EQ(camera->GetNearPlane(), 0.001);
    camera->SetFarPlane(1e9);
    EXPECT_EQ(camera->GetFarPlane(), 600000);
    EXPECT_EQ(camera->GetNearPlane(), 0.001);
    camera->SetNearPlane(std::numeric_limits<double>::infinity());
    // Infinity takes the upper limit, which is also where far stands, so far need not move; NaN
    // below takes the lower limit.
    EXPECT_EQ(camera->GetNearPlane(), 600000);
    camera->SetNearPlane(std::nan(""));
    EXPECT_EQ(camera->GetNearPlane(), 0.001);
    EXPECT_EQ(camera->GetFarPlane(), 600000);
}

// Sizes are in inches, since ApertureOf multiplies them by 25.4 to get millimetres. mSqueeze is 1
// but for the anamorphic film back, where it is 2.
struct FilmBackCase {
    KVizCamera::ECameraApertureFormat mFormat;
    double mWidth;
    double mHeight;
    double mSqueeze;
};

const FilmBackCase kFilmBacks[] = {
    {KVizCamera::e16MM_THEATRICAL, 0.404, 0.295, 1},
    {KVizCamera::eSUPER_16MM, 0.493, 0.292, 1},
    {KVizCamera::e35MM_ACADEMY, 0.864, 0.63, 1},
    {KVizCamera::e35MM_TV_PROJECTION, 0.816, 0.612, 1},
    {KVizCamera::e35MM_FULL_APERTURE, 0.98, 0.735, 1},
    {KVizCamera::e35MM_185_PROJECTION, 0.825, 0.446, 1},
    {KVizCamera::e35MM_ANAMORPHIC, 0.864, 0.732, 2},
    {KVizCamera::e70MM_PROJECTION, 2.066, 0.906, 1},
    {KVizCamera::eVISTAVISION, 1.485, 0.991, 1},
    {KVizCamera::eDYNAVISION, 2.08, 1.48, 1},
    {KVizCamera::eIMAX, 2.772, 2.072, 1},
};

TEST_F(KVizCameraTest, EachFilmBackSetsItsSizeSqueezeAndRatio) {
    KVizCamera* camera = NewCamera();
    for (const FilmBackCase& back : kFilmBacks) {
        SCOPED_TRACE(back.mFormat);
        camera->SetApertureFormat(back.mFormat);
        EXPECT_EQ(camera->GetApertureFormat(), back.mFormat);
        EXPECT_EQ(camera->GetApertureWidth(), back.mWidth);
        EXPECT_EQ(camera->GetApertureHeight(), back.mHeight);
        EXPECT_EQ(camera->GetSqueezeRatio(), back.mSqueeze);
        EXPECT_EQ(Value(camera, "FilmAspectRatio"), back.mWidth / back.mHeight);
    }
    // Outside the table: Custom, the size stays.
    camera->SetApertureFormat(static_cast<KVizCamera::ECameraApertureFormat>(12));
    // Imax is the last film back, 11, so 12 names nothing. The 2.772 below is the Imax width left
    // by the last round of the loop.
    EXPECT_EQ(camera->GetApertureFormat(), KVizCamera::eCUSTOM_APERTURE_FORMAT);
    EXPECT_EQ(camera->GetApertureWidth(), 2.772);
}

TEST_F(KVizCameraTest, FilmSizesMakeTheFilmBackCustom) {
    KVizCamera* camera = NewCamera();
    camera->SetApertureFormat(KVizCamera::e35MM_ANAMORPHIC);
    camera->SetApertureWidth(0.864);  // the current value: nothing
    EXPECT_EQ(camera->GetApertureFormat(), KVizCamera::e35MM_ANAMORPHIC);
    camera->SetApertureWidth(0);
    // 0 is raised to 0.0001. Being a real change, it also makes the film back custom and renews
    // the ratio against the height still in place, 0.732.
    EXPECT_EQ(camera->GetApertureWidth(), 0.0001);
    EXPECT_EQ(camera->GetApertureFormat(), KVizCamera::eCUSTOM_APERTURE_FORMAT);
    EXPECT_EQ(Value(camera, "FilmAspectRatio"), 0.0001 / 0.732);
    camera->SetApertureHeight(0.5);
    EXPECT_EQ(Value(camera, "FilmAspectRatio"), 0.0001 / 0.5);
    camera->SetSqueezeRatio(-1);
    EXPECT_EQ(camera->GetSqueezeRatio(), 0.0001);
}

// ---- lens conversions
// ----------------------------------------------------------------------------

// The aperture in millimetres, worked out here from the film back.
double ApertureOf(double width, double height, double squeeze, bool vertical) {
    // The squeeze widens only the horizontal aperture. The anamorphic back gives 0.864 * 25.4 * 2
    // = 43.8912 mm across but 0.732 * 25.4 = 18.5928 mm down.
    return vertical ? height * 25.4 : width * 25.4 * squeeze;
}

TEST_F(KVizCameraTest, FieldOfViewAndFocalLengthAgreeWithTheLensFormula) {
    KVizCamera* camera = NewCamera();
    const double pi = std::acos(-1.0);
    for (const FilmBackCase& back : kFilmBacks) {
        for (int mode = 0; mode <= 2; ++mode) {
            camera->SetApertureFormat(back.mFormat);
            camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(mode));
            const double aperture = ApertureOf(back.mWidth, back.mHeight, back.mSqueeze, mode == 2);
            for (double angle : {1.0, 10.0, 25.115, 40.0, 90.0, 150.0, 179.0}) {
                SCOPED_TRACE(std::to_string(back.mFormat) + "/" + std::to_string(mode) + "/" +
                             std::to_string(angle));
                // The half angle in radians is angle * pi / 360. At 90 degrees its tangent is 1,
                // so the focal length is half the aperture: 15.5448 / 2 = 7.7724 mm for a film
                // height of 0.612.
                const double expected = aperture / (2.0 * std::tan(angle * pi / 360.0));
                const double focal = camera->ComputeFocalLength(angle);
                // The tolerance scales with the result, because focal lengths spread widely: for a
                // film height of 0.612 about 890 mm at 1 degree and 0.068 mm at 179.
                EXPECT_NEAR(focal, expected, 1e-9 * expected);
                EXPECT_NEAR(camera->ComputeFieldOfView(focal), angle, 1e-9);
                // The round trip just checked would hold for two functions that are wrong in
                // matching ways; this works the angle out apart from the camera.
                const double backAngle = 2.0 * std::atan(aperture / (2.0 * focal)) * 180.0 / pi;
                EXPECT_NEAR(camera->ComputeFieldOfView(focal), backAngle, 1e-9);
            }
        }
    }
}

TEST_F(KVizCameraTest, LensConversionsStayFiniteForDegenerateInputs) {
    KVizCamera* camera = NewCamera();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    EXPECT_EQ(camera->ComputeFieldOfView(0), 0);
    EXPECT_EQ(camera->ComputeFocalLength(0), 0);
    // The entries strain the plain formula in different ways: the tiny ones, below the normal
    // range of a double, would make the quotient overflow; 360 puts the tangent next to 0;
    // infinity and NaN have no usable tangent. Only a finite answer is asked for.
    for (double angle : {180.0, 360.0, 1e-320, -1e-320, 5e-324, 1e300, -180.0, inf, -inf, nan}) {
        EXPECT_TRUE(std::isfinite(camera->ComputeFocalLength(angle))) << angle;
    }
    for (double focal : {1e-320, 5e-324, -1e-300, 1e300, inf, -inf, nan}) {
        EXPECT_TRUE(std::isfinite(camera->ComputeFieldOfView(focal))) << focal;
    }
    // 180 degrees keeps to the widest angle the camera takes.
    EXPECT_EQ(camera->ComputeFocalLength(180), camera->ComputeFocalLength(179));
    EXPECT_GT(camera->ComputeFocalLength(180), 0);
    // A film height of 0 written through the property layer: aperture 0.
    ASSERT_TRUE(Older(camera, "FilmHeight")->SetAsDouble(0.0));
    // Writing through the property bypasses the setter's 0.0001 minimum. A new camera is in
    // vertical mode, so the film height makes the aperture, and an aperture of 0 gives 0 both
    // ways.
    EXPECT_EQ(camera->ComputeFocalLength(40), 0);
    EXPECT_EQ(camera->ComputeFieldOfView(35), 0);
    ASSERT_TRUE(Older(camera, "FilmHeight")->SetAsDouble(inf));
    EXPECT_TRUE(std::isfinite(camera->ComputeFocalLength(40)));
    EXPECT_TRUE(std::isfinite(camera->ComputeFieldOfView(35)));
    camera->SetApertureFormat(KVizCamera::eCUSTOM_APERTURE_FORMAT);
    EXPECT_TRUE(std::isfinite(Value(camera, "FilmAspectRatio")));
}

TEST_F(KVizCameraTest, VerticalTvProjectionRoundTripsAndResetComputesTheFocalLength) {
    KVizCamera* camera = NewCamera();
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eVERTICAL);
    EXPECT_EQ(camera->ComputeFieldOfView(0), 0);
    // With the vertical aperture of 15.5448 mm, 35 mm gives an angle of about 25.04 degrees, and
    // that angle gives 35 mm back.
    EXPECT_NEAR(camera->ComputeFocalLength(camera->ComputeFieldOfView(35)), 35, 1e-9);
    camera->Reset();
    const double pi = std::acos(-1.0);
    // Half of the default field of view of 40 is 20, and 15.5448 / (2 * tan 20) is about 21.354.
    // Before Reset the focal length was 0.
    EXPECT_NEAR(camera->GetFocalLength(), 0.612 * 25.4 / (2 * std::tan(20 * pi / 180)), 1e-9);
    EXPECT_NEAR(camera->GetFocalLength(), 21.354, 1e-3);
}

TEST_F(KVizCameraTest, FieldOfViewSettersClampAndOthersDoNot) {
    KVizCamera* camera = NewCamera();
    // Pairs of member pointers let one loop run the same checks on three setters and read each
    // back through its own getter.
    struct Case {
        void (KVizCamera::*set)(double);
        double (KVizCamera::*get)() const;
    } clamped[] = {
        {&KVizCamera::SetDefaultFieldOfView, &KVizCamera::GetDefaultFieldOfView},
        {&KVizCamera::SetDefaultFieldOfViewX, &KVizCamera::GetDefaultFieldOfViewX},
        {&KVizCamera::SetDefaultFieldOfViewY, &KVizCamera::GetDefaultFieldOfViewY},
    };
    for (const Case& c : clamped) {
        (camera->*c.set)(0);
        // All three angles are held to 1 through 179, and NaN goes to the lower end; 33.5, inside
        // the range, is kept as given.
        EXPECT_EQ((camera->*c.get)(), 1);
        (camera->*c.set)(200);
        EXPECT_EQ((camera->*c.get)(), 179);
        (camera->*c.set)(std::nan(""));
        EXPECT_EQ((camera->*c.get)(), 1);
        (camera->*c.set)(33.5);
        EXPECT_EQ((camera->*c.get)(), 33.5);
    }
    camera->SetDefaultOpticalCenterX(-500);
    EXPECT_EQ(camera->GetDefaultOpticalCenterX(), -500);
    camera->SetFocalLength(1000);
    EXPECT_EQ(camera->GetFocalLength(), 1000);
    camera->SetRoll(-720);
    EXPECT_EQ(camera->GetRoll(), -720);
    camera->SetTurnTable(45);
    EXPECT_EQ(camera->GetTurnTable(), 45);
}

// ---- plain accessors
// -----------------------------------------------------------------------------

TEST_F(KVizCameraTest, PlainAccessorsReadWhatTheyWrite) {
    KVizCamera* camera = NewCamera();
    // The mode is a set of bits spread over four yes-or-no properties: 6 turns on Center and
    // KeepRatio and turns off FitImage and Crop. 9 shares no bit with 6, so reading it back shows
    // that the old ones were cleared.
    camera->SetBackgroundDisplayMode(6);
    EXPECT_FALSE(Older(camera, "FitImage")->GetAsInt());
    EXPECT_TRUE(Older(camera, "Center")->GetAsInt());
    EXPECT_TRUE(Older(camera, "KeepRatio")->GetAsInt());
    EXPECT_FALSE(Older(camera, "Crop")->GetAsInt());
    EXPECT_EQ(camera->GetBackgroundDisplayMode(), 6);
    camera->SetBackgroundDisplayMode(9);
    EXPECT_EQ(camera->GetBackgroundDisplayMode(), 9);

    EXPECT_EQ(camera->GetUseOverSamplingTime(), 1);
    camera->SetUseOverSamplingTime(0);
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 0);
    camera->SetUseOverSamplingTime(2);
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 0);
    camera->SetUseOverSamplingTime(1);
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 1);

    camera->SetFrameColor(KVizColorRGBA(0.1, 0.2, 0.3, 0.4));
    // Exact equality means that no component passes through a float, which would change 0.1. The
    // fourth component is kept as well; Reset and Copy treat it apart from the other three.
    const KVizColorRGBA frame = camera->GetFrameColor();
    EXPECT_EQ(frame.GetRed(), 0.1);
    EXPECT_EQ(frame.GetGreen(), 0.2);
    EXPECT_EQ(frame.GetBlue(), 0.3);
    EXPECT_EQ(frame.GetAlpha(), 0.4);

    camera->SetBackgroundFileName("back.tif");
    EXPECT_STREQ(camera->GetBackgroundFileName(), "back.tif");
    camera->SetBackgroundFileName("");
    EXPECT_EQ(camera->GetBackgroundFileName(), nullptr);

    camera->SetProjectionType(KVizCamera::eORTHOGONAL);
    EXPECT_EQ(Value(camera, "CameraProjectionType"), 1);
    camera->SetFocusDistanceSource(KVizCamera::eSPECIFIC_DISTANCE);
    EXPECT_EQ(Value(camera, "FocusSource"), 1);
    camera->SetFrameSamplingCount(12);
    EXPECT_EQ(Value(camera, "FrameSamplingCount"), 12);
    camera->SetBackgroundAlphaTreshold(0.25);
    EXPECT_EQ(camera->GetBackgroundAlphaTreshold(), 0.25);
    double zoom = 3.0;
    camera->SetOrthoZoom(zoom);
    EXPECT_EQ(camera->GetOrthoZoom(), 3.0);
}

// A plain setting keeps what the camera is given while its property is still to be made; the
// property, made on first need, starts from that value, and from then on the camera reads what is
// written through the property. One setting of each kind.
struct SettingCase {
    // In each row the given value differs from the new camera's and the written value differs from
    // the given one, as in 7, 12, 5 for FrameSamplingCount, so each step of the test can be told
    // from the one before. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const char* mName;
    void (*mChange)(KVizCamera&);
    double mGiven;  // what mChange gives
    double (*mGet)(const KVizCamera&);
    double mWritten;  // written through the property afterwards
};

const SettingCase kSettings[] = {
    {"ShowGrid", [](KVizCamera& c) { c.SetShowGrid(false); }, 0.0,
     [](const KVizCamera& c) { return c.GetShowGrid() ? 1.0 : 0.0; }, 1.0},
    {"FrameSamplingCount", [](KVizCamera& c) { c.SetFrameSamplingCount(12); }, 12.0,
     [](const KVizCamera& c) { return static_cast<double>(c.GetFrameSamplingCount()); }, 5.0},
    {"BackPlaneDistanceMode",
     [](KVizCamera& c) { c.SetBackPlaneDistanceMode(KVizCamera::eRELATIVE_TO_CAMERA); }, 1.0,
     [](const KVizCamera& c) { return static_cast<double>(c.GetBackPlaneDistanceMode()); }, 0.0},
    {"FocusAngle", [](KVizCamera& c) { c.SetFocusAngle(7.25); }, 7.25,
     [](const KVizCamera& c) { return c.GetFocusAngle(); }, -1.5},
};

TEST_F(KVizCameraTest, SettingsKeepTheirValueAcrossTheMakingOfTheirProperty) {
    for (const SettingCase& row : kSettings) {
        SCOPED_TRACE(row.mName);
        // A fresh camera per row, so that no earlier lookup has made the property before mChange
        // runs.
        KVizCamera* camera = NewCamera();
        row.mChange(*camera);
        EXPECT_EQ(row.mGet(*camera), row.mGiven);
        // Reached from the newer layer first: its handle and the property come together.
        KVizProperty wrapped = camera->FindProperty(row.mName);
        ASSERT_TRUE(wrapped.IsValid());
        EXPECT_EQ(wrapped.GetDouble(), row.mGiven);
        KProperty* older = Older(camera, row.mName);
        ASSERT_NE(older, nullptr);
        EXPECT_EQ(older->GetAsDouble(), row.mGiven);
        ASSERT_TRUE(older->SetAsDouble(row.mWritten));
        // After the older layer writes, the getter must no longer answer from the value it was
        // given first; the handle taken earlier sees the change as well.
        EXPECT_EQ(row.mGet(*camera), row.mWritten);
        EXPECT_EQ(wrapped.GetDouble(), row.mWritten);
        // And the camera's own setter reaches the made property.
        row.mChange(*camera);
        // The setter now has to write through to the property; changing only the camera's own
        // value would leave mWritten here.
        EXPECT_EQ(older->GetAsDouble(), row.mGiven);
    }
}

TEST_F(KVizCameraTest, BackgroundTextureIsConnectedOnce) {
    KVizCamera* camera = NewCamera();
    KVizObject* texture = mManager->CreateObject(KVizObject::ClassId, "texture");
    EXPECT_TRUE(camera->ConnectBackgroundTexture(texture));
    // The second call still answers true but adds no second link, as the count of 1 shows; null is
    // refused.
    EXPECT_TRUE(camera->ConnectBackgroundTexture(texture));
    EXPECT_EQ(camera->GetSrcObjectCount(KVizObject::ClassId), 1);
    EXPECT_FALSE(camera->ConnectBackgroundTexture(nullptr));
}

// ---- channels
// ------------------------------------------------------------------------------------

const char* const kSingleChannels[] = {"FieldOfView", "FieldOfViewX",   "FieldOfViewY",
                                       "FocalLength", "OpticalCenterX", "OpticalCenterY",
                                       "Roll",        "TurnTable"};

// A null parent passes through, so lookups can be nested. An unknown name sends FindIndex's answer
// straight to Get, and the detaching test counts on getting null for it.
KFCurveNode* Child(const KFCurveNode* parent, const char* name) {
    return parent ? parent->Get(parent->FindIndex(name)) : nullptr;
}

TEST_F(KVizCameraTest, AttachingBuildsTheChannelsInEveryTakeAndDetachingRemovesThem) {
    KVizNode* node = Node("cameraNode");
    ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
    KVizCamera* camera = NewCamera();
    const int linksBefore = node->GetPropertyCurveLinkCount();
    ASSERT_TRUE(node->ConnectSrcObject(camera));
    // Eight single channels and the three background components, linked in the default take only.
    EXPECT_EQ(node->GetPropertyCurveLinkCount() - linksBefore, 11);
    // 25.115f is widened to double before the call and the result narrowed again, so that the
    // expected number is rounded as the curve's float is and can be compared exactly.
    const float focal = static_cast<float>(camera->ComputeFocalLength(double(25.115f)));
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KFCurveNode* root = node->GetTakeNode(t)->GetKFCurveNode();
        SCOPED_TRACE(node->GetTakeNode(t)->GetName());
        for (const char* name : kSingleChannels) {
            KFCurveNode* channel = Child(root, name);
            ASSERT_NE(channel, nullptr) << name;
            ASSERT_NE(channel->GetCurve(), nullptr) << name;
        }
        // These starting values do not come from the properties, which hold 40 for FieldOfView and
        // 1 for FieldOfViewX on a new camera. The focal length is the one that belongs to 25.115
        // degrees, about 34.9 mm with the vertical film back.
        EXPECT_EQ(Child(root, "FieldOfView")->GetCurve()->GetDefaultValue(), 25.115f);
        EXPECT_EQ(Child(root, "FieldOfViewX")->GetCurve()->GetDefaultValue(), 40.0f);
        EXPECT_EQ(Child(root, "FocalLength")->GetCurve()->GetDefaultValue(), focal);
        KFCurveNode* background = Child(root, "BackgroundColor");
        ASSERT_NE(background, nullptr);
        // The colour node only groups its components: it has no curve itself, and its three
        // children, such as "Z" for blue, carry one each.
        EXPECT_EQ(background->GetCurve(), nullptr);
        ASSERT_EQ(background->GetCount(), 3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(background->Get(i)->GetCurve(), nullptr);
            // The background keeps its colour.
            EXPECT_EQ(background->Get(i)->GetCurve()->GetDefaultValue(), 0.63f);
        }
        EXPECT_STREQ(background->Get(2)->GetName(), "Z");
    }
    // Attached, the defaults come from the default take's curves.
    EXPECT_EQ(camera->GetDefaultFieldOfView(), double(25.115f));
    EXPECT_EQ(camera->GetDefaultFocalLength(), double(focal));
    EXPECT_NEAR(camera->GetDefaultBackgroundColor().GetRed(), 0.63, 1e-6);

    ASSERT_TRUE(node->DisconnectSrcObject(camera));
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KFCurveNode* root = node->GetTakeNode(t)->GetKFCurveNode();
        for (const char* name : kSingleChannels) EXPECT_EQ(Child(root, name), nullptr) << name;
        EXPECT_EQ(Child(root, "BackgroundColor"), nullptr);
    }
    EXPECT_EQ(node->GetPropertyCurveLinkCount(), linksBefore);
}

TEST_F(KVizCameraTest, AttachedDefaultSettersWriteTheDefaultTakeAndTheProperty) {
    KVizNode* node = nullptr;
    KVizCamera* camera = AttachedCamera(node);
    KFCurveNode* defaults = node->GetDefaultTakeNode()->GetKFCurveNode();
    KFCurveNode* other = node->GetTakeNode(1)->GetKFCurveNode();
    camera->SetDefaultFieldOfView(60);
    EXPECT_EQ(Child(defaults, "FieldOfView")->GetCurve()->GetDefaultValue(), 60.0f);
    EXPECT_EQ(Child(other, "FieldOfView")->GetCurve()->GetDefaultValue(), 25.115f);
    EXPECT_EQ(Value(camera, "FieldOfView"), 60);
    EXPECT_EQ(camera->GetDefaultFieldOfView(), 60);
    camera->SetDefaultBackgroundColor(KVizColorRGBA(0.25, 0.5, 0.75));
    // "Y" is the green component. 0.25, 0.5 and 0.75 are exact in float, so they survive the curve
    // unrounded and can be compared with equality.
    EXPECT_EQ(Child(Child(defaults, "BackgroundColor"), "Y")->GetCurve()->GetDefaultValue(), 0.5f);
    const KVizColorRGBA color = camera->GetDefaultBackgroundColor();
    EXPECT_EQ(color.GetBlue(), 0.75);
    EXPECT_EQ(color.GetAlpha(), 1.0);
    // A take made later gets the channels too, with the current background colour.
    ASSERT_NE(node->CreateTakeNode("Take 002"), nullptr);
    KFCurveNode* later = node->GetTakeNode(2)->GetKFCurveNode();
    ASSERT_NE(Child(later, "FocalLength"), nullptr);
    EXPECT_EQ(Child(Child(later, "BackgroundColor"), "Z")->GetCurve()->GetDefaultValue(), 0.75f);
}

TEST_F(KVizCameraTest, PositionIsTheNodeTranslation) {
    KVizNode* node = nullptr;
    KVizCamera* camera = AttachedCamera(node);
    camera->SetPosition(KVizVec4(1, 2, 3));
    KVizVec4 translation;
    node->GetLclTranslation(translation);
    EXPECT_TRUE(translation == KVizVec4(1, 2, 3));
    EXPECT_TRUE(camera->GetPosition() == KVizVec4(1, 2, 3));
    camera->Reset();
    // Reset moves the node as well, since the position is its translation: the attached camera
    // ends at -50 on the third axis.
    EXPECT_TRUE(camera->GetPosition() == KVizVec4(0, 0, -50));
}

// ---- reset, copy, clone
// --------------------------------------------------------------------------

TEST_F(KVizCameraTest, ResetRestoresTheValuesButNotTheInterestLock) {
    KVizCamera* camera = NewCamera();
    // The values changed here differ from the new camera's, so a property that Reset passes over
    // shows up in the loop below.
    camera->SetFormat(KVizCamera::eHD);
    camera->SetApertureFormat(KVizCamera::eIMAX);
    camera->SetNearPlane(77);
    camera->SetShowGrid(false);
    camera->SetFrameColor(KVizColorRGBA(0.9, 0.9, 0.9, 0.5));
    camera->SetDefaultFieldOfView(90);
    camera->SetBackgroundMediaName("clip");
    camera->SetShowAudio(true);
    ASSERT_TRUE(Older(camera, "LockInterestNavigation")->SetAsInt(1));
    ASSERT_TRUE(Older(camera, "2D Magnifier X")->SetAsDouble(3));
    camera->Reset();
    for (const PropertyCase& row : kNewCamera) {
        const std::string name = row.mName;
        // Two rows are left out: the interest lock, which Reset keeps as it was, and the focal
        // length, which it computes. Both have checks of their own below.
        if (name == "LockInterestNavigation" || name == "FocalLength") continue;
        double values[16] = {};
        Older(camera, row.mName)->GetAsDoubles(values);
        EXPECT_NEAR(values[0], row.mValue[0], 1e-12) << name;
    }
    EXPECT_EQ(Value(camera, "LockInterestNavigation"), 1);
    // The focal length of 40 degrees with the Imax back (vertical) of before the reset.
    const double pi = std::acos(-1.0);
    // The order inside Reset shows here. The Imax height gives 52.6288 / (2 * tan 20), about 72.3
    // mm; had the film back been restored first, the result would be the 21.354 mm of a new
    // camera's film back.
    EXPECT_NEAR(camera->GetFocalLength(), 2.072 * 25.4 / (2 * std::tan(20 * pi / 180)), 1e-9);
    // The fourth component stays at the 0.5 set above, although the red checked in the loop went
    // back to 0.3.
    EXPECT_EQ(camera->GetFrameColor().GetAlpha(), 0.5);
    EXPECT_EQ(camera->GetBackgroundMediaName(), nullptr);
    EXPECT_FALSE(camera->GetShowAudio());
}

TEST_F(KVizCameraTest, CopyTakesTheSettingsButNotTheLens) {
    // The source gets values unlike those of a new camera, so a setting that Copy skips can be
    // seen by the copy still holding its own.
    KVizCamera* source = NewCamera("source");
    source->SetUpVector(KVizVec4(1, 0, 0, 1));
    source->SetInterestPosition(KVizVec4(5, 6, 7, 1));
    source->SetRoll(12);
    source->SetTurnTable(3);
    source->SetFormat(KVizCamera::ePAL);
    source->SetNearPlane(2);
    source->SetFarPlane(900);
    source->SetApertureFormat(KVizCamera::e35MM_ANAMORPHIC);
    source->SetApertureMode(KVizCamera::eHORIZONTAL);
    source->SetBackgroundFileName("back.tif");
    source->SetBackgroundDisplayMode(KVizCamera::eCROP | KVizCamera::eFIT);
    source->SetShowName(false);
    source->SetShowAudio(true);
    source->SetAudioColor(KVizColorRGBA(0.5, 0.5, 0.5));
    source->SetDefaultBackgroundColor(KVizColorRGBA(0.1, 0.2, 0.3));
    source->SetFrameColor(KVizColorRGBA(0.4, 0.5, 0.6, 0.7));
    source->SetOverSamplingOption(4);
    source->SetFocusDistance(12);
    source->SetDefaultFieldOfView(80);
    source->SetDefaultOpticalCenterY(2);
    ASSERT_TRUE(Older(source, "GateFit")->SetAsInt(3));
    ASSERT_TRUE(Older(source, "ViewFrustum")->SetAsInt(0));
    // GateFit and ViewFrustum are copied but UseMotionBlur is not; all three are written through
    // the older layer, so the difference lies in Copy and not in how they were set.
    ASSERT_TRUE(Older(source, "UseMotionBlur")->SetAsInt(1));

    KVizCamera* copy = NewCamera("copy");
    copy->Copy(*source);
    EXPECT_TRUE(copy->GetUpVector() == KVizVec4(1, 0, 0));
    EXPECT_TRUE(copy->GetInterestPosition() == KVizVec4(5, 6, 7));
    EXPECT_EQ(copy->GetRoll(), 12);
    EXPECT_EQ(copy->GetTurnTable(), 3);
    EXPECT_EQ(copy->GetFormat(), KVizCamera::ePAL);
    EXPECT_EQ(copy->GetAspectWidth(), 570);
    // Compared with the source and not with a number: for 570 x 486 it is 1.3333 * 486 / 570,
    // about 1.137.
    EXPECT_EQ(copy->GetPixelRatio(), source->GetPixelRatio());
    EXPECT_EQ(copy->GetNearPlane(), 2);
    EXPECT_EQ(copy->GetFarPlane(), 900);
    EXPECT_EQ(copy->GetApertureFormat(), KVizCamera::e35MM_ANAMORPHIC);
    EXPECT_EQ(copy->GetSqueezeRatio(), 2);
    EXPECT_EQ(copy->GetApertureMode(), KVizCamera::eHORIZONTAL);
    EXPECT_EQ(Value(copy, "GateFit"), 3);
    EXPECT_EQ(Value(copy, "ViewFrustum"), 0);
    EXPECT_STREQ(copy->GetBackgroundFileName(), "back.tif");
    EXPECT_EQ(copy->GetBackgroundDisplayMode(), KVizCamera::eCROP | KVizCamera::eFIT);
    EXPECT_FALSE(copy->GetShowName());
    EXPECT_TRUE(copy->GetShowAudio());
    EXPECT_EQ(copy->GetAudioColor().GetRed(), 0.5);
    EXPECT_NEAR(copy->GetDefaultBackgroundColor().GetGreen(), 0.2, 1e-12);
    // Red, green and blue of the frame colour; its fourth component stays.
    EXPECT_EQ(copy->GetFrameColor().GetBlue(), 0.6);
    EXPECT_EQ(copy->GetFrameColor().GetAlpha(), 1.0);
    EXPECT_EQ(copy->GetOverSamplingOption(), 4);
    EXPECT_EQ(copy->GetFocusDistance(), 12);
    // Not copied.
    EXPECT_EQ(copy->GetDefaultFieldOfView(), 40);
    EXPECT_EQ(copy->GetDefaultOpticalCenterY(), 0);
    EXPECT_EQ(Value(copy, "UseMotionBlur"), 0);
    // The ratio keeps the value of a new camera, about 1.333, although the film back came over;
    // 0.864 / 0.732 would be about 1.18.
    EXPECT_EQ(Value(copy, "FilmAspectRatio"), 0.816 / 0.612);
    EXPECT_EQ(&copy->CopyFrom(*source), copy);

    // Clone answers null for 1; with 2 it makes a new camera that carries the copied settings,
    // here checked by format and roll.
    EXPECT_EQ(source->Clone(1), nullptr);
    auto* clone = dynamic_cast<KVizCamera*>(source->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "");
    EXPECT_EQ(clone->GetFormat(), KVizCamera::ePAL);
    EXPECT_EQ(clone->GetRoll(), 12);
}

}  // namespace
