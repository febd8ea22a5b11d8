// The VIZ 6 reader's shapes, skins, clusters, vertex-cache deformers, caches, NURBs, patches,
// NURBS surfaces and curves and trimmed surfaces: round trips with the VIZ 6 writer, the read
// rules on hand-written blocks, and hostile counts and paths that must give warnings, not
// crashes or large allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_compare_deform.h"
#include "formats/viz/tests/viz6_scene_compare.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"

namespace {

// Carries scenes to disk and back through one shared manager. Write and Read take a full path, and
// ReadText wraps hand-written blocks in a VIZ 6.1 frame and hands the file to Read. The tests then
// look at two results: the scene, and the info string in which the reader reports what it dropped
// or refused. A null scene means the read itself failed, while a refused value leaves a scene and
// a message, so the tests check both.
class KVizReaderViz6DeformTest : public viz_test::VizFileTest {
protected:
    // The scene's files lie one folder down, so that a path leading out of it can be tried.
    void SetUp() override {
        // The base set-up has to run first, because the next line builds on mRoot.
        VizFileTest::SetUp();
        mFolder = mRoot / "scene";
        std::filesystem::create_directories(mFolder);
    }

    bool Write(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz6>(scene, path, mode);
    }

    // Reads the file into a new scene, with the "LINK" option as given; null when it cannot be
    // read. The reader's info text goes to info.
    KVizScene* Read(const std::string& path, std::string* info = nullptr, bool link = true) {
        // A new reader for each call, so the messages gathered below belong to this file alone.
        KVizReaderViz6 reader(mManager.get(), nullptr);
        if (!reader.FileOpen(path.c_str())) {
            if (info) *info = reader.GetLastErrorString();
            return nullptr;
        }
        KVizStreamOptions* options = reader.GetReadOptions(true);
        if (!options) return nullptr;
        // The option has to be set before Read, which takes the options as its argument. With
        // false, Link blocks in a mesh make no deformers.
        options->GetOption("LINK").SetBool(link);
        KVizScene* scene = mManager->CreateKVizScene();
        // The result is kept in a variable rather than returned at once, because the options still
        // have to be destroyed and the messages collected, and a failed read needs its messages
        // most of all.
        const bool read = reader.Read(scene, options);
        options->Destroy();
        KString text;
        reader.GetInfoString(text);
        // Joins the info text and the last error, so a test finds a message whichever of the two
        // holds it. The string is assigned and not appended to, so one variable can serve several
        // reads without old messages matching.
        if (info) *info = std::string(text.Buffer()) + reader.GetLastErrorString();
        return read ? scene : nullptr;
    }

    // A text file of the objects (and connections) given, read as above.
    KVizScene* ReadText(const std::string& objects, std::string* info = nullptr,
                        const std::string& connections = "", bool link = true) {
        // Each call overwrites the same file. That works because a scene is read completely before
        // the next call writes.
        const std::string path = Path("case.viz");
        // The stream is a temporary that is closed at the end of this statement, so the whole text
        // is on disk before Read opens it. The objects and connections go in as given, and their
        // braces must balance or they would end the enclosing block.
        std::ofstream(path) << "; VIZ 6.1.0 project file\n"
                               "Definitions:  {\n"
                               "    ObjectType: \"Model\" {\n    }\n"
                               "    ObjectType: \"Geometry\" {\n    }\n"
                               "    ObjectType: \"Deformer\" {\n    }\n"
                               "    ObjectType: \"Cache\" {\n    }\n"
                               "}\n"
                               "Objects:  {\n"
                            << objects << "}\nConnections:  {\n"
                            << connections << "}\n";
        return Read(path, info, link);
    }
};

template <class T>
T* First(KVizScene& scene) {
    // Takes the first object of the class, with an unchecked cast. Callers use the result without
    // a null test, so the text they read must yield a T, and only one if it matters which is
    // returned.
    return static_cast<T*>(scene.GetSrcObject(T::ClassId, 0));
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One bit per attribute kind, at the position of its enumerator, so a kind added here must have a
// value below 32 for the shift to be defined.
const unsigned kSurfaceKinds =
    1u << KVizNodeAttribute::eMesh | 1u << KVizNodeAttribute::eNurb |
    1u << KVizNodeAttribute::ePatch | 1u << KVizNodeAttribute::eNurbsSurface |
    1u << KVizNodeAttribute::eNurbsCurve | 1u << KVizNodeAttribute::eTrimNurbsSurface;

// ---- round trips ---------------------------------------------------------------------------------

TEST_F(KVizReaderViz6DeformTest, SurfacesShapesAndDeformersReadBackEqualAndStayStableInEveryMode) {
    KVizScene* written = viz6_test::FullScene(*mManager);
    const std::string image = Path("tiles.tif");
    // The image has to exist before AddLookAndRig is given its path, and everything after depends
    // on it, hence ASSERT and not EXPECT.
    ASSERT_TRUE(viz6_test::WriteImage(image));
    viz6_test::AddLookAndRig(*mManager, written, image);
    // Puts a real file behind the relative name passed on the next line. The content is a mere
    // filler word.
    std::ofstream(Path("wave.mc")) << "cache";
    viz6_test::AddSurfacesAndDeformers(*mManager, written, mFolder.string(), "wave.mc");
    // The same scene is written once per mode, so a write that altered it would also show up as a
    // difference in the later modes.
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // The mode number in the name keeps the files of the three modes apart, and the first and
        // second files within a mode as well.
        const std::string first = Path("first" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, first, mode));
        std::string info;
        KVizScene* read = Read(first, &info);
        ASSERT_NE(read, nullptr) << info;
        viz6_test::ExpectSameTree(*written->GetRootNode(), *read->GetRootNode(), kSurfaceKinds);
        viz6_test::ExpectSameDeformAndSurfaces(*written, *read);
        // The reader uses this phrase when a value breaks one of its rules. The writer's own
        // output must never cause it, even if the scenes compare equal.
        EXPECT_FALSE(Has(info, "failed a check")) << info;

        // What was read, written and read again, is what was read.
        const std::string second = Path("second" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(read, second, mode));
        KVizScene* again = Read(second, &info);
        ASSERT_NE(again, nullptr) << info;
        viz6_test::ExpectSameTree(*read->GetRootNode(), *again->GetRootNode(), kSurfaceKinds);
        viz6_test::ExpectSameDeformAndSurfaces(*read, *again);
    }
}

