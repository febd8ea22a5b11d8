/*
 * Gives the OBJ tests a private folder, short ways to run the reader and writer, and builders for
 * small scenes. To check a file, it is read once by the SDK and once by tinyobj; each result is
 * flattened into the same plain model of shapes, faces and corners, and the two are compared in
 * order. The fixture's manager creates the meshes, nodes and materials, so SetUp must have run
 * before a helper is used.
 */
#include "obj_test_support.h"

#include <tiny_obj_loader.h>

#include <cmath>

#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_surface_phong.h"

namespace obj_test {

namespace {

// Walks depth first and adds a node's shape before those of its children. The order matters,
// because shapes are later matched by position and not by name.
void ForEachNode(KVizNode* node, Model& model) {
    if (KVizMesh* mesh = MeshOf(node)) {
        Shape shape;
        shape.mName = node->GetName();
        KVizLayer* layer = mesh->GetLayer(0);
        const KVizLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
        const KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        const KVizVec2* uvs = mesh->GetUVs();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            Face face;
            // Only materials mapped by polygon are looked up. With another mapping, or none, the
            // index is -1 and the face keeps an empty material name.
            const int material =
                materials && materials->GetMappingMode() == KVizLayerElement::eByPolygon
                    ? materials->GetDirectIndexOf(p)
                    : -1;
            if (KVizSurfaceMaterial* m = material >= 0 ? mesh->GetMaterial(material) : nullptr) {
                face.mMaterial = m->GetName();
            }
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                Corner corner;
                const int c = mesh->GetPolygonVertex(p, k);
                const KVizVec4 point = mesh->GetControlPointAt(c);
                for (int i = 0; i < 3; ++i) corner.mPosition[i] = point[i];
                KVizVec4 normal;
                // Normals are looked up by control point, not by corner, so faces that share a
                // point here also share its normal.
                if (normals && normals->GetMappedValue(c, normal)) {
                    corner.mHasNormal = true;
                    for (int i = 0; i < 3; ++i) corner.mNormal[i] = normal[i];
                }
                const int uv = mesh->GetTextureUVIndex(p, k);
                // A negative index marks a corner without a UV, the same -1 that AddMesh passes in
                // when it is given none.
                if (uvs && uv >= 0) {
                    corner.mHasUV = true;
                    corner.mUV[0] = uvs[uv][0];
                    corner.mUV[1] = uvs[uv][1];
                }
                face.mCorners.push_back(corner);
            }
            shape.mFaces.push_back(face);
        }
        model.push_back(shape);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) ForEachNode(node->GetChild(i), model);
}

void ExpectNear(const double* a, const double* b, int n, double tolerance,
                const std::string& what) {
    // Expectations rather than assertions, so that every component that differs is reported with
    // its index.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

}  // namespace

Model ModelOfScene(KVizScene* scene) {
    Model model;
    KVizNode* root = scene->GetRootNode();
    // Starts at the root's children, so the root itself never counts as a shape.
    for (int i = 0; i < root->GetChildCount(); ++i) ForEachNode(root->GetChild(i), model);
    return model;
}

Model ModelOfTinyObj(const std::string& path, std::string* error) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    // The trailing slash lets the library name from the mtllib line be joined straight onto the
    // folder.
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    // The last argument turns off triangulation. Quads must stay quads here, or the face and
    // corner counts would not match the SDK's model.
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(),
                                     folder.c_str(), false);
    // On success the caller gets the parser's own message, if there is one; a failure is marked by
    // its prefix. Warnings are not passed on.
    if (error) *error = ok ? err : "failed: " + err;
    Model model;
    for (const tinyobj::shape_t& s : shapes) {
        Shape shape;
        shape.mName = s.name;
        // Runs on across the faces of a shape, since tinyobj keeps all corners in one flat list.
        // After a quad, for instance, the next face starts at 4.
        std::size_t index = 0;
        for (std::size_t f = 0; f < s.mesh.num_face_vertices.size(); ++f) {
            Face face;
            const int material = s.mesh.material_ids[f];
            // A face without a material has the id -1, which leaves the name empty just as on the
            // SDK's side.
            if (material >= 0 && material < static_cast<int>(materials.size())) {
                face.mMaterial = materials[material].name;
            }
            for (int k = 0; k < s.mesh.num_face_vertices[f]; ++k, ++index) {
                const tinyobj::index_t& i = s.mesh.indices[index];
                Corner corner;
                // Positions are stored flat, three numbers each: vertex 2 occupies entries 6 to 8.
                // UVs take two numbers each, and a negative index means that the corner has none.
                for (int c = 0; c < 3; ++c)
                    corner.mPosition[c] = attrib.vertices[3 * i.vertex_index + c];
                if (i.texcoord_index >= 0) {
                    corner.mHasUV = true;
                    corner.mUV[0] = attrib.texcoords[2 * i.texcoord_index];
                    corner.mUV[1] = attrib.texcoords[2 * i.texcoord_index + 1];
                }
                if (i.normal_index >= 0) {
                    corner.mHasNormal = true;
                    for (int c = 0; c < 3; ++c)
                        corner.mNormal[c] = attrib.normals[3 * i.normal_index + c];
                }
                face.mCorners.push_back(corner);
            }
            shape.mFaces.push_back(face);
        }
        model.push_back(shape);
    }
    return model;
}

