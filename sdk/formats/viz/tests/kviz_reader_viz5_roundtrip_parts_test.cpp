// The look and rig of a scene written by the VIZ 5 writer, binary and ASCII, and read back by the
// VIZ 5 reader: materials, textures with their media (named, or embedded and extracted), gobos,
// shapes and skin links, surfaces, poses, characters with links to models, parameters, control
// sets and inputs, and character poses. What the VIZ 5 form cannot carry is listed, and checked
// as lost, in a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/iviz_object.h"
#include "file/ktemporary_file_manager.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_compare_look.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"

namespace {

class KVizReaderViz5RoundTripPartsTest : public viz_test::VizFileTest {
protected:
    KVizReaderViz5RoundTripPartsTest() : VizFileTest(false) {}


    bool Write(KVizScene* scene, const std::string& path, int mode, bool embed) {
        return WriteWith<KVizWriterViz>(scene, path, mode, viz_test::Embedded(embed));
    }

    // The full test scene with its look and rig, and a second character driven by the first, a
    // control set, a gobo, a camera background and a character pose with a scene of its own.
    KVizScene* Scene() {
        KVizScene* scene = viz6_test::FullScene(*mManager);
        mImage = Path("tiles.tif");
        EXPECT_TRUE(viz6_test::WriteImage(mImage));
        viz6_test::AddLookAndRig(*mManager, scene, mImage);
        KVizNode* body = scene->FindNodeByName("Body");
        KVizNode* arm = scene->FindNodeByName("Arm");
        KVizCharacter* hero = scene->GetCharacter(0);
        KVizCharacterLinkRecord hips;
        hips.mNode = body;
        hips.mOffsetT = KVizVec4(1.0, 2.0, 3.0);
        hips.mOffsetS = KVizVec4(2.0, 2.0, 2.0);
        hero->SetCharacterLink(0, hips, true);
        KVizCharacterLinkRecord head;
        head.mNode = arm;
        head.mTemplateName = "HeadTemplate";
        hero->SetCharacterLink(20, head, true);
        KVizCharacterParameterTable& table = hero->GetParameterTable();
        table.SetValue(KVizCharacterParameterTable::FindParameter("HipsTOffsetY"), 4.5);
        table.SetValue(KVizCharacterParameterTable::FindParameter("FootBackToAnkle"), 7.25);
        KVizControlSet& controlSet = hero->GetControlSet();
        controlSet.SetType(1);
        KVizControlSetLinkRecord reference;
        reference.mNode = body;
        controlSet.SetControlSetLink(67, reference);
        KVizControlSetEffectorRecord effector;
        effector.mNode = arm;
        effector.mTActive = true;
        controlSet.SetEffector(3, effector);
        const int sidekick = scene->CreateCharacter("Sidekick");
        scene->GetCharacter(sidekick)->SetInput(KVizCharacter::eInputCharacter, hero);

        KVizLight* lamp = scene->FindNodeByName("Lamp")->GetLight();
        lamp->SetFileName(mImage.c_str());
        lamp->SetDrawGroundProjection(false);
        lamp->SetDrawVolumetricLight(true);
        lamp->SetDrawFrontFacingVolumetricLight(true);
        scene->FindNodeByName("Eye")->GetCamera()->SetBackgroundMediaName(mImage.c_str());

        KVizSurfacePhong* gloss = KVizSurfacePhong::Create(mManager.get(), "Gloss");
        gloss->GetReflectionColor().Set(vizVectorTemplate3<double>(0.5, 0.5, 0.5));
        gloss->GetReflectionFactor().Set(0.5);
        gloss->GetShininessExponent().Set(20.0);
        gloss->GetSpecularColor().Set(vizVectorTemplate3<double>(0.25, 0.5, 1.0));
        gloss->GetSpecularFactor().Set(0.5);
        static_cast<KVizMesh*>(body->GetNodeAttribute())->AddMaterial(gloss, 0);

        const int stance = scene->CreateCharacterPose("Stance");
        KVizScene* poseScene = scene->GetCharacterPose(stance)->GetPoseScene();
        poseScene->GetRootNode()->AddChild(mManager->CreateKVizNode("StanceHips"));
        return scene;
    }

