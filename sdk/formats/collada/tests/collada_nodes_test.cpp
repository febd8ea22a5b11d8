// The node tree, node transforms and the visual-scene merge.
#include <cmath>

#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_surface_material.h"

namespace {

// Reads small COLLADA documents built from strings and checks the nodes that come out of them:
// local transforms, attributes, materials, parents and logged messages. The first three tests call
// the reader's static conversion functions with plain numbers and need no document. The others
// wrap node markup in a visual scene, read it through the base fixture and look nodes up by name.
// The test that instances one visual scene twice walks the children by index instead, because a
// name alone does not tell which copy is meant.
class ColladaNodesTest : public ColladaTest {};

// The value is local, relative to the parent. Tests that need the placement after rotations,
// pivots and parents use EvaluateGlobalTransform instead.
KVizVec4 Translation(KVizNode* node) {
    KVizVec4 value;
    node->GetLclTranslation(value);
    return value;
}
KVizVec4 Rotation(KVizNode* node) {
    KVizVec4 value;
    node->GetLclRotation(value);
    return value;
}
// The order starts at -1, which no test expects, so a call that left it unwritten would fail the
// comparison rather than pass as order 0.
int Order(KVizNode* node) {
    int order = -1;
    node->GetRotationOrder(0, order);
    return order;
}

// The values are an axis and an angle in degrees, as COLLADA lays them out: "1 0 0 10" turns by 10
// degrees about X. Both strings go in unescaped, so they must not hold quotes or markup.
std::string Rotate(const char* sid, const char* values) {
    return std::string("<rotate sid=\"") + sid + "\">" + values + "</rotate>";
}

TEST(ColladaRotationOrder, FromTheOrderOfTheRotates) {
    const struct {
        // Indexed by axis, not by place in the document: entry 0 is where the X rotate stands,
        // entry 1 the Y rotate, entry 2 the Z rotate, and -1 means the axis has no rotate. So {1,
        // 2, 0} reads as Z first, then X, then Y.
        int positions[3];
        int count;
        // COLLADA applies the transform listed last first, so Z, Y, X in the document turns about
        // X first, and that is order 0. With two rotates more than one full order fits, and the
        // table fixes which is returned: Y then X and Z then Y both give 0, while X then Y gives 5
        // and X then Z gives 2.
        int order;
    } cases[] = {
        {{2, 1, 0}, 3, 0},    // Z, Y, X
        {{0, 1, 2}, 3, 5},    // X, Y, Z
        {{-1, -1, 0}, 1, 0},  // one rotate
        {{1, 0, -1}, 2, 0},   // Y then X
        {{-1, 1, 0}, 2, 0},   // Z then Y
        {{0, -1, 1}, 2, 2},   // X then Z
        {{0, 1, -1}, 2, 5},   // X then Y
        {{1, 2, 0}, 3, 3},    // Z, X, Y
        {{2, 0, 1}, 3, 1},    // Y, Z, X
        {{-1, -1, -1}, 0, 0},
    };
    for (const auto& c : cases) {
        const int positions[3] = {c.positions[0], c.positions[1], c.positions[2]};
        EXPECT_EQ(KVizReaderCollada::RotationOrderFromAxes(positions, c.count), c.order)
            << positions[0] << " " << positions[1] << " " << positions[2];
    }
}

TEST(ColladaRotate, PrincipalAxesWithinTheirToleranceOtherAxesThroughAQuaternion) {
    int axis = -1;
    // The axis is off unit length by 5e-7 and still counts as Z. Only the Z angle of the angles
    // passed in is replaced, so (1, 2, 3) becomes (1, 2, 30), and axis reports 2. This lets a
    // caller gather several rotates into one set of angles.
    KVizVec4 angles =
        KVizReaderCollada::RotateAngles(0, 0, 1.0000005, 30.0, axis, KVizVec4(1, 2, 3));
    EXPECT_EQ(axis, 2);
    EXPECT_EQ(angles, KVizVec4(1, 2, 30));
    axis = -1;
    // An axis halfway between Y and Z is no principal axis. The reported axis is still -1, so a
    // caller can tell that the returned angles describe a whole rotation and not one component.
    angles = KVizReaderCollada::RotateAngles(0, 0.7071, 0.7071, 90.0, axis, KVizVec4());
    EXPECT_EQ(axis, -1);
    // The Euler angles rebuild the same rotation.
    KVizAffineMatrix fromEuler;
    // Matrices are compared and not angles, because different Euler triples can describe the same
    // rotation.
    fromEuler.SetTRS(KVizVec4(), angles, KVizVec4(1, 1, 1));
    KVizAffineMatrix fromQuat;
    // A quaternion takes half the angle: 90 degrees gives sin and cos of 45 degrees, about 0.7071
    // each.
    const double s = std::sin(M_PI / 4.0);
    // The axis (0, 0.7071, 0.7071) is slightly shorter than one, about 0.99999. Dividing by its
    // length makes the expected quaternion a unit one, near (0, 0.5, 0.5, 0.7071).
    const double n = std::sqrt(2.0 * 0.7071 * 0.7071);
    KVizAffineMatrix::SetRFromQuat(
        fromQuat, KVizQuat(0.0, 0.7071 / n * s, 0.7071 / n * s, std::cos(M_PI / 4.0)));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromEuler[r][c], fromQuat[r][c], 1e-4);
    }
}

