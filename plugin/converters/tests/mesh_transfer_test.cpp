// Host meshes exported through the geometry converter, written to VIZ 6 and OBJ, read back and
// imported into a fresh host: the arrays must survive.
#include <tiny_obj_loader.h>

#include <cmath>
#include <set>

#include "formats/obj/kviz_reader_obj.h"
#include "formats/obj/kviz_writer_obj.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_stream_options.h"
#include "mesh_transfer_support.h"
#include "platform/halvex/halvex_mesh_data.h"
#include "plugin/converters/material_transfer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace mesh_transfer_test {

using namespace Halvex;

namespace {

// The fatal size check returns from this helper before the loop can read past the shorter array,
// but it does not end the calling test, which goes on with its next comparison.
void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, const std::string& what, double tolerance = 1e-6) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " at " << i;
}

// The extra arguments go to the writer's constructor after the manager: the VIZ 6 writer is given
// a nullptr, the OBJ writer nothing.
template <class Writer, class... Extra>
bool WriteFile(KVizSdkManager* manager, KVizScene* scene, const std::string& path, Extra... extra) {
    Writer writer(manager, extra...);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    // The options came from the writer and are released here by hand, once the write no longer
    // needs them.
    options->Destroy();
    // FileClose stands first so that short-circuiting cannot skip it: the file is closed even when
    // the write failed, and a failed close also counts as failure.
    return writer.FileClose() && written;
}

// Mirrors WriteFile. The scene is created through the given manager, and null is returned when the
// file cannot be opened or read, so callers assert on it.
template <class Reader, class... Extra>
KVizScene* ReadFile(KVizSdkManager* manager, const std::string& path, Extra... extra) {
    Reader reader(manager, extra...);
    if (!reader.FileOpen(path.c_str())) return nullptr;
    KVizStreamOptions* options = reader.GetReadOptions(true);
    KVizScene* scene = manager->CreateKVizScene();
    const bool read = reader.Read(scene, options);
    options->Destroy();
    return read ? scene : nullptr;
}

// Walks the tree depth first and adds a node before its descendants. It descends into every child,
// so a mesh below a plain group node is found too.
void CollectMeshNodes(KVizNode* parent, std::vector<PluginNode*>& out) {
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        KVizNode* child = parent->GetChild(i);
        // Both casts give null on a mismatch, so nodes of another class and nodes whose attribute
        // is missing or not a mesh are left out.
        if (auto* node = dynamic_cast<PluginNode*>(child); node && dynamic_cast<KVizMesh*>(node->GetNodeAttribute())) out.push_back(node);
        CollectMeshNodes(child, out);
    }
}

std::vector<PluginNode*> MeshNodes(KVizScene* scene) {
    std::vector<PluginNode*> out;
    CollectMeshNodes(scene->GetRootNode(), out);
    return out;
}

// Imports every mesh node of the scene into the (fresh) host; the host objects by node name.
std::map<std::string, X3DObject> ImportAll(KVizSdkManager* manager, KVizScene* scene) {
    std::map<std::string, X3DObject> out;
    for (PluginNode* node : MeshNodes(scene)) {
        auto* converter = new GeometryConverter(manager, node);
        converter->ImportPolygonMesh();
        // The host reference is read after the import, when it names the new object. Nodes with
        // equal names would overwrite each other here, so the scenes need distinct node names.
        out[node->GetName()] = X3DObject(node->GetHostRef());
    }
    return out;
}

// Without withLooks only points, polygons and normals are compared. The texture UVs in before must
// already have gone through DivideByW.
void ExpectSameHost(const HostArrays& before, const HostArrays& after, const std::string& name, bool withLooks) {
    SCOPED_TRACE(name);
    ExpectNear(before.points, after.points, "points");
    EXPECT_EQ(before.polygons, after.polygons);
    ExpectNear(before.nodeNormals, after.nodeNormals, "normals");
    if (!withLooks) return;
    EXPECT_EQ(before.polygonMaterial, after.polygonMaterial);
    // UVs with w divide by it on the way out; a divided UV set comes back as (u/w, v/w).
    ExpectNear(before.textureUVs, after.textureUVs, "texture UVs");
    ExpectNear(before.colours, after.colours, "colours");
    // The size check, together with at() below, makes a missing key fail rather than pass
    // unnoticed.
    ASSERT_EQ(before.shapes.size(), after.shapes.size());
    for (const auto& [key, values] : before.shapes) ExpectNear(values, after.shapes.at(key), "shape " + key);
}

