/*
 * Lets a test state a drawing as C++ values and check what the reader makes of it. The builders
 * return lists of pairs that are joined with +, and Drawing turns the finished list into text,
 * which the fixture puts on disk because the reader opens paths. ReadText runs through WriteFile
 * and ReadPath to ReadWith, which holds the order of opening, reading, closing and fetching
 * messages. The free functions at the end query the nodes a read gave, or build meshes and
 * materials directly through the SDK.
 */
#pragma once
// A manager and a private folder for the DXF tests, DXF texts built from group pairs, and the
// read-back helpers: the nodes, meshes, polygon corners and material colours a read gave.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/dxf/kviz_reader_dxf.h"
#include "formats/dxf/kviz_writer_dxf.h"
#include "io/kviz_stream_options_formats.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"

namespace dxf_test {

using Pair = std::pair<int, std::string>;
using Pairs = std::vector<Pair>;

// Each pair as a code line and a value line, "\n" after each.
inline std::string Text(const Pairs& pairs) {
    std::string text;
    for (const Pair& pair : pairs) text += std::to_string(pair.first) + "\n" + pair.second + "\n";
    return text;
}

// Pairs is an alias of a std type, so argument-dependent lookup does not find this operator:
// callers outside dxf_test need the using directive. An operand cannot be a bare brace list
// either, which is why the builders spell out Pairs{...}.
inline Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every digit of the double, so that the value reads back exactly.
inline std::string Number(double value) {
    std::ostringstream text;
    // Seventeen significant digits identify any IEEE double: 0.1 is written as
    // 0.10000000000000001, while 1 stays "1".
    text.precision(17);
    text << value;
    return text.str();
}

// "r g b", each to six digits.
inline std::string ColorText(double r, double g, double b) {
    // The stream's default precision absorbs small rounding differences, so a third compares as
    // "0.333333" and pure red as "1 0 0".
    std::ostringstream text;
    text << r << " " << g << " " << b;
    return text.str();
}

struct Point {
    double x, y, z;
};

// A LAYER table of (name, colour) entries.
inline Pairs LayerTable(const std::vector<std::pair<std::string, int>>& layers) {
    Pairs pairs = {{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "1"}};
    for (const auto& layer : layers) {
        pairs = pairs + Pairs{{0, "LAYER"}, {2, layer.first}, {70, "0"},
                              {62, std::to_string(layer.second)}, {6, "CONTINUOUS"}};
    }
    return pairs + Pairs{{0, "ENDTAB"}, {0, "ENDSEC"}};
}

// A polyface POLYLINE: the vertices, then one face record per face of one-based indexes; a colour
// of 0 writes no code 62.
inline Pairs Polyface(const std::string& layer, const std::vector<Point>& vertices,
                      const std::vector<std::vector<int>>& faces, int color = 0,
                      const std::vector<int>& faceColors = {}) {
    Pairs pairs = {{0, "POLYLINE"}, {8, layer}};
    if (color != 0) pairs.push_back({62, std::to_string(color)});
    // Both counts come from the lists and so agree with the records that follow; a test that needs
    // false counts has to write its pairs by hand.
    pairs = pairs + Pairs{{66, "1"}, {70, "64"}, {71, std::to_string(vertices.size())},
                          {72, std::to_string(faces.size())}};
    // All vertices go out before the first face record, and their order is what the face indexes
    // refer to.
    for (const Point& p : vertices) {
        pairs = pairs + Pairs{{0, "VERTEX"}, {8, layer}, {10, Number(p.x)}, {20, Number(p.y)},
                              {30, Number(p.z)}, {70, "192"}};
    }
    for (std::size_t f = 0; f < faces.size(); ++f) {
        pairs = pairs + Pairs{{0, "VERTEX"}, {8, layer}};
        // Colours match faces by position and may be fewer: {4} with two faces colours the first
        // and leaves the second without code 62. Unlike the color parameter, a 0 in this list is
        // written.
        if (f < faceColors.size()) pairs.push_back({62, std::to_string(faceColors[f])});
        // Face records are VERTEX entities too; the 128 here, against 192 above, tells them apart,
        // and their position is only a filler.
        pairs = pairs + Pairs{{10, "0"}, {20, "0"}, {30, "0"}, {70, "128"}};
        for (std::size_t k = 0; k < faces[f].size(); ++k) {
            // Corner k goes to code 71 + k, so {1, 2, 3} becomes 71=1, 72=2, 73=3. The index is
            // written unchecked, which lets tests send negative or far too large ones.
            pairs.push_back({static_cast<int>(71 + k), std::to_string(faces[f][k])});
        }
    }
    return pairs + Pairs{{0, "SEQEND"}};
}

// A 3DFACE of four corners (repeat the third for a triangle); a colour of 0 writes no code 62.
inline Pairs Face3D(const std::string& layer, const std::vector<Point>& corners, int color = 0) {
    Pairs pairs = {{0, "3DFACE"}, {8, layer}};
    if (color != 0) pairs.push_back({62, std::to_string(color)});
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const int c = static_cast<int>(k);
        // Corner k uses codes 10 + k, 20 + k and 30 + k, so the third corner is 12, 22, 32.
        // Missing corners are not padded; their codes are simply absent.
        pairs = pairs + Pairs{{10 + c, Number(corners[k].x)}, {20 + c, Number(corners[k].y)},
                              {30 + c, Number(corners[k].z)}};
    }
    return pairs;
}

