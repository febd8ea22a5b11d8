// Drawings for the independent reader: with TREVANE_DXF_ORACLE_DIR set, writes a few scenes as
// DXF files into that folder, each with a JSON file of what an independent reader must find in
// it (layers, polyface meshes, their vertices in drawing axes, their faces and colours), taken
// from the scene itself. check_with_ezdxf.py then opens each file with ezdxf and compares.
#include <cstdlib>

#include "formats/dxf/kviz_dxf_colors.h"
#include "formats/dxf/tests/kviz_dxf_test_support.h"
#include "io/kviz_scene_renamer.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry_converter.h"

using namespace dxf_test;

namespace {

// Makes a JSON string of a node name. Only the quote and the backslash get an escape, so a"b
// becomes "a\"b"; other characters, control characters among them, pass through as they are.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The palette number of the diffuse colour after scaling by its factor. With a factor of 1, (1,
// 0.5, 0) gives 30 and (0.5, 0.5, 0.5) gives 251.
int MaterialColor(KVizSurfaceMaterial* material) {
    double r = 0;
    double g = 0;
    double b = 0;
    double factor = 1;
    material->FindProperty("DiffuseColor").GetDouble3(r, g, b);
    material->FindProperty("DiffuseFactor").GetDouble(factor);
    return KVizDxfRgbToColorIndex(r * factor, g * factor, b * factor);
}

// The way the polygon faces in the world (Newell's normal of its corners in their order), in the
// drawing's axes: the side a reader must see as its front.
KVizVec4 DrawingNormal(KVizMesh* mesh, int polygon, const KVizAffineMatrix& global) {
    // The corners are taken to the world before summing, so rotation, uneven scale and mirroring
    // of the node all show in the normal.
    const int size = mesh->GetPolygonSize(polygon);
    KVizVec4 normal(0, 0, 0, 0);
    for (int k = 0; k < size; ++k) {
        const KVizVec4 a = global.MultT(mesh->GetControlPoints()[mesh->GetPolygonVertex(polygon, k)]);
        const KVizVec4 b =
            global.MultT(mesh->GetControlPoints()[mesh->GetPolygonVertex(polygon, (k + 1) % size)]);
        // Each edge adds its share, so concave or slightly bent polygons work too. The sum is not
        // normalised: its length is twice the area. The triangle (0,0,0), (1,0,0), (0,1,0) adds 0,
        // 1 and 0 to z and gives (0, 0, 1).
        normal += KVizVec4((a[1] - b[1]) * (a[2] + b[2]), (a[2] - b[2]) * (a[0] + b[0]),
                           (a[0] - b[0]) * (a[1] + b[1]), 0);
    }
    // Y up becomes Z up: (x, y, z) turns into (x, -z, y), so the world's (0, 1, 0) is the
    // drawing's (0, 0, 1). ExpectedPolyline turns the vertices the same way; the two must change
    // together.
    return KVizVec4(normal[0], -normal[2], normal[1], 0);
}

// What the drawing of one mesh node must hold; 256 stands for "no colour of its own".
std::string ExpectedPolyline(KVizNode* node, KVizMesh* mesh) {
    const int materials = mesh->GetMaterialCount();
    // The last material gives the colour of the mesh and its layer. Without a material the layer
    // colour is 0 and the mesh's is 256.
    const int color = materials > 0 ? MaterialColor(mesh->GetMaterial(materials - 1)) : 0;
    // DXF marks a layer as switched off by a negative colour number, so a hidden red node expects
    // -1.
    std::string json = "{\"layer\": " + Quoted(node->GetName()) +
                       ", \"layer_color\": " + std::to_string(node->GetVisibility() ? color : -color) +
                       ", \"color\": " + std::to_string(materials > 0 ? color : 256) +
                       ", \"vertices\": [";
    const KVizAffineMatrix& global = node->EvaluateGlobalTransform();
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KVizVec4 p = global.MultT(mesh->GetControlPoints()[i]);
        // Same turn of axes as in DrawingNormal. The corner (4, 0, 4) of a node moved by (1, 2, 3)
        // is (5, 2, 7) in the world and [5, -7, 2] here.
        json += std::string(i ? ", " : "") + "[" + Real(p[0]) + ", " + Real(-p[2]) + ", " +
                Real(p[1]) + "]";
    }
    json += "], \"faces\": [";
    const bool byPolygon = mesh->GetMaterialMappingMode() == KVizLayerElement::eByPolygon;
    // Spans all polygons, not one: a polygon may add several faces, and commas must separate them
    // across the whole list.
    bool first = true;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        int faceColor = materials > 0 ? color : 256;
        if (byPolygon) {
            const int index = mesh->GetMaterialIndices()[p];
            // An index past the last material means the face has no colour of its own, not that of
            // the mesh.
            faceColor = index < materials ? MaterialColor(mesh->GetMaterial(index)) : 256;
        }
        std::vector<std::vector<int>> faces;
        const int size = mesh->GetPolygonSize(p);
        // A polyface face record holds at most four vertices, so only larger polygons are split.
        if (size <= 4) {
            std::vector<int> face;
            for (int k = 0; k < size; ++k) face.push_back(mesh->GetPolygonVertex(p, k));
            faces.push_back(face);
        } else {
            // Triangles inside the polygon (a fan when it is convex), each in its order.
            std::vector<KVizVec4> corners;
            for (int k = 0; k < size; ++k)
                corners.push_back(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)]);
            // A polygon of n corners gives n - 2 triangles: six corners make four triangles, 12
            // entries.
            std::vector<int> triangles(3 * (static_cast<std::size_t>(size) - 2));
            TriangulatePolygonCorners(triangles.data(), corners.data(), size, true);
            for (std::size_t t = 0; t < triangles.size(); t += 3) {
                // The triangulation numbers the corners within the polygon, from 0 to size - 1;
                // GetPolygonVertex turns them into control point indices of the mesh.
                faces.push_back({mesh->GetPolygonVertex(p, triangles[t]),
                                 mesh->GetPolygonVertex(p, triangles[t + 1]),
                                 mesh->GetPolygonVertex(p, triangles[t + 2])});
            }
        }
        // Taken from the whole polygon and given to each of its triangles, which must all face the
        // same way as the polygon did.
        const KVizVec4 normal = DrawingNormal(mesh, p, global);
        for (const std::vector<int>& face : faces) {
            json += std::string(first ? "" : ", ") + "{\"color\": " + std::to_string(faceColor) +
                    ", \"normal\": [" + Real(normal[0]) + ", " + Real(normal[1]) + ", " +
                    Real(normal[2]) + "], \"indices\": [";
            for (std::size_t k = 0; k < face.size(); ++k) {
                json += std::string(k ? ", " : "") + std::to_string(face[k]);
            }
            json += "]}";
            first = false;
        }
    }
    return json + "]}";
}

