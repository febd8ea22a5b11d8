// Skin and morph controllers, as the nodes that instance them carry them after the merge.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_skeleton.h"

namespace {

// Adds nothing to ColladaTest beyond a suite name. gtest calls SetUp before each test body and
// TearDown after it, and the tests that loop over cases call both again for each case, so the two
// must bear being run repeatedly on one instance.
class ColladaControllersTest : public ColladaTest {};

// Changes the first occurrence only, which callers rely on when the same text appears more than
// once. The text to find must be there: otherwise find gives npos and std::string::replace throws
// std::out_of_range, so a fixture string that drifts out of step stops the test instead of passing
// unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The count goes out as given, on the array and on the accessor, and is not checked against the
// names; a caller must pass the number of names it lists. The array's id is the source's id plus
// "-a", which the accessor refers back to.
std::string NameSource(const char* id, const std::string& names, int count) {
    return std::string("<source id=\"") + id + "\"><Name_array id=\"" + id + "-a\" count=\"" +
           std::to_string(count) + "\">" + names +
           "</Name_array><technique_common><accessor "
           "source=\"#" +
           id + "-a\" count=\"" + std::to_string(count) +
           "\"><param type=\"name\"/></accessor></technique_common></source>";
}

// The count is the accessor's number of elements, not of floats: two matrices are count 2 with
// stride 16, for 32 values. The float_array carries no count of its own.
std::string FloatSource(const char* id, const std::string& values, int count, int stride = 1) {
    return std::string("<source id=\"") + id + "\"><float_array id=\"" + id + "-a\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

// A skin of the quad "g" on joints j1 and j2 bound at x = 1 and x = 2.
std::string Skin(const std::string& joints = "j1 j2", int jointCount = 2,
                 const std::string& vcount = "2 1", const std::string& v = "0 0 1 1 -1 2",
                 const std::string& bindShape =
                     "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0.5 0 0 0 1</bind_shape_matrix>") {
    // Each pair in v is a joint index and a weight index, and vcount says how many pairs a point
    // takes. By default point 0 takes (0,0) and (1,1), so j1 at 0.25 and j2 at 0.75; point 1 takes
    // (-1,2), where joint -1 means the bind shape in COLLADA. Matrices are written by rows, so the
    // -1 and -2 in fourth place are x translations, the inverses of joints at x = 1 and x = 2. The
    // two matrices and the vertex_weights count of 2 stay fixed whatever the arguments.
    return "<controller id=\"skin\"><skin source=\"#g\">" + bindShape +
           NameSource("joints", joints, jointCount) +
           FloatSource("ibm", "1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -2 0 1 0 0 0 0 1 0 0 0 0 1",
                       2, 16) +
           FloatSource("w", "0.25 0.75 1", 3) +
           "<joints><input semantic=\"JOINT\" source=\"#joints\"/><input semantic="
           "\"INV_BIND_MATRIX\" source=\"#ibm\"/></joints><vertex_weights count=\"2\"><input "
           "semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
           "source=\"#w\" offset=\"1\"/><vcount>" +
           vcount + "</vcount><v>" + v + "</v></vertex_weights></skin></controller>";
}

// j2 is a child of j1, so its translation adds to its parent's: j1 stands at x = 1 and j2 at x =
// 2, in agreement with the inverse bind matrices that Skin writes.
const char kSkeleton[] =
    "<node id=\"j1\" type=\"JOINT\"><translate>1 0 0</translate><node id=\"j2\" type=\"JOINT\">"
    "<translate>1 0 0</translate></node></node>";

// Reads a good skin together with its joint nodes and follows it from the mesh's deformer through
// the clusters to the linked nodes, then to the bind pose.
TEST_F(ColladaControllersTest, SkinClustersLinkTheJointNodesOfTheScene) {
    KVizScene* scene = ReadOk(
        Document("<library_controllers>" + Skin() + "</library_controllers><library_geometries>" +
                 QuadGeometry("g") + "</library_geometries>" +
                 VisualScene("<node id=\"skinned\"><instance_controller url=\"#skin\"/></node>" +
                             std::string(kSkeleton))));
    ASSERT_NE(scene, nullptr);
    KVizMesh* mesh = Find(scene, "skinned")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    auto* skin = dynamic_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    KVizNode* j1 = Find(scene, "j1");
    KVizNode* j2 = Find(scene, "j2");
    ASSERT_NE(j1->GetSkeleton(), nullptr);
    const KVizCluster* first = skin->GetCluster(0);
    const KVizCluster* second = skin->GetCluster(1);
    EXPECT_EQ(first->GetLink(), j1);
    EXPECT_EQ(second->GetLink(), j2);
    // Only point 0 is listed here. Point 1 is bound to joint -1 and must not turn up in the
    // cluster of either joint.
    ASSERT_EQ(first->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(first->GetControlPointIndices()[0], 0);
    EXPECT_EQ(first->GetControlPointWeights()[0], 0.25);
    ASSERT_EQ(second->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(second->GetControlPointWeights()[0], 0.75);
    EXPECT_EQ(first->GetLinkMode(), KVizCluster::eNormalize);
    KVizAffineMatrix matrix;
    // The link matrix is the joint's bind position, so the document's inverse comes back inverted:
    // x = -2 in the source gives x = 2 here.
    second->GetTransformLinkMatrix(matrix);
    EXPECT_EQ(matrix.GetT(), KVizVec4(2, 0, 0));
    // The cluster's own transform carries the bind shape matrix, whose only offset is 0.5 in z.
    first->GetTransformMatrix(matrix);
    EXPECT_EQ(matrix.GetT(), KVizVec4(0, 0, 0.5));

    // The poses came along and name the scene's nodes.
    KVizPose* pose = nullptr;
    // The pose is looked up by the controller's id rather than by index, so other poses in the
    // scene do not disturb the test.
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        if (std::string(scene->GetPose(i)->GetName()) == "skin") pose = scene->GetPose(i);
    }
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsBindPose());
    // Find gives an index that is negative when the node is not in the pose, so it is asserted
    // before it is used to fetch a matrix.
    ASSERT_GE(pose->Find(j1), 0);
    EXPECT_EQ(pose->GetMatrix(pose->Find(j1)).GetT(), KVizVec4(1, 0, 0));
    // The skinned mesh's node belongs to the bind pose too, not only the joints.
    ASSERT_GE(pose->Find(Find(scene, "skinned")), 0);
    EXPECT_FALSE(HasErrors()) << Messages();
}

// The empty last argument leaves out the bind_shape_matrix element. This scene also has no nodes
// for j1 and j2, and the skin is still expected to have a cluster for each of them.
TEST_F(ColladaControllersTest, SkinWithoutBindShapeMatrixBindsAtTheIdentity) {
    KVizScene* scene = ReadOk(Document(
        "<library_controllers>" + Skin("j1 j2", 2, "2 1", "0 0 1 1 -1 2", "") +
        "</library_controllers><library_geometries>" + QuadGeometry("g") + "</library_geometries>" +
        VisualScene("<node id=\"skinned\"><instance_controller url=\"#skin\"/></node>")));
    ASSERT_NE(scene, nullptr);
    KVizMesh* mesh = Find(scene, "skinned")->GetMesh();
    ASSERT_EQ(mesh->GetClusterCount(), 2);
    KVizAffineMatrix matrix;
    mesh->GetCluster(0)->GetTransformMatrix(matrix);
    EXPECT_EQ(matrix, KVizAffineMatrix());
}

// Each case breaks one thing in a controller that is otherwise well formed. The read as a whole
// must fail, even where the message is worded as a warning, and the message must name the cause.
TEST_F(ColladaControllersTest, BadControllers) {
    // The index cases, traced: "0 7" asks for weight 7 where the source has indices 0 to 2; vcount
    // "3 1" needs four pairs, eight numbers, and v holds four numbers; a vcount of -1 can count
    // nothing. In the last case the weights' float_array is emptied while its accessor still
    // announces three values.
    const struct {
        const char* what;
        std::string controller;
        const char* message;
    } cases[] = {
        {"three joints, two matrices", Skin("j1 j2 j3", 3),
         "ERROR: in controller, number of joints 3 is different than number of bind pose "
         "matrices 2"},
        {"nothing to control", "<controller id=\"skin\"/>",
         "ERROR: Controller is missing a source"},
        {"weight index beyond the weights", Skin("j1 j2", 2, "1", "0 7"),
         "Warning: Controller skin has indices out of range; it is not read."},
        {"v shorter than vcount says", Skin("j1 j2", 2, "3 1", "0 0 1 1"),
         "Warning: Controller skin has indices out of range; it is not read."},
        {"negative vcount", Skin("j1 j2", 2, "-1", ""),
         "Warning: Controller skin has indices out of range; it is not read."},
        {"no weights", Replaced(Skin("j1 j2", 2, "", ""), "0.25 0.75 1", ""),
         "ERROR: reading array in <source>: #w"},
    };
    for (const auto& c : cases) {
        // Several cases expect the very same message, so each needs the fixture set up anew rather
        // than carrying on from the case before.
        SetUp();
        KVizScene* scene = nullptr;
        EXPECT_FALSE(Read(Document("<library_controllers>" + c.controller +
                                   "</library_controllers><library_geometries>" +
                                   QuadGeometry("g") + "</library_geometries>" +
                                   VisualScene("<node id=\"n\"><instance_controller url="
                                               "\"#skin\"/></node>")),
                          scene))
            << c.what;
        EXPECT_TRUE(HasMessage(c.message)) << c.what << "\n" << Messages();
        TearDown();
    }
}

// A null method leaves the attribute out altogether, which is not the same document as one with an
// empty method. The count serves both the targets and the weights, so the two lists must be
// equally long.
std::string Morph(const char* method, const std::string& targets, int count,
                  const std::string& weights = "0.25 0.5") {
    return std::string("<controller id=\"morph\"><morph source=\"#g\"") +
           (method ? std::string(" method=\"") + method + "\"" : std::string()) + ">" +
           NameSource("targets", targets, count) + FloatSource("mw", weights, count) +
           "<targets><input semantic=\"MORPH_TARGET\" source=\"#targets\"/><input semantic="
           "\"MORPH_WEIGHT\" source=\"#mw\"/></targets></morph></controller>";
}

// Must match, character for character, the points that QuadGeometry writes, because Replaced
// searches for this text to give a target other points. Point 2, the one the tests look at most,
// is (1, 1, 0).
const char kQuadPoints[] = "0 0 0 1 0 0 1 1 0 0 1 0";

// The second target, "nothere", names no geometry. It must be dropped with a warning while the
// first is still read with its own weight, 0.25.
TEST_F(ColladaControllersTest, MorphTargetsBecomeShapesWithTheirWeights) {
    KVizScene* scene = ReadOk(
        Document("<library_controllers>" + Morph("NORMALIZED", "t1 nothere", 2) +
                 "</library_controllers><library_geometries>" + QuadGeometry("g") +
                 Replaced(QuadGeometry("t1"), kQuadPoints, "0 0 2 1 0 2 1 1 2 0 1 2") +
                 "</library_geometries>" +
                 VisualScene("<node id=\"m\"><instance_controller url=\"#morph\"/></node>")));
    ASSERT_NE(scene, nullptr);
    // NORMALIZED is a supported method, so the fallback warning must not appear for it.
    EXPECT_FALSE(HasMessage("Warning: Morph morph has method NORMALIZED, which is not supported. "
                            "Morph will be read as NORMALIZED."))
        << Messages();
    EXPECT_TRUE(
        HasMessage("Warning: Morph target nothere is not a mesh of the points of m; it is "
                   "skipped."))
        << Messages();
    KVizMesh* mesh = Find(scene, "m")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "t1");
    EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[2], KVizVec4(1, 1, 2));
    // The document's fraction is the scene's percentage.
    EXPECT_NEAR(mesh->FindProperty("t1").GetDouble(), 25.0, 1e-6);
}