// The defaults place the block unscaled and unturned at the origin; the rotation is in degrees.
// Nothing closes the entity, so pairs appended with + before the next code 0 still belong to this
// INSERT.
inline Pairs Insert(const std::string& block, Point at = {0, 0, 0}, Point scale = {1, 1, 1},
                    double rotation = 0.0) {
    return {{0, "INSERT"}, {8, "0"}, {2, block}, {10, Number(at.x)}, {20, Number(at.y)},
            {30, Number(at.z)}, {41, Number(scale.x)}, {42, Number(scale.y)},
            {43, Number(scale.z)}, {50, Number(rotation)}};
}

// Gives one block without a section around it, so that several can be joined and passed to Drawing
// together.
inline Pairs Block(const std::string& name, const Pairs& entities, Point base = {0, 0, 0}) {
    return Pairs{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, Number(base.x)},
                 {20, Number(base.y)}, {30, Number(base.z)}} +
           entities + Pairs{{0, "ENDBLK"}};
}

inline Pairs Section(const char* name, const Pairs& content) {
    return Pairs{{0, "SECTION"}, {2, name}} + content + Pairs{{0, "ENDSEC"}};
}

// A drawing: the tables as given (whole TABLES section pairs), the blocks, the entities.
inline std::string Drawing(const Pairs& entities, const Pairs& tables = {},
                           const Pairs& blocks = {}) {
    // Blocks and entities get their SECTION wrapper here, but tables must arrive already wrapped,
    // as LayerTable returns them. An empty list of blocks still writes an empty BLOCKS section.
    return Text(tables + Section("BLOCKS", blocks) + Section("ENTITIES", entities) +
                Pairs{{0, "EOF"}});
}

// Tests fill this by position, as in {mode, true, false}, so the order of the members is part of
// its use.
struct ReadSettings {
    int mDerivation = 0;
    bool mWeld = true;
    bool mReferenceNode = false;
};

class DxfTest : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = std::make_unique<KVizSdkManager>();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's full name keep tests that run in parallel out of each
        // other's files.
        mFolder = std::filesystem::temp_directory_path() /
                  ("trevane_dxf_" + std::to_string(getpid()) + "_" + test->test_suite_name() +
                   "_" + test->name());
        // Process ids are reused, so a folder left by an interrupted run could otherwise lend its
        // files to this test.
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        mManager.reset();
        // With an error code remove_all reports failure instead of throwing, so a file that cannot
        // be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }
    std::string WriteFile(const std::string& name, const std::string& text) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a reader can open the path. An earlier file of the same name is replaced.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        // A file that cannot be opened yields an empty string, not an error.
        text << file.rdbuf();
        return text.str();
    }

    // The caller must destroy the returned options, as ReadWith does after the read.
    KVizStreamOptionsDxfReader* ReadOptions(const ReadSettings& settings) {
        KVizStreamOptionsDxfReader* options = KVizStreamOptionsDxfReader::Create(mManager.get(), "");
        options->GetOption("OBJECT DERIVATION").SetInt(settings.mDerivation);
        options->GetOption("WELD VERTICES").SetBool(settings.mWeld);
        options->GetOption("REFERENCENODE").SetBool(settings.mReferenceNode);
        return options;
    }

    // Reads the file into the scene with a reader of its own; the read's result.
    bool ReadPath(const std::string& path, KVizScene* scene, const ReadSettings& settings = {},
                  std::string* info = nullptr) {
        // This reader is gone on return; a test that wants its last error string passes its own to
        // ReadWith.
        KVizReaderDxf reader(mManager.get());
        return ReadWith(reader, path, scene, settings, info);
    }
    bool ReadWith(KVizReaderDxf& reader, const std::string& path, KVizScene* scene,
                  const ReadSettings& settings = {}, std::string* info = nullptr) {
        // When opening fails, no options exist yet to destroy, and info keeps whatever it held
        // before.
        if (!reader.FileOpen(path.c_str())) return false;
        KVizStreamOptionsDxfReader* options = ReadOptions(settings);
        const bool result = reader.Read(scene, options);
        options->Destroy();
        reader.FileClose();
        // The messages are fetched after a failed read as well, since that is when tests compare
        // them, and they replace the old text.
        if (info) {
            KString text;
            reader.GetInfoString(text);
            *info = text.Buffer();
        }
        return result;
    }
    // A new scene read from the text.
    KVizScene* ReadText(const std::string& text, const ReadSettings& settings = {},
                        bool* result = nullptr, std::string* info = nullptr) {
        // The scene is returned even when the read fails, so only result tells the two apart.
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = ReadPath(WriteFile("in.dxf", text), scene, settings, info);
        if (result) *result = read;
        return scene;
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::filesystem::path mFolder;
};

