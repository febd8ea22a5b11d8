// The per-node walk: timing handed to the converters, limits, rotation order and pivots copied
// from the host, the converter's exports, and the preparation of the pivot sets.
#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "export_test_support.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_camera.h"
#include "scene_text.h"

using namespace export_test;

namespace export_node_walk_test {

// Notes what the walk asks of it.
class RecordingConverter : public ObjectConverter {
public:
    // The vector belongs to the fixture and is shared by the converters of a test, so the order of
    // its entries is the order in which the walk called them.
    explicit RecordingConverter(PluginNode* node, std::vector<std::string>& calls) : ObjectConverter(node), calls_(calls) {}
    // The status text is noted at the moment of the call, so an entry also shows that the walk had
    // set the status before it started the object's export.
    void ExportObject() override {
        calls_.push_back(std::string("object ") + GetNode()->GetName() + " " + ProgressReporter::Instance().Current().statusText);
    }
    void ExportAnimation() override { calls_.push_back(std::string("animation ") + GetNode()->GetName()); }

private:
    std::vector<std::string>& calls_;
};

// Gives the tests bound nodes whose converters write into one list of calls.
class ExportNodeWalk : public ExportTest {
protected:
    // A node for the host object, with a recording converter, under the parent.
    PluginNode* Node(ExportConverter& converter, const char* name, const char* hostPath, KVizNode* parent) {
        // Bound so that the walk exports it: the host reference is the object and the host object
        // is the scene, and IsExportedNode wants the class names of the two to differ.
        PluginNode* node = converter.Manager().CreateNode(name);
        node->SetHostRef(SceneText::FindByPath(hostPath), false);
        node->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
        // The pointer is not kept: the base constructor ties the converter to the node, where the
        // walk finds it through GetConverter.
        new RecordingConverter(node, calls_);
        parent->AddChild(node);
        return node;
    }

    // Emptied by hand between the rounds of a test that exports more than once.
    std::vector<std::string> calls_;
};

// The arm gets a different number for each pivot value that is set, so that a swapped axis or a
// mixed-up vector shows; the hand has none and stands for the neutral case.
const char* const kWalkScene = R"(
object model rig
object null rig/arm
set rig/arm rotorder i:5
set rig/arm pposx d:1
set rig/arm pposy d:2
set rig/arm pposz d:3
set rig/arm protx d:10
set rig/arm proty d:20
set rig/arm protz d:30
set rig/arm psclx d:2
object null rig/arm/hand
)";

}  // namespace export_node_walk_test

using namespace export_node_walk_test;

// Runs the same tree with animation export on and off. The tree is root, unbound, arm, hand, scene
// node, each below the one before, so exported and skipped nodes alternate and a skipped node must
// not stop the walk from reaching its children.
TEST_F(ExportNodeWalk, ExportsEveryBoundNodeParentsFirst) {
    ASSERT_TRUE(BuildScene(kWalkScene));
    for (const bool animation : {true, false}) {
        SetOption(kExportAnimation, Halvex::CValue(animation));
        calls_.clear();
        ExportConverter converter(true);
        KVizScene* scene = converter.Manager().CreateKVizScene();
        KVizNode* unbound = converter.Manager().CreateNode("unbound");
        scene->GetRootNode()->AddChild(unbound);
        PluginNode* arm = Node(converter, "rig:arm", "rig/arm", unbound);
        PluginNode* hand = Node(converter, "rig:hand", "rig/arm/hand", arm);
        // A node bound to the host scene itself is no object of it.
        PluginNode* sceneNode = converter.Manager().CreateNode("scene");
        // Reference and host object are both the scene here, so their class names are equal and
        // the node is passed over although it has a converter.
        sceneNode->SetHostRef(Halvex::Application().GetActiveProject().GetActiveScene(), false);
        sceneNode->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
        new RecordingConverter(sceneNode, calls_);
        hand->AddChild(sceneNode);
        // The maximum lies above the five steps of one walk. Both rounds expect the value 5, so
        // the count has to start again for the second one.
        ProgressReporter::Instance().SetMaximum(10, true);
        converter.ExportNodes(scene->GetRootNode(), 12.0f, 60.0f, 24.0f);
        // The status shows the host's form of the name: the node's "rig:arm" is reported as
        // "rig.arm".
        std::vector<std::string> expected = {"object rig:arm Processing element: rig.arm"};
        if (animation) expected.push_back("animation rig:arm");
        expected.push_back("object rig:hand Processing element: rig.hand");
        if (animation) expected.push_back("animation rig:hand");
        EXPECT_EQ(calls_, expected);
        // One step per node visited, the root and the unbound ones included.
        EXPECT_EQ(ProgressReporter::Instance().Current().value, 5);
        // The hand is the deepest exported node, so its timing shows that the values reach nodes
        // below the first. Frames 12 and 60 at 24 frames per second are 0.5 and 2.5 seconds. The
        // expected values are written as a product with 1/24, as the walk computes them, because
        // the comparison of the floats is exact.
        const ObjectConverter* timing = hand->GetConverter();
        EXPECT_EQ(timing->GetFrameRate(), 24.0f);
        EXPECT_EQ(timing->GetStartTime(), 12.0f * (1.0f / 24.0f));
        EXPECT_EQ(timing->GetStopTime(), 60.0f * (1.0f / 24.0f));
    }
}

