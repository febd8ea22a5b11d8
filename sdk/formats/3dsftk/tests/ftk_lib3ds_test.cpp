// Files the toolkit writes read in lib3ds, and files lib3ds writes read in the toolkit, with the
// same content.
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "formats/3dsftk/ftk_mesh_settings.h"
#include "formats/3dsftk/tests/ftk_sample_scene.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

// Checks the toolkit against lib3ds, an independent reader and writer of the same format, in both
// directions. The ToolkitToLib3ds tests fill a toolkit database, save it and look the objects up
// by name through lib3ds. The Lib3dsToToolkit fixture builds and saves its scene in SetUp, and its
// tests then load the file at mPath into a toolkit database and read records by index. Expected
// numbers are repeated as literals in the tests, so a change to a scene value needs the matching
// expectation changed too.
struct Lib3dsFileDeleter {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed load that returned
    // null never reaches lib3ds_file_free.
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Lib3dsFilePtr = std::unique_ptr<Lib3dsFile, Lib3dsFileDeleter>;

// Bridges the two point layouts: lib3ds keeps a bare float array, the toolkit a struct with named
// members. The checks are non-fatal, so one call can report all three coordinates. A failure is
// reported at these lines and not at the caller's.
void ExpectPoint(const float* actual, const FtkPoint& expected) {
    EXPECT_FLOAT_EQ(actual[0], expected.x);
    EXPECT_FLOAT_EQ(actual[1], expected.y);
    EXPECT_FLOAT_EQ(actual[2], expected.z);
}

// Counts by walking the next links, since lib3ds holds a track's keys as a singly linked list. A
// null head, meaning an empty track, gives 0. It is a template because position and rotation
// tracks use different key types that share only the link name.
template <typename Key>
int KeyCount(const Key* key) {
    int count = 0;
    for (; key; key = key->next) ++count;
    return count;
}

using ToolkitToLib3ds = FtkTest;

// Compares one sample scene with literals, section by section: file settings, mesh, materials,
// camera, lights, then keyframer nodes. ASSERT is used where later lines dereference or index the
// value, EXPECT elsewhere, so one wrong number does not hide the others.
TEST_F(ToolkitToLib3ds, MeshesMaterialsCamerasLightsAndNodesReadTheSame) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutSampleScene(database);
    const std::string path = Path("scene.3ds");
    ASSERT_TRUE(Save(database, path));

    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mesh_version, 3u);
    EXPECT_EQ(file->keyf_revision, 5);
    EXPECT_EQ(file->frames, 100);
    EXPECT_EQ(file->segment_from, 5);
    EXPECT_EQ(file->segment_to, 20);
    EXPECT_EQ(file->current_frame, 7);

    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file.get(), "BOX");
    ASSERT_NE(mesh, nullptr);
    // The three counts are fatal checks because the loops below index pointL, texelL and faceL up
    // to the expected sizes. A shorter list would be read past its end.
    ASSERT_EQ(mesh->points, static_cast<Lib3dsDword>(kBoxVertices));
    ASSERT_EQ(mesh->faces, static_cast<Lib3dsDword>(kBoxFaces));
    ASSERT_EQ(mesh->texels, static_cast<Lib3dsDword>(kBoxVertices));
    EXPECT_EQ(mesh->color, 3);
    // object_flags is a bit mask, so only the hidden bit is tested and other bits may be set.
    EXPECT_TRUE(mesh->object_flags & LIB3DS_OBJECT_HIDDEN);
    for (int i = 0; i < kBoxVertices; ++i) {
        ExpectPoint(mesh->pointL[i].pos, BoxVertex(i));
        // Steps of 0.125 are exact in binary, so the coordinate has no rounding of its own: vertex
        // 3 expects 0.375.
        EXPECT_FLOAT_EQ(mesh->texelL[i][0], 0.125f * i);
    }
    for (int i = 0; i < kBoxFaces; ++i) {
        const FtkFace face = BoxFace(i);
        EXPECT_EQ(mesh->faceL[i].points[0], face.a);
        EXPECT_EQ(mesh->faceL[i].points[1], face.b);
        EXPECT_EQ(mesh->faceL[i].points[2], face.c);
        // Faces share a smoothing group in pairs, one bit for each pair: faces 0 and 1 expect 1,
        // faces 2 and 3 expect 2, faces 4 and 5 expect 4.
        EXPECT_EQ(mesh->faceL[i].smoothing, 1u << (i / 2));
        // The first six faces carry one material and the rest the other, which shows that the
        // per-material face lists are spread back onto the right faces.
        EXPECT_STREQ(mesh->faceL[i].material, i < 6 ? "RED" : "BRICK");
    }
    // Row 3 of the lib3ds matrix is the translation, so these are the x and z offsets of the mesh.
    EXPECT_FLOAT_EQ(mesh->matrix[3][0], 10.0f);
    EXPECT_FLOAT_EQ(mesh->matrix[3][2], 30.0f);

    Lib3dsMaterial* red = lib3ds_file_material_by_name(file.get(), "RED");
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->diffuse[0], 1.0f, 1e-6);
    EXPECT_NEAR(red->diffuse[1], 0.0f, 1e-6);
    // 51 / 255 is 0.2, a value that one colour byte holds exactly, so the tight tolerance is
    // enough.
    EXPECT_NEAR(red->ambient[0], 51.0f / 255.0f, 1e-6);
    // Percentages are whole numbers in the file.
    EXPECT_NEAR(red->shininess, 0.45f, 0.01f);
    // A quarter is a whole 25 percent and exact in binary, so it gets a tight tolerance where the
    // shininess above is allowed a full percentage step.
    EXPECT_NEAR(red->transparency, 0.25f, 1e-6);
    EXPECT_TRUE(red->two_sided);
    Lib3dsMaterial* brick = lib3ds_file_material_by_name(file.get(), "BRICK");
    ASSERT_NE(brick, nullptr);
    EXPECT_STREQ(brick->texture1_map.name, "BRICK.TGA");
    // The map strength is stored as a percentage too; 0.75 is a whole 75 percent and loses
    // nothing.
    EXPECT_NEAR(brick->texture1_map.percent, 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(brick->texture1_map.scale[0], 2.0f);
    EXPECT_FLOAT_EQ(brick->texture1_map.scale[1], 4.0f);
    EXPECT_FLOAT_EQ(brick->texture1_map.offset[0], 0.5f);
    EXPECT_FLOAT_EQ(brick->texture1_map.rotation, 30.0f);
    EXPECT_STREQ(brick->bump_map.name, "BUMP.TGA");

    Lib3dsCamera* camera = lib3ds_file_camera_by_name(file.get(), "CAM1");
    ASSERT_NE(camera, nullptr);
    ExpectPoint(camera->position, {10, -20, 5});
    ExpectPoint(camera->target, {0, 0, 1});
    EXPECT_FLOAT_EQ(camera->roll, 15.0f);
    // The file holds a lens length and not an angle, with lens = 2400 / fov. 40 degrees is written
    // as 60 and divided back by the reader, and the wider tolerance covers those two divisions.
    EXPECT_NEAR(camera->fov, 40.0f, 1e-3);
    EXPECT_FLOAT_EQ(camera->near_range, 2.0f);
    EXPECT_FLOAT_EQ(camera->far_range, 500.0f);
    EXPECT_TRUE(camera->see_cone);

    Lib3dsLight* omni = lib3ds_file_light_by_name(file.get(), "OMNI1");
    ASSERT_NE(omni, nullptr);
    // lib3ds keeps omni and spot lights in one list and tells them apart by this flag, whereas the
    // toolkit counts and reads them separately.
    EXPECT_FALSE(omni->spot_light);
    ExpectPoint(omni->position, {1, 2, 3});
    EXPECT_FLOAT_EQ(omni->color[1], 0.75f);
    EXPECT_FLOAT_EQ(omni->multiplier, 2.0f);
    EXPECT_TRUE(omni->off);
    Lib3dsLight* spot = lib3ds_file_light_by_name(file.get(), "SPOT1");
    ASSERT_NE(spot, nullptr);
    EXPECT_TRUE(spot->spot_light);
    ExpectPoint(spot->position, {-5, -5, 10});
    ExpectPoint(spot->spot, {0, 0, 0});
    EXPECT_FLOAT_EQ(spot->hot_spot, 30.0f);
    EXPECT_FLOAT_EQ(spot->fall_off, 40.0f);
    EXPECT_FLOAT_EQ(spot->roll, 5.0f);
    EXPECT_TRUE(spot->shadowed);
    EXPECT_TRUE(spot->rectangular_spot);
    EXPECT_FLOAT_EQ(spot->spot_aspect, 1.5f);
    EXPECT_FLOAT_EQ(spot->shadow_bias, 2.0f);
    EXPECT_EQ(spot->shadow_size, 256);

    // The node type is part of the lookup because a name alone is ambiguous: a camera and its
    // target, or a spotlight and its target, are two nodes with the same name.
    Lib3dsNode* box = lib3ds_file_node_by_name(file.get(), "BOX", LIB3DS_OBJECT_NODE);
    ASSERT_NE(box, nullptr);
    ExpectPoint(box->data.object.pivot, {0.5f, 0.5f, 0.5f});
    // Fatal, because the next line steps to the second key through the first one.
    ASSERT_EQ(KeyCount(box->data.object.pos_track.keyL), 3);
    // The middle of the three keys is the one checked in detail, so its frame, spline terms and
    // value must all come from the same entry.
    const Lib3dsLin3Key* key = box->data.object.pos_track.keyL->next;
    EXPECT_EQ(key->tcb.frame, 10);
    EXPECT_FLOAT_EQ(key->tcb.tens, 0.25f);
    EXPECT_FLOAT_EQ(key->tcb.bias, -0.5f);
    ExpectPoint(key->value, {1, 2, 3});
    EXPECT_EQ(KeyCount(box->data.object.rot_track.keyL), 2);
    EXPECT_EQ(box->data.object.rot_track.keyL->next->tcb.frame, 20);
    // lib3ds holds a rotation key as an angle and an axis; only the angle of the second key is
    // compared here.
    EXPECT_FLOAT_EQ(box->data.object.rot_track.keyL->next->angle, 1.0f);
    Lib3dsNode* cameraNode = lib3ds_file_node_by_name(file.get(), "CAM1", LIB3DS_CAMERA_NODE);
    ASSERT_NE(cameraNode, nullptr);
    EXPECT_EQ(KeyCount(cameraNode->data.camera.pos_track.keyL), 2);
    EXPECT_FLOAT_EQ(cameraNode->data.camera.fov_track.keyL->value, 40.0f);
    EXPECT_NE(lib3ds_file_node_by_name(file.get(), "CAM1", LIB3DS_TARGET_NODE), nullptr);
    // lib3ds calls a spot light's node a light node and its target's node a spot node.
    Lib3dsNode* spotNode = lib3ds_file_node_by_name(file.get(), "SPOT1", LIB3DS_LIGHT_NODE);
    ASSERT_NE(spotNode, nullptr);
    EXPECT_NE(lib3ds_file_node_by_name(file.get(), "SPOT1", LIB3DS_SPOT_NODE), nullptr);
    EXPECT_FLOAT_EQ(spotNode->data.light.hotspot_track.keyL->value, 30.0f);
    Lib3dsNode* omniNode = lib3ds_file_node_by_name(file.get(), "OMNI1", LIB3DS_LIGHT_NODE);
    ASSERT_NE(omniNode, nullptr);
    // Element 1 is green, the same 0.75 that the light object itself has above, so object and node
    // must agree on the colour.
    EXPECT_FLOAT_EQ(omniNode->data.light.col_track.keyL->value[1], 0.75f);
}

