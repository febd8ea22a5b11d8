// What independent readers and writers of the format expect: files lib3ds writes without a
// keyframer, or with nodes for some objects only, with long names; files the writer makes carry
// the camera and spot light in both sections and the UVs of untextured meshes; shininess survives
// round trips; and a write leaves the caller's scene as it was, so that a second write gives the
// same file.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <tuple>

#include <lib3ds/matrix.h>
#include <lib3ds/vector.h>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_phong.h"

namespace k3ds_test {
namespace {

// lib3ds writes the scene's objects; nodes only for the meshes named.
void SaveWithNodesFor(const std::string& path, const std::vector<std::string>& noded,
                      const char* meshName = "LEFT", const char* materialName = "PAINT") {
    // Meshes, materials, cameras, lights and nodes belong to the file once inserted and are freed
    // with it, so the raw pointers below are not freed here.
    Lib3dsFilePtr file(lib3ds_file_new());
    file->master_scale = 1.0f;
    // RIGHT is always there under that name; the first mesh takes the caller's name, so a long
    // name can be tried beside a short one.
    for (const char* name : {meshName, "RIGHT"}) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(name);
        lib3ds_mesh_new_point_list(mesh, 3);
        lib3ds_mesh_new_face_list(mesh, 1);
        // One side is made a std::string because comparing two const char* would compare
        // addresses, not text.
        const float x = name == std::string("RIGHT") ? 20.0f : 10.0f;
        const float corners[3][3] = {{x, 1, 2}, {x + 1, 1, 2}, {x, 2, 2}};
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) mesh->pointL[i].pos[c] = corners[i][c];
        mesh->faceL[0].points[0] = 0;
        mesh->faceL[0].points[1] = 1;
        mesh->faceL[0].points[2] = 2;
        // The face refers to its material by name, so this has to match material->name below.
        // lib3ds keeps such names in arrays of 64 characters, so the text with its ending zero
        // must fit there.
        std::strcpy(mesh->faceL[0].material, materialName);
        // The mesh matrix places the mesh where its vertices are.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        // Row 3 is the translation, set to the mesh's first corner: (10, 1, 2) for the first mesh
        // and (20, 1, 2) for RIGHT. In the object's own axes that corner is therefore the origin.
        mesh->matrix[3][0] = x;
        mesh->matrix[3][1] = 1;
        mesh->matrix[3][2] = 2;
        lib3ds_file_insert_mesh(file.get(), mesh);
    }
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, materialName);
    material->diffuse[0] = 0.5f;
    lib3ds_file_insert_material(file.get(), material);
    Lib3dsCamera* camera = lib3ds_camera_new("VIEW");
    // The test that reads this file expects these same numbers of the camera: place, target, roll,
    // near and far.
    const float position[3] = {5, 6, 7}, target[3] = {1, 2, 3};
    std::memcpy(camera->position, position, sizeof position);
    std::memcpy(camera->target, target, sizeof target);
    camera->roll = 15;
    camera->fov = 40;
    camera->near_range = 2;
    camera->far_range = 700;
    lib3ds_file_insert_camera(file.get(), camera);
    // spot_light stays unset, so this one is an omni light and has no target.
    Lib3dsLight* omni = lib3ds_light_new("LAMP");
    omni->position[0] = 3;
    omni->position[1] = 4;
    omni->position[2] = 5;
    lib3ds_file_insert_light(file.get(), omni);
    Lib3dsLight* spot = lib3ds_light_new("BEAM");
    // The flag is what makes this light a spot; its target in spot is then meaningful. It stands
    // at (0, 0, 20) and aims at (8, -4, 0).
    spot->spot_light = LIB3DS_TRUE;
    spot->position[2] = 20;
    spot->spot[0] = 8;
    spot->spot[1] = -4;
    spot->hot_spot = 20;
    spot->fall_off = 35;
    lib3ds_file_insert_light(file.get(), spot);
    // Node ids count up from 0 in the order of the names given. With an empty list no node is
    // inserted, and the file has objects without keyframer nodes.
    Lib3dsWord id = 0;
    for (const std::string& name : noded) {
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, name.c_str());
        node->node_id = id++;
        node->parent_id = LIB3DS_NO_PARENT;
        // The key repeats the translation of RIGHT's mesh matrix. A node for the first mesh, which
        // stands at x 10, would be moved by it, so callers name RIGHT here or nothing.
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->value[0] = 20;
        key->value[1] = 1;
        key->value[2] = 2;
        lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
        lib3ds_file_insert_node(file.get(), node);
    }
    // A failed ASSERT leaves this helper, not the test that called it; such asserts also need a
    // function returning void.
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

KVizVec4 Translation(KVizNode* node) {
    KVizVec4 t;
    node->GetLclTranslation(t);
    return t;
}

// File (x, y, z) in scene axes (x, z, -y), without rescaling.
void ExpectAt(KVizNode* node, double x, double y, double z) {
    // Guards the dereference below, so callers can pass the result of FindNode straight in. The
    // scene value is compared after swapping axes: file (5, 6, 7) is expected at (5, 7, -6).
    ASSERT_NE(node, nullptr);
    const KVizVec4 t = Translation(node);
    EXPECT_NEAR(t[0], x, 1e-5) << node->GetName();
    EXPECT_NEAR(t[1], z, 1e-5) << node->GetName();
    EXPECT_NEAR(t[2], -y, 1e-5) << node->GetName();
}

class OracleFaultsTest : public K3dsTest {
protected:
    // The first control point of the node's mesh, in the world.
    static KVizVec4 FirstPoint(KVizNode* node) {
        // Goes through the node's whole global transform, so it does not matter to the tests
        // whether the reader puts an offset into the node or into the vertices.
        return node->EvaluateGlobalTransform().MultT(node->GetMesh()->GetControlPointAt(0));
    }
};

