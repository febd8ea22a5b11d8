/*
 * Builds three host meshes for the mesh transfer tests and flattens host and VIZ meshes into plain
 * arrays that can be compared value by value. SetUp prepares a temporary folder, a scene, a
 * notification and the option reader; a Build method then makes a mesh in the host, and Export
 * runs a converter on it and returns the node carrying the result. ReadHost and ReadViz are the
 * two readers. Their results hold no host or scene handles, so they can still be compared after
 * the host is reset. TearDown clears the option reader and removes the folder.
 */
#include "mesh_transfer_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_mesh_data.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/material_transfer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"

namespace mesh_transfer_test {

using namespace Halvex;

namespace {

// True for the two options named here and false for every other index. SetUp installs it by
// address, so it has to stay a plain function without state.
Halvex::CValue ShapesAndBindPose(int index) {
    return CValue(index == kOptionExportShapes || index == kOptionBindPose);
}

std::string ColourText(const Parameter& colour) {
    std::ostringstream out;
    out << static_cast<double>(colour.GetParameterValue(L"red")) << ' ' << static_cast<double>(colour.GetParameterValue(L"green"))
        << ' ' << static_cast<double>(colour.GetParameterValue(L"blue"));
    return out.str();
}

// The parameter is a handle passed by value; writes through the copy still reach the material,
// which ReadHost's colour text relies on.
void SetColour(Parameter colour, double r, double g, double b) {
    colour.PutParameterValue(L"red", CValue(r));
    colour.PutParameterValue(L"green", CValue(g));
    colour.PutParameterValue(L"blue", CValue(b));
}

// Goes through the material's first shader, so the material must have one.
Parameter Diffuse(const Material& material) { return Shader(material.GetShaders().GetItem(0L)).GetParameter(L"diffuse"); }

// Keys with KeyType 1 already hold absolute positions and are returned as they are. In other keys
// each triple is an offset for the point named by the cluster element at the same place, so the
// base is looked up through the elements. In the grid's lift key, element 5 has offset z 1.0 and
// base z 0.0, which gives 1.0 at values[17].
std::vector<double> Absolute(const ClusterProperty& key, const std::vector<double>& base) {
    std::vector<double> values = key.GetValues();
    if (static_cast<int>(key.GetParameterValue(L"KeyType")) == 1) return values;
    const CLongArray elements = Cluster(key.GetParent()).GetElements();
    // The result keeps one triple per cluster element in cluster order, so it covers the whole
    // mesh only when the cluster lists every point.
    for (std::size_t e = 0; e < elements.size(); ++e)
        for (int c = 0; c < 3; ++c) values[e * 3 + c] += base[static_cast<std::size_t>(elements[e]) * 3 + c];
    return values;
}

X3DObject AddMesh(Model root, const wchar_t* name, const std::vector<double>& xyz, const std::vector<long>& polygons) {
    MATH::CVector3Array points;
    // The bound keeps whole triples only; one or two numbers left over at the end are dropped.
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) points.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2]);
    return root.AddPolygonMesh(points, polygons, name);
}

// Returns the first match by type and name over the sampled point clusters, in their order.
// Without a match the caller gets a default-constructed ClusterProperty.
ClusterProperty Samples(const X3DObject& object, const CString& type, const CString& name) {
    for (const CRef& cluster : PolygonMesh(object.GetActivePrimitive().GetGeometry()).GetClusters().Filter(hxSampledPointCluster).Items()) {
        const CRef found = SceneItem(cluster).GetLocalProperties().Filter(type).GetItem(name);
        if (found.IsValid()) return ClusterProperty(found);
    }
    return ClusterProperty();
}

}  // namespace

