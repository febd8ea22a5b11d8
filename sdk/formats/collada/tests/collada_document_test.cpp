// The reader's frame: file, options, the root walk with its library order, the asset block, the
// version rule, the scene element and the take.
#include "formats/collada/tests/collada_test_support.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_axis_system.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"

namespace {

// This is the text as it stands in the message list. The reader's last error carries the same
// sentence without the "ERROR: " prefix.
const char kParseFailure[] = "ERROR: Unable to parse xml/dae file\n";

class ColladaDocumentTest : public ColladaTest {};

TEST_F(ColladaDocumentTest, FileAndOptions) {
    KVizReaderCollada reader(mManager.get());
    EXPECT_FALSE(reader.FileOpen(Path("missing.dae").c_str()));
    EXPECT_EQ(reader.GetLastErrorCode(), KVizReader::eFileNotOpened);
    // Options exist only once a file is open; before that the call returns null, and closing also
    // reports failure.
    EXPECT_EQ(reader.GetReadOptions(false), nullptr);
    EXPECT_FALSE(reader.FileClose());

    ASSERT_TRUE(reader.FileOpen(WriteFile("a.dae", Document("")).c_str()));
    EXPECT_TRUE(reader.IsFileOpen());
    KVizStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_NE(options, nullptr);
    auto* collada = dynamic_cast<KVizStreamOptionsColladaReader*>(options);
    ASSERT_NE(collada, nullptr);
    EXPECT_EQ(options->GetOption("FRAME COUNT").GetInt(), 0);
    // A read without options fails with an error code of its own but does not spoil the reader:
    // the next call, on the same open file with options, succeeds.
    EXPECT_FALSE(reader.Read(mManager->CreateKVizScene(), nullptr));
    EXPECT_EQ(reader.GetLastErrorCode(), KVizReader::eStreamOptionsNotSet);
    EXPECT_TRUE(reader.Read(mManager->CreateKVizScene(), options));
    // The options belong to the caller, who must destroy them.
    options->Destroy();
    EXPECT_TRUE(reader.FileClose());
    EXPECT_FALSE(reader.IsFileOpen());
}

TEST_F(ColladaDocumentTest, WalkFailuresReportTheParseError) {
    // Each document breaks one rule of the root walk. Element names are compared with their case,
    // an empty third argument to Document leaves the asset block out, and nothing may follow the
    // scene element. The url "vs" equals the id of a scene in the document and still fails,
    // because only the part after "#" is looked up. A null message means that only the general
    // parse error is checked.
    const struct {
        const char* what;
        std::string document;
        const char* message;  // besides the parse error, or null
    } cases[] = {
        {"not xml", "this is not a document", nullptr},
        {"root in another case", "<collada version=\"1.4.1\"><asset/></collada>", nullptr},
        {"version without a dot", Document("", "1"), "ERROR: Bad syntax for version number (1)"},
        {"no version", "<COLLADA><asset/></COLLADA>", "ERROR: Bad syntax for version number ()"},
        {"asset not first", Document("<library_geometries/>", "1.4.1", ""),
         "ERROR: <asset> node not found, at node: <library_geometries>"},
        {"extra after the scene", Document(VisualScene("") + "<extra/>"),
         "ERROR: extra structure at the end of the main structure: <extra>"},
        {"library after the scene", Document(VisualScene("") + "<library_geometries/>"),
         "ERROR: extra structure at the end of the main structure: <library_geometries>"},
        {"materials without effects", Document("<library_materials/>"), nullptr},
        {"url without #",
         Document("<library_visual_scenes><visual_scene id=\"vs\"/></library_visual_scenes>"
                  "<scene><instance_visual_scene url=\"vs\"/></scene>"),
         "ERROR: Scene not found: vs"},
        {"unknown scene child", Document("<scene><instance_kinematics_scene/></scene>"),
         "ERROR: structure instance_kinematics_scene unknown"},
        {"1.3 library of unknown type", Document("<library type=\"SOUND\"/>"),
         "ERROR: Unrecognized library element: SOUND"},
    };
    for (const auto& c : cases) {
        // Every row runs between its own SetUp and TearDown, so that messages from one document
        // cannot satisfy the checks of the next. GoogleTest also calls both around the whole test,
        // so the fixture must bear repeated calls.
        SetUp();
        KVizScene* scene = nullptr;
        EXPECT_FALSE(Read(c.document, scene)) << c.what;
        // Whatever went wrong, the last error is the same general sentence; the exact cause is
        // found only in the message list.
        EXPECT_EQ(mLastError, "Unable to parse xml/dae file\n") << c.what;
        EXPECT_TRUE(HasMessage(kParseFailure)) << c.what << "\n" << Messages();
        if (c.message) {
            EXPECT_TRUE(HasMessage(c.message)) << c.what << "\n" << Messages();
        }
        TearDown();
    }
}

// A version other than 1.4 is not a failure: every row must read, and only the warning differs.
// Both 0.9 and 1.3.1 count as old, while 1.5.0 and 2.0 count as newer.
TEST_F(ColladaDocumentTest, VersionsBeforeAndAfterOneFourWarnAndRead) {
    const struct {
        const char* version;
        const char* warning;
    } cases[] = {
        {"1.4.1", nullptr},
        {"1.4", nullptr},
        {"1.3.1",
         "Warning: Old Collada format (1.3.1). This format is weakly supported and could "
         "cause read errors. There is strong support for Collada format 1.4.*."},
        {"0.9",
         "Warning: Old Collada format (0.9). This format is weakly supported and could "
         "cause read errors. There is strong support for Collada format 1.4.*."},
        {"1.5.0",
         "Warning: Collada format 1.5.0 newer than supported format 1.4.*. Might be "
         "weakly supported."},
        {"2.0",
         "Warning: Collada format 2.0 newer than supported format 1.4.*. Might be weakly "
         "supported."},
    };
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene = nullptr;
        EXPECT_TRUE(Read(Document("", c.version), scene)) << c.version;
        if (c.warning) {
            EXPECT_TRUE(HasMessage(c.warning)) << Messages();
        } else {
            // For 1.4 the list must be quite empty, so the small document used here must not cause
            // a warning of any other kind either.
            EXPECT_TRUE(MessageList().empty()) << Messages();
        }
        TearDown();
    }
}

