// The VIZ 5 reader's look and rig sections on hand-written files of the older form (5.8.0 without
// "Definitions"): characters with their inputs, parameters and control sets, the poses of the
// scene persistence block with nested character poses, and hostile variants that must end in a
// partial scene, never in a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_video.h"
#include "scene/kviz_scene.h"

namespace {

class KVizReaderViz5PartsTest : public viz_test::VizFileTest {
protected:
    KVizReaderViz5PartsTest() : VizFileTest(false) {}


    // A text file of the older form: version 5.8.0 (or the given one) and no "Definitions".
    KVizScene* ReadText(const std::string& name, const std::string& text, KVizReaderViz& reader,
                        const std::function<void(KVizStreamOptions&)>& adjust = {},
                        const char* version = "5.8.0") {
        const std::string path = Path(name);
        std::ofstream(path) << "; VIZ " << version << " project file\n" << text;
        return Read(path, reader, adjust);
    }

    static std::function<void(KVizStreamOptions&)> Option(const char* name, bool value) {
        return [name, value](KVizStreamOptions& options) { options.GetOption(name).SetBool(value); };
    }
};

double Parameter(const KVizCharacter& character, const char* name) {
    const int index = KVizCharacterParameterTable::FindParameter(name);
    return index < 0 ? -12345.0 : character.GetParameterTable().GetValue(index);
}

// Five characters: three unnamed, one named by its constraint, one whose control set makes it a
// plug; inputs of every kind, parameters, links by name and by position.
const char kCharacters[] =
    "Model: \"Model::Pelvis\" {\n Type: \"Null\"\n}\n"
    "CHARACTER: {\n"
    " INPUTOUTPUTTYPE: 1\n CHARACTERINDEX: 1\n"
    " FILTERSET: {\n"
    "  PARAM: {\n NAME: \"HipsTOffset\"\n MODE: 0\n VALUE0: 5\n }\n"
    "  PARAM: {\n NAME: \"ChestTOffset\"\n VALUE0: 1\n VALUE1: 2\n VALUE2: 3\n }\n"
    "  PARAM: {\n NAME: \"FootBackToAnkle\"\n VALUE: 7.5\n }\n"
    "  PARAM: {\n NAME: \"NoSuchParameter\"\n VALUE0: 9\n }\n"
    " }\n"
    " BASE: {\n"
    "  LINK: \"Hips\" {\n MODEL: \"Pelvis\"\n NAME: \"TemplateHips\"\n TOFFSETY: 2\n"
    "   ROTATIONSPACE: {\n MIN: 1,2,3\n XMINENABLE: 1\n }\n  }\n"
    "  LINK: \"Head\" {\n MODEL: \"Model::Pelvis\"\n NAME: \"TemplateHead\"\n  }\n"
    "  LINK: \"LeftLeg\" {\n MODEL: \"Model::Nobody\"\n  }\n"
    " }\n"
    "}\n"
    "CHARACTER: {\n CONSTRAINT: \"Constraint::Hero\"\n INPUTOUTPUTTYPE: 1\n"
    " CHARACTERINDEX: 2\n"
    " CONTROLSET: {\n TYPE: 2\n LOCK_XFORM: 1\n"
    "  REFERENCE: {\n NAME: \"TemplateReference\"\n }\n"
    "  EFFECTOR: {\n LINK: {\n MODEL: \"Model::Pelvis\"\n }\n"
    "   LINK: {\n NAME: \"LeftAnkleEffector\"\n MODEL: \"Model::Pelvis\"\n TACTIVE: 1\n }\n"
    "   LINK: {\n NAME: \"RightAnkleEffector\"\n MODEL: \"Model::Nobody\"\n }\n }\n"
    "  EFFECTOR_AUX1: {\n LINK: {\n NAME: \"HipsEffector\"\n MODEL: \"Pelvis\"\n }\n }\n"
    " }\n"
    " MB_CONTROLSET: {\n TYPE: 5\n }\n"
    "}\n"
    "CHARACTER: {\n"
    " AUXILIARY: {\n"
    "  LINK: {\n NAME: \"A0\"\n }\n  LINK: {\n NAME: \"A1\"\n }\n  LINK: {\n NAME: \"A2\"\n }\n"
    "  LINK: {\n NAME: \"A3\"\n }\n  LINK: {\n NAME: \"A4\"\n }\n  LINK: {\n NAME: \"A5\"\n }\n"
    "  LINK: {\n NAME: \"A6\"\n }\n  LINK: {\n NAME: \"A7 past the group\"\n }\n"
    " }\n"
    "}\n"
    "CHARACTER: {\n INPUTOUTPUTTYPE: 2\n"
    " MB_CONTROLSET: {\n TYPE: 1\n }\n"
    "}\n"
    "CHARACTER: {\n INPUTOUTPUTTYPE: 1\n CHARACTERINDEX: 17\n}\n";

TEST_F(KVizReaderViz5PartsTest, CharactersOfOlderFilesTakeNamesInputsParametersAndLinks) {
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = ReadText("characters.viz", kCharacters, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    ASSERT_EQ(scene->GetCharacterCount(), 5);
    // Unnamed characters count among themselves only.
    const char* const names[] = {"Character", "Hero", "Character1", "Character2", "Character3"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(scene->GetCharacter(i)->GetName(), names[i]) << i;
    }
    KVizCharacter* first = scene->GetCharacter(0);
    KVizCharacter* hero = scene->GetCharacter(1);
    KVizCharacter* driven = scene->GetCharacter(3);

    // Inputs: a character index inside the list, one past it, and the character's own plug.
    // Hero's control set has a type too, so it gets a plug; its input stays the character its
    // block named.
    EXPECT_EQ(first->GetInputObject(), hero);
    EXPECT_EQ(hero->GetInputObject(), scene->GetCharacter(2));
    EXPECT_EQ(scene->GetCharacter(4)->GetInputObject(), nullptr);
    ASSERT_EQ(scene->GetControlSetPlugCount(), 2);
    EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "Hero_Ctrl");
    KVizControlSetPlug* plug = scene->GetControlSetPlug(1);
    EXPECT_STREQ(plug->GetName(), "Character2_Ctrl");
    EXPECT_EQ(driven->GetInputObject(), plug);
    EXPECT_EQ(driven->GetControlSet().GetType(), 1);

    // "CONTROLSET" wins over "MB_CONTROLSET".
    const KVizControlSet& controlSet = hero->GetControlSet();
    EXPECT_EQ(controlSet.GetType(), 2);
    EXPECT_TRUE(controlSet.GetLockTransform());
    KVizControlSetLinkRecord reference;
    ASSERT_TRUE(controlSet.GetControlSetLink(67, &reference));
    EXPECT_STREQ(reference.mTemplateName.Buffer(), "TemplateReference");
    // Effectors: one without a name (so "Unknown") and one whose model is not in the file set
    // nothing; the others find their model with or without its class prefix.
    KVizNode* pelvis = scene->FindNodeByName("Pelvis");
    ASSERT_NE(pelvis, nullptr);
    KVizControlSetEffectorRecord effector;
    EXPECT_FALSE(controlSet.GetEffector(0, &effector));
    ASSERT_TRUE(controlSet.GetEffector(1, &effector));
    EXPECT_EQ(effector.mNode, pelvis);
    EXPECT_TRUE(effector.mTActive);
    EXPECT_FALSE(controlSet.GetEffector(2, &effector));
    KVizNode* aux = nullptr;
    ASSERT_TRUE(controlSet.GetEffectorAux(0, &aux, 1));
    EXPECT_EQ(aux, pelvis);

    // Parameters: the offsets spread over their axes, a missing first value takes "VALUE".
    const struct {
        const char* mName;
        double mValue;
    } parameters[] = {{"HipsTOffsetX", 5.0},  {"HipsTOffsetY", 5.0},   {"HipsTOffsetZ", 5.0},
                      {"ChestTOffsetX", 1.0}, {"ChestTOffsetY", 2.0},  {"ChestTOffsetZ", 3.0},
                      {"FootBackToAnkle", 7.5}};
    for (const auto& p : parameters) EXPECT_DOUBLE_EQ(Parameter(*first, p.mName), p.mValue) << p.mName;

    // Links by name: offsets, scaling defaults, the rotation space with a maximum that repeats
    // the minimum.
    KVizCharacterLinkRecord hips;
    ASSERT_TRUE(first->GetCharacterLink(0, &hips));
    EXPECT_STREQ(hips.mTemplateName.Buffer(), "TemplateHips");
    EXPECT_EQ(hips.mNode, scene->FindNodeByName("Pelvis"));
    EXPECT_DOUBLE_EQ(hips.mOffsetT[1], 2.0);
    EXPECT_DOUBLE_EQ(hips.mOffsetS[0], 1.0);
    EXPECT_TRUE(hips.mHasRotSpace);
    EXPECT_DOUBLE_EQ(hips.mRLimits.GetLimitMax()[2], 3.0);
    KVizCharacterLinkRecord head;
    ASSERT_TRUE(first->GetCharacterLink(20, &head));
    EXPECT_STREQ(head.mTemplateName.Buffer(), "TemplateHead");
    EXPECT_EQ(head.mNode, scene->FindNodeByName("Pelvis"));
    // A link whose model is not in the file and which has no template name stays unset.
    KVizCharacterLinkRecord leftLeg;
    EXPECT_FALSE(first->GetCharacterLink(2, &leftLeg));
    EXPECT_FALSE(head.mHasRotSpace);

    // Links by position: the seven auxiliary elements are filled, the eighth link is dropped.
    KVizCharacter* third = scene->GetCharacter(2);
    const int auxiliary[] = {4, 8, 11, 15, 19, 90, 91};
    for (int i = 0; i < 7; ++i) {
        KVizCharacterLinkRecord link;
        ASSERT_TRUE(third->GetCharacterLink(auxiliary[i], &link)) << i;
        EXPECT_STREQ(link.mTemplateName.Buffer(), ("A" + std::to_string(i)).c_str());
    }
}

TEST_F(KVizReaderViz5PartsTest, TopLevelCharactersAreReadOnlyFromOlderFilesWithTheOption) {
    const struct {
        const char* mName;
        const char* mHeader;
        bool mCharacterOption;
        int mCharacters;
    } cases[] = {
        {"older form", "", true, 5},
        {"option off", "", false, 0},
        // The 5.8 layout keeps its characters as objects: top-level fields are not its own.
        {"5.8 layout", "Definitions: {\n}\n", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = ReadText(std::string(c.mName) + ".viz",
                                    std::string(c.mHeader) + kCharacters, reader,
                                    Option("CHARACTER", c.mCharacterOption));
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        EXPECT_EQ(scene->GetCharacterCount(), c.mCharacters);
    }
}

// A scene persistence block with a bind pose, a rest pose, a pose of an unknown type and a
// character pose whose body holds the next one, `depth` deep.
std::string Persistence(int depth) {
    std::string body;
    for (int level = depth; level >= 1; --level) {
        const std::string inner =
            body.empty() ? std::string()
                         : " Pose: \"Pose::Level" + std::to_string(level) +
                               "\" {\n Type: \"CharacterPose\"\n PoseScene: {\n" + body + " }\n }\n";
        body = "SceneGenericPersistence: {\n" + inner + "}\n";
    }
    return body;
}

TEST_F(KVizReaderViz5PartsTest, PersistencePosesAndCharacterPosesNestingEightDeepAtMost) {
    const std::string poses =
        "SceneGenericPersistence: {\n"
        " Pose: \"Pose::Bind\" {\n Type: \"BindPose\"\n NbPoseNodes: 1\n"
        "  PoseNode: {\n Node: \"Model::Gone\"\n }\n }\n"
        " Pose: \"Rest\" {\n Type: \"RestPose\"\n }\n"
        " Pose: \"Pose::Odd\" {\n Type: \"SomethingElse\"\n }\n"
        "}\n";
    for (bool characters : {true, false}) {
        SCOPED_TRACE(characters ? "character option on" : "character option off");
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene =
            ReadText("poses.viz", poses, reader, Option("CHARACTER", characters));
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        ASSERT_EQ(scene->GetPoseCount(), 2);
        EXPECT_STREQ(scene->GetPose(0)->GetName(), "Bind");
        EXPECT_TRUE(scene->GetPose(0)->IsBindPose());
        // An entry whose node the file does not hold is dropped.
        EXPECT_EQ(scene->GetPose(0)->GetCount(), 0);
        EXPECT_STREQ(scene->GetPose(1)->GetName(), "Rest");
        EXPECT_FALSE(scene->GetPose(1)->IsBindPose());
    }

    const struct {
        int mDepth;
        int mLevelsRead;
        bool mCharacters;
    } cases[] = {{3, 3, true}, {8, 8, true}, {9, 8, true}, {40, 8, true}, {3, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.mDepth));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = ReadText("nested" + std::to_string(c.mDepth) + ".viz",
                                    Persistence(c.mDepth + 1), reader,
                                    Option("CHARACTER", c.mCharacters));
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        int levels = 0;
        for (KVizScene* at = scene; at && at->GetCharacterPoseCount() > 0; ++levels) {
            EXPECT_STREQ(at->GetCharacterPose(0)->GetName(),
                         ("Level" + std::to_string(levels + 1)).c_str());
            at = at->GetCharacterPose(0)->GetPoseScene();
        }
        EXPECT_EQ(levels, c.mLevelsRead);
    }
}

// A model with a material and a texture block, two lights, the media section with clips named
// in every way, and the gobos.
std::string LookFile(const std::string& image) {
    return "Model: \"Model::Box\" {\n"
           " Vertices: 0,0,0,1,0,0,1,1,0\n PolygonVertexIndex: 0,1,-3\n"
           " Material: \"Material::Red\" {\n ShadingModel: \"Blinn\"\n Ambient: 0.1,0.2,0.3\n"
           "  Diffuse: 1,0,0\n Shininess: 64\n Reflectivity: 0.5\n Alpha: 0.25\n }\n"
           " Material: \"Material::Plain\" {\n }\n"
           " Texture: \"Texture::Bricks\" {\n Media: \"Video::Clip\"\n Translation: 0.5,0.25\n"
           "  Rotation: 1,2,3\n Scaling: 2,3\n TextureAlpha: 1.5\n ModelUVTranslation: 0.25,0.5\n"
           "  Cropping: 1,2,3,4\n Texture_Mapping_Type: \"Spherical\"\n"
           "  Texture_Planar_Mapping_Normal: \"Z\"\n SwapUV: 1\n TextureUse: \"LightMap\"\n"
           "  WrapU: 1\n BlendMode: 2\n }\n"
           " Texture: \"Texture::Beside\" {\n Media: \"Beside\"\n }\n"
           " Texture: \"Texture::Nowhere\" {\n Media: \"Nowhere\"\n }\n"
           " Texture: \"Texture::Bare\" {\n Media: \"Unknown\"\n Texture_Mapping_Type: \"Odd\"\n }\n"
           " TextureMode: \"ByModel\"\n TextureId: 0\n"
           "}\n"
           "Model: \"Model::Lamp\" {\n Type: \"Light\"\n}\n"
           "Model: \"Model::Spot\" {\n Type: \"Light\"\n}\n"
           "Media: {\n Video: {\n"
           "  Video: \"Video::Clip\" {\n Type: \"Clip\"\n Filename: \"" + image + "\"\n }\n"
           "  Video: \"Video::Clip\" {\n Type: \"Clip\"\n Filename: \"/elsewhere/second.tif\"\n }\n"
           "  Video: \"Video::Beside\" {\n Type: \"Clip\"\n Filename: \"/gone/beside.tif\"\n"
           "   RelativeFilename: \"beside.tif\"\n }\n"
           "  Video: \"Video::Nowhere\" {\n Type: \"Clip\"\n Filename: \"/gone/nowhere.tif\"\n }\n"
           "  Video: \"Video::NotAClip\" {\n Type: \"Still\"\n Filename: \"" + image + "\"\n }\n"
           " }\n}\n"
           "GoboManager: {\n"
           " Gobo: {\n GoboName: \"Gobo::Stars\"\n GoboPath: \"/gobos/stars.tif\"\n"
           "  DrawComponent: 1,0,1\n }\n"
           " Gobo: {\n GoboName: \"Plain\"\n GoboPath: \"/gobos/plain.tif\"\n }\n"
           " LightGobo: \"Model::Lamp\", \"Gobo::Stars\"\n"
           " LightGobo: \"Model::Spot\", \"Plain\"\n"
           " LightGobo: \"Model::Nobody\", \"Stars\"\n"
           " LightGobo: \"Model::Lamp\", \"NoSuchGobo\"\n"
           "}\n";
}

KVizSurfacePhong* MeshMaterial(KVizMesh& mesh, const char* name) {
    KVizLayerElementMaterial* materials = mesh.GetLayer(0) ? mesh.GetLayer(0)->GetMaterials() : nullptr;
    for (int i = 0; materials && i < materials->GetDirectCount(); ++i) {
        auto* material = dynamic_cast<KVizSurfacePhong*>(materials->GetDirectAt(i));
        if (material && KString(material->GetName()) == name) return material;
    }
    return nullptr;
}

KVizTexture* SceneTexture(KVizScene& scene, const char* name) {
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        if (KString(scene.GetTexture(i)->GetName()) == name) return scene.GetTexture(i);
    }
    return nullptr;
}