// Both cases must give the same scene: an object that lacks a keyframer node is placed from its
// record in the objects section, and a node for RIGHT must not make the reader drop LEFT or the
// lights and camera.
TEST_F(OracleFaultsTest, ObjectsWithoutKeyframerNodesStayWhereTheirRecordsPutThem) {
    struct Case {
        const char* mWhat;
        std::vector<std::string> mNoded;
    } const cases[] = {{"no keyframer", {}}, {"a node for RIGHT only", {"RIGHT"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // A new manager for each case, so that FindNode cannot find a node left from the case
        // before.
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("nodes.3ds");
        SaveWithNodesFor(path, c.mNoded);
        ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
        // Every mesh is kept, its first vertex where the file has it: (10, 1, 2) and (20, 1, 2).
        for (const auto& [name, x] : {std::pair<const char*, double>{"LEFT", 10.0}, {"RIGHT", 20.0}}) {
            KVizNode* node = FindNode(name);
            ASSERT_NE(node, nullptr) << name;
            ASSERT_NE(node->GetMesh(), nullptr) << name;
            const KVizVec4 p = FirstPoint(node);
            EXPECT_NEAR(p[0], x, 1e-4) << name;
            // The file's (10, 1, 2) is the scene's (10, 2, -1): height comes from the file's z,
            // depth from its negated y.
            EXPECT_NEAR(p[1], 2.0, 1e-4) << name;
            EXPECT_NEAR(p[2], -1.0, 1e-4) << name;
        }
        ExpectAt(FindNode("LAMP"), 3, 4, 5);
        ExpectAt(FindNode("BEAM"), 0, 0, 20);
        // Lights and cameras with a target give a second node, named after the first with
        // ".Target" added. The spot's target (8, -4, 0) is expected at scene (8, 0, 4).
        ExpectAt(FindNode("BEAM.Target"), 8, -4, 0);
        KVizNode* view = FindNode("VIEW");
        ExpectAt(view, 5, 6, 7);
        ExpectAt(FindNode("VIEW.Target"), 1, 2, 3);
        // ExpectAt would only report a missing view, so the camera attribute is checked before its
        // values are read.
        ASSERT_NE(view->GetCamera(), nullptr);
        EXPECT_NEAR(view->GetCamera()->GetRoll(), 15.0, 1e-4);
        EXPECT_NEAR(view->GetCamera()->GetNearPlane(), 2.0, 1e-4);
        EXPECT_NEAR(view->GetCamera()->GetFarPlane(), 700.0, 1e-3);
    }
}

// Two meshes of one name, "TWIN", of 1 and 2 triangles at x 10 and 20, with a keyframer node each
// or without keyframer.
void SaveTwins(const std::string& path, bool keyframer) {
    // The twins differ in triangle count and in x, which is how the test tells them apart when
    // their names cannot.
    Lib3dsFilePtr file(lib3ds_file_new());
    file->master_scale = 1.0f;
    for (int m = 0; m < 2; ++m) {
        const float x = 10.0f * static_cast<float>(m + 1);
        Lib3dsMesh* mesh = lib3ds_mesh_new("TWIN");
        // Four corners of a unit square starting at x: bit 0 of the index moves along x, bit 1
        // along y, so point 3 is (x + 1, 1).
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, m + 1);
        for (int i = 0; i < 4; ++i) {
            mesh->pointL[i].pos[0] = x + static_cast<float>(i & 1);
            mesh->pointL[i].pos[1] = static_cast<float>(i >> 1);
        }
        // The two triangles share the diagonal from point 0 to point 3. Mesh m takes the first m +
        // 1 of them, so the first twin is half the square and the second one all of it.
        const Lib3dsWord corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
        for (int f = 0; f <= m; ++f) std::memcpy(mesh->faceL[f].points, corners[f], sizeof corners[f]);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        // The matrix puts the object's origin at its first point, x 10 or 20, the same place as
        // the node's key below.
        mesh->matrix[3][0] = x;
        lib3ds_file_insert_mesh(file.get(), mesh);
        // Without a keyframer the mesh is all that is written for this twin.
        if (!keyframer) continue;
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, "TWIN");
        // The nodes have the same name, so the id, 0 or 1, is what keeps them apart in the
        // keyframer.
        node->node_id = static_cast<Lib3dsWord>(m);
        node->parent_id = LIB3DS_NO_PARENT;
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->value[0] = x;
        lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
        lib3ds_file_insert_node(file.get(), node);
    }
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

// Each of two meshes of one name is read once, as lib3ds reads both: with or without keyframer,
// two nodes, each with its own mesh where the file puts it.
TEST_F(OracleFaultsTest, TwoMeshesOfOneNameAreEachReadOnce) {
    // A lookup of meshes by name finds one twin twice and the other not at all, which would show
    // here as two equal pairs or a wrong count.
    for (const bool keyframer : {false, true}) {
        SCOPED_TRACE(keyframer ? "with keyframer" : "without keyframer");
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("twins.3ds");
        SaveTwins(path, keyframer);
        // lib3ds reads the file first, to make sure that it does hold two meshes before the reader
        // is judged by it.
        Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
        ASSERT_NE(oracle, nullptr);
        int oracleMeshes = 0;
        for (Lib3dsMesh* mesh = oracle->meshes; mesh; mesh = mesh->next) ++oracleMeshes;
        ASSERT_EQ(oracleMeshes, 2);

        KVizScene* scene = ImportUnscaled(path);
        ASSERT_NE(scene, nullptr) << mLastError;
        std::vector<std::pair<int, double>> seen;  // triangles and world x of each mesh node
        KVizNode* root = scene->GetRootNode();
        // Both twins are without a parent, so looking at the root's direct children is enough.
        for (int i = 0; i < root->GetChildCount(); ++i) {
            KVizNode* node = root->GetChild(i);
            if (!node->GetMesh()) continue;
            seen.emplace_back(node->GetMesh()->GetPolygonCount(), FirstPoint(node)[0]);
        }
        // Pairs sort by triangle count first, which makes the check independent of the order the
        // reader creates the nodes in: (1, 10) then (2, 20).
        std::sort(seen.begin(), seen.end());
        // Has to stop the test on a wrong count, since seen[0] and seen[1] are read next.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].first, 1);
        EXPECT_NEAR(seen[0].second, 10.0, 1e-4);
        EXPECT_EQ(seen[1].first, 2);
        EXPECT_NEAR(seen[1].second, 20.0, 1e-4);
    }
}

// Names longer than the usual short ones, here 21 characters for the mesh and 25 for the material,
// must neither fail the import nor cost an object.
TEST_F(OracleFaultsTest, LongNamesAreReadNotRefused) {
    const std::string path = Path("long.3ds");
    SaveWithNodesFor(path, {}, "A_MESH_OF_A_LONG_NAME", "A_MATERIAL_OF_A_LONG_NAME");
    KVizScene* scene = ImportUnscaled(path);
    ASSERT_NE(scene, nullptr) << mLastError;
    // Two meshes, the omni light, the camera with its target, and the spot with its target: seven
    // nodes below the root.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 2 + 1 + 2 + 2);
    KVizNode* right = FindNode("RIGHT");
    ASSERT_NE(right, nullptr);
    // The face names the material in full, so a count of 1 shows that the long name was still
    // matched to its material.
    ASSERT_EQ(right->GetMesh()->GetMaterialCount(0), 1);
}

// A chunk: tag, size of the whole chunk, its own bytes and its children.
std::vector<char> Chunk(std::uint16_t tag, const std::vector<char>& own,
                        std::initializer_list<std::vector<char>> children = {}) {
    // The body is the chunk's own bytes followed by its finished children, so nested calls build a
    // file from the inside out and each size is known when its header is made.
    std::vector<char> body = own;
    for (const auto& child : children) body.insert(body.end(), child.begin(), child.end());
    // The size counts the header too, 2 bytes of tag and 4 of size. A chunk with 4 own bytes and
    // no children has size 10, stored as 0A 00 00 00.
    const std::uint32_t size = static_cast<std::uint32_t>(body.size() + 6);
    // Tag and size are put down low byte first, by shifting, whatever the machine's own byte order
    // is.
    std::vector<char> out = {static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8)};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Appends the value's bytes as they lie in memory, which is the format's order on a little-endian
// machine. T decides how many bytes are written, so counts name their type explicitly.
template <typename T>
void Put(std::vector<char>& bytes, T value) {
    const char* raw = reinterpret_cast<const char*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// A file of one triangle mesh whose name has the given length, as another program writes one
// (the format's own tools keep names short).
std::vector<char> LongNamedMeshFile(const std::string& name) {
    // The text with its ending zero is the mesh object's own data and so stands before its
    // children; a reader has to find the zero to know where the first child begins.
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    std::vector<char> points, faces, version;
    // A 16-bit count, then three floats per point: 2 + 3 * 12 = 38 bytes.
    Put<std::uint16_t>(points, 3);
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(points, v);
    Put<std::uint16_t>(faces, 1);
    // Three corner indices and the face's flags. The loop variable is 16 bits wide so that Put
    // writes 2 bytes a value; plain int literals would give 4.
    for (std::uint16_t v : {0, 1, 2, 7}) Put(faces, v);
    Put<std::uint32_t>(version, 3);
    // The same version bytes serve the main chunk's version and the one in the 0x3D3D section.
    // There is no keyframer section, so the mesh is placed from its record alone.
    return Chunk(0x4D4D, {},
                 {Chunk(0x0002, version),
                  Chunk(0x3D3D, {},
                        {Chunk(0x3D3E, version),
                         Chunk(0x4000, text,
                               {Chunk(0x4100, {}, {Chunk(0x4110, points), Chunk(0x4120, faces)})})})});
}

// Names of 64 characters and more (assimp writes such for long OBJ groups) are read, cut to the
// first 64, with a warning; a name that runs past its chunk still fails the file.
TEST_F(OracleFaultsTest, NamesPastTheFormatsLengthAreReadCut) {
    // 64 characters are the longest name kept whole; 65 is the first length to be cut, and 200 is
    // well past it.
    for (const std::size_t length : {64u, 65u, 200u}) {
        SCOPED_TRACE(length);
        mManager = std::make_unique<KVizSdkManager>();
        std::string name;
        // The letters cycle through the alphabet, so the first 64 characters are a recognizable
        // text and not one repeated letter.
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        const std::string path = Path("long_name.3ds");
        WriteBytes(path, LongNamedMeshFile(name));
        KVizScene* scene = ImportUnscaled(path);
        ASSERT_NE(scene, nullptr) << mLastError;
        // For length 64 this is the whole name, for the others the cut one.
        KVizNode* node = FindNode(name.substr(0, 64).c_str());
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetMesh(), nullptr);
        EXPECT_EQ(node->GetMesh()->GetPolygonCount(), 1);
        // Compares two truths, so it fails both when a cut name gives no warning and when a name
        // of exactly 64 characters gives one.
        EXPECT_EQ(mInfo.find("longer than 64 characters") != std::string::npos, length > 64) << mInfo;
    }
    std::vector<char> bytes = LongNamedMeshFile(std::string(80, 'x'));
    // The name's zero and everything after it gone: the text runs out of its chunk.
    bytes.resize(6 + 6 + 10 + 6 + 10 + 6 + 80);
    const std::string path = Path("unended.3ds");
    WriteBytes(path, bytes);
    mManager = std::make_unique<KVizSdkManager>();
    EXPECT_EQ(ImportUnscaled(path), nullptr);
}

// lib3ds writes the names of meshes and nodes whole (up to 63 characters): two meshes whose names
// share their first 10 characters, of 1 and 2 triangles, the second one's node a child of the first.
void SaveLongNamedPair(const std::string& path, const char* first, const char* second) {
    // Both nodes have a key, and the parent link goes by id, so the names can be of any shape as
    // long as they fit lib3ds's arrays.
    Lib3dsFilePtr file(lib3ds_file_new());
    file->master_scale = 1.0f;
    const char* names[2] = {first, second};
    for (int m = 0; m < 2; ++m) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(names[m]);
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, m + 1);
        for (int i = 0; i < 4; ++i) {
            // The first mesh starts at x 0, the second at x 10, each a unit square as in
            // SaveTwins.
            mesh->pointL[i].pos[0] = static_cast<float>(10 * m + (i & 1));
            mesh->pointL[i].pos[1] = static_cast<float>(i >> 1);
        }
        const Lib3dsWord corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
        for (int f = 0; f <= m; ++f) std::memcpy(mesh->faceL[f].points, corners[f], sizeof corners[f]);
        // Identity for both, so the vertices' own coordinates are already their places in the
        // world.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        lib3ds_file_insert_mesh(file.get(), mesh);
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, names[m]);
        node->node_id = static_cast<Lib3dsWord>(m);
        // 0 is the id given to the first node in the pass before, which makes the second its
        // child. The first node itself has no parent.
        node->parent_id = m == 0 ? LIB3DS_NO_PARENT : 0;
        // A new key is all zeros: frame 0, position at the origin. Neither node moves its mesh,
        // and the child stays at x 10 below its parent.
        lib3ds_lin3_track_insert(&node->data.object.pos_track, lib3ds_lin3_key_new());
        lib3ds_file_insert_node(file.get(), node);
    }
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

