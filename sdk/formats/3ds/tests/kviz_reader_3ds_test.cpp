// 3DS files written by lib3ds read into scenes with the same content; damaged files fail cleanly.
#include <cmath>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/3ds/kviz_reader_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace k3ds_test {
namespace {

// Centimetres in an inch. With the reader's default rescaling, a length in the file counts as
// inches, so 4.5 in the file is expected as 11.43 in the scene.
constexpr double kInch = 2.54;

// GoogleTest builds a new fixture for each test, so each one starts from a file that lib3ds has
// just written. The expected numbers below therefore come from the scene SaveLib3dsScene stores,
// and a change there must be matched here.
class ReaderTest : public K3dsTest {
protected:
    void SetUp() override {
        K3dsTest::SetUp();
        mPath = Path("lib3ds.3ds");
        SaveLib3dsScene(mPath);
    }
    std::string mPath;
};

TEST_F(ReaderTest, MeshOfLib3dsReadsInSceneAxesAndUnits) {
    KVizScene* scene = Import(mPath);
    ASSERT_NE(scene, nullptr) << mLastError << " " << FtkErrorList[0].code;
    KVizNode* plane = FindNode("PLANE");
    // ASSERT leaves the test at once, which keeps the pointer uses below from running on null;
    // EXPECT records a failure and carries on.
    ASSERT_NE(plane, nullptr);
    KVizMesh* mesh = plane->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    // File point (x, y, z) in the mesh's own space (the matrix moves it by 7 in x) becomes
    // (x, z, -y), in centimetres.
    for (int i = 0; i < 4; ++i) {
        const KVizVec4 p = mesh->GetControlPointAt(i);
        // The two bits of the index pick the corner: bit 0 chooses x and bit 1 chooses z. Point 3
        // has both set and lands at (11.43, 1.905, 8.255).
        EXPECT_NEAR(p[0], (i & 1) * 4.5 * kInch, 1e-5) << i;
        EXPECT_NEAR(p[1], 0.75 * kInch, 1e-5) << i;
        EXPECT_NEAR(p[2], (i >> 1) * 3.25 * kInch, 1e-5) << i;
    }
    // Checks the order of the corners as well as their number, since swapping two of them would
    // turn the face over.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 2);
    // Both faces share smoothing group 1: smoothed normals, one control point per vertex.
    KVizVec4* normals = mesh->GetNormals();
    ASSERT_NE(normals, nullptr);
    // All four points have the same y, so the normal must lie along y; the absolute value accepts
    // either direction.
    EXPECT_NEAR(std::fabs(normals[0][1]), 1.0, 1e-9);
    ASSERT_EQ(mesh->GetMaterialCount(0), 1);
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "WOOD");
    ASSERT_EQ(mesh->GetTextureCount(0), 1);
    EXPECT_STREQ(mesh->GetTexture(0)->GetFileName(), "WOOD.JPG");
    // The same corner uses control point 3, so texture coordinates must stay in step with the
    // points.
    EXPECT_EQ(mesh->GetTextureUVIndex(1, 1), 3);
    EXPECT_EQ(plane->GetShadingMode(), 4);
}

TEST_F(ReaderTest, MaterialBecomesAPhongSurface) {
    ASSERT_NE(Import(mPath), nullptr);
    // The cast gives null for a missing material and for one of another class, so the next check
    // covers both.
    auto* wood = dynamic_cast<KVizSurfacePhong*>(mManager->FindKVizSurfaceMaterial("WOOD"));
    ASSERT_NE(wood, nullptr);
    const auto diffuse = wood->GetDiffuseColor().Get();
    EXPECT_NEAR(diffuse[0], 0.8, 1e-6);
    EXPECT_NEAR(diffuse[1], 0.4, 1e-6);
    EXPECT_NEAR(diffuse[2], 0.2, 1e-6);
    EXPECT_NEAR(wood->GetSpecularFactor().Get(), 1.0, 1e-6);
    // The expected exponent is 2 to the power 5, or 32. A small error in that power grows about 22
    // times in the result, so the tolerance is wider than for the colours.
    EXPECT_NEAR(wood->GetShininessExponent().Get(), std::pow(2.0, 5.0), 1e-3);
    EXPECT_NEAR(wood->GetTransparencyFactor().Get(), 0.1, 1e-6);
    KVizTexture* texture = mManager->FindKVizTexture("WOOD.JPG");
    ASSERT_NE(texture, nullptr);
    EXPECT_NEAR(texture->GetScaleU(), 2.0, 1e-9);
    EXPECT_NEAR(texture->GetTranslationU(), -0.5, 1e-9);
    EXPECT_NEAR(texture->GetTranslationV(), 0.0, 1e-9);
}