TEST(ColladaLookAt, ReorthogonalisedAndGuardedWhenUpFollowsTheView) {
    // This up vector is neither of unit length nor square to the view, which runs along Z from (0,
    // 0, 10) to the origin, so the function has to correct both.
    KVizVec4 up(0.0, 2.0, 0.5);
    KVizAffineMatrix m = KVizReaderCollada::LookAtMatrix(KVizVec4(0, 0, 10), KVizVec4(0, 0, 0), up);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m.GetRow(r).Length(), 1.0, 1e-12);
        // The modulo pairs rows 0 with 1, 1 with 2 and 2 with 0, so each pair of axes is checked
        // for a right angle.
        EXPECT_NEAR(m.GetRow(r).DotProduct(m.GetRow((r + 1) % 3)), 0.0, 1e-12);
    }
    // The up vector is also an output. Taking the part along the view out of (0, 2, 0.5) leaves
    // (0, 2, 0), and normalising that gives (0, 1, 0).
    EXPECT_EQ(up, KVizVec4(0, 1, 0));
    // Now up is parallel to the view, so their cross product is zero and normalising it would
    // divide by zero. The result must still have three axes of unit length and no NaN.
    up = KVizVec4(0, 0, 3);
    m = KVizReaderCollada::LookAtMatrix(KVizVec4(0, 0, 10), KVizVec4(0, 0, 0), up);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m.GetRow(r).Length(), 1.0, 1e-12);
    EXPECT_FALSE(std::isnan(m.GetR()[0]));
}