// The first two pairs would become one name if cut to ten characters: the one shares a long
// beginning, and in the other the first name is the beginning of the second. The third sets a
// short name beside one near lib3ds's limit.
TEST_F(OracleFaultsTest, LongNamesKeepEveryMeshAndTheHierarchy) {
    struct Case {
        const char* mFirst;
        const char* mSecond;
    } const cases[] = {
        {"first_shape_group_first_shape_group_0", "first_shape_group_second_group_1"},
        {"ABCDEFGHIJ", "ABCDEFGHIJK"},
        {"SHORT", "A_NAME_OF_SIXTY_THREE_CHARACTERS_WHICH_IS_ALL_LIB3DS_HAS_ROOM_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mSecond);
        // The nodes of the last pair go with their manager, so the lookups below see this pair
        // alone.
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("pair.3ds");
        SaveLongNamedPair(path, c.mFirst, c.mSecond);
        ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
        KVizNode* first = FindNode(c.mFirst);
        KVizNode* second = FindNode(c.mSecond);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first->GetMesh(), nullptr);
        ASSERT_NE(second->GetMesh(), nullptr);
        // The triangle counts, 1 and 2, prove that each name got its own mesh and not the other's.
        EXPECT_EQ(first->GetMesh()->GetPolygonCount(), 1);
        EXPECT_EQ(second->GetMesh()->GetPolygonCount(), 2);
        EXPECT_EQ(second->GetParent(), first) << "the hierarchy stays";
        // Read through the parent's transform as well, so a parent offset applied by mistake would
        // move the child away from x 10.
        EXPECT_NEAR(FirstPoint(second)[0], 10.0, 1e-4);
    }
}