TEST_F(KVizReaderViz5PartsTest, OlderModelBlocksMediaAndGobosOfTheLook) {
    const std::string image = Path("bricks.tif");
    ASSERT_TRUE(viz6_test::WriteImage(image));
    ASSERT_TRUE(viz6_test::WriteImage(Path("beside.tif")));
    // Files before version 3000 keep the shininess 1.28 times larger.
    const struct {
        const char* mVersion;
        double mShininess;
    } versions[] = {{"5.8.0", 64.0}, {"2.7", 50.0}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.mVersion);
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = ReadText("look.viz", LookFile(image), reader, {}, v.mVersion);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        KVizNode* box = scene->FindNodeByName("Box");
        ASSERT_NE(box, nullptr);
        auto* mesh = dynamic_cast<KVizMesh*>(box->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);

        KVizSurfacePhong* red = MeshMaterial(*mesh, "Red");
        ASSERT_NE(red, nullptr);
        EXPECT_STREQ(red->GetShadingModel().Get().Buffer(), "blinn");
        EXPECT_DOUBLE_EQ(red->GetAmbientColor().Get()[2], 0.3);
        EXPECT_DOUBLE_EQ(red->GetAmbientFactor().Get(), 1.0);
        EXPECT_DOUBLE_EQ(red->GetDiffuseColor().Get()[0], 1.0);
        EXPECT_DOUBLE_EQ(red->GetShininessExponent().Get(), v.mShininess);
        EXPECT_DOUBLE_EQ(red->GetReflectionFactor().Get(), 0.5);
        EXPECT_DOUBLE_EQ(red->GetReflectionColor().Get()[1], 1.0);
        EXPECT_DOUBLE_EQ(red->GetTransparencyFactor().Get(), 0.75);
        KVizSurfacePhong* plain = MeshMaterial(*mesh, "Plain");
        ASSERT_NE(plain, nullptr);
        EXPECT_STREQ(plain->GetShadingModel().Get().Buffer(), "phong");

        // The texture's own fields; the alpha is clamped into 0..1.
        KVizTexture* bricks = SceneTexture(*scene, "Bricks");
        ASSERT_NE(bricks, nullptr);
        EXPECT_DOUBLE_EQ(bricks->GetTranslation()[0], 0.5);
        EXPECT_DOUBLE_EQ(bricks->GetRotation()[2], 3.0);
        EXPECT_DOUBLE_EQ(bricks->GetScale()[1], 3.0);
        EXPECT_DOUBLE_EQ(bricks->GetScale()[2], 1.0);
        EXPECT_DOUBLE_EQ(bricks->GetDefaultAlpha(), 1.0);
        EXPECT_DOUBLE_EQ(bricks->GetModelUVTranslation()[1], 0.5);
        EXPECT_EQ(bricks->GetCroppingTop(), 2);
        EXPECT_EQ(bricks->GetCroppingRight(), 3);
        EXPECT_EQ(bricks->GetMappingType(), KVizTexture::eSpherical);
        EXPECT_EQ(bricks->GetPlanarMappingNormal(), KVizTexture::ePlanarNormalZ);
        EXPECT_TRUE(bricks->GetSwapUV());
        EXPECT_EQ(bricks->GetTextureUse(), KVizTexture::eLightMap);
        EXPECT_EQ(bricks->GetWrapModeU(), KVizTexture::eClamp);
        EXPECT_EQ(bricks->GetBlendMode(), KVizTexture::eModulate);

        // Media: the first clip of a name counts; a clip found through its relative name; one
        // found nowhere keeps its absolute name; a name of no clip, or of an entry that is no
        // clip, binds nothing.
        const struct {
            const char* mTexture;
            std::string mFile;
        } media[] = {{"Bricks", image},
                     {"Beside", Path("beside.tif")},
                     {"Nowhere", "/gone/nowhere.tif"},
                     {"Bare", ""}};
        for (const auto& m : media) {
            KVizTexture* texture = SceneTexture(*scene, m.mTexture);
            ASSERT_NE(texture, nullptr) << m.mTexture;
            EXPECT_STREQ(texture->GetFileName(), m.mFile.c_str()) << m.mTexture;
        }
        EXPECT_EQ(SceneTexture(*scene, "Bare")->GetMappingType(), KVizTexture::eNull);

        // Gobos: the file and the flags; without "DrawComponent" the light keeps its flags.
        KVizLight* lamp = scene->FindNodeByName("Lamp")->GetLight();
        EXPECT_STREQ(lamp->GetFileName(), "/gobos/stars.tif");
        EXPECT_TRUE(lamp->GetDrawGroundProjection());
        EXPECT_FALSE(lamp->GetDrawVolumetricLight());
        EXPECT_TRUE(lamp->GetDrawFrontFacingVolumetricLight());
        KVizLight* spot = scene->FindNodeByName("Spot")->GetLight();
        KVizLight* fresh = mManager->CreateKVizLight();
        EXPECT_STREQ(spot->GetFileName(), "/gobos/plain.tif");
        EXPECT_EQ(spot->GetDrawVolumetricLight(), fresh->GetDrawVolumetricLight());
        EXPECT_EQ(spot->GetDrawGroundProjection(), fresh->GetDrawGroundProjection());
    }

    // Options: no materials, no textures and no media, no gobos.
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = ReadText("look_off.viz", LookFile(image), reader, [](KVizStreamOptions& o) {
        for (const char* name : {"MATERIAL", "TEXTURE", "GOBO"}) o.GetOption(name).SetBool(false);
    });
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    auto* mesh = dynamic_cast<KVizMesh*>(scene->FindNodeByName("Box")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(MeshMaterial(*mesh, "Red"), nullptr);
    EXPECT_EQ(scene->GetTextureCount(), 0);
    const char* gobo = scene->FindNodeByName("Lamp")->GetLight()->GetFileName();
    EXPECT_TRUE(!gobo || !*gobo) << gobo;
}

