#include <gtest/gtest.h>

#include <cmath>

#include "animation/kfcurve.h"
#include "camera_light_fixture.h"
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/camera_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/kinematics_converter.h"
#include "scene/kviz_camera.h"

using namespace Halvex;

namespace camera_light_test::camera_tests {

Parameter Roll(const X3DObject& camera) { return KinematicsConverter(camera).FindDirectionConstraint().GetParameter(L"roll"); }

// Where the host camera looks: down the -Z axis of its global matrix.
KVizVec4 HostViewDirection(const X3DObject& camera) {
    double global[16];
    KinematicsConverter(camera).GetGlobalMatrix(global, false);
    return KVizVec4(-global[8], -global[9], -global[10], 0.0);
}

// A host camera whose preset interest is gone, and with it its direction constraint.
X3DObject FreeCamera(X3DObject parent, const CString& name) {
    X3DObject camera = parent.AddCamera(L"Camera", name);
    DeleteHostObject(Directed(camera).GetInterest());
    return camera;
}

void PutVector(X3DObject object, const wchar_t* stem, const double values[3]) {
    const std::wstring base(stem);
    for (int i = 0; i < 3; ++i) object.PutParameterValue(CString(base + wchar_t(L'x' + i)), CValue(values[i]));
}

// The camera of a read node, created in the host and imported.
CameraConverter* ImportCamera(PluginNode* node) {
    auto* converter = new CameraConverter(node);
    converter->CreateHostCamera();
    converter->SetFrameRate(30.0f);
    converter->ImportAnimation();
    return converter;
}

class CameraConverterTest : public CameraLightTest {
protected:
    // A node with a new VIZ camera bound to the host camera, exported by its converter.
    PluginNode* ExportCamera(const char* name, const X3DObject& host, bool animation = true) {
        PluginNode* node = ExportNode(name, host, manager_->CreateKVizCamera());
        auto* converter = new CameraConverter(node);
        converter->ExportObject();
        if (animation) converter->ExportAnimation();
        return node;
    }

    void SetUp() override {
        CameraLightTest::SetUp();
        notification_.Init();
        notification_.DefineMessage(kMessageCameraResolutionMode, "Camera Warning.",
                                    "The following Camera Resolution Mode is not supported: ", 2);
        notification_.DefineMessage(kMessageCameraFieldOfView, "Camera Warning.", "No field of view for: ", 2);
    }

    int Raised(int id) const {
        const KVizUserNotificationEntry* entry = notification_.FindEntry(id);
        return entry ? entry->GetDetailCount() : -1;
    }

