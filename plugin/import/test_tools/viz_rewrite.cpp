// Reads a file with the SDK's reader of its format and writes it again with the writer of the
// given description ("VIZ 5.0 binary (*.viz)"...): a file of another writer made from what a host
// export wrote, for round trips through writers the export does not choose.
//
//   import_viz_rewrite IN OUT WRITER-DESCRIPTION
#include <cstdio>

#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: import_viz_rewrite IN OUT WRITER-DESCRIPTION\n");
        return 2;
    }
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    if (!importer->Initialize(argv[1]) || !importer->Import(scene)) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], importer->GetLastErrorString());
        return 1;
    }
    const int writer = KVizIOPluginRegistryGet()->FindWriterByDescription(argv[3]);
    KVizExporter* exporter = KVizExporter::Create(&manager, "");
    if (writer < 0 || !exporter->Initialize(argv[2]) || !exporter->SetFileFormat(writer) || !exporter->Export(scene)) {
        std::fprintf(stderr, "cannot write %s as %s: %s\n", argv[2], argv[3], writer < 0 ? "no such writer" : exporter->GetLastErrorString());
        return 1;
    }
    return 0;
}
