// The 3DS reader and writer against lib3ds, timed in the same run, on a file of n meshes, each a
// grid of 60,000 triangles over 30,401 vertices: 4 meshes (argument 0) and 40 (argument 1), which
// keep the program within two minutes; 10 and 100 with TREVANE_BENCH_LARGE set.
// - Reading the file into a scene with KVizReader3DS against lib3ds loading the same file.
// - Writing the scene with KVizWriter3DS against lib3ds saving the same meshes from its own
//   in-memory file; and writing the scene read from lib3ds's file, against the same floor.
// - Reading a file of n keyframer dummies, each a child of the one before (1,000 and 10,000, the
//   format's 16-bit ids allowing 32,767), against lib3ds loading it; writing a scene of n nulls
//   so chained against lib3ds saving the same nodes: the time per node stays that of the floor's
//   at both sizes when the cost grows as the file does.
// - Writing a scene of n small meshes (1,000 and 10,000), each a quad of two triangles on a node of
//   its own, against lib3ds saving the same meshes with an object node each: every mesh is a named
//   object and a keyframer node, so both lists grow with the scene.
// - Writing a scene of n such meshes (1,000 and 10,000), each with a material of its own and an
//   omni light placed after it, against lib3ds saving the same meshes, materials, lights and
//   nodes: every material joins the materials list, and every object node lands in front of the
//   light nodes already written, so the keyframer list grows in its middle.
// - The plug-in's export to 3DS of a host scene of n one-quad meshes sharing one material (2,000
//   and 20,000), against lib3ds saving the same meshes, material and nodes; with the host scene's
//   own set-up (the meshes made and given the material through the host stand-in) timed apart.
//   Both grow as the scene does (per_10x, setup_per_10x within 12).
// Before timing, each pair is checked once to give the same result: the reader's scene has
// lib3ds's mesh, vertex and face counts (node counts for the dummies), and the writer's file
// loads in lib3ds with the same meshes (nodes) as the floor's file.
#include <benchmark/benchmark.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/3ds/kviz_reader_3ds.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "bench_sizes.h"
#include "cpu_ratio.h"
#include "fresh_manager_reads.h"
#include "size_ratio_counters.h"