// ---- shapes and links ---------------------------------------------------------------------------

const char kStrip[] = R"(
    Model: "Model::Strip", "Mesh" {
        Vertices: 0,0,0, 1,0,0, 2,0,0, 3,0,0, 4,0,0, 5,0,0
        LayerElementNormal: 0 {
            MappingInformationType: "ByVertice"
            ReferenceInformationType: "Direct"
            Normals: 0,0,1, 0,0,1, 0,0,1, 0,0,1, 0,0,1, 0,0,1
        }
        Layer: 0 {
            LayerElement:  {
                Type: "LayerElementNormal"
                TypedIndex: 0
            }
        }
        Shape: "Shape::Up" {
            Indexes: 2,5
            Vertices: 0,0,1, 0,1,0
            Normals: 1,0,0
        }
        Shape: "Up" {
            Indexes: 0
            Vertices: 9,9,9
        }
        Shape: "Bare" {
        }
        Link: "Model::Bone" {
            Mode: "additive"
            UserData: "u", "v"
            Indexes: 0,1,2,40,-1
            Weights: 0.5,0.25
            Transform: 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1
            TransformLink: 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1
            AssociateModel: "Model::Bone" {
                Transform: 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1
            }
            TransformParent: 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1
        }
        Link: "Model::Nobody" {
            Mode: "Sum"
            Indexes: 3
            Weights: 1
        }
    }
    Model: "Model::Bone", "LimbNode" {
    }
)";