TEST_F(ReaderTest, NodesTakeTheirKeysHierarchyAndTake) {
    KVizScene* scene = Import(mPath);
    ASSERT_NE(scene, nullptr) << mLastError << " " << FtkErrorList[0].code;
    KVizNode* plane = FindNode("PLANE");
    KVizNode* copy = FindNode("PLANE.COPY");
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(plane->GetParent(), scene->GetRootNode());
    EXPECT_EQ(copy->GetParent(), plane);
    // Comparing pointers proves that both nodes share one mesh rather than holding equal copies.
    EXPECT_EQ(copy->GetMesh(), plane->GetMesh());
    KVizTakeNode* take = plane->GetCurrentTakeNode();
    ASSERT_NE(take, nullptr);
    KFCurve* x = take->GetTranslationXCurve();
    KFCurve* z = take->GetTranslationZCurve();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->GetKeyCount(), 3);
    EXPECT_NEAR(x->GetKeyValue(1), 8 * kInch, 1e-4);
    // Keys go through the same axis change as points: scene z is the negated file y, so a file y
    // of 5 becomes -12.7.
    EXPECT_NEAR(z->GetKeyValue(2), -5 * kInch, 1e-4);
    // Frame 30 at 30 frames a second puts the last of the three keys at one second.
    EXPECT_EQ(x->GetKeyTime(2).GetFrame(true, KTime::eFrames30), 30);

    KVizNode* view = FindNode("VIEW");
    KVizNode* target = FindNode("VIEW.Target");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetCamera(), nullptr);
    EXPECT_EQ(view->GetLookAtTarget(), target);
    EXPECT_NEAR(view->GetCamera()->GetDefaultFieldOfView(), 50.0, 1e-3);
    KVizVec4 position;
    view->GetLclTranslation(position);
    // File position (5, 6, 7) turns into (5, 7, -6) inches, which is (12.7, 17.78, -15.24) in the
    // scene.
    EXPECT_NEAR(position[0], 5 * kInch, 1e-4);
    EXPECT_NEAR(position[1], 7 * kInch, 1e-4);
    EXPECT_NEAR(position[2], -6 * kInch, 1e-4);

    KVizNode* lamp = FindNode("LAMP");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->GetLight(), nullptr);
    EXPECT_EQ(lamp->GetLight()->GetLightType(), KVizLight::ePOINT);
    // Scene intensity is a percentage: the writer's tests pair 150 with a lib3ds multiplier of
    // 1.5.
    EXPECT_NEAR(lamp->GetLight()->GetDefaultIntensity(), 150.0, 1e-4);
    KVizColorRGBA color;
    lamp->GetLight()->GetDefaultColor(color);
    EXPECT_NEAR(color.GetRed(), 0.9, 1e-6);

    // No spot node in the file: the spot light still gets a node and a target.
    KVizNode* beam = FindNode("BEAM");
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(beam->GetLight(), nullptr);
    EXPECT_EQ(beam->GetLight()->GetLightType(), KVizLight::eSPOT);
    EXPECT_NE(FindNode("BEAM.Target"), nullptr);

    const KVizTakeRecord* record = scene->GetTakeInfo("default take");
    ASSERT_NE(record, nullptr);
    // The take ends at the frame of the last position key checked above.
    EXPECT_EQ(record->mLocalTimeSpan.mStop.GetFrame(true, KTime::eFrames30), 30);
    KVizColorRGBA ambient = scene->GetGlobalLightSettings().GetAmbientColor();
    EXPECT_NEAR(ambient.GetGreen(), 0.5, 1e-6);
}

TEST_F(ReaderTest, OptionsSwitchKindsOffAndNameTheTake) {
    KVizStreamOptions3dsReader* options = KVizStreamOptions3dsReader::Create(mManager.get(), "");
    options->Reset();
    options->GetOption("LIGHT").SetBool(false);
    options->GetOption("CAMERA").SetBool(false);
    options->GetOption("RESCALING").SetBool(false);
    options->GetOption("REFERENCENODE").SetBool(true);
    KVizScene* scene = Import(mPath, options);
    ASSERT_NE(scene, nullptr) << mLastError << " " << FtkErrorList[0].code;
    EXPECT_EQ(FindNode("LAMP"), nullptr);
    EXPECT_EQ(FindNode("VIEW"), nullptr);
    KVizNode* root = FindNode("Viz_Root");
    ASSERT_NE(root, nullptr);
    // With the reference node on, PLANE hangs below Viz_Root; in the default read its parent is
    // the scene's root.
    EXPECT_EQ(FindNode("PLANE")->GetParent(), root);
    KString take;
    // The take name is fetched from the options after the import, so they must stay alive until
    // here and are destroyed last.
    options->GetOption("TAKE NAME").Get(&take, eVizValueString);
    EXPECT_STREQ(take.Buffer(), "default take");
    options->Destroy();
}

TEST_F(ReaderTest, EveryPrefixOfAFileFailsWithoutHarm) {
    const std::vector<char> bytes = ReadBytes(mPath);
    // Guards the loop below, which would pass without a single read if the file were empty.
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = Path("cut.3ds");
    // Cuts of 0 to 63 bytes are tried one by one, then 64, 71, 78 and so on, which keeps the run
    // short. The full length is left out, as the import at the end covers it.
    for (std::size_t size = 0; size < bytes.size(); size += (size < 64 ? 1 : 7)) {
        WriteBytes(cut, std::vector<char>(bytes.begin(), bytes.begin() + size));
        KVizReader3DS reader(mManager.get());
        // Opening must succeed even for the empty file of the first round; damage is for Read to
        // find.
        ASSERT_TRUE(reader.FileOpen(cut.c_str()));
        // All rounds share one manager, so anything a broken read left in it would still be there
        // for the final import.
        KVizScene* scene = mManager->CreateKVizScene();
        // A prefix may still hold a whole chunk tree; what matters is no crash and a clean state.
        reader.Read(scene, nullptr);
        // Closed before the next round writes a longer cut to the same path.
        reader.FileClose();
    }
    // A failed read leaves nothing behind: the whole file still reads afterwards.
    EXPECT_NE(Import(mPath), nullptr);
}

TEST_F(ReaderTest, AMissingFileFailsAndTheNextReadStillWorks) {
    // Import reports the failure as a null scene, and the same manager then has to serve the good
    // file.
    EXPECT_EQ(Import(Path("missing.3ds")), nullptr);
    EXPECT_NE(Import(mPath), nullptr);
}

}  // namespace
}  // namespace k3ds_test