    std::string mImage;
};

KVizMesh* BodyMesh(KVizScene& scene) {
    KVizNode* body = scene.FindNodeByName("Body");
    return body ? dynamic_cast<KVizMesh*>(body->GetNodeAttribute()) : nullptr;
}

// A material of the mesh's layers, by name.
KVizSurfacePhong* LayerMaterial(KVizMesh& mesh, const char* name) {
    for (int layer = 0; layer < mesh.GetLayerCount(); ++layer) {
        KVizLayerElementMaterial* materials = mesh.GetLayer(layer)->GetMaterials();
        for (int i = 0; materials && i < materials->GetDirectCount(); ++i) {
            auto* material = dynamic_cast<KVizSurfacePhong*>(materials->GetDirectAt(i));
            if (material && KString(material->GetName()) == name) return material;
        }
    }
    return nullptr;
}

// The names of the diffuse textures of one layer of the mesh, in order.
std::vector<std::string> LayerTextureNames(KVizMesh& mesh, int layer) {
    std::vector<std::string> names;
    KVizLayer* held = mesh.GetLayer(layer);
    KVizLayerElementTexture* textures =
        held ? held->GetTextures(KVizLayerElement::eDiffuseTexture) : nullptr;
    for (int i = 0; textures && i < textures->GetDirectCount(); ++i) {
        KVizTexture* texture = textures->GetDirectAt(i);
        names.emplace_back(texture ? texture->GetName() : "(null)");
    }
    return names;
}

// A diffuse texture of the mesh's layers, by name.
KVizTexture* LayerTexture(KVizMesh& mesh, const char* name) {
    for (int layer = 0; layer < mesh.GetLayerCount(); ++layer) {
        KVizLayerElementTexture* textures =
            mesh.GetLayer(layer)->GetTextures(KVizLayerElement::eDiffuseTexture);
        for (int i = 0; textures && i < textures->GetDirectCount(); ++i) {
            KVizTexture* texture = textures->GetDirectAt(i);
            if (texture && KString(texture->GetName()) == name) return texture;
        }
    }
    return nullptr;
}

void ExpectColor(const vizVectorTemplate3<double>& color, double r, double g, double b,
                 const std::string& at) {
    EXPECT_NEAR(color[0], r, 1e-9) << at;
    EXPECT_NEAR(color[1], g, 1e-9) << at;
    EXPECT_NEAR(color[2], b, 1e-9) << at;
}

// What a read extracted lives as long as the manager whose scenes name it, unless the manager's
// user takes the files over; the media folder goes with the last file in it.
TEST_F(KVizReaderViz5RoundTripPartsTest, ExtractedMediaGoWithTheirManagerUnlessKept) {
    const std::string path = Path("embedded.viz");
    ASSERT_TRUE(Write(Scene(), path, KVizWriterViz::eBinary, true));
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "released");
        mManager = std::make_unique<KVizSdkManager>();
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        KVizMesh* mesh = BodyMesh(*scene);
        ASSERT_NE(mesh, nullptr);
        KVizTexture* tiles = LayerTexture(*mesh, "Tiles");
        ASSERT_NE(tiles, nullptr);
        const std::filesystem::path extracted = tiles->GetFileName();
        ASSERT_NE(extracted, std::filesystem::path(mImage));
        ASSERT_TRUE(std::filesystem::is_regular_file(extracted)) << extracted;
        if (keep) KTemporaryFileManager::GetInstance()->KeepOwned(static_cast<const KVizSdkManagerBase*>(mManager.get()));
        mManager = std::make_unique<KVizSdkManager>();
        EXPECT_EQ(std::filesystem::exists(extracted), keep) << extracted;
        EXPECT_EQ(std::filesystem::exists(extracted.parent_path()), keep) << extracted.parent_path();
        std::error_code ignored;
        if (keep) std::filesystem::remove_all(extracted.parent_path(), ignored);
    }
}