void ExpectSameModel(const Model& ours, const Model& theirs, double tolerance) {
    // Counts are asserted before anything is indexed, because a shorter list on the other side
    // would be read past its end. A failed assertion leaves only this function; the calling test
    // goes on.
    ASSERT_EQ(ours.size(), theirs.size()) << "shapes";
    for (std::size_t s = 0; s < ours.size(); ++s) {
        EXPECT_EQ(ours[s].mName, theirs[s].mName) << "shape " << s;
        ASSERT_EQ(ours[s].mFaces.size(), theirs[s].mFaces.size()) << "faces of shape " << s;
        for (std::size_t f = 0; f < ours[s].mFaces.size(); ++f) {
            const Face& a = ours[s].mFaces[f];
            const Face& b = theirs[s].mFaces[f];
            const std::string where = "shape " + std::to_string(s) + " face " + std::to_string(f);
            EXPECT_EQ(a.mMaterial, b.mMaterial) << where;
            ASSERT_EQ(a.mCorners.size(), b.mCorners.size()) << where;
            for (std::size_t k = 0; k < a.mCorners.size(); ++k) {
                const Corner& x = a.mCorners[k];
                const Corner& y = b.mCorners[k];
                const std::string corner = where + " corner " + std::to_string(k);
                ExpectNear(x.mPosition, y.mPosition, 3, tolerance, corner + " position");
                // UVs must be present on both sides or on neither, and values are compared only
                // when both have them.
                EXPECT_EQ(x.mHasUV, y.mHasUV) << corner;
                if (x.mHasUV && y.mHasUV) ExpectNear(x.mUV, y.mUV, 2, tolerance, corner + " uv");
                // Normals are checked in one direction only: those tinyobj finds must be there,
                // while extra ones in the SDK's model are accepted.
                if (y.mHasNormal) {
                    EXPECT_TRUE(x.mHasNormal) << corner;
                    ExpectNear(x.mNormal, y.mNormal, 3, tolerance, corner + " normal");
                }
            }
        }
    }
}

// ---- fixture ------------------------------------------------------------------------------------

void ObjTest::SetUp() {
    mManager = std::make_unique<KVizSdkManager>();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name make the folder unique, so tests running in parallel
    // processes do not touch each other's files.
    mFolder =
        std::filesystem::temp_directory_path() / ("trevane_obj_" + std::to_string(getpid()) + "_" +
                                                  test->test_suite_name() + "_" + test->name());
    // Clears what an earlier run with the same process id may have left; tests that list the
    // folder count on it being empty.
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
}

void ObjTest::TearDown() {
    // The manager goes first, so that whatever it still owns is released before the files
    // disappear.
    mManager.reset();
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing, so
    // cleaning up cannot fail a test.
    std::filesystem::remove_all(mFolder, ignored);
}