namespace {

int Meshes(int scale) {
    return BenchSize({4, 40}, {10, 100}, scale);
}
constexpr int kColumns = 300;
constexpr int kRows = 100;
constexpr int kVertices = (kColumns + 1) * (kRows + 1);
constexpr int kTriangles = 2 * kColumns * kRows;

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_3ds_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

std::string PathOf(const std::string& name) {
    static const Scratch scratch;
    return scratch.Folder() + "/" + name;
}

struct Lib3dsFileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Lib3dsFilePtr = std::unique_ptr<Lib3dsFile, Lib3dsFileDeleter>;

// ---- the numbers of the grids -------------------------------------------------------------------

// Vertex i of mesh m, in the file's axes.
void Position(int m, int i, float (&p)[3]) {
    const int x = i % (kColumns + 1);
    const int y = i / (kColumns + 1);
    p[0] = static_cast<float>(x * 0.01 + m);
    p[1] = static_cast<float>(y * 0.01);
    p[2] = static_cast<float>(0.05 * std::sin(x * 0.1 + 0.5) * std::cos(y * 0.1 + 0.25));
}
// The three corners of triangle t.
void Corners(int t, int (&corners)[3]) {
    const int cell = t / 2;
    const int x = cell % kColumns;
    const int y = cell / kColumns;
    const int a = y * (kColumns + 1) + x;
    const int b = a + 1;
    const int c = a + kColumns + 1;
    const int d = c + 1;
    if (t % 2 == 0) {
        corners[0] = a, corners[1] = b, corners[2] = d;
    } else {
        corners[0] = a, corners[1] = d, corners[2] = c;
    }
}
std::string MeshName(int m) {
    return "GRID" + std::to_string(m);
}

// ---- lib3ds's side ------------------------------------------------------------------------------

Lib3dsFilePtr Lib3dsGrids(int meshes) {
    Lib3dsFilePtr file(lib3ds_file_new());
    for (int m = 0; m < meshes; ++m) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(MeshName(m).c_str());
        lib3ds_mesh_new_point_list(mesh, kVertices);
        lib3ds_mesh_new_face_list(mesh, kTriangles);
        for (int i = 0; i < kVertices; ++i) Position(m, i, mesh->pointL[i].pos);
        for (int t = 0; t < kTriangles; ++t) {
            int corners[3];
            Corners(t, corners);
            for (int k = 0; k < 3; ++k)
                mesh->faceL[t].points[k] = static_cast<Lib3dsWord>(corners[k]);
            mesh->faceL[t].flags = 7;
            mesh->faceL[t].smoothing = 1;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        lib3ds_file_insert_mesh(file.get(), mesh);
    }
    return file;
}

// The file the read benchmarks read, saved once by lib3ds.
const std::string& InputFile(int scale) {
    static std::string paths[2];
    if (paths[scale].empty()) {
        paths[scale] = PathOf("input" + std::to_string(scale) + ".3ds");
        const Lib3dsFilePtr file = Lib3dsGrids(Meshes(scale));
        if (!lib3ds_file_save(file.get(), paths[scale].c_str())) paths[scale] = "/nonexistent";
    }
    return paths[scale];
}

// Meshes, vertices and faces of a file as lib3ds loads it.
struct Counts {
    long mMeshes = 0;
    long mVertices = 0;
    long mFaces = 0;
    bool operator==(const Counts& other) const {
        return mMeshes == other.mMeshes && mVertices == other.mVertices && mFaces == other.mFaces;
    }
};
Counts Lib3dsCounts(const std::string& path) {
    Counts counts;
    const Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    if (!file) return counts;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        ++counts.mMeshes;
        counts.mVertices += mesh->points;
        counts.mFaces += mesh->faces;
    }
    return counts;
}

// ---- the project's side -------------------------------------------------------------------------

