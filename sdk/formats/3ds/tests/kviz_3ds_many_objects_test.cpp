// Files of many objects read whole both ways: what lib3ds writes reads into as many meshes of the
// same names, and what the writer makes of as many objects loads in lib3ds with all of them. (At
// ten times as many, near the format's own bound of 65,535 keyframer nodes, both pass too, in
// minutes under the sanitizers.)
#include <algorithm>
#include <set>

#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_mesh.h"

namespace k3ds_test {
namespace {

constexpr int kManyObjects = 6000;

std::string ObjectName(int i) {
    return "M" + std::to_string(i);
}

// lib3ds saves that many one-triangle meshes, without a keyframer.
void SaveManyMeshes(const std::string& path, int count) {
    Lib3dsFilePtr file(lib3ds_file_new());
    file->master_scale = 1.0f;
    for (int i = 0; i < count; ++i) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(ObjectName(i).c_str());
        lib3ds_mesh_new_point_list(mesh, 3);
        lib3ds_mesh_new_face_list(mesh, 1);
        for (int p = 0; p < 3; ++p) {
            mesh->pointL[p].pos[0] = static_cast<float>(i % 100 + (p == 1));
            mesh->pointL[p].pos[1] = static_cast<float>(i / 100 + (p == 2));
        }
        for (int p = 0; p < 3; ++p) mesh->faceL[0].points[p] = static_cast<Lib3dsWord>(p);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        lib3ds_file_insert_mesh(file.get(), mesh);
    }
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

std::set<std::string> MeshNodeNames(KVizScene* scene) {
    std::set<std::string> names;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        if (scene->GetNode(i)->GetMesh()) names.insert(scene->GetNode(i)->GetName());
    }
    return names;
}

TEST_F(K3dsTest, ManyObjectsLib3dsWritesReadWhole) {
    const std::string path = Path("many.3ds");
    SaveManyMeshes(path, kManyObjects);
    KVizScene* scene = Import(path);
    ASSERT_NE(scene, nullptr) << mLastError << "\n" << mInfo;
    std::set<std::string> expected;
    for (int i = 0; i < kManyObjects; ++i) expected.insert(ObjectName(i));
    EXPECT_EQ(MeshNodeNames(scene), expected);
}

TEST_F(K3dsTest, ManyObjectsWrittenLoadWholeInLib3ds) {
    KVizScene* scene = mManager->CreateKVizScene();
    for (int i = 0; i < kManyObjects; ++i) {
        KVizMesh* mesh = KVizMesh::Create(mManager.get(), "");
        mesh->InitControlPoints(3);
        for (int p = 0; p < 3; ++p) {
            mesh->GetControlPoints()[p] = KVizVec4(i % 100 + (p == 1), i / 100 + (p == 2), 0);
        }
        mesh->BeginPolygon();
        for (int p = 0; p < 3; ++p) mesh->AddPolygon(p);
        KVizNode* node = KVizNode::Create(mManager.get(), ObjectName(i).c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = Path("written.3ds");
    ASSERT_TRUE(Export(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    std::set<std::string> names;
    int meshes = 0;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next, ++meshes)
        names.insert(mesh->name);
    EXPECT_EQ(meshes, kManyObjects);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kManyObjects));
    KVizScene* back = Import(path);
    ASSERT_NE(back, nullptr) << mLastError;
    EXPECT_EQ(MeshNodeNames(back), names);
}

}  // namespace
}  // namespace k3ds_test
