// The VIZ 6 reader's rig: constraints with the parent constraint's offsets, bind and rest poses,
// characters with links, rotation spaces, parameters, control sets and input, and character
// poses. Round trips with the writer in every mode, hand-written files for the read rules, and
// hostile files that must end in warnings, never in a crash.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_compare_rig.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "platform/local_time.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_constraint_aim.h"
#include "rigging/kviz_constraint_parent.h"

namespace {

class KVizReaderViz6RigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_viz6rig_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mFolder = made;
        mManager = std::make_unique<KVizSdkManager>();
        SYSTEMTIME fixed{2026, 12, 1, 14, 1, 2, 3, 456};
        PlatformFixLocalTime(&fixed);
    }
    void TearDown() override {
        PlatformFixLocalTime(nullptr);
        mManager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

    bool Write(KVizScene* scene, const std::string& path, int mode) {
        KVizWriterViz6 writer(mManager.get(), nullptr);
        writer.SetFileMode(mode);
        if (!writer.FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = writer.GetWriteOptions();
        const bool written = writer.Write(scene, options);
        options->Destroy();
        return writer.FileClose() && written;
    }

    // Reads the file into a new scene under its own options, changed by `adjust`; null when it
    // cannot be opened or read.
    KVizScene* Read(const std::string& path, KVizReaderViz6& reader,
                    const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        if (!reader.FileOpen(path.c_str())) return nullptr;
        KVizStreamOptions* options = reader.GetReadOptions(true);
        if (!options) return nullptr;
        if (adjust) adjust(*options);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader.Read(scene, options);
        options->Destroy();
        return read ? scene : nullptr;
    }

    KVizScene* ReadText(const std::string& name, const std::string& text, KVizReaderViz6& reader,
                        const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        const std::string path = Path(name);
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
        EXPECT_TRUE(viz6_test::WriteImage(image));
        viz6_test::AddLookAndRig(manager, scene, image);
        KVizNode* body = scene->FindNodeByName("Body");
        KVizNode* arm = scene->FindNodeByName("Arm");
        KVizNode* null = scene->FindNodeByName("Null");

        auto* follow = static_cast<KVizConstraintParent*>(scene->GetSrcObject(KVizConstraint::ClassId, 0));
        KVizProperty::Create(follow, "Body.Offset R", DTVector3D, "").Set(kOffsetR, eVizValueDouble3);
        KVizProperty::Create(follow, "Body.Offset T", DTVector3D, "").Set(kOffsetT, eVizValueDouble3);
        KVizConstraintAim* aim = KVizConstraintAim::Create(&manager, "Look");
        aim->FindProperty("Constrained Object", true).ConnectSrcObject(null);
        scene->ConnectSrcObject(aim);

        KVizCharacter* hero = scene->GetCharacter(0);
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
        hero->FindProperty("Posture", true).Set(&biped, eVizValueEnum);
        const double hipsOffset[3] = {0.5, 1.5, 2.5};
        hero->FindProperty("HipsTOffset", true).Set(hipsOffset, eVizValueDouble3);

        const int index = scene->CreateControlSetPlug("Hero_Ctrl");
        KVizControlSetPlug* plug = scene->GetControlSetPlug(index);
        plug->GetLinkProperty(0).ConnectSrcObject(body);
        plug->GetEffectorProperty(0).ConnectSrcObject(arm);
        hero->ConnectSrcObject(plug);
        return scene;
    }

    static constexpr double kOffsetR[3] = {10.0, 20.0, 30.0};
    static constexpr double kOffsetT[3] = {1.0, 2.0, 3.0};

    std::filesystem::path mFolder;
    std::unique_ptr<KVizSdkManager> mManager;
};

TEST_F(KVizReaderViz6RigTest, RigReadsBackEqualInEveryModeAndStaysStable) {
    KVizScene* written = RigScene();
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("rig" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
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
        EXPECT_EQ(read->GetPoseCount(), 2);
        auto* follow =
            dynamic_cast<KVizConstraintParent*>(read->GetSrcObject(KVizConstraint::ClassId, 0));
        ASSERT_NE(follow, nullptr);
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

}  // namespace