// Objects of the 5.8 layout that the look and rig readers fill.
const char kLayout58[] =
    "Definitions: {\n ObjectType: \"Model\" {\n }\n ObjectType: \"Material\" {\n }\n"
    " ObjectType: \"Texture\" {\n }\n ObjectType: \"Video\" {\n }\n"
    " ObjectType: \"Deformer\" {\n }\n ObjectType: \"Constraint\" {\n }\n"
    " ObjectType: \"Pose\" {\n }\n}\n"
    "Objects: {\n"
    " Model: \"Model::Arm\", \"Limb\" {\n Type: \"LimbNode\"\n }\n"
    " Material: \"Material::Skin\", \"Lambert\" {\n Version: 100\n ShadingModel: \"Lambert\"\n"
    "  MultiLayer: 1\n Properties60: {\n Property: \"Custom\", \"double\", \"\", 2\n }\n }\n"
    " Texture: \"Texture::Tex\", \"\" {\n TextureName: \"Texture::Tex\"\n"
    "  FileName: \"/a/b.tif\"\n Media: \"Video::Clip\"\n ModelUVTranslation: 0.25,0.5\n"
    "  Cropping: 1,2,3,4\n Texture_Mapping_Type: \"Spherical\"\n }\n"
    " Video: \"Video::Clip\", \"Clip\" {\n Filename: \"/clips/c.tif\"\n"
    "  RelativeFilename: \"c.tif\"\n }\n"
    " Deformer: \"Deformer::Wrap\", \"Skin\" {\n Link_DeformAcuracy: 25\n }\n"
    " Constraint: \"Constraint::Hero\", \"Character\" {\n"
    "  BASE: {\n LINK: \"Hips\" {\n NAME: \"HipsTemplate\"\n MODEL: \"Model::Arm\"\n }\n }\n"
    "  FILTERSET: {\n PARAM: {\n NAME: \"FootBackToAnkle\"\n VALUE0: 9\n }\n }\n }\n"
    " Pose: \"Pose::Bind\", \"BindPose\" {\n NbPoseNodes: 1\n"
    "  PoseNode: {\n Node: \"Model::Arm\"\n }\n }\n"
    "}\n";