TEST_F(ColladaDocumentTest, MaterialsReadImagesAndEffectsFirstWhereverTheyStand) {
    // The libraries stand in the reverse of the order they are needed in: the material names the
    // effect and the effect names the image, but each comes before what it refers to. A reader
    // that took them in document order would meet unresolved references. The std::string around
    // the geometry tag is needed because two string literals cannot be added with +.
    const std::string body =
        "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material>"
        "</library_materials>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert>"
        "<diffuse><texture texture=\"img\" texcoord=\"uv\"/></diffuse></lambert></technique>"
        "</profile_COMMON></effect></library_effects>"
        "<library_images><image id=\"img\"><init_from>./wood.png</init_from></image>"
        "</library_images>" +
        std::string("<library_geometries>") + QuadGeometry("quad") + "</library_geometries>" +
        VisualScene(
            "<node id=\"n\"><instance_geometry url=\"#quad\"><bind_material>"
            "<technique_common><instance_material symbol=\"m\" target=\"#mat\"/>"
            "</technique_common></bind_material></instance_geometry></node>");
    KVizScene* scene = ReadOk(Document(body));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(HasErrors()) << Messages();
    // The effects library follows the materials here, so it must count as used and not bring up
    // the warning for a library nobody refers to.
    EXPECT_EQ(CountMessage("Warning: library_effects exists but there is no library_materials "
                           "using it. This library will not be read."),
              0);
    KVizNode* node = Find(scene, "n");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetGeometry(), nullptr);
    // The geometry's material is named after the target "mat", not after the symbol "m" that the
    // mesh binds it by.
    EXPECT_STREQ(node->GetGeometry()->GetMaterial(0)->GetName(), "mat");
}