// Files tie objects together by name, and here both skins, both clusters and both meshes are
// unnamed. If the names were written as they are, the connections of one mesh could not be told
// from those of the other, and one cluster would be lost or end up on the wrong mesh.
TEST_F(KVizReaderViz6DeformTest, TwoMeshesSkinnedToOneBoneKeepBothClusters) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* bone = mManager->CreateKVizNode("Bone");
    scene->GetRootNode()->AddChild(bone);
    for (const char* name : {"Left", "Right"}) {
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        // Four points make the indexes 1 and 2 used below valid. The reader drops cluster indexes
        // that the geometry lacks.
        mesh->InitControlPoints(4);
        KVizNode* node = mManager->CreateKVizNode(name);
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        KVizCluster* cluster = mManager->CreateKVizCluster();
        cluster->SetLink(bone);
        // Left's cluster holds point 1 and Right's point 2. The differing index is what later
        // shows that each mesh got its own cluster back and not the other's.
        cluster->AddControlPointIndex(name[0] == 'L' ? 1 : 2, 0.5);
        // The skin goes on before the cluster, since AddCluster is called on the mesh and not on
        // the skin.
        mesh->AddDeformer(KVizSkin::Create(mManager.get(), ""));
        mesh->AddCluster(cluster);
    }
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("two_skins.viz");
        ASSERT_TRUE(Write(scene, path, mode));
        // The write gives the scene its names back.
        for (int i = 0; i < scene->GetSrcObjectCount(KVizSubDeformer::ClassId); ++i) {
            EXPECT_STREQ(scene->GetSrcObject(KVizSubDeformer::ClassId, i)->GetName(), "");
        }
        KVizScene* read = Read(path);
        ASSERT_NE(read, nullptr);
        // Exactly two: clusters merged under one name would give fewer, and a cluster read twice
        // would give more.
        ASSERT_EQ(read->GetSrcObjectCount(KVizSubDeformer::ClassId), 2);
        for (const char* name : {"Left", "Right"}) {
            KVizNode* node = read->FindNodeByName(name);
            ASSERT_NE(node, nullptr);
            // The dynamic cast turns a missing attribute or one of another class into null, which
            // the next line reports.
            auto* mesh = dynamic_cast<KVizMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetClusterCount(), 1) << name;
            // Both clusters must point at the single Bone node, so sharing a link must not take it
            // away from the first cluster.
            EXPECT_EQ(mesh->GetCluster(0)->GetLink(), read->FindNodeByName("Bone"));
            ASSERT_EQ(mesh->GetCluster(0)->GetControlPointIndicesCount(), 1);
            EXPECT_EQ(mesh->GetCluster(0)->GetControlPointIndices()[0], name[0] == 'L' ? 1 : 2);
        }
    }
}

// The strip has six points along X, from 0,0,0 to 5,0,0. Shape blocks hold offsets and not
// positions: "Up" adds 0,0,1 to point 2, giving 2,0,1, and 0,1,0 to point 5, giving 5,1,0. The
// shape read still has all six points, the unnamed ones equal to the mesh's.
TEST_F(KVizReaderViz6DeformTest, ShapesMoveTheNamedPointsOnACopyOfTheGeometry) {
    std::string info;
    KVizScene* scene = ReadText(kStrip, &info);
    ASSERT_NE(scene, nullptr) << info;
    KVizMesh* mesh = scene->FindNodeByName("Strip")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The second "Up" is refused; "Bare" has no block values and so no points.
    ASSERT_EQ(mesh->GetShapeCount(), 2);
    // The "Shape::" prefix is dropped, which is why the later block named plain "Up" counts as a
    // duplicate.
    EXPECT_STREQ(mesh->GetShapeName(0), "Up");
    KVizGeometryBase* up = mesh->GetShape(0);
    ASSERT_EQ(up->GetControlPointsCount(), 6);
    for (int i = 0; i < 6; ++i) {
        // Point 0 is expected unmoved, so this also shows that the refused block, which would add
        // 9,9,9 to it, left nothing behind.
        const KVizVec4 expected = i == 2 ? KVizVec4(2, 0, 1, 0)
                                  : i == 5 ? KVizVec4(5, 1, 0, 0)
                                           : mesh->GetControlPoints()[i];
        EXPECT_EQ(up->GetControlPoints()[i], expected) << i;
    }
    const KVizLayerElementNormal* normals = up->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eByControlPoint);
    EXPECT_EQ(normals->GetReferenceMode(), KVizLayerElement::eDirect);
    ASSERT_EQ(normals->GetDirectCount(), 6);
    // The mesh normal 0,0,1 plus the offset 1,0,0, without normalizing. The block has a single
    // normal offset for its two indexes, so it goes to the first of them, point 2.
    EXPECT_EQ(normals->GetDirectAt(2), KVizVec4(1, 0, 1, 0));
    EXPECT_EQ(normals->GetDirectAt(5), KVizVec4(0, 0, 1, 0)) << "no offsets: as the mesh's";
    KVizGeometryBase* bare = mesh->GetShape(1);
    EXPECT_EQ(bare->GetControlPointsCount(), 0);
    ASSERT_NE(bare->GetLayer(0), nullptr) << "a mesh shape always gets normals";
    // The normals are copied from the mesh, so there are six of them although this shape has no
    // points. Code that walks a shape's normals must not take its point count as the limit.
    EXPECT_EQ(bare->GetLayer(0)->GetNormals()->GetDirectCount(), 6);
}