// The points have to be filled before the shapes, because Absolute uses them as the base for keys
// stored as offsets.
HostArrays ReadHost(const X3DObject& object) {
    HostArrays out;
    const PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
    const CGeometryAccessor accessor = mesh.GetGeometryAccessor();
    out.points = accessor.GetVertexPositions();
    out.polygons = mesh.GetPolygonData();
    out.nodeNormals = accessor.GetNodeNormals();
    const CRefArray materials = accessor.GetMaterials();
    // Each material index is resolved to its diffuse colour text, so two meshes match even when
    // their materials come in another order or under other names. Test materials must therefore
    // differ in colour to be told apart.
    for (long m : accessor.GetPolygonMaterialIndices()) out.polygonMaterial.push_back(ColourText(Diffuse(Material(materials.GetItem(m)))));
    // The UV set the texture of the first textured material reads.
    for (const CRef& item : materials.Items()) {
        // A diffuse parameter with no image connected has no valid source, so plain coloured
        // materials are passed over.
        const Shader image(Diffuse(Material(item)).GetSource());
        if (!image.IsValid()) continue;
        // The image's tspace_id holds the name of the UV property it reads; the lookup by that
        // name skips other sets such as the grid's Second_UV.
        const CDoubleArray uvw = Samples(object, hxClusterPropertyUVType, image.GetParameterValue(L"tspace_id").GetAsText()).GetValues();
        // Host UVs are u, v, w triples. Here w is simply left out, without dividing by it;
        // DivideByW in the tests recomputes the values with w taken into account.
        for (std::size_t i = 0; i + 2 < uvw.size(); i += 3) out.textureUVs.insert(out.textureUVs.end(), {uvw[i], uvw[i + 1]});
        break;
    }
    out.colours = mesh.GetCurrentVertexColor().GetValues();
    // Shapes are stored by name, so a later key of the same name would replace an earlier one.
    for (const CRef& cluster : object.GetShapeAnimatedClusters().Items())
        for (const CRef& key : SceneItem(cluster).GetLocalProperties().Filter(hxClusterPropertyShapeKeyType).Items())
            out.shapes[HXObject(key).GetName().ToUtf8()] = Absolute(ClusterProperty(key), out.points);
    return out;
}

// UVs and colours are resolved through their mapping to one value per polygon corner, so meshes
// with different index tables but equal values compare equal. Points and normals are copied as
// stored.
VizArrays ReadViz(KVizMesh& mesh) {
    VizArrays out;
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i)
        for (int c = 0; c < 3; ++c) out.points.push_back(mesh.GetControlPoints()[i][c]);
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        // Same flat layout as HostArrays: the first grid quad gives 4, 0, 1, 5, 4.
        out.polygons.push_back(mesh.GetPolygonSize(p));
        for (int k = 0; k < mesh.GetPolygonSize(p); ++k) out.polygons.push_back(mesh.GetPolygonVertex(p, k));
    }
    for (int i = 0; i < mesh.GetNormalsCount(); ++i)
        for (int c = 0; c < 3; ++c) out.normals.push_back(mesh.GetNormals()[i][c]);
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KVizLayerElementUV* uvs = mesh.GetLayer(l)->GetUVs();
        if (!uvs) continue;
        // The entry is created as soon as the layer has a UV set, so a set without values still
        // counts in the map's size.
        auto& values = out.uvs[uvs->GetName().Buffer()];
        for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) {
            KVizVec2 uv;
            // A corner without a mapped value adds nothing; the shorter array then shows up as a
            // size mismatch when compared.
            if (uvs->GetMappedValue(k, uv)) values.insert(values.end(), {uv[0], uv[1]});
        }
    }
    if (const KVizLayerElementVertexColor* colours = mesh.GetLayer(0) ? mesh.GetLayer(0)->GetVertexColors() : nullptr)
        for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) {
            KVizColorRGBA colour;
            if (colours->GetMappedValue(k, colour)) out.colours.insert(out.colours.end(), {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha()});
        }
    for (int m = 0; m < mesh.GetMaterialCount(0); ++m) out.materials.push_back(mesh.GetMaterial(m, 0)->GetName());
    const int* indices = mesh.GetMaterialIndices();
    // Gives one entry per polygon whatever the mapping: -1 without indices, the shared first index
    // for all-same, otherwise the polygon's own.
    for (int p = 0; p < mesh.GetPolygonCount(); ++p)
        out.materialOfPolygon.push_back(!indices ? -1 : mesh.GetMaterialMappingMode() == KVizLayerElement::eAllSame ? indices[0] : indices[p]);
    for (int s = 0; s < mesh.GetShapeCount(); ++s) {
        auto& values = out.shapes[mesh.GetShapeName(s)];
        const KVizGeometryBase* shape = mesh.GetShape(s);
        // The shape's own point count is used, not the mesh's, so a shape of another length is
        // read whole and not past its end.
        for (int i = 0; i < shape->GetControlPointsCount(); ++i)
            for (int c = 0; c < 3; ++c) values.push_back(shape->GetControlPoints()[i][c]);
    }
    return out;
}

// When there is no entry for the id the list is empty, which is how the tests check that a warning
// was not raised.
std::vector<std::string> Details(const KVizUserNotification& notification, int id) {
    std::vector<std::string> out;
    if (const KVizUserNotificationEntry* entry = notification.FindEntry(id))
        for (int i = 0; i < entry->GetDetailCount(); ++i) out.push_back(entry->GetDetail(i)->Buffer());
    return out;
}