// A morph's method says what its targets are: whole shapes (NORMALIZED, also when no method is
// given) or offsets added to the base (RELATIVE); another method is read as NORMALIZED, with a
// warning. Either way the shape is the mesh the weights blend towards.
TEST_F(ColladaControllersTest, MorphTargetsAreWholeShapesOrOffsetsByMethod) {
    // The targets are written differently but must all give the same shape. For point 2, a whole
    // target says (1, 1, 2) outright, while the RELATIVE one says (0, 0, 2), which added to the
    // base's (1, 1, 0) comes to the same.
    const struct {
        const char* mMethod;
        const char* mTarget;  // the target geometry's points
        bool mWarned;
    } cases[] = {{"NORMALIZED", "0 0 2 1 0 2 1 1 2 0 1 2", false},
                 {nullptr, "0 0 2 1 0 2 1 1 2 0 1 2", false},
                 {"RELATIVE", "0 0 2 0 0 2 0 0 2 0 0 2", false},
                 {"SUMMED", "0 0 2 1 0 2 1 1 2 0 1 2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mMethod ? c.mMethod : "no method");
        SetUp();
        KVizScene* scene = ReadOk(
            Document("<library_controllers>" + Morph(c.mMethod, "t1", 1, "0.5") +
                     "</library_controllers><library_geometries>" + QuadGeometry("g") +
                     Replaced(QuadGeometry("t1"), kQuadPoints, c.mTarget) + "</library_geometries>" +
                     VisualScene("<node id=\"m\"><instance_controller url=\"#morph\"/></node>")));
        ASSERT_NE(scene, nullptr);
        KVizMesh* mesh = Find(scene, "m")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetShapeCount(), 1);
        EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[2], KVizVec4(1, 1, 2));
        // Reading the shape must leave the base mesh where it was.
        EXPECT_EQ(mesh->GetControlPoints()[2], KVizVec4(1, 1, 0));
        // Compared for equality, so the check works both ways: SUMMED must warn and the three
        // other cases must not.
        EXPECT_EQ(HasMessage("Warning: Morph morph has method SUMMED, which is not supported. Morph "
                             "will be read as NORMALIZED."),
                  c.mWarned)
            << Messages();
        TearDown();
    }
}