    KVizUserNotification notification_{KString(""), KString("")};
};

// The camera's lens, planes, film back, render standard and visibility survive export, the file
// and import; the render standards with a fixed resolution come back as that resolution's ratio.
TEST_F(CameraConverterTest, StaticValuesTravelThroughTheFile) {
    struct Case {
        const char* name;
        double fov;
        bool horizontal;
        double nearPlane, farPlane;
        int standard;
        double aspect, pixelRatio, width, height, distance;
        bool visible;
        // What the VIZ camera holds, and the host's aspect after import.
        int wantMode;
        double wantW, wantH, wantAspect;
    };
    const Case cases[] = {
        {"ratio", 45.0, true, 0.5, 5000.0, 0, 1.6, 1.0, 0.98, 0.735, 35.0, true, 1, 1.6, 1.0, 1.6},
        {"vertical", 30.0, false, 1.0, 300.0, 19, 1.25, 1.1, 1.2, 0.9, 50.0, false, 1, 1.25, 1.0, 1.25},
        {"negative", 80.0, true, 0.1, 32768.0, -1, 2.0, 0.9, 0.5, 0.5, 20.0, true, 1, 2.0, 1.0, 2.0},
        {"ntsc", 60.0, true, 0.2, 1000.0, 9, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 720, 486, 720.0 / 486.0},
        {"ntsc2", 60.0, true, 0.2, 1000.0, 12, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 720, 486, 720.0 / 486.0},
        {"pal", 60.0, true, 0.2, 1000.0, 10, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 720, 576, 1.25},
        {"pal2", 60.0, true, 0.2, 1000.0, 13, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 720, 576, 1.25},
        {"hd1035", 60.0, true, 0.2, 1000.0, 11, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 1920, 1035, 1920.0 / 1035.0},
        {"vga", 60.0, true, 0.2, 1000.0, 14, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 640, 480, 640.0 / 480.0},
        {"dv", 60.0, true, 0.2, 1000.0, 15, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 704, 480, 704.0 / 480.0},
        {"dv2", 60.0, true, 0.2, 1000.0, 16, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 704, 480, 704.0 / 480.0},
        {"hd720", 60.0, true, 0.2, 1000.0, 17, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 1280, 720, 1280.0 / 720.0},
        {"hd1080", 60.0, true, 0.2, 1000.0, 18, 1.0, 1.0, 1.0, 0.75, 30.0, true, 2, 1920, 1080, 1920.0 / 1080.0},
    };
    for (const Case& c : cases) {
        X3DObject camera = root_.AddCamera(L"Camera", CString::FromUtf8(c.name));
        const std::pair<const wchar_t*, CValue> values[] = {
            {L"fov", CValue(c.fov)},           {L"fovtype", CValue(c.horizontal)}, {L"near", CValue(c.nearPlane)},
            {L"far", CValue(c.farPlane)},       {L"std", CValue(c.standard)},       {L"aspect", CValue(c.aspect)},
            {L"pixelratio", CValue(c.pixelRatio)}, {L"projplanewidth", CValue(c.width)}, {L"projplaneheight", CValue(c.height)},
            {L"projplanedist", CValue(c.distance)}};
        for (const auto& [name, value] : values) camera.PutParameterValue(name, value);
        Property(camera.GetProperties().GetItem(L"Visibility")).GetParameter(L"viewvis").PutValue(CValue(c.visible));
        Roll(camera).PutValue(CValue(c.fov / 2));
        ExportCamera(c.name, camera);
    }
    RoundTrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginNode* node = ReadNode(c.name);
        ASSERT_NE(node, nullptr);
        const KVizCamera* camera = node->GetCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetAspectRatioMode(), c.wantMode);
        EXPECT_NEAR(camera->GetAspectWidth(), c.wantW, 1e-6);
        EXPECT_NEAR(camera->GetAspectHeight(), c.wantH, 1e-6);
        EXPECT_EQ(camera->GetApertureMode(), c.horizontal ? KVizCamera::eHORIZONTAL : KVizCamera::eVERTICAL);
        EXPECT_EQ(camera->GetFormat(), KVizCamera::eCUSTOM_FORMAT);
        EXPECT_NEAR(camera->GetRoll(), -c.fov / 2, 1e-5);
        const KVizColorRGBA background = camera->GetDefaultBackgroundColor();
        EXPECT_NEAR(background.GetRed(), 0.63, 1e-9);

        ImportCamera(node);
        const Camera host(node->GetHostRef());
        ASSERT_TRUE(host.IsValid());
        EXPECT_EQ(host.GetName(), CString::FromUtf8(c.name));
        const std::pair<const wchar_t*, double> wanted[] = {
            {L"fov", c.fov},         {L"near", c.nearPlane},           {L"far", c.farPlane},
            {L"aspect", c.wantAspect}, {L"pixelratio", c.pixelRatio}, {L"projplanewidth", c.width},
            {L"projplaneheight", c.height}, {L"projplanedist", c.distance}};
        for (const auto& [name, value] : wanted) EXPECT_NEAR(Value(host, name), value, 1e-5 * value) << CString(name).ToUtf8();
        EXPECT_EQ(static_cast<bool>(host.GetParameterValue(L"fovtype")), c.horizontal);
        EXPECT_FALSE(static_cast<bool>(host.GetParameterValue(L"projplanelockaspect")));
        const Property visibility(host.GetProperties().GetItem(L"Visibility"));
        EXPECT_EQ(static_cast<bool>(visibility.GetParameterValue(L"viewvis")), c.visible);
        EXPECT_EQ(static_cast<bool>(visibility.GetParameterValue(L"rendvis")), c.visible);
        // The preset's interest is gone with its direction constraint.
        EXPECT_FALSE(Directed(host).GetInterest().IsValid());
        EXPECT_EQ(root_.FindChildren(L"*_Interest").GetCount(), 0);
    }
}

