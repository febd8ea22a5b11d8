// The scene's settings records: take records, time, light and camera settings.
#include <gtest/gtest.h>

#include <cmath>

#include "kviz_scene_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"

namespace {

// A copy made after the thumbnail and name are set must carry both. The thumbnail is compared by
// address, so record and copy point at one object, while the name is compared by its text.
TEST(KVizTakeRecord, DefaultsAndCopiesShareTheThumbnail) {
    KVizTakeRecord record;
    EXPECT_TRUE(record.mSelect);
    EXPECT_EQ(record.mImportOffset, KTime(0));
    EXPECT_EQ(record.mImportOffsetType, 1);
    EXPECT_EQ(record.mLocalTimeSpan.mStop, KTime(0));
    EXPECT_EQ(record.GetTakeThumbnail(), nullptr);
    auto* thumbnail = reinterpret_cast<KVizThumbnail*>(&record);  // only compared, never used
    record.SetTakeThumbnail(thumbnail);
    record.mName = "Take";
    KVizTakeRecord copy(record);
    EXPECT_EQ(copy.GetTakeThumbnail(), thumbnail);
    EXPECT_STREQ(copy.mName.Buffer(), "Take");
}

TEST(KVizSceneTimeSettings, DefaultsMarkersAndProcessWideFallbacks) {
    KVizSceneTimeSettings time;
    EXPECT_EQ(time.GetTimeMode(), 6);
    EXPECT_EQ(time.GetTimeProtocol(), 1);
    EXPECT_EQ(time.GetSnapOnFrameMode(), 0);
    EXPECT_EQ(time.GetTimeMarkerCount(), 0);
    // -1 stands for no current marker, the state of a list that is still empty.
    EXPECT_EQ(time.GetCurrentTimeMarker(), -1);
    KVizTimeSpan span;
    time.GetTimelineTimeSpan(span);
    EXPECT_EQ(span.mStart, KTime(0));
    EXPECT_EQ(span.mStop, KTime(46186158000LL));

    // Mode 0 never reads back as 0 here: the getter answers with the global mode, or with 6 when
    // that is 0 too. The expected value is worked out from the global mode, so the check holds
    // whatever that mode is when the test runs.
    time.SetTimeMode(0);
    EXPECT_EQ(time.GetTimeMode(), KTime::GetGlobalTimeMode() ? KTime::GetGlobalTimeMode() : 6);
    // Protocol 2 does not read back as 2; the getter still gives 1, as it did before the call.
    time.SetTimeProtocol(2);
    EXPECT_EQ(time.GetTimeProtocol(), 1);

    // With no markers even index 0 is out of range. The refused call sets the error and leaves the
    // current marker at -1.
    EXPECT_FALSE(time.SetCurrentTimeMarker(0));
    EXPECT_EQ(time.GetLastErrorID(), KVizSceneTimeSettings::eIndexOutOfRange);
    EXPECT_STREQ(time.GetLastErrorString(), "Index out of range.");
    EXPECT_EQ(time.GetCurrentTimeMarker(), -1);
    KVizTimeMarker marker;
    marker.mName = "cue";
    marker.mTime = KTime(7);
    time.AddTimeMarker(marker);
    // Renaming the local marker must not reach the stored one, which still reads "cue" below, so
    // the list holds its own copy.
    marker.mName = "changed after adding";
    ASSERT_TRUE(time.SetCurrentTimeMarker(0));
    EXPECT_EQ(time.GetCurrentTimeMarker(), 0);
    ASSERT_NE(time.GetTimeMarker(0), nullptr);
    EXPECT_STREQ(time.GetTimeMarker(0)->mName.Buffer(), "cue");
    // One marker makes 0 the only valid index; the positions just past either end give null.
    EXPECT_EQ(time.GetTimeMarker(1), nullptr);
    EXPECT_EQ(time.GetTimeMarker(-1), nullptr);

    time.SetTimelineTimeSpan({KTime(9), KTime(3)});  // no ordering check
    time.SetTimeMode(11);
    // Mode 11 goes back to 6 and the marker list is emptied, which also takes the current marker
    // from 0 to -1.
    time.RestoreDefaultSettings();
    EXPECT_EQ(time.GetTimeMode(), 6);
    EXPECT_EQ(time.GetTimeMarkerCount(), 0);
    EXPECT_EQ(time.GetCurrentTimeMarker(), -1);
    time.GetTimelineTimeSpan(span);
    EXPECT_EQ(span.mStart, KTime(9)) << "the timeline survives the defaults";
}

TEST(KVizSceneLightSettings, DefaultsAndLimits) {
    KVizSceneLightSettings light;
    const KVizColorRGBA ambient = light.GetAmbientColor();
    EXPECT_DOUBLE_EQ(ambient.GetRed(), 0.4);
    EXPECT_DOUBLE_EQ(ambient.GetAlpha(), 0.0);
    EXPECT_DOUBLE_EQ(light.GetFogColor().GetAlpha(), 0.0);
    EXPECT_DOUBLE_EQ(light.GetFogStart(), 0.3);
    EXPECT_DOUBLE_EQ(light.GetFogEnd(), 1000.0);
    EXPECT_DOUBLE_EQ(light.GetFogDensity(), 0.002);
    EXPECT_FALSE(light.GetFogEnable());
    EXPECT_FALSE(light.GetShadowEnable());

    // Member pointers let one loop drive different setter and getter pairs; stored is what the
    // getter must return after value has been set.
    struct Case {
        const char* what;
        void (KVizSceneLightSettings::*set)(double);
        double (KVizSceneLightSettings::*get)() const;
        double value;
        double stored;
    };
    // The rows share one light, so their order matters. Start 2000 is cut to the end, 1000, and -5
    // is raised to 0. The next row leaves start at 50, which is why an end of 10 then becomes 50;
    // with start still at 0, the end would not be raised to 50.
    const Case cases[] = {
        {"fog start above the end", &KVizSceneLightSettings::SetFogStart,
         &KVizSceneLightSettings::GetFogStart, 2000.0, 1000.0},
        {"fog start below 0", &KVizSceneLightSettings::SetFogStart,
         &KVizSceneLightSettings::GetFogStart, -5.0, 0.0},
        {"fog start", &KVizSceneLightSettings::SetFogStart, &KVizSceneLightSettings::GetFogStart,
         50.0, 50.0},
        {"fog end below the start", &KVizSceneLightSettings::SetFogEnd,
         &KVizSceneLightSettings::GetFogEnd, 10.0, 50.0},
        {"shadow intensity above 300", &KVizSceneLightSettings::SetShadowIntensity,
         &KVizSceneLightSettings::GetShadowIntensity, 500.0, 300.0},
        {"shadow intensity below 0", &KVizSceneLightSettings::SetShadowIntensity,
         &KVizSceneLightSettings::GetShadowIntensity, -1.0, 0.0},
        {"fog density unchanged", &KVizSceneLightSettings::SetFogDensity,
         &KVizSceneLightSettings::GetFogDensity, -3.0, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (light.*c.set)(c.value);
        EXPECT_DOUBLE_EQ((light.*c.get)(), c.stored);
    }

    KVizShadowPlane plane;
    EXPECT_TRUE(plane.mEnable);
    EXPECT_DOUBLE_EQ(plane.mNormal[1], 1.0);
    EXPECT_EQ(light.AddShadowPlane(plane), 0);
    // The same local plane is changed and added again. Index 1 must show the new origin, and the
    // returned indexes follow the order of adding.
    plane.mOrigin[0] = 5.0;
    EXPECT_EQ(light.AddShadowPlane(plane), 1);
    ASSERT_NE(light.GetShadowPlane(1), nullptr);
    EXPECT_DOUBLE_EQ(light.GetShadowPlane(1)->mOrigin[0], 5.0);
    // Two planes give indexes 0 and 1, so 2 returns null and also sets the error read next.
    EXPECT_EQ(light.GetShadowPlane(2), nullptr);
    EXPECT_EQ(light.GetLastErrorID(), KVizSceneLightSettings::eIndexOutOfRange);
    // Fog start stands at 50 after the table, so reading 0.3 shows a real reset.
    light.RestoreDefaultSettings();
    EXPECT_EQ(light.GetShadowPlaneCount(), 0);
    EXPECT_DOUBLE_EQ(light.GetFogStart(), 0.3);
    EXPECT_DOUBLE_EQ(light.GetShadowIntensity(), 0.0);
}

// GoogleTest builds a new fixture for each test, so camera changes made in one test are not made
// to the scene of another.
class KVizSceneCameraSettingsTest : public KVizSceneTest {
protected:
    void SetUp() override {
        // The base runs first because the scene is created with its mManager. A failed assertion
        // in SetUp keeps the test body from running with a null scene.
        KVizSceneTest::SetUp();
        mScene = KVizScene::Create(mManager.get(), "scene");
        ASSERT_NE(mScene, nullptr);
    }
    KVizSceneCameraSettings& Cameras() { return mScene->GetGlobalCameraSettings(); }
    static double Value(KVizCamera* camera, const char* name) {
        return camera->FindProperty(name).GetDouble();
    }
    KVizScene* mScene = nullptr;
};

TEST_F(KVizSceneCameraSettingsTest, ProducerCamerasTakeTheirPlacesLensAndPlanes) {
    struct Row {
        KVizSceneCameraSettings::EProducer which;
        const char* node;
        int projection;
        double nearPlane, farPlane;
        KVizVec4 position;
        KVizVec4 up;
    };
    // The six views with projection 1 stand 4000 from the origin along one axis. Top and Bottom
    // lie on the Y axis, where an up vector of Y would run along the line to the origin, so theirs
    // is -Z.
    const Row rows[] = {
        {KVizSceneCameraSettings::ePerspective, "Producer Perspective", 0, 10, 4000,
         {0, 71.3, 287.5, 1}, {0, 1, 0, 1}},
        {KVizSceneCameraSettings::eTop, "Producer Top", 1, 1, 30000, {0, 4000, 0, 1},
         {0, 0, -1, 1}},
        {KVizSceneCameraSettings::eBottom, "Producer Bottom", 1, 1, 30000, {0, -4000, 0, 1},
         {0, 0, -1, 1}},
        {KVizSceneCameraSettings::eFront, "Producer Front", 1, 1, 30000, {0, 0, 4000, 1},
         {0, 1, 0, 1}},
        {KVizSceneCameraSettings::eBack, "Producer Back", 1, 1, 30000, {0, 0, -4000, 1},
         {0, 1, 0, 1}},
        {KVizSceneCameraSettings::eRight, "Producer Right", 1, 1, 30000, {4000, 0, 0, 1},
         {0, 1, 0, 1}},
        {KVizSceneCameraSettings::eLeft, "Producer Left", 1, 1, 30000, {-4000, 0, 0, 1},
         {0, 1, 0, 1}},
    };
    // The focal length for 40 degrees on the default film back (35mm TV projection, vertical
    // aperture: 0.612 inches): 15.5448 mm / tan(20 degrees) / 2, kept by the single-precision
    // default of the attached camera's curve.
    const double focalLength = 0.612 * 25.4 / std::tan(20.0 * 3.14159265358979323846 / 180.0) / 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.node);
        KVizNode* node = Cameras().GetProducerNode(row.which);
        KVizCamera* camera = Cameras().GetProducerCamera(row.which);
        // Both pointers are used below; a null one ends the whole test here, including the
        // remaining rows.
        ASSERT_TRUE(node && camera);
        EXPECT_STREQ(node->GetName(), row.node);
        EXPECT_EQ(node->GetCamera(), camera);
        EXPECT_FALSE(node->GetVisibility());
        EXPECT_DOUBLE_EQ(Value(camera, "FieldOfView"), 40.0);
        // The expected length is about 21.3545. Single precision has steps of about 0.000002 at
        // that size, so the comparison needs a tolerance instead of EXPECT_DOUBLE_EQ.
        EXPECT_NEAR(Value(camera, "FocalLength"), focalLength, 1e-5);
        EXPECT_EQ(camera->FindProperty("CameraProjectionType").GetInt(), row.projection);
        EXPECT_DOUBLE_EQ(Value(camera, "NearPlane"), row.nearPlane);
        EXPECT_DOUBLE_EQ(Value(camera, "FarPlane"), row.farPlane);
        KVizVec4 position;
        node->GetLclTranslation(position);
        const KVizVec4 up = camera->GetUpVector();
        // Only x, y and z are compared; the fourth component in the rows is not checked.
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(position[i], row.position[i]) << i;
            EXPECT_DOUBLE_EQ(up[i], row.up[i]) << i;
        }
    }
    EXPECT_STREQ(Cameras().GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(Cameras().GetDefaultViewingMode(), 0);
    EXPECT_EQ(Cameras().GetProducerName(7), nullptr);
}