TEST_F(KVizReaderViz6DeformTest, LinkBlocksMakeOneSkinWhoseClustersFindTheirNodes) {
    std::string info;
    KVizScene* scene = ReadText(kStrip, &info);
    ASSERT_NE(scene, nullptr) << info;
    KVizMesh* mesh = scene->FindNodeByName("Strip")->GetMesh();
    KVizNode* bone = scene->FindNodeByName("Bone");
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    // Both Link blocks become clusters of the one skin. The block whose node does not exist still
    // makes a cluster, so no weights are lost.
    ASSERT_EQ(mesh->GetClusterCount(), 2);
    KVizCluster* first = mesh->GetCluster(0);
    EXPECT_EQ(first->GetLink(), bone);
    EXPECT_EQ(first->GetSrcModelReference(), bone);
    EXPECT_EQ(first->GetLinkMode(), KVizCluster::eAdditive) << "compared without case";
    // Of the two UserData strings, this getter returns the second.
    EXPECT_STREQ(first->GetUserData().Buffer(), "v");
    // 40 and -1 name no point of the six: skipped, and said so; the missing weight is 0.
    ASSERT_EQ(first->GetControlPointIndicesCount(), 3);
    // Indexes 0, 1 and 2 survive from 0,1,2,40,-1 with the weights 0.5, 0.25 and 0. A weight list
    // shorter than the index list is filled up and does not shorten it.
    EXPECT_EQ(first->GetControlPointIndices()[2], 2);
    EXPECT_EQ(first->GetControlPointWeights()[1], 0.25);
    EXPECT_EQ(first->GetControlPointWeights()[2], 0.0);
    EXPECT_TRUE(Has(info, "a cluster named 2 control points that do not exist")) << info;
    // Identity transform, translated link: the transform is that translation.
    KVizAffineMatrix m;
    EXPECT_TRUE(first->GetTransformMatrix(m) == viz6_test::TRS(4, 5, 6, 0, 0, 0, 1));
    // The associate matrix is also combined with the link's: its translation 1,0,0 plus 4,5,6
    // gives 5,5,6.
    EXPECT_TRUE(first->GetTransformAssociateModelMatrix(m) == viz6_test::TRS(5, 5, 6, 0, 0, 0, 1));
    EXPECT_TRUE(first->IsTransformParentSet());
    EXPECT_EQ(first->GetTransformParentMatrix(m)[1][1], 2.0);
    KVizCluster* second = mesh->GetCluster(1);
    EXPECT_EQ(second->GetLinkMode(), KVizCluster::eNormalize) << "an unknown word is 0";
    EXPECT_EQ(second->GetLink(), nullptr) << "no node of that name";
    // The name is kept with its "Model::" prefix as it stood in the file, so an unresolved link
    // can still be identified.
    EXPECT_STREQ(second->GetLinkNameAsRead().Buffer(), "Model::Nobody");

    // The same text with LINK off: the mesh is read, but its Link blocks make no skin at all.
    KVizScene* unlinked = ReadText(kStrip, &info, "", false);
    ASSERT_NE(unlinked, nullptr);
    EXPECT_EQ(unlinked->FindNodeByName("Strip")->GetMesh()->GetDeformerCount(), 0);
}

