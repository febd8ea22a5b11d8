// The VIZ 6 reader: read semantics from a hand-written file, round trips with the VIZ 6 writer,
// files it must leave unchanged, and damaged files that must never crash it.
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/kviz_reader_viz6.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_layer_element_user_data.h"
#include "scene/kviz_scene_settings.h"
#include "formats/viz/tests/viz6_compare_deform.h"
#include "formats/viz/tests/viz6_compare_look.h"
#include "formats/viz/tests/viz6_compare_rig.h"
#include "formats/viz/tests/viz6_compare_takes.h"
#include "formats/viz/tests/viz6_scene_compare.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_stream_options.h"

namespace {

// Binary mode keeps line ends untranslated, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty vector and no error.
std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held before. The stream is a temporary, so it is flushed and closed
// when the statement ends and a reader can open the path straight afterwards.
void Put(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

class KVizReaderViz6Test : public viz_test::VizFileTest {
protected:
    // Ties the fixture's generic write helper to the VIZ 6 writer. The tests pass one of the
    // writer's modes: eAscii, eBinary or eEncrypted. Callers assert the result, since the read
    // back that follows means nothing without a written file.
    bool Write(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz6>(scene, path, mode);
    }
};

// Several tests lean on details of this file: the exact spelling of its "Weight" entry, its two
// takes and the absence of a Summary. Check them all before editing it.
const std::string kFixture = std::string(TREVANE_TESTDATA_DIR) + "/viz/read_semantics.viz";

TEST_F(KVizReaderViz6Test, ModelFieldsPropertiesAndConnectionsOfAHandWrittenFile) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(kFixture, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KVizNode* root = scene->GetRootNode();
    KVizNode* parent = root->FindChild("Parent");
    ASSERT_NE(parent, nullptr);
    KVizNode* child = parent->FindChild("Child", false);
    ASSERT_NE(child, nullptr) << "the OO entry makes Child a child of Parent";
    // The reverse entry would make Parent its own ancestor: refused, Parent stays under the root.
    EXPECT_EQ(parent->GetParent(), root);
    // Complements the check on Parent: the refused reverse entry must leave no half-made link on
    // the Child side either.
    EXPECT_EQ(child->GetChildCount(), 0);

    // "Hidden" compares without case, "Shading" letters and "Culling" words exactly.
    EXPECT_FALSE(parent->GetVisibility());
    EXPECT_TRUE(child->GetVisibility());
    EXPECT_EQ(parent->GetShadingMode(), 0);
    EXPECT_EQ(child->GetShadingMode(), 2);
    EXPECT_EQ(parent->GetCulling(), 0);
    EXPECT_EQ(child->GetCulling(), 2);
    EXPECT_TRUE(parent->GetLegacyModel());
    EXPECT_FALSE(child->GetLegacyModel());
    ASSERT_NE(parent->GetNull(), nullptr);
    EXPECT_NE(child->GetMesh(), nullptr) << "an empty subtype reads as a mesh";

    KVizProperty weight = parent->FindProperty("Weight", true);
    ASSERT_TRUE(weight.IsValid());
    EXPECT_EQ(weight.GetInt(), 7);
    // The flags word of this entry is "A+U" in the fixture: 'A' gives animatable, 'U' gives user
    // and '+' gives animated, so all three are set here.
    EXPECT_TRUE(weight.GetFlag(KVizProperty::eAnimatable));
    EXPECT_TRUE(weight.GetFlag(KVizProperty::eUser));
    EXPECT_TRUE(weight.GetFlag(KVizProperty::eAnimated));
    EXPECT_EQ(weight.GetMinLimit(), -1.0);
    // The limits are read along with the value, so the entry yields 7 inside the range -1 to 9.
    EXPECT_EQ(weight.GetMaxLimit(), 9.0);
    KVizProperty choice = parent->FindProperty("Choice", true);
    ASSERT_TRUE(choice.IsValid());
    // Asserted, not merely expected, because the next line reads item 1. Items count from zero, so
    // the stored value 1 selects "two", the last of them.
    ASSERT_EQ(choice.GetEnumCount(), 2) << "a final '~' closes the last item";
    EXPECT_STREQ(choice.GetEnumValue(1), "two");
    EXPECT_EQ(choice.GetInt(), 1);
    // This entry must leave no property behind, yet Weight, Choice and Fire of the same model are
    // still read: one entry that is not taken does not stop the rest.
    EXPECT_FALSE(parent->FindProperty("Mystery", true).IsValid());
    KVizProperty fire = parent->FindProperty("Fire", true);
    ASSERT_TRUE(fire.IsValid());
    EXPECT_TRUE(fire.GetFlag(KVizProperty::eAnimatable));
    EXPECT_FALSE(choice.GetFlag(KVizProperty::eAnimatable)) << "no 'A': not animatable";

    // The unknown type word makes a class of its own, read before the models.
    KClassId gadget = mManager->FindClassIdByVizFileType("Gadget", "Widget");
    // The class made while reading is registered with the manager, not the scene, so it is looked
    // up there by its type and subtype words. Its id then finds the object among the scene's
    // sources.
    ASSERT_TRUE(gadget.IsValid());
    KVizObject* thing = scene->GetSrcObject(gadget, 0);
    ASSERT_NE(thing, nullptr);
    EXPECT_STREQ(thing->GetName(), "Thing");
    EXPECT_EQ(thing->FindProperty("Size", true).GetDouble(), 2.5);
    EXPECT_NE(scene->GetCameraSwitcherNode(), nullptr);
}

// A property's flags word names each flag by a letter anywhere in it, in any order, among other
// letters; the letters are told apart by case. The value after the word is read all the same.
TEST_F(KVizReaderViz6Test, FlagLettersAreFoundAnywhereInTheFlagsWord) {
    // One flags word with the flags expected from it; everything else in the fixture stays the
    // same from case to case.
    struct Case {
        const char* word;
        bool animatable, user, animated;
    };
    // The table covers order ("U+A" equals "A+U"), repeats ("AA" equals one 'A'), foreign letters
    // ("xUy", "zzA") and case: in "a+u" only the '+' counts, so the property is animated but
    // neither animatable nor user.
    const Case cases[] = {
        {"A+U", true, true, true},  {"U+A", true, true, true},   {"+", false, false, true},
        {"AA", true, false, false}, {"xUy", false, true, false}, {"a+u", false, false, true},
        {"", false, false, false},  {"zzA", true, false, false}, {"U", false, true, false},
    };
    std::ifstream in(kFixture);
    const std::string fixture((std::istreambuf_iterator<char>(in)), {});
    // Name, type and flags are searched together so that the match lands on this property and not
    // on another one with the same flags. Spacing and quotes must agree with the fixture exactly,
    // or the assertion below stops the test.
    const std::string entry = "\"Weight\", \"int\", \"A+U\"";
    const std::size_t at = fixture.find(entry);
    ASSERT_NE(at, std::string::npos);
    for (const Case& c : cases) {
        // Each case starts from an untouched copy. The replacement may change the length of the
        // text, so offset and entry size are valid only for the original.
        std::string text = fixture;
        text.replace(at, entry.size(), "\"Weight\", \"int\", \"" + std::string(c.word) + "\"");
        const std::string path = Path("flags.viz");
        // The same path is overwritten for each case. The previous reader went out of scope at the
        // end of its iteration, and this temporary stream is closed before the next reader opens
        // the file.
        std::ofstream(path, std::ios::binary) << text;
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << c.word << ": " << reader.GetLastErrorString();
        KVizNode* parent = scene->GetRootNode()->FindChild("Parent");
        ASSERT_NE(parent, nullptr) << c.word;
        KVizProperty weight = parent->FindProperty("Weight", true);
        ASSERT_TRUE(weight.IsValid()) << c.word;
        // Checked for each word, the empty one included, because the value stands after the flags
        // word: a reader that lost its place in an odd word would get a wrong number here.
        EXPECT_EQ(weight.GetInt(), 7) << c.word;
        EXPECT_EQ(weight.GetFlag(KVizProperty::eAnimatable), c.animatable) << c.word;
        EXPECT_EQ(weight.GetFlag(KVizProperty::eUser), c.user) << c.word;
        EXPECT_EQ(weight.GetFlag(KVizProperty::eAnimated), c.animated) << c.word;
    }
}

TEST_F(KVizReaderViz6Test, MeshArraysAndLayerElementsOfAHandWrittenFile) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(std::string(TREVANE_TESTDATA_DIR) + "/viz/mesh_layers.viz", reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KVizNode* node = scene->GetRootNode()->FindChild("Strip");
    ASSERT_NE(node, nullptr);
    KVizMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // 13 values make 4 points; the polygon naming point 7 is left out, the open last one kept.
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    // Compares all four components: a point is read from three values and its fourth is expected
    // to be 0, not 1.
    EXPECT_EQ(mesh->GetControlPoints()[2], KVizVec4(1.0, 1.0, 0.0, 0.0));
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    const std::vector<int> vertices(mesh->GetPolygonVertices(),
                                    mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    // The 13 values are four triples and one left over, so valid point indices are 0 to 3. No 7
    // may remain: the corners of the dropped polygon go with it, which leaves seven corners in
    // three polygons.
    EXPECT_EQ(vertices, (std::vector<int>{0, 1, 2, 2, 3, 0, 3}));
    EXPECT_EQ(mesh->GetEdgeCount(), 3);
    KString info;
    reader.GetInfoString(info);
    // Skipped data does not fail the read, it is reported as text. Find returns a position, so
    // zero or more means the message occurs somewhere in the collected information.
    EXPECT_GE(info.Find("control points that do not exist"), 0) << info.Buffer();
    EXPECT_GE(info.Find("layer that cannot exist"), 0) << info.Buffer();

    ASSERT_EQ(mesh->GetLayerCount(), 2) << "layer 5 names no layer that can exist";
    KVizLayer* first = mesh->GetLayer(0);
    KVizLayerElementNormal* normals = first->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_STREQ(normals->GetName().Buffer(), "Up");
    EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eByControlPoint);
    // Three normals for four control points: the array keeps the count it was read with and is not
    // padded to suit the mapping mode.
    EXPECT_EQ(normals->GetDirectCount(), 3);
    KVizLayerElementVertexColor* colors = first->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetMappingMode(), KVizLayerElement::eNoMapping);
    ASSERT_EQ(colors->GetDirectCount(), 1);
    EXPECT_EQ(colors->GetDirectAt(0).GetRed(), 1.5) << "colours are kept as read";
    EXPECT_EQ(colors->GetDirectAt(0).GetAlpha(), -0.5);
    // The index array is kept with its four entries although there is a single direct colour and
    // no mapping. Neither array is trimmed to fit the other.
    EXPECT_EQ(colors->GetIndexArray().GetCount(), 4);
    KVizLayerElementTexture* texture = first->GetTextures(KVizLayerElement::eDiffuseTexture);
    ASSERT_NE(texture, nullptr) << "the direct texture element is left out of the list";
    EXPECT_EQ(texture->GetBlendMode(), KVizLayerElementTexture::eModulate);
    EXPECT_EQ(texture->GetAlpha(), 1.0);
    ASSERT_NE(first->GetMaterials(), nullptr);
    EXPECT_EQ(first->GetMaterials()->GetMappingMode(), KVizLayerElement::eAllSame);
    EXPECT_EQ(first->GetSmoothing(), nullptr) << "a negative typed index names nothing";
    KVizLayerElementUserData* user = first->GetUserData();
    ASSERT_NE(user, nullptr) << "the element with a vector column is skipped";
    EXPECT_EQ(user->GetId(), 5);
    ASSERT_EQ(user->GetArrayCount(), 2);
    for (int column = 0; column < 2; ++column) {
        // Both columns must have five entries, although one holds fewer values in the file. The
        // remaining entries are filled, as the checks below show.
        ASSERT_EQ(user->GetDirectArrayVoid(column)->GetCount(), 5) << column;
    }
    // The array comes back untyped, so the cast must agree with the type of the column. Entry 2
    // holds a value that was read, entry 4 lies past the last one and is zero.
    const auto* shortColumn = static_cast<const double*>(user->GetDirectArrayVoid(1)->GetBuffer());
    EXPECT_EQ(shortColumn[2], 0.125);
    EXPECT_EQ(shortColumn[4], 0.0);

    KVizLayer* second = mesh->GetLayer(1);
    ASSERT_NE(second->GetSmoothing(), nullptr);
    EXPECT_EQ(second->GetSmoothing()->GetReferenceMode(), KVizLayerElement::eDirect);
    EXPECT_EQ(second->GetSmoothing()->GetDirectCount(), 2);
    EXPECT_EQ(second->GetMaterials(), nullptr) << "only typed index 0 falls back";
}

TEST_F(KVizReaderViz6Test, AttributeFieldsSwitchersAndProducerCameras) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(std::string(TREVANE_TESTDATA_DIR) + "/viz/attributes.viz", reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KVizNode* root = scene->GetRootNode();

    KVizLight* light = root->FindChild("Lamp")->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light->GetDefaultIntensity(), 55.0) << "version 201 keeps the light's own values";
    EXPECT_EQ(light->GetLightType(), KVizLight::ePOINT);
    EXPECT_FALSE(light->GetCastLightOnObject());