// The texture UVs as the export writes them: (u/w, v/w).
void DivideByW(HostArrays& arrays, const X3DObject& object) {
    const PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
    const CRef uv = mesh.GetGeometryAccessor().GetUV(L"Texture_Projection");
    // Objects without this UV set, such as the triangles and the n-gons, keep their arrays
    // unchanged.
    if (!uv.IsValid()) return;
    const CDoubleArray uvw = ClusterProperty(uv).GetValues();
    arrays.textureUVs.clear();
    for (std::size_t i = 0; i + 2 < uvw.size(); i += 3) {
        const float w = static_cast<float>(uvw[i + 2]);
        // A w of zero or within 1e-6 of it counts as 1, which avoids dividing by almost nothing.
        // The arithmetic is done in float and widened afterwards: (0.375, 0.8125, 2) gives
        // (0.1875, 0.40625).
        const float s = w != 0 && std::fabs(w) > 1e-6f ? w : 1.0f;
        arrays.textureUVs.insert(arrays.textureUVs.end(), {double(float(uvw[i]) / s), double(float(uvw[i + 1]) / s)});
    }
}

// Replaces point indices by positions, so two meshes match when their corners lie in the same
// places, however their points are numbered or duplicated.
std::vector<double> CornerPositions(const HostArrays& arrays) {
    std::vector<double> out;
    for (std::size_t i = 0; i < arrays.polygons.size();) {
        // After reading the size, i is moved on by the inner loop and ends on the next polygon's
        // size. For 3, 0, 1, 2, 3, 0, 2, 3 it stops at 4 and then at 8, giving 6 corners and 18
        // numbers.
        const long size = arrays.polygons[i++];
        for (long k = 0; k < size; ++k, ++i)
            for (int c = 0; c < 3; ++c) out.push_back(arrays.points[static_cast<std::size_t>(arrays.polygons[i]) * 3 + c]);
    }
    return out;
}

}  // namespace

