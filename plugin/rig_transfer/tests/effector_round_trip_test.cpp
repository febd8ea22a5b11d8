/*
 * Checks how the animation of chain effectors is sampled into curves on export and brought back on
 * import. In the host an effector hangs under its chain root, while in the file it hangs under the
 * last bone, so its local keys have to be worked out anew when it changes parent. The tests key a
 * host rig, run the plotting passes and compare global matrices or curve keys frame by frame. Host
 * poses depend on the play control's current frame, a state shared by the helpers and the
 * plotting, so it is moved before a pose is read.
 */
#include <gtest/gtest.h>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "io/kviz_stream_options.h"
#include "plugin/converters/object_converter.h"
#include "plugin/export/export_effectors.h"
#include "rig_transfer_fixture.h"
#include "scene/kviz_scene_settings.h"

using namespace rig_transfer_test;
using Halvex::CValue;

namespace effector_round_trip_test {

// Both ends are included, which gives 12 samples.
constexpr int kFirstFrame = 1;
constexpr int kLastFrame = 12;
// Ties host frames to file times in FrameTime, so it has to match the rate used by the export.
constexpr double kRate = 30.0;
// In the order of the first six transform curves, so an index here is also a curve index: 0 is
// posx, 1 is posy and 5 is rotz.
const wchar_t* const kTransformParameters[] = {L"posx", L"posy", L"posz", L"rotx", L"roty", L"rotz"};

// Adds a curve to one named transform parameter. The first number of a pair is a host frame and
// the second the value.
void KeyParameter(const Halvex::X3DObject& object, const wchar_t* name, std::initializer_list<std::pair<double, double>> keys) {
    Halvex::Parameter parameter = Halvex::ProjectItem(object).GetParameter(name);
    Halvex::CRef curve;
    parameter.AddFCurve(20, curve);
    for (const auto& key : keys) Halvex::FCurve(curve).AddKey(Halvex::CTime(key.first), CValue(key.second), 2);
}

// The pose reads below take no time argument, so the frame has to be set here before them.
void PutFrame(double frame) {
    Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"Current").PutValue(CValue(frame));
}

// Frame 0 is time zero, frame 15 is half a second and frame 30 is one second.
KTime FrameTime(int frame) {
    KTime time;
    time.SetSeconds(frame / kRate);
    return time;
}

// The bones swing and the effector moves and turns on its own, every channel keyed.
HostRig AnimatedChain() {
    HostRig rig = BuildHostRig();
    KeyParameter(rig.bones[0], L"rotz", {{kFirstFrame, 0.0}, {kLastFrame, 50.0}});
    KeyParameter(rig.bones[1], L"rotz", {{kFirstFrame, 10.0}, {kLastFrame, -40.0}});
    KeyParameter(rig.bones[2], L"roty", {{kFirstFrame, 0.0}, {kLastFrame, 25.0}});
    // One row per entry of kTransformParameters, holding the value at the first and at the last
    // frame. Row 0 moves posx from 12 to 6; row 4 keys roty with 5 at both ends, so it has keys
    // but does not change.
    const double ends[6][2] = {{12.0, 6.0}, {0.0, 4.0}, {0.0, -2.0}, {0.0, 30.0}, {5.0, 5.0}, {0.0, 90.0}};
    for (int c = 0; c < 6; ++c)
        KeyParameter(rig.effector, kTransformParameters[c], {{kFirstFrame, ends[c][0]}, {kLastFrame, ends[c][1]}});
    return rig;
}