// The grids as a scene: one mesh node each, in the scene's axes (the file's (x, y, z) is the
// scene's (x, z, -y)).
KVizScene* GridScene(KVizSdkManager& manager, int meshes) {
    KVizScene* scene = manager.CreateKVizScene();
    for (int m = 0; m < meshes; ++m) {
        KVizMesh* mesh = KVizMesh::Create(&manager, "");
        mesh->InitControlPoints(kVertices);
        for (int i = 0; i < kVertices; ++i) {
            float p[3];
            Position(m, i, p);
            mesh->GetControlPoints()[i] = KVizVec4(p[0], p[2], -p[1], 1.0);
        }
        mesh->ReservePolygons(kTriangles, 3 * kTriangles);
        for (int t = 0; t < kTriangles; ++t) {
            int corners[3];
            Corners(t, corners);
            mesh->BeginPolygon();
            for (int c : corners) mesh->AddPolygon(c);
        }
        KVizNode* node = KVizNode::Create(&manager, MeshName(m).c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    return scene;
}

bool ReadInto(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizReader3DS reader(&manager);
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(false);
    const bool read = reader.Read(scene, options);
    options->Destroy();
    return reader.FileClose() && read;
}

void TimeReads(benchmark::State& state, const std::string& path) {
    TimeReadsInFreshManagers(state, [&path](KVizSdkManager& manager, KVizScene* scene) {
        return ReadInto(manager, scene, path);
    });
}

// The items of one of lib3ds's lists (meshes, materials, lights).
template <class Item>
long ListLength(const Item* first) {
    long count = 0;
    for (; first; first = first->next) ++count;
    return count;
}

bool WriteScene(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizWriter3DS writer(&manager);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

Counts SceneCounts(KVizScene* scene) {
    Counts counts;
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        KVizMesh* mesh = root->GetChild(i)->GetMesh();
        if (!mesh) continue;
        ++counts.mMeshes;
        counts.mVertices += mesh->GetControlPointsCount();
        counts.mFaces += mesh->GetPolygonCount();
    }
    return counts;
}

void Fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
}

// ---- the benchmarks -----------------------------------------------------------------------------

void BM_3dsRead(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string& path = InputFile(scale);
    {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        const Counts expected = Lib3dsCounts(path);
        if (!ReadInto(manager, scene, path) || expected.mMeshes != Meshes(scale) ||
            !(SceneCounts(scene) == expected)) {
            return Fail(state, "the reader and lib3ds disagree");
        }
    }
    TimeReads(state, path);
    state.SetItemsProcessed(state.iterations() * Meshes(scale) * kTriangles);
}

void BM_3dsReadFloorLib3ds(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string& path = InputFile(scale);
    for (auto _ : state) {
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        benchmark::DoNotOptimize(file);
        state.PauseTiming();
        if (file) lib3ds_file_free(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Meshes(scale) * kTriangles);
}

void BM_3dsWrite(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    KVizSdkManager manager;
    KVizScene* scene = GridScene(manager, Meshes(scale));
    const std::string path = PathOf("written" + std::to_string(scale) + ".3ds");
    if (!WriteScene(manager, scene, path) || !(Lib3dsCounts(path) == Lib3dsCounts(InputFile(scale)))) {
        return Fail(state, "the writer's file and lib3ds's differ");
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * Meshes(scale) * kTriangles);
}

// The same write of a scene the reader made from lib3ds's file: its nodes carry what a read gives
// them (take nodes, the reference node, names), which a scene built in memory does not.
void BM_3dsWriteReadScene(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const std::string path = PathOf("rewritten" + std::to_string(scale) + ".3ds");
    if (!ReadInto(manager, scene, InputFile(scale)) || !WriteScene(manager, scene, path) ||
        !(Lib3dsCounts(path) == Lib3dsCounts(InputFile(scale)))) {
        return Fail(state, "the rewritten file and lib3ds's differ");
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * Meshes(scale) * kTriangles);
}

void BM_3dsWriteFloorLib3ds(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const Lib3dsFilePtr file = Lib3dsGrids(Meshes(scale));
    const std::string path = PathOf("floor" + std::to_string(scale) + ".3ds");
    for (auto _ : state) benchmark::DoNotOptimize(lib3ds_file_save(file.get(), path.c_str()));
    state.SetItemsProcessed(state.iterations() * Meshes(scale) * kTriangles);
}

// ---- many keyframer nodes ------------------------------------------------------------------------

int Dummies(long index) {
    return BenchSize({1000, 10000}, {3000, 30000}, index);
}

// A chain of dummies "$$$DUMMY" whose instance names are N0, N1 ..., each one unit along x from
// the one before, as lib3ds keeps it in memory.
Lib3dsFilePtr Lib3dsDummies(int count) {
    Lib3dsFilePtr file(lib3ds_file_new());
    Lib3dsNode* parent = nullptr;
    for (int i = 0; i < count; ++i) {
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, "$$$DUMMY");
        std::snprintf(node->data.object.instance, sizeof node->data.object.instance, "N%d", i);
        node->node_id = static_cast<Lib3dsWord>(i);
        node->parent_id = parent ? parent->node_id : LIB3DS_NO_PARENT;
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->value[0] = 1.0f;
        lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
        lib3ds_file_insert_node(file.get(), node);
        parent = node;
    }
    return file;
}

const std::string& DummiesFile(long index) {
    static std::string paths[2];
    if (paths[index].empty()) {
        paths[index] = PathOf("dummies" + std::to_string(index) + ".3ds");
        const Lib3dsFilePtr file = Lib3dsDummies(Dummies(index));
        if (!lib3ds_file_save(file.get(), paths[index].c_str())) paths[index] = "/nonexistent";
    }
    return paths[index];
}

long Lib3dsNodeCount(Lib3dsNode* node) {
    long count = 0;
    for (; node; node = node->next) count += 1 + Lib3dsNodeCount(node->childs);
    return count;
}

long SceneNodeCount(KVizNode* root) {
    long count = 0;
    std::vector<KVizNode*> stack{root};
    while (!stack.empty()) {
        KVizNode* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) stack.push_back(node->GetChild(i));
        ++count;
    }
    return count - 1;  // the root
}

