// Collada documents from untrusted bytes, read into a scene. Whatever the document, the meshes
// that come out name only control points they have, and every layer element holds one entry per
// thing it maps, each naming a value it has.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/collada/kviz_reader_collada.h"
#include "fuzz_input.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// A scratch folder of this process, removed when it ends.
class Scratch {
public:
    Scratch() : mFolder("/tmp/trevane_fuzz_collada_" + std::to_string(getpid())) {
        std::filesystem::create_directories(mFolder);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    std::string File() const { return mFolder + "/in.dae"; }

private:
    std::string mFolder;
};

// How many entries an element mapping that way must hold for the mesh.
int ExpectedEntries(const KVizMesh& mesh, const KVizLayerElement& element) {
    switch (element.GetMappingMode()) {
        case KVizLayerElement::eByControlPoint:
            return mesh.GetControlPointsCount();
        case KVizLayerElement::eByPolygonVertex:
            return mesh.GetPolygonVertexCount();
        case KVizLayerElement::eByPolygon:
            return mesh.GetPolygonCount();
        case KVizLayerElement::eAllSame:
            return 1;
        default:
            return -1;
    }
}

void CheckElement(const KVizMesh& mesh, const KVizLayerElement* element) {
    if (!element) return;
    const int expected = ExpectedEntries(mesh, *element);
    const int direct = element->GetDirectArray().GetCount();
    const KArrayTemplate<int>& indices = element->GetIndexArray();
    if (element->GetReferenceMode() == KVizLayerElement::eDirect) {
        FUZZ_CHECK(expected < 0 || direct == expected, 2);
        return;
    }
    FUZZ_CHECK(expected < 0 || indices.GetCount() == expected, 3);
    for (int i = 0; i < indices.GetCount(); ++i) {
        FUZZ_CHECK(indices[i] >= -1 && indices[i] < direct, 4);
    }
}

void CheckMesh(const KVizMesh& mesh) {
    const int points = mesh.GetControlPointsCount();
    for (int i = 0; i < mesh.GetPolygonVertexCount(); ++i) {
        const int point = mesh.GetPolygonVertices()[i];
        FUZZ_CHECK(point >= 0 && point < points, 1);
    }
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KVizLayer* layer = mesh.GetLayer(l);
        CheckElement(mesh, layer->GetNormals());
        CheckElement(mesh, layer->GetMaterials());
        CheckElement(mesh, layer->GetVertexColors());
        CheckElement(mesh, layer->GetUVs());
        for (int channel : {3, 10, 12, 15, 20, 22}) CheckElement(mesh, layer->GetTextures(channel));
    }
    for (int c = 0; c < mesh.GetClusterCount(); ++c) {
        const KVizCluster* cluster = mesh.GetCluster(c);
        FUZZ_CHECK(cluster->GetControlPointIndicesCount() >= 0, 5);
    }
}

void CheckTree(KVizNode* node) {
    if (const KVizMesh* mesh = node->GetMesh()) CheckMesh(*mesh);
    for (int i = 0; i < node->GetChildCount(); ++i) CheckTree(node->GetChild(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    // Keeps the SDK's services up between inputs, so that each input pays for its own objects
    // only.
    static KVizSdkManager keepServicesUp;
    if (std::FILE* file = std::fopen(scratch.File().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KVizSdkManager manager;
    manager.SetupUserNotification("", "");
    KVizScene* scene = manager.CreateKVizScene();
    KVizReaderCollada reader(&manager);
    FUZZ_CHECK(reader.FileOpen(scratch.File().c_str()), 0);
    KVizStreamOptions* options = reader.GetReadOptions(false);
    const bool read = reader.Read(scene, options);
    // A failure says why; a success leaves a sound scene.
    FUZZ_CHECK(read || reader.GetLastErrorCode() >= 0, 0);
    CheckTree(scene->GetRootNode());
    return 0;
}
