// The export main pass on small host scenes: which objects become nodes, the hierarchy, the
// scene-wide settings, the master scale, the writer chosen and what a failed write does.
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "animation/kfcurve_block_pool_internal.h"
#include "export_test_support.h"
#include "io/kviz_io_plugin_registry.h"
#include "platform/halvex/halvex_dialog.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene_settings.h"

using namespace export_test;

namespace export_pass_test {

// Objects of every family: a model with a null and its child, a camera, a spot light, a point
// light, and a point light under a null.
const char* const kFamilies = R"(
play In d:1
play Out d:100
play Rate d:30
object model rig
object null rig/hips
object null rig/hips/knee
camera cam cam_Interest
light-spot spot spot_Interest
object light-point bulb
object null holder
object light-point holder/lamp
mesh box 4 0 0 0 1 0 0 1 1 0 0 1 0 5 4 0 1 2 3
set box posx d:5
set box rotz d:90
set box sclx d:2
)";

// Names come in child order, so comparing the lists also checks the order of siblings. A null node
// gives an empty list, which lets a comparison fail instead of crashing.
std::vector<std::string> ChildNames(KVizNode* node) {
    std::vector<std::string> names;
    for (int i = 0; node && i < node->GetChildCount(); ++i) names.emplace_back(node->GetChild(i)->GetName());
    return names;
}

// Reads at most count bytes. The text is cut to what was really read, so a shorter file gives a
// shorter text and a file that cannot be opened an empty one.
std::string FileStart(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string text(count, '\0');
    in.read(text.data(), static_cast<std::streamsize>(count));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A strip of quads with n points: (i / 2, i % 2, 0).
std::string StripMesh(const std::string& name, int n) {
    // Makes one line of scene text: the name, the point count, the points, the length of the
    // polygon list and the list itself. n has to be even and at least 4, because the points come
    // in pairs, one pair for each column of the strip.
    std::string text = "mesh " + name + " " + std::to_string(n);
    for (int i = 0; i < n; ++i)
        text += " " + std::to_string(i / 2) + " " + std::to_string(i % 2) + " 0";
    // Each quad joins two neighbouring columns: 18 points make 9 columns and 8 quads.
    const int quads = n / 2 - 1;
    // Five numbers per quad, the corner count 4 and the four corners, so 8 quads give a list of
    // 40. The first quad is 4 0 2 3 1, which goes round the square in order.
    text += " " + std::to_string(5 * quads);
    for (int q = 0; q < quads; ++q)
        text += " 4 " + std::to_string(2 * q) + " " + std::to_string(2 * q + 2) + " " +
                std::to_string(2 * q + 3) + " " + std::to_string(2 * q + 1);
    return text + "\n";
}

}  // namespace export_pass_test

using namespace export_pass_test;

// Checks the tree twice, in memory and as read back from the file, so a fault in the conversion
// can be told from one in the writing.
TEST_F(ExportTest, EveryObjectBecomesANamedNodeUnderItsParent) {
    ASSERT_TRUE(BuildScene(kFamilies));
    ASSERT_EQ(Export("families.viz"), kConversionSuccess) << LogText();
    KVizNode* root = Exported()->GetRootNode();
    // The model's own node carries its name as name space too, hence "rig:rig"; objects outside a
    // model have no prefix. The lamp is missing from this list because it sits under the holder.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"rig:rig", "cam", "cam_Interest", "spot", "spot_Interest",
                                                          "bulb", "holder", "box"}));
    ASSERT_NE(ExportedNode("rig:hips"), nullptr);
    EXPECT_EQ(ExportedNode("rig:hips")->GetParent(), ExportedNode("rig:rig"));
    EXPECT_EQ(ExportedNode("rig:knee")->GetParent(), ExportedNode("rig:hips"));
    EXPECT_EQ(ExportedNode("lamp")->GetParent(), ExportedNode("holder"));
    EXPECT_NE(ExportedNode("cam")->GetCamera(), nullptr);
    EXPECT_NE(ExportedNode("bulb")->GetLight(), nullptr);
    // A camera's interest becomes a plain node with no attribute.
    EXPECT_EQ(ExportedNode("cam_Interest")->GetNodeAttribute(), nullptr);
    // The eight children of the root, and hips, knee and lamp below them.
    EXPECT_EQ(converter_->GetNodeList().GetCount(), 11);
    // The file holds the same tree.
    ReadBack file(path_);
    ASSERT_TRUE(file.Read()) << file.Error();
    EXPECT_EQ(ChildNames(file.Scene()->GetRootNode()), ChildNames(root));
    ASSERT_NE(file.Node("rig:knee"), nullptr);
    EXPECT_STREQ(file.Node("rig:knee")->GetParent()->GetName(), "rig:hips");
    KVizVec4 scaling;
    // The x scaling of 2 set on the host's box, read from the file.
    file.Node("box")->GetLclScaling(scaling);
    EXPECT_DOUBLE_EQ(scaling[0], 2.0);
}

