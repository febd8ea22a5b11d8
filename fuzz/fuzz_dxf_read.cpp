// DXF drawings from untrusted bytes: the first byte picks the grouping (by layer, per entity, one
// node), welding and the reference node; the rest is the file, read into a fresh scene.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/dxf/kviz_reader_dxf.h"
#include "io/kviz_stream_options_formats.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

namespace {

std::string ScratchPath() {
    static const std::string path =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/trevane_fuzz_dxf_" +
        std::to_string(getpid()) + ".dxf";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t choice = size > 0 ? data[0] : 0;
    const std::string path = ScratchPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizReaderDxf reader(&manager);
    if (reader.FileOpen(path.c_str())) {
        KVizStreamOptionsDxfReader* options = KVizStreamOptionsDxfReader::Create(&manager, "");
        options->GetOption("OBJECT DERIVATION").SetInt(choice % 3);
        options->GetOption("WELD VERTICES").SetBool((choice & 4) != 0);
        options->GetOption("REFERENCENODE").SetBool((choice & 8) != 0);
        reader.Read(scene, options);
        // A second read with the same reader continues its names and materials.
        if (choice & 16) {
            reader.FileOpen(path.c_str());
            reader.Read(scene, options);
        }
        options->Destroy();
    }
    reader.FileClose();
    std::remove(path.c_str());
    return 0;
}
