// VIZ files from untrusted bytes: opened and read into a scene by the reader the registry would
// pick for the file's version (the VIZ 6 reader, or the reader of older files), with the options
// asked for with parsing first, as the importer does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_scratch.h"
#include "file/ktemporary_file_manager.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "io/kviz_importer.h"
#include "io/kviz_own_temporary_file.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

const std::string& ScratchFile() {
    static const fuzz_scratch::Folder folder("viz");
    static const std::string path = folder.Path() + "/fuzz.viz";
    return path;
}

void RemoveExtractedFile(const char* name) {
    if (!name || !KVizRemoveOwnTemporaryFile(KString(name))) return;
    const std::filesystem::path own = KTemporaryFileManager::GetInstance()->GetFolder().Buffer();
    std::error_code error;
    for (std::filesystem::path folder = std::filesystem::path(name).parent_path();
         folder != own && folder.has_relative_path() && std::filesystem::remove(folder, error);
         folder = folder.parent_path()) {
    }
}

void RemoveExtractedMedia(const KVizVideo* video) {
    if (video) RemoveExtractedFile(video->GetFileName());
}

// The media of the scene and of the scenes of its character poses: VIZ 5 files bind their
// extracted clips to textures rather than to videos.
void RemoveSceneMedia(const KVizScene* scene) {
    if (!scene) return;
    for (int i = 0; i < scene->GetVideoCount(); ++i) RemoveExtractedMedia(scene->GetVideo(i));
    for (int i = 0; i < scene->GetTextureCount(); ++i) {
        RemoveExtractedFile(scene->GetTexture(i)->GetFileName());
    }
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        RemoveSceneMedia(scene->GetCharacterPose(i)->GetPoseScene());
    }
}

// Character-pose bodies are read by the reader of older files, as in the product; bodies in the
// 5.8 layout nest further through it.
std::unique_ptr<KVizFieldFileReader> NestedReader(KVizSdkManagerBase* manager,
                                                  KVizImporter* importer) {
    return std::make_unique<KVizReaderViz>(manager, importer);
}

// As the registry's VIZ entry: files below major version 6 get the reader of older files.
std::unique_ptr<KVizReaderViz6> ReaderFor(KVizSdkManager& manager, const std::string& path) {
    int major = 6, minor = 0, revision = 0;
    KVizReaderViz probe(&manager, nullptr);
    if (probe.FileOpen(path.c_str())) {
        probe.GetVersion(major, minor, revision);
        probe.FileClose();
    }
    if (major < 6) return std::make_unique<KVizReaderViz>(&manager, nullptr);
    return std::make_unique<KVizReaderViz6>(&manager, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchFile();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    static const bool nested = (KVizImporterSetNestedViz5ReaderFactory(&NestedReader), true);
    (void)nested;
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    std::unique_ptr<KVizReaderViz6> owned = ReaderFor(manager, path);
    KVizReaderViz6& reader = *owned;
    if (reader.FileOpen(path.c_str())) {
        if (KVizStreamOptions* options = reader.GetReadOptions(true)) {
            reader.Read(scene, options);
            // A second read of the same open file starts over from the top; it also merges the
            // takes' layers and time warps.
            options->GetOption("MERGE LAYER AND TIMEWARP").SetBool(true);
            reader.Read(scene, options);
            options->Destroy();
        }
        reader.FileClose();
    }
    // Media the reads extracted belong to the scene, which goes with this run: so do they.
    RemoveSceneMedia(scene);
    return 0;
}