// What the gates leave out, and the default camera.
struct GateCase {
    const char* name;
    // The one option changed in the case; the others stay as the fixture leaves them.
    int option;
    bool value;
    // The names expected directly under the root, in order. Deeper nodes do not show here.
    std::vector<std::string> rootChildren;
    // The default camera's name expected in the scene, whether it is one of the scene's own or the
    // stock one.
    const char* defaultCamera;
};

// The parameter is one row of the table below, so a new gate needs only a new row.
class ExportGates : public ExportTest, public ::testing::WithParamInterface<GateCase> {};

// The case's name also names the file, which keeps the rows from writing over one another.
TEST_P(ExportGates, LeaveTheirObjectsOut) {
    const GateCase& gate = GetParam();
    ASSERT_TRUE(BuildScene(kFamilies));
    SetOption(gate.option, Halvex::CValue(gate.value));
    ASSERT_EQ(Export(std::string(gate.name) + ".viz"), kConversionSuccess);
    EXPECT_EQ(ChildNames(Exported()->GetRootNode()), gate.rootChildren);
    EXPECT_STREQ(Exported()->GetGlobalCameraSettings().GetDefaultCamera(), gate.defaultCamera);
}

// The scene is the same for each row, and the last row leaves the gate open as the reference.
// Turning geometry off removes the model, the nulls and the mesh; turning lights or cameras off
// also removes the interest that belongs to them. The last argument turns the row's name into the
// test's name, so names need to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportGates,
    ::testing::Values(
        // A light under a null that is not exported stays out of the tree (and of the file).
        GateCase{"NoGeometry", kExportGeometry, false, {"cam", "cam_Interest", "spot", "spot_Interest", "bulb"}, "cam"},
        GateCase{"NoLights", kExportLights, false, {"rig:rig", "cam", "cam_Interest", "holder", "box"}, "cam"},
        // Without cameras the single camera is not the default one.
        GateCase{"NoCameras", kExportCameras, false, {"rig:rig", "spot", "spot_Interest", "bulb", "holder", "box"},
                 "Producer Perspective"},
        GateCase{"Everything", kExportGeometry, true,
                 {"rig:rig", "cam", "cam_Interest", "spot", "spot_Interest", "bulb", "holder", "box"}, "cam"}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// One camera is taken as the default, as the table above shows; with two there is no single choice
// and the stock name stays.
TEST_F(ExportTest, TwoCamerasSetNoDefaultCamera) {
    ASSERT_TRUE(BuildScene(std::string(kFamilies) + "camera cam2 cam2_Interest\n"));
    ASSERT_EQ(Export("two_cameras.viz"), kConversionSuccess);
    EXPECT_STREQ(Exported()->GetGlobalCameraSettings().GetDefaultCamera(), "Producer Perspective");
}

// The master scale option is not touched here, so the tree keeps its own root and no extra node
// appears.
TEST_F(ExportTest, MasterScaleOfOneMakesNoScaleNode) {
    ASSERT_TRUE(BuildScene(kFamilies));
    ASSERT_EQ(Export("scale1.viz"), kConversionSuccess);
    EXPECT_EQ(ExportedNode("Viz_Root"), nullptr);
}

// Three kinds of root children are told apart: ordinary nodes move under the new scale node, a
// null with the scale node's name prefix that cancels the scaling is dissolved, and one with the
// prefix that does not cancel it stays beside the scale node.
TEST_F(ExportTest, MasterScaleGathersTheTreeUnderOneScaleNode) {
    // A scale node of the host that undoes the new scaling goes; its child takes its place.
    ASSERT_TRUE(BuildScene(std::string(kFamilies) +
                           "object null Viz_Root_old\nset Viz_Root_old sclx d:0.5\nset Viz_Root_old scly d:0.5\n"
                           "set Viz_Root_old sclz d:0.5\nobject null Viz_Root_old/inside\n"
                           "object null Viz_Root_kept\nset Viz_Root_kept posx d:3\n"));
    // The old node's 0.5 on each axis times 2 is 1, which is why it can go. The kept node has only
    // a position and no such scaling.
    SetOption(kMasterScale, Halvex::CValue(2.0));
    ASSERT_EQ(Export("scale2.viz"), kConversionSuccess) << LogText();
    KVizNode* root = Exported()->GetRootNode();
    // The child of the dissolved node lands directly under the root, not under the new scale node,
    // so it is not enlarged.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Viz_Root_kept", "Viz_Root", "inside"}));
    KVizNode* scaleNode = ExportedNode("Viz_Root");
    ASSERT_NE(scaleNode, nullptr);
    KVizVec4 scaling;
    scaleNode->GetLclScaling(scaling);
    EXPECT_EQ(scaling[0], 2.0);
    EXPECT_EQ(scaling[1], 2.0);
    EXPECT_EQ(scaling[2], 2.0);
    EXPECT_EQ(ChildNames(scaleNode), (std::vector<std::string>{"rig:rig", "cam", "cam_Interest", "spot",
                                                               "spot_Interest", "bulb", "holder", "box"}));
    // The old node is taken out of the tree but can still be found by name, so its missing parent
    // is what shows the removal.
    EXPECT_EQ(ExportedNode("Viz_Root_old")->GetParent(), nullptr);
    ReadBack file(path_);
    ASSERT_TRUE(file.Read()) << file.Error();
    EXPECT_EQ(ChildNames(file.Scene()->GetRootNode()), ChildNames(root));
    // The box keeps its place in the world, twice as large.
    const KVizAffineMatrix& box = file.Node("box")->EvaluateGlobalTransform();
    // Row 3 of the matrix holds the translation. The box stands at x = 5 on the host and the scale
    // node doubles it to 10.
    EXPECT_NEAR(box[3][0], 10.0, 1e-9);
}

// The scene's play control runs from frame 1 to 100 at 30 frames per second, so each take should
// span 1/30 to 100/30 seconds, about 0.033 to 3.333.
TEST_F(ExportTest, PlayControlTimesTheTakesAndTheTimeMode) {
    ASSERT_TRUE(BuildScene(kFamilies));
    ASSERT_EQ(Export("takes.viz"), kConversionSuccess);
    EXPECT_EQ(Exported()->GetGlobalTimeSettings().GetTimeMode(), KTime::GetTimeModeFromFrameRate(30.0));
    KArrayTemplate<KString*> names;
    Exported()->FillTakeNameArray(names);
    // Without this the loop could pass by having nothing to check.
    ASSERT_GT(names.GetCount(), 0);
    for (int i = 0; i < names.GetCount(); ++i) {
        const KVizTakeRecord* record = Exported()->GetTakeInfo(*names[i]);
        ASSERT_NE(record, nullptr) << names[i]->Buffer();
        EXPECT_NEAR(record->mLocalTimeSpan.mStart.GetSeconds(), 1.0 / 30.0, 1e-6);
        EXPECT_NEAR(record->mLocalTimeSpan.mStop.GetSeconds(), 100.0 / 30.0, 1e-6);
        EXPECT_NEAR(record->mReferenceTimeSpan.mStop.GetSeconds(), 100.0 / 30.0, 1e-6);
        // The array holds pointers whose strings are the caller's to delete.
        delete names[i];
    }
}

// Rates that cannot time an export fall back to 30 frames per second, with a warning.
class ExportBadRates : public ExportTest, public ::testing::WithParamInterface<double> {};

// The same bad value goes to both the play control and the resampling option, because each is
// checked on its own and has its own warning in the log.
TEST_P(ExportBadRates, FallBackToThirtyFrames) {
    ASSERT_TRUE(BuildScene(std::string(kFamilies) + "object null Viz_Root_a\nset Viz_Root_a posx d:1\n"));
    Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"Rate").PutValue(Halvex::CValue(GetParam()));
    SetOption(kResamplingRate, Halvex::CValue(GetParam()));
    SetOption(kMasterScale, Halvex::CValue(2.0));
    ASSERT_EQ(Export("rate.viz"), kConversionSuccess);
    // The export succeeds and the file's time mode is the one for 30, whatever the bad value was.
    EXPECT_EQ(Exported()->GetGlobalTimeSettings().GetTimeMode(), KTime::GetTimeModeFromFrameRate(30.0));
    EXPECT_NE(LogText().find("the play control's rate"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("the resampling rate"), std::string::npos) << LogText();
}

// Zero and a negative rate fail a plain sign test, but the others need more: NaN compares false
// with everything, and infinity and 1e12 are both positive.
INSTANTIATE_TEST_SUITE_P(Table, ExportBadRates,
                         ::testing::Values(0.0, -24.0, std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(), 1e12));

// Nothing in this scene makes the preparation neutralize set 0, so the pivot offset stands in both
// sets, and the rotation limit switch is on for the child without pivots too.
TEST_F(ExportTest, SceneWithoutLightsOrCamerasKeepsItsPivots) {
    ASSERT_TRUE(BuildScene("object null a\nset a pposx d:1\nset a pposy d:2\nset a pposz d:3\nobject null a/b\n"));
    ASSERT_EQ(Export("pivots.viz"), kConversionSuccess);
    KVizNode* a = ExportedNode("a");
    EXPECT_EQ(a->GetGeometricTranslation(0)[0], 1.0);
    EXPECT_EQ(a->GetGeometricTranslation(1)[1], 2.0);
    EXPECT_EQ(a->GetGeometricTranslation(0)[2], 3.0);
    EXPECT_TRUE(a->GetLimits().GetRotationLimitActive());
    EXPECT_TRUE(ExportedNode("b")->GetLimits().GetRotationLimitActive());
}

// The host's pivots move nothing: a pivoted mesh gets no geometric transform and keeps the host's
// points whatever the format; a null keeps its pivot values in VIZ files only (a COLLADA
// document would give it a node of its own).
TEST_F(ExportTest, PivotsMoveNoGeometryInAnyFormat) {
    // The mesh is a single triangle with a pivot that is moved, turned and scaled, so applying the
    // pivot to the points in any of these ways would change point 1.
    ASSERT_TRUE(BuildScene("mesh m 3 0 0 0 1 0 0 0 1 0 4 3 0 1 2\nset m pposx d:1\nset m protz d:90\n"
                           "set m psclx d:2\nobject null n\nset n pposy d:2\n"));
    // Only the first entry spells out its type, which fixes the type of the whole list; the others
    // are built from their braces.
    for (const auto& [file, nullKeeps] : {std::pair<const char*, bool>{"pivots.viz", true}, {"pivots.dae", false},
                                          {"pivots.3ds", false}, {"pivots.obj", false}, {"pivots.dxf", false}}) {
        ASSERT_EQ(Export(file), kConversionSuccess) << file << LogText();
        KVizNode* mesh = ExportedNode("m");
        ASSERT_NE(mesh, nullptr) << file;
        EXPECT_EQ(mesh->GetGeometricTranslation(0)[0], 0.0) << file;
        EXPECT_EQ(mesh->GetGeometricRotation(0)[2], 0.0) << file;
        EXPECT_EQ(mesh->GetGeometricScaling(0)[0], 1.0) << file;
        // Point 1 is (1, 0, 0) on the host, and the same numbers are expected for every format,
        // without a correction for the pivot.
        const KVizVec4& point = mesh->GetMesh()->GetControlPoints()[1];
        EXPECT_EQ((std::vector<double>{point[0], point[1], point[2]}), (std::vector<double>{1, 0, 0})) << file;
        // The null has no geometry that its values could move, so the VIZ export may keep its y
        // offset of 2; the other formats get 0.
        EXPECT_EQ(ExportedNode("n")->GetGeometricTranslation(0)[1], nullKeeps ? 2.0 : 0.0) << file;
    }
}

// The writer of each extension, the letter case ignored; ASCII only for VIZ files.
struct WriterCase {
    // Only the text after the last dot of the file's own name matters; the files need not exist.
    const char* file;
    // Asked for in some rows with other formats too, where it must change nothing.
    bool ascii;
    // Tells apart writers that share an extension, such as the binary and the ASCII one of VIZ.
    const char* description;
};

// The choice is checked by the description of the entry found, not by its index, so the test does
// not depend on where a writer stands in the registry.
TEST(ExportWriterChoice, ByExtensionAmongTheWriters) {
    KVizSdkManager manager;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    // "a.b/scene.Obj" has a dot in its folder as well; the extension has to come from the last
    // dot, and its mixed case must still match.
    const WriterCase cases[] = {
        {"scene.viz", false, "VIZ binary (*.viz)"},  {"scene.VIZ", true, "VIZ ascii (*.viz)"},
        {"scene.viz", true, "VIZ ascii (*.viz)"},    {"a.b/scene.Obj", true, "Wavefront OBJ (*.obj)"},
        {"scene.dxf", false, "Autocad DXF (*.dxf)"}, {"scene.3DS", false, "3D Studio 3DS (*.3ds)"},
        {"scene.dae", true, "Collada DAE (*.dae)"},
    };
    for (const WriterCase& c : cases) {
        const int index = FindWriterForFileName(c.file, c.ascii);
        ASSERT_GE(index, 0) << c.file;
        EXPECT_STREQ(registry->GetWriterEntry(index)->mDescription, c.description) << c.file;
    }
    // Four ways to have no writer: an extension that is not known, no dot at all, a dot only in
    // the folder's name, and a dot with nothing after it.
    for (const char* file : {"scene.xyz", "scene", "folder.viz/scene", "scene."})
        EXPECT_EQ(FindWriterForFileName(file, false), -1) << file;
    // In the order of the registry, with viz named once although it has more than one writer.
    EXPECT_STREQ(KnownWriterExtensions().Buffer(), "viz, dxf, 3ds, obj, dae");
}

// The capitals matter because the ASCII writer is picked in a second comparison of the extension,
// which has to ignore the case as the first one does.
TEST_F(ExportTest, AsciiOptionWritesAsciiVizEvenInCapitals) {
    ASSERT_TRUE(BuildScene(kFamilies));
    SetOption(kAsciiViz, Halvex::CValue(true));
    ASSERT_EQ(Export("ascii.VIZ"), kConversionSuccess);
    // The first character is enough to tell the kinds apart: an ASCII VIZ file opens with a
    // comment, which starts with a semicolon, and an OBJ file with a number sign.
    EXPECT_EQ(FileStart(path_, 1), ";");
    ReadBack file(path_);
    ASSERT_TRUE(file.Read()) << file.Error();
    EXPECT_NE(file.Node("rig:knee"), nullptr);
    // The other formats take no notice of the option.
    ASSERT_EQ(Export("ascii.obj"), kConversionSuccess);
    EXPECT_EQ(FileStart(path_, 1), "#");
}

// Two failures with the same result code but different messages: no writer for the extension, and
// a writer that was found but could not create its file.
TEST_F(ExportTest, FailedWritesFailTheCommandWithMessage11) {
    ASSERT_TRUE(BuildScene(kFamilies));
    EXPECT_EQ(Export("scene.xyz"), kConversionWriteFailed);
    EXPECT_NE(LogText().find("Unable to create destination file"), std::string::npos);
    EXPECT_NE(LogText().find("known extensions: viz, dxf, 3ds, obj, dae"), std::string::npos) << LogText();
    // Cleared so that the messages checked next can come only from the second export.
    Halvex::Host::ClearLog();
    // The extension is known, so this gets past the choice of the writer and fails at the missing
    // folder, whose path the log has to name.
    EXPECT_EQ(Export(TempFolder() + "/no such folder/scene.viz"), kConversionWriteFailed);
    EXPECT_NE(LogText().find("Export failed"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("no such folder"), std::string::npos) << LogText();
    // Through the command: it fails and answers false.
    Halvex::CStatus status;
    // A script sees the failure in two places, the returned value and the status, and both are
    // checked.
    EXPECT_EQ(RunCommand(L"VIZExport", Args(Halvex::CValue(L"/tmp/x.unknown")), &status), Halvex::CValue(false));
    EXPECT_FALSE(status.Succeeded());
}

// The export itself succeeds: a texture that cannot be found and a name that is too long are
// warnings only, and the user learns of them from the log alone.
TEST_F(ExportTest, TheWritersWarningsReachTheLog) {
    // A texture the 3DS writer cannot copy beside the file, under a name longer than 3DS holds.
    ASSERT_TRUE(BuildScene(R"(
material @oak Phong
texture @oak /nowhere/a_very_long_texture_file_name.ppm 8 4 Oak_UV
mesh shelf 4 0 0 0 1 0 0 1 1 0 0 1 0 5 4 0 1 2 3
use shelf @oak
)"));
    ASSERT_EQ(Export("textured.3ds"), kConversionSuccess) << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("Reading or writing file."), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to locate texture file \"/nowhere/a_very_long_texture_file_name.ppm\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Texture name file: \"a_very_long_texture_file_name.ppm\" is too long"), std::string::npos)
        << log;
}

// A mesh the 3DS format cannot hold (its counts are 16-bit) is left out of the file, and the
// host log names it.
TEST_F(ExportTest, MeshTooLargeForThe3dsFormatIsNamedInTheLog) {
    // The 200 by 200 points make 40,000, which 16 bits can count; it is the number of triangles
    // that passes the limit of 65,535.
    constexpr int kSide = 200;  // 39,601 quads: 79,202 triangles
    Halvex::MATH::CVector3Array points;
    std::vector<long> polygons;
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) points.emplace_back(column, row, 0.0);
    for (int row = 0; row + 1 < kSide; ++row)
        for (int column = 0; column + 1 < kSide; ++column) {
            // Points are numbered row by row, so the one above a corner is kSide further on. Row
            // 1, column 2 gives corner 202 and the quad 202, 203, 403, 402.
            const long corner = row * kSide + column;
            polygons.insert(polygons.end(), {4, corner, corner + 1, corner + kSide + 1, corner + kSide});
        }
    Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddPolygonMesh(points, polygons, L"bigmesh");
    Halvex::Host::ClearLog();
    // A mesh left out does not fail the export, so the log is the only sign of it.
    ASSERT_EQ(Export("big.3ds"), kConversionSuccess);
    EXPECT_NE(LogText().find("bigmesh has more than 65535 vertices or faces and was not written"), std::string::npos)
        << LogText();
}