// Lists a parent before its children and goes down through nodes without a mesh, so a mesh below a
// camera is found. The node passed in is not listed itself. A mesh shared by several nodes appears
// once for each of them, since each stands elsewhere.
void CollectMeshes(KVizNode* node, std::vector<std::pair<KVizNode*, KVizMesh*>>& meshes) {
    for (KVizNode* child : Children(node)) {
        if (KVizMesh* mesh = MeshOf(child)) meshes.emplace_back(child, mesh);
        CollectMeshes(child, meshes);
    }
}

}  // namespace

class DxfOracleFiles : public DxfTest {
protected:
    // Renames the scene in place, writes the drawing, then describes the same scene as JSON. A
    // failed assertion leaves only this function: that drawing gets no JSON and the test goes on
    // with its next scene.
    void WriteDrawing(const std::string& folder, const std::string& name, KVizScene* scene,
                      bool triangulate) {
        const std::string path = folder + "/" + name + ".dxf";
        // The names the writer gives the layers: its renaming gives the same names again.
        KVizSceneRenamer(scene).RenameFor(3);
        KVizWriterDxf writer(mManager.get());
        ASSERT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        options->Reset();
        options->GetOption("TRIANGULATE").SetBool(triangulate);
        ASSERT_TRUE(writer.Write(scene, options));
        ASSERT_TRUE(writer.FileClose());
        options->Destroy();
        // The scene as the writer wrote it: triangulated as asked (the writer leaves the scene's
        // own meshes as they are).
        std::vector<std::pair<KVizNode*, KVizMesh*>> meshes;
        CollectMeshes(scene->GetRootNode(), meshes);
        KVizGeometryConverter* converter = KVizGeometryConverter::Create(mManager.get(), "");
        for (auto& entry : meshes) {
            // Only the pointer in the list changes. Name, visibility and transform are still read
            // from the node, so the pair must stay together.
            if (triangulate) entry.second = converter->TriangulateMesh(entry.second);
        }
        converter->Destroy();
        std::string json = "{\"node_count\": " +
                           std::to_string(scene->GetRootNode()->GetChildCount(true)) +
                           ", \"polylines\": [";
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            json += std::string(i ? ",\n  " : "\n  ") + ExpectedPolyline(meshes[i].first, meshes[i].second);
        }
        // The temporary stream is closed at the end of this statement, so the JSON is complete on
        // return.
        std::ofstream(folder + "/" + name + ".json") << json << "]}\n";
    }
};