// Documents this SDK wrote before its morphs became NORMALIZED (COLLADA 1.4.0, its own authoring
// tool) call whole targets RELATIVE: they are read as whole shapes, their weights as written
// (percentages at first, fractions later, when the target ids began with the node's name).
// Another tool's RELATIVE targets stay offsets from the base.
TEST_F(ColladaControllersTest, OlderMorphDocumentsOfThisSdkAreReadAsTheyWereMeant) {
    // Differs from the other asset only in the authoring_tool text, so that text alone accounts
    // for the different results of the "percent" and "another tool" readings of a 1.4.0 target.
    const std::string own =
        "<asset><contributor><authoring_tool>VIZ COLLADA exporter</authoring_tool></contributor>"
        "<up_axis>Y_UP</up_axis></asset>";
    const std::string other =
        "<asset><contributor><authoring_tool>Other exporter</authoring_tool></contributor>"
        "<up_axis>Y_UP</up_axis></asset>";
    const char kWhole[] = "0 0 2 1 0 2 1 1 2 0 1 2";
    // Point 2 of the target is (1, 1, 2). Read as a whole shape it stays so; read as an offset it
    // is added to the base's (1, 1, 0) and gives (2, 2, 2). Weights: "10" with a plain target id
    // is already a percentage and stays 10, while 0.9 with an id starting with the node's name "m"
    // is a fraction and becomes 90. In the last two rows 0.1 is an ordinary fraction, 10 percent.
    const struct {
        const char* mCase;
        std::string mVersion;
        const std::string* mAsset;
        const char* mTarget;
        const char* mWeight;
        const char* mShape;  // point 2 of the shape read
        double mChannel;     // the shape's weight read, in percent
    } cases[] = {{"percent", "1.4.0", &own, "smile-lib", "10", "1 1 2", 10.0},
                 {"fractions", "1.4.0", &own, "m-smile-lib", "0.9", "1 1 2", 90.0},
                 {"another tool", "1.4.0", &other, "smile-lib", "0.1", "2 2 2", 10.0},
                 {"a later version", "1.4.1", &own, "smile-lib", "0.1", "2 2 2", 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCase);
        SetUp();
        // The controller gets a new id, so the instance_controller url below has to use the same
        // one.
        std::string morph = Replaced(Morph("RELATIVE", c.mTarget, 1, c.mWeight), "id=\"morph\"",
                                     "id=\"m-lib-morph\"");
        const std::string target = Replaced(QuadGeometry(c.mTarget), kQuadPoints, kWhole);
        KVizScene* scene = ReadOk(Document(
            "<library_controllers>" + morph + "</library_controllers><library_geometries>" +
                QuadGeometry("g") + target + "</library_geometries>" +
                VisualScene("<node id=\"m\"><instance_controller url=\"#m-lib-morph\"/></node>"),
            c.mVersion, *c.mAsset));
        ASSERT_NE(scene, nullptr);
        KVizMesh* mesh = Find(scene, "m")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetShapeCount(), 1);
        const char* cursor = c.mShape;
        KVizVec4 expected;
        // Each call moves the cursor past the number it read, so three calls take x, y and z in
        // turn from the case's text.
        for (int k = 0; k < 3; ++k) expected[k] = DaeNextDouble(cursor);
        EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[2], expected);
        // The weight's property is found by whatever name the shape was given, so this check does
        // not depend on how target ids turn into shape names.
        EXPECT_NEAR(mesh->FindProperty(mesh->GetShapeName(0)).GetDouble(), c.mChannel, 1e-4);
        TearDown();
    }
}