// The toolkit names a parent by string, while lib3ds links nodes by pointer after loading. Two
// boxes are enough to show that the link comes back on the right node and in the right direction.
TEST_F(ToolkitToLib3ds, NodeHierarchySurvivesTheParentIndexes) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutBox(database, "BASE");
    PutBox(database, "ARM");
    const char* names[] = {"BASE", "ARM"};
    const char* parents[] = {"", "BASE"};
    // BASE goes in before ARM, so the parent that ARM names is already in the database when ARM's
    // motion is put.
    for (int i = 0; i < 2; ++i) {
        FtkObjectMotionRecord* motion = nullptr;
        // Asks for one position, one rotation and one scale key and no morph keys. The names are
        // filled in afterwards because this call creates the record.
        FtkInitObjectMotion(&motion, 1, 1, 1, 0, 0);
        std::strcpy(motion->name, names[i]);
        std::strcpy(motion->parent, parents[i]);
        FtkPutObjectMotion(database, motion);
        FtkReleaseObjectMotion(&motion);
    }
    const std::string path = Path("hierarchy.3ds");
    ASSERT_TRUE(Save(database, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsNode* base = lib3ds_file_node_by_name(file.get(), "BASE", LIB3DS_OBJECT_NODE);
    Lib3dsNode* arm = lib3ds_file_node_by_name(file.get(), "ARM", LIB3DS_OBJECT_NODE);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(arm, nullptr);
    // Comparing pointers is enough, as both nodes belong to the same loaded file.
    EXPECT_EQ(arm->parent, base);
    EXPECT_EQ(base->parent, nullptr);
}

// A scene made with lib3ds calls and saved by lib3ds.
class Lib3dsToToolkit : public FtkTest {
protected:
    // This override replaces the base version, so FtkTest::SetUp has to be called by hand, and it
    // runs before anything else here. The lib3ds file object is freed when SetUp ends, so the
    // tests see only what was saved to disk. A failed save is fatal, and GoogleTest then skips the
    // test body.
    void SetUp() override {
        FtkTest::SetUp();
        mPath = Path("lib3ds.3ds");
        Lib3dsFilePtr file(lib3ds_file_new());
        file->frames = 60;
        file->master_scale = 2.0f;
        file->ambient[0] = 0.25f;
        file->ambient[1] = 0.5f;
        file->ambient[2] = 0.75f;
        AddMesh(file.get());
        AddMaterial(file.get());
        AddCameraAndLights(file.get());
        AddNodes(file.get());
        ASSERT_TRUE(lib3ds_file_save(file.get(), mPath.c_str()));
    }

    // Builds a rectangle of four points and two triangles. The lists must be allocated before they
    // are filled, because a new mesh has none. Inserting the mesh hands it to the file, which
    // frees it later, so nothing is released here.
    static void AddMesh(Lib3dsFile* file) {
        Lib3dsMesh* mesh = lib3ds_mesh_new("PLANE");
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_texel_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, 2);
        for (int i = 0; i < 4; ++i) {
            // The low bit of the index picks x and the next bit picks y, which gives the four
            // corners: point 1 is (4.5, 0), point 2 is (0, -3.25) and point 3 is (4.5, -3.25).
            // MeshReadsTheSame repeats these formulas.
            mesh->pointL[i].pos[0] = static_cast<float>(i & 1) * 4.5f;
            mesh->pointL[i].pos[1] = static_cast<float>(i >> 1) * -3.25f;
            mesh->pointL[i].pos[2] = 0.75f;
            mesh->texelL[i][0] = static_cast<float>(i & 1);
            mesh->texelL[i][1] = static_cast<float>(i >> 1);
        }
        // Both triangles use points 0 and 3, the diagonal of the rectangle.
        const Lib3dsWord corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
        for (int f = 0; f < 2; ++f) {
            // sizeof corners[f] is the size of one row of three indexes, not of the whole table.
            std::memcpy(mesh->faceL[f].points, corners[f], sizeof corners[f]);
            std::strcpy(mesh->faceL[f].material, "WOOD");
            // Face 0 gets group bit 1 and face 1 gets 2, so a mix-up between the faces would show.
            mesh->faceL[f].smoothing = 1u << f;
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        }
        // Set after the identity loop, which would otherwise write 0 over it.
        mesh->matrix[3][0] = 7.0f;
        lib3ds_file_insert_mesh(file, mesh);
    }

    // The name must equal the one AddMesh writes into its faces, because faces refer to materials
    // by name. Fractions such as 0.3 and 0.6 are not exact in binary and are stored as
    // percentages, so the test compares them within 0.01.
    static void AddMaterial(Lib3dsFile* file) {
        Lib3dsMaterial* material = lib3ds_material_new();
        std::strcpy(material->name, "WOOD");
        material->diffuse[0] = 0.8f;
        material->diffuse[1] = 0.4f;
        material->diffuse[2] = 0.2f;
        material->shininess = 0.3f;
        material->transparency = 0.1f;
        material->two_sided = LIB3DS_TRUE;
        std::strcpy(material->texture1_map.name, "WOOD.JPG");
        material->texture1_map.percent = 0.6f;
        material->texture1_map.scale[0] = 3.0f;
        material->texture1_map.scale[1] = 3.0f;
        std::strcpy(material->opacity_map.name, "ALPHA.JPG");
        material->opacity_map.percent = 1.0f;
        lib3ds_file_insert_material(file, material);
    }

    // Adds one light of each kind, so that the toolkit has to sort lib3ds's single light list into
    // one omnilight and one spotlight.
    static void AddCameraAndLights(Lib3dsFile* file) {
        Lib3dsCamera* camera = lib3ds_camera_new("VIEW");
        camera->position[0] = 5;
        camera->position[1] = 6;
        camera->position[2] = 7;
        camera->target[2] = 1;
        camera->fov = 50;
        camera->roll = 3;
        camera->near_range = 1;
        camera->far_range = 300;
        lib3ds_file_insert_camera(file, camera);
        Lib3dsLight* omni = lib3ds_light_new("LAMP");
        omni->position[0] = 1;
        omni->color[0] = 0.9f;
        omni->color[1] = 0.8f;
        omni->color[2] = 0.7f;
        omni->multiplier = 1.5f;
        lib3ds_file_insert_light(file, omni);
        Lib3dsLight* spot = lib3ds_light_new("BEAM");
        // This flag is what makes BEAM a spotlight in the file; LAMP leaves it unset.
        spot->spot_light = LIB3DS_TRUE;
        spot->position[2] = 20;
        spot->spot[0] = 1;
        spot->hot_spot = 20;
        spot->fall_off = 35;
        spot->roll = 4;
        spot->shadowed = LIB3DS_TRUE;
        spot->color[0] = spot->color[1] = spot->color[2] = 1.0f;
        spot->multiplier = 1.0f;
        lib3ds_file_insert_light(file, spot);
    }

    // Gives a fresh node its name and id and makes it a root. It returns the same pointer so that
    // creating and naming fit in one expression. A caller that wants a parent must set parent_id
    // after this call, as AddNodes does for its child node.
    static Lib3dsNode* NewNode(Lib3dsNode* node, const char* name, Lib3dsWord id) {
        std::strcpy(node->name, name);
        node->node_id = id;
        node->parent_id = LIB3DS_NO_PARENT;
        return node;
    }

    // Appends one key with a linear value. The track takes the key over on insertion, so the
    // caller does not free it.
    static void AddPositionKey(Lib3dsLin3Track* track, int frame, float x, float y, float z) {
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->tcb.frame = frame;
        key->value[0] = x;
        key->value[1] = y;
        key->value[2] = z;
        lib3ds_lin3_track_insert(track, key);
    }

    // The ids 0 to 4 must stay distinct, because parents are given by id. The two nodes named VIEW
    // are a camera and its target, which the toolkit reads as one camera motion. The two named
    // PLANE are separate object motions, the second marked by its instance name.
    static void AddNodes(Lib3dsFile* file) {
        Lib3dsNode* plane = NewNode(lib3ds_node_new_object(), "PLANE", 0);
        AddPositionKey(&plane->data.object.pos_track, 0, 0, 0, 0);
        AddPositionKey(&plane->data.object.pos_track, 15, 1, 2, 3);
        AddPositionKey(&plane->data.object.pos_track, 30, 4, 5, 6);
        Lib3dsQuatKey* rotation = lib3ds_quat_key_new();
        rotation->tcb.frame = 10;
        rotation->angle = 0.5f;
        rotation->axis[2] = 1.0f;
        lib3ds_quat_track_insert(&plane->data.object.rot_track, rotation);
        Lib3dsNode* camera = NewNode(lib3ds_node_new_camera(), "VIEW", 1);
        AddPositionKey(&camera->data.camera.pos_track, 0, 5, 6, 7);
        Lib3dsNode* target = NewNode(lib3ds_node_new_target(), "VIEW", 2);
        AddPositionKey(&target->data.target.pos_track, 0, 0, 0, 1);
        Lib3dsNode* lamp = NewNode(lib3ds_node_new_light(), "LAMP", 3);
        AddPositionKey(&lamp->data.light.pos_track, 0, 1, 0, 0);
        Lib3dsNode* child = NewNode(lib3ds_node_new_object(), "PLANE", 4);
        std::strcpy(child->data.object.instance, "COPY");
        // Points at the plane's id 0 and overrides the no-parent value that NewNode has just
        // stored.
        child->parent_id = 0;
        AddPositionKey(&child->data.object.pos_track, 5, 9, 8, 7);
        // The plane is inserted before its child, so the parent is already in the file when the
        // child's parent id is looked up.
        for (Lib3dsNode* node : {plane, camera, target, lamp, child}) {
            lib3ds_file_insert_node(file, node);
        }
    }

    std::string mPath;
};