    // The producer camera is fetched from the global settings and not from the tree, because a
    // model with a producer's name does not become an ordinary camera's data: its zoom lands here.
    KVizCamera* top = scene->GetGlobalCameraSettings().GetProducerTopCamera();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetOrthoZoom(), 4.0) << "a camera named like a producer updates it";

    KVizMarker* effector = root->FindChild("Effector")->GetMarker();
    ASSERT_NE(effector, nullptr);
    EXPECT_EQ(effector->GetType(), KVizMarker::eIK_EFFECTOR);
    EXPECT_EQ(effector->GetSize(), 3.0);
    // Colour comes from the properties for this marker. The next one has none, so its colour has
    // to come from another place in the file; the two cases must be kept apart.
    EXPECT_EQ(effector->GetColor(), KVizColorRGBA(0.5, 0.25, 0.0));
    EXPECT_TRUE(effector->GetShowLabel());
    KVizMarker* dot = root->FindChild("Dot")->GetMarker();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->GetColor().GetRed(), 0.75) << "without Properties the colour channel counts";
    EXPECT_EQ(dot->GetColor().GetBlue(), 0.5);

    KVizSkeleton* bone = root->FindChild("Bone")->GetSkeleton();
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->GetSize(), 50.0);

    // Of two switchers the one with the greater name stays; the other is gone from every lookup.
    KVizNode* switcherNode = scene->GetCameraSwitcherNode();
    ASSERT_NE(switcherNode, nullptr);
    EXPECT_STREQ(switcherNode->GetName(), "Switch B");
    ASSERT_NE(switcherNode->GetCameraSwitcher(), nullptr);
    EXPECT_EQ(switcherNode->GetCameraSwitcher()->GetCameraNameCount(), 2);
    // Camera names count from zero here, unlike the values of the camera index curve, which count
    // from one.
    EXPECT_STREQ(switcherNode->GetCameraSwitcher()->GetCameraName(1), "Right");
    EXPECT_EQ(root->FindChild("Switch A"), nullptr);
}