TEST_F(KVizReaderViz6DeformTest, ClusterObjectsLoseShearAndThePointsTheirGeometryLacks) {
    // Here the skin and cluster are objects of their own and not blocks inside the mesh. The
    // second row of the cluster's transform, 0.5,1,0, is not perpendicular to the first, 1,0,0:
    // that is the shear.
    const std::string objects = R"(
    Model: "Model::Quad", "Mesh" {
        Vertices: 0,0,0, 1,0,0, 1,1,0, 0,1,0
        PolygonVertexIndex: 0,1,2,-4
    }
    Model: "Model::Bone", "LimbNode" {
    }
    Deformer: "Deformer::Skin", "Skin" {
        Version: 100
        MultiLayer: 1
        Link_DeformAcuracy: 12.5
    }
    Deformer: "SubDeformer::Arm", "Cluster" {
        Mode: "Other"
        Indexes: 3,99,1
        Weights: 1,2,3,4
        Transform: 1,0,0,0, 0.5,1,0,0, 0,0,1,0, 1,2,3,1
    }
    Deformer: "Deformer::Player", "VertexCacheDeformer" {
        MultiLayer: 1
    }
)";
    // The first name in a line is placed under the second. The cluster reaches its geometry only
    // through the skin, from Arm to Skin to Quad, so its indexes cannot be checked until these
    // lines have been applied. Bone placed under Arm is what makes it the cluster's link.
    const std::string connections = R"(
    Connect: "OO", "Model::Quad", "Model::Scene"
    Connect: "OO", "Model::Bone", "Model::Scene"
    Connect: "OO", "Deformer::Skin", "Model::Quad"
    Connect: "OO", "SubDeformer::Arm", "Deformer::Skin"
    Connect: "OO", "Model::Bone", "SubDeformer::Arm"
    Connect: "OO", "Deformer::Player", "Model::Quad"
)";
    std::string info;
    KVizScene* scene = ReadText(objects, &info, connections);
    ASSERT_NE(scene, nullptr) << info;
    KVizMesh* mesh = scene->FindNodeByName("Quad")->GetMesh();
    ASSERT_EQ(mesh->GetDeformerCount(), 2);
    // The index counts within the type asked for, so 0 finds the skin here and the vertex-cache
    // deformer at the end of the test. Asking by type is also what makes the static cast valid.
    auto* skin = static_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetDeformAccuracy(), 12.5);
    EXPECT_TRUE(skin->GetMultiLayer());
    ASSERT_EQ(skin->GetClusterCount(), 1);
    KVizCluster* cluster = skin->GetCluster(0);
    EXPECT_EQ(cluster->GetLink(), scene->FindNodeByName("Bone"));
    EXPECT_EQ(cluster->GetLinkMode(), KVizCluster::eNormalize);
    // 99 is beyond the four points: gone once the connections placed the cluster.
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 1);
    // Weights stay with their indexes when one is removed: 3,99,1 with 1,2,3 becomes 3,1 with 1,3.
    // The fourth weight has no index and is ignored.
    EXPECT_EQ(cluster->GetControlPointWeights()[1], 3.0);
    EXPECT_TRUE(Has(info, "clusters named 1 control points their geometry does not have")) << info;
    // The sheared transform comes back with orthogonal axes and its translation.
    KVizAffineMatrix m;
    cluster->GetTransformMatrix(m);
    double dot = 0.0;
    // The product of the first two axes, which is 0.5 for the matrix in the file and must be 0
    // after the read.
    for (int c = 0; c < 3; ++c) dot += m[0][c] * m[1][c];
    EXPECT_NEAR(dot, 0.0, 1e-9);
    EXPECT_EQ(m.GetT(), KVizVec4(1, 2, 3, 0));
    EXPECT_TRUE(mesh->GetDeformerOfType(0, KVizDeformer::eVertexCache)->GetMultiLayer());
}

// ---- surfaces and curves ------------------------------------------------------------------------

struct SurfaceCase {
    const char* name;
    // Chooses the class the reader creates, so it must agree with the class that expect asks First
    // for.
    const char* subType;
    // The fields inside the object's braces. It ends in a newline because the closing brace is
    // appended directly after it.
    const char* body;
    const char* message;  // the check that fails, null when none may
    // Runs whether or not a check is expected to fail, so it also fixes what is left in the object
    // after a refused value.
    std::function<void(KVizScene&)> expect;
};