KVizScene* ChainScene(KVizSdkManager& manager, int count) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < count; ++i) {
        KVizNode* node = KVizNode::Create(&manager, ("N" + std::to_string(i)).c_str());
        node->SetLclTranslation(KVizVec4(1.0, 0.0, 0.0));
        parent->AddChild(node);
        parent = node;
    }
    return scene;
}

void BM_3dsReadDummies(benchmark::State& state) {
    const long index = state.range(0);
    const std::string& path = DummiesFile(index);
    {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        const Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
        if (!oracle || !ReadInto(manager, scene, path) ||
            Lib3dsNodeCount(oracle->nodes) != Dummies(index) ||
            SceneNodeCount(scene->GetRootNode()) != Dummies(index)) {
            return Fail(state, "the reader and lib3ds disagree");
        }
    }
    TimeReads(state, path);
    state.SetItemsProcessed(state.iterations() * Dummies(index));
}

void BM_3dsReadDummiesFloorLib3ds(benchmark::State& state) {
    const long index = state.range(0);
    const std::string& path = DummiesFile(index);
    for (auto _ : state) {
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        benchmark::DoNotOptimize(file);
        state.PauseTiming();
        if (file) lib3ds_file_free(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Dummies(index));
}

void BM_3dsWriteDummies(benchmark::State& state) {
    const long index = state.range(0);
    KVizSdkManager manager;
    KVizScene* scene = ChainScene(manager, Dummies(index));
    const std::string path = PathOf("chain" + std::to_string(index) + ".3ds");
    const bool written = WriteScene(manager, scene, path);
    const Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
    if (!written || !oracle || Lib3dsNodeCount(oracle->nodes) != Dummies(index))
        return Fail(state, "the writer's file and lib3ds's differ");
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * Dummies(index));
}

void BM_3dsWriteDummiesFloorLib3ds(benchmark::State& state) {
    const long index = state.range(0);
    const Lib3dsFilePtr file = Lib3dsDummies(Dummies(index));
    const std::string path = PathOf("chain_floor" + std::to_string(index) + ".3ds");
    for (auto _ : state) benchmark::DoNotOptimize(lib3ds_file_save(file.get(), path.c_str()));
    state.SetItemsProcessed(state.iterations() * Dummies(index));
}

// ---- many small meshes ----------------------------------------------------------------------------

int SmallMeshes(long index) {
    return BenchSize({1000, 10000}, {3000, 30000}, index);
}

// Corner c of the quad of mesh m, in the file's axes.
void QuadCorner(int m, int c, float (&p)[3]) {
    p[0] = static_cast<float>(m + (c & 1));
    p[1] = static_cast<float>(c >> 1);
    p[2] = 0.0f;
}
constexpr int kQuadFaces[2][3] = {{0, 1, 3}, {0, 3, 2}};

std::string QuadName(int m) {
    return "Q" + std::to_string(m);
}

Lib3dsFilePtr Lib3dsQuads(int count) {
    Lib3dsFilePtr file(lib3ds_file_new());
    for (int m = 0; m < count; ++m) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(QuadName(m).c_str());
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, 2);
        for (int c = 0; c < 4; ++c) QuadCorner(m, c, mesh->pointL[c].pos);
        for (int f = 0; f < 2; ++f) {
            for (int k = 0; k < 3; ++k)
                mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(kQuadFaces[f][k]);
            mesh->faceL[f].flags = 7;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
        lib3ds_file_insert_mesh(file.get(), mesh);
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, QuadName(m).c_str());
        node->node_id = static_cast<Lib3dsWord>(m);
        node->parent_id = LIB3DS_NO_PARENT;
        lib3ds_lin3_track_insert(&node->data.object.pos_track, lib3ds_lin3_key_new());
        lib3ds_file_insert_node(file.get(), node);
    }
    return file;
}