void WritePgm(const std::string& path, int width, int height) {
    std::ofstream file(path, std::ios::binary);
    // The maximum of 255 means one byte per pixel, so a 256 by 128 image has 32768 bytes, all of
    // the same mid grey. The line starting with # is a PGM comment that readers have to skip.
    file << "P5\n# test image\n" << width << ' ' << height << "\n255\n" << std::string(static_cast<std::size_t>(width * height), '\x80');
}

// The base fixture goes first, because manager_ is needed below to create the scene.
void MeshTransferTest::SetUp() {
    ConverterTest::SetUp();
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/mesh_transfer_XXXXXX";
    mFolder = mkdtemp(pattern);
    mScene = manager_->CreateKVizScene();
    mNotification = std::make_unique<KVizUserNotification>(KString(""), KString(""));
    mNotification->Init();
    const std::pair<int, const char*> messages[] = {{kMessageIncompatibleClusterShape, "Incompatible Cluster Shape."},
                                                    {kMessageMissingTextureSupport, "Missing Texture Support."},
                                                    {kMessageMultipleTextureSupports, "Multiple Texture Supports."},
                                                    {kMessageMultipleMaterialPerPolygon, "Multiple material per polygon not supported."}};
    for (const auto& [id, title] : messages) mNotification->DefineMessage(id, KString(title), KString(""), 2);
    SetConverterOptionReader(&ShapesAndBindPose);
}

// The option reader is set through a free function and is not held by the fixture, so it is
// cleared here or it would outlive this test.
void MeshTransferTest::TearDown() {
    SetConverterOptionReader(nullptr);
    std::error_code ignored;
    // The error_code overload does not throw on a filesystem error, so a folder that cannot be
    // removed does not fail the test.
    std::filesystem::remove_all(mFolder, ignored);
    ConverterTest::TearDown();
}

// A unit square split along the diagonal from point 0 to point 2. Four points but six corners make
// per-point and per-corner arrays differ in length.
X3DObject MeshTransferTest::BuildTriangles() {
    X3DObject object = AddMesh(root_, L"tris", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {3, 0, 1, 2, 3, 0, 2, 3});
    Material plain = object.AddMaterial(L"Lambert", false, L"Plain");
    SetColour(Diffuse(plain), 0.2, 0.4, 0.6);
    return object;
}