TEST_F(ColladaNodesTest, TransformsOfANode) {
    // Three nodes cover three ways to give a transform: one baked matrix, rotates in Z, Y, X order
    // followed by translates and a scale, and rotates in X, Y, Z order between a joint orientation
    // and a post-rotation.
    KVizScene* scene = ReadOk(Document(
        VisualScene("<node id=\"m\"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix></node>"
                    "<node id=\"zyx\">" +
                    Rotate("rotateZ", "0 0 1 30") + Rotate("rotateY", "0 1 0 20") +
                    Rotate("rotateX", "1 0 0 10") +
                    "<translate sid=\"t1\">1 2 3</translate><translate sid=\"t2\">4 5 6</translate>"
                    "<translate sid=\"rotatePivot\">7 8 9</translate><scale sid=\"s\">2 2 2</scale>"
                    "</node><node id=\"xyz\">" +
                    Rotate("jointOrientY", "0 1 0 30") + Rotate("rx", "1 0 0 10") +
                    Rotate("ry", "0 1 0 20") + Rotate("rz", "0 0 1 30") +
                    Rotate("post-rotationX", "1 0 0 15") +
                    "<skew>1 0 0 0 1 0 0</skew><skew/><extra/><extra/></node>")));
    ASSERT_NE(scene, nullptr);
    KVizNode* m = Find(scene, "m");
    // COLLADA writes matrices row by row for column vectors, so the translation is the last number
    // of each of the first three rows: 5, 6 and 7.
    EXPECT_EQ(Translation(m), KVizVec4(5, 6, 7));
    KVizNode* zyx = Find(scene, "zyx");
    // The angles are stored by axis, not in document order: the rotates come as Z 30, Y 20, X 10
    // and are kept as (10, 20, 30).
    EXPECT_EQ(Rotation(zyx), KVizVec4(10, 20, 30));
    EXPECT_EQ(Order(zyx), 0);
    // Three translates after the rotates (one of them a pivot without its inverse) add up and
    // are turned by the rotation: the node takes the composed matrix.
    KVizAffineMatrix turn;
    // This matrix holds the rotation alone. The expected global values below are built from it, so
    // the check does not depend on how the node splits its offset between translation and pivots.
    KVizAffineMatrix::SetRFromEuler(turn, 10, 20, 30);
    const KVizAffineMatrix& global = zyx->EvaluateGlobalTransform();
    for (int c = 0; c < 3; ++c) {
        // The translates sum to 1+4+7 = 12, 2+5+8 = 15 and 3+6+9 = 18. They follow the rotates in
        // the document and so act before them, which means the sum is rotated. As a row vector
        // times the matrix, that is 12, 15 and 18 times rows 0, 1 and 2.
        const double moved = 12 * turn[0][c] + 15 * turn[1][c] + 18 * turn[2][c];
        EXPECT_NEAR(global[3][c], moved, 1e-4) << c;
        // The scale stands last and acts first, so it doubles the rows of the rotation and leaves
        // the summed offset as it is.
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(global[r][c], 2 * turn[r][c], 1e-5);
    }
    KVizVec4 scaling;
    zyx->GetLclScaling(scaling);
    EXPECT_EQ(scaling, KVizVec4(2, 2, 2));
    KVizNode* xyz = Find(scene, "xyz");
    // Only rx, ry and rz count towards the order. They are listed X, Y, Z, which is order 5 in the
    // table of the rotation order test.
    EXPECT_EQ(Order(xyz), 5);
    // The jointOrientY turn is kept apart from ry although both turn about Y: 30 degrees go to the
    // pre-rotation and are not added to the 20 of the node's own rotation.
    EXPECT_EQ(xyz->GetPreRotation(0), KVizVec4(0, 30, 0));
    // The element holds the turn the post-rotation undoes.
    EXPECT_EQ(xyz->GetPostRotation(0), KVizVec4(-15, 0, 0));
    EXPECT_TRUE(xyz->GetRotationActive());
    // The node holds two skew and two extra elements, yet each kind is reported once, so a
    // document with many of them does not flood the log.
    EXPECT_EQ(CountMessage("Warning: transform is not supported by VIZ: skew"), 1);
    EXPECT_EQ(CountMessage("Warning: Extra node is not supported in node"), 1);
}

TEST_F(ColladaNodesTest, DefaultCameraIdsAreSkippedWithTheirSubtree) {
    // One default camera stands at the top with a child, the other is nested beside an ordinary
    // node. That shows the ids are recognised at both depths, and that skipping one does not stop
    // its siblings from being read.
    KVizScene* scene = ReadOk(Document(VisualScene(
        "<node id=\"front\"><node id=\"under\"/></node><node id=\"a\"><node id=\"persp\"/>"
        "<node id=\"b\"/></node><extra/><boundingbox/><boundingbox/>")));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Find(scene, "front"), nullptr);
    EXPECT_EQ(Find(scene, "under"), nullptr);
    EXPECT_EQ(Find(scene, "persp"), nullptr);
    ASSERT_NE(Find(scene, "b"), nullptr);
    EXPECT_TRUE(HasMessage("Warning: Camera front will not be imported."));
    EXPECT_TRUE(HasMessage("Warning: Camera persp will not be imported."));
    EXPECT_TRUE(HasMessage("Warning: Extra node is not supported in node visual_scene"));
    EXPECT_EQ(CountMessage("Warning: Bounding boxes are not supported"), 1);
    // Nodes without an instance get a null, children keep their order.
    EXPECT_NE(Find(scene, "b")->GetNodeAttribute(), nullptr);
}