KVizScene* QuadScene(KVizSdkManager& manager, int count) {
    KVizScene* scene = manager.CreateKVizScene();
    for (int m = 0; m < count; ++m) {
        KVizMesh* mesh = KVizMesh::Create(&manager, "");
        mesh->InitControlPoints(4);
        for (int c = 0; c < 4; ++c) {
            float p[3];
            QuadCorner(m, c, p);
            mesh->GetControlPoints()[c] = KVizVec4(p[0], p[2], -p[1], 1.0);
        }
        for (const auto& face : kQuadFaces) {
            mesh->BeginPolygon();
            for (int c : face) mesh->AddPolygon(c);
        }
        KVizNode* node = KVizNode::Create(&manager, QuadName(m).c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    return scene;
}

void BM_3dsWriteMeshes(benchmark::State& state) {
    const long index = state.range(0);
    KVizSdkManager manager;
    KVizScene* scene = QuadScene(manager, SmallMeshes(index));
    const std::string path = PathOf("quads" + std::to_string(index) + ".3ds");
    const bool written = WriteScene(manager, scene, path);
    const Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
    const long meshes = oracle ? ListLength(oracle->meshes) : 0;
    if (!written || !oracle || meshes != SmallMeshes(index) ||
        Lib3dsNodeCount(oracle->nodes) != SmallMeshes(index)) {
        return Fail(state, "the writer's file and lib3ds's differ");
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * SmallMeshes(index));
}

void BM_3dsWriteMeshesFloorLib3ds(benchmark::State& state) {
    const long index = state.range(0);
    const Lib3dsFilePtr file = Lib3dsQuads(SmallMeshes(index));
    const std::string path = PathOf("quads_floor" + std::to_string(index) + ".3ds");
    for (auto _ : state) benchmark::DoNotOptimize(lib3ds_file_save(file.get(), path.c_str()));
    state.SetItemsProcessed(state.iterations() * SmallMeshes(index));
}

// ---- meshes with materials, lights between them ------------------------------------------------

std::string MaterialName(int m) {
    return "M" + std::to_string(m);
}

std::string LightName(int m) {
    return "L" + std::to_string(m);
}

Lib3dsFilePtr Lib3dsLitQuads(int count) {
    Lib3dsFilePtr file = Lib3dsQuads(count);
    int m = 0;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next, ++m) {
        Lib3dsMaterial* material = lib3ds_material_new();
        std::strcpy(material->name, MaterialName(m).c_str());
        lib3ds_file_insert_material(file.get(), material);
        for (int f = 0; f < 2; ++f) std::strcpy(mesh->faceL[f].material, material->name);
    }
    for (m = 0; m < count; ++m) {
        Lib3dsLight* light = lib3ds_light_new(LightName(m).c_str());
        light->position[0] = static_cast<float>(m) + 0.5f;
        light->position[2] = 1.0f;
        lib3ds_file_insert_light(file.get(), light);
        Lib3dsNode* node = lib3ds_node_new_light();
        std::strcpy(node->name, LightName(m).c_str());
        node->node_id = static_cast<Lib3dsWord>(count + m);
        node->parent_id = LIB3DS_NO_PARENT;
        lib3ds_lin3_track_insert(&node->data.light.pos_track, lib3ds_lin3_key_new());
        lib3ds_file_insert_node(file.get(), node);
    }
    return file;
}

// The quads, each with its own material and followed by a point light of its own.
KVizScene* LitQuadScene(KVizSdkManager& manager, int count) {
    KVizScene* scene = QuadScene(manager, count);
    KVizNode* root = scene->GetRootNode();
    std::vector<KVizNode*> quads;
    for (int i = 0; i < root->GetChildCount(); ++i) quads.push_back(root->GetChild(i));
    for (KVizNode* quad : quads) root->RemoveChild(quad);
    for (int m = 0; m < count; ++m) {
        KVizMesh* mesh = quads[m]->GetMesh();
        auto* material = KVizSurfacePhong::Create(&manager, MaterialName(m).c_str());
        mesh->InitMaterialIndices(KVizLayerElement::eAllSame);
        mesh->AddMaterial(material, 0);
        root->AddChild(quads[m]);
        KVizLight* light = manager.CreateKVizLight();
        light->SetLightType(KVizLight::ePOINT);
        KVizNode* node = manager.CreateKVizNode(LightName(m).c_str());
        node->SetNodeAttribute(light);
        node->SetLclTranslation(KVizVec4(m + 0.5, 1.0, 0.0));
        root->AddChild(node);
    }
    return scene;
}

void BM_3dsWriteLitMeshes(benchmark::State& state) {
    const long index = state.range(0);
    KVizSdkManager manager;
    KVizScene* scene = LitQuadScene(manager, SmallMeshes(index));
    const std::string path = PathOf("lit" + std::to_string(index) + ".3ds");
    const bool written = WriteScene(manager, scene, path);
    const Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
    const long meshes = oracle ? ListLength(oracle->meshes) : 0;
    const long materials = oracle ? ListLength(oracle->materials) : 0;
    const long lights = oracle ? ListLength(oracle->lights) : 0;
    if (!written || !oracle || meshes != SmallMeshes(index) || materials != meshes ||
        lights != meshes || Lib3dsNodeCount(oracle->nodes) != 2 * meshes) {
        return Fail(state, "the writer's file and lib3ds's differ");
    }
    // A folder named here keeps a copy of the file, to compare the bytes of two builds.
    if (const char* keep = getenv("TREVANE_BENCH_KEEP_3DS")) {
        const std::string copy = std::string(keep) + "/lit" + std::to_string(index) + ".3ds";
        std::error_code ignored;
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * SmallMeshes(index));
}

void BM_3dsWriteLitMeshesFloorLib3ds(benchmark::State& state) {
    const long index = state.range(0);
    const Lib3dsFilePtr file = Lib3dsLitQuads(SmallMeshes(index));
    const std::string path = PathOf("lit_floor" + std::to_string(index) + ".3ds");
    for (auto _ : state) benchmark::DoNotOptimize(lib3ds_file_save(file.get(), path.c_str()));
    state.SetItemsProcessed(state.iterations() * SmallMeshes(index));
}

// ---- the plug-in's export of one-quad meshes sharing a material ---------------------------------

int SharedMeshes(int index) {
    return BenchSize({2000, 20000}, {5000, 50000}, index);
}

// A new host scene with the plug-in loaded (the old scene torn down).
void FreshHostScene() {
    Halvex::Host::Reset();
    Halvex::Host::LoadPlugin(PluginExport);
}

// The host scene's n one-quad meshes, all given one Phong material.
void BuildSharedMaterialHostScene(int count) {
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::MATH::CVector3Array points(4);
    points[1] = Halvex::MATH::CVector3(1.0, 0.0, 0.0);
    points[2] = Halvex::MATH::CVector3(1.0, 1.0, 0.0);
    points[3] = Halvex::MATH::CVector3(0.0, 1.0, 0.0);
    const std::vector<long> polygons = {4, 0, 1, 2, 3};
    Halvex::Material shared;
    for (int i = 0; i < count; ++i) {
        Halvex::X3DObject mesh =
            root.AddPolygonMesh(points, polygons, Halvex::CString::FromUtf8(QuadName(i)));
        if (i == 0)
            shared = Halvex::SceneItem(mesh).AddMaterial(L"Phong", false, L"paint");
        else
            Halvex::SceneItem(mesh).SetMaterial(shared);
    }
}

Lib3dsFilePtr Lib3dsSharedMaterialQuads(int count) {
    Lib3dsFilePtr file = Lib3dsQuads(count);
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "paint");
    lib3ds_file_insert_material(file.get(), material);
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next)
        for (int f = 0; f < 2; ++f) std::strcpy(mesh->faceL[f].material, material->name);
    return file;
}