TEST_F(Lib3dsToToolkit, MeshReadsTheSame) {
    FtkDatabase* database = Load(mPath);
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(FtkGetMeshCount(database), 1u);
    FtkMeshRecord* mesh = nullptr;
    FtkGetMeshByIndex(database, 0, &mesh);
    ASSERT_FALSE(FtkErrorFlag);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "PLANE");
    ASSERT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->faceCount, 2);
    // The counts are fatal checks, since the loop and the face checks below index the arrays up to
    // these sizes.
    ASSERT_EQ(mesh->texVertexCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(mesh->vertices[i].x, static_cast<float>(i & 1) * 4.5f);
        EXPECT_FLOAT_EQ(mesh->vertices[i].y, static_cast<float>(i >> 1) * -3.25f);
        EXPECT_FLOAT_EQ(mesh->vertices[i].z, 0.75f);
        EXPECT_FLOAT_EQ(mesh->texVertices[i].u, static_cast<float>(i & 1));
    }
    EXPECT_EQ(mesh->faces[1].a, 0);
    EXPECT_EQ(mesh->faces[1].b, 3);
    EXPECT_EQ(mesh->faces[1].c, 2);
    ASSERT_NE(mesh->smoothGroups, nullptr);
    // Group bits of face 1, written as 1u << 1.
    EXPECT_EQ(mesh->smoothGroups[1], 2u);
    // Both faces name WOOD, so the toolkit must gather them into one material entry with two
    // faces, not one entry per face.
    ASSERT_EQ(mesh->materialFaceCount, 1);
    EXPECT_STREQ(mesh->materialFaces[0].name, "WOOD");
    EXPECT_EQ(mesh->materialFaces[0].faceCount, 2);
    // The toolkit's matrix is flat with three columns to a row, so row 3, column 0 is at 3 * 3 + 0
    // = 9. It is the x offset of 7 set in AddMesh.
    EXPECT_FLOAT_EQ(mesh->matrix[9], 7.0f);
    EXPECT_EQ(mesh->droppedFaces, 0u);
    FtkReleaseMesh(&mesh);
}