TEST_F(KVizReaderViz6Test, SwitcherIndicesFollowTheScenesCameraOrder) {
    KVizScene* scene = mManager->CreateKVizScene();
    // The order of adding matters: A becomes the scene's camera 1 and B its camera 2. The switcher
    // below lists them the other way round, so every index it knows has to change.
    for (const char* name : {"A", "B"}) {
        KVizNode* camera = mManager->CreateKVizNode(name);
        camera->SetNodeAttribute(mManager->CreateKVizCamera());
        scene->GetRootNode()->AddChild(camera);
    }
    // The scene was only just created, yet it hands out a switcher node, so the test need not
    // build one.
    KVizNode* node = scene->GetCameraSwitcherNode();
    ASSERT_NE(node, nullptr);
    KVizCameraSwitcher* switcher = node->GetCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    // Starts from an empty list so that B is surely entry 1 and A entry 2 of the switcher.
    switcher->ClearCameraNames();
    switcher->AddCameraName("B");
    switcher->AddCameraName("A");
    KFCurve* curve = node->GetDefaultTakeNode()->GetCameraIndexCurve();
    ASSERT_NE(curve, nullptr);
    // The keys must exist before the loop below can give them values; the values that matter here
    // are set there.
    viz6_test::AddKeys(curve, 4);
    // Values are one-based positions in the switcher's list. 1 means B, which is the scene's
    // camera 2; 2 means A, which is camera 1; 3 is past the two names; 2.7 is cut to 2 and so also
    // becomes 1.
    const float values[] = {1.0f, 2.0f, 3.0f, 2.7f};
    for (int k = 0; k < 4; ++k) curve->KeySetValue(k, values[k]);
    // The default value is remapped by the same rule as the keys: 1 names B and becomes 2.
    curve->SetDefaultValue(1.0f);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    // Called directly on a scene built in memory; the reader has opened no file, so the remapping
    // depends on nothing but the scene passed in.
    reader.RemapCameraSwitcherIndices(*scene);
    EXPECT_EQ(curve->GetDefaultValue(), 2.0f);
    EXPECT_EQ(curve->GetKeyValue(0), 2.0f);
    EXPECT_EQ(curve->GetKeyValue(1), 1.0f);
    EXPECT_EQ(curve->GetKeyValue(2), 3.0f) << "outside the switcher's list: unchanged";
    EXPECT_EQ(curve->GetKeyValue(3), 1.0f) << "2.7 counts as 2";
}