TEST_F(ColladaDocumentTest, UnusedAndUnknownLibrariesWarn) {
    // Two of the unsupported libraries appear twice on purpose. Each warning is expected exactly
    // once below, so a repeated library must not repeat its message.
    const std::string body =
        "<library_effects/><library_images/><library_force_fields/><library_force_fields/>"
        "<library_nodes/><extra/><library type=\"PHYSICS\"/><library type=\"PHYSICS\"/>";
    ReadOk(Document(body));
    for (const char* warning :
         {"Warning: library_effects exists but there is no library_materials using it. This "
          "library will not be read.",
          "Warning: library type not supported: library_force_fields",
          "Warning: library type not supported: library_nodes",
          "Warning: unknown structure in the main structure: <extra>",
          "Warning: structure library is deprecated in Collada 1.4.",
          "Warning: library type not supported: PHYSICS"}) {
        EXPECT_EQ(CountMessage(warning), 1) << warning << "\n" << Messages();
    }
    // The images have the effects library beside them: no warning of their own.
    EXPECT_EQ(CountMessage("Warning: library_images exists but there is no library_effects using "
                           "it. This library will not be read."),
              0);
}

TEST_F(ColladaDocumentTest, AssetGivesAxisUnitAndSceneInformation) {
    // The axis numbers are 1 for X, 2 for Y and 3 for Z. The scale is in centimetres per unit, so
    // 0.01 metres gives 1 and 1 metre gives 100. No unit element at all gives 1, but a unit
    // element with a zero or absent meter is taken as one metre and gives 100. The blanks around "
    // Y_UP " make it an unknown value, and the axis is then Y, as it is when none is given.
    const struct {
        const char* asset;
        int upAxis;
        int upSign;
        double unit;
        const char* warning;
    } cases[] = {
        {"<up_axis>Z_UP</up_axis><unit meter=\"0.01\"/>", 3, 1, 1.0, nullptr},
        {"<up_axis>X_UP</up_axis><unit meter=\"1\"/>", 1, 1, 100.0, nullptr},
        {"<up_axis> Y_UP </up_axis>", 2, 1, 1.0, "Warning: Unrecognized up_axis value:  Y_UP "},
        {"<unit meter=\"0\"/>", 2, 1, 100.0,
         "Warning: Meter conversion factor is too small or invalid: 0. Using 1 instead."},
        {"<unit/>", 2, 1, 100.0,
         "Warning: Meter conversion factor is too small or invalid: . Using 1 instead."},
    };
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene =
            ReadOk(Document("", "1.4.1", std::string("<asset>") + c.asset + "</asset>"));
        ASSERT_NE(scene, nullptr);
        KVizAxisSystem axes = scene->GetGlobalSettings()->GetAxisSystem();
        int sign = 0;
        // The axis comes back as the return value and its direction through the reference
        // argument, so this call must come before the check of the sign.
        EXPECT_EQ(axes.GetUpVector(sign), c.upAxis) << c.asset;
        EXPECT_EQ(sign, c.upSign) << c.asset;
        EXPECT_NEAR(scene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), c.unit, 1e-6)
            << c.asset;
        if (c.warning) {
            EXPECT_TRUE(HasMessage(c.warning)) << Messages();
        }
        TearDown();
    }
    // The last row of the loop has torn the fixture down, so it is set up again for the second
    // part; GoogleTest's own TearDown then closes this one.
    SetUp();
    KVizScene* scene = ReadOk(Document(
        "", "1.4.1",
        "<asset><contributor><author>Ann</author><comments>note</comments></contributor>"
        "<title>T</title><subject>S</subject><keywords>k w</keywords><revision>3</revision>"
        "<created>2006</created></asset>"));
    ASSERT_NE(scene->GetSceneInfo(), nullptr);
    // The author and the comment come from the nested contributor element, while the title,
    // keywords and revision stand directly in the asset block.
    EXPECT_STREQ(scene->GetSceneInfo()->mAuthor.Buffer(), "Ann");
    EXPECT_STREQ(scene->GetSceneInfo()->mComment.Buffer(), "note");
    EXPECT_STREQ(scene->GetSceneInfo()->mTitle.Buffer(), "T");
    EXPECT_STREQ(scene->GetSceneInfo()->mKeywords.Buffer(), "k w");
    EXPECT_STREQ(scene->GetSceneInfo()->mRevision.Buffer(), "3");
}