// The host's aspect for each aspect-ratio mode the file can hold, the window-size warning, and
// what each aperture mode writes of the lens.
TEST_F(CameraConverterTest, AspectAndApertureModesOnImport) {
    struct Case {
        const char* name;
        KVizCamera::ECameraAspectRatioMode mode;
        double width, height;
        int aperture;
        double wantAspect;
        bool wantFovType;
    };
    const Case cases[] = {
        // Sized by the render window: the host camera keeps its own ratio (a new one, 4/3).
        {"window", KVizCamera::eWINDOW_SIZE, 640, 480, 1, 4.0 / 3.0, true},
        {"ratio", KVizCamera::eFIXED_RATIO, 1.5, 1.0, 0, 1.5, true},
        {"resolution", KVizCamera::eFIXED_RESOLUTION, 720, 576, 2, 1.25, false},
        {"width", KVizCamera::eFIXED_WIDTH, 640, 0.75, 1, 1.0 / 0.75, true},
        {"height", KVizCamera::eFIXED_HEIGHT, 1.5, 480, 1, 1.5, true},
        // A lens kept as a focal length: the preset's angle and type stay.
        {"focal", KVizCamera::eFIXED_RATIO, 2.0, 1.0, 3, 2.0, true},
    };
    for (const Case& c : cases) {
        KVizCamera* camera = manager_->CreateKVizCamera();
        ExportNode(c.name, CRef(), camera);
        camera->SetAspect(c.mode, c.width, c.height);
        camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(c.aperture));
        camera->SetDefaultFieldOfView(33.0);
        camera->SetFocalLength(42.0);
    }
    RoundTrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginNode* node = ReadNode(c.name);
        ASSERT_NE(node, nullptr);
        node->mUserNotification = &notification_;
        EXPECT_EQ(static_cast<int>(node->GetCamera()->GetApertureMode()), c.aperture);
        ImportCamera(node);
        const ProjectItem host(node->GetHostRef());
        EXPECT_NEAR(Value(host, L"aspect"), c.wantAspect, 1e-9);
        EXPECT_NEAR(Value(host, L"fov"), c.aperture == 3 ? 53.638 : 33.0, 1e-9);
        EXPECT_EQ(static_cast<bool>(host.GetParameterValue(L"fovtype")), c.wantFovType);
        EXPECT_NEAR(Value(host, L"projplanedist"), 42.0, 1e-9);
    }
    // Window size: once, for the one camera in that mode.
    ASSERT_EQ(Raised(kMessageCameraResolutionMode), 1);
    EXPECT_STREQ(notification_.FindEntry(kMessageCameraResolutionMode)->GetDetail(0)->Buffer(), "Window Size");

    // A lens kept as a focal length writes neither the angle nor its type, but the distance.
    X3DObject merged = root_.AddCamera(L"Camera", L"merged");
    PluginNode* node = Node("merged", merged);
    KVizCamera* camera = manager_->CreateKVizCamera();
    node->SetNodeAttribute(camera);
    camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(3));
    camera->SetDefaultFieldOfView(12.0);
    camera->SetFocalLength(77.0);
    merged.PutParameterValue(L"fovtype", CValue(false));
    EXPECT_EQ((new CameraConverter(node))->ImportCameraParameters(), camera);
    EXPECT_NEAR(Value(merged, L"fov"), 53.638, 1e-9);
    EXPECT_FALSE(static_cast<bool>(merged.GetParameterValue(L"fovtype")));
    EXPECT_NEAR(Value(merged, L"projplanedist"), 77.0, 1e-9);
    // A node without a camera writes nothing.
    EXPECT_EQ((new CameraConverter(Node("bare", merged)))->ImportCameraParameters(), nullptr);
}

