#pragma once
// What the OBJ tests share: a manager and a private folder per test, reading and writing through
// the reader and writer objects, small scenes built by hand, and a plain model of an OBJ file's
// faces (positions, UVs, normals and material per corner) taken from a scene read back or from
// tinyobjloader, so the two readings can be compared.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/obj/kviz_reader_obj.h"
#include "formats/obj/kviz_writer_obj.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace obj_test {

struct Corner {
    double mPosition[3] = {0, 0, 0};
    bool mHasUV = false;
    double mUV[2] = {0, 0};
    bool mHasNormal = false;
    double mNormal[3] = {0, 0, 0};
};
struct Face {
    std::vector<Corner> mCorners;
    std::string mMaterial;
};
struct Shape {
    std::string mName;
    std::vector<Face> mFaces;
};
using Model = std::vector<Shape>;

// The faces of every mesh node of the scene, depth first, as the reader builds them (points in
// the node's space, normals by control point, UVs by polygon vertex, materials by polygon).
Model ModelOfScene(KVizScene* scene);
// The same from tinyobjloader's reading of the file (polygons kept, materials from the folder).
Model ModelOfTinyObj(const std::string& path, std::string* error = nullptr);
// Expects the two models equal, normals compared where the second has them.
void ExpectSameModel(const Model& ours, const Model& theirs, double tolerance = 1e-9);

class ObjTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }
    std::string WriteText(const std::string& name, const std::string& text) const;
    static std::string ReadText(const std::string& path);
    static std::string Fixture(const std::string& name);

    KVizScene* NewScene() { return mManager->CreateKVizScene(); }
    // Reads the file with the reader object; info receives its warnings.
    bool Read(const std::string& path, KVizScene* scene, bool referenceNode = false,
              std::string* info = nullptr);
    KVizScene* ReadScene(const std::string& path, bool referenceNode = false,
                         std::string* info = nullptr);
    KVizScene* ReadText(const std::string& name, const std::string& text, std::string* info);
    // Writes the scene with the writer object (create, write, close).
    bool Write(KVizScene* scene, const std::string& path, bool triangulate = false,
               bool deformation = true, std::string* info = nullptr);

    // A mesh node under the parent: points, polygons (control-point indices), normals by
    // control point when given, UVs by polygon vertex when given.
    KVizNode* AddMesh(KVizNode* parent, const char* name, const std::vector<KVizVec4>& points,
                      const std::vector<std::vector<int>>& polygons,
                      const std::vector<KVizVec4>& normals = {},
                      const std::vector<KVizVec2>& uvs = {});
    KVizSurfaceMaterial* Phong(const char* name, double r, double g, double b);

    std::unique_ptr<KVizSdkManager> mManager;
    std::filesystem::path mFolder;
};

// The mesh of the node, null when it has none.
KVizMesh* MeshOf(KVizNode* node);
// The names of the node's children in order.
std::vector<std::string> ChildNames(KVizNode* node);
// The unit cube: eight points, six quads.
std::vector<KVizVec4> CubePoints();
std::vector<std::vector<int>> CubeQuads();

}  // namespace obj_test
