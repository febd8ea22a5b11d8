// The Collada writer's visual scene: node nesting, the transform elements and their sids, the
// geometric pivot node, the single-matrix form, and the instance elements of node attributes.
#include <functional>

#include "core/math/kviz_affine_matrix.h"
#include "formats/collada/tests/collada_writer_scene_support.h"
#include "scene/kviz_null.h"
#include "scene/kviz_skeleton.h"

namespace {

using Nodes = ColladaSceneWriterTest;

// One row of the transform table. mSetUp changes a fresh node, and mExpected holds its transform
// elements in document order, each as element name, sid and content joined by spaces.
struct TransformCase {
    const char* mName;
    std::function<void(KVizNode*)> mSetUp;
    std::vector<std::string> mExpected;
};

// Each case compares the complete list of elements, so a missing, extra or misplaced one fails.
// COLLADA composes a node's transforms in document order, with the last one applied to the points
// first. That is why the XYZ order is written as Z, Y, X.
TEST_F(Nodes, TransformElementsFollowTheNodesValuesInOrder) {
    const TransformCase cases[] = {
        {"identity", [](KVizNode*) {}, {}},
        {"rotation order XYZ",
         [](KVizNode* node) { node->SetLclRotation(KVizVec4(10, 20, 30)); },
         {"rotate rotateZ 0 0 1 30.000000", "rotate rotateY 0 1 0 20.000000",
          "rotate rotateX 1 0 0 10.000000"}},
        {"rotation order XZY",
         [](KVizNode* node) {
             node->SetLclRotation(KVizVec4(10, 20, 30));
             // Order 1 is XZY: X turns first and is written last, giving Y 20, Z 30, X 10. The
             // values stay with their axes and only the sequence changes.
             node->SetRotationOrder(0, 1);
             // The rotation order counts only while rotation is active. The case "rotation not
             // active" sets an order without this call and still gets Z before X.
             node->SetRotationActive(true);
         },
         {"rotate rotateY 0 1 0 20.000000", "rotate rotateZ 0 0 1 30.000000",
          "rotate rotateX 1 0 0 10.000000"}},
        {"rotation order ZYX, one axis",
         [](KVizNode* node) {
             // Axes with a zero angle give no element, so only the Z turn of -45 remains whatever
             // the order.
             node->SetLclRotation(KVizVec4(0, 0, -45));
             node->SetRotationOrder(0, 5);
             node->SetRotationActive(true);
         },
         {"rotate rotateZ 0 0 1 -45.000000"}},
        {"rotation pivot",
         [](KVizNode* node) { node->SetRotationPivot(0, KVizVec4(0, 5, 0)); },
         {"translate rotatePivot 0.000000 5.000000 0.000000",
          "translate rotatePivotInverse -0.000000 -5.000000 -0.000000"}},
        {"every element",
         [](KVizNode* node) {
             // All values differ from their defaults here, which fixes the full sequence: the
             // rotation pivot encloses the orient, rotate and post-rotation elements, and the
             // scaling pivot encloses only the scale.
             node->SetLclTranslation(KVizVec4(1, 2, 3));
             node->SetLclRotation(KVizVec4(0, 15, 0));
             node->SetLclScaling(KVizVec4(2, 2, 0.5));
             node->SetRotationOffset(0, KVizVec4(0.5, 0, 0));
             // A pivot gives two elements, the second undoing the first after the rotation. The
             // inverse negates each component, so a zero is printed as -0.000000, and the text
             // comparison depends on that sign.
             node->SetRotationPivot(0, KVizVec4(0, 0, 1));
             // The pre-rotation becomes the jointOrient elements, Z before X. Its Y angle is zero
             // and is left out.
             node->SetPreRotation(0, KVizVec4(5, 0, 45));
             // The post-rotation enters the node's transform inverted, so 7 degrees about Y is
             // written as -7.
             node->SetPostRotation(0, KVizVec4(0, 7, 0));
             node->SetScalingOffset(0, KVizVec4(0, 0.25, 0));
             node->SetScalingPivot(0, KVizVec4(1, 1, 1));
             node->SetRotationActive(true);
         },
         {"translate translate 1.000000 2.000000 3.000000",
          "translate rotatePivotTranslation 0.500000 0.000000 0.000000",
          "translate rotatePivot 0.000000 0.000000 1.000000",
          "rotate jointOrientZ 0 0 1 45.000000", "rotate jointOrientX 1 0 0 5.000000",
          "rotate rotateY 0 1 0 15.000000", "rotate post-rotationY 0 1 0 -7.000000",
          "translate rotatePivotInverse -0.000000 -0.000000 -1.000000",
          "translate scalePivotTranslation 0.000000 0.250000 0.000000",
          "translate scalePivot 1.000000 1.000000 1.000000",
          "scale scale 2.000000 2.000000 0.500000",
          "translate scalePivotInverse -1.000000 -1.000000 -1.000000"}},
        {"rotations that only limit",
         [](KVizNode* node) {
             node->SetPreRotation(0, KVizVec4(0, 0, 45));
             node->SetPostRotation(0, KVizVec4(0, 7, 0));
             // With this flag the pre- and post-rotation serve the rotation limits alone and do
             // not move the node, so neither is written although rotation is active.
             node->SetUseRotationSpaceForLimitOnly(0, true);
             node->SetRotationActive(true);
         },
         {}},
        {"rotation not active",
         [](KVizNode* node) {
             // Without SetRotationActive the order and the pre-rotation are both ignored: the
             // angles come out in XYZ order, Z 30 then X 10, with no jointOrient element.
             node->SetLclRotation(KVizVec4(10, 0, 30));
             node->SetRotationOrder(0, 2);
             node->SetPreRotation(0, KVizVec4(0, 0, 45));
         },
         {"rotate rotateZ 0 0 1 30.000000", "rotate rotateX 1 0 0 10.000000"}},
        {"values below the tolerance",
         [](KVizNode* node) {
             // Both values lie 5e-7 from their defaults, 0 for translation and 1 for scaling, and
             // count as unchanged.
             node->SetLclTranslation(KVizVec4(5e-7, 0, -5e-7));
             node->SetLclScaling(KVizVec4(1.0000005, 1, 1));
         },
         {}},
        {"animated at rest",
         [](KVizNode* node) {
             // An animation channel addresses its target by sid, so an animated property needs its
             // element even while it rests at the default. Only the animated rotation axis gets
             // one, and a curve with a single key is enough, as the translation shows.
             Animate(node, &KVizTakeNode::GetRotationXCurve, {{0.0, 0.0f}, {1.0, 90.0f}});
             Animate(node, &KVizTakeNode::GetTranslationYCurve, {{0.0, 0.0f}});
             Animate(node, &KVizTakeNode::GetScalingZCurve, {{0.0, 1.0f}, {1.0, 2.0f}});
         },
         {"translate translate 0.000000 0.000000 0.000000", "rotate rotateX 1 0 0 0.000000",
          "scale scale 1.000000 1.000000 1.000000"}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // A new scene for each case keeps one set-up from leaking into the next. The file is
        // simply written again under the same name.
        KVizScene* scene = NewScene();
        c.mSetUp(AddNode(scene, "n"));
        const std::string path = Path("transforms.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        EXPECT_EQ(Transforms(NodeElement(document, "n")), c.mExpected);
    }
}

TEST_F(Nodes, NodesNestAsInTheSceneUnderTheRootsVisualScene) {
    KVizScene* scene = NewScene();
    // The root node has no node element of its own; its name becomes the id of the visual scene.
    scene->GetRootNode()->SetName("world", false);
    KVizNode* a = AddNode(scene, "a");
    AddNode(AddNode(a, "b"), "c");
    AddNode(scene, "d");
    const std::string path = Path("nested.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    xmlNode* visualScene = document.Find("library_visual_scenes/visual_scene#world");
    ASSERT_NE(visualScene, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(document.Find("scene/instance_visual_scene"), "url"),
              "#world");
    // Only a and d are direct children. Nodes b and c must be found deeper, which the parent
    // checks below confirm.
    EXPECT_EQ(ColladaDocument::ChildNames(visualScene), (std::vector<std::string>{"node", "node"}));
    xmlNode* c = NodeElement(document, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(c->parent, "id"), "b");
    EXPECT_EQ(ColladaDocument::Attribute(c->parent->parent, "id"), "a");
    EXPECT_EQ(ColladaDocument::Attribute(c, "name"), "c");
    ExpectWellFormed(path);
}

// A geometric transform affects the node's own geometry and is not inherited, so it is written on
// an extra node beside the children.
TEST_F(Nodes, AGeometricTransformGoesToAPivotNodeWithOneAxisAndAngle) {
    struct Case {
        KVizVec4 mTranslation;
        KVizVec4 mRotation;
        KVizVec4 mScaling;
        // Pivot elements have no sid, hence the two spaces after the element name. The rotation is
        // one axis and angle taken from a quaternion, the angle being twice acos(w): 90 degrees
        // about Z has w = 0.7071, and acos gives 45, doubled to 90. At w = -1 acos gives 180,
        // doubled to 360, and the axis vanishes. Scale appears only when it is not 1.
        std::vector<std::string> mExpected;
    } cases[] = {
        {KVizVec4(1, 2, 3), KVizVec4(), KVizVec4(1, 1, 1),
         {"translate  1.000000 2.000000 3.000000",
          "rotate  0.000000 0.000000 0.000000 0.000000"}},
        {KVizVec4(), KVizVec4(0, 0, 90), KVizVec4(2, 1, 1),
         {"translate  0.000000 0.000000 0.000000", "rotate  0.000000 0.000000 1.000000 90.000000",
          "scale  2.000000 1.000000 1.000000"}},
        // A full turn: w is -1, at the edge of acos's domain.
        {KVizVec4(), KVizVec4(360, 0, 0), KVizVec4(1, 1, 1),
         {"translate  0.000000 0.000000 0.000000",
          "rotate  0.000000 0.000000 0.000000 360.000000"}},
    };
    for (const Case& c : cases) {
        KVizScene* scene = NewScene();
        KVizNode* node = AddNode(scene, "n");
        node->SetGeometricTranslation(0, c.mTranslation);
        node->SetGeometricRotation(0, c.mRotation);
        node->SetGeometricScaling(0, c.mScaling);
        AddNode(node, "child");
        const std::string path = Path("pivot.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        ColladaDocument document(path);
        xmlNode* pivot = NodeElement(document, "n-Pivot");
        ASSERT_NE(pivot, nullptr);
        EXPECT_EQ(ColladaDocument::Attribute(pivot, "name"), "n-Pivot");
        EXPECT_EQ(ColladaDocument::Attribute(pivot->parent, "id"), "n");
        EXPECT_EQ(Transforms(pivot), c.mExpected);
        // The children stay under the node itself.
        EXPECT_EQ(ColladaDocument::Attribute(NodeElement(document, "child")->parent, "id"), "n");
    }
}

TEST_F(Nodes, TheSingleMatrixFormWritesTheLocalMatrixColladaReadsBack) {
    KVizScene* scene = NewScene();
    // The parent is moved and turned so that a world matrix written by mistake would differ from
    // the local one.
    KVizNode* parent = AddNode(scene, "parent");
    parent->SetLclTranslation(KVizVec4(1, 0, 0));
    parent->SetLclRotation(KVizVec4(0, 0, 30));
    KVizNode* node = AddNode(parent, "n");
    node->SetLclTranslation(KVizVec4(1, 2, 3));
    node->SetLclRotation(KVizVec4(10, 20, 30));
    node->SetLclScaling(KVizVec4(2, 1, 0.5));
    // The pivot and the pre-rotation have no elements of their own in this form and must be
    // contained in the matrix.
    node->SetRotationPivot(0, KVizVec4(0, 1, 0));
    node->SetRotationActive(true);
    node->SetPreRotation(0, KVizVec4(0, 45, 0));
    // A node left at identity gets no matrix element at all.
    AddNode(scene, "still");
    // World equals parent world times local, so the parent's inverse times the node's world leaves
    // the local matrix.
    const KVizAffineMatrix expected =
        parent->EvaluateGlobalTransform().Inverse() * node->EvaluateGlobalTransform();

    const std::string path = Path("matrix.dae");
    ASSERT_TRUE(WriteScene(scene, path, [](KVizStreamOptions& options) {
        options.GetOption("SINGLE MATRIX").SetBool(true);
    })) << Messages();
    ColladaDocument document(path);
    EXPECT_TRUE(Transforms(NodeElement(document, "still")).empty());
    const std::vector<std::string> transforms = Transforms(NodeElement(document, "n"));
    ASSERT_EQ(transforms.size(), 1u);
    // rfind with position 0 tests for a prefix: the element and its sid are both called "matrix",
    // and the numbers follow.
    ASSERT_EQ(transforms[0].rfind("matrix matrix ", 0), 0u) << transforms[0];
    const KString text = DaeGetContent(DaeFindChildByName(NodeElement(document, "n"), "matrix"));
    const std::vector<double> values = Numbers(text.Buffer());
    ASSERT_EQ(values.size(), 16u);
    // Row-major for column vectors: the translation ends each of the first three rows.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The scene's matrix is indexed by column first, so the indices are swapped. For r =
            // 0, c = 3 the fourth number is compared with mData[3][0], the X translation.
            EXPECT_NEAR(values[static_cast<std::size_t>(4 * r + c)], expected.mData[c][r], 1e-5)
                << r << "," << c;
        }
    }
}

TEST_F(Nodes, AttributesGiveTheirInstanceOrAWarning) {
    KVizScene* scene = NewScene();
    // A skeleton has no instance element; it shows only as the type JOINT on its node.
    AddNode(scene, "bone")->SetNodeAttribute(KVizSkeleton::Create(mManager.get(), ""));
    AddNode(scene, "empty")->SetNodeAttribute(KVizNull::Create(mManager.get(), ""));
    AddCamera(AddNode(scene, "eye"));
    AddLight(AddNode(scene, "lamp"), KVizLight::ePOINT);
    const std::string path = Path("attributes.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    EXPECT_EQ(ColladaDocument::Attribute(NodeElement(document, "bone"), "type"), "JOINT");
    // The node is also at identity, so with neither transform nor instance its element is empty.
    EXPECT_TRUE(ColladaDocument::ChildNames(NodeElement(document, "empty")).empty());
    EXPECT_TRUE(HasMessage("Warning: Null not supported by COLLADA. Node empty will lose its "
                           "geometric information. The node transforms will be saved."))
        << Messages();
    EXPECT_EQ(ColladaDocument::Attribute(
                  DaeFindChildByName(NodeElement(document, "eye"), "instance_camera"), "url"),
              "#eye-lib");
    EXPECT_EQ(ColladaDocument::Attribute(
                  DaeFindChildByName(NodeElement(document, "lamp"), "instance_light"), "url"),
              "#lamp-lib");
    // The ids here must match the urls above without the leading #, or the instances would point
    // at nothing.
    EXPECT_NE(document.Find("library_cameras/camera#eye-lib"), nullptr);
    EXPECT_NE(document.Find("library_lights/light#lamp-lib"), nullptr);
}

}  // namespace