// The view direction the host camera had before export is the one it has after import, for the
// six axis directions, whether the camera aimed by its rotation or at an interest.
TEST_F(CameraConverterTest, TheViewDirectionSurvivesTheRoundTrip) {
    const double angles[][3] = {{0, 0, 0}, {0, 0, 30}, {0, 180, 0}, {0, 180, 45}, {0, -90, 0}, {0, 90, 0}, {90, 0, 0}, {-90, 0, 0}};
    const double position[3] = {1.0, -2.0, 3.0};
    std::vector<KVizVec4> before;
    int index = 0;
    for (const auto& rotation : angles) {
        // Without interest: the rotation aims the camera.
        const std::string free = "free" + std::to_string(index);
        X3DObject camera = FreeCamera(root_, CString::FromUtf8(free.c_str()));
        PutVector(camera, L"pos", position);
        PutVector(camera, L"rot", rotation);
        const KVizVec4 direction = HostViewDirection(camera);
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(direction[i]) > std::fabs(direction[axis])) axis = i;
        ASSERT_NEAR(std::fabs(direction[axis]), 1.0, 1e-9) << "not an axis direction: case " << index;
        before.push_back(direction);
        ExportCamera(free.c_str(), camera);

        // With an interest along the same axis: the constraint aims the camera; the file keeps
        // the interest's position only.
        const std::string aimed = "aimed" + std::to_string(index);
        X3DObject interested = root_.AddCamera(L"Camera", CString::FromUtf8(aimed.c_str()));
        PutVector(interested, L"pos", position);
        const double at[3] = {position[0] + 4 * direction[0], position[1] + 4 * direction[1], position[2] + 4 * direction[2]};
        PutVector(Directed(interested).GetInterest(), L"pos", at);
        ExportCamera(aimed.c_str(), interested);
        ++index;
    }
    RoundTrip();
    for (int i = 0; i < index; ++i) {
        for (const char* kind : {"free", "aimed"}) {
            const std::string name = kind + std::to_string(i);
            SCOPED_TRACE(name);
            PluginNode* node = ReadNode(name.c_str());
            ASSERT_NE(node, nullptr);
            ImportCamera(node);
            const X3DObject camera(node->GetHostRef());
            const KVizVec4 after = HostViewDirection(camera);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[static_cast<std::size_t>(i)][c], 1e-6) << c;
            double translation[3];
            KinematicsConverter(camera).GetLocalTranslation(translation);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(translation[c], position[c], 1e-6);
        }
    }
}