TEST_F(Lib3dsToToolkit, MaterialWithTextureMapsReadsTheSame) {
    FtkDatabase* database = Load(mPath);
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(FtkGetMaterialCount(database), 1u);
    FtkMaterialRecord* material = nullptr;
    FtkGetMaterialByIndex(database, 0, &material);
    ASSERT_FALSE(FtkErrorFlag) << FtkErrorList[0].text;
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->name, "WOOD");
    // The tolerance is one step of a colour byte. 0.8 corresponds to 204 of 255 and 0.4 to 102, so
    // rounding either way still passes.
    EXPECT_NEAR(material->diffuse.red, 0.8f, 1.0f / 255);
    EXPECT_NEAR(material->diffuse.green, 0.4f, 1.0f / 255);
    EXPECT_NEAR(material->shininess, 0.3f, 0.01f);
    EXPECT_NEAR(material->transparency, 0.1f, 0.01f);
    EXPECT_EQ(material->twoSide, 1);
    EXPECT_STREQ(material->texMap.name, "WOOD.JPG");
    EXPECT_NEAR(material->texMap.percent, 0.6f, 0.01f);
    EXPECT_FLOAT_EQ(material->texMap.uScale, 3.0f);
    EXPECT_STREQ(material->opacMap.name, "ALPHA.JPG");
    FtkReleaseMaterial(&material);
}