// The host's pivot position, rotation and scaling arrive as the geometric transform of pivot set
// 0, and the rotation order keeps its host number.
TEST_F(ExportNodeWalk, CopiesRotationOrderAndPivots) {
    ASSERT_TRUE(BuildScene(kWalkScene));
    ExportConverter converter(true);
    KVizScene* scene = converter.Manager().CreateKVizScene();
    PluginNode* arm = Node(converter, "rig:arm", "rig/arm", scene->GetRootNode());
    PluginNode* hand = Node(converter, "rig:hand", "rig/arm/hand", arm);
    converter.ExportNodes(scene->GetRootNode(), 1.0f, 100.0f, 30.0f);
    // Starts at a value other than the expected 5, so an order that is never written fails the
    // test.
    int order = -1;
    arm->GetRotationOrder(0, order);
    EXPECT_EQ(order, 5);
    const KVizVec4 translation = arm->GetGeometricTranslation(0);
    const KVizVec4 rotation = arm->GetGeometricRotation(0);
    const KVizVec4 scaling = arm->GetGeometricScaling(0);
    EXPECT_EQ((std::vector<double>{translation[0], translation[1], translation[2]}), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ((std::vector<double>{rotation[0], rotation[1], rotation[2]}), (std::vector<double>{10, 20, 30}));
    // Only the x scaling is set in the scene; y and z have to come out as 1, not 0.
    EXPECT_EQ((std::vector<double>{scaling[0], scaling[1], scaling[2]}), (std::vector<double>{2, 1, 1}));
    // An object without pivots keeps neutral ones.
    EXPECT_EQ(hand->GetGeometricScaling(0)[0], 1.0);
    EXPECT_EQ(hand->GetGeometricTranslation(0)[0], 0.0);
}

// Set 0 is copied into set 1 before a camera's geometric transform in set 0 is made neutral. The
// offset must therefore survive in set 1; with the steps the other way round both sets would be
// neutral.
TEST(ExportPivotSets, CamerasAndLightsLoseTheirGeometricOffsetInSetZero) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* group = manager.CreateKVizNode("group");
    KVizNode* camera = manager.CreateKVizNode("camera");
    camera->SetNodeAttribute(manager.CreateKVizCamera());
    scene->GetRootNode()->AddChild(group);
    group->AddChild(camera);
    // Both nodes get the same values, so what differs afterwards comes from the camera attribute
    // alone.
    for (KVizNode* node : {group, camera}) {
        node->SetGeometricTranslation(0, KVizVec4(1, 2, 3, 1));
        node->SetGeometricRotation(0, KVizVec4(10, 0, 0, 1));
        node->SetRotationOrder(0, 3);
        node->SetPreRotation(0, KVizVec4(0, 45, 0, 1));
        // A pivot state other than 0, so that the zeros expected below prove a reset.
        node->SetPivotState(0, 1);
    }
    EXPECT_TRUE(PreparePivotSets(scene->GetRootNode()));
    EXPECT_EQ(camera->GetGeometricTranslation(0)[0], 0.0);
    EXPECT_EQ(camera->GetGeometricRotation(0)[0], 0.0);
    EXPECT_EQ(camera->GetGeometricScaling(0)[2], 1.0);
    // The values given to set 0 above, now found in set 1: z offset 3 and x rotation 10.
    EXPECT_EQ(camera->GetGeometricTranslation(1)[2], 3.0);
    EXPECT_EQ(camera->GetGeometricRotation(1)[0], 10.0);
    for (KVizNode* node : {group, camera}) {
        int order = -1;
        node->GetRotationOrder(1, order);
        EXPECT_EQ(order, 3);
        EXPECT_EQ(node->GetPreRotation(1)[1], 45.0);
        EXPECT_EQ(node->GetPivotState(0), 0);
        EXPECT_EQ(node->GetPivotState(1), 0);
        EXPECT_TRUE(node->GetLimits().GetRotationLimitActive());
    }
    // The group is neither: its set 0 keeps the offset.
    EXPECT_EQ(group->GetGeometricTranslation(0)[1], 2.0);
    EXPECT_EQ(group->GetGeometricTranslation(1)[1], 2.0);
}