// The per-node export of the chain's animation: every node's local values keyed at every frame.
void ExportNodeAnimation(RigExport& exporter) {
    for (PluginNode* node : exporter.Nodes().Nodes()) {
        // Serves here just to reach the node's take node, whose curves are filled below.
        ObjectConverter converter(nullptr);
        KFCurve* curves[kTransformCurveCount];
        GetTransformCurves(converter.GetTakeNode(node), curves);
        for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
            PutFrame(frame);
            // Built again after each PutFrame, so that it reads the pose of the frame just set.
            KinematicsConverter kinematics(node->GetHostRef());
            // Translation fills places 0 to 2, rotation 3 to 5 and scaling 6 to 8, the same order
            // as the curves.
            double values[kTransformCurveCount];
            kinematics.GetLocalTranslation(values);
            kinematics.GetLocalRotation(values + 3);
            kinematics.GetLocalScaling(values + 6);
            for (int c = 0; c < kTransformCurveCount; ++c)
                if (curves[c]) InsertPlottedKey(*curves[c], FrameTime(frame), values[c]);
        }
    }
    // The take covers frames 1 to 12 and is made current. The import side selects it by the same
    // name.
    KVizTakeRecord record;
    record.mName = "Take 001";
    record.mLocalTimeSpan = {FrameTime(kFirstFrame), FrameTime(kLastFrame)};
    record.mReferenceTimeSpan = record.mLocalTimeSpan;
    exporter.Scene()->SetTakeInfo(record);
    exporter.Scene()->SetCurrentTakeName("Take 001");
}

// The outer index is the frame counted from kFirstFrame, so frame 1 is at 0; the inner index of
// bones is the bone.
struct HostPoses {
    std::vector<std::vector<KVizAffineMatrix>> bones;  // per frame
    std::vector<KVizAffineMatrix> effector;
};

HostPoses SampleHost(const HostRig& rig) {
    HostPoses poses;
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
        PutFrame(frame);
        poses.bones.emplace_back();
        for (const Halvex::X3DObject& bone : rig.bones) poses.bones.back().push_back(HostGlobalMatrix(bone, false));
        poses.effector.push_back(HostGlobalMatrix(rig.effector, false));
    }
    // Leaves the play control at the first frame, not at the frame it had before the call.
    PutFrame(kFirstFrame);
    return poses;
}

long PlayControlValue(const wchar_t* name) {
    return static_cast<long>(Halvex::Application().GetActiveProject().GetPlayControl().GetParameterValue(name));
}

}  // namespace effector_round_trip_test

using namespace effector_round_trip_test;

// Compares the poses seen in the host before the export with those of the nodes after the file is
// read and the effector plotted again.
TEST_F(RigTransferTest, PlottedEffectorReimportsWithEveryFramesTransforms) {
    const HostRig exportedRig = AnimatedChain();
    // Sampled before anything is exported, as the matrices must outlive the host scene that
    // FreshHost replaces.
    const HostPoses host = SampleHost(exportedRig);
    {
        RigExport exporter;
        exporter.AddHostScene();
        ExportNodeAnimation(exporter);
        // Plotting steps through frames by way of the play control, so its range, key and current
        // frame are noted here and must be the same afterwards.
        const long before[] = {PlayControlValue(L"In"), PlayControlValue(L"Out"), PlayControlValue(L"Key"), PlayControlValue(L"Current")};
        PlotEffectors(exporter.Nodes(), exporter.Manager(), *exporter.Manager().GetOptionSets());
        const long after[] = {PlayControlValue(L"In"), PlayControlValue(L"Out"), PlayControlValue(L"Key"), PlayControlValue(L"Current")};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
        PluginNode* effector = exporter.Node("arm_eff");
        ASSERT_TRUE(effector->IsEffector());
        EXPECT_EQ(effector->GetSkeleton()->GetSkeletonType(), KVizSkeleton::eLimbNode);
        // The plotting has moved the effector from the chain root to the last bone.
        EXPECT_EQ(effector->GetParent(), exporter.Node("arm_bone3"));
        ASSERT_TRUE(exporter.Write(Path("chain.viz")));
    }

    FreshHost();
    // The same rig without keys, so that motion found after the import comes from the file.
    BuildHostRig();
    RigImport importer;
    ASSERT_TRUE(importer.Read(Path("chain.viz")));
    importer.Scene()->SetCurrentTakeName("Take 001");
    // The skeleton preparation puts the effector under its chain root, as the host has it, and
    // remembers where the file had it.
    PluginNode* effector = importer.Node("arm_eff");
    PluginNode* root = importer.Node("arm_root");
    ASSERT_NE(effector, nullptr);
    ASSERT_EQ(effector->GetParent(), importer.Node("arm_bone3"));
    // After AddChild, GetParent gives the chain root, yet the keys from the file are still local
    // to arm_bone3. The file parent tells PlotEffectorAnimation which space to convert them from;
    // without the conversion the global poses compared below would shift.
    effector->SetFileParent(importer.Node("arm_bone3"));
    effector->SetEffector(true);
    root->AddChild(effector);
    importer.PlotEffectorAnimation(importer.Nodes(), importer.Scene()->GetRootNode(), &importer.Manager());

    const char* const bones[] = {"arm_bone1", "arm_bone2", "arm_bone3"};
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
        // Turns the frame into the index used by SampleHost: frame 1 is 0 and frame 12 is 11.
        const std::size_t at = static_cast<std::size_t>(frame - kFirstFrame);
        for (std::size_t b = 0; b < 3; ++b)
            EXPECT_TRUE(MatrixNear(importer.Node(bones[b])->EvaluateGlobalTransformAtTime(FrameTime(frame)), host.bones[at][b], 1e-4))
                << bones[b] << " frame " << frame;
        EXPECT_TRUE(MatrixNear(effector->EvaluateGlobalTransformAtTime(FrameTime(frame)), host.effector[at], 1e-4)) << "frame " << frame;
    }
}