TEST_F(Lib3dsToToolkit, SettingsCamerasAndLightsReadTheSame) {
    FtkDatabase* database = Load(mPath);
    ASSERT_NE(database, nullptr);
    FtkMeshSettingsRecord* settings = nullptr;
    FtkGetMeshSettings(database, &settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_FLOAT_EQ(settings->masterScale, 2.0f);
    EXPECT_FLOAT_EQ(settings->ambientColor.green, 0.5f);
    FtkReleaseMeshSettings(&settings);

    ASSERT_EQ(FtkGetCameraCount(database), 1u);
    FtkCameraRecord* camera = nullptr;
    FtkGetCameraByIndex(database, 0, &camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->name, "VIEW");
    EXPECT_FLOAT_EQ(camera->position.y, 6.0f);
    EXPECT_FLOAT_EQ(camera->target.z, 1.0f);
    // Goes through the lens length as well: 50 degrees becomes 2400 / 50 = 48 and is turned back
    // on reading.
    EXPECT_NEAR(camera->fov, 50.0f, 1e-3);
    EXPECT_FLOAT_EQ(camera->roll, 3.0f);
    EXPECT_FLOAT_EQ(camera->farRange, 300.0f);
    FtkReleaseCamera(&camera);

    ASSERT_EQ(FtkGetOmnilightCount(database), 1u);
    ASSERT_EQ(FtkGetSpotlightCount(database), 1u);
    FtkLightRecord* light = nullptr;
    FtkGetOmnilightByIndex(database, 0, &light);
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->name, "LAMP");
    // A null spot part is how a light record shows that it is an omnilight.
    EXPECT_EQ(light->spot, nullptr);
    EXPECT_FLOAT_EQ(light->color.red, 0.9f);
    EXPECT_FLOAT_EQ(light->multiplier, 1.5f);
    // Passes the record that still holds LAMP, so the call must turn an omnilight record into a
    // spotlight one. One release at the end therefore covers both reads.
    FtkGetSpotlightByIndex(database, 0, &light);
    ASSERT_NE(light->spot, nullptr);
    EXPECT_STREQ(light->name, "BEAM");
    EXPECT_FLOAT_EQ(light->position.z, 20.0f);
    EXPECT_FLOAT_EQ(light->spot->target.x, 1.0f);
    EXPECT_FLOAT_EQ(light->spot->hotspot, 20.0f);
    EXPECT_FLOAT_EQ(light->spot->falloff, 35.0f);
    EXPECT_FLOAT_EQ(light->spot->roll, 4.0f);
    EXPECT_EQ(light->spot->shadowed, 1);
    FtkReleaseLight(&light);
    EXPECT_FALSE(FtkErrorFlag);
}