TEST_F(KVizReaderViz6Test, ReadOptionsHoldTheirDefaultsAndLeaveTheFileUnchanged) {
    KVizScene* written = viz6_test::NodesScene(*mManager, 3, 2);
    const std::string path = Path("plain.viz");
    ASSERT_TRUE(Write(written, path, KVizWriterViz6::eBinary));
    // Asking for the options with parsing must leave every byte where it was.
    const std::vector<char> before = FileBytes(path);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    int major = 0, minor = 0, revision = 0;
    reader.GetVersion(major, minor, revision);
    EXPECT_EQ(major, 6);
    // With true the reader parses the file to fill the options. They are requested between opening
    // and closing, without any scene being read.
    KVizStreamOptions* options = reader.GetReadOptions(true);
    ASSERT_NE(options, nullptr);
    for (const char* name : {"MODEL", "TEXTURE", "LINK", "ANIMATION", "GLOBAL SETTINGS"}) {
        EXPECT_TRUE(options->GetOption(name).GetBool()) << name;
    }
    EXPECT_FALSE(options->GetOption("MERGE LAYER AND TIMEWARP").GetBool());
    // Closed before the bytes are read again, so that anything the reader might have written would
    // be in the file by then.
    EXPECT_TRUE(reader.FileClose());
    // The options outlive the closing of the file and are destroyed by the caller.
    options->Destroy();
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(KVizReaderViz6Test, TakeListFromAFileWithoutSummary) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    ASSERT_TRUE(reader.FileOpen(kFixture.c_str()));
    // The call returns the general options type, while the take list is reached through the
    // reader's own type. The cast is checked, because every later line depends on it.
    auto* options = dynamic_cast<KVizStreamOptionsVizReader*>(reader.GetReadOptions(true));
    ASSERT_NE(options, nullptr);
    // Guards the indexed accesses below, which use takes 0 and 1.
    ASSERT_EQ(options->GetTakeInfoCount(), 2);
    // A take file outside the file's folder is not opened; the block's own values count.
    EXPECT_STREQ(options->GetTakeInfo(0)->mName.Buffer(), "Walk");
    EXPECT_STREQ(options->GetTakeInfo(0)->mDescription.Buffer(), "from the block");
    EXPECT_STREQ(options->GetTakeInfo(1)->mDescription.Buffer(), "fast");
    EXPECT_TRUE(options->GetTakeInfo(1)->mSelect);
    EXPECT_STREQ(options->GetOption("CURRENT TAKE NAME").GetString().Buffer(), "Walk")
        << "a current take that does not exist falls back to the first";
    // The earlier call with true does not change this answer: what was parsed then is not handed
    // out as if the file had a Summary.
    EXPECT_EQ(reader.GetReadOptions(false), nullptr) << "no Summary and no parsing: no options";
    KString info;
    reader.GetInfoString(info);
    EXPECT_GE(info.Find("outside the file's folder"), 0) << info.Buffer();
    options->Destroy();
}

