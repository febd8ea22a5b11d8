// OBJ files (and a material library beside them) from untrusted bytes: read into a scene, which is
// then written back, so that the writer also meets every scene the reader can make. The bytes
// after a line "@mtl" become the library "fuzz.mtl" in the file's folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "formats/obj/kviz_reader_obj.h"
#include "formats/obj/kviz_writer_obj.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

namespace {

const std::string& ScratchFolder() {
    static const fuzz_scratch::Folder folder("obj");
    return folder.Path();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n@mtl\n");
    const std::string folder = ScratchFolder();
    WriteFile(folder + "/fuzz.obj", input.substr(0, split));
    WriteFile(folder + "/fuzz.mtl", split == std::string::npos ? "" : input.substr(split + 6));

    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    bool read = false;
    {
        KVizReaderObj reader(&manager);
        if (reader.FileOpen((folder + "/fuzz.obj").c_str())) {
            KVizStreamOptions* options = reader.GetReadOptions(false);
            options->GetOption("REFERENCENODE").SetBool(size % 2 == 0);
            read = reader.Read(scene, options);
        }
    }
    if (read) {
        KVizWriterObj writer(&manager);
        if (writer.FileCreate((folder + "/out/back.obj").c_str())) {
            KVizStreamOptions* options = writer.GetWriteOptions();
            options->GetOption("TRIANGULATE").SetBool(size % 3 == 0);
            writer.Write(scene, options);
            writer.FileClose();
        }
    }
    return 0;
}
