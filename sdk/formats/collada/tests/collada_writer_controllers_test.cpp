// The Collada writer's controllers: a skin for a mesh whose skin has clusters, a morph for a mesh
// with shapes, the instance the mesh's node gets, and the same scene read back by the reader.
#include "formats/collada/tests/collada_writer_scene_support.h"

namespace {

using Controllers = ColladaSceneWriterTest;

// Only the ends are stripped, so the spacing between numbers still counts in a comparison. The
// empty test comes first because back() and front() are undefined on an empty string.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    return text;
}

TEST_F(Controllers, ASkinListsJointsBindMatricesAndTheInfluencesOfEachPoint) {
    KVizScene* scene = BuildSkinnedScene();
    KVizNode* leg = Find(scene, "leg");
    // A cluster that does not sum to one is written as it is, with a warning.
    KVizCluster* loose = AddCluster(leg, Find(scene, "hips"), {{0, 0.1}});
    loose->SetLinkMode(KVizCluster::eNormalize);
    const std::string path = Path("skin.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    EXPECT_TRUE(HasMessage("Warning: link hips's mode is not supported. It will be treated as "
                           "mode eTOTAL1."))
        << Messages();
    ColladaDocument document(path);
    xmlNode* legElement = NodeElement(document, "leg");
    // The skinned mesh's node carries no transform: the bind matrices place the mesh.
    EXPECT_TRUE(Transforms(legElement).empty());
    EXPECT_EQ(ColladaDocument::Attribute(DaeFindChildByName(legElement, "instance_controller"),
                                         "url"),
              "#legController");
    xmlNode* skin = document.Find("library_controllers/controller#legController/skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(skin, "source"), "#leg-lib");
    std::vector<KString> joints;
    ASSERT_TRUE(DaeReadNameSource(DaeFindChildById(skin, "legController-Joints"), joints));
    // The list has one entry per cluster, not per distinct node, so "hips" comes back at index 2
    // and a joint index identifies a cluster.
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_STREQ(joints[0].Buffer(), "hips");
    EXPECT_STREQ(joints[1].Buffer(), "knee");
    EXPECT_STREQ(joints[2].Buffer(), "hips");
    std::vector<double> weights;
    ASSERT_TRUE(DaeReadFloatSource(DaeFindChildById(skin, "legController-Weights"), weights));
    // The first value is the unused 1; a point listed twice in a cluster keeps its last weight.
    EXPECT_EQ(weights, (std::vector<double>{1.0, 1.0, static_cast<double>(0.1f), 0.5, 0.5, 1.0}));
    xmlNode* vertexWeights = DaeFindChildByName(skin, "vertex_weights");
    // Every control point is counted, including point 3, which no cluster reaches and which shows
    // up as the final 0 in vcount.
    EXPECT_EQ(ColladaDocument::Attribute(vertexWeights, "count"), "4");
    EXPECT_EQ(Trimmed(ColladaDocument::Text(DaeFindChildByName(vertexWeights, "vcount"))),
              "2 2 1 0");
    // Pairs of joint index and weight index, dealt out by vcount: point 0 takes (0,1) and (2,2),
    // point 1 takes (0,3) and (1,4), point 2 takes (1,5), and point 3 takes none.
    EXPECT_EQ(Trimmed(ColladaDocument::Text(DaeFindChildByName(vertexWeights, "v"))),
              "0 1 2 2 0 3 1 4 1 5");
    // The inverse bind matrix of a joint undoes its global matrix at bind time.
    std::vector<KVizAffineMatrix> inverses;
    ASSERT_TRUE(DaeReadMatrixSource(DaeFindChildById(skin, "legController-Matrices"), inverses));
    ASSERT_EQ(inverses.size(), 3u);
    // Index 1 is the knee in the joint order checked above. The inverse stands on the left, and
    // the product has to be the identity.
    const KVizAffineMatrix product = inverses[1] * Find(scene, "knee")->EvaluateGlobalTransform();
    for (int r = 0; r < 4; ++r) {
        // Columns 0 to 2 hold the axes and, in row 3, the translation, so a leftover offset is
        // caught as well; the last column is not compared.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.mData[r][c], r == c ? 1.0 : 0.0, 1e-5);
    }
    ExpectWellFormed(path);
}