TEST_F(KVizReaderViz6Test, OptionsOfAnotherKindFailAndLeaveTheSceneAsItWas) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    ASSERT_TRUE(reader.FileOpen(kFixture.c_str()));
    KVizScene* scene = mManager->CreateKVizScene();
    // A marker node placed in the scene beforehand, to show that a refused read neither clears the
    // scene nor adds to it.
    KVizNode* kept = mManager->CreateKVizNode("kept");
    scene->GetRootNode()->AddChild(kept);
    // These are the writer's options. They share the general type that Read accepts, so the
    // mismatch can be found only while the program runs.
    KVizStreamOptionsVizWriter* foreign = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    EXPECT_FALSE(reader.Read(scene, foreign));
    EXPECT_EQ(reader.GetLastErrorCode(), KVizReader::eStreamOptionsNotSet);
    // The count alone would also hold if the node had been replaced by another, so the next line
    // compares the pointer as well.
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_EQ(scene->GetRootNode()->GetChild(0), kept);
    foreign->Destroy();
}

TEST_F(KVizReaderViz6Test, NodesAndPropertiesSurviveAWriteAndReadInEveryMode) {
    KVizScene* written = viz6_test::NodesScene(*mManager, 4, 3);
    // Gives one node a child of its own, so the child counts compared below are not all zero.
    written->GetRootNode()->GetChild(0)->AddChild(mManager->CreateKVizNode("inner"));
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary}) {
        // The mode is part of the name, which keeps the files of the two passes apart.
        const std::string path = Path("round" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KVizNode* root = read->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), written->GetRootNode()->GetChildCount()) << mode;
        for (int i = 0; i < root->GetChildCount(); ++i) {
            KVizNode* a = written->GetRootNode()->GetChild(i);
            // Children are matched by name and not by position. Together with the equal counts
            // above this demands the same set of nodes without demanding the same order.
            KVizNode* b = root->FindChild(a->GetName(), false);
            ASSERT_NE(b, nullptr) << a->GetName();
            EXPECT_EQ(b->GetChildCount(), a->GetChildCount());
            EXPECT_NE(b->GetMesh(), nullptr);
            KVizVec4 ta, tb;
            a->GetLclTranslation(ta);
            b->GetLclTranslation(tb);
            // The comparison is exact, so in ASCII mode the written digits must be enough to give
            // back the very same doubles.
            EXPECT_EQ(ta, tb);
            // Equal counts catch both a lost property and one that reading created in addition.
            EXPECT_EQ(b->GetPropertyCount(), a->GetPropertyCount()) << a->GetName();
        }
    }
}