TEST_F(ColladaControllersTest, MorphsOnMeshesWithSharedPointsAndPerCornerNormals) {
    // Normals by polygon vertex: the points are given one per polygon vertex, shapes alike.
    const std::string normals = FloatSource("n", "0 0 1", 1, 3);
    // The p list holds pairs of point and normal index: triangles 0 1 2 and 0 2 3, with normal 0
    // throughout. Points 0 and 2 are used by both triangles, hence six corners on four points.
    const std::string group =
        "<triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input "
        "semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><p>0 0 1 0 2 0 0 0 2 0 3 0</p>"
        "</triangles>";
    const std::string base = QuadGeometry("g", group, normals);
    // The target has the base's triangles and normals with each point raised to z = 1, so its
    // corners can be paired with the base's one by one.
    const std::string target =
        Replaced(QuadGeometry("t1", group, normals), kQuadPoints, "0 0 1 1 0 1 1 1 1 0 1 1");
    KVizScene* scene = ReadOk(Document(
        "<library_controllers>" + Morph("NORMALIZED", "t1", 1, "0.5") +
        "</library_controllers><library_geometries>" + base + target + "</library_geometries>" +
        VisualScene("<node id=\"m\"><instance_controller url=\"#morph\"/></node>")));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(HasErrors()) << Messages();
    KVizMesh* mesh = Find(scene, "m")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 6);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_EQ(mesh->GetShape(0)->GetControlPointsCount(), 6);
    // Corner 5 is the last of the second triangle, which is point 3 of the quad, (0, 1, 0). Shape
    // and base must be expanded in the same corner order, or the shape would blend towards the
    // wrong points.
    EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[5], KVizVec4(0, 1, 1));
    EXPECT_EQ(mesh->GetControlPoints()[5], KVizVec4(0, 1, 0));
}