TEST_F(ColladaNodesTest, InstancesGiveEachNodeAnAttributeAndShareMeshes) {
    const std::string libraries =
        "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective>"
        "<yfov>45</yfov><znear>0.5</znear></perspective></technique_common></optics></camera>"
        "</library_cameras><library_lights><light id=\"spot\"><technique_common><spot>"
        "<color>1 0.5 0</color><falloff_angle>45</falloff_angle></spot></technique_common>"
        "</light><light id=\"point\"><technique_common><point><color>1 1 1</color></point>"
        "</technique_common></light></library_lights><library_geometries>" +
        QuadGeometry("g") + "</library_geometries>";
    // Each node tries one pairing of node and instance. Nodes a and b name the same geometry to
    // show sharing, while j and jg are both joints and differ only in whether they hold an
    // instance.
    KVizScene* scene = ReadOk(Document(
        libraries +
        VisualScene("<node id=\"c\"><translate>1 1 1</translate><lookat>0 0 10 0 0 0 0 1 0"
                    "</lookat><instance_camera url=\"#cam\"/></node>"
                    "<node id=\"s\"><instance_light url=\"#spot\"/></node>"
                    "<node id=\"p\"><instance_light url=\"#point\"/></node>"
                    "<node id=\"a\"><instance_geometry url=\"#g\"/></node>"
                    "<node id=\"b\"><instance_geometry url=\"#g\"/></node>"
                    "<node id=\"j\" type=\"JOINT\"/>"
                    "<node id=\"jg\" type=\"JOINT\"><instance_geometry url=\"#g\"/></node>")));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(HasErrors()) << Messages();
    KVizNode* camera = Find(scene, "c");
    ASSERT_NE(camera->GetCamera(), nullptr);
    EXPECT_NEAR(camera->GetCamera()->GetDefaultFieldOfView(), 45.0, 1e-6);
    // The camera gives only yfov, so the 45 degrees are a vertical angle and the aperture mode has
    // to say so, or the same number would be taken for another direction.
    EXPECT_EQ(camera->GetCamera()->GetApertureMode(), KVizCamera::eVERTICAL);
    EXPECT_EQ(Translation(camera), KVizVec4(0, 0, 10)) << "the lookat replaces the translate";
    // The focus distance comes from the lookat: the eye (0, 0, 10) is 10 units from its target at
    // the origin.
    EXPECT_NEAR(camera->GetCamera()->GetFocusDistance(), 10.0, 1e-9);
    // A COLLADA camera looks down its local -Z axis. The difference from the scene's own camera
    // axis is held in the post-rotation, which keeps it out of the node's rotation.
    EXPECT_EQ(camera->GetPostRotation(0), KVizVec4(0, -90, 0));
    KVizNode* spot = Find(scene, "s");
    ASSERT_NE(spot->GetLight(), nullptr);
    EXPECT_EQ(spot->GetLight()->GetLightType(), KVizLight::eSPOT);
    EXPECT_NEAR(spot->GetLight()->GetDefaultConeAngle(), 45.0, 1e-6);
    EXPECT_EQ(spot->GetPostRotation(0), KVizVec4(-90, 0, 0));
    // The spot above is turned by -90 about X to carry its direction over. A point light shines
    // alike in all directions, so it needs no such turn.
    EXPECT_EQ(Find(scene, "p")->GetPostRotation(0), KVizVec4(0, 0, 0));
    KVizMesh* a = Find(scene, "a")->GetMesh();
    KVizMesh* b = Find(scene, "b")->GetMesh();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, b) << "instances of one geometry bound alike share its mesh";
    EXPECT_EQ(a->GetPolygonCount(), 2);
    ASSERT_NE(Find(scene, "j")->GetSkeleton(), nullptr);
    EXPECT_EQ(Find(scene, "j")->GetSkeleton()->GetSkeletonType(), KVizSkeleton::eLimbNode);
    // A joint gets a skeleton attribute only when nothing else fills its place: with a geometry
    // instance the mesh is the node's attribute and no skeleton is made.
    EXPECT_NE(Find(scene, "jg")->GetMesh(), nullptr);
    EXPECT_EQ(Find(scene, "jg")->GetSkeleton(), nullptr);
}