TEST_F(KVizReaderViz5RoundTripPartsTest, LookAndRigReadBackFromBinaryAndAscii) {
    const struct {
        const char* mName;
        int mMode;
        bool mEmbed;
    } cases[] = {{"binary embedded", KVizWriterViz::eBinary, true},
                 {"binary named", KVizWriterViz::eBinary, false},
                 {"ascii", KVizWriterViz::eAscii, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizScene* original = Scene();
        const std::string path = Path(std::string(c.mName) + ".viz");
        ASSERT_TRUE(Write(original, path, c.mMode, c.mEmbed));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        KVizMesh* mesh = BodyMesh(*scene);
        ASSERT_NE(mesh, nullptr);

        // Materials come back as Phong materials on the first layer holding the combined values.
        KVizSurfacePhong* skin = LayerMaterial(*mesh, "Skin");
        ASSERT_NE(skin, nullptr);
        EXPECT_STREQ(skin->GetShadingModel().Get().Buffer(), "lambert");
        EXPECT_NEAR(skin->GetTransparencyFactor().Get(), 0.25, 1e-9);
        ExpectColor(skin->GetTransparentColor().Get(), 1.0, 1.0, 1.0, "skin transparent");
        KVizSurfacePhong* gloss = LayerMaterial(*mesh, "Gloss");
        ASSERT_NE(gloss, nullptr);
        EXPECT_NEAR(gloss->GetReflectionFactor().Get(), 0.5, 1e-9);
        EXPECT_NEAR(gloss->GetShininessExponent().Get(), 20.0, 1e-9);
        ExpectColor(gloss->GetSpecularColor().Get(), 0.125, 0.25, 0.5, "gloss specular");
        EXPECT_NEAR(gloss->GetSpecularFactor().Get(), 1.0, 1e-9);

        // Textures find their image through the media section: the file itself, or the copy
        // the reader extracted into its own folder.
        KVizTexture* tiles = LayerTexture(*mesh, "Tiles");
        ASSERT_NE(tiles, nullptr);
        viz6_test::ExpectSameMedia(mImage.c_str(), tiles->GetFileName(), c.mEmbed, "Tiles");
        EXPECT_STRNE(tiles->GetRelativeFileName(), "");
        // Each layer's textures come back on their own layer: the first layer's in the mesh's
        // fields, the second's in its geometry layer.
        EXPECT_EQ(LayerTextureNames(*mesh, 0), std::vector<std::string>{"Tiles"});
        EXPECT_EQ(LayerTextureNames(*mesh, 1), std::vector<std::string>{"Again"});

        // The gobo and the camera background name the image as the scene did.
        KVizLight* lamp = scene->FindNodeByName("Lamp")->GetLight();
        EXPECT_STREQ(lamp->GetFileName(), mImage.c_str());
        EXPECT_FALSE(lamp->GetDrawGroundProjection());
        EXPECT_TRUE(lamp->GetDrawVolumetricLight());
        EXPECT_TRUE(lamp->GetDrawFrontFacingVolumetricLight());
        viz6_test::ExpectSameMedia(
            mImage.c_str(), scene->FindNodeByName("Eye")->GetCamera()->GetBackgroundMediaName(),
            c.mEmbed, "background");

        // Shapes, and the skin link with its link node, points and weights.
        ASSERT_EQ(mesh->GetShapeCount(), 1);
        ASSERT_EQ(mesh->GetClusterCount(), 1);
        KVizCluster* cluster = mesh->GetCluster(0);
        EXPECT_EQ(cluster->GetLink(), scene->FindNodeByName("Arm"));
        ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(cluster->GetControlPointIndices()[1], 3);
        EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[0], 0.5);

        // Surfaces with what follows their fields in the older form.
        auto* sheet = dynamic_cast<KVizNurb*>(scene->FindNodeByName("Sheet")->GetNodeAttribute());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetControlPointsCount(), 16);
        auto* cloth = dynamic_cast<KVizPatch*>(scene->FindNodeByName("Cloth")->GetNodeAttribute());
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->GetControlPointsCount(), 4);

        // Poses find their nodes, whose names the file keeps with their prefix.
        ASSERT_EQ(scene->GetPoseCount(), 2);
        KVizPose* bind = scene->GetPose(0);
        EXPECT_TRUE(bind->IsBindPose());
        ASSERT_EQ(bind->GetCount(), 2);
        EXPECT_EQ(bind->GetNode(0), scene->FindNodeByName("Body"));
        EXPECT_FALSE(scene->GetPose(1)->IsBindPose());
        EXPECT_TRUE(scene->GetPose(1)->IsLocalMatrix(0));

        // Characters: links to models, offsets, parameters, control set, inputs. The writer
        // marks its 5800 files as of the older form, and the reader, finding no "Definitions",
        // takes them so as well: only then are the top-level "CHARACTER" blocks read.
        ASSERT_EQ(scene->GetCharacterCount(), 2);
        KVizCharacter* hero = scene->GetCharacter(0);
        EXPECT_STREQ(hero->GetName(), "Hero");
        KVizCharacterLinkRecord hips;
        ASSERT_TRUE(hero->GetCharacterLink(0, &hips));
        EXPECT_EQ(hips.mNode, scene->FindNodeByName("Body"));
        EXPECT_DOUBLE_EQ(hips.mOffsetT[2], 3.0);
        EXPECT_DOUBLE_EQ(hips.mOffsetS[1], 2.0);
        KVizCharacterLinkRecord head;
        ASSERT_TRUE(hero->GetCharacterLink(20, &head));
        EXPECT_EQ(head.mNode, scene->FindNodeByName("Arm"));
        EXPECT_STREQ(head.mTemplateName.Buffer(), "HeadTemplate");
        const KVizCharacterParameterTable& table = hero->GetParameterTable();
        EXPECT_DOUBLE_EQ(table.GetValue(KVizCharacterParameterTable::FindParameter("HipsTOffsetY")),
                         4.5);
        EXPECT_DOUBLE_EQ(
            table.GetValue(KVizCharacterParameterTable::FindParameter("FootBackToAnkle")), 7.25);
        const KVizControlSet& controlSet = hero->GetControlSet();
        EXPECT_EQ(controlSet.GetType(), 1);
        KVizControlSetLinkRecord reference;
        ASSERT_TRUE(controlSet.GetControlSetLink(67, &reference));
        EXPECT_EQ(reference.mNode, scene->FindNodeByName("Body"));
        EXPECT_EQ(controlSet.GetEffectorRecord(3).mNode, scene->FindNodeByName("Arm"));
        EXPECT_TRUE(controlSet.GetEffectorRecord(3).mTActive);
        // A control set with a type gets its plug; the second character keeps its input.
        ASSERT_EQ(scene->GetControlSetPlugCount(), 1);
        EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "Hero_Ctrl");
        EXPECT_EQ(scene->GetCharacter(1)->GetInputObject(), hero);

        // The character pose's own scene, read through the nested reader.
        ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
        KVizScene* poseScene = scene->GetCharacterPose(0)->GetPoseScene();
        ASSERT_NE(poseScene, nullptr);
        EXPECT_NE(poseScene->FindNodeByName("StanceHips"), nullptr);

        // What the VIZ 5 form does not carry.
        const struct {
            const char* mWhat;
            bool mLost;
        } losses[] = {
            {"the Lambert class of a material (every VIZ 5 material is a Phong)",
             dynamic_cast<KVizSurfacePhong*>(skin) != nullptr},
            {"a reflection colour (the factor comes back with a white colour)",
             gloss->GetReflectionColor().Get()[0] == 1.0},
            {"materials of layers after the first", LayerMaterial(*mesh, "Shiny") == nullptr},
            {"the parent constraint (VIZ 5 keeps characters only)",
             scene->GetSrcObjectCount(KVizConstraint::ClassId) == scene->GetCharacterCount()},
            {"the videos (clips are entries of the media section)", scene->GetVideoCount() == 0},
            {"the NURBS surface (VIZ 5 has no form for it)",
             !dynamic_cast<KVizNurbsSurface*>(scene->FindNodeByName("Hull")->GetNodeAttribute())},
        };
        for (const auto& loss : losses) EXPECT_TRUE(loss.mLost) << loss.mWhat;
    }
}