// Checks two legs separately: the VIZ arrays before writing against those read back, then the host
// arrays before export against those after import. A failure in the first leg points at the file
// formats, one only in the second at the import.
TEST_F(MeshTransferTest, EveryLayoutSurvivesVizSixAndComesBackIntoAFreshHost) {
    const X3DObject objects[] = {BuildTriangles(), BuildGrid(), BuildNgons()};
    std::map<std::string, HostArrays> before;
    std::map<std::string, VizArrays> exported;
    for (const X3DObject& object : objects) {
        PluginNode* node = Export(object);
        ASSERT_NE(MeshOf(node), nullptr);
        // The host arrays are copied out now, because the objects are gone after Host::Reset
        // below.
        before[node->GetName()] = ReadHost(object);
        // Must run while the object is still in the host, since it reads the w values from there.
        DivideByW(before[node->GetName()], object);
        exported[node->GetName()] = ReadViz(*MeshOf(node));
    }
    const std::string path = Path("meshes.viz");
    ASSERT_TRUE(WriteFile<KVizWriterViz6>(manager_.get(), mScene, path, nullptr));

    auto readManager = std::make_unique<KVizSdkManager>();
    // Has to happen before the file is read: MeshNodes collects only nodes of class PluginNode, so
    // the new manager must create its nodes as that class.
    PluginNode::InstallFactory(*readManager);
    KVizScene* read = ReadFile<KVizReaderViz6>(readManager.get(), path, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(MeshNodes(read).size(), 3u);
    // Nodes are matched by name and not by position, so their order in the file does not matter.
    for (PluginNode* node : MeshNodes(read)) {
        SCOPED_TRACE(node->GetName());
        const VizArrays& wanted = exported.at(node->GetName());
        const VizArrays got = ReadViz(*dynamic_cast<KVizMesh*>(node->GetNodeAttribute()));
        ExpectNear(wanted.points, got.points, "points");
        EXPECT_EQ(wanted.polygons, got.polygons);
        ExpectNear(wanted.normals, got.normals, "normals");
        // Comparing the number of sets first catches extra sets, which the loop over the wanted
        // ones would not notice.
        ASSERT_EQ(wanted.uvs.size(), got.uvs.size());
        for (const auto& [set, values] : wanted.uvs) ExpectNear(values, got.uvs.at(set), "UV set " + set);
        ExpectNear(wanted.colours, got.colours, "colours");
        EXPECT_EQ(wanted.materials, got.materials);
        EXPECT_EQ(wanted.materialOfPolygon, got.materialOfPolygon);
        ASSERT_EQ(wanted.shapes.size(), got.shapes.size());
        for (const auto& [key, values] : wanted.shapes) ExpectNear(values, got.shapes.at(key), "shape " + key);
    }

    // Empties the host, so that whatever is read from it below can only come from the import.
    Host::Reset();
    const std::map<std::string, X3DObject> imported = ImportAll(readManager.get(), read);
    for (const auto& [name, arrays] : before) ExpectSameHost(arrays, ReadHost(imported.at(name)), name, true);
    // The grid's looks were there to be compared.
    const HostArrays& grid = before.at("grid");
    // Guards against empty arrays comparing equal. The grid has 6 quads of 4 corners, so 24 * 2 =
    // 48 UV numbers and 24 * 4 = 96 colour numbers, and its three materials have three colours.
    EXPECT_EQ(grid.textureUVs.size(), 48u);
    EXPECT_EQ(grid.colours.size(), 96u);
    EXPECT_EQ(grid.shapes.size(), 2u);
    EXPECT_EQ(std::set<std::string>(grid.polygonMaterial.begin(), grid.polygonMaterial.end()).size(), 3u);
}

// Checks the exported mesh in memory, without a file in between, against the values BuildGrid put
// in.
TEST_F(MeshTransferTest, TheGridCarriesItsLooksIntoTheFile) {
    PluginNode* node = Export(BuildGrid());
    KVizMesh* mesh = MeshOf(node);
    ASSERT_NE(mesh, nullptr);
    // Layer 0: the texture's UV set; layer 1: the other one.
    ASSERT_GE(mesh->GetLayerCount(), 2);
    EXPECT_STREQ(mesh->GetLayer(0)->GetUVs()->GetName().Buffer(), "Texture_Projection");
    EXPECT_STREQ(mesh->GetLayer(1)->GetUVs()->GetName().Buffer(), "Second_UV");
    ASSERT_EQ(mesh->GetMaterialCount(0), 3);
    EXPECT_EQ(mesh->GetMaterialMappingMode(), KVizLayerElement::eByPolygon);
    // The clusters take polygons 2 and 3 for material 1 and polygon 4 for material 2; the rest
    // stay with the object's own material 0.
    const int materialOf[] = {0, 0, 1, 1, 2, 0};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(mesh->GetMaterialIndices()[p], materialOf[p]) << p;
    EXPECT_STREQ(mesh->GetMaterial(1, 0)->GetName(), "red_part");

    ASSERT_EQ(mesh->GetTextureCount(0), 1);
    const KVizTexture* texture = mesh->GetTexture(0, 0);
    EXPECT_STREQ(texture->GetName(), "Textured");  // after its material
    // Cropped to 0.25..0.75 by 0.5..1 of the 256 by 128 image.
    const int words[] = {texture->GetCroppingLeft(), texture->GetCroppingTop(), texture->GetCroppingRight(), texture->GetCroppingBottom()};
    // In the order the getters are called, the values come from 0.25 * 256 = 64, 0.75 * 256 = 192,
    // 0.5 * 128 = 64 and 1.0 * 128 = 128: both horizontal bounds first, then both vertical ones.
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{64, 192, 64, 128}));
    // BuildGrid switched on wrap_u only, so U repeats while V clamps.
    EXPECT_EQ(texture->GetWrapModeU(), KVizTexture::eRepeat);
    EXPECT_EQ(texture->GetWrapModeV(), KVizTexture::eClamp);
    // The texture holds the inverse of the projection's scale: 2 becomes 1/2 and 4 becomes 1/4.
    // The rotation of 30 degrees changes its sign in the same way.
    EXPECT_NEAR(texture->GetScale()[0], 0.5, 1e-6);
    EXPECT_NEAR(texture->GetScale()[1], 0.25, 1e-6);
    EXPECT_NEAR(texture->GetRotation()[2], -30.0, 1e-4);
    EXPECT_EQ(texture->GetMappingType(), KVizTexture::eUV);
    // Polygons of the two untextured materials must carry -1, not the index of the only texture.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(mesh->GetTextureIndices()[p], materialOf[p] == 0 ? 0 : -1) << p;

    // Colours: each distinct one once.
    const KVizLayerElementVertexColor* colours = mesh->GetLayer(0)->GetVertexColors();
    ASSERT_NE(colours, nullptr);
    // Two values of s % 2 times three of s % 3 give 6 stored colours, while the index array keeps
    // one entry for each of the 24 corners.
    EXPECT_EQ(colours->GetDirectCount(), 6);  // (s%2, s%3) pairs
    EXPECT_EQ(colours->GetIndexArray().GetCount(), 24);

    // The absolute key and the key of offsets both as absolute points.
    ASSERT_EQ(mesh->GetShapeCount(), 2);
    const KVizVec4* smile = mesh->GetShape(0)->GetControlPoints();
    // Point 11 lies at y = 2 and the key raises point i by 0.1 * i.
    EXPECT_NEAR(smile[11][1], 2.0 + 1.1, 1e-12);
    const KVizVec4* lift = mesh->GetShape(1)->GetControlPoints();
    // Point 5 has z = 0 and an offset of 1; its neighbour 4 has no offset and must stay where it
    // was.
    EXPECT_EQ(lift[5][2], 1.0);
    EXPECT_EQ(lift[4][2], 0.0);
    // The operators were switched off for the reading and back on after it.
    EXPECT_FALSE(Host::IsOperatorDeactivated(L"grid.polymsh.clustershapecombiner"));
    // An operator that was never switched off would pass the check above as well, so the command
    // log has to show that the command really ran.
    bool ran = false;
    for (const auto& call : Host::CommandCalls()) ran = ran || call.name == CString(L"DeactivateAbove");
    EXPECT_TRUE(ran);
    // A texture support was made with the projection: no warning about it.
    EXPECT_TRUE(Details(*mNotification, kMessageMissingTextureSupport).empty());
    EXPECT_TRUE(Details(*mNotification, kMessageMultipleMaterialPerPolygon).empty());
}