// A scene of a textured-less mesh with UVs, a Phong material, and a targeted camera and spot.
KVizScene* BuildWriterScene(KVizSdkManager* manager) {
    // Tests look nodes up by the names given here (Cam, Aim, Spot, SpotAim and the long mesh name)
    // and compare with these values, so a change here has to be carried over to them.
    KVizScene* scene = manager->CreateKVizScene();
    KVizMesh* mesh = manager->CreateKVizMesh("");
    mesh->InitControlPoints(3);
    const KVizVec4 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = points[i];
    // One UV for each control point, in the same order, so texel i of the written mesh belongs to
    // vertex i.
    mesh->InitTextureUV(KVizLayerElement::eByControlPoint);
    for (const KVizVec2& uv : {KVizVec2(0.25, 0.5), KVizVec2(0.75, 0.5), KVizVec2(0.25, 1.0)})
        mesh->AddTextureUV(uv);
    // Material and node get names longer than the file holds, so tests that read the file back
    // have to find the mesh by other means than its full name.
    auto* shiny = KVizSurfacePhong::Create(manager, "A material of a long name");
    shiny->GetShininessExponent().Set(32.0);
    // One material for the whole mesh, so the single index 0 covers the polygon.
    mesh->InitMaterialIndices(KVizLayerElement::eAllSame);
    mesh->AddMaterial(shiny, 0);
    mesh->BeginPolygon(0);
    for (int k = 0; k < 3; ++k) mesh->AddPolygon(k);
    KVizNode* tri = manager->CreateKVizNode("A node of a long name");
    tri->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(tri);

    KVizNode* camera = manager->CreateKVizNode("Cam");
    KVizCamera* lens = manager->CreateKVizCamera();
    camera->SetNodeAttribute(lens);
    // Values unlike each other and unlike usual defaults, so that a field left unset or mixed up
    // with another shows in the file.
    lens->SetDefaultFieldOfView(50.0);
    lens->SetDefaultRoll(10.0);
    lens->SetNearPlane(2.0);
    lens->SetFarPlane(4000.0);
    camera->SetLclTranslation(KVizVec4(0, 0, 50));
    KVizNode* aim = manager->CreateKVizNode("Aim");
    aim->SetLclTranslation(KVizVec4(3, 4, 5));
    // The aim is a node of the scene with a name and place of its own, not a bare position; both
    // are added to the root below.
    camera->SetLookAtTarget(aim);
    scene->GetRootNode()->AddChild(camera);
    scene->GetRootNode()->AddChild(aim);

    KVizLight* light = manager->CreateKVizLight();
    light->SetLightType(KVizLight::eSPOT);
    KVizNode* spot = manager->CreateKVizNode("Spot");
    spot->SetNodeAttribute(light);
    // A cone angle, a place above the ground and a target off the vertical, so the spot's
    // direction has a part along each axis.
    light->SetDefaultConeAngle(30.0);
    spot->SetLclTranslation(KVizVec4(1, 20, 1));
    KVizNode* spotAim = manager->CreateKVizNode("SpotAim");
    spotAim->SetLclTranslation(KVizVec4(-2, 0, 6));
    spot->SetLookAtTarget(spotAim);
    scene->GetRootNode()->AddChild(spot);
    scene->GetRootNode()->AddChild(spotAim);
    return scene;
}

// Looks at the camera and light records themselves, not the keyframer, as readers that ignore the
// keyframer would.
TEST_F(OracleFaultsTest, CameraSpotAndUVsReachLib3dsInTheObjectsSection) {
    KVizScene* scene = BuildWriterScene(mManager.get());
    const std::string path = Path("objects.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsCamera* camera = lib3ds_file_camera_by_name(file.get(), "Cam");
    ASSERT_NE(camera, nullptr);
    // Scene (x, y, z) is file (x, -z, y).
    EXPECT_NEAR(camera->position[2], 0.0, 1e-4);
    // The camera's scene place (0, 0, 50) becomes file (0, -50, 0).
    EXPECT_NEAR(camera->position[1], -50.0, 1e-4);
    // The target is the place of the node Aim: scene (3, 4, 5) is file (3, -5, 4).
    EXPECT_NEAR(camera->target[0], 3.0, 1e-4);
    EXPECT_NEAR(camera->target[1], -5.0, 1e-4);
    EXPECT_NEAR(camera->target[2], 4.0, 1e-4);
    EXPECT_NEAR(camera->roll, 10.0, 1e-4);
    // The value is not compared with the 50 that was set; it is enough that a real angle was
    // written.
    EXPECT_GT(camera->fov, 1.0f);
    EXPECT_NE(camera->fov, 45.0f) << "not the placeholder";
    EXPECT_NEAR(camera->near_range, 2.0, 1e-4);
    EXPECT_NEAR(camera->far_range, 4000.0, 1e-2);
    Lib3dsLight* spot = lib3ds_file_light_by_name(file.get(), "Spot");
    ASSERT_NE(spot, nullptr);
    EXPECT_NEAR(spot->position[0], 1.0, 1e-4);
    EXPECT_NEAR(spot->position[2], 20.0, 1e-4);
    // SpotAim's (-2, 0, 6) becomes file (-2, -6, 0).
    EXPECT_NEAR(spot->spot[0], -2.0, 1e-4);
    EXPECT_NEAR(spot->spot[1], -6.0, 1e-4);
    EXPECT_NEAR(spot->spot[2], 0.0, 1e-4);
    Lib3dsMesh* mesh = file->meshes;  // the one mesh, its name cut to fit
    ASSERT_NE(mesh, nullptr);
    // One texture vertex per control point, although the material has no texture.
    ASSERT_EQ(mesh->texels, 3);
    EXPECT_FLOAT_EQ(mesh->texelL[1][0], 0.75f);
    EXPECT_FLOAT_EQ(mesh->texelL[2][1], 1.0f);
}

// The UVs of a mesh without a texture come back from the file as a set of their own, named, with
// the file's values; a mesh without UVs writes no texture vertices that would read as one.
TEST_F(OracleFaultsTest, UVsOfUntexturedMeshesComeBackAsASetOfTheirOwn) {
    // Adds a second mesh without UVs to the scene, so that one file shows both sides.
    KVizScene* scene = BuildWriterScene(mManager.get());
    KVizMesh* bare = mManager->CreateKVizMesh("");
    bare->InitControlPoints(3);
    // The comparisons give 0 or 1, which makes the corners (0, 0, 3), (1, 0, 3) and (0, 1, 3).
    for (int i = 0; i < 3; ++i) bare->GetControlPoints()[i] = KVizVec4(i == 1, i == 2, 3);
    bare->BeginPolygon();
    for (int k = 0; k < 3; ++k) bare->AddPolygon(k);
    KVizNode* node = mManager->CreateKVizNode("Bare");
    node->SetNodeAttribute(bare);
    scene->GetRootNode()->AddChild(node);
    const std::string path = Path("uvs.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    {
        // The inner block closes lib3ds's view of the file before the reader opens it.
        Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
        ASSERT_NE(file, nullptr);
        Lib3dsMesh* written = lib3ds_file_mesh_by_name(file.get(), "Bare");
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->texels, 0u);
    }
    // The import goes into an empty manager, so the UV sets found are the ones made from the file.
    mManager = std::make_unique<KVizSdkManager>();
    KVizScene* read = ImportUnscaled(path);
    ASSERT_NE(read, nullptr) << mLastError;
    // The textured-looking triangle, whichever name the file cut it to.
    KVizNode* tri = nullptr;
    // The scene has two meshes and the other one is called Bare, so what is left is the triangle.
    for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) {
        KVizNode* child = read->GetRootNode()->GetChild(i);
        if (child->GetMesh() && std::strcmp(child->GetName(), "Bare") != 0) tri = child;
    }
    ASSERT_NE(tri, nullptr);
    KVizLayerElementUV* uvs = tri->GetMesh()->GetLayer(0)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    // A named set is what tells real UVs from an unnamed, empty-handed one; the last check below
    // relies on the same difference.
    EXPECT_STRNE(uvs->GetName().Buffer(), "");
    ASSERT_EQ(uvs->GetDirectCount(), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(uvs->GetDirectAt(1)[0]), 0.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(uvs->GetDirectAt(2)[1]), 1.0f);
    // Either no set at all or one without a name counts as no UVs.
    KVizLayerElementUV* none = FindNode("Bare")->GetMesh()->GetLayer(0)->GetUVs();
    EXPECT_TRUE(!none || none->GetName().IsEmpty()) << "a mesh without UVs has no set";
}

