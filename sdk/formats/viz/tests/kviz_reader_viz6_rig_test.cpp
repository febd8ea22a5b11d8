// The VIZ 6 reader's rig: constraints with the parent constraint's offsets, bind and rest poses,
// characters with links, rotation spaces, parameters, control sets and input, and character
// poses. Round trips with the writer in every mode, hand-written files for the read rules, and
// hostile files that must end in warnings, never in a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_compare_rig.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_constraint_aim.h"
#include "rigging/kviz_constraint_parent.h"

namespace {

// Fixture for the rig tests. A test gets a file either by building a scene with RigScene and
// saving it with Write, or by handing text to ReadText, and then checks the scene that comes back.
// Path, Read, WriteWith and mManager come from the base class. Tests make a new reader for each
// read, so the error string and the info text they print belong to that read alone.
class KVizReaderViz6RigTest : public viz_test::VizFileTest {
protected:
    // Fixes the writer class, so a test chooses only the scene, the path and one of the writer's
    // modes. Check the result before reading the file back, or a failed save shows up later as a
    // puzzling read error.
    bool Write(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz6>(scene, path, mode);
    }

    // Puts the version line in front, so callers pass only the sections of the file. The caller
    // owns the reader and can ask it for errors and warnings after the call; an empty adjust is
    // handed on to Read as it is.
    KVizScene* ReadText(const std::string& name, const std::string& text, KVizReaderViz6& reader,
                        const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        const std::string path = Path(name);
        // The stream is a temporary: it is destroyed at the end of this statement, which flushes
        // and closes the file before Read opens it. A named stream would still hold the text in
        // its buffer at that point.
        std::ofstream(path) << "; VIZ 6.1.0 project file\n" << text;
        return Read(path, reader, adjust);
    }