TEST_F(ColladaNodesTest, MaterialBindings) {
    const std::string libraries =
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique><phong/></technique>"
        "</profile_COMMON></effect></library_effects><library_materials>"
        "<material id=\"mat\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_geometries>" +
        QuadGeometry("g") + "</library_geometries>";
    // QuadGeometry's material symbol is "m". The first binding names "zz", which the geometry does
    // not use and which draws only a warning, so the good binding after it must still take effect.
    const std::string bind =
        "<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>"
        "<instance_material symbol=\"zz\" target=\"#mat\"/><instance_material symbol=\"m\" "
        "target=\"#mat\"/></technique_common></bind_material></instance_geometry></node>"
        "<node id=\"unbound\"><instance_geometry url=\"#g\"/></node>";
    KVizScene* scene = ReadOk(Document(libraries + VisualScene(bind)));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(HasMessage("Warning: material of symbol zz not found for node n")) << Messages();
    EXPECT_STREQ(Find(scene, "n")->GetMesh()->GetMaterial(0)->GetName(), "mat");
    // The node that binds nothing keeps the symbol's placeholder.
    EXPECT_STREQ(Find(scene, "unbound")->GetMesh()->GetMaterial(0)->GetName(), "m");

    SetUp();
    KVizScene* failed = nullptr;
    std::string missing = bind;
    const std::string bound = "symbol=\"m\" target=\"#mat\"";
    // Only the binding of "m" is pointed at a missing material. The searched text must match the
    // markup above exactly: if it is not found, find returns npos and replace throws
    // std::out_of_range.
    missing.replace(missing.find(bound), bound.size(), "symbol=\"m\" target=\"#no\"");
    EXPECT_FALSE(Read(Document(libraries + VisualScene(missing)), failed));
    // An unused symbol is a warning, but a target that does not exist fails the whole read. The id
    // is given here without its '#', unlike the geometry message in the next test.
    EXPECT_TRUE(HasMessage("ERROR: Library not found: no")) << Messages();
}

TEST_F(ColladaNodesTest, InstancesOfUnknownLibrariesFail) {
    KVizScene* scene = nullptr;
    EXPECT_FALSE(Read(
        Document(VisualScene("<node id=\"n\"><instance_geometry url=\"#x\"/></node>")), scene));
    EXPECT_TRUE(HasMessage("ERROR: Library not found: #x"));
    SetUp();
    // An element the reader does not know inside a node fails the read, in contrast to skew and
    // extra, which are known and only warned about.
    EXPECT_FALSE(Read(Document(VisualScene("<node id=\"n\"><cube/></node>")), scene));
    EXPECT_TRUE(HasMessage("ERROR: structure cube unknown\n")) << Messages();
}