// Two chains with different key ranges, frames 0 to 5 and 3 to 30, and one animated channel each.
// Both effectors are sampled over the joined range, but just the keyed channel of each may receive
// keys.
TEST_F(RigTransferTest, EffectorPlottingSamplesTheUnionOfKeyRangesAndOnlyAnimatedChannels) {
    HostRig first = BuildHostRig();
    Halvex::ChainRoot other = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot())
                                  .Add3DChain(Halvex::MATH::CVector3(0, 5, 0), Halvex::MATH::CVector3(3, 5, 0),
                                              Halvex::MATH::CVector3(0, 0, 1), L"leg");
    KeyParameter(first.effector, L"posx", {{0, 12.0}, {5, 10.0}});
    KeyParameter(other.GetEffector(), L"rotz", {{3, 0.0}, {30, 90.0}});
    RigExport exporter;
    exporter.AddHostScene();
    PlotEffectors(exporter.Nodes(), exporter.Manager(), *exporter.Manager().GetOptionSets());
    KFCurve* armCurves[kTransformCurveCount];
    KFCurve* legCurves[kTransformCurveCount];
    GetTransformCurves(exporter.Node("arm_eff")->GetCurrentTakeNode(), armCurves);
    GetTransformCurves(exporter.Node("leg_eff")->GetCurrentTakeNode(), legCurves);
    for (int c = 0; c < kTransformCurveCount; ++c) {
        ASSERT_NE(armCurves[c], nullptr);
        // The arm has keys on posx, curve 0, and the leg on rotz, curve 5; the other curves must
        // exist on the arm but stay empty.
        EXPECT_EQ(armCurves[c]->GetKeyCount() > 0, c == 0) << c;
        EXPECT_EQ(legCurves[c]->GetKeyCount() > 0, c == 5) << c;
    }
    // Both are sampled over frames 0 to 30: the leg before frame 3, where its own keys start (the
    // reducer keeps one key of the constant run before it).
    EXPECT_EQ(armCurves[0]->GetKeyTime(0).Get(), 0);
    EXPECT_LT(legCurves[5]->GetKeyTime(0).Get(), FrameTime(3).Get());
    EXPECT_NEAR(legCurves[5]->Evaluate(FrameTime(30)), 90.0, 1e-3);
    // The arm's last host key is at frame 5, so its value holds from there to frame 30.
    EXPECT_NEAR(armCurves[0]->Evaluate(FrameTime(30)), armCurves[0]->Evaluate(FrameTime(5)), 1e-5);

    // Without animation the effectors still move under their last bones, with no keys.
    FreshHost();
    BuildHostRig();
    // Set before the exporter is built, so that this export runs without animation.
    SetOption(8, CValue(false));
    RigExport still;
    still.AddHostScene();
    PlotEffectors(still.Nodes(), still.Manager(), *still.Manager().GetOptionSets());
    EXPECT_EQ(still.Node("arm_eff")->GetParent(), still.Node("arm_bone3"));
    KVizVec4 translation;
    still.Node("arm_eff")->GetLclTranslation(translation);
    // Measured from arm_bone3, the new parent, and no longer from the chain root.
    EXPECT_NEAR(translation[0], 4.0, 1e-9);
}

