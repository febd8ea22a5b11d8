#pragma once

// What the mesh transfer tests share: host meshes of every layout built through the host's own
// calls, their arrays read back from the host in plain form, and the same arrays of a VIZ mesh.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "converter_fixture.h"
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/geometry_converter.h"

class KVizMesh;
class KVizScene;

namespace mesh_transfer_test {

// A host mesh as plain arrays: what a round trip must keep.
struct HostArrays {
    std::vector<double> points;
    std::vector<long> polygons;       // size, then point indices, per polygon
    std::vector<double> nodeNormals;  // x, y, z per node
    std::vector<double> textureUVs;   // u, v per node of the UV set the texture reads
    std::vector<double> colours;      // r, g, b, a per node
    std::vector<std::string> polygonMaterial;  // diffuse colour text per polygon
    std::map<std::string, std::vector<double>> shapes;  // absolute x, y, z per point, by key name
};

HostArrays ReadHost(const Halvex::X3DObject& object);

// A VIZ mesh as plain arrays.
struct VizArrays {
    std::vector<double> points;
    std::vector<int> polygons;
    std::vector<double> normals;
    std::map<std::string, std::vector<double>> uvs;  // per layer UV set, u, v per polygon vertex
    std::vector<double> colours;                     // per polygon vertex
    std::vector<int> materialOfPolygon;
    std::vector<std::string> materials;
    std::map<std::string, std::vector<double>> shapes;
};

VizArrays ReadViz(KVizMesh& mesh);

// The details raised under a catalogue message.
std::vector<std::string> Details(const KVizUserNotification& notification, int id);

// A binary PGM image of that size.
void WritePgm(const std::string& path, int width, int height);

// A host and SDK manager pair with the export options on, a scene, and a notification for the
// converters' warnings.
class MeshTransferTest : public ConverterTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host meshes: triangles with a plain coloured material; a 3 by 2 grid of quads with a
    // textured (cropped, projected) object material, two cluster materials, two UV sets, vertex
    // colours and two shape keys; n-gons without a material of their own.
    Halvex::X3DObject BuildTriangles();
    Halvex::X3DObject BuildGrid();
    Halvex::X3DObject BuildNgons();

    // A node in the export scene for the host object, exported by a geometry converter.
    PluginNode* Export(const Halvex::X3DObject& object);
    KVizMesh* MeshOf(PluginNode* node);

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

    std::filesystem::path mFolder;
    KVizScene* mScene = nullptr;
    std::unique_ptr<KVizUserNotification> mNotification;
};

}  // namespace mesh_transfer_test