// Cancelling is the user's choice and not an error, hence the success code; the missing file and
// the null scene show that the export never began.
TEST_F(ExportTest, CancelledDialogWritesNothing) {
    ASSERT_TRUE(BuildScene(kFamilies));
    // An interactive run whose dialog is cancelled writes nothing and succeeds.
    HeadlessDialog::Script({});
    // Made with false for an interactive run, so that the dialog is asked, and run directly to see
    // the result of the cancelled call.
    converter_ = std::make_unique<ExportConverter>(false);
    const std::string path = TempFolder() + "/cancelled.viz";
    EXPECT_EQ(converter_->Run(path.c_str(), 0), kConversionSuccess);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(converter_->GetScene(), nullptr);
}

// The master scale is set because it rebuilds the exported tree; that must happen to the nodes
// only. A second export in another format follows, so changes left by either would show in the
// final text.
TEST_F(ExportTest, LeavesTheHostSceneAsItWas) {
    ASSERT_TRUE(BuildScene(kFamilies));
    SetOption(kMasterScale, Halvex::CValue(2.0));
    const std::string before = HostSceneText();
    ASSERT_EQ(Export("unchanged.viz"), kConversionSuccess);
    ASSERT_EQ(Export("unchanged.dae"), kConversionSuccess);
    EXPECT_EQ(HostSceneText(), before);
}