TEST_F(DxfOracleFiles, WriteScenesForEzdxf) {
    const char* folder = std::getenv("TREVANE_DXF_ORACLE_DIR");
    if (!folder) GTEST_SKIP() << "TREVANE_DXF_ORACLE_DIR names no folder";
    // Must come before the folder is listed, as listing a folder that does not exist throws.
    std::filesystem::create_directories(folder);
    // Drawings of an earlier run must not be checked again.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".dxf" || extension == ".json") std::filesystem::remove(entry.path());
    }

    WriteDrawing(folder, "empty", mManager->CreateKVizScene(), false);

    KVizScene* house = mManager->CreateKVizScene();
    KVizNode* floor = AddMeshNode(*mManager, house->GetRootNode(), "Floor",
                                  {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 0, 4, 1}, {0, 0, 4, 1}},
                                  {{0, 1, 2, 3}});
    floor->SetLclTranslation(KVizVec4(1, 2, 3));
    MeshOf(floor)->AddMaterial(Lambert(*mManager, "orange", 1, 0.5, 0));
    // A child of Floor, so its world points need both transforms. It has no material: layer colour
    // 0, face colour 256.
    KVizNode* roof = AddMeshNode(*mManager, floor, "Roof",
                                 {{0, 3, 0, 1}, {4, 3, 0, 1}, {2, 5, 2, 1}, {0, 3, 4, 1},
                                  {4, 3, 4, 1}},
                                 {{0, 1, 2}, {1, 4, 2}, {4, 3, 2}, {3, 0, 2}});
    roof->SetLclRotation(KVizVec4(0, 30, 0));
    // Six corners: split into four triangles even though TRIANGULATE is off for this scene.
    KVizNode* hidden = AddMeshNode(*mManager, house->GetRootNode(), "Hidden",
                                   {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0.5, 2, 0, 1},
                                    {0, 1, 0, 1}, {-0.5, 0.5, 0, 1}},
                                   {{0, 1, 2, 3, 4, 5}});
    hidden->SetVisibility(false);
    MeshOf(hidden)->AddMaterial(Lambert(*mManager, "red", 1, 0, 0));
    KVizNode* camera = mManager->CreateKVizNode("Camera");
    camera->SetNodeAttribute(KVizCamera::Create(mManager.get(), ""));
    house->GetRootNode()->AddChild(camera);
    // Created without polygons, because each one added below brings its own material index.
    KVizNode* faces = AddMeshNode(*mManager, camera, "Faces",
                                  {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {});
    KVizMesh* mesh = MeshOf(faces);
    mesh->AddMaterial(Lambert(*mManager, "green", 0, 1, 0));
    mesh->AddMaterial(Lambert(*mManager, "grey", 0.5, 0.5, 0.5));
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    // Three equal triangles that differ in colour only: 0 is green, 1 is grey (251), and 5 lies
    // beyond the two materials, so 256 is expected.
    for (const int material : {0, 1, 5}) {
        mesh->BeginPolygon(material);
        for (const int index : {0, 1, 2}) mesh->AddPolygon(index);
    }
    WriteDrawing(folder, "house", house, false);

    KVizScene* triangulated = mManager->CreateKVizScene();
    AddMeshNode(*mManager, triangulated->GetRootNode(), "Quad",
                {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2, 3}});
    // Same name as the first, so the renaming has to tell the layers apart, and wound the other
    // way: its triangles expect the normal (0, 2, 0), the first quad's (0, -2, 0).
    AddMeshNode(*mManager, triangulated->GetRootNode(), "Quad",
                {{0, 5, 0, 1}, {2, 5, 0, 1}, {2, 6, 0, 1}, {0, 6, 0, 1}}, {{3, 2, 1, 0}});
    WriteDrawing(folder, "triangulated", triangulated, true);

    // ezdxf's drawing of a block inserted several times: the insertions share the block's mesh,
    // and each is written where it stands.
    KVizScene* blocks = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(std::string(TREVANE_TESTDATA_DIR) + "/dxf/blocks_r2010.dxf", blocks));
    KVizNode* car = blocks->GetRootNode()->GetChild(0);
    ASSERT_EQ(car->GetChildCount(), 2);
    // Without a shared mesh the drawing would no longer test what it is for, so this is checked
    // before writing.
    ASSERT_EQ(MeshOf(car->GetChild(0)), MeshOf(car->GetChild(1)));
    WriteDrawing(folder, "shared_blocks", blocks, false);
}
