// Old-generation VIZ 5 geometry fields from untrusted bytes: every "Model" block of the file is
// read as a mesh (points and polygons first, as the reader takes them, every index checked), its
// own texture blocks giving the model texture list, and once more as a NURB, which reads only the
// geometry layers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "file/iviz_object.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_reader_viz5_geometry.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_texture.h"

namespace {

const std::string& ScratchFile() {
    static const fuzz_scratch::Folder folder("viz5");
    static const std::string path = folder.Path() + "/fuzz.viz";
    return path;
}

// Far more than any model holds: a bound on what the harness itself builds.
constexpr int kMaxPoints = 1 << 16;
constexpr int kMaxTextures = 64;

void ReadPointsAndPolygons(KViz& viz, KVizMesh& mesh) {
    if (viz.FieldReadBegin("Vertices")) {
        const KVizFieldValues* values = viz.FieldReadGetValues();
        const int points = values ? values->GetValueCount() / 3 : 0;
        if (points > 0 && points <= kMaxPoints) mesh.InitControlPoints(points);
        viz.FieldReadEnd();
    }
    if (!viz.FieldReadBegin("PolygonVertexIndex")) return;
    const KVizFieldValues* values = viz.FieldReadGetValues();
    const int count = values ? values->GetValueCount() : 0;
    const int points = mesh.GetControlPointsCount();
    bool start = true;
    for (int i = 0; i < count && i < 4 * kMaxPoints; ++i) {
        const int value = values->GetInt(i);
        const int index = value < 0 ? ~value : value;
        if (index >= points) break;
        if (start) mesh.BeginPolygon();
        mesh.AddPolygon(index);
        start = value < 0;
    }
    viz.FieldReadEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchFile();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KVizSdkManager manager;
    std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(IVizObject::Create(),
                                                            [](IVizObject* f) { f->Destroy(); });
    if (!file || !file->OpenFile(path.c_str(), false, true, nullptr)) return 0;
    for (int model = 0; model < 8 && file->FieldReadBegin("Model"); ++model) {
        if (file->FieldReadIsBlock() && file->FieldReadBlockBegin()) {
            std::vector<KVizTexture*> textures;
            KVizViz5GeometryFields fields(*file, &manager, textures);
            auto modelBlocks = [&](KVizGeometry*) {
                while (file->FieldReadBegin("Texture")) {
                    if (static_cast<int>(textures.size()) < kMaxTextures) {
                        textures.push_back(manager.CreateKVizTexture("t"));
                    }
                    file->FieldReadEnd();
                }
            };
            KVizMesh* mesh = manager.CreateKVizMesh("m");
            ReadPointsAndPolygons(*file, *mesh);
            fields.ReadMesh(mesh, file->FieldReadNamedInt("GeometryVersion", 0), modelBlocks);
            KVizNurb* nurb = manager.CreateKVizNurb("n");
            fields.ReadOldGeometryExtras(nurb, nullptr);
            file->FieldReadBlockEnd();
        }
        file->FieldReadEnd();
    }
    file->CloseFile();
    return 0;
}