// A mesh's points and normals (32 bytes each) of 17 to 32 points come from the pass's chunks, fewer
// or more from the heap: each mesh reaches the file whole and in order.
TEST_F(ExportTest, MeshPointsOnEitherSideOfTheChunkSizesReadBackWhole) {
    // One size on each side of both limits: 16 and 34 fall outside the range, 18 and 32 inside.
    // They are even because the strip is built from pairs of points.
    const int sizes[] = {16, 18, 32, 34};
    std::string text;
    for (int n : sizes) text += StripMesh("strip" + std::to_string(n), n);
    ASSERT_TRUE(BuildScene(text));
    ASSERT_EQ(Export("strips.viz"), kConversionSuccess) << LogText();
    for (int n : sizes) {
        auto* mesh = dynamic_cast<KVizMesh*>(
            ExportedNode(("strip" + std::to_string(n)).c_str())->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        // The same rule is expected for points and normals, since a flat strip has one normal for
        // each point.
        const bool chunked = n > 16 && n <= 32;
        EXPECT_EQ(KFCurveBlockPool::Holds(mesh->GetControlPoints()), chunked) << n;
        EXPECT_EQ(KFCurveBlockPool::Holds(mesh->GetNormals()), chunked) << n;
    }
    // The converter is released before the file is read, so the comparison below rests on the file
    // and not on the export's own meshes.
    converter_.reset();

    const ReadBack back(path_);
    ASSERT_TRUE(back.Read()) << back.Error();
    for (int n : sizes) {
        SCOPED_TRACE(n);
        KVizNode* node = back.Node(("strip" + std::to_string(n)).c_str());
        auto* mesh = node ? dynamic_cast<KVizMesh*>(node->GetNodeAttribute()) : nullptr;
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetControlPointsCount(), n);
        for (int i = 0; i < n; ++i) {
            const KVizVec4& point = mesh->GetControlPoints()[i];
            // The fourth component is set to 0 on both sides and so takes no part in the
            // comparison. Point 5, for example, is (2, 1, 0).
            ASSERT_EQ(KVizVec4(point[0], point[1], point[2], 0.0), KVizVec4(i / 2, i % 2, 0.0, 0.0))
                << "point " << i;
        }
        // The strip is flat: every point's normal is the plane's.
        ASSERT_EQ(mesh->GetNormalsCount(), n);
        for (int i = 0; i < n; ++i) {
            const KVizVec4& normal = mesh->GetNormals()[i];
            // The strip lies in the xy plane, so the normal is along z; the absolute value accepts
            // either direction.
            ASSERT_EQ(KVizVec4(normal[0], normal[1], std::fabs(normal[2]), 0.0),
                      KVizVec4(0.0, 0.0, 1.0, 0.0))
                << "normal " << i;
        }
    }
}