std::string ObjTest::WriteText(const std::string& name, const std::string& text) const {
    // Binary mode keeps line endings exactly as given. The temporary stream closes at the end of
    // the statement, so the file is complete when its path is returned.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so compare with
// expected text rather than test for emptiness.
std::string ObjTest::ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ObjTest::Fixture(const std::string& name) {
    return std::string(TREVANE_TESTDATA_DIR) + "/obj/" + name;
}

bool ObjTest::Read(const std::string& path, KVizScene* scene, bool referenceNode,
                   std::string* info) {
    KVizReaderObj reader(mManager.get());
    // When opening fails, info is left untouched.
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(false);
    options->GetOption("REFERENCENODE").SetBool(referenceNode);
    const bool read = reader.Read(scene, options);
    options->Destroy();
    // The messages are fetched whether or not the read succeeded, so tests can also check the text
    // of a failure.
    if (info) {
        KString text;
        reader.GetInfoString(text);
        *info = text.Buffer();
    }
    return read;
}

KVizScene* ObjTest::ReadScene(const std::string& path, bool referenceNode, std::string* info) {
    KVizScene* scene = NewScene();
    // Records a failure but still returns the scene, so a test may go on with whatever was read.
    EXPECT_TRUE(Read(path, scene, referenceNode, info)) << path;
    return scene;
}

// Unlike the overload that returns a file's content, this one stores the text under the given name
// and returns the scene read from it.
KVizScene* ObjTest::ReadText(const std::string& name, const std::string& text, std::string* info) {
    return ReadScene(WriteText(name, text), false, info);
}

bool ObjTest::Write(KVizScene* scene, const std::string& path, bool triangulate, bool deformation,
                    std::string* info) {
    // Each call has its own writer, so nothing but the scene itself can carry over from one export
    // to the next.
    KVizWriterObj writer(mManager.get());
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    options->GetOption("TRIANGULATE").SetBool(triangulate);
    options->GetOption("DEFORMATION").SetBool(deformation);
    bool written = writer.Write(scene, options);
    options->Destroy();
    // FileClose stands first so that it runs even after a failed Write; the other way round, the
    // short circuit would skip it. Success needs both.
    written = writer.FileClose() && written;
    // Asked for after closing, so messages added while the file is being completed are included.
    if (info) {
        KString text;
        writer.GetInfoString(text);
        *info = text.Buffer();
    }
    return written;
}

KVizNode* ObjTest::AddMesh(KVizNode* parent, const char* name, const std::vector<KVizVec4>& points,
                           const std::vector<std::vector<int>>& polygons,
                           const std::vector<KVizVec4>& normals, const std::vector<KVizVec2>& uvs) {
    KVizMesh* mesh = KVizMesh::Create(mManager.get(), name);
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
    if (!normals.empty()) {
        // No count is given, so the list is expected to hold one normal for each point. A test
        // that wants normals by corner sets them up itself.
        mesh->InitNormals();
        for (std::size_t i = 0; i < normals.size(); ++i) mesh->GetNormals()[i] = normals[i];
    }
    if (!uvs.empty()) {
        mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
        for (const KVizVec2& uv : uvs) mesh->AddTextureUV(uv);
    }
    int corner = 0;
    for (const std::vector<int>& polygon : polygons) {
        mesh->BeginPolygon();
        for (int c : polygon) {
            // The corner count runs on over all polygons and wraps at the number of UVs: with
            // three UVs, corner 7 gets number 1.
            mesh->AddPolygon(c, uvs.empty() ? -1 : corner % static_cast<int>(uvs.size()));
            ++corner;
        }
    }
    KVizNode* node = KVizNode::Create(mManager.get(), name);
    node->SetNodeAttribute(mesh);
    parent->AddChild(node);
    return node;
}

KVizSurfaceMaterial* ObjTest::Phong(const char* name, double r, double g, double b) {
    KVizSurfacePhong* phong = KVizSurfacePhong::Create(mManager.get(), name);
    phong->GetDiffuseColor().Set(vizVectorTemplate3<double>(r, g, b));
    // With a factor of 1 the colour reaches the file unscaled, so tests can expect the plain r, g
    // and b in the Kd line.
    phong->GetDiffuseFactor().Set(1.0);
    return phong;
}

// ---- scenes -------------------------------------------------------------------------------------

KVizMesh* MeshOf(KVizNode* node) {
    // A null node, a node without an attribute and an attribute of another kind all give null,
    // which lets the tree walk skip nodes that are not meshes.
    KVizNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute && attribute->GetAttributeType() == KVizNodeAttribute::eMesh
               ? dynamic_cast<KVizMesh*>(attribute)
               : nullptr;
}

// Lists direct children only, in the order in which the node holds them.
std::vector<std::string> ChildNames(KVizNode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->GetName());
    return names;
}

std::vector<KVizVec4> CubePoints() {
    std::vector<KVizVec4> points;
    // The bits of the point's number are its coordinates, x lowest: point 5 is binary 101 and lies
    // at (1, 0, 1).
    for (int i = 0; i < 8; ++i) points.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1.0);
    return points;
}

std::vector<std::vector<int>> CubeQuads() {
    // Faces come in opposite pairs along z, y and x, each wound counterclockwise seen from
    // outside. The writer tests expect these exact numbers plus one, so reordering them breaks
    // those tests.
    return {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
}

}  // namespace obj_test