// A camera and a spot aimed at nodes of the scene come back aimed at the dummies that keep those
// nodes, whether the target stands still or moves, with no second target made beside them.
TEST_F(OracleFaultsTest, AimedCameraAndSpotComeBackAimedAtTheirOwnInterests) {
    // With a moving target just Aim gets keys; SpotAim stands still in both rounds, so the spot is
    // checked beside a moving and a still camera target.
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving target" : "still target");
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = BuildWriterScene(mManager.get());
        if (moving) {
            KVizNode* aim = FindNode("Aim");
            KVizTakeNode* take = aim->CreateTakeNode("default take");
            aim->SetCurrentTakeNode("default take");
            KFCurve* x = take->GetTranslationXCurve();
            ASSERT_NE(x, nullptr);
            x->KeyModifyBegin();
            // The curve starts at Aim's own x of 3 and reaches 8 at frame 10, so the target leaves
            // its first place during the animation.
            x->SetKeyTCB(0, KTime(), 3.0f);
            KTime later;
            later.SetTime(0, 0, 0, 10, 0, KTime::eFrames30);
            x->SetKeyTCB(1, later, 8.0f);
            x->KeyModifyEnd();
        }
        const std::string path = Path("aimed.3ds");
        ASSERT_TRUE(ExportUnscaled(scene, path));
        // The first manager goes with the scene that was written, so the names found below come
        // from the file.
        mManager = std::make_unique<KVizSdkManager>();
        ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
        for (const auto& [name, interest] : {std::pair<const char*, const char*>{"Cam", "Aim"},
                                             {"Spot", "SpotAim"}}) {
            SCOPED_TRACE(name);
            KVizNode* node = FindNode(name);
            ASSERT_NE(node, nullptr);
            // Checked before the name is read from it.
            ASSERT_NE(node->GetLookAtTarget(), nullptr);
            EXPECT_STREQ(node->GetLookAtTarget()->GetName(), interest);
            // The reader gives a target it makes itself the name with ".Target"; none may appear
            // here, because the aim already exists as a node.
            EXPECT_EQ(FindNode((std::string(name) + ".Target").c_str()), nullptr);
        }
    }
}

// Keys at frames 0 and 30 on the node's translation X.
void MoveAlongX(KVizNode* node, float from, float to) {
    // Makes a take for the node and leaves Y and Z without keys, so they keep the node's own
    // values. One second at 30 frames a second is frame 30.
    KVizTakeNode* take = node->CreateTakeNode("default take");
    node->SetCurrentTakeNode("default take");
    KFCurve* x = take->GetTranslationXCurve();
    x->KeyModifyBegin();
    x->SetKeyTCB(0, KTime(), from);
    KTime later;
    later.SetTime(0, 0, 1, 0, 0, KTime::eFrames30);
    x->SetKeyTCB(1, later, to);
    x->KeyModifyEnd();
}

// A file position (x, y, z) in the scene's axes.
KVizVec4 SceneAxes(const float* p) { return KVizVec4(p[0], p[2], -p[1]); }

// Compares x, y and z, not the fourth component. The bound of 1e-3 is wider than elsewhere in the
// file, since evaluated keys pass through floats.
void ExpectNear(const KVizVec4& got, const KVizVec4& want, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-3) << what << " axis " << c;
}

// Nulls standing where a camera's or spot's interest stands (still beside a still interest, as
// the character model beside spot1's interest of the README's sample scene, or only at frame 0
// beside a moving one) are no aim: the aim comes back at its own interest, and lib3ds places each
// target where the interest is at every frame.
TEST_F(OracleFaultsTest, AimsComeBackAtTheirInterestsNotAtNullsStandingThere) {
    // Position alone cannot decide here: at frame 0 both Model and Decoy stand exactly on an
    // interest, and Model does so at all frames.
    KVizScene* scene = BuildWriterScene(mManager.get());
    KVizNode* root = scene->GetRootNode();
    KVizNode* model = mManager->CreateKVizNode("Model");
    model->SetLclTranslation(KVizVec4(3, 4, 5));  // where the still Aim stands
    KVizNode* decoy = mManager->CreateKVizNode("Decoy");
    decoy->SetLclTranslation(KVizVec4(-2, 0, 6));  // where SpotAim stands at frame 0 only
    root->AddChild(model);
    root->AddChild(decoy);
    // The interests after the nulls, so that they come later in the file too.
    root->AddChild(FindNode("Aim"));
    root->AddChild(FindNode("SpotAim"));
    // Starts at SpotAim's own x of -2, where Decoy is, and ends at 8. From the first frame on the
    // two part, so a comparison at frame 0 alone would take the wrong node.
    MoveAlongX(FindNode("SpotAim"), -2.0f, 8.0f);
    // The scene's world positions of the interests, per frame.
    std::vector<std::pair<KVizVec4, KVizVec4>> interests;
    // Sampled before the export and while the manager still lives: start, middle and end of the
    // motion.
    for (int frame : {0, 15, 30}) {
        const KTime time = k3ds_writer::FrameTime(frame);
        const KVizAffineMatrix aim = FindNode("Aim")->EvaluateGlobalTransformAtTime(time);
        const KVizAffineMatrix spotAim = FindNode("SpotAim")->EvaluateGlobalTransformAtTime(time);
        // Row 3 of a global transform is the node's place in the world.
        interests.emplace_back(KVizVec4(aim[3][0], aim[3][1], aim[3][2]),
                               KVizVec4(spotAim[3][0], spotAim[3][1], spotAim[3][2]));
    }
    const std::string path = Path("decoys.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));

    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    // The target node has the same name as its camera, so the type is what picks the right one.
    Lib3dsNode* camTarget = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_TARGET_NODE);
    // lib3ds gives a spot's target node the type LIB3DS_SPOT_NODE (the light its LIGHT type).
    Lib3dsNode* spotTargetNode = lib3ds_file_node_by_name(file.get(), "Spot", LIB3DS_SPOT_NODE);
    ASSERT_NE(camTarget, nullptr);
    ASSERT_NE(spotTargetNode, nullptr);
    int i = 0;
    for (int frame : {0, 15, 30}) {
        SCOPED_TRACE(frame);
        // Moves all node matrices to this frame; the pointers stay the same, and the matrices they
        // lead to change.
        lib3ds_file_eval(file.get(), static_cast<Lib3dsFloat>(frame));
        const float* world = &camTarget->matrix[3][0];
        ExpectNear(SceneAxes(world), interests[i].first, "camera target");
        ExpectNear(SceneAxes(&spotTargetNode->matrix[3][0]), interests[i].second, "spot target");
        // i follows the order of the frame list above, so both loops have to go through the same
        // frames.
        ++i;
    }

    mManager = std::make_unique<KVizSdkManager>();
    ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
    for (const auto& [name, interest] :
         {std::pair<const char*, const char*>{"Cam", "Aim"}, {"Spot", "SpotAim"}}) {
        SCOPED_TRACE(name);
        KVizNode* node = FindNode(name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetLookAtTarget(), nullptr);
        // By name, because Model stands where Aim does and the position would not tell them apart.
        EXPECT_STREQ(node->GetLookAtTarget()->GetName(), interest);
    }
}