TEST_F(Controllers, AMorphListsItsTargetsWithTheirWeightsAndWritesEachTargetMesh) {
    KVizScene* scene = BuildMorphedScene();
    const std::string path = Path("morph.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    EXPECT_EQ(ColladaDocument::Attribute(
                  DaeFindChildByName(NodeElement(document, "face"), "instance_controller"), "url"),
              "#face-lib-morph");
    xmlNode* morph = document.Find("library_controllers/controller#face-lib-morph/morph");
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(morph, "source"), "#face-lib");
    EXPECT_EQ(ColladaDocument::Attribute(morph, "method"), "NORMALIZED");
    xmlNode* targets = DaeFindChildById(morph, "face-lib-morph-targets");
    // A target's id joins node, shape and "-lib", and the targets are listed in the order of the
    // shapes, which the weights below have to follow.
    EXPECT_EQ(Trimmed(ColladaDocument::Text(DaeFindChildByName(targets, "IDREF_array"))),
              "face-smile-lib face-frown-lib");
    std::vector<double> weights;
    ASSERT_TRUE(DaeReadFloatSource(DaeFindChildById(morph, "face-lib-morph-weights"), weights));
    // COLLADA's weights are fractions: the scene's percentages over 100, as animated ones.
    EXPECT_EQ(weights, (std::vector<double>{0.25, 0.5}));
    for (const char* id : {"face-smile-lib", "face-frown-lib"}) {
        xmlNode* target = document.Find(std::string("library_geometries/geometry#") + id);
        ASSERT_NE(target, nullptr) << id;
        // The shape's name, which the reader gives the shape back.
        EXPECT_EQ(ColladaDocument::Attribute(target, "name"), std::string(id).substr(5, 5));
    }
    // A target is no node of the scene.
    EXPECT_EQ(NodeElement(document, "smile"), nullptr);
    ExpectWellFormed(path);

    // A skinned mesh with shapes gets both controllers; its node instances the skin.
    KVizScene* both = BuildSkinnedScene();
    // The shape is added to a mesh that already has clusters, so both controllers arise from one
    // node, told apart by the ids "legController" and "leg-lib-morph".
    AddShape(Find(both, "leg"), "bend", KVizVec4(0.5, 0, 0), 10.0);
    ASSERT_TRUE(WriteScene(both, path)) << Messages();
    ColladaDocument bothDocument(path);
    EXPECT_NE(bothDocument.Find("library_controllers/controller#legController"), nullptr);
    EXPECT_NE(bothDocument.Find("library_controllers/controller#leg-lib-morph"), nullptr);
    EXPECT_EQ(ColladaDocument::Attribute(
                  DaeFindChildByName(NodeElement(bothDocument, "leg"), "instance_controller"),
                  "url"),
              "#legController");
}