// A skin on many joints, each a node of the scene: every joint node takes over its placeholder
// links, and the read grows with the joints, not with their square.
TEST_F(ColladaControllersTest, ManyJointsReadInTimeThatGrowsWithThem) {
    double seconds[2] = {0.0, 0.0};
    const int counts[2] = {300, 3000};
    for (int k = 0; k < 2; ++k) {
        SetUp();
        const int joints = counts[k];
        std::string names;
        std::string matrices;
        std::string nodes;
        // The joints are siblings with identity bind matrices, so only their number grows between
        // the two runs, not the depth of the scene.
        for (int j = 0; j < joints; ++j) {
            names += " j" + std::to_string(j);
            matrices += " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
            nodes += "<node id=\"j" + std::to_string(j) + "\" type=\"JOINT\"/>";
        }
        // Replaced takes the first count="2" in the text. With 300 or 3000 joints the names no
        // longer have that count, so the first hit is the accessor of the inverse bind matrices;
        // it would be the names' own count if there were just two joints.
        std::string skin = Replaced(Skin(names, joints, "1 1 1 1", "0 0 1 0 2 0 3 0"), "count=\"2\"",
                                    "count=\"" + std::to_string(joints) + "\"");
        skin = Replaced(skin, "1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -2 0 1 0 0 0 0 1 0 0 0 0 1",
                        matrices);
        // vcount now lists four points, one pair each, so the element's count has to follow. They
        // use joints 0 to 3 only; the remaining joints have no weights.
        skin = Replaced(skin, "<vertex_weights count=\"2\">", "<vertex_weights count=\"4\">");
        // The long strings are built before the clock starts, and it stops before the lookups
        // below, so the time is that of the read plus putting the final document together.
        const auto start = std::chrono::steady_clock::now();
        KVizScene* scene = ReadOk(Document(
            "<library_controllers>" + skin + "</library_controllers><library_geometries>" +
            QuadGeometry("g") + "</library_geometries>" +
            VisualScene("<node id=\"skinned\"><instance_controller url=\"#skin\"/></node>" +
                        nodes)));
        seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(scene, nullptr) << Messages();
        KVizMesh* mesh = Find(scene, "skinned")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        auto* deformer = dynamic_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin));
        ASSERT_NE(deformer, nullptr);
        // Joints that no point uses must still get a cluster each.
        ASSERT_EQ(deformer->GetClusterCount(), joints);
        EXPECT_EQ(deformer->GetCluster(joints - 1)->GetLink(),
                  Find(scene, ("j" + std::to_string(joints - 1)).c_str()));
        TearDown();
    }
    std::printf("joints: %.3f s for %d, %.3f s for %d\n", seconds[0], counts[0], seconds[1],
                counts[1]);
    // Ten times the joints take some ten times as long; their square would take nearer forty.
    EXPECT_LT(seconds[1], 25.0 * std::max(seconds[0], 0.01));
}

}  // namespace