// A file of lib3ds: a camera whose target stays at (1, 2, 3), beside a dummy that stands there at
// frame 0 and goes elsewhere: the camera's aim is where lib3ds puts the target at every frame,
// not the dummy.
TEST_F(OracleFaultsTest, AStillTargetIsNotADummyThatStandsThereOnlyAtFirst) {
    // The file is made with lib3ds, not with our writer, so the reader gets no hint from how our
    // writer orders or names things.
    const std::string path = Path("still_target.3ds");
    {
        Lib3dsFilePtr file(lib3ds_file_new());
        file->master_scale = 1.0f;
        // The animation's length, matching the dummy's last key at frame 30.
        file->frames = 30;
        Lib3dsCamera* camera = lib3ds_camera_new("VIEW");
        camera->position[2] = 40;
        camera->target[0] = 1;
        camera->target[1] = 2;
        camera->target[2] = 3;
        camera->fov = 45;
        lib3ds_file_insert_camera(file.get(), camera);
        // Each entry is a frame followed by a file position: {30, -20, 5, 0} is (-20, 5, 0) at
        // frame 30. One entry makes a track that stands still.
        auto track = [](Lib3dsLin3Track* t, std::initializer_list<std::array<float, 4>> keys) {
            for (const auto& k : keys) {
                Lib3dsLin3Key* key = lib3ds_lin3_key_new();
                key->tcb.frame = static_cast<Lib3dsIntd>(k[0]);
                for (int c = 0; c < 3; ++c) key->value[c] = k[c + 1];
                lib3ds_lin3_track_insert(t, key);
            }
        };
        Lib3dsNode* dummy = lib3ds_node_new_object();
        // Dummies share this fixed node name in the format; the name of the single dummy is in
        // instance, which is why the check below looks for DECOY.
        std::strcpy(dummy->name, "$$$DUMMY");
        std::strcpy(dummy->data.object.instance, "DECOY");
        dummy->node_id = 0;
        dummy->parent_id = LIB3DS_NO_PARENT;
        // At frame 0 the dummy is at (1, 2, 3), exactly on the camera's target, and it moves away
        // after that.
        track(&dummy->data.object.pos_track, {{0, 1, 2, 3}, {30, -20, 5, 0}});
        lib3ds_file_insert_node(file.get(), dummy);
        Lib3dsNode* node = lib3ds_node_new_camera();
        std::strcpy(node->name, "VIEW");
        node->node_id = 1;
        node->parent_id = LIB3DS_NO_PARENT;
        // Repeats the place in the camera's record, (0, 0, 40), so both sections agree.
        track(&node->data.camera.pos_track, {{0, 0, 0, 40}});
        Lib3dsLin1Key* fov = lib3ds_lin1_key_new();
        fov->value = 45;
        lib3ds_lin1_track_insert(&node->data.camera.fov_track, fov);
        lib3ds_lin1_track_insert(&node->data.camera.roll_track, lib3ds_lin1_key_new());
        lib3ds_file_insert_node(file.get(), node);
        Lib3dsNode* target = lib3ds_node_new_target();
        // The target belongs to the camera by having its name; the node type sets them apart.
        std::strcpy(target->name, "VIEW");
        target->node_id = 2;
        target->parent_id = LIB3DS_NO_PARENT;
        // A single key, so the target is at (1, 2, 3) at all frames.
        track(&target->data.target.pos_track, {{0, 1, 2, 3}});
        lib3ds_file_insert_node(file.get(), target);
        ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
    }
    // Loaded again from disk, so the oracle has gone through the same file as the reader.
    Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
    ASSERT_NE(oracle, nullptr);
    Lib3dsNode* target = lib3ds_file_node_by_name(oracle.get(), "VIEW", LIB3DS_TARGET_NODE);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
    KVizNode* view = FindNode("VIEW");
    ASSERT_NE(view, nullptr);
    KVizNode* aim = view->GetLookAtTarget();
    ASSERT_NE(aim, nullptr);
    // The reader may call its target what it likes, as long as it is not the dummy.
    EXPECT_STRNE(aim->GetName(), "DECOY");
    for (int frame : {0, 15, 30}) {
        SCOPED_TRACE(frame);
        lib3ds_file_eval(oracle.get(), static_cast<Lib3dsFloat>(frame));
        const KVizAffineMatrix world = aim->EvaluateGlobalTransformAtTime(k3ds_writer::FrameTime(frame));
        // data.target.pos is the track's value at the evaluated frame. The node has no parent, so
        // this is also its place in the world.
        ExpectNear(KVizVec4(world[3][0], world[3][1], world[3][2]), SceneAxes(target->data.target.pos),
                   "camera target");
    }
}

// The writer cuts names and converts values for the file, so the test checks that the caller's
// scene shows none of it afterwards.
TEST_F(OracleFaultsTest, WritingLeavesTheSceneAsItWasAndTwiceGivesOneFile) {
    KVizScene* scene = BuildWriterScene(mManager.get());
    KVizNode* camera = FindNode("Cam");
    KVizTakeNode* take = camera->GetCurrentTakeNode();
    ASSERT_NE(take, nullptr);
    KFCurve* fov = take->GetFieldOfViewCurve();
    ASSERT_NE(fov, nullptr);
    fov->KeyModifyBegin();
    // Two different angles at frames 0 and 30, so that a changed key is seen in either.
    fov->SetKeyTCB(0, KTime(), 40.0f);
    KTime later;
    later.SetTime(0, 0, 1, 0, 0, KTime::eFrames30);
    fov->SetKeyTCB(1, later, 60.0f);
    fov->KeyModifyEnd();
    ASSERT_TRUE(ExportUnscaled(scene, Path("first.3ds")));
    EXPECT_NE(FindNode("A node of a long name"), nullptr) << "names come back";
    // Compared exactly: a value converted for the file and back could differ in its last bits.
    EXPECT_EQ(fov->GetKeyValue(0), 40.0f);
    EXPECT_EQ(fov->GetKeyValue(1), 60.0f);
    ASSERT_TRUE(ExportUnscaled(scene, Path("second.3ds")));
    // The files are compared byte for byte. A change the first write left in the scene, even one
    // the checks above miss, would show as a difference.
    EXPECT_EQ(ReadBytes(Path("first.3ds")), ReadBytes(Path("second.3ds")));
}

