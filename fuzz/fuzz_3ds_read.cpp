// 3DS files from untrusted bytes read into a scene through the 3DS reader, and the scene written
// back as a 3DS file. Nothing may crash or hang; a damaged file is a failed read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/3ds/kviz_reader_3ds.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

namespace {

std::string ScratchPath(const char* suffix) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
           "/trevane_fuzz_3ds_read_" + std::to_string(getpid()) + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath(".3ds");
    static const std::string copy = ScratchPath("_copy.3ds");
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    bool read = false;
    {
        KVizReader3DS reader(&manager);
        if (reader.FileOpen(path.c_str())) {
            KVizStreamOptions* options = reader.GetReadOptions(false);
            read = reader.Read(scene, options);
            if (options) options->Destroy();
        }
    }
    if (read) {
        KVizWriter3DS writer(&manager);
        writer.FileCreate(copy.c_str());
        KVizStreamOptions* options = writer.GetWriteOptions();
        writer.Write(scene, options);
        if (options) options->Destroy();
    }
    std::remove(path.c_str());
    std::remove(copy.c_str());
    return 0;
}
