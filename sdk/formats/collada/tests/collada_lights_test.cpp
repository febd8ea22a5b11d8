// Cameras and lights of the libraries, as the nodes that instance them carry them.
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_scene_settings.h"

namespace {

// Reads small documents holding a library of cameras or lights, and checks the attribute that
// reaches the instancing node together with the messages about parameters the reader does not
// take. Tests of readable cameras go through ReadCamera, which wraps the optics in a document,
// reads it and fetches the camera of node "n". A test that reads several documents calls SetUp
// again before each further one, and a camera pointer is used only until the next read. The light
// test also looks at the scene's global ambient color.
class ColladaLightsTest : public ColladaTest {
protected:
    // The camera of a node instancing a camera of the given optics.
    KVizCamera* ReadCamera(const std::string& optics) {
        KVizScene* scene =
            ReadOk(Document("<library_cameras><camera id=\"cam1\"><optics>" + optics +
                            "</optics></camera></library_cameras>" +
                            VisualScene("<node id=\"n\"><instance_camera url=\"#cam1\"/></node>")));
        KVizNode* node = Find(scene, "n");
        return node ? node->GetCamera() : nullptr;
    }
};

std::string Perspective(const std::string& parameters) {
    return "<technique_common><perspective>" + parameters + "</perspective></technique_common>";
}

// The angles present decide the aperture mode: yfov alone gives vertical, xfov alone horizontal,
// and both together a mode that keeps the two angles apart. With a single angle the default field
// of view is that angle, so the mode is needed to know which way it is measured.
TEST_F(ColladaLightsTest, PerspectiveAngles) {
    KVizCamera* camera = ReadCamera(Perspective("<yfov sid=\"yfov\">45</yfov>"));
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 45.0, 1e-9);
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eVERTICAL);
    EXPECT_EQ(camera->GetProjectionType(), KVizCamera::ePERSPECTIVE);
    // Ends the first document's fixture state so that the next read starts from a new one; camera
    // is assigned afresh below and the old pointer is not used again.
    TearDown();

    SetUp();
    camera = ReadCamera(Perspective("<xfov>60</xfov><znear>2</znear><zfar>500</zfar>"));
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 60.0, 1e-9);
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eHORIZONTAL);
    EXPECT_NEAR(camera->GetNearPlane(), 2.0, 1e-9);
    EXPECT_NEAR(camera->GetFarPlane(), 500.0, 1e-9);
    TearDown();

    SetUp();
    camera = ReadCamera(Perspective("<xfov>60</xfov><yfov>40</yfov>"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eHORIZONTAL_AND_VERTICAL);
    EXPECT_NEAR(camera->GetDefaultFieldOfViewX(), 60.0, 1e-9);
    EXPECT_NEAR(camera->GetDefaultFieldOfViewY(), 40.0, 1e-9);
}

TEST_F(ColladaLightsTest, OrthographicAspectAndFrustum) {
    KVizCamera* camera = ReadCamera(
        "<technique_common><orthographic><xmag>10</xmag><ymag>7.5</ymag></orthographic>"
        "</technique_common>");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetProjectionType(), KVizCamera::eORTHOGRAPHIC);
    // The zoom is the ymag of 7.5, not the xmag of 10. Exact comparison works because 7.5 has an
    // exact binary form.
    EXPECT_EQ(camera->GetOrthoZoom(), 7.5);
    TearDown();

    SetUp();
    // The four sides give a window size: from LEFT -1 to RIGHT 1 is a width of 2, and from TOP -1
    // to BOTTOM 1 a height of 2. The height comes out positive although TOP is the smaller number
    // here. The unknown lens parameter occurs twice but is reported once.
    camera =
        ReadCamera(Perspective("<LEFT>-1</LEFT><RIGHT>1</RIGHT><TOP>-1</TOP><BOTTOM>1"
                               "</BOTTOM><lens>3</lens><lens>4</lens>"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAspectRatioMode(), KVizCamera::eWINDOW_SIZE);
    EXPECT_EQ(camera->GetAspectWidth(), 2.0);
    EXPECT_EQ(camera->GetAspectHeight(), 2.0);
    EXPECT_EQ(CountMessage("Warning: Unrecognized camera parameter: lens"), 1);
}