void BM_3dsExportSharedMaterial(benchmark::State& state) {
    const int runs[2] = {BenchChecksOnly() ? 1 : 3, BenchChecksOnly() ? 1 : 2};
    double mine[2] = {1e30, 1e30}, floor[2] = {1e30, 1e30}, setUp[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int count = SharedMeshes(k);
            const std::string path = PathOf("shared" + std::to_string(k) + ".3ds");
            const std::string floorPath = PathOf("shared_floor" + std::to_string(k) + ".3ds");
            const Lib3dsFilePtr plain = Lib3dsSharedMaterialQuads(count);
            for (int run = 0; run < runs[k]; ++run) {
                FreshHostScene();
                double start = ProcessCpuSeconds();
                BuildSharedMaterialHostScene(count);
                setUp[k] = std::min(setUp[k], ProcessCpuSeconds() - start);
                Halvex::Host::ClearLog();
                start = ProcessCpuSeconds();
                const int result = ExportConverter(true).Run(path.c_str(), 0);
                mine[k] = std::min(mine[k], ProcessCpuSeconds() - start);
                start = ProcessCpuSeconds();
                const bool saved = lib3ds_file_save(plain.get(), floorPath.c_str());
                floor[k] = std::min(floor[k], ProcessCpuSeconds() - start);
                if (result != kConversionSuccess || !saved) return Fail(state, "an export or a save failed");
                if (run > 0) continue;
                // lib3ds places each node it loads by a walk of those before (its load grows as
                // the square of the nodes): it checks the smaller file, the SDK's reader the larger.
                if (k == 0) {
                    const Lib3dsFilePtr oracle(lib3ds_file_load(path.c_str()));
                    if (!oracle || ListLength(oracle->meshes) != count ||
                        ListLength(oracle->materials) != 1 || Lib3dsNodeCount(oracle->nodes) != count)
                        return Fail(state, "the export's file and lib3ds's differ");
                    continue;
                }
                KVizSdkManager manager;
                KVizScene* scene = manager.CreateKVizScene();
                if (!ReadInto(manager, scene, path) || scene->GetRootNode()->GetChildCount() != count ||
                    scene->GetMaterialCount() != 1)
                    return Fail(state, "the export's file does not read back with its meshes and material");
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    Halvex::Host::UnloadPlugin();
    SetSizeRatioCounters(state, mine, floor, "small", "large");
    state.counters["setup_ms_small"] = setUp[0] * 1e3;
    state.counters["setup_ms_large"] = setUp[1] * 1e3;
    state.counters["setup_per_10x"] = setUp[1] / setUp[0];
    // Timing is no check when only the checks run (tiny sizes).
    if (!BenchChecksOnly() && (mine[1] / mine[0] > 12 || setUp[1] / setUp[0] > 12)) {
        std::fprintf(stderr, "export %.0f / %.0f ms, host set-up %.0f / %.0f ms, lib3ds %.0f / %.0f ms\n",
                     mine[0] * 1e3, mine[1] * 1e3, setUp[0] * 1e3, setUp[1] * 1e3, floor[0] * 1e3,
                     floor[1] * 1e3);
        Fail(state, "the export or the host set-up grows faster than the scene");
    }
}

BENCHMARK(BM_3dsExportSharedMaterial)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsReadDummiesFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsReadDummies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteDummiesFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteDummies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteMeshesFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteMeshes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteLitMeshesFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteLitMeshes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsReadFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteFloorLib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3dsWriteReadScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