    // The writers' full scene with its look and rig, and more rig: a character with links of
    // every kind and changed parameters, a parent constraint with offsets, an aim constraint and
    // a control-set plug that is the character's input.
    KVizScene* RigScene() {
        KVizSdkManager& manager = *mManager;
        KVizScene* scene = viz6_test::FullScene(manager);
        const std::string image = Path("tiles.tif");
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot stand
        // in a function that returns a pointer.
        EXPECT_TRUE(viz6_test::WriteImage(image));
        viz6_test::AddLookAndRig(manager, scene, image);
        // These three names must exist in the shared test scene. The links, constraints and plug
        // below hang on these nodes, and the round trip looks for "Body" by name after the read.
        KVizNode* body = scene->FindNodeByName("Body");
        KVizNode* arm = scene->FindNodeByName("Arm");
        KVizNode* null = scene->FindNodeByName("Null");

        // The cast is unchecked, so the shared scene's first constraint must be the parent
        // constraint. The aim constraint is connected further down, after this lookup, and the
        // round trip again expects the parent constraint at index 0.
        auto* follow = static_cast<KVizConstraintParent*>(scene->GetSrcObject(KVizConstraint::ClassId, 0));
        // The property name starts with the name of the source node, here "Body". That is how the
        // offset belongs to one source, and the round trip asks for it again through that node.
        KVizProperty::Create(follow, "Body.Offset R", DTVector3D, "").Set(kOffsetR, eVizValueDouble3);
        KVizProperty::Create(follow, "Body.Offset T", DTVector3D, "").Set(kOffsetT, eVizValueDouble3);
        KVizConstraintAim* aim = KVizConstraintAim::Create(&manager, "Look");
        aim->FindProperty("Constrained Object", true).ConnectSrcObject(null);
        // Connecting the constraint to the scene is what makes it one of the scene's source
        // objects, and so reachable by the class lookup the tests use.
        scene->ConnectSrcObject(aim);

        KVizCharacter* hero = scene->GetCharacter(0);
        // The full link: node, offsets, rotation space and limits are all filled in. The links
        // after it each set only a few fields, so the comparison also sees fields left at their
        // defaults.
        KVizCharacterLinkRecord hips;
        hips.mNode = body;
        hips.mOffsetT = KVizVec4(1.0, 2.0, 3.0);
        hips.mOffsetR = KVizVec4(10.0, 20.0, 30.0);
        hips.mOffsetS = KVizVec4(1.0, 2.0, 1.0);
        hips.mParentROffset = KVizVec4(4.0, 5.0, 6.0);
        hips.mHasRotSpace = true;
        hips.mPreRotation = KVizVec4(1.0, 2.0, 3.0);
        hips.mPostRotation = KVizVec4(4.0, 5.0, 6.0);
        hips.mAxisLen = 2.5;
        hips.mRotationOrder = 3;
        // The active flags for the minimum (x and z) are the exact opposite of those for the
        // maximum (y), and the limits differ in sign. A reader or writer that swaps the two sets
        // cannot pass the comparison.
        hips.mRLimits.SetLimitMinActive(true, false, true);
        hips.mRLimits.SetLimitMaxActive(false, true, false);
        hips.mRLimits.SetLimitMin(KVizVec4(-10.0, -20.0, -30.0));
        hips.mRLimits.SetLimitMax(KVizVec4(10.0, 20.0, 30.0));
        hero->SetCharacterLink(0, hips, true);
        KVizCharacterLinkRecord leftArm;
        leftArm.mNode = arm;
        hero->SetCharacterLink(8, leftArm, true);
        KVizCharacterLinkRecord chest;  // a template name without a node, inside a group
        chest.mTemplateName = "Chest";
        hero->SetCharacterLink(29, chest, true);
        KVizCharacterLinkRecord floor;  // a single link that has no property
        floor.mTemplateName = "LeftFloor";
        floor.mOffsetT = KVizVec4(0.0, -1.0, 0.0);
        hero->SetCharacterLink(68, floor, true);
        KVizCharacterLinkRecord reference;
        reference.mNode = null;
        hero->SetCharacterLink(KVizCharacter::kReferenceNodeId, reference, true);
        hero->FindProperty("PullIterationCount", true).SetDouble(12.0);
        hero->FindProperty("FootFloorContact", true).SetBool(true);
        const int biped = 1;
        // An enum value goes in by address, as an int, so it needs a variable; the three-part
        // offset below is passed as an array of doubles for the same reason.
        hero->FindProperty("Posture", true).Set(&biped, eVizValueEnum);
        const double hipsOffset[3] = {0.5, 1.5, 2.5};
        hero->FindProperty("HipsTOffset", true).Set(hipsOffset, eVizValueDouble3);

        // The plug is reached through the index that its creation returns. Link 0 goes to "Body"
        // and effector 0 to "Arm", two different nodes, so a mix-up of links and effectors would
        // show.
        const int index = scene->CreateControlSetPlug("Hero_Ctrl");
        KVizControlSetPlug* plug = scene->GetControlSetPlug(index);
        plug->GetLinkProperty(0).ConnectSrcObject(body);
        plug->GetEffectorProperty(0).ConnectSrcObject(arm);
        // This connection makes the plug the character's input. Without it the round trip could
        // not expect eInputControlSet after the read.
        hero->ConnectSrcObject(plug);
        return scene;
    }