// What a shared material's shaders give is read for its first mesh and kept for the others:
// every mesh of the material must still get the texture and its own values of the UV set.
TEST_F(MeshTransferTest, MeshesSharingATexturedMaterialEachGetItsTextureAndUVs) {
    const X3DObject grid = BuildGrid();
    X3DObject quad = root_.AddPolygonMesh({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {4, 0, 1, 2, 3}, L"quad");
    // The quad uses the very same material as the grid, so its image also looks for a UV set
    // called Texture_Projection; the projection created below must have that name.
    quad.SetMaterial(grid.GetMaterial());
    CValueArray arguments;
    for (const CValue& value : {CValue(CRef(quad)), CValue(7), CValue(4), CValue(), CValue(L"Texture_Projection"), CValue(true)})
        arguments.Add(value);
    CValue projection;
    Application().ExecuteCommand(L"CreateProjection", arguments, projection);
    // With w = 1 in every triple the division changes nothing, so the expected UVs are these
    // numbers without the third ones.
    const std::vector<double> uvw = {0.5, 0.5, 1, 0.75, 0.5, 1, 0.75, 0.75, 1, 0.5, 0.75, 1};
    ClusterProperty(projection.GetRef()).SetValues(uvw.data(), 4);

    // The order matters: the grid is exported first and the quad second, so the quad is the mesh
    // that meets a material already read.
    const KVizMesh* meshes[] = {MeshOf(Export(grid)), MeshOf(Export(quad))};
    for (const KVizMesh* mesh : meshes) {
        ASSERT_NE(mesh, nullptr);
        SCOPED_TRACE(mesh->GetPolygonCount());
        ASSERT_EQ(mesh->GetTextureCount(0), 1);
        EXPECT_STREQ(mesh->GetTexture(0, 0)->GetName(), "Textured");
        ASSERT_NE(mesh->GetLayer(0)->GetUVs(), nullptr);
        EXPECT_STREQ(mesh->GetLayer(0)->GetUVs()->GetName().Buffer(), "Texture_Projection");
    }
    // Compares pointers: both meshes must refer to one material object, not to two equal copies.
    EXPECT_EQ(meshes[1]->GetMaterial(0, 0), meshes[0]->GetMaterial(0, 0));
    // Export appends to the root node, so the quad is child 1. It is fetched again because ReadViz
    // needs a mesh that is not const.
    KVizMesh* quadMesh = MeshOf(dynamic_cast<PluginNode*>(mScene->GetRootNode()->GetChild(1)));
    ExpectNear(ReadViz(*quadMesh).uvs.at("Texture_Projection"), {0.5, 0.5, 0.75, 0.5, 0.75, 0.75, 0.5, 0.75}, "quad UVs");
}

// Checks the file twice: with tinyobjloader as an independent parser, then with the project's own
// reader and the import into an empty host.
TEST_F(MeshTransferTest, ObjFileLoadsInTinyObjAndComesBack) {
    const X3DObject objects[] = {BuildTriangles(), BuildGrid(), BuildNgons()};
    std::map<std::string, HostArrays> before;
    for (const X3DObject& object : objects) {
        Export(object);
        before[object.GetName().ToUtf8()] = ReadHost(object);
    }
    const std::string path = Path("meshes.obj");
    ASSERT_TRUE(WriteFile<KVizWriterObj>(manager_.get(), mScene, path));

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The last argument turns triangulation off; with it on, the quads and the pentagon would be
    // split and the face and corner counts below would not hold.
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), mFolder.string().c_str(), false)) << err;
    std::size_t faces = 0, corners = 0;
    for (const auto& shape : shapes) {
        // There is one num_face_vertices entry per face and one index per face corner, summed over
        // the shapes however the file groups them.
        faces += shape.mesh.num_face_vertices.size();
        corners += shape.mesh.indices.size();
    }
    // The terms are triangles, grid and n-gons in that order; the n-gons have 5 + 3 + 4 = 12
    // corners. The vertex array is flat x, y, z, hence the division by 3.
    EXPECT_EQ(faces, 2u + 6u + 3u);
    EXPECT_EQ(corners, 6u + 24u + 12u);
    EXPECT_EQ(attrib.vertices.size() / 3, 4u + 12u + 7u);
    bool plain = false;
    // Looks for the colour 0.2, 0.4, 0.6 of BuildTriangles by its red and blue parts, with a
    // tolerance because it passed through text.
    for (const auto& material : materials)
        plain = plain || (std::fabs(material.diffuse[0] - 0.2) < 1e-6 && std::fabs(material.diffuse[2] - 0.6) < 1e-6);
    EXPECT_TRUE(plain) << "the untextured mesh keeps its coloured material";

    auto readManager = std::make_unique<KVizSdkManager>();
    PluginNode::InstallFactory(*readManager);
    KVizScene* read = ReadFile<KVizReaderObj>(readManager.get(), path);
    ASSERT_NE(read, nullptr);
    Host::Reset();
    const auto imported = ImportAll(readManager.get(), read);
    ASSERT_EQ(imported.size(), 3u);
    for (const auto& [name, object] : imported) {
        // The lookup uses the name of the imported host object, not the node name that is the key
        // of the map.
        const std::string host = object.GetName().ToUtf8();
        // Asserted before the subscript below, which would otherwise insert an empty entry for an
        // unknown name.
        ASSERT_TRUE(before.count(host)) << host;
        const HostArrays after = ReadHost(object);
        // OBJ keeps a position per corner: compare the corners' positions polygon by polygon.
        ExpectNear(CornerPositions(before[host]), CornerPositions(after), host + " corners");
    }
}