X3DObject MeshTransferTest::BuildGrid() {
    std::vector<double> xyz;
    // Twelve points row by row, so the point at (x, y) has index y * 4 + x.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) xyz.insert(xyz.end(), {double(x), double(y), 0.0});
    std::vector<long> polygons;
    // Corners run counter-clockwise from the lower left; for x = 2, y = 1 this adds 4, 6, 7, 11,
    // 10.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) polygons.insert(polygons.end(), {4, y * 4 + x, y * 4 + x + 1, (y + 1) * 4 + x + 1, (y + 1) * 4 + x});
    X3DObject object = AddMesh(root_, L"grid", xyz, polygons);
    PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());

    // The object's material, textured through a cropped clip and a projection.
    Material textured = object.AddMaterial(L"Phong", false, L"Textured");
    WritePgm(Path("wood.pgm"), 256, 128);
    CRef image;
    Diffuse(textured).ConnectFromPreset(L"Image", hxTextureShaderFamily, image);
    ImageClip2 clip = CreateImageClip(CString::FromUtf8(Path("wood.pgm")), L"wood", 256, 128);
    Shader(image).GetParameter(L"tex").Connect(clip);
    // Fractions of the image: columns 64 to 192 of 256 and rows 64 to 128 of 128.
    const std::pair<const wchar_t*, double> cropping[] = {{L"Xmin", 0.25}, {L"Ymin", 0.5}, {L"Xmax", 0.75}, {L"Ymax", 1.0}};
    for (const auto& [name, value] : cropping) clip.PutParameterValue(name, CValue(value));
    CValueArray arguments;
    // The command takes its arguments by position, so the empty value has to stay to keep the name
    // in fifth place.
    for (const CValue& value : {CValue(CRef(object)), CValue(7), CValue(4), CValue(), CValue(L"Texture_Projection"), CValue(true)})
        arguments.Add(value);
    CValue projection;
    Application().ExecuteCommand(L"CreateProjection", arguments, projection);
    // Must equal the name given to the projection, since the image finds its UV set by this text.
    Shader(image).PutParameterValue(L"tspace_id", CValue(L"Texture_Projection"));
    ProjectItem definition;
    FindUVProjectionDefinition(object, definition);
    // The u and v settings differ on purpose of the check: a mix-up of the two axes would show in
    // the exported texture.
    const std::pair<const wchar_t*, CValue> placement[] = {{L"wrap_u", CValue(1)}, {L"projsclu", CValue(2.0)},
                                                           {L"projsclv", CValue(4.0)}, {L"projtrsu", CValue(0.5)},
                                                           {L"projrotw", CValue(30.0)}};
    for (const auto& [name, value] : placement) definition.PutParameterValue(name, value);
    std::vector<double> uvw, second;
    for (long s = 0; s < mesh.GetSampleCount(); ++s) {
        // Every third sample has w = 2, so an export that ignores w gives wrong UVs. Sample 3 is
        // (0.375, 0.8125, 2) and comes out as (0.1875, 0.40625).
        uvw.insert(uvw.end(), {0.125 * s, 1.0 - 0.0625 * s, s % 3 == 0 ? 2.0 : 1.0});
        second.insert(second.end(), {0.5, 0.01 * s, 0.0});
    }
    ClusterProperty(projection.GetRef()).SetValues(uvw.data(), mesh.GetSampleCount());
    Cluster samples(mesh.GetClusters().Filter(hxSampledPointCluster).GetItem(0L));
    samples.AddClusterProperty(hxClusterPropertyUVType, L"Second_UV", 3).SetValues(second.data(), mesh.GetSampleCount());

    // Two more materials on polygon clusters.
    const std::pair<const wchar_t*, std::vector<long>> clusters[] = {{L"red_part", {2, 3}}, {L"green_part", {4}}};
    // Gives red_part the colour (0.9, 0.1, 0.1) and green_part (0.4, 0.6, 0.1); they must differ
    // because ReadHost tells materials apart by colour.
    double tint = 0.9;
    for (const auto& [name, elements] : clusters) {
        Cluster cluster = mesh.AddCluster(hxPolygonCluster, name, elements);
        Material material = Host::AddLibraryMaterial(L"Phong", name);
        SetColour(Diffuse(material), tint, 1.0 - tint, 0.1);
        cluster.SetMaterial(material);
        tint -= 0.5;
    }

    // Vertex colours with repeats.
    ClusterProperty colours = mesh.AddVertexColor(L"Colors");
    std::vector<double> rgba;
    // The values depend only on s % 2 and s % 3, so they repeat every six samples: 24 samples hold
    // 6 distinct colours.
    for (long s = 0; s < mesh.GetSampleCount(); ++s) rgba.insert(rgba.end(), {s % 2 * 0.5, s % 3 * 0.25, 1.0, s % 2 ? 0.5 : 1.0});
    colours.SetValues(rgba.data(), mesh.GetSampleCount());

    // Two shape keys, one absolute and one of offsets.
    CLongArray indices;
    std::vector<double> smile, lift;
    for (long i = 0; i < 12; ++i) {
        indices.push_back(i);
        // Both keys list all twelve points. The smile key stores final positions, so point 11 at y
        // = 2 gets 3.1; the lift key stores offsets and moves only point 5, by 1 in z.
        smile.insert(smile.end(), {xyz[i * 3], xyz[i * 3 + 1] + 0.1 * i, xyz[i * 3 + 2]});
        lift.insert(lift.end(), {0.0, 0.0, i == 5 ? 1.0 : 0.0});
    }
    mesh.SaveShapeKey(0, -1.0, 0, 1, L"smile", indices, smile);
    mesh.SaveShapeKey(1, -1.0, 0, 2, L"lift", indices, lift);
    return object;
}

// A pentagon, a triangle and a quad that share edges: 7 points and 5 + 3 + 4 = 12 corners, with a
// different size for each polygon.
X3DObject MeshTransferTest::BuildNgons() {
    return AddMesh(root_, L"ngons", {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0, 1, -2, 0, 3, -2, 0},
                   {5, 0, 1, 2, 3, 4, 3, 0, 5, 1, 4, 1, 5, 6, 2});
}

PluginNode* MeshTransferTest::Export(const X3DObject& object) {
    PluginNode* node = Node(object.GetName().ToUtf8().c_str(), object);
    // The node only borrows the notification, which mNotification keeps owning. It is attached
    // before the converter runs so that warnings raised by the export can be read with Details.
    node->mUserNotification = mNotification.get();
    mScene->GetRootNode()->AddChild(node);
    auto* converter = new GeometryConverter(manager_.get(), node);
    converter->ExportPolygonMesh(object);
    return node;
}

// Null when the node has no attribute or one that is not a mesh, so callers assert on the result
// first.
KVizMesh* MeshTransferTest::MeshOf(PluginNode* node) { return dynamic_cast<KVizMesh*>(node->GetNodeAttribute()); }

}  // namespace mesh_transfer_test
