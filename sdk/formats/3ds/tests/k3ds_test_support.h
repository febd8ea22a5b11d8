/*
 * Runs 3DS tests through the SDK's own reader and writer while lib3ds, an independent library,
 * makes the input files and checks the output. A test derives from the fixture, takes a path in
 * its scratch folder, has a file saved there by lib3ds or by Export, and reads it back through
 * Import or lib3ds. SetUp and TearDown bracket each test, because the toolkit's errors and open
 * files are global state that would otherwise carry over. The read and write helpers go through
 * the fixture's current manager, so that manager must outlive the scenes they handle.
 */
#pragma once
// What the 3DS format's tests share: a manager with the SDK's formats, a scratch folder per test,
// a clean toolkit state around each test, and a small scene built and saved with lib3ds calls.
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "io/kviz_exporter.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options_formats.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace k3ds_test {

struct Lib3dsFileDeleter {
    // Frees what was inserted into the file as well, so meshes, materials and nodes need no owner
    // of their own once inserted. A unique_ptr skips its deleter on null, which covers a failed
    // lib3ds_file_load.
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Lib3dsFilePtr = std::unique_ptr<Lib3dsFile, Lib3dsFileDeleter>;

// The registry's entries of the 3DS format.
constexpr int k3dsReaderIndex = 2;
constexpr int k3dsWriterIndex = 6;

// A test may replace mManager to read a file into an empty manager.
class K3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FtkClearErrors();
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/k3ds_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        mManager = std::make_unique<KVizSdkManager>();
    }
    void TearDown() override {
        // The manager goes first, before the toolkit closes its files and forgets their errors.
        mManager.reset();
        FtkCloseAllFiles();
        FtkClearErrors();
        // With an error_code, remove_all reports a failure there instead of throwing, so a
        // leftover folder can't fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return mFolder + "/" + name; }

    static std::vector<char> ReadBytes(const std::string& path) {
        // A file that can't be opened gives an empty vector. The stream buffer iterators take raw
        // bytes, where formatted reading would skip white space.
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
        // Replaces what the file held. The temporary stream is destroyed at the end of the
        // statement, so the bytes are flushed and the file closed before a caller reopens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    }

    // Reads the file into a new scene with the reader the registry finds for its name, as the
    // importer does with its reader; null when the read fails. (The importer itself reads only
    // with the native entry.)
    KVizScene* Import(const std::string& path, KVizStreamOptions* options = nullptr) {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        if (!registry || !registry->DetectReaderForFileName(path.c_str(), index)) return nullptr;
        // EXPECT and not ASSERT, which can't be used in a function that returns a value; a wrong
        // index is recorded and the read still goes on.
        EXPECT_EQ(index, k3dsReaderIndex);
        std::unique_ptr<KVizReader> reader(registry->CreateReader(mManager.get(), nullptr, index));
        if (!reader || !reader->FileOpen(path.c_str())) return nullptr;
        // Default options are fetched only when the caller passed none, and only those are
        // destroyed below; the caller's remain the caller's.
        KVizStreamOptions* own = options ? nullptr : reader->GetReadOptions(false);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool done = reader->Read(scene, options ? options : own);
        // The text is copied because the reader that supplies it is destroyed on return. The early
        // returns above leave mLastError as it was.
        if (!done) mLastError = reader->GetLastErrorString() ? reader->GetLastErrorString() : "";
        KString info;
        reader->GetInfoString(info);
        mInfo = info.Buffer();
        reader->FileClose();
        if (own) own->Destroy();
        return done ? scene : nullptr;
    }
    bool Export(KVizScene* scene, const std::string& path, KVizStreamOptions* options = nullptr) {
        KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
        // The chain stops at the first step that fails, and the exporter is destroyed either way.
        // The format is set by index here, whereas Import lets the file name choose.
        const bool done = exporter->Initialize(path.c_str()) &&
                          exporter->SetFileFormat(k3dsWriterIndex) &&
                          exporter->Export(scene, options);
        exporter->Destroy();
        return done;
    }

    // Reads with rescaling off, so that units stay, and the key filter as asked.
    KVizScene* ImportUnscaled(const std::string& path, bool filter = false) {
        KVizStreamOptions3dsReader* options = KVizStreamOptions3dsReader::Create(mManager.get(), "");
        // Reset has to come before the two settings, or it would put them back to their defaults.
        options->Reset();
        options->GetOption("RESCALING").SetBool(false);
        options->GetOption("FILTER").SetBool(filter);
        KVizScene* scene = Import(path, options);
        options->Destroy();
        return scene;
    }
    bool ExportUnscaled(KVizScene* scene, const std::string& path) {
        KVizStreamOptions3dsWriter* options = KVizStreamOptions3dsWriter::Create(mManager.get(), "");
        options->Reset();
        options->GetOption("RESCALING").SetBool(false);
        const bool done = Export(scene, path, options);
        options->Destroy();
        return done;
    }

    KVizNode* FindNode(const char* name) {
        // Searches the whole manager rather than one scene, so tests that read back a scene they
        // exported start a new manager first; otherwise the exported node of the same name could
        // be found.
        return mManager->FindKVizNode(name);
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::string mFolder;
    std::string mLastError;
    std::string mInfo;
};

// A plane mesh with a textured material, a camera, an omni and a spot light, and keyframer
// nodes (an instance of the plane below the plane), made and saved by lib3ds.
inline void SaveLib3dsScene(const std::string& path) {
    Lib3dsFilePtr file(lib3ds_file_new());
    file->frames = 60;
    file->master_scale = 1.0f;
    file->ambient[0] = 0.25f;
    file->ambient[1] = 0.5f;
    file->ambient[2] = 0.75f;

    Lib3dsMesh* mesh = lib3ds_mesh_new("PLANE");
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_texel_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 2);
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the column and bit 1 the row: point 3 is (11.5, -3.25, 0.75) with texel
        // (1, 1), point 2 is (7, -3.25, 0.75) with texel (0, 1).
        mesh->pointL[i].pos[0] = 7.0f + static_cast<float>(i & 1) * 4.5f;
        mesh->pointL[i].pos[1] = static_cast<float>(i >> 1) * -3.25f;
        mesh->pointL[i].pos[2] = 0.75f;
        mesh->texelL[i][0] = static_cast<float>(i & 1);
        mesh->texelL[i][1] = static_cast<float>(i >> 1);
    }
    // Two triangles sharing the diagonal 0-3, both wound the same way, so their normals agree
    // (towards -z).
    const Lib3dsWord corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
    for (int f = 0; f < 2; ++f) {
        std::memcpy(mesh->faceL[f].points, corners[f], sizeof corners[f]);
        // Faces refer to their material by name, so this must match the name given to the material
        // below, which isn't in the file yet.
        std::strcpy(mesh->faceL[f].material, "WOOD");
        mesh->faceL[f].smoothing = 1u;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
    // Row 3 holds the translation. The points above already include it: taking 7 off their x
    // leaves 0 to 4.5. The plane's first position key repeats it.
    mesh->matrix[3][0] = 7.0f;
    lib3ds_file_insert_mesh(file.get(), mesh);

    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "WOOD");
    material->ambient[0] = material->ambient[1] = material->ambient[2] = 0.1f;
    material->diffuse[0] = 0.8f;
    material->diffuse[1] = 0.4f;
    material->diffuse[2] = 0.2f;
    material->specular[0] = material->specular[1] = material->specular[2] = 0.9f;
    material->shininess = 0.25f;
    material->shin_strength = 0.75f;
    material->transparency = 0.1f;
    std::strcpy(material->texture1_map.name, "WOOD.JPG");
    material->texture1_map.percent = 1.0f;
    // Unequal scales in u and v, so that a reader swapping the two would show.
    material->texture1_map.scale[0] = 2.0f;
    material->texture1_map.scale[1] = 1.0f;
    lib3ds_file_insert_material(file.get(), material);

    Lib3dsCamera* camera = lib3ds_camera_new("VIEW");
    camera->position[0] = 5;
    camera->position[1] = 6;
    camera->position[2] = 7;
    camera->target[2] = 1;
    camera->fov = 50;
    camera->near_range = 1;
    camera->far_range = 300;
    lib3ds_file_insert_camera(file.get(), camera);
    Lib3dsLight* omni = lib3ds_light_new("LAMP");
    omni->position[0] = 1;
    omni->color[0] = 0.9f;
    omni->color[1] = 0.8f;
    omni->color[2] = 0.7f;
    omni->multiplier = 1.5f;
    lib3ds_file_insert_light(file.get(), omni);
    // Unlike the omni light, the spot gets no keyframer node below, so its values stand only in
    // the light itself.
    Lib3dsLight* spot = lib3ds_light_new("BEAM");
    spot->spot_light = LIB3DS_TRUE;
    spot->position[2] = 20;
    spot->hot_spot = 20;
    spot->fall_off = 35;
    spot->color[0] = spot->color[1] = spot->color[2] = 1.0f;
    spot->multiplier = 1.0f;
    lib3ds_file_insert_light(file.get(), spot);

    // Gives a node without a parent; the copy sets its own afterwards. The name is copied
    // unchecked and must fit the node's fixed array.
    auto newNode = [](Lib3dsNode* node, const char* name, Lib3dsWord id) {
        std::strcpy(node->name, name);
        node->node_id = id;
        node->parent_id = LIB3DS_NO_PARENT;
        return node;
    };
    // Adds one key and hands it to the track, which frees it with the file.
    auto position = [](Lib3dsLin3Track* track, int frame, float x, float y, float z) {
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->tcb.frame = frame;
        key->value[0] = x;
        key->value[1] = y;
        key->value[2] = z;
        lib3ds_lin3_track_insert(track, key);
    };
    Lib3dsNode* plane = newNode(lib3ds_node_new_object(), "PLANE", 0);
    position(&plane->data.object.pos_track, 0, 7, 0, 0);
    position(&plane->data.object.pos_track, 15, 8, 2, 3);
    position(&plane->data.object.pos_track, 30, 9, 5, 6);
    Lib3dsNode* view = newNode(lib3ds_node_new_camera(), "VIEW", 1);
    position(&view->data.camera.pos_track, 0, 5, 6, 7);
    // The camera's target is a second node of the same name, told apart by its type. Its key
    // repeats the camera's target, (0, 0, 1).
    Lib3dsNode* target = newNode(lib3ds_node_new_target(), "VIEW", 2);
    position(&target->data.target.pos_track, 0, 0, 0, 1);
    Lib3dsNode* lamp = newNode(lib3ds_node_new_light(), "LAMP", 3);
    position(&lamp->data.light.pos_track, 0, 1, 0, 0);
    Lib3dsLin3Key* color = lib3ds_lin3_key_new();
    color->value[0] = 0.9f;
    color->value[1] = 0.8f;
    color->value[2] = 0.7f;
    lib3ds_lin3_track_insert(&lamp->data.light.col_track, color);
    // The node's name selects the mesh, so this shows PLANE a second time, and the instance name
    // tells the two apart. Parent 0 is the plane's node id, not the absence of a parent, which is
    // LIB3DS_NO_PARENT.
    Lib3dsNode* copy = newNode(lib3ds_node_new_object(), "PLANE", 4);
    std::strcpy(copy->data.object.instance, "COPY");
    copy->parent_id = 0;
    position(&copy->data.object.pos_track, 5, 9, 8, 7);
    // The plane goes in before the copy, so the parent the copy names is already in the file.
    for (Lib3dsNode* node : {plane, view, target, lamp, copy}) lib3ds_file_insert_node(file.get(), node);
    // A failed assertion leaves only this function; the calling test goes on unless it checks for
    // the failure.
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

}  // namespace k3ds_test
