// A node that inherits its parent's scaling otherwise than plain matrices do (RrSs, Rrs) below a
// parent scaled unevenly: the 3DS file places it, as lib3ds composes the keyframer, where the
// scene's own global transform has it; the SDK's reader reads it back there too.
#include <lib3ds/matrix.h>
#include <lib3ds/vector.h>

#include <cmath>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_mesh.h"

namespace k3ds_inherit_test {
namespace {

using k3ds_test::K3dsTest;
using k3ds_test::Lib3dsFilePtr;

// Unit points on the three axes, so a corner's image is the matrix's translation plus one of its
// axes: a wrong scale or turn in one axis shows in that axis's corner.
const KVizVec4 kCorners[3] = {KVizVec4(1, 0, 0), KVizVec4(0, 1, 0), KVizVec4(0, 0, 1)};

// One row makes one node with a mesh of its own. BuildScene reads the rows from top to bottom and
// finds the parent by name, so a row has to stand below its parent's row.
struct NodeSpec {
    const char* mName;
    const char* mParent;  // null: below the root
    // Passed on as it is: 0 is RrSs, 1 is RSrs, the plain matrix product, and 2 is Rrs.
    int mInheritType;
    KVizVec4 mT, mR, mS;
};

// A parent turned and scaled unevenly; below it an RrSs child with its own RSrs child, and an Rrs
// child scaled itself.
const NodeSpec kNodes[] = {
    {"Parent", nullptr, 1, KVizVec4(2, 0, 0), KVizVec4(0, 0, 30), KVizVec4(1, 3, 1)},
    {"RrSs", "Parent", 0, KVizVec4(1, 1, 0), KVizVec4(0, 0, 45), KVizVec4(1, 1, 2)},
    {"Grand", "RrSs", 1, KVizVec4(0, 1, 0), KVizVec4(10, 0, 0), KVizVec4(1, 1, 1)},
    {"Rrs", "Parent", 2, KVizVec4(0, 2, 1), KVizVec4(0, 45, 20), KVizVec4(2, 1, 1)},
    {"Plain", "Parent", 1, KVizVec4(0, 0, 3), KVizVec4(0, 60, 0), KVizVec4(1, 1, 1)},
};

// The tests build the scene with BuildScene, write it unscaled and compare lib3ds's placement, or
// the reader's, with the scene's global transforms.
class InheritTypeTest : public K3dsTest {
protected:
    // Makes the kNodes scene in the current mManager. The nodes are fetched again by name with
    // FindNode, so nothing but the scene is returned.
    KVizScene* BuildScene() {
        KVizScene* scene = mManager->CreateKVizScene();
        for (const NodeSpec& spec : kNodes) {
            KVizMesh* mesh = mManager->CreateKVizMesh("");
            mesh->InitControlPoints(3);
            for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = kCorners[i];
            mesh->BeginPolygon();
            for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
            KVizNode* node = mManager->CreateKVizNode(spec.mName);
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(spec.mT);
            node->SetLclRotation(spec.mR);
            node->SetLclScaling(spec.mS);
            node->SetTransformationInheritType(spec.mInheritType);
            // The lookup works because the parent's row has already been added to the scene; its
            // result is used on the next line without a check.
            KVizNode* parent = spec.mParent ? FindNode(spec.mParent) : scene->GetRootNode();
            parent->AddChild(node);
        }
        return scene;
    }

    // Where lib3ds puts the mesh's corner at a frame: its keyframer node's matrix after the
    // inverse of the mesh matrix, in the scene's axes.
    static KVizVec4 Lib3dsWorld(Lib3dsFile* file, const char* name, int corner) {
        // Needs lib3ds_file_eval to have run for the wanted frame, since that call computes
        // node->matrix.
        Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file, name);
        Lib3dsNode* node = lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
        // The default vector stands for a missing mesh, node or corner, so pointL is not read past
        // its end.
        if (!mesh || !node || mesh->points <= static_cast<Lib3dsDword>(corner)) return KVizVec4();
        Lib3dsMatrix inverse;
        // lib3ds_matrix_inv works in place, and the mesh's own matrix is needed again for the next
        // corner, so a copy is inverted.
        std::memcpy(inverse, mesh->matrix, sizeof inverse);
        lib3ds_matrix_inv(inverse);
        Lib3dsVector local, world;
        // The file holds vertices already placed by the mesh matrix. The inverse takes them back
        // to the object's own axes, and the node's matrix then places them as the keyframer does.
        lib3ds_vector_transform(local, inverse, mesh->pointL[corner].pos);
        lib3ds_vector_transform(world, node->matrix, local);
        // File (x, y, z) is scene (x, z, -y): file (1, 2, 3) becomes (1, 3, -2).
        return KVizVec4(world[0], world[2], -world[1]);
    }
    // The node's translation alone, row 3 of its evaluated matrix, turned to the scene's axes.
    // Like Lib3dsWorld it depends on an earlier lib3ds_file_eval.
    static KVizVec4 Lib3dsOrigin(Lib3dsFile* file, const char* name) {
        Lib3dsNode* node = lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
        if (!node) return KVizVec4();
        return KVizVec4(node->matrix[3][0], node->matrix[3][2], -node->matrix[3][1]);
    }

    static void ExpectNear(const KVizVec4& actual, const KVizVec4& expected, const std::string& what) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 1e-4) << what << " axis " << c;
    }
};