TEST_F(OracleFaultsTest, KeysAtFarFramesAreWrittenAsTheyAre) {
    KVizScene* scene = BuildWriterScene(mManager.get());
    KVizNode* node = FindNode("A node of a long name");
    KFCurve* x = node->GetCurrentTakeNode()->GetTranslationXCurve();
    ASSERT_NE(x, nullptr);
    KTime far;
    // 100,000 seconds at 30 frames each, far beyond what 16 bits can count.
    far.SetTime(0, 0, 100000, 0, 0, KTime::eFrames30);  // frame 3,000,000
    KTime near;
    near.SetTime(0, 0, 0, 12, 0, KTime::eFrames30);
    x->KeyModifyBegin();
    x->SetKeyTCB(0, KTime(), 1.0f);
    x->SetKeyTCB(1, near, 2.0f);
    x->SetKeyTCB(2, far, 5.0f);
    x->KeyModifyEnd();
    const std::string path = Path("far.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    // Three floats for each of 3,000,000 frames would alone take 36,000,000 bytes, so this bound
    // holds only if the span is not sampled frame by frame.
    EXPECT_LT(std::filesystem::file_size(path), 20000u) << "no key for every frame";
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsNode* written = nullptr;
    std::string names;
    for (Lib3dsNode* n = file->nodes; n && !written; n = n->next) {
        names += std::string(n->name) + ";";
        // The long name is cut in the file, so the node is found by its first letter. The loop
        // ends at the first match, and names collects what was passed, for the failure message.
        if (n->type == LIB3DS_OBJECT_NODE && std::strncmp(n->name, "A", 1) == 0) written = n;
    }
    ASSERT_NE(written, nullptr) << names;
    std::vector<std::pair<int, float>> keys;
    for (Lib3dsLin3Key* key = written->data.object.pos_track.keyL; key; key = key->next)
        keys.emplace_back(key->tcb.frame, key->value[0]);
    // Frames and values are compared exactly: there are three keys, none added between them and
    // none moved.
    EXPECT_EQ(keys, (std::vector<std::pair<int, float>>{{0, 1.0f}, {12, 2.0f}, {3000000, 5.0f}}));
}

// The format has no field for an exponent as such, so the value is converted on the way out and
// again on the way in; the two have to undo each other.
TEST_F(OracleFaultsTest, ShininessSurvivesRoundTrips) {
    // From the flattest highlight to a very sharp one, so the conversion is tried at both ends of
    // its range.
    for (double exponent : {1.0, 8.0, 32.0, 1024.0}) {
        SCOPED_TRACE(exponent);
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = BuildWriterScene(mManager.get());
        dynamic_cast<KVizSurfacePhong*>(FindNode("A node of a long name")->GetMesh()->GetMaterial(0))
            ->GetShininessExponent()
            .Set(exponent);
        ASSERT_TRUE(ExportUnscaled(scene, Path("shiny.3ds")));
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* back = ImportUnscaled(Path("shiny.3ds"));
        ASSERT_NE(back, nullptr) << mLastError;
        KVizNode* node = nullptr;
        KVizNode* root = back->GetRootNode();
        // Takes the first child with a mesh, since the name was cut and the scene has a single
        // mesh.
        for (int i = 0; i < root->GetChildCount() && !node; ++i)
            if (root->GetChild(i)->GetMesh()) node = root->GetChild(i);
        ASSERT_NE(node, nullptr);
        auto* phong = dynamic_cast<KVizSurfacePhong*>(node->GetMesh()->GetMaterial(0));
        ASSERT_NE(phong, nullptr);
        // The bound grows with the value: about 0.00001 for exponent 1 and 0.01 for 1024.
        EXPECT_NEAR(phong->GetShininessExponent().Get(), exponent, exponent * 1e-5);
    }
}

// Meshes whose matrix mirrors, as lib3ds writes them (it mirrors the vertices in the object's own
// X axis, and so do readers of the format when they load them): our reader places every vertex
// where lib3ds does, and the file our writer makes of the scene again is read alike by lib3ds.
TEST_F(OracleFaultsTest, MirroringMeshMatricesAreReadAndWrittenAsLib3dsReadsThem) {
    // The product of the scales tells whether the whole matrix mirrors: -1 and -1.5 do, while the
    // two mirrors give 2 and amount to a turn with a scale, which must not be treated as mirrored.
    struct Case {
        const char* mWhat;
        float mScale[3];
        float mTurn;  // about the file's z axis, radians
    } const cases[] = {{"x mirrored", {-1, 1, 1}, 0.0f},
                       {"y mirrored and turned", {1, -1.5f, 1}, 0.6f},
                       {"two mirrors", {-1, -2, 1}, 0.3f}};
    // World points as lib3ds's viewer places them: the node's matrix times the inverse of the
    // mesh matrix, on the vertices lib3ds loaded.
    auto lib3dsWorld = [](const std::string& path, const char* name) {
        // Failures are noted with EXPECT and an early return, because ASSERT cannot leave a
        // function that returns a value.
        std::vector<KVizVec4> out;
        Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
        EXPECT_NE(file, nullptr) << path;
        if (!file) return out;
        lib3ds_file_eval(file.get(), 0.0f);
        Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file.get(), name);
        Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), name, LIB3DS_OBJECT_NODE);
        EXPECT_TRUE(mesh && node) << path;
        if (!mesh || !node) return out;
        Lib3dsMatrix inverse, world;
        // The inverse is made in place, so it needs a copy of the mesh's matrix.
        lib3ds_matrix_copy(inverse, mesh->matrix);
        lib3ds_matrix_inv(inverse);
        lib3ds_matrix_copy(world, node->matrix);
        // The product is stored in the first argument, giving node times inverse: a point goes
        // through the inverse of the mesh matrix first and then through the node's.
        lib3ds_matrix_mult(world, inverse);
        for (unsigned i = 0; i < mesh->points; ++i) {
            Lib3dsVector p;
            lib3ds_vector_transform(p, world, mesh->pointL[i].pos);
            out.push_back(KVizVec4(p[0], p[2], -p[1]));
        }
        return out;
    };
    // The reader's side of the comparison, in the same scene axes, from whatever split between
    // node and vertices the reader chose.
    auto ourWorld = [](KVizNode* node) {
        std::vector<KVizVec4> out;
        const KVizAffineMatrix world = node->EvaluateGlobalTransform();
        for (int i = 0; i < node->GetMesh()->GetControlPointsCount(); ++i)
            out.push_back(world.MultT(node->GetMesh()->GetControlPointAt(i)));
        return out;
    };
    // Compares without regard to order, so neither side has to keep the vertex order. Equal counts
    // and one close match for each wanted point are enough here, because the three points lie much
    // further apart than 1e-4.
    auto expectSamePoints = [](const std::vector<KVizVec4>& got, const std::vector<KVizVec4>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (const KVizVec4& w : want) {
            const bool found = std::any_of(got.begin(), got.end(), [&w](const KVizVec4& g) {
                return std::fabs(g[0] - w[0]) < 1e-4 && std::fabs(g[1] - w[1]) < 1e-4 && std::fabs(g[2] - w[2]) < 1e-4;
            });
            EXPECT_TRUE(found) << what << ": no point at " << w[0] << " " << w[1] << " " << w[2];
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("mirror.3ds");
        {
            Lib3dsFilePtr file(lib3ds_file_new());
            file->master_scale = 1.0f;
            Lib3dsMesh* mesh = lib3ds_mesh_new("MIRROR");
            lib3ds_mesh_new_point_list(mesh, 3);
            lib3ds_mesh_new_face_list(mesh, 1);
            Lib3dsMatrix matrix;
            // Each call multiplies from the right, so a point is scaled first, then turned, then
            // moved. With x mirrored, own (1, 1, 0) becomes (-1, 1, 0) and then (3, 6, 6).
            lib3ds_matrix_identity(matrix);
            lib3ds_matrix_translate_xyz(matrix, 4, 5, 6);
            lib3ds_matrix_rotate_z(matrix, c.mTurn);
            lib3ds_matrix_scale_xyz(matrix, c.mScale[0], c.mScale[1], c.mScale[2]);
            lib3ds_matrix_copy(mesh->matrix, matrix);
            float own[3][3] = {{1, 1, 0}, {2, 1, 0}, {1, 2.5f, 0.5f}};
            for (int i = 0; i < 3; ++i) {
                // pointL holds placed vertices, so the object's own corners go through the matrix
                // before they are stored.
                lib3ds_vector_transform(mesh->pointL[i].pos, matrix, own[i]);
                mesh->faceL[0].points[i] = static_cast<Lib3dsWord>(i);
            }
            lib3ds_file_insert_mesh(file.get(), mesh);
            Lib3dsNode* node = lib3ds_node_new_object();
            std::strcpy(node->name, "MIRROR");
            node->parent_id = LIB3DS_NO_PARENT;
            // The node's keys repeat the translation, turn and scale that the mesh matrix was made
            // of, so the two sections describe one placement.
            Lib3dsLin3Key* position = lib3ds_lin3_key_new();
            position->value[0] = 4;
            position->value[1] = 5;
            position->value[2] = 6;
            lib3ds_lin3_track_insert(&node->data.object.pos_track, position);
            Lib3dsQuatKey* turn = lib3ds_quat_key_new();
            turn->angle = c.mTurn;
            turn->axis[2] = 1;
            lib3ds_quat_track_insert(&node->data.object.rot_track, turn);
            Lib3dsLin3Key* scale = lib3ds_lin3_key_new();
            for (int k = 0; k < 3; ++k) scale->value[k] = c.mScale[k];
            lib3ds_lin3_track_insert(&node->data.object.scl_track, scale);
            lib3ds_file_insert_node(file.get(), node);
            ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
        }
        // Taken from the saved file, not from the numbers above, so that lib3ds's own handling of
        // a mirroring matrix on writing and loading is part of the reference.
        const std::vector<KVizVec4> oracle = lib3dsWorld(path, "MIRROR");
        KVizScene* scene = ImportUnscaled(path);
        ASSERT_NE(scene, nullptr) << mLastError;
        KVizNode* node = FindNode("MIRROR");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetMesh(), nullptr);
        // Serves twice: compared with lib3ds here, and as the reference for the file written from
        // this scene below.
        const std::vector<KVizVec4> read = ourWorld(node);
        expectSamePoints(read, oracle, "our reader");
        const std::string back = Path("mirror_back.3ds");
        ASSERT_TRUE(ExportUnscaled(scene, back));
        // Closes the circle: lib3ds has to see in our file what our reader saw in its file.
        expectSamePoints(lib3dsWorld(back, "MIRROR"), read, "lib3ds on our file");
    }
}