// Neither the host's rate of 0 nor the option's -5 can turn frames into seconds, so the plotting
// must use 30 instead.
TEST_F(RigTransferTest, ZeroRatesFallBackAndThePlayControlComesBack) {
    HostRig rig = BuildHostRig();
    KeyParameter(rig.effector, L"posy", {{2, 0.0}, {4, 1.0}});
    Halvex::Property playControl = Halvex::Application().GetActiveProject().GetPlayControl();
    playControl.GetParameter(L"Rate").PutValue(CValue(0.0));
    SetOption(7, CValue(-5.0f));
    RigExport exporter;
    exporter.AddHostScene();
    PlotEffectors(exporter.Nodes(), exporter.Manager(), *exporter.Manager().GetOptionSets());
    KFCurve* curves[kTransformCurveCount];
    GetTransformCurves(exporter.Node("arm_eff")->GetCurrentTakeNode(), curves);
    // Stops the test on an empty curve, since the index of the last key below would be -1.
    ASSERT_GT(curves[1]->GetKeyCount(), 0);
    // The last host key is at frame 4, which at 30 frames a second is about 0.133 seconds.
    EXPECT_NEAR(curves[1]->GetKeyTime(curves[1]->GetKeyCount() - 1).GetSeconds(), 4.0 / 30.0, 1e-6);
    // This test sets neither value, so they must be what the play control held before the
    // plotting.
    EXPECT_EQ(PlayControlValue(L"In"), 1);
    EXPECT_EQ(PlayControlValue(L"Out"), 100);
}

// The host bone is turned by 90 and so does not match the file's node. The converted animation
// must keep that difference constant while the bone follows the node's motion.
TEST_F(RigTransferTest, RemappedChainElementAnimationDrivesItsHostBone) {
    HostRig rig = BuildHostRig();
    Rotate(rig.bones[0], 90.0);
    RigImport importer;
    PluginNode* root = importer.AddNode("arm_root");
    PluginNode* bone = importer.AddNode("arm_bone1", root);
    importer.BindScene();
    bone->SetRemappedChainElement(true);
    ObjectConverter converter(nullptr);
    KFCurve* curves[kTransformCurveCount];
    GetTransformCurves(converter.GetTakeNode(bone), curves);
    ASSERT_NE(curves[5], nullptr);
    // Curve 5 is rotz, going from 0 at the start to 30 at one second. Frame 15 below tests a time
    // between the two keys.
    InsertPlottedKey(*curves[5], FrameTime(0), 0.0);
    InsertPlottedKey(*curves[5], FrameTime(30), 30.0);
    // The fixed offset from the node's rest pose N to the host pose H, that is inverse(N) * H. At
    // rest the product N * inverse(N) * H gives H, so the motion starts from the host's pose.
    const KVizAffineMatrix correction = bone->EvaluateGlobalTransform().Inverse() * HostGlobalMatrix(rig.bones[0], false);
    std::vector<KVizAffineMatrix> wanted;
    // Worked out before ConvertChainAnimation, which changes the curves these poses are evaluated
    // from.
    for (const int frame : {0, 15, 30}) wanted.push_back(bone->EvaluateGlobalTransformAtTime(FrameTime(frame)) * correction);

    importer.ConvertChainAnimation(importer.Nodes(), importer.Scene()->GetRootNode(), &importer.Manager());
    int at = 0;
    for (const int frame : {0, 15, 30})
        EXPECT_TRUE(MatrixNear(bone->EvaluateGlobalTransformAtTime(FrameTime(frame)), wanted[static_cast<std::size_t>(at++)], 1e-4))
            << "frame " << frame;
}