TEST_F(ColladaDocumentTest, ADocumentWithoutAnimationHasItsTakeOverNothing) {
    KVizScene* scene = ReadOk(Document(VisualScene("<node id=\"n\"/>")));
    ASSERT_NE(scene, nullptr);
    // The take is created even when the document has no animation, and its span then starts and
    // stops at 0.
    const KVizTakeRecord* take = scene->GetTakeInfo("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->mLocalTimeSpan.mStart.Get(), 0);
    EXPECT_EQ(take->mLocalTimeSpan.mStop.Get(), 0);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Take 001");
    // The ambient colour starts black.
    EXPECT_EQ(scene->GetGlobalLightSettings().GetAmbientColor(), KVizColorRGBA(0, 0, 0, 1));
}

// The scene the caller gives may hold the take already, on a node of its own: the record is
// then that take's, and the root is given no take of that name.
TEST_F(ColladaDocumentTest, ATakeTheCallersSceneHoldsGetsTheRecordWithoutARootTake) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* held = KVizNode::Create(mManager.get(), "held");
    ASSERT_NE(held, nullptr);
    // The node is linked into the scene before it is given its take, so the reader can find that
    // take below the root.
    ASSERT_TRUE(scene->GetRootNode()->AddChild(held));
    ASSERT_NE(held->CreateTakeNode("Take 001"), nullptr);
    // The reader is driven by hand because the scene must be the one prepared above; ReadOk takes
    // no scene and hands one back.
    KVizReaderCollada reader(mManager.get());
    ASSERT_TRUE(reader.FileOpen(WriteFile("held.dae", Document(VisualScene("<node id=\"n\"/>"))).c_str()));
    KVizStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_TRUE(reader.Read(scene, options)) << Messages();
    options->Destroy();
    ASSERT_NE(scene->GetTakeInfo("Take 001"), nullptr);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Take 001");
    KVizNode* root = scene->GetRootNode();
    // The root may have other takes, so each name is checked and only "Take 001" is ruled out.
    for (int i = 0; i < root->GetTakeNodeCount(); ++i) {
        EXPECT_STRNE(root->GetTakeNodeName(i), "Take 001");
    }

    // A scene without it: the root is given the take.
    KVizScene* fresh = ReadOk(Document(VisualScene("<node id=\"n\"/>")));
    ASSERT_NE(fresh, nullptr);
    bool rootHasTake = false;
    for (int i = 0; i < fresh->GetRootNode()->GetTakeNodeCount(); ++i) {
        // Once the take has been found, the flag stays true whatever names follow.
        rootHasTake = rootHasTake || std::string(fresh->GetRootNode()->GetTakeNodeName(i)) == "Take 001";
    }
    EXPECT_TRUE(rootHasTake);
}

TEST_F(ColladaDocumentTest, SceneUrlsAreResolvedByTheirFragment) {
    // The first url names a file before its "#", and only the fragment "vs" decides which scene is
    // meant. The physics scene stands between the two visual scenes to show that an unsupported
    // child gives a warning and does not end the walk.
    const std::string scenes =
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"a\"/></visual_scene>"
        "<visual_scene id=\"other\"><node id=\"b\"/></visual_scene></library_visual_scenes>";
    KVizScene* scene =
        ReadOk(Document(
            scenes + "<scene><instance_visual_scene url=\"file.dae#vs\"/>"
                     "<instance_physics_scene url=\"#p\"/><instance_visual_scene url=\"#other\"/>"
                     "</scene>"));
    ASSERT_NE(scene, nullptr);
    // The nodes of both visual scenes hang side by side under one root, in the order of their
    // instance elements. The count is asserted first because the lines below index the children.
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 2);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "a");
    EXPECT_STREQ(scene->GetRootNode()->GetChild(1)->GetName(), "b");
    EXPECT_TRUE(HasMessage("Warning: structure instance_physics_scene is not supported."));
}

}  // namespace