TEST_F(Controllers, SkinsAndMorphsComeBackThroughTheReader) {
    KVizScene* skinned = BuildSkinnedScene();
    const std::string skinPath = Path("skin.dae");
    ASSERT_TRUE(WriteScene(skinned, skinPath)) << Messages();
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(skinPath, read)) << Messages();
    // The node is tested before its mesh is asked for, so a read that lost it fails on the
    // assertion below and does not crash.
    KVizMesh* mesh = Find(read, "leg") ? Find(read, "leg")->GetMesh() : nullptr;
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    auto* skin = static_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    const struct {
        const char* mJoint;
        std::vector<std::pair<int, double>> mPairs;
    } expected[] = {{"hips", {{0, 1.0}, {1, 0.5}}}, {"knee", {{1, 0.5}, {2, 1.0}}}};
    for (int c = 0; c < 2; ++c) {
        KVizCluster* cluster = skin->GetCluster(c);
        ASSERT_NE(cluster->GetLink(), nullptr);
        EXPECT_STREQ(cluster->GetLink()->GetName(), expected[c].mJoint);
        std::vector<std::pair<int, double>> pairs;
        for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
            pairs.emplace_back(cluster->GetControlPointIndices()[k],
                               cluster->GetControlPointWeights()[k]);
        }
        EXPECT_EQ(pairs, expected[c].mPairs) << expected[c].mJoint;
        KVizAffineMatrix link;
        cluster->GetTransformLinkMatrix(link);
        // The file stores inverse bind matrices while the cluster holds the joint's global one, so
        // the reader's inversion has to lead back to the joint of the scene that was written.
        const KVizAffineMatrix joint = Find(skinned, expected[c].mJoint)->EvaluateGlobalTransform();
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(link.mData[r][k], joint.mData[r][k], 1e-5);
        }
    }

    KVizScene* morphed = BuildMorphedScene();
    const std::string morphPath = Path("morph.dae");
    ASSERT_TRUE(WriteScene(morphed, morphPath)) << Messages();
    // The same pointer now takes the second scene; nothing below may rely on the skinned one
    // through it.
    ASSERT_TRUE(ReadFile(morphPath, read)) << Messages();
    KVizNode* face = Find(read, "face");
    ASSERT_NE(face, nullptr);
    KVizMesh* readMesh = face->GetMesh();
    KVizMesh* writtenMesh = Find(morphed, "face")->GetMesh();
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(readMesh->GetShapeCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The weight goes out as a fraction and comes back as a percentage: a default of 25 is
        // written as 0.25 and has to read as 25.
        EXPECT_NEAR(readMesh->GetShapeChannelDefault(i), writtenMesh->GetShapeChannelDefault(i),
                    1e-6);
        KVizGeometryBase* readShape = readMesh->GetShape(i);
        KVizGeometryBase* writtenShape = writtenMesh->GetShape(i);
        // Stops the test before the loop below asks for points that a shorter shape would not
        // have.
        ASSERT_EQ(readShape->GetControlPointsCount(), 4);
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(readShape->GetControlPointAt(p)[c],
                            writtenShape->GetControlPointAt(p)[c], 1e-6);
            }
        }
    }
    // Compares the curve of the first shape against the one in the scene that was written, so the
    // test does not repeat its keys.
    KFCurve* written = writtenMesh->GetShapeChannel(Find(morphed, "face")->GetCurrentTakeNode(), 0);
    KFCurve* channel = readMesh->GetShapeChannel(face->GetCurrentTakeNode(), 0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->GetKeyCount(), written->GetKeyCount());
    for (int k = 0; k < written->GetKeyCount(); ++k) {
        // The values are percentages again after a division and a multiplication by 100, so an
        // error of 1e-6 in the written fraction grows to 1e-4 here. The times are not scaled and
        // keep the tighter limit.
        EXPECT_NEAR(channel->GetKeyValue(k), written->GetKeyValue(k), 1e-4);
        EXPECT_NEAR(channel->GetKeyTime(k).GetSeconds(), written->GetKeyTime(k).GetSeconds(),
                    1e-6);
    }
}

// Two meshes whose shapes share a name each get a target of their own, and read back with their
// own shapes and weights.
TEST_F(Controllers, ShapesOfOneNameOnTwoMeshesKeepTheirOwnTargets) {
    KVizScene* scene = NewScene();
    KVizNode* cheek = AddNode(scene, "cheek");
    KVizNode* brow = AddNode(scene, "brow");
    AddQuad(cheek);
    AddQuad(brow);
    // Same shape name as on the other mesh, but a different offset and weight, so a target
    // attached to the wrong mesh shows in both numbers.
    AddShape(cheek, "smile", KVizVec4(0, 0.5, 0), 30.0);
    AddShape(brow, "smile", KVizVec4(0, -2, 0), 70.0);
    const std::string path = Path("two.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ExpectWellFormed(path);
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    const struct {
        const char* node;
        double y;
        double weight;
    } cases[] = {{"cheek", 0.5, 30.0}, {"brow", -2.0, 70.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        // Fatal, because the node is used on the next line.
        ASSERT_NE(Find(read, c.node), nullptr) << Messages();
        KVizMesh* mesh = Find(read, c.node)->GetMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetShapeCount(), 1);
        // The name comes back as the plain shape name, without the node that tells the two targets
        // apart in the document.
        EXPECT_STREQ(mesh->GetShapeName(0), "smile");
        EXPECT_NEAR(mesh->GetShapeChannelDefault(0), c.weight, 1e-4);
        // The Y of point 0 is the offset given to AddShape: 0.5 for "cheek" and -2 for "brow".
        EXPECT_NEAR(mesh->GetShape(0)->GetControlPointAt(0)[1], c.y, 1e-6);
    }
    // The targets are shapes only, no nodes of the scene read back.
    EXPECT_EQ(read->GetRootNode()->GetChildCount(), 2);
}

}  // namespace