// A camera aiming at an interest that has a node of its own: the node gets the interest's
// position and motion, and the imported camera is left for the interest to aim.
TEST_F(CameraConverterTest, TheInterestTravelsOnTheLookAtTarget) {
    X3DObject camera = root_.AddCamera(L"Camera", L"shot");
    const X3DObject interest = Directed(camera).GetInterest();
    const double at[3] = {5.0, 6.0, 7.0};
    PutVector(interest, L"pos", at);
    Animate(interest.GetParameter(L"posx"), {{1, 5.0, 2}, {20, -5.0, 2}});
    Animate(camera.GetParameter(L"rotx"), {{1, 10.0, 2}, {20, 50.0, 2}});
    Animate(Roll(camera), {{1, 30.0, 2}, {10, -15.0, 3}, {20, 0.0, 1}});
    const std::vector<HostKey> rollKeys = KeysOf(Roll(camera));
    PluginNode* target = ExportNode("shot_Interest", interest, nullptr);
    PluginNode* node = ExportNode("shot", camera, manager_->CreateKVizCamera());
    node->SetLookAtTarget(target);
    auto* converter = new CameraConverter(node);
    converter->ExportObject();
    converter->ExportAnimation();

    KVizVec4 translation;
    target->GetLclTranslation(translation);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(translation[c], at[c]);
    EXPECT_EQ(converter->GetInterestPosition()[2], 7.0);
    // No rotation channel for an aimed camera; the interest's motion on the target's take.
    EXPECT_EQ(converter->GetTakeNode()->GetRotationXCurve()->GetKeyCount(), 0);
    EXPECT_EQ(converter->GetTakeNode(target)->GetTranslationXCurve()->GetKeyCount(), 2);
    // The roll turns the other way in the file.
    KFCurve* roll = converter->GetTakeNode()->GetRollCurve();
    ASSERT_EQ(roll->GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(roll->GetKeyValue(0), -30.0f);
    EXPECT_FLOAT_EQ(roll->GetKeyValue(1), 15.0f);

    RoundTrip();
    PluginNode* readTarget = ReadNode("shot_Interest");
    PluginNode* read = ReadNode("shot");
    ASSERT_TRUE(read && readTarget);
    ASSERT_EQ(read->GetLookAtTarget(), readTarget);
    EXPECT_EQ(readTarget->GetCurrentTakeNode()->GetTranslationXCurve()->GetKeyCount(), 2);
    // What the import pass does for a look-at target: a host interest and the constraint to it.
    X3DObject hostInterest = root_.AddNull(L"shot_Interest");
    readTarget->SetHostRef(hostInterest, false);
    auto* importer = new CameraConverter(read);
    importer->CreateHostCamera();
    X3DObject imported(read->GetHostRef());
    for (const wchar_t* name : {L"rotx", L"roty", L"rotz"}) EXPECT_EQ(Value(imported, name), 0.0);
    const double aim[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    KinematicsConverter(imported).AddDirectionConstraint(hostInterest, aim, CRef(), up);
    importer->ImportAnimation();
    EXPECT_FALSE(imported.GetParameter(L"rotx").IsAnimated());
    ExpectSameKeys(KeysOf(Roll(imported)), rollKeys, "roll");
}

// Field of view, translation and rotation keys come back as the host had them, and so do the
// values of the axes without keys.
TEST_F(CameraConverterTest, AnimationRoundTrip) {
    X3DObject camera = FreeCamera(root_, L"mover");
    const double position[3] = {4.0, 5.0, 6.0};
    PutVector(camera, L"pos", position);
    camera.PutParameterValue(L"rotz", CValue(25.0));
    Animate(camera.GetParameter(L"fov"), {{1, 40.0, 3}, {15, 70.0, 3}, {30, 55.0, 2}});
    Animate(camera.GetParameter(L"posx"), {{1, 0.0, 2}, {12, 8.0, 1}, {24, 3.5, 2}});
    Animate(camera.GetParameter(L"rotx"), {{1, 0.0, 2}, {24, 90.0, 2}});
    Animate(camera.GetParameter(L"roty"), {{6, -10.0, 3}, {24, 45.0, 3}});
    const std::vector<HostKey> fov = KeysOf(camera.GetParameter(L"fov")), posx = KeysOf(camera.GetParameter(L"posx"));
    const std::vector<HostKey> rotx = KeysOf(camera.GetParameter(L"rotx")), roty = KeysOf(camera.GetParameter(L"roty"));
    ExportCamera("mover", camera);
    RoundTrip();
    PluginNode* node = ReadNode("mover");
    ASSERT_NE(node, nullptr);
    ImportCamera(node);
    const X3DObject imported(node->GetHostRef());
    ExpectSameKeys(KeysOf(imported.GetParameter(L"fov")), fov, "fov");
    ExpectSameKeys(KeysOf(imported.GetParameter(L"posx")), posx, "posx");
    ExpectSameKeys(KeysOf(imported.GetParameter(L"rotx")), rotx, "rotx");
    ExpectSameKeys(KeysOf(imported.GetParameter(L"roty")), roty, "roty");
    EXPECT_FALSE(imported.GetParameter(L"posy").IsAnimated());
    EXPECT_FALSE(imported.GetParameter(L"rotz").IsAnimated());
    // The axes without keys take the file's values, not those of the new camera or of its aim.
    EXPECT_NEAR(Value(imported, L"posy"), 5.0, 1e-6);
    EXPECT_NEAR(Value(imported, L"posz"), 6.0, 1e-6);
    EXPECT_NEAR(Value(imported, L"rotz"), 25.0, 1e-5);
}

// The roll without keys, the translation without keys, and a translation keyed on X only, into a
// camera that was already in the host.
TEST_F(CameraConverterTest, DefaultsIntoAMergedCamera) {
    X3DObject camera = root_.AddCamera(L"Camera", L"merged");
    camera.PutParameterValue(L"posy", CValue(5.0));
    PluginNode* node = Node("merged", camera);
    node->SetHostRef(camera, true);
    KVizCamera* attribute = manager_->CreateKVizCamera();
    node->SetNodeAttribute(attribute);
    auto* converter = new CameraConverter(node);
    KVizTakeNode* take = converter->GetTakeNode();
    take->GetRollCurve()->SetDefaultValue(12.0f);
    for (KFCurve* curve : {take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()})
        curve->SetDefaultValue(-1.0f);
    converter->ImportCameraParameters();
    converter->ImportAnimation();
    EXPECT_NEAR(static_cast<double>(Roll(camera).GetValue()), -12.0, 1e-6);
    for (const wchar_t* name : {L"posx", L"posy", L"posz"}) EXPECT_EQ(Value(camera, name), -1.0);

    // Keys on X only: the other axes still take the file's values.
    camera.PutParameterValue(L"posy", CValue(5.0));
    take->GetTranslationXCurve()->KeySet(0, KTime(0), 2.0f, KFCURVE_INTERPOLATION_LINEAR);
    take->GetRollCurve()->KeySet(0, KTime(0), 30.0f, KFCURVE_INTERPOLATION_LINEAR);
    converter->ImportAnimation();
    EXPECT_TRUE(camera.GetParameter(L"posx").IsAnimated());
    EXPECT_EQ(Value(camera, L"posy"), -1.0);
    ExpectSameKeys(KeysOf(Roll(camera)), {{0.0, -30.0, 2}}, "roll");

    // With the option off nothing moves.
    SetOption(kImportAnimationOption, false);
    take->GetTranslationYCurve()->KeySet(0, KTime(0), 9.0f, KFCURVE_INTERPOLATION_LINEAR);
    converter->ImportAnimation();
    EXPECT_FALSE(camera.GetParameter(L"posy").IsAnimated());
}

// A lens kept as a focal length comes into the host as the field of view it gives with the film
// back: key values, the default and user tangents; a zero focal length keeps the former angle
// and warns once.
TEST_F(CameraConverterTest, FocalLengthCurvesBecomeFieldOfView) {
    X3DObject host = FreeCamera(root_, L"lens");
    PluginNode* node = Node("lens", host);
    node->mUserNotification = &notification_;
    KVizCamera* camera = manager_->CreateKVizCamera();
    node->SetNodeAttribute(camera);
    camera->SetApertureWidth(1.0);
    camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(3));
    camera->SetDefaultFieldOfView(40.0);
    auto* converter = new CameraConverter(node);
    KFCurve* focal = converter->GetTakeNode()->GetFocalLengthCurve();
    ASSERT_NE(focal, nullptr);
    focal->SetDefaultValue(35.0f);
    const KTime one(KTime::kTicksPerSecond), two(2 * KTime::kTicksPerSecond);
    focal->KeySet(0, KTime(0), 20.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 10.0f, -4.0f);
    focal->KeySet(1, one, 50.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.0f, 0.0f);
    focal->KeySet(2, two, 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    const float rightSlope = focal->GetRightDerivative(0), rightWeight = focal->GetRightWeight(0);
    const auto fov = [&](double f) { return static_cast<float>(camera->ComputeFieldOfView(f)); };
    converter->ImportAnimation();

    EXPECT_FLOAT_EQ(focal->GetDefaultValue(), fov(35.0));
    const float span = 1.0f * rightWeight;
    EXPECT_NEAR(focal->GetRightDerivative(0), (fov(20.0f + rightSlope * span) - fov(20.0)) / span, 1e-3);
    ExpectSameKeys(KeysOf(host.GetParameter(L"fov")), {{0, fov(20.0), 3}, {30, fov(50.0), 3}, {60, 40.0, 2}}, "fov");
    EXPECT_NEAR(fov(25.4), 2 * std::atan(0.5) * 57.29577951308232, 1e-4);
    ASSERT_EQ(Raised(kMessageCameraFieldOfView), 1);
    EXPECT_STREQ(notification_.FindEntry(kMessageCameraFieldOfView)->GetDetail(0)->Buffer(), "lens");
}

// The six axes again, from the VIZ side: an interest position straight along each axis aims the
// new host camera along it, and an interest on the camera itself leaves it unrotated.
TEST_F(CameraConverterTest, TheInterestPositionAimsANewCamera) {
    const KVizVec4 axes[] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}, {0, 0, 0, 0}};
    // The names are longer than any fixed buffer, and arrive whole.
    const std::string name(1200, 'c');
    for (const KVizVec4& axis : axes) {
        PluginNode* node = Node(name.c_str());
        KVizCamera* camera = manager_->CreateKVizCamera();
        node->SetNodeAttribute(camera);
        node->SetLclTranslation(KVizVec4(2, 3, 4, 1));
        camera->SetInterestPosition(KVizVec4(2 + 3 * axis[0], 3 + 3 * axis[1], 4 + 3 * axis[2], 1));
        (new CameraConverter(node))->CreateHostCamera();
        const X3DObject host(node->GetHostRef());
        ASSERT_TRUE(host.IsValid());
        EXPECT_EQ(host.GetName(), CString::FromUtf8(name.c_str()));
        const KVizVec4 after = HostViewDirection(host);
        const KVizVec4 wanted = axis.Length() == 0.0 ? KVizVec4(0, 0, -1, 0) : axis;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], wanted[c], 1e-9) << axis[0] << axis[1] << axis[2];
        node->Destroy();
    }
}

}  // namespace camera_light_test::camera_tests