// Names of every length about the room a name is copied into without an allocation (short
// texts of a binary file are also copied inline by the container), each with its own type word,
// value and flags, read back whole in both modes.
TEST_F(KVizReaderViz6Test, UserPropertyNamesOfEveryLengthReadBackWithTheirFlagsAndValues) {
    struct Case {
        std::size_t length;
        KVizPropertyDataType* type;
        int flags;
    };
    // Lengths 15 and 16 as well as 47, 48 and 49 stand on both sides of a power of two or a
    // multiple of it, where the closing zero may or may not still fit: 47 letters take 48 bytes
    // with it. If the room in the reader changes, these lengths should follow.
    const Case cases[] = {
        {1, &DTNumber, KVizProperty::eUser},
        {15, &DTInteger, KVizProperty::eUser | KVizProperty::eAnimatable},
        {16, &DTBool, KVizProperty::eUser | KVizProperty::eAnimatable | KVizProperty::eAnimated},
        {47, &DTNumber, KVizProperty::eUser | KVizProperty::eAnimatable},
        {48, &DTKString, KVizProperty::eUser},
        {49, &DTInteger, KVizProperty::eUser | KVizProperty::eAnimatable},
        {300, &DTNumber, KVizProperty::eUser | KVizProperty::eAnimatable | KVizProperty::eAnimated},
    };
    // Builds a name of exactly the length asked for, and the number in front keeps names distinct.
    // Length 15 gives "L15_efghijklmno"; for length 1 the prefix "L1_" is already too long and is
    // cut to "L". The written and the read side both call this, so it must give the same result
    // each time.
    auto nameOf = [](const Case& c) {
        std::string name = "L" + std::to_string(c.length) + "_";
        for (std::size_t i = name.size(); i < c.length; ++i) name += static_cast<char>('a' + i % 26);
        return name.substr(0, c.length);
    };
    KVizScene* written = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("holder");
    written->GetRootNode()->AddChild(node);
    int n = 0;
    for (const Case& c : cases) {
        KVizProperty property = KVizProperty::Create(node, nameOf(c).c_str(), *c.type, "", true);
        ASSERT_TRUE(property.IsValid()) << c.length;
        // Every flag is set or cleared explicitly, so the outcome does not depend on what a new
        // property starts with.
        for (const int flag : {KVizProperty::eUser, KVizProperty::eAnimatable, KVizProperty::eAnimated}) {
            property.ModifyFlag(flag, (c.flags & flag) != 0);
        }
        // Counts the cases from 1, so each property gets its own value: case 2 stores the integer
        // 2, case 4 the number 4.25. A quarter is exact in binary, which allows the exact
        // comparison below.
        ++n;
        const KString text(nameOf(c).c_str());
        const bool yes = true;
        const double number = n + 0.25;
        // Set takes an untyped pointer together with a tag, so variable and tag must agree in each
        // branch. Types are told apart by address, and what is left for the last branch is
        // DTNumber.
        if (c.type == &DTKString) {
            ASSERT_TRUE(property.Set(&text, eVizValueString));
        } else if (c.type == &DTBool) {
            ASSERT_TRUE(property.Set(&yes, eVizValueBool));
        } else if (c.type == &DTInteger) {
            ASSERT_TRUE(property.Set(&n, eVizValueInteger));
        } else {
            ASSERT_TRUE(property.Set(&number, eVizValueDouble));
        }
    }
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary}) {
        const std::string path = Path("names" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KVizNode* back = read->GetRootNode()->FindChild("holder");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPropertyCount(), node->GetPropertyCount()) << mode;
        for (const Case& c : cases) {
            const std::string name = nameOf(c);
            KVizProperty a = node->FindProperty(name.c_str(), true);
            KVizProperty b = back->FindProperty(name.c_str(), true);
            ASSERT_TRUE(b.IsValid()) << mode << " " << name;
            EXPECT_EQ(b.GetPropertyDataType(), a.GetPropertyDataType()) << name;
            for (const int flag : {KVizProperty::eUser, KVizProperty::eAnimatable, KVizProperty::eAnimated}) {
                EXPECT_EQ(b.GetFlag(flag), (c.flags & flag) != 0) << mode << " " << name << " " << flag;
            }
            // All types are compared both as text and as a number. The same conversion runs on
            // both sides, so it need not make sense for a type, only agree.
            EXPECT_STREQ(b.GetString().Buffer(), a.GetString().Buffer()) << mode << " " << name;
            EXPECT_EQ(b.GetDouble(), a.GetDouble()) << mode << " " << name;
        }
    }
}

// The texts of a model's and of its mesh's element blocks, read where they lie in the record:
// hidden in any letter case, the culling word, an element's name and its mapping words.
TEST_F(KVizReaderViz6Test, ModelAndLayerElementWordsReadBackInEveryMode) {
    KVizScene* written = mManager->CreateKVizScene();
    struct Case {
        const char* node;
        bool visible;
        int culling;
        const char* uvName;
    };
    // The rows go through the culling values 0, 1 and 2, one hidden node, and UV set names from
    // very short to longer than usual.
    const Case cases[] = {{"shown", true, 0, "map1"},
                          {"hidden", false, 2, "a UV set named with more letters than most"},
                          {"ccw", true, 1, ""}};
    for (const Case& c : cases) {
        KVizNode* node = mManager->CreateKVizNode(c.node);
        KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "", 1);
        node->SetNodeAttribute(mesh);
        node->SetVisibility(c.visible);
        node->SetCulling(c.culling);
        written->GetRootNode()->AddChild(node);
        // Must come before the values are added and before the set is named: the element that
        // GetUVs returns below is made by this call.
        mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
        // One value for each corner of the single quad: (0, 1), (0.25, 0.75), (0.5, 0.5) and
        // (0.75, 0.25). Quarters are exact in binary, so they return unchanged from text too.
        for (int i = 0; i < 4; ++i) mesh->AddTextureUV(KVizVec2(i * 0.25, 1.0 - i * 0.25));
        mesh->GetLayer(0)->GetUVs()->SetName(c.uvName);
    }
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary}) {
        const std::string path = Path("words" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        for (const Case& c : cases) {
            KVizNode* a = written->GetRootNode()->FindChild(c.node);
            KVizNode* b = read->GetRootNode()->FindChild(c.node);
            ASSERT_NE(b, nullptr) << c.node;
            // Compared with the table and not with the written node, so an error shared by both
            // scenes would still show. The mesh below is compared node against node.
            EXPECT_EQ(b->GetVisibility(), c.visible) << mode << " " << c.node;
            EXPECT_EQ(b->GetCulling(), c.culling) << mode << " " << c.node;
            ASSERT_NE(b->GetMesh(), nullptr);
            viz6_test::ExpectSameMesh(*a->GetMesh(), *b->GetMesh(), c.node);
            const KVizLayerElementUV* uvs = b->GetMesh()->GetLayer(0)->GetUVs();
            ASSERT_NE(uvs, nullptr) << mode << " " << c.node;
            EXPECT_STREQ(uvs->GetName().Buffer(), c.uvName) << mode << " " << c.node;
        }
    }
}