TEST_F(KVizSceneCameraSettingsTest, DefaultCameraNamesAProducerTheSwitcherOrASceneNode) {
    // error is compared only for refused names, so -1 in the accepted rows is just a filler.
    struct Case {
        const char* name;
        bool accepted;
        int error;
    };
    // Names match by exact case, so "producer top" is refused. "Shot" fails because no such node
    // exists yet, while "RootNode" passes as a node of the scene.
    const Case cases[] = {
        {"Producer Top", true, -1},          {"Camera Switcher", true, -1},
        {"producer top", false, 1},          {"Shot", false, 1},
        {nullptr, false, 0},                 {"RootNode", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        // Each round starts from a known camera, so a refused name must leave "Producer Back" in
        // place and no row depends on the one before.
        ASSERT_TRUE(Cameras().SetDefaultCamera("Producer Back"));
        EXPECT_EQ(Cameras().SetDefaultCamera(c.name), c.accepted);
        EXPECT_STREQ(Cameras().GetDefaultCamera(), c.accepted ? c.name : "Producer Back");
        if (!c.accepted) {
            EXPECT_EQ(Cameras().GetLastErrorID(), c.error);
        }
    }
    // The null row was the last refusal. The successful calls made after it, for "RootNode", do
    // not clear the error text, so adding a refused row below it would change this result.
    EXPECT_STREQ(Cameras().GetLastErrorString(), "Null parameter.");
    KVizNode* shot = Node("Shot");
    // The name refused in the table is accepted once a node bearing it hangs under the root, so
    // the lookup sees the scene as it is at the time of the call.
    ASSERT_TRUE(mScene->GetRootNode()->AddChild(shot));
    EXPECT_TRUE(Cameras().SetDefaultCamera("Shot"));
}

TEST_F(KVizSceneCameraSettingsTest, CopyProducerCameraCopiesIntoTheNamedProducerOnly) {
    KVizCamera* source = KVizCamera::Create(mManager.get(), "read");
    ASSERT_NE(source, nullptr);
    // Both values differ from the defaults of Producer Left, far plane 30000 and up vector (0, 1,
    // 0), so a copy can be told from an untouched camera.
    source->SetFarPlane(123.0);
    source->SetUpVector(KVizVec4(1, 0, 0, 1));
    // An empty name, a null source and a name in the wrong case are each refused.
    EXPECT_FALSE(Cameras().CopyProducerCamera(KString(""), source));
    EXPECT_FALSE(Cameras().CopyProducerCamera(KString("Producer Left"), nullptr));
    EXPECT_FALSE(Cameras().CopyProducerCamera(KString("Producer left"), source));
    EXPECT_TRUE(Cameras().CopyProducerCamera(KString("Producer Left"), source));
    EXPECT_DOUBLE_EQ(Value(Cameras().GetProducerLeftCamera(), "FarPlane"), 123.0);
    EXPECT_DOUBLE_EQ(Cameras().GetProducerLeftCamera()->GetUpVector()[0], 1.0);
    // The neighbouring camera keeps its default, which shows that the copy reached just the named
    // one.
    EXPECT_DOUBLE_EQ(Value(Cameras().GetProducerRightCamera(), "FarPlane"), 30000.0);
    Cameras().RestoreDefaultSettings();
    EXPECT_DOUBLE_EQ(Value(Cameras().GetProducerLeftCamera(), "FarPlane"), 30000.0);
}

}  // namespace