    // Three doubles each, as eVizValueDouble3 needs. The values differ by axis; the round trip
    // checks the middle rotation, 20, on the constraint it reads back.
    static constexpr double kOffsetR[3] = {10.0, 20.0, 30.0};
    static constexpr double kOffsetT[3] = {1.0, 2.0, 3.0};
};

// Two comparisons run for each mode: the built scene against the first read, then the first read
// against a second one. The first shows that the rig survives the file at all, the second that
// repeated saving does not make it drift.
TEST_F(KVizReaderViz6RigTest, RigReadsBackEqualInEveryModeAndStaysStable) {
    KVizScene* written = RigScene();
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // The mode is part of the file name, so the files of the three modes stand side by side
        // and none is read in place of another.
        const std::string path = Path("rig" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        // Only the first comparison is told that the values went through text. The second leaves
        // that argument at its default in every mode, since both of its scenes came from a file.
        const bool text = mode == KVizWriterViz6::eAscii;
        viz6_test::ExpectSameRig(*written, *read, text);

        // The comparison has something to compare: the rig arrived, links and offsets included.
        ASSERT_EQ(read->GetCharacterCount(), 1);
        KVizCharacterLinkRecord hips;
        ASSERT_TRUE(read->GetCharacter(0)->GetCharacterLink(0, &hips));
        EXPECT_STREQ(viz6_test::NameOf(hips.mNode).c_str(), "Body");
        KVizControlSetLinkRecord fk;
        ASSERT_TRUE(read->GetCharacter(0)->GetControlSet().GetControlSetLink(0, &fk));
        EXPECT_STREQ(viz6_test::NameOf(fk.mNode).c_str(), "Body");
        EXPECT_EQ(read->GetCharacter(0)->GetInputType(), KVizCharacter::eInputControlSet);
        // RigScene adds no poses of its own, so both come from the shared scene helpers. Change
        // this number together with them.
        EXPECT_EQ(read->GetPoseCount(), 2);
        auto* follow =
            dynamic_cast<KVizConstraintParent*>(read->GetSrcObject(KVizConstraint::ClassId, 0));
        ASSERT_NE(follow, nullptr);
        // The node must come from the scene that was read: the offset is looked up by node object,
        // and the "Body" of the written scene is a different object with the same name.
        const KVizVec4 r = follow->GetRotationOffset(read->FindNodeByName("Body"));
        EXPECT_EQ(r[1], 20.0);

        const std::string again = Path("rig_again" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(read, again, mode));
        KVizReaderViz6 second(mManager.get(), nullptr);
        KVizScene* reread = Read(again, second);
        ASSERT_NE(reread, nullptr) << second.GetLastErrorString();
        // Once through the file, values are what the file keeps: exactly the same again.
        viz6_test::ExpectSameRig(*read, *reread);
    }
}

// A hand-written file in the test data, shared by the three tests that follow. Their names, counts
// and expected values are tied to its contents, so an edit there has to be matched here.
const std::string kSemantics = std::string(TREVANE_TESTDATA_DIR) + "/viz/rig_semantics.viz";

// Gives the first constraint with the name, or null. The null result is used as a check too: it
// shows that a name did not become a constraint. Characters are found here as well, because they
// count as constraints by class.
KVizConstraint* ConstraintNamed(const KVizScene& scene, const char* name) {
    for (int i = 0; i < scene.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
        auto* constraint = static_cast<KVizConstraint*>(scene.GetSrcObject(KVizConstraint::ClassId, i));
        if (std::string(constraint->GetName()) == name) return constraint;
    }
    return nullptr;
}

// Looks poses up by name, so the checks do not depend on the order in which the reader adds them;
// null if no pose has the name.
KVizPose* PoseNamed(const KVizScene& scene, const char* name) {
    for (int i = 0; i < scene.GetPoseCount(); ++i) {
        if (std::string(scene.GetPose(i)->GetName()) == name) return scene.GetPose(i);
    }
    return nullptr;
}

TEST_F(KVizReaderViz6RigTest, ParentOffsetsGoToTheFirstSourceOfVersion101Only) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(kSemantics, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // Uniform values such as 1,1,1 or 2,2,2 mark a property that kept its own value. The distinct
    // values 4 to 9 mark the offset that version 101 hands to the first source, and also show that
    // translation, rotation and axes are not mixed up.
    const struct {
        const char* mConstraint;
        const char* mProperty;
        KVizVec4 mExpected;
    } cases[] = {
        {"Keep100", "A.Offset R", KVizVec4(1.0, 1.0, 1.0)},  // version 100: the block's values
        {"Keep100", "A.Offset T", KVizVec4(1.0, 1.0, 1.0)},
        {"Keep101", "A.Offset R", KVizVec4(7.0, 8.0, 9.0)},  // the first source takes "Offset"
        {"Keep101", "A.Offset T", KVizVec4(4.0, 5.0, 6.0)},
        {"Keep101", "B.Offset R", KVizVec4(2.0, 2.0, 2.0)},  // the second keeps its own
        {"Keep101", "B.Offset T", KVizVec4(2.0, 2.0, 2.0)},
        {"Aimer", "A.Offset R", KVizVec4(3.0, 3.0, 3.0)},    // not a parent constraint
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mConstraint) + " " + c.mProperty);
        KVizConstraint* constraint = ConstraintNamed(*scene, c.mConstraint);
        ASSERT_NE(constraint, nullptr);
        const KVizProperty property = constraint->FindProperty(c.mProperty, true);
        ASSERT_TRUE(property.IsValid());
        viz6_test::ExpectSameVector(property.GetVector4(), c.mExpected, "");
    }
    // A subtype that names no constraint class is a generic object, not a constraint.
    EXPECT_EQ(ConstraintNamed(*scene, "Odd"), nullptr);
    // Three constraints (Keep100, Keep101, Aimer) and two characters (Named, Positional), which
    // share the constraint class. A sixth would mean that "Odd" had become a constraint after all.
    EXPECT_EQ(scene->GetSrcObjectCount(KVizConstraint::ClassId), 3 + 2);

    // Constraints are not read when the option is off; characters still are.
    KVizReaderViz6 without(mManager.get(), nullptr);
    KVizScene* plain = Read(kSemantics, without, [](KVizStreamOptions& options) {
        options.GetOption("CONSTRAINT").SetBool(false);
    });
    ASSERT_NE(plain, nullptr);
    // What is left are the two characters: they belong to the class being counted, but the option
    // does not switch them off.
    EXPECT_EQ(plain->GetSrcObjectCount(KVizConstraint::ClassId), 2);
    EXPECT_EQ(plain->GetCharacterCount(), 2);
}