TEST_F(InheritTypeTest, Lib3dsPlacesEveryCornerWhereTheSceneHasIt) {
    KVizScene* scene = BuildScene();
    const std::string path = Path("inherit.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    const Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    // Composes the node matrices for frame 0, which Lib3dsWorld reads below.
    lib3ds_file_eval(file.get(), 0.0f);
    for (const NodeSpec& spec : kNodes) {
        const KVizAffineMatrix& global = FindNode(spec.mName)->EvaluateGlobalTransform();
        for (int i = 0; i < 3; ++i)
            ExpectNear(Lib3dsWorld(file.get(), spec.mName, i), global.MultT(kCorners[i]),
                       std::string(spec.mName) + " corner " + std::to_string(i));
    }
}

TEST_F(InheritTypeTest, TheReaderPlacesTheWrittenNodesWhereTheSceneHadThem) {
    KVizScene* scene = BuildScene();
    const std::string path = Path("inherit.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    // The expected places are taken as plain values now, because the manager that made these nodes
    // is replaced before the import.
    KVizVec4 expected[std::size(kNodes)][3];
    for (std::size_t n = 0; n < std::size(kNodes); ++n) {
        const KVizAffineMatrix& global = FindNode(kNodes[n].mName)->EvaluateGlobalTransform();
        for (int i = 0; i < 3; ++i) expected[n][i] = global.MultT(kCorners[i]);
    }
    mManager = std::make_unique<KVizSdkManager>();
    ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
    for (std::size_t n = 0; n < std::size(kNodes); ++n) {
        KVizNode* node = FindNode(kNodes[n].mName);
        ASSERT_NE(node, nullptr) << kNodes[n].mName;
        ASSERT_NE(node->GetMesh(), nullptr);
        const KVizAffineMatrix& global = node->EvaluateGlobalTransform();
        // Control point i is compared with corner i, so the round trip has to keep the vertex
        // order as well as the places.
        for (int i = 0; i < 3; ++i)
            ExpectNear(global.MultT(node->GetMesh()->GetControlPoints()[i]), expected[n][i],
                       std::string(kNodes[n].mName) + " corner " + std::to_string(i));
    }
}

TEST_F(InheritTypeTest, NodesInheritingPlainlyAreWrittenAsTheyWere) {
    // No inherit type to bake: the file is the one the node's own values make.
    KVizScene* scene = BuildScene();
    // These two rows are the ones with another type; with them set to 1, all five nodes inherit
    // plainly.
    for (const char* name : {"RrSs", "Rrs"}) FindNode(name)->SetTransformationInheritType(1);
    const std::string path = Path("plain.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    const Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    for (const NodeSpec& spec : kNodes) {
        Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), spec.mName, LIB3DS_OBJECT_NODE);
        ASSERT_NE(node, nullptr);
        // Makes sure of a first key before the next line dereferences it.
        ASSERT_GE(node->data.object.pos_track.keyL ? 1 : 0, 1);
        const float* position = node->data.object.pos_track.keyL->value;
        EXPECT_FLOAT_EQ(position[0], static_cast<float>(spec.mT[0])) << spec.mName;
        // Scene (x, y, z) is written as file (x, -z, y): Rrs at (0, 2, 1) gives (0, -1, 2). Where
        // z is 0 the expected value is -0, which EXPECT_FLOAT_EQ takes as equal to 0.
        EXPECT_FLOAT_EQ(position[1], static_cast<float>(-spec.mT[2])) << spec.mName;
        EXPECT_FLOAT_EQ(position[2], static_cast<float>(spec.mT[1])) << spec.mName;
    }
}

TEST_F(InheritTypeTest, AnAnimatedParentScaleMovesTheBakedChildFrameByFrame) {
    // The parent's scaling is even at frame 0 and uneven later: the child's written keys follow.
    KVizScene* scene = BuildScene();
    KVizNode* parent = FindNode("Parent");
    // Replaces the row's (1, 3, 1), so that the still value agrees with the curve's first key of
    // 1.
    parent->SetLclScaling(KVizVec4(1, 1, 1));
    KVizTakeNode* take = parent->CreateTakeNode("default take");
    parent->SetCurrentTakeNode("default take");
    KFCurve* curve = take->GetScalingYCurve();
    ASSERT_NE(curve, nullptr);
    curve->KeyModifyBegin();
    for (const auto& [frame, value] : {std::pair<int, float>{0, 1.0f}, {30, 3.0f}}) {
        const int index = curve->AddKeyAuto(k3ds_writer::FrameTime(frame));
        curve->KeySetValue(index, value);
    }
    curve->KeyModifyEnd();
    const std::string path = Path("animated.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    const Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    // Frame 10 lies between the parent's two keys, so it shows whether the child's track follows
    // the parent there and not just at the keys.
    for (int frame : {0, 10, 30}) {
        lib3ds_file_eval(file.get(), static_cast<float>(frame));
        // Grand itself inherits plainly, but hangs on RrSs, so its place depends on how its parent
        // was baked.
        for (const char* name : {"RrSs", "Grand", "Rrs"}) {
            const KVizAffineMatrix& global =
                FindNode(name)->EvaluateGlobalTransformAtTime(k3ds_writer::FrameTime(frame));
            // Origins are compared, not corners: this test follows the position, while the turn
            // and scale of the baked nodes are left to the corner tests at frame 0.
            ExpectNear(Lib3dsOrigin(file.get(), name), global.GetT(),
                       std::string(name) + " at frame " + std::to_string(frame));
        }
    }
}

}  // namespace
}  // namespace k3ds_inherit_test