// Texture layers of both kinds come back on their layers: an unmapped first layer with two
// textures, and a second layer that picks its textures per polygon.
TEST_F(KVizReaderViz5RoundTripPartsTest, TextureLayersKeepTheirTextures) {
    KVizScene* original = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("Floor");
    KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "", 2);
    node->SetNodeAttribute(mesh);
    original->GetRootNode()->AddChild(node);
    const char* names[] = {"Wood", "Stone", "Rock", "Sand"};
    KVizTexture* textures[4];
    for (int i = 0; i < 4; ++i) textures[i] = mManager->CreateKVizTexture(names[i]);
    mesh->AddTexture(textures[0], 0);
    mesh->AddTexture(textures[1], 0);
    mesh->AddTexture(textures[2], 1);
    mesh->AddTexture(textures[3], 1);
    KVizLayerElementTexture* second =
        mesh->GetLayer(1)->GetTextures(KVizLayerElement::eDiffuseTexture);
    second->SetMappingMode(KVizLayerElement::eByPolygon);
    second->GetIndexArray().Add(1);
    second->GetIndexArray().Add(0);

    for (int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("layers" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(original, path, mode, false));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        KVizNode* floor = scene->FindNodeByName("Floor");
        ASSERT_NE(floor, nullptr);
        auto* read = dynamic_cast<KVizMesh*>(floor->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(LayerTextureNames(*read, 0), (std::vector<std::string>{"Wood", "Stone"}));
        ASSERT_GE(read->GetLayerCount(), 2);
        KVizLayerElementTexture* perPolygon =
            read->GetLayer(1)->GetTextures(KVizLayerElement::eDiffuseTexture);
        ASSERT_NE(perPolygon, nullptr);
        EXPECT_EQ(perPolygon->GetMappingMode(), KVizLayerElement::eByPolygon);
        ASSERT_EQ(perPolygon->GetIndexArray().GetCount(), 2);
        // Polygon 0 shows "Sand" and polygon 1 "Rock", as in the scene written.
        const char* shown[] = {"Sand", "Rock"};
        for (int p = 0; p < 2; ++p) {
            const int at = perPolygon->GetIndexArray()[p];
            ASSERT_TRUE(at >= 0 && at < perPolygon->GetDirectCount()) << "polygon " << p;
            EXPECT_STREQ(perPolygon->GetDirectAt(at)->GetName(), shown[p]) << "polygon " << p;
        }
    }
}

}  // namespace