TEST_F(KVizReaderViz6RigTest, PosesKeepLocalMatricesOfRestPosesOnlyAndReadTheirCount) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(kSemantics, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // The three are "Rest", "Bind" and "Empty", each looked up by name below.
    EXPECT_EQ(scene->GetPoseCount(), 3);  // "OtherPose" makes none
    KVizPose* rest = PoseNamed(*scene, "Rest");
    ASSERT_NE(rest, nullptr);
    EXPECT_FALSE(rest->IsBindPose());
    ASSERT_EQ(rest->GetCount(), 1);  // the entry of a missing node is dropped
    EXPECT_STREQ(rest->GetNode(0)->GetName(), "A");
    EXPECT_TRUE(rest->IsLocalMatrix(0));
    // Row 3 holds the translation, so these two checks are its x of 5 and z of 7.
    EXPECT_EQ(rest->GetMatrix(0)[3][0], 5.0);
    EXPECT_EQ(rest->GetMatrix(0)[3][2], 7.0);
    KVizPose* bind = PoseNamed(*scene, "Bind");
    ASSERT_NE(bind, nullptr);
    EXPECT_TRUE(bind->IsBindPose());
    ASSERT_EQ(bind->GetCount(), 1);
    // The bind pose stays global, whereas the rest pose above kept its local flag. The next two
    // checks take one zero and one diagonal element, enough to tell the identity from an all-zero
    // matrix.
    EXPECT_FALSE(bind->IsLocalMatrix(0));
    EXPECT_EQ(bind->GetMatrix(0)[3][0], 0.0);  // no "Matrix": the identity
    EXPECT_EQ(bind->GetMatrix(0)[0][0], 1.0);
    KVizPose* empty = PoseNamed(*scene, "Empty");
    ASSERT_NE(empty, nullptr);
    // A pose without entries is still made; it is not dropped for being empty.
    EXPECT_EQ(empty->GetCount(), 0);
}

TEST_F(KVizReaderViz6RigTest, GroupLinksAreReadByNameOrByPosition) {
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(kSemantics, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // A character is found like any constraint, and the checked cast then proves that the object
    // really is a character.
    auto* named = dynamic_cast<KVizCharacter*>(ConstraintNamed(*scene, "Named"));
    auto* positional = dynamic_cast<KVizCharacter*>(ConstraintNamed(*scene, "Positional"));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(positional, nullptr);

    // One record is filled again and again. Each lookup must be asserted before its fields are
    // read, or they could still be those of the link looked up before.
    KVizCharacterLinkRecord link;
    ASSERT_TRUE(named->GetCharacterLink(0, &link));  // "Hips", its node from the connection
    EXPECT_STREQ(viz6_test::NameOf(link.mNode).c_str(), "A");
    viz6_test::ExpectSameVector(link.mOffsetT, KVizVec4(1.0, 0.0, 0.0), "hips T");
    viz6_test::ExpectSameVector(link.mOffsetS, KVizVec4(1.0, 1.0, 1.0), "hips S");
    ASSERT_TRUE(link.mHasRotSpace);
    EXPECT_EQ(link.mRotationOrder, 2);
    EXPECT_EQ(link.mAxisLen, 0.0);
    // The file gives minimum and maximum the same values here. Telling the two apart is left to
    // the round trip, whose limits differ.
    viz6_test::ExpectSameVector(link.mRLimits.GetLimitMin(), KVizVec4(1.0, 2.0, 3.0), "min");
    viz6_test::ExpectSameVector(link.mRLimits.GetLimitMax(), KVizVec4(1.0, 2.0, 3.0), "max");
    const struct {
        int mLink;
        const char* mTemplate;  // null: not set
    } links[] = {
        {9, "Back"},     // "Spine" in the base block
        {92, "Throat"},  // "Neck1" in its own block, class prefix stripped
        {67, "Ground"},  // the reference link
    };
    for (const auto& expected : links) {
        ASSERT_TRUE(named->GetCharacterLink(expected.mLink, &link)) << expected.mLink;
        EXPECT_STREQ(link.mTemplateName.Buffer(), expected.mTemplate);
        EXPECT_FALSE(link.mHasRotSpace);
    }
    // "Neck1" inside the base block is searched in the base group only, and not found there.
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        if (named->GetCharacterLink(id, &link)) {
            EXPECT_STRNE(link.mTemplateName.Buffer(), "TooFar");
        }
    }

    for (int i = 0; i < KVizCharacter::GetCharacterGroupCount(0); ++i) {
        // A position in the group is not a link id, so it is translated first. The template name
        // then proves the order: the link at position 3 must be called "P3", whatever its id is.
        const int id = KVizCharacter::GetCharacterGroupElement(0, i);
        ASSERT_TRUE(positional->GetCharacterLink(id, &link)) << i;
        EXPECT_EQ(std::string(link.mTemplateName.Buffer()), "P" + std::to_string(i));
    }
    // Position 14 is the last of the fifteen, so its scale shows that the final link is read with
    // its contents and not just by name.
    ASSERT_TRUE(positional->GetCharacterLink(KVizCharacter::GetCharacterGroupElement(0, 14), &link));
    viz6_test::ExpectSameVector(link.mOffsetS, KVizVec4(1.0, 3.0, 1.0), "P14 S");
    // The sixteenth link of a group of fifteen is left out.
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        if (positional->GetCharacterLink(id, &link)) {
            EXPECT_STRNE(link.mTemplateName.Buffer(), "P15");
        }
    }
}