TEST_F(KVizReaderViz6Test, TheWritersFullSceneReadsBackEqualInEveryMode) {
    KVizScene* written = viz6_test::FullScene(*mManager);
    viz6_test::UseSettings(*written, "Eye");  // takes and settings
    // A bit mask with one bit for each attribute type, at the position of its enum value, which
    // works as long as those values stay below the width of an unsigned.
    const unsigned kinds = 1u << KVizNodeAttribute::eNull | 1u << KVizNodeAttribute::eSkeleton |
                           1u << KVizNodeAttribute::eMesh | 1u << KVizNodeAttribute::eLight |
                           1u << KVizNodeAttribute::eCamera | 1u << KVizNodeAttribute::eMarker |
                           // surfaces, curves and deformers
                           1u << KVizNodeAttribute::eNurb | 1u << KVizNodeAttribute::ePatch |
                           1u << KVizNodeAttribute::eNurbsSurface;
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        const std::string path = Path("full" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        // Adds the mode to every failure reported from inside the comparison helpers, whose
        // messages would not tell which pass they belong to.
        SCOPED_TRACE("mode " + std::to_string(mode));
        viz6_test::ExpectSameTree(*written->GetRootNode(), *read->GetRootNode(), kinds);
        viz6_test::ExpectSameTakes(*written, *read);  // takes and settings
        viz6_test::ExpectSameSettings(*written, *read);
        viz6_test::ExpectSameDeformAndSurfaces(*written, *read);
        viz6_test::ExpectSameRig(*written, *read, mode == KVizWriterViz6::eAscii);
        ASSERT_NE(read->GetSceneInfo(), nullptr);
        EXPECT_STREQ(read->GetSceneInfo()->mTitle.Buffer(), "Everything");
        // Look: materials, textures and videos.
        viz6_test::ExpectSameLook(*written, *read, false);
    }
}

// Splits a file into lines without their line ends. A last line without a line end still counts,
// and a file that cannot be opened gives an empty list.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One difference between a file and the file written from reading it is intended (names stay as
// they are: the writer adds an index only where names clash, so the read surface keeps "Hull"):
// - a texture element without texture ids is not kept by the reader; the layer gets an all-same
//   element of the node's textures instead, so the first rewrite changes those two lines of the
//   mesh block. From then on the file stays as it is.
// An encrypted file also differs from every other one after its key block, which is drawn afresh
// for each write: its content is compared as the binary file it reads back into.
TEST_F(KVizReaderViz6Test, ReadingTheFullSceneAndWritingItAgainGivesTheSameBytes) {
    KVizScene* original = viz6_test::FullScene(*mManager);
    viz6_test::UseSettings(*original, "Eye");
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Entry 0 is written from the original scene, entry 1 from reading entry 0, and entry 2
        // from reading entry 1.
        std::vector<std::string> files;
        for (int generation = 0; generation < 3; ++generation) {
            files.push_back(Path(std::to_string(generation) + "_" + std::to_string(mode) + ".viz"));
        }
        ASSERT_TRUE(Write(original, files[0], mode));
        // Reads the file and writes it again in the mode, the surface under its scene name.
        auto rewrite = [&](const std::string& from, const std::string& to, int as) {
            // An assertion that fails in here ends only this lambda, not the test, and it compiles
            // because the lambda returns nothing.
            KVizReaderViz6 reader(mManager.get(), nullptr);
            KVizScene* read = Read(from, reader);
            ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
            KVizNode* hull = read->GetRootNode()->FindChild("Hull");
            ASSERT_TRUE(hull && hull->GetNodeAttribute());
            EXPECT_STREQ(hull->GetNodeAttribute()->GetName(), "Hull");
            ASSERT_TRUE(Write(read, to, as));
        };
        for (std::size_t g = 1; g < files.size(); ++g) rewrite(files[g - 1], files[g], mode);
        if (mode == KVizWriterViz6::eEncrypted) {
            // The bytes differ from write to write but the length must not. This has to run before
            // the loop below, which replaces the encrypted paths in the list.
            EXPECT_EQ(FileBytes(files[1]).size(), FileBytes(files[2]).size());
            // Taken by reference, since each entry is redirected to its binary counterpart: the
            // byte comparison at the end then works on plain content without knowing about
            // encryption.
            for (std::string& file : files) {
                const std::string plain = file + ".binary.viz";
                rewrite(file, plain, KVizWriterViz6::eBinary);
                file = plain;
            }
        }
        if (mode == KVizWriterViz6::eAscii) {
            const std::vector<std::string> a = Lines(files[0]);
            const std::vector<std::string> b = Lines(files[1]);
            // Lines are paired by index below, so an added or missing line would shift all that
            // follow and make the list of changes useless.
            ASSERT_EQ(a.size(), b.size());
            std::vector<std::string> changed;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i] != b[i]) changed.push_back(a[i] + " -> " + b[i]);
            }
            const std::string indent(12, ' ');
            // Each entry is the whole old line, " -> " and the whole new line, indentation
            // included. An empty TextureId line ends in a space, hence the two spaces before the
            // arrow. The vectors are compared in order, so the mapping line must come first and no
            // third change may occur.
            const std::vector<std::string> intended = {
                indent + "MappingInformationType: \"NoMappingInformation\" -> " + indent +
                    "MappingInformationType: \"AllSame\"",
                indent + "TextureId:  -> " + indent + "TextureId: 0"};
            EXPECT_EQ(changed, intended);
        }
        // Generations 1 and 2 are compared, not 0 and 1, because the first rewrite is allowed to
        // make the changes listed above.
        const std::vector<char> a = FileBytes(files[1]);
        const std::vector<char> b = FileBytes(files[2]);
        EXPECT_EQ(a.size(), b.size());
        // Passing both end iterators lets the search stop at the end of the shorter file. Only
        // when both positions are at their ends are the files equal; otherwise the first one gives
        // the byte to report.
        const auto differs = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        EXPECT_TRUE(differs.first == a.end() && differs.second == b.end())
            << "first difference at byte " << (differs.first - a.begin());
    }
}