// Meshes below an aimed camera and an aimed spot: in the file, each mesh's keyframer parent is
// the camera or the light, never the target node that carries the same name, so that lib3ds
// places them where the scene has them.
TEST_F(OracleFaultsTest, ChildrenOfAimedCamerasAndSpotsHangOnTheCameraOrLight) {
    // The camera's turn towards its aim is part of what a child inherits, so a child hung on the
    // target, or on a camera turned otherwise, would land somewhere else.
    KVizScene* scene = BuildWriterScene(mManager.get());
    for (const char* parentName : {"Cam", "Spot"}) {
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KVizVec4(i == 1, i == 2, 0);
        mesh->BeginPolygon();
        for (int k = 0; k < 3; ++k) mesh->AddPolygon(k);
        // Short names, Ckid and Skid, which reach the file uncut and can be looked up there.
        KVizNode* kid = mManager->CreateKVizNode((std::string(parentName).substr(0, 1) + "kid").c_str());
        kid->SetNodeAttribute(mesh);
        // An offset along all three axes, so the child's place depends on the parent's turn as
        // well as on where it stands.
        kid->SetLclTranslation(KVizVec4(1.5, -1, 2));
        FindNode(parentName)->AddChild(kid);
    }
    const std::string path = Path("kids.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    // Evaluates the hierarchy at frame 0, so that kid->matrix includes the parent's.
    lib3ds_file_eval(file.get(), 0.0f);
    for (const auto& [kidName, parentName, parentType] :
         {std::tuple<const char*, const char*, Lib3dsNodeTypes>{"Ckid", "Cam", LIB3DS_CAMERA_NODE},
          {"Skid", "Spot", LIB3DS_LIGHT_NODE}}) {
        SCOPED_TRACE(kidName);
        Lib3dsNode* kid = lib3ds_file_node_by_name(file.get(), kidName, LIB3DS_OBJECT_NODE);
        ASSERT_NE(kid, nullptr);
        ASSERT_NE(kid->parent, nullptr);
        // The name alone would not settle it, as camera and target share it; the type shows which
        // of the two is the parent.
        EXPECT_EQ(kid->parent->type, parentType);
        EXPECT_STREQ(kid->parent->name, parentName);
        const KVizAffineMatrix world = FindNode(kidName)->EvaluateGlobalTransform();
        // Compares the child's origin with the scene's, so the parent's place and turn are checked
        // together.
        ExpectNear(SceneAxes(&kid->matrix[3][0]), KVizVec4(world[3][0], world[3][1], world[3][2]), "kid's place");
    }
}

}  // namespace
}  // namespace k3ds_test
