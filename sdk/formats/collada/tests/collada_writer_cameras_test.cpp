// The Collada writer's cameras and lights: the elements of each kind, the values they carry, and
// the scene's ambient light.
#include "formats/collada/tests/collada_writer_scene_support.h"
#include "scene/kviz_scene_settings.h"

namespace {

using CamerasAndLights = ColladaSceneWriterTest;

// "name sid text" of each element child.
std::vector<std::string> Parameters(const xmlNode* parent) {
    // Child elements are taken in document order, so comparing the result checks the sequence too.
    // An element without a sid leaves two spaces between its name and text, as in "aspect_ratio
    // 2.000000" below.
    std::vector<std::string> found;
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        std::string entry = DaeName(child);
        entry += " " + ColladaDocument::Attribute(child, "sid") + " " + ColladaDocument::Text(child);
        found.push_back(entry);
    }
    return found;
}

TEST_F(CamerasAndLights, CamerasWriteTheirProjectionAndFilm) {
    // The numbers are cast to the camera's enums below. Projection 0 is expected as perspective
    // and 1 as orthographic; aperture mode 0 writes both fields of view, 1 the horizontal one and
    // 2 the vertical one.
    struct Case {
        const char* mName;
        int mProjection;
        int mApertureMode;
        std::vector<std::string> mCommon;
    } cases[] = {
        // The schema allows a second field of view or the aspect ratio, not both.
        {"both", 0, 0,
         {"xfov xfov 40.000000", "yfov yfov 30.000000", "znear znear 0.500000",
          "zfar zfar 900.000000"}},
        {"horizontal", 0, 1,
         {"xfov xfov 50.000000", "aspect_ratio  2.000000", "znear znear 0.500000",
          "zfar zfar 900.000000"}},
        {"vertical", 0, 2,
         {"yfov yfov 50.000000", "aspect_ratio  2.000000", "znear znear 0.500000",
          "zfar zfar 900.000000"}},
        {"orthographic", 1, 0,
         {"xmag xmag 3.000000", "aspect_ratio  2.000000", "znear znear 0.500000",
          "zfar zfar 900.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizScene* scene = NewScene();
        KVizCamera* camera = AddCamera(AddNode(scene, "eye"));
        camera->SetProjectionType(static_cast<KVizCamera::ECameraProjectionType>(c.mProjection));
        camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(c.mApertureMode));
        // Width 2 over height 1 gives the aspect ratio of 2 that the rows expect. The squeeze of
        // 1.5 set below does not enter it.
        camera->SetApertureWidth(2.0);
        camera->SetApertureHeight(1.0);
        // The three fields of view differ so that the output tells which was used: with both
        // apertures 40 and 30 are written, and with a single one this 50, as xfov or yfov.
        camera->SetDefaultFieldOfView(50.0);
        camera->SetDefaultFieldOfViewX(40.0);
        camera->SetDefaultFieldOfViewY(30.0);
        // Differs from every field of view, and only the orthographic row expects it, as xmag.
        camera->SetOrthoZoom(3.0);
        camera->SetNearPlane(0.5);
        camera->SetFarPlane(900.0);
        camera->SetSqueezeRatio(1.5);
        const std::string path = Path("camera.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        xmlNode* element = document.Find("library_cameras/camera#eye-lib");
        ASSERT_NE(element, nullptr);
        // The name is the node's with "Mesh" appended, for a camera just as for a light, while the
        // id is the node's with "-lib".
        EXPECT_EQ(ColladaDocument::Attribute(element, "name"), "eyeMesh");
        xmlNode* optics = DaeFindChildByName(element, "optics");
        xmlNode* common = DaeFindTechniqueCommon(optics);
        const char* kind = c.mProjection == 1 ? "orthographic" : "perspective";
        // Comparing the full list of children makes sure that one projection is written and no
        // second one beside it.
        EXPECT_EQ(ColladaDocument::ChildNames(common), std::vector<std::string>{kind});
        EXPECT_EQ(Parameters(DaeFindChildByName(common, kind)), c.mCommon);
        // One inch of film is 2.54 cm through single precision, cut to five decimals.
        EXPECT_EQ(Parameters(DaeFindTechnique(optics, "MAYA")),
                  (std::vector<std::string>{"vertical_aperture  2.539990",
                                            "horizontal_aperture haperture 5.079990",
                                            "lens_squeeze lenssqueeze 1.500000"}));
    }
}

TEST_F(CamerasAndLights, AFocalLengthCameraWritesTheFieldOfViewOfItsLens) {
    KVizScene* scene = NewScene();
    KVizCamera* camera = AddCamera(AddNode(scene, "eye"));
    // Mode 3 is the one in which the focal length, and not a stored field of view, decides the
    // angle.
    camera->SetApertureMode(static_cast<KVizCamera::ECameraApertureMode>(3));
    camera->SetDefaultFocalLength(35.0);
    // The expected angle comes from the camera's own conversion of the same 35, after the mode is
    // set, so the test needs no constant for the film size.
    const double expected = camera->ComputeFieldOfView(35.0);
    const std::string path = Path("focal.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    xmlNode* xfov = document.Find(
        "library_cameras/camera/optics/technique_common/perspective/xfov");
    ASSERT_NE(xfov, nullptr);
    // If the element held no number, at() would throw and fail the test. The tolerance leaves room
    // for the rounding of the written text.
    EXPECT_NEAR(Numbers(ColladaDocument::Text(xfov)).at(0), expected, 1e-5);
    // A lens gives one field of view, the horizontal, so the vertical one has to be absent.
    EXPECT_EQ(document.Find("library_cameras/camera/optics/technique_common/perspective/yfov"),
              nullptr);
}

TEST_F(CamerasAndLights, LightsWriteTheirKindColourConeAndIntensity) {
    // One row per light kind, where the kind is also the name of the element expected under
    // technique_common. Only the spot row lists a falloff_angle, although the loop sets a cone
    // angle on every light.
    struct Case {
        KVizLight::ELightType mType;
        const char* mKind;
        std::vector<std::string> mParameters;
    } cases[] = {
        {KVizLight::ePOINT, "point", {"color color 0.250000 0.500000 1.000000"}},
        {KVizLight::eDIRECTIONAL, "directional", {"color color 0.250000 0.500000 1.000000"}},
        {KVizLight::eSPOT, "spot",
         {"color color 0.250000 0.500000 1.000000", "falloff_angle angle 30.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKind);
        KVizScene* scene = NewScene();
        KVizLight* light = AddLight(AddNode(scene, "lamp"), c.mType);
        // Three different components show a swapped channel; the colour is written as three
        // numbers, without alpha.
        light->SetDefaultColor(KVizColorRGBA(0.25, 0.5, 1.0));
        // The scene's 100 percent is expected as an intensity of 1.000000. It stands in the MAYA
        // technique, so the common parameters hold the plain colour, not one multiplied by it.
        light->SetDefaultIntensity(100.0);
        light->SetDefaultConeAngle(30.0);
        const std::string path = Path("light.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        xmlNode* element = document.Find("library_lights/light#lamp-lib");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(ColladaDocument::Attribute(element, "name"), "lampMesh");
        xmlNode* common = DaeFindTechniqueCommon(element);
        EXPECT_EQ(ColladaDocument::ChildNames(common), std::vector<std::string>{c.mKind});
        EXPECT_EQ(Parameters(DaeFindChildByName(common, c.mKind)), c.mParameters);
        EXPECT_EQ(Parameters(DaeFindTechnique(element, "MAYA")),
                  std::vector<std::string>{"intensity intensity 1.000000"});
    }
}

TEST_F(CamerasAndLights, OnlyAColouredAmbientBecomesALight) {
    // Black is the row without a light. The other has 0.1 in blue alone, so a test of red only, or
    // a rounding to whole numbers, would lose it.
    struct Case {
        KVizColorRGBA mAmbient;
        bool mWritten;
    } cases[] = {
        {KVizColorRGBA(0, 0, 0), false},
        {KVizColorRGBA(0, 0, 0.1), true},
    };
    for (const Case& c : cases) {
        KVizScene* scene = NewScene();
        // No node carries a light in this scene; an element in library_lights can come only from
        // this setting.
        scene->GetGlobalLightSettings().SetAmbientColor(c.mAmbient);
        const std::string path = Path("ambient.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        xmlNode* light = document.Find("library_lights/light#SceneAmbient-lib");
        // Fatal, so past this line a null light means the black row, which has nothing more to
        // check.
        ASSERT_EQ(light != nullptr, c.mWritten);
        if (!light) continue;
        EXPECT_EQ(ColladaDocument::Attribute(light, "name"), "SceneAmbientMesh");
        EXPECT_EQ(ColladaDocument::Text(document.Find(
                      "library_lights/light/technique_common/ambient/color")),
                  "0.000000 0.000000 0.100000");
    }
}

TEST_F(CamerasAndLights, TwoNodesSharingALightGetOneElementEach) {
    KVizScene* scene = NewScene();
    KVizLight* light = AddLight(AddNode(scene, "a"), KVizLight::ePOINT);
    // Both nodes hold the same light object. The elements are named after the nodes, so one object
    // is expected twice, as "a-lib" and "b-lib".
    AddNode(scene, "b")->SetNodeAttribute(light);
    const std::string path = Path("shared.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    EXPECT_NE(document.Find("library_lights/light#a-lib"), nullptr);
    EXPECT_NE(document.Find("library_lights/light#b-lib"), nullptr);
}

}  // namespace