// Character-pose bodies read by this same reader, so that poses can nest in a test file.
std::unique_ptr<KVizFieldFileReader> NestedReader(KVizSdkManagerBase* manager,
                                                  KVizImporter* importer) {
    // The signature has to match the factory type, since the function's address is what gets
    // registered. Returning the same reader class lets a body open further bodies, which the depth
    // test relies on.
    return std::make_unique<KVizReaderViz6>(manager, importer);
}

// A character pose whose body holds a node and the next pose, `depth` poses deep.
std::string NestedPoses(int depth) {
    // Works from the inside out, each turn wrapping the text so far in the next outer level. The
    // innermost level has a node but no pose, so a depth of 3 gives the nodes Level1 to Level3 and
    // only two poses, which is why callers ask for one level more than the poses they want.
    std::string body;
    for (int level = depth; level >= 1; --level) {
        const std::string name = "Level" + std::to_string(level);
        // The right side is built in full before the assignment, so it still sees the text of the
        // level below. That text is empty only on the first turn, which leaves the innermost pose
        // out.
        body = "Definitions: {\n ObjectType: \"Model\" {\n }\n ObjectType: \"Pose\" {\n }\n}\n"
               "Objects: {\n Model: \"Model::" + name + "\", \"Null\" {\n }\n" +
               (body.empty() ? std::string()
                             : " Pose: \"Pose::" + name + "\", \"CharacterPose\" {\n" + body + " }\n") +
               "}\n";
    }
    return body;
}

TEST_F(KVizReaderViz6RigTest, CharacterPosesNestEightDeepAtMost) {
    // The factory is not set on a reader but through a free function, so the previous one is kept
    // here and put back further down.
    const KVizNestedViz5ReaderFactory previous = KVizImporterSetNestedViz5ReaderFactory(&NestedReader);
    // 8 is the last depth read whole and 9 the first that is cut. At 40 there are still eight
    // levels and a scene, so the limit ends the nesting without failing the read.
    const struct {
        int mDepth;
        int mLevelsRead;
    } cases[] = {{3, 3}, {8, 8}, {9, 8}, {40, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.mDepth));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        // One level more than the depth, because the innermost level carries no pose: four levels
        // make three nested poses.
        KVizScene* scene = ReadText("nested" + std::to_string(c.mDepth) + ".viz",
                                    NestedPoses(c.mDepth + 1), reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        int levels = 0;
        // Steps from each scene into the scene of its first pose. The counter goes up only after
        // the body, so on the first turn it is 0 and the pose's scene must hold "Level2". The walk
        // ends at the first scene without a character pose.
        for (KVizScene* at = scene; at && at->GetCharacterPoseCount() > 0; ++levels) {
            KVizCharacterPose* pose = at->GetCharacterPose(0);
            at = pose->GetPoseScene();
            ASSERT_NE(at, nullptr);
            // Each body gave its pose the node it holds.
            EXPECT_NE(at->FindNodeByName(("Level" + std::to_string(levels + 2)).c_str()), nullptr);
        }
        EXPECT_EQ(levels, c.mLevelsRead);
    }

    // Without a reader for the bodies a character pose cannot be read: it is left out.
    KVizImporterSetNestedViz5ReaderFactory(nullptr);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = ReadText("nested_none.viz", NestedPoses(2), reader);
    // Put back before the first assertion, so that a failure here cannot leave later tests without
    // a factory.
    KVizImporterSetNestedViz5ReaderFactory(previous);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetCharacterPoseCount(), 0);
    KString info;
    reader.GetInfoString(info);
    // Find gives a position, so 0 already counts as found; a text that is not there gives a
    // negative number.
    EXPECT_GE(info.Find("character pose could not be read"), 0) << info.Buffer();
}