// The name-space pass, node by node down the tree.
TEST(ExportNameSpaces, ParentsLendTheirNameSpace) {
    // Covers a chain of differing name spaces, a child that already has its parent's, a child
    // without one, and parents that have none to lend.
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    // Makes a node and hangs it under its parent at once, so the calls below must name parents
    // before children.
    const auto node = [&](const char* name, KVizNode* parent) {
        KVizNode* made = manager.CreateKVizNode(name);
        parent->AddChild(made);
        return made;
    };
    KVizNode* ab = node("a:b", scene->GetRootNode());
    KVizNode* cd = node("c:d", ab);
    KVizNode* ef = node("e:f", cd);
    KVizNode* rigHips = node("rig:hips", scene->GetRootNode());
    KVizNode* elbow = node("arm:elbow", rigHips);
    KVizNode* knee = node("rig:knee", rigHips);
    KVizNode* plain = node("plain", rigHips);
    KVizNode* bare = node("bare", scene->GetRootNode());
    KVizNode* underBare = node("x:y", bare);
    KVizNode* colonFirst = node(":lead", scene->GetRootNode());
    KVizNode* underColon = node("p:q", colonFirst);
    // The pass goes from parents to children, so a child sees its parent's new name. "c:d" under
    // "a:b" becomes "a:c:d"; "e:f" below it then takes only the text before the first colon and
    // becomes "a:e:f", not "a:c:e:f".
    ApplyParentNamespaces(&manager, scene->GetRootNode());
    const std::pair<KVizNode*, const char*> expected[] = {
        {ab, "a:b"},          {cd, "a:c:d"},       {ef, "a:e:f"},      {rigHips, "rig:hips"},
        {elbow, "rig:arm:elbow"}, {knee, "rig:knee"}, {plain, "plain"}, {underBare, "x:y"},
        {underColon, "p:q"},
    };
    // The last two entries keep their names because "bare" has no colon and ":lead" has nothing in
    // front of its colon, so neither parent counts as having a name space.
    for (const auto& [made, name] : expected) EXPECT_STREQ(made->GetName(), name);
}