// Builds a VIZ mesh by hand with a bad point index, a bad material index, a bad colour index and a
// shape of the wrong length, and expects the import to keep the rest.
TEST_F(MeshTransferTest, HostileIndicesImportWhatIsValidAndWarn) {
    PluginNode* node = Node("hostile");
    KVizMesh* mesh = manager_->CreateKVizMesh("");
    node->SetNodeAttribute(mesh);
    mScene->GetRootNode()->AddChild(node);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KVizVec4(i, i % 2, 0, 1);
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    // Rows shorter than four corners are padded with -1, which ends the loop below. Polygon 1
    // names point 99, although the mesh has only points 0 to 3.
    const int polygons[][4] = {{0, 1, 2, -1}, {0, 2, 99, -1}, {1, 2, 3, -1}, {0, 3, 2, 1}};
    // Only materials 0 and 1 are added, so index 7 on polygon 2 names nothing.
    const int materialOf[] = {0, 0, 7, 1};
    for (int p = 0; p < 4; ++p) {
        mesh->BeginPolygon(materialOf[p]);
        for (int k = 0; k < 4 && polygons[p][k] >= 0; ++k) mesh->AddPolygon(polygons[p][k]);
    }
    for (const char* name : {"first", "second"}) {
        KVizSurfacePhong* phong = KVizSurfacePhong::Create(manager_.get(), name);
        mesh->AddMaterial(phong, 0);
    }
    // Colours by polygon vertex with an index past the colours, UVs with an index past the UVs.
    KVizLayerElementVertexColor* colours = manager_->CreateLayerElementVertexColor("cols");
    colours->SetMappingMode(KVizLayerElement::eByPolygonVertex);
    colours->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    colours->AddDirect(KVizColorRGBA(1, 0, 0, 1));
    // Runs after the polygons are added, because it needs their corner count, 3 + 3 + 3 + 4 = 13.
    // Corner 7 is the second one of polygon 2, which is itself valid, so its colour index 42 is
    // met on a polygon that is kept.
    for (int k = 0; k < mesh->GetPolygonVertexCount(); ++k) colours->GetIndexArray().Add(k == 7 ? 42 : 0);
    mesh->GetLayer(0)->SetVertexColors(colours);
    // A shape with fewer points than the mesh.
    KVizShape* shape = manager_->CreateKVizShape();
    // Two points against the mesh's four; the import is expected to drop the whole shape, so no
    // shape cluster may exist at the end.
    shape->InitControlPoints(2);
    mesh->AddShape(shape, "short");

    // Clears earlier entries, so the warnings counted at the end come from the import alone.
    Host::ClearLog();
    auto* converter = new GeometryConverter(manager_.get(), node);
    converter->ImportPolygonMesh();
    const X3DObject object(node->GetHostRef());
    ASSERT_TRUE(object.IsValid());
    const PolygonMesh host(object.GetActivePrimitive().GetGeometry());
    EXPECT_EQ(host.GetFacetCount(), 3);  // the polygon naming point 99 is left out
    const CRefArray clusters = host.GetClusters().Filter(hxPolygonCluster);
    ASSERT_EQ(clusters.GetCount(), 2);  // material 7 does not exist
    // Cluster elements use the new numbering: with polygon 1 gone, the old polygons 0, 2 and 3
    // become 0, 1 and 2. Material 1 was on old polygon 3, hence element 2.
    EXPECT_EQ(Cluster(clusters.GetItem(0L)).GetElements(), (CLongArray{0}));
    EXPECT_EQ(Cluster(clusters.GetItem(1L)).GetElements(), (CLongArray{2}));
    const CDoubleArray rgba = host.GetCurrentVertexColor().GetValues();
    // The three kept polygons have 3 + 3 + 4 = 10 corners with four channels each.
    ASSERT_EQ(rgba.size(), 10u * 4);
    EXPECT_EQ(rgba[0], 1.0);
    EXPECT_EQ(object.GetShapeAnimatedClusters().GetCount(), 0);
    int warnings = 0;
    // Counts the entries of severity 4. Only a lower bound is checked, so extra warnings do not
    // break the test.
    for (const auto& entry : Host::Log()) warnings += entry.severity == 4;
    EXPECT_GE(warnings, 3);
}

}  // namespace mesh_transfer_test