// Each case must still give a scene, so a bad field costs at most the object it belongs to and not
// the whole read. A warning is checked only where the table names one.
TEST_F(KVizReaderViz6RigTest, HostileRigFieldsGiveWarningsNeverACrash) {
    const std::string header =
        "Definitions: {\n ObjectType: \"Model\" {\n }\n ObjectType: \"Pose\" {\n }\n"
        " ObjectType: \"Constraint\" {\n }\n}\n";
    const struct {
        const char* mName;
        std::string mObjects;
        const char* mWarning;  // null: none asked for
    } cases[] = {
        {"huge pose count",
         " Pose: \"Pose::P\", \"RestPose\" {\n NbPoseNodes: 2147483647\n"
         " PoseNode: {\n Node: \"Model::A\"\n }\n }\n",
         "a pose names more entries than it holds"},
        {"negative pose count", " Pose: \"Pose::P\", \"BindPose\" {\n NbPoseNodes: -5\n }\n",
         "a pose names more entries than it holds"},
        {"pose entry without block or values",
         " Pose: \"Pose::P\", \"BindPose\" {\n NbPoseNodes: 3\n PoseNode: 1\n"
         " PoseNode: {\n Matrix: 1\n }\n PoseNode: {\n Node: 7\n }\n }\n",
         nullptr},
        {"links of unknown names and odd values",
         " Constraint: \"Constraint::C\", \"Character\" {\n BASE: {\n LINK: \"Nowhere\" {\n }\n"
         " LINK: \"Hips\" 5\n LINK: \"Hips\" {\n ROTATIONSPACE: 3\n MIN: \"x\"\n }\n }\n"
         " SPINE: 1\n PROPS: {\n LINK: {\n }\n LINK: {\n }\n LINK: {\n }\n LINK: {\n }\n"
         " LINK: {\n }\n LINK: {\n }\n LINK: {\n }\n }\n }\n",
         nullptr},
        {"parent offsets short of values",
         " Constraint: \"Constraint::F\", \"Parent-Child\" {\n Properties60: {\n"
         " Property: \"X.Offset R\", \"Vector3D\", \"\",1,1,1\n }\n Version: 101\n Offset: 1\n }\n",
         nullptr},
    };
    // Added to every case. The lines name a missing source, a missing destination and an empty
    // property; in the cases that do not define the character "C", its lines point at a missing
    // object as well.
    const std::string connections =
        "Connections: {\n Connect: \"OP\", \"Model::Ghost\", \"Constraint::C\", \"HipsLink\"\n"
        " Connect: \"OP\", \"Model::A\", \"Constraint::Ghost\", \"HipsLink\"\n"
        " Connect: \"OP\", \"Model::A\", \"Constraint::C\", \"\"\n}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizReaderViz6 reader(mManager.get(), nullptr);
        // All cases use one file name, and each turn overwrites the file of the turn before.
        KVizScene* scene = ReadText("hostile.viz",
                                    header + "Objects: {\n Model: \"Model::A\", \"Null\" {\n }\n" +
                                        c.mObjects + "}\n" + connections,
                                    reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        KString info;
        reader.GetInfoString(info);
        if (c.mWarning) {
            EXPECT_GE(info.Find(c.mWarning), 0) << info.Buffer();
        }
        // The only node is "A", and no case has more than one pose entry that names it. A count of
        // 2147483647 must therefore not turn into entries, and the bad entries must not be kept.
        for (int i = 0; i < scene->GetPoseCount(); ++i) EXPECT_LE(scene->GetPose(i)->GetCount(), 1);
    }
}

}  // namespace