// Each entry is one geometry object. Most bodies break a single rule and keep the other counts
// right, so that the message can be put down to that rule; keep to this when adding entries.
const SurfaceCase kSurfaceCases[] = {
    {"closed before version 101 is periodic", "Nurb",
     "NurbVersion: 100\nNurbOrder: 4,2\nForm: \"Closed\",\"Closed\"\nDimensions: 4,2\n"
     "KnotVectorU: 0,1,2,3,4,5,6,7,8\n",
     "U knot vector definition error (wrong number of data).",
     [](KVizScene& scene) {
         KVizNurb* nurb = First<KVizNurb>(scene);
         EXPECT_EQ(nurb->GetUType(), 0);
         EXPECT_EQ(nurb->GetVType(), 0);
         // The nine knots given here pass in the next case, which has the same U order and
         // dimension but counts as closed. Read as periodic, the surface needs 11, so the list is
         // refused.
         EXPECT_EQ(nurb->GetUKnotCount(), 11);
     }},
    {"closed from version 101", "Nurb",
     "NurbVersion: 101\nNurbOrder: 4,2\nForm: \"Closed\",\"Open\"\nDimensions: 4,2\n"
     "KnotVectorU: 0,1,2,3,4,5,6,7,8\nMultiplicityU: 1,2,2,1\n",
     nullptr,
     [](KVizScene& scene) {
         KVizNurb* nurb = First<KVizNurb>(scene);
         EXPECT_EQ(nurb->GetUType(), 1);
         EXPECT_EQ(nurb->GetVType(), 2);
         // The last of the nine knots, which shows that the list was taken in full.
         EXPECT_EQ(nurb->GetUKnotVector()[8], 8.0);
         EXPECT_EQ(nurb->GetUMultiplicityVector()[1], 2);
     }},
    {"form words without case", "NurbsSurface",
     "NurbsSurfaceOrder: 2,2\nForm: \"closed\",\"OPEN\"\nDimensions: 2,2\nFlipNormals: 1\n",
     nullptr,
     [](KVizScene& scene) {
         KVizNurbsSurface* surface = First<KVizNurbsSurface>(scene);
         EXPECT_EQ(surface->GetUType(), 1);
         EXPECT_EQ(surface->GetVType(), 2);
         EXPECT_TRUE(surface->GetFlipNormals());
     }},
    {"unknown form word", "NurbsSurface", "Form: \"Bent\",\"Open\"\nDimensions: 1,1\n",
     "Type of nurb unknown (invalid data).",
     [](KVizScene& scene) { EXPECT_EQ(First<KVizNurbsSurface>(scene)->GetUType(), 0); }},
    {"points short of the grid", "Nurb",
     "NurbOrder: 2,2\nForm: \"Open\",\"Open\"\nDimensions: 2,2\nPoints: 1,1,1,1, 2,2,2,2\n",
     "Control point definition error (wrong number of data).",
     [](KVizScene& scene) {
         KVizNurb* nurb = First<KVizNurb>(scene);
         // A 2 by 2 grid needs 4 points of 4 numbers, 16 in all, and the text has 8. The grid
         // keeps its size, but none of the short list is used, so even the first point stays zero.
         ASSERT_EQ(nurb->GetControlPointsCount(), 4);
         EXPECT_EQ(nurb->GetControlPoints()[0], KVizVec4(0, 0, 0, 0));
     }},
    {"a weight of 0.00001", "NurbsSurface",
     "NurbsSurfaceOrder: 1,1\nForm: \"Open\",\"Open\"\nDimensions: 2,1\n"
     "Points: 0,0,0,0.000011, 1,0,0,0.00001\n",
     "Weight of control point must be greater than 0 (invalid data).",
     [](KVizScene& scene) {
         // The failed check only reports: the weight stays in the surface as it was read.
         EXPECT_EQ(First<KVizNurbsSurface>(scene)->GetControlPoints()[1][3], 0.00001);
     }},
    {"multiplicities of another count", "Nurb",
     "NurbOrder: 2,2\nForm: \"Open\",\"Open\"\nDimensions: 2,3\nMultiplicityV: 1,1\n",
     "Multiplicity V definition error (wrong number of data).",
     [](KVizScene& scene) { EXPECT_EQ(First<KVizNurb>(scene)->GetVMultiplicityVector()[2], 1); }},
    {"knots with no grid to hold them", "Nurb", "NurbOrder: 2,2\nKnotVectorV: 1,2\n",
     "V knot vector definition error (wrong number of data).",
     [](KVizScene& scene) { EXPECT_EQ(First<KVizNurb>(scene)->GetVKnotVector(), nullptr); }},
    {"curve without form", "NurbsCurve",
     "Order: 3\nDimension: 2\nRational: 1\nPoints: 0,0,0,1, 1,0,0,1, 2,0,0,1, 3,0,0,1, 4,0,0,1\n"
     "KnotVector: 0,0,0,1,2,3,3,3\n",
     nullptr,
     [](KVizScene& scene) {
         KVizNurbsCurve* curve = First<KVizNurbsCurve>(scene);
         // A missing Form gives -1 and no message, and the rest is still read. The 20 numbers make
         // 5 points, and 5 points plus order 3 call for the 8 knots given.
         EXPECT_EQ(curve->GetForm(), -1);
         EXPECT_EQ(curve->GetControlPointsCount(), 5);
         EXPECT_EQ(curve->GetKnotCount(), 8);
         EXPECT_EQ(curve->GetKnotVector()[5], 3.0);
         EXPECT_EQ(curve->GetDimension(), 2);
     }},
    {"curve of an unknown form", "NurbsCurve",
     "Order: 3\nForm: \"Wavy\"\nPoints: 0,0,0,1\nKnotVector: 1,2,3,4\n",
     "Type of nurbs curve unknown (invalid data).",
     [](KVizScene& scene) {
         KVizNurbsCurve* curve = First<KVizNurbsCurve>(scene);
         // The form is -1 here too, but an unknown word also stops the points and knots from being
         // read. One point plus order 3 matches the four knots, so only the word can be the cause.
         EXPECT_EQ(curve->GetForm(), -1);
         EXPECT_EQ(curve->GetControlPointsCount(), 0);
         EXPECT_EQ(curve->GetKnotVector(), nullptr);
     }},
    {"curve points not in fours", "NurbsCurve", "Order: 2\nForm: \"Open\"\nPoints: 0,0,0,1, 1,0\n",
     "Control point definition error (wrong number of data).",
     [](KVizScene& scene) { EXPECT_EQ(First<KVizNurbsCurve>(scene)->GetControlPointsCount(), 0); }},
    {"curve knots of another count", "NurbsCurve",
     "Order: 2\nForm: \"periodic\"\nPoints: 0,0,0,1, 1,0,0,1\nKnotVector: 1,2\n",
     "Knot vector definition error (wrong number of data).",
     [](KVizScene& scene) { EXPECT_EQ(First<KVizNurbsCurve>(scene)->GetForm(), 2); }},
    {"patch without types and short of points", "Patch",
     "Dimensions: 2,2\nClosed: 1,0\nVCapped: 0,1\nPoints: 1,2,3, 4,5,6, 7\n", nullptr,
     [](KVizScene& scene) {
         KVizPatch* patch = First<KVizPatch>(scene);
         EXPECT_EQ(patch->GetUType(), KVizPatch::eLinear);
         EXPECT_EQ(patch->GetVType(), KVizPatch::eLinear);
         EXPECT_TRUE(patch->GetUClosed());
         EXPECT_TRUE(patch->GetVCappedTop());
         // Unlike the NURBS surfaces, a patch accepts a short list without a message. Its points
         // come in threes with the fourth value set to 1, so seven numbers fill two points and the
         // X of the third, and the rest stay 0.
         ASSERT_EQ(patch->GetControlPointsCount(), 4);
         EXPECT_EQ(patch->GetControlPoints()[1], KVizVec4(4, 5, 6, 1));
         EXPECT_EQ(patch->GetControlPoints()[2], KVizVec4(7, 0, 0, 1));
         EXPECT_EQ(patch->GetControlPoints()[3], KVizVec4(0, 0, 0, 1));
     }},
    {"patch type words", "Patch", "PatchType: \"bspline\",\"Cardinal\"\n", nullptr,
     [](KVizScene& scene) {
         // The types are read even though the body has no dimensions and so no grid.
         EXPECT_EQ(First<KVizPatch>(scene)->GetUType(), KVizPatch::eBSpline);
         EXPECT_EQ(First<KVizPatch>(scene)->GetVType(), KVizPatch::eCardinal);
     }},
};