// The document's width over height is the camera's own ratio, not a window size.
TEST_F(ColladaLightsTest, AspectRatioIsAFixedRatio) {
    KVizCamera* camera = ReadCamera(Perspective("<yfov>30</yfov><aspect_ratio>1.333333</aspect_ratio>"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAspectRatioMode(), KVizCamera::eFIXED_RATIO);
    // Only the quotient is compared, so the test does not fix how the ratio is split into width
    // and height.
    EXPECT_NEAR(camera->GetAspectWidth() / camera->GetAspectHeight(), 1.333333, 1e-6);
}

TEST_F(ColladaLightsTest, MayaApertureInInchesCutToFiveDecimals) {
    KVizCamera* camera = ReadCamera(Perspective("<yfov>30</yfov>") +
                                    "<technique profile=\"MAYA\"><horizontal_aperture>3.6"
                                    "</horizontal_aperture><vertical_aperture>2.4"
                                    "</vertical_aperture><lens_squeeze>1.5</lens_squeeze>"
                                    "<film_offset>0</film_offset></technique>");
    ASSERT_NE(camera, nullptr);
    // 3.6 / 2.54 = 1.417322... and 2.4 / 2.54 = 0.944881..., kept to five decimals. The tolerance
    // of 1e-12 is tight enough to fail on the uncut quotients, which differ from these values in
    // the sixth decimal.
    EXPECT_NEAR(camera->GetApertureWidth(), 1.41732, 1e-12);
    EXPECT_NEAR(camera->GetApertureHeight(), 0.94488, 1e-12);
    EXPECT_NEAR(camera->GetSqueezeRatio(), 1.5, 1e-9);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 30.0, 1e-9);
    EXPECT_TRUE(HasMessage("Warning: Unrecognized MAYA camera parameter: film_offset"));
}

// Two stages of the same lack, each with its own error: a camera with no optics at all, and one
// whose optics element holds no technique. Either makes the whole read fail, even though no node
// instances the camera.
TEST_F(ColladaLightsTest, CamerasWithoutOpticsFail) {
    KVizScene* scene = nullptr;
    EXPECT_FALSE(Read(Document("<library_cameras><camera id=\"c\"/></library_cameras>"), scene));
    EXPECT_TRUE(HasMessage("ERROR: Camera node c has no <optics> node."));
    SetUp();
    EXPECT_FALSE(Read(
        Document("<library_cameras><camera id=\"c\"><optics/></camera></library_cameras>"), scene));
    EXPECT_TRUE(HasMessage("ERROR: no <technique> node found for camera node c"));
}

TEST_F(ColladaLightsTest, LightsAndTheAmbientSum) {
    const std::string lights =
        "<library_lights>"
        "<light id=\"a1\"><technique_common><ambient><color>0.1 0.1 0.1</color></ambient>"
        "</technique_common></light>"
        "<light id=\"a2\"><technique_common><ambient><color>0.2 0.2 0.2</color></ambient>"
        "</technique_common></light>"
        "<light id=\"spot\"><technique_common><spot><color sid=\"color\">1 0.5 0.25</color>"
        "<falloff_angle>45</falloff_angle><constant_attenuation>1</constant_attenuation>"
        "<quadratic_attenuation>0</quadratic_attenuation></spot></technique_common>"
        "<technique profile=\"MAYA\"><intensity>1.5</intensity><penumbra_angle>0"
        "</penumbra_angle></technique></light>"
        "<light id=\"p\"><technique_common><point><color>1 1 1</color><constant_attenuation>1"
        "</constant_attenuation><glow>1</glow></point></technique_common></light>"
        "<light id=\"odd\"><technique_common><laser/></technique_common></light>"
        "</library_lights>";
    KVizScene* scene = ReadOk(
        Document(lights + VisualScene("<node id=\"s\"><instance_light url=\"#spot\"/></node>"
                                      "<node id=\"o\"><instance_light url=\"#odd\"/></node>")));
    ASSERT_NE(scene, nullptr);
    // 0.1 + 0.2 from the lights "a1" and "a2". No node instances them, so the sum is taken over
    // the library and not over the nodes.
    const KVizColorRGBA ambient = scene->GetGlobalLightSettings().GetAmbientColor();
    EXPECT_NEAR(ambient.GetRed(), 0.3, 1e-6);
    EXPECT_NEAR(ambient.GetBlue(), 0.3, 1e-6);
    EXPECT_EQ(ambient.GetAlpha(), 1.0);
    KVizLight* spot = Find(scene, "s")->GetLight();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetLightType(), KVizLight::eSPOT);
    EXPECT_NEAR(spot->GetDefaultConeAngle(), 45.0, 1e-9);
    // The MAYA intensity of 1.5 arrives as 150, a factor of 100.
    EXPECT_NEAR(spot->GetDefaultIntensity(), 150.0, 1e-4);
    KVizColorRGBA color;
    spot->GetDefaultColor(color);
    EXPECT_NEAR(color.GetGreen(), 0.5, 1e-6);
    // A light of an unknown type is filed without an attribute, as an ambient one is.
    EXPECT_EQ(Find(scene, "o")->GetLight(), nullptr);
    // Both "spot" and "p" have a constant_attenuation, yet one warning is expected: an unsupported
    // parameter is reported once by its name. The glow warning below names "p", which no node
    // instances, so library lights are parsed whether or not they are used.
    EXPECT_EQ(CountMessage("Warning: light parameter not supported by VIZ: <constant_attenuation>"),
              1);
    EXPECT_EQ(CountMessage("Warning: light parameter not supported by VIZ: <penumbra_angle>"), 1);
    EXPECT_TRUE(HasMessage("Warning: Unknown light parameter <glow> on light \"p\""));
    EXPECT_TRUE(HasMessage("Warning: Unknown light type: laser"));
}

}  // namespace