// The result tells only whether a light or camera was met, so it is false here although the node's
// values are copied all the same.
TEST(ExportPivotSets, TreeWithoutCamerasOrLightsCopiesSetZero) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* node = manager.CreateKVizNode("a");
    scene->GetRootNode()->AddChild(node);
    node->SetScalingPivot(0, KVizVec4(4, 5, 6, 1));
    node->SetQuaternionInterpolate(0, true);
    EXPECT_FALSE(PreparePivotSets(scene->GetRootNode()));
    EXPECT_EQ(node->GetScalingPivot(1)[1], 5.0);
    EXPECT_TRUE(node->GetQuaternionInterpolate(1));
    EXPECT_TRUE(node->GetLimits().GetRotationLimitActive());
    // A null root is allowed and counts as a tree without lights or cameras.
    EXPECT_FALSE(PreparePivotSets(nullptr));
}

// The walk reads a node's kinematics once for its limits, pivots, local transform and animation:
// an animated object exported through it keeps its keys and its value at the current frame.
TEST_F(ExportNodeWalk, AnimatedObjectKeepsItsKeysAndCurrentValue) {
    // The x position is animated and y is a constant 2, so both ways for a value to reach the
    // local translation are covered.
    ASSERT_TRUE(BuildScene("object null thing\nset thing posy d:2\n"));
    Halvex::X3DObject thing(SceneText::FindByPath("thing"));
    Halvex::CRef made;
    ASSERT_TRUE(thing.GetParameter(L"posx").AddFCurve(20, made).Succeeded());
    Halvex::FCurve curve(made);
    // The keys are 0, 4 and 8 at times 0, 1 and 2. They lie on one line, so the value at time 1 is
    // 4.
    for (int k = 0; k < 3; ++k) curve.AddKey(Halvex::CTime(k), Halvex::CValue(4.0 * k), 2);
    ExportConverter converter(true);
    KVizScene* scene = converter.Manager().CreateKVizScene();
    PluginNode* node = converter.Manager().CreateNode("thing");
    node->SetHostRef(thing, false);
    node->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
    // A real converter in place of the recording one, since the keys and the local transform
    // themselves are checked here.
    new GeometryConverter(&converter.Manager(), node);
    scene->GetRootNode()->AddChild(node);
    converter.ExportNodes(scene->GetRootNode(), 0.0f, 2.0f, 30.0f);
    // The play control's current frame is 1: between the linear keys 0 and 8.
    KVizVec4 translation;
    node->GetLclTranslation(translation);
    EXPECT_EQ(translation[0], 4.0);
    EXPECT_EQ(translation[1], 2.0);
    // The curve is looked up on the node's current take, where the exported x keys are expected.
    KFCurve* x = node->GetCurrentTakeNode()->GetTranslationXCurve();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->GetKeyCount(), 3);
    EXPECT_EQ(x->GetKeyValue(2), 8.0f);
}