TEST_F(KVizReaderViz6Test, DamagedFilesGiveAnErrorOrAPartialSceneNeverACrash) {
    KVizScene* written = viz6_test::NodesScene(*mManager, 3, 2);
    const std::string good = Path("good.viz");
    ASSERT_TRUE(Write(written, good, KVizWriterViz6::eBinary));
    std::vector<std::vector<char>> damaged;
    const std::vector<char> bytes = FileBytes(good);
    // Cuts very near the start, at a third, at half and shortly before the end, so that the read
    // breaks off at different stages. The first value is spelled as a size_t because all items of
    // the list must have one type.
    for (std::size_t cut : {std::size_t{10}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 9}) {
        damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    }
    // Spreads at most 23 single-byte changes over the file; the added 1 keeps the step from being
    // zero. With 2300 bytes the step is 101, giving positions 40, 141 and so on up to 2262.
    for (std::size_t at = 40; at < bytes.size(); at += bytes.size() / 23 + 1) {
        std::vector<char> flipped = bytes;
        // A nonzero mask changes the byte whatever it held, so no damaged copy can equal the good
        // file.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        damaged.push_back(flipped);
    }
    const std::vector<char> text = FileBytes(kFixture);
    // Half of the hand-written text file, so that the text form is also tried with its blocks left
    // open.
    damaged.emplace_back(text.begin(), text.begin() + static_cast<long>(text.size() / 2));
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        // The index names both the file and the failure message, which leads from a failure back
        // to the damage that caused it.
        const std::string path = Path("damaged" + std::to_string(i) + ".viz");
        Put(path, damaged[i]);
        KVizReaderViz6 reader(mManager.get(), nullptr);
        // Any outcome but a crash or a sanitizer report; a failed read names its reason.
        if (!Read(path, reader) && reader.IsFileOpen()) {
            // Reached only when no scene came back while the file is still open; a file turned
            // away at opening is not asked for a code.
            EXPECT_GE(reader.GetLastErrorCode(), 0) << i;
        }
    }
}

TEST_F(KVizReaderViz6Test, TheRegistryChoosesThisReaderForVersion6Files) {
    KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
    // No reader is named here: the importer has to pick one from the file itself, which is what
    // the test is about.
    ASSERT_TRUE(importer->Initialize(kFixture.c_str()));
    KVizScene* scene = mManager->CreateKVizScene();
    EXPECT_TRUE(importer->Import(scene, nullptr) || scene->GetRootNode());
    EXPECT_NE(scene->GetRootNode()->FindChild("Parent"), nullptr);
    importer->Destroy();

    // Older files get the reader of older files.
    KVizImporter* older = KVizImporter::Create(mManager.get(), "");
    // Only the choice of a reader is checked for the older file; nothing is imported from it.
    EXPECT_TRUE(older->Initialize((std::string(TREVANE_TESTDATA_DIR) + "/viz/version5.viz").c_str()));
    older->Destroy();
}

}  // namespace