// Reads the nodes from AddNodes back as motions. Five nodes become four records here: two objects,
// one camera that includes its target, and one omnilight.
TEST_F(Lib3dsToToolkit, KeyframesAndHierarchyReadTheSame) {
    FtkDatabase* database = Load(mPath);
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(FtkGetObjectMotionCount(database), 2u);
    FtkObjectMotionRecord* plane = nullptr;
    FtkGetObjectMotionByIndex(database, 0, &plane);
    ASSERT_NE(plane, nullptr);
    EXPECT_STREQ(plane->name, "PLANE");
    EXPECT_STREQ(plane->parent, "");
    ASSERT_EQ(plane->position.keyCount, 3u);
    EXPECT_EQ(plane->position.keys[1].frame, 15u);
    EXPECT_FLOAT_EQ(plane->position.values[2].y, 5.0f);
    // Only one rotation key was inserted, at frame 10, so no key at frame 0 may be made up on the
    // way.
    ASSERT_EQ(plane->rotation.keyCount, 1u);
    EXPECT_EQ(plane->rotation.keys[0].frame, 10u);
    EXPECT_FLOAT_EQ(plane->rotation.values[0].angle, 0.5f);
    EXPECT_FLOAT_EQ(plane->rotation.values[0].z, 1.0f);
    // A second pointer, so that both motion records exist at once and each has its own release.
    FtkObjectMotionRecord* copy = nullptr;
    FtkGetObjectMotionByIndex(database, 1, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->instance, "COPY");
    // The file gives the parent as id 0, and the toolkit must turn that back into the name of the
    // node with that id.
    EXPECT_STREQ(copy->parent, "PLANE");
    EXPECT_FLOAT_EQ(copy->position.values[0].x, 9.0f);
    FtkReleaseObjectMotion(&plane);
    FtkReleaseObjectMotion(&copy);

    ASSERT_EQ(FtkGetCameraMotionCount(database), 1u);
    FtkCameraMotionRecord* camera = nullptr;
    FtkGetCameraMotionByIndex(database, 0, &camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->position.values[0].z, 7.0f);
    // This key comes from the separate target node, which the toolkit folds into the camera's
    // record.
    ASSERT_EQ(camera->targetPosition.keyCount, 1u);
    EXPECT_FLOAT_EQ(camera->targetPosition.values[0].z, 1.0f);
    FtkReleaseCameraMotion(&camera);
    ASSERT_EQ(FtkGetOmnilightMotionCount(database), 1u);
    FtkOmnilightMotionRecord* lamp = nullptr;
    FtkGetOmnilightMotionByIndex(database, 0, &lamp);
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->name, "LAMP");
    EXPECT_FLOAT_EQ(lamp->position.values[0].x, 1.0f);
    FtkReleaseOmnilightMotion(&lamp);
    EXPECT_FALSE(FtkErrorFlag);
}

}  // namespace
}  // namespace ftk_test