TEST_F(KVizReaderViz6DeformTest, SurfaceAndCurveFieldsAndTheirChecks) {
    for (const SurfaceCase& c : kSurfaceCases) {
        SCOPED_TRACE(c.name);
        const std::string object = std::string("    Geometry: \"Geometry::G\", \"") + c.subType +
                                   "\" {\n" + c.body + "    }\n";
        std::string info;
        KVizScene* scene = ReadText(object, &info);
        ASSERT_NE(scene, nullptr) << info;
        if (c.message) {
            // Only the named message is looked for, so a case may cause others as well. Without a
            // message, no check at all may fail.
            EXPECT_TRUE(Has(info, c.message)) << info;
        } else {
            EXPECT_FALSE(Has(info, "failed a check")) << info;
        }
        // An ASSERT inside the lambda leaves only the lambda, so the loop goes on with the next
        // case.
        c.expect(*scene);
    }
}

// ---- hostile counts and paths ---------------------------------------------------------------------

struct HostileCase {
    const char* name;
    // Whole object blocks, unlike the bodies above, because shapes and links have to sit inside a
    // model.
    const char* objects;
    const char* warning;
};

// The products are chosen for the arithmetic. 100000 x 100000 is 10,000,000,000 and does not fit a
// 32-bit int, whereas 65536 x 16384 is 1,073,741,824 and does, so testing the product for overflow
// alone would let that grid through. The index cases use both ends of the int range next to one
// valid index.
const HostileCase kHostileCases[] = {
    {"huge dimensions, few points",
     "Geometry: \"Geometry::G\", \"Nurb\" {\nNurbOrder: 2,2\nDimensions: 100000,100000\n"
     "Points: 0,0,0,1\nKnotVectorU: 1,2,3\n}\n",
     "dimensions are negative or larger than its points"},
    {"U x V beyond any int",
     "Geometry: \"Geometry::G\", \"NurbsSurface\" {\nDimensions: 2147483647,2147483647\n}\n",
     "dimensions are negative or larger than its points"},
    {"negative dimensions",
     "Geometry: \"Geometry::G\", \"Patch\" {\nDimensions: -4,3\nPoints: 1,2,3\n}\n",
     "dimensions are negative or larger than its points"},
    {"a patch grid of a billion points",
     "Model: \"Model::P\", \"Patch\" {\nDimensions: 65536,16384\n}\n",
     "dimensions are negative or larger than its points"},
    {"an order beyond 64", "Geometry: \"Geometry::G\", \"NurbsCurve\" {\nOrder: 1000000\n}\n",
     "order outside 0 to 64"},
    {"shape indexes outside the points",
     "Model: \"Model::M\", \"Mesh\" {\nVertices: 0,0,0, 1,1,1\n"
     "Shape: \"S\" {\nIndexes: 2147483647,-2147483648,1\nVertices: 1,1,1, 1,1,1, 1,1,1, 5,5,5\n"
     "Normals: 1,1,1\n}\n}\n",
     "a shape named 3 control points"},
    {"link indexes outside the points",
     "Model: \"Model::M\", \"Mesh\" {\nVertices: 0,0,0\n"
     "Link: \"Model::M\" {\nIndexes: 0,2147483647,-5\nWeights: 1\n}\n}\n",
     "a cluster named 2 control points"},
};