// What is not read of a node is reported, and the read goes on: instances of another
// document's objects, and a lookat on a node that is not a camera's.
TEST_F(ColladaNodesTest, UnreadInstancesAndLookatsAreReported) {
    // Each case is the content of node n together with the one warning it must draw. The first two
    // urls have a file name before the '#', which marks the object as another document's. The
    // third node has a lookat but no camera instance.
    const struct {
        const char* mNode;
        const char* mWarning;
    } cases[] = {
        {"<instance_geometry url=\"other.dae#g\"/>",
         "Warning: <instance_geometry> other.dae#g in node n is not read: it names another "
         "document"},
        {"<instance_light url=\"lights.dae#sun\"/>",
         "Warning: <instance_light> lights.dae#sun in node n is not read: it names another "
         "document"},
        {"<lookat>0 0 5 0 0 0 0 1 0</lookat>",
         "Warning: <lookat> in node n is not read: only a camera's node is aimed by it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mNode);
        SetUp();
        KVizScene* scene = ReadOk(Document(VisualScene(std::string("<node id=\"n\">") + c.mNode +
                                                       "</node><node id=\"after\"/>")));
        EXPECT_NE(Find(scene, "n"), nullptr);
        // The node after the unread part must be there too, which shows that the reader carried on
        // past n and did not stop at the warning.
        EXPECT_NE(Find(scene, "after"), nullptr);
        EXPECT_TRUE(HasMessage(c.mWarning)) << Messages();
        EXPECT_FALSE(HasErrors()) << Messages();
        TearDown();
    }
}

TEST_F(ColladaNodesTest, TheMergeCopiesTheVisualSceneUnderTheRoot) {
    KVizScene* scene = ReadOk(Document(
        VisualScene("<node id=\"upper\"><translate>1 2 3</translate><rotate>1 0 0 45</rotate>"
                    "<node id=\"child\"><scale>3 3 3</scale></node></node>")));
    ASSERT_NE(scene, nullptr);
    KVizNode* top = Find(scene, "upper");
    ASSERT_NE(top, nullptr);
    // The visual scene adds no level of its own to the result: its top node hangs directly from
    // the scene's root.
    EXPECT_EQ(top->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Translation(top), KVizVec4(1, 2, 3));
    EXPECT_EQ(Rotation(top), KVizVec4(45, 0, 0));
    EXPECT_TRUE(top->GetRotationActive());
    KVizNode* child = Find(scene, "child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParent(), top);
    int inherit = -1;
    child->GetTransformationInheritType(inherit);
    EXPECT_EQ(inherit, 1);
    const KVizAffineMatrix& global = child->EvaluateGlobalTransform();
    // The child has no translate of its own, so the 1 in X comes from its parent.
    EXPECT_NEAR(global[3][0], 1.0, 1e-9);
    // The child's scale of 3 passes through the parent's 45 degree turn about X, which leaves 3
    // times cos 45, about 2.12, on this diagonal entry.
    EXPECT_NEAR(global[1][1], 3.0 * std::cos(M_PI / 4.0), 1e-9);
}

// Every node of the merged tree inherits its parent's transform the same way, at any depth, and
// whether the top nodes went under the visual scene's root first (an aimed node makes the reader
// look its target up there) or straight to the scene.
TEST_F(ColladaNodesTest, EveryMergedNodeInheritsAlike) {
    const std::string tree =
        "<node id=\"upper\"><translate>1 0 0</translate><node id=\"mid\"><node id=\"low\"/>"
        "</node></node><node id=\"leaf\"/>";
    // The target is given by name, so the reader has to find leaf among nodes it has already made.
    // This is what sends the second document down the other route of the merge.
    const std::string aimed =
        "<node id=\"aimed\"><extra><technique profile=\"TREVANE\"><look_at_target>leaf"
        "</look_at_target></technique></extra></node>";
    for (const std::string& nodes : {tree, tree + aimed}) {
        SCOPED_TRACE(nodes);
        SetUp();
        KVizScene* scene = ReadOk(Document(VisualScene(nodes)));
        ASSERT_NE(scene, nullptr);
        // The names cover a top node with children, two deeper levels and a top node without
        // children. They are the nodes both documents have in common, so one loop serves both.
        for (const char* name : {"upper", "mid", "low", "leaf"}) {
            KVizNode* node = Find(scene, name);
            ASSERT_NE(node, nullptr) << name;
            int inherit = -1;
            node->GetTransformationInheritType(inherit);
            EXPECT_EQ(inherit, 1) << name;
        }
        TearDown();
    }
}

// The tree is a, below it b, and below b the nodes c and d. They carry a mesh, a camera, a spot
// light and a skeleton, so one scene exercises the copying of four kinds of attribute.
TEST_F(ColladaNodesTest, AVisualSceneInstancedTwiceGivesTwoCopies) {
    const std::string scenes =
        "<library_cameras><camera id=\"cam\"><optics><technique_common><orthographic><ymag>4"
        "</ymag><znear>2</znear></orthographic></technique_common></optics></camera>"
        "</library_cameras><library_lights><light id=\"spot\"><technique_common><spot><color>"
        "1 0.5 0</color><falloff_angle>30</falloff_angle></spot></technique_common></light>"
        "</library_lights><library_geometries>" +
        QuadGeometry("g") +
        "</library_geometries><library_visual_scenes><visual_scene id=\"vs\"><node id=\"a\">"
        "<translate>1 0 0</translate><instance_geometry url=\"#g\"/><node id=\"b\" "
        "type=\"JOINT\"><instance_camera url=\"#cam\"/><node id=\"c\"><instance_light "
        "url=\"#spot\"/></node><node id=\"d\" type=\"JOINT\"/></node></node>"
        "</visual_scene></library_visual_scenes>";
    KVizScene* scene = ReadOk(Document(scenes + "<scene><instance_visual_scene url=\"#vs\"/>"
                                                "<instance_visual_scene url=\"#vs\"/></scene>"));
    ASSERT_NE(scene, nullptr);
    KVizNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 2);
    // Counted with descendants, each copy adds a, b, c and d, so two copies make 8.
    EXPECT_EQ(root->GetChildCount(true), 8);
    // Each copy carries attributes of its own, with the values of the first.
    for (int i = 0; i < 2; ++i) {
        // Child 0 of each top node is b, whose child 0 is c with the light and child 1 is d with
        // the skeleton. The indices rely on the copy keeping the order of the children.
        KVizNode* b = root->GetChild(i)->GetChild(0);
        ASSERT_NE(b->GetCamera(), nullptr);
        EXPECT_EQ(b->GetCamera()->GetOrthoZoom(), 4.0);
        EXPECT_NEAR(b->GetCamera()->GetNearPlane(), 2.0, 1e-9);
        KVizLight* light = b->GetChild(0)->GetLight();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetLightType(), KVizLight::eSPOT);
        EXPECT_NEAR(light->GetDefaultConeAngle(), 30.0, 1e-9);
        EXPECT_EQ(b->GetChild(0)->GetPostRotation(0), KVizVec4(-90, 0, 0));
        ASSERT_NE(b->GetChild(1)->GetSkeleton(), nullptr);
        EXPECT_EQ(b->GetChild(1)->GetSkeleton()->GetSkeletonType(), KVizSkeleton::eLimbNode);
    }
    // Equal values alone would not show that the copies are separate: both nodes could point at
    // one camera, and a change to one copy would then show in the other.
    EXPECT_NE(root->GetChild(0)->GetChild(0)->GetCamera(),
              root->GetChild(1)->GetChild(0)->GetCamera());
    KVizMesh* first = root->GetChild(0)->GetMesh();
    KVizMesh* second = root->GetChild(1)->GetMesh();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // This differs from two nodes of a single visual scene that instance the same geometry, which
    // share one mesh. Here each copy of the scene has a mesh of its own, so the scene counts two
    // geometries.
    EXPECT_NE(first, second);
    EXPECT_EQ(second->GetPolygonCount(), 2);
    EXPECT_EQ(Translation(root->GetChild(1)), KVizVec4(1, 0, 0));
    EXPECT_EQ(scene->GetGeometryCount(), 2);
}

}  // namespace