TEST_F(KVizReaderViz5PartsTest, ObjectsOfThe58LayoutInTheirVizFiveForms) {
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = ReadText("layout58.viz", kLayout58, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();

    // A material is a Phong whatever its subtype; the model's case is lowered and the
    // property block of this layout is not the VIZ 5 one, so it is not read.
    KVizSurfaceMaterial* skin = scene->FindMaterial("Skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_NE(dynamic_cast<KVizSurfacePhong*>(skin), nullptr);
    EXPECT_STREQ(skin->GetShadingModel().Get().Buffer(), "lambert");
    EXPECT_TRUE(skin->GetMultiLayer().Get());
    EXPECT_FALSE(skin->FindProperty("Custom", true).IsValid());

    // The texture block as VIZ 6 has it.
    KVizTexture* texture = scene->FindTexture("Tex");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetFileName(), "/a/b.tif");
    EXPECT_STREQ(texture->GetMediaNameText().Buffer(), "Clip");
    EXPECT_DOUBLE_EQ(texture->GetModelUVTranslation()[1], 0.5);
    EXPECT_EQ(texture->GetCroppingRight(), 3);
    // The mapping type is a field of the older form only.
    EXPECT_EQ(texture->GetMappingType(), mManager->CreateKVizTexture("")->GetMappingType());

    // The clip keeps the file its block names, which has no "Path" property to carry it.
    ASSERT_EQ(scene->GetVideoCount(), 1);
    EXPECT_STREQ(scene->GetVideo(0)->GetFileName(), "/clips/c.tif");

    // The character: links without their models (the connections bring them), no parameters.
    ASSERT_EQ(scene->GetCharacterCount(), 1);
    KVizCharacterLinkRecord hips;
    ASSERT_TRUE(scene->GetCharacter(0)->GetCharacterLink(0, &hips));
    EXPECT_STREQ(hips.mTemplateName.Buffer(), "HipsTemplate");
    EXPECT_EQ(hips.mNode, nullptr);
    EXPECT_NE(Parameter(*scene->GetCharacter(0), "FootBackToAnkle"), 9.0);

    ASSERT_EQ(scene->GetPoseCount(), 1);
    ASSERT_EQ(scene->GetPose(0)->GetCount(), 1);
    EXPECT_EQ(scene->GetPose(0)->GetNode(0), scene->FindNodeByName("Arm"));
    ASSERT_EQ(scene->GetSrcObjectCount(KVizSkin::ClassId), 1);
    EXPECT_DOUBLE_EQ(
        static_cast<KVizSkin*>(scene->GetSrcObject(KVizSkin::ClassId, 0))->GetDeformAccuracy(), 25.0);
}

TEST_F(KVizReaderViz5PartsTest, HostileLookAndRigFieldsEndInAPartialSceneNeverACrash) {
    const struct {
        const char* mName;
        const char* mText;
    } cases[] = {
        {"media without blocks", "Media: 3\nMedia: {\n Video: 1\n}\n"},
        {"clip without values", "Media: {\n Video: {\n Video: {\n Type: \"Clip\"\n }\n"
                                "  Video: \"\" {\n Type: \"Clip\"\n Content: \n }\n }\n}\n"},
        {"embedded bytes that are no file",
         "Media: {\n Video: {\n Video: \"Video::C\" {\n Type: \"Clip\"\n"
         "  Filename: \"../../../../etc/passwd\"\n Content: 1,2,3\n }\n }\n}\n"},
        {"gobos without values", "GoboManager: {\n Gobo: 1\n Gobo: {\n DrawComponent: \n }\n"
                                 " LightGobo: \n LightGobo: \"\", \"\"\n}\n"},
        {"characters without blocks", "CHARACTER: 1\nCHARACTER: {\n BASE: 3\n FILTERSET: {\n"
                                      " PARAM: 2\n PARAM: {\n }\n }\n MB_CONTROLSET: {\n"
                                      " EFFECTOR: {\n LINK: 1\n LINK: {\n NAME: 5\n }\n }\n }\n}\n"},
        {"inputs out of range",
         "CHARACTER: {\n INPUTOUTPUTTYPE: 1\n CHARACTERINDEX: -5\n}\n"
         "CHARACTER: {\n INPUTOUTPUTTYPE: 2\n}\nCHARACTER: {\n INPUTOUTPUTTYPE: 99\n"
         " CHARACTERINDEX: 2147483647\n MB_CONTROLSET: {\n TYPE: -3\n }\n}\n"},
        {"links past every group", "CHARACTER: {\n BASE: {\n LINK: \"Hips\" {\n }\n"
                                   " LINK: \"RightFootExtraFinger4\" {\n }\n LINK: \"Hips\" 7\n"
                                   " LINK: \"NoSuchLink\" {\n }\n }\n}\n"},
        {"poses without blocks",
         "SceneGenericPersistence: {\n Pose: 1\n Pose: \"P\" {\n Type: \"CharacterPose\"\n"
         "  PoseScene: 4\n }\n Pose: \"Q\" {\n Type: \"BindPose\"\n NbPoseNodes: 2147483647\n"
         "  PoseNode: 1\n PoseNode: {\n Matrix: 1,2\n }\n }\n}\n"},
        {"textures without values", "Model: \"Model::M\" {\n Texture: {\n Cropping: \n"
                                    "  TextureAlpha: \"x\"\n }\n Material: 5\n"
                                    " Material: {\n Ambient: \n Alpha: \n }\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = ReadText("hostile.viz", c.mText, reader);
        // Reading is forgiving: what cannot be used is left out and the read goes on.
        EXPECT_NE(scene, nullptr) << reader.GetLastErrorString();
        // Nothing is written beside the file: embedded media go to the reader's own folder.
        EXPECT_FALSE(std::filesystem::exists(mFolder / "passwd"));
    }
}

}  // namespace