inline std::vector<KVizNode*> Children(KVizNode* node) {
    std::vector<KVizNode*> children;
    for (int i = 0; i < node->GetChildCount(); ++i) children.push_back(node->GetChild(i));
    return children;
}

inline std::vector<std::string> ChildNames(KVizNode* node) {
    std::vector<std::string> names;
    for (KVizNode* child : Children(node)) names.emplace_back(child->GetName());
    return names;
}

inline KVizMesh* MeshOf(KVizNode* node) {
    // Null stands for a null node, a node without an attribute and an attribute of another kind
    // alike.
    return node ? dynamic_cast<KVizMesh*>(node->GetNodeAttribute()) : nullptr;
}

// Each polygon's corners, in the mesh's vertex order.
inline std::vector<std::vector<KVizVec4>> Polygons(KVizMesh* mesh) {
    std::vector<std::vector<KVizVec4>> polygons;
    const KVizVec4* points = mesh->GetControlPoints();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        std::vector<KVizVec4> corners;
        for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
            // Positions are collected instead of indexes, so a welded mesh and an unwelded one of
            // the same shape compare equal.
            corners.push_back(points[mesh->GetPolygonVertex(p, k)]);
        }
        polygons.push_back(corners);
    }
    return polygons;
}

// The diffuse colour of the material the polygon uses, as "r g b"; "none" without one.
inline std::string PolygonColor(KVizMesh* mesh, int polygon) {
    const int* indexes = mesh->GetMaterialIndices();
    // Without a by-polygon mapping every polygon takes material 0. With indexes {1, 0}, polygon 0
    // takes material 1.
    const int index = indexes && mesh->GetMaterialMappingMode() == KVizLayerElement::eByPolygon
                          ? indexes[polygon]
                          : 0;
    auto* material = dynamic_cast<KVizSurfaceLambert*>(mesh->GetMaterial(index));
    if (!material) return "none";
    double r = 0;
    double g = 0;
    double b = 0;
    // Only the colour is read: a diffuse factor set through Lambert does not change the result.
    material->GetDiffuseColor().GetDouble3(r, g, b);
    return ColorText(r, g, b);
}

inline ::testing::AssertionResult Near(const KVizVec4& actual, double x, double y, double z) {
    // The tolerance is absolute and per axis, and the fourth component is not compared. Near 1e8
    // neighbouring doubles lie about 1.5e-8 apart, so there only equal values pass; a NaN fails.
    if (std::abs(actual[0] - x) < 1e-9 && std::abs(actual[1] - y) < 1e-9 &&
        std::abs(actual[2] - z) < 1e-9) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", "
                                         << actual[2] << ") is not (" << x << ", " << y << ", "
                                         << z << ")";
}

}  // namespace dxf_test

namespace dxf_test {

// A mesh of the points and polygons (control-point indexes) on a new node under the parent.
inline KVizNode* AddMeshNode(KVizSdkManager& manager, KVizNode* parent, const char* name,
                             const std::vector<KVizVec4>& points,
                             const std::vector<std::vector<int>>& polygons) {
    // Polygon indexes count from zero here, unlike the one-based faces of Polyface.
    KVizMesh* mesh = KVizMesh::Create(&manager, "");
    // The control points must be allocated before the loop writes through GetControlPoints.
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
    for (const std::vector<int>& polygon : polygons) {
        mesh->BeginPolygon();
        for (const int index : polygon) mesh->AddPolygon(index);
    }
    KVizNode* node = manager.CreateKVizNode(name);
    node->SetNodeAttribute(mesh);
    parent->AddChild(node);
    return node;
}

inline KVizSurfaceLambert* Lambert(KVizSdkManager& manager, const char* name, double r, double g,
                                   double b, double factor = 1.0) {
    KVizSurfaceLambert* material = KVizSurfaceLambert::Create(&manager, name);
    material->GetDiffuseColor().Set(vizVectorTemplate3<double>(r, g, b));
    material->GetDiffuseFactor().Set(factor);
    return material;
}

}  // namespace dxf_test