TEST_F(KVizReaderViz6DeformTest, HostileCountsGiveWarningsAndNothingLarge) {
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.name);
        std::string info;
        KVizScene* scene = ReadText(c.objects, &info);
        // Bad counts must not fail the whole read: the scene has to come back, with the warning
        // beside it.
        ASSERT_NE(scene, nullptr) << info;
        EXPECT_TRUE(Has(info, c.warning)) << info;
        for (int i = 0; i < scene->GetSrcObjectCount(KVizGeometry::ClassId); ++i) {
            auto* geometry =
                static_cast<KVizGeometry*>(scene->GetSrcObject(KVizGeometry::ClassId, i));
            // No case lists more than two points for its geometry, so a larger count would mean
            // that the stated dimensions had been believed.
            EXPECT_LE(geometry->GetControlPointsCount(), 4);
        }
    }
}

TEST_F(KVizReaderViz6DeformTest, CacheFilesAreLookedForOnlyInsideTheFilesFolders) {
    std::ofstream(Path("near.mc")) << "beside";
    // This file really exists, one folder above the scene. The second cache is therefore turned
    // down for where it lies and not because nothing was found.
    std::ofstream((mRoot / "far.mc").string()) << "outside";
    std::filesystem::create_directories(mFolder / "caches");
    const std::string data = (mFolder / "caches" / "kept.mc").string();
    std::ofstream(data) << "data";
    const std::string far = (mRoot / "far.mc").string();
    auto cache = [](const std::string& name, const std::string& relative,
                    const std::string& absolute) {
        return "Cache: \"Cache::" + name +
               "\", \"\" {\nProperties60:  {\n"
               "Property: \"CacheFileName\", \"KString\", \"\", \"" +
               relative + "\"\nProperty: \"CacheAbsoluteFileName\", \"KString\", \"\", \"" +
               absolute + "\"\n}\n}\n";
    };
    // The order matters, since the checks below fetch the caches by index: 0 is Moved, 1 is
    // Outside and 2 is Data.
    const std::string objects = cache("Moved", "near.mc", "/nowhere/near.mc") +
                                cache("Outside", "../far.mc", far) +
                                cache("Data", "caches/kept.mc", data);
    std::string info;
    KVizScene* scene = ReadText(objects, &info);
    ASSERT_NE(scene, nullptr) << info;
    ASSERT_EQ(scene->GetSrcObjectCount(KVizCache::ClassId), 3);
    // Joins both names with a bar, so that one comparison covers the pair.
    auto names = [&](int i) {
        KString relative, absolute;
        static_cast<KVizCache*>(scene->GetSrcObject(KVizCache::ClassId, i))
            ->GetCacheFileName(relative, absolute);
        return std::string(relative.Buffer()) + "|" + absolute.Buffer();
    };
    // Found beside the file: the absolute name follows it there.
    EXPECT_EQ(names(0), "near.mc|" + Path("near.mc"));
    // Outside the file's folder: neither name is looked for, both are kept, and it is said.
    EXPECT_EQ(names(1), "../far.mc|" + far);
    EXPECT_TRUE(Has(info, "cache file named outside the file's folder")) << info;
    // Found where the absolute name says, below the file's folder: kept as it is.
    EXPECT_EQ(names(2), "caches/kept.mc|" + data);
}

}  // namespace
